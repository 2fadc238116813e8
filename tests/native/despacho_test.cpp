// The dispatcher with the real table: every name routed in its mode, misses, the argument-decoding
// texts, blocking work beside synchronous commands, the pages' diagnostics and the error object of
// the account commands.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "apoio/pasta_temp.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "comandos/app.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/conta.hpp"
#include "comandos/tabela.hpp"
#include "nuvem/transferencias_ativas.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;

// Reads the calling thread's name so a body can report which pool ran it. The buffer is 16 bytes,
// the Linux limit of 15 name characters plus the terminator, and it is zeroed first, so a failed
// call yields an empty name rather than garbage.
std::string nome_da_thread() {
  char nome[16] = {};
  pthread_getname_np(pthread_self(), nome, sizeof nome);
  return nome;
}

// Maps each mode to the name its pool's threads carry. The trailing "?" is reached only for a
// value outside the enum, and it matches no real thread, so such a case fails the comparison
// instead of passing.
const char* pool_do_modo(Modo m) {
  switch (m) {
    case Modo::sincrono: return "zelt-comandos";
    case Modo::assincrono: return "zelt-tarefas";
    case Modo::bloqueante: return "zelt-bloqueio";
  }
  return "?";
}

// The modes as the pages rely on them: 20 synchronous, the "async, blocking" ones on the blocking
// pool, the rest asynchronous.
const std::map<std::string, Modo>& modos_esperados() {
  // Built once on first use. Each list assigns with operator[], so a name placed in two lists
  // would keep only the later mode and shrink the map. The three lists hold 20, 23 and 36 names,
  // and the size check of 79 in the next test catches any such overlap.
  static const std::map<std::string, Modo> m = [] {
    std::map<std::string, Modo> r;
    for (const char* n : {"estado_app", "colecao_listar", "doc_ler", "doc_gravar", "docs_gravar", "doc_apagar", "arquivo_gravar",
                          "arquivo_ler", "arquivos_listar", "copias_listar", "copias_situacao", "copias_fazer", "copias_restaurar",
                          "copias_recuperar_estudio",
                          "diagnostico", "destino_lembrar", "destino_remover", "imp_sessao", "imp_limpar",
                          "nova_importar"})
      r[n] = Modo::sincrono;
    for (const char* n :
         {"atualizacao_verificar", "atualizacao_instalar", "unidades_listar", "destinos_listar", "destino_escolher",
          "destino_usar_unidade", "destino_usar_lembrada", "destino_confirmar_outra", "backup_estado",
          "backup_situacao_projetos",
          "nuvem_estado", "nuvem_projeto", "nuvem_projeto_destino", "nuvem_enviar_local", "nuvem_fila", "nuvem_acao",
          "nuvem_limite", "nuvem_pasta_abrir", "imp_escolher_arquivos", "imp_escolher_pastas", "imp_sha", "imp_ler", "imp_anexar"})
      r[n] = Modo::assincrono;
    for (const char* n :
         {"unidade_ejetar", "backup_validar", "backup_iniciar", "backup_retomar", "backup_retentar", "backup_encerrar",
          "backup_renomear_midia", "backup_deixar_disco", "nuvem_conectar", "nuvem_desconectar", "nuvem_conta",
          "nuvem_raizes", "nuvem_listar", "nuvem_escolher", "nuvem_criar_pasta", "nuvem_enviar_projeto",
          "nuvem_enviar_backup_agora", "nuvem_baixar", "nuvem_lixeira", "nuvem_cliente_instalar", "conta_situacao", "conta_entrar",
          "conta_cadastrar", "conta_confirmar", "conta_reenviar", "conta_recuperar", "conta_redefinir",
          "conta_nova_senha", "conta_aguardar_link", "conta_google", "conta_perfil", "conta_foto", "conta_sair",
          "conta_workspaces", "conta_workspace_criar", "conta_abrir_workspace"})
      r[n] = Modo::bloqueante;
    return r;
  }();
  return m;
}

// Compares the real table with the expected modes in both directions, so an extra, missing or
// re-moded command each fails here.
TEST(Despacho, TabelaTemOs79NomesComSeusModos) {
  auto tabela = tabela_de_comandos();
  ASSERT_EQ(modos_esperados().size(), 79u);
  std::map<std::string, Modo> reais;
  for (const auto& e : tabela) {
    // emplace returns false for a name already inserted, which reports a duplicate in the table;
    // the duplicate's second mode is then ignored by the map comparison below.
    EXPECT_TRUE(reais.emplace(e.nome, e.modo).second) << "nome repetido: " << e.nome;
    // The body is a callable wrapper, and an empty one converts to false.
    EXPECT_TRUE(e.corpo) << e.nome;
  }
  EXPECT_EQ(reais, modos_esperados());
  std::size_t sincronos = 0;
  // The comparison yields a bool, which adds 0 or 1 to the count.
  for (const auto& [n, m] : reais) sincronos += m == Modo::sincrono;
  EXPECT_EQ(sincronos, 20u);
}

// Each real body, wrapped to note the thread it runs on, called from an unknown window without
// arguments: every name is found, runs on its mode's pool and refuses (an argument or window
// refusal), never "not found".
TEST(Despacho, CadaNomeCasaERodaNoSeuModo) {
  std::mutex mu;
  std::map<std::string, std::string> threads;
  auto tabela = tabela_de_comandos();
  for (auto& e : tabela) {
    // Each wrapper captures its own name and the original body by value, and the shared map and
    // mutex by reference. The thread name is recorded in an inner scope, so the lock is already
    // released when the real body runs.
    e.corpo = [nome = e.nome, real = e.corpo, &mu, &threads](Contexto& c) {
      {
        std::lock_guard lk(mu);
        threads[nome] = nome_da_thread();
      }
      return real(c);
    };
  }
  ShellSemTela shell(std::move(tabela));
  for (const auto& [nome, modo] : modos_esperados()) {
    SCOPED_TRACE(nome);
    // Window "x" is unknown and no arguments are given, so each command must refuse; only a "not
    // found" text would show that the name was not routed.
    Resposta r = shell.chamar("x", nome);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.valor, json(Despachante::texto_nao_encontrado(nome)));
    // Bodies write to the map from pool threads, so the read takes the same lock.
    std::lock_guard lk(mu);
    EXPECT_EQ(threads[nome], pool_do_modo(modo));
  }
}

TEST(Despacho, NomesQueNaoCasam) {
  // A 6-byte name in the table still matches nothing: names under 7 or over 25 bytes never match.
  auto tabela = tabela_de_comandos();
  // The extra entries are 6 and 26 bytes long. The real names run from 7 bytes ("doc_ler") to 25
  // bytes ("nuvem_enviar_backup_agora"), and the dispatcher refuses names outside that range
  // before it looks at the table, so even these registered names are not found.
  tabela.push_back({"abcdef", Modo::sincrono, [](Contexto&) { return Resposta::sucesso("achou"); }});
  tabela.push_back({std::string(26, 'a'), Modo::sincrono, [](Contexto&) { return Resposta::sucesso("achou"); }});
  ShellSemTela shell(std::move(tabela));
  // Covers a case change, a trailing space, one character more or fewer than a real name, and the
  // empty string: matching is exact and case-sensitive.
  for (const std::string& nome : std::vector<std::string>{"doc_lerx", "Doc_ler", "DOC_LER", "doc_le", "doc_ler ", "nuvem_enviar_backup_agoraX",
                           "nada_disso", "abcdef", std::string(26, 'a'), std::string()}) {
    // The arguments are ones doc_ler would accept, so a failure here can only come from the name
    // lookup.
    Resposta r = shell.chamar("nova", nome, {{"colecao", "c"}, {"id", "i"}});
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, json("Command " + nome + " not found"));
  }
  // The same text comes back when no arguments are passed at all.
  EXPECT_EQ(shell.chamar("nova", "nada_disso").valor, json("Command nada_disso not found"));
}

TEST(Despacho, TextosDaDecodificacaoDeArgumentos) {
  ShellSemTela shell(tabela_de_comandos());
  // Shows that a missing key is reported before a type mismatch, that the missing key named is the
  // first one the command reads (colecao before id), and that no value is coerced: a string "7" is
  // not taken as an integer. A negative integer against u64 is an "invalid value", while a float
  // is an "invalid type". A nested object that lacks a field is reported by that field's name.
  struct Caso {
    const char* comando;
    json args;
    const char* texto;
  } casos[] = {
      {"doc_ler", {{"colecao", "casais"}}, "command doc_ler missing required key id"},
      {"doc_ler", json::object(), "command doc_ler missing required key colecao"},
      {"doc_ler", {{"colecao", "casais"}, {"id", 5}},
       "invalid args `id` for command `doc_ler`: invalid type: integer `5`, expected a string"},
      {"doc_ler", {{"colecao", nullptr}, {"id", "x"}},
       "invalid args `colecao` for command `doc_ler`: invalid type: null, expected a string"},
      {"unidade_ejetar", {{"id", "u"}, {"confirmado", "sim"}},
       "invalid args `confirmado` for command `unidade_ejetar`: invalid type: string \"sim\", expected a boolean"},
      {"nuvem_limite", {{"bps", -1}}, "invalid args `bps` for command `nuvem_limite`: invalid value: integer `-1`, expected u64"},
      {"nuvem_limite", {{"bps", 1.5}},
       "invalid args `bps` for command `nuvem_limite`: invalid type: floating point `1.5`, expected u64"},
      {"nuvem_acao", {{"id", "7"}, {"acao", "pausar"}},
       "invalid args `id` for command `nuvem_acao`: invalid type: string \"7\", expected i64"},
      {"backup_validar", {{"origens", {"a", 2}}, {"forcar", false}, {"projeto", nullptr}},
       "invalid args `origens` for command `backup_validar`: invalid type: integer `2`, expected a string"},
      {"conta_workspace_criar",
       {{"dados", {{"nome_zuduvaz", "Estúdio"}, {"responsavel", "Ana"}, {"atividade", "video"}, {"pais", "BR"},
                   {"moeda", "BRL"}}}},
       "invalid args `dados` for command `conta_workspace_criar`: missing field `fuso`"},
      {"conta_entrar", {{"email", "a@b.c"}}, "command conta_entrar missing required key senha"},
      {"diagnostico", {{"nivel", "erro"}, {"texto", json::array()}},
       "invalid args `texto` for command `diagnostico`: invalid type: sequence, expected a string"},
  };
  // Decoding comes before the window gate: an unknown window gets the decoding text too.
  for (const char* rotulo : {"nova", "x"}) {
    for (const auto& c : casos) {
      Resposta r = shell.chamar(rotulo, c.comando, c.args);
      EXPECT_FALSE(r.ok) << c.comando;
      EXPECT_EQ(r.valor, json(c.texto)) << rotulo;
    }
  }
  // Optional values: absent and null are both nothing; the window gate then answers.
  for (json args : {json{{"projeto", nullptr}}, json::object()})
    EXPECT_EQ(shell.chamar("x", "backup_estado", args).valor, json("Esta janela não tem acesso a dados."));
  // nuvem_acao without an id passes decoding and reaches the window gate, so id is optional for
  // it, even though a string id is still refused.
  EXPECT_EQ(shell.chamar("x", "nuvem_acao", {{"acao", "limpar"}}).valor, json("Esta janela não tem acesso a dados."));
}

// A command that reads keyed arguments cannot take a raw byte body; it answers with a text naming
// the first key it needed.
TEST(Despacho, CorpoBrutoOndeSeEsperavaUmValor) {
  ShellSemTela shell(tabela_de_comandos());
  Resposta r = shell.chamar_bruto("nova", "doc_ler", {1, 2, 3}, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json("command doc_ler expected a value for key colecao but the IPC call used a bytes payload"));
  // The raw-body command takes its body: its gate answers, not the decoding.
  r = shell.chamar_bruto("x", "arquivo_gravar", {1, 2, 3}, {{"x-nome", "a.pdf"}, {"x-tipo", "application/pdf"}});
  EXPECT_EQ(r.valor, json("Esta janela não tem acesso a dados."));
}

// Refusals a command gives of its own once its gate has let the window through.
TEST(Despacho, RecusasDoProprioComandoDepoisDaPorta) {
  // A real database in a temporary folder gives the state a bank, so the gates let window "nova"
  // through and each command's own refusal is what answers.
  teste::PastaTemp pasta;
  auto conexao = abrir_banco(pasta.str());
  ASSERT_TRUE(conexao.ok());
  auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
  estado->pasta_dados = pasta.str();
  estado->banco = std::make_shared<BancoZuduvaz>(std::move(conexao).valor());
  ShellSemTela shell(tabela_de_comandos(), estado);
  // The attachment store wants a raw body, not keyed arguments.
  EXPECT_EQ(shell.chamar("nova", "arquivo_gravar", {{"x-nome", "a.pdf"}}).valor, json("Envio de arquivo inválido."));
  // Only window "nova" restores, although the copies gate also admits "principal".
  EXPECT_EQ(shell.chamar("principal", "copias_restaurar", {{"arquivo", "c.sqlite"}}).valor,
            json("Restaurar pela interface: só na janela nova com o banco de TESTE nesta fase."));
  // A blank folder name is refused before any cloud work.
  for (const char* nome : {"", "   ", "\t \n"})
    EXPECT_EQ(shell.chamar("nova", "nuvem_criar_pasta", {{"conta", "google-1"}, {"pai", "root"}, {"nome", nome}}).valor,
              json("Escreva o nome da pasta."));
}

// A blocking body held open by the test does not hold up a synchronous or an asynchronous command.
TEST(Despacho, BloqueanteEmCursoNaoAtrasaOsOutros) {
  // The body is stored in a copyable wrapper, and a plain std::future is move-only, so the lambda
  // holds a shared_future copy of the release signal.
  std::promise<void> comecou, liberar;
  auto liberado = liberar.get_future().share();
  std::vector<EntradaComando> tabela = {
      {"lento_bloqueante", Modo::bloqueante,
       [&comecou, liberado](Contexto&) {
         comecou.set_value();
         liberado.wait();
         return Resposta::sucesso("lento");
       }},
      {"rapido_sincrono", Modo::sincrono, [](Contexto&) { return Resposta::sucesso(nome_da_thread()); }},
      {"rapido_assincrono", Modo::assincrono, [](Contexto&) { return Resposta::sucesso(nome_da_thread()); }},
  };
  ShellSemTela shell(std::move(tabela));
  std::promise<Resposta> fim_lento;
  shell.chamar_sem_esperar("nova", "lento_bloqueante", json::object(),
                           [&](Resposta r) { fim_lento.set_value(std::move(r)); });
  auto lento = fim_lento.get_future();
  // Waits until the blocking body is really running; otherwise the fast commands could finish
  // before it started, and the test would prove nothing.
  ASSERT_EQ(comecou.get_future().wait_for(10s), std::future_status::ready);

  for (const char* nome : {"rapido_sincrono", "rapido_assincrono"}) {
    // The promise lives in a shared_ptr so the callback owns it after this loop iteration ends.
    auto p = std::make_shared<std::promise<Resposta>>();
    auto f = p->get_future();
    shell.chamar_sem_esperar("nova", nome, json::object(), [p](Resposta r) { p->set_value(std::move(r)); });
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << nome << " esperou o bloqueante";
    Resposta r = f.get();
    EXPECT_TRUE(r.ok);
    // The fast bodies return their own thread names, which must be the synchronous and
    // asynchronous pool names from pool_do_modo.
    EXPECT_EQ(r.valor, json(nome == std::string("rapido_sincrono") ? "zelt-comandos" : "zelt-tarefas"));
  }
  // A zero wait only polls: the slow call must still be unanswered while the fast ones have
  // already come back.
  EXPECT_EQ(lento.wait_for(0s), std::future_status::timeout);  // still in flight
  // The release must come before the wait below, otherwise that wait could only time out.
  liberar.set_value();
  ASSERT_EQ(lento.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(lento.get().valor, json("lento"));
}

// A burst of blocking calls runs at most kMaximoBloqueantes at a time on as many threads; the rest
// wait their turn and all are answered.
TEST(Despacho, BloqueantesLimitadosORestoEsperaAVez) {
  constexpr std::size_t kMax = Executores::kMaximoBloqueantes;
  std::mutex mu;
  std::condition_variable cv;
  std::size_t rodando = 0, maximo = 0;
  bool liberar = false;
  // Every call increments the running count and records the peak under the mutex. The condition
  // wait then releases the mutex, so further bodies can enter until the test sets the release
  // flag.
  std::vector<EntradaComando> tabela = {{"espera_bloqueante", Modo::bloqueante, [&](Contexto&) {
                                           std::unique_lock lk(mu);
                                           maximo = std::max(maximo, ++rodando);
                                           cv.notify_all();
                                           cv.wait(lk, [&] { return liberar; });
                                           --rodando;
                                           return Resposta::sucesso();
                                         }}};
  // Blocking threads of shells that earlier tests in this process left behind are not this shell's.
  auto threads_de_bloqueio = [] {
    std::size_t n = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
      n += teste::ler_arquivo(t.path() / "comm") == "zelt-bloqueio\n";
    return n;
  };
  // The count is taken before this shell exists, so only the threads it creates are counted.
  const std::size_t antes = threads_de_bloqueio();
  ShellSemTela shell(std::move(tabela));
  int respondidas = 0;
  // 300 calls is far above the limit, so most of them must queue.
  for (int i = 0; i < 300; ++i)
    shell.chamar_sem_esperar("nova", "espera_bloqueante", json::object(), [&](Resposta) {
      std::lock_guard lk(mu);
      ++respondidas;
      cv.notify_all();
    });
  {
    std::unique_lock lk(mu);
    // Blocks until exactly the limit is running. More could start only if the pool let extra calls
    // through, and the peak check below would catch that.
    ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return rodando == kMax; }));
  }
  // The difference shows the shell started exactly as many blocking threads as the limit.
  EXPECT_EQ(threads_de_bloqueio() - antes, kMax);
  {
    std::lock_guard lk(mu);
    liberar = true;
  }
  cv.notify_all();
  // Callbacks increment under the same mutex and notify, so waiting on the condition sees all 300
  // answers.
  std::unique_lock lk(mu);
  EXPECT_TRUE(cv.wait_for(lk, 10s, [&] { return respondidas == 300; }));
  // The peak equal to the limit proves that the limit was reached and never exceeded.
  EXPECT_EQ(maximo, kMax);
}

// Synchronous commands answer one after another, in the order they were sent.
TEST(Despacho, SincronosEmOrdem) {
  std::mutex mu;
  std::vector<int> ordem;
  std::vector<EntradaComando> tabela = {{"anotar_ordem", Modo::sincrono, [&](Contexto& c) {
                                           std::lock_guard lk(mu);
                                           // Each body records the n it was sent with; if
                                           // synchronous commands ran on several threads at once,
                                           // this order could differ from the send order.
                                           ordem.push_back(c.req.args["n"].get<int>());
                                           return Resposta::sucesso();
                                         }}};
  ShellSemTela shell(std::move(tabela));
  std::vector<std::future<Resposta>> fs;
  for (int i = 0; i < 20; ++i) {
    auto p = std::make_shared<std::promise<Resposta>>();
    fs.push_back(p->get_future());
    shell.chamar_sem_esperar("nova", "anotar_ordem", {{"n", i}}, [p](Resposta r) { p->set_value(std::move(r)); });
  }
  // Every answer must arrive before the recorded order is read.
  for (auto& f : fs) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  std::vector<int> esperado;
  for (int i = 0; i < 20; ++i) esperado.push_back(i);
  EXPECT_EQ(ordem, esperado);
}

TEST(Despacho, ContaRespondeComObjetoDeErro) {
  ShellSemTela shell(tabela_de_comandos());
  // "importacao" is not admitted to account commands; their refusal is an object with a code and a
  // message, not a bare text.
  Resposta r = shell.chamar("importacao", "conta_sair");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json({{"codigo", "recusado"}, {"mensagem", "Esta janela não tem acesso à conta."}}));
  // The serialised form fixes the key order (codigo, then mensagem) and keeps the non-ASCII
  // characters unescaped.
  EXPECT_EQ(json_texto(r.valor), R"({"codigo":"recusado","mensagem":"Esta janela não tem acesso à conta."})");
  r = shell.chamar("previa-boas-vindas", "conta_situacao");  // a state without the account
  EXPECT_EQ(r.valor, json({{"codigo", "interno"}, {"mensagem", "A conta não está disponível."}}));

  // A body that fails unexpectedly still answers with the object; an argument problem stays text.
  std::vector<EntradaComando> tabela = {
      {"conta_quebrada", Modo::bloqueante, corpo_da_conta([](Contexto&) -> Resposta {
         throw std::runtime_error("falhou");
       })},
      {"conta_sem_chave", Modo::bloqueante, corpo_da_conta([](Contexto& c) -> Resposta {
         // A missing key raised inside the wrapped body still comes back as the plain decoding
         // text, not as an error object.
         arg_texto(c.req, "email");
         return Resposta::sucesso();
       })},
  };
  ShellSemTela outro(std::move(tabela));
  r = outro.chamar("nova", "conta_quebrada");
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.valor.is_object());
  EXPECT_EQ(r.valor["codigo"], "interno");
  EXPECT_NE(r.valor["mensagem"].get<std::string>().find("falhou"), std::string::npos);
  EXPECT_EQ(outro.chamar("nova", "conta_sem_chave").valor, json("command conta_sem_chave missing required key email"));
}

// Runs one diagnostico call and gives its reply and what reached standard error.
std::pair<Resposta, std::string> diagnosticar(ShellSemTela& shell, const std::string& rotulo, json args) {
  // The call waits for its reply, so the line the command writes to stderr is complete before the
  // capture ends.
  testing::internal::CaptureStderr();
  Resposta r = shell.chamar(rotulo, "diagnostico", std::move(args));
  return {std::move(r), testing::internal::GetCapturedStderr()};
}

// Each line is "[window:level] text" plus a newline. "importacao" is shown as "importação" and
// "principal" as "página", while the level and the text pass through verbatim, even when empty or
// containing newlines. The reply is a successful null.
TEST(Diagnostico, LinhaComNomeDaJanelaENivel) {
  ShellSemTela shell(tabela_de_comandos());
  struct Caso {
    const char* rotulo;
    const char* nivel;
    const char* texto;
    const char* linha;
  } casos[] = {
      {"nova", "erro", "x", "[nova:erro] x\n"},
      {"importacao", "info", "lido", "[importação:info] lido\n"},
      {"principal", "info", "", "[página:info] \n"},
      {"nova", "Aviso grave!", "a\nb", "[nova:Aviso grave!] a\nb\n"},  // nivel and text unchanged
      {"nova", "", "ç", "[nova:] ç\n"},
  };
  for (const auto& c : casos) {
    auto [r, saida] = diagnosticar(shell, c.rotulo, {{"nivel", c.nivel}, {"texto", c.texto}});
    EXPECT_TRUE(r.ok) << c.rotulo;
    EXPECT_TRUE(r.valor.is_null());
    EXPECT_EQ(saida, c.linha);
  }
}

TEST(Diagnostico, GuardaOsPrimeiros2000Caracteres) {
  ShellSemTela shell(tabela_de_comandos());
  std::string e5000;
  // Each "é" is 2 bytes in UTF-8: 5000 characters make 10000 bytes, and keeping 2000 characters
  // keeps the first 4000 bytes.
  for (int i = 0; i < 5000; ++i) e5000 += "é";
  auto [r, saida] = diagnosticar(shell, "nova", {{"nivel", "erro"}, {"texto", e5000}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(saida, "[nova:erro] " + e5000.substr(0, 4000) + "\n");

  // Mixed widths: 1999 ASCII letters and then a 4-byte character keep that whole character.
  std::string misto = std::string(1999, 'a') + "\xF0\x9F\x93\xB7" + "resto";
  std::tie(r, saida) = diagnosticar(shell, "nova", {{"nivel", "info"}, {"texto", misto}});
  EXPECT_EQ(saida, "[nova:info] " + std::string(1999, 'a') + "\xF0\x9F\x93\xB7" + "\n");

  EXPECT_EQ(primeiros_caracteres("abc", 2000), "abc");
  // The count is in characters, not bytes: two characters of "aéb" are 3 bytes.
  EXPECT_EQ(primeiros_caracteres("aéb", 2), "aé");
  EXPECT_EQ(primeiros_caracteres("aéb", 0), "");
}

TEST(Diagnostico, JanelaDesconhecidaRecusadaSemEscrever) {
  ShellSemTela shell(tabela_de_comandos());
  // "previa-app" and "Nova" are refused like an unknown name, so window matching is exact and
  // case-sensitive, and a refused call writes nothing.
  for (const char* rotulo : {"foo", "previa-app", "Nova"}) {
    auto [r, saida] = diagnosticar(shell, rotulo, {{"nivel", "erro"}, {"texto", "x"}});
    EXPECT_FALSE(r.ok) << rotulo;
    EXPECT_EQ(r.valor, json("Esta janela não tem acesso a dados."));
    EXPECT_EQ(saida, "") << rotulo;
  }
}

TEST(TransferenciasAtivas, VaziaAteHaverTransferenciaERetratoSeparado) {
  TransferenciasAtivas t;
  EXPECT_TRUE(t.listar().empty());
  // marcar with a speed adds or replaces an entry, and marcar with nullopt removes one.
  t.marcar(7, 1000.0);
  t.marcar(9, 0.0);
  t.marcar(7, 2500.5);  // replaces the speed
  auto retrato = t.listar();
  // The snapshot goes into a map so the check does not depend on listing order.
  std::map<std::int64_t, double> visto(retrato.begin(), retrato.end());
  EXPECT_EQ(visto, (std::map<std::int64_t, double>{{7, 2500.5}, {9, 0.0}}));
  t.marcar(7, std::nullopt);
  t.marcar(9, std::nullopt);
  t.marcar(42, std::nullopt);  // removing an absent entry is nothing
  EXPECT_TRUE(t.listar().empty());
  EXPECT_EQ(retrato.size(), 2u);  // a snapshot does not follow later changes
}

}  // namespace
}  // namespace zelt
