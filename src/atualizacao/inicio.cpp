#include "atualizacao/inicio.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atualizacao/trabalho.hpp"

extern char** environ;

namespace zelt {

namespace {

// One pread of up to n bytes at `pos`, continued while interrupted; -1 on error.
ssize_t ler_em(int fd, char* destino, std::size_t n, off_t pos) {
  for (;;) {
    ssize_t r = ::pread(fd, destino, n, pos);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

std::string pasta_do_programa() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string c(buf, static_cast<std::size_t>(n));
  // The name the kernel gives a running file that was replaced under it.
  const std::string substituido = " (deleted)";
  if (c.ends_with(substituido)) c.resize(c.size() - substituido.size());
  auto barra = c.rfind('/');
  if (barra == std::string::npos) return {};
  return barra == 0 ? "/" : c.substr(0, barra);
}

bool mesmo_programa(Es& es, int a, int b) {
  auto sa = es.metadados_do_aberto(a);
  auto sb = es.metadados_do_aberto(b);
  if (!sa || !sb) return true;  // nothing to compare: nothing to run instead
  if (sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino) return true;
  if (sa->st_size != sb->st_size) return false;
  std::string x(1u << 20, '\0'), y(1u << 20, '\0');
  for (off_t pos = 0;;) {
    ssize_t na = ler_em(a, x.data(), x.size(), pos);
    ssize_t nb = ler_em(b, y.data(), y.size(), pos);
    if (na < 0 || nb < 0) return true;
    if (na != nb || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(na)) != 0) return false;
    if (na == 0) return true;
    pos += na;
  }
}

InicioDoPrograma iniciar_pela_pasta_do_programa(Es& es, char** argv) {
  InicioDoPrograma r;
  r.pasta = pasta_do_programa();
  // Set by the start that executed this one; gone for whatever this process starts in turn.
  const char* guarda = std::getenv(kVariavelReexecutado);
  const bool reexecutado = guarda != nullptr && *guarda != '\0';
  ::unsetenv(kVariavelReexecutado);
  if (r.pasta.empty()) return r;

  Limpeza l = limpar_pasta_do_programa(es, r.pasta, kEsperaPeloPlano);
  r.presas = std::move(l.presas);
  if (reexecutado || argv == nullptr) return r;

  auto raiz = abrir_raiz(es, r.pasta);
  if (!raiz) return r;
  // No program of that name there (a link, a FIFO or a device is not one): nothing to run instead.
  auto da_pasta = abrir_arquivo_comum(es, raiz->fd(), kExecutavelDoPrograma, O_RDONLY, false);
  if (!da_pasta) return r;
  DescritorEs programa(es, *da_pasta);
  auto st = es.metadados_do_aberto(programa.fd());
  if (!st || (st->st_mode & S_IXUSR) == 0) return r;
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  DescritorEs rodando(es, fd);
  if (mesmo_programa(es, rodando.fd(), programa.fd())) return r;

  std::fprintf(stderr, "[atualizacao] o programa em execução não é o da pasta %s: o programa instalado é aberto no lugar dele\n",
               r.pasta.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  ::setenv(kVariavelReexecutado, "1", 1);
  // By its path, so that a script there runs too (its interpreter opens it by the name it is given,
  // which a descriptor closed on exec would not leave it) and finds itself where it is; the name
  // still leads to the file compared, not through a link.
  const std::string caminho = r.pasta + "/" + kExecutavelDoPrograma;
  auto agora = es.metadados_em(raiz->fd(), kExecutavelDoPrograma);
  if (agora && S_ISREG(agora->st_mode) && agora->st_dev == st->st_dev && agora->st_ino == st->st_ino) {
    ::execve(caminho.c_str(), argv, environ);
    std::fprintf(stderr, "[atualizacao] o programa da pasta não pôde ser aberto (%s): este continua\n", std::strerror(errno));
  } else {
    std::fprintf(stderr, "[atualizacao] o programa da pasta foi trocado enquanto era comparado: este continua\n");
  }
  ::unsetenv(kVariavelReexecutado);
  return r;
}

std::string titulo_da_instalacao_presa() { return "Atualização do zelt.studio interrompida"; }
std::string corpo_da_instalacao_presa() {
  return "Uma atualização foi interrompida e ainda não pôde ser desfeita. O zelt.studio tenta de novo na próxima "
         "abertura.";
}

}  // namespace zelt
