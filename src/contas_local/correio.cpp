#include "contas_local/correio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "plataforma/arquivos.hpp"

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

  std::lock_guard lk(mu_);
  if (saida_ != nullptr) {
    std::fwrite(texto.data(), 1, texto.size(), saida_);
    std::fflush(saida_);
  }
  int fd = ::open(arquivo_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return falha(texto_do_errno(errno));
  if (auto w = escrever_tudo(fd, texto.data(), texto.size()); !w) {
    ::close(fd);
    return w;
  }
  int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (e != 0) return falha(texto_do_errno(e));
  return {};
}

}  // namespace zelt::contas_local
