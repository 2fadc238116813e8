#include "nuvem/pedaco_do_arquivo.hpp"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "nuvem/envio.hpp"

namespace zelt {

namespace {

// Files from this size up are hashed on the run's thread; smaller ones cost less than waking it.
constexpr std::size_t kMinimoParalelo = 256 * 1024;
// The run's ring between the sender and the hashing thread: four of libcurl's reads, so that the
// hashing thread has bytes to take while the sender sends its last read or waits for Google's reply to
// a chunk (about a millisecond on a fast link, less than hashing a full ring takes).
constexpr std::size_t kAnel = std::size_t{2} << 20;
// The hashing thread takes at most this much at a time, so that the sender finds room soon.
constexpr std::size_t kFatia = 128 * 1024;
// How long the hashing thread, with nothing to hash, spins before it sleeps.
constexpr auto kGiro = std::chrono::microseconds(50);
// Bytes read away at a time when a descriptor is moved on.
constexpr std::size_t kPulo = std::size_t{1} << 20;

bool mesmo_arquivo(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A spinning thread's hint to the core.
void pausa_curta() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

StatusEs LeitorDoArquivo::abrir(const std::string& caminho) {
  fechar();
  auto fd = es_.abrir(caminho, O_RDONLY | O_CLOEXEC, 0);
  if (!fd) return falha_es(fd.erro());
  fd_ = *fd;
  return {};
}

ResultadoEs<bool> LeitorDoArquivo::abrir_em(const std::string& caminho, std::uint64_t n) {
  if (auto a = abrir(caminho); !a) return falha_es(a.erro());
  std::vector<std::uint8_t> pulo(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPulo)));
  for (std::uint64_t lidos = 0; lidos < n;) {
    auto r = es_.ler(fd_, pulo.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n - lidos, pulo.size())));
    if (!r) return falha_es(r.erro());
    if (*r == 0) return false;
    lidos += *r;
  }
  return true;
}

void LeitorDoArquivo::fechar() {
  if (fd_ >= 0) (void)es_.fechar(std::exchange(fd_, -1));
}

void SomaEmParalelo::DevolverAnel::operator()(std::uint8_t* p) const { ::munmap(p, kAnel); }

SomaEmParalelo::SomaEmParalelo(std::uint64_t tamanho_do_arquivo) : paralelo_(tamanho_do_arquivo >= kMinimoParalelo) {}

SomaEmParalelo::~SomaEmParalelo() { parar_thread(); }

void SomaEmParalelo::parar_thread() {
  if (!thread_.joinable()) return;
  parar_.store(true);
  acordar_soma();
  thread_.join();
  parar_.store(false);
}

// Each side sets its `dorme` before it looks at the other's counter a last time, and each changes its
// counter before it looks at the other's `dorme` (all in one total order): one of the two sees the
// other, so no wakeup is lost. The mutex is taken before a notice so that it cannot fall between the
// sleeper's last look and its sleep.

void SomaEmParalelo::aguardar_soma(std::uint64_t alvo) {
  auto pronto = [&] { return feito_.load() >= alvo; };
  if (pronto()) return;
  alvo_.store(alvo);
  std::unique_lock lk(mu_);
  envio_dorme_.store(true);
  cv_.wait(lk, pronto);
  envio_dorme_.store(false);
}

void SomaEmParalelo::acordar_envio(std::uint64_t feito) {
  if (!envio_dorme_.load() || feito < alvo_.load()) return;
  { std::lock_guard lk(mu_); }
  cv_.notify_all();
}

std::uint64_t SomaEmParalelo::aguardar_envio(std::uint64_t feito) {
  std::uint64_t entregue = feito;
  auto pronto = [&] { return parar_.load() || (entregue = entregue_.load()) > feito; };
  const auto ate = std::chrono::steady_clock::now() + kGiro;
  for (int i = 1; !pronto(); ++i) {
    pausa_curta();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= ate) {
      std::unique_lock lk(mu_);
      soma_dorme_.store(true);
      cv_.wait(lk, pronto);
      soma_dorme_.store(false);
      break;
    }
  }
  return entregue;
}

void SomaEmParalelo::acordar_soma() {
  if (!soma_dorme_.load()) return;
  { std::lock_guard lk(mu_); }
  cv_.notify_all();
}

ResultadoEs<bool> SomaEmParalelo::refazer(Es& es, int fd, std::uint64_t n) {
  parar_thread();
  abandonado_ = false;
  entregue_.store(0);
  feito_.store(0);
  auto s = sha256_do_inicio(es, fd, n);
  if (!s) return falha_es(s.erro());
  soma_ = std::move(s->soma);
  entregue_.store(s->lidos);
  feito_.store(s->lidos);
  return s->lidos == n;
}

void SomaEmParalelo::entregar(std::uint64_t inicio, const std::uint8_t* dados, std::size_t n) {
  std::uint64_t entregue = entregue_.load(std::memory_order_relaxed);
  if (abandonado_ || inicio > entregue || inicio + n <= entregue) return;
  const auto ja = static_cast<std::size_t>(entregue - inicio);
  dados += ja;
  n -= ja;
  if (!paralelo_) {
    // A small file is hashed here, at once.
    soma_.atualizar(dados, n);
    entregue_.store(entregue + n);
    feito_.store(entregue + n);
    return;
  }
  if (!thread_.joinable()) {
    if (!anel_) {
      void* p = ::mmap(nullptr, kAnel, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) {
        // No memory for the ring: the hashing goes on here.
        paralelo_ = false;
        return entregar(entregue, dados, n);
      }
      anel_.reset(static_cast<std::uint8_t*>(p));
    }
    thread_ = std::thread([this] { laco(); });
  }
  const std::size_t tam = kAnel;
  while (n > 0) {
    // Room for the whole read, or for half the ring: woken seldom, the hashing thread loses no time
    // waking the sender.
    const std::uint64_t ate = entregue + std::min(n, tam / 2);
    aguardar_soma(ate > tam ? ate - tam : 0);
    const auto livre = static_cast<std::size_t>(tam - (entregue - feito_.load()));
    const auto i = static_cast<std::size_t>(entregue % tam);
    const std::size_t k = std::min({n, livre, tam - i});
    std::memcpy(anel_.get() + i, dados, k);
    entregue += k;
    entregue_.store(entregue);
    acordar_soma();
    dados += k;
    n -= k;
  }
}

bool SomaEmParalelo::esperar(std::uint64_t ate) {
  if (abandonado_ || entregue_.load() < ate) return false;
  aguardar_soma(ate);
  return true;
}

void SomaEmParalelo::abandonar() {
  abandonado_ = true;
  parar_thread();
}

void SomaEmParalelo::laco() {
  const std::size_t tam = kAnel;
  std::uint64_t feito = feito_.load();
  for (;;) {
    const std::uint64_t entregue = aguardar_envio(feito);
    if (parar_.load()) return;
    const auto i = static_cast<std::size_t>(feito % tam);
    const std::size_t k = std::min({static_cast<std::size_t>(entregue - feito), tam - i, kFatia});
    soma_.atualizar(anel_.get() + i, k);
    feito += k;
    feito_.store(feito);
    acordar_envio(feito);
  }
}

void PedacoDoArquivo::preparar(const std::string& caminho, std::uint64_t inicio, std::size_t tamanho, bool ultimo,
                               const struct stat& original) {
  caminho_ = caminho;
  inicio_ = inicio;
  tamanho_ = tamanho;
  pos_ = 0;
  recomecado_ = false;
  ultimo_ = ultimo;
  original_ = original;
  erro_.reset();
  mudou_ = false;
}

void PedacoDoArquivo::recomecar() {
  if (pos_ > 0) recomecado_ = true;
  pos_ = 0;
}

std::optional<std::size_t> PedacoDoArquivo::ler(std::uint8_t* destino, std::size_t n) {
  if (erro_ || mudou_) return std::nullopt;
  if (recomecado_) {
    // Sent again from its start: the file is read again from the chunk's first byte.
    recomecado_ = false;
    auto r = arquivo_.abrir_em(caminho_, inicio_);
    if (!r) erro_ = r.erro();
    else if (!*r) mudou_ = true;
    if (!r || !*r) return std::nullopt;
  }
  const std::size_t k = std::min(n, tamanho_ - pos_);
  if (k == 0) return std::size_t{0};
  auto r = es_.ler(arquivo_.fd(), destino, k);
  if (!r) {
    erro_ = r.erro();
    return std::nullopt;
  }
  if (*r == 0) {  // the file ends before the size it was queued with
    mudou_ = true;
    return std::nullopt;
  }
  const std::uint64_t de = inicio_ + pos_;
  pos_ += *r;
  if (ultimo_ && pos_ == tamanho_ && !conferir_fim()) return std::nullopt;
  soma_.entregar(de, destino, *r);
  return *r;
}

bool PedacoDoArquivo::conferir_fim() {
  // Before the last bytes go: nothing may follow them, and the file must be the one opened.
  std::uint8_t mais;
  auto r = es_.ler(arquivo_.fd(), &mais, 1);
  if (!r) {
    erro_ = r.erro();
    return false;
  }
  auto igual = arquivo_inalterado(es_, arquivo_.fd(), caminho_, original_);
  if (!igual) {
    erro_ = igual.erro();
    return false;
  }
  if (*r != 0 || !*igual) {
    mudou_ = true;
    return false;
  }
  return true;
}

ResultadoEs<bool> arquivo_inalterado(Es& es, int fd, const std::string& caminho, const struct stat& original) {
  auto aberto = es.metadados_do_aberto(fd);
  if (!aberto) return falha_es(aberto.erro());
  if (!mesmo_arquivo(*aberto, original)) return false;
  auto nome = es.metadados(caminho, true);
  if (!nome) {
    if (nome.erro().numero == ENOENT) return true;
    return falha_es(nome.erro());
  }
  return mesmo_arquivo(*nome, original);
}

}  // namespace zelt
