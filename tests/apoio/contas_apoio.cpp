#include "apoio/contas_apoio.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <stdexcept>

#include "apoio/pasta_temp.hpp"
#include "conta/cliente.hpp"

namespace zelt::teste {

using contas_local::PedidoRecebido;
using contas_local::RespostaPronta;

ServicoDeTeste::ServicoDeTeste(std::filesystem::path pasta) : pasta_(std::move(pasta)) { iniciar(); }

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
  op.saida = nullptr;
  op.interceptar = [this](const PedidoRecebido& p) { return interceptar(p); };
  auto s = contas_local::ServicoContas::iniciar(std::move(op));
  if (!s) throw std::runtime_error("serviço de contas: " + s.erro());
  servico_ = std::move(*s);
}

void ServicoDeTeste::parar() {
  {
    std::lock_guard lk(mu_);
    parando_ = true;
  }
  solta_.notify_all();
  if (servico_) servico_->parar();
}

void ServicoDeTeste::reiniciar() {
  parar();
  servico_.reset();
  iniciar();
}

std::string ServicoDeTeste::url() const { return servico_->url(); }

void ServicoDeTeste::programar(const std::string& prefixo, Programacao p, int vezes) {
  std::lock_guard lk(mu_);
  script_.push_back({prefixo, std::move(p), vezes});
}

std::optional<RespostaPronta> ServicoDeTeste::interceptar(const PedidoRecebido& p) {
  std::unique_lock lk(mu_);
  pedidos_.push_back(p);
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    if (!p.alvo.starts_with(it->prefixo)) continue;
    Programacao prog = it->p;
    if (--it->vezes <= 0) script_.erase(it);
    if (prog.travar) {
      solta_.wait(lk, [this] { return parando_; });
      return RespostaPronta{503, "", "text/plain", {}};
    }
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

std::string ServicoDeTeste::criar_usuario(const std::string& email, const std::string& senha, const std::string& nome) {
  auto c = cliente_backend(config());
  if (!c) throw std::runtime_error("cliente");
  auto u = requisicao_auth(*c, "POST", "/signup", json{{"email", email}, {"password", senha}, {"data", {{"nome", nome}}}});
  if (!u || !u->is_object()) throw std::runtime_error("cadastro de " + email);
  // The latest code sent to that address.
  std::string texto = caixa_postal();
  std::regex re("Para: " + email + "\\nAssunto: [^\\n]*\\nCódigo de confirmação: (\\d{6})");
  std::string codigo;
  for (std::sregex_iterator it(texto.begin(), texto.end(), re), fim; it != fim; ++it) codigo = (*it)[1];
  if (codigo.empty()) throw std::runtime_error("nenhum código para " + email);
  auto v = requisicao_auth(*c, "POST", "/verify", json{{"email", email}, {"token", codigo}, {"type", "signup"}});
  if (!v) throw std::runtime_error("confirmação de " + email + ": " + v.erro().texto);
  return (*v)["user"]["id"].get<std::string>();
}

PortaFechada::PortaFechada() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("porta fechada");
  porta_ = ntohs(a.sin_port);
}

PortaFechada::~PortaFechada() {
  if (fd_ >= 0) ::close(fd_);
}

ContaDeTeste::ContaDeTeste(const ConfigBackend& config, long total_ms) {
  DependenciasConta d;
  d.config = config;
  d.http.conectar_ms = 2000;
  d.http.total_ms = total_ms;
  d.cofre = &cofre;
  d.relogio = [this] { return relogio.load(); };
  conta = std::make_shared<Conta>(std::move(d));
}

}  // namespace zelt::teste
