#include "conta/retorno_local.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "conta/texto.hpp"
#include "plataforma/es.hpp"

namespace zelt {

namespace {

using Cronometro = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaximoPedido = 8192;
constexpr auto kLeitura = std::chrono::seconds(5);
constexpr int kIntervaloMs = 150;

std::string pagina_com(std::string_view texto) {
  std::string corpo =
      "<!doctype html><meta charset=utf-8><title>zelt.studio</title><body style="
      "\"font:16px -apple-system,sans-serif;padding:48px;color:#111\"><p><b>zelt.</b>studio</p><p>";
  for (char c : texto) {
    if (c == '<') corpo += "&lt;";
    else if (c == '>') corpo += "&gt;";
    else if (c == '&') corpo += "&amp;";
    else corpo += c;
  }
  corpo += "</p>";
  return resposta_html(corpo);
}

std::string pagina_de_retorno(bool com_codigo) {
  return pagina_com(com_codigo ? "Pronto. Pode fechar esta janela e voltar ao zelt.studio."
                               : "O acesso não foi concluído. Volte ao zelt.studio e tente de novo.");
}

int ms_ate(Cronometro::time_point fim) {
  auto r = std::chrono::duration_cast<milliseconds>(fim - Cronometro::now()).count();
  return static_cast<int>(std::max<long long>(r, 0));
}

// One accepted connection, closed when it goes out of scope.
class Conexao {
 public:
  explicit Conexao(int fd) : fd_(fd) {}
  ~Conexao() { ::close(fd_); }
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  // Reads until the request line is complete (a browser may send it in several pieces), at most
  // 8192 bytes and 5 seconds in all. A failed read keeps what came before it.
  std::string ler_pedido() {
    std::string texto;
    char buf[kMaximoPedido];
    auto fim = Cronometro::now() + kLeitura;
    while (texto.size() < kMaximoPedido && texto.find('\n') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, ms_ate(fim));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      ssize_t n = ::recv(fd_, buf, kMaximoPedido - texto.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      texto.append(buf, static_cast<std::size_t>(n));
    }
    return texto;
  }

  // Writes the whole answer (a failure is ignored), then ends the connection gracefully: what the
  // browser sent beyond the request line is read and dropped, so that closing does not reset the
  // connection before the page arrives.
  void responder(std::string_view resposta) {
    while (!resposta.empty()) {
      ssize_t n = ::send(fd_, resposta.data(), resposta.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      resposta.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd_, SHUT_WR);
    char buf[4096];
    auto fim = Cronometro::now() + milliseconds(500);
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, std::min(ms_ate(fim), 100)) <= 0) break;
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) break;
    }
  }

 private:
  int fd_;
};

// The word after the method, or "/" when there is none.
std::string alvo_do_pedido(const std::string& texto) {
  auto espaco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  std::size_t i = 0;
  for (int palavra = 0; palavra < 2; ++palavra) {
    while (i < texto.size() && espaco(texto[i])) ++i;
    std::size_t inicio = i;
    while (i < texto.size() && !espaco(texto[i])) ++i;
    if (palavra == 1 && i > inicio) return texto.substr(inicio, i - inicio);
  }
  return "/";
}

}  // namespace

PortaLogin& PortaLogin::operator=(PortaLogin&& o) noexcept {
  if (this != &o) {
    fechar();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Resultado<int> PortaLogin::porta() const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return falha(texto_do_errno(errno));
  return static_cast<int>(ntohs(a.sin_port));
}

void PortaLogin::parar_de_escutar() const {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void PortaLogin::fechar() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Resultado<PortaLogin> abrir_porta_login() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return falha(texto_do_errno(errno));
  PortaLogin porta(fd);
  int um = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0)
    return falha(texto_do_errno(errno));
  return porta;
}

std::optional<std::string> consulta_do_alvo(std::string_view alvo) {
  alvo = alvo.substr(0, alvo.find('#'));
  std::size_t i = alvo.find('?');
  if (i == std::string_view::npos) return std::nullopt;
  return std::string(alvo.substr(i + 1));
}

std::optional<std::string> parametro_da_consulta(const std::optional<std::string>& consulta, std::string_view nome) {
  if (!consulta) return std::nullopt;
  std::string_view q = *consulta;
  while (!q.empty()) {
    std::size_t e = q.find('&');
    std::string_view par = q.substr(0, e);
    q = e == std::string_view::npos ? std::string_view() : q.substr(e + 1);
    if (par.empty()) continue;
    std::size_t igual = par.find('=');
    if (utf8_com_substituicao(decodificar_formulario(par.substr(0, igual))) != nome) continue;
    return utf8_com_substituicao(decodificar_formulario(igual == std::string_view::npos ? "" : par.substr(igual + 1)));
  }
  return std::nullopt;
}

std::string resposta_html(std::string_view pagina) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(pagina.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(pagina);
}

Resultado<FimDaEspera> servir_pedidos(PortaLogin& ouvinte, const OpcoesRetorno& op, const AtenderRetorno& atender) {
  auto agora = [&] { return op.relogio->agora_monotonico(); };
  auto substituido = [&] { return op.substituido != nullptr && op.substituido->load(); };
  int fd = ouvinte.fd();
  int modo = ::fcntl(fd, F_GETFL);
  if (modo < 0 || ::fcntl(fd, F_SETFL, modo | O_NONBLOCK) != 0) return falha(texto_do_errno(errno));
  const auto prazo = agora() + std::chrono::seconds(op.limite);

  for (;;) {
    if (substituido()) return FimDaEspera::substituida;
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      int e = errno;
      if (e == EINTR || e == ECONNABORTED) continue;
      if (e != EAGAIN && e != EWOULDBLOCK) {
        // A listener stopped for a newer link fails here.
        if (substituido()) return FimDaEspera::substituida;
        return falha(texto_do_errno(e));
      }
      auto t = agora();
      if (t >= prazo) return FimDaEspera::prazo_esgotado;
      // Wakes for a connection, for a stopped listener, or at the next look at the clock.
      auto resta = std::chrono::duration_cast<milliseconds>(prazo - t).count();
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(std::clamp<long long>(resta, 1, kIntervaloMs)));
      continue;
    }

    Conexao conexao(c);
    std::string alvo = alvo_do_pedido(utf8_com_substituicao(conexao.ler_pedido()));
    Atendimento a = atender(consulta_do_alvo(alvo));
    conexao.responder(a.resposta);
    if (a.encerra) return FimDaEspera::atendida;
  }
}

ResultadoConta<std::string> servir_retorno(PortaLogin& ouvinte, const OpcoesRetorno& op, const ConcluirRetorno& concluir) {
  std::optional<ErroConta> recusa;
  std::string codigo_recebido;
  auto fim = servir_pedidos(ouvinte, op, [&](const std::optional<std::string>& consulta) -> Atendimento {
    auto codigo = parametro_da_consulta(consulta, "code");
    auto erro = parametro_da_consulta(consulta, "error");
    // A browser's extra requests (the site icon) and anything else: the wait goes on.
    if (!codigo && !erro) return {std::string(kRespostaNaoEncontrado), false};
    std::string pagina = pagina_de_retorno(codigo.has_value());
    if (erro) {
      // The backend sends an e-mail link that expired or was already opened back with an error of
      // its own; the person must ask for a new link, not look for a refusal.
      if (parametro_da_consulta(consulta, "error_code") == std::optional<std::string>("otp_expired"))
        recusa = ErroConta::cancelado(kLinkExpirado);
      else
        recusa = ErroConta::cancelado(*erro == "access_denied" ? "Acesso recusado no navegador."
                                                                : "O provedor não autorizou o acesso. Tente de novo.");
    } else if (auto falhou = concluir ? concluir(*codigo) : std::nullopt) {
      // The page says what the program says: it never reads "Pronto" for a code that let nobody in.
      pagina = pagina_com("O acesso não foi concluído. " + texto_do_erro(*falhou));
      recusa = std::move(*falhou);
    } else {
      codigo_recebido = std::move(*codigo);
    }
    return {std::move(pagina), true};
  });
  if (!fim) return falha(ErroConta::servidor(fim.erro()));
  switch (*fim) {
    case FimDaEspera::substituida: return falha(ErroConta::cancelado(kNenhumLinkPendente));
    case FimDaEspera::prazo_esgotado:
      return falha(ErroConta::cancelado("O acesso não foi concluído em " + std::to_string(op.limite / 60) +
                                        " minutos. Tente de novo."));
    case FimDaEspera::atendida: break;
  }
  if (recusa) return falha(std::move(*recusa));
  return codigo_recebido;
}

}  // namespace zelt
