// The destination commands as window "nova" calls them, over drives of the fake mount source that are
// temporary folders side by side: the picker, another drive's folder and its confirmation, links, the
// system disk, the remembered folder and the list with its marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "apoio/ambiente_de_teste.hpp"
#include "apoio/estudio_apoio.hpp"
#include "app/janelas.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/unidades_apoio.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "unidades/destinos.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;

// The headless shell with something to do while its picker is open.
class ShellComSeletor : public ShellSemTela {
 public:
  using ShellSemTela::ShellSemTela;
  std::function<void()> com_seletor_aberto;
  Resultado<std::optional<std::string>> escolher_pasta(const std::string& titulo, const std::string& inicio) override {
    if (com_seletor_aberto) com_seletor_aberto();
    return ShellSemTela::escolher_pasta(titulo, inicio);
  }
};

std::vector<std::string> chaves(const json_ordenado& j) {
  std::vector<std::string> r;
  for (auto it = j.begin(); it != j.end(); ++it) r.push_back(it.key());
  return r;
}

// Drives "B" and "B2" (one mount point's name a prefix of the other's) and a card whose role is
// "origem", all on the temporary folder's device.
class DestinosJanela : public ::testing::Test {
 protected:
  static constexpr const char* B = "v-de57-000b";
  static constexpr const char* B2 = "v-de57-00b2";
  static constexpr const char* CARTAO = "v-de57-00ca";

  void SetUp() override {
    ambiente = std::make_unique<AmbienteDeTeste>(es_do_sistema(), fonte.ptr());
    ServicosDoProcesso servicos = ambiente->servicos();
    estado = teste::estado_com_estudio(pasta.str(), servicos);
    shell = std::make_unique<ShellComSeletor>(tabela_de_comandos(), estado);
    b = pasta.pasta("B");
    b2 = pasta.pasta("B2");
    pasta.pasta("B/Backups");
    pasta.pasta("B2/Fotos");
    fonte->definir({volume_disco_usb(b, "Estúdio", "DE57-000B"), volume_disco_usb(b2, "Arquivo", "DE57-00B2"),
                    volume_cartao_sd(pasta.pasta("Cartao"), "EOS_DIGITAL", "DE57-00CA")});
    pasta.pasta("Cartao/DCIM");
  }
  void TearDown() override { shell.reset(); }

  // A command that must succeed, its reply with the members in the order they were written.
  json_ordenado chamar(const std::string& nome, json args = json::object()) {
    Resposta r = shell->chamar("nova", nome, std::move(args));
    EXPECT_TRUE(r.ok) << nome << ": " << r.valor.dump();
    if (!r.ok || !r.json_escrito) return json_ordenado(nullptr);
    return json_ordenado::parse(*r.json_escrito);
  }
  // destino_escolher for this drive, the picker answering with `escolhida`.
  json_ordenado escolher(const std::string& unidade, const std::string& escolhida, json substituir = nullptr) {
    shell->responder_seletor(std::optional<std::string>(escolhida));
    return chamar("destino_escolher", {{"unidade", unidade}, {"substituir", substituir}});
  }
  void gravar_midia(const std::string& id, const json& doc) {
    auto r = estado->banco->com_conexao([&](sqlite::Conexao& c) { return gravar_documento(c, "midias", id, doc); });
    ASSERT_TRUE(r.ok()) << r.erro();
  }
  static json_ordenado recusado(const std::string& motivo) {
    return json_ordenado{{"resultado", "recusado"}, {"motivo", motivo}};
  }

  teste::PastaTempUnidades pasta;
  teste::FonteDeTeste fonte;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // outlives the states built on it
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellComSeletor> shell;
  std::string b, b2;
};

const std::string kJaEscolhida = "Esta pasta já é um dos destinos.";
const std::string kExpirou = "Essa escolha expirou. Escolha a pasta de novo.";

TEST_F(DestinosJanela, SeletorAdicionaSubstituiCancelaEFalha) {
  auto r = escolher(B, b + "/Backups");
  EXPECT_EQ(chaves(r), (std::vector<std::string>{"resultado", "destino", "substituiu"}));
  EXPECT_EQ(chaves(r["destino"]), (std::vector<std::string>{"id", "unidade_id", "unidade_nome", "caminho", "relativo",
                                                             "escolhido_em"}));
  EXPECT_EQ(r["resultado"], "adicionado");
  EXPECT_EQ(r["substituiu"], false);
  EXPECT_EQ(r["destino"]["unidade_id"], B);
  EXPECT_EQ(r["destino"]["unidade_nome"], "Estúdio");
  EXPECT_EQ(r["destino"]["caminho"], b + "/Backups");
  EXPECT_EQ(r["destino"]["relativo"], "Backups");
  const std::string id = r["destino"]["id"];
  ASSERT_EQ(shell->seletores_abertos().size(), 1u);
  EXPECT_EQ(shell->seletores_abertos()[0], std::make_pair(std::string("Escolha a pasta de destino em «Estúdio»"), b));

  // The same folder twice.
  EXPECT_EQ(escolher(B, b + "/Backups"), recusado(kJaEscolhida));

  // The same folder for the entry being replaced: in place, same id; the picker opened in its folder.
  r = escolher(B, b + "/Backups", id);
  EXPECT_EQ(r["substituiu"], true);
  EXPECT_EQ(r["destino"]["id"], id);
  EXPECT_EQ(shell->seletores_abertos().back().second, b + "/Backups");

  // Replacing an id that is gone adds a new entry; the mount point itself has an empty relative folder.
  r = escolher(B, b, "d-99-00000000");
  EXPECT_EQ(r["resultado"], "adicionado");
  EXPECT_EQ(r["substituiu"], false);
  EXPECT_NE(r["destino"]["id"], id);
  EXPECT_EQ(r["destino"]["relativo"], "");
  EXPECT_EQ(estado->estudio->destinos().listar().size(), 2u);

  // Without a replaced entry the picker opens in the remembered folder when it is there.
  pasta.pasta("B/Lembrada");
  gravar_midia(B, {{"pasta_lembrada", {{"relativo", "Lembrada"}, {"em", "x"}}}});
  EXPECT_EQ(chamar("destino_escolher", {{"unidade", B}}), (json_ordenado{{"resultado", "cancelado"}}));
  EXPECT_EQ(shell->seletores_abertos().back().second, b + "/Lembrada");

  // A picked item that is no file-system path: the picker's text is the command's error.
  shell->responder_seletor(falha("O item escolhido não é uma pasta local."));
  Resposta erro = shell->chamar("nova", "destino_escolher", {{"unidade", B}, {"substituir", nullptr}});
  EXPECT_FALSE(erro.ok);
  EXPECT_EQ(erro.valor, "O item escolhido não é uma pasta local.");
  EXPECT_EQ(estado->estudio->destinos().listar().size(), 2u);
}

TEST_F(DestinosJanela, PastaEmOutraUnidadeEConfirmacao) {
  // B2 is not inside B, although "B" begins its name.
  auto r = escolher(B, b2 + "/Fotos");
  EXPECT_EQ(chaves(r), (std::vector<std::string>{"resultado", "token", "pedida", "unidade_id", "unidade_nome", "caminho"}));
  EXPECT_EQ(r["resultado"], "outra_unidade");
  EXPECT_EQ(r["pedida"], "Estúdio");
  EXPECT_EQ(r["unidade_id"], B2);
  EXPECT_EQ(r["unidade_nome"], "Arquivo");
  EXPECT_EQ(r["caminho"], b2 + "/Fotos");
  EXPECT_TRUE(estado->estudio->destinos().listar().empty());

  auto ok = chamar("destino_confirmar_outra", {{"token", r["token"]}});
  EXPECT_EQ(ok["resultado"], "adicionado");
  EXPECT_EQ(ok["destino"]["unidade_id"], B2);
  EXPECT_EQ(ok["destino"]["relativo"], "Fotos");
  EXPECT_EQ(chamar("destino_confirmar_outra", {{"token", r["token"]}}), recusado(kExpirou));

  // A newer pending choice makes the older token expire.
  auto velho = escolher(B, b2);
  auto novo = escolher(B, b2);
  ASSERT_EQ(novo["resultado"], "outra_unidade");
  EXPECT_EQ(chamar("destino_confirmar_outra", {{"token", velho["token"]}}), recusado(kExpirou));
  EXPECT_EQ(chamar("destino_confirmar_outra", {{"token", novo["token"]}})["destino"]["relativo"], "");
  EXPECT_EQ(estado->estudio->destinos().listar().size(), 2u);

  // A card's folder is refused for its role, it is no pending choice.
  EXPECT_EQ(escolher(B, pasta.str() + "/Cartao/DCIM"),
            recusado("A pasta escolhida fica em «EOS_DIGITAL», que está em Mídias removíveis (origem). Para usá-la "
                     "como destino, troque a função dessa unidade primeiro."));
  EXPECT_EQ(chamar("destino_confirmar_outra", {{"token", novo["token"]}}), recusado(kExpirou));
}

TEST_F(DestinosJanela, PastaPorLinksEhUmDestinoSo) {
  fs::create_directory_symlink(b2 + "/Fotos", pasta.str() + "/atalho1");
  fs::create_directory_symlink(b2 + "/Fotos", b + "/atalho2");
  auto r = escolher(B2, pasta.str() + "/atalho1");
  EXPECT_EQ(r["resultado"], "adicionado");
  EXPECT_EQ(r["destino"]["caminho"], b2 + "/Fotos");
  EXPECT_EQ(r["destino"]["relativo"], "Fotos");
  EXPECT_EQ(escolher(B2, b + "/atalho2"), recusado(kJaEscolhida));
}

TEST_F(DestinosJanela, RecusasAntesDoSeletor) {
  fonte->negar_escrita(b2);
  struct Caso {
    std::string unidade;
    std::string motivo;
  } casos[] = {{"v-de57-0000", "Unidade não encontrada (foi desconectada?)."},
               {CARTAO, "Esta unidade está em Mídias removíveis. Destinos só em Armazenamento."},
               {B2, "«Arquivo» não pode receber cópias (sem permissão de escrita)."}};
  for (const auto& c : casos)
    EXPECT_EQ(chamar("destino_escolher", {{"unidade", c.unidade}, {"substituir", nullptr}}), recusado(c.motivo))
        << c.unidade;
  EXPECT_TRUE(shell->seletores_abertos().empty());
}

TEST_F(DestinosJanela, UnidadeMontadaComOSeletorAbertoFicaDeFora) {
  // The checks use the drives listed before the picker opened: a drive mounted meanwhile is unknown to
  // them. Here every folder shares one device, so the folder falls to the only drive listed, B, outside
  // its mount point; on a real new drive (its own device) it lies on no drive at all.
  fonte->definir({volume_disco_usb(b, "Estúdio", "DE57-000B")});
  std::string nova = pasta.pasta("Nova");
  pasta.pasta("Nova/Pasta");
  shell->com_seletor_aberto = [&] { fonte->adicionar(volume_disco_usb(nova, "Nova", "DE57-00AA")); };
  EXPECT_EQ(escolher(B, nova + "/Pasta"), recusado("Não foi possível situar a pasta dentro da unidade."));
  // The same pick after a fresh listing: another drive's folder.
  EXPECT_EQ(escolher(B, nova + "/Pasta")["unidade_id"], "v-de57-00aa");
}

TEST_F(DestinosJanela, DiscoDoSistemaEPastaLembrada) {
  // The system disk stands for the home folder but its folders are relative to its mount point.
  std::string raiz = pasta.pasta("sistema");
  std::string home = pasta.pasta("sistema/home/ana");
  pasta.pasta("sistema/home/ana/Fotos");
  fonte->definir_home(home);
  VolumeBruto sistema;
  sistema.montagem = raiz;
  sistema.dispositivo = "/dev/sda2";
  sistema.sistema_arquivos = "ext4";
  sistema.capacidade = 500'000'000'000ull;
  sistema.livre = 100'000'000'000ull;
  sistema.raiz = true;
  DescricaoDisco disco;
  disco.uuid = "DE57-0051";
  disco.interno = true;
  sistema.descricao = disco;
  fonte->adicionar(sistema);
  auto r = chamar("destino_usar_unidade", {{"unidade", "v-de57-0051"}});
  EXPECT_EQ(r["destino"]["caminho"], home);
  EXPECT_EQ(r["destino"]["relativo"], "home/ana");
  EXPECT_EQ(r["destino"]["unidade_nome"], "Disco do sistema");
  EXPECT_EQ(escolher("v-de57-0051", home + "/Fotos")["destino"]["relativo"], "home/ana/Fotos");

  // The remembered folder of the drive's document.
  EXPECT_EQ(chamar("destino_usar_lembrada", {{"unidade", B}}), recusado("Nenhuma pasta lembrada para esta unidade."));
  gravar_midia(B, {{"pasta_lembrada", {{"relativo", "Sumiu"}, {"em", "x"}}}});
  EXPECT_EQ(chamar("destino_usar_lembrada", {{"unidade", B}}),
            recusado("A pasta lembrada não existe mais nesta unidade (" + b + "/Sumiu). Escolha outra."));
  gravar_midia(B, {{"pasta_lembrada", {{"relativo", "Backups"}, {"em", "x"}}}});
  r = chamar("destino_usar_lembrada", {{"unidade", B}});
  EXPECT_EQ(r["destino"]["caminho"], b + "/Backups");
  // A card's remembered folder is refused by the shared check.
  pasta.pasta("Cartao/Copias");
  gravar_midia(CARTAO, {{"pasta_lembrada", {{"relativo", "Copias"}, {"em", "x"}}}});
  EXPECT_EQ(chamar("destino_usar_lembrada", {{"unidade", CARTAO}})["motivo"],
            "A pasta escolhida fica em «EOS_DIGITAL», que está em Mídias removíveis (origem). Para usá-la como "
            "destino, troque a função dessa unidade primeiro.");
}

TEST_F(DestinosJanela, ListaComAsMarcas) {
  const std::string backups = escolher(B, b + "/Backups")["destino"]["id"];
  ASSERT_EQ(chamar("destino_usar_unidade", {{"unidade", B}})["resultado"], "adicionado");
  ASSERT_EQ(chamar("destino_usar_unidade", {{"unidade", B2}})["resultado"], "adicionado");
  ASSERT_TRUE(shell->chamar("nova", "destino_lembrar", {{"id", backups}, {"lembrar", true}}).ok);
  // B2 goes away: still listed, not connected.
  ASSERT_TRUE(fonte->remover(b2));

  auto l = chamar("destinos_listar");
  ASSERT_TRUE(l.is_array());
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(chaves(l[0]), (std::vector<std::string>{"id", "unidade_id", "unidade_nome", "caminho", "relativo",
                                                     "escolhido_em", "conectada", "lembrado", "mesma_unidade"}));
  struct Marcas {
    bool conectada, lembrado, mesma_unidade;
  } esperadas[] = {{true, true, true}, {true, false, true}, {false, false, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l[i]["conectada"], esperadas[i].conectada) << i;
    EXPECT_EQ(l[i]["lembrado"], esperadas[i].lembrado) << i;
    EXPECT_EQ(l[i]["mesma_unidade"], esperadas[i].mesma_unidade) << i;
  }
  EXPECT_EQ(l[0]["id"], backups);
}

TEST_F(DestinosJanela, PortaoEListagemQueFalha) {
  const std::pair<const char*, json> comandos[] = {
      {"destinos_listar", json::object()},
      {"destino_escolher", {{"unidade", B}, {"substituir", nullptr}}},
      {"destino_usar_unidade", {{"unidade", B}}},
      {"destino_usar_lembrada", {{"unidade", B}}},
      {"destino_confirmar_outra", {{"token", "p-1-00000000"}}},
  };
  for (const auto& [nome, args] : comandos) {
    Resposta r = shell->chamar("principal", nome, args);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, json(exigir_janela_nova(*estado, "principal").erro())) << nome;
  }
  try {
    auto s = estado->banco->com_conexao([](sqlite::Conexao&) -> Status { throw std::runtime_error("falha"); });
    (void)s;
  } catch (const std::runtime_error&) {
  }
  for (const auto& [nome, args] : comandos) {
    Resposta r = shell->chamar("nova", nome, args);
    EXPECT_FALSE(r.ok) << nome;
    EXPECT_EQ(r.valor, "Banco travado por um erro anterior.") << nome;
  }
  EXPECT_TRUE(shell->seletores_abertos().empty());
}

}  // namespace
}  // namespace zelt
