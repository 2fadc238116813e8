#include "plataforma/es.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zelt {

ErroEs erro_do_sistema(int numero) {
  return ErroEs{numero, texto_do_errno(numero) + " (os error " + std::to_string(numero) + ")"};
}

std::string juntar_caminho(const std::string& pasta, const std::string& rel) {
  if (rel.empty()) return pasta;
  if (pasta.empty()) return rel;
  if (pasta.back() == '/') return pasta + rel;
  return pasta + "/" + rel;
}

std::string pasta_mae(const std::string& caminho) {
  auto p = caminho.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return caminho.substr(0, p);
}

namespace {

class EsDoSistema : public Es {
 public:
  ResultadoEs<int> abrir(const std::string& caminho, int flags, mode_t modo) override {
    for (;;) {
      int fd = ::open(caminho.c_str(), flags | O_CLOEXEC, modo);
      if (fd >= 0) return fd;
      if (errno != EINTR) return falha_es(errno);
    }
  }

  ResultadoEs<std::size_t> ler(int fd, void* destino, std::size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd, destino, n);
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) return falha_es(errno);
    }
  }

  StatusEs escrever(int fd, const void* dados, std::size_t n) override {
    auto p = static_cast<const char*>(dados);
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return falha_es(errno);
      }
      if (w == 0) return falha_es(EIO);
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }

  StatusEs sincronizar(int fd) override {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) return falha_es(errno);
    }
    return {};
  }

  StatusEs definir_mtime(int fd, const timespec& t) override {
    timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1] = t;
    if (::futimens(fd, ts) != 0) return falha_es(errno);
    return {};
  }

  StatusEs fechar(int fd) override {
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR) return falha_es(errno);
    return {};
  }

  ResultadoEs<Movimento> mover_sem_substituir(const std::string& de, const std::string& para) override {
    Movimento m{};
    int e = mover_sem_substituir_errno(de, para, m);
    if (e != 0) return falha_es(e);
    return m;
  }

  StatusEs renomear(const std::string& de, const std::string& para) override {
    if (::rename(de.c_str(), para.c_str()) != 0) return falha_es(errno);
    return {};
  }

  StatusEs remover(const std::string& caminho) override {
    if (::unlink(caminho.c_str()) != 0) return falha_es(errno);
    return {};
  }

  ResultadoEs<std::vector<std::string>> criar_pastas(const std::string& caminho, mode_t modo) override {
    // Walk up to the first folder that exists, then create downwards.
    std::vector<std::string> faltam;
    std::string atual = caminho;
    while (!atual.empty() && atual.back() == '/' && atual.size() > 1) atual.pop_back();
    for (;;) {
      struct stat st;
      if (::stat(atual.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return falha_es(ENOTDIR);
        break;
      }
      if (errno != ENOENT) return falha_es(errno);
      faltam.push_back(atual);
      std::string mae = pasta_mae(atual);
      if (mae == atual) break;
      atual = mae;
    }
    std::vector<std::string> criadas;
    for (auto it = faltam.rbegin(); it != faltam.rend(); ++it) {
      if (::mkdir(it->c_str(), modo) != 0) {
        if (errno == EEXIST) {
          struct stat st;
          if (::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
          return falha_es(EEXIST);
        }
        return falha_es(errno);
      }
      criadas.push_back(*it);
    }
    return criadas;
  }

  StatusEs sincronizar_pasta(const std::string& pasta) override {
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return falha_es(errno);
    int e = 0;
    while (::fsync(fd) != 0) {
      if (errno == EINTR) continue;
      // Some file systems cannot flush a folder; their folder entries are written with the files.
      if (errno != EINVAL) e = errno;
      break;
    }
    ::close(fd);
    if (e != 0) return falha_es(e);
    return {};
  }

  ResultadoEs<struct stat> metadados(const std::string& caminho, bool seguir_links) override {
    struct stat st;
    int r = seguir_links ? ::stat(caminho.c_str(), &st) : ::lstat(caminho.c_str(), &st);
    if (r != 0) return falha_es(errno);
    return st;
  }

  ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& caminho) override {
    ResumoArquivo r;
    int e = resumo_do_dispositivo_errno(caminho, r);
    if (e != 0) return falha_es(e);
    return r;
  }

  StatusEs sondar_leitura(const std::string& caminho) override {
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return falha_es(errno);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    char buf[4096];
    ssize_t r;
    do {
      r = ::pread(fd, buf, sizeof buf, 0);
    } while (r < 0 && errno == EINTR);
    int e = r < 0 ? errno : 0;
    ::close(fd);
    if (e != 0) return falha_es(e);
    return {};
  }
};

std::mutex& mutex_es() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Es>& es_atual() {
  static std::shared_ptr<Es> atual = es_do_sistema();
  return atual;
}

}  // namespace

std::shared_ptr<Es> es_do_sistema() {
  static std::shared_ptr<Es> sistema = std::make_shared<EsDoSistema>();
  return sistema;
}

std::shared_ptr<Es> es_compartilhado() {
  std::lock_guard<std::mutex> l(mutex_es());
  return es_atual();
}

Es& es() {
  // The seam is swapped only by tests, between runs; a reference to the current one is enough.
  std::lock_guard<std::mutex> l(mutex_es());
  return *es_atual();
}

void definir_es(std::shared_ptr<Es> novo) {
  std::lock_guard<std::mutex> l(mutex_es());
  es_atual() = novo ? std::move(novo) : es_do_sistema();
}

bool montagem_sumiu(const std::string& raiz) {
  if (raiz.empty()) return true;
  struct stat st;
  if (::stat(raiz.c_str(), &st) != 0) return true;
  std::ifstream f("/proc/self/mountinfo");
  if (!f) return false;  // nothing to compare with: the folder still answers
  std::string linha;
  const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  while (std::getline(f, linha)) {
    std::istringstream in(linha);
    std::string id, mae, majmin;
    if (!(in >> id >> mae >> majmin) || majmin != dev) continue;
    // The mount source follows the " - " separator: "<type> <source> <options>".
    auto sep = linha.find(" - ");
    if (sep == std::string::npos) return false;
    std::istringstream resto(linha.substr(sep + 3));
    std::string tipo, origem;
    resto >> tipo >> origem;
    if (origem.rfind("/dev/", 0) == 0) {
      struct stat d;
      if (::stat(origem.c_str(), &d) != 0) return true;
    }
    return false;
  }
  return true;  // the file system holding the folder has left the mount table
}

}  // namespace zelt
