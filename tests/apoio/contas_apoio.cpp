/*
 * Test helpers around the accounts service: a local service whose requests can be scripted, a JSON
 * client and a raw-socket client, link and code extraction from the service's mailbox, a port
 * nobody serves, and an account with its own clocks. `ServicoDeTeste` installs `interceptar` as
 * the service's hook. Every request is recorded there, and the first script entry whose prefix
 * starts the target decides the reply. Requests the hook resends carry a marker header and pass
 * through untouched.
 */
#include "apoio/contas_apoio.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <regex>
#include <thread>
#include <stdexcept>

#include "apoio/pasta_temp.hpp"
#include "comandos/tabela.hpp"
#include "conta/cliente.hpp"
#include "conta/sessao.hpp"
#include "conta/texto.hpp"

namespace zelt::teste {

using contas_local::PedidoRecebido;
using contas_local::RespostaPronta;

ServicoDeTeste::ServicoDeTeste(std::filesystem::path pasta, contas_local::OpcoesGoogle google,
                               std::function<void(contas_local::OpcoesServico&)> ajustar)
    : pasta_(std::move(pasta)), google_(std::move(google)), ajustar_(std::move(ajustar)) {
  // When no HTTP layer was given, this object's own layer is used.
  if (google_.camada == nullptr) google_.camada = &http_;
  iniciar();
}

ServicoDeTeste::~ServicoDeTeste() { parar(); }

void ServicoDeTeste::iniciar() {
  {
    std::lock_guard lk(mu_);
    parando_ = false;
  }
  contas_local::OpcoesServico op;
  op.pasta = pasta_.string();
  op.chave = kChaveDeTeste;
  op.hash_rapido = true;
  op.piso_dos_envios = std::chrono::milliseconds(0);
  op.saida = nullptr;
  op.google = google_;
  // Every request reaches `interceptar` first; a `nullopt` result leaves the request to the
  // service.
  op.interceptar = [this](const PedidoRecebido& p) { return interceptar(p); };
  // `ajustar` runs after the defaults, so it can override any of them, the hook included.
  if (ajustar_) ajustar_(op);
  // The service's wall clock is `agora()` plus `adiantado_` seconds, so a test can move time
  // forward between requests.
  relogio_.parede = [this] { return Instante(std::chrono::seconds(agora() + adiantado_.load())); };
  auto s = contas_local::ServicoContas::iniciar(std::move(op), *es_do_sistema(), relogio_);
  if (!s) throw std::runtime_error("serviço de contas: " + s.erro());
  servico_ = std::move(*s);
}

// Held requests are released before the service stops, so no handler is left waiting on `solta_`.
void ServicoDeTeste::parar() {
  {
    std::lock_guard lk(mu_);
    parando_ = true;
  }
  solta_.notify_all();
  if (servico_) servico_->parar();
}

// The old service is destroyed before the new one starts. The script and the recorded requests are
// kept, and `parando_` is cleared again so `travar` holds requests anew.
void ServicoDeTeste::reiniciar() {
  parar();
  servico_.reset();
  iniciar();
}

std::string ServicoDeTeste::url() const { return servico_->url(); }

// `vezes` counts matches. The entry is removed once it reaches zero, so with `vezes` 1 the next
// matching request falls through to a later entry or to the service.
void ServicoDeTeste::programar(const std::string& prefixo, Programacao p, int vezes) {
  std::lock_guard lk(mu_);
  script_.push_back({prefixo, std::move(p), vezes});
}

namespace {
constexpr const char* kReenviado = "x-teste-reenviado";
}  // namespace

std::optional<RespostaPronta> ServicoDeTeste::interceptar(const PedidoRecebido& p) {
  // Resent requests are neither recorded nor scripted; the service itself answers them.
  if (p.cabecalhos.count(kReenviado) != 0) return std::nullopt;
  std::unique_lock lk(mu_);
  pedidos_.push_back(p);
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    if (!p.alvo.starts_with(it->prefixo)) continue;
    // The entry is copied first because `erase` invalidates `it`.
    Programacao prog = it->p;
    if (--it->vezes <= 0) script_.erase(it);
    if (prog.perder_resposta) {
      // The same request again, served by the service itself; its reply goes nowhere.
      lk.unlock();
      // The lock stays released during the resend, because the resent request enters `interceptar`
      // again and takes `mu_`.
      httplib::Client c(url());
      httplib::Headers h{{kReenviado, "1"}};
      // Host and the body headers are left out; `Post` sets its own, and the content type is
      // passed separately.
      for (auto& [k, v] : p.cabecalhos)
        if (k != "host" && k != "content-length" && k != "content-type") h.emplace(k, v);
      auto tipo = p.cabecalhos.find("content-type");
      (void)c.Post(p.alvo, h, p.corpo, tipo == p.cabecalhos.end() ? "application/json" : tipo->second.c_str());
      lk.lock();
      // The original caller gets nothing until the test stops, then a 503.
      solta_.wait(lk, [this] { return parando_; });
      return RespostaPronta{503, "", "text/plain", {}};
    }
    if (prog.travar) {
      solta_.wait(lk, [this] { return parando_; });
      return RespostaPronta{503, "", "text/plain", {}};
    }
    // The lock is released before the hook and the delay, so other requests and the test's own
    // calls go on meanwhile.
    lk.unlock();
    if (prog.antes) prog.antes();
    if (prog.atraso.count() > 0) std::this_thread::sleep_for(prog.atraso);
    return prog.resposta;
  }
  return std::nullopt;
}

std::vector<PedidoRecebido> ServicoDeTeste::pedidos() const {
  std::lock_guard lk(mu_);
  return pedidos_;
}

std::size_t ServicoDeTeste::contar(const std::string& prefixo) const {
  std::lock_guard lk(mu_);
  std::size_t n = 0;
  for (auto& p : pedidos_)
    if (p.alvo.starts_with(prefixo)) ++n;
  return n;
}

void ServicoDeTeste::limpar_pedidos() {
  std::lock_guard lk(mu_);
  pedidos_.clear();
}

std::string ServicoDeTeste::caixa_postal() const { return ler_arquivo(servico_->caixa_postal()); }

// Signs up, reads the six-digit code from the mailbox and verifies it, returning the new user's
// id. Each failing step throws.
std::string ServicoDeTeste::criar_usuario(const std::string& email, const std::string& senha, const std::string& nome) {
  auto c = cliente_backend(http_, config());
  if (!c) throw std::runtime_error("cliente");
  auto u = requisicao_auth(*c, "POST", "/signup", json{{"email", email}, {"password", senha}, {"data", {{"nome", nome}}}});
  if (!u || !u->is_object()) throw std::runtime_error("cadastro de " + email);
  std::string codigo = ultimo_codigo(email, "signup");
  if (codigo.empty()) throw std::runtime_error("nenhum código para " + email);
  auto v = requisicao_auth(*c, "POST", "/verify", json{{"email", email}, {"token", codigo}, {"type", "signup"}});
  if (!v) throw std::runtime_error("confirmação de " + email + ": " + v.erro().texto);
  return (*v)["user"]["id"].get<std::string>();
}

std::string ServicoDeTeste::ultimo_link(const std::string& tipo) const {
  std::string caixa = caixa_postal();
  std::regex re("Ou abra este link neste computador: (http://\\S+type=" + tipo + ")");
  std::string link;
  // Only the last match is kept: the newest link of that type.
  for (std::sregex_iterator it(caixa.begin(), caixa.end(), re), fim; it != fim; ++it) link = (*it)[1];
  return link;
}

std::string ServicoDeTeste::ultimo_codigo(const std::string& email, const std::string& tipo) const {
  std::string caixa = caixa_postal();
  std::string rotulo = tipo == "signup" ? "Código de confirmação: " : "Código para redefinir a senha: ";
  std::regex re("Para: " + email + "\\nAssunto: [^\\n]*\\n" + rotulo + "(\\d{6})");
  std::string codigo;
  // The last code for this address wins, so a repeated sign-up yields the newer code.
  for (std::sregex_iterator it(caixa.begin(), caixa.end(), re), fim; it != fim; ++it) codigo = (*it)[1];
  return codigo;
}

RespostaDoServico ClienteDoServico::enviar(const std::string& metodo, const std::string& alvo, const json* corpo,
                                           const std::string& token) const {
  // A failed connection returns an empty response. Any method other than GET, PATCH or PUT is sent
  // as POST.
  httplib::Client c(url);
  if (!origem.empty())
    c.set_socket_options([o = origem](int fd) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // A request that could not come from there comes from the system's choice, and the service
      // then sees 127.0.0.1: the tests that rely on the address check what the service saw.
      if (::inet_pton(AF_INET, o.c_str(), &a.sin_addr) == 1) (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    });
  httplib::Headers h;
  if (!chave.empty()) h.emplace("apikey", chave);
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  h.emplace("Prefer", "return=representation");
  std::string texto = corpo ? corpo->dump() : "";
  httplib::Result r = metodo == "GET"    ? c.Get(alvo, h)
                      : metodo == "PATCH" ? c.Patch(alvo, h, texto, "application/json")
                      : metodo == "PUT"   ? c.Put(alvo, h, texto, "application/json")
                                          : c.Post(alvo, h, texto, "application/json");
  if (!r) return {};
  RespostaDoServico out{r->status, json::parse(r->body, nullptr, false), r->get_header_value("Location"),
                        r->get_header_value("Retry-After")};
  // A body that is not JSON becomes null.
  if (out.corpo.is_discarded()) out.corpo = nullptr;
  return out;
}

int RespostaBruta::status() const {
  std::smatch m;
  // Returns 0 when the bytes do not start with an HTTP/1.0 or 1.1 status line.
  if (!std::regex_search(bytes, m, std::regex("^HTTP/1\\.[01] (\\d{3})"))) return 0;
  return std::stoi(m[1]);
}

std::string RespostaBruta::cabecalho(const std::string& nome) const {
  // Only the header part up to the blank line is searched; when no blank line arrived, all bytes
  // are searched. The match ignores case and returns the first occurrence.
  std::string fim_cabecalhos = bytes.substr(0, bytes.find("\r\n\r\n"));
  std::smatch m;
  if (!std::regex_search(fim_cabecalhos, m, std::regex("\r\n" + nome + ": ([^\r]*)", std::regex::icase))) return {};
  return m[1];
}

// Sends the pieces with `pausa` between them, so a test can split a request mid-header. It then
// reads until the peer closes, nothing arrives in time, or 10 s in total pass. `conectou` tells a
// refused connection from an empty answer.
RespostaBruta pedir_bruto(int porta, const std::vector<std::string>& pedacos, std::chrono::milliseconds pausa,
                          bool fechar_envio) {
  const auto limite = std::chrono::seconds(10);
  RespostaBruta r;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return r;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(porta));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return r;
  }
  r.conectou = true;
  int um = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
  for (std::size_t i = 0; i < pedacos.size(); ++i) {
    if (i > 0 && pausa.count() > 0) std::this_thread::sleep_for(pausa);
    (void)::send(fd, pedacos[i].data(), pedacos[i].size(), MSG_NOSIGNAL);
  }
  // The half-close tells the server no more request bytes follow, while its reply can still be
  // read.
  if (fechar_envio) ::shutdown(fd, SHUT_WR);
  auto fim = std::chrono::steady_clock::now() + limite;
  char buf[4096];
  for (;;) {
    // The remaining time is recomputed each round, so a slow trickle still ends at the 10 s
    // deadline.
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (resta <= 0 || ::poll(&p, 1, static_cast<int>(resta)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

namespace {

// "http://127.0.0.1:{port}{target}" → port and target.
std::pair<int, std::string> porta_e_alvo(const std::string& url) {
  std::smatch m;
  if (!std::regex_match(url, m, std::regex("http://127\\.0\\.0\\.1:(\\d+)(/\\S*)")))
    throw std::runtime_error("endereço fora deste computador: " + url);
  return {std::stoi(m[1]), m[2]};
}

RespostaBruta get(const std::string& url) {
  auto [porta, alvo] = porta_e_alvo(url);
  // `Connection: close` makes the server end the connection after replying, which ends the read
  // loop.
  return pedir_bruto(porta, {"GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) +
                                 "\r\nUser-Agent: navegador-de-teste\r\nConnection: close\r\n\r\n"});
}

}  // namespace

RespostaBruta abrir_link(const std::string& link) {
  RespostaBruta r = get(link);
  if (r.status() == 303 || r.status() == 302) return get(r.cabecalho("Location"));
  return r;
}

int porta_do_retorno(const std::string& alvo) {
  // The target is form-decoded first, so an encoded `redirect_to` is still found.
  std::string texto = decodificar_formulario(alvo);
  std::smatch m;
  if (!std::regex_search(texto, m, std::regex("redirect_to=http://127\\.0\\.0\\.1:(\\d+)/auth/retorno")))
    throw std::runtime_error("sem endereço de retorno: " + alvo);
  return std::stoi(m[1]);
}

// Takes a free loopback port and holds it until destruction. Without `escutar`, connections are
// refused; with it they queue but are never accepted.
PortaFechada::PortaFechada(bool escutar) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0 || (escutar && ::listen(fd_, 8) != 0))
    throw std::runtime_error("porta fechada");
  porta_ = ntohs(a.sin_port);
}

PortaFechada::~PortaFechada() {
  if (fd_ >= 0) ::close(fd_);
}

ContaDeTeste::ContaDeTeste(const ConfigBackend& config, long total_ms, AcessoGoogle google) {
  DependenciasConta d;
  d.config = config;
  d.http.conectar_ms = 2000;
  d.http.total_ms = total_ms;
  d.chaveiro = &chaveiro_com_cache;
  // The account's wall clock reads `relogio` as seconds.
  auto segundos = [this] { return relogio.load(); };
  auto monotonico = [this] {
    // `fetch_add` returns the value before the add, so with a step of 5, successive readings run
    // 0, 5 and 10 s ahead of steady time.
    auto s = monotonico_adiantado.fetch_add(passo_monotonico.load());
    return std::chrono::steady_clock::now() + std::chrono::seconds(s);
  };
  relogio_da_conta.parede = [segundos] { return Instante(std::chrono::seconds(segundos())); };
  relogio_da_conta.monotonico = monotonico;
  this->google = std::move(google);
  // Only unset parts of the Google access are filled, with this account's keyring, clock, file
  // system and HTTP layer.
  if (this->google.chaveiro == nullptr) this->google.chaveiro = d.chaveiro;
  if (this->google.relogio == nullptr) this->google.relogio = &relogio_da_conta;
  if (this->google.es == nullptr) this->google.es = es_do_sistema().get();
  if (this->google.camada == nullptr) this->google.camada = &http;
  conta = std::make_shared<Conta>(http, std::move(d), relogio_da_conta);
}

void ComandosDaConta::SetUp() {
  // Each test gets fresh app state on the shared environment, with this fixture's base folder,
  // account and Google access, driven by a shell without a window.
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_base = base.str();
  estado->conta = c->conta;
  estado->servicos.google = c->google;
  shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
}

}  // namespace zelt::teste
