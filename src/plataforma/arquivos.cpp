#include "plataforma/arquivos.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace zelt {

namespace fs = std::filesystem;

std::string texto_do_errno(int e) { return std::strerror(e); }

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int soltar() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string pasta_de(const std::string& caminho) {
  fs::path p = fs::path(caminho).parent_path();
  return p.empty() ? std::string(".") : p.string();
}

std::string sufixo_aleatorio() {
  std::uint8_t b[6];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    // Entropy is only for uniqueness here; the pid and a counter serve too.
    static std::atomic<unsigned> contador{0};
    unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + contador++;
    for (auto& c : b) c = static_cast<std::uint8_t>(v >>= 5);
  }
  static const char* const k = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += k[c >> 4];
    s += k[c & 15];
  }
  return s;
}

}  // namespace

Status escrever_tudo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return falha(texto_do_errno(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

Status fsync_pasta(const std::string& pasta) {
  Fd d(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) return falha(texto_do_errno(errno));
  if (::fsync(d.fd) != 0 && errno != EINVAL) return falha(texto_do_errno(errno));
  return {};
}

int mover_sem_substituir_errno(const std::string& origem, const std::string& destino, Movimento& m) {
  if (::syscall(SYS_renameat2, AT_FDCWD, origem.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) {
    m = Movimento::movido;
    return 0;
  }
  int e = errno;
  if (e == EEXIST) {
    m = Movimento::ja_existe;
    return 0;
  }
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  // The file system refuses the flag: a hard link fails when the name exists, then drop the old name.
  if (::link(origem.c_str(), destino.c_str()) == 0) {
    if (::unlink(origem.c_str()) != 0) return errno;
    m = Movimento::movido;
    return 0;
  }
  e = errno;
  if (e == EEXIST) {
    m = Movimento::ja_existe;
    return 0;
  }
  if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP && e != EMLINK) return e;
  // Neither (FAT-like file systems without links): look, then a plain rename. Only this program
  // writes these names, so the window between the look and the rename is not contended.
  struct stat st;
  if (::lstat(destino.c_str(), &st) == 0) {
    m = Movimento::ja_existe;
    return 0;
  }
  if (::rename(origem.c_str(), destino.c_str()) != 0) return errno;
  m = Movimento::movido;
  return 0;
}

Resultado<Movimento> mover_sem_substituir(const std::string& origem, const std::string& destino) {
  Movimento m{};
  if (int e = mover_sem_substituir_errno(origem, destino, m); e != 0) return falha(texto_do_errno(e));
  return m;
}

Status gravar_substituindo(const std::string& destino, const std::string& conteudo) {
  std::string tmp = destino + ".tmp-" + sufixo_aleatorio();
  Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (f.fd < 0) return falha(texto_do_errno(errno));
  auto desfazer = [&](std::string erro) {
    ::unlink(tmp.c_str());
    return Status(falha(std::move(erro)));
  };
  if (auto r = escrever_tudo(f.fd, conteudo.data(), conteudo.size()); !r) return desfazer(r.erro());
  if (::fsync(f.fd) != 0) return desfazer(texto_do_errno(errno));
  if (::close(f.soltar()) != 0) return desfazer(texto_do_errno(errno));
  if (::rename(tmp.c_str(), destino.c_str()) != 0) return desfazer(texto_do_errno(errno));
  return fsync_pasta(pasta_de(destino));
}

Status descartar_cache(int fd) {
  if (::fdatasync(fd) != 0 && errno != EINVAL) return falha(texto_do_errno(errno));
  int e = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (e != 0) return falha(texto_do_errno(e));
  return {};
}

int resumo_do_dispositivo_errno(const std::string& caminho, ResumoArquivo& r) {
  Fd f(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return errno;
  // Written pages must be clean before they can be dropped; a read-only descriptor may flush.
  if (::fdatasync(f.fd) != 0 && errno != EINVAL) return errno;
  if (int e = ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED); e != 0) return e;
  constexpr std::size_t kBloco = 8u << 20;
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kBloco]);
  Sha256 h;
  r = ResumoArquivo{};
  off_t lido = 0;
  for (;;) {
    ssize_t n = ::read(f.fd, buf.get(), kBloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    h.atualizar(buf.get(), static_cast<std::size_t>(n));
    ::posix_fadvise(f.fd, lido, n, POSIX_FADV_DONTNEED);
    lido += n;
    r.tamanho += static_cast<std::uint64_t>(n);
  }
  r.digest = h.finalizar();
  return 0;
}

Resultado<ResumoArquivo> resumo_do_dispositivo(const std::string& caminho) {
  ResumoArquivo r;
  if (int e = resumo_do_dispositivo_errno(caminho, r); e != 0) return falha(texto_do_errno(e));
  return r;
}

}  // namespace zelt
