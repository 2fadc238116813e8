// Making a safety copy: names, the sidecar's exact text, the copy as a standalone verified file, the
// listing's filters and order, and the failures of the copy, the attachments and the second folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "apoio/es_falhas.hpp"
#include "apoio/filhos.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "apoio/pasta_temp.hpp"
#include "banco/estado.hpp"
#include "comum/sha256.hpp"
#include "copias/copia.hpp"
#include "copias/ficha.hpp"
#include "copias/rotina.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::CapturaStderr;
using teste::escrever_arquivo;
using teste::Estudio;
using teste::instante;
using teste::ler_arquivo;

// A fixed instant with milliseconds and a -03:00 offset. Copy names are formatted only to the
// second, so the fraction does not appear in them.
const Instante kT = instante("2026-12-13T18:30:28.250-03:00");

// Expected copy name: "dados-", then t formatted by formatar_local to the second, then the reason,
// an optional suffix such as "-2", and ".sqlite".
std::string nome_em(Instante t, const std::string& motivo, const std::string& sufixo = "") {
  return "dados-" + formatar_local(t, "%Y%m%d-%H%M%S") + "-" + motivo + sufixo + ".sqlite";
}

// Makes a copy at instant t while holding the database lock, into the studio's own folder.
Resultado<Ficha> copiar(Estudio& e, MotivoCopia m, Instante t = kT) {
  auto g = e.banco->travar();
  OpcoesCopia o;
  o.agora = t;
  return criar_copia(*es_do_sistema(), g->conexao(), e.dados(), m, o);
}

// A clock stopped at `t` whose sleep ends the routine.
RelogioDeTeste& relogio_fixo(Instante t) {
  // Static, so the returned reference stays valid after the call. Each call reassigns its
  // functions, so a later call changes the clock for everyone holding it.
  static RelogioDeTeste r;
  r.parede = [t] { return t; };
  r.sono = [](std::chrono::milliseconds) { return false; };
  return r;
}

TEST(CopiasNomes, MesmoSegundoEParteQueSobrouEmpurramONome) {
  Estudio e;
  auto a = copiar(e, MotivoCopia::manual);
  // A second copy in the same second with the same reason gets the suffix "-2".
  auto b = copiar(e, MotivoCopia::manual);
  ASSERT_TRUE(a) << a.erro();
  ASSERT_TRUE(b) << b.erro();
  EXPECT_EQ(a->arquivo, nome_em(kT, "manual"));
  EXPECT_EQ(b->arquivo, nome_em(kT, "manual", "-2"));
  // A leftover ".part" and a lone sidecar name both count as taken.
  escrever_arquivo(e.copias() / (nome_em(kT, "manual", "-3") + ".part"), "sobra");
  escrever_arquivo(e.copias() / (nome_em(kT, "manual", "-4") + ".json"), "{}");
  auto c = copiar(e, MotivoCopia::manual);
  ASSERT_TRUE(c);
  // "-3" and "-4" are taken by the leftovers, so the next free suffix is "-5".
  EXPECT_EQ(c->arquivo, nome_em(kT, "manual", "-5"));
  // Another reason has its own name.
  auto d = copiar(e, MotivoCopia::antes_restauracao);
  ASSERT_TRUE(d);
  // The reason is spelled with a hyphen in the file name, although the enumerator uses an
  // underscore.
  EXPECT_EQ(d->arquivo, nome_em(kT, "antes-restauracao"));
}

TEST(CopiasFicha, TextoExatoECopiaIndependenteComAsContagens) {
  Estudio e;
  // 12 documents, followed by one attachment row with a 64-character digest.
  e.gravar_varios(12);
  e.executar(
      "INSERT INTO arquivos VALUES ('" + std::string(64, 'a') + "', 'x.pdf', '', 1, '" + std::string(64, 'a') +
      "', 'arquivos/x', '2026-01-01T00:00:00-03:00')");
  auto f = copiar(e, MotivoCopia::manual);
  ASSERT_TRUE(f) << f.erro();
  const fs::path copia = e.copias() / f->arquivo;
  const std::string bytes = ler_arquivo(copia);
  // The exact sidecar text: two-space indent, members in a fixed order, and no newline at the end.
  const std::string esperado = "{\n  \"arquivo\": \"" + nome_em(kT, "manual") + "\",\n  \"motivo\": \"manual\",\n" +
                               "  \"criado\": \"" + rfc3339_local(kT) + "\",\n  \"tamanho\": " +
                               std::to_string(bytes.size()) + ",\n  \"sha256\": \"" + hex_minusculo(sha256(bytes)) +
                               "\",\n  \"contador\": 13,\n  \"documentos\": 12,\n  \"arquivos\": 1,\n" +
                               "  \"versao_esquema\": 1,\n  \"conferida\": true,\n  \"versao_app\": \"0.1.9\"\n}";
  EXPECT_EQ(ler_arquivo(e.copias() / (f->arquivo + ".json")), esperado);
  // Only the copy and its sidecar remain, with no ".part" file left behind.
  EXPECT_EQ(e.nomes_em_copias(), (std::set<std::string>{f->arquivo, f->arquivo + ".json"}));

  // The copy is a rollback-journal file that opens alone, with the recorded counts.
  EXPECT_EQ(bytes[18], 1);  // file format write version: 1 = rollback journal, 2 = WAL
  // Opens read-only on its own, without the studio's database.
  auto c = sqlite::Conexao::abrir(copia.string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c->consultar_texto("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(*c->consultar_inteiro("SELECT count(*) FROM documentos"), 12);
  EXPECT_EQ(*c->consultar_inteiro("SELECT count(*) FROM arquivos"), 1);
  EXPECT_EQ(*c->consultar_texto("PRAGMA integrity_check"), "ok");

  // The informative row.
  EXPECT_EQ(e.consultar_texto("SELECT arquivo || '|' || pasta || '|' || motivo || '|' || criado || '|' || tamanho || "
                              "'|' || sha256 || '|' || contador || '|' || documentos || '|' || conferida FROM copias_banco"),
            f->arquivo + "|" + e.copias().string() + "|manual|" + f->criado + "|" + std::to_string(bytes.size()) + "|" +
                f->sha256 + "|13|12|1");

  // Listing reads the sidecar back, and texto_da_ficha reproduces the written text exactly.
  auto lista = listar_copias(*es_do_sistema(), e.copias().string());
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(texto_da_ficha(lista[0]), esperado);
}

// A sidecar is read only when all eleven known members appear once each with their expected types.
TEST(CopiasFicha, LeituraExigeOsOnzeMembrosUmaVezComSeusTipos) {
  // Positional initialisation, so the order must match Ficha's members.
  Ficha f{"dados-1-manual.sqlite", "manual", "2026-12-13T18:30:28-03:00", 10, std::string(64, 'b'), 3, 2, 1, 1,
          true, "0.1.9"};
  const std::string bom = texto_da_ficha(f);
  ASSERT_TRUE(ler_ficha(bom));
  EXPECT_EQ(texto_da_ficha(*ler_ficha(bom)), bom);
  // Drops the closing brace and appends unknown members, one of them repeated. The text still
  // reads, so unknown members are ignored even when duplicated.
  EXPECT_TRUE(ler_ficha(bom.substr(0, bom.size() - 1) + ",\"extra\":[1],\"extra\":2}")) << "outros membros ignorados";
  // Each bad case breaks one rule: a missing member, a repeated known member, a negative size, a
  // fractional counter, a wrong type, invalid UTF-8, a non-object, or empty text.
  struct Caso { const char* nome; std::string texto; } ruins[] = {
      {"sem arquivos", json_texto([&] { auto j = ficha_para_json(f); j.erase("arquivos"); return j; }())},
      {"repetido", bom.substr(0, bom.size() - 1) + ",\"contador\":3}"},
      {"tamanho negativo", json_texto([&] { auto j = ficha_para_json(f); j["tamanho"] = -1; return j; }())},
      {"contador fracionário", json_texto([&] { auto j = ficha_para_json(f); j["contador"] = 1.5; return j; }())},
      {"conferida texto", json_texto([&] { auto j = ficha_para_json(f); j["conferida"] = "true"; return j; }())},
      {"criado número", json_texto([&] { auto j = ficha_para_json(f); j["criado"] = 1; return j; }())},
      {"UTF-8 inválido", "{\"arquivo\":\"\xff\"}"},
      {"não é objeto", "[]"},
      {"vazio", ""},
  };
  for (auto& c : ruins) EXPECT_FALSE(ler_ficha(c.texto)) << c.nome;
}

TEST(CopiasFicha, NomesDeCopia) {
  // Accepted only with the lower-case "dados-" prefix, a non-empty middle and the ".sqlite"
  // ending. A ".part" suffix, a slash, "..", non-ASCII letters, an upper-case D and an underscore
  // are each rejected.
  struct Caso { const char* nome; bool copia; } casos[] = {
      {"dados-20261213-183028-manual.sqlite", true}, {"dados-a.sqlite", true}, {"dados-.sqlite", false},
      {"dados-a.sqlite.part", false}, {"dados-a/b.sqlite", false}, {"dados-..sqlite", false},
      {"dados-ação.sqlite", false}, {"Dados-a.sqlite", false}, {"dados-a_b.sqlite", false},
  };
  for (auto& c : casos) EXPECT_EQ(e_arquivo_de_copia(c.nome), c.copia) << c.nome;
}

TEST(CopiasLista, FiltraEOrdenaDoMaisNovo) {
  teste::PastaTemp p;
  // Writes a sidecar through gravar_ficha and, unless told not to, a one-byte copy file beside it.
  auto plantar = [&](const std::string& nome, const std::string& criado, bool com_arquivo = true) {
    Ficha f{nome, "manual", criado, 1, std::string(64, 'c'), 0, 0, 0, 1, true, "0.1.9"};
    if (com_arquivo) escrever_arquivo(p / nome, "x");
    ASSERT_TRUE(gravar_ficha(*es_do_sistema(), p.str(), f));
  };
  plantar("dados-b.sqlite", "2026-12-13T10:00:00-03:00");
  plantar("dados-c.sqlite", "2026-12-13T15:00:00+01:00");  // 14:00Z, newest
  // A creation time that does not read as RFC 3339 is still listed, but placed last.
  plantar("dados-a.sqlite", "quando?");
  plantar("dados-d.sqlite", "2026-12-13T12:59:59.900Z");  // just before b (13:00Z)
  plantar("dados-f.sqlite", "2026-12-13T12:59:59.950Z");  // the same second as d, later
  // A sidecar without its copy file is not listed.
  plantar("dados-sem-arquivo.sqlite", "2026-12-14T00:00:00Z", false);
  escrever_arquivo(p / "dados-outro.sqlite", "x");
  // This sidecar names a different copy than its own file name, so "dados-outro" is not listed.
  escrever_arquivo(p / "dados-outro.sqlite.json",
                   texto_da_ficha(Ficha{"dados-b.sqlite", "manual", "2026-12-14T00:00:00Z", 1, "", 0, 0, 0, 1, true, ""}));
  escrever_arquivo(p / "dados-e.sqlite", "x");
  // A sidecar missing most members is not listed.
  escrever_arquivo(p / "dados-e.sqlite.json", "{\"arquivo\":\"dados-e.sqlite\"}");
  escrever_arquivo(p / "x.json", "{}");
  std::vector<std::string> nomes;
  for (auto& f : listar_copias(*es_do_sistema(), p.str())) nomes.push_back(f.arquivo);
  // Ordered newest first by the instant, with offsets applied: c at 14:00Z, then b at 13:00Z, then
  // f before d because of its later fraction, and the unreadable time last.
  EXPECT_EQ(nomes, (std::vector<std::string>{"dados-c.sqlite", "dados-b.sqlite", "dados-f.sqlite", "dados-d.sqlite", "dados-a.sqlite"}));
  EXPECT_TRUE(listar_copias(*es_do_sistema(), (p / "nada").string()).empty());
  // Writing a sidecar leaves no ".part" file behind.
  EXPECT_FALSE(fs::exists(p / "dados-b.sqlite.json.part"));
}

TEST(CopiasHora, LeituraRfc3339) {
  // deslocamento is the offset in seconds east of UTC; nanos_utc is nanoseconds since the epoch.
  // For example, -03:00 at local midnight is 03:00 UTC: 10800 s, plus the 1 ns fraction.
  struct Caso { const char* texto; bool le; long deslocamento; long long nanos_utc; } casos[] = {
      {"1970-01-01T00:00:00Z", true, 0, 0},
      {"1970-01-01T00:00:01.5+00:00", true, 0, 1'500'000'000},
      {"1970-01-01T00:00:00.000000001-03:00", true, -10800, 10'800'000'000'001},
      {"1970-01-01t01:00:00z", true, 0, 3'600'000'000'000},
      {"1970-01-02T00:00:00+05:30", true, 19800, 86'400'000'000'000 - 19'800'000'000'000},
      {"2026-02-29T00:00:00Z", false, 0, 0},
      {"2026-12-13 18:30:28Z", false, 0, 0},
      {"2026-12-13T18:30:28", false, 0, 0},
      {"2026-12-13T24:00:00Z", false, 0, 0},
      {"2026-12-13T18:30:28.Z", false, 0, 0},
      {"2026-12-13T18:30:28+0300", false, 0, 0},
      {"2026-12-13T18:30:28Z ", false, 0, 0},
  };
  for (auto& c : casos) {
    auto m = ler_rfc3339(c.texto);
    ASSERT_EQ(m.has_value(), c.le) << c.texto;
    if (!m) continue;
    EXPECT_EQ(m->deslocamento, c.deslocamento) << c.texto;
    EXPECT_EQ(m->instante.time_since_epoch().count(), c.nanos_utc) << c.texto;
  }
  // What the program writes reads back to the same instant.
  Instante t = instante("2026-07-01T12:00:00.123456789+00:00");
  EXPECT_EQ(ler_rfc3339(rfc3339_local(t))->instante, t);
}

TEST(CopiasFalhas, PastaDeCopiasQueEArquivoFalhaERegistraAUltimaFalha) {
  Estudio e;
  // A regular file sits where the copies folder should be, so the copy cannot be made.
  escrever_arquivo(e.copias(), "não é pasta");
  SituacaoDasCopias situacao;
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, relogio_fixo(kT), &situacao);
  std::string linhas = cap.terminar();
  EXPECT_TRUE(linhas.starts_with("[cópias] FALHA (abertura): Erro de arquivo: ")) << linhas;
  auto guardada = situacao.ultima_falha();
  ASSERT_TRUE(guardada);
  EXPECT_EQ(guardada->motivo, "abertura");
  // The failure time is kT in the same local RFC 3339 form the program writes.
  EXPECT_EQ(guardada->quando, rfc3339_local(kT));
  EXPECT_TRUE(guardada->erro.starts_with("Erro de arquivo: ")) << guardada->erro;
  {
    auto g = e.banco->travar();
    // The failure is also stored in the database's state, with its time first. Storing it leaves
    // the change counter at "0".
    auto falha_registrada = ler_estado(g->conexao(), CHAVE_ULTIMA_FALHA_COPIA);
    ASSERT_TRUE(falha_registrada);
    EXPECT_TRUE(falha_registrada->starts_with(rfc3339_local(kT) + " — Erro de arquivo: ")) << *falha_registrada;
    EXPECT_EQ(*ler_estado(g->conexao(), CHAVE_CONTADOR_ALTERACOES), "0");  // the record is not a change
  }

  // Removing the file lets the next copy create the folder and succeed.
  fs::remove(e.copias());
  CapturaStderr cap2;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::automatica, relogio_fixo(kT), &situacao);
  // The success line gives the copy's name and its size in bytes.
  EXPECT_EQ(cap2.terminar(), "[cópias] " + nome_em(kT, "automatica") + " criada e conferida (" +
                                 std::to_string(fs::file_size(e.copias() / nome_em(kT, "automatica"))) + " bytes)\n");
  auto g2 = e.banco->travar();
  // A success clears both the stored failure and the one kept in the shared situation.
  EXPECT_FALSE(ler_estado(g2->conexao(), CHAVE_ULTIMA_FALHA_COPIA));
  EXPECT_FALSE(situacao.ultima_falha());
}

TEST(CopiasFalhas, ContagemDiferenteRemoveAParteENadaEListado) {
  Estudio e;
  e.gravar_varios(3);
  auto g = e.banco->travar();
  OpcoesCopia o;
  o.agora = kT;
  // Runs on the ".part" file before verification. Deleting one row makes its counts differ from
  // the database's.
  o.antes_da_conferencia = [](const std::string& parte) {
    auto c = sqlite::Conexao::abrir(parte, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->executar("DELETE FROM documentos WHERE id = 'p0'"));
  };
  auto r = criar_copia(*es_do_sistema(), g->conexao(), e.dados(), MotivoCopia::manual, o);
  ASSERT_FALSE(r);
  // The database has 3 documents and 0 attachments, while the copy has 2 and 0.
  EXPECT_EQ(r.erro(), "contagens diferentes (banco: 3 documentos/0 arquivos; cópia: 2/0)");
  EXPECT_TRUE(e.nomes_em_copias().empty());
  EXPECT_TRUE(listar_copias(*es_do_sistema(), e.copias().string()).empty());
  // A copy that fails verification leaves no file, no sidecar, no listing entry and no row in
  // copias_banco.
  EXPECT_EQ(*g->conexao().consultar_inteiro("SELECT count(*) FROM copias_banco"), 0);

  // The schema version check and the integrity check say what they found.
  o.antes_da_conferencia = [](const std::string& parte) {
    auto c = sqlite::Conexao::abrir(parte, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c->executar("PRAGMA user_version = 7"));
  };
  r = criar_copia(*es_do_sistema(), g->conexao(), e.dados(), MotivoCopia::manual, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "versão do esquema diferente (7 ≠ 1)");
  EXPECT_TRUE(e.nomes_em_copias().empty());
}

TEST(CopiasFalhas, BancoEnvenenadoNaoRegistraNada) {
  Estudio e;
  // The exception leaves while the guard returned by travar() is alive. The copy that follows
  // reports the database as locked by an earlier error.
  try {
    auto g = e.banco->travar();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::automatica, relogio_fixo(kT));
  EXPECT_EQ(cap.terminar(), "[cópias] FALHA (automatica): banco travado por um erro anterior\n");
  // Nothing is written, not even the copies folder.
  EXPECT_FALSE(fs::exists(e.copias()));
}

// The vault with one intact attachment and one whose content was altered after it was stored.
struct Cofre {
  // The digests that name the two vault files.
  std::string bom, alterado;
  explicit Cofre(const fs::path& dados) {
    fs::create_directories(dados / "arquivos");
    bom = hex_minusculo(sha256("conteúdo bom"));
    // Named by the digest of "original" but holding other bytes, so a digest check on it fails.
    alterado = hex_minusculo(sha256("original"));
    escrever_arquivo(dados / "arquivos" / bom, "conteúdo bom");
    escrever_arquivo(dados / "arquivos" / alterado, "alterado depois");
    // A leftover ".part" in the vault; the check below shows it is not copied.
    escrever_arquivo(dados / "arquivos" / (bom + ".123.0.part"), "sobra do cofre");
  }
};

TEST(CopiasAnexos, AnexoAlteradoEAvisadoEPuladoOsOutrosSaoCopiados) {
  Estudio e;
  Cofre cofre(e.pasta.caminho());
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, relogio_fixo(kT));
  std::string linhas = cap.terminar();
  EXPECT_NE(linhas.find(" criada e conferida ("), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("[cópias] 1 anexo(s) copiado(s) e conferido(s)\n"), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("[cópias] FALHA nos anexos: a cópia do anexo " + cofre.alterado +
                        " ficou diferente da original (original alterado?)\n"),
            std::string::npos)
      << linhas;
  std::set<std::string> em_copia;
  for (auto& x : fs::directory_iterator(e.copias() / "arquivos")) em_copia.insert(x.path().filename().string());
  // Only the intact attachment is copied; the altered one and the ".part" leftover are skipped.
  EXPECT_EQ(em_copia, std::set<std::string>{cofre.bom});
  EXPECT_EQ(ler_arquivo(e.copias() / "arquivos" / cofre.bom), "conteúdo bom");
  // The attachment failure does not stop the database copy from being listed.
  EXPECT_EQ(listar_copias(*es_do_sistema(), e.copias().string()).size(), 1u);

  // Existing names are skipped without being read again.
  auto de_novo = copiar_anexos(*es_do_sistema(), (e.pasta / "arquivos").string(), (e.copias() / "arquivos").string());
  ASSERT_TRUE(de_novo);
  // The intact one already exists, so nothing is new, while the altered one is still reported as
  // different.
  EXPECT_EQ(de_novo->novos, 0u);
  EXPECT_EQ(de_novo->diferentes.size(), 1u);
  // An empty file where the attachment is not empty, with its mark (a killed move's reservation, on a
  // drive that has no no-replace rename), is no copy: copied again, the move takes the name over.
  {
    auto es = std::make_shared<EsComFalhas>();
    // These file operations lack the exclusive, no-replace move.
    es->sem_mover_exclusivo();
    deixar_marca((e.copias() / "arquivos").string(), "0123456789ab", cofre.bom, 600000000, true);
    auto reparo = copiar_anexos(*es, (e.pasta / "arquivos").string(), (e.copias() / "arquivos").string());
    ASSERT_TRUE(reparo) << reparo.erro();
    // The empty reserved file counts as absent, so the attachment is copied again and takes its
    // name.
    EXPECT_EQ(reparo->novos, 1u);
    EXPECT_EQ(ler_arquivo(e.copias() / "arquivos" / cofre.bom), "conteúdo bom");
  }
  // A vault that does not exist copies nothing and is no failure.
  auto sem_cofre = copiar_anexos(*es_do_sistema(), (e.pasta / "nada").string(), (e.pasta / "destino").string());
  ASSERT_TRUE(sem_cofre);
  EXPECT_EQ(sem_cofre->novos, 0u);
  // A missing vault does not create the destination folder.
  EXPECT_FALSE(fs::exists(e.pasta / "destino"));
}

TEST(CopiasSegundaPasta, AusenteAvisaECopiaPrincipalFica) {
  Estudio e;
  const std::string ausente = (e.pasta / "disco" / "copias").string();
  // The second folder is read from the database's state table under pasta_copias_extra and points
  // to a path that does not exist.
  e.executar("INSERT INTO estado VALUES ('pasta_copias_extra', '" + ausente + "')");
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, relogio_fixo(kT));
  std::string linhas = cap.terminar();
  EXPECT_NE(linhas.find("[cópias] segunda pasta: segunda pasta não encontrada: " + ausente + " (disco desconectado?)\n"),
            std::string::npos)
      << linhas;
  // The main copy is still made and listed, and the missing path is not created.
  EXPECT_EQ(listar_copias(*es_do_sistema(), e.copias().string()).size(), 1u);
  EXPECT_FALSE(fs::exists(ausente));
}

TEST(CopiasSegundaPasta, RecebeCopiaFichaEAnexos) {
  Estudio e;
  Cofre cofre(e.pasta.caminho());
  teste::PastaTemp disco;
  e.executar("INSERT INTO estado VALUES ('pasta_copias_extra', '" + disco.str() + "')");
  CapturaStderr cap;
  fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, relogio_fixo(kT));
  std::string linhas = cap.terminar();
  // Attachment failures in the second folder get their own prefix. The general second-folder
  // failure line must not appear.
  EXPECT_NE(linhas.find("[cópias] segunda pasta, anexos: a cópia do anexo " + cofre.alterado), std::string::npos)
      << linhas;
  EXPECT_EQ(linhas.find("[cópias] segunda pasta: "), std::string::npos) << linhas;
  auto principal = listar_copias(*es_do_sistema(), e.copias().string());
  auto segunda = listar_copias(*es_do_sistema(), disco.str());
  ASSERT_EQ(segunda.size(), 1u);
  // The second folder holds the same sidecar text and the same copy bytes as the main one, and no
  // ".part" file.
  EXPECT_EQ(texto_da_ficha(segunda[0]), texto_da_ficha(principal.at(0)));
  EXPECT_EQ(ler_arquivo(disco / segunda[0].arquivo), ler_arquivo(e.copias() / segunda[0].arquivo));
  EXPECT_TRUE(fs::exists(disco / "arquivos" / cofre.bom));
  EXPECT_FALSE(fs::exists(disco / (segunda[0].arquivo + ".part")));
}

}  // namespace
}  // namespace zelt

namespace zelt {
namespace {

// Writes a document and makes a copy, over and over, writing each finished copy's name to stdout.
int filho_copiador(const std::vector<std::string>& a) {
  // Runs in a child process, with the studio folder as its first argument.
  auto c = abrir_banco(a.at(0));
  if (!c) return 1;
  BancoZuduvaz banco(std::move(c).valor());
  // The parent kills the child long before 100000 rounds.
  for (int i = 0; i < 100000; ++i) {
    auto g = banco.travar();
    // Each document carries a 2000-byte payload, so the database and every copy keep growing.
    if (!g || !gravar_documento(g->conexao(), "serie", "d" + std::to_string(i), json{{"carga", std::string(2000, 'x')}}))
      return 1;
    auto f = criar_copia(*es_do_sistema(), g->conexao(), a.at(0), MotivoCopia::manual);
    if (!f) return 1;
    // A name is written to stdout only after criar_copia has returned success, so each line is an
    // acknowledged copy. A short write counts as failure.
    std::string linha = f->arquivo + "\n";
    if (::write(1, linha.data(), linha.size()) != static_cast<ssize_t>(linha.size())) return 1;
  }
  return 0;
}
// Registers the child under the name iniciar_filho uses to start it.
[[maybe_unused]] const bool registrado = teste::registrar_filho("copias-copiador", filho_copiador);

TEST(CopiasQueda, KillDuranteAsCopiasNuncaDeixaCopiaListadaQueNaoConfere) {
  teste::PastaTemp pasta;
  int saida = -1;
  // saida receives the read end of the child's stdout.
  pid_t pid = teste::iniciar_filho("copias-copiador", {pasta.str()}, &saida);
  ASSERT_GT(pid, 0);
  std::set<std::string> confirmadas;
  std::string resto;
  // Collects complete lines into confirmadas, keeping any partial line in resto. It stops after a
  // minimum number of names or, when told to read to the end, at end of file; reads interrupted by
  // a signal are retried.
  auto ler = [&](bool ate_o_fim, std::size_t minimo) {
    char buf[4096];
    while (ate_o_fim || confirmadas.size() < minimo) {
      ssize_t n = ::read(saida, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      resto.append(buf, static_cast<std::size_t>(n));
      std::size_t fim;
      while ((fim = resto.find('\n')) != std::string::npos) {
        confirmadas.insert(resto.substr(0, fim));
        resto.erase(0, fim + 1);
      }
    }
  };
  // Waits until at least four copies have been acknowledged before killing the child.
  ler(false, 4);
  ASSERT_GE(confirmadas.size(), 4u) << "o filho parou antes";
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // The child must have ended by the signal, not exited on its own.
  EXPECT_TRUE(WIFSIGNALED(st));
  // Drains any names written before the kill, up to end of file.
  ler(true, 0);
  ::close(saida);

  // Every acknowledged copy is listed, and every listed copy is whole: its digest, its size, its
  // integrity and its counts are those of its sidecar.
  auto lista = listar_copias(*es_do_sistema(), (pasta / "copias").string());
  std::set<std::string> listadas;
  for (const Ficha& f : lista) {
    listadas.insert(f.arquivo);
    const std::string bytes = ler_arquivo(pasta / "copias" / f.arquivo);
    EXPECT_EQ(hex_minusculo(sha256(bytes)), f.sha256) << f.arquivo;
    EXPECT_EQ(bytes.size(), f.tamanho) << f.arquivo;
    auto c = sqlite::Conexao::abrir((pasta / "copias" / f.arquivo).string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(c) << f.arquivo;
    EXPECT_EQ(*c->consultar_texto("PRAGMA integrity_check"), "ok") << f.arquivo;
    EXPECT_EQ(*c->consultar_inteiro("SELECT count(*) FROM documentos"), f.documentos) << f.arquivo;
  }
  // Every acknowledged name appears in the listing exactly once.
  for (const auto& n : confirmadas) EXPECT_EQ(listadas.count(n), 1u) << n;
  // The studio's own database still opens after the kill.
  auto banco = abrir_banco(pasta.str());
  ASSERT_TRUE(banco) << banco.erro();
}

}  // namespace
}  // namespace zelt
