// The job runner: the single running slot, the progress cadence under a driven clock, the final
// events and texts, the sleep inhibitor and the busy drives around the copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "apoio/motor_copia_apoio.hpp"
#include "apoio/notificador_de_teste.hpp"
#include "apoio/pasta_temp.hpp"
#include "comandos/eventos.hpp"
#include "motor/executor.hpp"
#include "plataforma/aplicacao.hpp"
#include "unidades/operacoes.hpp"

namespace zelt::motor {
namespace {

using teste::Cena;
using teste::ComEsFalhas;

// Collects what the runner sends to the pages, in order.
class AppDeTeste : public Aplicacao {
 public:
  struct Evento {
    std::string rotulo, nome;
    json_ordenado carga;
  };
  void emitir_para(const std::string& r, const std::string& e, const json& c) override {
    emitir_ordenado_para(r, e, json_ordenado::parse(c.dump()));
  }
  void emitir_para_todas(const std::string& e, const json& c) override { emitir_para("*", e, c); }
  void emitir_ordenado_para(const std::string& r, const std::string& e, const json_ordenado& c) override {
    std::lock_guard<std::mutex> l(mu);
    eventos.push_back({r, e, c});
    cv.notify_all();
  }
  Status criar_janela(const DefinicaoJanela&) override { return {}; }
  Resultado<bool> mostrar_ou_criar_janela(const DefinicaoJanela&) override { return true; }
  void reiniciar() override {}
  void pedir_atencao(const std::string& r) override {
    std::lock_guard<std::mutex> l(mu);
    atencao.push_back(r);
  }

  int contar(const std::string& nome) {
    std::lock_guard<std::mutex> l(mu);
    int n = 0;
    for (auto& e : eventos) n += e.nome == nome;
    return n;
  }
  void esperar(const std::function<bool()>& pronto) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] {
      l.unlock();
      bool ok = pronto();
      l.lock();
      return ok;
    });
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Evento> eventos;
  std::vector<std::string> atencao;
};

// The ticker sleeps until the test lets one tick go, or runs freely once released.
class RelogioDoTicker : public Relogio {
 public:
  Instante agora() override { return instante_atual(); }
  std::chrono::steady_clock::time_point agora_monotonico() override { return std::chrono::steady_clock::now(); }
  bool dormir(std::chrono::milliseconds d) override {
    std::unique_lock<std::mutex> l(mu_);
    pedidos_.push_back(d);
    ++dormindo_;
    cv_.notify_all();
    cv_.wait(l, [&] { return livre_ || tiques_ > 0; });
    if (tiques_ > 0) --tiques_;
    --dormindo_;
    return true;
  }
  void avancar() {
    std::lock_guard<std::mutex> l(mu_);
    ++tiques_;
    cv_.notify_all();
  }
  void soltar() {
    std::lock_guard<std::mutex> l(mu_);
    livre_ = true;
    cv_.notify_all();
  }
  void esperar_dormindo() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return dormindo_ > 0 && tiques_ == 0; });
  }
  std::vector<std::chrono::milliseconds> pedidos() {
    std::lock_guard<std::mutex> l(mu_);
    return pedidos_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::chrono::milliseconds> pedidos_;
  int tiques_ = 0, dormindo_ = 0;
  bool livre_ = false;
};

struct Inibidor : InibicaoDeSono {
  static inline std::atomic<int> vivas{0}, pedidas{0};
  Inibidor() {
    ++vivas;
    ++pedidas;
  }
  ~Inibidor() override { --vivas; }
};

Unidade unidade(const std::string& id, const std::filesystem::path& raiz, bool conectada = true) {
  Unidade u;
  u.id = id;
  u.caminho = raiz.string();
  u.montagem = raiz.string();
  u.conectada = conectada;
  return u;
}

struct Execucao {
  Cena& cena;
  AppDeTeste app;
  std::shared_ptr<RelogioDoTicker> relogio = std::make_shared<RelogioDoTicker>();
  NotificadorDeTeste notificador;
  RelogioDoSistema relogio_das_operacoes;
  OperacoesEmUnidades operacoes{relogio_das_operacoes};

  explicit Execucao(Cena& c) : cena(c) {}

  ServicosDoExecutor servicos(bool relogio_livre = true) {
    if (relogio_livre) relogio->soltar();
    ServicosDoExecutor s(*relogio, notificador, operacoes);
    s.andamento = cena.andamento_compartilhado;
    s.inibir_sono = [](const std::string& motivo) -> Resultado<std::unique_ptr<InibicaoDeSono>> {
      EXPECT_EQ(motivo, "zelt.studio: backup em andamento");
      return std::unique_ptr<InibicaoDeSono>(new Inibidor);
    };
    // The drives here are folders, not mounts.
    s.montagem_confirmada = [](const Unidade&) { return true; };
    return s;
  }
  std::vector<Unidade> unidades(bool destinos_conectados = true) {
    std::vector<Unidade> v{unidade("v-CARTAO", cena.cartao)};
    for (std::size_t i = 0; i < cena.discos.size(); ++i)
      v.push_back(unidade("v-DISCO" + std::to_string(i + 1), cena.discos[i], destinos_conectados));
    return v;
  }
  EntradaDoExecutor entrada(const std::string& trabalho, bool destinos_conectados = true) {
    // The runner tells the pages through the events the commands hand it.
    return {std::make_shared<EventosNaJanelaNova>(app), cena.diario, trabalho, unidades(destinos_conectados), nullptr,
            cena.es, travas()};
  }
  // The job's folder locks, in the test's own folder of locks.
  std::shared_ptr<TravasDoTrabalho> travas() {
    return std::make_shared<TravasDoTrabalho>(cena.es, (cena.tmp / "travas").string());
  }
};

TEST(MotorCopiaExecutor, TrabalhoCompletoEventosTextosEInibidor) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.arquivo("b.jpg", "bb");
  c.criar(2);
  Execucao x(c);
  std::vector<std::string> ocupadas;
  std::mutex mu_ocupadas;  // the writers of both destinations call the hook at once
  ComEsFalhas f(c);
  f.es->ao_escrever([&](const std::string&, std::size_t) {
    std::lock_guard<std::mutex> l(mu_ocupadas);
    if (ocupadas.empty())
      for (auto id : {"v-CARTAO", "v-DISCO1", "v-DISCO2"})
        for (auto& o : x.operacoes.da_unidade(id)) ocupadas.push_back(o.descricao);
    EXPECT_EQ(Inibidor::vivas.load(), 1);
  });
  teste::CapturaStderr err;
  int pedidas = Inibidor::pedidas;
  executar_trabalho(x.entrada(c.trabalho), x.servicos());
  std::string saida = err.terminar();

  EXPECT_EQ(Inibidor::pedidas - pedidas, 1);
  EXPECT_EQ(Inibidor::vivas.load(), 0) << "a inibição é liberada no fim";
  EXPECT_EQ(ocupadas, (std::vector<std::string>{"Copiando EOS_DIGITAL (backup em andamento)",
                                                "Recebendo um backup em andamento", "Recebendo um backup em andamento"}));
  for (auto id : {"v-CARTAO", "v-DISCO1", "v-DISCO2"}) EXPECT_TRUE(x.operacoes.da_unidade(id).empty());
  EXPECT_EQ(teste::valor(*c.diario, "SELECT estado FROM trabalhos"), "concluido");
  EXPECT_FALSE(c.andamento.id_trabalho());

  // Progress first (the first at once), then the final progress with the stored state, then the end.
  ASSERT_GE(x.app.eventos.size(), 3u);
  EXPECT_EQ(x.app.eventos.front().nome, "backup-progresso");
  EXPECT_EQ(x.app.eventos.front().carga["estado"], "copiando");
  auto& ultimo_progresso = x.app.eventos[x.app.eventos.size() - 2];
  EXPECT_EQ(ultimo_progresso.nome, "backup-progresso");
  EXPECT_EQ(ultimo_progresso.carga["estado"], "validado");
  EXPECT_EQ(x.app.eventos.back().nome, "backup-fim");
  EXPECT_EQ(x.app.contar("backup-fim"), 1);
  for (auto& e : x.app.eventos) EXPECT_EQ(e.rotulo, "nova");
  // The payload keeps the record's member order.
  EXPECT_EQ(x.app.eventos.back().carga.begin().key(), "id");
  EXPECT_EQ(x.app.eventos.back().carga["verificados"], 4);

  EXPECT_NE(saida.find("[backup] " + c.trabalho + ": validado · 4 de 4 cópias verificadas · 0 erro(s)\n"),
            std::string::npos)
      << saida;
  ASSERT_EQ(x.notificador.notificacoes().size(), 1u);
  EXPECT_EQ(x.notificador.notificacoes()[0].first, "Backup validado");
  EXPECT_EQ(x.notificador.notificacoes()[0].second, "Cartão A: 4 cópias conferidas por SHA-256 em 2 destino(s). Pode ejetar.");
  EXPECT_EQ(x.app.atencao, std::vector<std::string>{"nova"});
}

TEST(MotorCopiaExecutor, CadenciaDoProgressoComRelogioDeTeste) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  Execucao x(c);
  // The copy waits until the test lets it go.
  std::mutex mu;
  std::condition_variable cv;
  bool seguir = false;
  ComEsFalhas f(c);
  f.es->ao_escrever([&](const std::string&, std::size_t) {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return seguir; });
  });
  std::thread t([&] { executar_trabalho(x.entrada(c.trabalho), x.servicos(false)); });
  x.relogio->esperar_dormindo();
  EXPECT_EQ(x.app.contar("backup-progresso"), 1) << "o primeiro sai de imediato";
  for (int i = 2; i <= 4; ++i) {
    x.relogio->avancar();
    x.app.esperar([&] { return x.app.contar("backup-progresso") >= i; });
    x.relogio->esperar_dormindo();
    EXPECT_EQ(x.app.contar("backup-progresso"), i);
    EXPECT_EQ(x.app.contar("backup-fim"), 0);
  }
  for (auto d : x.relogio->pedidos()) EXPECT_EQ(d, std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> l(mu);
    seguir = true;
  }
  cv.notify_all();
  x.relogio->soltar();
  t.join();
  EXPECT_EQ(x.app.eventos.back().nome, "backup-fim");
  EXPECT_EQ(x.app.eventos.back().carga["estado"], "validado");
}

TEST(MotorCopiaExecutor, UmTrabalhoPorVez) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  std::string primeiro = c.trabalho;
  c.criar(1);  // a second job of the same card
  std::string segundo = c.trabalho;
  ASSERT_NE(primeiro, segundo);
  ASSERT_FALSE(c.andamento.reivindicar(primeiro));  // the first job runs
  Execucao x(c);
  teste::CapturaStderr err;
  executar_trabalho(x.entrada(segundo), x.servicos());
  std::string saida = err.terminar();
  EXPECT_NE(saida.find("[backup] " + segundo + ": Já há um backup em andamento (" + primeiro + ").\n"), std::string::npos)
      << saida;
  EXPECT_NE(saida.find("[backup] " + segundo + ": interrompido · 0 de 1 cópias verificadas · 0 erro(s)"),
            std::string::npos)
      << saida;
  EXPECT_EQ(c.andamento.id_trabalho().value_or(""), primeiro) << "o trabalho em andamento segue com a vaga";
  EXPECT_EQ(x.app.contar("backup-fim"), 1);
  EXPECT_EQ(x.app.contar("backup-progresso"), 0);
  ASSERT_EQ(x.notificador.notificacoes().size(), 1u);
  EXPECT_EQ(x.notificador.notificacoes()[0].first, "Backup interrompido");
  EXPECT_EQ(teste::valor(*c.diario, "SELECT estado FROM trabalhos WHERE id='" + segundo + "'"), "interrompido");
}

// The slot a starting command reserves for its job: another job can neither reserve nor claim it
// meanwhile; the job's own runner takes it over; a reservation given back frees it.
TEST(MotorCopiaExecutor, VagaReservadaPeloComandoEAssumidaPeloExecutor) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  AndamentoBackup& a = c.andamento;
  {
    ASSERT_FALSE(a.reservar("T-prep"));
    ReservaDaVaga reserva(a, "T-prep");
    EXPECT_EQ(a.reservar("T-outro").value_or(""), "T-prep");
    EXPECT_EQ(a.reivindicar("T-outro").value_or(""), "T-prep");
    EXPECT_EQ(a.ocupante().value_or(""), "T-prep");
    EXPECT_FALSE(a.id_trabalho()) << "reservada, ainda não em andamento";
  }
  EXPECT_FALSE(a.ocupante()) << "a reserva devolvida libera a vaga";

  // A runner started with the reservation of its own job claims it and frees it at its end.
  Execucao x(c);
  ASSERT_FALSE(a.reservar(c.trabalho));
  auto entrada = x.entrada(c.trabalho);
  entrada.reserva = std::make_shared<ReservaDaVaga>(a, c.trabalho);
  executar_trabalho(std::move(entrada), x.servicos());
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
  EXPECT_FALSE(a.ocupante());

  // A runner of another job while one is reserved: refused, the reservation stands.
  ASSERT_FALSE(a.reservar("T-prep"));
  ReservaDaVaga outra(a, "T-prep");
  teste::CapturaStderr err;
  executar_trabalho(x.entrada(c.trabalho), x.servicos());
  EXPECT_NE(err.terminar().find("Já há um backup em andamento (T-prep)."), std::string::npos);
  EXPECT_EQ(a.ocupante().value_or(""), "T-prep");
}

TEST(MotorCopiaExecutor, DestinosDesconectadosEFalhaDoJornal) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(2);
  Execucao x(c);
  // While it runs (the sleep inhibitor is asked for after the destinations are resolved), both
  // destinations are out as disconnected.
  std::vector<std::string> fora;
  auto servicos = x.servicos();
  auto inibir = servicos.inibir_sono;
  servicos.inibir_sono = [&](const std::string& motivo) {
    for (const char* ordem : {"0", "1"})
      fora.push_back(c.andamento
                         .motivo_fora(teste::valor(*c.diario, std::string("SELECT destino_id FROM destinos ORDER BY "
                                                                          "destino_id LIMIT 1 OFFSET ") + ordem))
                         .value_or("(conectado)"));
    return inibir(motivo);
  };
  executar_trabalho(x.entrada(c.trabalho, false), servicos);
  EXPECT_EQ(fora, (std::vector<std::string>{"desconectado", "desconectado"}));
  EXPECT_EQ(teste::valor(*c.diario, "SELECT estado FROM trabalhos"), "interrompido");
  EXPECT_EQ(teste::valor(*c.diario, "SELECT COUNT(*) FROM copias WHERE estado='pendente'"), "2");
  EXPECT_FALSE(std::filesystem::exists(c.projeto(1)));
  // Every report sent while it ran shows them out (a job this short may end before the ticker's first).
  for (auto& e : x.app.eventos)
    if (e.nome == "backup-progresso" && e.carga["estado"] == "copiando") {
      EXPECT_EQ(e.carga["destinos"][0]["motivo"], "desconectado");
      EXPECT_EQ(e.carga["destinos"][1]["motivo"], "desconectado");
    }
  ASSERT_EQ(x.notificador.notificacoes().size(), 1u);
  EXPECT_EQ(x.notificador.notificacoes()[0].first, "Backup interrompido");
  // Each says why it stopped.
  EXPECT_EQ(x.notificador.notificacoes()[0].second,
            "Cartão A: 0 de 2 cópias conferidas. «Disco 1» está desconectado: as cópias que faltam nele ficam para "
            "retomar. «Disco 2» está desconectado: as cópias que faltam nele ficam para retomar. Abra o app para "
            "retomar.");
  // An unknown job: the journal's text on standard error, nothing copied, the slot free again.
  teste::CapturaStderr err;
  executar_trabalho(x.entrada("T-nao-existe"), x.servicos());
  EXPECT_NE(err.terminar().find("[backup] T-nao-existe: Erro no diário da cópia: "), std::string::npos);
  EXPECT_FALSE(c.andamento.id_trabalho());
}

// Drives the listing saw that are no longer mounted where it saw them by the time the runner starts:
// nothing is resolved on them, nothing is written there, their copies wait for a resume.
TEST(MotorCopiaExecutor, UnidadesQueSairamDaMontagemDesdeALista) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(2);
  Execucao x(c);
  auto s = x.servicos();
  s.montagem_confirmada = [](const Unidade& u) { return u.id != "v-DISCO1"; };
  executar_trabalho(x.entrada(c.trabalho), s);
  EXPECT_EQ(c.estado("a.jpg", 1), "pendente||0");
  EXPECT_EQ(c.estado("a.jpg", 2), "verificado||1");
  EXPECT_FALSE(std::filesystem::exists(c.projeto(1)));
  // The card itself: its files wait.
  teste::sql(*c.diario, "UPDATE copias SET estado='pendente', erro='' WHERE destino_id='d-2'");
  s = x.servicos();
  s.montagem_confirmada = [](const Unidade& u) { return u.id != "v-CARTAO"; };
  executar_trabalho(x.entrada(c.trabalho), s);
  EXPECT_EQ(c.estado("a.jpg", 1), "pendente||0");
  EXPECT_EQ(c.estado("a.jpg", 2), "pendente||1");
  ASSERT_EQ(x.notificador.notificacoes().size(), 2u);
  EXPECT_EQ(x.notificador.notificacoes()[1].first, "Backup interrompido");
}

// A destination whose media folder another job (of this program or another) holds: out of the run,
// its copies waiting; the other destination completes; the runner lets its own folders go at its end.
TEST(MotorCopiaExecutor, PastaDeOutroTrabalhoFicaForaDaExecucao) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(2);
  Execucao x(c);
  PastaDeMidia no_disco1{"d-1", "Disco 1", c.pasta_destino(1).string(), "Ana & João/Cartão A", ""};
  TravasDoTrabalho outro(c.es, (c.tmp / "travas").string());
  ASSERT_TRUE(outro.travar({no_disco1}));
  teste::CapturaStderr err;
  executar_trabalho(x.entrada(c.trabalho), x.servicos());
  EXPECT_NE(err.terminar().find("Outro backup está gravando agora na pasta «Ana & João/Cartão A» de «Disco 1»"),
            std::string::npos);
  EXPECT_EQ(c.estado("a.jpg", 1), "pendente||0");
  EXPECT_EQ(c.estado("a.jpg", 2), "verificado||1");
  EXPECT_FALSE(std::filesystem::exists(c.projeto(1)));
  for (auto& e : x.app.eventos)
    if (e.nome == "backup-progresso" && e.carga["estado"] == "copiando") {
      EXPECT_EQ(e.carga["destinos"][0]["motivo"], "em uso por outro backup");
    }
  EXPECT_EQ(avisos_guardados(*c.diario, c.trabalho).valor(),
            std::vector<std::string>{"Outro backup está gravando agora na pasta «Ana & João/Cartão A» de «Disco 1», em "
                                     "outra janela ou programa deste computador. Espere ele terminar ou dê outro nome a "
                                     "esta mídia."});
  // Its own folder on the second drive is free again; once the other job lets go, a resume completes.
  PastaDeMidia no_disco2{"d-2", "Disco 2", c.pasta_destino(2).string(), "Ana & João/Cartão A", ""};
  EXPECT_TRUE(TravasDoTrabalho(c.es, (c.tmp / "travas").string()).travar({no_disco2}));
  outro.soltar();
  executar_trabalho(x.entrada(c.trabalho), x.servicos());
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
}

// The run's warnings stay with the job after it (its state and the notification say why it stopped),
// and the next run starts without them.
TEST(MotorCopiaExecutor, AvisosDaExecucaoFicamComOTrabalho) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  Execucao x(c);
  auto s = x.servicos();
  s.montagem_confirmada = [](const Unidade& u) { return u.id != "v-CARTAO"; };
  executar_trabalho(x.entrada(c.trabalho), s);
  const std::string aviso = "EOS_DIGITAL está desconectada: os arquivos dela ficam para retomar.";
  auto e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, [] { return std::chrono::steady_clock::now(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->estado, "interrompido");
  EXPECT_EQ(e->avisos, std::vector<std::string>{aviso});
  ASSERT_EQ(x.notificador.notificacoes().size(), 1u);
  EXPECT_EQ(x.notificador.notificacoes()[0].second,
            "Cartão A: 0 de 1 cópias conferidas. " + aviso + " Abra o app para retomar.");
  executar_trabalho(x.entrada(c.trabalho), x.servicos());
  e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, [] { return std::chrono::steady_clock::now(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->estado, "validado");
  EXPECT_TRUE(e->avisos.empty());
}

// Every job that stops says why, and keeps saying it after its run: a destination out of the run
// with copies still to make there; a card folder or a media folder whose name a drive refuses (those
// copies fail naming it, while the rest completes); a stop with no other reason says what is left.
TEST(MotorCopiaExecutor, CadaParadaDizPorQue) {
  const auto agora = [] { return std::chrono::steady_clock::now(); };
  {
    SCOPED_TRACE("destino desconectado");
    Cena c;
    c.arquivo("a.jpg", "a");
    c.criar(2);
    Execucao x(c);
    auto entrada = x.entrada(c.trabalho);
    entrada.unidades.back().conectada = false;
    executar_trabalho(entrada, x.servicos());
    auto e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, agora);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->estado, "interrompido");
    const std::string aviso = "«Disco 2» está desconectado: as cópias que faltam nele ficam para retomar.";
    EXPECT_EQ(e->avisos, std::vector<std::string>{aviso});
    ASSERT_EQ(x.notificador.notificacoes().size(), 1u);
    EXPECT_NE(x.notificador.notificacoes()[0].second.find(aviso), std::string::npos);
  }
  {
    SCOPED_TRACE("nomes recusados");
    Cena c;
    c.arquivo("a.jpg", "a");
    c.arquivo("DCIM/b.jpg", "b");
    c.criar(2);
    ComEsFalhas f(c);
    f.es->falhar({OpEs::criar_pastas, "disco1/Backups/Ana & João/Cartão A", 1, EPERM, true});
    f.es->falhar({OpEs::criar_pastas, "disco2/Backups/Ana & João/Cartão A/DCIM", 1, EPERM, true});
    Execucao x(c);
    for (int vez = 1; vez <= 2; ++vez) {  // a retry ends the same way
      SCOPED_TRACE(vez);
      if (vez == 2) {
        ASSERT_TRUE(tornar_falhas_pendentes(*c.diario, c.trabalho));
      }
      executar_trabalho(x.entrada(c.trabalho), x.servicos());
      auto e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, agora);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->estado, "com_erros");
      const std::string pasta = FalhaDeCopia{TipoFalha::NomeNaoAceito, "Cartão A"}.texto();
      const std::string dcim = FalhaDeCopia{TipoFalha::NomeNaoAceito, "DCIM"}.texto();
      EXPECT_EQ(c.estado("a.jpg", 1), "falhou|" + pasta + "|0");
      EXPECT_EQ(c.estado("DCIM/b.jpg", 1), "falhou|" + pasta + "|0");
      EXPECT_EQ(c.estado("a.jpg", 2), "verificado||1");
      EXPECT_EQ(c.estado("DCIM/b.jpg", 2), "falhou|" + dcim + "|" + std::to_string(vez));
      EXPECT_EQ(e->avisos, (std::vector<std::string>{
                               "«Disco 1» não aceita o nome «Cartão A» para uma pasta: nada da mídia «Cartão A» foi "
                               "gravado nele. Dê outro nome (à mídia ou ao projeto) ou use um destino formatado em ext4, "
                               "por exemplo, e tente de novo."}));
      EXPECT_TRUE(teste::temporarios(c.tmp.caminho()).empty());
    }
  }
  {
    SCOPED_TRACE("nada mais a dizer");
    Cena c;
    c.arquivo("a.jpg", "a");
    c.criar(1);
    // A copy left "gravado" with no hash of its source known: it goes back to be written next time.
    teste::sql(*c.diario, "UPDATE copias SET estado='gravado'");
    Execucao x(c);
    executar_trabalho(x.entrada(c.trabalho), x.servicos());
    auto e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, agora);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->estado, "interrompido");
    EXPECT_EQ(e->avisos, std::vector<std::string>{"1 cópia(s) ficaram por fazer nesta execução: retome para continuar."});
    executar_trabalho(x.entrada(c.trabalho), x.servicos());
    e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, agora);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->estado, "validado");
    EXPECT_TRUE(e->avisos.empty());
  }
}

TEST(MotorCopiaExecutor, SemBarramentosOTrabalhoSegue) {
  Cena c;
  c.arquivo("a.jpg", "a");
  c.criar(1);
  Execucao x(c);
  ServicosDoExecutor s = x.servicos();
  s.inibir_sono = [](const std::string&) -> Resultado<std::unique_ptr<InibicaoDeSono>> {
    return falha(std::string("sem barramento do sistema"));
  };
  NotificadorDoSistema do_sistema;  // without a session bus it is skipped silently
  s.notificador = &do_sistema;
  const char* antes = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string guardado = antes ? antes : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  teste::CapturaStderr err;
  executar_trabalho(x.entrada(c.trabalho), s);
  std::string saida = err.terminar();
  if (antes) ::setenv("DBUS_SESSION_BUS_ADDRESS", guardado.c_str(), 1);
  EXPECT_EQ(c.estado("a.jpg", 1), "verificado||1");
  EXPECT_EQ(saida.find("notificação não enviada"), std::string::npos) << saida;
}

TEST(MotorCopiaExecutor, TextosDaNotificacao) {
  EstadoBackup e;
  e.midias.push_back({});
  e.midias.back().nome = "EOS_DIGITAL";
  e.midias.back().apelido = "Cartão A";
  e.midias.push_back({});
  e.midias.back().nome = "DRONE";
  e.destinos.resize(2);
  e.arquivos = 10;
  e.verificados = 7;
  e.erros = 3;
  e.estado = "com_erros";
  EXPECT_EQ(texto_da_notificacao(e), std::make_pair(std::string("Backup com falhas"),
                                                    std::string("Cartão A, DRONE: 3 arquivo(s) não passaram. Abra o app para tentar de novo.")));
  e.estado = "interrompido";
  EXPECT_EQ(texto_da_notificacao(e).second, "Cartão A, DRONE: 7 de 10 cópias conferidas. Abra o app para retomar.");
}

}  // namespace
}  // namespace zelt::motor
