#include "comum/json.hpp"

#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

namespace zelt {

static_assert(kFolgaJson >= simdjson::SIMDJSON_PADDING);

void anexar_texto_json(std::string& saida, std::string_view s) {
  // Printable ASCII other than the quote and the backslash goes out as it is; anything else is
  // written by the library, which escapes and replaces as json_texto does.
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      saida += json_texto(json(std::string(s)));
      return;
    }
  }
  saida += '"';
  saida += s;
  saida += '"';
}

bool json_fundo_demais(std::string_view texto, std::size_t limite) {
  std::size_t profundidade = 0;
  bool em_texto = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (em_texto) {
      if (c == '\\')
        ++i;  // the escaped character, whatever it is, never ends the string
      else if (c == '"')
        em_texto = false;
      continue;
    }
    switch (c) {
      case '"': em_texto = true; break;
      case '[':
      case '{':
        if (++profundidade > limite) return true;
        break;
      case ']':
      case '}':
        if (profundidade > 0) --profundidade;
        break;
      default: break;
    }
  }
  return false;
}

// "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing
// value - invalid string: ill-formed UTF-8 byte; last read: '"a?'" → the part after the prefix,
// without what was last read (page data has no place in a log line).
std::string mensagem_do_leitor(std::string_view m) {
  if (m.starts_with("[json.exception.")) {
    auto fim = m.find("] ");
    if (fim != std::string_view::npos) m.remove_prefix(fim + 2);
  }
  if (auto lido = m.find("; last read"); lido != std::string_view::npos) m = m.substr(0, lido);
  return std::string(m);
}

LeituraJson ler_json(std::string_view texto) {
  LeituraJson r;
  if (json_fundo_demais(texto)) {
    r.falha = FalhaJson::fundo_demais;
    r.mensagem = "aninhamento acima de " + std::to_string(kProfundidadeMaximaJson) + " níveis";
    return r;
  }
  try {
    r.valor = json::parse(texto);
  } catch (const json::exception& e) {
    r.mensagem = mensagem_do_leitor(e.what());
    const bool codificacao = r.mensagem.find("ill-formed UTF-8") != std::string::npos ||
                             r.mensagem.find("surrogate") != std::string::npos;
    r.falha = codificacao ? FalhaJson::codificacao : FalhaJson::sintaxe;
  }
  return r;
}

bool json_aceitavel(std::string_view texto) { return !json_fundo_demais(texto) && json::accept(texto); }

namespace {

// The vectorised reader's working memory is about 14 times the text it reads. Each thread keeps one
// reader for texts up to this size (a project with a long history is a few tens of KB); a larger
// text gets a reader of its own, whose memory goes with it.
constexpr std::size_t kMaiorTextoDoLeitorGuardado = 256u << 10;

simdjson::dom::parser leitor_vetorizado(std::size_t capacidade_maxima) {
  simdjson::dom::parser p(capacidade_maxima);
  // Refuses exactly what nests deeper than the limit: 512 levels pass, 513 do not.
  if (p.allocate(std::min<std::size_t>(capacidade_maxima, 4096), kProfundidadeMaximaJson) != simdjson::SUCCESS)
    throw std::bad_alloc();
  return p;
}

}  // namespace

bool json_aceitavel_com_folga(std::string_view texto) {
  simdjson::error_code e;
  if (texto.size() <= kMaiorTextoDoLeitorGuardado) {
    thread_local simdjson::dom::parser leitor = leitor_vetorizado(kMaiorTextoDoLeitorGuardado);
    e = leitor.parse(texto.data(), texto.size(), false).error();
  } else {
    simdjson::dom::parser leitor = leitor_vetorizado(texto.size());
    e = leitor.parse(texto.data(), texto.size(), false).error();
  }
  // The vectorised reader accepts nothing the other refuses, but refuses a few texts it accepts.
  return e == simdjson::SUCCESS || json_aceitavel(texto);
}

ConferenciaEmParalelo::ConferenciaEmParalelo(std::size_t lote) : lote_(lote) {}

ConferenciaEmParalelo::~ConferenciaEmParalelo() {
  interromper_preparo_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard lk(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  if (auxiliar_.joinable()) auxiliar_.join();
}

void ConferenciaEmParalelo::conferir(const std::string& buffer, std::size_t inicio, std::size_t tamanho) {
  pendentes_.push_back({inicio, tamanho});
  while (prontos_ < pendentes_.size()) {
    const Trecho& t = pendentes_[prontos_];
    if (t.inicio + t.tamanho + kFolgaJson > buffer.size()) break;
    bytes_prontos_ += t.tamanho;
    ++prontos_;
  }
  if (bytes_prontos_ >= lote_) entregar(buffer);
}

bool ConferenciaEmParalelo::iniciar_auxiliar() {
  if (auxiliar_.joinable()) return true;
  try {
    auxiliar_ = std::thread([this] { trabalhar(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void ConferenciaEmParalelo::enfileirar(Lote l) {
  {
    std::lock_guard lk(mu_);
    fila_.push_back(std::move(l));
  }
  cv_.notify_all();
}

void ConferenciaEmParalelo::preparar(const std::string& buffer, std::size_t bytes) {
  bytes = std::min(bytes, buffer.capacity() - buffer.size());
  if (bytes > 0 && iniciar_auxiliar()) enfileirar(Lote{buffer.data() + buffer.size(), 0, {}, bytes});
}

void ConferenciaEmParalelo::entregar(const std::string& buffer) {
  Lote l{buffer.data(), primeiro_pendente_, {}};
  l.trechos.assign(pendentes_.begin(), pendentes_.begin() + static_cast<std::ptrdiff_t>(prontos_));
  pendentes_.erase(pendentes_.begin(), pendentes_.begin() + static_cast<std::ptrdiff_t>(prontos_));
  primeiro_pendente_ += prontos_;
  prontos_ = 0;
  bytes_prontos_ = 0;
  if (iniciar_auxiliar())
    enfileirar(std::move(l));
  else
    conferir_lote(l);  // no thread to be had: checked here, as the next batches will be
}

void ConferenciaEmParalelo::preparar_paginas(const Lote& l) {
  // Whole pages inside the range, a step at a time so that a writer about to move the buffer (or
  // done with it) does not wait for the rest. A kernel without this advice refuses it: the writer
  // then faults its pages itself, as without the helper.
  static const std::size_t pagina = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPasso = 1u << 20;
  auto inicio = (reinterpret_cast<std::uintptr_t>(l.base) + pagina - 1) / pagina * pagina;
  const auto fim = (reinterpret_cast<std::uintptr_t>(l.base) + l.preparar) / pagina * pagina;
  while (inicio < fim && !interromper_preparo_.load(std::memory_order_relaxed)) {
    const std::size_t n = std::min<std::size_t>(kPasso, fim - inicio);
    if (::madvise(reinterpret_cast<void*>(inicio), n, MADV_POPULATE_WRITE) != 0) return;
    inicio += n;
  }
}

void ConferenciaEmParalelo::conferir_lote(const Lote& l) {
  std::optional<std::size_t> recusado;
  std::exception_ptr excecao;
  try {
    for (std::size_t i = 0; i < l.trechos.size(); ++i) {
      if (!json_aceitavel_com_folga(std::string_view(l.base + l.trechos[i].inicio, l.trechos[i].tamanho))) {
        recusado = l.primeiro + i;
        break;
      }
    }
  } catch (...) {
    excecao = std::current_exception();
  }
  if (!recusado && !excecao) return;
  std::lock_guard lk(mu_);
  // Batches are checked in order, so the first refusal recorded is the first of all.
  if (recusado && !recusado_) recusado_ = recusado;
  if (excecao && !excecao_) excecao_ = excecao;
  recusou_.store(true, std::memory_order_relaxed);
}

void ConferenciaEmParalelo::trabalhar() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return parar_ || !fila_.empty(); });
    if (parar_) return;
    Lote l = std::move(fila_.front());
    fila_.pop_front();
    if (recusado_ || excecao_) {  // what follows a refusal no longer matters
      cv_.notify_all();
      continue;
    }
    ocupado_ = true;
    lk.unlock();
    if (l.preparar > 0)
      preparar_paginas(l);
    else
      conferir_lote(l);
    lk.lock();
    ocupado_ = false;
    cv_.notify_all();
  }
}

void ConferenciaEmParalelo::esperar_ocioso() {
  if (!auxiliar_.joinable()) return;
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return fila_.empty() && !ocupado_; });
}

void ConferenciaEmParalelo::antes_de_mover() {
  // Pages of the old place are not worth faulting in any more.
  interromper_preparo_.store(true, std::memory_order_relaxed);
  esperar_ocioso();
  interromper_preparo_.store(false, std::memory_order_relaxed);
}

bool ConferenciaEmParalelo::recusou() const { return recusou_.load(std::memory_order_relaxed); }

std::optional<std::size_t> ConferenciaEmParalelo::primeira_recusada(const std::string& buffer) {
  // The last texts are checked here while the helper finishes its batches; any refusal of the
  // helper's comes earlier in the order than these.
  std::optional<std::size_t> aqui;
  if (!recusou()) {
    for (std::size_t i = 0; i < pendentes_.size(); ++i) {
      if (!json_aceitavel_com_folga(std::string_view(buffer).substr(pendentes_[i].inicio, pendentes_[i].tamanho))) {
        aqui = primeiro_pendente_ + i;
        break;
      }
    }
  }
  primeiro_pendente_ += pendentes_.size();
  pendentes_.clear();
  prontos_ = bytes_prontos_ = 0;
  interromper_preparo_.store(true, std::memory_order_relaxed);
  esperar_ocioso();
  std::lock_guard lk(mu_);
  if (excecao_) std::rethrow_exception(excecao_);
  return recusado_ ? recusado_ : aqui;
}

}  // namespace zelt
