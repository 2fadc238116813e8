// The native end of the page bridge. Every call carries the run's invoke key, which only the
// bridge script injected in top frames knows; a call without it is refused before anything else.
// "plugin:" calls go to the shell's own services under the capability table; all others to the
// dispatcher. Replies travel as an envelope {"ok": value} or {"erro": value}. Raw bytes cannot cross
// the message channel (its serialisation turns an ArrayBuffer into an empty object), so a raw reply
// is deposited under a one-time token, the envelope is {"bruto": token}, and the bridge takes the
// bytes with a keyed POST of "/_ipc/_bruto/<token>".
#pragma once

#include <cstdint>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/comando.hpp"

namespace zelt {

// 16 bytes of the system's entropy written as 20 base-85 characters. Throws when entropy fails.
std::string gerar_chave_de_invocacao();
std::string base85(const std::uint8_t* dados, std::size_t n);  // n a multiple of 4
// A JSON text with every character above U+007F written as a \uXXXX escape (a surrogate pair above
// U+FFFF): the same value as an all-ASCII text, which the page's engine keeps at one byte per
// character instead of two, so a large reply crosses to the page at half the size. Text that is not
// valid UTF-8 comes back unchanged.
std::string json_em_ascii(std::string texto);

// Refusals of the bridge itself, before any command runs.
inline constexpr std::string_view kRecusada = "Chamada recusada.";
inline constexpr std::string_view kMensagemGrandeDemais = "Chamada recusada: mensagem grande demais (máximo 32 MB).";
inline constexpr std::string_view kAninhadaDemais = "Chamada recusada: dados aninhados em mais de 512 níveis.";
inline constexpr std::string_view kTextoInvalido =
    "Chamada recusada: o texto não pôde ser lido (UTF-8 inválido ou um caractere partido ao meio, como um emoji "
    "cortado).";

class Ponte {
 public:
  Ponte(std::string chave, Despachante& despachante, Aplicacao& app);

  const std::string& chave() const { return chave_; }
  bool chave_confere(std::string_view recebida) const;

  // Far above any document or argument a page sends; a message is parsed on the interface thread.
  static constexpr std::size_t kTamanhoMaximoMensagem = 32u << 20;
  // The largest raw body a command takes is an attachment of 200 MiB; one byte more is enough for
  // the command's own refusal, so the shell reads no further.
  static constexpr std::size_t kMaximoCorpoBruto = (200u << 20) + 1;

  // The message text of a keyed-arguments call, exactly as the bridge script writes it:
  // {"k":"<key>","n":<name>,"a":<args>}, the key first so that it is checked before any parse.
  static std::string mensagem(std::string_view chave, std::string_view nome, const json& args);

  // A keyed-arguments call: the page's message text. Checked in this order, each with its refusal:
  // the key, the size, the nesting depth, the decoding (UTF-8, lone surrogates), the JSON.
  void receber(std::string_view mensagem, const std::string& rotulo, bool pagina_local, Responder responder);
  // A raw-body call (a POST of the bridge): key from its header, headers in lower case.
  void receber_bruto(const std::string& nome, std::string_view chave, const std::string& rotulo,
                     std::vector<std::uint8_t> corpo, std::map<std::string, std::string> cabecalhos,
                     Responder responder);

  static std::string envelope(const Resposta& r);
  // The same; a reply already written as text becomes the envelope in its own buffer, without a
  // copy (a large reply's spare capacity takes the opening and the closing brace).
  static std::string envelope(Resposta&& r);
  // The envelope for the message channel: raw bytes go to a one-time token.
  std::string envelope_da_mensagem(Resposta r);
  // Takes the bytes deposited under a token, once; nothing for a wrong key, an unknown or an
  // expired token.
  std::optional<std::vector<std::uint8_t>> retirar_bruto(std::string_view token, std::string_view chave);
  static constexpr std::string_view kPrefixoBruto = "_bruto/";
  // The bridge script for this run, with the key in place.
  std::string script() const;

 private:
  bool mensagem_com_chave(std::string_view mensagem) const;
  void encaminhar(Requisicao req, bool pagina_local, Responder responder);
  Resposta servico_do_shell(const Requisicao& req);

  struct Deposito {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point quando;
  };

  std::string chave_;
  std::mutex mu_depositos_;
  std::map<std::string, Deposito, std::less<>> depositos_;  // token → bytes, kept at most 60 s
  Despachante& despachante_;
  Aplicacao& app_;
};

}  // namespace zelt
