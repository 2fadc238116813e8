// The transfer queue and what surrounds a run without moving a file: the queue file (schema, repair
// at open), `enfileirar`, the settings, the cloud accounts (registration, providers of stored
// accounts, the picture, the hand-over of a Google sign-in, disconnection), the control requests,
// pacing with a clock the test moves, the claim, the back-off by kind of failure, the local-file
// failures that mean a missing drive, and worker 0's checksum poll.
#include <cerrno>
#include <filesystem>
#include <set>

#include "apoio/ambiente_de_teste.hpp"
#include "comum/sha256.hpp"
#include "estudio/nuvem.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/ritmo.hpp"
#include "nuvem/tokens.hpp"
#include "nuvem/trabalhadores.hpp"
#include "nuvem_apoio.hpp"
#include "plataforma/es.hpp"

namespace zelt::teste {
namespace {

using FilaDaNuvem = ComMotor;

Status sql(MotorNuvem& m, const std::string& s) {
  return m.fila().com_conexao([&](sqlite::Conexao& c) { return c.executar(s.c_str()); });
}

std::int64_t inteiro(MotorNuvem& m, const std::string& s) {
  auto r = m.fila().com_conexao([&](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    auto q = c.preparar(s);
    if (!q) return falha(q.erro());
    auto l = q->passo();
    if (!l) return falha(l.erro());
    return *l ? q->inteiro(0) : -1;
  });
  EXPECT_TRUE(r) << s;
  return r ? *r : -1;
}

std::string texto(MotorNuvem& m, const std::string& s) {
  auto r = m.fila().com_conexao([&](sqlite::Conexao& c) -> Resultado<std::string> {
    auto q = c.preparar(s);
    if (!q) return falha(q.erro());
    auto l = q->passo();
    if (!l) return falha(l.erro());
    return *l ? q->texto(0) : std::string("<nada>");
  });
  EXPECT_TRUE(r) << s;
  return r ? *r : "";
}

NovaTransferencia nova(const std::string& nome, std::int64_t bytes = 10) {
  NovaTransferencia n;
  n.tipo = "envio";
  n.local = "/tmp/" + nome;
  n.rel = "pasta/" + nome;
  n.nome = nome;
  n.bytes = bytes;
  return n;
}

GrupoFila grupo(const std::string& conta = "google-teste") {
  GrupoFila g;
  g.tipo = "envio";
  g.titulo = "Enviar 2 itens";
  g.conta = conta;
  g.remoto_raiz = "root";
  return g;
}

TEST_F(FilaDaNuvem, AberturaCriaORepara) {
  std::int64_t id = 0;
  {
    auto m = abrir_motor();
    ASSERT_TRUE(m);
    EXPECT_EQ(texto(*m, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(texto(*m, "SELECT name FROM pragma_table_info('contas') ORDER BY cid DESC LIMIT 1"), "foto");
    ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("a.jpg")}, m->agora()));
    id = ultimo_id(*m);
    ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='ativa', feitos=5, sessao='http://s', tentativas=2, proxima=99, "
                        "erro='x' WHERE id=" + std::to_string(id)));
  }
  // A stopped process left it running: queued again at once, progress, address, attempts and error kept.
  for (int vez = 0; vez < 2; ++vez) {
    auto m = abrir_motor();
    ASSERT_TRUE(m);
    auto t = ler(*m, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->estado, "na_fila");
    EXPECT_EQ(t->proxima, 0);
    EXPECT_EQ(t->feitos, 5);
    EXPECT_EQ(t->sessao, "http://s");
    EXPECT_EQ(t->tentativas, 2);
    EXPECT_EQ(t->erro, "x");
    EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM pragma_table_info('contas')"), 8);
  }
  // A queue from before a download recorded its Drive version: the column is added, the rows kept.
  {
    auto m = abrir_motor();
    ASSERT_TRUE(m);
    ASSERT_TRUE(sql(*m, "ALTER TABLE transferencias DROP COLUMN versao_remota"));
  }
  {
    auto m = abrir_motor();
    ASSERT_TRUE(m);
    auto t = ler(*m, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->feitos, 5);
    EXPECT_EQ(t->versao_remota, "");
    EXPECT_EQ(texto(*m, "SELECT name FROM pragma_table_info('transferencias') ORDER BY cid DESC LIMIT 1"), "versao_remota");
  }
  // A file that is not a database is the open's failure, with SQLite's text.
  std::filesystem::create_directories(dados / "outra");
  escrever_arquivo(dados / "outra" / "fila-nuvem.sqlite", std::string(4096, 'x'));
  auto ruim = MotorNuvem::abrir((dados / "outra").string(), ambiente());
  ASSERT_FALSE(ruim);
  EXPECT_NE(ruim.erro().find("database"), std::string::npos) << ruim.erro();
}

TEST_F(FilaDaNuvem, EnfileirarGravaOGrupoETodasAsLinhas) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  // 2027-01-15 08:00:00.042 UTC; the id is the local time with its milliseconds.
  const Instante t = Instante(std::chrono::milliseconds(1'800'000'000'042));
  NovaTransferencia a = nova("a.jpg", 1234);
  a.mtime_ms = 1'700'000'000'123;
  a.sha_esperado = std::string(64, 'e');
  NovaTransferencia b = nova("b.jpg", 99);
  b.tipo = "download";
  b.remoto_id = "arquivo-1";
  b.sha_remoto = std::string(64, 'r');
  auto g1 = enfileirar(m->fila(), grupo(), {a, b}, t);
  ASSERT_TRUE(g1) << g1.erro();
  EXPECT_EQ(*g1, formatar_local(t, "%Y%m%d%H%M%S") + "042");
  EXPECT_EQ(g1->size(), 17u);
  const std::int64_t id = ultimo_id(*m);
  auto ta = ler(*m, id - 1), tb = ler(*m, id);
  ASSERT_TRUE(ta && tb);
  EXPECT_EQ(ta->grupo, *g1);
  EXPECT_EQ(ta->estado, "na_fila");
  EXPECT_EQ(ta->conta, "google-teste");
  EXPECT_EQ(ta->bytes, 1234);
  EXPECT_EQ(ta->mtime_ms, 1'700'000'000'123);
  EXPECT_EQ(ta->sha_esperado, a.sha_esperado);
  EXPECT_EQ(ta->proxima, 0);
  EXPECT_EQ(ta->atualizado, rfc3339_local(t));
  EXPECT_EQ(tb->tipo, "download");
  EXPECT_EQ(tb->remoto_id, "arquivo-1");
  EXPECT_EQ(tb->sha_remoto, b.sha_remoto);
  EXPECT_EQ(texto(*m, "SELECT titulo||'|'||remoto_raiz||'|'||criado FROM grupos WHERE id='" + *g1 + "'"),
            "Enviar 2 itens|root|" + rfc3339_local(t));

  // The same millisecond again: the next free one, so the ids differ and keep the order.
  auto g2 = enfileirar(m->fila(), grupo(), {}, t);
  auto g3 = enfileirar(m->fila(), grupo(), {}, t);
  ASSERT_TRUE(g2 && g3);
  EXPECT_EQ(*g2, formatar_local(t, "%Y%m%d%H%M%S") + "043");
  EXPECT_EQ(*g3, formatar_local(t, "%Y%m%d%H%M%S") + "044");
  EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM transferencias"), 2);  // the empty list stores a group alone

  // A failing row rolls the whole group back.
  ASSERT_TRUE(sql(*m, "CREATE TRIGGER recusa BEFORE INSERT ON transferencias WHEN NEW.nome='ruim.jpg' "
                      "BEGIN SELECT RAISE(ABORT, 'linha recusada'); END"));
  auto g4 = enfileirar(m->fila(), grupo(), {nova("boa.jpg"), nova("ruim.jpg")}, t + std::chrono::seconds(5));
  ASSERT_FALSE(g4);
  EXPECT_EQ(g4.erro(), "linha recusada");
  EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM grupos"), 3);
  EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM transferencias"), 2);
}

TEST(ConfigDaNuvem, NumeroDoLimite) {
  struct Caso {
    std::optional<std::string> texto;
    std::uint64_t valor;
  } casos[] = {{std::nullopt, 0}, {"", 0}, {"0", 0}, {"4000000", 4000000}, {"+12", 12}, {"+", 0}, {"-", 0},
               {"-5", 0}, {"12a", 0}, {" 12", 0}, {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", 0}};
  for (const Caso& c : casos) EXPECT_EQ(numero_de_config(c.texto), c.valor) << c.texto.value_or("<nada>");
}

// --- Accounts

TEST_F(FilaDaNuvem, RegistrarContaReconectaEDevolveAsTransferenciasQueEsperavam) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  const Instante antes = m->agora();
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), conta, "google_drive", "ana@velho.com", "Ana", antes));
  ASSERT_TRUE(gravar_foto_nuvem(m->fila(), conta, "data:image/png;base64,AA=="));
  ASSERT_TRUE(definir_estado_conta(m->fila(), conta, "desconectada", antes));
  ASSERT_TRUE(definir_estado_conta(m->fila(), "google-ninguem", "desconectada", antes));  // no row: no failure
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("1"), nova("2"), nova("3")}, antes));
  ASSERT_TRUE(enfileirar(m->fila(), grupo("google-outra"), {nova("4")}, antes + std::chrono::seconds(1)));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='requer_autenticacao', erro='recusada', proxima=50, tentativas=3 "
                      "WHERE nome IN ('1','4')"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='erro' WHERE nome='2'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='pausada' WHERE nome='3'"));

  parede_s += 60;
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), conta, "outro_provedor", "ana@novo.com", "Ana Souza", m->agora()));
  auto c = ler_conta_nuvem(m->fila(), conta);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->estado, "conectada");
  EXPECT_EQ((*c)->provedor, "google_drive");
  EXPECT_EQ((*c)->email, "ana@novo.com");
  EXPECT_EQ((*c)->nome, "Ana Souza");
  EXPECT_EQ((*c)->criado, rfc3339_local(antes));
  EXPECT_EQ((*c)->atualizado, rfc3339_local(m->agora()));
  EXPECT_EQ((*c)->foto, "data:image/png;base64,AA==");
  EXPECT_EQ(texto(*m, "SELECT group_concat(nome||':'||estado||':'||erro||':'||proxima||':'||tentativas, ' ') FROM "
                      "(SELECT * FROM transferencias ORDER BY id)"),
            "1:na_fila::0:3 2:erro::0:0 3:pausada::0:0 4:requer_autenticacao:recusada:50:3");
}

TEST_F(FilaDaNuvem, ProvedorDeUmaContaGuardada) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  config();
  ASSERT_TRUE(chaveiro_com_cache.gravar(kServicoNuvem, "google-ilegivel", "não são tokens"));
  struct Caso {
    std::string id;
    ErroNuvem erro;
  } casos[] = {
      {"dropbox-1", ErroNuvem::definitivo("Serviço de nuvem desconhecido.")},
      {"google", ErroNuvem::definitivo("Serviço de nuvem desconhecido.")},
      {"google-sem-item", ErroNuvem::autorizacao("conta sem autorização guardada")},
      {"google-ilegivel", ErroNuvem::autorizacao("credencial ilegível")},
  };
  for (const Caso& c : casos) {
    auto p = m->abrir_provedor(c.id);
    ASSERT_FALSE(p) << c.id;
    EXPECT_EQ(p.erro(), c.erro) << c.id << ": " << p.erro().texto;
  }
  // For a command: the account is marked and the reply is the user's text.
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), "google-sem-item", "google_drive", "", "", m->agora()));
  auto p = abrir_provedor_da_conta(*m, "google-sem-item");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.erro(), "Reconecte a conta: conta sem autorização guardada");
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), "google-sem-item"))->estado, "requer_autenticacao");
  // Without google-oauth.json nor a built-in client: definitivo with the settings' text.
  std::filesystem::remove(base / "google-oauth.json");
  auto sem = m->abrir_provedor("google-sem-item");
  ASSERT_FALSE(sem);
  EXPECT_EQ(sem.erro().tipo, ErroNuvem::Tipo::definitivo);
  // A stored account opens.
  conectar_conta(*m);
  EXPECT_TRUE(m->abrir_provedor(conta));
}

TEST_F(FilaDaNuvem, FotoDaConta) {
  ClienteHttp http = cliente_http_google(camada, http_de_teste());
  const std::string png(200000, 'p');
  struct Caso {
    const char* nome;
    RespostaFalsa resposta;
    std::optional<std::string> foto;
  } casos[] = {
      {"200000 bytes", resposta_falsa(200, png, {}, "image/png"), "data:image/png;base64," + base64(png.data(), png.size())},
      {"200001 bytes", resposta_falsa(200, png + "p", {}, "image/png"), std::nullopt},
      {"sem tipo", resposta_falsa(200, "jpg", {}, ""), "data:image/jpeg;base64,anBn"},
      {"parâmetros", resposta_falsa(200, "gif", {}, "image/gif; q=1"), "data:image/gif;base64,Z2lm"},
      {"outro tipo", resposta_falsa(200, "<html>", {}, "text/html"), std::nullopt},
      {"quase imagem", resposta_falsa(200, "x", {}, "image/"), std::nullopt},
      {"aspas no tipo", resposta_falsa(200, "x", {}, "image/png\"onload"), std::nullopt},
      {"404", resposta_falsa(404, "não", {}, "image/png"), std::nullopt},
  };
  for (const Caso& c : casos) {
    google.programar("/fotos/", c.resposta);
    EXPECT_EQ(baixar_foto_nuvem(http, google.url() + "/fotos/ana.jpg"), c.foto) << c.nome;
  }
  // Anything but http(s) is never fetched.
  EXPECT_EQ(baixar_foto_nuvem(http, "file:///etc/passwd"), std::nullopt);
  EXPECT_EQ(baixar_foto_nuvem(http, "ftp://127.0.0.1/x.jpg"), std::nullopt);
}

TEST_F(FilaDaNuvem, ContaDeixadaPeloLoginComGoogle) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  config();
  const auto arquivo = base / "google-do-login.json";
  // Unusable records are deleted and nothing else happens; undecodable bytes are left alone.
  struct Caso {
    std::string conteudo;
    bool fica;
  } casos[] = {{"não é json", false}, {R"({"id":""})", false}, {R"({"id":5})", false}, {"[1]", false},
               {"{\"id\":\"google-\xff\"}", true}};
  for (const Caso& c : casos) {
    escrever_arquivo(arquivo, c.conteudo);
    importar_login_google(*m);
    EXPECT_EQ(std::filesystem::exists(arquivo), c.fica) << c.conteudo;
    EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM contas"), 0) << c.conteudo;
  }
  std::filesystem::remove(arquivo);

  // A usable one connects the account and stores its picture (the client opens from the keyring).
  auto cliente = conectar(false, conta);
  ASSERT_TRUE(cliente);
  ASSERT_TRUE(chaveiro_com_cache.gravar(kServicoNuvem, conta, tokens_para_json(cliente->tokens())));
  google.programar("/fotos/", resposta_falsa(200, "jpg", {}, "image/jpeg"));
  escrever_arquivo(arquivo, R"({"email":"ana@exemplo.com","foto_url":")" + google.url() +
                                R"(/fotos/a.jpg","id":"google-teste","nome":"Ana","provedor":"google_drive"})");
  importar_login_google(*m);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  auto c = ler_conta_nuvem(m->fila(), conta);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->estado, "conectada");
  EXPECT_EQ((*c)->email, "ana@exemplo.com");
  EXPECT_EQ((*c)->foto, "data:image/jpeg;base64,anBn");

  // A picture that cannot be fetched still connects the account (another one, no keyring item).
  escrever_arquivo(arquivo, R"({"foto_url":"https://127.0.0.1:1/x.jpg","id":"google-outra","provedor":7})");
  importar_login_google(*m);
  auto o = ler_conta_nuvem(m->fila(), "google-outra");
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->estado, "conectada");
  EXPECT_EQ((*o)->provedor, "");
  EXPECT_EQ((*o)->foto, "");
}

TEST_F(FilaDaNuvem, DesconectarImpedeQueClientesAntigosGravemTokens) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  conectar_conta(*m);
  ProvedoresDoTrabalhador cache;
  auto antigo = cache.obter(*m, conta);
  ASSERT_TRUE(antigo);
  ASSERT_TRUE(desconectar_conta_nuvem(*m, conta));
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), conta))->estado, "desconectada");
  EXPECT_FALSE(*chaveiro_com_cache.ler(kServicoNuvem, conta));
  // The old client refreshes its tokens after a 401: they stay in memory, never in the keyring.
  google.invalidar_acessos();
  EXPECT_TRUE((*antigo)->dados_conta());
  EXPECT_FALSE(*chaveiro_com_cache.ler(kServicoNuvem, conta));
  // The worker's cache drops it: the next use opens the account again, and finds no authorisation.
  auto depois = cache.obter(*m, conta);
  ASSERT_FALSE(depois);
  EXPECT_EQ(depois.erro(), ErroNuvem::autorizacao("conta sem autorização guardada"));
  // Connected again: new clients write their refreshed tokens back.
  conectar_conta(*m);
  auto novo = cache.obter(*m, conta);
  ASSERT_TRUE(novo);
  const auto guardado = *chaveiro_com_cache.ler(kServicoNuvem, conta);
  google.invalidar_acessos();
  EXPECT_TRUE((*novo)->dados_conta());
  EXPECT_NE(*chaveiro_com_cache.ler(kServicoNuvem, conta), guardado);
}

// --- Control requests and pacing

TEST(PedidosDeControle, SoChegamAUmaExecucaoEmAndamento) {
  TransferenciasAtivas a;
  EXPECT_FALSE(a.pedir_controle(7, "pausar"));  // not running: refused, nothing kept
  a.marcar(7, 0.0);
  EXPECT_TRUE(a.pedir_controle(7, "pausar"));
  EXPECT_TRUE(a.pedir_controle(7, "cancelar"));  // replaces
  EXPECT_EQ(a.retirar_pedido(7), "cancelar");
  EXPECT_EQ(a.retirar_pedido(7), std::nullopt);
  // The run ends: what still waits is handed to the worker, and nothing is taken after.
  EXPECT_TRUE(a.pedir_controle(7, "pausar"));
  EXPECT_EQ(a.encerrar_pedidos(7), "pausar");
  EXPECT_FALSE(a.pedir_controle(7, "cancelar"));
  a.marcar(7, std::nullopt);
  // A later run of the same transfer starts clean.
  a.marcar(7, 0.0);
  EXPECT_EQ(a.retirar_pedido(7), std::nullopt);
  EXPECT_EQ(a.contar(), 1u);
  a.marcar(8, 10.0);
  EXPECT_EQ(a.listar().size(), 2u);
}

TEST_F(FilaDaNuvem, RitmoDivideOLimiteEntreAsTransferencias) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  // Moves pieces of `peca` bytes for 10 s of the clock; the rate over them.
  auto taxa = [&](std::uint64_t peca) {
    Ritmo r = Ritmo::comecar(*m);
    const std::int64_t inicio = monotonico_ns;
    std::uint64_t total = 0;
    while (monotonico_ns - inicio < 10'000'000'000) {
      controlar_ritmo(*m, r, 1, peca);
      total += peca;
      if (dormido_ns == 0) return -1.0;  // no pacing at all
    }
    return static_cast<double>(total) / ((monotonico_ns - inicio) / 1e9);
  };
  m->ativas().marcar(1, 0.0);
  m->ativas().marcar(2, 0.0);
  ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, "4000000"));
  double t = taxa(262144);
  EXPECT_NEAR(t, 2'000'000, 200'000);
  // Below the number of transfers it still limits: four share 3 bytes per second.
  m->ativas().marcar(3, 0.0);
  m->ativas().marcar(4, 0.0);
  ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, "3"));
  dormido_ns = 0;
  Ritmo r = Ritmo::comecar(*m);
  const std::int64_t inicio = monotonico_ns;
  controlar_ritmo(*m, r, 1, 3);
  EXPECT_NEAR((monotonico_ns - inicio) / 1e9, 4.0, 0.01);
  // Unreadable limits do not pace.
  for (const char* v : {"abc", "-5", "", "0"}) {
    ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, v));
    dormido_ns = 0;
    EXPECT_EQ(taxa(1 << 20), -1.0) << v;
  }
  // A pending request cuts the sleep short.
  ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, "1000"));
  ASSERT_TRUE(m->ativas().pedir_controle(1, "pausar"));
  dormido_ns = 0;
  Ritmo p = Ritmo::comecar(*m);
  controlar_ritmo(*m, p, 1, 1 << 20);
  EXPECT_EQ(dormido_ns, 0);
}

// A changed limit takes effect at once: no silence after a lowering for what moved before it, no
// burst after a raise for the time spent under the old one; a changed number of transfers carries only
// what was not yet paced for. The speed shown is what the transfer achieved lately.
TEST_F(FilaDaNuvem, RitmoSegueOLimiteNovoNaHora) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  m->ativas().marcar(1, 0.0);
  constexpr std::uint64_t kMB = 1'000'000;
  auto limite = [&](const char* v) { ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, v)); };
  auto segundos = [](std::int64_t ns) { return ns / 1e9; };
  auto velocidade = [&] { return m->ativas().listar().at(0).second; };

  // Lowered while 32 MiB were moving unpaced: the next megabyte waits about a second, not half a minute.
  limite("0");
  Ritmo r = Ritmo::comecar(*m);
  controlar_ritmo(*m, r, 1, std::uint64_t{32} << 20);
  EXPECT_EQ(dormido_ns, 0);
  limite("1000000");
  controlar_ritmo(*m, r, 1, kMB);
  controlar_ritmo(*m, r, 1, kMB);
  EXPECT_NEAR(segundos(dormido_ns), 1.0, 0.01);

  // Raised after nine seconds at 1 MB/s: the next second moves 50 MB, not the 450 the old window
  // would allow.
  Ritmo s = Ritmo::comecar(*m);
  for (int i = 0; i < 9; ++i) controlar_ritmo(*m, s, 1, kMB);
  EXPECT_NEAR(velocidade(), 1e6, 1e4);
  limite("50000000");
  const std::int64_t antes = monotonico_ns;
  std::uint64_t movidos = 0;
  while (monotonico_ns - antes < 1'000'000'000 && movidos < 1000 * kMB) {
    controlar_ritmo(*m, s, 1, kMB);
    movidos += kMB;
  }
  EXPECT_LE(movidos, 52 * kMB);  // 50 MB, the piece that moved as the limit changed, and rounding
  // The speed shown follows within a few seconds.
  while (monotonico_ns - antes < 6'000'000'000) controlar_ritmo(*m, s, 1, kMB);
  EXPECT_NEAR(velocidade(), 50e6, 1e6);

  // Three more transfers join after five seconds at 4 MB/s: the share falls to 1 MB/s from now on,
  // without paying for the five seconds at the old share.
  limite("4000000");
  Ritmo k = Ritmo::comecar(*m);
  while (k.total < 20 * kMB) controlar_ritmo(*m, k, 1, kMB);
  for (std::int64_t id : {2, 3, 4}) m->ativas().marcar(id, 0.0);
  dormido_ns = 0;
  controlar_ritmo(*m, k, 1, kMB);
  EXPECT_NEAR(segundos(dormido_ns), 1.0, 0.01);
}

TEST_F(FilaDaNuvem, RitmoAvisaNoMaximoACada250ms) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  m->ativas().marcar(1, 0.0);
  Ritmo r = Ritmo::comecar(*m);
  // Pieces 100 ms apart: one notice per 300 ms; pieces 300 ms apart: one per piece.
  for (int i = 0; i < 9; ++i) {
    monotonico_ns += 100'000'000;
    controlar_ritmo(*m, r, 1, 1000);
  }
  EXPECT_EQ(eventos->vezes, 3);
  for (int i = 0; i < 4; ++i) {
    monotonico_ns += 300'000'000;
    controlar_ritmo(*m, r, 1, 1000);
  }
  EXPECT_EQ(eventos->vezes, 7);
  auto ativas = m->ativas().listar();
  ASSERT_EQ(ativas.size(), 1u);
  EXPECT_GT(ativas[0].second, 0.0);
}

// --- Claim, back-off, drives, checksum poll

// A worker that arrives while another lists the drives waits for what that listing learns: going on
// with a memory not yet filled, a download to an exFAT card would take names the card refuses.
TEST_F(FilaDaNuvem, QuemChegaDuranteAListagemDosDiscosEsperaOQueElaAprende) {
  std::mutex m;
  std::condition_variable cv;
  bool listando = false, liberar = false;
  AmbienteDoMotor a = ambiente();
  a.unidades = [&] {
    std::unique_lock lk(m);
    listando = true;
    cv.notify_all();
    cv.wait(lk, [&] { return liberar; });
    return std::vector<RaizDeUnidade>{{"/media/cartao", "CARTAO", "exfat"}};
  };
  auto motor = MotorNuvem::abrir(dados.str(), std::move(a));
  ASSERT_TRUE(motor) << motor.erro();
  std::thread primeiro([&] { (*motor)->lembrar_unidades(); });
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return listando; });
  }
  std::atomic<bool> terminou{false};
  std::vector<RaizDeUnidade> visto;
  std::thread segundo([&] {
    (*motor)->lembrar_unidades();
    visto = (*motor)->unidades_conhecidas();
    terminou = true;
  });
  // A worker that did not wait would be done by now, with nothing known.
  (void)esperar_que([&] { return terminou.load(); }, std::chrono::milliseconds(300));
  {
    std::lock_guard lk(m);
    liberar = true;
  }
  cv.notify_all();
  primeiro.join();
  segundo.join();
  EXPECT_EQ(visto, (std::vector<RaizDeUnidade>{{"/media/cartao", "CARTAO", "exfat"}}));
}

TEST_F(FilaDaNuvem, QuatroTrabalhadoresNuncaPegamAMesmaTransferencia) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), conta, "google_drive", "", "", m->agora()));
  std::vector<NovaTransferencia> v;
  for (int i = 0; i < 200; ++i) v.push_back(nova(std::to_string(i)));
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), v, m->agora()));
  std::mutex mu;
  std::vector<std::int64_t> pegos;
  std::vector<std::thread> ts;
  for (int w = 0; w < 4; ++w)
    ts.emplace_back([&] {
      while (auto t = reivindicar_transferencia(m->fila(), m->agora_unix())) {
        std::lock_guard lk(mu);
        pegos.push_back(t->id);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(pegos.size(), 200u);
  EXPECT_EQ(std::set<std::int64_t>(pegos.begin(), pegos.end()).size(), 200u);
  EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM transferencias WHERE estado='ativa'"), 200);
}

TEST_F(FilaDaNuvem, ReivindicarPegaAMenorDevidaDeContaConectada) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), conta, "google_drive", "", "", m->agora()));
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), "google-fora", "google_drive", "", "", m->agora()));
  ASSERT_TRUE(definir_estado_conta(m->fila(), "google-fora", "requer_autenticacao", m->agora()));
  ASSERT_TRUE(enfileirar(m->fila(), grupo("google-fora"), {nova("fora")}, m->agora()));
  ASSERT_TRUE(enfileirar(m->fila(), grupo("google-sem-linha"), {nova("sem")}, m->agora()));
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("adiada"), nova("pausada"), nova("disco"), nova("rede")},
                         m->agora() + std::chrono::seconds(1)));
  const std::int64_t agora = m->agora_unix();
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET proxima=" + std::to_string(agora + 1) + " WHERE nome='adiada'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='pausada' WHERE nome='pausada'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='aguardando_disco', erro='e' WHERE nome='disco'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='aguardando_conexao' WHERE nome='rede'"));
  auto a = reivindicar_transferencia(m->fila(), agora);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nome, "disco");
  EXPECT_EQ(a->erro, "");
  EXPECT_EQ(ler(*m, a->id)->estado, "ativa");
  EXPECT_EQ(reivindicar_transferencia(m->fila(), agora)->nome, "rede");
  EXPECT_FALSE(reivindicar_transferencia(m->fila(), agora));
  EXPECT_EQ(reivindicar_transferencia(m->fila(), agora + 1)->nome, "adiada");
}

TEST_F(FilaDaNuvem, EsperaDepoisDeFalhaPorTipo) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  ASSERT_TRUE(registrar_conta_nuvem(m->fila(), conta, "google_drive", "", "", m->agora()));
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("x")}, m->agora()));
  const std::int64_t id = ultimo_id(*m);
  struct Caso {
    ErroNuvem erro;
    std::int64_t tentativas_antes;
    std::string estado;
    std::int64_t espera;  // seconds after now; -1: `proxima` unchanged
    std::int64_t tentativas_depois;
    std::string texto;
  } casos[] = {
      {ErroNuvem::conexao("caiu"), 0, "aguardando_conexao", 5, 1, "caiu"},
      {ErroNuvem::conexao("caiu"), 1, "aguardando_conexao", 10, 2, "caiu"},
      {ErroNuvem::conexao("caiu"), 2, "aguardando_conexao", 20, 3, "caiu"},
      {ErroNuvem::conexao("caiu"), 3, "aguardando_conexao", 40, 4, "caiu"},
      {ErroNuvem::conexao("caiu"), 4, "aguardando_conexao", 60, 5, "caiu"},
      {ErroNuvem::conexao("caiu"), 40, "aguardando_conexao", 60, 41, "caiu"},
      {ErroNuvem::temporario("ocupado"), 4, "na_fila", 80, 5, "ocupado"},
      {ErroNuvem::temporario("ocupado"), 5, "na_fila", 160, 6, "ocupado"},
      {ErroNuvem::temporario("ocupado"), 6, "na_fila", 300, 7, "ocupado"},
      {ErroNuvem::temporario("ocupado"), 99, "na_fila", 300, 100, "ocupado"},
      {ErroNuvem::disco("Disco"), 3, "aguardando_disco", 10, 3, "Aguardando o disco «Disco» ser conectado"},
      {ErroNuvem::definitivo("não dá"), 3, "erro", -1, 3, "não dá"},
      {ErroNuvem::autorizacao("recusada"), 3, "requer_autenticacao", -1, 3, "recusada"},
  };
  for (const Caso& c : casos) {
    ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='ativa', proxima=77, tentativas=" +
                            std::to_string(c.tentativas_antes)));
    parede_s += 1000;
    registrar_falha(*m, *ler(*m, id), c.erro);
    auto t = ler(*m, id);
    const std::string rotulo = std::string(nome_do_tipo(c.erro.tipo)) + " " + std::to_string(c.tentativas_antes);
    EXPECT_EQ(t->estado, c.estado) << rotulo;
    EXPECT_EQ(t->proxima, c.espera < 0 ? 77 : parede_s + c.espera) << rotulo;
    EXPECT_EQ(t->tentativas, c.tentativas_depois) << rotulo;
    EXPECT_EQ(t->erro, c.texto) << rotulo;
  }
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), conta))->estado, "requer_autenticacao");
}

TEST(ErroLocal, UmDiscoQueSumiuEsperaPeloDisco) {
  PastaTemp p;
  std::filesystem::create_directories(p / "media/ana/Disco/fotos");
  std::filesystem::create_directories(p / "media/ana/Disco2");
  const std::string disco = (p / "media/ana/Disco").string();
  const std::string disco2 = (p / "media/ana/Disco2").string();
  const std::string sumido = (p / "media/ana/Sumido").string();
  const std::vector<RaizDeUnidade> montados = {{disco, "Fotos do Casamento"}, {disco2, ""}, {disco + "/fotos", "Interno"}};
  const std::vector<RaizDeUnidade> conhecidos = {{sumido, "Cartão"}};
  auto es = es_do_sistema();
  struct Caso {
    const char* nome;
    std::string caminho;
    int numero;
    ErroNuvem esperado;
    bool dorme;
  } casos[] = {
      {"sistema", "/home/ana/x.mov", ENOENT, ErroNuvem::definitivo("m"), false},
      {"sistema com EIO", "/home/ana/x.mov", EIO, ErroNuvem::definitivo("m"), false},
      {"montado, arquivo sumiu", disco + "/x.mov", ENOENT, ErroNuvem::definitivo("m"), false},
      {"montado, EIO", disco + "/x.mov", EIO, ErroNuvem::disco("Fotos do Casamento"), true},
      {"montado, ENXIO", disco + "/x.mov", ENXIO, ErroNuvem::disco("Fotos do Casamento"), true},
      {"montado, ENODEV", disco + "/x.mov", ENODEV, ErroNuvem::disco("Fotos do Casamento"), true},
      {"montagem mais longa", disco + "/fotos/x.mov", EIO, ErroNuvem::disco("Interno"), true},
      {"sem nome: a pasta", disco2 + "/x.mov", EIO, ErroNuvem::disco("Disco2"), true},
      {"prefixo sem barra", disco + "3/x.mov", EIO, ErroNuvem::definitivo("m"), false},
      {"visto antes, fora agora", sumido + "/x.mov", ENOENT, ErroNuvem::disco("Cartão"), false},
  };
  for (const Caso& c : casos) {
    bool dormiu = false;
    auto e = classificar_erro_local(c.caminho, erro_do_sistema(c.numero), "m", montados, conhecidos, *es,
                                    [&] { dormiu = true; });
    EXPECT_EQ(e, c.esperado) << c.nome << ": " << e.texto;
    EXPECT_EQ(dormiu, c.dorme) << c.nome;
  }
  // Still listed, but its mount point is gone: the drive went away.
  std::filesystem::remove_all(disco2);
  EXPECT_EQ(classificar_erro_local(disco2 + "/x.mov", erro_do_sistema(ENOENT), "m", montados, {}, *es, {}),
            ErroNuvem::disco("Disco2"));
}

TEST_F(FilaDaNuvem, ConferenciaDasSomasPendentes) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  conectar_conta(*m);
  const std::string conteudo = "conteúdo";
  const std::string sha = hex_minusculo(sha256(conteudo));
  ArquivoFalso f;
  f.nome = "a.jpg";
  f.conteudo = conteudo;
  const std::string id_drive = google.adicionar(f);
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("certo"), nova("errado"), nova("sem-soma"), nova("falha")},
                         m->agora()));
  const std::int64_t ultimo = ultimo_id(*m);
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='concluida', verificacao='conferindo', remoto_id='" + id_drive +
                          "', sha_local='" + sha + "'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET sha_local='" + std::string(64, '0') + "' WHERE nome='errado'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET tentativas=39, remoto_id='sem-soma' WHERE nome='sem-soma'"));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET tentativas=7, remoto_id='falha' WHERE nome='falha'"));
  google.programar("/drive/v3/files/sem-soma", resposta_falsa(200, R"({"id":"sem-soma","name":"s","mimeType":"image/jpeg","size":"3"})"), 2);
  google.programar("/drive/v3/files/falha", resposta_falsa(503, R"({"error":{"code":503,"message":"x"}})"));

  ProvedoresDoTrabalhador provedores;
  EXPECT_TRUE(conferir_somas(*m, provedores));
  const std::int64_t s = m->agora_unix();
  auto certo = ler(*m, ultimo - 3), errado = ler(*m, ultimo - 2), sem = ler(*m, ultimo - 1), falhou = ler(*m, ultimo);
  EXPECT_EQ(certo->estado + "/" + certo->verificacao, "concluida/verificado");
  EXPECT_EQ(certo->sha_remoto, sha);
  EXPECT_EQ(errado->estado + "/" + errado->verificacao, "erro/divergente");
  EXPECT_EQ(errado->erro, "O SHA-256 informado pelo Google é diferente do arquivo local.");
  EXPECT_EQ(sem->verificacao, "conferindo");
  EXPECT_EQ(sem->tentativas, 40);
  EXPECT_EQ(sem->proxima, s + 3);
  EXPECT_EQ(falhou->verificacao, "conferindo");
  EXPECT_EQ(falhou->tentativas, 7);
  EXPECT_EQ(falhou->proxima, s + 15);

  // Not due yet: nothing asked.
  EXPECT_FALSE(conferir_somas(*m, provedores));
  parede_s += 3;
  EXPECT_TRUE(conferir_somas(*m, provedores));
  sem = ler(*m, ultimo - 1);
  EXPECT_EQ(sem->estado + "/" + sem->verificacao, "concluida/sem_verificacao");
  EXPECT_EQ(sem->tentativas, 0);
  EXPECT_EQ(sem->proxima, 0);
}

// A poll that finds an MD5 but no SHA-256 compares it with the file's; a file that cannot be read, or
// empty checksums, wait for the next poll.
TEST_F(FilaDaNuvem, ConferenciaPeloMd5SemSha256) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  conectar_conta(*m);
  const std::string conteudo = "conteúdo enviado";
  const auto arquivo = dados / "enviado.jpg";
  escrever_arquivo(arquivo, conteudo);
  struct Caso {
    const char* nome;
    std::string somas;  // the checksum members of Google's answer
    std::string local;
    std::string estado, verificacao, erro, md5_remoto;
  };
  const std::string md5 = md5_hex(conteudo);
  const std::vector<Caso> casos = {
      {"MD5 igual", R"("md5Checksum":")" + md5 + "\"", arquivo.string(), "concluida", "verificado", "", md5},
      {"outro MD5", R"("md5Checksum":")" + std::string(32, 'f') + "\"", arquivo.string(), "erro", "divergente",
       kTextoMd5Diferente, std::string(32, 'f')},
      {"SHA-256 vazio, MD5 igual", R"("sha256Checksum":"","md5Checksum":")" + md5 + "\"", arquivo.string(),
       "concluida", "verificado", "", md5},
      {"arquivo sumiu", R"("md5Checksum":")" + md5 + "\"", (dados / "sumiu.jpg").string(), "concluida", "conferindo",
       "", ""},
      {"somas vazias", R"("sha256Checksum":"","md5Checksum":"")", arquivo.string(), "concluida", "conferindo", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova(c.nome)}, m->agora()));
    const std::int64_t id = ultimo_id(*m);
    ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='concluida', verificacao='conferindo', remoto_id='d" +
                            std::to_string(id) + "', local='" + c.local + "', sha_local='" +
                            hex_minusculo(sha256(conteudo)) + "' WHERE id=" + std::to_string(id)));
    google.programar("/drive/v3/files/d" + std::to_string(id),
                     resposta_falsa(200, R"({"id":"d)" + std::to_string(id) + R"(","size":"10",)" + c.somas + "}"));
    ProvedoresDoTrabalhador provedores;
    (void)conferir_somas(*m, provedores);
    auto t = ler(*m, id);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->estado + "/" + t->verificacao, c.estado + "/" + c.verificacao);
    EXPECT_EQ(t->erro, c.erro);
    EXPECT_EQ(t->md5_remoto, c.md5_remoto);
    EXPECT_EQ(t->sha_remoto, "");
    EXPECT_EQ(t->tentativas, c.verificacao == "conferindo" ? 1 : 0);
  }
}

TEST_F(FilaDaNuvem, SomasQueNuncaChegamNaoSeguramAsOutras) {
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  conectar_conta(*m);
  ArquivoFalso f;
  f.nome = "a.jpg";
  f.conteudo = "x";
  const std::string id_drive = google.adicionar(f);
  // 25 uploads of an account whose client cannot be opened, then one that can be checked.
  std::vector<NovaTransferencia> v;
  for (int i = 0; i < 25; ++i) v.push_back(nova("perdida"));
  ASSERT_TRUE(enfileirar(m->fila(), grupo("google-sem-item"), v, m->agora()));
  ASSERT_TRUE(enfileirar(m->fila(), grupo(), {nova("boa")}, m->agora() + std::chrono::seconds(1)));
  ASSERT_TRUE(sql(*m, "UPDATE transferencias SET estado='concluida', verificacao='conferindo', remoto_id='" + id_drive +
                          "', sha_local='" + hex_minusculo(sha256("x")) + "'"));
  ProvedoresDoTrabalhador provedores;
  for (int i = 0; i < 3 && ler(*m, ultimo_id(*m))->verificacao == "conferindo"; ++i) (void)conferir_somas(*m, provedores);
  EXPECT_EQ(ler(*m, ultimo_id(*m))->verificacao, "verificado");
  // The unopenable ones wait 15 s between looks without using up their polls.
  EXPECT_EQ(inteiro(*m, "SELECT count(*) FROM transferencias WHERE nome='perdida' AND proxima>0 AND tentativas=0"), 25);
}

TEST_F(FilaDaNuvem, GarantirMotorAbreUmaVezEAssumeOLoginACadaChamada) {
  // A folder where the queue cannot be created: the failure is SQLite's text, and nothing is kept.
  Estudio sem_pasta((dados / "não existe").string(), nullptr, ambiente_de_teste());
  ServicosDaNuvem s{acesso(), base.str(), eventos, opcoes_de_teste()};
  auto falhou = garantir_motor(sem_pasta, s);
  ASSERT_FALSE(falhou);
  EXPECT_EQ(falhou.erro(), "unable to open database file");
  EXPECT_EQ(sem_pasta.motor_nuvem_aberto(), nullptr);

  Estudio estudio(dados.str(), nullptr, ambiente_de_teste());
  config();
  escrever_arquivo(base / "google-do-login.json", R"({"email":"a@b.c","id":"google-teste","nome":"Ana","provedor":"google_drive"})");
  auto m = garantir_motor(estudio, s);
  ASSERT_TRUE(m) << m.erro();
  EXPECT_EQ(estudio.motor_nuvem_aberto(), *m);
  EXPECT_EQ(&(*m)->ativas(), &estudio.transferencias());
  EXPECT_FALSE(std::filesystem::exists(base / "google-do-login.json"));
  EXPECT_EQ((*ler_conta_nuvem((*m)->fila(), conta))->estado, "conectada");
  // Later calls return the same engine and take over a sign-in that happened since.
  ASSERT_TRUE(definir_estado_conta((*m)->fila(), conta, "desconectada", (*m)->agora()));
  escrever_arquivo(base / "google-do-login.json", R"({"id":"google-teste"})");
  auto de_novo = garantir_motor(estudio, s);
  ASSERT_TRUE(de_novo);
  EXPECT_EQ(*de_novo, *m);
  EXPECT_EQ((*ler_conta_nuvem((*m)->fila(), conta))->estado, "conectada");
  // Its workers run: a transfer of this account (whose tokens are not in the keyring) is taken, and
  // waits for the account to be connected again.
  escrever_arquivo(dados / "x.jpg", "x");
  auto t = esperar_fim(**m, enfileirar_envio(**m, (dados / "x.jpg").string(), "x.jpg"));
  EXPECT_EQ(t.estado, "requer_autenticacao");
  EXPECT_EQ(t.erro, "conta sem autorização guardada");
  EXPECT_EQ((*ler_conta_nuvem((*m)->fila(), conta))->estado, "requer_autenticacao");
}

}  // namespace
}  // namespace zelt::teste
