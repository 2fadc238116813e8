/*
 * Formats each message under a UTC timestamp header, echoes it to the optional output stream, then
 * appends it to the mailbox, which is opened anew in the data folder, and syncs it before
 * reporting success.
 */
#include "contas_local/correio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "contas_local/arquivos.hpp"
#include "plataforma/es.hpp"

namespace zelt::contas_local {

Status Correio::enviar(const std::string& para, const std::string& assunto, const std::vector<std::string>& linhas) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char quando[32];
  std::strftime(quando, sizeof quando, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string texto = std::string("----- ") + quando + "\nPara: " + para + "\nAssunto: " + assunto + "\n";
  for (auto& l : linhas) texto += l + "\n";
  texto += "\n";

  // The lock spans the echo and the append, so messages from concurrent calls on this object never
  // interleave.
  std::lock_guard lk(mu_);
  if (saida_ != nullptr) {
    // The echo comes before the mailbox is opened, so a message still reaches the output when the
    // mailbox is refused.
    std::fwrite(texto.data(), 1, texto.size(), saida_);
    std::fflush(saida_);
  }
  Es& es = es_;
  auto fd = abrir_arquivo_do_servico(es, pasta_fd_, pasta_, nome_, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return falha(fd.erro());
  DescritorEs f(es, *fd);
  if (auto w = es.escrever(f.fd(), texto.data(), texto.size()); !w) return falha(texto_da_falha(w.erro()));
  if (auto s = es.sincronizar(f.fd()); !s) return falha(texto_da_falha(s.erro()));
  return {};
}

}  // namespace zelt::contas_local
