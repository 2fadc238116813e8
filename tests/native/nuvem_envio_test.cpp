// Uploads run by the transfer workers against the local Google: verified by SHA-256 with their
// folders found or created once, files that changed, a validated backup's checksum, zero bytes, a
// resumed upload after the program was killed mid-file, an expired or cut session, pause and cancel
// between chunks, the pacing of a whole upload, four workers on one queue, and a file on a drive that
// goes away and comes back.
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <set>

#include "comum/sha256.hpp"
#include "nuvem/conexao.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/navegacao.hpp"
#include "nuvem/fila.hpp"
#include "nuvem/tokens.hpp"
#include "nuvem/trabalhadores.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {
namespace {

// The account's Google client, with hooks run before each chunk is sent and after its reply came
// (with the chunk's offset).
class ProvedorComGancho : public ProvedorNuvem {
 public:
  ProvedorComGancho(std::unique_ptr<ProvedorNuvem> p, std::function<void(std::uint64_t)> antes,
                    std::function<void(std::uint64_t)> depois = nullptr)
      : p_(std::move(p)), antes_(std::move(antes)), depois_(std::move(depois)) {}
  ResultadoNuvem<std::vector<Item>> raizes() override { return p_->raizes(); }
  ResultadoNuvem<PaginaNuvem> listar(const std::string& a, const std::optional<std::string>& b) override {
    return p_->listar(a, b);
  }
  ResultadoNuvem<PaginaNuvem> buscar(const std::string& a, const std::optional<std::string>& b) override {
    return p_->buscar(a, b);
  }
  ResultadoNuvem<Item> criar_pasta(const std::string& a, const std::string& b) override { return p_->criar_pasta(a, b); }
  ResultadoNuvem<std::optional<Item>> achar_pasta(const std::string& a, const std::string& b) override {
    return p_->achar_pasta(a, b);
  }
  ResultadoNuvem<Item> consultar_item(const std::string& a) override { return p_->consultar_item(a); }
  ResultadoNuvem<DadosConta> dados_conta() override { return p_->dados_conta(); }
  using ProvedorNuvem::iniciar_envio;
  ResultadoNuvem<std::string> iniciar_envio(const std::string& a, const std::string& b, std::uint64_t c,
                                            const std::string& d) override {
    return p_->iniciar_envio(a, b, c, d);
  }
  ResultadoNuvem<std::vector<Item>> criados_no_envio(const std::string& a) override { return p_->criados_no_envio(a); }
  ResultadoNuvem<EstadoEnvio> consultar_envio(const std::string& a, std::uint64_t b) override {
    return p_->consultar_envio(a, b);
  }
  ResultadoNuvem<EstadoEnvio> enviar_pedaco(const std::string& s, std::uint64_t i, FonteDeCorpo& b, std::uint64_t t,
                                            const Interromper& parar) override {
    if (antes_ && b.tamanho() > 0) antes_(i);
    auto r = p_->enviar_pedaco(s, i, b, t, parar);
    if (depois_ && b.tamanho() > 0) depois_(i);
    return r;
  }
  StatusNuvem mover_para_lixeira(const std::string& a) override { return p_->mover_para_lixeira(a); }
  ResultadoNuvem<std::unique_ptr<FluxoBytes>> baixar(const std::string& a, std::uint64_t b, std::optional<std::uint64_t> c,
                                                     const Interromper& parar) override {
    return p_->baixar(a, b, c, parar);
  }

 private:
  std::unique_ptr<ProvedorNuvem> p_;
  std::function<void(std::uint64_t)> antes_, depois_;
};

struct EnvioNaFila : ComMotor {
  PastaTemp local;
  std::string raiz;  // the group's Drive folder

  void SetUp() override { raiz = google.criar_pasta("root", "Backups"); }

  std::string arquivo(const std::string& rel, const std::string& conteudo) {
    auto p = local / rel;
    std::filesystem::create_directories(p.parent_path());
    escrever_arquivo(p, conteudo);
    return p.string();
  }

  // Opens the engine with the account connected; `gancho` runs before each chunk, `depois` after
  // its reply.
  std::shared_ptr<MotorNuvem> motor_com(OpcoesDoMotor op = opcoes_de_teste(),
                                        std::function<void(std::uint64_t)> gancho = nullptr,
                                        std::function<void(std::uint64_t)> depois = nullptr) {
    AmbienteDoMotor a = ambiente(op);
    if (gancho || depois) {
      a.abrir_provedor = [this, gancho, depois](const std::string& c, const std::shared_ptr<VinculoDaConta>& v)
          -> ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> {
        auto p = abrir_provedor(acesso(), base.str(), c, v);
        if (!p) return falha(p.erro());
        return std::shared_ptr<ProvedorNuvem>(std::make_shared<ProvedorComGancho>(std::move(*p), gancho, depois));
      };
    }
    auto m = MotorNuvem::abrir(dados.str(), std::move(a));
    EXPECT_TRUE(m);
    if (!m) return nullptr;
    if (!ler_conta_nuvem((*m)->fila(), conta).valor()) conectar_conta(**m);
    return *m;
  }

  // Waits until the row satisfies `condicao` with no worker holding it; the row then, read again once
  // the registry was seen without it (as esperar_fim does: that read holds every write of the run).
  Transferencia esperar_linha(MotorNuvem& m, std::int64_t id, const std::function<bool(const Transferencia&)>& condicao) {
    std::optional<Transferencia> t;
    EXPECT_TRUE(esperar_que([&] {
      t = ler(m, id);
      if (!t || !condicao(*t)) return false;
      for (auto& [i, v] : m.ativas().listar())
        if (i == id) return false;  // its worker has not written the outcome yet
      t = ler(m, id);
      return t && condicao(*t);
    })) << (t ? t->estado + " " + t->erro : "sem linha");
    return t.value_or(Transferencia{});
  }
  Transferencia esperar_verificada(MotorNuvem& m, std::int64_t id) {
    return esperar_linha(m, id, [](const Transferencia& t) { return t.estado != "na_fila" && t.estado != "ativa" &&
                                                                   t.estado != "aguardando_conexao" &&
                                                                   t.estado != "aguardando_disco"; });
  }

  std::vector<ArquivoFalso> arquivos_chamados(const std::string& nome) {
    std::vector<ArquivoFalso> v;
    for (auto& a : google.arquivos())
      if (a.nome == nome) v.push_back(a);
    return v;
  }

  // Bytes sent in chunks to upload sessions, and the Content-Range of each request, in order.
  std::vector<std::string> faixas() {
    std::vector<std::string> v;
    for (auto& p : google.pedidos())
      if (p.metodo == "PUT" && p.parametro("upload_id")) v.push_back(p.cabecalho("content-range").value_or(""));
    return v;
  }
};

TEST_F(EnvioNaFila, EnviosVerificadosPorSha256ComPastasCriadasUmaVez) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string c1 = bytes_aleatorios(3 * 1048576 + 5, 1), c2 = bytes_aleatorios(1000, 2), c3 = "";
  // One group of three files, two in a/b and one at the root of the group.
  std::vector<NovaTransferencia> v;
  for (auto [rel, c] : {std::pair{"a/b/c.bin", &c1}, {"a/b/d.bin", &c2}, {"vazio.bin", &c3}}) {
    NovaTransferencia n;
    n.tipo = "envio";
    n.local = arquivo(rel, *c);
    n.rel = rel;
    n.nome = std::filesystem::path(rel).filename().string();
    n.bytes = static_cast<std::int64_t>(c->size());
    struct stat st {};
    ::stat(n.local.c_str(), &st);
    n.mtime_ms = mtime_em_ms(st);
    v.push_back(n);
  }
  GrupoFila g;
  g.tipo = "envio";
  g.titulo = "Enviar 3 itens";
  g.conta = conta;
  g.remoto_raiz = raiz;
  auto grupo = enfileirar(m->fila(), g, v, m->agora());
  ASSERT_TRUE(grupo);
  const std::int64_t ultimo = ultimo_id(*m);
  m->iniciar_trabalhadores();
  const std::string* conteudos[] = {&c1, &c2, &c3};
  for (int i = 0; i < 3; ++i) {
    auto t = esperar_fim(*m, ultimo - 2 + i);
    const std::string sha = hex_minusculo(sha256(*conteudos[i]));
    EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.nome << ": " << t.erro;
    EXPECT_EQ(t.sha_local, sha) << t.nome;
    EXPECT_EQ(t.sha_remoto, sha) << t.nome;
    EXPECT_FALSE(t.md5_remoto.empty()) << t.nome;
    EXPECT_EQ(t.feitos, t.bytes) << t.nome;
    EXPECT_EQ(t.sessao, "") << t.nome;
    EXPECT_EQ(t.tentativas, 0) << t.nome;
    auto no_drive = google.arquivo(t.remoto_id);
    ASSERT_TRUE(no_drive) << t.nome;
    EXPECT_EQ(no_drive->conteudo, *conteudos[i]) << t.nome;
  }
  // a under the group's folder, b under a, each created once and cached; the files where they belong.
  auto as = arquivos_chamados("a"), bs = arquivos_chamados("b");
  ASSERT_EQ(as.size(), 1u);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(as[0].pais, std::vector<std::string>{raiz});
  EXPECT_EQ(bs[0].pais, std::vector<std::string>{as[0].id});
  EXPECT_EQ(arquivos_chamados("c.bin")[0].pais, std::vector<std::string>{bs[0].id});
  EXPECT_EQ(arquivos_chamados("d.bin")[0].pais, std::vector<std::string>{bs[0].id});
  EXPECT_EQ(arquivos_chamados("vazio.bin")[0].pais, std::vector<std::string>{raiz});
  EXPECT_EQ(pasta_em_cache(m->fila(), *grupo, "a"), as[0].id);
  EXPECT_EQ(pasta_em_cache(m->fila(), *grupo, "a/b"), bs[0].id);
  // The first file went in 1 MiB chunks, its Content-Ranges in order (the workers ran the three at once).
  std::vector<std::string> fs;
  for (auto& f : faixas())
    if (f.ends_with("/3145733")) fs.push_back(f);
  ASSERT_EQ(fs.size(), 4u);
  EXPECT_EQ(fs[0], "bytes 0-1048575/3145733");
  EXPECT_EQ(fs[3], "bytes 3145728-3145732/3145733");
  EXPECT_GT(eventos->vezes, 0);
  EXPECT_TRUE(m->ativas().listar().empty());
}

TEST_F(EnvioNaFila, ArquivoQueMudouOuNaoConfereComOBackup) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string a = arquivo("a.jpg", "primeiro"), b = arquivo("b.jpg", "segundo"), c = arquivo("c.jpg", "terceiro");
  const std::int64_t ta = enfileirar_envio(*m, a, "a.jpg", raiz);
  const std::int64_t tb = enfileirar_envio(*m, b, "b.jpg", raiz);
  const std::int64_t tc = enfileirar_envio(*m, c, "c.jpg", raiz, std::string(64, 'f'));
  const std::int64_t td = enfileirar_envio(*m, c, "d.jpg", raiz);
  escrever_arquivo(a, "primeiro, agora maior");  // other size
  // Same size, other modification time, compared because the row has one.
  ASSERT_TRUE(m->fila().com_conexao([&](sqlite::Conexao& cx) {
    return cx.executar(("UPDATE transferencias SET mtime_ms=1 WHERE id=" + std::to_string(tb)).c_str());
  }));
  const std::string e = arquivo("e.jpg", "quinto");
  const std::int64_t te = enfileirar_envio(*m, e, "e.jpg", raiz);
  std::filesystem::remove(e);
  m->iniciar_trabalhadores();
  auto ra = esperar_fim(*m, ta), rb = esperar_fim(*m, tb), rc = esperar_fim(*m, tc);
  EXPECT_EQ(ra.estado, "erro");
  EXPECT_EQ(ra.erro, "O arquivo local mudou depois de entrar na fila. Envie de novo.");
  EXPECT_EQ(rb.estado, "erro");
  EXPECT_EQ(rb.erro, "O arquivo local mudou depois de entrar na fila. Envie de novo.");
  // The validated backup's checksum differs: stored at Google, but it does not count.
  EXPECT_EQ(rc.estado + "/" + rc.verificacao, "erro/divergente");
  EXPECT_EQ(rc.erro, "A cópia local não confere com o backup validado (SHA-256 diferente). Este envio NÃO conta como backup.");
  EXPECT_EQ(rc.sha_remoto, "");
  EXPECT_FALSE(rc.remoto_id.empty());
  EXPECT_EQ(esperar_fim(*m, td).verificacao, "verificado");
  EXPECT_TRUE(arquivos_chamados("a.jpg").empty());
  // A file that is gone, on this computer's disk: for good.
  auto re = esperar_fim(*m, te);
  EXPECT_EQ(re.estado, "erro");
  EXPECT_EQ(re.erro, "O arquivo local não foi encontrado (foi apagado ou movido).");
}

// What Google says of the stored file decides: its size, then its SHA-256, or its MD5 where it gives
// no SHA-256 (an empty checksum is none); with neither, the row waits for worker 0's poll.
TEST_F(EnvioNaFila, RespostasDoGoogleSobreOArquivoEnviado) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(70000, 4);
  const std::string sha = hex_minusculo(sha256(conteudo)), md5 = md5_hex(conteudo);
  auto corpo = [](const std::string& id, const std::string& resto) {
    return R"({"id":")" + id + R"(","name":"x","mimeType":"image/jpeg")" + resto + "}";
  };
  struct Caso {
    const char* nome;
    std::string id, corpo;  // Google's reply to the last chunk
    std::string estado, verificacao, erro, sha_remoto, md5_remoto;
  } casos[] = {
      {"sem soma, nem depois", "f1", corpo("f1", R"(,"size":"70000")"), "concluida", "conferindo", "", "", ""},
      {"outro tamanho", "f2", corpo("f2", R"(,"size":"69999","sha256Checksum":")" + sha + "\""), "erro", "divergente",
       "O tamanho no Google Drive é diferente do arquivo local.", sha, ""},
      {"outra soma", "f3", corpo("f3", R"(,"size":"70000","sha256Checksum":")" + std::string(64, 'a') + "\""), "erro",
       "divergente", kTextoShaDiferente, std::string(64, 'a'), ""},
      {"sem SHA-256, MD5 igual", "f4", corpo("f4", R"(,"size":"70000","md5Checksum":")" + md5 + "\""), "concluida",
       "verificado", "", "", md5},
      {"sem SHA-256, outro MD5", "f5", corpo("f5", R"(,"size":"70000","md5Checksum":")" + std::string(32, '0') + "\""),
       "erro", "divergente", kTextoMd5Diferente, "", std::string(32, '0')},
      {"SHA-256 vazio, MD5 igual", "f6",
       corpo("f6", R"(,"size":"70000","sha256Checksum":"","md5Checksum":")" + md5 + "\""), "concluida", "verificado", "",
       "", md5},
      {"SHA-256 e MD5 vazios", "f7", corpo("f7", R"(,"size":"70000","sha256Checksum":"","md5Checksum":"")"),
       "concluida", "conferindo", "", "", ""},
  };
  m->iniciar_trabalhadores();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    google.programar("/upload/drive/v3/files", resposta_falsa(200, c.corpo), 1, "PUT");
    google.programar("/drive/v3/files/" + c.id, resposta_falsa(200, c.corpo), 1, "GET");
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.nome, conteudo), c.nome, raiz);
    auto t = esperar_fim(*m, id);
    EXPECT_EQ(t.estado, c.estado);
    EXPECT_EQ(t.verificacao, c.verificacao);
    EXPECT_EQ(t.erro, c.erro);
    EXPECT_EQ(t.sha_remoto, c.sha_remoto);
    EXPECT_EQ(t.md5_remoto, c.md5_remoto);
    EXPECT_EQ(t.sha_local, sha);
    EXPECT_EQ(t.remoto_id, c.id);
    if (t.verificacao == "conferindo") {
      EXPECT_EQ(t.proxima, m->agora_unix() + 3);
    }
  }
}

// Google's word on what a session holds is taken only for bytes that were sent. A Range beyond them,
// or one that is not a single range from byte 0, is asked of the session again: when the session then
// says what it really holds, the upload goes on from there; when the claim stands (a server that
// skipped bytes), the upload starts again in a new session, twice at most in one run. Uploads without
// a SHA-256 from Google, so that only the whole file passes the MD5.
TEST_F(EnvioNaFila, GoogleAlemDoQueFoiEnviado) {
  google.sem_sha256(true);
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576 + 1000, 31);
  const std::string total = std::to_string(conteudo.size());
  auto faixa = [](std::string v) { return resposta_falsa(308, "", {{"Range", std::move(v)}}, "text/plain"); };
  struct Caso {
    const char* nome;
    std::function<void()> falha;  // set up before the upload starts
    int sessoes;                  // upload sessions opened
  };
  const std::vector<Caso> casos = {
      {"além do enviado, desmentido", [&] { google.programar("/upload/drive/v3/files", faixa("bytes=0-2621439"), 1, "PUT"); }, 1},
      {"várias faixas", [&] { google.programar("/upload/drive/v3/files", faixa("bytes=0-99,200-1048575"), 1, "PUT"); }, 1},
      {"não começa do 0", [&] { google.programar("/upload/drive/v3/files", faixa("bytes=524288-1048575"), 1, "PUT"); }, 1},
      {"ilegível", [&] { google.programar("/upload/drive/v3/files", faixa("bytes=0-muitos"), 1, "PUT"); }, 1},
      {"o servidor salta bytes de verdade", [&] { google.saltar_no_envio(2 * 1048576); }, 2},
  };
  m->iniciar_trabalhadores();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    google.limpar_pedidos();
    c.falha();
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.nome, conteudo), c.nome, raiz);
    auto t = esperar_fim(*m, id);
    EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
    EXPECT_EQ(t.tentativas, 0);
    ASSERT_EQ(arquivos_chamados(c.nome).size(), 1u);
    EXPECT_EQ(arquivos_chamados(c.nome)[0].conteudo, conteudo);
    auto fs = faixas();
    ASSERT_GE(fs.size(), 3u);
    EXPECT_EQ(fs[0], "bytes 0-1048575/" + total);
    EXPECT_EQ(fs[1], "bytes */" + total);  // asked again, never taken as an offset
    EXPECT_EQ(fs[2], "bytes 0-1048575/" + total);
    EXPECT_EQ(google.contar("/upload/drive/v3/files") - fs.size(), static_cast<std::size_t>(c.sessoes));
  }
  // A claim that stands every time: two new sessions, then a passing failure with no address kept.
  google.limpar_pedidos();
  google.programar("/upload/drive/v3/files", faixa("bytes=0-3145727"), 6, "PUT");
  const std::int64_t id = enfileirar_envio(*m, arquivo("sempre.bin", conteudo), "sempre.bin", raiz);
  auto t = esperar_linha(*m, id, [](const Transferencia& t) { return !t.erro.empty(); });
  EXPECT_EQ(t.estado, "na_fila");
  EXPECT_EQ(t.erro, kTextoAlemDoEnviado);
  EXPECT_EQ(t.sessao, "");
  EXPECT_EQ(t.tentativas, 1);
  EXPECT_EQ(google.contar("/upload/drive/v3/files") - faixas().size(), 3u);
  EXPECT_TRUE(arquivos_chamados("sempre.bin").empty());
  parede_s += 5;
  t = esperar_verificada(*m, id);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
  EXPECT_EQ(arquivos_chamados("sempre.bin").at(0).conteudo, conteudo);
}

TEST_F(EnvioNaFila, ProgramaMortoNoMeioRetomaDoPontoDaSessao) {
  const std::string conteudo = bytes_aleatorios(6 * 1048576 + 77, 9);
  std::int64_t id = 0;
  {
    auto m = motor_com();
    ASSERT_TRUE(m);
    id = enfileirar_envio(*m, arquivo("grande.mov", conteudo), "grande.mov", raiz);
  }
  // A child process runs the engine; its fourth chunk never leaves, and it is killed meanwhile.
  fflush(nullptr);
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    auto m = MotorNuvem::abrir(dados.str(), [&] {
      AmbienteDoMotor a = ambiente();
      a.abrir_provedor = [this](const std::string& c, const std::shared_ptr<VinculoDaConta>& v)
          -> ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> {
        auto p = abrir_provedor(acesso(), base.str(), c, v);
        if (!p) return falha(p.erro());
        const std::string marca = (dados / "quarto-pedaco").string();
        const std::string fila = (dados / kNomeDaFila).string();
        return std::shared_ptr<ProvedorNuvem>(std::make_shared<ProvedorComGancho>(std::move(*p), [marca, fila](std::uint64_t de) {
          if (de < 3 * 1048576) return;
          // Three chunks are at Google; their progress reaches the queue (written beside the upload).
          auto leitor = sqlite::Conexao::abrir(fila, SQLITE_OPEN_READONLY);
          if (!leitor) _exit(4);
          for (;;) {
            auto q = leitor->preparar("SELECT max(feitos) FROM transferencias");
            if (q && q->passo() && q->inteiro(0) == 3 * 1048576) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          int fd = ::open(marca.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
          if (fd >= 0) ::close(fd);
          for (;;) pause();
        }));
      };
      return a;
    }());
    if (!m) _exit(3);
    (*m)->iniciar_trabalhadores();
    for (;;) pause();
  }
  bool ok = esperar_que([&] { return std::filesystem::exists(dados / "quarto-pedaco"); });
  kill(filho, SIGKILL);
  int status = 0;
  waitpid(filho, &status, 0);
  ASSERT_TRUE(ok) << "o processo filho não enviou três pedaços";
  ASSERT_TRUE(WIFSIGNALED(status));

  // Restarted: the row, left running with its address and progress, is queued again and resumed.
  google.limpar_pedidos();
  auto m = motor_com();
  ASSERT_TRUE(m);
  auto antes = ler(*m, id);
  ASSERT_TRUE(antes);
  EXPECT_EQ(antes->estado, "na_fila");
  EXPECT_EQ(antes->feitos, 3 * 1048576);
  EXPECT_FALSE(antes->sessao.empty());
  m->iniciar_trabalhadores();
  auto t = esperar_fim(*m, id);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
  EXPECT_EQ(t.sha_local, hex_minusculo(sha256(conteudo)));
  auto fs = faixas();
  ASSERT_GE(fs.size(), 2u);
  EXPECT_EQ(fs[0], "bytes */6291533");  // the session is asked first
  EXPECT_EQ(fs[1], "bytes 3145728-4194303/6291533");
  for (auto& p : google.pedidos()) EXPECT_FALSE(p.metodo == "POST" && p.caminho == "/upload/drive/v3/files");
  EXPECT_EQ(arquivos_chamados("grande.mov").size(), 1u);
}

TEST_F(EnvioNaFila, SessaoExpiradaOuCortadaNoMeio) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 5);
  // A stored address that expired: a new upload from byte 0, no failure counted.
  const std::int64_t a = enfileirar_envio(*m, arquivo("a.bin", conteudo), "a.bin", raiz);
  auto cliente = abrir_provedor(acesso(), base.str(), conta);
  ASSERT_TRUE(cliente);
  auto velha = (*cliente)->iniciar_envio(raiz, "a.bin", conteudo.size());
  ASSERT_TRUE(velha);
  google.expirar_envios();
  ASSERT_TRUE(gravar_sessao_envio(m->fila(), a, *velha, ""));
  m->iniciar_trabalhadores();
  auto ta = esperar_fim(*m, a);
  EXPECT_EQ(ta.verificacao, "verificado") << ta.erro;
  EXPECT_EQ(ta.tentativas, 0);
  EXPECT_EQ(arquivos_chamados("a.bin").size(), 1u);

  // A chunk cut after 256 KiB with the connection dropped: a network failure, retried after 5 s from
  // what Google kept.
  google.cortar_envio(262144);
  google.limpar_pedidos();
  const std::int64_t b = enfileirar_envio(*m, arquivo("b.bin", conteudo), "b.bin", raiz);
  auto tb = esperar_fim(*m, b);
  EXPECT_EQ(tb.estado, "aguardando_conexao");
  EXPECT_EQ(tb.tentativas, 1);
  EXPECT_EQ(tb.proxima, parede_s + 5);
  EXPECT_FALSE(tb.sessao.empty());
  parede_s += 5;
  tb = esperar_verificada(*m, b);
  ASSERT_EQ(tb.verificacao, "verificado") << tb.erro;
  EXPECT_EQ(tb.tentativas, 0);
  auto fs = faixas();
  ASSERT_GE(fs.size(), 3u);
  EXPECT_EQ(fs[1], "bytes */3145728");
  EXPECT_EQ(fs[2], "bytes 262144-1310719/3145728");
}

// A stored address whose session claims more than the whole file, or names no offset, is given up
// for a new upload from byte 0.
TEST_F(EnvioNaFila, SessaoGuardadaQueNaoDizOndeParou) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(2 * 1048576 + 5, 32);
  const std::string total = std::to_string(conteudo.size());
  auto cliente = abrir_provedor(acesso(), base.str(), conta);
  ASSERT_TRUE(cliente);
  m->iniciar_trabalhadores();
  for (const std::string& faixa : {"bytes=0-" + std::to_string(conteudo.size() + 1000), std::string("bytes=5-9,0-4")}) {
    SCOPED_TRACE(faixa);
    const std::string nome = "guardada" + std::to_string(faixa.size()) + ".bin";
    ASSERT_TRUE(gravar_config(m->fila(), kPausaGeral, "1"));
    const std::int64_t id = enfileirar_envio(*m, arquivo(nome, conteudo), nome, raiz);
    auto velha = (*cliente)->iniciar_envio(raiz, nome, conteudo.size());
    ASSERT_TRUE(velha);
    ASSERT_TRUE(gravar_sessao_envio(m->fila(), id, *velha, raiz));
    google.limpar_pedidos();
    google.programar("/upload/drive/v3/files", resposta_falsa(308, "", {{"Range", faixa}}, "text/plain"), 1, "PUT");
    ASSERT_TRUE(gravar_config(m->fila(), kPausaGeral, "0"));
    auto t = esperar_fim(*m, id);
    EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
    auto fs = faixas();
    ASSERT_GE(fs.size(), 2u);
    EXPECT_EQ(fs[0], "bytes */" + total);
    EXPECT_EQ(fs[1], "bytes 0-1048575/" + total);
    EXPECT_EQ(google.contar("/upload/drive/v3/files") - fs.size(), 1u);  // the new session
    ASSERT_EQ(arquivos_chamados(nome).size(), 1u);
    EXPECT_TRUE(arquivos_chamados(nome)[0].conteudo == conteudo);
  }
}

TEST_F(EnvioNaFila, PausarECancelarNoPedacoQueComeca) {
  std::mutex mu;
  std::condition_variable cv;
  bool segurar = true, chegou = false;
  auto m = motor_com(opcoes_de_teste(), [&](std::uint64_t de) {
    std::unique_lock lk(mu);
    if (de != 1048576) return;
    chegou = true;
    cv.notify_all();
    cv.wait(lk, [&] { return !segurar; });
  });
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 6);
  const std::int64_t id = enfileirar_envio(*m, arquivo("p.bin", conteudo), "p.bin", raiz);
  // Not running: the request cannot reach it, and says so.
  EXPECT_FALSE(m->ativas().pedir_controle(id, "pausar"));
  m->iniciar_trabalhadores();
  auto soltar = [&] {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return chegou; });
  };
  soltar();
  EXPECT_TRUE(m->ativas().pedir_controle(id, "pausar"));
  {
    std::lock_guard lk(mu);
    segurar = false;
    chegou = false;
  }
  cv.notify_all();
  // The chunk that was starting is given up at once; Google holds the first one.
  auto t = esperar_fim(*m, id);
  EXPECT_EQ(t.estado, "pausada");
  EXPECT_EQ(t.feitos, 1048576);
  EXPECT_FALSE(t.sessao.empty());
  // Resumed: the same session is asked what it holds and goes on from 1 MiB.
  google.limpar_pedidos();
  ASSERT_TRUE(m->fila().com_conexao([&](sqlite::Conexao& c) {
    return c.executar(("UPDATE transferencias SET estado='na_fila' WHERE id=" + std::to_string(id)).c_str());
  }));
  t = esperar_fim(*m, id);
  EXPECT_EQ(t.verificacao, "verificado") << t.erro;
  auto fs = faixas();
  ASSERT_GE(fs.size(), 2u);
  EXPECT_EQ(fs[0], "bytes */3145728");
  EXPECT_EQ(fs[1], "bytes 1048576-2097151/3145728");

  // Cancelled in the middle: the address is dropped; a stale request never reaches a later run.
  {
    std::lock_guard lk(mu);
    segurar = true;
    chegou = false;
  }
  const std::int64_t c = enfileirar_envio(*m, arquivo("c.bin", conteudo), "c.bin", raiz);
  soltar();
  EXPECT_TRUE(m->ativas().pedir_controle(c, "pausar"));
  EXPECT_TRUE(m->ativas().pedir_controle(c, "cancelar"));
  {
    std::lock_guard lk(mu);
    segurar = false;
  }
  cv.notify_all();
  t = esperar_fim(*m, c);
  EXPECT_EQ(t.estado, "cancelada");
  EXPECT_EQ(t.sessao, "");
  ASSERT_TRUE(m->fila().com_conexao([&](sqlite::Conexao& cx) {
    return cx.executar(("UPDATE transferencias SET estado='na_fila' WHERE id=" + std::to_string(c)).c_str());
  }));
  t = esperar_fim(*m, c);
  EXPECT_EQ(t.verificacao, "verificado") << t.erro;
}

TEST_F(EnvioNaFila, RitmoSeguraOLimiteEm10Porcento) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  ASSERT_TRUE(gravar_config(m->fila(), kLimiteBps, "2000000"));
  const std::string conteudo = bytes_aleatorios(24 * 1048576, 8);
  const std::int64_t id = enfileirar_envio(*m, arquivo("r.bin", conteudo), "r.bin", raiz);
  const std::int64_t inicio = monotonico_ns;
  m->iniciar_trabalhadores();
  auto t = esperar_fim(*m, id, std::chrono::seconds(60));
  EXPECT_EQ(t.verificacao, "verificado") << t.erro;
  const double segundos = (monotonico_ns - inicio) / 1e9;
  const double taxa = conteudo.size() / segundos;
  EXPECT_GT(segundos, 10.0);
  EXPECT_NEAR(taxa, 2'000'000, 200'000) << segundos << " s";
  // Under a limit the chunks are the small ones.
  EXPECT_EQ(faixas()[0], "bytes 0-262143/25165824");
}

TEST_F(EnvioNaFila, QuatroTrabalhadoresEnviamCadaArquivoUmaVez) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 12; ++i) {
    std::string nome = "f" + std::to_string(i) + ".bin";
    ids.push_back(enfileirar_envio(*m, arquivo(nome, bytes_aleatorios(300000 + i, i)), nome, raiz));
  }
  m->iniciar_trabalhadores();
  for (auto id : ids) EXPECT_EQ(esperar_fim(*m, id).verificacao, "verificado");
  std::size_t sessoes = 0;
  for (auto& p : google.pedidos())
    if (p.metodo == "POST" && p.caminho == "/upload/drive/v3/files") ++sessoes;
  EXPECT_EQ(sessoes, 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(arquivos_chamados("f" + std::to_string(i) + ".bin").size(), 1u);
}

TEST_F(EnvioNaFila, DiscoAusenteEstacionaEVoltaQuandoODiscoVolta) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  std::filesystem::create_directories(local / "media/Cartao");
  const std::string montagem = (local / "media/Cartao").string();
  definir_unidades({{montagem, "CARTAO_A"}});
  const std::string conteudo = bytes_aleatorios(200000, 3);
  const std::string caminho = arquivo("media/Cartao/DCIM/x.mov", conteudo);
  const std::int64_t id = enfileirar_envio(*m, caminho, "x.mov", raiz);
  // The drive is listed once (so the engine knows it), then pulled out.
  (void)m->unidades_atuais();
  definir_unidades({});
  std::filesystem::rename(montagem, (local / "media/fora").string());
  m->iniciar_trabalhadores();
  auto t = esperar_fim(*m, id);
  EXPECT_EQ(t.estado, "aguardando_disco");
  EXPECT_EQ(t.erro, "Aguardando o disco «CARTAO_A» ser conectado");
  EXPECT_EQ(t.proxima, parede_s + 10);
  EXPECT_EQ(t.tentativas, 0);
  // Looked at again every 10 s while it is away, without counting attempts.
  parede_s += 10;
  EXPECT_TRUE(esperar_que([&] { return ler(*m, id)->proxima == parede_s + 10; }));
  EXPECT_EQ(ler(*m, id)->tentativas, 0);
  // Back: the next look sends it.
  std::filesystem::rename((local / "media/fora").string(), montagem);
  definir_unidades({{montagem, "CARTAO_A"}});
  parede_s += 10;
  t = esperar_verificada(*m, id);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
}

// Rewrites the first bytes of `c` in place, its size unchanged and its modification time a second on.
void reescrever_no_lugar(const std::string& c) {
  {
    std::fstream f(c, std::ios::in | std::ios::out | std::ios::binary);
    f.write("outro conteúdo", 14);
  }
  std::filesystem::last_write_time(c, std::filesystem::last_write_time(c) + std::chrono::seconds(1));
}

TEST_F(EnvioNaFila, ArquivoQueMudaDuranteOEnvioFalhaSemRepetir) {
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 12);
  std::function<void()> no_segundo, no_fim;
  auto m = motor_com(
      opcoes_de_teste(),
      [&](std::uint64_t de) {
        if (de == 1048576 && no_segundo) no_segundo();  // while the second chunk is in flight
      },
      [&](std::uint64_t de) {
        if (de == 2 * 1048576 && no_fim) no_fim();  // Google has the whole file already
      });
  ASSERT_TRUE(m);
  m->iniciar_trabalhadores();
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> mudar;
    bool depois_do_fim;  // changed once Google had every byte: it holds the file, which is not verified
  } casos[] = {
      {"encolhe", [](const std::string& c) { std::filesystem::resize_file(c, 1048576 + 524288); }, false},
      {"cresce", [](const std::string& c) { std::filesystem::resize_file(c, 3 * 1048576 + 10); }, false},
      {"reescrito no lugar", reescrever_no_lugar, false},
      {"trocado por outro do mesmo tamanho",
       [](const std::string& c) {
         escrever_arquivo(c + ".novo", bytes_aleatorios(3 * 1048576, 13));
         std::filesystem::rename(c + ".novo", c);
       },
       false},
      {"reescrito depois do último pedaço", reescrever_no_lugar, true},
  };
  for (const Caso& c : casos) {
    const std::string caminho = arquivo(c.nome, conteudo);
    no_segundo = c.depois_do_fim ? std::function<void()>() : [&] { c.mudar(caminho); };
    no_fim = c.depois_do_fim ? [&] { c.mudar(caminho); } : std::function<void()>();
    const std::int64_t id = enfileirar_envio(*m, caminho, c.nome, raiz);
    auto t = esperar_fim(*m, id);
    EXPECT_EQ(t.estado, "erro") << c.nome;
    EXPECT_EQ(t.erro, "O arquivo local mudou durante o envio. Envie de novo.") << c.nome;
    EXPECT_EQ(t.verificacao, "") << c.nome;
    EXPECT_EQ(t.sessao, "") << c.nome;
    EXPECT_EQ(arquivos_chamados(c.nome).size(), c.depois_do_fim ? 1u : 0u) << c.nome;
  }
}

// A chunk refused with a 401 after all its bytes went is sent again from its start with new tokens: its
// bytes are read from the file again and hashed once.
TEST_F(EnvioNaFila, PedacoReenviadoDepoisDe401SomadoUmaVez) {
  std::atomic<bool> recusar{true};
  auto m = motor_com(opcoes_de_teste(), [&](std::uint64_t de) {
    if (de == 1048576 && recusar.exchange(false))
      google.programar("/upload/drive/v3/files", resposta_falsa(401, "{}"), 1, "PUT");
  });
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576 + 5, 23);
  const std::int64_t id = enfileirar_envio(*m, arquivo("r.bin", conteudo), "r.bin", raiz);
  m->iniciar_trabalhadores();
  auto t = esperar_fim(*m, id);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
  EXPECT_EQ(t.sha_local, hex_minusculo(sha256(conteudo)));
  auto fs = faixas();
  EXPECT_EQ(std::count(fs.begin(), fs.end(), "bytes 1048576-2097151/3145733"), 2);
}

// Google says "complete" before the last byte was sent: with its whole size or without one, the upload
// is a failure to retry from a new session, never 'concluida'.
TEST_F(EnvioNaFila, ConcluidoAntesDoUltimoByteNaoConta) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 21);
  m->iniciar_trabalhadores();
  struct Caso {
    const char* nome;
    std::string corpo;
  } casos[] = {
      {"com o tamanho inteiro", R"({"id":"parcial1","name":"x","size":"3145728","sha256Checksum":")" +
                                    hex_minusculo(sha256(conteudo.substr(0, 1048576))) + "\"}"},
      {"sem tamanho", R"({"id":"parcial2","name":"x"})"},
  };
  for (const Caso& c : casos) {
    google.programar("/upload/drive/v3/files", resposta_falsa(200, c.corpo), 1, "PUT");
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.nome, conteudo), c.nome, raiz);
    auto t = esperar_linha(*m, id, [](const Transferencia& t) { return !t.erro.empty(); });
    EXPECT_EQ(t.estado, "na_fila") << c.nome;
    EXPECT_EQ(t.erro, kTextoConcluidoAntesDoFim) << c.nome;
    EXPECT_EQ(t.verificacao, "") << c.nome;
    EXPECT_EQ(t.sessao, "") << c.nome;
    EXPECT_EQ(t.tentativas, 1) << c.nome;
    EXPECT_EQ(t.proxima, parede_s + 5) << c.nome;
    // The retry starts anew and the whole file arrives verified.
    parede_s += 5;
    t = esperar_verificada(*m, id);
    EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << c.nome << ": " << t.erro;
    ASSERT_EQ(arquivos_chamados(c.nome).size(), 1u) << c.nome;
    EXPECT_EQ(arquivos_chamados(c.nome)[0].conteudo, conteudo) << c.nome;
  }
}

// A server that calls an upload done after part of it keeps a file of that part: the file this upload
// created goes to the Drive trash (at once, or before the next upload starts when the trash fails
// then), the retry ends verified, and only the whole file stays beside whatever was there. A file the
// upload did not create, also one the early reply points at, is never touched.
TEST_F(EnvioNaFila, CopiaCortadaQueOEnvioCriouVaiParaALixeira) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 23);
  const std::string sha = hex_minusculo(sha256(conteudo));
  m->iniciar_trabalhadores();
  struct Caso {
    const char* nome;
    std::function<void(const ArquivoFalso& alheio)> falha;
    bool cortada;  // the server kept a cut file
  };
  const std::vector<Caso> casos = {
      {"pronto no meio.bin", [&](const ArquivoFalso&) { google.concluir_antes_do_fim(); }, true},
      {"pronto no meio, lixeira falha.bin",
       [&](const ArquivoFalso&) {
         google.concluir_antes_do_fim();
         google.programar("/drive/v3/files/", resposta_falsa(500, R"({"error":{"code":500,"message":"x"}})"), 1,
                          "PATCH");
       },
       true},
      {"aponta o arquivo de outro.bin",
       [&](const ArquivoFalso& a) {
         const std::string corpo = R"({"id":")" + a.id + R"(","name":")" + a.nome + R"(","size":")" +
                                   std::to_string(a.conteudo.size()) + "\"}";
         google.programar("/upload/drive/v3/files", resposta_falsa(200, corpo), 1, "PUT");
       },
       false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Someone else's file of the same name and another size, in the same folder.
    ArquivoFalso alheio;
    alheio.nome = c.nome;
    alheio.pais = {raiz};
    alheio.conteudo = "um arquivo que o programa não criou";
    alheio.id = google.adicionar(alheio);
    c.falha(alheio);
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.nome, conteudo), c.nome, raiz);
    auto t = esperar_linha(*m, id, [](const Transferencia& t) { return !t.erro.empty(); });
    EXPECT_EQ(t.estado, "na_fila");
    EXPECT_EQ(t.erro, kTextoConcluidoAntesDoFim);
    parede_s += 5;
    t = esperar_verificada(*m, id);
    EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
    EXPECT_EQ(t.sha_remoto, sha);
    // The whole file, someone else's untouched, and the cut one (when there was one) in the trash.
    std::vector<std::string> fora, na_lixeira;
    for (const ArquivoFalso& a : arquivos_chamados(c.nome)) {
      EXPECT_EQ(a.pais, std::vector<std::string>{raiz});
      const std::string qual = a.id == alheio.id ? "alheio" : a.conteudo == conteudo ? "inteiro" : "cortado";
      (a.lixeira ? na_lixeira : fora).push_back(qual);
      if (a.id == alheio.id) {
        EXPECT_EQ(a.conteudo, alheio.conteudo);
      }
    }
    std::sort(fora.begin(), fora.end());
    EXPECT_EQ(fora, (std::vector<std::string>{"alheio", "inteiro"}));
    EXPECT_EQ(na_lixeira, c.cortada ? std::vector<std::string>{"cortado"} : std::vector<std::string>{});
  }
}

// A cut copy the Drive refuses to trash (a shared drive where the account may add files but not trash
// them): the upload still ends verified, and the row says that the copy stayed on the Drive and under
// which name, once however many times the trash refused it; the copy is where it was, untouched.
TEST_F(EnvioNaFila, CopiaCortadaQueALixeiraRecusaFicaDitaNaLinha) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(3 * 1048576, 24);
  m->iniciar_trabalhadores();
  google.recusar_lixeira(true);
  google.concluir_antes_do_fim();
  const std::string nome = "Cerimônia 01.mov";
  const std::int64_t id = enfileirar_envio(*m, arquivo(nome, conteudo), nome, raiz);
  auto t = esperar_linha(*m, id, [](const Transferencia& t) { return !t.erro.empty(); });
  EXPECT_EQ(t.estado, "na_fila");
  EXPECT_EQ(t.erro, kTextoConcluidoAntesDoFim);
  parede_s += 5;
  t = esperar_verificada(*m, id);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado");
  EXPECT_EQ(t.erro, "Uma cópia incompleta deste arquivo ficou no Google Drive com o nome «" + nome +
                        "»; apague-a por lá. O Google Drive não a pôs na lixeira: Sem permissão no Google Drive: The "
                        "user does not have sufficient permissions for this file.");
  std::vector<std::string> no_drive;
  for (const ArquivoFalso& a : arquivos_chamados(nome)) {
    EXPECT_FALSE(a.lixeira);
    no_drive.push_back(a.conteudo == conteudo ? "inteiro" : "cortado");
  }
  std::sort(no_drive.begin(), no_drive.end());
  EXPECT_EQ(no_drive, (std::vector<std::string>{"cortado", "inteiro"}));
}

// What a row records of cut copies left on the Drive goes with every final text the upload ends with,
// also one that worker 0's checksum poll writes later: beside a size that differs, alone when verified.
TEST_F(EnvioNaFila, CopiasDeixadasAcompanhamOTextoFinal) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(70000, 25);
  const std::string sha = hex_minusculo(sha256(conteudo));
  RecusadosNaLixeira recusados;
  Item a, b;
  a.id = "c1";
  a.nome = "x.mov";
  b.id = "c2";
  b.nome = "x.mov";
  recusados.itens = {a, b, a};
  recusados.motivo = "Sem permissão no Google Drive: não";
  const std::string registro = somar_copias_deixadas("", recusados);
  const std::string nota = "2 cópias incompletas deste arquivo ficaram no Google Drive com o nome «x.mov»; apague-as por "
                           "lá. O Google Drive não as pôs na lixeira: Sem permissão no Google Drive: não";
  EXPECT_EQ(texto_das_copias_deixadas(registro), nota);
  EXPECT_EQ(texto_das_copias_deixadas(somar_copias_deixadas(registro, recusados)), nota) << "cada cópia uma vez";
  EXPECT_EQ(texto_das_copias_deixadas("não é um registro"), "");

  auto corpo = [&](const std::string& id, const std::string& resto) {
    return R"({"id":")" + id + R"(","name":"x","size":")" + resto + "}";
  };
  const std::string com_soma = R"(70000","sha256Checksum":")" + sha + "\"";
  struct Caso {
    const char* nome;
    std::vector<std::string> respostas;  // Google's reply to the last chunk, then to each question on the file
    std::string estado, verificacao, erro;
  } casos[] = {
      {"outro tamanho", {corpo("g1", R"(69999","sha256Checksum":")" + sha + "\"")}, "erro", "divergente",
       std::string(kTextoTamanhoDiferente) + " " + nota},
      {"verificado", {corpo("g2", com_soma)}, "concluida", "verificado", nota},
      // No sum in the reply nor when asked at once: worker 0's poll, 3 s later, gets it.
      {"soma só depois", {corpo("g3", R"(70000")"), corpo("g3", R"(70000")"), corpo("g3", com_soma)}, "concluida",
       "verificado", nota},
  };
  m->iniciar_trabalhadores();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ASSERT_TRUE(gravar_config(m->fila(), kPausaGeral, "1"));
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.nome, conteudo), c.nome, raiz);
    ASSERT_TRUE(gravar_copias_deixadas(m->fila(), id, registro));
    google.programar("/upload/drive/v3/files", resposta_falsa(200, c.respostas[0]), 1, "PUT");
    for (std::size_t i = 1; i < c.respostas.size(); ++i)
      google.programar("/drive/v3/files/g", resposta_falsa(200, c.respostas[i]), 1, "GET");
    ASSERT_TRUE(gravar_config(m->fila(), kPausaGeral, "0"));
    auto t = esperar_fim(*m, id);
    if (t.verificacao == "conferindo") {
      EXPECT_EQ(t.erro, nota) << "conferindo";
      parede_s += 5;
      t = esperar_linha(*m, id, [](const Transferencia& t) { return t.verificacao != "conferindo"; });
    }
    EXPECT_EQ(t.estado + "/" + t.verificacao, c.estado + "/" + c.verificacao);
    EXPECT_EQ(t.erro, c.erro);
  }
}

// Only files that carry the upload's own mark and are not the whole file go to the trash: not one
// with another mark, none without a mark (also when its id is given), not the whole one.
TEST_F(EnvioNaFila, SoOQueOEnvioCriouEDeixouIncompletoVaiParaALixeira) {
  auto cliente = conectar(false, conta);
  ASSERT_TRUE(cliente);
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> propriedades;
    std::size_t tamanho;
    bool vai;
  };
  const std::vector<Caso> casos = {
      {"da marca, cortado", {{"zelt_envio", "m1"}}, 40, true},
      {"da marca, vazio", {{"zelt_envio", "m1"}}, 0, true},
      {"da marca, maior", {{"zelt_envio", "m1"}}, 120, true},
      {"da marca, inteiro", {{"zelt_envio", "m1"}}, 100, false},
      {"de outra marca, cortado", {{"zelt_envio", "m2"}}, 40, false},
      {"sem marca, cortado", {}, 40, false},
      {"outra propriedade", {{"outra", "m1"}}, 40, false},
  };
  std::vector<std::string> ids;
  for (const Caso& c : casos) {
    ArquivoFalso a;
    a.nome = "foto.jpg";
    a.conteudo = std::string(c.tamanho, 'x');
    a.propriedades = c.propriedades;
    ids.push_back(google.adicionar(a));
  }
  // The id of a file without the mark, as a misbehaving reply could name it.
  ASSERT_TRUE(descartar_incompletos(*cliente, "m1", 100, ids[5]));
  for (std::size_t i = 0; i < casos.size(); ++i) EXPECT_EQ(google.arquivo(ids[i])->lixeira, casos[i].vai) << casos[i].nome;
  // No mark, nothing asked.
  google.limpar_pedidos();
  ASSERT_TRUE(descartar_incompletos(*cliente, "", 100, ids[0]));
  EXPECT_TRUE(google.pedidos().empty());
  // A trash that fails says what was left, with Google's kind.
  ArquivoFalso a;
  a.nome = "x.jpg";
  a.conteudo = "curto";
  a.propriedades = {{"zelt_envio", "m3"}};
  google.adicionar(a);
  google.programar("/drive/v3/files/", resposta_falsa(503, R"({"error":{"code":503,"message":"x"}})"), 1, "PATCH");
  auto r = descartar_incompletos(*cliente, "m3", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, ErroNuvem::Tipo::temporario);
  EXPECT_EQ(r.erro().texto, std::string(kTextoIncompletoFicou) + "erro do Google (503)");
}

// A chunk whose bytes stop moving is given up after the stall limit and sent again from what the
// session holds; a pause or cancel ends a chunk the server is holding at once.
TEST_F(EnvioNaFila, PedacoParadoPausaECancelamentoNoMeioDoPedaco) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  const std::string conteudo = bytes_aleatorios(2 * 1048576, 22);
  auto segurado = [] {
    RespostaFalsa r = resposta_falsa(308);
    r.atraso = std::chrono::seconds(60);
    return r;
  };
  m->iniciar_trabalhadores();

  // Stalled: nothing moves for the stall limit (2 s here), the chunk fails as a network failure.
  google.programar("/upload/drive/v3/files", segurado(), 1, "PUT");
  const std::int64_t a = enfileirar_envio(*m, arquivo("parado.bin", conteudo), "parado.bin", raiz);
  auto t = esperar_fim(*m, a);
  EXPECT_EQ(t.estado, "aguardando_conexao");
  EXPECT_EQ(t.erro, "tempo esgotado");
  EXPECT_FALSE(t.sessao.empty());
  parede_s += 5;
  t = esperar_verificada(*m, a);
  EXPECT_EQ(t.verificacao, "verificado") << t.erro;

  struct Caso {
    const char* pedido;
    const char* estado;
    bool com_sessao;
  } casos[] = {{"pausar", "pausada", true}, {"cancelar", "cancelada", false}};
  for (const Caso& c : casos) {
    google.limpar_pedidos();
    google.programar("/upload/drive/v3/files", segurado(), 1, "PUT");
    const std::int64_t id = enfileirar_envio(*m, arquivo(c.pedido, conteudo), c.pedido, raiz);
    ASSERT_TRUE(esperar_que([&] {
      for (auto& p : google.pedidos())
        if (p.metodo == "PUT" && p.cabecalho("content-range") == "bytes 0-1048575/2097152") return true;
      return false;
    }));
    const auto pedido_em = std::chrono::steady_clock::now();
    ASSERT_TRUE(m->ativas().pedir_controle(id, c.pedido));
    t = esperar_fim(*m, id);
    EXPECT_LT(std::chrono::steady_clock::now() - pedido_em, std::chrono::seconds(5)) << c.pedido;
    EXPECT_EQ(t.estado, c.estado) << c.pedido;
    EXPECT_EQ(t.feitos, 0) << c.pedido;
    EXPECT_EQ(!t.sessao.empty(), c.com_sessao) << c.pedido;
  }
}

// A 429 or 503 naming a wait is not asked again before it, within the back-off's ceiling of 300 s.
TEST_F(EnvioNaFila, RetryAfterRespeitado) {
  auto m = motor_com();
  ASSERT_TRUE(m);
  m->iniciar_trabalhadores();
  auto data_http = [&](std::int64_t s) {
    char b[64];
    std::time_t quando = static_cast<std::time_t>(parede_s + s);
    std::strftime(b, sizeof b, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&quando));
    return std::string(b);
  };
  struct Caso {
    int status;
    std::optional<std::string> retry_after;
    std::int64_t espera;
  } casos[] = {
      {429, "120", 120}, {503, data_http(200), 200}, {429, "100000", 300}, {429, "2", 5}, {503, std::nullopt, 5},
      {503, "amanhã", 5},
  };
  for (const Caso& c : casos) {
    std::vector<std::pair<std::string, std::string>> cab;
    if (c.retry_after) cab.emplace_back("Retry-After", *c.retry_after);
    google.programar("/upload/drive/v3/files", resposta_falsa(c.status, "{}", cab), 1, "POST");
    const std::int64_t id = enfileirar_envio(*m, arquivo("r.bin", "poucos bytes"), "r.bin", raiz);
    auto t = esperar_linha(*m, id, [](const Transferencia& t) { return !t.erro.empty(); });
    EXPECT_EQ(t.estado, "na_fila") << c.status << " " << c.retry_after.value_or("-");
    EXPECT_EQ(t.proxima, parede_s + c.espera) << c.status << " " << c.retry_after.value_or("-");
    ASSERT_TRUE(m->fila().com_conexao([&](sqlite::Conexao& cx) {
      return cx.executar(("UPDATE transferencias SET estado='cancelada' WHERE id=" + std::to_string(id)).c_str());
    }));
  }
}

// Reconnecting an account that a command marked for reconnection: the worker's client of the old,
// refused tokens is dropped, and the next upload goes out with the new ones.
TEST_F(EnvioNaFila, ReconexaoTrocaOClienteDosTrabalhadores) {
  ContaGoogleFalsa pessoa;  // the person whose account this engine holds
  pessoa.permissao = "teste";
  pessoa.foto = std::nullopt;
  google.usar_conta(pessoa);
  OpcoesDoMotor op = opcoes_de_teste();
  op.trabalhadores = 1;
  auto m = motor_com(op);
  ASSERT_TRUE(m);
  m->iniciar_trabalhadores();
  const std::int64_t a = enfileirar_envio(*m, arquivo("a.bin", "antes"), "a.bin", raiz);
  ASSERT_EQ(esperar_fim(*m, a).verificacao, "verificado");  // the worker holds a client now
  // The tokens are revoked at Google; a command finds out and marks the account.
  auto guardado = chaveiro_com_cache.ler(kServicoNuvem, conta);
  ASSERT_TRUE(guardado && *guardado);
  ClienteHttp http = cliente_http_google(camada, http_de_teste());
  revogar_token(http, google.url() + "/revoke", tokens_de_json(**guardado)->renovacao);
  ASSERT_FALSE(raizes_da_conta(*m, conta));
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), conta))->estado, "requer_autenticacao");
  // Connected again in the browser.
  auto dados = zelt::conectar_conta(*m);
  ASSERT_TRUE(dados) << dados.erro();
  EXPECT_EQ(dados->id, conta);
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), conta))->estado, "conectada");
  const std::int64_t b = enfileirar_envio(*m, arquivo("b.bin", "depois"), "b.bin", raiz);
  auto t = esperar_fim(*m, b);
  EXPECT_EQ(t.estado + "/" + t.verificacao, "concluida/verificado") << t.erro;
  EXPECT_EQ((*ler_conta_nuvem(m->fila(), conta))->estado, "conectada");
}

}  // namespace
}  // namespace zelt::teste
