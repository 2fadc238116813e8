// The Drive operations against the local Google: roots, listing with paging and search, folders,
// metadata, account data, resumable uploads (resumed after a dropped connection, restarted after an
// expired session), ranged downloads resumed after a cut, and the trash.
#include <random>

#include "comum/sha256.hpp"
#include "conta/texto.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {
namespace {

using DriveOperacoes = ComGoogle;

// Views n bytes of s starting at de, pointing into s's own buffer, so s must outlive the span and
// de + n must stay within s.
std::span<const std::uint8_t> trecho(const std::string& s, std::size_t de, std::size_t n) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()) + de, n};
}

// Sends the rest of `conteudo` from `de` in 1 MiB chunks; the last state.
EstadoEnvio enviar_resto(ClienteGoogle& drive, const std::string& sessao, const std::string& conteudo, std::size_t de) {
  // Holds the reply to the last chunk that succeeded; if de is already at the end no chunk is sent
  // and this default state is returned.
  EstadoEnvio fim;
  while (de < conteudo.size()) {
    // Chunks are 1 MiB, a whole multiple of 256 KiB, so only the final one may be shorter;
    // resuming at 1310720 of 3149649 bytes sends 1048576 and then 790753.
    std::size_t n = std::min<std::size_t>(1048576, conteudo.size() - de);
    auto r = drive.enviar_pedaco(sessao, de, trecho(conteudo, de, n), conteudo.size());
    // A failed chunk is recorded as a test failure and ends the loop, so the caller gets the state
    // of the last good chunk and its check on tipo fails.
    EXPECT_TRUE(r) << r.erro().texto;
    if (!r) break;
    de += n;
    // Updated only after a success, so the returned state always matches bytes the session has
    // accepted.
    fim = *r;
  }
  return fim;
}

// Reads a stream to its end, or to its failure.
std::pair<std::string, std::optional<ErroNuvem>> ler_fluxo(FluxoBytes& f) {
  // Bytes read before a failure are kept and returned with the error, so a test can measure how
  // far a cut stream got.
  std::string tudo;
  char buf[70000];
  for (;;) {
    auto r = f.ler(buf, sizeof buf);
    if (!r) return {tudo, r.erro()};
    // A read of zero bytes is the end of the stream, with no error.
    if (*r == 0) return {tudo, std::nullopt};
    tudo.append(buf, *r);
  }
}

// With full access the roots are My Drive, the shared-with-me view, then every shared drive in the
// order the local Google lists them; a drive whose add capability is absent keeps pode_adicionar
// at its default.
TEST_F(DriveOperacoes, RaizesComAcessoCompleto) {
  google.adicionar_unidade("0AUnid1", "Clientes", true);
  google.adicionar_unidade("0AUnid2", "Arquivo morto", std::nullopt);
  auto drive = conectar(true);
  ASSERT_TRUE(drive);
  auto r = drive->raizes();
  ASSERT_TRUE(r) << r.erro().texto;
  // Two fixed roots plus the two shared drives added above.
  ASSERT_EQ(r->size(), 4u);
  Item meu{.id = "root", .nome = "Meu Drive", .pasta = true, .pode_adicionar = true};
  Item compartilhados{.id = "~compartilhados", .nome = "Compartilhados comigo", .pasta = true};
  Item clientes{.id = "0AUnid1", .nome = "Clientes", .pasta = true, .tipo = "unidade_compartilhada", .unidade = "0AUnid1",
                .pode_adicionar = true};
  Item morto{.id = "0AUnid2", .nome = "Arquivo morto", .pasta = true, .tipo = "unidade_compartilhada", .unidade = "0AUnid2"};
  EXPECT_EQ((*r)[0], meu);
  EXPECT_EQ((*r)[1], compartilhados);
  EXPECT_EQ((*r)[2], clientes);
  EXPECT_EQ((*r)[3], morto);
  auto p = google.pedidos().back();
  // The parentheses and commas of the fields list are percent-encoded in the request.
  EXPECT_EQ(p.alvo, "/drive/v3/drives?pageSize=100&fields=drives%28id%2Cname%2Ccapabilities%28canAddChildren%29%29");

  // One page only: at most 100 shared drives.
  for (int i = 0; i < 101; ++i) google.adicionar_unidade("0AMais" + std::to_string(i), "U" + std::to_string(i), false);
  auto muitas = drive->raizes();
  ASSERT_TRUE(muitas);
  // Only the first page is read: 2 fixed roots + 100 drives = 102, so the 103rd drive is not
  // returned.
  EXPECT_EQ(muitas->size(), 102u);
}

// With limited access the roots are the program's own folder, found or made under root, and the
// files chosen by the user.
TEST_F(DriveOperacoes, RaizesComAcessoLimitadoCriamAPastaDoPrograma) {
  auto drive = conectar(false);
  ASSERT_TRUE(drive);
  auto r = drive->raizes();
  ASSERT_TRUE(r) << r.erro().texto;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].nome, "Tolvar's Studio");
  EXPECT_TRUE((*r)[0].pasta);
  EXPECT_TRUE((*r)[0].pode_adicionar);
  EXPECT_EQ((*r)[1], (Item{.id = "~liberados", .nome = "Escolhidos por você", .pasta = true}));
  // The folder was really created in the local Google, as a folder whose only parent is root.
  auto criada = google.arquivo((*r)[0].id);
  ASSERT_TRUE(criada);
  EXPECT_EQ(criada->pais, std::vector<std::string>{"root"});
  EXPECT_EQ(criada->tipo, "application/vnd.google-apps.folder");
  // Found, not created again.
  auto de_novo = drive->raizes();
  ASSERT_TRUE(de_novo);
  EXPECT_EQ((*de_novo)[0].id, (*r)[0].id);
  EXPECT_EQ(google.arquivos().size(), 1u);
  auto busca = google.pedidos().back();
  // The apostrophe in the folder name is escaped with a backslash inside the quoted query value.
  EXPECT_EQ(busca.parametro("q"),
            "'root' in parents and name = 'Tolvar\\'s Studio' and mimeType = 'application/vnd.google-apps.folder' and trashed=false");
}

// The folder holds 250 files, 3 subfolders, one trashed file and a sibling in root; only the 253
// live children are listed, in pages of 100.
TEST_F(DriveOperacoes, ListagemLongaEmPaginas) {
  std::string pasta = google.criar_pasta("root", "Ensaios");
  // Numbering from 1000 keeps every name at four digits, so sorting by name gives creation order.
  for (int i = 0; i < 250; ++i) google.adicionar({.nome = "foto-" + std::to_string(1000 + i) + ".jpg", .pais = {pasta}, .conteudo = "x"});
  for (const char* n : {"Brutos", "Aprovadas", "Cortes"}) google.criar_pasta(pasta, n);
  google.adicionar({.nome = "apagada.jpg", .pais = {pasta}, .lixeira = true});
  google.adicionar({.nome = "fora.jpg", .pais = {"root"}});
  auto drive = conectar();
  ASSERT_TRUE(drive);
  // Clears the requests made while connecting, so the list below holds only the three listing
  // requests.
  google.limpar_pedidos();

  std::vector<Item> todos;
  std::optional<std::string> pagina;
  int paginas = 0;
  do {
    auto r = drive->listar(pasta, pagina);
    ASSERT_TRUE(r) << r.erro().texto;
    todos.insert(todos.end(), r->itens.begin(), r->itens.end());
    pagina = r->proxima;
    ++paginas;
  } while (pagina && paginas < 10);
  // 253 items at 100 per page: 100, 100 and 53.
  EXPECT_EQ(paginas, 3);
  ASSERT_EQ(todos.size(), 253u);
  // orderBy folder,name puts the three subfolders first, alphabetically, before the files.
  EXPECT_EQ(todos[0].nome, "Aprovadas");
  EXPECT_EQ(todos[1].nome, "Brutos");
  EXPECT_EQ(todos[2].nome, "Cortes");
  for (std::size_t i = 3; i < todos.size(); ++i) EXPECT_EQ(todos[i].nome, "foto-" + std::to_string(1000 + i - 3) + ".jpg");

  auto p = google.pedidos();
  ASSERT_EQ(p.size(), 3u);
  std::vector<std::string> nomes;
  // The second page is checked because only it carries pageToken, which comes last in parameter
  // order.
  for (auto& [k, v] : p[1].consulta) nomes.push_back(k);
  EXPECT_EQ(nomes, (std::vector<std::string>{"q", "fields", "pageSize", "orderBy", "supportsAllDrives",
                                             "includeItemsFromAllDrives", "corpora", "pageToken"}));
  EXPECT_EQ(p[0].parametro("q"), "'" + pasta + "' in parents and trashed=false");
  EXPECT_EQ(p[0].parametro("fields"), "nextPageToken,files(" + std::string(kCamposItem) + ")");
  EXPECT_EQ(p[0].parametro("pageSize"), "100");
  EXPECT_EQ(p[0].parametro("orderBy"), "folder,name");
  EXPECT_EQ(p[0].parametro("corpora"), "allDrives");
  // The first page asks for no token.
  EXPECT_FALSE(p[0].parametro("pageToken"));
}

TEST_F(DriveOperacoes, CompartilhadosEBuscaComAspasEBarras) {
  // A file shared by someone else, with a parent outside this account, is reachable only through
  // the shared-with-me view.
  google.adicionar({.nome = "de-outro.mov", .pais = {"pasta-de-outro"}, .compartilhado = true});
  // The id holds an apostrophe and a backslash, to test escaping of ids in the parents clause.
  std::string estranha = google.adicionar({.id = "pasta'\\x", .nome = "Estranha", .tipo = "application/vnd.google-apps.folder"});
  google.adicionar({.nome = "filho.jpg", .pais = {estranha}});
  google.adicionar({.nome = "O'Brien \\ final.mov", .pais = {"root"}});
  google.adicionar({.nome = "O'Brien rascunho.mov", .pais = {"root"}, .lixeira = true});
  auto drive = conectar();
  ASSERT_TRUE(drive);

  auto c = drive->listar("~compartilhados", std::nullopt);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->itens.size(), 1u);
  EXPECT_EQ(c->itens[0].nome, "de-outro.mov");
  EXPECT_EQ(google.pedidos().back().parametro("q"), "sharedWithMe and trashed=false");

  auto f = drive->listar(estranha, std::nullopt);
  ASSERT_TRUE(f) << f.erro().texto;
  ASSERT_EQ(f->itens.size(), 1u);
  // In the query the apostrophe becomes \' and the backslash becomes \\.
  EXPECT_EQ(google.pedidos().back().parametro("q"), "'pasta\\'\\\\x' in parents and trashed=false");

  // The search text has the same two characters and is escaped the same way; the trashed file with
  // a similar name is dropped by trashed=false.
  auto b = drive->buscar("o'brien \\", std::nullopt);
  ASSERT_TRUE(b) << b.erro().texto;
  ASSERT_EQ(b->itens.size(), 1u);
  EXPECT_EQ(b->itens[0].nome, "O'Brien \\ final.mov");
  EXPECT_FALSE(b->proxima);
  EXPECT_EQ(google.pedidos().back().parametro("q"), "name contains 'o\\'brien \\\\' and trashed=false");
}

TEST_F(DriveOperacoes, PastasEMetadados) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  // Not finding a folder is a success holding an empty optional, not an error.
  auto nada = drive->achar_pasta("root", "Entregas");
  ASSERT_TRUE(nada);
  EXPECT_FALSE(*nada);
  auto criada = drive->criar_pasta("root", "Entregas");
  ASSERT_TRUE(criada) << criada.erro().texto;
  auto post = google.pedidos().back();
  EXPECT_EQ(post.metodo, "POST");
  EXPECT_EQ(post.alvo, "/drive/v3/files?supportsAllDrives=true&fields=" + codificar_formulario(std::string(kCamposItem)));
  // The folder-creation body lists the folder mime type, the name and the parent list.
  EXPECT_EQ(post.corpo, R"({"mimeType":"application/vnd.google-apps.folder","name":"Entregas","parents":["root"]})");
  EXPECT_TRUE(criada->pasta);
  EXPECT_TRUE(criada->pode_adicionar);
  auto achada = drive->achar_pasta("root", "Entregas");
  ASSERT_TRUE(achada && *achada);
  EXPECT_EQ((*achada)->id, criada->id);
  // A parent that does not exist.
  auto sem_pai = drive->criar_pasta("naoexiste", "X");
  ASSERT_FALSE(sem_pai);
  EXPECT_EQ(sem_pai.erro(), ErroNuvem::definitivo("Não encontrado no Google Drive: File not found: naoexiste."));

  std::string conteudo = bytes_aleatorios(5000);
  std::string id = google.adicionar({.nome = "a.raw", .pais = {criada->id}, .conteudo = conteudo});
  auto item = drive->consultar_item(id);
  ASSERT_TRUE(item) << item.erro().texto;
  EXPECT_EQ(item->tamanho, 5000u);
  // The SHA-256 is compared as lowercase hex of the content; the MD5 only has to be present as 32
  // characters.
  EXPECT_EQ(item->sha256, hex_minusculo(sha256(conteudo)));
  EXPECT_TRUE(item->md5 && item->md5->size() == 32);
  EXPECT_FALSE(item->pasta);
  // Ids are one path segment, whatever they hold.
  auto estranho = drive->consultar_item("../a b/c?x#y");
  ASSERT_FALSE(estranho);
  EXPECT_EQ(google.pedidos().back().caminho, "/drive/v3/files/..%2Fa%20b%2Fc%3Fx%23y");
  EXPECT_EQ(estranho.erro(), ErroNuvem::definitivo("Não encontrado no Google Drive: File not found: ../a b/c?x#y."));
}

TEST_F(DriveOperacoes, DadosDaConta) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  auto d = drive->dados_conta();
  ASSERT_TRUE(d) << d.erro().texto;
  // The account id is "google-" followed by the permissionId.
  EXPECT_EQ(d->id, "google-03141592653589793238");
  EXPECT_EQ(d->provedor, "google_drive");
  EXPECT_EQ(d->email, "ana.souza@exemplo.com");
  EXPECT_EQ(d->nome, "Ana Souza");
  // The quota comes back as numbers: 16106127360 is 15 × 1073741824, and the usage is 1073741824.
  EXPECT_EQ(d->espaco_total, 16106127360u);
  EXPECT_EQ(d->espaco_usado, 1073741824u);
  EXPECT_EQ(d->foto_url, "https://fotos.exemplo.com/ana.jpg");
  EXPECT_EQ(google.pedidos().back().parametro("fields"),
            "user(displayName,emailAddress,permissionId,photoLink),storageQuota(limit,usage)");

  // Each case replaces the about reply; a null optional means that field is absent in the result.
  struct Caso {
    const char* resposta;
    std::optional<std::string> erro;
    std::optional<std::uint64_t> total, usado;
    std::optional<std::string> foto;
  };
  std::vector<Caso> casos = {
      {R"({"user":{"permissionId":"p1","photoLink":""},"storageQuota":{"limit":"+12","usage":"abc"}})", std::nullopt, 12,
       std::nullopt, std::nullopt},
      {R"({"user":{"permissionId":"p1"},"storageQuota":{"usage":"7"}})", std::nullopt, std::nullopt, 7, std::nullopt},
      {R"({"user":{"permissionId":""}})", "O Google não informou a identidade da conta.", {}, {}, {}},
      {R"({"user":{"emailAddress":"a@b"}})", "O Google não informou a identidade da conta.", {}, {}, {}},
      {R"({"user":{"permissionId":5}})", "O Google não informou a identidade da conta.", {}, {}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.resposta);
    google.programar("/drive/v3/about", resposta_falsa(200, c.resposta));
    auto r = drive->dados_conta();
    if (c.erro) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.erro(), ErroNuvem::definitivo(*c.erro));
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "google-p1");
    // A missing email is an empty string, not an error.
    EXPECT_EQ(r->email, "");
    EXPECT_EQ(r->espaco_total, c.total);
    EXPECT_EQ(r->espaco_usado, c.usado);
    EXPECT_EQ(r->foto_url, c.foto);
  }
}

TEST_F(DriveOperacoes, EnvioRetomavelInteiro) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  const std::size_t total = 5'000'000;
  std::string conteudo = bytes_aleatorios(total);
  auto sessao = drive->iniciar_envio("root", "cerimonia.mov", total);
  ASSERT_TRUE(sessao) << sessao.erro().texto;
  auto abre = google.pedidos().back();
  EXPECT_EQ(abre.alvo, "/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true&fields=" +
                           codificar_formulario(std::string(kCamposItem)));
  // The session announces the total size up front in this header.
  EXPECT_EQ(abre.cabecalho("x-upload-content-length"), "5000000");
  EXPECT_EQ(abre.corpo, R"({"name":"cerimonia.mov","parents":["root"]})");

  // Nothing yet.
  auto estado = drive->consultar_envio(*sessao, total);
  ASSERT_TRUE(estado);
  EXPECT_EQ(estado->tipo, EstadoEnvio::Tipo::incompleto);
  EXPECT_EQ(estado->recebidos, 0u);
  auto consulta = google.pedidos().back();
  EXPECT_EQ(consulta.metodo, "PUT");
  // A status query is an empty PUT whose range is "*" over the known total.
  EXPECT_EQ(consulta.cabecalho("content-range"), "bytes */5000000");
  EXPECT_EQ(consulta.cabecalho("content-length"), "0");

  // 5000000 bytes in 1 MiB chunks: four full chunks (4194304 bytes) and a last one of 805696.
  const std::size_t pedaco = 1 << 20;
  std::size_t enviado = 0;
  while (enviado < total) {
    std::size_t n = std::min(pedaco, total - enviado);
    auto r = drive->enviar_pedaco(*sessao, enviado, trecho(conteudo, enviado, n), total);
    ASSERT_TRUE(r) << r.erro().texto;
    if (enviado == 0) {
      // The range end is inclusive: the first chunk covers bytes 0 to 1048575.
      EXPECT_EQ(google.pedidos().back().cabecalho("content-range"), "bytes 0-1048575/5000000");
    }
    enviado += n;
    if (enviado < total) {
      ASSERT_EQ(r->tipo, EstadoEnvio::Tipo::incompleto);
      // After each middle chunk the session reports exactly the bytes sent so far.
      EXPECT_EQ(r->recebidos, enviado);
    } else {
      ASSERT_EQ(r->tipo, EstadoEnvio::Tipo::concluido);
      EXPECT_EQ(r->item.nome, "cerimonia.mov");
      EXPECT_EQ(r->item.tamanho, total);
      EXPECT_EQ(r->item.sha256, hex_minusculo(sha256(conteudo)));
      EXPECT_EQ(google.arquivo(r->item.id)->conteudo, conteudo);
    }
  }
  // A chunk in the middle that is not a whole multiple of 256 KiB is refused unsent.
  auto sessao2 = drive->iniciar_envio("root", "b.bin", total);
  ASSERT_TRUE(sessao2);
  std::size_t antes = google.pedidos().size();
  // A 1000-byte chunk at offset 0 of 5000000 is a middle chunk that is not a multiple of 262144,
  // so it is refused.
  auto torto = drive->enviar_pedaco(*sessao2, 0, trecho(conteudo, 0, 1000), total);
  ASSERT_FALSE(torto);
  EXPECT_EQ(torto.erro().tipo, ErroNuvem::Tipo::definitivo);
  // Eleven bytes at total - 10 would end past the declared total.
  auto alem = drive->enviar_pedaco(*sessao2, total - 10, trecho(conteudo, 0, 11), total);
  ASSERT_FALSE(alem);
  // Neither refused chunk reached the server.
  EXPECT_EQ(google.pedidos().size(), antes);
}

TEST_F(DriveOperacoes, EnvioRetomadoDepoisDeConexaoDerrubada) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  // Three full MiB plus 4321 bytes, so the last chunk is short.
  const std::size_t total = 3 * 1048576 + 4321;
  std::string conteudo = bytes_aleatorios(total, 11);
  auto sessao = drive->iniciar_envio("root", "making-of.mov", total);
  ASSERT_TRUE(sessao);
  const std::size_t pedaco = 1048576;
  ASSERT_TRUE(drive->enviar_pedaco(*sessao, 0, trecho(conteudo, 0, pedaco), total));
  // The second chunk: the server keeps 256 KiB of it and the connection drops.
  google.cortar_envio(262144);
  auto caiu = drive->enviar_pedaco(*sessao, pedaco, trecho(conteudo, pedaco, pedaco), total);
  ASSERT_FALSE(caiu);
  // A drop mid-chunk is a connection error, not a definitive one.
  EXPECT_EQ(caiu.erro().tipo, ErroNuvem::Tipo::conexao);
  // Ask the session, then go on from where it stands.
  auto estado = drive->consultar_envio(*sessao, total);
  ASSERT_TRUE(estado) << estado.erro().texto;
  ASSERT_EQ(estado->tipo, EstadoEnvio::Tipo::incompleto);
  // 1048576 from the first chunk plus the 262144 kept from the second gives 1310720, where sending
  // resumes.
  EXPECT_EQ(estado->recebidos, pedaco + 262144);
  EstadoEnvio fim = enviar_resto(*drive, *sessao, conteudo, estado->recebidos);
  ASSERT_EQ(fim.tipo, EstadoEnvio::Tipo::concluido);
  EXPECT_EQ(fim.item.sha256, hex_minusculo(sha256(conteudo)));
  EXPECT_EQ(google.arquivo(fim.item.id)->conteudo, conteudo);
}

TEST_F(DriveOperacoes, EnvioRecomecaDoZeroQuandoASessaoExpira) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  const std::size_t total = 2 * 1048576 + 17;
  std::string conteudo = bytes_aleatorios(total, 3);
  auto sessao = drive->iniciar_envio("root", "festa.mov", total);
  ASSERT_TRUE(sessao);
  ASSERT_TRUE(drive->enviar_pedaco(*sessao, 0, trecho(conteudo, 0, 1048576), total));
  // Every open upload session becomes unknown to the server.
  google.expirar_envios();
  auto r = drive->enviar_pedaco(*sessao, 1048576, trecho(conteudo, 1048576, 1048576), total);
  ASSERT_TRUE(r);
  // An expired session is a successful reply with tipo expirada, not an error, and a status query
  // reports the same.
  EXPECT_EQ(r->tipo, EstadoEnvio::Tipo::expirada);
  auto q = drive->consultar_envio(*sessao, total);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->tipo, EstadoEnvio::Tipo::expirada);

  // Recovery is a new session under a new address, sending from byte zero.
  auto nova = drive->iniciar_envio("root", "festa.mov", total);
  ASSERT_TRUE(nova);
  EXPECT_NE(*nova, *sessao);
  EstadoEnvio fim = enviar_resto(*drive, *nova, conteudo, 0);
  ASSERT_EQ(fim.tipo, EstadoEnvio::Tipo::concluido);
  EXPECT_EQ(google.arquivo(fim.item.id)->conteudo, conteudo);
  // The expired session left no file behind; only the finished upload exists.
  EXPECT_EQ(google.arquivos().size(), 1u);
}

TEST_F(DriveOperacoes, RespostasDoEnvio) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  auto sessao = drive->iniciar_envio("root", "x.bin", 100);
  ASSERT_TRUE(sessao);
  struct Caso {
    const char* nome;
    RespostaFalsa resposta;
    std::optional<EstadoEnvio> estado;
    std::optional<ErroNuvem> erro;
  };
  // Builds a 308 reply with a Range header, the form a status query gets while bytes are still
  // missing.
  auto com_faixa = [](std::string v) { return resposta_falsa(308, "", {{"Range", std::move(v)}}); };
  std::vector<Caso> casos = {
      {"308 com faixa", com_faixa("bytes=0-1048575"), EstadoEnvio::incompleto(1048576), std::nullopt},
      {"308 sem faixa", resposta_falsa(308), EstadoEnvio::incompleto(0), std::nullopt},
      {"308 com sinal e espaço", com_faixa("bytes=0- +41"), EstadoEnvio::incompleto(42), std::nullopt},
      // Anything but one range from byte 0 names no offset.
      {"308 ilegível", com_faixa("bytes=0-quarenta"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 fora do ASCII", com_faixa("bytes=0-4\xc3\xa9"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 com várias faixas", com_faixa("bytes=0-99,200-299"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 que não começa do 0", com_faixa("bytes=100-1048575"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 só com o fim", com_faixa("bytes=-500"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 em outra unidade", com_faixa("items=0-41"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"308 sem o fim", com_faixa("bytes=0-"), EstadoEnvio::faixa_invalida(), std::nullopt},
      {"404", resposta_falsa(404, "{}"), EstadoEnvio::expirada(), std::nullopt},
      {"410", resposta_falsa(410, ""), EstadoEnvio::expirada(), std::nullopt},
      {"204", resposta_falsa(204), std::nullopt, ErroNuvem::temporario("resposta inesperada")},
      {"503", resposta_falsa(503, ""), std::nullopt, ErroNuvem::temporario("erro do Google (503)")},
      {"200 ilegível", resposta_falsa(200, "<html>"), std::nullopt, std::nullopt},
      {"201", resposta_falsa(201, R"({"id":"novo","name":"x.bin","size":"100"})"),
       EstadoEnvio::concluido(Item{.id = "novo", .nome = "x.bin", .tamanho = 100, .pode_baixar = true}), std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case answers exactly one PUT to the upload path.
    google.programar("/upload/drive/v3/files", c.resposta, 1, "PUT");
    auto r = drive->consultar_envio(*sessao, 100);
    if (c.estado) {
      ASSERT_TRUE(r) << r.erro().texto;
      EXPECT_EQ(r->tipo, c.estado->tipo);
      EXPECT_EQ(r->recebidos, c.estado->recebidos);
      EXPECT_EQ(r->item, c.estado->item);
      continue;
    }
    ASSERT_FALSE(r);
    if (c.erro) EXPECT_EQ(r.erro(), *c.erro);
    else EXPECT_EQ(r.erro().texto, "resposta ilegível do Google Drive");
  }
  // The session address: missing, or not plain ASCII.
  for (auto cab : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"Location", google.url() + "/upload?id=\xc3\xa9"}}}) {
    google.programar("/upload/drive/v3/files", resposta_falsa(200, "", cab), 1, "POST");
    auto s = drive->iniciar_envio("root", "y.bin", 1);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.erro(), ErroNuvem::temporario("o Google não abriu a sessão de envio"));
  }
  // A 403 naming storageQuotaExceeded becomes the definitive out-of-space error instead of a
  // generic refusal.
  google.programar("/upload/drive/v3/files", resposta_falsa(403, R"({"error":{"message":"m","errors":[{"reason":"storageQuotaExceeded"}]}})"),
                   1, "POST");
  auto cheio = drive->iniciar_envio("root", "z.bin", 1);
  ASSERT_FALSE(cheio);
  EXPECT_EQ(cheio.erro(), ErroNuvem::definitivo("O Google Drive está sem espaço."));
}

TEST_F(DriveOperacoes, DownloadRetomadoDepoisDeCorte) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::string conteudo = bytes_aleatorios(3 * 1048576 + 99, 5);
  std::string id = google.adicionar({.nome = "video.mp4", .conteudo = conteudo});

  // The stream stops with a connection error after 1048576 + 123 bytes.
  google.cortar_download(1048576 + 123);
  auto f = drive->baixar(id, 0, std::nullopt, {});
  ASSERT_TRUE(f) << f.erro().texto;
  // A download from offset 0 sends no Range header.
  EXPECT_FALSE(google.pedidos().back().cabecalho("range"));
  EXPECT_EQ(google.pedidos().back().alvo, "/drive/v3/files/" + id + "?alt=media&supportsAllDrives=true");
  auto [parte, erro] = ler_fluxo(**f);
  ASSERT_TRUE(erro);
  EXPECT_EQ(erro->tipo, ErroNuvem::Tipo::conexao);
  EXPECT_EQ(parte.size(), 1048576u + 123);
  // Releases the cut stream before the resumed request.
  f->reset();

  auto resto = drive->baixar(id, parte.size(), std::nullopt, {});
  ASSERT_TRUE(resto) << resto.erro().texto;
  // The resume asks for an open-ended range from the first missing byte.
  EXPECT_EQ(google.pedidos().back().cabecalho("range"), "bytes=" + std::to_string(parte.size()) + "-");
  auto [fim, erro2] = ler_fluxo(**resto);
  EXPECT_FALSE(erro2);
  EXPECT_EQ(parte + fim, conteudo);
}

TEST_F(DriveOperacoes, DownloadsRecusados) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::string id = google.adicionar({.nome = "a.jpg", .conteudo = "0123456789abcdef"});
  std::string doc = google.adicionar({.nome = "Contrato", .tipo = "application/vnd.google-apps.document"});
  std::string pasta = google.criar_pasta("root", "P");

  // From offset 10, a server that answers the whole file.
  google.programar("/drive/v3/files/" + id, resposta_falsa(200, "0123456789abcdef", {}, "application/octet-stream"));
  auto r = drive->baixar(id, 10, std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro(), ErroNuvem::temporario("o servidor não aceitou continuar o download de onde parou"));

  // Native Google documents and folders have no bytes to download and are refused definitively.
  for (const std::string& x : {doc, pasta}) {
    auto d = drive->baixar(x, 0, std::nullopt, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.erro(), ErroNuvem::definitivo("Documento do Google (Docs, Planilhas…): exportação ainda não suportada."));
  }
  auto sem = drive->baixar("naoexiste", 0, std::nullopt, {});
  ASSERT_FALSE(sem);
  EXPECT_EQ(sem.erro().texto, "Não encontrado no Google Drive: File not found: naoexiste.");

  // From offset 0 a 200 is the content.
  auto ok = drive->baixar(id, 0, std::nullopt, {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ler_fluxo(**ok).first, "0123456789abcdef");
  // From offset 10 the local Google answers with the range, giving bytes 10 to 15.
  auto meio = drive->baixar(id, 10, std::nullopt, {});
  ASSERT_TRUE(meio);
  EXPECT_EQ(ler_fluxo(**meio).first, "abcdef");
}

// A partial reply is taken only for the part asked for: one that names another start or another
// size is dropped and the part asked for again, three times at most.
TEST_F(DriveOperacoes, DownloadComTrechoErradoPedidoDeNovo) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  const std::string conteudo = bytes_aleatorios(20000, 8);
  std::string id = google.adicionar({.nome = "a.mov", .conteudo = conteudo});
  const std::string media = "/drive/v3/files/" + id + "?alt=media";
  // Builds a 206 reply with the given Content-Range and body.
  auto parcial = [&](std::string faixa, std::string corpo) {
    return resposta_falsa(206, std::move(corpo), {{"Content-Range", std::move(faixa)}}, "application/octet-stream");
  };
  struct Caso {
    const char* nome;
    RespostaFalsa resposta;
  };
  const std::vector<Caso> casos = {
      {"começa do 0", parcial("bytes 0-19999/20000", conteudo)},
      {"começa antes", parcial("bytes 6999-19999/20000", conteudo.substr(6999))},
      {"começa depois", parcial("bytes 7001-19999/20000", conteudo.substr(7001))},
      {"outro tamanho", parcial("bytes 7000-20999/21000", conteudo.substr(7000) + std::string(1000, 'x'))},
      {"fim além do tamanho", parcial("bytes 7000-20000/20000", conteudo.substr(7000))},
      {"tamanho desconhecido", parcial("bytes 7000-19999/*", conteudo.substr(7000))},
      {"sem Content-Range", resposta_falsa(206, conteudo.substr(7000), {}, "application/octet-stream")},
      {"ilegível", parcial("bytes sete-mil/20000", conteudo.substr(7000))},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Wrong three times: a passing failure, after three requests.
    google.limpar_pedidos();
    // Three wrong replies in a row exhaust the attempts: three requests, then a temporary error.
    google.programar(media, c.resposta, 3, "GET");
    auto r = drive->baixar(id, 7000, 20000, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), ErroNuvem::temporario(kTextoTrechoErrado));
    EXPECT_EQ(google.contar("/drive/v3/files/" + id), 3u);
    // Wrong once: the second request's part is the stream.
    google.limpar_pedidos();
    // One wrong reply is dropped and the second request, answered correctly by the local Google,
    // becomes the stream.
    google.programar(media, c.resposta, 1, "GET");
    auto certo = drive->baixar(id, 7000, 20000, {});
    ASSERT_TRUE(certo) << certo.erro().texto;
    EXPECT_EQ(ler_fluxo(**certo).first, conteudo.substr(7000));
    EXPECT_EQ(google.contar("/drive/v3/files/" + id), 2u);
    // Every attempt asks for the same open-ended range from 7000.
    for (auto& p : google.pedidos()) EXPECT_EQ(p.cabecalho("range"), "bytes=7000-");
  }
  // Without a known size, any size is taken; the start must still be the one asked for.
  google.programar(media, parcial("bytes 7000-19999/20000", conteudo.substr(7000)), 1, "GET");
  auto sem_total = drive->baixar(id, 7000, std::nullopt, {});
  ASSERT_TRUE(sem_total) << sem_total.erro().texto;
  EXPECT_EQ(ler_fluxo(**sem_total).first, conteudo.substr(7000));
}

// A download without a time limit ends when bytes stop arriving.
TEST_F(DriveOperacoes, DownloadParadoTermina) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::string id = google.adicionar({.nome = "a.jpg", .conteudo = "0123"});
  RespostaFalsa r = resposta_falsa(200, "0123", {}, "application/octet-stream");
  // The reply is held back 30 seconds, longer than the stall limit.
  r.atraso = std::chrono::seconds(30);
  google.programar("/drive/v3/files/" + id, r);
  auto inicio = std::chrono::steady_clock::now();
  auto f = drive->baixar(id, 0, std::nullopt, {});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.erro(), ErroNuvem::conexao("tempo esgotado"));
  // The stall ends the download well before the reply's 30-second delay runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
}

TEST_F(DriveOperacoes, Lixeira) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::string id = google.adicionar({.nome = "velho.jpg"});
  ASSERT_TRUE(drive->mover_para_lixeira(id));
  auto p = google.pedidos().back();
  EXPECT_EQ(p.metodo, "PATCH");
  // Trashing is a PATCH asking back only id and trashed, encoded as id%2Ctrashed.
  EXPECT_EQ(p.alvo, "/drive/v3/files/" + id + "?supportsAllDrives=true&fields=id%2Ctrashed");
  EXPECT_EQ(p.corpo, R"({"trashed":true})");
  EXPECT_TRUE(google.arquivo(id)->lixeira);
  // Listings skip trashed files, so root now looks empty.
  auto lista = drive->listar("root", std::nullopt);
  ASSERT_TRUE(lista);
  EXPECT_TRUE(lista->itens.empty());
  // A missing id gives the Drive's not-found text.
  auto sem = drive->mover_para_lixeira("naoexiste");
  ASSERT_FALSE(sem);
  EXPECT_EQ(sem.erro().texto, "Não encontrado no Google Drive: File not found: naoexiste.");
}

}  // namespace
}  // namespace zelt::teste
