#include "nuvem/pedaco_do_arquivo.hpp"

#include <cerrno>
#include <cstring>

namespace zelt {

namespace {

// Chunks from this size up are hashed on the run's thread; smaller ones cost less than waking it.
constexpr std::size_t kMinimoParalelo = 256 * 1024;
// The hashing thread takes the buffer in slices of at most this much, so that `abandonar` never waits
// long.
constexpr std::size_t kFatia = std::size_t{1} << 20;
// The file is read ahead of libcurl in steps of this much: one wake-up of the hashing thread per step.
constexpr std::size_t kPasso = std::size_t{1} << 20;

bool mesmo_arquivo(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

SomaEmParalelo::~SomaEmParalelo() {
  {
    std::lock_guard lk(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SomaEmParalelo::comecar(const std::uint8_t* dados, std::size_t tamanho) {
  std::lock_guard lk(mu_);
  dados_ = dados;
  publicado_ = 0;
  feito_ = 0;
  paralelo_ = tamanho >= kMinimoParalelo;
  if (paralelo_ && !thread_.joinable()) thread_ = std::thread([this] { laco(); });
}

void SomaEmParalelo::publicar(std::size_t ate) {
  std::unique_lock lk(mu_);
  if (ate <= publicado_) return;
  if (!paralelo_) {
    // The thread never touches a small chunk: hashed here, at once.
    soma_.atualizar(dados_ + feito_, ate - feito_);
    feito_ = publicado_ = ate;
    return;
  }
  publicado_ = ate;
  lk.unlock();
  cv_.notify_all();
}

void SomaEmParalelo::esperar(std::size_t ate) {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return feito_ >= ate || parar_; });
}

void SomaEmParalelo::abandonar() {
  std::unique_lock lk(mu_);
  publicado_ = feito_;
  cv_.wait(lk, [&] { return !em_uso_; });
}

void SomaEmParalelo::laco() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return parar_ || publicado_ > feito_; });
    if (parar_) return;
    const std::uint8_t* p = dados_ + feito_;
    const std::size_t k = std::min(publicado_ - feito_, kFatia);
    em_uso_ = true;
    lk.unlock();
    soma_.atualizar(p, k);
    lk.lock();
    feito_ += k;
    em_uso_ = false;
    cv_.notify_all();
  }
}

void PedacoDoArquivo::preparar(int fd, const std::string& caminho, std::size_t tamanho, bool ultimo,
                               const struct stat& original) {
  fd_ = fd;
  caminho_ = caminho;
  tamanho_ = tamanho;
  lido_ = 0;
  pos_ = 0;
  ultimo_ = ultimo;
  conferido_ = false;
  original_ = original;
  erro_.reset();
  mudou_ = false;
  if (buffer_.size() < tamanho) buffer_.resize(tamanho);
  soma_.comecar(buffer_.data(), tamanho);
}

std::optional<std::size_t> PedacoDoArquivo::ler(std::uint8_t* destino, std::size_t n) {
  if (erro_ || mudou_) return std::nullopt;
  const std::size_t k = std::min(n, tamanho_ - pos_);
  if (pos_ + k > lido_ && !encher(pos_ + k)) return std::nullopt;
  if (k > 0) std::memcpy(destino, buffer_.data() + pos_, k);
  pos_ += k;
  return k;
}

bool PedacoDoArquivo::encher(std::size_t ate) {
  const std::size_t alvo = std::min(tamanho_, std::max(ate, lido_ + kPasso));
  while (lido_ < alvo) {
    auto r = es_.ler(fd_, buffer_.data() + lido_, alvo - lido_);
    if (!r) {
      erro_ = r.erro();
      return false;
    }
    if (*r == 0) {  // the file ends before the size it was queued with
      mudou_ = true;
      return false;
    }
    lido_ += *r;
  }
  if (ultimo_ && lido_ == tamanho_ && !conferido_) {
    // Before the last bytes go: nothing may follow them, and the file must be the one opened.
    conferido_ = true;
    std::uint8_t mais;
    auto r = es_.ler(fd_, &mais, 1);
    if (!r) {
      erro_ = r.erro();
      return false;
    }
    auto igual = arquivo_inalterado(es_, fd_, caminho_, original_);
    if (!igual) {
      erro_ = igual.erro();
      return false;
    }
    if (*r != 0 || !*igual) {
      mudou_ = true;
      return false;
    }
  }
  soma_.publicar(lido_);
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
