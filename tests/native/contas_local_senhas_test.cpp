// The local account service under a flood: password hashes run a bounded number at a time, in order
// of arrival, so the owner's right password gets in while wrong ones pour in from many local
// addresses; a request that got no turn was not checked and counts against no limit; and a worker
// the system cannot start is a refusal to that one request, never the end of the service.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoio/contas_apoio.hpp"
#include "apoio/filhos.hpp"
#include "apoio/pasta_temp.hpp"
#include "contas_local/limites.hpp"
#include "contas_local/senhas.hpp"

namespace zelt {
namespace {

using contas_local::Senhas;
using Http = teste::RespostaDoServico;
using Cliente = teste::ClienteDoServico;
using namespace std::chrono_literals;

constexpr uid_t kNinguem = 65534;

TEST(SenhasDoServico, VezesLimitadasEHashesQueConferem) {
  Senhas s({2, 10ms, true});
  {
    auto a = s.vaga();
    auto b = s.vaga();
    ASSERT_TRUE(a && b);
    // Both turns taken: a third request waits, and gives up when its time is over.
    EXPECT_FALSE(s.vaga());
    auto h = a->gerar("senha1234");
    ASSERT_TRUE(h);
    char argon2i[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(argon2i, "senha1234", 9, crypto_pwhash_argon2i_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                    crypto_pwhash_ALG_ARGON2I13),
              0);
    struct Caso {
      const char* nome;
      std::string hash, senha;
      Senhas::Conferencia esperada;
    };
    const Caso casos[] = {
        {"a senha certa", *h, "senha1234", Senhas::Conferencia::confere},
        {"outra senha", *h, "senha1235", Senhas::Conferencia::nao_confere},
        {"a senha com um espaço", *h, "senha1234 ", Senhas::Conferencia::nao_confere},
        {"um texto que não é hash", "não é um hash", "senha1234", Senhas::Conferencia::nao_confere},
        {"um hash cortado", h->substr(0, h->size() - 4), "senha1234", Senhas::Conferencia::nao_confere},
        {"Argon2i, de outra forma", argon2i, "senha1234", Senhas::Conferencia::confere},
        {"Argon2i, outra senha", argon2i, "senha12345", Senhas::Conferencia::nao_confere},
    };
    for (const Caso& k : casos) EXPECT_EQ(b->conferir(k.hash, k.senha), k.esperada) << k.nome;
  }
  // The turns come back when their holders are done.
  EXPECT_TRUE(s.vaga());
  EXPECT_EQ(s.pico(), 2u);

  // A request that waits gets the turn its holder leaves.
  Senhas espera({1, 60s, true});
  std::optional<Senhas::Vaga> primeira = espera.vaga();
  std::atomic<bool> teve{false};
  std::thread t([&] { teve = espera.vaga().has_value(); });
  primeira.reset();
  t.join();
  EXPECT_TRUE(teve);
  EXPECT_EQ(espera.pico(), 1u);
}

// A hash that cannot be made (no memory left for it) is a check that did not run, never a wrong
// password: in a child process that may map no more memory.
TEST(SenhasDoServico, HashSemMemoriaNaoEhSenhaErrada) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "o limite de memória do processo não vale sob o AddressSanitizer";
#endif
  Senhas s({1, 1s, true});
  auto vaga = s.vaga();
  ASSERT_TRUE(vaga);
  auto h = vaga->gerar("senha1234");
  ASSERT_TRUE(h);
  pid_t pid = ::fork();
  if (pid == 0) {
    // No mapping beyond what the process holds now.
    std::ifstream status("/proc/self/status");
    std::string linha;
    unsigned long kb = 0;
    while (std::getline(status, linha))
      if (std::sscanf(linha.c_str(), "VmSize: %lu", &kb) == 1) break;
    rlimit limite{kb * 1024, kb * 1024};
    if (kb == 0 || ::setrlimit(RLIMIT_AS, &limite) != 0) ::_exit(3);
    Senhas::Conferencia c = vaga->conferir(*h, "senha1234");
    ::_exit(c == Senhas::Conferencia::falhou ? 0 : c == Senhas::Conferencia::confere ? 1 : 2);
  }
  ASSERT_GT(pid, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "1: conferiu sem memória; 2: chamou de senha errada";
  EXPECT_EQ(vaga->conferir(*h, "senha1234"), Senhas::Conferencia::confere);
}

std::string origem(int i) { return "127.0.0." + std::to_string(2 + i % 40); }

// The service with `vezes` turns to hash, each waited for at most `espera`, and the owner's account
// (dona@exemplo.com, "dona5678").
std::unique_ptr<teste::ServicoDeTeste> com_vezes(const teste::PastaTemp& pasta, std::size_t vezes,
                                                 std::chrono::milliseconds espera) {
  auto s = std::make_unique<teste::ServicoDeTeste>(pasta.caminho(), contas_local::OpcoesGoogle{},
                                                   [=](contas_local::OpcoesServico& op) {
                                                     op.hashes_simultaneos = vezes;
                                                     op.espera_por_hash = espera;
                                                   });
  s->criar_usuario("dona@exemplo.com", "dona5678");
  return s;
}

// 120 wrong sign-ins at once from 40 local addresses, to accounts and to unknown addresses, while
// every turn to hash is held: they all wait in line, the owner's right one behind them. Once the
// turns are let go, the owner gets in and no more hashes than the bound ever ran at once.
TEST(InundacaoDeSenhas, ASenhaCertaDaDonaEntraEOLimiteDeHashesSeMantem) {
  teste::PastaTemp pasta;
  auto servico = com_vezes(pasta, 3, 60s);
  teste::ServicoDeTeste& s = *servico;
  s.criar_usuario("outra0@exemplo.com", "outra5678");
  s.criar_usuario("outra1@exemplo.com", "outra5678");
  Senhas& senhas = s.servico().senhas();
  std::vector<Senhas::Vaga> presas;
  for (int i = 0; i < 3; ++i) presas.push_back(*senhas.vaga());

  std::mutex mu;
  std::map<int, int> status;
  std::vector<std::thread> inundacao;
  for (int i = 0; i < 120; ++i)
    inundacao.emplace_back([&, i] {
      Cliente c{s.url(), teste::kChaveDeTeste, origem(i)};
      // 15 attempts for each of 8 addresses, two of them accounts: under every address's limit.
      const std::string alvo = (i % 8 < 2 ? "outra" : "ninguem") + std::to_string(i % 8) + "@exemplo.com";
      Http r = c.entrar(alvo, "errada123");
      std::lock_guard lk(mu);
      ++status[r.status];
    });
  Http dona;
  std::thread da_dona([&] {
    std::this_thread::sleep_for(50ms);  // once the flood has started
    dona = Cliente{s.url()}.entrar("dona@exemplo.com", "dona5678");
  });
  // Let the turns go once requests wait for them (the workers are all busy waiting).
  while (s.contar("/auth/v1/token") < 32) std::this_thread::sleep_for(5ms);
  presas.clear();
  for (auto& t : inundacao) t.join();
  da_dona.join();

  EXPECT_EQ(dona.status, 200) << dona.corpo;
  EXPECT_EQ(senhas.pico(), 3u);
  // Every wrong one was checked and refused: none waited past its time, none was held by a limit.
  std::map<int, int> esperado{{400, 120}};
  if (status != esperado)
    for (auto [codigo, n] : status) ADD_FAILURE() << n << " respostas " << codigo;
}

// While no turn comes, sign-ins and sign-ups are answered busy (503, a second to wait), and none of
// them counts: more of them than any limit allows, and the next request once a turn is free passes.
TEST(InundacaoDeSenhas, QuemNaoTeveVezNaoContaComoTentativa) {
  teste::PastaTemp pasta;
  auto servico = com_vezes(pasta, 1, 20ms);
  teste::ServicoDeTeste& s = *servico;
  Cliente http{s.url()};
  struct Caso {
    const char* nome;
    std::uint32_t vezes;  // more than the limit that would hold it back
    std::function<Http()> pedir;
    int depois;  // the status once a turn is free
  };
  const Caso casos[] = {
      {"entrar", contas_local::kSenhasPorEndereco.livres + 5, [&] { return http.entrar("dona@exemplo.com", "dona5678"); }, 200},
      {"cadastrar", contas_local::kEnviosPorEndereco.maximo + 2,
       [&] {
         return http.post("/auth/v1/signup", {{"email", "nova@exemplo.com"}, {"password", "nova56789"}});
       },
       200},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    {
      auto presa = s.servico().senhas().vaga();
      ASSERT_TRUE(presa);
      for (std::uint32_t i = 0; i < k.vezes; ++i) {
        Http r = k.pedir();
        ASSERT_EQ(r.status, 503) << r.corpo;
        EXPECT_EQ(r.corpo["error_code"], "over_capacity");
        EXPECT_EQ(r.retry_after, "1");
      }
    }
    Http r = k.pedir();
    EXPECT_EQ(r.status, k.depois) << r.corpo;
  }
}

// The tasks (processes and threads) the user has now, as the system's limit on them counts.
rlim_t tarefas_do_usuario(uid_t uid) {
  rlim_t n = 0;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    std::string linha;
    bool dele = false;
    rlim_t threads = 0;
    while (std::getline(status, linha)) {
      unsigned real = 0;
      if (std::sscanf(linha.c_str(), "Uid: %u", &real) == 1) dele = real == uid;
      unsigned long t = 0;
      if (std::sscanf(linha.c_str(), "Threads: %lu", &t) == 1) threads = t;
    }
    if (dele) n += threads;
  }
  ::closedir(d);
  return n;
}

// The service of an unprivileged user who may start only two more threads: two workers.
[[maybe_unused]] const bool registrado = teste::registrar_filho("contas-sem-threads", [](const std::vector<std::string>& a) {
  if (a.size() != 1 || ::setgroups(0, nullptr) != 0 || ::setgid(kNinguem) != 0 || ::setuid(kNinguem) != 0) return 3;
  try {
    // Each sign-up holds its worker for a while: a burst of them needs many workers.
    teste::ServicoDeTeste s(a[0], {}, [](contas_local::OpcoesServico& op) { op.piso_dos_envios = 300ms; });
    rlimit limite{};
    limite.rlim_cur = limite.rlim_max = tarefas_do_usuario(kNinguem) + 2;
    if (::setrlimit(RLIMIT_NPROC, &limite) != 0) return 4;
    std::printf("%d\n", s.servico().porta());
    std::fflush(stdout);
    for (;;) ::pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 5;
  }
});

TEST(ContasLocalSemThreads, ThreadQueNaoIniciaEhRecusaNaoQueda) {
  if (::geteuid() != 0) GTEST_SKIP() << "limitar as threads de outro usuário precisa de root";
  teste::PastaTemp pasta;
  const auto dados = pasta / "servico";
  ASSERT_EQ(::chmod(pasta.caminho().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dados.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dados.c_str(), kNinguem, kNinguem), 0);
  int saida = -1;
  pid_t pid = teste::iniciar_filho("contas-sem-threads", {dados.string()}, &saida);
  ASSERT_GT(pid, 0);
  const std::string linha = teste::linha_do_filho(saida);
  ASSERT_FALSE(linha.empty()) << "o serviço do filho não começou";
  const std::string url = "http://127.0.0.1:" + linha;

  std::mutex mu;
  std::vector<Http> respostas;
  std::vector<std::thread> ts;
  for (int i = 0; i < 16; ++i)
    ts.emplace_back([&, i] {
      Http r = Cliente{url, teste::kChaveDeTeste, origem(i)}.post(
          "/auth/v1/signup", {{"email", "pessoa" + std::to_string(i) + "@exemplo.com"}, {"password", "senha1234"}});
      std::lock_guard lk(mu);
      respostas.push_back(r);
    });
  for (auto& t : ts) t.join();
  int servidas = 0, recusadas = 0;
  for (const Http& r : respostas) {
    if (r.status == 200) ++servidas;
    else if (r.status == 503 && r.corpo.value("error_code", "") == "over_capacity") ++recusadas;
    else ADD_FAILURE() << "resposta " << r.status << " " << r.corpo;
  }
  EXPECT_GT(servidas, 0);
  EXPECT_GT(recusadas, 0);
  // The service is still there, and serves with the workers it has.
  int st = 0;
  EXPECT_EQ(::waitpid(pid, &st, WNOHANG), 0);
  Http depois = Cliente{url}.post("/auth/v1/signup", {{"email", "depois@exemplo.com"}, {"password", "senha1234"}});
  EXPECT_EQ(depois.status, 200) << depois.corpo;
  EXPECT_TRUE(teste::matar_filho(pid, saida));
}

}  // namespace
}  // namespace zelt
