// The download run through the studio's engine and the local Google: a download resumed from its
// temporary file and from a cut stream, verified, moved to a free name when its name is taken (never
// over a file), two downloads of one name, a file whose size Drive does not report, a file changed on
// Drive after it was queued, a checksum that differs, and names from Drive that would leave the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include "apoio/es_falhas.hpp"
#include "apoio/imagem_montada.hpp"
#include "comum/sha256.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/download.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The SHA-256 of a file, to compare contents without printing them; "(ausente)" when it cannot be read.
std::string soma_do_arquivo(const fs::path& p) {
  if (!fs::is_regular_file(p)) return "(ausente)";
  return hex_minusculo(sha256(teste::ler(p)));
}
std::string soma(const std::string& dados) { return hex_minusculo(sha256(dados)); }

std::string conteudo(std::size_t n, int semente) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(semente);
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class NuvemDownload : public teste::ComNuvem {
 protected:
  void SetUp() override {
    ComNuvem::SetUp();
    conectar_conta();
    pausar(true);
    destino = pasta.pasta("baixados");
  }
  void pausar(bool sim) { ASSERT_TRUE(gravar_config(motor().fila(), kPausaGeral, sim ? "1" : "0")); }

  // A file on the local Google; its id.
  std::string no_drive(const std::string& nome, const std::string& dados) {
    teste::ArquivoFalso a;
    a.nome = nome;
    a.conteudo = dados;
    return google.adicionar(a);
  }
  NovaTransferencia baixar(const std::string& id, const std::string& rel, const std::string& dados, bool com_sha = true) {
    NovaTransferencia n;
    n.local = destino;
    n.rel = rel;
    n.nome = fs::path(rel).filename().string();
    n.remoto_id = id;
    n.sha_remoto = com_sha ? hex_minusculo(sha256(dados)) : "";
    n.tipo = "download";
    n.bytes = static_cast<std::int64_t>(dados.size());
    return n;
  }
  void enfileirar_downloads(const std::vector<NovaTransferencia>& itens) {
    GrupoFila g;
    g.tipo = "download";
    g.titulo = "Baixar";
    g.conta = conta;
    g.local_raiz = destino;
    auto r = enfileirar(motor().fila(), g, itens, motor().agora());
    ASSERT_TRUE(r) << r.erro();
  }
  // Runs the queued downloads to their end.
  void rodar() {
    pausar(false);
    ASSERT_TRUE(esperar_fim_das_transferencias());
  }
  std::vector<std::string> pedidos_de_download() {
    std::vector<std::string> v;
    for (auto& p : google.pedidos())
      if (p.parametro("alt") == "media") v.push_back(p.cabecalho("range").value_or("-"));
    return v;
  }
  // Queues the download of Drive file `id` (holding `dados`; no checksum queued) and runs its first
  // attempt, which the connection cuts after `n` bytes; the transfer id. The queue is paused after it.
  std::string baixar_ate_o_corte(const std::string& id, const std::string& nome, const std::string& dados,
                                 std::size_t n) {
    enfileirar_downloads({baixar(id, nome, dados, false)});
    const std::string tid = linhas("max(id)")[0];
    google.cortar_download(n);
    pausar(false);
    EXPECT_TRUE(teste::esperar_ate([&] { return linhas("estado", "id=" + tid)[0] == "aguardando_conexao"; }));
    pausar(true);
    EXPECT_EQ(fs::file_size(fs::path(destino) / ("." + nome + "." + tid + ".raruziv-part")), n);
    return tid;
  }
  // Runs `corpo` on a real FAT32 and a real exFAT image in turn, each mounted for it and listed as the
  // drive listing names it (a FUSE mount says only "fuseblk"), with an empty queue; skips, saying why,
  // when neither can be mounted here.
  void em_discos_fat(const std::function<void(const std::string& tipo, const std::string& ponto)>& corpo) {
    std::string motivos;
    for (const std::string tipo : {"vfat", "exfat"}) {
      SCOPED_TRACE(tipo);
      teste::ImagemMontada img(fs::path(pasta.str()), tipo, 40);
      if (!img.montada()) {
        motivos += img.motivo() + "; ";
        continue;
      }
      VolumeBruto v = volume_cartao_sd(img.ponto().string(), "CARTAO", "1234-ABCD");
      v.sistema_arquivos = tipo;
      fonte->adicionar(v);
      executar_sql("DELETE FROM transferencias");
      corpo(tipo, img.ponto().string());
      fonte->remover(img.ponto().string());
    }
    if (!motivos.empty()) GTEST_SKIP() << motivos;
  }
  std::set<std::string> nomes_na_pasta(const fs::path& p) {
    std::set<std::string> s;
    for (auto& e : fs::recursive_directory_iterator(p)) s.insert(fs::relative(e.path(), p).string());
    return s;
  }

  std::string destino;
};

// A part left by an attempt that recorded the Drive version is resumed by range; a part without one
// (left by an older program) is not trusted, and the file comes from byte 0.
TEST_F(NuvemDownload, RetomaDoArquivoTemporarioEConfere) {
  const std::string dados = conteudo(3 * 1024 * 1024 + 17, 1);
  std::string id = no_drive("video.mp4", dados);
  enfileirar_downloads({baixar(id, "Cenas/video.mp4", dados), baixar(id, "Antigo/video.mp4", dados)});
  const auto tids = linhas("id");
  executar_sql("UPDATE transferencias SET proxima=4000000000 WHERE id=" + tids[1]);
  // The first attempt is cut after 1 MiB.
  google.cortar_download(1048576);
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("estado")[0] == "aguardando_conexao"; }));
  pausar(true);
  // The older program's part: the same first 1 MiB, and no version recorded.
  teste::escrever(fs::path(destino) / "Antigo" / (".video.mp4." + tids[1] + ".raruziv-part"), dados.substr(0, 1048576));
  google.limpar_pedidos();
  executar_sql("UPDATE transferencias SET proxima=0");
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||feitos||'|'||sha_local"),
            std::vector<std::string>(2, "concluida|verificado|" + std::to_string(dados.size()) + "|" +
                                            hex_minusculo(sha256(dados))));
  std::vector<std::string> pedidos = pedidos_de_download();
  std::sort(pedidos.begin(), pedidos.end());
  EXPECT_EQ(pedidos, (std::vector<std::string>{"-", "bytes=1048576-"}));
  EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "Cenas" / "video.mp4"), soma(dados));
  EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "Antigo" / "video.mp4"), soma(dados));
  EXPECT_EQ(nomes_na_pasta(destino),
            (std::set<std::string>{"Cenas", "Cenas/video.mp4", "Antigo", "Antigo/video.mp4"}));
}

TEST_F(NuvemDownload, FluxoCortadoContinuaDeOndeParou) {
  const std::string dados = conteudo(1024 * 1024 + 999, 2);
  std::string id = no_drive("foto.cr3", dados);
  enfileirar_downloads({baixar(id, "foto.cr3", dados)});
  google.cortar_download(300000);
  google.limpar_pedidos();
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("estado")[0] == "aguardando_conexao"; }));
  pausar(true);
  const std::string tid = linhas("id")[0];
  EXPECT_EQ(linhas("feitos||'|'||tentativas")[0], "300000|1");
  // libcurl's own words ("Transferred a partial file") stay in the log.
  EXPECT_EQ(linhas("erro")[0], "download interrompido: a conexão caiu no meio da transferência");
  EXPECT_EQ(fs::file_size(fs::path(destino) / (".foto.cr3." + tid + ".raruziv-part")), 300000u);
  EXPECT_FALSE(fs::exists(fs::path(destino) / "foto.cr3"));
  executar_sql("UPDATE transferencias SET proxima=0");  // the back-off has passed
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao")[0], "concluida|verificado");
  EXPECT_EQ(pedidos_de_download(), (std::vector<std::string>{"-", "bytes=300000-"}));
  EXPECT_EQ(teste::ler(fs::path(destino) / "foto.cr3"), dados);
}

// Google refusing to resume (416, "the file ends before that point") is said on the row, the part
// already here goes, and the next attempt asks for the whole file and arrives verified. A file Google
// keeps serving shorter than it says (here its size is stated larger than its content) does not go
// round for ever: short, refused, short again from byte 0, and it ends with a text that says so.
TEST_F(NuvemDownload, FaixaRecusadaRecomecaDoZeroSemVoltasSemFim) {
  const std::string dados = conteudo(1024 * 1024 + 77, 3);
  std::string id = no_drive("recusa.mov", dados);
  const std::string tid = baixar_ate_o_corte(id, "recusa.mov", dados, 400000);
  const fs::path parte = fs::path(destino) / (".recusa.mov." + tid + ".raruziv-part");
  google.recusar_faixa();
  google.limpar_pedidos();
  executar_sql("UPDATE transferencias SET proxima=0");
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("erro", "id=" + tid)[0] == kTextoFaixaRecusada; }));
  pausar(true);
  EXPECT_EQ(linhas("estado||'|'||erro||'|'||feitos", "id=" + tid)[0], std::string("na_fila|") + kTextoFaixaRecusada + "|0");
  EXPECT_FALSE(fs::exists(parte));
  executar_sql("UPDATE transferencias SET proxima=0");
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||erro", "id=" + tid)[0], "concluida|verificado|");
  EXPECT_EQ(pedidos_de_download(), (std::vector<std::string>{"bytes=400000-", "-"}));
  EXPECT_EQ(teste::ler(fs::path(destino) / "recusa.mov"), dados);

  // Stated 300000 bytes longer than what Google serves.
  executar_sql("DELETE FROM transferencias");
  teste::ArquivoFalso curto;
  curto.nome = "curto.mov";
  curto.conteudo = conteudo(700000, 4);
  curto.tamanho_declarado = 1000000;
  const std::string cid = google.adicionar(curto);
  auto n = baixar(cid, "curto.mov", curto.conteudo, false);
  n.bytes = 1000000;
  enfileirar_downloads({n});
  const std::string ctid = linhas("max(id)")[0];
  google.limpar_pedidos();
  std::vector<std::string> erros;
  pausar(false);
  for (int volta = 0; volta < 10; ++volta) {
    ASSERT_TRUE(teste::esperar_ate([&] {
      auto e = linhas("estado||'|'||erro", "id=" + ctid)[0];
      return e.starts_with("erro|") || (e.starts_with("na_fila|") && e != "na_fila|" &&
                                        (erros.empty() || erros.back() != e));
    }));
    const std::string e = linhas("estado||'|'||erro", "id=" + ctid)[0];
    erros.push_back(e);
    if (e.starts_with("erro|")) break;
    executar_sql("UPDATE transferencias SET proxima=0");
  }
  EXPECT_EQ(erros, (std::vector<std::string>{"na_fila|download incompleto (700000 de 1000000 bytes); continua de onde parou",
                                             std::string("na_fila|") + kTextoFaixaRecusada,
                                             "erro|" + texto_drive_entrega_menos(700000, 1000000)}));
  EXPECT_EQ(pedidos_de_download(), (std::vector<std::string>{"-", "bytes=700000-", "-"}));
  EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{"recusa.mov"});
}

// Taken names get a free one; what stood there is untouched. Two downloads of one name in one folder
// each keep their own temporary file and both arrive.
TEST_F(NuvemDownload, NomeOcupadoGanhaUmNomeLivre) {
  struct Caso {
    std::string nome;
    std::vector<std::string> ocupados;
    std::string final;
  };
  const std::vector<Caso> casos = {
      {"foto.jpg", {"foto.jpg", "foto (2).jpg"}, "foto (3).jpg"},
      {"LEIAME", {"LEIAME"}, "LEIAME (2)"},
      {".config", {".config"}, ".config (2)"},
      {"a.b.c", {"a.b.c"}, "a.b (2).c"},
  };
  std::vector<NovaTransferencia> itens;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    for (auto& o : casos[i].ocupados) teste::escrever(fs::path(destino) / o, "já estava: " + o);
    std::string dados = conteudo(1000 + i, 10 + static_cast<int>(i));
    itens.push_back(baixar(no_drive(casos[i].nome, dados), casos[i].nome, dados));
  }
  const std::string a = conteudo(500000, 20), b = conteudo(400000, 21);
  itens.push_back(baixar(no_drive("igual.jpg", a), "igual.jpg", a));
  itens.push_back(baixar(no_drive("igual.jpg", b), "igual.jpg", b));
  enfileirar_downloads(itens);
  rodar();
  for (const std::string& l : linhas("estado||'|'||verificacao")) EXPECT_EQ(l, "concluida|verificado");
  // The row says what the file was saved as.
  const auto erros = linhas("erro");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    EXPECT_EQ(teste::ler(fs::path(destino) / casos[i].final), conteudo(1000 + i, 10 + static_cast<int>(i)))
        << casos[i].nome;
    for (auto& o : casos[i].ocupados) EXPECT_EQ(teste::ler(fs::path(destino) / o), "já estava: " + o);
    EXPECT_EQ(erros[i], "Nome já em uso na pasta; salvo como «" + casos[i].final + "».");
  }
  std::set<std::string> notas = {erros[casos.size()], erros[casos.size() + 1]};
  EXPECT_EQ(notas, (std::set<std::string>{"", "Nome já em uso na pasta; salvo como «igual (2).jpg»."}));
  std::set<std::string> iguais = {teste::ler(fs::path(destino) / "igual.jpg"),
                                  teste::ler(fs::path(destino) / "igual (2).jpg")};
  EXPECT_EQ(iguais, (std::set<std::string>{a, b}));
  for (auto& n : nomes_na_pasta(destino)) EXPECT_EQ(n.find("raruziv-part"), std::string::npos) << n;
}

// A shortcut queued without size or checksum: both asked of Google; one whose size Google does not
// report either is fetched whole; both end verified with their size in the row.
TEST_F(NuvemDownload, SemTamanhoConhecidoAindaBaixaEConfere) {
  const std::string a = conteudo(700000, 30), b = conteudo(300001, 31);
  std::string ia = no_drive("atalho.mov", a), ib = no_drive("sem-tamanho.bin", b);
  auto na = baixar(ia, "atalho.mov", a, false);
  auto nb = baixar(ib, "sem-tamanho.bin", b, false);
  na.bytes = nb.bytes = 0;
  enfileirar_downloads({na, nb});
  google.programar("/drive/v3/files/" + ib,
                   teste::resposta_falsa(200, json_texto(json{{"id", ib}, {"name", "sem-tamanho.bin"},
                                                              {"mimeType", "application/octet-stream"}})),
                   1, "GET");
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||bytes||'|'||feitos"),
            (std::vector<std::string>{"concluida|verificado|700000|700000", "concluida|verificado|300001|300001"}));
  EXPECT_EQ(teste::ler(fs::path(destino) / "atalho.mov"), a);
  EXPECT_EQ(teste::ler(fs::path(destino) / "sem-tamanho.bin"), b);
}

// Ends with a clear text, never retried for ever: a file changed on Drive since it was queued (other
// size, other checksum), bytes that do not match Google's checksum, names that leave the folder.
TEST_F(NuvemDownload, FalhasDefinitivasComTextoClaro) {
  const std::string d = conteudo(200000, 40);
  std::string id = no_drive("x.jpg", d);
  auto maior = baixar(id, "maior.jpg", d);
  maior.bytes += 5;
  auto outra_soma = baixar(id, "outra-soma.jpg", d);
  outra_soma.sha_remoto = hex_minusculo(sha256(std::string("outro")));
  auto divergente = baixar(id, "divergente.jpg", d, false);
  auto fora = baixar(id, "../fora.jpg", d);
  fora.nome = "fora.jpg";
  auto ponto = baixar(id, "a/..", d);
  ponto.nome = "..";
  enfileirar_downloads({maior, outra_soma, divergente, fora, ponto});
  // The third row waits until the first two have ended; then the question about the file is answered
  // with a checksum its bytes do not have.
  executar_sql("UPDATE transferencias SET proxima=4000000000 WHERE nome='divergente.jpg'");
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] {
    auto e = linhas("estado");
    return e[0] == "erro" && e[1] == "erro";
  }));
  google.programar("/drive/v3/files/" + id,
                   teste::resposta_falsa(200, json_texto(json{{"id", id}, {"name", "x.jpg"},
                                                              {"mimeType", "image/jpeg"}, {"size", "200000"},
                                                              {"sha256Checksum", std::string(64, 'a')}})),
                   1, "GET");
  executar_sql("UPDATE transferencias SET proxima=0");
  ASSERT_TRUE(esperar_fim_das_transferencias());
  const std::string invalido = "erro||Nome de arquivo ou pasta inválido vindo do Google Drive.";
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||erro"),
            (std::vector<std::string>{
                std::string("erro||") + kTextoMudouNoDrive, std::string("erro||") + kTextoMudouNoDrive,
                std::string("erro|divergente|") + kTextoBaixadoDiferente, invalido, invalido}));
  EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(fs::path(destino).parent_path() / "fora.jpg"));
}

// Pause keeps the temporary file and the download resumes from it; cancel deletes it.
TEST_F(NuvemDownload, PausaGuardaOTemporarioECancelarApaga) {
  const std::string a = conteudo(1024 * 1024, 50), b = conteudo(1024 * 1024, 51);
  enfileirar_downloads({baixar(no_drive("a.mov", a), "a.mov", a), baixar(no_drive("b.mov", b), "b.mov", b)});
  const auto ids = linhas("id");
  ASSERT_TRUE(gravar_config(motor().fila(), kLimiteBps, "524288"));  // a piece every half second or so
  google.limpar_pedidos();
  pausar(false);
  auto pedir = [&](const std::string& id, const char* pedido) {
    ASSERT_TRUE(teste::esperar_ate([&] {
      return linhas("feitos", "id=" + id)[0] != "0" && motor().ativas().pedir_controle(std::stoll(id), pedido);
    }));
  };
  pedir(ids[0], "pausar");
  pedir(ids[1], "cancelar");
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("estado") == std::vector<std::string>{"pausada", "cancelada"}; }));
  const std::string feitos = linhas("feitos", "id=" + ids[0])[0];
  EXPECT_EQ(std::to_string(fs::file_size(fs::path(destino) / (".a.mov." + ids[0] + ".raruziv-part"))), feitos);
  EXPECT_FALSE(fs::exists(fs::path(destino) / (".b.mov." + ids[1] + ".raruziv-part")));

  ASSERT_TRUE(gravar_config(motor().fila(), kLimiteBps, "0"));
  executar_sql("UPDATE transferencias SET estado='na_fila' WHERE id=" + ids[0]);  // "retomar"
  ASSERT_TRUE(esperar_fim_das_transferencias());
  EXPECT_EQ(linhas("estado||'|'||verificacao"), (std::vector<std::string>{"concluida|verificado", "cancelada|"}));
  EXPECT_EQ(pedidos_de_download().back(), "bytes=" + feitos + "-");
  EXPECT_EQ(teste::ler(fs::path(destino) / "a.mov"), a);
  EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{"a.mov"});
}

// The naming step on its own: the name when free, else the first free numbered one, whatever stands
// at a name (a file, a folder, a link to nothing); nothing is replaced, and the temporary file becomes
// the final one.
TEST_F(NuvemDownload, NomeFinalLivreNuncaSubstitui) {
  auto es = es_do_sistema();
  struct Caso {
    std::string nome;
    std::vector<std::string> ocupados;  // a "/" at the end: a folder; a "@": a link to nothing
    std::string final;
  };
  const std::vector<Caso> casos = {
      {"a.jpg", {}, "a.jpg"},
      {"b.jpg", {"b.jpg"}, "b (2).jpg"},
      {"c.jpg", {"c.jpg/", "c (2).jpg@", "c (3).jpg"}, "c (4).jpg"},
      {"LEIAME", {"LEIAME"}, "LEIAME (2)"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const fs::path pasta = fs::path(destino) / c.nome.substr(0, 1);
    fs::create_directories(pasta);
    for (std::string o : c.ocupados) {
      if (o.ends_with("/")) fs::create_directory(pasta / o.substr(0, o.size() - 1));
      else if (o.ends_with("@")) fs::create_symlink("nada", pasta / o.substr(0, o.size() - 1));
      else teste::escrever(pasta / o, "já estava");
    }
    teste::escrever(pasta / ".temporario", "novo");
    auto r = dar_nome_final(*es, (pasta / ".temporario").string(), pasta.string(), c.nome);
    ASSERT_TRUE(r) << r.erro();
    EXPECT_EQ(*r, (pasta / c.final).string());
    EXPECT_EQ(teste::ler(pasta / c.final), "novo");
    EXPECT_FALSE(fs::exists(pasta / ".temporario"));
    for (std::string o : c.ocupados)
      if (!o.ends_with("/") && !o.ends_with("@")) {
        EXPECT_EQ(teste::ler(pasta / o), "já estava");
      }
  }
}

// On a file system that refuses both a no-replace rename and links, a download killed between taking
// its name and moving its file onto it leaves an empty reservation and its mark: the next download of
// that name takes the name itself, never " (2)" beside an empty file. An empty file the user made at
// a name a killed download had marked (before its reservation) is not that reservation: it stays,
// and the download takes the next name.
TEST_F(NuvemDownload, ReservaDeUmDownloadMortoNaoOcupaONome) {
  auto es = std::make_shared<EsComFalhas>();
  es->sem_mover_exclusivo();
  struct Caso {
    const char* pasta;
    bool do_usuario;
    const char* final;
  } casos[] = {{"reserva", false, "IMG.JPG"}, {"do-usuario", true, "IMG (2).JPG"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pasta);
    const fs::path pasta = fs::path(destino) / c.pasta;
    fs::create_directories(pasta);
    deixar_marca(pasta.string(), "0123456789ab", "IMG.JPG", 600000000, !c.do_usuario);
    if (c.do_usuario) teste::escrever(pasta / "IMG.JPG", "");
    teste::escrever(pasta / ".temporario", "novo");
    auto r = dar_nome_final(*es, (pasta / ".temporario").string(), pasta.string(), "IMG.JPG");
    ASSERT_TRUE(r) << r.erro();
    EXPECT_EQ(*r, (pasta / c.final).string());
    EXPECT_EQ(teste::ler(pasta / c.final), "novo");
    if (c.do_usuario) {
      EXPECT_EQ(teste::ler(pasta / "IMG.JPG"), "");
    }
  }
}

// The download run over a fault seam (the system's calls unless a rule says otherwise).
class DownloadComFalhas : public NuvemDownload {
 protected:
  void SetUp() override {
    es_do_teste = seam;
    NuvemDownload::SetUp();
  }
  std::shared_ptr<EsComFalhas> seam = std::make_shared<EsComFalhas>();

  // A download run to its end, then put back as a run killed right after its final move left it (the
  // program stopped, its row queued again with what it recorded before the move; on a drive moved to
  // by reservation, also the mark the move held); with `outro` the name then holds other bytes of the
  // same size. The run again ends it without fetching the file when the file there is its own.
  void morto_depois_do_movimento(bool outro, int semente) {
    executar_sql("DELETE FROM transferencias");
    const std::string dados = conteudo(300000, semente);
    enfileirar_downloads({baixar(no_drive("r.bin", dados), "r.bin", dados)});
    const std::string tid = linhas("max(id)")[0];
    std::string gravado;
    // Before the rename onto the reservation: the row as it stands, and a copy of the held mark (what
    // a kill after the rename leaves of it).
    seam->falhar({OpEs::renomear, "/r.bin", 1, 0, false, [&] {
                    gravado = linhas("versao_remota", "id=" + tid)[0];
                    for (auto& e : fs::directory_iterator(destino)) {
                      const std::string n = e.path().filename().string();
                      if (n.ends_with(SUFIXO_DA_RESERVA) && !n.starts_with(".copia"))
                        teste::escrever(fs::path(destino) / (".copia" + std::string(SUFIXO_DA_RESERVA)), teste::ler(e.path()));
                    }
                  }});
    rodar();
    pausar(true);
    ASSERT_NE(gravado.find("\"movendo\""), std::string::npos) << "gravado antes do movimento: " << gravado;
    ASSERT_TRUE(fs::exists(fs::path(destino) / (".copia" + std::string(SUFIXO_DA_RESERVA))));
    std::string sql_gravado = gravado;
    for (std::size_t i = 0; (i = sql_gravado.find('\'', i)) != std::string::npos; i += 2) sql_gravado.insert(i, "'");
    executar_sql("UPDATE transferencias SET estado='na_fila', erro='', verificacao='', sha_local='', versao_remota='" +
                 sql_gravado + "'");
    const std::string outros = conteudo(300000, semente + 1000);
    if (outro) teste::escrever(fs::path(destino) / "r.bin", outros);
    google.limpar_pedidos();
    rodar();
    pausar(true);
    EXPECT_EQ(linhas("estado||'|'||verificacao"), std::vector<std::string>{"concluida|verificado"});
    if (outro) {
      EXPECT_EQ(pedidos_de_download(), std::vector<std::string>{"-"});
      EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "r.bin"), soma(outros));
      EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "r (2).bin"), soma(dados));
      EXPECT_EQ(nomes_na_pasta(destino), (std::set<std::string>{"r.bin", "r (2).bin"}));
    } else {
      EXPECT_TRUE(pedidos_de_download().empty());
      EXPECT_EQ(linhas("erro"), std::vector<std::string>{""});
      EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "r.bin"), soma(dados));
      EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{"r.bin"});
    }
  }
};

// A download killed just after its final move is done at the restart: its own file at its name is
// found by size and SHA-256, the row ends 'concluida' with no second download and no " (2)", and the
// mark of the move goes. Other bytes at that name are not its file: it is fetched again beside them.
// On a folder moved to by reservation through the seam, and on FAT32 and exFAT through their drivers.
TEST_F(DownloadComFalhas, MortoDepoisDoMovimentoFinalNaoBaixaDeNovo) {
  seam->sem_mover_exclusivo();
  const std::string raiz = destino;
  for (bool outro : {false, true}) {
    SCOPED_TRACE(outro ? "outro arquivo no nome" : "o próprio arquivo no nome");
    destino = raiz + (outro ? "/outro" : "/proprio");
    fs::create_directories(destino);
    morto_depois_do_movimento(outro, outro ? 91 : 90);
  }
}

class DownloadComFalhasReais : public DownloadComFalhas {};

TEST_F(DownloadComFalhasReais, MortoDepoisDoMovimentoFinalNaoBaixaDeNovo) {
  em_discos_fat([&](const std::string& tipo, const std::string& ponto) {
    destino = ponto;
    morto_depois_do_movimento(false, tipo == "vfat" ? 92 : 93);
  });
}

// On FAT32 and exFAT drives (their FUSE drivers have neither a no-replace rename nor links), a download
// cut at each call of its final move in turn, for names with and without a spelling of their own for
// the reservation: from that call on every call of the file seam fails, as if the program had been
// killed there (its descriptors closed and its locks let go, nothing more written). Run again from
// the row as it stood before that move, it lands at its name, spelled as given, never at " (2)"
// beside an empty file, and leaves nothing else in the folder.
TEST_F(DownloadComFalhasReais, MortoEmCadaChamadaDoMovimentoFinalFicaComOProprioNome) {
  em_discos_fat([&](const std::string& tipo, const std::string& ponto) {
    int semente = tipo == "vfat" ? 81 : 85, rodada = 0;
    for (const std::string nome : {"r.bin", "1.2", "aB.1", "ÉÉ"}) {
      if (!teste::aceita_o_nome(ponto, nome)) continue;
      SCOPED_TRACE(nome);
      bool terminou = false;
      for (int n = 1; n <= 40 && !terminou; ++n) {
        SCOPED_TRACE("morto antes da chamada " + std::to_string(n));
        executar_sql("DELETE FROM transferencias");
        destino = ponto + "/m" + std::to_string(++rodada);
        fs::create_directories(destino);
        const std::string dados = conteudo(90000, semente++);
        enfileirar_downloads({baixar(no_drive(nome, dados), nome, dados)});
        const std::string tid = linhas("max(id)")[0];
        std::string gravado;
        seam->falhar({OpEs::mover, "/" + nome, 1, 0, false, [this, &gravado, tid, n] {
                        gravado = linhas("versao_remota", "id=" + tid)[0];
                        seam->falhar({OpEs::qualquer, "", n, EIO, true});
                      }});
        rodar();
        pausar(true);
        terminou = seam->falhas_injetadas().empty();
        seam->limpar();
        if (!terminou) {
          ASSERT_NE(gravado.find("\"movendo\""), std::string::npos) << gravado;
          std::string sql_gravado = gravado;
          for (std::size_t i = 0; (i = sql_gravado.find('\'', i)) != std::string::npos; i += 2) sql_gravado.insert(i, "'");
          executar_sql("UPDATE transferencias SET estado='na_fila', erro='', verificacao='', sha_local='', "
                       "versao_remota='" + sql_gravado + "'");
          rodar();
          pausar(true);
        }
        EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||erro"), std::vector<std::string>{"concluida|verificado|"});
        EXPECT_EQ(soma_do_arquivo(fs::path(destino) / nome), soma(dados));
        EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{nome});
        fs::remove_all(destino);
      }
      EXPECT_TRUE(terminou) << "o movimento acabou antes da 40ª chamada";
    }
  });
}

// A download resumed on FAT32 and exFAT through their FUSE drivers finishes: the part is hashed
// through a descriptor of its own before the file is opened to append (the FAT driver refuses an
// append through a descriptor read to its end), and what lands is the file.
TEST_F(DownloadComFalhasReais, RetomadoEmDiscoFatTermina) {
  em_discos_fat([&](const std::string& tipo, const std::string& ponto) {
    destino = ponto;
    const std::string dados = conteudo(700000, tipo == "vfat" ? 94 : 95);
    const std::string tid = baixar_ate_o_corte(no_drive("c.bin", dados), "c.bin", dados, 200000);
    google.limpar_pedidos();
    executar_sql("UPDATE transferencias SET proxima=0");
    rodar();
    pausar(true);
    EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||erro"), std::vector<std::string>{"concluida|verificado|"});
    EXPECT_EQ(pedidos_de_download(), std::vector<std::string>{"bytes=200000-"});
    EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "c.bin"), soma(dados));
  });
}

// Names that do not fit the disk: a name that fits but whose temporary name would not gets a short
// temporary name; a name too long is cut, its extension kept and no character split, and the row says
// so; a free name for a long taken one still fits; a folder name too long is cut too.
TEST_F(NuvemDownload, NomesLongosCabemNoDisco) {
  const std::uint64_t limite = es_do_sistema()->limite_de_nome(destino);
  ASSERT_EQ(limite, 255u) << "o sistema de arquivos de teste tem outro limite de nome";
  std::string cedilhas;
  for (int i = 0; i < 150; ++i) cedilhas += "ç";
  struct Caso {
    std::string rel;
    std::string final;  // the path below the chosen folder
    bool cortado;
  };
  const std::vector<Caso> casos = {
      {std::string(246, 'a') + ".jpg", std::string(246, 'a') + ".jpg", false},
      {std::string(296, 'b') + ".jpg", std::string(251, 'b') + ".jpg", true},
      {cedilhas + ".mov", cedilhas.substr(0, 250) + ".mov", true},
      {std::string(251, 'c') + ".raw", std::string(247, 'c') + " (2).raw", false},
      {std::string(300, 'd') + "/x.txt", std::string(255, 'd') + "/x.txt", true},
  };
  teste::escrever(fs::path(destino) / (std::string(251, 'c') + ".raw"), "já estava");
  std::vector<NovaTransferencia> itens;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const std::string dados = conteudo(1000 + i, 60 + static_cast<int>(i));
    itens.push_back(baixar(no_drive("longo", dados), casos[i].rel, dados));
  }
  enfileirar_downloads(itens);
  rodar();
  const auto estados = linhas("estado||'|'||verificacao"), erros = linhas("erro");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].final.substr(0, 20));
    EXPECT_EQ(estados[i], "concluida|verificado");
    EXPECT_EQ(teste::ler(fs::path(destino) / casos[i].final), conteudo(1000 + i, 60 + static_cast<int>(i)));
    const bool numerado = casos[i].final.find(" (2)") != std::string::npos;
    EXPECT_EQ(erros[i], casos[i].cortado ? "Nome longo demais para este disco; salvo como «" + casos[i].final + "»."
                        : numerado       ? "Nome já em uso na pasta; salvo como «" + casos[i].final + "»."
                                         : "");
  }
  for (auto& n : nomes_na_pasta(destino)) EXPECT_EQ(n.find("raruziv-part"), std::string::npos) << n;
}

// A folder whose name a file already holds (a Drive folder "..", named "__" here, after a Drive file
// "..") lands in the first free folder name instead of failing.
TEST_F(NuvemDownload, PastaComONomeDeUmArquivoGanhaOutroNome) {
  teste::escrever(fs::path(destino) / "__", "um arquivo chamado .. no Drive");
  const std::string a = conteudo(2000, 70), b = conteudo(3000, 71);
  enfileirar_downloads({baixar(no_drive("a.txt", a), "__/a.txt", a), baixar(no_drive("b.txt", b), "__/b.txt", b)});
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao"), std::vector<std::string>(2, "concluida|verificado"));
  EXPECT_EQ(teste::ler(fs::path(destino) / "__ (2)" / "a.txt"), a);
  EXPECT_EQ(teste::ler(fs::path(destino) / "__ (2)" / "b.txt"), b);
  EXPECT_EQ(linhas("erro"), (std::vector<std::string>{"Nome já em uso na pasta; salvo como «__ (2)/a.txt».",
                                                      "Nome já em uso na pasta; salvo como «__ (2)/b.txt»."}));
  EXPECT_EQ(teste::ler(fs::path(destino) / "__"), "um arquivo chamado .. no Drive");
}

// A pause or cancel reaches a download whose reply the server holds back, at once.
TEST_F(NuvemDownload, PausaChegaAoDownloadParado) {
  const std::string dados = conteudo(100000, 72);
  std::string id = no_drive("parado.bin", dados);
  enfileirar_downloads({baixar(id, "parado.bin", dados)});
  teste::RespostaFalsa segurado = teste::resposta_falsa(200, dados, {}, "application/octet-stream");
  segurado.atraso = std::chrono::seconds(60);
  google.programar("/drive/v3/files/" + id + "?alt=media", segurado, 1, "GET");
  google.limpar_pedidos();
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] { return !pedidos_de_download().empty(); }));
  const auto pedido_em = std::chrono::steady_clock::now();
  ASSERT_TRUE(motor().ativas().pedir_controle(std::stoll(linhas("id")[0]), "pausar"));
  ASSERT_TRUE(teste::esperar_ate([&] { return linhas("estado")[0] == "pausada"; }));
  EXPECT_LT(std::chrono::steady_clock::now() - pedido_em, std::chrono::seconds(5));
}

// A download cut part-way, the Drive file then replaced or touched: the next attempt asks Google first
// and, when the version recorded at the start is no longer there (MD5, modification time), starts from
// byte 0 instead of piecing two versions together; an unchanged file resumes by range. Google gives no
// SHA-256 here (only its MD5), as for many Drive files. (A file of another size or SHA-256 than the
// queue knew is another file: FalhasDefinitivasComTextoClaro.)
TEST_F(NuvemDownload, ArquivoTrocadoNoDriveRecomecaDoZero) {
  google.sem_sha256(true);
  struct Caso {
    const char* nome;
    std::function<void(teste::ArquivoFalso&)> trocar;
    bool recomeca;
  };
  const std::string novo = conteudo(600000, 81);
  const std::vector<Caso> casos = {
      {"conteúdo novo do mesmo tamanho, data nova",
       [&](teste::ArquivoFalso& a) {
         a.conteudo = novo;
         a.modificado = "2024-06-02T08:00:00.000Z";
       },
       true},
      {"conteúdo novo, a mesma data", [&](teste::ArquivoFalso& a) { a.conteudo = novo; }, true},
      {"só a data mudou", [](teste::ArquivoFalso& a) { a.modificado = "2024-06-02T08:00:00.000Z"; }, true},
      {"nada mudou", [](teste::ArquivoFalso&) {}, false},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string velho = conteudo(600000, 82 + n);
    const std::string nome = "cena" + std::to_string(++n) + ".mov";
    std::string id = no_drive(nome, velho);
    const std::string tid = baixar_ate_o_corte(id, nome, velho, 250000);
    const auto parte = fs::path(destino) / ("." + nome + "." + tid + ".raruziv-part");
    auto a = *google.arquivo(id);
    c.trocar(a);
    google.adicionar(a);
    google.limpar_pedidos();
    executar_sql("UPDATE transferencias SET proxima=0");
    rodar();
    const std::string esperado = c.recomeca ? a.conteudo : velho;
    EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||md5_remoto||'|'||sha_remoto", "id=" + tid)[0],
              "concluida|verificado|" + teste::md5_hex(esperado) + "|");
    EXPECT_EQ(pedidos_de_download(), std::vector<std::string>{c.recomeca ? "-" : "bytes=250000-"});
    EXPECT_EQ(soma_do_arquivo(fs::path(destino) / nome), soma(esperado));
    EXPECT_FALSE(fs::exists(parte));
  }
}

// The same after the program stopped: a new engine over the same queue still has the version the
// download started with, and a file replaced meanwhile is fetched from byte 0.
class DownloadDepoisDeReabrir : public teste::ComMotor {};

TEST_F(DownloadDepoisDeReabrir, ArquivoTrocadoRecomecaDoZero) {
  google.sem_sha256(true);
  const std::string velho = conteudo(700000, 90), novo = conteudo(700000, 91);
  teste::ArquivoFalso a;
  a.nome = "filme.mov";
  a.conteudo = velho;
  const std::string id_drive = google.adicionar(a);
  const std::string destino = (dados / "baixados").string();
  std::int64_t id = 0;
  {
    auto m = abrir_motor();
    ASSERT_TRUE(m);
    conectar_conta(*m);
    NovaTransferencia n;
    n.tipo = "download";
    n.local = destino;
    n.rel = n.nome = "filme.mov";
    n.remoto_id = id_drive;
    n.bytes = static_cast<std::int64_t>(velho.size());
    GrupoFila g;
    g.tipo = "download";
    g.titulo = "Baixar filme.mov";
    g.conta = conta;
    g.local_raiz = destino;
    ASSERT_TRUE(enfileirar(m->fila(), g, {n}, m->agora()));
    id = ultimo_id(*m);
    google.cortar_download(300000);
    m->iniciar_trabalhadores();
    auto t = esperar_fim(*m, id);
    ASSERT_EQ(t.estado, "aguardando_conexao") << t.erro;
    EXPECT_EQ(t.feitos, 300000);
    EXPECT_NE(t.versao_remota.find(teste::md5_hex(velho)), std::string::npos) << t.versao_remota;
  }
  a.id = id_drive;
  a.conteudo = novo;
  a.modificado = "2024-07-01T10:00:00.000Z";
  google.adicionar(a);
  google.limpar_pedidos();
  parede_s += 60;
  auto m = abrir_motor();
  ASSERT_TRUE(m);
  m->iniciar_trabalhadores();
  std::optional<Transferencia> t;
  ASSERT_TRUE(teste::esperar_que([&] {
    t = ler(*m, id);
    return t && (t->estado == "concluida" || t->estado == "erro");
  })) << (t ? t->estado + " " + t->erro : "sem linha");
  EXPECT_EQ(t->estado + "/" + t->verificacao, "concluida/verificado") << t->erro;
  EXPECT_EQ(t->md5_remoto, teste::md5_hex(novo));
  EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "filme.mov"), soma(novo));
  for (auto& p : google.pedidos()) {
    if (p.parametro("alt") == "media") {
      EXPECT_FALSE(p.cabecalho("range"));
    }
  }
}

// A resumed download whose partial replies name another part (another start, another size) appends
// nothing of them: after three such replies the attempt is a passing failure, the part on disk as it
// was; the queue's retry then resumes it from the same offset.
TEST_F(NuvemDownload, TrechoDeOutroLugarNuncaEhEmendado) {
  google.sem_sha256(true);
  struct Caso {
    const char* nome;
    std::function<std::string(const std::string& dados)> faixa;
  };
  const std::vector<Caso> casos = {
      {"do início do arquivo", [](const std::string& d) { return "bytes 0-" + std::to_string(d.size() - 1) + "/" + std::to_string(d.size()); }},
      {"de outro tamanho",
       [](const std::string& d) { return "bytes 300000-" + std::to_string(d.size() + 99) + "/" + std::to_string(d.size() + 100); }},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string dados = conteudo(900000, 100 + n);
    const std::string nome = "trecho" + std::to_string(++n) + ".raw";
    std::string id = no_drive(nome, dados);
    const std::string tid = baixar_ate_o_corte(id, nome, dados, 300000);
    google.programar("/drive/v3/files/" + id + "?alt=media",
                     teste::resposta_falsa(206, dados, {{"Content-Range", c.faixa(dados)}}, "application/octet-stream"), 3,
                     "GET");
    executar_sql("UPDATE transferencias SET proxima=0");
    pausar(false);
    ASSERT_TRUE(teste::esperar_ate([&] { return linhas("erro", "id=" + tid)[0] == kTextoTrechoErrado; }));
    pausar(true);
    // The cut counted one attempt, the wrong parts another.
    EXPECT_EQ(linhas("estado||'|'||feitos||'|'||tentativas", "id=" + tid)[0], "na_fila|300000|2");
    EXPECT_EQ(soma_do_arquivo(fs::path(destino) / ("." + nome + "." + tid + ".raruziv-part")), soma(dados.substr(0, 300000)));
    google.limpar_pedidos();
    executar_sql("UPDATE transferencias SET proxima=0");
    rodar();
    EXPECT_EQ(linhas("estado||'|'||verificacao", "id=" + tid)[0], "concluida|verificado");
    EXPECT_EQ(pedidos_de_download(), std::vector<std::string>{"bytes=300000-"});
    EXPECT_EQ(soma_do_arquivo(fs::path(destino) / nome), soma(dados));
  }
}

// A reply longer than the file is no change on Drive: a passing failure with a text that says what
// happened, its bytes dropped, and the queue's own retry brings the file whole.
TEST_F(NuvemDownload, RespostaMaiorQueOArquivoTentaDeNovoSozinha) {
  const std::string dados = conteudo(400000, 110);
  std::string id = no_drive("maior.jpg", dados);
  enfileirar_downloads({baixar(id, "maior.jpg", dados)});
  google.programar("/drive/v3/files/" + id + "?alt=media",
                   teste::resposta_falsa(200, dados + "bytes a mais", {}, "application/octet-stream"), 1, "GET");
  pausar(false);
  ASSERT_TRUE(teste::esperar_ate([&] { return !linhas("erro")[0].empty(); }));
  pausar(true);
  EXPECT_EQ(linhas("estado||'|'||tentativas||'|'||erro")[0], std::string("na_fila|1|") + kTextoRespostaMaior);
  EXPECT_EQ(nomes_na_pasta(destino), std::set<std::string>{});
  executar_sql("UPDATE transferencias SET proxima=0");  // the back-off has passed
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||erro")[0], "concluida|verificado|");
  EXPECT_EQ(soma_do_arquivo(fs::path(destino) / "maior.jpg"), soma(dados));
}

// The checksum a download is compared with: Google's SHA-256, else its MD5; an empty checksum is none.
TEST_F(NuvemDownload, VerificacaoPeloMd5QuandoNaoHaSha256) {
  struct Caso {
    const char* nome;
    std::optional<std::string> sha256, md5;  // as Google states them; nothing: the file's own
    std::string estado, verificacao, erro;
    bool chega;
  };
  const std::vector<Caso> casos = {
      {"SHA-256 vazio, MD5 igual", "", std::nullopt, "concluida", "verificado", "", true},
      {"SHA-256 vazio, outro MD5", "", std::string(32, '0'), "erro", "divergente", kTextoBaixadoDiferenteMd5, false},
      {"SHA-256 e MD5 vazios", "", "", "concluida", "sem_verificacao", "", true},
      {"SHA-256 igual, outro MD5", std::nullopt, std::string(32, '0'), "concluida", "verificado", "", true},
  };
  std::vector<NovaTransferencia> itens;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    teste::ArquivoFalso a;
    a.nome = "f" + std::to_string(i) + ".jpg";
    a.conteudo = conteudo(5000 + i, 120 + static_cast<int>(i));
    a.sha256_declarado = casos[i].sha256;
    a.md5_declarado = casos[i].md5;
    itens.push_back(baixar(google.adicionar(a), a.nome, a.conteudo, false));
  }
  enfileirar_downloads(itens);
  rodar();
  const auto linhas_ = linhas("estado||'|'||verificacao||'|'||erro||'|'||md5_remoto");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].nome);
    const std::string dados = conteudo(5000 + i, 120 + static_cast<int>(i));
    const bool por_md5 = casos[i].verificacao != "sem_verificacao" && casos[i].sha256 == std::optional<std::string>("");
    EXPECT_EQ(linhas_[i], casos[i].estado + "|" + casos[i].verificacao + "|" + casos[i].erro + "|" +
                              (por_md5 ? casos[i].md5.value_or(teste::md5_hex(dados)) : ""));
    const auto final = fs::path(destino) / ("f" + std::to_string(i) + ".jpg");
    EXPECT_EQ(soma_do_arquivo(final), casos[i].chega ? soma(dados) : "(ausente)");
  }
  for (auto& n : nomes_na_pasta(destino)) EXPECT_EQ(n.find("raruziv-part"), std::string::npos) << n;
}

// Names a FAT or exFAT disk cannot hold are made safe as ext4's "/" is ("_" in their place, also for
// a trailing space or dot), in folder names too, and the row says what the file was saved as; on the
// same names ext4 keeps them. The file system is the drive listing's (a FUSE mount hides it) or the
// folder's own. A FAT driver that refuses letters outside ASCII (as the FUSE one does) gets them
// replaced too.
class NomesNoFat : public NuvemDownload {
 protected:
  struct Caso {
    std::string rel, final;
  };
  const std::vector<Caso> casos = {
      {"dois:pontos.jpg", "dois_pontos.jpg"},
      {"pergunta?.txt", "pergunta_.txt"},
      {"estrela*.raw", "estrela_.raw"},
      {"barra\\invertida.mov", "barra_invertida.mov"},
      {"<menor>maior|barra\"aspas.pdf", "_menor_maior_barra_aspas.pdf"},
      {"controle\x01.txt", "controle_.txt"},
      {"espaço no fim ", "espaço no fim_"},
      {"pontos no fim..", "pontos no fim__"},
      {"pasta: um/sub?/nota.txt", "pasta_ um/sub_/nota.txt"},
      {"ação.jpg", "ação.jpg"},
      {"comum.jpg", "comum.jpg"},
  };
  // `s` with each character outside ASCII as "_".
  static std::string em_ascii(const std::string& s) {
    std::string r;
    for (char c : s)
      if (static_cast<unsigned char>(c) < 0x80) r += c;
      else if (static_cast<unsigned char>(c) >= 0xC0) r += '_';
    return r;
  }
  // Downloads every case into `alvo`, and checks each file where the row says it is. `ascii`: the
  // disk may refuse letters outside ASCII.
  void baixar_e_conferir(const std::string& alvo, bool fat, bool ascii = false) {
    destino = alvo;
    std::vector<NovaTransferencia> itens;
    for (std::size_t i = 0; i < casos.size(); ++i) {
      const std::string dados = conteudo(3000 + i, 130 + static_cast<int>(i));
      itens.push_back(baixar(no_drive("x", dados), casos[i].rel, dados));
    }
    enfileirar_downloads(itens);
    rodar();
    const auto estados = linhas("estado||'|'||verificacao"), erros = linhas("erro");
    for (std::size_t i = 0; i < casos.size(); ++i) {
      SCOPED_TRACE(casos[i].rel);
      std::string final = fat ? casos[i].final : casos[i].rel;
      if (ascii && !fs::exists(fs::path(alvo) / final)) final = em_ascii(final);
      EXPECT_EQ(estados[i], "concluida|verificado") << erros[i];
      EXPECT_EQ(erros[i], final == casos[i].rel ? ""
                                                : "Nome com caracteres que este disco não aceita; salvo como «" + final + "».");
      EXPECT_EQ(soma_do_arquivo(fs::path(alvo) / final), soma(conteudo(3000 + i, 130 + static_cast<int>(i))));
    }
    for (auto& n : nomes_na_pasta(alvo)) EXPECT_EQ(n.find("raruziv-part"), std::string::npos) << n;
  }
};

TEST_F(NomesNoFat, DiscoQueAListagemDizSerExfat) {
  const std::string pasta = this->pasta.pasta("cartao");
  fonte->adicionar(volume_cartao_sd(pasta, "CARTAO", "1234-ABCD"));
  baixar_e_conferir(pasta, true);
}

// What decides: the drive listing's name for the file system when it gives one, else the folder's own
// (its nearest existing parent's), which a FUSE mount hides.
TEST_F(NomesNoFat, DecisaoPeloSistemaDeArquivos) {
  const std::string ext4 = this->pasta.pasta("ext4");
  ASSERT_EQ(es_do_sistema()->nomes_do_sistema(ext4, ""), NomesDoSistema::livres) << "a pasta de teste não está em ext4?";
  struct Caso {
    std::string pasta, sistema;
    NomesDoSistema esperado;
  };
  const std::vector<Caso> casos = {
      {ext4, "vfat", NomesDoSistema::como_no_fat},    {ext4, "FAT32", NomesDoSistema::como_no_fat},
      {ext4, "exfat", NomesDoSistema::como_no_fat},   {ext4, "msdos", NomesDoSistema::como_no_fat},
      {ext4, "ntfs", NomesDoSistema::livres},         {ext4, "fuseblk", NomesDoSistema::livres},
      {ext4 + "/ainda/nao/existe", "", NomesDoSistema::livres},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pasta + " " + c.sistema);
    EXPECT_EQ(es_do_sistema()->nomes_do_sistema(c.pasta, c.sistema), c.esperado);
  }
  for (const std::string tipo : {"vfat", "exfat"}) {
    SCOPED_TRACE(tipo);
    teste::ImagemMontada img(fs::path(this->pasta.str()), tipo, 40);
    if (!img.montada()) continue;
    EXPECT_EQ(es_do_sistema()->nomes_do_sistema(img.ponto().string(), ""),
              img.por_fuse() ? NomesDoSistema::desconhecido : NomesDoSistema::como_no_fat);
    EXPECT_EQ(es_do_sistema()->nomes_do_sistema(img.ponto().string(), tipo), NomesDoSistema::como_no_fat);
  }
}

TEST_F(NomesNoFat, Ext4GuardaOsNomes) { baixar_e_conferir(this->pasta.pasta("disco"), false); }

// Real FAT32 and exFAT images, as the drive listing names them (a FUSE mount says only "fuseblk"), each
// mounted just before its downloads, when the engine has not listed it yet.
TEST_F(NomesNoFat, DiscosFatEExfatMontados) {
  em_discos_fat([&](const std::string&, const std::string& ponto) { baixar_e_conferir(ponto, true, true); });
}

}  // namespace
}  // namespace zelt
