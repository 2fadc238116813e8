#include "fakes/google_local.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "comum/sha256.hpp"
#include "conta/pkce.hpp"
#include "conta/texto.hpp"

namespace zelt::teste {

namespace {

constexpr const char* kTipoPasta = "application/vnd.google-apps.folder";
constexpr const char* kKid = "chave-local-1";

// n random bytes from libsodium, base64url-encoded; the default 24 bytes give 32 characters.
std::string aleatorio(std::size_t n = 24) {
  std::vector<unsigned char> b(n);
  randombytes_buf(b.data(), b.size());
  return base64url(b.data(), b.size());
}

// The issuer's RSA key, made once per test process.
struct ChaveRsa {
  EVP_PKEY* chave = nullptr;
  std::string n, e;  // base64url
  ChaveRsa() {
    // A 2048-bit RSA key; its modulus and exponent are exported big-endian with BN_bn2bin and
    // base64url-encoded for the n and e fields of the published key set.
    chave = EVP_RSA_gen(2048);
    if (chave == nullptr) throw std::runtime_error("chave RSA do Google local");
    for (auto [nome, destino] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &n}, std::pair{OSSL_PKEY_PARAM_RSA_E, &e}}) {
      BIGNUM* bn = nullptr;
      EVP_PKEY_get_bn_param(chave, nome, &bn);
      std::vector<unsigned char> b(static_cast<std::size_t>(BN_num_bytes(bn)));
      BN_bn2bin(bn, b.data());
      BN_free(bn);
      *destino = base64url(b.data(), b.size());
    }
  }
};

const ChaveRsa& chave_rsa() {
  // A function-local static, so the key is generated on first use and shared by every instance in
  // the process.
  static ChaveRsa c;
  return c;
}

std::string assinar_rs256(std::string_view dados) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::size_t n = 0;
  std::string sig;
  // Two-call signing: the first EVP_DigestSign with a null buffer yields the maximum size, the
  // second writes the signature and sets its real length. Any failure yields an empty signature.
  if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, chave_rsa().chave) == 1 &&
      EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1) {
    sig.resize(n);
    if (EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n, reinterpret_cast<const unsigned char*>(dados.data()),
                       dados.size()) == 1)
      sig.resize(n);
    else
      sig.clear();
  }
  EVP_MD_CTX_free(md);
  return sig;
}

RespostaFalsa json_com(int status, const json& j) { return resposta_falsa(status, j.dump()); }

RespostaFalsa pagina(int status, const std::string& texto) {
  return resposta_falsa(status, "<!doctype html><title>Google</title><p>" + texto, {}, "text/html; charset=utf-8");
}

// The Drive error envelope: code and message at the top, plus one entry in errors carrying the
// reason.
RespostaFalsa erro_drive(int status, const std::string& motivo, const std::string& mensagem) {
  return json_com(status, json{{"error",
                                {{"code", status},
                                 {"message", mensagem},
                                 {"errors", json::array({{{"domain", "global"}, {"reason", motivo}, {"message", mensagem}}})}}}});
}

RespostaFalsa sem_credenciais() {
  return erro_drive(401, "authError",
                    "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or other "
                    "valid authentication credential.");
}

// Parses a form-encoded body: pairs split on '&', key and value on the first '=', both decoded.
// Empty pairs are skipped and a key without '=' gets an empty value, e.g. "a=1&&b" gives (a,1) and
// (b,"").
std::vector<std::pair<std::string, std::string>> formulario_de(const std::string& corpo) {
  std::vector<std::pair<std::string, std::string>> r;
  std::string_view s = corpo;
  while (!s.empty()) {
    std::size_t e = s.find('&');
    std::string_view par = s.substr(0, e);
    std::size_t igual = par.find('=');
    if (!par.empty())
      r.emplace_back(decodificar_formulario(par.substr(0, igual)),
                     igual == std::string_view::npos ? "" : decodificar_formulario(par.substr(igual + 1)));
    if (e == std::string_view::npos) break;
    s.remove_prefix(e + 1);
  }
  return r;
}

// The first pair with that key wins; a missing key returns empty text, which looks the same as an
// empty value.
std::string campo(const std::vector<std::pair<std::string, std::string>>& f, const std::string& n) {
  for (auto& [k, v] : f)
    if (k == n) return v;
  return {};
}

// Folds ASCII letters only; other bytes pass unchanged, so name matching ignores case for ASCII
// letters alone.
std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A Drive query: terms joined by "and".
struct Termo {
  enum class Tipo { em_pais, compartilhado, lixeira, nome_contem, nome_igual, tipo_igual, propriedade } tipo;
  // The parent id, name, MIME type or property value, depending on tipo.
  std::string valor;
  // For lixeira terms, the trashed state a file must have.
  bool lixeira = false;
  std::string chave{};  // propriedade: "appProperties has { key='chave' and value='valor' }"
};

// Accepts one or more recognised terms joined by the unquoted word "and"; anything else, an
// unclosed quote or an empty query gives nullopt, which the file listing answers with 400. E.g.
// "'abc' in parents and trashed = false" tokenises to [abc (quoted), in, parents, and, trashed, =,
// false] and yields em_pais abc plus lixeira false.
std::optional<std::vector<Termo>> ler_consulta(std::string_view q) {
  // Tokens: quoted strings (backslash escapes), words and "=".
  struct Tok {
    bool texto;
    std::string v;
  };
  std::vector<Tok> toks;
  for (std::size_t i = 0; i < q.size();) {
    char c = q[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      std::string v;
      ++i;
      bool fechou = false;
      while (i < q.size()) {
        // A backslash copies the next character literally, so an escaped quote stays inside the
        // string.
        if (q[i] == '\\' && i + 1 < q.size()) {
          v += q[i + 1];
          i += 2;
        } else if (q[i] == '\'') {
          ++i;
          fechou = true;
          break;
        } else {
          v += q[i++];
        }
      }
      if (!fechou) return std::nullopt;
      toks.push_back({true, v});
    } else if (c == '=' || c == '{' || c == '}') {
      toks.push_back({false, std::string(1, c)});
      ++i;
    } else {
      // Bare words stop at a space, '=', quote or brace, so "trashed=false" tokenises the same as
      // "trashed = false".
      std::string v;
      while (i < q.size() && q[i] != ' ' && q[i] != '=' && q[i] != '\'' && q[i] != '{' && q[i] != '}') v += q[i++];
      toks.push_back({false, v});
    }
  }
  std::vector<Termo> termos;
  std::size_t i = 0;
  // Only unquoted tokens match, so a quoted 'and' is never taken as a keyword; an index past the
  // end yields false, which keeps every lookahead in bounds.
  auto palavra = [&](std::size_t k, const char* w) { return k < toks.size() && !toks[k].texto && toks[k].v == w; };
  while (i < toks.size()) {
    if (!termos.empty()) {
      if (!palavra(i, "and")) return std::nullopt;
      ++i;
    }
    // The parent id must be quoted.
    if (i < toks.size() && toks[i].texto && palavra(i + 1, "in") && palavra(i + 2, "parents")) {
      termos.push_back({Termo::Tipo::em_pais, toks[i].v});
      i += 3;
    } else if (palavra(i, "sharedWithMe")) {
      termos.push_back({Termo::Tipo::compartilhado, ""});
      i += 1;
    } else if (palavra(i, "trashed") && palavra(i + 1, "=") && (palavra(i + 2, "false") || palavra(i + 2, "true"))) {
      termos.push_back({Termo::Tipo::lixeira, "", toks[i + 2].v == "true"});
      i += 3;
    } else if (palavra(i, "name") && palavra(i + 1, "contains") && i + 2 < toks.size() && toks[i + 2].texto) {
      termos.push_back({Termo::Tipo::nome_contem, toks[i + 2].v});
      i += 3;
    } else if (palavra(i, "name") && palavra(i + 1, "=") && i + 2 < toks.size() && toks[i + 2].texto) {
      termos.push_back({Termo::Tipo::nome_igual, toks[i + 2].v});
      i += 3;
    } else if (palavra(i, "appProperties") && palavra(i + 1, "has") && palavra(i + 2, "{") && palavra(i + 3, "key") &&
               palavra(i + 4, "=") && i + 5 < toks.size() && toks[i + 5].texto && palavra(i + 6, "and") &&
               palavra(i + 7, "value") && palavra(i + 8, "=") && i + 9 < toks.size() && toks[i + 9].texto &&
               palavra(i + 10, "}")) {
      // The property term must be exactly these 11 tokens: appProperties has { key = 'k' and value
      // = 'v' }.
      termos.push_back({Termo::Tipo::propriedade, toks[i + 9].v, false, toks[i + 5].v});
      i += 11;
    } else if (palavra(i, "mimeType") && palavra(i + 1, "=") && i + 2 < toks.size() && toks[i + 2].texto) {
      termos.push_back({Termo::Tipo::tipo_igual, toks[i + 2].v});
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  if (termos.empty()) return std::nullopt;
  return termos;
}

// Terms are ANDed: the first one that fails rejects the file.
bool satisfaz(const ArquivoFalso& a, const std::vector<Termo>& termos) {
  for (const Termo& t : termos) {
    switch (t.tipo) {
      case Termo::Tipo::em_pais:
        // A file matches when any of its parents is the one asked for.
        if (std::find(a.pais.begin(), a.pais.end(), t.valor) == a.pais.end()) return false;
        break;
      case Termo::Tipo::compartilhado:
        if (!a.compartilhado) return false;
        break;
      case Termo::Tipo::lixeira:
        if (a.lixeira != t.lixeira) return false;
        break;
      case Termo::Tipo::nome_contem:
        // Case-insensitive substring test, e.g. name contains 'ACME' matches "projeto acme.zip".
        if (minusculas(a.nome).find(minusculas(t.valor)) == std::string::npos) return false;
        break;
      case Termo::Tipo::nome_igual:
        if (a.nome != t.valor) return false;
        break;
      case Termo::Tipo::tipo_igual:
        if (a.tipo != t.valor) return false;
        break;
      case Termo::Tipo::propriedade: {
        auto it = a.propriedades.find(t.chave);
        if (it == a.propriedades.end() || it->second != t.valor) return false;
        break;
      }
    }
  }
  return true;
}

bool e_nativo(const ArquivoFalso& a) { return a.tipo.starts_with("application/vnd.google-apps."); }

// Builds a files resource. Files of non-native types report size, md5 and sha256 from the declared
// overrides when set, otherwise computed from the content; sha256 is left out when sem_sha256.
// Entries of extra are written last, so they override any field computed here.
json recurso(const ArquivoFalso& a, bool sem_sha256 = false) {
  json j{{"kind", "drive#file"}, {"id", a.id}, {"name", a.nome}, {"mimeType", a.tipo}, {"modifiedTime", a.modificado}};
  if (!e_nativo(a)) {
    j["size"] = std::to_string(a.tamanho_declarado.value_or(a.conteudo.size()));
    j["md5Checksum"] = a.md5_declarado.value_or(md5_hex(a.conteudo));
    if (!sem_sha256) j["sha256Checksum"] = a.sha256_declarado.value_or(hex_minusculo(sha256(a.conteudo)));
  }
  if (a.unidade) j["driveId"] = *a.unidade;
  if (!a.propriedades.empty()) j["appProperties"] = a.propriedades;
  // Only folders report canAddChildren true.
  j["capabilities"] = {{"canAddChildren", a.tipo == kTipoPasta}, {"canDownload", true}};
  for (auto it = a.extra.begin(); it != a.extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

// "bytes a-b/t" or "bytes */t".
struct Faixa {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> trecho;
  std::uint64_t total = 0;
};
std::optional<Faixa> ler_faixa(const std::string& s) {
  if (!s.starts_with("bytes ")) return std::nullopt;
  std::string r = s.substr(6);
  std::size_t barra = r.find('/');
  if (barra == std::string::npos) return std::nullopt;
  Faixa f;
  try {
    f.total = std::stoull(r.substr(barra + 1));
    std::string t = r.substr(0, barra);
    if (t != "*") {
      std::size_t traco = t.find('-');
      if (traco == std::string::npos) return std::nullopt;
      f.trecho = std::make_pair(std::stoull(t.substr(0, traco)), std::stoull(t.substr(traco + 1)));
    }
  } catch (...) {
    return std::nullopt;
  }
  return f;
}

}  // namespace

// Lowercase hex of the MD5 digest, 32 characters.
std::string md5_hex(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
  static const char* h = "0123456789abcdef";
  std::string r;
  for (unsigned i = 0; i < n; ++i) {
    r += h[d[i] >> 4];
    r += h[d[i] & 0xf];
  }
  return r;
}

struct GoogleLocal::Estado {
  mutable std::mutex mu;
  ContaGoogleFalsa conta;
  Consentimento consentimento;
  // Seconds an access token lives once issued.
  std::uint64_t validade = 3600;

  // An authorization code: its redirect address, PKCE challenge, scope, nonce and the account at
  // consent time; usado makes it single-use.
  struct Codigo {
    std::string retorno, desafio, escopo;
    std::optional<std::string> nonce;
    ContaGoogleFalsa conta;
    bool usado = false;
  };
  std::map<std::string, Codigo> codigos;
  struct Renovacao {
    std::string escopo;
    ContaGoogleFalsa conta;
    bool revogada = false;
  };
  std::map<std::string, Renovacao> renovacoes;
  // expira is an absolute second on the agora() clock; invalido is set by revocation or
  // invalidar_acessos.
  struct Acesso {
    std::string renovacao;
    std::uint64_t expira = 0;
    bool invalido = false;
  };
  std::map<std::string, Acesso> acessos;

  // Keyed by id, so listings visit files in id order before sorting.
  std::map<std::string, ArquivoFalso> arquivos;
  int proximo = 1;
  struct Unidade {
    std::string id, nome;
    // When absent, the drives listing omits capabilities for that drive.
    std::optional<bool> pode_adicionar;
  };
  std::vector<Unidade> unidades;
  // A resumable upload: total is the declared X-Upload-Content-Length; tamanho(), kept plus
  // discarded bytes, is the offset the next chunk must start at.
  struct Sessao {
    std::string nome;
    std::vector<std::string> pais;
    std::uint64_t total = 0;
    std::string recebido;
    std::uint64_t descartados = 0;  // bytes that went to the sink
    bool expirada = false;
    std::map<std::string, std::string> propriedades;
    std::uint64_t tamanho() const { return recebido.size() + descartados; }
  };
  std::optional<std::string> sumidouro;  // the SHA-256 uploads to the sink declare
  std::map<std::string, Sessao> sessoes;
  // One-shot faults, each reset once used: keep only that many bytes of the next chunk and drop
  // the connection; truncate the next download body; pad the next chunk with zeros.
  std::optional<std::size_t> cortar_envio, cortar_download;
  std::optional<std::uint64_t> saltar_no_envio;
  bool concluir_antes_do_fim = false, recusar_faixa = false;
  bool sem_sha256 = false;
  bool recusar_lixeira = false;
  // The key is token + "|" + query, so a token only continues the query it was issued for.
  std::map<std::string, std::size_t> paginas;  // page token → offset (the token names its query)

  // A scripted reply for requests whose path starts with prefixo (the full target when prefixo
  // contains '?'); an empty metodo matches any method, and vezes counts the uses left.
  struct Programada {
    std::string metodo, prefixo;
    RespostaFalsa resposta;
    int vezes;
  };
  std::vector<Programada> script;
  std::vector<PedidoFalso> pedidos;
  bool guardar_corpos = true;

  // A running counter plus 6 random bytes, e.g. "arq1_" followed by 8 characters.
  std::string novo_id() { return "arq" + std::to_string(proximo++) + "_" + aleatorio(6); }
};

GoogleLocal::GoogleLocal() : estado_(std::make_unique<Estado>()) {
  // libsodium must be initialised before aleatorio is used, and the RSA key is made here so its
  // generation falls outside any request.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  (void)chave_rsa();
  servidor_ = std::make_unique<ServidorHttp>([this](const PedidoFalso& p) { return atender(p); });
  // With a sink set, the server discards the bodies of upload-session PUTs instead of holding
  // them; atender sees their length in p.descartados.
  servidor_->descartar_corpos([this](const PedidoFalso& p) {
    std::lock_guard lk(estado_->mu);
    return estado_->sumidouro && p.metodo == "PUT" && p.caminho == "/upload/drive/v3/files" &&
           p.parametro("upload_id").has_value();
  });
}

// The server stops before estado_ is destroyed, because its handlers use this object's state.
GoogleLocal::~GoogleLocal() { servidor_->parar(); }

std::string GoogleLocal::google_oauth_json(bool completo) const {
  json j{{"installed", {{"client_id", cliente_id}, {"client_secret", cliente_segredo}}}};
  // completo adds an "escopo" field next to the client credentials.
  if (completo) j["escopo"] = "drive";
  return j.dump();
}

void GoogleLocal::usar_conta(ContaGoogleFalsa c) {
  std::lock_guard lk(estado_->mu);
  estado_->conta = std::move(c);
}
void GoogleLocal::consentir(Consentimento c) {
  std::lock_guard lk(estado_->mu);
  estado_->consentimento = std::move(c);
}
ContaGoogleFalsa GoogleLocal::conta() const {
  std::lock_guard lk(estado_->mu);
  return estado_->conta;
}
void GoogleLocal::validade_do_acesso(std::uint64_t s) {
  std::lock_guard lk(estado_->mu);
  estado_->validade = s;
}
void GoogleLocal::invalidar_acessos() {
  std::lock_guard lk(estado_->mu);
  for (auto& [k, a] : estado_->acessos) a.invalido = true;
}

std::uint64_t GoogleLocal::agora() const {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Wall-clock seconds plus adiantado_, so moving adiantado_ forward expires tokens without
  // waiting.
  return static_cast<std::uint64_t>(s) + adiantado_.load();
}

std::string GoogleLocal::assinar(const json& claims) const {
  // A compact JWS: base64url(header).base64url(claims).base64url(signature); kid matches the entry
  // in the published key set.
  std::string cab = json{{"alg", "RS256"}, {"kid", kKid}, {"typ", "JWT"}}.dump();
  std::string corpo = claims.dump();
  std::string dados = base64url(cab.data(), cab.size()) + "." + base64url(corpo.data(), corpo.size());
  std::string sig = assinar_rs256(dados);
  return dados + "." + base64url(sig.data(), sig.size());
}

std::string GoogleLocal::adicionar(ArquivoFalso a) {
  std::lock_guard lk(estado_->mu);
  // A given id is kept, replacing any file that already has it; an empty one gets a new id.
  if (a.id.empty()) a.id = estado_->novo_id();
  std::string id = a.id;
  estado_->arquivos[id] = std::move(a);
  return id;
}

std::string GoogleLocal::criar_pasta(const std::string& pai, const std::string& nome) {
  ArquivoFalso a;
  a.nome = nome;
  a.tipo = kTipoPasta;
  // The parent is not checked to exist.
  a.pais = {pai};
  return adicionar(std::move(a));
}

std::optional<ArquivoFalso> GoogleLocal::arquivo(const std::string& id) const {
  std::lock_guard lk(estado_->mu);
  auto it = estado_->arquivos.find(id);
  if (it == estado_->arquivos.end()) return std::nullopt;
  return it->second;
}

std::vector<ArquivoFalso> GoogleLocal::arquivos() const {
  std::lock_guard lk(estado_->mu);
  std::vector<ArquivoFalso> r;
  for (auto& [k, a] : estado_->arquivos) r.push_back(a);
  return r;
}

void GoogleLocal::adicionar_unidade(const std::string& id, const std::string& nome, std::optional<bool> pode) {
  std::lock_guard lk(estado_->mu);
  estado_->unidades.push_back({id, nome, pode});
}

void GoogleLocal::expirar_envios() {
  std::lock_guard lk(estado_->mu);
  for (auto& [k, s] : estado_->sessoes) s.expirada = true;
}
void GoogleLocal::sumidouro(std::optional<std::string> sha256) {
  std::lock_guard lk(estado_->mu);
  estado_->sumidouro = std::move(sha256);
}
void GoogleLocal::cortar_envio(std::size_t aceitos) {
  std::lock_guard lk(estado_->mu);
  estado_->cortar_envio = aceitos;
}
void GoogleLocal::saltar_no_envio(std::uint64_t a_mais) {
  std::lock_guard lk(estado_->mu);
  estado_->saltar_no_envio = a_mais;
}
void GoogleLocal::concluir_antes_do_fim() {
  std::lock_guard lk(estado_->mu);
  estado_->concluir_antes_do_fim = true;
}
void GoogleLocal::recusar_faixa() {
  std::lock_guard lk(estado_->mu);
  estado_->recusar_faixa = true;
}
void GoogleLocal::recusar_lixeira(bool sim) {
  std::lock_guard lk(estado_->mu);
  estado_->recusar_lixeira = sim;
}
void GoogleLocal::sem_sha256(bool sim) {
  std::lock_guard lk(estado_->mu);
  estado_->sem_sha256 = sim;
}
void GoogleLocal::cortar_download(std::size_t enviados) {
  std::lock_guard lk(estado_->mu);
  estado_->cortar_download = enviados;
}

void GoogleLocal::programar(const std::string& prefixo, RespostaFalsa r, int vezes, const std::string& metodo) {
  std::lock_guard lk(estado_->mu);
  // Entries are appended and atender scans in order, so an earlier entry for the same request
  // wins.
  estado_->script.push_back({metodo, prefixo, std::move(r), vezes});
}

std::vector<PedidoFalso> GoogleLocal::pedidos() const {
  std::lock_guard lk(estado_->mu);
  return estado_->pedidos;
}
std::size_t GoogleLocal::contar(const std::string& prefixo) const {
  std::lock_guard lk(estado_->mu);
  // Matches paths only, never query strings.
  return static_cast<std::size_t>(std::count_if(estado_->pedidos.begin(), estado_->pedidos.end(),
                                                [&](const PedidoFalso& p) { return p.caminho.starts_with(prefixo); }));
}
void GoogleLocal::guardar_corpos(bool sim) {
  std::lock_guard lk(estado_->mu);
  estado_->guardar_corpos = sim;
}
void GoogleLocal::limpar_pedidos() {
  std::lock_guard lk(estado_->mu);
  estado_->pedidos.clear();
}

RespostaFalsa GoogleLocal::atender(const PedidoFalso& p) {
  Estado& e = *estado_;
  std::lock_guard lk(e.mu);
  // Logging comes before the script, so scripted replies also appear in pedidos and contar.
  if (e.guardar_corpos) {
    e.pedidos.push_back(p);
  } else {
    PedidoFalso sem_corpo = p;
    sem_corpo.corpo.clear();
    e.pedidos.push_back(std::move(sem_corpo));
  }
  for (auto it = e.script.begin(); it != e.script.end(); ++it) {
    // A prefix with '?' is compared with the full target, query included; otherwise with the path
    // alone. E.g. "/token" matches any POST to /token, while "/drive/v3/files?q=" matches only
    // listings whose query starts that way.
    const std::string& alvo = it->prefixo.find('?') == std::string::npos ? p.caminho : p.alvo;
    if (!alvo.starts_with(it->prefixo) || (!it->metodo.empty() && it->metodo != p.metodo)) continue;
    RespostaFalsa r = it->resposta;
    // erase invalidates the iterator, so the loop returns right away. With vezes 2, the first
    // match leaves 1 and the second removes the entry; a count of 0 or below still answers once.
    if (--it->vezes <= 0) e.script.erase(it);
    return r;
  }
  const std::string& c = p.caminho;
  // One timestamp serves the whole request: token expiry, iat and exp.
  const std::uint64_t t = agora();

  // OAuth.
  if (p.metodo == "GET" && c == "/o/oauth2/v2/auth") {
    // Checks run in order: client id (401), loopback redirect, then code response type, S256
    // method, a 43-character challenge (the base64url length of a SHA-256 digest) and a non-empty
    // scope. Failures are HTML pages, never redirects.
    if (p.parametro("client_id") != cliente_id) return pagina(401, "Erro 401: invalid_client");
    std::string retorno = p.parametro("redirect_uri").value_or("");
    if (!retorno.starts_with("http://127.0.0.1:")) return pagina(400, "Erro 400: redirect_uri_mismatch");
    std::string desafio = p.parametro("code_challenge").value_or("");
    if (p.parametro("response_type") != "code" || p.parametro("code_challenge_method") != "S256" || desafio.size() != 43 ||
        p.parametro("scope").value_or("").empty())
      return pagina(400, "Erro 400: invalid_request");
    std::string estado = p.parametro("state").value_or("");
    std::string local = retorno + "?state=" + codificar_formulario(estado);
    // A refusal still redirects with the state, adding error=access_denied.
    if (!e.consentimento.aceitar) {
      local += "&error=access_denied";
    } else {
      std::string codigo = "4/" + aleatorio();
      // The code keeps a copy of the current account, so a later usar_conta does not change whose
      // tokens it yields.
      e.codigos[codigo] = {retorno, desafio, *p.parametro("scope"), p.parametro("nonce"), e.conta, false};
      local += "&code=" + codificar_formulario(codigo) + "&scope=" + codificar_formulario(*p.parametro("scope"));
      if (e.consentimento.escolhidos) local += "&picked_file_ids=" + codificar_formulario(*e.consentimento.escolhidos);
    }
    return resposta_falsa(302, "", {{"Location", local}}, "text/html");
  }
  if (p.metodo == "GET" && c == "/oauth2/v3/certs") {
    return json_com(200, json{{"keys", json::array({{{"kty", "RSA"}, {"alg", "RS256"}, {"use", "sig"}, {"kid", kKid},
                                                     {"n", chave_rsa().n}, {"e", chave_rsa().e}}})}});
  }
  if (p.metodo == "POST" && c == "/token") {
    auto f = formulario_de(p.corpo);
    // Client credentials are checked before the grant type, for both grants.
    if (campo(f, "client_id") != cliente_id || campo(f, "client_secret") != cliente_segredo)
      return json_com(401, json{{"error", "invalid_client"}, {"error_description", "Unauthorized"}});
    std::string tipo = campo(f, "grant_type");
    std::string renovacao, escopo;
    ContaGoogleFalsa conta;
    std::optional<std::string> nonce;
    bool nova = false;
    if (tipo == "authorization_code") {
      auto it = e.codigos.find(campo(f, "code"));
      // Unknown, used, a different redirect address or a verifier whose S256 differs from the
      // stored challenge all give invalid_grant. The code is marked used only after it passes, so
      // a failed attempt leaves it redeemable.
      if (it == e.codigos.end() || it->second.usado || it->second.retorno != campo(f, "redirect_uri") ||
          desafio_s256(campo(f, "code_verifier")) != it->second.desafio)
        return json_com(400, json{{"error", "invalid_grant"}, {"error_description", "Bad Request"}});
      it->second.usado = true;
      renovacao = "1//" + aleatorio();
      escopo = it->second.escopo;
      conta = it->second.conta;
      nonce = it->second.nonce;
      // Each code exchange mints a new refresh token.
      e.renovacoes[renovacao] = {escopo, conta, false};
      nova = true;
    } else if (tipo == "refresh_token") {
      auto it = e.renovacoes.find(campo(f, "refresh_token"));
      if (it == e.renovacoes.end() || it->second.revogada)
        return json_com(400, json{{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}});
      // A refresh keeps the same refresh token and scope; nova stays false, so the reply carries
      // neither refresh_token nor id_token.
      renovacao = it->first;
      escopo = it->second.escopo;
      conta = it->second.conta;
    } else {
      return json_com(400, json{{"error", "unsupported_grant_type"}});
    }
    std::string acesso = "ya29." + aleatorio(32);
    // Each access token is tied to its refresh token, so revoking that refresh token also rejects
    // it at the Drive check.
    e.acessos[acesso] = {renovacao, t + e.validade, false};
    json r{{"access_token", acesso}, {"expires_in", e.validade}, {"scope", escopo}, {"token_type", "Bearer"}};
    // With sem_renovacao the reply omits refresh_token, though the token is still stored and
    // usable.
    if (nova && !e.consentimento.sem_renovacao) r["refresh_token"] = renovacao;
    // Padding with spaces matches openid as a whole word anywhere in the space-separated scope,
    // e.g. "openid email" but not "openidx".
    bool openid = (" " + escopo + " ").find(" openid ") != std::string::npos;
    if (nova && openid && !e.consentimento.sem_id_token) {
      // exp is always iat + 3600, whatever validade is.
      json claims{{"iss", url()},         {"azp", cliente_id},  {"aud", cliente_id},
                  {"sub", conta.sub},     {"email", conta.email}, {"email_verified", conta.email_verificado},
                  {"name", conta.nome},   {"iat", t},           {"exp", t + 3600}};
      if (conta.foto) claims["picture"] = *conta.foto;
      // A nonce from the consent overrides the one sent with the authorization request.
      if (e.consentimento.nonce) claims["nonce"] = *e.consentimento.nonce;
      else if (nonce) claims["nonce"] = *nonce;
      r["id_token"] = assinar(claims);
    }
    return json_com(200, r);
  }
  if (p.metodo == "POST" && c == "/revoke") {
    std::string token = campo(formulario_de(p.corpo), "token");
    // Revoking a refresh token invalidates every access token issued from it; revoking an access
    // token affects only that token; an unknown token gets 400.
    if (auto it = e.renovacoes.find(token); it != e.renovacoes.end()) {
      it->second.revogada = true;
      for (auto& [k, a] : e.acessos)
        if (a.renovacao == token) a.invalido = true;
      return json_com(200, json::object());
    }
    if (auto it = e.acessos.find(token); it != e.acessos.end()) {
      it->second.invalido = true;
      return json_com(200, json::object());
    }
    return json_com(400, json{{"error", "invalid_token"}, {"error_description", "Token expired or revoked"}});
  }

  // Drive. An upload session's address is its own credential.
  bool sessao_de_envio = p.metodo == "PUT" && c == "/upload/drive/v3/files" && p.parametro("upload_id");
  // An upload-session PUT is authenticated by its upload_id alone; every other Drive request needs
  // a bearer token. Paths outside Drive get 404 before any credential check.
  if (!c.starts_with("/drive/v3/") && !c.starts_with("/upload/drive/v3/")) return pagina(404, "Not Found");
  if (!sessao_de_envio) {
    auto aut = p.cabecalho("authorization").value_or("");
    if (!aut.starts_with("Bearer ")) return sem_credenciais();
    auto it = e.acessos.find(aut.substr(7));
    // Rejects unknown, invalidated and revoked-parent tokens, and expired ones: expira <= t treats
    // the exact expiry second as already expired.
    if (it == e.acessos.end() || it->second.invalido || it->second.expira <= t ||
        e.renovacoes[it->second.renovacao].revogada)
      return sem_credenciais();
  }
  auto arquivo_de = [&](const std::string& id) -> ArquivoFalso* {
    auto it = e.arquivos.find(id);
    return it == e.arquivos.end() ? nullptr : &it->second;
  };
  // "root" always exists; a trashed folder cannot take children.
  auto pasta_existe = [&](const std::string& id) {
    if (id == "root") return true;
    ArquivoFalso* a = arquivo_de(id);
    return a != nullptr && a->tipo == kTipoPasta && !a->lixeira;
  };

  if (p.metodo == "GET" && c == "/drive/v3/about") {
    // Reports the server's current account, not the account the token was issued for; quota fields
    // appear only when set.
    const ContaGoogleFalsa& k = e.conta;
    json u{{"displayName", k.nome}, {"emailAddress", k.email}, {"permissionId", k.permissao}};
    if (k.foto) u["photoLink"] = *k.foto;
    json q = json::object();
    if (k.limite) q["limit"] = *k.limite;
    if (k.uso) q["usage"] = *k.uso;
    return json_com(200, json{{"user", u}, {"storageQuota", q}});
  }
  if (p.metodo == "GET" && c == "/drive/v3/drives") {
    std::size_t n = 100;
    // At most pageSize drives, capped at 100; a next-page token is added when more exist.
    if (auto s = p.parametro("pageSize")) n = std::min<std::size_t>(std::stoul(*s), 100);
    json lista = json::array();
    for (std::size_t i = 0; i < e.unidades.size() && i < n; ++i) {
      json d{{"id", e.unidades[i].id}, {"name", e.unidades[i].nome}};
      if (e.unidades[i].pode_adicionar) d["capabilities"] = {{"canAddChildren", *e.unidades[i].pode_adicionar}};
      lista.push_back(d);
    }
    json r{{"drives", lista}};
    if (e.unidades.size() > n) r["nextPageToken"] = "unidades-" + std::to_string(n);
    return json_com(200, r);
  }
  if (p.metodo == "GET" && c == "/drive/v3/files") {
    // A missing q parses as an empty query and is refused with 400.
    auto termos = ler_consulta(p.parametro("q").value_or(""));
    if (!termos) return erro_drive(400, "invalid", "Invalid Value");
    std::size_t tamanho = 100;
    // Default 100, clamped to 1..1000.
    if (auto s = p.parametro("pageSize")) tamanho = std::clamp<std::size_t>(std::stoul(*s), 1, 1000);
    std::vector<const ArquivoFalso*> achados;
    for (auto& [id, a] : e.arquivos)
      if (satisfaz(a, *termos)) achados.push_back(&a);
    // Folders first, then by case-insensitive name; the stable sort keeps id order among equal
    // names.
    std::stable_sort(achados.begin(), achados.end(), [](const ArquivoFalso* x, const ArquivoFalso* y) {
      bool px = x->tipo == kTipoPasta, py = y->tipo == kTipoPasta;
      if (px != py) return px;
      return minusculas(x->nome) < minusculas(y->nome);
    });
    std::size_t inicio = 0;
    std::string q = p.parametro("q").value_or("");
    // A token maps to the offset where its query's next page starts. E.g. 250 matches with
    // pageSize 100: the first page holds 0-99 and issues a token for 100, the second 100-199 with
    // a token for 200, the third 200-249 and none. Tokens are never removed.
    if (auto tk = p.parametro("pageToken")) {
      auto it = e.paginas.find(*tk + "|" + q);
      if (it == e.paginas.end()) return erro_drive(400, "invalid", "Invalid Value");
      inicio = it->second;
    }
    json lista = json::array();
    for (std::size_t i = inicio; i < achados.size() && i < inicio + tamanho; ++i) lista.push_back(recurso(*achados[i], e.sem_sha256));
    json r{{"files", lista}};
    if (inicio + tamanho < achados.size()) {
      std::string tk = "pagina_" + aleatorio(9);
      e.paginas[tk + "|" + q] = inicio + tamanho;
      r["nextPageToken"] = tk;
    }
    return json_com(200, r);
  }
  if (p.metodo == "POST" && c == "/drive/v3/files") {
    LeituraJson corpo = ler_json(p.corpo);
    if (!corpo || !corpo.valor.is_object()) return erro_drive(400, "parseError", "Parse Error");
    const json& m = corpo.valor;
    ArquivoFalso a;
    a.nome = m.value("name", "");
    a.tipo = m.value("mimeType", "application/octet-stream");
    // Defaults: octet-stream type and the root parent; every parent must be root or a live folder.
    // The file is created with empty content.
    a.pais = m.contains("parents") && m["parents"].is_array() ? m["parents"].get<std::vector<std::string>>()
                                                              : std::vector<std::string>{"root"};
    for (auto& pai : a.pais)
      if (!pasta_existe(pai)) return erro_drive(404, "notFound", "File not found: " + pai + ".");
    a.id = e.novo_id();
    e.arquivos[a.id] = a;
    return json_com(200, recurso(a, e.sem_sha256));
  }
  if (c.starts_with("/drive/v3/files/")) {
    // The id is whatever follows "/drive/v3/files/" (16 characters), form-decoded.
    std::string id = decodificar_formulario(c.substr(16));
    ArquivoFalso* a = arquivo_de(id);
    if (a == nullptr) return erro_drive(404, "notFound", "File not found: " + id + ".");
    if (p.metodo == "PATCH") {
      LeituraJson corpo = ler_json(p.corpo);
      if (!corpo || !corpo.valor.is_object()) return erro_drive(400, "parseError", "Parse Error");
      // Only trashed is applied; other fields are ignored. recusar_lixeira refuses trashing but
      // not restoring, and stays on until cleared.
      if (auto it = corpo.valor.find("trashed"); it != corpo.valor.end() && it->is_boolean()) {
        if (it->get<bool>() && e.recusar_lixeira)
          return erro_drive(403, "insufficientFilePermissions", "The user does not have sufficient permissions for this file.");
        a->lixeira = it->get<bool>();
      }
      return json_com(200, json{{"id", a->id}, {"trashed", a->lixeira}});
    }
    if (p.metodo != "GET") return erro_drive(405, "methodNotAllowed", "Method Not Allowed");
    // Without alt=media the reply is the file's metadata.
    if (p.parametro("alt") != "media") return json_com(200, recurso(*a, e.sem_sha256));
    if (a->tipo == kTipoPasta || e_nativo(*a))
      return erro_drive(403, "fileNotDownloadable", "Only files with binary content can be downloaded. Use Export with Docs Editors files.");
    RespostaFalsa r = resposta_falsa(200, a->conteudo, {}, "application/octet-stream");
    if (auto faixa = p.cabecalho("range")) {
      std::uint64_t de = 0;
      // Only open-ended "bytes=N-" is accepted. E.g. 10 bytes and "bytes=4-" give 206 with bytes
      // 4-9 and Content-Range "bytes 4-9/10"; N at or past the end, or the one request
      // recusar_faixa refuses, gives 416.
      if (!faixa->starts_with("bytes=") || faixa->back() != '-') return erro_drive(400, "badRange", "Bad Range");
      de = std::stoull(faixa->substr(6));
      if (de >= a->conteudo.size() || std::exchange(e.recusar_faixa, false))
        return erro_drive(416, "requestedRangeNotSatisfiable", "Request range not satisfiable");
      r.status = 206;
      r.corpo = a->conteudo.substr(de);
      r.cabecalhos.emplace_back("Content-Range", "bytes " + std::to_string(de) + "-" + std::to_string(a->conteudo.size() - 1) +
                                                     "/" + std::to_string(a->conteudo.size()));
    }
    // Applies to the next download only, ranged or not.
    if (e.cortar_download) {
      r.cortar_corpo = *e.cortar_download;
      e.cortar_download.reset();
    }
    return r;
  }
  if (p.metodo == "POST" && c == "/upload/drive/v3/files") {
    // Needs uploadType=resumable, an X-Upload-Content-Length header and a JSON object body; only
    // string-valued appProperties are kept.
    if (p.parametro("uploadType") != "resumable") return erro_drive(400, "badRequest", "Unsupported upload type");
    auto tamanho = p.cabecalho("x-upload-content-length");
    LeituraJson corpo = ler_json(p.corpo);
    if (!tamanho || !corpo || !corpo.valor.is_object()) return erro_drive(400, "badRequest", "Bad Request");
    Estado::Sessao s;
    s.nome = corpo.valor.value("name", "");
    s.pais = corpo.valor.contains("parents") ? corpo.valor["parents"].get<std::vector<std::string>>() : std::vector<std::string>{"root"};
    for (auto& pai : s.pais)
      if (!pasta_existe(pai)) return erro_drive(404, "notFound", "File not found: " + pai + ".");
    s.total = std::stoull(*tamanho);
    if (auto it = corpo.valor.find("appProperties"); it != corpo.valor.end() && it->is_object())
      for (auto& [k, v] : it->items())
        if (v.is_string()) s.propriedades[k] = v.get<std::string>();
    std::string id = aleatorio(18);
    e.sessoes[id] = s;
    return resposta_falsa(200, "", {{"Location", url() + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + id}}, "text/plain");
  }
  if (sessao_de_envio) {
    auto it = e.sessoes.find(*p.parametro("upload_id"));
    if (it == e.sessoes.end() || it->second.expirada) return erro_drive(404, "notFound", "Upload session not found.");
    Estado::Sessao& s = it->second;
    // The total in Content-Range must equal the size declared when the session began.
    auto faixa = ler_faixa(p.cabecalho("content-range").value_or(""));
    if (!faixa || faixa->total != s.total) return erro_drive(400, "badContentRange", "Invalid Content-Range");
    // The chunk length includes bytes the server discarded.
    const std::uint64_t corpo = p.corpo.size() + p.descartados;
    if (faixa->trecho) {
      auto [de, ate] = *faixa->trecho;
      // A chunk must start at the current offset, end before the total and match its body length;
      // non-final chunks must be multiples of 256 KiB. E.g. total 600000: "bytes 0-262143/600000"
      // with 262144 bytes gets 308 with Range bytes=0-262143, then "bytes 262144-599999/600000" is
      // final and completes the file.
      if (de != s.tamanho() || ate < de || ate - de + 1 != corpo || ate >= s.total)
        return erro_drive(400, "badContentRange", "Content-Range does not match the upload's offset");
      if (ate + 1 < s.total && corpo % (256 * 1024) != 0)
        return erro_drive(400, "badRequest", "Chunks must be multiples of 256 KiB");
      // Keeps only the first bytes of the chunk and asks the server to drop the connection with no
      // reply; discarded bytes are not counted, so the offset advances by the kept bytes alone.
      if (e.cortar_envio) {
        s.recebido += p.corpo.substr(0, std::min(*e.cortar_envio, p.corpo.size()));
        e.cortar_envio.reset();
        RespostaFalsa r;
        r.derrubar = true;
        return r;
      }
      s.recebido += p.corpo;
      s.descartados += p.descartados;
      // Pads with zeros but always leaves at least one byte to go, so the offset runs ahead of
      // what the client sent and its next chunk no longer matches.
      if (e.saltar_no_envio && s.tamanho() + 1 < s.total) {
        s.recebido.append(static_cast<std::size_t>(std::min(*e.saltar_no_envio, s.total - s.tamanho() - 1)), '\0');
        e.saltar_no_envio.reset();
      }
    } else if (corpo != 0) {
      return erro_drive(400, "badContentRange", "Invalid Content-Range");
    }
    // Completes when the offset reaches the total, or once, early, on a data chunk while
    // concluir_antes_do_fim is set.
    if (s.tamanho() == s.total || (faixa->trecho && std::exchange(e.concluir_antes_do_fim, false))) {
      ArquivoFalso a;
      a.id = e.novo_id();
      a.nome = s.nome;
      a.pais = s.pais;
      a.propriedades = s.propriedades;
      // With a sink or discarded bytes, the declared size and SHA-256 stand in for the stored
      // content, so metadata still reports the full upload.
      if (s.descartados > 0 || e.sumidouro) {
        a.tamanho_declarado = s.total;
        a.sha256_declarado = e.sumidouro;
      }
      a.conteudo = std::move(s.recebido);
      const std::string id = a.id;
      e.arquivos[id] = std::move(a);
      e.sessoes.erase(it);
      return json_com(200, recurso(e.arquivos[id], e.sem_sha256));
    }
    // 308 means incomplete; the Range header appears only once something has been received.
    RespostaFalsa r = resposta_falsa(308, "", {}, "text/plain");
    if (s.tamanho() > 0) r.cabecalhos.emplace_back("Range", "bytes=0-" + std::to_string(s.tamanho() - 1));
    return r;
  }
  // Any other Drive path or method gets 404.
  return erro_drive(404, "notFound", "Not Found");
}

}  // namespace zelt::teste
