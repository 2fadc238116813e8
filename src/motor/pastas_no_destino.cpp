/*
 * Opens folders on a destination by descending from an open base folder one name at a time,
 * creating missing ones on request and checking each folder's device against the destination's.
 * abrir_pasta_escolhida opens the starting folder, abrir_pasta_abaixo walks down from it, and
 * PastasAbertas keeps the folders it has opened, keyed by rel.
 */
#include "motor/pastas_no_destino.hpp"

#include <fcntl.h>

#include <cerrno>

#include "motor/nomes.hpp"

namespace zelt::motor {

namespace {

StatusEs no_dispositivo(Es& es, int fd, dev_t dispositivo) {
  // Device 0 means no device check.
  if (dispositivo == 0) return {};
  auto st = es.metadados_do_aberto(fd);
  if (!st) return falha_es(st.erro());
  if (st->st_dev != dispositivo) return falha_es(ENODEV);
  return {};
}

}  // namespace

ResultadoEs<PastaPtr> abrir_pasta_escolhida(Es& es, const std::string& caminho, dev_t dispositivo) {
  auto fd = es.abrir(caminho, O_RDONLY | O_DIRECTORY, 0);
  if (!fd) return falha_es(fd.erro());
  // The folder object is built before the device check so that, when the check fails, its
  // destructor closes the descriptor.
  auto p = std::make_shared<const PastaAberta>(es, *fd, caminho);
  if (auto r = no_dispositivo(es, *fd, dispositivo); !r) return falha_es(r.erro());
  return PastaPtr(p);
}

ResultadoEs<PastaPtr> abrir_pasta_abaixo(Es& es, const PastaPtr& base, const std::string& rel, bool criar,
                                         dev_t dispositivo, std::vector<PastaPtr>* a_sincronizar,
                                         std::string* componente) {
  PastaPtr atual = base;
  std::size_t inicio = 0;
  while (inicio < rel.size()) {
    std::size_t fim = rel.find('/', inicio);
    if (fim == std::string::npos) fim = rel.size();
    const std::string nome = rel.substr(inicio, fim - inicio);
    inicio = fim + 1;
    // Empty components from "a//b" or from a leading or trailing "/" are skipped, so "" returns
    // base itself.
    if (nome.empty()) continue;
    if (componente) *componente = nome;
    if (!nome_de_componente_valido(nome)) return falha_es(EINVAL);
    auto fd = es.abrir_em(atual->fd(), nome, O_RDONLY | O_DIRECTORY, 0);
    if (!fd && fd.erro().numero == ENOENT && criar) {
      auto c = es.criar_pasta_em(atual->fd(), nome, 0777);
      // EEXIST means the folder appeared between the failed open and the creation; it is opened
      // below, and since nothing was created here, no parent is flushed.
      if (!c && c.erro().numero != EEXIST) return falha_es(c.erro());
      // A new folder is durable only once its parent is flushed; nothing goes into it before.
      if (c && a_sincronizar) a_sincronizar->push_back(atual);
      if (c && !a_sincronizar)
        if (auto s = es.sincronizar_pasta_aberta(atual->fd()); !s) return falha_es(s.erro());
      fd = es.abrir_em(atual->fd(), nome, O_RDONLY | O_DIRECTORY, 0);
    }
    if (!fd) return falha_es(fd.erro());
    // Built before the device check, so a failing check still closes this descriptor.
    auto proxima = std::make_shared<const PastaAberta>(es, *fd, juntar_caminho(atual->caminho(), nome));
    if (auto r = no_dispositivo(es, *fd, dispositivo); !r) return falha_es(r.erro());
    atual = std::move(proxima);
  }
  return atual;
}

ResultadoEs<PastaPtr> PastasAbertas::abrir(const std::string& rel, bool criar, std::string* componente) {
  // A cached folder is returned as it is, whatever `criar` asks for this time.
  if (auto it = abertas_.find(rel); it != abertas_.end()) return it->second;
  auto p = abrir_pasta_abaixo(es_, base_, rel, criar, dispositivo_, nullptr, componente);
  if (!p) return p;
  // At the limit the whole cache is dropped rather than one entry. Folders still held elsewhere
  // stay open through their shared pointers.
  if (abertas_.size() >= kNoMaximo) abertas_.clear();
  abertas_.emplace(rel, *p);
  return p;
}

}  // namespace zelt::motor
