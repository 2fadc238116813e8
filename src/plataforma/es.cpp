#include "plataforma/es.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "plataforma/sistema_de_arquivos.hpp"

namespace zelt {

std::string texto_do_errno(int e) { return std::strerror(e); }

ErroEs erro_do_sistema(int numero) {
  return ErroEs{numero, texto_do_errno(numero) + " (os error " + std::to_string(numero) + ")"};
}

std::string texto_da_falha(const ErroEs& erro) { return erro.numero != 0 ? texto_do_errno(erro.numero) : erro.texto; }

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

  StatusEs renomear_sem_substituir(const std::string& de, const std::string& para) override {
    if (::syscall(SYS_renameat2, AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) != 0)
      return falha_es(errno);
    return {};
  }

  StatusEs ligar(const std::string& de, const std::string& para) override {
    if (::link(de.c_str(), para.c_str()) != 0) return falha_es(errno);
    return {};
  }

  StatusEs renomear(const std::string& de, const std::string& para) override {
    if (::rename(de.c_str(), para.c_str()) != 0) return falha_es(errno);
    return {};
  }

  StatusEs remover(const std::string& caminho) override {
    if (::unlink(caminho.c_str()) != 0) return falha_es(errno);
    return {};
  }

  StatusEs remover_pasta(const std::string& pasta) override {
    if (::rmdir(pasta.c_str()) != 0) return falha_es(errno);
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

  ResultadoEs<struct stat> metadados_do_aberto(int fd) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return falha_es(errno);
    return st;
  }

  ResultadoEs<std::string> caminho_real(const std::string& caminho) override {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(caminho.c_str(), nullptr), &std::free);
    if (!real) return falha_es(errno);
    return std::string(real.get());
  }

  ResultadoEs<ListagemDaPasta> listar_pasta(const std::string& pasta) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(pasta.c_str()), ::closedir);
    if (!dir) return falha_es(errno);
    return listar(std::move(dir));
  }

  static ListagemDaPasta listar(std::unique_ptr<DIR, int (*)(DIR*)> dir) {
    ListagemDaPasta l;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(dir.get());
      if (e == nullptr) {
        if (errno != 0) l.interrompida = erro_do_sistema(errno);
        break;
      }
      std::string_view nome(e->d_name);
      if (nome != "." && nome != "..") l.nomes.emplace_back(nome);
    }
    return l;
  }

  ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& caminho) override {
    int fd = -1;
    for (;;) {
      fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 || errno != EINTR) break;
    }
    if (fd < 0) return falha_es(errno);
    std::unique_ptr<int, void (*)(int*)> fechar(&fd, [](int* f) { ::close(*f); });
    // Written pages must be clean before they can be dropped; a read-only descriptor may flush.
    if (::fdatasync(fd) != 0 && errno != EINVAL) return falha_es(errno);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return resumo_do_dispositivo(fd);
  }

  ResultadoEs<ResumoArquivo> resumo_sem_cache_do_aberto(int fd, bool ja_descartado) override {
    // Dirty pages are written (not flushed to the device: what was flushed already is there) so
    // that every page can be dropped.
    if (int e = escrever_sujas(fd); e != 0) return falha_es(e);
    if (!ja_descartado) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return resumo_do_dispositivo(fd);
  }

  void adiantar_gravacao(int fd, std::uint64_t inicio, std::uint64_t n) override {
    (void)::sync_file_range(fd, static_cast<off_t>(inicio), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
  }

  void antecipar_leitura(int fd, std::uint64_t inicio, std::uint64_t n, bool do_dispositivo) override {
    if (do_dispositivo && escrever_sujas(fd) == 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    (void)::posix_fadvise(fd, static_cast<off_t>(inicio), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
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

  ResultadoEs<EspacoLivre> espaco_livre(const std::string& pasta) override {
    auto e = zelt::espaco_livre(pasta);
    if (!e) return falha_es(errno != 0 ? errno : EIO);
    return *e;
  }

  std::uint64_t limite_de_nome(const std::string& pasta) override { return zelt::limite_de_nome(pasta); }

  DobraDeNomes dobra_de_nomes(const std::string& pasta, const std::string& sistema) override {
    return zelt::dobra_de_nomes(pasta, sistema);
  }

  StatusEs travar_aberto(int fd, bool esperar) override {
    int r;
    do r = ::flock(fd, LOCK_EX | (esperar ? 0 : LOCK_NB));
    while (r != 0 && errno == EINTR);
    if (r != 0) return falha_es(errno);
    return {};
  }

  ResultadoEs<int> travar(const std::string& caminho) override {
    for (;;) {
      auto fd = abrir(caminho, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
      if (!fd) return fd;
      if (auto t = travar_aberto(*fd, false); !t) {
        ::close(*fd);
        return falha_es(t.erro());
      }
      // The holder before us may have removed the file between our opening and our lock: then the
      // lock taken is on a file no one else will ever open.
      struct stat aberto, nome;
      int e = 0;
      if (::fstat(*fd, &aberto) != 0 || ::lstat(caminho.c_str(), &nome) != 0) e = errno;
      if (e == 0 && aberto.st_dev == nome.st_dev && aberto.st_ino == nome.st_ino) return *fd;
      ::close(*fd);
      if (e != 0 && e != ENOENT) return falha_es(e);
    }
  }

  ResultadoEs<int> abrir_em(int pasta, const std::string& nome, int flags, mode_t modo) override {
    for (;;) {
      int fd = ::openat(pasta, nome.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, modo);
      if (fd >= 0) return fd;
      if (errno != EINTR) return falha_es(errno);
    }
  }

  StatusEs criar_pasta_em(int pasta, const std::string& nome, mode_t modo) override {
    if (::mkdirat(pasta, nome.c_str(), modo) != 0) return falha_es(errno);
    return {};
  }

  StatusEs renomear_sem_substituir_em(int pasta, const std::string& de, const std::string& para) override {
    if (::syscall(SYS_renameat2, pasta, de.c_str(), pasta, para.c_str(), RENAME_NOREPLACE) != 0) return falha_es(errno);
    return {};
  }

  StatusEs ligar_em(int pasta, const std::string& de, const std::string& para) override {
    if (::linkat(pasta, de.c_str(), pasta, para.c_str(), 0) != 0) return falha_es(errno);
    return {};
  }

  StatusEs renomear_em(int pasta, const std::string& de, const std::string& para) override {
    if (::renameat(pasta, de.c_str(), pasta, para.c_str()) != 0) return falha_es(errno);
    return {};
  }

  StatusEs remover_em(int pasta, const std::string& nome) override {
    if (::unlinkat(pasta, nome.c_str(), 0) != 0) return falha_es(errno);
    return {};
  }

  ResultadoEs<struct stat> metadados_em(int pasta, const std::string& nome) override {
    struct stat st;
    if (::fstatat(pasta, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return falha_es(errno);
    return st;
  }

  ResultadoEs<ListagemDaPasta> listar_pasta_aberta(int pasta) override {
    // A description of its own: the listing never moves the position of a descriptor others share.
    int fd = ::openat(pasta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return falha_es(errno);
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      int e = errno;
      ::close(fd);
      return falha_es(e);
    }
    return listar(std::unique_ptr<DIR, int (*)(DIR*)>(d, ::closedir));
  }

  StatusEs sincronizar_pasta_aberta(int pasta) override {
    while (::fsync(pasta) != 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL) break;  // folders this file system cannot flush
      return falha_es(errno);
    }
    if (somente_leitura_agora(pasta)) return falha_es(EROFS);
    return {};
  }

  std::vector<StatusEs> sincronizar_lote(int referencia, const std::vector<std::pair<int, std::string>>& arquivos,
                                         const std::vector<int>& pastas) override {
    std::vector<StatusEs> r(arquivos.size() + pastas.size());
    if (r.empty()) return r;
    const Flush modo = flush_de(referencia);
    // One flush of the whole file system writes every file and commits its metadata once, and reports
    // any write-back error met on it since `referencia` was opened. An error there may be any file's:
    // then each item is flushed on its own and answers for itself.
    if (modo == Flush::um_a_um || ::syncfs(referencia) != 0) {
      for (std::size_t i = 0; i < arquivos.size(); ++i) r[i] = sincronizar_um(arquivos[i].first, arquivos[i].second);
      for (std::size_t i = 0; i < pastas.size(); ++i) r[arquivos.size() + i] = sincronizar_pasta_aberta(pastas[i]);
    } else if (modo == Flush::junto_sem_o_dispositivo) {
      // The device's own cache, which this file system's flush leaves: a folder's flush does it.
      if (auto s = sincronizar_pasta_aberta(referencia); !s)
        for (auto& x : r) x = falha_es(s.erro());
    }
    if (somente_leitura_agora(referencia))
      for (auto& x : r)
        if (x) x = falha_es(EROFS);
    return r;
  }

 private:
  // How a batch is flushed on the file system of `fd`. Together, by one flush of the file system,
  // only on the local ones whose flush is known to write everything (and on the journaling ones, to
  // end with a flush of the device's cache); each item on its own elsewhere: a FUSE driver or a
  // network file system hears only each file's own flush.
  enum class Flush { junto, junto_sem_o_dispositivo, um_a_um };
  static Flush flush_de(int fd) {
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0) return Flush::um_a_um;
    switch (static_cast<unsigned long>(sf.f_type)) {
      case 0xEF53UL:      // ext2/3/4
      case 0x58465342UL:  // XFS
      case 0x9123683EUL:  // Btrfs
      case 0xF2F52010UL:  // F2FS
        return Flush::junto;
      case 0x4D44UL:      // FAT (the kernel's driver)
      case 0x2011BAB0UL:  // exFAT (the kernel's driver)
      case 0x7366746EUL:  // NTFS (ntfs3)
        return Flush::junto_sem_o_dispositivo;
      default:
        return Flush::um_a_um;
    }
  }

  StatusEs sincronizar_um(int pasta, const std::string& nome) {
    int fd = ::openat(pasta, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return falha_es(errno);
    auto s = sincronizar(fd);
    ::close(fd);
    return s;
  }

  // A file system these files were written on, read-only now, was remounted so after errors (a journal
  // that could not be written): its flushes answer success without writing anything.
  static bool somente_leitura_agora(int fd) {
    struct statvfs sv;
    return ::fstatvfs(fd, &sv) == 0 && (sv.f_flag & ST_RDONLY) != 0;
  }

  // Writes the file's dirty pages and waits for them, without flushing the device; the write-back
  // error of this descriptor, or 0. A file system without the call counts as nothing to write.
  static int escrever_sujas(int fd) {
    while (::sync_file_range(fd, 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS) return 0;
      return errno;
    }
    return 0;
  }

  // Reads the whole open file (its cached pages dropped already) in blocks of up to 8 MiB, the next
  // blocks asked of the device while one is hashed, every block's pages dropped behind it.
  static ResultadoEs<ResumoArquivo> resumo_do_dispositivo(int fd) {
    std::size_t kBloco = 8u << 20;
    if (struct stat st; ::fstat(fd, &st) == 0 && st.st_size >= 0 &&
                        static_cast<std::uint64_t>(st.st_size) < kBloco - 65536)
      kBloco = (static_cast<std::size_t>(st.st_size) / 65536 + 1) * 65536;  // a small file: room for it and more
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kBloco]);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 h;
    ResumoArquivo r;
    off_t lido = 0;
    for (;;) {
      (void)::posix_fadvise(fd, lido + static_cast<off_t>(kBloco), 3 * kBloco, POSIX_FADV_WILLNEED);
      std::size_t n = 0;
      while (n < kBloco) {
        ssize_t k = ::pread(fd, buf.get() + n, kBloco - n, lido + static_cast<off_t>(n));
        if (k < 0) {
          if (errno == EINTR) continue;
          return falha_es(errno);
        }
        if (k == 0) break;
        n += static_cast<std::size_t>(k);
      }
      if (n == 0) break;
      h.atualizar(buf.get(), n);
      (void)::posix_fadvise(fd, lido, static_cast<off_t>(n), POSIX_FADV_DONTNEED);
      lido += static_cast<off_t>(n);
      r.tamanho += n;
      if (n < kBloco) break;
    }
    r.digest = h.finalizar();
    return r;
  }
};

}  // namespace

NomesDoSistema Es::nomes_do_sistema(const std::string& pasta, const std::string& sistema) {
  return zelt::nomes_do_sistema(pasta, sistema);
}

std::shared_ptr<Es> es_do_sistema() {
  static std::shared_ptr<Es> sistema = std::make_shared<EsDoSistema>();
  return sistema;
}

StatusEs gravar_por_temporario(Es& es, const std::string& final, const std::string& temporario,
                               std::string_view conteudo, mode_t modo) {
  auto desfazer = [&](ErroEs erro) -> StatusEs {
    (void)es.remover(temporario);
    return falha_es(std::move(erro));
  };
  auto fd = es.abrir(temporario, O_WRONLY | O_CREAT | O_TRUNC, modo);
  if (!fd) return desfazer(fd.erro());
  DescritorEs f(es, *fd);
  if (auto r = es.escrever(f.fd(), conteudo.data(), conteudo.size()); !r) return desfazer(r.erro());
  if (auto r = es.sincronizar(f.fd()); !r) return desfazer(r.erro());
  if (auto r = f.fechar(); !r) return desfazer(r.erro());
  if (auto r = es.renomear(temporario, final); !r) return desfazer(r.erro());
  return {};
}

namespace {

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

namespace {

bool eh_marca_de_reserva(std::string_view nome) {
  const std::string_view sufixo = SUFIXO_DA_RESERVA;
  return nome.size() > sufixo.size() + 1 && nome.front() == '.' && nome.ends_with(sufixo);
}

// This mover's mark in the folder, held under its lock until the move is done: the name it reserves, and
// whoever reads it under the lock finds it whole (or empty: a mark that reserves nothing). Its name,
// open descriptor and the reservation's spelling.
struct Marca {
  std::string nome;
  int fd = -1;
  std::string grafia;  // the spelling the reservation is created under; empty: the name as given
};
// Whether `nome` in the folder is still the open file `fd`.
bool ainda_no_nome(Es& es, int pasta, const std::string& nome, int fd) {
  auto aberto = es.metadados_do_aberto(fd);
  auto no_nome = es.metadados_em(pasta, nome);
  return aberto && no_nome && aberto->st_dev == no_nome->st_dev && aberto->st_ino == no_nome->st_ino;
}

// Whether the file bears the identity an earlier version of the mover gave its reservations: its
// modification time within 2 s of it (FAT keeps even seconds).
bool tem_identidade(const struct stat& st, std::int64_t identidade) {
  const std::int64_t m = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return m >= identidade - 2 && m <= identidade + 2;
}

// What a mark says: the name it reserves (empty: none), how its reservation is known, and the spelling
// the reservation was created under (empty: the name itself).
// - `intencao`: a mark of this mover, made whole before the reservation was created. Its mover, once
//   gone, left the empty file at the name (under the spelling, when there is one), if anything.
// - `identidade`: a mark of an earlier version, which gave its reservation this time after creating it.
// - neither: a mark of an older version, or not one of ours, which proves nothing.
struct ConteudoDaMarca {
  std::string nome;
  bool intencao = false;
  std::optional<std::int64_t> identidade;
  std::string grafia;
};

// What stands after the name and a NUL in this mover's marks (never a number: an earlier version, which
// reads a number there, takes such a mark for one that proves nothing).
constexpr std::string_view kIntencao = "intencao";

// The mark's bytes: the name, a NUL (which no name holds), kIntencao, and where the reservation has a
// spelling of its own, a NUL and that spelling.
std::string texto_da_marca(const ConteudoDaMarca& c) {
  std::string t = c.nome;
  t += '\0';
  t += kIntencao;
  if (!c.grafia.empty()) {
    t += '\0';
    t += c.grafia;
  }
  return t;
}

bool letra_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char trocar_caixa(char c) { return static_cast<char>(c ^ 0x20); }

// A spelling of `nome` for its reservation on a drive that takes every case of a name as one and keeps
// the case it was given: its ASCII letters in cases chosen at random, never as given, all upper or all
// lower case, nor only the first letter upper case, so that no file a person or another program makes
// at that name bears it. None for a name with fewer than two ASCII letters (no such spelling exists).
std::optional<std::string> grafia_aleatoria(const std::string& nome) {
  std::vector<std::size_t> letras;
  for (std::size_t i = 0; i < nome.size(); ++i)
    if (letra_ascii(nome[i])) letras.push_back(i);
  if (letras.size() < 2) return std::nullopt;
  auto em_caixa = [&](std::uint64_t maiusculas) {
    std::string g = nome;
    for (std::size_t k = 0; k < letras.size(); ++k) {
      char& c = g[letras[k]];
      const bool alta = ((maiusculas >> (k % 64)) & 1) != 0;
      if ((c >= 'A' && c <= 'Z') != alta) c = trocar_caixa(c);
    }
    return g;
  };
  const std::string baixa = em_caixa(0), alta = em_caixa(~std::uint64_t{0});
  std::string inicial = baixa;
  inicial[letras[0]] = trocar_caixa(inicial[letras[0]]);
  for (int tentativa = 0; tentativa < 64; ++tentativa) {
    std::uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r = static_cast<std::uint64_t>(tentativa) * 0x9E3779B97F4A7C15u;
    const std::string g = em_caixa(r);
    if (g != nome && g != baixa && g != alta && g != inicial) return g;
  }
  // Two or three letters leave few spellings: the first acceptable one, in order.
  for (std::uint64_t r = 0; r < (std::uint64_t{1} << std::min<std::size_t>(letras.size(), 8)); ++r) {
    const std::string g = em_caixa(r);
    if (g != nome && g != baixa && g != alta && g != inicial) return g;
  }
  return std::nullopt;
}

std::string em_maiusculas(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = trocar_caixa(c);
  return s;
}

// Whether the folder takes every case of a name as one: this mover's own mark (its name in lower
// case, just created) is found under its name in upper case.
bool dobra_as_caixas(Es& es, int pasta, const std::string& marca) {
  return es.metadados_em(pasta, em_maiusculas(marca)).ok();
}

// The mark is made whole under a temporary name (created, held, written, flushed) and then renamed to
// its own, so that a reservation is never created before the mark that proves it is on the drive.
ResultadoEs<Marca> criar_marca(Es& es, int pasta, const std::string& para) {
  for (int tentativa = 0;; ++tentativa) {
    const std::string aleatorio = sufixo_aleatorio();
    std::string temporario = "." + aleatorio + ".nova" + SUFIXO_DA_RESERVA;
    auto fd = es.abrir_em(pasta, temporario, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!fd) {
      if (fd.erro().numero == EEXIST && tentativa < 8) continue;
      return falha_es(fd.erro());
    }
    StatusEs s = es.travar_aberto(*fd, true);
    if (s && !ainda_no_nome(es, pasta, temporario, *fd)) {
      // Swept away, still empty and unlocked, before this mover held it: another mark, then.
      (void)es.fechar(*fd);
      continue;
    }
    ConteudoDaMarca c{para, true, std::nullopt, ""};
    if (s && dobra_as_caixas(es, pasta, temporario)) c.grafia = grafia_aleatoria(para).value_or("");
    std::string nome = "." + aleatorio + SUFIXO_DA_RESERVA;
    const std::string conteudo = texto_da_marca(c);
    if (s) s = es.escrever(*fd, conteudo.data(), conteudo.size());
    if (s) s = es.sincronizar(*fd);
    if (s) s = es.renomear_em(pasta, temporario, nome);
    if (!s) {
      (void)es.remover_em(pasta, temporario);
      (void)es.fechar(*fd);
      return falha_es(s.erro());
    }
    return Marca{std::move(nome), *fd, std::move(c.grafia)};
  }
}

// What a mark says, read under its lock; an empty name when it reserves none.
ResultadoEs<ConteudoDaMarca> ler_marca(Es& es, int fd) {
  std::string texto;
  char buf[512];
  for (;;) {
    auto n = es.ler(fd, buf, sizeof buf);
    if (!n) return falha_es(n.erro());
    if (*n == 0) break;
    texto.append(buf, *n);
    if (texto.size() > 8500) return ConteudoDaMarca{};  // no name is that long: not a mark of ours
  }
  ConteudoDaMarca c;
  const auto nul = texto.find('\0');
  c.nome = texto.substr(0, nul);
  if (nul == std::string::npos) return c;
  const auto nul2 = texto.find('\0', nul + 1);
  const std::string segundo = texto.substr(nul + 1, nul2 == std::string::npos ? std::string::npos : nul2 - nul - 1);
  if (segundo == kIntencao) {
    c.intencao = true;
  } else if (!segundo.empty() && segundo.size() <= 12 && segundo.find_first_not_of("0123456789") == std::string::npos) {
    c.identidade = std::stoll(segundo);
  } else {
    return c;
  }
  // A spelling is only ever another case of the name's own letters.
  if (nul2 != std::string::npos) {
    std::string grafia = texto.substr(nul2 + 1);
    if (grafia.size() == c.nome.size() && grafia != c.nome && em_maiusculas(grafia) == em_maiusculas(c.nome))
      c.grafia = std::move(grafia);
  }
  return c;
}

bool reserva_vazia(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0; }

// Whether `st`, what stands at the name the mark reserves, is the reservation that mark made: an empty
// file, and
// - for this mover's marks, under the spelling the mark recorded when it recorded one (the folder's
//   listing, the bytes the drive keeps whatever case the file is looked up by, shows that spelling
//   instead of the name as given): the mark was made whole before the creation, so its mover, gone,
//   left at most that file there;
// - for an earlier version's marks, under the recorded spelling, or bearing the recorded identity.
bool eh_a_reserva_da_marca(Es& es, int pasta, const ConteudoDaMarca& marca, const struct stat& st) {
  if (!reserva_vazia(st)) return false;
  if (marca.intencao && marca.grafia.empty()) return true;
  if (marca.identidade && tem_identidade(st, *marca.identidade)) return true;
  if (marca.grafia.empty()) return false;
  auto lista = es.listar_pasta_aberta(pasta);
  if (!lista || lista->interrompida) return false;
  bool na_grafia = false;
  for (const auto& n : lista->nomes) {
    if (n == marca.nome) return false;
    na_grafia = na_grafia || n == marca.grafia;
  }
  if (!na_grafia) return false;
  auto grafada = es.metadados_em(pasta, marca.grafia);
  return grafada && reserva_vazia(*grafada);
}

// A mark of the folder held under this mover's lock, with what it says.
struct MarcaTomada {
  std::string nome;
  std::unique_ptr<DescritorEs> fd;
  ConteudoDaMarca conteudo;
};

// The marks among `nomes` that no mover holds, each taken under its lock, with what it says. A mark its
// mover holds is left out (that mover is before its reservation or waiting for the folder's lock), and
// so is one gone meanwhile.
ResultadoEs<std::vector<MarcaTomada>> tomar_marcas_mortas(Es& es, int pasta, const std::vector<std::string>& nomes) {
  std::vector<MarcaTomada> r;
  for (const auto& nome : nomes) {
    if (!eh_marca_de_reserva(nome)) continue;
    auto fd = es.abrir_em(pasta, nome, O_RDWR, 0);
    if (!fd) {
      if (fd.erro().numero == ENOENT || fd.erro().numero == ELOOP) continue;  // done meanwhile; not a mark
      return falha_es(fd.erro());
    }
    auto marca = std::make_unique<DescritorEs>(es, *fd);
    if (auto t = es.travar_aberto(marca->fd(), false); !t) {
      if (t.erro().numero == EWOULDBLOCK) continue;
      return falha_es(t.erro());
    }
    if (!ainda_no_nome(es, pasta, nome, marca->fd())) continue;
    auto lida = ler_marca(es, marca->fd());
    if (!lida) return falha_es(lida.erro());
    r.push_back({nome, std::move(marca), std::move(*lida)});
  }
  return r;
}

// The folder's lock of reservations (a file of this name, made when needed): a mover holds it from the
// exclusive creation of its reservation to the rename onto it, and a takeover while it looks at the
// name and removes what stands there. So no reservation of a mover at work stands while a takeover
// looks, and a takeover never removes a file that lands meanwhile. Held briefly, and never while
// waiting for anything else. The holder removes the file before letting it go; a crash leaves it, to
// be taken and removed by the next holder or the folder's sweep.
constexpr const char* kTravaDasReservas = ".reservas.trava.raruziv-part";

class TravaDasReservas {
 public:
  static ResultadoEs<std::unique_ptr<TravaDasReservas>> tomar(Es& es, int pasta) {
    for (int sumida = 0;;) {
      auto fd = es.abrir_em(pasta, kTravaDasReservas, O_RDWR | O_CREAT, 0600);
      // Removed by its holder between the look-up and the opening (a FUSE driver then has no such file);
      // a folder that is gone answers so every time.
      if (!fd && fd.erro().numero == ENOENT && ++sumida < 64) continue;
      if (!fd) return falha_es(fd.erro());
      // Held, unless the holder before removed it while this one waited: the lock is then on a file no
      // one opens, and the name is opened anew.
      auto s = es.travar_aberto(*fd, true);
      if (s && ainda_no_nome(es, pasta, kTravaDasReservas, *fd))
        return std::unique_ptr<TravaDasReservas>(new TravaDasReservas(es, pasta, *fd));
      (void)es.fechar(*fd);
      if (!s) return falha_es(s.erro());
    }
  }
  ~TravaDasReservas() {
    if (fd_ < 0) return;
    (void)es_.remover_em(pasta_, kTravaDasReservas);
    (void)es_.fechar(fd_);
  }
  TravaDasReservas(const TravaDasReservas&) = delete;
  TravaDasReservas& operator=(const TravaDasReservas&) = delete;

 private:
  TravaDasReservas(Es& es, int pasta, int fd) : es_(es), pasta_(pasta), fd_(fd) {}
  Es& es_;
  int pasta_;
  int fd_;
};

// Whether the mark's name is `para`, whose file `st` is: the same text, or another spelling of one file
// on a file system that takes both as one.
bool nomeia(Es& es, int pasta, const ConteudoDaMarca& marca, const std::string& para, const struct stat& st) {
  if (marca.nome.empty()) return false;
  if (marca.nome == para) return true;
  auto outro = es.metadados_em(pasta, marca.nome);
  return outro && outro->st_dev == st.st_dev && outro->st_ino == st.st_ino;
}

enum class NoNome { outro_arquivo, livre };

// What stands at `para`: nothing, or an empty file (`st`), or something else.
ResultadoEs<std::optional<NoNome>> olhar_o_nome(Es& es, int pasta, const std::string& para, struct stat& st) {
  auto m = es.metadados_em(pasta, para);
  if (!m) {
    if (m.erro().numero == ENOENT) return std::optional<NoNome>(NoNome::livre);
    return falha_es(m.erro());
  }
  st = *m;
  if (!reserva_vazia(st)) return std::optional<NoNome>(NoNome::outro_arquivo);
  return std::optional<NoNome>();
}

ResultadoEs<std::vector<std::string>> listar_inteira(Es& es, int pasta) {
  auto lista = es.listar_pasta_aberta(pasta);
  if (!lista) return falha_es(lista.erro());
  if (lista->interrompida) return falha_es(*lista->interrompida);
  return std::move(lista->nomes);
}

// `para` was taken when this mover tried it. Under the folder's lock of reservations (a mover at work
// is waited for there): when what stands at the name is an empty file that a mark of a mover now gone
// proves to be that mover's reservation, it is removed, with every such mark, and the name is free
// again for this mover to try (removed rather than renamed over: a driver that keeps the spelling of
// the entry it replaces would leave the file under the reservation's spelling).
// A file with content, or an empty one in a folder with no mark, is answered without the lock: a
// reservation seen at the name has its mark listed after that look, unless its mover has renamed onto
// it meanwhile.
ResultadoEs<NoNome> remover_reserva_abandonada(Es& es, int pasta, const std::string& para) {
  struct stat st{};
  auto antes = olhar_o_nome(es, pasta, para, st);
  if (!antes) return falha_es(antes.erro());
  if (*antes) return **antes;
  auto sem_trava = listar_inteira(es, pasta);
  if (!sem_trava) return falha_es(sem_trava.erro());
  if (std::none_of(sem_trava->begin(), sem_trava->end(), [](const std::string& n) { return eh_marca_de_reserva(n); })) {
    auto de_novo = olhar_o_nome(es, pasta, para, st);
    if (!de_novo) return falha_es(de_novo.erro());
    return de_novo->value_or(NoNome::outro_arquivo);
  }
  auto trava = TravaDasReservas::tomar(es, pasta);
  if (!trava) return falha_es(trava.erro());
  auto sob_a_trava = olhar_o_nome(es, pasta, para, st);
  if (!sob_a_trava) return falha_es(sob_a_trava.erro());
  if (*sob_a_trava) return **sob_a_trava;
  auto lista = listar_inteira(es, pasta);
  if (!lista) return falha_es(lista.erro());
  auto mortas = tomar_marcas_mortas(es, pasta, *lista);
  if (!mortas) return falha_es(mortas.erro());
  bool provada = false;
  for (const auto& m : *mortas) {
    if (!nomeia(es, pasta, m.conteudo, para, st)) continue;
    if (!m.conteudo.intencao && !m.conteudo.identidade)
      std::fprintf(stderr, "[es] «%s» está vazio e marcado, mas a marca não diz qual arquivo reservou: nada foi tomado\n",
                   para.c_str());
    provada = provada || eh_a_reserva_da_marca(es, pasta, m.conteudo, st);
  }
  if (!provada) return NoNome::outro_arquivo;
  if (auto r = es.remover_em(pasta, para); !r && r.erro().numero != ENOENT) return falha_es(r.erro());
  for (const auto& m : *mortas)
    if (nomeia(es, pasta, m.conteudo, para, st)) (void)es.remover_em(pasta, m.nome);
  return NoNome::livre;
}

ResultadoEs<Movimento> mover_reservando(Es& es, int pasta, const std::string& para,
                                        const std::function<StatusEs()>& renomear) {
  for (int volta = 0;; ++volta) {
    // 1. The mark, on the drive before the name is taken, held until the move is done.
    auto marca = criar_marca(es, pasta, para);
    if (!marca) return falha_es(marca.erro());
    DescritorEs fd_marca(es, marca->fd);
    // 2. Under the folder's lock of reservations, the name taken by an exclusive creation under the
    //    mark's spelling; then the file renamed onto that reservation (the rename gives the name its own
    //    spelling).
    auto trava = TravaDasReservas::tomar(es, pasta);
    if (!trava) {
      (void)es.remover_em(pasta, marca->nome);
      return falha_es(trava.erro());
    }
    auto reserva = es.abrir_em(pasta, marca->grafia.empty() ? para : marca->grafia, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (reserva) {
      (void)es.fechar(*reserva);
      if (auto r = renomear(); !r) {
        // The reservation goes, and its mark with it; a reservation that stays keeps its mark, so
        // that the next mover takes it over. Whatever is not the empty reservation stays (a rename
        // that failed may have happened all the same).
        auto st = es.metadados_em(pasta, para);
        if (st && reserva_vazia(*st) && es.remover_em(pasta, para)) (void)es.remover_em(pasta, marca->nome);
        return falha_es(r.erro());
      }
      (void)es.remover_em(pasta, marca->nome);
      return Movimento::movido;
    }
    trava->reset();
    (void)es.remover_em(pasta, marca->nome);
    (void)fd_marca.fechar();
    if (reserva.erro().numero != EEXIST) return falha_es(reserva.erro());
    // 3. Something has the name.
    auto t = remover_reserva_abandonada(es, pasta, para);
    if (!t) return falha_es(t.erro());
    if (*t == NoNome::outro_arquivo || volta >= 8) return Movimento::ja_existe;
    // The name is free again (a killed mover's reservation removed, or gone meanwhile): tried again.
  }
}

std::string nome_no_caminho(const std::string& caminho) {
  const auto barra = caminho.find_last_of('/');
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// The answers of a file system that has no no-replace rename, or no links, where the name is free.
bool sem_renomear_exclusivo(int e) { return e == EINVAL || e == ENOSYS || e == ENOTSUP; }
bool sem_links(int e) { return e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK; }

// The calls of one exclusive move, on two paths or on two names in one folder.
struct ChamadasDoMovimento {
  std::function<StatusEs()> renomear_sem_substituir, ligar, remover_origem, renomear;
};

enum class Exclusivo { movido, ocupado, sem_as_chamadas };

// The no-replace rename, else a link and the old name removed: `ocupado` when either found the name
// taken, `sem_as_chamadas` when the file system has neither.
ResultadoEs<Exclusivo> mover_exclusivo(const ChamadasDoMovimento& c) {
  auto r = c.renomear_sem_substituir();
  if (r) return Exclusivo::movido;
  if (r.erro().numero == EEXIST) return Exclusivo::ocupado;
  if (!sem_renomear_exclusivo(r.erro().numero)) return falha_es(r.erro());
  auto l = c.ligar();
  if (l) {
    if (auto u = c.remover_origem(); !u) return falha_es(u.erro());
    return Exclusivo::movido;
  }
  if (l.erro().numero == EEXIST) return Exclusivo::ocupado;
  if (!sem_links(l.erro().numero)) return falha_es(l.erro());
  return Exclusivo::sem_as_chamadas;
}

// `pasta` gives the open folder of the target (opened only when the name is taken or must be
// reserved), `para` the target's name in it.
ResultadoEs<Movimento> mover_sem_substituir_por(Es& es, const ChamadasDoMovimento& c,
                                                const std::function<ResultadoEs<int>()>& pasta, const std::string& para) {
  for (int volta = 0;; ++volta) {
    auto x = mover_exclusivo(c);
    if (!x) return falha_es(x.erro());
    if (*x == Exclusivo::movido) return Movimento::movido;
    auto p = pasta();
    if (!p) return falha_es(p.erro());
    if (*x == Exclusivo::sem_as_chamadas) return mover_reservando(es, *p, para, c.renomear);
    // Taken: the kernel says so before any file system is asked, so this is also where a reservation
    // whose mover was killed is found on the drives that have neither call.
    auto t = remover_reserva_abandonada(es, *p, para);
    if (!t) return falha_es(t.erro());
    if (*t == NoNome::outro_arquivo || volta >= 8) return Movimento::ja_existe;
    // The name is free again: tried again.
  }
}

}  // namespace

ResultadoEs<Movimento> Es::mover_sem_substituir(const std::string& de, const std::string& para) {
  std::optional<DescritorEs> pasta;
  auto abrir_pasta = [&]() -> ResultadoEs<int> {
    if (!pasta) {
      auto fd = abrir(pasta_mae(para), O_RDONLY | O_DIRECTORY, 0);
      if (!fd) return falha_es(fd.erro());
      pasta.emplace(*this, *fd);
    }
    return pasta->fd();
  };
  const ChamadasDoMovimento c{[&] { return renomear_sem_substituir(de, para); }, [&] { return ligar(de, para); },
                              [&] { return remover(de); }, [&] { return renomear(de, para); }};
  return mover_sem_substituir_por(*this, c, abrir_pasta, nome_no_caminho(para));
}

ResultadoEs<Movimento> Es::mover_sem_substituir_em(int pasta, const std::string& de, const std::string& para) {
  const ChamadasDoMovimento c{[&] { return renomear_sem_substituir_em(pasta, de, para); },
                              [&] { return ligar_em(pasta, de, para); }, [&] { return remover_em(pasta, de); },
                              [&] { return renomear_em(pasta, de, para); }};
  return mover_sem_substituir_por(*this, c, [pasta]() -> ResultadoEs<int> { return pasta; }, para);
}

void remover_marcas_abandonadas(Es& es, int pasta, const std::vector<std::string>& nomes) {
  const bool tem_marcas = std::any_of(nomes.begin(), nomes.end(), [](const std::string& n) {
    return eh_marca_de_reserva(n) || n == kTravaDasReservas;
  });
  if (!tem_marcas) return;
  // Under the folder's lock no reservation of a mover at work stands: an empty file at a marked name
  // is a dead mover's or someone else's. (Its file, left by a crash, goes when the lock is let go.)
  auto trava = TravaDasReservas::tomar(es, pasta);
  if (!trava) return;
  auto mortas = tomar_marcas_mortas(es, pasta, nomes);
  if (!mortas) return;
  for (const auto& m : *mortas) {
    if (!m.conteudo.nome.empty()) {
      // Its reservation, left by a mover killed before its rename, goes first; an empty file that is
      // not proven to be it is someone else's, and no use of the mark.
      auto st = es.metadados_em(pasta, m.conteudo.nome);
      if (!st && st.erro().numero != ENOENT) continue;
      if (st && eh_a_reserva_da_marca(es, pasta, m.conteudo, *st))
        if (auto r = es.remover_em(pasta, m.conteudo.nome); !r && r.erro().numero != ENOENT) continue;
    }
    (void)es.remover_em(pasta, m.nome);
  }
}

StatusEs gravar_substituindo(Es& es, const std::string& destino, std::string_view conteudo, mode_t modo) {
  if (auto r = gravar_por_temporario(es, destino, destino + ".tmp-" + sufixo_aleatorio(), conteudo, modo); !r) return r;
  return es.sincronizar_pasta(pasta_mae(destino));
}

StatusEs copiar_arquivo(Es& es, const std::string& origem, const std::string& destino, int flags_criacao,
                        std::size_t bloco) {
  auto de = es.abrir(origem, O_RDONLY, 0);
  if (!de) return falha_es(de.erro());
  DescritorEs entrada(es, *de);
  auto para = es.abrir(destino, O_WRONLY | flags_criacao, 0666);
  if (!para) return falha_es(para.erro());
  DescritorEs saida(es, *para);
  std::unique_ptr<char[]> buf(new char[bloco]);
  for (;;) {
    auto n = es.ler(entrada.fd(), buf.get(), bloco);
    if (!n) return falha_es(n.erro());
    if (*n == 0) break;
    if (auto w = es.escrever(saida.fd(), buf.get(), *n); !w) return w;
  }
  if (auto r = es.sincronizar(saida.fd()); !r) return r;
  return saida.fechar();
}

ResultadoEs<std::vector<std::uint8_t>> ler_arquivo(Es& es, const std::string& caminho) {
  auto fd = es.abrir(caminho, O_RDONLY, 0);
  if (!fd) return falha_es(fd.erro());
  DescritorEs f(es, *fd);
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kBloco = 1u << 16;
  for (;;) {
    const std::size_t usado = bytes.size();
    bytes.resize(usado + kBloco);
    auto n = es.ler(f.fd(), bytes.data() + usado, kBloco);
    if (!n) return falha_es(n.erro());
    bytes.resize(usado + *n);
    if (*n == 0) break;
  }
  return bytes;
}

bool existe(Es& es, const std::string& caminho) { return es.metadados(caminho, false).ok(); }

bool eh_pasta(Es& es, const std::string& caminho) {
  if (caminho.find('\0') != std::string::npos) return false;
  auto st = es.metadados(caminho, true);
  return st && S_ISDIR(st->st_mode);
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

StatusEs Es::remover_pasta_em(int pasta, const std::string& nome) {
  if (::unlinkat(pasta, nome.c_str(), AT_REMOVEDIR) != 0) return falha_es(errno);
  return {};
}

StatusEs Es::renomear_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) {
  if (::renameat(pasta_de, de.c_str(), pasta_para, para.c_str()) != 0) return falha_es(errno);
  return {};
}

StatusEs Es::ligar_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) {
  if (::linkat(pasta_de, de.c_str(), pasta_para, para.c_str(), 0) != 0) return falha_es(errno);
  return {};
}

}  // namespace zelt
