#include "nuvem/pedaco_do_arquivo.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "nuvem/envio.hpp"

namespace zelt {

namespace {

// Chunks from this size up are hashed on the run's thread; smaller ones cost less than waking it.
constexpr std::size_t kMinimoParalelo = 256 * 1024;
// The hashing thread reads and hashes the file in slices of this much: small enough to stay in the
// core's own cache between the read and the hashing, and for `abandonar` never to wait long.
constexpr std::size_t kFatia = 256 * 1024;
// Bytes read away at a time when a descriptor is moved on.
constexpr std::size_t kPulo = std::size_t{1} << 20;

bool mesmo_arquivo(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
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

SomaEmParalelo::SomaEmParalelo(Es& es, std::uint64_t tamanho_do_arquivo)
    : es_(es), leitor_(es), paralelo_(tamanho_do_arquivo >= kMinimoParalelo) {}

SomaEmParalelo::~SomaEmParalelo() {
  {
    std::lock_guard lk(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ResultadoEs<bool> SomaEmParalelo::refazer(const std::string& caminho, std::uint64_t n) {
  std::lock_guard lk(mu_);
  falhou_ = false;
  erro_.reset();
  publicado_ = feito_ = 0;
  if (auto a = leitor_.abrir(caminho); !a) return falha_es(a.erro());
  auto s = sha256_do_inicio(es_, leitor_.fd(), n);
  if (!s) return falha_es(s.erro());
  soma_ = std::move(s->soma);
  publicado_ = feito_ = s->lidos;
  return s->lidos == n;
}

void SomaEmParalelo::publicar(std::uint64_t ate) {
  std::unique_lock lk(mu_);
  if (ate <= publicado_) return;
  publicado_ = ate;
  if (!paralelo_) {
    // A small file is hashed here, at once.
    if (!falhou_) {
      if (buffer_.empty()) buffer_.resize(kFatia);
      if (hashear(ate - feito_)) feito_ = ate;
      else falhou_ = true;
    }
    return;
  }
  if (!thread_.joinable()) {
    buffer_.resize(kFatia);
    thread_ = std::thread([this] { laco(); });
  }
  lk.unlock();
  cv_.notify_all();
}

bool SomaEmParalelo::esperar(std::uint64_t ate) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return feito_ >= ate || falhou_ || parar_; });
  return feito_ >= ate && !falhou_;
}

void SomaEmParalelo::abandonar() {
  std::unique_lock lk(mu_);
  publicado_ = feito_;
  cv_.wait(lk, [&] { return !em_uso_; });
}

void SomaEmParalelo::laco() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return parar_ || (publicado_ > feito_ && !falhou_); });
    if (parar_) return;
    const std::uint64_t k = std::min<std::uint64_t>(publicado_ - feito_, kFatia);
    em_uso_ = true;
    lk.unlock();
    const bool ok = hashear(k);
    lk.lock();
    em_uso_ = false;
    if (ok) feito_ += k;
    else falhou_ = true;
    cv_.notify_all();
  }
}

bool SomaEmParalelo::hashear(std::uint64_t n) {
  while (n > 0) {
    auto r = es_.ler(leitor_.fd(), buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size())));
    if (!r) {
      erro_ = r.erro();
      return false;
    }
    if (*r == 0) return false;  // the file ended before the bytes the sender read: it changed
    soma_.atualizar(buffer_.data(), *r);
    n -= *r;
  }
  return true;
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
  pos_ += *r;
  if (ultimo_ && pos_ == tamanho_ && !conferir_fim()) return std::nullopt;
  soma_.publicar(inicio_ + pos_);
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
