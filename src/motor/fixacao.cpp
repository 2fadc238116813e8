/*
 * Records the devices that a drive's mount point and its working folder report now, and later
 * checks that both still answer on those same devices.
 */
#include "motor/fixacao.hpp"

#include "plataforma/es.hpp"

namespace zelt::motor {

std::optional<Fixacao> fixar(Es& es, const std::string& montagem, const std::string& pasta) {
  auto m = es.metadados(montagem, true);
  auto p = es.metadados(pasta, true);
  if (!m || !p || !S_ISDIR(m->st_mode) || !S_ISDIR(p->st_mode)) return std::nullopt;
  return Fixacao{montagem, m->st_dev, pasta, p->st_dev};
}

bool fixacao_vale(Es& es, const Fixacao& f) {
  auto m = es.metadados(f.montagem, true);
  if (!m || m->st_dev != f.dispositivo) return false;
  // A folder that is the mount point itself was already checked on the line above, so its own
  // device is not consulted.
  if (f.pasta == f.montagem) return true;
  auto p = es.metadados(f.pasta, true);
  return p && p->st_dev == f.dispositivo_pasta;
}

}  // namespace zelt::motor
