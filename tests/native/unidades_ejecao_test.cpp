// Ejecting a drive as window "nova" asks for it: the refusals (not ejectable, busy, backup pending,
// gone), the confirmation answer and its warnings, every answer of the system's part through a
// scripted ejector, the wait for the volume to leave the listing on a fake clock, and the other
// volumes of the same disk.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "app/janelas.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "comandos/json_paginas.hpp"
#include "comandos/tabela.hpp"
#include "motor/andamento.hpp"
#include "unidades/destinos.hpp"
#include "unidades/listagem.hpp"
#include "motor/diario.hpp"
#include "plataforma/ejetor_udisks.hpp"
#include "motor/unidades_no_backup.hpp"
#include "unidades/ejecao.hpp"
#include "unidades/funcoes.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/vigia.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using T = RespostaDoSistema::Tipo;

// Answers as scripted. Disks are known by any of their device names; an unmount or an eject that is
// done takes the disk's volumes out of the fake mount source, as the system's would.
class EjetorFalso : public Ejetor {
 public:
  // Keeps a reference to the fake source. The fixture declares fonte before ejetor, so the source
  // outlives this ejector.
  explicit EjetorFalso(FonteFake& fonte) : fonte_(fonte) {}

  // Registers one whole disk, with its reference and device both set to the whole-disk name. Its
  // device list holds that name first, then the partitions. disco_inteiro matches a request
  // against any name in the list and takes the first registered disk that holds it.
  void disco(const std::string& inteiro, std::vector<std::string> particoes) {
    DiscoInteiro d;
    d.referencia = d.dispositivo = inteiro;
    d.dispositivos.push_back(inteiro);
    for (auto& p : particoes) d.dispositivos.push_back(std::move(p));
    discos_.push_back(std::move(d));
  }

  // Scripted answers for the three steps. A default value counts as done: the case tables pass {}
  // for every step of a plain ejection.
  RespostaDoSistema r_disco, r_desmontar, r_ejetar;
  // When false, the volumes stay in the source after a done unmount, so the ejection's wait has to
  // poll on the fake clock until it gives up or a hook empties the listing.
  bool sai_da_lista = true;  // a done unmount takes the volumes away
  // Runs inside desmontar before the scripted answer, while an ejection is under way. Tests use it
  // to look at the busy state mid-ejection, or to throw.
  std::function<void()> ao_desmontar;
  // Every request in arrival order, as "disco <name>", "desmontar <reference>" or "ejetar
  // <reference>". When a test only asked for confirmation, it checks that only "disco" entries
  // appear.
  std::vector<std::string> pedidos;

  // A scripted answer other than done is returned as is, with no lookup. Otherwise the first
  // registered disk that lists the name is copied into d and the answer is done. An unknown name
  // answers nao_encontrado and leaves d untouched.
  RespostaDoSistema disco_inteiro(const std::string& dispositivo, DiscoInteiro& d) override {
    pedidos.push_back("disco " + dispositivo);
    if (r_disco.tipo != T::feito) return r_disco;
    for (const auto& x : discos_)
      if (std::find(x.dispositivos.begin(), x.dispositivos.end(), dispositivo) != x.dispositivos.end()) {
        d = x;
        return {};
      }
    return {T::nao_encontrado, {}};
  }
  // Records the request and runs the hook first, so a hook that throws still leaves the request
  // recorded.
  RespostaDoSistema desmontar(const DiscoInteiro& d) override {
    pedidos.push_back("desmontar " + d.referencia);
    if (ao_desmontar) ao_desmontar();
    // Only a done unmount with sai_da_lista set takes volumes away. A busy, refused or silent
    // answer leaves the listing as it was, like a real failed unmount.
    if (r_desmontar.tipo == T::feito && sai_da_lista) {
      // Mount points are gathered from the current listing and removed afterwards. Every volume
      // whose device is one of the disk's names goes, so sibling partitions leave together.
      std::vector<std::string> pontos;
      auto volumes = fonte_.volumes();
      for (const auto& v : volumes.valor())
        if (std::find(d.dispositivos.begin(), d.dispositivos.end(), v.dispositivo) != d.dispositivos.end())
          pontos.push_back(v.montagem);
      for (const auto& p : pontos) fonte_.remover(p);
    }
    return r_desmontar;
  }
  // Ejecting never touches the source: the volumes already left at unmount, and this step only
  // reports the scripted answer.
  RespostaDoSistema ejetar(const DiscoInteiro& d) override {
    pedidos.push_back("ejetar " + d.referencia);
    return r_ejetar;
  }

 private:
  FonteFake& fonte_;
  std::vector<DiscoInteiro> discos_;
};

// The ejection's clock: each pause moves it on at once, counted; `ao_dormir` runs after it.
struct RelogioFalso : Relogio {
  // Starts at the steady clock's epoch and moves only through dormir, so elapsed times measured
  // from it are exact multiples of the pauses.
  std::chrono::steady_clock::time_point t{};
  int pausas = 0;
  std::function<void()> ao_dormir;

  // Wall time stays real; only the monotonic time the wait measures is fake.
  Instante agora() override { return instante_atual(); }
  std::chrono::steady_clock::time_point agora_monotonico() override { return t; }
  // Advances the fake time at once, counts the pause, then runs the hook and always reports true.
  // Since the hook sees the count after the increment, a hook that empties the source at pause 3
  // lets the wait's next look find the volume gone.
  bool dormir(std::chrono::milliseconds d) override {
    t += d;
    ++pausas;
    if (ao_dormir) ao_dormir();
    return true;
  }
};

// Builds a studio whose process services carry the fake mount source, the scripted ejector and the
// fake clock, and a headless shell over it, so "unidade_ejetar" runs end to end without real
// drives. The helpers reach into the same state the command uses: the drive memory, the chosen
// destinations, the busy-drive registry and the journal database. The fake source, ejector and
// clock are scripted per test before the command is called.
class UnidadesEjecao : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created before the services are copied, so it can be placed into them below.
    ejetor = std::make_shared<EjetorFalso>(*fonte);
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_sistema(), fonte.ptr());
    // A copy of the environment's services. Only its ejection part is replaced before the studio
    // state is built, so every command of this shell sees the fake ejector and clock.
    ServicosDoProcesso servicos = ambiente->servicos();
    servicos.ejecao.ejetor = ejetor;
    // The clock is a fixture member held by pointer. Tests read and script it directly while the
    // command uses it.
    servicos.ejecao.relogio = &relogio;
    estado = teste::estado_com_estudio(pasta.str(), servicos);
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  void TearDown() override { shell.reset(); }

  // The ejection environment of the test's process, with the studio's listing and drive memory, as
  // the eject command completes it.
  AmbienteEjecao ambiente_de_ejecao() {
    // Starts from the services' ejection part (fake ejector and clock) and adds the listing from
    // the fake source, the studio's drive memory and the environment's busy registry.
    // decidir_ejecao can then be called directly with the same view the command has.
    AmbienteEjecao a = estado->servicos.ejecao;
    a.listar = [f = fonte.ptr()] { return listar_volumes(*f); };
    a.memoria = &memoria_unidades();
    a.operacoes = &ambiente->operacoes;
    return a;
  }
  // The busy-drive registry of the test's environment.
  std::uint64_t registrar_operacao(const std::string& id, TipoOperacao tipo, const std::string& descricao) {
    // Returns the token that encerrar_operacao needs to end this entry.
    return ambiente->operacoes.registrar(id, tipo, descricao);
  }
  void encerrar_operacao(std::uint64_t token) { ambiente->operacoes.encerrar(token); }
  std::vector<OperacaoUnidade> operacoes_da_unidade(const std::string& id) { return ambiente->operacoes.da_unidade(id); }
  void definir_ambiente_de_ejecao(AmbienteEjecao a) { estado->servicos.ejecao = std::move(a); }
  MemoriaUnidades& memoria_unidades() { return estado->estudio->memoria(); }
  DestinosEscolhidos& destinos() { return estado->estudio->destinos(); }

  // A refusal is still a successful call: its verdict travels in "resultado". Only a failed call,
  // such as a thrown error or a gate refusal, has ok false.
  json ejetar(const std::string& id, bool confirmado) {
    Resposta r = shell->chamar("nova", "unidade_ejetar", {{"id", id}, {"confirmado", confirmado}});
    EXPECT_TRUE(r.ok) << r.valor.dump();
    return r.valor;
  }
  int mudaram() const {
    // Counts the "unidades-mudaram" notices with no payload sent to window "nova". The shell keeps
    // every event, so tests compare before and after.
    int n = 0;
    for (const auto& e : shell->eventos()) n += e.rotulo == "nova" && e.evento == "unidades-mudaram" && e.carga.is_null();
    return n;
  }
  // A USB disk partition at /dev/<dispositivo>, id "v-" + the lower-cased uuid.
  VolumeBruto particao(const std::string& nome, const std::string& uuid, const std::string& dispositivo) {
    // The folder is named by the uuid and the device is replaced so EjetorFalso can match it. For
    // example particao("Disco", "C0C0-0000", "/dev/sdc1") lists a drive with id "v-c0c0-0000" on
    // /dev/sdc1.
    VolumeBruto v = volume_disco_usb(pasta.pasta(uuid), nome, uuid);
    v.dispositivo = dispositivo;
    return v;
  }
  motor::Diario& diario() {
    // The studio's journal, which holds the trabalhos, midias, copias and destinos tables the
    // backup checks read.
    auto d = estado->estudio->diario();
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.erro());
    return **d;
  }
  void sql(const std::string& texto) {
    auto r = diario().com_conexao([&](sqlite::Conexao& c) -> Status {
      char* erro = nullptr;
      // sqlite3_exec runs every statement in the text, so one call can insert several rows
      // separated by semicolons.
      if (sqlite3_exec(c.bruto(), texto.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
        // The message sqlite allocated is copied before sqlite3_free releases it. "?" stands in
        // when sqlite gave none.
        std::string e = erro ? erro : "?";
        sqlite3_free(erro);
        return falha(e);
      }
      return {};
    });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  // A finished job that copied `origem` with one of its two copies verified.
  void backup_sem_validar(const std::string& trabalho, const std::string& origem) {
    // One concluded job, one media from origem and two copies to d-1: "a" verified and "b" only
    // written. This makes 1 of 2 copies verified, the count the pending-backup text reports.
    sql("INSERT INTO trabalhos(id, criado, atualizado, estado) VALUES('" + trabalho +
        "','2026-01-10T10:00:00-03:00','2026-01-10T10:00:00-03:00','concluido');"
        "INSERT INTO midias(trabalho, origem_id, nome, apelido, id_midia, criado) VALUES('" + trabalho + "','" +
        origem + "','Cartão A','','C-1','2026-01-10T10:00:00-03:00');"
        "INSERT INTO copias(trabalho, origem_id, rel, destino_id, estado, atualizado) VALUES"
        "('" + trabalho + "','" + origem + "','a','d-1','verificado','x'),"
        "('" + trabalho + "','" + origem + "','b','d-1','gravado','x');");
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
  std::shared_ptr<EjetorFalso> ejetor;
  // Pointed to by the services' ejection part from SetUp on.
  RelogioFalso relogio;
};

TEST_F(UnidadesEjecao, PerguntaPrimeiroDepoisEjetaELembra) {
  // One card on /dev/mmcblk0p1, registered under the whole disk /dev/mmcblk0, so the confirmed
  // ejection below asks to eject that disk.
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "E1E1-0001")});
  ejetor->disco("/dev/mmcblk0", {"/dev/mmcblk0p1"});
  const std::string cartao = "v-e1e1-0001";
  auto d1 = destinos().adicionar({"", cartao, "EOS", "/m/EOS/A", "A", "x"}, std::nullopt);
  auto d2 = destinos().adicionar({"", "v-outra", "X", "/m/X", "", "x"}, std::nullopt);
  auto d3 = destinos().adicionar({"", cartao, "EOS", "/m/EOS/B", "B", "x"}, std::nullopt);
  // A second destination on the same card is added on its own rather than merged. The question
  // below therefore warns twice, once per folder, while d2 on another drive adds no warning.
  ASSERT_EQ(d3.resultado, "adicionado");

  json r = ejetar(cartao, false);
  EXPECT_EQ(r, (json{{"resultado", "confirmar"},
                     {"unidade_id", cartao},
                     {"nome", "EOS"},
                     {"avisos",
                      {"Este disco é destino do backup atual (/m/EOS/A). Depois de ejetar, esse destino fica "
                       "indisponível até reconectar.",
                       "Este disco é destino do backup atual (/m/EOS/B). Depois de ejetar, esse destino fica "
                       "indisponível até reconectar."}}}));
  // A drive without a name and without destinations.
  PedidoEjecao p;
  // A request built by hand: an ejectable drive with no name and no chosen destination. It still
  // gets a question, with the fallback name and an empty warnings array rather than a missing key.
  p.id = "v-sem-nome";
  p.lista.unidades.push_back(Unidade{});
  p.lista.unidades[0].id = p.id;
  p.lista.unidades[0].pode_ejetar = true;
  EXPECT_EQ(para_json(decidir_ejecao(p, ambiente_de_ejecao())),
            (json{{"resultado", "confirmar"}, {"unidade_id", p.id}, {"nome", "unidade sem nome"}, {"avisos", json::array()}}));
  // Asking leaves the disk alone and announces nothing.
  for (const auto& p : ejetor->pedidos) EXPECT_EQ(p.rfind("disco ", 0), 0u) << p;
  EXPECT_EQ(mudaram(), 0);

  // The fake unmount removed the card from the source, so the wait's first look finds it gone. The
  // clock never pauses, exactly one notice goes out and no busy entry is left.
  r = ejetar(cartao, true);
  EXPECT_EQ(r, (json{{"resultado", "ejetada"}, {"unidade_id", cartao}, {"nome", "EOS"}}));
  EXPECT_EQ(ejetor->pedidos.back(), "ejetar /dev/mmcblk0");
  EXPECT_EQ(mudaram(), 1);
  EXPECT_TRUE(operacoes_da_unidade(cartao).empty());
  EXPECT_EQ(relogio.pausas, 0);  // gone at the first look

  // The next list shows it ejected; a new ejection finds it disconnected and asks the system nothing.
  Resposta l = shell->chamar("nova", "unidades_listar");
  ASSERT_TRUE(l.ok);
  json lista = json::parse(*l.json_escrito);
  bool ejetada = false;
  for (const auto& u : lista["unidades"])
    if (u["id"] == cartao) ejetada = u["ejetada"] == true && u["conectada"] == false && u["pode_ejetar"] == false;
  EXPECT_TRUE(ejetada);
  std::size_t pedidos = ejetor->pedidos.size();
  // The drive is remembered ejected and no longer listed as mounted, so the command answers
  // without asking the system anything and sends no notice.
  EXPECT_EQ(ejetar(cartao, true), (json{{"resultado", "desconectada"}, {"unidade_id", cartao}}));
  EXPECT_EQ(ejetor->pedidos.size(), pedidos);
  EXPECT_EQ(mudaram(), 1);
  (void)d1;
  (void)d2;
}

// Every answer of the system, with the reply it gives and whether the drive is remembered ejected.
TEST_F(UnidadesEjecao, CadaRespostaDoSistema) {
  // disco, desmontar and ejetar are the scripted answers of the three steps. sai says whether a
  // done unmount removes the volume. lembrada is whether the drive memory records it as ejected
  // afterwards.
  struct Caso {
    const char* nome;
    RespostaDoSistema disco, desmontar, ejetar;
    bool sai = true;
    json esperado;  // without unidade_id
    bool lembrada;
  };
  const std::string ocupado_bus = detalhe_de_erro_do_barramento("org.freedesktop.UDisks2.Error.DeviceBusy",
                                                                "Error unmounting /dev/sdb1: target is busy");
  const std::string ocupado_errno = detalhe_de_errno(EBUSY);
  const std::string recusado = detalhe_de_erro_do_barramento("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "");
  std::vector<Caso> casos = {
      {"ejetada", {}, {}, {}, true, {{"resultado", "ejetada"}, {"nome", "Disco"}}, true},
      {"eject recusado", {}, {}, {T::recusado, recusado}, true,
       {{"resultado", "desmontada"}, {"nome", "Disco"}, {"detalhe", recusado}}, true},
      {"eject sem resposta", {}, {}, {T::sem_resposta, ""}, true,
       {{"resultado", "desmontada"}, {"nome", "Disco"}, {"detalhe", "a ejeção não respondeu em 30 s"}}, true},
      {"ocupado pelo barramento", {}, {T::ocupado, ocupado_bus}, {}, true,
       {{"resultado", "ocupada"}, {"nome", "Disco"}, {"detalhe", ocupado_bus}}, false},
      {"ocupado por errno", {}, {T::ocupado, ocupado_errno}, {}, true,
       {{"resultado", "ocupada"}, {"nome", "Disco"}, {"detalhe", ocupado_errno}}, false},
      {"desmontagem sem resposta", {}, {T::sem_resposta, ""}, {}, true,
       {{"resultado", "falhou"}, {"nome", "Disco"}, {"detalhe", "o sistema não respondeu em 30 s"}}, false},
      {"desmontagem recusada", {}, {T::recusado, recusado}, {}, true,
       {{"resultado", "falhou"}, {"nome", "Disco"}, {"detalhe", recusado}}, false},
      {"disco sumiu na desmontagem", {}, {T::nao_encontrado, ""}, {}, true, {{"resultado", "desconectada"}}, false},
      {"disco desconhecido", {T::nao_encontrado, ""}, {}, {}, true, {{"resultado", "desconectada"}}, false},
      {"serviço ausente", {T::recusado, "udisks2 indisponível"}, {}, {}, true,
       {{"resultado", "falhou"}, {"nome", "Disco"}, {"detalhe", "udisks2 indisponível"}}, false},
      {"continua montado", {}, {}, {}, false,
       {{"resultado", "falhou"}, {"nome", "Disco"}, {"detalhe", "o sistema respondeu, mas o volume continua montado"}},
       false},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case gets its own uuid, id and device, since the source, the ejector's disks and the
    // memory carry over between cases. The first case uses "C0C0-0000", "v-c0c0-0000" and, because
    // n was already incremented, "/dev/sdc". The eleventh reaches "/dev/sdm".
    std::string uuid = "C0C0-000" + std::to_string(n++);
    std::string id = "v-c0c0-000" + std::to_string(n - 1);
    std::string disp = "/dev/sd" + std::string(1, static_cast<char>('b' + n));
    fonte->definir({particao("Disco", uuid, disp + "1")});
    ejetor->disco(disp, {disp + "1"});
    ejetor->r_disco = c.disco;
    ejetor->r_desmontar = c.desmontar;
    ejetor->r_ejetar = c.ejetar;
    ejetor->sai_da_lista = c.sai;
    // The fixture's notices and clock also carry over, so both are measured from here.
    int antes = mudaram();
    auto inicio = relogio.t;

    json esperado = c.esperado;
    esperado["unidade_id"] = id;
    EXPECT_EQ(ejetar(id, true), esperado);
    // Every answer sends exactly one notice: success, refusal and failure alike.
    EXPECT_EQ(mudaram(), antes + 1);
    EXPECT_EQ(memoria_unidades().foi_ejetada(id), c.lembrada);
    EXPECT_TRUE(operacoes_da_unidade(id).empty());
    if (!c.sai) {
      // The wait looked every 150 ms and gave up once 5 s had passed.
      EXPECT_GE(relogio.t - inicio, 5s);
      EXPECT_LT(relogio.t - inicio, 5s + 150ms);
    }
  }
}

TEST_F(UnidadesEjecao, VolumeSaiDepoisDeAlgumasOlhadas) {
  // The unmount leaves the volume listed, so only the hook ends the wait.
  fonte->definir({particao("Lento", "D0D0-0001", "/dev/sdb1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1"});
  ejetor->sai_da_lista = false;
  AmbienteEjecao a = ambiente_de_ejecao();
  // Empties the source at the third pause. The look that follows it sees the volume gone, so the
  // answer is "ejetada" after exactly 3 pauses and the drive is remembered ejected.
  relogio.ao_dormir = [this] {
    if (relogio.pausas == 3) fonte->definir({});
  };
  // The full environment, with listing and memory, becomes the services' ejection part before the
  // command runs.
  definir_ambiente_de_ejecao(a);
  EXPECT_EQ(ejetar("v-d0d0-0001", true)["resultado"], "ejetada");
  EXPECT_EQ(relogio.pausas, 3);
  EXPECT_TRUE(memoria_unidades().foi_ejetada("v-d0d0-0001"));
}

// While the wait for the volume to leave cannot list the drives, the volume is not taken for gone.
TEST_F(UnidadesEjecao, ListagemQueFalhaNaEsperaNaoContaComoSaida) {
  fonte->definir({particao("Lento", "D0D0-0002", "/dev/sdb1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1"});
  ejetor->sai_da_lista = false;
  AmbienteEjecao a = ambiente_de_ejecao();
  // Listing fails from pause 1 to pause 3 and the volume goes at pause 4. If a failed listing
  // counted as gone, the wait would end after 1 pause instead of 4.
  relogio.ao_dormir = [this] {
    if (relogio.pausas == 1) fonte->falhar("a tabela de montagens veio vazia");
    if (relogio.pausas == 3) fonte->falhar(std::nullopt);
    if (relogio.pausas == 4) fonte->definir({});
  };
  definir_ambiente_de_ejecao(a);
  EXPECT_EQ(ejetar("v-d0d0-0002", true)["resultado"], "ejetada");
  EXPECT_EQ(relogio.pausas, 4);
}

TEST_F(UnidadesEjecao, RecusasAntesDoSistema) {
  VolumeBruto raiz = particao("Sistema", "A0A0-0001", "/dev/nvme0n1p2");
  raiz.raiz = true;
  VolumeBruto rede;
  rede.montagem = pasta.pasta("rede");
  rede.dispositivo = "servidor:/dados";
  rede.sistema_arquivos = "nfs4";
  rede.local = false;
  rede.capacidade = 1000;
  VolumeBruto interno = particao("Dados", "A0A0-0002", "/dev/nvme0n1p3");
  // Marking it internal and not removable makes it an internal disk, which is refused without
  // asking the system.
  interno.descricao->interno = true;
  interno.descricao->removivel = false;
  fonte->definir({raiz, rede, interno});
  json l = json::parse(*shell->chamar("nova", "unidades_listar").json_escrito);
  std::string id_rede;
  // The network share has no uuid to derive an id from, so its id is taken from the listing.
  for (const auto& u : l["unidades"])
    if (u["tipo"] == "rede") id_rede = u["id"];
  ASSERT_FALSE(id_rede.empty());

  // Even without confirmation the system disk is refused outright: this refusal comes before the
  // question.
  EXPECT_EQ(ejetar("v-a0a0-0001", false),
            (json{{"resultado", "nao_compativel"}, {"unidade_id", "v-a0a0-0001"}, {"nome", "Sistema"}, {"motivo", "é o disco do sistema"}}));
  EXPECT_EQ(ejetar(id_rede, true)["motivo"], "unidade de rede (desconecte pelo gerenciador de arquivos)");
  EXPECT_EQ(ejetar("v-a0a0-0002", true)["motivo"], "disco interno do computador");
  // An id that matches no listed drive answers "desconectada" without a name.
  EXPECT_EQ(ejetar("v-nenhuma", false), (json{{"resultado", "desconectada"}, {"unidade_id", "v-nenhuma"}}));
  EXPECT_TRUE(ejetor->pedidos.empty());
  EXPECT_EQ(mudaram(), 0);

  // Gate and arguments.
  Resposta r = shell->chamar("principal", "unidade_ejetar", {{"id", "v-a0a0-0001"}, {"confirmado", false}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, json(exigir_janela_nova(*estado, "principal").erro()));
  // A missing "confirmado" is rejected by the argument check before the command body runs.
  r = shell->chamar("nova", "unidade_ejetar", {{"id", "v-a0a0-0001"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "command unidade_ejetar missing required key confirmado");
}

TEST_F(UnidadesEjecao, RemovidaEntreAPerguntaEAConfirmacao) {
  std::string ponto = pasta.pasta("cartao");
  fonte->definir({volume_cartao_sd(ponto, "EOS", "B0B0-0001")});
  ejetor->disco("/dev/mmcblk0", {"/dev/mmcblk0p1"});
  EXPECT_EQ(ejetar("v-b0b0-0001", false)["resultado"], "confirmar");
  // The card leaves between the question and the confirmation. The confirmed call finds it gone,
  // sends no notice and does not record it as ejected.
  fonte->remover(ponto);
  EXPECT_EQ(ejetar("v-b0b0-0001", true), (json{{"resultado", "desconectada"}, {"unidade_id", "v-b0b0-0001"}}));
  EXPECT_EQ(mudaram(), 0);
  EXPECT_FALSE(memoria_unidades().foi_ejetada("v-b0b0-0001"));
}

TEST_F(UnidadesEjecao, EmUsoPeloProprioPrograma) {
  // "F0F0-00011" lies on another disk, /dev/sdc, and its id starts with the id of the drive under
  // test.
  fonte->definir({particao("Disco", "F0F0-0001", "/dev/sdb1"), particao("Outro", "F0F0-00011", "/dev/sdc1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1"});
  ejetor->disco("/dev/sdc", {"/dev/sdc1"});
  const std::string id = "v-f0f0-0001";
  std::uint64_t a = registrar_operacao(id, TipoOperacao::LeituraDeMidia, DESCRICAO_LEITURA);
  std::uint64_t b = registrar_operacao(id, TipoOperacao::Backup, DESCRICAO_RECEBENDO);
  // A busy drive whose id has this one as a prefix is another drive.
  GuardaOperacao prefixo(ambiente->operacoes, "v-f0f0-00011", TipoOperacao::TesteDeGravacao, DESCRICAO_TESTE);
  (void)prefixo;
  // The busy list keeps registration order: reading first, then receiving. The prefixed drive's
  // operation is not included.
  EXPECT_EQ(ejetar(id, true), (json{{"resultado", "em_uso"},
                                    {"unidade_id", id},
                                    {"nome", "Disco"},
                                    {"operacoes", {DESCRICAO_LEITURA, DESCRICAO_RECEBENDO}}}));
  encerrar_operacao(a);
  // Ending one token removes only its entry; the other stays listed.
  EXPECT_EQ(ejetar(id, false)["operacoes"], json({DESCRICAO_RECEBENDO}));
  encerrar_operacao(b);
  EXPECT_EQ(ejetar(id, false)["resultado"], "confirmar");
  EXPECT_EQ(mudaram(), 0);

  // While an ejection runs, the drive and the other volumes of its disk answer "em_uso".
  fonte->adicionar(particao("Irmã", "F0F0-0002", "/dev/sdd2"));
  fonte->alterar(pasta.pasta("F0F0-0001"), [](VolumeBruto& v) { v.dispositivo = "/dev/sdd1"; });
  ejetor->disco("/dev/sdd", {"/dev/sdd1", "/dev/sdd2"});
  std::vector<std::string> durante;
  // Runs mid-ejection, inside the fake unmount. It decides for both volumes from a fresh listing
  // with empty media documents, showing the ejection has marked every volume of the disk busy
  // while it runs.
  ejetor->ao_desmontar = [&] {
    for (const char* u : {"v-f0f0-0001", "v-f0f0-0002"}) {
      PedidoEjecao p;
      p.id = u;
      p.lista = listar_unidades_com_funcao(memoria_unidades(), listar_volumes(*fonte).valor(), instante_atual(),
                                           [] { return Resultado<DocumentosMidias>(DocumentosMidias{}); })
                    ->lista;
      auto r = decidir_ejecao(p, ambiente_de_ejecao());
      durante.push_back(r.resultado + ":" + para_json(r).value("operacoes", json::array()).dump());
    }
  };
  EXPECT_EQ(ejetar(id, true)["resultado"], "ejetada");
  EXPECT_EQ(durante, (std::vector<std::string>{"em_uso:[\"Ejetando a unidade\"]", "em_uso:[\"Ejetando a unidade\"]"}));
  // The ejection's own busy entries end with it, for the sibling as well.
  EXPECT_TRUE(operacoes_da_unidade(id).empty());
  EXPECT_TRUE(operacoes_da_unidade("v-f0f0-0002").empty());
  // Both volumes left with the disk: both are remembered ejected.
  EXPECT_TRUE(memoria_unidades().foi_ejetada("v-f0f0-0002"));
}

TEST_F(UnidadesEjecao, OutraParticaoDoMesmoDisco) {
  fonte->definir({particao("Fotos", "A1A1-0001", "/dev/sdb1"), particao("Cópias", "A1A1-0002", "/dev/sdb2"),
                  particao("Alheio", "A1A1-0003", "/dev/sdc1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1", "/dev/sdb2"});
  ejetor->disco("/dev/sdc", {"/dev/sdc1"});
  const std::string fotos = "v-a1a1-0001", copias = "v-a1a1-0002";

  {
    // A busy volume of another disk does not matter; one of the same disk refuses the ejection.
    GuardaOperacao alheio(ambiente->operacoes, "v-a1a1-0003", TipoOperacao::Backup, DESCRICAO_RECEBENDO);
    // A busy volume on /dev/sdc does not block a volume of /dev/sdb.
    EXPECT_EQ(ejetar(fotos, false)["resultado"], "confirmar");
    GuardaOperacao recebendo(ambiente->operacoes, copias, TipoOperacao::Backup, DESCRICAO_RECEBENDO);
    // The refusal keeps the requested id but names the busy sibling, "Cópias". The guards end with
    // this block, releasing both operations.
    EXPECT_EQ(ejetar(fotos, true), (json{{"resultado", "em_uso"},
                                         {"unidade_id", fotos},
                                         {"nome", "Cópias"},
                                         {"operacoes", {DESCRICAO_RECEBENDO}}}));
  }

  // A chosen destination on the other partition is warned about too.
  destinos().adicionar({"", copias, "Cópias", "/m/Copias/X", "X", "x"}, std::nullopt);
  EXPECT_EQ(ejetar(fotos, false)["avisos"].size(), 1u);

  // An unvalidated backup whose source is the other partition.
  backup_sem_validar("T-1", copias);
  // A pending backup of the sibling refuses the ejection, under the sibling's name, with the same
  // text the journal gives for that drive.
  json r = ejetar(fotos, true);
  EXPECT_EQ(r["resultado"], "backup_pendente");
  EXPECT_EQ(r["nome"], "Cópias");
  EXPECT_EQ(r["unidade_id"], fotos);
  EXPECT_EQ(r["texto"], *motor::backup_pendente_da_unidade(diario(), copias));
  EXPECT_EQ(mudaram(), 0);
  // The pending-backup refusal also comes before any unmount or eject request.
  for (const auto& p : ejetor->pedidos) EXPECT_EQ(p.rfind("disco ", 0), 0u) << p;

  // The other partition, when it is the system's, makes the disk not ejectable.
  fonte->alterar(pasta.pasta("A1A1-0002"), [](VolumeBruto& v) { v.raiz = true; });
  // The pending backup is still there, yet the unconfirmed request answers nao_compativel: a
  // system partition on the disk wins over the backup check.
  r = ejetar(fotos, false);
  EXPECT_EQ(r["resultado"], "nao_compativel");
  EXPECT_EQ(r["motivo"], "é o disco do sistema");
}

TEST_F(UnidadesEjecao, BackupPendenteDaPropriaUnidade) {
  fonte->definir({volume_cartao_sd(pasta.pasta("cartao"), "EOS", "A2A2-0001")});
  ejetor->disco("/dev/mmcblk0", {"/dev/mmcblk0p1"});
  backup_sem_validar("T-9", "v-a2a2-0001");
  json r = ejetar("v-a2a2-0001", true);
  EXPECT_EQ(r, (json{{"resultado", "backup_pendente"},
                     {"unidade_id", "v-a2a2-0001"},
                     {"nome", "EOS"},
                     {"texto", "O backup de «Cartão A» ainda não foi validado (1 de 2 cópias verificadas). Termine, "
                               "tente de novo os arquivos com erro ou descarte o backup antes de ejetar."}}));
  // Any request made was only the disk lookup.
  EXPECT_TRUE(ejetor->pedidos.empty() || ejetor->pedidos.back().rfind("disco ", 0) == 0);
}

// A job that runs but has not yet registered its drives already keeps them from being ejected.
TEST_F(UnidadesEjecao, TrabalhoEmAndamentoAindaSemRegistro) {
  fonte->definir({particao("Origem", "A3A3-0001", "/dev/sdb1"), particao("Destino", "A3A3-0002", "/dev/sdc1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1"});
  ejetor->disco("/dev/sdc", {"/dev/sdc1"});
  sql("INSERT INTO trabalhos(id, criado, atualizado, estado) VALUES('T-run','x','x','copiando');"
      "INSERT INTO midias(trabalho, origem_id, nome, apelido, id_midia, criado) "
      "VALUES('T-run','v-a3a3-0001','Cartão B','','C-2','x');"
      "INSERT INTO destinos(trabalho, destino_id, unidade_id, nome, pasta, relativo) "
      "VALUES('T-run','d-1','v-a3a3-0002','Destino','/m/d','d');");
  // Claims the job in the studio's progress, with no value expected back, so the job counts as
  // running even though no drive operation was registered for it.
  ASSERT_FALSE(estado->estudio->andamento().reivindicar("T-run").has_value());
  json origem = ejetar("v-a3a3-0001", false);
  json destino = ejetar("v-a3a3-0002", false);
  estado->estudio->andamento().liberar();
  EXPECT_EQ(origem["resultado"], "em_uso");
  // The source drive is described by the media's name from the journal, the destination by the
  // receiving text.
  EXPECT_EQ(origem["operacoes"], json({descricao_copiando("Cartão B")}));
  EXPECT_EQ(destino["operacoes"], json({DESCRICAO_RECEBENDO}));
  // Once the claim is released the destination is free again, although the job row still reads
  // "copiando". The running state comes from the claim, not from the row.
  EXPECT_EQ(ejetar("v-a3a3-0002", false)["resultado"], "confirmar");
}

TEST_F(UnidadesEjecao, FalhaDaPropriaEjecaoViraErroEAvisaAsPaginas) {
  fonte->definir({particao("Disco", "A4A4-0001", "/dev/sdb1")});
  ejetor->disco("/dev/sdb", {"/dev/sdb1"});
  // Throws from inside the unmount, in the middle of the ejection.
  ejetor->ao_desmontar = [] { throw std::runtime_error("quebrou"); };
  Resposta r = shell->chamar("nova", "unidade_ejetar", {{"id", "v-a4a4-0001"}, {"confirmado", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.valor, "quebrou");
  // Even a thrown failure sends one notice and ends the drive's busy entry, and the call fails
  // with the exception's text.
  EXPECT_EQ(mudaram(), 1);
  EXPECT_TRUE(operacoes_da_unidade("v-a4a4-0001").empty());
}

TEST(UnidadesEjecaoTextos, FormaDeDepuracaoEDetalhes) {
  using E = ResultadoEjecao::Tipo;
  // Kinds with nothing to report print only their name. Ocupada, Desmontada and Falhou always
  // print the detail, even when it is empty, with inner quotes escaped.
  EXPECT_EQ(forma_de_depuracao({E::Ejetada, ""}), "Ejetada");
  EXPECT_EQ(forma_de_depuracao({E::NaoEncontrada, ""}), "NaoEncontrada");
  EXPECT_EQ(forma_de_depuracao({E::Ocupada, "código 0x00000010 · a \"b\""}),
            "Ocupada { detalhe: \"código 0x00000010 · a \\\"b\\\"\" }");
  EXPECT_EQ(forma_de_depuracao({E::Desmontada, "x"}), "Desmontada { detalhe: \"x\" }");
  EXPECT_EQ(forma_de_depuracao({E::Falhou, ""}), "Falhou { detalhe: \"\" }");
  // EBUSY, 16 on Linux, is written as eight hex digits before the system's message.
  EXPECT_EQ(detalhe_de_errno(EBUSY).rfind("código 0x00000010 · ", 0), 0u);
  EXPECT_EQ(detalhe_de_erro_do_barramento("org.freedesktop.UDisks2.Error.DeviceBusy", "alvo ocupado"),
            "código org.freedesktop.UDisks2.Error.DeviceBusy · alvo ocupado");
  // An empty message drops the " · " separator and leaves only the code.
  EXPECT_EQ(detalhe_de_erro_do_barramento("org.x.Y", ""), "código org.x.Y");
}

// The udisks2 ejector against a scripted daemon: how it finds the whole disk, what it unmounts, how
// it ejects each kind of drive, and how the daemon's errors become answers.
class DaemonFalso {
 public:
  // The key is "object method", for example "/b/sdb1 Unmount". The value is a bus error name, or
  // "tempo" to simulate a time-out.
  std::map<std::string, std::string> erros;  // "object method" → bus error name, or "tempo" for a time-out
  std::vector<std::string> chamadas;         // "object method", GetManagedObjects left out
  bool sem_servico = false;

  // The callable the udisks ejector uses for each bus call. Every call must carry a time limit
  // above 0 and at most 30 s, and parameters must be a single a{sv} dictionary. GetManagedObjects
  // is answered from OBJETOS and not recorded. Any other call is recorded, then fails as scripted
  // or returns an empty tuple.
  ChamadaUdisks chamada() {
    return [this](const std::string& objeto, const std::string& interface, const std::string& metodo,
                  GVariant* parametros, int limite_ms, GError** erro) -> GVariant* {
      EXPECT_GT(limite_ms, 0);
      EXPECT_LE(limite_ms, 30000);
      if (parametros) {
        // Sinking takes ownership of a floating parameter, so the unref below frees it.
        g_variant_ref_sink(parametros);
        EXPECT_TRUE(g_variant_is_of_type(parametros, G_VARIANT_TYPE("(a{sv})"))) << metodo;
        g_variant_unref(parametros);
      }
      // Without the service, every call fails, the object listing included.
      if (sem_servico) {
        *erro = g_dbus_error_new_for_dbus_error("org.freedesktop.DBus.Error.ServiceUnknown", "sem udisksd");
        return nullptr;
      }
      if (metodo == "GetManagedObjects") {
        EXPECT_EQ(interface, "org.freedesktop.DBus.ObjectManager");
        GError* e = nullptr;
        // Parsed anew on each call, so the ejector gets a fresh value it owns.
        GVariant* v = g_variant_parse(G_VARIANT_TYPE("(a{oa{sa{sv}}})"), OBJETOS, nullptr, nullptr, &e);
        EXPECT_NE(v, nullptr) << (e ? e->message : "");
        g_clear_error(&e);
        return v;
      }
      std::string chave = objeto + " " + metodo;
      chamadas.push_back(chave);
      if (auto it = erros.find(chave); it != erros.end()) {
        // A time-out is a GIO error, not a bus error; the ejector tells the two apart.
        if (it->second == "tempo") g_set_error(erro, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached");
        else *erro = g_dbus_error_new_for_dbus_error(it->second.c_str(), "falhou");
        return nullptr;
      }
      // Sunk so the caller receives an owned, non-floating reference, like the parsed listing.
      return g_variant_ref_sink(g_variant_new("()"));
    };
  }

  // sdb: a partition table with sdb1 and sdb3 mounted and sdb2 not, on an ejectable drive; sdc: a
  // file system on the whole disk, on a drive that can only power off; sdd: neither; loop0: an image.
  static constexpr const char* OBJETOS = R"(({
    '/b/sdb': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb'>, 'PreferredDevice': <b'/dev/sdb'>,
                 'Symlinks': <@aay []>, 'Drive': <objectpath '/d/X'>},
               'org.freedesktop.UDisks2.PartitionTable': @a{sv} {}},
    '/b/sdb1': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb1'>, 'Symlinks': <[b'/dev/disk/by-label/FOTOS']>,
                  'Drive': <objectpath '/d/X'>},
                'org.freedesktop.UDisks2.Partition': {'Table': <objectpath '/b/sdb'>},
                'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'/media/u/FOTOS']>}},
    '/b/sdb2': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb2'>, 'Drive': <objectpath '/d/X'>},
                'org.freedesktop.UDisks2.Partition': {'Table': <objectpath '/b/sdb'>},
                'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <@aay []>}},
    '/b/sdb3': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb3'>, 'Drive': <objectpath '/d/X'>},
                'org.freedesktop.UDisks2.Partition': {'Table': <objectpath '/b/sdb'>},
                'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'/media/u/B']>}},
    '/b/sdc': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdc'>, 'Drive': <objectpath '/d/Y'>},
               'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'/media/u/C']>}},
    '/b/sdd': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdd'>, 'Drive': <objectpath '/d/Z'>},
               'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'/media/u/D']>}},
    '/b/loop0': {'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/loop0'>, 'Drive': <objectpath '/'>},
                 'org.freedesktop.UDisks2.Loop': {'BackingFile': <b'/tmp/x.img'>},
                 'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'/media/u/IMG']>}},
    '/d/X': {'org.freedesktop.UDisks2.Drive': {'Ejectable': <true>, 'CanPowerOff': <true>}},
    '/d/Y': {'org.freedesktop.UDisks2.Drive': {'Ejectable': <false>, 'CanPowerOff': <true>}},
    '/d/Z': {'org.freedesktop.UDisks2.Drive': {'Ejectable': <false>, 'CanPowerOff': <false>}}
  },))";
};

TEST(UnidadesEjecaoUdisks, DiscoInteiroDesmontagemEEjecao) {
  DaemonFalso daemon;
  auto ej = ejetor_udisks(daemon.chamada());

  DiscoInteiro d;
  // Asked by the partition sdb3, the lookup climbs through the partition's table to the whole disk
  // /b/sdb. That disk's names cover every partition and the by-label link, and none of /dev/sdc.
  ASSERT_EQ(ej->disco_inteiro("/dev/sdb3", d).tipo, T::feito);
  EXPECT_EQ(d.referencia, "/b/sdb");
  EXPECT_EQ(d.dispositivo, "/dev/sdb");
  for (const char* n : {"/dev/sdb1", "/dev/sdb2", "/dev/sdb3", "/dev/disk/by-label/FOTOS"})
    EXPECT_NE(std::find(d.dispositivos.begin(), d.dispositivos.end(), n), d.dispositivos.end()) << n;
  EXPECT_EQ(std::find(d.dispositivos.begin(), d.dispositivos.end(), "/dev/sdc"), d.dispositivos.end());
  // Found by a link as well.
  DiscoInteiro pelo_link;
  ASSERT_EQ(ej->disco_inteiro("/dev/disk/by-label/FOTOS", pelo_link).tipo, T::feito);
  EXPECT_EQ(pelo_link.referencia, "/b/sdb");

  // Only the mounted file systems are unmounted; then the ejectable drive is ejected.
  EXPECT_EQ(ej->desmontar(d).tipo, T::feito);
  EXPECT_EQ(ej->ejetar(d).tipo, T::feito);
  // sdb2 has no mount point and is skipped. The expected order is sdb3 before sdb1, then Eject on
  // the drive object /d/X, because X is ejectable.
  EXPECT_EQ(daemon.chamadas, (std::vector<std::string>{"/b/sdb3 Unmount", "/b/sdb1 Unmount", "/d/X Eject"}));

  // Powered off when it cannot eject; an image is detached; a drive with neither has nothing to do.
  std::map<std::string, std::vector<std::string>> esperado = {
      {"/dev/sdc", {"/b/sdc Unmount", "/d/Y PowerOff"}},
      {"/dev/loop0", {"/b/loop0 Unmount", "/b/loop0 Delete"}},
      {"/dev/sdd", {"/b/sdd Unmount"}},
  };
  // std::map visits "/dev/loop0", then "/dev/sdc", then "/dev/sdd". The daemon is reused, so its
  // calls are cleared each time.
  for (const auto& [disp, chamadas] : esperado) {
    daemon.chamadas.clear();
    DiscoInteiro x;
    ASSERT_EQ(ej->disco_inteiro(disp, x).tipo, T::feito) << disp;
    // substr(5) drops "/dev/": "/dev/sdc" becomes "/b/sdc".
    EXPECT_EQ(x.referencia, "/b/" + disp.substr(5));
    EXPECT_EQ(ej->desmontar(x).tipo, T::feito) << disp;
    EXPECT_EQ(ej->ejetar(x).tipo, T::feito) << disp;
    EXPECT_EQ(daemon.chamadas, chamadas) << disp;
  }

  DiscoInteiro nenhum;
  EXPECT_EQ(ej->disco_inteiro("/dev/sdz1", nenhum).tipo, T::nao_encontrado);
  // An 8-byte name with an embedded NUL is not found: it is not cut short to a shorter name.
  EXPECT_EQ(ej->disco_inteiro(std::string("/dev/sd\0b", 8), nenhum).tipo, T::nao_encontrado);
  // Both failed lookups leave the output untouched.
  EXPECT_TRUE(nenhum.referencia.empty());
}

TEST(UnidadesEjecaoUdisks, ErrosDoDaemon) {
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> erros;
    T tipo;
    std::string detalhe;
    std::vector<std::string> chamadas;
  };
  std::vector<Caso> casos = {
      {"ocupado", {{"/b/sdb1 Unmount", "org.freedesktop.UDisks2.Error.DeviceBusy"}}, T::ocupado,
       "código org.freedesktop.UDisks2.Error.DeviceBusy · falhou", {"/b/sdb3 Unmount", "/b/sdb1 Unmount"}},
      {"já desmontado", {{"/b/sdb3 Unmount", "org.freedesktop.UDisks2.Error.NotMounted"}}, T::feito, "",
       {"/b/sdb3 Unmount", "/b/sdb1 Unmount"}},
      {"sem resposta", {{"/b/sdb3 Unmount", "tempo"}}, T::sem_resposta, "", {"/b/sdb3 Unmount"}},
      {"objeto sumiu", {{"/b/sdb3 Unmount", "org.freedesktop.DBus.Error.UnknownObject"}}, T::nao_encontrado,
       "código org.freedesktop.DBus.Error.UnknownObject · falhou", {"/b/sdb3 Unmount"}},
      {"não autorizado", {{"/b/sdb3 Unmount", "org.freedesktop.UDisks2.Error.NotAuthorized"}}, T::recusado,
       "código org.freedesktop.UDisks2.Error.NotAuthorized · falhou", {"/b/sdb3 Unmount"}},
      {"daemon não inicia", {{"/b/sdb3 Unmount", "org.freedesktop.DBus.Error.Spawn.ChildExited"}}, T::recusado,
       TEXTO_SEM_UDISKS, {"/b/sdb3 Unmount"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // A new daemon per case, so the recorded calls start empty.
    DaemonFalso daemon;
    daemon.erros = c.erros;
    auto ej = ejetor_udisks(daemon.chamada());
    DiscoInteiro d;
    // The lookup must succeed; only Unmount calls carry scripted errors.
    ASSERT_EQ(ej->disco_inteiro("/dev/sdb1", d).tipo, T::feito);
    RespostaDoSistema r = ej->desmontar(d);
    EXPECT_EQ(r.tipo, c.tipo);
    EXPECT_EQ(r.detalhe, c.detalhe);
    // NotMounted counts as done and the unmount goes on to sdb1. Any other error stops at the call
    // that failed.
    EXPECT_EQ(daemon.chamadas, c.chamadas);
  }

  DaemonFalso daemon;
  // A failed Eject on the drive object becomes a refusal that keeps the bus error name as detail.
  daemon.erros = {{"/d/X Eject", "org.freedesktop.UDisks2.Error.Failed"}};
  auto ej = ejetor_udisks(daemon.chamada());
  DiscoInteiro d;
  ASSERT_EQ(ej->disco_inteiro("/dev/sdb", d).tipo, T::feito);
  RespostaDoSistema r = ej->ejetar(d);
  EXPECT_EQ(r.tipo, T::recusado);
  EXPECT_EQ(r.detalhe, "código org.freedesktop.UDisks2.Error.Failed · falhou");

  // Without the daemon (or without a system bus) every request says so.
  daemon.sem_servico = true;
  // The lookup fails too, because GetManagedObjects also meets the missing service.
  EXPECT_EQ(ej->disco_inteiro("/dev/sdb", d).detalhe, TEXTO_SEM_UDISKS);
  // d still holds /b/sdb from the earlier lookup, so the unmount is attempted and reports the same
  // text.
  EXPECT_EQ(ej->desmontar(d).detalhe, TEXTO_SEM_UDISKS);
  EXPECT_EQ(ej->ejetar(d).tipo, T::recusado);
}

}  // namespace
}  // namespace zelt
