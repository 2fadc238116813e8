// JSON types of the program. `json` keeps object keys sorted (free maps, replies built from values);
// `json_ordenado` keeps insertion order (typed records whose member order is fixed).
//
// Copying, writing and comparing a value recurse once per level of nesting, so a value nested deep
// enough ends the thread's stack. Every JSON text that comes from outside the program (a page's
// message, a stored document, a sidecar) is read with ler_json, which refuses a text nested deeper
// than kProfundidadeMaximaJson before the reader builds anything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelt {
using json = nlohmann::json;
using json_ordenado = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced instead of throwing, for texts that
// come from outside (file names, page input) and only need to be shown.
inline std::string json_texto(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}
inline std::string json_texto(const json_ordenado& v) {
  return v.dump(-1, ' ', false, json_ordenado::error_handler_t::replace);
}

// Appends json_texto of the text `s` (a JSON string) to `saida`.
void anexar_texto_json(std::string& saida, std::string_view s);

// Arrays and objects inside one another; far above any real document, far below a thread's stack.
inline constexpr std::size_t kProfundidadeMaximaJson = 512;

// True when arrays and objects nest deeper than `limite` anywhere in the text (brackets inside
// strings do not count). One pass over the bytes, no recursion and no allocation.
bool json_fundo_demais(std::string_view texto, std::size_t limite = kProfundidadeMaximaJson);

enum class FalhaJson {
  nenhuma,
  fundo_demais,  // nested deeper than the limit
  codificacao,   // not valid UTF-8, or a \u escape of a lone surrogate
  sintaxe,       // anything else the reader refuses
};

struct LeituraJson {
  json valor;
  FalhaJson falha = FalhaJson::nenhuma;
  std::string mensagem;  // the reader's message without the library's prefix or the text it last read
  explicit operator bool() const { return falha == FalhaJson::nenhuma; }
};

// A library exception's text without its "[json.exception.…] " prefix or the text it last read.
std::string mensagem_do_leitor(std::string_view what);

// Reads a JSON text from outside the program: the depth first, then the reader.
LeituraJson ler_json(std::string_view texto);

// Whether the reader would accept the text, with the same depth limit; builds no value.
bool json_aceitavel(std::string_view texto);

// Bytes that must be readable in memory right after a text given to json_aceitavel_com_folga (their
// values do not matter): the end of a larger buffer's reserved capacity, for example.
inline constexpr std::size_t kFolgaJson = 64;

// The same answer as json_aceitavel, at memory speed, for a text followed by kFolgaJson readable
// bytes: a vectorised validating reader (same depth limit) decides, and only what it refuses is
// asked of the reader above, since the two differ on a few texts that only the latter accepts (a
// leading byte-order mark, integers beyond 64 bits, a NUL after the value).
bool json_aceitavel_com_folga(std::string_view texto);

// Checks JSON texts that a writer appends one after another to a buffer it owns (a listing reply)
// with json_aceitavel_com_folga, behind the writer on a helper thread, so that a large reply costs
// the longer of writing and checking instead of their sum. Texts are handed over in batches of at
// least `lote` bytes, and only once kFolgaJson bytes past a text's end are written, so the helper
// never reads bytes the writer is still writing. A reply that stays under one batch is checked in
// the caller's thread at the end and starts no thread.
//
// A large buffer reserved at once is fresh memory whose every page faults on its first write, which
// costs as much as the copy itself; preparar() has the helper fault the pages in ahead of the writer.
//
//   ConferenciaEmParalelo conf;
//   conf.preparar(buffer, expected size);  // optional, after a reserve
//   ... buffer.append(texto); conf.conferir(buffer, inicio, texto.size());
//   ... before a reserve that may move the buffer: conf.antes_de_mover();
//   auto recusado = conf.primeira_recusada(buffer);  // index of the first refused text, if any
class ConferenciaEmParalelo {
 public:
  static constexpr std::size_t kLotePadrao = 256u << 10;

  explicit ConferenciaEmParalelo(std::size_t lote = kLotePadrao);
  ~ConferenciaEmParalelo();  // stops the helper and waits for it
  ConferenciaEmParalelo(const ConferenciaEmParalelo&) = delete;
  ConferenciaEmParalelo& operator=(const ConferenciaEmParalelo&) = delete;

  // Has the helper fault in the pages of the next `bytes` of the buffer's reserved capacity (from
  // its end) before the writer gets there; for a few MB or more. Stopped by anything that waits.
  void preparar(const std::string& buffer, std::size_t bytes);
  // The text at [inicio, inicio + tamanho) has just been appended; `buffer` ends with it.
  void conferir(const std::string& buffer, std::size_t inicio, std::size_t tamanho);
  // Waits until the helper reads nothing of the buffer, which may then move (grow). Texts handed
  // over later are read at the buffer's new address.
  void antes_de_mover();
  // Whether a refused text was found already: the writer may stop early.
  bool recusou() const;
  // Checks every text not yet checked (`buffer` must hold kFolgaJson readable bytes past its end)
  // and gives the index of the first refused one, in the order given, or nothing. Rethrows what the
  // helper threw.
  std::optional<std::size_t> primeira_recusada(const std::string& buffer);

 private:
  struct Trecho {
    std::size_t inicio, tamanho;
  };
  struct Lote {
    const char* base;
    std::size_t primeiro;  // index of its first text
    std::vector<Trecho> trechos;
    std::size_t preparar = 0;  // or: bytes from base whose pages are faulted in
  };
  bool iniciar_auxiliar();
  void enfileirar(Lote l);
  void entregar(const std::string& buffer);
  void preparar_paginas(const Lote& l);
  void esperar_ocioso();
  void conferir_lote(const Lote& l);  // records the first refusal or what was thrown
  void trabalhar();

  const std::size_t lote_;
  std::vector<Trecho> pendentes_;  // the writer's, not yet handed over
  std::size_t primeiro_pendente_ = 0;
  std::size_t prontos_ = 0;        // leading pending texts whose following kFolgaJson bytes are written
  std::size_t bytes_prontos_ = 0;  // and their size
  std::atomic<bool> recusou_{false};
  std::atomic<bool> interromper_preparo_{false};

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Lote> fila_;
  bool ocupado_ = false, parar_ = false;
  std::optional<std::size_t> recusado_;
  std::exception_ptr excecao_;
  std::thread auxiliar_;
};

}  // namespace zelt
