// The Drive client against the local Google: token refresh before use and after a 401, the mapping
// of every failed reply and transport failure, the reading of file resources, and the access token
// kept away from any address that is not Google's.
#include <curl/curl.h>

#include <cerrno>

#include "apoio/contas_apoio.hpp"
#include "nuvem/texto_local.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {
namespace {

using ClienteDrive = ComGoogle;

// Returns the request's authorization header, or an empty string when it has none, so a request
// sent without a token fails the comparisons below instead of throwing.
std::string bearer_de(const PedidoFalso& p) { return p.cabecalho("authorization").value_or(""); }

TEST_F(ClienteDrive, RenovaQuandoExpiraEmAteUmMinuto) {
  // The token is refreshed when it expires within 60 seconds or has already expired: 60 refreshes,
  // 61 does not, and -10 (expired ten seconds ago) refreshes.
  for (int folga : {60, 61, -10}) {
    SCOPED_TRACE(folga);
    auto drive = conectar();
    ASSERT_TRUE(drive);
    // The client's tokens as stored, expiring `folga` seconds from the client's clock.
    Tokens t = drive->tokens();
    // The expiry is measured against the test clock `relogio`, not the wall clock, so the 60/61
    // boundary is exact.
    t.expira = static_cast<std::int64_t>(relogio.load()) + folga;
    // A fresh client is built from the connected client's config, under the account name
    // "google-teste". This is why a refresh below is written to that keyring item.
    ClienteGoogle c(drive->config(), "google-teste", cliente_http_google(camada, http_de_teste()), t, acesso());
    // Clearing the log first means the /token count and the front/back requests come only from the
    // `dados_conta` call below.
    google.limpar_pedidos();
    ASSERT_TRUE(c.dados_conta());
    // Worked case: folga 60 gives renovou true, so exactly one /token request and a changed access
    // token; folga 61 gives zero requests and the same token.
    bool renovou = folga <= 60;
    EXPECT_EQ(google.contar("/token"), renovou ? 1u : 0u);
    EXPECT_EQ(c.tokens().acesso != t.acesso, renovou);
    // The last request is the about call. Its bearer must be the token the client holds after the
    // call: the new one when refreshed, the stored one otherwise.
    auto about = google.pedidos().back();
    EXPECT_EQ(bearer_de(about), "Bearer " + c.tokens().acesso);
    if (renovou) {
      // The refresh grant as sent, and the new tokens in the account's keyring item.
      auto refresh = google.pedidos().front();
      EXPECT_EQ(refresh.corpo, formulario({{"client_id", google.cliente_id},
                                           {"client_secret", google.cliente_segredo},
                                           {"refresh_token", t.renovacao},
                                           {"grant_type", "refresh_token"}}));
      EXPECT_EQ(chaveiro.ler(kServicoNuvem, "google-teste").valor(), tokens_para_json(c.tokens()));
      // The refresh token and scope carry over from the stored tokens, and the new expiry is the
      // test clock plus 3600 seconds.
      EXPECT_EQ(c.tokens().renovacao, t.renovacao);
      EXPECT_EQ(c.tokens().escopo, t.escopo);
      EXPECT_EQ(c.tokens().expira, static_cast<std::int64_t>(relogio.load()) + 3600);
    }
    (void)chaveiro.apagar(kServicoNuvem, "google-teste");
  }
}

// After the stored access is invalidated, exactly three requests go out: about with the old token,
// one refresh, then about again with the new token. There is a single retry, and the new tokens
// reach the keyring.
TEST_F(ClienteDrive, UmaNovaTentativaDepoisDe401) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::string antigo = drive->tokens().acesso;
  google.invalidar_acessos();
  google.limpar_pedidos();
  auto d = drive->dados_conta();
  ASSERT_TRUE(d) << d.erro().texto;
  auto p = google.pedidos();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].caminho, "/drive/v3/about");
  EXPECT_EQ(bearer_de(p[0]), "Bearer " + antigo);
  EXPECT_EQ(p[1].caminho, "/token");
  EXPECT_EQ(p[2].caminho, "/drive/v3/about");
  EXPECT_EQ(bearer_de(p[2]), "Bearer " + drive->tokens().acesso);
  EXPECT_NE(drive->tokens().acesso, antigo);
  EXPECT_EQ(chaveiro.ler(kServicoNuvem, "google-teste").valor(), tokens_para_json(drive->tokens()));
}

TEST_F(ClienteDrive, SemContaNadaVaiParaOChaveiro) {
  // Connected with an empty account name: the refresh after the 401 still lets the call succeed,
  // but `gravacoes` stays at zero, so nothing is persisted.
  auto drive = conectar(false, "");
  ASSERT_TRUE(drive);
  google.invalidar_acessos();
  ASSERT_TRUE(drive->dados_conta());
  EXPECT_EQ(chaveiro.gravacoes, 0);
}

// When the retry after a 401 also fails, its reply decides the error. A second 401 becomes an
// authorization error, and a quota 403 becomes a definitive error.
TEST_F(ClienteDrive, SegundaTentativa) {
  const std::string sem_espaco =
      R"({"error":{"code":403,"message":"The user's Drive storage quota has been exceeded.","errors":[{"reason":"storageQuotaExceeded"}]}})";
  struct Caso {
    const char* nome;
    std::vector<RespostaFalsa> respostas;  // the replies to the two attempts
    ErroNuvem erro;
  };
  std::vector<Caso> casos = {
      {"401 duas vezes", {resposta_falsa(401, "{}"), resposta_falsa(401, "{}")}, ErroNuvem::autorizacao("o Google recusou o acesso")},
      {"401 e depois sem espaço", {resposta_falsa(401, "{}"), resposta_falsa(403, sem_espaco)},
       ErroNuvem::definitivo("O Google Drive está sem espaço.")},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto drive = conectar();
    ASSERT_TRUE(drive);
    std::string antigo = drive->tokens().acesso;
    // One reply is queued per attempt, consumed in order by the first call and by the retry.
    for (const RespostaFalsa& r : c.respostas) google.programar("/drive/v3/about", r);
    auto d = drive->dados_conta();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.erro(), c.erro);
    // The refreshed tokens are kept.
    EXPECT_NE(drive->tokens().acesso, antigo);
    EXPECT_EQ(chaveiro.ler(kServicoNuvem, "google-teste").valor(), tokens_para_json(drive->tokens()));
  }
}

// Each case programs the token endpoint's reply to one refresh. invalid_grant has its own text,
// and other 4xx replies name the `error` field when there is one. 5xx and 599 become temporary
// errors with the status, and a 200 without access_token, or one that is not JSON, is an
// authorization error.
TEST_F(ClienteDrive, RenovacaoRecusadaOuIncompleta) {
  struct Caso {
    const char* nome;
    RespostaFalsa resposta;  // the token endpoint's reply to the refresh
    std::optional<ErroNuvem> erro;
    std::string escopo_final;
  };
  std::vector<Caso> casos = {
      {"invalid_grant", resposta_falsa(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"),
       ErroNuvem::autorizacao("a autorização foi revogada ou expirou"), ""},
      {"cliente recusado", resposta_falsa(401, R"({"error":"invalid_client"})"), ErroNuvem::autorizacao("o Google recusou a renovação do acesso: invalid_client"), ""},
      {"400 sem corpo", resposta_falsa(400, ""), ErroNuvem::autorizacao("o Google recusou a renovação do acesso"), ""},
      {"503", resposta_falsa(503, "<html>"), ErroNuvem::temporario("o Google não respondeu ao pedido de acesso (HTTP 503)"), ""},
      {"599", resposta_falsa(599, ""), ErroNuvem::temporario("o Google não respondeu ao pedido de acesso (HTTP 599)"), ""},
      {"sem token", resposta_falsa(200, R"({"expires_in":3600})"), ErroNuvem::autorizacao("renovação sem token"), ""},
      {"não é JSON", resposta_falsa(200, "ok"), ErroNuvem::autorizacao("renovação sem token"), ""},
      {"sem escopo mantém o antigo", resposta_falsa(200, R"({"access_token":"ya29.novo","expires_in":3600})"), std::nullopt,
       std::string(kEscopoArquivos)},
      {"escopo novo", resposta_falsa(200, R"({"access_token":"ya29.novo","scope":"s2"})"), std::nullopt, "s2"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    auto drive = conectar();
    ASSERT_TRUE(drive);
    google.programar("/token", c.resposta);
    // On success `renovar_tokens` yields the new access token itself, checked against "ya29.novo"
    // below.
    auto r = drive->renovar_tokens();
    if (c.erro) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.erro(), *c.erro);
      // A failed refresh has no token or scope to check, so the loop moves on.
      continue;
    }
    ASSERT_TRUE(r) << r.erro().texto;
    EXPECT_EQ(*r, "ya29.novo");
    // A reply without "scope" keeps the previous scope (kEscopoArquivos here), while "s2" replaces
    // it.
    EXPECT_EQ(drive->tokens().escopo, c.escopo_final);
  }
}

// Every failed Drive reply, as the user reads it.
TEST_F(ClienteDrive, MapeamentoDeErros) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  // Builds a Drive-style error body carrying one code, one message and a single reason, the field
  // the mapping reads first.
  auto erro = [](int codigo, const std::string& motivo, const std::string& mensagem) {
    return json{{"error", {{"code", codigo}, {"message", mensagem}, {"errors", json::array({{{"reason", motivo}}})}}}}.dump();
  };
  struct Caso {
    int status;
    std::string corpo;
    ErroNuvem esperado;
    // `texto_erro_nuvem` puts "Serviço ocupado: " before temporary errors and leaves the
    // definitive ones here as they are.
    std::string texto;  // texto_erro_nuvem
  };
  // By reason: fileNotDownloadable and storageQuotaExceeded are definitive, while both rate-limit
  // reasons are temporary with the status. Any other 403 is a permission error carrying Google's
  // message, empty when the body has none. Other statuses become "Google Drive (status): message".
  std::vector<Caso> casos = {
      {403, erro(403, "fileNotDownloadable", "x"),
       ErroNuvem::definitivo("Documento do Google (Docs, Planilhas…): exportação ainda não suportada."),
       "Documento do Google (Docs, Planilhas…): exportação ainda não suportada."},
      {403, erro(403, "storageQuotaExceeded", "x"), ErroNuvem::definitivo("O Google Drive está sem espaço."),
       "O Google Drive está sem espaço."},
      {403, erro(403, "rateLimitExceeded", "x"), ErroNuvem::temporario("limite de uso do Google (403)"),
       "Serviço ocupado: limite de uso do Google (403)"},
      {403, erro(403, "userRateLimitExceeded", "x"), ErroNuvem::temporario("limite de uso do Google (403)"),
       "Serviço ocupado: limite de uso do Google (403)"},
      {403, erro(403, "insufficientFilePermissions", "Sem acesso ao item"),
       ErroNuvem::definitivo("Sem permissão no Google Drive: Sem acesso ao item"), "Sem permissão no Google Drive: Sem acesso ao item"},
      {403, "", ErroNuvem::definitivo("Sem permissão no Google Drive: "), "Sem permissão no Google Drive: "},
      {404, erro(404, "notFound", "File not found: x."), ErroNuvem::definitivo("Não encontrado no Google Drive: File not found: x."),
       "Não encontrado no Google Drive: File not found: x."},
      {429, "", ErroNuvem::temporario("limite de uso do Google (429)"), "Serviço ocupado: limite de uso do Google (429)"},
      {500, "<html>", ErroNuvem::temporario("erro do Google (500)"), "Serviço ocupado: erro do Google (500)"},
      {503, erro(503, "backendError", "x"), ErroNuvem::temporario("erro do Google (503)"), "Serviço ocupado: erro do Google (503)"},
      {409, erro(409, "conflict", "Já existe"), ErroNuvem::definitivo("Google Drive (409): Já existe"), "Google Drive (409): Já existe"},
      {400, "[]", ErroNuvem::definitivo("Google Drive (400): "), "Google Drive (400): "},
      {302, "", ErroNuvem::definitivo("Google Drive (302): "), "Google Drive (302): "},
      // The reader's own (English) words stay in the log.
      {200, "não é JSON", ErroNuvem::temporario("resposta ilegível do Google Drive"),
       "Serviço ocupado: resposta ilegível do Google Drive"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
    // Each iteration queues one reply on the file-resource path that `consultar_item("abc")`
    // requests.
    google.programar("/drive/v3/files/", resposta_falsa(c.status, c.corpo));
    auto r = drive->consultar_item("abc");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), c.esperado);
    EXPECT_EQ(texto_erro_nuvem(r.erro()), c.texto);
  }
  // The other kinds have their own prefixes: autorizacao asks to reconnect, conexao says there is
  // no connection, and disco puts the disk's name between «».
  EXPECT_EQ(texto_erro_nuvem(ErroNuvem::autorizacao("x")), "Reconecte a conta: x");
  EXPECT_EQ(texto_erro_nuvem(ErroNuvem::conexao("tempo esgotado")), "Sem conexão: tempo esgotado");
  EXPECT_EQ(texto_erro_nuvem(ErroNuvem::disco("Cartão A")), "Aguardando o disco «Cartão A» ser conectado");
}

TEST_F(ClienteDrive, FalhasDeTransporte) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  Tokens t = drive->tokens();
  // Nothing listening.
  {
    PortaFechada fechada;
    ConfigOAuth c = drive->config();
    // The API address points at a port with nothing listening, so the failure is mapped to the
    // no-connection text.
    c.url_api = fechada.url();
    ClienteGoogle outro(c, "", cliente_http_google(camada, http_de_teste()), t, acesso());
    auto r = outro.dados_conta();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), ErroNuvem::conexao("sem conexão com o servidor"));
  }
  // A reply that never comes within the request's limit.
  {
    OpcoesHttpGoogle h = http_de_teste();
    // The request limit is set to 300 ms while the reply is delayed 5 s. The options go both to
    // the HTTP client and to the access the client is given.
    h.pedido_ms = 300;
    AcessoGoogle a = acesso();
    a.http = h;
    ClienteGoogle lento(drive->config(), "", cliente_http_google(camada, h), t, a);
    RespostaFalsa r = resposta_falsa(200, "{}");
    r.atraso = std::chrono::seconds(5);
    google.programar("/drive/v3/about", r);
    auto d = lento.dados_conta();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.erro(), ErroNuvem::conexao("tempo esgotado"));
  }
  // A connection dropped before any reply (on a new connection: libcurl sends a request again
  // once when a reused connection died before replying).
  {
    RespostaFalsa r;
    r.derrubar = true;
    google.programar("/drive/v3/about", r);
    ClienteGoogle novo(drive->config(), "", cliente_http_google(camada, http_de_teste()), t, acesso());
    auto d = novo.dados_conta();
    ASSERT_FALSE(d);
    // Only the kind is fixed here; the text just has to be present.
    EXPECT_EQ(d.erro().tipo, ErroNuvem::Tipo::conexao);
    EXPECT_FALSE(d.erro().texto.empty());
  }
  // A token endpoint that cannot be reached: the refresh's failure is the request's.
  {
    PortaFechada fechada;
    ConfigOAuth c = drive->config();
    c.url_token = fechada.url() + "/token";
    Tokens velho = t;
    // An expiry of 0 forces a refresh before the about call. With the token address closed, that
    // refresh's connection error is what `dados_conta` returns.
    velho.expira = 0;
    ClienteGoogle outro(c, "", cliente_http_google(camada, http_de_teste()), velho, acesso());
    auto r = outro.dados_conta();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), ErroNuvem::conexao("sem conexão com o servidor"));
  }
}

// The access token goes only to Google: an upload session on another address is refused unsent.
TEST_F(ClienteDrive, TokenSoParaOGoogle) {
  auto drive = conectar();
  ASSERT_TRUE(drive);
  std::vector<PedidoFalso> recebidos;
  std::mutex mu;
  // This second server records every request it receives and answers 308. The mutex guards the
  // vector because the handler runs on the server's thread.
  ServidorHttp outro([&](const PedidoFalso& p) {
    std::lock_guard lk(mu);
    recebidos.push_back(p);
    return resposta_falsa(308);
  });
  const std::string kRecusa = "Endereço fora do Google recusado: o acesso à conta só vai para o Google.";
  // The local Google's port is taken after the last colon. The addresses that follow reuse it
  // under another host form (localhost, a user part) alongside a look-alike domain, another scheme
  // and a non-address, and all of them are refused.
  std::string porta_google = google.url().substr(google.url().rfind(':') + 1);
  for (const std::string& sessao : std::vector<std::string>{outro.url() + "/upload/drive/v3/files?upload_id=x", "http://localhost:" + porta_google + "/upload?upload_id=x",
        "http://ana@127.0.0.1:" + porta_google + "/upload?upload_id=x", "https://www.googleapis.com.exemplo.com/upload",
        std::string("ftp://127.0.0.1/x"), std::string("não é endereço")}) {
    SCOPED_TRACE(sessao);
    std::vector<std::uint8_t> bytes(10, 'a');
    // Both sending a piece and querying an upload session give the same definitive refusal for
    // every listed address.
    auto r = drive->enviar_pedaco(sessao, 0, bytes, 10);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro(), ErroNuvem::definitivo(kRecusa));
    auto q = drive->consultar_envio(sessao, 10);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.erro(), ErroNuvem::definitivo(kRecusa));
  }
  // Google itself naming a session elsewhere.
  google.programar("/upload/drive/v3/files", resposta_falsa(200, "", {{"Location", outro.url() + "/upload?upload_id=y"}}));
  auto s = drive->iniciar_envio("root", "a.bin", 10);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.erro(), ErroNuvem::definitivo(kRecusa));
  // The server is stopped before `recebidos` is read. An empty vector then shows no request, token
  // or not, ever reached it.
  outro.parar();
  EXPECT_TRUE(recebidos.empty());
}

// A shortcut takes its target's id, and `pasta` follows targetMimeType, while the name and
// shortcut type stay. Checksums are lowercased ("AbCdEF12" to "abcdef12"). Missing capabilities
// leave `pode_adicionar` and `pode_baixar` true, and Google-native types set `nativo`.
TEST(ItemDeJson, RecursosDoDrive) {
  struct Caso {
    const char* nome;
    const char* recurso;
    Item esperado;
  };
  // Identity wrapper so each case can use designated initializers, naming only its fields while
  // the rest keep Item's defaults.
  auto item = [](Item i) { return i; };
  std::vector<Caso> casos = {
      {"arquivo", R"({"id":"f1","name":"a.jpg","mimeType":"image/jpeg","size":"1234","modifiedTime":"2024-01-02T03:04:05.000Z",
                     "md5Checksum":"ABC","sha256Checksum":"AbCdEF12","driveId":"d1",
                     "capabilities":{"canAddChildren":false,"canDownload":true}})",
       item({.id = "f1", .nome = "a.jpg", .pasta = false, .tamanho = 1234, .modificado = "2024-01-02T03:04:05.000Z",
             .tipo = "image/jpeg", .sha256 = "abcdef12", .md5 = "abc", .unidade = "d1", .pode_adicionar = false,
             .pode_baixar = true, .nativo = false, .atalho = false})},
      {"pasta sem capacidades", R"({"id":"p1","name":"Casamentos","mimeType":"application/vnd.google-apps.folder"})",
       item({.id = "p1", .nome = "Casamentos", .pasta = true, .tipo = "application/vnd.google-apps.folder",
             .pode_adicionar = true, .pode_baixar = true})},
      {"atalho para pasta", R"({"id":"s1","name":"Atalho","mimeType":"application/vnd.google-apps.shortcut",
                               "shortcutDetails":{"targetId":"p9","targetMimeType":"application/vnd.google-apps.folder"}})",
       item({.id = "p9", .nome = "Atalho", .pasta = true, .tipo = "application/vnd.google-apps.shortcut", .pode_adicionar = true,
             .pode_baixar = true, .atalho = true})},
      {"atalho sem alvo", R"({"id":"s2","mimeType":"application/vnd.google-apps.shortcut","shortcutDetails":{"targetMimeType":"image/png"}})",
       item({.id = "s2", .tipo = "application/vnd.google-apps.shortcut", .pode_baixar = true, .atalho = true})},
      {"documento do Google", R"({"id":"g1","name":"Contrato","mimeType":"application/vnd.google-apps.document",
                                 "capabilities":{"canDownload":false}})",
       item({.id = "g1", .nome = "Contrato", .tipo = "application/vnd.google-apps.document", .pode_baixar = false, .nativo = true})},
      {"tipos errados contam como ausentes", R"({"id":7,"name":null,"mimeType":3,"size":1234,"modifiedTime":5,"md5Checksum":[],
                                               "capabilities":{"canAddChildren":"sim","canDownload":0}})",
       item({.pode_baixar = true})},
      {"somas e data vazias contam como ausentes", R"({"id":"f2","size":"5","modifiedTime":"","md5Checksum":"",
                                                     "sha256Checksum":""})",
       item({.id = "f2", .tamanho = 5, .pode_baixar = true})},
      {"nada", R"({})", item({.pode_baixar = true})},
      {"não é objeto", R"([1])", item({.pode_baixar = true})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(item_de_json(json::parse(c.recurso)), c.esperado);
  }
  // Sizes: digits with an optional "+", within 64 bits.
  for (auto [texto, esperado] : std::vector<std::pair<const char*, std::optional<std::uint64_t>>>{
           {"0", 0}, {"+42", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
           {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt}, {"1e3", std::nullopt}}) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(item_de_json(json{{"size", texto}}).tamanho, esperado);
  }
}

TEST(DriveTextos, EscapesEIds) {
  EXPECT_EQ(escapar_consulta("O'Brien"), "O\\'Brien");
  EXPECT_EQ(escapar_consulta("a\\b"), "a\\\\b");
  EXPECT_EQ(escapar_consulta("\\'"), "\\\\\\'");
  EXPECT_EQ(codificar_caminho("1AbC-_x"), "1AbC-_x");
  // Everything except letters, digits, "-" and "_" is percent-encoded byte by byte, so "/" becomes
  // %2F and UTF-8 "ç" becomes %C3%A7.
  EXPECT_EQ(codificar_caminho("../a b/ç?#"), "..%2Fa%20b%2F%C3%A7%3F%23");
  for (const char* bom : {"root", "1a2B-_x", "0AEsNfWvAbCdUk9PVA"}) EXPECT_TRUE(id_drive_valido(bom)) << bom;
  // Slashes, spaces, "~", quotes, "%" and a 257-character id are refused.
  for (std::string ruim : {std::string(""), std::string("a/b"), std::string("a b"), std::string("~compartilhados"),
                           std::string("a'b"), std::string("..%2F"), std::string(257, 'a')})
    EXPECT_FALSE(id_drive_valido(ruim)) << ruim;
  // Full access needs the whole-Drive scope among the space-separated scopes. The drive.file and
  // drive.readonly scopes and an empty scope do not count.
  EXPECT_TRUE(acesso_completo("openid https://www.googleapis.com/auth/drive email"));
  EXPECT_FALSE(acesso_completo("https://www.googleapis.com/auth/drive.file"));
  EXPECT_FALSE(acesso_completo("https://www.googleapis.com/auth/drive.readonly"));
  EXPECT_FALSE(acesso_completo(""));
}

// What the queue and the pages read of a failure of the system or of a library is Portuguese; the
// original words go to the log.
TEST(DriveTextos, FalhasDoSistemaEmPortugues) {
  const std::pair<int, const char*> rede[] = {
      {CURLE_PARTIAL_FILE, "a conexão caiu no meio da transferência"},
      {CURLE_OPERATION_TIMEDOUT, "tempo esgotado"},
      {CURLE_COULDNT_CONNECT, "sem conexão com o servidor"},
      {CURLE_GOT_NOTHING, "o servidor fechou a conexão sem responder"},
      {CURLE_RECV_ERROR, "falha ao receber dados do servidor"},
      {CURLE_SEND_ERROR, "falha ao enviar dados ao servidor"},
      {CURLE_PEER_FAILED_VERIFICATION, "falha na conexão segura com o servidor"},
      {CURLE_ABORTED_BY_CALLBACK, "transferência interrompida"},
      {CURLE_UNSUPPORTED_PROTOCOL, "falha de rede (código 1)"},
  };
  for (auto [codigo, texto] : rede) EXPECT_EQ(falha_de_rede(codigo), ErroNuvem::conexao(texto)) << codigo;
  const std::pair<int, const char*> sistema[] = {
      {ENAMETOOLONG, "nome longo demais para este disco"},
      {ENOSPC, "sem espaço no disco"},
      {EACCES, "sem permissão"},
      {ENOENT, "arquivo ou pasta não encontrado"},
      {EIO, "erro de leitura ou gravação no disco"},
      {ENOTDIR, "um nome do caminho não é uma pasta"},
      {EROFS, "o disco só permite leitura"},
      {EHWPOISON, "erro do sistema (código 133)"},
  };
  for (auto [numero, texto] : sistema) EXPECT_EQ(texto_local(erro_do_sistema(numero)), texto) << numero;
  // An error whose number is 0 keeps its own text.
  EXPECT_EQ(texto_local(ErroEs{0, "texto próprio"}), "texto próprio");
}

TEST(DriveTextos, RetryAfter) {
  const std::uint64_t agora = 1'800'000'000;  // Fri, 15 Jan 2027 08:00:00 GMT
  struct Caso {
    const char* valor;
    std::optional<std::int64_t> segundos;
  } casos[] = {
      {"120", 120}, {" 7 ", 7}, {"0", 0}, {"Fri, 15 Jan 2027 08:03:20 GMT", 200}, {"Fri, 15 Jan 2027 07:00:00 GMT", 0},
      {"", std::nullopt}, {"-5", std::nullopt}, {"amanhã", std::nullopt}, {"99999999999999999999999", INT64_MAX},
  };
  for (const Caso& c : casos) EXPECT_EQ(segundos_de_retry_after(c.valor, agora), c.segundos) << c.valor;
}

}  // namespace
}  // namespace zelt::teste
