/*
 * Carries a page's calls to the program and answers them. Every message, raw call and raw-bytes
 * pickup must carry the invocation key that script() writes into the page's bridge, and that key
 * is checked first. encaminhar then sends "plugin:" names to the shell table and servico_do_shell,
 * and every other name to the dispatcher. Replies become "ok"/"erro" envelopes. Raw bytes
 * answering a message are parked in depositos_ under a random token, for one later keyed
 * retirar_bruto to take out.
 */
#include "app/ponte.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/contexto.hpp"
#include "app/recursos_gerados.hpp"

namespace zelt {

// Packs each 4 bytes, big-endian, into a 32-bit value and writes it as 5 base-85 digits, most
// significant first. Only whole 4-byte groups are encoded, so 16 bytes give 20 characters.
std::string base85(const std::uint8_t* d, std::size_t n) {
  static const char* const alfabeto =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string s;
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    std::uint32_t v = (std::uint32_t(d[i]) << 24) | (std::uint32_t(d[i + 1]) << 16) |
                      (std::uint32_t(d[i + 2]) << 8) | std::uint32_t(d[i + 3]);
    char bloco[5];
    for (int j = 4; j >= 0; --j) {
      bloco[j] = alfabeto[v % 85];
      v /= 85;
    }
    s.append(bloco, 5);
  }
  return s;
}

std::string gerar_chave_de_invocacao() {
  std::uint8_t b[16];
  std::size_t lidos = 0;
  // getrandom may fill fewer bytes than asked, so the loop resumes where it stopped. An
  // interrupted call is retried, and any other failure throws, so no key is made.
  while (lidos < sizeof b) {
    ssize_t r = getrandom(b + lidos, sizeof b - lidos, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("fonte de entropia falhou: ") + std::strerror(errno));
    }
    lidos += static_cast<std::size_t>(r);
  }
  return base85(b, sizeof b);
}

Ponte::Ponte(std::string chave, Despachante& despachante, Aplicacao& app)
    : chave_(std::move(chave)), despachante_(despachante), app_(app) {}

std::string json_em_ascii(std::string texto) {
  const auto* b = reinterpret_cast<const unsigned char*>(texto.data());
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n && b[i] < 0x80) ++i;
  if (i == n) return texto;
  std::string saida;
  saida.reserve(n + n / 8);
  saida.append(texto, 0, i);
  static constexpr char kHex[] = "0123456789abcdef";
  auto escapar = [&](std::uint32_t u) {
    char e[6] = {'\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
    saida.append(e, 6);
  };
  auto cont = [&](std::size_t k) { return k < n && (b[k] & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      std::size_t j = i + 1;
      while (j < n && b[j] < 0x80) ++j;
      saida.append(texto, i, j - i);
      i = j;
      continue;
    }
    std::uint32_t u;
    std::size_t tam;
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      u = ((c & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu);
      tam = 2;
    } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
      u = ((c & 0x0Fu) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu);
      if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) return texto;  // overlong or a lone surrogate
      tam = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      u = ((c & 0x07u) << 18) | ((b[i + 1] & 0x3Fu) << 12) | ((b[i + 2] & 0x3Fu) << 6) | (b[i + 3] & 0x3Fu);
      if (u < 0x10000 || u > 0x10FFFF) return texto;
      tam = 4;
    } else {
      return texto;
    }
    if (u >= 0x10000) {
      escapar(0xD800 + ((u - 0x10000) >> 10));
      escapar(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      escapar(u);
    }
    i += tam;
  }
  return saida;
}

bool Ponte::chave_confere(std::string_view recebida) const {
  // A length mismatch fails at once. Equal lengths are compared with CRYPTO_memcmp, whose running
  // time does not depend on where the bytes differ.
  return recebida.size() == chave_.size() && CRYPTO_memcmp(recebida.data(), chave_.data(), chave_.size()) == 0;
}

namespace {

constexpr std::string_view kAberturaOk = "{\"ok\":";
constexpr std::string_view kAberturaErro = "{\"erro\":";

}  // namespace

// A reply without pre-written JSON is wrapped as {"ok": value} or {"erro": value}. Pre-written
// text is spliced between the opening and a closing brace without being parsed, so "[1,2]" gives
// {"ok":[1,2]}.
std::string Ponte::envelope(const Resposta& r) {
  if (!r.json_escrito) {
    json e = json::object();
    e[r.ok ? "ok" : "erro"] = r.valor;
    return json_texto(e);
  }
  const std::string_view inicio = r.ok ? kAberturaOk : kAberturaErro;
  std::string e;
  e.reserve(inicio.size() + r.json_escrito->size() + 1);
  e += inicio;
  e += *r.json_escrito;
  e += '}';
  return e;
}

std::string Ponte::envelope(Resposta&& r) {
  if (!r.json_escrito) {
    json e = json::object();
    e[r.ok ? "ok" : "erro"] = std::move(r.valor);
    return json_texto(e);
  }
  std::string e = std::move(*r.json_escrito);
  e.insert(0, r.ok ? kAberturaOk : kAberturaErro);  // moves the text along inside the buffer
  e += '}';
  return e;
}

// Raw bytes never go into the envelope. They are stored under a fresh 20-character token, and the
// page gets {"bruto":"<token>"} to fetch them by a raw call. A short or failed entropy read
// becomes an error envelope instead.
std::string Ponte::envelope_da_mensagem(Resposta r) {
  if (!r.bruto) return envelope(std::move(r));
  std::uint8_t b[16];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
    return envelope(Resposta::falha("Erro interno: fonte de entropia indisponível"));
  std::string token = base85(b, sizeof b);
  for (auto& c : token)  // keep the token safe in a URL path
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  auto agora = std::chrono::steady_clock::now();
  {
    std::lock_guard lk(mu_depositos_);
    // Deposits older than 60 seconds are dropped only here, when a new one is made.
    std::erase_if(depositos_, [&](const auto& d) { return agora - d.second.quando > std::chrono::seconds(60); });
    depositos_[token] = Deposito{std::move(*r.bruto), agora};
  }
  return json_texto(json{{"bruto", token}});
}

// Requires the key. The bytes leave the map on the first pickup, so a second pickup with the same
// token gets nullopt, just like an unknown or purged token.
std::optional<std::vector<std::uint8_t>> Ponte::retirar_bruto(std::string_view token, std::string_view chave) {
  if (!chave_confere(chave)) return std::nullopt;
  std::lock_guard lk(mu_depositos_);
  auto it = depositos_.find(token);
  if (it == depositos_.end()) return std::nullopt;
  auto bytes = std::move(it->second.bytes);
  depositos_.erase(it);
  return bytes;
}

std::string Ponte::script() const {
  std::string s = gerado::ponte_js;
  const std::string marca = "@@CHAVE@@";
  auto p = s.find(marca);
  // The embedded bridge script must contain the marker. Its first occurrence is replaced by the
  // key, and without it the script cannot be built at all.
  if (p == std::string::npos) throw std::logic_error("script da ponte sem a marca da chave");
  s.replace(p, marca.size(), chave_);
  return s;
}

// Writes the exact layout mensagem_com_chave expects: "k" first with the key unescaped, then "n"
// and "a".
std::string Ponte::mensagem(std::string_view chave, std::string_view nome, const json& args) {
  std::string m = "{\"k\":\"";
  m += chave;
  m += "\",\"n\":";
  m += json_texto(json(std::string(nome)));
  m += ",\"a\":";
  m += json_texto(args);
  m += '}';
  return m;
}

bool Ponte::mensagem_com_chave(std::string_view mensagem) const {
  constexpr std::string_view inicio = "{\"k\":\"";
  // Checks the key without parsing. The text must start with {"k":" followed by exactly the key
  // and then ",. With a 20-character key it needs at least 28 bytes, and a key in any other member
  // position is refused.
  if (mensagem.size() < inicio.size() + chave_.size() + 2 || !mensagem.starts_with(inicio)) return false;
  return chave_confere(mensagem.substr(inicio.size(), chave_.size())) &&
         mensagem.substr(inicio.size() + chave_.size(), 2) == "\",";
}

void Ponte::receber(std::string_view mensagem, const std::string& rotulo, bool pagina_local, Responder responder) {
  // The key is looked for where the bridge writes it, before anything else is done with the text:
  // a call without it costs nothing but this comparison.
  if (!mensagem_com_chave(mensagem)) {
    std::fprintf(stderr, "[ponte] chamada sem a chave de invocação recusada (janela %s)\n", rotulo.c_str());
    responder(Resposta::falha(std::string(kRecusada)));
    return;
  }
  // The size limit is tested only after the key, so unkeyed text of any size is refused by the
  // cheaper test.
  if (mensagem.size() > kTamanhoMaximoMensagem) {
    std::fprintf(stderr, "[ponte] chamada grande demais recusada (janela %s, %zu bytes)\n", rotulo.c_str(),
                 mensagem.size());
    responder(Resposta::falha(std::string(kMensagemGrandeDemais)));
    return;
  }
  LeituraJson m = ler_json(mensagem);
  switch (m.falha) {
    case FalhaJson::nenhuma: break;
    case FalhaJson::fundo_demais:
      std::fprintf(stderr, "[ponte] chamada com dados aninhados demais recusada (janela %s)\n", rotulo.c_str());
      responder(Resposta::falha(std::string(kAninhadaDemais)));
      return;
    case FalhaJson::codificacao:
      std::fprintf(stderr, "[ponte] chamada com texto que não se decodifica recusada (janela %s): %s\n",
                   rotulo.c_str(), m.mensagem.c_str());
      responder(Resposta::falha(std::string(kTextoInvalido)));
      return;
    case FalhaJson::sintaxe:
      std::fprintf(stderr, "[ponte] chamada malformada recusada (janela %s): %s\n", rotulo.c_str(), m.mensagem.c_str());
      responder(Resposta::falha(std::string(kRecusada)));
      return;
  }
  // The call needs an object with a string "n". An "a" that is missing or null leaves the
  // request's arguments default-built.
  const json* n = m.valor.is_object() ? &m.valor["n"] : nullptr;
  if (n == nullptr || !n->is_string()) {
    std::fprintf(stderr, "[ponte] chamada malformada recusada (janela %s): sem nome de comando\n", rotulo.c_str());
    responder(Resposta::falha(std::string(kRecusada)));
    return;
  }
  Requisicao req;
  req.nome = n->get<std::string>();
  req.rotulo = rotulo;
  if (auto a = m.valor.find("a"); a != m.valor.end() && !a->is_null()) req.args = std::move(*a);
  encaminhar(std::move(req), pagina_local, std::move(responder));
}

void Ponte::receber_bruto(const std::string& nome, std::string_view chave, const std::string& rotulo,
                          std::vector<std::uint8_t> corpo, std::map<std::string, std::string> cabecalhos,
                          Responder responder) {
  if (!chave_confere(chave)) {
    std::fprintf(stderr, "[ponte] chamada sem a chave de invocação recusada (janela %s)\n", rotulo.c_str());
    responder(Resposta::falha(std::string(kRecusada)));
    return;
  }
  Requisicao req;
  req.nome = nome;
  req.rotulo = rotulo;
  // A raw call's data travels in the body and headers, never as JSON arguments. The key header is
  // removed so no command sees it.
  req.args = nullptr;
  req.corpo = std::move(corpo);
  cabecalhos.erase("x-zelt-chave");
  req.cabecalhos = std::move(cabecalhos);
  encaminhar(std::move(req), true, std::move(responder));
}

void Ponte::encaminhar(Requisicao req, bool pagina_local, Responder responder) {
  // Shell commands never reach the dispatcher. They are checked against the label table and
  // answered on the spot.
  if (req.nome.starts_with("plugin:")) {
    if (!comando_do_shell_permitido(req.rotulo, req.nome, pagina_local)) {
      responder(Resposta::falha(req.nome + " not allowed on window " + req.rotulo));
      return;
    }
    responder(servico_do_shell(req));
    return;
  }
  // The name is copied before the request is moved, for the not-found text used when no command
  // takes it.
  std::string nome = req.nome;
  if (!despachante_.despachar(std::move(req), responder))
    responder(Resposta::falha(Despachante::texto_nao_encontrado(nome)));
}

Resposta Ponte::servico_do_shell(const Requisicao& req) {
  // Events between pages; subscriptions themselves live in the page bridge.
  if (req.nome == "plugin:event|listen" || req.nome == "plugin:event|unlisten") return Resposta::sucesso();
  const json& a = req.args;
  if (!a.is_object() || !a.contains("event") || !a["event"].is_string())
    return Resposta::falha("evento inválido");
  json carga = a.contains("payload") ? a["payload"] : json(nullptr);
  if (req.nome == "plugin:event|emit") {
    app_.emitir_para_todas(a["event"].get<std::string>(), carga);
    return Resposta::sucesso();
  }
  if (req.nome == "plugin:event|emit_to") {
    if (!a.contains("target") || !a["target"].is_string()) return Resposta::falha("janela inválida");
    app_.emitir_para(a["target"].get<std::string>(), a["event"].get<std::string>(), carga);
    return Resposta::sucesso();
  }
  return Resposta::falha(req.nome + " not allowed on window " + req.rotulo);
}

}  // namespace zelt
