// The account client and a loopback backend port held by someone else: a listener of another user
// (a child process that dropped to an unprivileged user) gets no connection and no byte from any
// path of the account; a listener of this user is served as before. Also the kernel's socket tables
// as read, and the check the HTTP layer makes on a connection before anything is written to it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apoio/contas_apoio.hpp"
#include "conta/cadastro.hpp"
#include "conta/cliente.hpp"
#include "conta/entrada.hpp"
#include "conta/links.hpp"
#include "conta/porta_do_backend.hpp"
#include "conta/workspaces.hpp"
#include "plataforma/sockets_tcp.hpp"

namespace zelt {
namespace {

using teste::ContaDeTeste;
using teste::kChaveDeTeste;

constexpr uid_t kNinguem = 65534;

// A listener in a child process, created by `uid` (or by this process's user) at `porta` (0: a free
// one), IPv6 only when `so_ipv6`: it accepts every connection, counts connections and bytes, and
// answers each request head with 200 "{}" on a connection kept open. The child makes only system
// calls: it is a fork of a process with threads.
class Ouvinte {
 public:
  Ouvinte(const char* endereco, std::optional<uid_t> uid, int porta = 0, bool so_ipv6 = false) {
    int controle[2], relato[2];
    if (pipe(controle) != 0 || pipe(relato) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(controle[1]);
      close(relato[0]);
      servir(endereco, uid, porta, so_ipv6, controle[0], relato[1]);
    }
    close(controle[0]);
    close(relato[1]);
    controle_ = controle[1];
    relato_ = relato[0];
    std::int32_t p = -1;
    if (read(relato_, &p, sizeof p) == sizeof p) porta_ = p;
  }
  ~Ouvinte() { terminar(); }

  // The port, or 0 when the child could not listen at that address.
  int porta() const { return porta_ > 0 ? porta_ : 0; }

  struct Relato {
    std::uint64_t conexoes = 0, bytes = 0;
  };
  // Ends the child and tells what reached it.
  Relato terminar() {
    if (pid_ <= 0) return relato_final_;
    close(controle_);
    std::uint64_t v[2] = {0, 0};
    pollfd p{relato_, POLLIN, 0};
    if (poll(&p, 1, 10000) == 1 && read(relato_, v, sizeof v) == sizeof v) relato_final_ = {v[0], v[1]};
    else ADD_FAILURE() << "o ouvinte não relatou o que recebeu";
    kill(pid_, SIGKILL);
    close(relato_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return relato_final_;
  }

 private:
  [[noreturn]] static void servir(const char* endereco, std::optional<uid_t> uid, int porta_pedida, bool so_ipv6,
                                  int controle, int relato) {
    auto sair = [&](std::int32_t porta) {
      (void)!write(relato, &porta, sizeof porta);
      _exit(1);
    };
    // The socket is the user's who creates it: drop first.
    if (uid && (setgroups(0, nullptr) != 0 || setgid(*uid) != 0 || setuid(*uid) != 0)) sair(-1);
    sockaddr_storage a{};
    socklen_t n = 0;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (inet_pton(AF_INET, endereco, &a4->sin_addr) == 1) {
      a4->sin_family = AF_INET;
      a4->sin_port = htons(static_cast<std::uint16_t>(porta_pedida));
      n = sizeof *a4;
    } else if (inet_pton(AF_INET6, endereco, &a6->sin6_addr) == 1) {
      a6->sin6_family = AF_INET6;
      a6->sin6_port = htons(static_cast<std::uint16_t>(porta_pedida));
      n = sizeof *a6;
    } else {
      sair(-1);
    }
    int s = socket(a.ss_family, SOCK_STREAM, 0);
    int v6 = so_ipv6 ? 1 : 0;
    if (s < 0 || (a.ss_family == AF_INET6 && setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &v6, sizeof v6) != 0) ||
        bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(s, 16) != 0)
      sair(-1);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    std::int32_t porta = ntohs(a.ss_family == AF_INET ? a4->sin_port : a6->sin6_port);
    (void)!write(relato, &porta, sizeof porta);

    std::uint64_t conexoes = 0, bytes = 0;
    int c = -1;
    char fim[4] = {};  // the last four bytes read on the connection, to find the end of a head
    for (;;) {
      pollfd p[3] = {{controle, POLLIN, 0}, {s, POLLIN, 0}, {c, POLLIN, 0}};
      if (poll(p, c >= 0 ? 3 : 2, -1) < 0) continue;
      if (p[0].revents != 0) break;
      if (p[1].revents & POLLIN) {
        int nova = accept(s, nullptr, nullptr);
        if (nova >= 0) {
          ++conexoes;
          if (c >= 0) close(c);
          c = nova;
          std::memset(fim, 0, sizeof fim);
        }
      }
      if (c >= 0 && p[2].revents != 0) {
        char b[4096];
        ssize_t r = read(c, b, sizeof b);
        if (r <= 0) {
          close(c);
          c = -1;
          continue;
        }
        bytes += static_cast<std::uint64_t>(r);
        for (ssize_t i = 0; i < r; ++i) {
          std::memmove(fim, fim + 1, 3);
          fim[3] = b[i];
          if (std::memcmp(fim, "\r\n\r\n", 4) == 0) {
            static const char kResposta[] =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
            (void)!write(c, kResposta, sizeof kResposta - 1);
          }
        }
      }
    }
    // What arrived before the end was asked for but was not served yet counts too.
    auto drenar = [&](int fd) {
      char b[4096];
      ssize_t r;
      while ((r = recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0) bytes += static_cast<std::uint64_t>(r);
    };
    if (c >= 0) drenar(c);
    fcntl(s, F_SETFL, O_NONBLOCK);
    for (int nova; (nova = accept(s, nullptr, nullptr)) >= 0;) {
      ++conexoes;
      drenar(nova);
    }
    std::uint64_t v[2] = {conexoes, bytes};
    (void)!write(relato, v, sizeof v);
    _exit(0);
  }

  pid_t pid_ = -1;
  int controle_ = -1, relato_ = -1;
  int porta_ = -1;
  Relato relato_final_;
};

std::string url(const std::string& host, int porta) { return "http://" + host + ":" + std::to_string(porta); }

ConfigBackend config(const std::string& u) { return ConfigBackend{u, kChaveDeTeste, "teste"}; }

const char* kAlheio = "Outro usuário deste computador ocupa a porta do serviço de contas (";
const char* kFimAlheio = "). Por segurança, nada foi enviado. Peça ao administrador do computador que libere a porta e tente de novo.";

#define PRECISA_DE_ROOT()                                                                                  \
  if (::geteuid() != 0) GTEST_SKIP() << "um ouvinte de outro usuário precisa de root para trocar de usuário"

TEST(SocketsTcp, LeAsTabelasComoOKernelImprime) {
  // 127.0.0.1:8080 listening (uid 1000), a connection 127.0.0.1:40000 -> 127.0.0.1:8080 (uid 0), a
  // malformed row; then [::1]:54320 and [::ffff:127.0.0.1]:443 listening.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
      "   1: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 77 1 0 20 4 30 10 -1\n"
      "   2: lixo\n";
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:D430 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000 65534        0 99 1 0 100 0 0 10 0\n"
      "   1: 0000000000000000FFFF00000100007F:01BB 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000    12        0 98 1 0 100 0 0 10 0\n";
  if (std::uint16_t teste = 1; *reinterpret_cast<unsigned char*>(&teste) != 1)
    GTEST_SKIP() << "as linhas de exemplo estão na ordem de um processador little-endian";

  auto t4 = ler_tabela_tcp(v4, false);
  ASSERT_EQ(t4.size(), 2u);
  EXPECT_EQ(texto_do_endereco(t4[0].local), "127.0.0.1");
  EXPECT_EQ(t4[0].porta_local, 8080);
  EXPECT_EQ(t4[0].estado, kTcpEscutando);
  EXPECT_EQ(t4[0].dono, 1000u);
  EXPECT_EQ(t4[0].inode, 4242u);
  EXPECT_EQ(t4[1].porta_local, 40000);
  EXPECT_EQ(t4[1].porta_remota, 8080);
  EXPECT_EQ(t4[1].estado, 1);
  auto t6 = ler_tabela_tcp(v6, true);
  ASSERT_EQ(t6.size(), 2u);
  EXPECT_EQ(texto_do_endereco(t6[0].local), "::1");
  EXPECT_EQ(t6[0].porta_local, 54320);
  EXPECT_EQ(t6[0].dono, 65534u);
  EXPECT_EQ(texto_do_endereco(t6[1].local), "::ffff:127.0.0.1");

  // Who could take a connection to an address and port.
  auto socket_em = [](const char* endereco, int porta, int estado = kTcpEscutando, std::optional<bool> so_ipv6 = {}) {
    SocketTcp s;
    s.local = *endereco_ip(endereco);
    s.porta_local = porta;
    s.estado = estado;
    s.so_ipv6 = so_ipv6;
    return s;
  };
  struct Caso {
    const char* nome;
    SocketTcp socket;
    const char* destino;
    bool recebe;
  };
  const Caso casos[] = {
      {"o mesmo endereço", socket_em("127.0.0.1", 80), "127.0.0.1", true},
      {"qualquer endereço IPv4", socket_em("0.0.0.0", 80), "127.0.0.1", true},
      {"qualquer endereço IPv6 (dupla pilha)", socket_em("::", 80, kTcpEscutando, false), "127.0.0.1", true},
      {"qualquer endereço IPv6, sem saber se só IPv6", socket_em("::", 80), "127.0.0.1", true},
      {"qualquer endereço IPv6, só IPv6", socket_em("::", 80, kTcpEscutando, true), "127.0.0.1", false},
      {"qualquer endereço IPv6, só IPv6, para ::1", socket_em("::", 80, kTcpEscutando, true), "::1", true},
      {"IPv4 mapeado", socket_em("::ffff:127.0.0.1", 80), "127.0.0.1", true},
      {"qualquer IPv4 mapeado", socket_em("::ffff:0.0.0.0", 80, kTcpEscutando, false), "127.0.0.1", true},
      {"outro IPv4 mapeado", socket_em("::ffff:127.0.0.2", 80), "127.0.0.1", false},
      {"::1", socket_em("::1", 80), "::1", true},
      {"qualquer endereço IPv6 para ::1", socket_em("::", 80), "::1", true},
      {"outra porta", socket_em("127.0.0.1", 81), "127.0.0.1", false},
      {"outro endereço de loopback", socket_em("127.0.0.2", 80), "127.0.0.1", false},
      {"conexão, não escuta", socket_em("127.0.0.1", 80, 1), "127.0.0.1", false},
      {"IPv4 qualquer não recebe IPv6", socket_em("0.0.0.0", 80), "::1", false},
      {"::1 não recebe IPv4", socket_em("::1", 80), "127.0.0.1", false},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    EXPECT_EQ(escutas_para({k.socket}, *endereco_ip(k.destino), 80).size(), k.recebe ? 1u : 0u);
  }
}

// Every listener another user may open where the account client would connect: nothing connects.
TEST(PortaDoBackend, OuvinteDeOutroUsuarioNaoRecebeNada) {
  PRECISA_DE_ROOT();
  struct Caso {
    const char* escuta;
    const char* host;  // as the backend address writes it
  };
  const Caso casos[] = {
      {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "127.0.0.1"}, {"::", "127.0.0.1"}, {"::ffff:0.0.0.0", "127.0.0.1"},
      {"::ffff:127.0.0.1", "127.0.0.1"}, {"127.0.0.1", "localhost"}, {"::1", "localhost"}, {"::1", "[::1]"},
  };
  CamadaHttp http;
  for (const Caso& k : casos) {
    SCOPED_TRACE(std::string(k.escuta) + " para " + k.host);
    Ouvinte o(k.escuta, kNinguem);
    if (o.porta() == 0) {
      std::printf("[ pulado   ] sem como escutar em %s aqui\n", k.escuta);
      continue;
    }
    const std::string onde = std::string(k.host) + ":" + std::to_string(o.porta());
    auto cliente = cliente_backend(http, config(url(k.host, o.porta())));
    ASSERT_TRUE(cliente);
    auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=password",
                             json{{"email", "ana@exemplo.com"}, {"password", "senha1234"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), ErroConta::servico_alheio(kAlheio + onde + kFimAlheio));
    EXPECT_EQ(codigo_do_erro(r.erro()), "servico_alheio");
    EXPECT_EQ(texto_do_erro(r.erro()), kAlheio + onde + kFimAlheio);
    auto visto = o.terminar();
    EXPECT_EQ(visto.conexoes, 0u);
    EXPECT_EQ(visto.bytes, 0u);
  }
}

// Each operation of the account refuses the same way and keeps what it holds: the stored session
// stays, the session check says the service is out of reach, and a request that was not sent is
// never reported as done.
TEST(PortaDoBackend, CadaCaminhoDaContaRecusaSemEnviar) {
  PRECISA_DE_ROOT();
  Ouvinte o("127.0.0.1", kNinguem);
  ASSERT_GT(o.porta(), 0);
  const ErroConta esperado =
      ErroConta::servico_alheio(kAlheio + ("127.0.0.1:" + std::to_string(o.porta())) + kFimAlheio);
  ContaDeTeste c(config(url("127.0.0.1", o.porta())), 3000);
  Conta& conta = *c.conta;
  Guardado guardado{"renovacao-guardada", Usuario{"u1", "ana@exemplo.com", std::nullopt, true}, c.relogio};
  ASSERT_TRUE(c.chaveiro.gravar(conta.servico(), "sessao", texto_do_guardado(guardado)));

  struct Caso {
    const char* nome;
    std::function<ResultadoConta<json>()> chamar;
  };
  const Caso casos[] = {
      {"entrar", [&] { return entrar(conta, "ana@exemplo.com", "senha1234"); }},
      {"cadastrar", [&] { return cadastrar(conta, "Ana", "Estúdio", "ana@exemplo.com", "senha1234"); }},
      {"reenviar o código", [&] { return reenviar_confirmacao(conta, "ana@exemplo.com"); }},
      {"confirmar com o código", [&] { return confirmar_cadastro(conta, "ana@exemplo.com", "123456"); }},
      {"pedir recuperação", [&] { return pedir_recuperacao(conta, "ana@exemplo.com"); }},
      {"redefinir a senha", [&] { return redefinir_senha(conta, "ana@exemplo.com", "123456", "outrasenha1"); }},
      {"renovar a sessão", [&]() -> ResultadoConta<json> {
         auto t = conta.token_de_acesso();
         if (!t) return falha(t.erro());
         return json(*t);
       }},
      {"renovar na situação", [&]() -> ResultadoConta<json> {
         auto r = conta.renovar(true);
         if (!r) return falha(r.erro());
         return json("renovada");
       }},
      {"voltar pelo link do e-mail", [&]() -> ResultadoConta<json> {
         auto link = preparar_link(conta, "signup");
         if (!link) return falha(link.erro());
         std::thread navegador([u = link->redirecionamento] { (void)teste::abrir_link(u + "?code=codigo-do-link"); });
         auto r = aguardar_link(conta);
         navegador.join();
         return r;
       }},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    auto r = k.chamar();
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.erro(), esperado);
    EXPECT_EQ(ler_guardado(*c.item())->renovacao, "renovacao-guardada");
  }
  json s = situacao(conta);
  EXPECT_EQ(s["estado"], "indisponivel");
  EXPECT_EQ(s["motivo"], texto_do_erro(esperado)) << "the page names the port's holder, not the network";
  EXPECT_EQ(ler_guardado(*c.item())->renovacao, "renovacao-guardada");

  // The REST service, with a valid access token in memory.
  SessaoConta sessao{"acesso", "renovacao", guardado.usuario, c.relogio + 3600};
  ASSERT_TRUE(conta.gravar_sessao(sessao));
  auto w = listar_workspaces(conta);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.erro(), esperado);

  auto visto = o.terminar();
  EXPECT_EQ(visto.conexoes, 0u);
  EXPECT_EQ(visto.bytes, 0u);
}

// A listener of this user in another process is the user's own service: served as before.
TEST(PortaDoBackend, OuvinteDoMesmoUsuarioRecebe) {
  for (const char* escuta : {"127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(escuta);
    Ouvinte o(escuta, std::nullopt);
    ASSERT_GT(o.porta(), 0);
    EXPECT_EQ(conferir_porta_do_backend(url("127.0.0.1", o.porta())), std::nullopt);
    CamadaHttp http;
    auto cliente = cliente_backend(http, config(url("127.0.0.1", o.porta())));
    ASSERT_TRUE(cliente);
    auto r = requisicao_auth(*cliente, "POST", "/token?grant_type=password",
                             json{{"email", "ana@exemplo.com"}, {"password", "senha1234"}});
    ASSERT_TRUE(r) << texto_do_erro(r.erro());
    EXPECT_EQ(*r, json::object());
    auto visto = o.terminar();
    EXPECT_EQ(visto.conexoes, 1u);
    EXPECT_GT(visto.bytes, 0u);
  }
}

TEST(PortaDoBackend, NadaEscutandoESemConexaoEHttpsNaoEConferido) {
  teste::PortaFechada fechada;
  EXPECT_EQ(conferir_porta_do_backend(fechada.url()), servico_local_parado(onde_do_backend(fechada.url())));
  EXPECT_EQ(conferir_porta_do_backend("https://contas.exemplo.com"), std::nullopt);
}

// The kernel's own tables, as read: an IPv6 listener says whether it takes IPv6 only.
TEST(SocketsTcp, DizQualOuvinteIpv6SoAceitaIpv6) {
  Ouvinte so6("::", std::nullopt, 0, true), duplo("::", std::nullopt, 0, false);
  ASSERT_GT(so6.porta(), 0);
  ASSERT_GT(duplo.porta(), 0);
  auto tabela = sockets_tcp();
  ASSERT_TRUE(tabela);
  std::optional<bool> visto_so6, visto_duplo;
  for (const SocketTcp& s : *tabela) {
    if (s.estado != kTcpEscutando || !s.local.v6) continue;
    if (s.porta_local == so6.porta()) visto_so6 = s.so_ipv6;
    if (s.porta_local == duplo.porta()) visto_duplo = s.so_ipv6;
    if (s.porta_local == so6.porta() || s.porta_local == duplo.porta()) {
      EXPECT_EQ(s.dono, ::geteuid());
    }
  }
  EXPECT_EQ(visto_so6, std::optional<bool>(true));
  EXPECT_EQ(visto_duplo, std::optional<bool>(false));
  EXPECT_EQ(escutas_para(*tabela, *endereco_ip("127.0.0.1"), so6.porta()).size(), 0u);
  EXPECT_EQ(escutas_para(*tabela, *endereco_ip("::1"), so6.porta()).size(), 1u);
  EXPECT_EQ(escutas_para(*tabela, *endereco_ip("127.0.0.1"), duplo.porta()).size(), 1u);
}

// Another user's IPv6-only listener at the port cannot take a connection to 127.0.0.1: with this
// user's service there, the account is served as before and the other listener gets nothing; with
// nothing of this user there, the account says there is no connection, not that another user took
// the port. A connection to [::1] it could take is refused.
TEST(PortaDoBackend, OuvinteSoIpv6DeOutroUsuarioNaoEhAlarme) {
  PRECISA_DE_ROOT();
  Ouvinte alheio("::", kNinguem, 0, true);
  ASSERT_GT(alheio.porta(), 0);
  const int porta = alheio.porta();
  CamadaHttp http;
  auto pedir = [&](const std::string& host) {
    auto cliente = cliente_backend(http, config(url(host, porta)));
    if (!cliente) return ResultadoConta<json>(falha(cliente.erro()));
    return requisicao_auth(*cliente, "POST", "/token?grant_type=password",
                           json{{"email", "ana@exemplo.com"}, {"password", "senha1234"}});
  };
  const ErroConta parado = servico_local_parado("127.0.0.1:" + std::to_string(porta));
  EXPECT_EQ(conferir_porta_do_backend(url("127.0.0.1", porta)), parado);
  auto sem_servico = pedir("127.0.0.1");
  ASSERT_FALSE(sem_servico);
  EXPECT_EQ(sem_servico.erro(), parado);
  auto v6 = pedir("[::1]");
  ASSERT_FALSE(v6);
  EXPECT_EQ(v6.erro(), ErroConta::servico_alheio(kAlheio + ("[::1]:" + std::to_string(porta)) + kFimAlheio));
  {
    Ouvinte nosso("127.0.0.1", std::nullopt, porta);
    ASSERT_EQ(nosso.porta(), porta);
    EXPECT_EQ(conferir_porta_do_backend(url("127.0.0.1", porta)), std::nullopt);
    auto r = pedir("127.0.0.1");
    ASSERT_TRUE(r) << texto_do_erro(r.erro());
    EXPECT_EQ(*r, json::object());
    EXPECT_EQ(nosso.terminar().conexoes, 1u);
  }
  auto visto = alheio.terminar();
  EXPECT_EQ(visto.conexoes, 0u);
  EXPECT_EQ(visto.bytes, 0u);
}

// The second check, on the connection made: the layer tells the address reached and writes nothing
// when it is refused, on a new connection or on one kept from an earlier request.
TEST(PortaDoBackend, ConexaoRecusadaAntesDeEnviarNaoRecebeNada) {
  Ouvinte o("127.0.0.1", std::nullopt);
  ASSERT_GT(o.porta(), 0);
  CamadaHttp http;
  auto canal = http.canal();
  ASSERT_TRUE(canal);
  std::vector<std::pair<std::string, int>> vistos;
  bool deixar = true;
  RequisicaoHttp r;
  r.url = url("127.0.0.1", o.porta()) + "/x";
  r.conectar_ms = 2000;
  r.total_ms = 5000;
  r.antes_de_enviar = [&](const std::string& ip, int porta) {
    vistos.emplace_back(ip, porta);
    return deixar;
  };
  EXPECT_EQ(canal->executar(r, 1024).status, 200);
  EXPECT_EQ(canal->executar(r, 1024).status, 200);  // on the same connection
  deixar = false;
  EXPECT_EQ(canal->executar(r, 1024).codigo, CURLE_ABORTED_BY_CALLBACK);
  ASSERT_EQ(vistos.size(), 3u);
  for (const auto& v : vistos) EXPECT_EQ(v, std::make_pair(std::string("127.0.0.1"), o.porta()));
  auto visto = o.terminar();
  EXPECT_EQ(visto.conexoes, 1u);

  // On a fresh connection to another user's listener, the check refuses with the address reached.
  if (::geteuid() != 0) GTEST_SKIP() << "um ouvinte de outro usuário precisa de root para trocar de usuário";
  Ouvinte alheio("127.0.0.1", kNinguem);
  ASSERT_GT(alheio.porta(), 0);
  EXPECT_EQ(conferir_ponta_do_backend("127.0.0.1", alheio.porta()),
            ErroConta::servico_alheio(kAlheio + ("127.0.0.1:" + std::to_string(alheio.porta())) + kFimAlheio));
  RequisicaoHttp q = r;
  q.url = url("127.0.0.1", alheio.porta()) + "/x";
  q.antes_de_enviar = [&](const std::string& ip, int porta) { return !conferir_ponta_do_backend(ip, porta); };
  EXPECT_EQ(canal->executar(q, 1024).codigo, CURLE_ABORTED_BY_CALLBACK);
  auto alheio_visto = alheio.terminar();
  EXPECT_EQ(alheio_visto.conexoes, 1u);
  EXPECT_EQ(alheio_visto.bytes, 0u);
}

}  // namespace
}  // namespace zelt
