// The attachment vault: storing, reading with verification, the three commands and the start-up audit,
// on real files and a real studio database.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>

#include "anexos_apoio.hpp"
#include "app/abertura.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "apoio/filhos.hpp"
#include "apoio/es_falhas.hpp"
#include "arquivos/nomes.hpp"
#include "comandos/json_paginas.hpp"
#include "comandos/tabela.hpp"
#include "comum/sha256.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::anexos::bytes_de;
using teste::anexos::conteudo_de;
using teste::escrever_arquivo;
using teste::anexos::Estudio;
using teste::ler_arquivo;

// Reads the vault file named by `id` straight from disk, with no check.
std::string ler_cofre(const Estudio& e, const std::string& id) { return ler_arquivo(e.cofre() / id); }

// ---------------------------------------------------------------------------------------------
// Storing

TEST(AnexosGuardar, MesmosBytesDuasVezesComDoisNomes) {
  Estudio e;
  auto c = bytes_de("%PDF-1.4 contrato");
  // The first store decides the row's name and type. The second store, with other text, must not
  // change them.
  auto a = e.guardar(c, "contrato.pdf", "application/pdf");
  ASSERT_TRUE(a) << a.erro();
  // The change counter is taken after the first store, so the comparison below shows that storing
  // known bytes again leaves it alone.
  std::string contador = e.consultar("SELECT valor FROM estado WHERE chave='contador_alteracoes'");
  auto b = e.guardar(c, "outro.pdf", "text/plain");
  ASSERT_TRUE(b) << b.erro();

  EXPECT_EQ(a->id, hex_minusculo(sha256("%PDF-1.4 contrato")));
  EXPECT_EQ(a->url, "/_blob/" + a->id);
  EXPECT_EQ(b->id, a->id);
  EXPECT_EQ(b->url, a->url);
  EXPECT_EQ(serializar_anexo_guardado(*a), "{\"id\":\"" + a->id + "\",\"url\":\"/_blob/" + a->id + "\"}");
  EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
  EXPECT_EQ(e.consultar("SELECT nome||'|'||tipo||'|'||tamanho||'|'||(sha256=id)||'|'||caminho FROM arquivos"),
            "contrato.pdf|application/pdf|17|1|arquivos/" + a->id);
  EXPECT_EQ(e.consultar("SELECT valor FROM estado WHERE chave='contador_alteracoes'"), contador);
  // After one store the counter reads "1".
  EXPECT_EQ(contador, "1");
  EXPECT_EQ(ler_cofre(e, a->id), "%PDF-1.4 contrato");
  EXPECT_EQ(teste::anexos::nomes_no_cofre(e.pasta.caminho()), std::vector<std::string>{a->id});
  // The time is local RFC 3339 with an offset.
  std::string criado = e.consultar("SELECT criado FROM arquivos");
  // A time such as YYYY-MM-DDTHH:MM:SS+HH:MM is 25 characters long, and the offset sign sits six
  // places from the end.
  EXPECT_TRUE(criado.size() >= 25 && (criado[criado.size() - 6] == '+' || criado[criado.size() - 6] == '-')) << criado;
}

// Anonymous memory that is never touched costs no resident memory: the limits are checked on
// real buffers of the exact sizes without holding 200 MiB of heap.
struct Mapa {
  // The start of the read-only mapping; MAP_FAILED never reaches this field, because the
  // constructor throws first.
  void* p;
  // The length of the mapping, which `bytes` exposes and the destructor unmaps.
  std::size_t n;
  explicit Mapa(std::size_t tamanho) : n(tamanho) {
    // MAP_NORESERVE with no writes keeps the huge test buffers from committing memory; every byte
    // reads as zero.
    p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
  }
  ~Mapa() { ::munmap(p, n); }
  // A view of the whole mapping; `first` cuts it to exactly the size a case needs.
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(p), n}; }
};

TEST(AnexosGuardar, LimitesDeTamanho) {
  Estudio e;
  // Holds the database lock for the whole test, so each guardar_anexo call below gets the
  // connection directly.
  auto g = e.banco->travar();
  ASSERT_TRUE(g);
  auto vazio = guardar_anexo(*es_do_sistema(), g->conexao(), e.str(), "v", "", {});
  ASSERT_FALSE(vazio);
  EXPECT_EQ(vazio.erro(), "Arquivo vazio.");

  // One byte over the limit, to find the exact point of refusal.
  Mapa grande(TAMANHO_MAXIMO_ANEXO + 1);
  auto demais = guardar_anexo(*es_do_sistema(), g->conexao(), e.str(), "g", "", grande.bytes());
  ASSERT_FALSE(demais);
  EXPECT_EQ(demais.erro(), "Arquivo grande demais (máximo 200 MB).");
  EXPECT_FALSE(fs::exists(e.cofre()));  // refused before any disk work

  // Exactly the limit is accepted and written whole, as the file size and the `tamanho` column
  // confirm.
  auto no_limite = guardar_anexo(*es_do_sistema(), g->conexao(), e.str(), "g", "", grande.bytes().first(TAMANHO_MAXIMO_ANEXO));
  ASSERT_TRUE(no_limite) << no_limite.erro();
  EXPECT_EQ(fs::file_size(e.cofre() / no_limite->id), TAMANHO_MAXIMO_ANEXO);
  auto linhas = g->conexao().consultar_texto("SELECT tamanho FROM arquivos");
  ASSERT_TRUE(linhas);
  // 209715200 is 200 × 1024 × 1024, the limit that the error text calls 200 MB.
  EXPECT_EQ(*linhas, "209715200");
}

TEST(AnexosGuardar, ArquivoDiferenteJaNoLugarNuncaESubstituido) {
  Estudio e;
  auto c = bytes_de("conteúdo verdadeiro");
  std::string id = sha256_hex(c);
  fs::create_directories(e.cofre());
  // A file that is already at the id's path but holds other bytes stands for any file whose
  // content does not match its name.
  escrever_arquivo(e.cofre() / id, "outra coisa");
  auto r = e.guardar(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Já existe um anexo " + id + " com conteúdo diferente. Nada foi sobrescrito.");
  EXPECT_EQ(ler_cofre(e, id), "outra coisa");
  EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "0");
  // The refusal also removes its own temporary file, not only the row.
  EXPECT_EQ(teste::anexos::temporarios_no_cofre(e.pasta.caminho()), 0u);
}

TEST(AnexosGuardar, OitoThreadsComOMesmoConteudo) {
  teste::PastaTemp p;
  auto c = conteudo_de(3 << 20, 7);
  std::string id = sha256_hex(c);
  // The vault folder is passed in directly, bypassing the database, so only the disk race is
  // tested.
  const std::string pasta = (p / "arquivos").string();
  // All eight threads are released together to make the race for the same final name as tight as
  // possible.
  std::barrier largada(8);
  // Each thread fills only its own slot, so no lock guards this vector.
  std::vector<std::optional<Resultado<bool>>> resultados(8);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      largada.arrive_and_wait();
      resultados[i].emplace(gravar_anexo_no_disco(*es_do_sistema(), pasta, id, c));
    });
  for (auto& t : ts) t.join();
  int gravaram = 0;
  for (auto& r : resultados) {
    ASSERT_TRUE(*r) << r->erro();
    // Each call succeeds; the bool inside is true only for the call that put the file in place.
    // Threads that found it already there report false.
    gravaram += **r ? 1 : 0;
  }
  EXPECT_EQ(gravaram, 1);
  EXPECT_EQ(teste::anexos::nomes_no_cofre(p.caminho()), std::vector<std::string>{id});
  // The single surviving file hashes to its own name, so no thread left a mixed or partial copy
  // behind.
  auto resumo = resumo_do_arquivo(*es_do_sistema(), pasta + "/" + id);
  ASSERT_TRUE(resumo);
  EXPECT_EQ(*resumo, id);
}

TEST(AnexosGuardar, NomeETipoLimpos) {
  struct Caso {
    std::string entrada;
    std::size_t maximo;
    std::string esperado;
  } casos[] = {
      {"Recibo de\npagamento.pdf", 255, "Recibo depagamento.pdf"},
      {"a\tb\x7f" "c\xc2\x85" "d\xc2\x9f" "e\xc2\xa0" "f", 255, "abcde\xc2\xa0" "f"},  // C0, DEL, C1 dropped; NBSP kept
      {std::string(300, 'x'), 255, std::string(255, 'x')},
      {std::string(40, '\n') + std::string(300, 'y'), 255, std::string(255, 'y')},  // cut after cleaning
      {[] { std::string s; for (int i = 0; i < 300; ++i) s += "é"; return s; }(), 255,
       [] { std::string s; for (int i = 0; i < 255; ++i) s += "é"; return s; }()},  // characters, not bytes
      {std::string(150, 't'), 100, std::string(100, 't')},
      {"bad\xff" "byte", 255, "bad\xef\xbf\xbd" "byte"},
      {"", 255, ""},
  };
  // Cleaning drops control characters (C0, DEL and C1), turns invalid bytes into U+FFFD, and then
  // cuts to `maximo` characters rather than bytes.
  for (const auto& c : casos) EXPECT_EQ(limpar_texto_anexo(c.entrada, c.maximo), c.esperado) << c.entrada;

  Estudio e;
  // The same limits hold on a real store: names stop at 255 characters and types at 100.
  ASSERT_TRUE(e.guardar(bytes_de("x"), std::string(300, 'n'), std::string(120, 't')));
  EXPECT_EQ(e.consultar("SELECT length(nome)||'|'||length(tipo) FROM arquivos"), "255|100");
  ASSERT_TRUE(e.guardar(bytes_de("y"), "", ""));
  // An empty type is stored as an empty string, never as NULL.
  EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos WHERE tipo IS NULL"), "0");
}

TEST(AnexosGuardar, CabecalhosDecodificados) {
  struct Caso {
    std::optional<std::string> valor;
    std::string esperado;
  } casos[] = {
      {std::nullopt, ""},
      {"contrato.pdf", "contrato.pdf"},
      {"Recibo%20de%0Apagamento.pdf", "Recibo de\npagamento.pdf"},
      {"Contrato%20Jo%C3%A3o%20%26%20Maria.pdf", "Contrato João & Maria.pdf"},
      {"application%2Fpdf", "application/pdf"},
      {"Jo\xc3\xa3o.pdf", ""},  // raw non-ASCII: ignored
      {"linha\nquebrada", ""},  // control byte other than tab: ignored
      {"a\x7f", ""},
      {"a\tb", "a\tb"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"a+b", "a+b"},
      {"%ff%41", "\xef\xbf\xbd" "A"},
      {"%E2%82", "\xef\xbf\xbd"},                                        // truncated sequence: one replacement
      {"%ED%A0%80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},             // surrogate: one per byte
      {"%C3%28", "\xef\xbf\xbd("},                                       // the breaking byte starts anew
      {"%F0%9F%98%80", "\xf0\x9f\x98\x80"},
      {"%F4%90%80%80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  // Percent escapes are decoded and invalid UTF-8 in the result becomes U+FFFD. Escapes that
  // cannot be decoded stay literal, and '+' stays '+'. A raw non-ASCII byte, or a control byte
  // other than tab, makes the whole value empty.
  for (const auto& c : casos) EXPECT_EQ(texto_do_cabecalho(c.valor), c.esperado) << c.valor.value_or("<ausente>");
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(AnexosLer, IdsMalFormadosRecusadosSemTocarNoDisco) {
  Estudio e;
  auto a = e.guardar(bytes_de("abc"));
  ASSERT_TRUE(a);
  std::string maiusculo = a->id;
  for (auto& ch : maiusculo) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string com_barra = a->id;
  // Putting a slash inside an id of the right length checks that the check covers the characters
  // and not just the length.
  com_barra[10] = '/';
  const std::string ids[] = {maiusculo,
                             a->id.substr(0, 63),
                             a->id + "0",
                             "",
                             com_barra,
                             "../" + a->id.substr(0, 61),
                             "..",
                             "../arquivos/" + a->id,
                             a->id.substr(0, 63) + "g"};
  // No failure is set, so this object only records system calls. An empty record proves that each
  // malformed id was refused before any disk access.
  EsComFalhas contador;
  for (const auto& id : ids) {
    auto r = localizar_anexo(contador, e.str(), id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.erro(), "Endereço de anexo inválido.") << id;
  }
  EXPECT_TRUE(contador.registro().empty());
  auto ok = localizar_anexo(contador, e.str(), a->id);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, bytes_de("abc"));
  // A well-formed id does reach the disk, so the empty record above is meaningful.
  EXPECT_FALSE(contador.registro().empty());
}

TEST(AnexosLer, AusenteCorrompidoEIlegivel) {
  Estudio e;
  auto a = e.guardar(bytes_de("%PDF-1.7 recibo"));
  ASSERT_TRUE(a);

  std::string alterado = ler_cofre(e, a->id);
  // A single flipped bit, with size and name kept, must be caught by the hash check on every read.
  alterado[3] ^= 0x01;  // one flipped bit, same size
  fs::permissions(e.cofre() / a->id, fs::perms::owner_write, fs::perm_options::add);
  escrever_arquivo(e.cofre() / a->id, alterado);
  auto r = localizar_anexo(*es_do_sistema(), e.str(), a->id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Anexo corrompido: o conteúdo não confere com o SHA-256 registrado.");

  // A well-formed id with nothing stored under it.
  std::string outro = sha256_hex(bytes_de("nunca guardado"));
  auto ausente = localizar_anexo(*es_do_sistema(), e.str(), outro);
  ASSERT_FALSE(ausente);
  EXPECT_EQ(ausente.erro(), "Anexo não encontrado neste computador.");

  // A folder where the file should be turns "not found" into a read error; the system's text
  // follows the fixed prefix.
  fs::create_directories(e.cofre() / outro);  // a folder where the file should be
  auto ilegivel = localizar_anexo(*es_do_sistema(), e.str(), outro);
  ASSERT_FALSE(ilegivel);
  EXPECT_TRUE(ilegivel.erro().starts_with("Não foi possível ler o anexo: ")) << ilegivel.erro();
  EXPECT_GT(ilegivel.erro().size(), std::string("Não foi possível ler o anexo: ").size());
}

// ---------------------------------------------------------------------------------------------
// Commands, through the headless shell as each window

struct ComShell {
  Estudio e;
  // The shell's commands share `e.banco` and the studio folder through this state, so they work on
  // the same database that `e` inspects.
  std::shared_ptr<EstadoApp> estado;
  std::unique_ptr<ShellSemTela> shell;
  ComShell() {
    estado = std::make_shared<EstadoApp>(servicos_de_teste());
    estado->pasta_dados = e.str();
    estado->banco = e.banco;
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }
  Resposta gravar(const std::string& rotulo, const std::vector<std::uint8_t>& corpo,
                  std::map<std::string, std::string> cab = {}) {
    // Sends raw bytes with headers, as a window's upload does, to the "arquivo_gravar" command
    // under the given window label.
    return shell->chamar_bruto(rotulo, "arquivo_gravar", corpo, std::move(cab));
  }
};

TEST(AnexosComandos, GravarLerEListar) {
  ComShell s;
  auto pdf = bytes_de("%PDF-1.4 um contrato");
  // Header values arrive percent-encoded; the decoded newline is then dropped by the cleaning
  // step.
  Resposta r = s.gravar("nova", pdf, {{"x-nome", "Recibo%20de%0Apagamento.pdf"}, {"x-tipo", "application%2Fpdf"}});
  ASSERT_TRUE(r.ok) << r.valor;
  std::string id = sha256_hex(pdf);
  EXPECT_EQ(Ponte::envelope(r), "{\"ok\":{\"id\":\"" + id + "\",\"url\":\"/_blob/" + id + "\"}}");
  EXPECT_EQ(s.e.consultar("SELECT nome||'|'||tipo FROM arquivos"), "Recibo depagamento.pdf|application/pdf");

  // Raw non-ASCII header values are ignored; the main window stores too.
  Resposta r2 = s.gravar("principal", bytes_de("segundo"), {{"x-nome", "Jo\xc3\xa3o.pdf"}});
  ASSERT_TRUE(r2.ok) << r2.valor;
  EXPECT_EQ(s.e.consultar("SELECT '[' || nome || '|' || tipo || ']' FROM arquivos WHERE id='" +
                          sha256_hex(bytes_de("segundo")) + "'"),
            "[|]");

  Resposta lido = s.shell->chamar("nova", "arquivo_ler", {{"id", id}});
  ASSERT_TRUE(lido.ok) << lido.valor;
  // A read answers with the raw bytes in `bruto`, not with JSON.
  ASSERT_TRUE(lido.bruto);
  EXPECT_EQ(*lido.bruto, pdf);

  // The "nova" window may store and read but may not list; "importacao" may list but, as the next
  // test shows, may not store.
  Resposta nova = s.shell->chamar("nova", "arquivos_listar");
  EXPECT_FALSE(nova.ok);
  EXPECT_EQ(nova.valor, json("Esta janela não tem acesso a dados."));
  Resposta lista = s.shell->chamar("importacao", "arquivos_listar");
  ASSERT_TRUE(lista.ok) << lista.valor;
  EXPECT_EQ(Ponte::envelope(lista),
            "{\"ok\":[{\"id\":\"" + id + "\",\"nome\":\"Recibo depagamento.pdf\",\"tipo\":\"application/pdf\","
            "\"tamanho\":20},{\"id\":\"" + sha256_hex(bytes_de("segundo")) + "\",\"nome\":\"\",\"tipo\":\"\",\"tamanho\":7}]}");
}

TEST(AnexosComandos, RecusasETextos) {
  ComShell s;
  // JSON arguments in place of a raw body are refused before anything else is checked.
  Resposta json_em_vez_de_bytes = s.shell->chamar("nova", "arquivo_gravar", {{"x", 1}});
  EXPECT_EQ(json_em_vez_de_bytes.valor, json("Envio de arquivo inválido."));
  Resposta vazio = s.gravar("nova", {});
  EXPECT_EQ(vazio.valor, json("Arquivo vazio."));
  Resposta outra = s.gravar("importacao", bytes_de("x"));
  EXPECT_EQ(outra.valor, json("Esta janela não tem acesso a dados."));
  EXPECT_EQ(s.e.consultar("SELECT count(*) FROM arquivos"), "0");

  auto a = s.gravar("nova", bytes_de("%PDF-1.4 recibo"));
  ASSERT_TRUE(a.ok);
  std::string id = sha256_hex(bytes_de("%PDF-1.4 recibo"));
  std::string alterado = ler_arquivo(s.e.cofre() / id);
  // Changing the case bit of the last byte keeps the size, so only the hash check can notice.
  alterado.back() ^= 0x20;
  fs::permissions(s.e.cofre() / id, fs::perms::owner_write, fs::perm_options::add);
  escrever_arquivo(s.e.cofre() / id, alterado);

  // Refused reads are logged to stderr; the capture keeps the exact lines for the comparison
  // below.
  teste::CapturaStderr captura;
  Resposta corrompido = s.shell->chamar("nova", "arquivo_ler", {{"id", id}});
  Resposta invalido = s.shell->chamar("nova", "arquivo_ler", {{"id", "ÁÉÍÓÚáéíóúçãõ-etc"}});
  std::string saida = captura.terminar();
  EXPECT_EQ(corrompido.valor, json("Anexo corrompido: o conteúdo não confere com o SHA-256 registrado."));
  EXPECT_EQ(invalido.valor, json("Endereço de anexo inválido."));
  // The log shows the first 12 characters of the id, counted as characters and not bytes.
  // "ÁÉÍÓÚáéíóúçã" is those 12 characters of the invalid id.
  EXPECT_EQ(saida, "[anexos] leitura recusada (" + id.substr(0, 12) +
                       "…): Anexo corrompido: o conteúdo não confere com o SHA-256 registrado.\n"
                       "[anexos] leitura recusada (ÁÉÍÓÚáéíóúçã…): Endereço de anexo inválido.\n");

  // A lock poisoned by an earlier failure refuses the store before any disk work.
  {
    try {
      auto g = s.e.banco->travar();
      // The lock guard is destroyed while this exception unwinds, which leaves the database lock
      // poisoned for the calls that follow.
      throw std::runtime_error("falha no meio");
    } catch (const std::runtime_error&) {
    }
  }
  Resposta travado = s.gravar("nova", bytes_de("depois"));
  EXPECT_EQ(travado.valor, json("Banco travado por um erro anterior."));
  // No vault file appears either: the poisoned lock is checked before any disk work.
  EXPECT_FALSE(fs::exists(s.e.cofre() / sha256_hex(bytes_de("depois"))));
  // Reading needs no lock.
  Resposta lido = s.shell->chamar("nova", "arquivo_ler", {{"id", sha256_hex(bytes_de("x"))}});
  EXPECT_EQ(lido.valor, json("Anexo não encontrado neste computador."));
  // Listing needs the lock, so it meets the poisoned state.
  Resposta lista = s.shell->chamar("principal", "arquivos_listar");
  EXPECT_EQ(lista.valor, json("Banco travado por um erro anterior."));
}

TEST(AnexosComandos, FalhaNoBancoDeixaOArquivoSemLinha) {
  Estudio e;
  // A trigger makes every insert into `arquivos` fail, so the file gets written but the row does
  // not.
  e.executar("CREATE TRIGGER recusa BEFORE INSERT ON arquivos BEGIN SELECT RAISE(ABORT, 'recusado'); END;");
  auto r = e.guardar(bytes_de("conteudo"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), "Erro no banco: recusado");
  std::string id = sha256_hex(bytes_de("conteudo"));
  // The file stays in the vault without a row; it is whole and named by its hash.
  EXPECT_EQ(ler_cofre(e, id), "conteudo");
  e.executar("DROP TRIGGER recusa");
  // Once the trigger is gone, storing again reuses the file that is already there and adds the
  // missing row.
  auto de_novo = e.guardar(bytes_de("conteudo"));
  ASSERT_TRUE(de_novo) << de_novo.erro();
  EXPECT_EQ(e.consultar("SELECT count(*) FROM arquivos"), "1");
}

// ---------------------------------------------------------------------------------------------
// Start-up audit

TEST(AnexosConferencia, PresentesRecuperadosEAusentes) {
  Estudio e;
  auto guardar = [&](const std::string& s) {
    auto r = e.guardar(bytes_de(s));
    // Throwing stops the setup at the first failed store instead of going on with an empty id.
    if (!r) throw std::runtime_error(r.erro());
    return r->id;
  };
  std::string presente = guardar("presente"), recuperavel = guardar("recuperavel"),
              copia_errada = guardar("copia errada"), sem_copia = guardar("sem copia"),
              outro_tamanho = guardar("outro tamanho"), alterado = guardar("alterado");
  // A row whose id is not a valid hash; the audit counts it as absent and never turns it into a
  // path.
  e.executar("INSERT INTO arquivos VALUES ('../dados.sqlite','x','',1,'x','arquivos/x','2026-01-01T00:00:00-03:00')");
  std::string contador = e.consultar("SELECT valor FROM estado WHERE chave='contador_alteracoes'");

  fs::path copias = e.pasta / "copias" / "arquivos";
  fs::create_directories(copias);
  // Three vault files are removed. Only `recuperavel` gets a backup copy with matching bytes;
  // `copia_errada` gets one with different bytes.
  for (const auto& id : {recuperavel, copia_errada, sem_copia}) fs::remove(e.cofre() / id);
  escrever_arquivo(copias / recuperavel, "recuperavel");
  escrever_arquivo(copias / copia_errada, "copia ERRADA");
  fs::permissions(e.cofre() / outro_tamanho, fs::perms::owner_write, fs::perm_options::add);
  escrever_arquivo(e.cofre() / outro_tamanho, "outro tamanho!");
  fs::permissions(e.cofre() / alterado, fs::perms::owner_write, fs::perm_options::add);
  // Same size, different bytes. The audit compares sizes, so this file still counts as fine.
  escrever_arquivo(e.cofre() / alterado, "ALTERADO");  // same size: the audit does not hash

  auto g = e.banco->travar();
  auto c = conferir_anexos(*es_do_sistema(), g->conexao(), e.str());
  ASSERT_TRUE(c) << c.erro();
  // Seven rows: the six stores plus the row with the invalid id.
  EXPECT_EQ(c->registrados, 7);
  EXPECT_EQ(c->ok, 2);  // presente, alterado
  EXPECT_EQ(c->recuperados, std::vector<std::string>{recuperavel});
  std::vector<std::string> ausentes = {"../dados.sqlite", copia_errada, sem_copia, outro_tamanho};
  std::sort(ausentes.begin(), ausentes.end());
  EXPECT_EQ(c->ausentes, ausentes);  // in id order
  EXPECT_EQ(ler_cofre(e, recuperavel), "recuperavel");
  // A backup copy whose bytes do not match is never placed in the vault.
  EXPECT_FALSE(fs::exists(e.cofre() / copia_errada));
  EXPECT_EQ(ler_cofre(e, outro_tamanho), "outro tamanho!");  // never touched
  EXPECT_EQ(teste::anexos::temporarios_no_cofre(e.pasta.caminho()), 0u);
  auto contador_depois = g->conexao().consultar_texto("SELECT valor FROM estado WHERE chave='contador_alteracoes'");
  // The audit changes no data the counter tracks, even when it restores a file.
  EXPECT_EQ(*contador_depois, contador);

  ASSERT_TRUE(g->conexao().executar("DROP TABLE arquivos"));
  auto falhou = conferir_anexos(*es_do_sistema(), g->conexao(), e.str());
  ASSERT_FALSE(falhou);
  // Without the table the audit fails as a whole and reports the database's text.
  EXPECT_EQ(falhou.erro(), "Erro no banco: no such table: arquivos");
}

TEST(AnexosConferencia, NaAberturaDoEstudio) {
  const std::string id_estudio = "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
  struct Caso {
    const char* descricao;
    bool sem_tabela;
    std::string linha;
  } casos[] = {
      {"auditoria", false, "[comercial] anexos: 2 registrado(s), 1 ausente(s)\n"},
      {"falha", true, "[comercial] conferência de anexos falhou: Erro no banco: no such table: arquivos\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    teste::PastaTemp base;
    const fs::path pasta = base / "workspaces" / id_estudio;
    fs::create_directories(pasta);
    std::string recuperavel, perdido;
    {
      // The connection is opened in its own scope, so it is closed before the studio is opened
      // below.
      auto con = abrir_banco(pasta.string());
      ASSERT_TRUE(con);
      auto a = guardar_anexo(*es_do_sistema(), *con, pasta.string(), "a", "", bytes_de("recuperável"));
      auto b = guardar_anexo(*es_do_sistema(), *con, pasta.string(), "b", "", bytes_de("perdido"));
      ASSERT_TRUE(a && b);
      recuperavel = a->id;
      perdido = b->id;
      if (c.sem_tabela) {
        ASSERT_TRUE(con->executar("DROP TABLE arquivos"));
      }
    }
    fs::create_directories(pasta / "copias" / "arquivos");
    fs::copy_file(pasta / "arquivos" / recuperavel, pasta / "copias" / "arquivos" / recuperavel);
    fs::remove(pasta / "arquivos" / recuperavel);
    fs::remove(pasta / "arquivos" / perdido);

    DependenciasAbertura sem_copias(ambiente_de_teste());
    // Backups are not started, so the audit sees only the folder prepared here.
    sem_copias.iniciar_copias = [](std::shared_ptr<BancoZuduvaz>, std::string, std::shared_ptr<SituacaoDasCopias>) {};
    teste::CapturaStderr cap;
    AberturaEstudio aberto = abrir_estudio_ativo(base.str(), Ativo{id_estudio, "Estúdio", "Ana", "", "BR", "BRL", ""}, sem_copias);
    EXPECT_EQ(cap.terminar(), c.linha);
    // A failed audit is logged but never keeps the studio closed.
    EXPECT_TRUE(aberto.banco);  // the studio opens either way
    // A file is restored only when the audit could read the table.
    EXPECT_EQ(fs::exists(pasta / "arquivos" / recuperavel), !c.sem_tabela);
  }
}

// ---------------------------------------------------------------------------------------------
// The folder of the route, and leftovers of interrupted stores

TEST(AnexosPasta, TemporariosDeGravacoesInterrompidasSaoRemovidos) {
  teste::PastaTemp p;
  fs::path cofre = p / "arquivos";
  fs::create_directories(cofre);
  std::string id = sha256_hex(bytes_de("x"));
  struct Caso {
    std::string nome;
    bool pasta;
    bool fica;
  } casos[] = {
      {id + ".123.0.part", false, false},
      {id + ".123.1.part", false, false},  // however recent: only this process stores here
      {id, false, true},                   // vault file
      {"notas.part", false, true},         // not one of ours
      {id + ".12a.0.part", false, true},
      {id + ".1.2.3.part", false, true},
      {id + "..0.part", false, true},
      {id + ".7.9.part", true, true},      // a folder
  };
  // Each case becomes a regular file holding "x", or an empty folder when `pasta` is set.
  for (const auto& c : casos) {
    if (c.pasta)
      fs::create_directory(cofre / c.nome);
    else
      escrever_arquivo(cofre / c.nome, "x");
  }
  // Only the two regular files named id.number.number.part with decimal fields are removed. A
  // non-decimal field, an empty field, a third number, a foreign name or a folder is left in
  // place.
  EXPECT_EQ(remover_temporarios_de_anexos(*es_do_sistema(), cofre.string()), 2u);
  for (const auto& c : casos) EXPECT_EQ(fs::exists(cofre / c.nome), c.fica) << c.nome;
  // A vault folder that does not exist counts as nothing to remove, not as an error.
  EXPECT_EQ(remover_temporarios_de_anexos(*es_do_sistema(), (p / "nao-existe").string()), 0u);
}

}  // namespace
}  // namespace zelt
