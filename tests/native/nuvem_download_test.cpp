// The download run through the studio's engine and the local Google: a download resumed from its
// temporary file and from a cut stream, verified, moved to a free name when its name is taken (never
// over a file), two downloads of one name, a file whose size Drive does not report, a file changed on
// Drive after it was queued, a checksum that differs, and names from Drive that would leave the folder.
#include <gtest/gtest.h>

#include <set>

#include "comum/sha256.hpp"
#include "nuvem/download.hpp"
#include "nuvem_comandos_apoio.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
  std::set<std::string> nomes_na_pasta(const fs::path& p) {
    std::set<std::string> s;
    for (auto& e : fs::recursive_directory_iterator(p)) s.insert(fs::relative(e.path(), p).string());
    return s;
  }

  std::string destino;
};

TEST_F(NuvemDownload, RetomaDoArquivoTemporarioEConfere) {
  const std::string dados = conteudo(3 * 1024 * 1024 + 17, 1);
  std::string id = no_drive("video.mp4", dados);
  enfileirar_downloads({baixar(id, "Cenas/video.mp4", dados)});
  const std::string tid = linhas("id")[0];
  // An earlier attempt left the first 1 MiB.
  teste::escrever(fs::path(destino) / "Cenas" / (".video.mp4." + tid + ".raruziv-part"), dados.substr(0, 1048576));
  google.limpar_pedidos();
  rodar();
  EXPECT_EQ(linhas("estado||'|'||verificacao||'|'||feitos||'|'||sha_local"),
            std::vector<std::string>{"concluida|verificado|" + std::to_string(dados.size()) + "|" +
                                     hex_minusculo(sha256(dados))});
  EXPECT_EQ(pedidos_de_download(), std::vector<std::string>{"bytes=1048576-"});
  EXPECT_EQ(teste::ler(fs::path(destino) / "Cenas" / "video.mp4"), dados);
  EXPECT_EQ(nomes_na_pasta(destino), (std::set<std::string>{"Cenas", "Cenas/video.mp4"}));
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
  for (std::size_t i = 0; i < casos.size(); ++i) {
    EXPECT_EQ(teste::ler(fs::path(destino) / casos[i].final), conteudo(1000 + i, 10 + static_cast<int>(i)))
        << casos[i].nome;
    for (auto& o : casos[i].ocupados) EXPECT_EQ(teste::ler(fs::path(destino) / o), "já estava: " + o);
  }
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
    EXPECT_EQ(erros[i], casos[i].cortado ? "Nome longo demais para este disco; salvo como «" + casos[i].final + "»." : "");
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

}  // namespace
}  // namespace zelt
