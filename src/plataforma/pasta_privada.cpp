#include "plataforma/pasta_privada.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zelt {

Status pasta_privada(Es& es, const std::string& pasta) {
  auto erro = [&](const std::string& t) { return falha("pasta de dados " + pasta + ": " + t); };
  const std::string mae = std::filesystem::path(pasta).parent_path().string();
  if (!mae.empty())
    if (auto r = es.criar_pastas(mae, 0755); !r) return erro(r.erro().texto);
  // Created 0700 at once: it is never open to others, not even for a moment.
  if (auto r = es.criar_pastas(pasta, 0700); !r) return erro(r.erro().texto);
  auto fd = es.abrir(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (!fd) return erro(fd.erro().texto);
  DescritorEs aberta(es, *fd);
  auto st = es.metadados_do_aberto(*fd);
  if (!st) return erro(st.erro().texto);
  if (st->st_uid != ::geteuid())
    return erro("pertence a outro usuário (" + std::to_string(st->st_uid) + "); use uma pasta sua");
  // The seam has no mode change: the descriptor opened through it is changed directly.
  if ((st->st_mode & 07777) != 0700 && ::fchmod(*fd, 0700) != 0) return erro(texto_do_errno(errno));
  return {};
}

}  // namespace zelt
