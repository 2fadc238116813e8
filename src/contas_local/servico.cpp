/*
 * Serves the local account service's HTTP API. Entrada (the door) reads each request whole, and
 * Servidor replays it through httplib's parser and routes into one handler. That handler checks
 * the Host, the API key, the address text and the JSON body, then sends /auth/v1/ paths to auth
 * and /rest/v1/ paths to rest. Impl holds the state every request shares: the options, the
 * DadosContas database, the mailbox, the bounded password hasher and the listening port. iniciar
 * builds these in order (folder, database file, data, mailbox, decoy hash, routes, door), and
 * parar stops the door before it closes the data.
 */
#include "contas_local/servico.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <variant>

#include "comum/json.hpp"
#include "conta/texto.hpp"
#include "contas_local/arquivos.hpp"
#include "contas_local/correio.hpp"
#include "contas_local/dados.hpp"
#include "contas_local/email.hpp"
#include "contas_local/entrada.hpp"
#include "contas_local/portas.hpp"
#include "contas_local/senhas.hpp"

namespace zelt::contas_local {

namespace {

// Cap on a request body, 1 MiB, given to httplib's payload limit and to the door, and counted
// again on the decoded body in com_corpo.
constexpr std::size_t kMaximoCorpo = 1u << 20;
// The longest foto string a profile PATCH accepts, counted in bytes, not in characters.
constexpr std::size_t kMaximoFoto = 400000;
// Longest password, in bytes: longer ones are refused as weak at sign-up and on change, and at
// sign-in they are hashed but never accepted.
constexpr std::size_t kMaximoSenha = 1024;
// A person's or a studio's name, in characters: what a sign-up keeps of each, three times over (the
// account, the code that carries it, the profile), and what a profile's name may be.
constexpr std::size_t kMaximoNome = 120;

// Characters of a UTF-8 text (every text of a request body is valid UTF-8).
std::size_t caracteres(const std::string& s) {
  // A byte starts a character unless it is a UTF-8 continuation byte (10xxxxxx); for example "São"
  // is 4 bytes and 3 characters.
  auto inicio_de_caractere = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), inicio_de_caractere));
}

// Seconds since the epoch as UTC text; for example 0 gives "1970-01-01T00:00:00Z", 20 characters,
// well inside the 32-byte buffer.
std::string iso_utc(std::uint64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

// ASCII only: bytes outside A to Z, the bytes of UTF-8 characters included, are left as they are.
std::string minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Different lengths answer false at once, so the length is not hidden; equal lengths compare every
// byte in a time that does not depend on where they differ.
bool iguais_em_tempo_constante(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Body is the compact JSON dump; no extra headers.
RespostaPronta json_com(int status, const json& corpo) { return {status, corpo.dump(), "application/json", {}}; }

// Errors of the authentication service: {code, error_code, msg}.
RespostaPronta erro_auth(int status, const std::string& codigo, const std::string& msg) {
  return json_com(status, json{{"code", status}, {"error_code", codigo}, {"msg", msg}});
}

// Errors of the REST service: {code, details, hint, message}.
RespostaPronta erro_rest(int status, const std::string& codigo, const std::string& msg) {
  return json_com(status, json{{"code", codigo}, {"details", nullptr}, {"hint", nullptr}, {"message", msg}});
}

// A limit held the request back: 429 with the seconds to wait in Retry-After.
RespostaPronta limitado(const std::string& codigo, const Espera& e) {
  RespostaPronta r = erro_auth(429, codigo, "For security purposes, you can only request this after " +
                                                std::to_string(e.segundos) + " seconds.");
  // Retry-After is never below 1, so a zero wait does not tell the client to retry at once; the
  // message keeps the exact seconds, 0 included.
  r.cabecalhos.emplace_back("Retry-After", std::to_string(std::max<std::uint64_t>(e.segundos, 1)));
  return r;
}
RespostaPronta limite_de_envio(const Espera& e) { return limitado("over_email_send_rate_limit", e); }
RespostaPronta limite_de_tentativas(const Espera& e) { return limitado("over_request_rate_limit", e); }

// No turn to hash came in time, or the hash found no memory: nothing was checked or counted.
RespostaPronta ocupado() {
  RespostaPronta r = erro_auth(503, "over_capacity", "The service is busy. Try again in a moment.");
  r.cabecalhos.emplace_back("Retry-After", "1");
  return r;
}

RespostaPronta email_invalido() {
  return erro_auth(400, "validation_failed", "Unable to validate email address: invalid format");
}

// The message goes into the HTML unescaped; every caller passes a fixed text.
RespostaPronta pagina(int status, const std::string& mensagem) {
  return {status,
          "<!doctype html><meta charset=utf-8><title>zelt.studio</title><body style=\"font:16px sans-serif;padding:48px\">"
          "<p><b>zelt.</b>studio</p><p>" + mensagem + "</p>",
          "text/html; charset=utf-8",
          {}};
}

// 303 makes the browser follow Location with a GET, whatever the request's method was.
RespostaPronta redirecionar(const std::string& para) { return {303, "", "text/plain", {{"Location", para}}}; }

// At least 8 bytes, with a digit and a character that is not one.
bool senha_forte(const std::string& s) {
  // Each byte sets one flag: a digit sets digito, any other byte (letters, punctuation, UTF-8)
  // sets outro; "abcdefg1" passes, "12345678" and "abcdefgh" do not.
  bool digito = false, outro = false;
  for (unsigned char c : s) (c >= '0' && c <= '9' ? digito : outro) = true;
  return s.size() >= 8 && digito && outro;
}

// Length within [minimo, maximo] and only the base64url alphabet; a PKCE verifier may also hold
// '.' and '~'. A 32-byte SHA-256 is 43 characters of unpadded base64url, the lower bound both
// callers use.
bool base64url_de(const std::string& s, std::size_t minimo, std::size_t maximo, bool com_pontuacao_pkce) {
  if (s.size() < minimo || s.size() > maximo) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              (com_pontuacao_pkce && (c == '.' || c == '~'));
    if (!ok) return false;
  }
  return true;
}

// The port of the program's loopback page "http://127.0.0.1:<port>/auth/retorno"; nothing for any
// other address.
std::optional<int> porta_do_retorno(const std::string& r) {
  static const std::string prefixo = "http://127.0.0.1:", caminho = "/auth/retorno";
  if (!r.starts_with(prefixo) || !r.ends_with(caminho)) return std::nullopt;
  std::string porta = r.substr(prefixo.size(), r.size() - prefixo.size() - caminho.size());
  // Five digits at most keeps stoi from overflowing; 0 and numbers above 65535 are refused next.
  if (porta.empty() || porta.size() > 5 || porta.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int p = std::stoi(porta);
  if (p <= 0 || p > 65535) return std::nullopt;
  return p;
}

// Empty when the field is absent, when it is not a string, or when the body is not an object, so
// callers treat a number or null like a missing field.
std::string texto_de(const json& o, const char* n) {
  if (!o.is_object()) return {};
  auto it = o.find(n);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> bearer(const PedidoRecebido& p) {
  auto it = p.cabecalhos.find("authorization");
  if (it == p.cabecalhos.end()) return std::nullopt;
  const std::string& v = it->second;
  // Size above 7 refuses "Bearer " with no token after it; the scheme matches in any case, and the
  // token is kept exactly as sent.
  if (v.size() <= 7 || minusculas(v.substr(0, 7)) != "bearer ") return std::nullopt;
  return v.substr(7);
}

// One request's query: decoded pairs.
using Consulta = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> parametro(const Consulta& c, const std::string& nome) {
  for (auto& [k, v] : c)
    if (k == nome) return v;
  return std::nullopt;
}

// The decoded query of a request target, pairs in the order sent. Only the target counts: a form
// body never adds to it.
Consulta consulta_de(const std::string& alvo) {
  Consulta c;
  std::size_t i = alvo.find('?');
  if (i == std::string::npos) return c;
  // The query ends at the first '#' after the '?': "/a?x=1#f" gives "x=1".
  std::string q = alvo.substr(i + 1, alvo.find('#', i) == std::string::npos ? std::string::npos : alvo.find('#', i) - i - 1);
  std::size_t pos = 0;
  // <= lets the last pair be read; empty pairs from "&&" or a trailing '&' are skipped, and a pair
  // without '=' gets an empty value.
  while (pos <= q.size()) {
    std::size_t f = q.find('&', pos);
    std::string par = q.substr(pos, f == std::string::npos ? std::string::npos : f - pos);
    if (!par.empty()) {
      std::size_t igual = par.find('=');
      c.emplace_back(decodificar_formulario(par.substr(0, igual)),
                     igual == std::string::npos ? std::string() : decodificar_formulario(par.substr(igual + 1)));
    }
    if (f == std::string::npos) break;
    pos = f + 1;
  }
  return c;
}

// Whether a Host header names this service: 127.0.0.1, localhost or [::1] with its port (the port
// may be left out only when it is 80).
bool host_aceito(const std::string& host, int porta) {
  std::string h = minusculas(host);
  for (const char* nome : {"127.0.0.1", "localhost", "[::1]"}) {
    // Exact match: for port 8080, "localhost:8080" passes while "localhost" and "localhost:80" do
    // not; a bare name passes only on port 80.
    if (h == std::string(nome) + ":" + std::to_string(porta)) return true;
    if (porta == 80 && h == nome) return true;
  }
  return false;
}

// A request the door read whole, as the library reads a connection: the head and body from memory,
// the reply gathered for the door to send.
class FluxoDoPedido : public httplib::Stream {
 public:
  // Holds a reference to the request: the PedidoLido must outlive the stream, and servir keeps
  // both inside one call.
  explicit FluxoDoPedido(const PedidoLido& p) : p_(p) {}

  std::string resposta;

  // Head and body are read as one sequence, so the stream is readable until both have been handed
  // out.
  bool is_readable() const override { return lido_ < p_.cabecalho.size() + p_.corpo.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    std::size_t n = 0;
    // One call may cross from head to body: with a 100-byte head, 60 bytes already read and size
    // 64, it copies the last 40 bytes of the head and then 24 of the body.
    while (n < size && is_readable()) {
      bool no_cabecalho = lido_ < p_.cabecalho.size();
      const std::string& fonte = no_cabecalho ? p_.cabecalho : p_.corpo;
      std::size_t de = no_cabecalho ? lido_ : lido_ - p_.cabecalho.size();
      std::size_t k = std::min(size - n, fonte.size() - de);
      std::memcpy(ptr + n, fonte.data() + de, k);
      n += k;
      lido_ += k;
    }
    return static_cast<ssize_t>(n);
  }
  // Everything the library writes is gathered in resposta for the door to send; a write never
  // fails.
  ssize_t write(const char* ptr, size_t size) override {
    resposta.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  // Addresses come from the real connection socket, so the library sees the peer the door accepted
  // as the request's remote address and port.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { endereco(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endereco(::getsockname, ip, port); }
  socket_t socket() const override { return p_.conexao; }

 private:
  // The numeric address and port of one end of the connection.
  void endereco(int (*f)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    ip.clear();
    port = 0;
    // On any failure the caller gets an empty ip and port 0.
    if (f(p_.conexao, reinterpret_cast<sockaddr*>(&a), &n) != 0) return;
    char texto[NI_MAXHOST], servico[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), n, texto, sizeof texto, servico, sizeof servico,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = texto;
    port = std::atoi(servico);
  }

  const PedidoLido& p_;
  std::size_t lido_ = 0;
};

// The library's server, used only to parse, route and answer requests the door read whole.
class Servidor : public httplib::Server {
 public:
  std::string servir(const PedidoLido& p) {
    FluxoDoPedido f(p);
    bool fechada = false;
    // The library parses, routes and writes its reply into the stream as it would for a live
    // connection; whether it would close the connection is not read here.
    process_request(f, true, fechada, nullptr);
    return std::move(f.resposta);
  }
};

}  // namespace

struct ServicoContas::Impl {
  // senhas is built from op, which is declared and so moved in before it.
  Impl(OpcoesServico o, Es& e, Relogio& r)
      : op(std::move(o)), es(e), relogio(r), senhas({op.hashes_simultaneos, op.espera_por_hash, op.hash_rapido}) {}
  ~Impl() {
    // The data and the mailbox reach their files through the folder's descriptor: they go first.
    dados.reset();
    correio.reset();
    if (pasta >= 0) (void)es.fechar(pasta);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  OpcoesServico op;
  Es& es;
  Relogio& relogio;
  Senhas senhas;
  int pasta = -1;  // the data folder, open for the service's life: its files are opened in it
  std::unique_ptr<DadosContas> dados;
  std::unique_ptr<Correio> correio;
  Servidor servidor;
  std::unique_ptr<Entrada> entrada;
  // Atomic because iniciar sets it before and again after the door opens, while request threads
  // may already read it through url(), host_aceito and destino_do_pedido.
  std::atomic<int> porta{0};  // known once the door listens
  std::string hash_falso;  // checked against when the address is unknown, so both take as long
  // Lets parar do its work once, whether called directly or by the destructor.
  std::once_flag parado;

  std::uint64_t agora() const { return relogio.segundos_unix(); }
  std::string url() const { return "http://" + op.host + ":" + std::to_string(porta); }

  // The hash of a new password, made in its turn; the reply to give instead when there is none.
  std::variant<std::string, RespostaPronta> hash(const std::string& senha) {
    // Waits for a turn and then hashes; no turn in time or no memory for the hash both answer
    // ocupado (503).
    auto vaga = senhas.vaga();
    if (!vaga) return ocupado();
    auto h = vaga->gerar(senha);
    if (!h) return ocupado();
    return std::move(*h);
  }

  RespostaPronta atender(const PedidoRecebido& p, const std::string& caminho);
  RespostaPronta auth(const PedidoRecebido& p, const std::string& rota, const Consulta& q, const json& corpo);
  RespostaPronta rest(const PedidoRecebido& p, const std::string& rota, const Consulta& q, const json& corpo);

  RespostaPronta resposta_de_sessao(const std::string& usuario_id, const Tokens& t);
  RespostaPronta resposta_de_nova_sessao(const std::string& usuario_id);
  json usuario_json(const Usuario& u) const;
  void escrever(const std::string& para, const std::string& assunto, const std::vector<std::string>& linhas);
  void enviar_mensagem(const std::string& email, const std::string& tipo, const Mensagem& m);
  DestinoDoLink destino_do_pedido(const PedidoRecebido& p, const Consulta& q, const json& corpo);
  // Counts an attempt ("senha" or "codigo"); the reply to give instead when a limit holds it back.
  std::optional<RespostaPronta> tentativa(const std::string& acao, const Remetente& quem);

  RespostaPronta token(const PedidoRecebido& p, const Consulta& q, const json& corpo);
  RespostaPronta com_senha(const PedidoRecebido& p, const json& corpo);
  RespostaPronta com_google(const json& corpo);
  RespostaPronta cadastro(const PedidoRecebido& p, const Consulta& q, const json& corpo);
  RespostaPronta link(const Consulta& q);
  RespostaPronta verificar(const PedidoRecebido& p, const json& corpo);
  RespostaPronta reenviar(const PedidoRecebido& p, const json& corpo);
  RespostaPronta recuperar(const PedidoRecebido& p, const Consulta& q, const json& corpo);
  RespostaPronta trocar_senha(const PedidoRecebido& p, const json& corpo);
};

json ServicoContas::Impl::usuario_json(const Usuario& u) const {
  // Timestamps as ISO UTC text and an unconfirmed address as null; app_metadata names the email
  // provider for every account, Google ones included.
  return json{{"id", u.id},
              {"aud", "authenticated"},
              {"email", u.email},
              {"email_confirmed_at", u.confirmado_em ? json(iso_utc(*u.confirmado_em)) : json(nullptr)},
              {"created_at", iso_utc(u.criado_em)},
              {"user_metadata", u.metadados},
              {"app_metadata", {{"provider", "email"}}}};
}

RespostaPronta ServicoContas::Impl::resposta_de_sessao(const std::string& usuario_id, const Tokens& t) {
  // Reloads the user so the reply carries its current data; a user gone since the tokens were made
  // answers 400 user_not_found.
  auto u = dados->usuario_por_id(usuario_id);
  if (!u) return erro_auth(500, "unexpected_failure", u.erro());
  if (!*u) return erro_auth(400, "user_not_found", "User not found");
  auto senha = dados->tem_senha(usuario_id);
  if (!senha) return erro_auth(500, "unexpected_failure", senha.erro());
  json r{{"access_token", t.acesso},
         {"token_type", "bearer"},
         {"expires_in", t.expira_em},
         {"expires_at", agora() + t.expira_em},
         {"refresh_token", t.renovacao},
         {"user", usuario_json(**u)}};
  // An account without a password (confirmed by one of several sign-ups, or by a recovery): the
  // program asks its holder to choose one now.
  if (!*senha) r["definir_senha"] = true;
  return json_com(200, r);
}

RespostaPronta ServicoContas::Impl::resposta_de_nova_sessao(const std::string& usuario_id) {
  auto t = dados->abrir_sessao(usuario_id);
  if (!t) return erro_auth(500, "unexpected_failure", t.erro());
  return resposta_de_sessao(usuario_id, *t);
}

void ServicoContas::Impl::escrever(const std::string& para, const std::string& assunto, const std::vector<std::string>& linhas) {
  // A mailbox write that fails is only logged; the request still answers as if the message was
  // sent, so replies stay alike.
  auto r = correio->enviar(para, assunto, linhas);
  if (!r) std::fprintf(stderr, "[contas-local] a mensagem para %s não foi gravada: %s\n", para.c_str(), r.erro().c_str());
}

void ServicoContas::Impl::enviar_mensagem(const std::string& email, const std::string& tipo, const Mensagem& m) {
  // The link carries the token and type that GET /auth/v1/verify reads back in link().
  std::string link = url() + "/auth/v1/verify?token=" + m.link + "&type=" + tipo;
  // Only signup and recovery reach here; any type but signup gets the recovery wording.
  bool cadastro = tipo == "signup";
  escrever(email, cadastro ? "Confirme seu e-mail no zelt.studio" : "Redefinição de senha do zelt.studio",
           {(cadastro ? "Código de confirmação: " : "Código para redefinir a senha: ") + m.codigo,
            "Ou abra este link neste computador: " + link});
}

std::optional<RespostaPronta> ServicoContas::Impl::tentativa(const std::string& acao, const Remetente& quem) {
  // tentar both counts the attempt and checks the limits: a value is the wait a limit imposes,
  // nothing lets the request go on.
  auto espera = dados->tentar(acao, quem);
  if (!espera) return erro_auth(500, "unexpected_failure", espera.erro());
  if (*espera) return limite_de_tentativas(**espera);
  return std::nullopt;
}

// What a sign-up or recovery asks of its e-mail link: the PKCE challenge (checked by the caller)
// and the page to send the browser back to, kept only when it is the loopback page of the very
// program that sent this request, so that nobody else's port ever receives the code.
DestinoDoLink ServicoContas::Impl::destino_do_pedido(const PedidoRecebido& p, const Consulta& q, const json& corpo) {
  DestinoDoLink d;
  // contains, not texto_de: a challenge that is present is kept, and desafio_aceito has already
  // refused any that is not a valid string.
  if (corpo.contains("code_challenge")) d.desafio = texto_de(corpo, "code_challenge");
  auto retorno = parametro(q, "redirect_to");
  if (!retorno) return d;
  auto porta_ouvinte = porta_do_retorno(*retorno);
  if (porta_ouvinte && p.cliente == "127.0.0.1" && mesmo_processo(*porta_ouvinte, p.porta_cliente, porta))
    d.retorno = *retorno;
  return d;
}

namespace {

// A challenge, when the body names one, must be base64url of a SHA-256 (S256 only).
bool desafio_aceito(const json& corpo) {
  // No challenge at all is accepted and the link then goes without PKCE; the method is compared in
  // any case, so "S256" passes and "plain" does not.
  if (!corpo.contains("code_challenge")) return true;
  return base64url_de(texto_de(corpo, "code_challenge"), 43, 128, false) &&
         minusculas(texto_de(corpo, "code_challenge_method")) == "s256";
}

RespostaPronta desafio_recusado() {
  return erro_auth(400, "validation_failed", "invalid code_challenge or code_challenge_method");
}

}  // namespace

RespostaPronta ServicoContas::Impl::token(const PedidoRecebido& p, const Consulta& q, const json& corpo) {
  // grant_type is read from the query only, never from the body.
  std::string tipo = parametro(q, "grant_type").value_or("");
  if (tipo == "password") return com_senha(p, corpo);
  if (tipo == "refresh_token") {
    std::string r = texto_de(corpo, "refresh_token");
    if (r.empty()) return erro_auth(400, "validation_failed", "refresh_token required");
    // renovar rotates the refresh token: on success n holds the new tokens and the user id; each
    // refusal maps to its own error code, and any other one to not_found.
    auto n = dados->renovar(r);
    if (!n) {
      if (auto* e = std::get_if<std::string>(&n.erro())) return erro_auth(500, "unexpected_failure", *e);
      switch (std::get<Recusa>(n.erro())) {
        case Recusa::ja_usado: return erro_auth(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        case Recusa::sessao_encerrada: return erro_auth(400, "session_not_found", "Session not found");
        default: return erro_auth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      }
    }
    return resposta_de_sessao(n->second, n->first);
  }
  if (tipo == "pkce") {
    std::string codigo = texto_de(corpo, "auth_code");
    std::string verificador = texto_de(corpo, "code_verifier");
    // The verifier may use the PKCE alphabet with '.' and '~', 43 to 128 characters.
    if (codigo.empty() || !base64url_de(verificador, 43, 128, true))
      return erro_auth(400, "validation_failed", "invalid auth_code or code_verifier");
    // Checks the verifier against the challenge saved with the link; nao_confere is a wrong
    // verifier, and any other refusal means no usable code.
    auto u = dados->trocar_codigo_pkce(codigo, verificador);
    if (!u) {
      if (auto* e = std::get_if<std::string>(&u.erro())) return erro_auth(500, "unexpected_failure", *e);
      if (std::get<Recusa>(u.erro()) == Recusa::nao_confere)
        return erro_auth(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      return erro_auth(400, "invalid_grant", "invalid flow state, no valid flow state found");
    }
    return resposta_de_nova_sessao(*u);
  }
  if (tipo == "id_token") return com_google(corpo);
  return erro_auth(400, "unsupported_grant_type", "unsupported grant_type");
}

RespostaPronta ServicoContas::Impl::com_senha(const PedidoRecebido& p, const json& corpo) {
  std::string senha = texto_de(corpo, "password");
  if (texto_de(corpo, "email").empty() || senha.empty()) return erro_auth(400, "validation_failed", "missing email or password");
  auto email = normalizar_email(texto_de(corpo, "email"));
  if (!email) return email_invalido();
  Remetente quem{*email, p.cliente};
  // A request a limit holds back is answered at once, without waiting for a turn to hash.
  auto antes = dados->espera_de_tentativa("senha", quem);
  if (!antes) return erro_auth(500, "unexpected_failure", antes.erro());
  if (*antes) return limite_de_tentativas(**antes);
  auto vaga = senhas.vaga();
  if (!vaga) return ocupado();
  // The attempt counts before the slow check, so that attempts sent together cannot pass the limit.
  if (auto segurada = tentativa("senha", quem)) return *segurada;
  auto u = dados->usuario_por_email(*email);
  if (!u) return erro_auth(500, "unexpected_failure", u.erro());
  std::optional<std::string> h;
  if (*u) {
    auto hs = dados->hash_da_senha((*u)->id);
    if (!hs) return erro_auth(500, "unexpected_failure", hs.erro());
    h = *hs;
  }
  // An account without a password takes as long to refuse as an unknown address.
  if (h && h->empty()) h.reset();
  // Known and unknown addresses both run one full Argon2id check; an unknown one runs against
  // hash_falso, and even a match there is refused below because h is empty.
  const Senhas::Conferencia c = vaga->conferir(h ? *h : hash_falso, senha);
  // The turn is given back right after the check, before the database work that follows.
  vaga.reset();
  if (c == Senhas::Conferencia::falhou) {
    // The password was not checked: the attempt is given back.
    if (auto d = dados->devolver("senha", quem); !d)
      std::fprintf(stderr, "[contas-local] a tentativa não conferida não foi devolvida: %s\n", d.erro().c_str());
    return ocupado();
  }
  // A password longer than kMaximoSenha is hashed but never accepted, so its refusal takes as long
  // as any other.
  bool ok = c == Senhas::Conferencia::confere && h.has_value() && senha.size() <= kMaximoSenha;
  if (!ok) return erro_auth(400, "invalid_credentials", "Invalid login credentials");
  // A right password gives its attempt back, even when the address is then refused as unconfirmed.
  if (auto a = dados->acertou("senha", quem); !a) return erro_auth(500, "unexpected_failure", a.erro());
  // Confirmation is checked only after the password, so only someone holding the right password
  // learns that the address is unconfirmed.
  if (!(*u)->confirmado_em) return erro_auth(400, "email_not_confirmed", "Email not confirmed");
  return resposta_de_nova_sessao((*u)->id);
}

RespostaPronta ServicoContas::Impl::com_google(const json& corpo) {
  // Refused as disabled both for a provider other than google and when no client id is set.
  if (texto_de(corpo, "provider") != "google" || op.google.cliente_id.empty())
    return erro_auth(400, "provider_disabled", "Unsupported provider: provider is not enabled");
  auto id = verificar_id_token(texto_de(corpo, "id_token"), texto_de(corpo, "nonce"), op.google, agora());
  if (!id) {
    const RecusaGoogle& r = id.erro();
    // do_servico marks a failure of the service itself (the key set could not be fetched) as 500;
    // a refused token is 400 with the checker's own code.
    return erro_auth(r.do_servico ? 500 : 400, r.codigo, r.mensagem);
  }
  auto email = normalizar_email(id->email);
  if (!email) return email_invalido();
  // A new account, or an unconfirmed one taken over, gets a password nobody knows.
  auto h = hash(token_aleatorio());
  if (auto* r = std::get_if<RespostaPronta>(&h)) return *r;
  json meta = json::object();
  if (!id->nome.empty()) meta["nome"] = id->nome;
  // Finds or creates the account for this Google sub and address; the user id it returns gets a
  // new session.
  auto u = dados->usuario_do_google(id->sub, *email, meta, std::get<std::string>(h));
  if (!u) return erro_auth(500, "unexpected_failure", u.erro());
  return resposta_de_nova_sessao(*u);
}

// Sign-up, resend and recovery answer alike whatever the address is: the same work (the password
// hash of a sign-up included, one transaction, one e-mail to the address) and the same reply, so
// that neither the reply nor its time tells whether the address has an account or confirmed it.
RespostaPronta ServicoContas::Impl::cadastro(const PedidoRecebido& p, const Consulta& q, const json& corpo) {
  auto email = normalizar_email(texto_de(corpo, "email"));
  std::string senha = texto_de(corpo, "password");
  if (!email) return email_invalido();
  // The password rules are checked before anything costs time.
  if (!senha_forte(senha) || senha.size() > kMaximoSenha)
    return erro_auth(422, "weak_password", "Password should be at least 8 characters and contain letters and digits");
  if (!desafio_aceito(corpo)) return desafio_recusado();
  DestinoDoLink destino = destino_do_pedido(p, q, corpo);
  json meta = json::object();
  if (auto d = corpo.find("data"); d != corpo.end() && d->is_object())
    for (const char* n : {"nome", "estudio"})
      if (auto v = d->find(n); v != d->end() && v->is_string()) {
        // Counted in characters, not bytes, so a name of 120 non-ASCII letters still passes.
        if (caracteres(v->get_ref<const std::string&>()) > kMaximoNome)
          return erro_auth(422, "validation_failed", std::string("data.") + n + " is longer than " + std::to_string(kMaximoNome) +
                                                         " characters");
        // Only the string fields nome and estudio are kept; other keys and values that are not
        // strings are dropped.
        meta[n] = *v;
      }

  Remetente quem{*email, p.cliente};
  // Held back before the costly hash; counted below, with the sign-up.
  auto antes = dados->espera_de_envio(quem);
  if (!antes) return erro_auth(500, "unexpected_failure", antes.erro());
  if (*antes) return limite_de_envio(**antes);
  auto h = hash(senha);
  if (auto* r = std::get_if<RespostaPronta>(&h)) return *r;
  // cadastrar counts the send along with the sign-up and may still answer a wait, which becomes
  // the 429 reply.
  auto e = dados->cadastrar(quem, std::get<std::string>(h), meta, destino);
  if (!e) {
    if (auto* espera = std::get_if<Espera>(&e.erro())) return limite_de_envio(*espera);
    if (auto* texto = std::get_if<std::string>(&e.erro())) return erro_auth(500, "unexpected_failure", *texto);
    return erro_auth(500, "unexpected_failure", "sign-up refused");
  }
  // No message means no code was made: the address is told it already has an account, so it still
  // gets one e-mail.
  if (e->mensagem) enviar_mensagem(*email, "signup", *e->mensagem);
  else
    escrever(*email, "Cadastro no zelt.studio",
             {"Este e-mail já tem uma conta no zelt.studio. Entre com sua senha ou peça para redefini-la."});
  // The reply is built from the request alone: a new id (the new user's, or one made up), now.
  Usuario resposta;
  // When no account was created the id is made up, so the reply looks the same whether the address
  // was new or not.
  resposta.id = e->criado ? e->usuario->id : uuid_aleatorio();
  resposta.email = *email;
  resposta.metadados = meta;
  resposta.criado_em = agora();
  return json_com(200, usuario_json(resposta));
}

RespostaPronta ServicoContas::Impl::link(const Consulta& q) {
  std::string token = parametro(q, "token").value_or("");
  std::string tipo = parametro(q, "type").value_or("");
  if (token.empty() || (tipo != "signup" && tipo != "recovery"))
    return pagina(400, "Link inválido. Peça um novo pelo zelt.studio.");
  // The check runs again when the link is used: a kept return page counts only while a socket of
  // this user still listens on its port.
  auto l = dados->usar_link(token, tipo, [](const std::string& retorno) {
    auto porta = porta_do_retorno(retorno);
    return porta && ouvida_por_este_usuario(*porta);
  });
  if (!l) return pagina(500, "Não foi possível abrir o link agora. Tente de novo em instantes.");
  if (!*l) return pagina(404, "Link inválido. Peça um novo pelo zelt.studio.");
  const DadosContas::Link& k = **l;
  // An invalid link with a return page sends the browser back with the error in its query; without
  // one it shows a 410 page.
  if (!k.valido) {
    if (k.destino.retorno)
      return redirecionar(*k.destino.retorno +
                          "?error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired");
    return pagina(410, "Este link expirou ou já foi usado. Peça um novo pelo zelt.studio.");
  }
  // The PKCE code goes to the program's return page; this relies on usar_link giving a code only
  // together with a return page.
  if (k.codigo_pkce) return redirecionar(*k.destino.retorno + "?code=" + *k.codigo_pkce);
  if (tipo == "recovery") return pagina(200, "Link aceito. Volte ao zelt.studio e use o código do e-mail.");
  // For a signup, the page tells whether the confirmed account has a password to sign in with.
  auto senha = dados->tem_senha(k.usuario_id);
  if (!senha) return pagina(500, "Não foi possível abrir o link agora. Tente de novo em instantes.");
  if (!*senha)
    return pagina(200, "E-mail confirmado. Por segurança, nenhuma senha de cadastro foi guardada para este endereço (ele "
                       "teve mais de um cadastro, ou foi cadastrado antes de uma atualização do serviço de contas). No "
                       "zelt.studio, use \"Esqueceu sua senha?\" para criar a sua.");
  return pagina(200, "E-mail confirmado. Volte ao zelt.studio e entre.");
}

RespostaPronta ServicoContas::Impl::verificar(const PedidoRecebido& p, const json& corpo) {
  std::string codigo = texto_de(corpo, "token");
  std::string tipo = texto_de(corpo, "type");
  if (tipo != "signup" && tipo != "recovery") return erro_auth(400, "validation_failed", "unsupported verification type");
  auto email = normalizar_email(texto_de(corpo, "email"));
  if (!email) return email_invalido();
  Remetente quem{*email, p.cliente};
  // Counted before the code is checked, so guesses sent together meet the limit; a right code
  // gives its attempt back below.
  if (auto segurada = tentativa("codigo", quem)) return *segurada;
  // A wrong, expired or spent code all answer the same 403.
  auto r = dados->usar_codigo(*email, tipo, codigo);
  if (!r) {
    if (auto* e = std::get_if<std::string>(&r.erro())) return erro_auth(500, "unexpected_failure", *e);
    return erro_auth(403, "otp_expired", "Token has expired or is invalid");
  }
  if (auto a = dados->acertou("codigo", quem); !a) return erro_auth(500, "unexpected_failure", a.erro());
  return resposta_de_sessao(r->second, r->first);
}

namespace {

// A Recusa has no reply of its own here and answers a generic 500.
RespostaPronta falha_do_envio(const std::variant<Recusa, Espera, std::string>& e) {
  if (auto* espera = std::get_if<Espera>(&e)) return limite_de_envio(*espera);
  if (auto* texto = std::get_if<std::string>(&e)) return erro_auth(500, "unexpected_failure", *texto);
  return erro_auth(500, "unexpected_failure", "request refused");
}

}  // namespace

RespostaPronta ServicoContas::Impl::reenviar(const PedidoRecebido& p, const json& corpo) {
  if (texto_de(corpo, "type") != "signup") return erro_auth(400, "validation_failed", "unsupported resend type");
  auto email = normalizar_email(texto_de(corpo, "email"));
  if (!email) return email_invalido();
  // No destination: a resend carries neither a return page nor a challenge.
  auto e = dados->pedir_codigo({*email, p.cliente}, "signup", std::nullopt);
  if (!e) return falha_do_envio(e.erro());
  // Three cases, one e-mail each (a new code, an address already confirmed, an address with no
  // account), and always the same empty 200.
  if (e->mensagem) enviar_mensagem(*email, "signup", *e->mensagem);
  else if (e->usuario)
    escrever(*email, "Confirmação do zelt.studio", {"Este e-mail já está confirmado. Entre com sua senha no zelt.studio."});
  else
    escrever(*email, "Confirmação do zelt.studio",
             {"Alguém pediu a confirmação deste e-mail, mas ele não tem conta no zelt.studio. Se não foi você, ignore esta mensagem."});
  return json_com(200, json::object());
}

RespostaPronta ServicoContas::Impl::recuperar(const PedidoRecebido& p, const Consulta& q, const json& corpo) {
  if (!desafio_aceito(corpo)) return desafio_recusado();
  auto email = normalizar_email(texto_de(corpo, "email"));
  if (!email) return email_invalido();
  // The challenge and the return page, when kept, go with the recovery link.
  auto e = dados->pedir_codigo({*email, p.cliente}, "recovery", destino_do_pedido(p, q, corpo));
  if (!e) return falha_do_envio(e.erro());
  if (e->mensagem) enviar_mensagem(*email, "recovery", *e->mensagem);
  else
    escrever(*email, "Redefinição de senha do zelt.studio",
             {"Alguém pediu para redefinir a senha deste e-mail, mas ele não tem conta no zelt.studio. Se não foi você, "
              "ignore esta mensagem."});
  return json_com(200, json::object());
}

RespostaPronta ServicoContas::Impl::trocar_senha(const PedidoRecebido& p, const json& corpo) {
  auto t = bearer(p);
  // A missing bearer token is treated as an unknown one: both answer 401.
  auto dono = t ? dados->usuario_do_acesso(*t) : Resultado<std::optional<std::string>>(std::optional<std::string>{});
  if (!dono) return erro_auth(500, "unexpected_failure", dono.erro());
  if (!*dono) return erro_auth(401, "bad_jwt", "invalid or expired access token");
  std::string senha = texto_de(corpo, "password");
  if (!senha_forte(senha) || senha.size() > kMaximoSenha)
    return erro_auth(422, "weak_password", "Password should be at least 8 characters and contain letters and digits");
  auto h = hash(senha);
  if (auto* r = std::get_if<RespostaPronta>(&h)) return *r;
  // The other sessions end with the old password; this one stays.
  auto u = dados->trocar_senha(*t, std::get<std::string>(h));
  if (!u) return erro_auth(500, "unexpected_failure", u.erro());
  // The token may have ended between the check above and the change; that also answers 401.
  if (!*u) return erro_auth(401, "bad_jwt", "invalid or expired access token");
  auto usuario = dados->usuario_por_id(**u);
  if (!usuario || !*usuario) return erro_auth(500, "unexpected_failure", "user vanished");
  return json_com(200, usuario_json(**usuario));
}

RespostaPronta ServicoContas::Impl::auth(const PedidoRecebido& p, const std::string& rota, const Consulta& q,
                                         const json& corpo) {
  const std::string& m = p.metodo;
  if (m == "POST" && (rota == "/signup" || rota == "/resend" || rota == "/recover")) {
    const auto inicio = std::chrono::steady_clock::now();
    RespostaPronta r = rota == "/signup" ? cadastro(p, q, corpo) : rota == "/resend" ? reenviar(p, corpo) : recuperar(p, q, corpo);
    // The three sending routes last at least piso_dos_envios from their start, so a quick refusal
    // and a full sign-up with hash and e-mail take the same time; sleep_until returns at once when
    // the work already took longer.
    std::this_thread::sleep_until(inicio + op.piso_dos_envios);
    return r;
  }
  if (m == "POST" && rota == "/token") return token(p, q, corpo);
  if (m == "POST" && rota == "/verify") return verificar(p, corpo);
  if (m == "PUT" && rota == "/user") return trocar_senha(p, corpo);
  if (m == "POST" && rota == "/logout") {
    auto t = bearer(p);
    auto u = t ? dados->usuario_do_acesso(*t) : Resultado<std::optional<std::string>>(std::optional<std::string>{});
    if (!u) return erro_auth(500, "unexpected_failure", u.erro());
    if (!*u) return erro_auth(401, "bad_jwt", "invalid or expired access token");
    // Only scope=local, the default, is served: it ends the session of this access token alone.
    std::string escopo = parametro(q, "scope").value_or("local");
    if (escopo != "local") return erro_auth(400, "validation_failed", "only the local scope is supported");
    if (auto e = dados->encerrar_sessao_do_acesso(*t); !e) return erro_auth(500, "unexpected_failure", e.erro());
    // 204 carries no body; responder sets no content for it.
    return {204, "", "application/json", {}};
  }
  return erro_auth(404, "not_found", "no such endpoint");
}

namespace {

struct Tabela {
  const char* nome;
  const char* coluna_dono;
  std::vector<std::string> legiveis;   // may be selected and filtered
  std::vector<std::string> ordenaveis;
  std::vector<std::string> alteraveis;
};

// Workspaces can be read, filtered and ordered but never changed through PATCH, since alteraveis
// is empty.
const Tabela kWorkspaces{"workspaces", "dono",
                         {"id", "nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso", "status"},
                         {"id", "nome_zuduvaz", "criado"},
                         {}};
// Profiles can be read, filtered and changed in nome and foto, but not ordered.
const Tabela kPerfis{"perfis", "usuario_id", {"usuario_id", "nome", "foto"}, {}, {"nome", "foto"}};

bool tem(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

struct ConsultaRest {
  std::vector<std::string> colunas;
  std::vector<std::pair<std::string, std::string>> filtros;
  std::string ordem;
  bool descendente = false;
};

// select=a,b; order=col[.asc|.desc]; col=eq.value. Any other form is refused.
std::variant<ConsultaRest, RespostaPronta> ler_consulta(const Tabela& t, const Consulta& q) {
  ConsultaRest c;
  // With no select, every readable column is returned.
  c.colunas = t.legiveis;
  for (auto& [k, v] : q) {
    if (k == "select") {
      c.colunas.clear();
      std::size_t i = 0;
      // "select=nome,foto" gives both and "*" gives every readable column; an empty item, as in
      // "nome,", is refused as an unknown column.
      while (i <= v.size()) {
        std::size_t f = v.find(',', i);
        std::string col = v.substr(i, f == std::string::npos ? std::string::npos : f - i);
        if (v == "*") {
          c.colunas = t.legiveis;
          break;
        }
        if (!tem(t.legiveis, col)) return erro_rest(400, "42703", "column " + std::string(t.nome) + "." + col + " does not exist");
        c.colunas.push_back(col);
        if (f == std::string::npos) break;
        i = f + 1;
      }
    } else if (k == "order") {
      std::string col = v;
      // "criado.desc" sorts descending, "criado.asc" or a bare column ascending; the column left
      // after the suffix must be orderable.
      if (col.ends_with(".desc")) {
        c.descendente = true;
        col.resize(col.size() - 5);
      } else if (col.ends_with(".asc")) {
        col.resize(col.size() - 4);
      }
      if (!tem(t.ordenaveis, col)) return erro_rest(400, "42703", "column " + std::string(t.nome) + "." + col + " does not exist");
      c.ordem = col;
    } else if (tem(t.legiveis, k)) {
      // Only equality filters: "id=eq.5" filters id on the text "5"; any other operator is
      // refused.
      if (!v.starts_with("eq.")) return erro_rest(400, "PGRST100", "failed to parse filter (" + v + ")");
      c.filtros.emplace_back(k, v.substr(3));
    } else {
      // Any other key, limit and offset included, is refused as an unknown column.
      return erro_rest(400, "42703", "column " + std::string(t.nome) + "." + k + " does not exist");
    }
  }
  return c;
}

}  // namespace

RespostaPronta ServicoContas::Impl::rest(const PedidoRecebido& p, const std::string& rota, const Consulta& q,
                                         const json& corpo) {
  auto t = bearer(p);
  // A missing bearer token reads as an unknown one, so both answer 401 here.
  auto u = t ? dados->usuario_do_acesso(*t) : Resultado<std::optional<std::string>>(std::optional<std::string>{});
  if (!u) return erro_rest(500, "XX000", u.erro());
  if (!*u) return erro_rest(401, "PGRST301", "invalid or expired access token");
  const std::string& usuario = **u;

  if (rota == "/rpc/criar_workspace") {
    if (p.metodo != "POST") return erro_rest(405, "PGRST117", "unsupported method");
    json campos = json::object();
    for (const char* n : {"nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso"}) {
      // Every argument is p_<name> and must be a string; a missing or non-string one answers as if
      // no function took these arguments (404).
      auto it = corpo.is_object() ? corpo.find(std::string("p_") + n) : corpo.end();
      if (!corpo.is_object() || it == corpo.end() || !it->is_string())
        return erro_rest(404, "PGRST202", "could not find the function criar_workspace with these arguments");
      campos[n] = *it;
    }
    std::string nome = campos["nome_zuduvaz"];
    // A name made only of blanks is refused.
    if (nome.find_first_not_of(" \t\r\n") == std::string::npos) return erro_rest(400, "22023", "nome_zuduvaz is empty");
    auto id = dados->criar_workspace(usuario, campos);
    if (!id) return erro_rest(500, "XX000", id.erro());
    // An empty result is answered as a unique-key conflict: the user already has a workspace.
    if (!*id) return erro_rest(409, "23505", "duplicate key value violates unique constraint \"workspaces_dono_key\"");
    return json_com(200, json(**id));
  }
  const Tabela* tabela = rota == "/workspaces" ? &kWorkspaces : rota == "/perfis" ? &kPerfis : nullptr;
  if (tabela == nullptr) return erro_rest(404, "PGRST205", "could not find the table " + rota.substr(1));
  auto lida = ler_consulta(*tabela, q);
  if (auto* r = std::get_if<RespostaPronta>(&lida)) return *r;
  const ConsultaRest& c = std::get<ConsultaRest>(lida);

  if (p.metodo == "GET") {
    // Rows are read through the caller's id, with the parsed filters, columns and order.
    auto r = tabela == &kWorkspaces ? dados->workspaces_de(usuario, c.filtros, c.colunas, c.ordem, c.descendente)
                                    : dados->perfis_de(usuario, c.filtros, c.colunas);
    if (!r) return erro_rest(500, "XX000", r.erro());
    return json_com(200, *r);
  }
  if (p.metodo == "PATCH" && tabela == &kPerfis) {
    if (!corpo.is_object() || corpo.empty()) return erro_rest(400, "PGRST102", "empty or invalid body");
    for (auto it = corpo.begin(); it != corpo.end(); ++it) {
      // Each key must be nome or foto and each value a string or null; nome is limited in
      // characters, foto in bytes.
      if (!tem(tabela->alteraveis, it.key())) return erro_rest(400, "42703", "column perfis." + it.key() + " cannot be changed");
      if (!it->is_null() && !it->is_string()) return erro_rest(400, "22P02", "invalid value for perfis." + it.key());
      if (it->is_string() && (it.key() == "nome" ? caracteres(it->get_ref<const std::string&>()) > kMaximoNome
                                                 : it->get_ref<const std::string&>().size() > kMaximoFoto))
        return erro_rest(400, "22001", "value too long for perfis." + it.key());
    }
    auto r = dados->alterar_perfis(usuario, c.filtros, corpo);
    if (!r) return erro_rest(500, "XX000", r.erro());
    auto pref = p.cabecalhos.find("prefer");
    // "Prefer: return=representation" gets the changed rows with 200; otherwise 204 with no body.
    if (pref != p.cabecalhos.end() && pref->second.find("return=representation") != std::string::npos)
      return json_com(200, *r);
    return {204, "", "application/json", {}};
  }
  return erro_rest(405, "PGRST117", "unsupported method");
}

RespostaPronta ServicoContas::Impl::atender(const PedidoRecebido& p, const std::string& caminho) {
  // The query is decoded from the raw target, the path comes separately from the library.
  Consulta q = consulta_de(p.alvo);
  // Every text of the address must be UTF-8: the replies carry some of them back.
  bool utf8 = utf8_valido(caminho);
  for (auto& [k, v] : q) utf8 = utf8 && utf8_valido(k) && utf8_valido(v);
  if (!utf8) return erro_auth(400, "validation_failed", "O endereço do pedido tem texto que não é UTF-8 válido.");
  // The e-mail link, a GET to /auth/v1/verify, is the only route served without the API key.
  bool link_de_email = p.metodo == "GET" && caminho == "/auth/v1/verify";
  if (!link_de_email) {
    // The key is checked before anything else; a browser opening an e-mail link carries none.
    auto k = p.cabecalhos.find("apikey");
    if (k == p.cabecalhos.end() || !iguais_em_tempo_constante(k->second, op.chave))
      return json_com(401, json{{"message", "Invalid API key"}});
  }
  json corpo = nullptr;
  if (!p.corpo.empty()) {
    // The depth is checked before the reader builds anything.
    LeituraJson lido = ler_json(p.corpo);
    if (!lido) {
      std::string motivo = lido.falha == FalhaJson::fundo_demais ? "JSON nested too deep" : "Could not parse request body as JSON";
      // REST paths get the REST error shape, every other path the auth one.
      if (caminho.starts_with("/rest/v1/")) return erro_rest(400, "PGRST102", motivo);
      return erro_auth(400, "bad_json", motivo);
    }
    corpo = std::move(lido.valor);
  }
  // Even the e-mail link is refused when it carries a body that is bad JSON.
  if (link_de_email) return link(q);
  // substr(8) keeps the leading '/': "/auth/v1/token" becomes "/token".
  if (caminho.starts_with("/auth/v1/")) return auth(p, caminho.substr(8), q, corpo);
  if (caminho.starts_with("/rest/v1/")) return rest(p, caminho.substr(8), q, corpo);
  return json_com(404, json{{"message", "not found"}});
}

ServicoContas::ServicoContas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// parar runs once, so destroying a service that was already stopped does nothing more here.
ServicoContas::~ServicoContas() { parar(); }

int ServicoContas::porta() const { return impl_->porta; }
std::string ServicoContas::url() const { return impl_->url(); }
std::string ServicoContas::caixa_postal() const { return impl_->correio->arquivo(); }
Senhas& ServicoContas::senhas() { return impl_->senhas; }

void ServicoContas::parar() {
  // The door stops first so no request is served while the database closes; dados.reset then
  // closes it, and a second call does nothing.
  std::call_once(impl_->parado, [this] {
    if (impl_->entrada) impl_->entrada->parar();
    impl_->dados.reset();
  });
}

namespace {

void responder(httplib::Response& res, const RespostaPronta& r) {
  res.status = r.status;
  for (auto& [k, v] : r.cabecalhos) res.set_header(k.c_str(), v);
  // A 204 with an empty body gets neither content nor a Content-Type; any other status sets both.
  if (!r.corpo.empty() || r.status != 204) res.set_content(r.corpo, r.tipo.c_str());
}

}  // namespace

Resultado<std::unique_ptr<ServicoContas>> ServicoContas::iniciar(OpcoesServico opcoes, Es& es, Relogio& relogio) {
  // Nothing that fails while starting (memory, above all) escapes as an exception.
  try {
    return iniciar_sem_excecao(std::move(opcoes), es, relogio);
  } catch (const std::exception& e) {
    return falha(std::string("o serviço de contas não pôde ser iniciado: ") + e.what());
  }
}

Resultado<std::unique_ptr<ServicoContas>> ServicoContas::iniciar_sem_excecao(OpcoesServico opcoes, Es& es, Relogio& relogio) {
  // libsodium is set up before the first hash, random token or key comparison.
  if (sodium_init() < 0) return falha("libsodium não pôde ser iniciada");
  // Every request's apikey is compared with this key, so an empty one is refused.
  if (opcoes.chave.empty()) return falha("informe a chave publicável");
  // Password and token hashes and the mailbox are the owner's alone: the folder is 0700 (made so, or
  // an older one of the user tightened) and holds nothing but plain files of the user; the database
  // file is created 0600 there before SQLite opens it (its journals take its mode).
  auto impl = std::make_unique<Impl>(std::move(opcoes), es, relogio);
  auto pasta = abrir_pasta_do_servico(es, impl->op.pasta);
  if (!pasta) return falha(pasta.erro());
  impl->pasta = *pasta;
  // Opened with O_CREAT so the file exists, with the mode abrir_arquivo_do_servico gives it,
  // before SQLite opens it; the descriptor is closed right away.
  auto banco = abrir_arquivo_do_servico(es, impl->pasta, impl->op.pasta, "contas.sqlite", O_RDWR | O_CREAT);
  if (!banco) return falha(banco.erro());
  (void)es.fechar(*banco);
  // SQLite opens the database and its journals in the folder checked, through its descriptor.
  auto segundos = [i = impl.get()] { return i->agora(); };
  auto dados = DadosContas::abrir(impl->pasta, "contas.sqlite", segundos, impl->op.validade_acesso);
  if (!dados) return falha(dados.erro());
  impl->dados = std::move(*dados);
  impl->correio = std::make_unique<Correio>(impl->es, impl->pasta, impl->op.pasta, "caixa-postal.txt", impl->op.saida);
  // Made with the same hasher and limits as real hashes, so checking against it takes as long as
  // checking a real one.
  auto falso = impl->hash(token_aleatorio());
  if (!std::holds_alternative<std::string>(falso)) return falha("libsodium não gerou o hash de referência");
  impl->hash_falso = std::get<std::string>(falso);

  Impl* i = impl.get();
  Servidor& s = impl->servidor;
  s.set_payload_max_length(kMaximoCorpo);
  // Only requests addressed to this service by name.
  s.set_pre_routing_handler([i](const httplib::Request& req, httplib::Response& res) {
    // Exactly one Host header, naming a loopback name with this service's port; porta is read at
    // each request because the real port is known only after the door opens.
    if (req.get_header_value_count("Host") == 1 && host_aceito(req.get_header_value("Host"), i->porta))
      return httplib::Server::HandlerResponse::Unhandled;
    responder(res, erro_auth(403, "host_not_allowed", "Host not allowed"));
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every method and path reaches one handler with the body read.
  auto servir = [i](const httplib::Request& req, std::string corpo, httplib::Response& res) {
    PedidoRecebido p;
    p.metodo = req.method;
    p.alvo = req.target;
    // Names lower-cased so lookups such as "apikey" and "authorization" match any case; a repeated
    // header keeps its last value.
    for (auto& [k, v] : req.headers) p.cabecalhos[minusculas(k)] = v;
    p.corpo = std::move(corpo);
    p.cliente = req.remote_addr;
    p.porta_cliente = req.remote_port;
    std::optional<RespostaPronta> r;
    // interceptar, when set, may answer a request before the service does.
    if (i->op.interceptar) r = i->op.interceptar(p);
    if (!r) {
      try {
        // req.path is the path without the query; p.alvo keeps the whole target for consulta_de.
        r = i->atender(p, req.path);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[contas-local] falha ao atender %s: %s\n", p.metodo.c_str(), e.what());
        r = erro_auth(500, "unexpected_failure", "Falha interna do serviço de contas.");
      }
    }
    responder(res, *r);
  };
  // The door already bounded the body as it arrived; what the library decodes from it (a
  // compressed body) is counted again here, and reading stops at the cap.
  auto com_corpo = [servir](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& leitor) {
    std::string corpo;
    bool grande = false;
    bool lido = leitor([&](const char* d, std::size_t n) {
      // Reading stops at the cap: 1 MiB already kept plus one more byte ends it with 413.
      if (corpo.size() + n > kMaximoCorpo) {
        grande = true;
        return false;
      }
      corpo.append(d, n);
      return true;
    });
    // A 413 already on the response gets the same too-large reply.
    if (grande || res.status == 413)
      return responder(res, erro_auth(413, "request_too_large", "Request body larger than 1 MB"));
    if (!lido) return responder(res, erro_auth(400, "bad_request", "Could not read the request body"));
    servir(req, std::move(corpo), res);
  };
  // GET carries no body; every method ends in servir.
  s.Get(".*", [servir](const httplib::Request& req, httplib::Response& res) { servir(req, {}, res); });
  s.Post(".*", com_corpo).Put(".*", com_corpo).Patch(".*", com_corpo).Delete(".*", com_corpo);

  LimitesDaEntrada limites;
  limites.corpo = kMaximoCorpo;
  limites.prazo = impl->op.prazo_do_pedido;
  limites.espera_de_leitura = limites.espera_de_escrita = impl->op.espera_de_leitura;
  // At least one worker, whatever the options say.
  limites.trabalhadores = static_cast<std::size_t>(std::max(impl->op.trabalhadores, 1));
  // Set to the asked port before the door opens, so requests that arrive at once have a port to
  // check; replaced by the door's own port after.
  impl->porta = impl->op.porta;
  auto entrada = Entrada::abrir(
      impl->op.host, impl->op.porta, limites, [i](const PedidoLido& p) { return i->servidor.servir(p); },
      [](int status, const std::string& codigo, const std::string& mensagem) { return erro_auth(status, codigo, mensagem).corpo; });
  if (!entrada) return falha(entrada.erro());
  impl->entrada = std::move(*entrada);
  // From here url() and the Host check use the port the door actually listens on.
  impl->porta = impl->entrada->porta();
  return std::unique_ptr<ServicoContas>(new ServicoContas(std::move(impl)));
}

}  // namespace zelt::contas_local
