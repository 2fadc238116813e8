// The local account service against requests another local user or a web page could send: names
// other than its own in Host, bodies however large and however framed, clients that send slowly,
// guessing of codes and passwords, floods of e-mails, return addresses of somebody else's port, texts
// that are not UTF-8 and addresses that hide characters.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <thread>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"
#include "conta/pkce.hpp"
#include "contas_local/email.hpp"
#include "contas_local/limites.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using teste::PastaTemp;
using teste::pedir_bruto;
using teste::RespostaBruta;
using teste::ServicoDeTeste;
using Http = teste::RespostaDoServico;
using Cliente = teste::ClienteDoServico;

struct Defesas : teste::ServicoLocal {
  std::string porta() { return std::to_string(s.servico().porta()); }
  // A POST with the key and a JSON body, as raw bytes, with the given Host line ("" for none).
  std::string post(const std::string& host, const std::string& corpo = R"({"email":"a@exemplo.com","password":"x"})") {
    return "POST /auth/v1/token?grant_type=password HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") +
           "apikey: " + teste::kChaveDeTeste + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
  }
};

TEST_F(Defesas, SoPedidosEnderecadosAoServicoPeloNome) {
  const std::string p = porta();
  struct Caso {
    std::string host;
    bool aceito;
  };
  const Caso casos[] = {
      {"127.0.0.1:" + p, true},
      {"localhost:" + p, true},
      {"LocalHost:" + p, true},
      {"[::1]:" + p, true},
      {"", false},  // no Host at all
      {"127.0.0.1", false},
      {"localhost", false},
      {"127.0.0.1:" + std::to_string(std::stoi(p) + 1), false},
      {"pagina-hostil.exemplo:" + p, false},  // a name rebound to 127.0.0.1
      {"localhost.:" + p, false},
      {"127.0.0.1:" + p + ".exemplo", false},
      {"127.0.0.2:" + p, false},
      {"[::ffff:127.0.0.1]:" + p, false},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE("Host: " + k.host);
    s.limpar_pedidos();
    RespostaBruta r = pedir_bruto(s.servico().porta(), {post(k.host)});
    if (k.aceito) {
      EXPECT_EQ(r.status(), 400);  // served: wrong credentials
      EXPECT_EQ(s.pedidos().size(), 1u);
    } else {
      EXPECT_EQ(r.status(), 403);
      EXPECT_TRUE(s.pedidos().empty());  // refused before anything else
    }
  }
  // Two Host lines, one of them right, are not this service's either.
  RespostaBruta dois = pedir_bruto(
      s.servico().porta(), {"GET /auth/v1/settings HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nHost: pagina-hostil.exemplo\r\n\r\n"});
  EXPECT_EQ(dois.status(), 403);

  // No answer ever invites another origin, a preflight included.
  const std::string origem = "Origin: http://pagina-hostil.exemplo\r\n";
  std::string com_origem = post("127.0.0.1:" + p);
  com_origem.insert(com_origem.find("\r\n") + 2, origem);
  for (const std::string& pedido :
       {"OPTIONS /auth/v1/token HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n" + origem +
            "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: apikey\r\n\r\n",
        com_origem, post("pagina-hostil.exemplo")}) {
    RespostaBruta r = pedir_bruto(s.servico().porta(), {pedido});
    ASSERT_NE(r.status(), 0);
    EXPECT_EQ(r.bytes.find("Access-Control"), std::string::npos) << r.bytes;
  }
}

// A connection to 127.0.0.1:porta; -1 when it fails.
int conectar(int porta) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(porta));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// What the peer sends until it closes, `ate` is in what was read, or nothing comes for 10 s.
std::string ler_ate(int fd, const std::string& ate = {}) {
  std::string r;
  char b[4096];
  while (ate.empty() || r.find(ate) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) break;
    r.append(b, static_cast<std::size_t>(n));
  }
  return r;
}

// The error_code of a raw reply's JSON body; empty when it has none.
std::string codigo_de(const RespostaBruta& r) {
  std::size_t i = r.bytes.find("\r\n\r\n");
  json corpo = json::parse(i == std::string::npos ? "" : r.bytes.substr(i + 4), nullptr, false);
  return corpo.is_object() ? corpo.value("error_code", "") : "";
}

// A chunked body in pieces of `pedaco` bytes up to `total`, closed with the last chunk.
std::vector<std::string> em_pedacos(const std::string& cabecalho, std::size_t total, std::size_t pedaco = 64 << 10) {
  std::vector<std::string> v{cabecalho};
  char tam[32];
  for (std::size_t feito = 0; feito < total; feito += pedaco) {
    std::size_t n = std::min(pedaco, total - feito);
    std::snprintf(tam, sizeof tam, "%zx\r\n", n);
    v.push_back(tam + std::string(n, ' ') + "\r\n");
  }
  v.push_back("0\r\n\r\n");
  return v;
}

std::string aninhado(std::size_t niveis) { return std::string(niveis, '[') + std::string(niveis, ']'); }

TEST_F(Defesas, CorposLimitadosComoQuerQueCheguem) {
  const std::string inicio = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1:" + porta() +
                             "\r\napikey: " + teste::kChaveDeTeste + "\r\nContent-Type: application/json\r\n";
  const std::size_t mega = 1u << 20;
  auto com_tamanho = [&](const std::string& corpo) {
    return std::vector<std::string>{inicio + "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo};
  };
  auto em_partes = [&](const std::string& corpo) {
    auto v = em_pedacos(inicio + "Transfer-Encoding: chunked\r\n\r\n", corpo.size());
    for (std::size_t i = 1, feito = 0; i + 1 < v.size(); ++i) {  // the pieces carry the body's own bytes
      std::size_t n = v[i].size() - v[i].find("\r\n") - 4;
      v[i].replace(v[i].find("\r\n") + 2, n, corpo.substr(feito, n));
      feito += n;
    }
    return v;
  };
  const std::string grande(mega + 1, ' ');
  const std::string no_limite = R"({"email":"a@exemplo.com"})" + std::string(mega - 25, ' ');
  struct Caso {
    const char* nome;
    std::vector<std::string> pedido;
    int status;
    const char* codigo;  // error_code of the reply
  };
  const Caso casos[] = {
      {"com tamanho acima de 1 MB", com_tamanho(grande), 413, nullptr},
      {"em partes acima de 1 MB", em_partes(grande), 413, "request_too_large"},
      {"em partes com 1 MB", em_partes(no_limite), 400, "validation_failed"},
      {"512 níveis", com_tamanho(aninhado(512)), 400, "validation_failed"},
      {"513 níveis", com_tamanho(aninhado(513)), 400, "bad_json"},
      {"513 níveis em partes", em_partes(aninhado(513)), 400, "bad_json"},
      {"texto que não é UTF-8", com_tamanho("{\"email\":\"a\xff@exemplo.com\"}"), 400, "bad_json"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    RespostaBruta r = pedir_bruto(s.servico().porta(), k.pedido);
    EXPECT_EQ(r.status(), k.status);
    if (k.codigo) {
      json corpo = json::parse(r.bytes.substr(r.bytes.find("\r\n\r\n") + 4), nullptr, false);
      EXPECT_EQ(corpo.is_object() ? corpo.value("error_code", "") : "", k.codigo) << r.bytes.substr(0, 400);
    }
  }
}

// The peak resident memory of this process since the last reset; nothing where it cannot be reset.
std::optional<long> pico_de_memoria_kb() {
  std::ifstream st("/proc/self/status");
  std::string linha;
  while (std::getline(st, linha))
    if (linha.starts_with("VmHWM:")) return std::stol(linha.substr(6));
  return std::nullopt;
}
bool zerar_pico_de_memoria() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A stream sent on one connection: `inicio`, then `pedaco` again and again up to `total` bytes or
// until the service closes the connection. The reply is read while the stream goes out, as a
// client would before the server stops reading.
struct Jorro {
  std::string resposta;
  std::size_t enviado = 0;
  std::optional<long> pico_kb;  // growth of this process's peak memory meanwhile, where it can be measured
};
Jorro jorrar(int porta, const std::string& inicio, const std::string& pedaco, std::size_t total) {
  Jorro j;
  int fd = conectar(porta);
  if (fd < 0) return j;
  bool medir = zerar_pico_de_memoria();
  auto pico_antes = pico_de_memoria_kb();
  std::thread leitor([&] { j.resposta = ler_ate(fd); });
  bool aberta = ::send(fd, inicio.data(), inicio.size(), MSG_NOSIGNAL) > 0;
  while (aberta && j.enviado < total) {
    ssize_t n = ::send(fd, pedaco.data(), pedaco.size(), MSG_NOSIGNAL);
    aberta = n >= 0;  // or the service closed the connection
    if (aberta) j.enviado += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  leitor.join();
  ::close(fd);
  if (auto depois = pico_de_memoria_kb(); medir && pico_antes && depois) j.pico_kb = *depois - *pico_antes;
  return j;
}

TEST_F(Defesas, CemMegasEmPartesNaoEnchemAMemoria) {
  const std::size_t cem_megas = 100u << 20;
  const std::string cabecalho = "POST /auth/v1/signup HTTP/1.1\r\nHost: 127.0.0.1:" + porta() + "\r\napikey: " +
                                teste::kChaveDeTeste + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string parte = "10000\r\n" + std::string(64u << 10, ' ') + "\r\n";  // 64 KB, one piece sent again and again
  Jorro j = jorrar(s.servico().porta(), cabecalho, parte, cem_megas);
  EXPECT_TRUE(j.resposta.starts_with("HTTP/1.1 413")) << j.resposta.substr(0, 200);
  // It stopped reading at the cap: most of the body never left this side.
  EXPECT_LT(j.enviado, cem_megas / 4);
  if (j.pico_kb) {
    EXPECT_LT(*j.pico_kb, 32 * 1024) << "kB a mais no pico";
  }
}

// Connects and sends `bytes` one at a time, `pausa` apart, until `parar`.
void gotejar(int porta, const std::string& bytes, std::chrono::milliseconds pausa, const std::atomic<bool>& parar) {
  int fd = conectar(porta);
  if (fd < 0) return;
  for (std::size_t i = 0; i < bytes.size() && !parar; ++i) {
    if (::send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1) break;
    std::this_thread::sleep_for(pausa);
  }
  ::close(fd);
}

// Connects and sends `linhas` one at a time, `pausa` apart, until the service answers or closes;
// then what it sent, until it closed.
std::string gotejar_linhas(int porta, const std::vector<std::string>& linhas, std::chrono::milliseconds pausa) {
  int fd = conectar(porta);
  if (fd < 0) return {};
  for (const std::string& l : linhas) {
    if (::send(fd, l.data(), l.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(l.size())) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(pausa.count())) != 0) break;
  }
  std::string r = ler_ate(fd);
  ::close(fd);
  return r;
}

bool esperar_ate(const std::function<bool()>& condicao) {
  for (auto fim = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fim;
       std::this_thread::sleep_for(20ms))
    if (condicao()) return true;
  return condicao();
}

// Connections to 127.0.0.1:porta the system has established, from the socket table.
int conexoes_aceitas(int porta) {
  in_addr a{};
  a.s_addr = htonl(INADDR_LOOPBACK);
  std::uint32_t w;
  std::memcpy(&w, &a, 4);
  char local[32];
  std::snprintf(local, sizeof local, "%08X:%04X %08X:", w, porta, w);
  std::ifstream t("/proc/net/tcp");
  std::string l;
  int n = 0;
  while (std::getline(t, l))
    if (l.find(local) != std::string::npos && l.find(" 01 ") != std::string::npos) ++n;
  return n;
}

TEST(DefesasLeitura, ClientesLentosNaoTravamOServico) {
  PastaTemp pasta;
  ServicoDeTeste s(pasta.caminho(), {}, [](contas_local::OpcoesServico& op) { op.espera_de_leitura = 1000ms; });
  const int porta = s.servico().porta();

  // A request that stops halfway is dropped once nothing arrives for the read time-out.
  {
    int fd = conectar(porta);
    ASSERT_GE(fd, 0);
    for (const std::string metade : {"POST /auth/v1/tok", "en HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 90\r\n\r\n{\"em"}) {
      ASSERT_EQ(::send(fd, metade.data(), metade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(metade.size()));
      std::this_thread::sleep_for(200ms);
    }
    bool fechada = false;
    char b[512];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) break;
      if (::recv(fd, b, sizeof b, 0) <= 0) {
        fechada = true;
        break;
      }
    }
    ::close(fd);
    EXPECT_TRUE(fechada) << "the service kept a stalled connection";
  }

  // More clients than the library's own worker count trickle their requests a byte at a time, each
  // under the time-out; the service still answers another one.
  std::atomic<bool> parar{false};
  std::vector<std::thread> lentos;
  const std::string pedido = "GET /auth/v1/settings HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) + "\r\n" +
                             std::string(4000, 'x');
  for (int i = 0; i < 16; ++i) lentos.emplace_back(gotejar, porta, pedido, 200ms, std::cref(parar));
  // Every trickler is connected before the other request.
  ASSERT_TRUE(esperar_ate([&] { return conexoes_aceitas(porta) >= 16; }));
  httplib::Client c(s.url());
  c.set_read_timeout(5, 0);
  auto r = c.Get("/auth/v1/settings", {{"apikey", teste::kChaveDeTeste}});
  parar = true;
  for (auto& t : lentos) t.join();
  ASSERT_TRUE(r) << "no reply while slow clients were connected";
  EXPECT_EQ(r->status, 404);
}

TEST(DefesasLeitura, CadaPedidoTemPrazoEOsLentosNaoOcupamTrabalhadores) {
  PastaTemp pasta;
  ServicoDeTeste s(pasta.caminho(), {}, [](contas_local::OpcoesServico& op) {
    op.espera_de_leitura = 1000ms;  // every line comes well within it
    op.prazo_do_pedido = 4000ms;
  });
  const int porta = s.servico().porta();
  // Twice as many clients as workers, each sending a header line every 300 ms: half a minute of
  // lines, none of them ever silent for the read time-out.
  std::vector<std::string> linhas{"GET /auth/v1/settings HTTP/1.1\r\n"};
  for (int i = 0; i < 90; ++i) linhas.push_back("X-Linha-" + std::to_string(i) + ": 1\r\n");
  constexpr int kLentos = 64;
  std::vector<std::string> respostas(kLentos);
  std::vector<std::thread> lentos;
  for (int i = 0; i < kLentos; ++i) lentos.emplace_back([&, i] { respostas[i] = gotejar_linhas(porta, linhas, 300ms); });
  ASSERT_TRUE(esperar_ate([&] { return conexoes_aceitas(porta) >= kLentos; }));
  // Another client is answered meanwhile.
  httplib::Client c(s.url());
  c.set_read_timeout(5, 0);
  auto r = c.Get("/auth/v1/settings", {{"apikey", teste::kChaveDeTeste}});
  ASSERT_TRUE(r) << "no reply while slow clients were connected";
  EXPECT_EQ(r->status, 404);
  // Each slow one is cut off at its deadline, long before its last line.
  for (auto& t : lentos) t.join();
  for (const std::string& x : respostas) EXPECT_TRUE(x.starts_with("HTTP/1.1 408")) << x.substr(0, 200);
}

TEST_F(Defesas, CabecalhosLimitadosEmLinhasETamanho) {
  const std::string inicio = "GET /auth/v1/settings HTTP/1.1\r\nHost: 127.0.0.1:" + porta() + "\r\napikey: " +
                             teste::kChaveDeTeste + "\r\n";  // two header lines
  // `n` header lines of `tamanho` bytes each, CRLF included.
  auto linhas = [](int n, std::size_t tamanho) {
    std::string r;
    for (int i = 0; i < n; ++i) {
      std::string l = "X-" + std::to_string(i) + ": ";
      r += l + std::string(tamanho - l.size() - 2, 'a') + "\r\n";
    }
    return r;
  };
  struct Caso {
    const char* nome;
    std::string pedido;
    int status;
  };
  const Caso casos[] = {
      {"100 linhas", inicio + linhas(98, 40) + "\r\n", 404},
      {"101 linhas", inicio + linhas(99, 40) + "\r\n", 431},
      {"uma linha de 8 KB", inicio + linhas(1, 8192) + "\r\n", 404},
      {"uma linha maior que 8 KB", inicio + linhas(1, 8193) + "\r\n", 431},
      {"32 KB ao todo", inicio + linhas(4, 8000) + "\r\n", 404},
      {"mais de 32 KB ao todo", inicio + linhas(5, 7000) + "\r\n", 431},
      {"linha do pedido maior que 8 KB", "GET /auth/v1/settings?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1:" + porta() + "\r\n\r\n", 414},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    RespostaBruta r = pedir_bruto(s.servico().porta(), {k.pedido});
    EXPECT_EQ(r.status(), k.status) << r.bytes.substr(0, 200);
    if (k.status != 404) {
      EXPECT_EQ(r.cabecalho("Connection"), "close");
    }
  }
}

TEST_F(Defesas, TrezentosMegasDeCabecalhoNaoEnchemAMemoria) {
  std::string muitas;
  while (muitas.size() < (64u << 10)) muitas += "X-Linha: " + std::string(100, 'a') + "\r\n";
  struct Caso {
    const char* nome;
    std::string inicio, pedaco;  // `pedaco` is sent again and again
  };
  const Caso casos[] = {
      {"linhas sem fim", "", muitas},
      {"uma linha sem fim", "X-Longa: ", std::string(64u << 10, 'a')},
  };
  const std::size_t trezentos_megas = 300u << 20;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string inicio = "GET /auth/v1/settings HTTP/1.1\r\nHost: 127.0.0.1:" + porta() + "\r\n" + k.inicio;
    Jorro j = jorrar(s.servico().porta(), inicio, k.pedaco, trezentos_megas);
    EXPECT_TRUE(j.resposta.starts_with("HTTP/1.1 431")) << j.resposta.substr(0, 200);
    // It stopped reading at the bound: nearly all of the stream never left this side.
    EXPECT_LT(j.enviado, trezentos_megas / 10);
    if (j.pico_kb) {
    EXPECT_LT(*j.pico_kb, 32 * 1024) << "kB a mais no pico";
  }
  }
}

TEST(DefesasLeitura, EnquadramentoAmbiguoRecusadoDeUmaVez) {
  PastaTemp pasta;
  // A service that waited for more of a body would answer none of these within the client's 10 s.
  ServicoDeTeste s(pasta.caminho(), {}, [](contas_local::OpcoesServico& op) {
    op.espera_de_leitura = 60000ms;
    op.prazo_do_pedido = 60000ms;
  });
  const int porta = s.servico().porta();
  const std::string inicio = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) +
                             "\r\napikey: " + teste::kChaveDeTeste + "\r\nContent-Type: application/json\r\n";
  const std::string corpo = R"({"a":1})";  // 7 bytes: once served, refused for what it says
  const std::string servido = "validation_failed", recusado = "bad_request", grande = "request_too_large";
  struct Caso {
    const char* nome;
    std::string cabecalhos, resto;
    int status;
    std::string codigo;
  };
  const Caso casos[] = {
      {"um tamanho", "Content-Length: 7\r\n", corpo, 400, servido},
      {"o mesmo tamanho duas vezes", "Content-Length: 7\r\nContent-Length: 7\r\n", corpo, 400, servido},
      {"dois tamanhos", "Content-Length: 7\r\nContent-Length: 70\r\n", corpo, 400, recusado},
      {"dois tamanhos, o maior antes", "Content-Length: 70\r\nContent-Length: 7\r\n", corpo, 400, recusado},
      {"dois tamanhos numa linha", "Content-Length: 7, 70\r\n", corpo, 400, recusado},
      {"negativo", "Content-Length: -1\r\n", corpo, 400, recusado},
      {"com sinal", "Content-Length: +7\r\n", corpo, 400, recusado},
      {"por extenso", "Content-Length: sete\r\n", corpo, 400, recusado},
      {"hexadecimal", "Content-Length: 0x7\r\n", corpo, 400, recusado},
      {"vazio", "Content-Length:\r\n", corpo, 400, recusado},
      {"além de 64 bits", "Content-Length: 99999999999999999999999\r\n", corpo, 400, recusado},
      {"absurdo", "Content-Length: 99999999999\r\n", corpo, 400, recusado},
      {"espaço antes dos dois pontos", "Content-Length : 7\r\n", corpo, 400, recusado},
      {"linha sem CR", "Content-Length: 7\n", corpo, 400, recusado},
      {"maior que o limite, sem corpo ainda", "Content-Length: 5000000\r\n", "", 413, grande},
      {"tamanho e partes", "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n", "7\r\n" + corpo + "\r\n0\r\n\r\n", 400, recusado},
      {"partes e tamanho", "Transfer-Encoding: chunked\r\nContent-Length: 7\r\n", "7\r\n" + corpo + "\r\n0\r\n\r\n", 400, recusado},
      {"outra codificação", "Transfer-Encoding: gzip, chunked\r\n", "7\r\n" + corpo + "\r\n0\r\n\r\n", 400, recusado},
      {"partes duas vezes", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "7\r\n" + corpo + "\r\n0\r\n\r\n", 400, recusado},
      {"em partes", "Transfer-Encoding: chunked\r\n", "7;x=1\r\n" + corpo + "\r\n0\r\nX-Fim: 1\r\n\r\n", 400, servido},
      {"parte sem tamanho", "Transfer-Encoding: chunked\r\n", "zz\r\n", 400, recusado},
      {"parte de tamanho além de 64 bits", "Transfer-Encoding: chunked\r\n", "10000000000000000\r\n", 400, recusado},
      {"parte de tamanho absurdo", "Transfer-Encoding: chunked\r\n", "ffffffffff\r\n", 400, recusado},
      {"parte maior que o limite", "Transfer-Encoding: chunked\r\n", "200000\r\n", 413, grande},
      {"parte sem fim de linha", "Transfer-Encoding: chunked\r\n", "1\r\nxy", 400, recusado},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    RespostaBruta r = pedir_bruto(porta, {inicio + k.cabecalhos + "\r\n" + k.resto});
    EXPECT_EQ(r.status(), k.status) << r.bytes.substr(0, 300);
    EXPECT_EQ(codigo_de(r), k.codigo);
  }

  // A client that waits for "100 Continue" gets it before it sends the body, and the reply after.
  int fd = conectar(porta);
  ASSERT_GE(fd, 0);
  const std::string cabecalho = inicio + "Content-Length: 7\r\nExpect: 100-continue\r\n\r\n";
  ASSERT_EQ(::send(fd, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cabecalho.size()));
  EXPECT_EQ(ler_ate(fd, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_EQ(::send(fd, corpo.data(), corpo.size(), MSG_NOSIGNAL), static_cast<ssize_t>(corpo.size()));
  RespostaBruta final{true, ler_ate(fd)};
  ::close(fd);
  EXPECT_EQ(final.status(), 400);
  EXPECT_EQ(codigo_de(final), servido);
}

// --- Limits.

TEST_F(Defesas, EmailsLimitadosPorEnderecoEPorCliente) {
  s.criar_usuario("ana@exemplo.com", "senha1234");  // one e-mail already
  // Sign-up, resend and recovery count together, whether the address has an account or not.
  for (const char* email : {"ana@exemplo.com", "ninguem@exemplo.com"}) {
    SCOPED_TRACE(email);
    int ja = std::string(email) == "ana@exemplo.com" ? 1 : 0;
    for (int i = ja; i < static_cast<int>(contas_local::kEnviosPorEndereco.maximo); ++i) {
      Http r = i % 2 ? http.post("/auth/v1/recover", {{"email", email}})
                     : http.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}});
      ASSERT_EQ(r.status, 200) << i;
    }
    for (Http r : {http.post("/auth/v1/recover", {{"email", email}}), http.post("/auth/v1/resend", {{"type", "signup"}, {"email", email}}),
                   http.post("/auth/v1/signup", {{"email", email}, {"password", "senha1234"}})}) {
      EXPECT_EQ(r.status, 429);
      EXPECT_EQ(r.corpo["error_code"], "over_email_send_rate_limit");
      EXPECT_NEAR(std::stod("0" + r.retry_after), 3600, 5);
    }
  }
  s.adiantar(3600);
  EXPECT_EQ(http.post("/auth/v1/recover", {{"email", "ana@exemplo.com"}}).status, 200);

  // One client cannot flood many addresses either.
  int aceitos = 0;
  Http r;
  for (int i = 0; i < 40; ++i) {
    r = http.post("/auth/v1/recover", {{"email", "pessoa" + std::to_string(i) + "@exemplo.com"}});
    if (r.status != 200) break;
    ++aceitos;
  }
  EXPECT_EQ(aceitos, static_cast<int>(contas_local::kEnviosPorCliente.maximo) - 1);  // ana's recovery counted too
  EXPECT_EQ(r.status, 429);
}

TEST_F(Defesas, UmNovoPedidoReenviaOCodigoVivoComUmLinkSeu) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  teste::PortaFechada pagina1(true), pagina2(true);
  const std::string verificador(64, 'v');
  auto recuperar = [&](const teste::PortaFechada& pagina) {
    return http.post("/auth/v1/recover?redirect_to=" + pagina.retorno(),
                     {{"email", "ana@exemplo.com"}, {"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}});
  };
  ASSERT_EQ(recuperar(pagina1).status, 200);
  std::string codigo = s.ultimo_codigo("ana@exemplo.com", "recovery"), link1 = s.ultimo_link("recovery");
  ASSERT_EQ(recuperar(pagina2).status, 200);
  // The same code again (its wrong tries go on counting), and a second link.
  EXPECT_EQ(s.ultimo_codigo("ana@exemplo.com", "recovery"), codigo);
  EXPECT_NE(s.ultimo_link("recovery"), link1);
  // The first link still goes back to whoever asked for it, not to the later request's page.
  Http aberto = Cliente{s.url(), ""}.enviar("GET", link1.substr(s.url().size()));
  EXPECT_TRUE(aberto.location.starts_with("http://127.0.0.1:" + std::to_string(pagina1.porta()) + "/auth/retorno?code="))
      << aberto.location;
  // Opening it spent nothing: the next request brings the same code. Its exchange spends the code, so
  // the request after that brings a new one.
  ASSERT_EQ(recuperar(pagina2).status, 200);
  EXPECT_EQ(s.ultimo_codigo("ana@exemplo.com", "recovery"), codigo);
  const std::string autorizacao = aberto.location.substr(aberto.location.find("?code=") + 6);
  ASSERT_EQ(http.post("/auth/v1/token?grant_type=pkce", {{"auth_code", autorizacao}, {"code_verifier", verificador}}).status, 200);
  ASSERT_EQ(recuperar(pagina2).status, 200);
  EXPECT_NE(s.ultimo_codigo("ana@exemplo.com", "recovery"), codigo);
}

// How many wrong codes of one address the limits let through in `duracao` seconds, trying each
// time as soon as allowed: the free attempts at once, then one after each wait, the wait doubling
// from `espera_inicial` up to `espera_maxima`.
std::uint64_t tentativas_permitidas(const contas_local::LimiteDeTentativas& l, std::uint64_t duracao) {
  std::uint64_t t = 0, n = 0;
  for (;;) {
    ++n;
    if (n < l.livres) continue;
    std::uint64_t espera = std::min(l.espera_inicial << std::min<std::uint64_t>(n - l.livres, 20), l.espera_maxima);
    if (t + espera >= duracao) return n;
    t += espera;
  }
}

TEST_F(Defesas, PalpitesDeCodigoPorCodigoEPorHora) {
  using namespace contas_local;
  // The bound the limits give. A code has 900000 values (100000 to 999999); each takes
  // kTentativasPorCodigo = 5 wrong tries, so one code is guessed with odds 5/900000 (1 in 180000)
  // while it lives. Per address, 10 free tries and then waits of 30 s doubling to 15 minutes give 17
  // tries in the first hour (4 per hour after), needing 4 codes of the 5 e-mails an hour allows:
  // odds 17/900000, about 1 in 53000, in the first hour; 4/900000 (1 in 225000) in each later one.
  const std::uint64_t por_hora =
      std::min<std::uint64_t>(tentativas_permitidas(kCodigosPorEndereco, 3600), std::uint64_t{kEnviosPorEndereco.maximo} * kTentativasPorCodigo);
  EXPECT_EQ(por_hora, 17u);
  EXPECT_EQ(kTentativasPorCodigo, 5u);
  EXPECT_LE(por_hora * 1.0 / 900000, 1.0 / 50000);

  // An attacker who knows the address tries as fast as the service lets, for one hour of its clock.
  ASSERT_EQ(http.post("/auth/v1/signup", {{"email", "bia@exemplo.com"}, {"password", "senha1234"}}).status, 200);
  std::uint64_t relogio = 0, avaliadas = 0, neste_codigo = 0;
  bool certo_segurado = false;
  while (relogio < 3600) {
    if (neste_codigo == kTentativasPorCodigo) {  // spent: ask for another
      Http r = http.post("/auth/v1/resend", {{"type", "signup"}, {"email", "bia@exemplo.com"}});
      if (r.status == 429) {
        s.adiantar(std::stoull(r.retry_after));
        relogio += std::stoull(r.retry_after);
        continue;
      }
      ASSERT_EQ(r.status, 200);
      neste_codigo = 0;
    }
    std::string real = s.ultimo_codigo("bia@exemplo.com", "signup");
    std::string palpite = real == "123456" ? "654321" : "123456";
    Http r = http.post("/auth/v1/verify", {{"email", "bia@exemplo.com"}, {"token", palpite}, {"type", "signup"}});
    if (r.status == 429) {
      EXPECT_EQ(r.corpo["error_code"], "over_request_rate_limit");
      if (!certo_segurado) {  // the right code while held back is held back too
        Http certo = http.post("/auth/v1/verify", {{"email", "bia@exemplo.com"}, {"token", real}, {"type", "signup"}});
        EXPECT_EQ(certo.status, 429);
        certo_segurado = true;
      }
      std::uint64_t espera = std::stoull(r.retry_after);
      s.adiantar(espera);
      relogio += espera;
      continue;
    }
    ASSERT_EQ(r.status, 403);
    ++avaliadas;
    ++neste_codigo;
  }
  EXPECT_EQ(avaliadas, por_hora);
}

TEST_F(Defesas, SenhasLimitadasMesmoQuandoChegamJuntas) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  const int livres = static_cast<int>(contas_local::kSenhasPorEndereco.livres);
  std::vector<Http> r(livres + 10);
  std::vector<std::thread> ts;
  for (std::size_t i = 0; i < r.size(); ++i) ts.emplace_back([&, i] { r[i] = http.entrar("ana@exemplo.com", "errada123"); });
  for (auto& t : ts) t.join();
  int avaliadas = 0, seguradas = 0;
  for (auto& x : r) {
    if (x.status == 400) ++avaliadas;
    if (x.status == 429 && x.corpo["error_code"] == "over_request_rate_limit") ++seguradas;
  }
  EXPECT_EQ(avaliadas, livres);
  EXPECT_EQ(seguradas, 10);
  // The right password waits too; after the wait it passes, and the count starts again.
  Http certa = http.entrar("ana@exemplo.com", "senha1234");
  EXPECT_EQ(certa.status, 429);
  EXPECT_NEAR(std::stod("0" + certa.retry_after), 30, 2);
  s.adiantar(30);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "errada123").status, 400);
  EXPECT_EQ(http.entrar("ana@exemplo.com", "senha1234").status, 200);
}

TEST_F(Defesas, CodigosAntigosSaemDoBanco) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(http.post("/auth/v1/recover", {{"email", "ana@exemplo.com"}}).status, 200);
    s.adiantar(contas_local::kValidadeDoCodigo + contas_local::kGuardaDeCodigos + 1);
  }
  ASSERT_EQ(http.post("/auth/v1/recover", {{"email", "ana@exemplo.com"}}).status, 200);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((pasta.caminho() / "contas.sqlite").c_str(), &db), SQLITE_OK);
  auto texto = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::string r;
    while (sqlite3_step(st) == SQLITE_ROW) r += reinterpret_cast<const char*>(sqlite3_column_text(st, sqlite3_column_count(st) - 1));
    sqlite3_finalize(st);
    return r;
  };
  // Only the live code and its link are left.
  EXPECT_EQ(texto("SELECT count(*) FROM codigos_email"), "1");
  EXPECT_EQ(texto("SELECT count(*) FROM links_email"), "1");
  // The code of an address and the removal by age are looked up through indexes.
  EXPECT_NE(texto("EXPLAIN QUERY PLAN SELECT id FROM codigos_email WHERE usuario_id = 'x' AND tipo = 'signup' AND usado = 0 "
                  "AND expira > 0 ORDER BY id DESC LIMIT 1")
                .find("codigos_email_do_usuario"),
            std::string::npos);
  EXPECT_NE(texto("EXPLAIN QUERY PLAN DELETE FROM codigos_email WHERE expira < 0").find("codigos_email_por_validade"),
            std::string::npos);
  sqlite3_close(db);
}

// What a sign-up keeps is bounded: a name or a studio's name of more than 120 characters is refused
// before anything is kept, as a profile's name of more is; an address nobody confirmed goes some days
// after its sign-up, once none of its codes is left, while a confirmed one, or a younger one, stays.
TEST_F(Defesas, CadastrosLimitadosESemConfirmacaoSaem) {
  auto cadastro = [&](const std::string& email, const std::string& nome, const std::string& estudio) {
    return http.post("/auth/v1/signup",
                     {{"email", email}, {"password", "senha1234"}, {"data", {{"nome", nome}, {"estudio", estudio}}}});
  };
  std::string cento_e_vinte;
  for (int i = 0; i < 120; ++i) cento_e_vinte += "ã";
  struct Caso {
    const char* nome;
    std::string pessoa, estudio;
    int status;
  } casos[] = {
      {"120 caracteres", cento_e_vinte, cento_e_vinte, 200},
      {"um nome de 121", cento_e_vinte + "a", "Sol", 422},
      {"um estúdio de 121", "Ana", cento_e_vinte + "a", 422},
      {"meio mega de nome", std::string(500000, 'a'), "Sol", 422},
  };
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string email = "pessoa" + std::to_string(n++) + "@exemplo.com";
    EXPECT_EQ(cadastro(email, k.pessoa, k.estudio).status, k.status);
    // A refused sign-up left no account behind.
    EXPECT_EQ(http.entrar(email, "senha1234").corpo["error_code"], k.status == 200 ? "email_not_confirmed" : "invalid_credentials");
  }
  EXPECT_LT(std::filesystem::file_size(pasta.caminho() / "contas.sqlite") +
                std::filesystem::file_size(pasta.caminho() / "contas.sqlite-wal"),
            1u << 20);
  s.criar_usuario("bia@exemplo.com", "senha1234");
  const std::string acesso = http.entrar("bia@exemplo.com", "senha1234").corpo["access_token"];
  json longo = {{"nome", cento_e_vinte + "a"}}, certo = {{"nome", cento_e_vinte}};
  EXPECT_EQ(http.enviar("PATCH", "/rest/v1/perfis?usuario_id=eq.x", &longo, acesso).status, 400);
  EXPECT_EQ(http.enviar("PATCH", "/rest/v1/perfis", &certo, acesso).status, 200);

  // Days later: the addresses nobody confirmed go with the next e-mail request; a newer one stays.
  s.adiantar(contas_local::kGuardaDeNaoConfirmadas + 1);
  ASSERT_EQ(cadastro("cris@exemplo.com", "Cris", "Sol").status, 200);
  EXPECT_EQ(http.entrar("pessoa0@exemplo.com", "senha1234").corpo["error_code"], "invalid_credentials");
  EXPECT_EQ(http.entrar("cris@exemplo.com", "senha1234").corpo["error_code"], "email_not_confirmed");
  EXPECT_EQ(http.entrar("bia@exemplo.com", "senha1234").status, 200);
  // Signed up again, the address counts one sign-up: its own code gives it its password.
  ASSERT_EQ(cadastro("pessoa0@exemplo.com", "Ana", "Sol").status, 200);
  Http v = http.post("/auth/v1/verify",
                     {{"email", "pessoa0@exemplo.com"}, {"token", s.ultimo_codigo("pessoa0@exemplo.com", "signup")}, {"type", "signup"}});
  ASSERT_EQ(v.status, 200) << v.corpo;
  EXPECT_FALSE(v.corpo.contains("definir_senha"));
  EXPECT_EQ(http.entrar("pessoa0@exemplo.com", "senha1234").status, 200);
}

// --- Return addresses.

// A loopback listener held by another process, until destroyed.
class OuvinteDeOutroProcesso {
 public:
  OuvinteDeOutroProcesso() {
    int canal[2];
    if (::pipe(canal) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(canal[0]);
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t n = sizeof a;
      int porta = 0;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        porta = ntohs(a.sin_port);
      (void)!::write(canal[1], &porta, sizeof porta);
      for (;;) ::pause();
    }
    ::close(canal[1]);
    if (pid_ > 0 && ::read(canal[0], &porta_, sizeof porta_) != sizeof porta_) porta_ = 0;
    ::close(canal[0]);
  }
  ~OuvinteDeOutroProcesso() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int porta() const { return porta_; }

 private:
  pid_t pid_ = -1;
  int porta_ = 0;
};

TEST_F(Defesas, LinkVoltaSoParaAPaginaDeQuemPediu) {
  teste::PortaFechada propria(true), sem_ouvinte(false);
  OuvinteDeOutroProcesso outro;
  ASSERT_NE(outro.porta(), 0);
  auto pagina = [](int porta, const std::string& caminho = "%2Fauth%2Fretorno") {
    return "http%3A%2F%2F127.0.0.1%3A" + std::to_string(porta) + caminho;
  };
  struct Caso {
    const char* nome;
    std::string retorno;
    bool redireciona;
  };
  const Caso casos[] = {
      {"a página deste programa", pagina(propria.porta()), true},
      {"porta de outro processo", pagina(outro.porta()), false},
      {"porta sem ninguém", pagina(sem_ouvinte.porta()), false},
      {"outro caminho", pagina(propria.porta(), "%2Foutro"), false},
      {"com consulta", pagina(propria.porta()) + "%3Fx%3D1", false},
      {"localhost", "http%3A%2F%2Flocalhost%3A" + std::to_string(propria.porta()) + "%2Fauth%2Fretorno", false},
      {"fora deste computador", "http%3A%2F%2Fexemplo.com%2Fauth%2Fretorno", false},
  };
  const std::string verificador(64, 'v');
  int n = 0;
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    std::string email = "pessoa" + std::to_string(n++) + "@exemplo.com";
    s.criar_usuario(email, "senha1234");
    ASSERT_EQ(http.post("/auth/v1/recover?redirect_to=" + k.retorno,
                        {{"email", email}, {"code_challenge", desafio_s256(verificador)}, {"code_challenge_method", "s256"}})
                  .status,
              200);
    Http aberto = Cliente{s.url(), ""}.enviar("GET", s.ultimo_link("recovery").substr(s.url().size()));
    EXPECT_EQ(aberto.status, k.redireciona ? 303 : 200);
    EXPECT_EQ(aberto.location.empty(), !k.redireciona) << aberto.location;
  }
}

// --- Texts.

TEST_F(Defesas, TextoQueNaoEUtf8NoEnderecoDa400) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  std::string a = http.entrar("ana@exemplo.com", "senha1234").corpo["access_token"];
  for (const char* alvo : {"/rest/v1/perfis?select=%FF", "/rest/v1/perfis?nome=eq.%C3%28", "/rest/v1/%FF%FE",
                           "/auth/v1/token?grant_type=%80", "/auth/v1/verify?token=%FF&type=signup"}) {
    SCOPED_TRACE(alvo);
    Http r = http.enviar("GET", alvo, nullptr, a);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.corpo["msg"], "O endereço do pedido tem texto que não é UTF-8 válido.");
  }
}

TEST(EmailDaConta, UmaFormaParaCadaEndereco) {
  using contas_local::normalizar_email;
  const std::pair<const char*, const char*> aceitos[] = {
      {"Ana@Exemplo.COM", "ana@exemplo.com"},
      {"\xEF\xBC\xA1na@exemplo.com", "ana@exemplo.com"},  // full-width A
      {"\xEF\xAC\x81lipe@exemplo.com", "filipe@exemplo.com"},  // the fi ligature
      {"jose\xCC\x81@exemplo.com", "jos\xC3\xA9@exemplo.com"},  // e and a combining acute: one é
  };
  for (auto [dado, forma] : aceitos) EXPECT_EQ(normalizar_email(dado), std::optional<std::string>(forma)) << dado;
  for (const char* recusado : {"an\xE2\x80\x8B" "a@exemplo.com",   // zero-width space
                               "ana@exemplo.com\xE2\x81\xA0",     // word joiner
                               "\xEF\xBB\xBF" "ana@exemplo.com",  // byte-order mark
                               "ana\xE2\x80\xAE@exemplo.com",     // right-to-left override
                               "an\xC2\xAD" "a@exemplo.com",      // soft hyphen
                               "ana @exemplo.com", "ana@exemplo.com\n", "ana\xFF@exemplo.com", "sem-arroba", "a@@b", "@exemplo.com",
                               ""})
    EXPECT_FALSE(normalizar_email(recusado)) << recusado;
}

TEST_F(Defesas, EnderecosEscritosDeOutroJeitoSaoAMesmaConta) {
  s.criar_usuario("ana@exemplo.com", "senha1234");
  EXPECT_EQ(http.entrar("\xEF\xBC\xA1na@Exemplo.com", "senha1234").status, 200);
  // A hidden character never names an account, nor makes a new one beside it.
  EXPECT_EQ(http.entrar("an\xE2\x80\x8B" "a@exemplo.com", "senha1234").corpo["error_code"], "validation_failed");
  Http c = http.post("/auth/v1/signup", {{"email", "an\xE2\x80\x8B" "a@exemplo.com"}, {"password", "senha1234"}});
  EXPECT_EQ(c.status, 400);
  EXPECT_EQ(c.corpo["error_code"], "validation_failed");
}

}  // namespace
}  // namespace zelt
