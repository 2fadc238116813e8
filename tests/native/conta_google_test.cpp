// Google sign-in end to end: the command through the dispatcher, the local Google with the test
// browser, and the local account service checking the identity token and its nonce. Also the
// service's own checks of identity tokens, and how a Google identity meets existing accounts.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "apoio/contas_apoio.hpp"
#include "apoio/es_falhas.hpp"
#include "app/preparar.hpp"
#include "conta/ativo.hpp"
#include "comandos/tabela.hpp"
#include "comum/sha256.hpp"
#include "conta/pkce.hpp"
#include "nuvem/entrada_google.hpp"
#include "nuvem_apoio.hpp"

namespace zelt::teste {
namespace {

// The program's command table over a test account that talks to the local account service, which
// trusts the local Google; a base folder with the local Google's client file.
struct CenarioGoogle {
  GoogleLocal google;
  NavegadorDeTeste navegador;
  PastaTemp pasta;
  PastaTemp base;
  std::unique_ptr<ServicoDeTeste> servico;
  std::unique_ptr<ContaDeTeste> c;
  std::unique_ptr<AmbienteDeTeste> ambiente;  // the process's environment, over the seam given
  std::unique_ptr<ShellSemTela> shell;

  contas_local::OpcoesGoogle opcoes_do_servico() {
    contas_local::OpcoesGoogle g;
    g.cliente_id = google.cliente_id;
    g.emissores = {google.url()};
    g.url_chaves = google.url_chaves();
    g.http = http_de_teste();
    return g;
  }

  explicit CenarioGoogle(std::shared_ptr<Es> es = es_do_sistema()) {
    ambiente = std::make_unique<AmbienteDeTeste>(std::move(es));
    servico = std::make_unique<ServicoDeTeste>(pasta.caminho(), opcoes_do_servico());
    AcessoGoogle a;
    a.es = &ambiente->ambiente.es();
    a.enderecos = google.enderecos();
    a.http = http_de_teste();
    a.abrir_navegador = navegador.abridor();
    c = std::make_unique<ContaDeTeste>(servico->config(), 5000, a);
    escrever_arquivo(base / "google-oauth.json", google.google_oauth_json());
    auto estado = std::make_shared<EstadoApp>(ambiente->servicos());
    estado->pasta_base = base.str();
    estado->conta = c->conta;
    estado->servicos.google = c->google;
    shell = std::make_unique<ShellSemTela>(tabela_de_comandos(), estado);
  }

  Resposta chamar(const std::string& nome, json args = json::object()) { return shell->chamar("nova", nome, std::move(args)); }

  std::optional<contas_local::PedidoRecebido> pedido_do_id_token() {
    for (auto& p : servico->pedidos())
      if (p.alvo == "/auth/v1/token?grant_type=id_token") return p;
    return std::nullopt;
  }
  std::optional<std::string> tokens_no_chaveiro() {
    return c->chaveiro.ler(kServicoNuvem, "google-" + google.conta().permissao).valor();
  }
  std::filesystem::path arquivo_de_login() const { return base / "google-do-login.json"; }
};

struct EntradaGoogle : testing::Test, CenarioGoogle {};

// The file seam given at the top, in the process's environment, is the one the files of the base
// folder go through: the Google sign-in file, and the active-studio record the setup step reads and
// leaving the account removes. A fault injected there reaches them.
TEST(AmbienteDoProcesso, SeamDadoNoTopoChegaAoLoginGoogleEAoEstudioAtivo) {
  auto es = std::make_shared<EsComFalhas>();
  CenarioGoogle t(es);
  es->falhar({OpEs::renomear, "google-do-login.json", 1, EIO});
  CapturaStderr cap;
  Resposta r = t.chamar("conta_google");
  std::string linhas = cap.terminar();
  ASSERT_TRUE(r.ok) << r.valor.dump();  // the sign-in itself stands
  EXPECT_EQ(es->chamadas(OpEs::abrir, "google-do-login.json"), 1);
  EXPECT_FALSE(std::filesystem::exists(t.arquivo_de_login()));
  EXPECT_NE(linhas.find("[conta] a conta do Google Drive não foi entregue (google-do-login.json): "), std::string::npos)
      << linhas;

  // The setup step, given the same environment, reads the active studio through it: a record it
  // cannot read is no active studio, and none is opened.
  PastaTemp xdg;
  const char* antes = std::getenv("XDG_DATA_HOME");
  const std::string xdg_antes = antes ? antes : "";
  setenv("XDG_DATA_HOME", xdg.str().c_str(), 1);
  const std::filesystem::path base = xdg.caminho() / "com.dideravarove.zuduvaz" / "homologacao";
  std::filesystem::create_directories(base);
  const Ativo ativo{"0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", "Sol", "", "", "", "", ""};
  ASSERT_TRUE(gravar_workspace_ativo(*es_do_sistema(), base.string(), ativo));
  ASSERT_TRUE(t.c->chaveiro_com_cache.gravar(servico_da_conta(), "sessao",
                                             texto_do_guardado(Guardado{"r", {"u", "a@b", std::nullopt, true}, 1})));
  int aberturas = 0;
  auto preparar = [&] {
    DependenciasPreparo deps(t.ambiente->servicos());
    deps.chaveiro = &t.c->chaveiro_com_cache;
    deps.abrir_estudio = [&](const std::string&, const Ativo&) {
      ++aberturas;
      return AberturaEstudio{};
    };
    ShellSemTela janelas(tabela_de_comandos());  // window "nova" opens anew each time
    CapturaStderr silencio;
    EXPECT_TRUE(preparar_app(FlagsDeBuild{}, janelas, deps, [](std::shared_ptr<EstadoApp>) {}));
  };
  preparar();
  EXPECT_EQ(aberturas, 1);
  EXPECT_EQ(es->chamadas(OpEs::abrir, "workspace-ativo.json"), 1);
  es->falhar({OpEs::abrir, "workspace-ativo.json", 1, EIO});
  preparar();
  EXPECT_EQ(aberturas, 1);

  // Leaving the account removes the record through the same seam.
  t.shell->despachante().estado()->pasta_base = base.string();
  ASSERT_TRUE(t.chamar("conta_sair").ok);
  EXPECT_EQ(es->chamadas(OpEs::remover, "workspace-ativo.json"), 1);
  EXPECT_FALSE(std::filesystem::exists(base / "workspace-ativo.json"));
  if (antes) setenv("XDG_DATA_HOME", xdg_antes.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST_F(EntradaGoogle, EntraEEntregaAContaDoDrive) {
  Resposta r = chamar("conta_google");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  ASSERT_EQ(r.valor.size(), 1u);
  EXPECT_EQ(r.valor["usuario"]["email"], "ana.souza@exemplo.com");
  EXPECT_EQ(r.valor["usuario"]["nome"], "Ana Souza");
  EXPECT_EQ(r.valor["usuario"]["confirmado"], true);

  // Google was asked for identity and Drive at once, with the hashed nonce.
  std::string url = navegador.abertos().at(0);
  EXPECT_EQ(parametro_de(url, "scope"), "openid email profile " + std::string(kEscopoArquivos));
  EXPECT_EQ(parametro_de(url, "prompt"), "consent select_account");
  std::string resumo = parametro_de(url, "nonce").value_or("");
  EXPECT_TRUE(std::regex_match(resumo, std::regex("[0-9a-f]{64}"))) << resumo;
  EXPECT_TRUE(url.ends_with("&nonce=" + resumo));

  // The backend got the identity token with the plain nonce.
  auto p = pedido_do_id_token();
  ASSERT_TRUE(p);
  json corpo = json::parse(p->corpo);
  EXPECT_TRUE(std::regex_match(p->corpo, std::regex(R"(\{"id_token":"[A-Za-z0-9_.-]+","nonce":"[0-9a-f]{48}","provider":"google"\})")))
      << p->corpo;
  std::string simples = corpo["nonce"];
  EXPECT_TRUE(std::regex_match(simples, std::regex("[0-9a-f]{48}"))) << simples;
  EXPECT_EQ(hex_minusculo(sha256(simples)), resumo);

  // The Drive tokens in the keyring, the session stored, the account handed over.
  auto t = tokens_no_chaveiro();
  ASSERT_TRUE(t);
  auto tokens = tokens_de_json(*t);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens_para_json(*tokens), *t);
  EXPECT_EQ(tokens->escopo, "openid email profile " + std::string(kEscopoArquivos));
  EXPECT_TRUE(c->item());
  EXPECT_EQ(ler_arquivo(arquivo_de_login()),
            R"({"email":"ana.souza@exemplo.com","foto_url":"https://fotos.exemplo.com/ana.jpg","id":"google-03141592653589793238","nome":"Ana Souza","provedor":"google_drive"})");

  // The Google picture became the profile photo.
  Resposta perfil = chamar("conta_perfil");
  ASSERT_TRUE(perfil.ok);
  EXPECT_EQ(perfil.valor["foto"], "https://fotos.exemplo.com/ana.jpg");
  EXPECT_EQ(perfil.valor["nome"], "Ana Souza");

  // The same Google account again: the same studio account, and a photo chosen since is kept.
  std::string id = r.valor["usuario"]["id"];
  ASSERT_TRUE(chamar("conta_foto", {{"foto", "https://fotos.exemplo.com/escolhida.png"}}).ok);
  servico->limpar_pedidos();
  Resposta de_novo = chamar("conta_google");
  ASSERT_TRUE(de_novo.ok) << de_novo.valor.dump();
  EXPECT_EQ(de_novo.valor["usuario"]["id"], id);
  EXPECT_EQ(chamar("conta_perfil").valor["foto"], "https://fotos.exemplo.com/escolhida.png");
  EXPECT_EQ(servico->contar("/rest/v1/perfis"), 2u);  // read by the sign-in, read by the check above; never written
}

TEST_F(EntradaGoogle, ContaSemFotoNaoMexeNoPerfil) {
  ContaGoogleFalsa sem_foto;
  sem_foto.foto.reset();
  google.usar_conta(sem_foto);
  Resposta r = chamar("conta_google");
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_EQ(servico->contar("/rest/v1/perfis"), 0u);
  EXPECT_EQ(ler_arquivo(arquivo_de_login()),
            R"({"email":"ana.souza@exemplo.com","foto_url":null,"id":"google-03141592653589793238","nome":"Ana Souza","provedor":"google_drive"})");
}

TEST_F(EntradaGoogle, PastaBaseSemEscritaAindaEntra) {
  // The hand-over file's name is taken by a folder that cannot be replaced.
  std::filesystem::create_directories(arquivo_de_login() / "ocupado");
  CapturaStderr erros;
  Resposta r = chamar("conta_google");
  std::string linhas = erros.terminar();
  ASSERT_TRUE(r.ok) << r.valor.dump();
  EXPECT_TRUE(c->item());
  EXPECT_TRUE(std::filesystem::is_directory(arquivo_de_login()));
  EXPECT_NE(linhas.find("[conta] a conta do Google Drive não foi entregue"), std::string::npos) << linhas;
  EXPECT_EQ(linhas.find("ya29."), std::string::npos);
}

TEST_F(EntradaGoogle, Falhas) {
  struct Caso {
    const char* nome;
    std::function<void(CenarioGoogle&)> preparar;
    std::string codigo, mensagem;
    bool tokens_guardados = false;  // the Drive tokens reached the keyring before the failure
  };
  std::vector<Caso> casos = {
      {"consentimento recusado", [](CenarioGoogle& t) { t.google.consentir({.aceitar = false}); }, "cancelado",
       "Autorização recusada no Google."},
      {"sem token de identidade", [](CenarioGoogle& t) { t.google.consentir({.sem_id_token = true}); }, "cancelado",
       "O Google não devolveu a identificação da conta. Tente de novo."},
      {"google-oauth.json ruim", [](CenarioGoogle& t) { escrever_arquivo(t.base / "google-oauth.json", "{"); }, "cancelado",
       "O arquivo google-oauth.json não é um JSON válido."},
      {"identidade do Drive ilegível", [](CenarioGoogle& t) { t.google.programar("/drive/v3/about", resposta_falsa(503, "")); },
       "cancelado", "Serviço ocupado: erro do Google (503)"},
      {"cofre recusa", [](CenarioGoogle& t) { t.c->chaveiro.falha = "trancado"; }, "cancelado",
       "Não foi possível guardar a credencial no cofre do sistema: trancado"},
      {"nonce trocado", [](CenarioGoogle& t) { t.google.consentir({.nonce = std::string(64, 'a')}); }, "credenciais",
       "E-mail ou senha incorretos.", true},
      {"e-mail não verificado",
       [](CenarioGoogle& t) {
         ContaGoogleFalsa k;
         k.email_verificado = false;
         t.google.usar_conta(k);
       },
       "email_nao_confirmado", "", true},
      {"serviço sem Google",
       [](CenarioGoogle& t) {
         contas_local::RespostaPronta recusa;
         recusa.status = 400;
         recusa.corpo = R"({"code":400,"error_code":"provider_disabled","msg":"Unsupported provider"})";
         t.servico->programar("/auth/v1/token", recusa);
       },
       "servidor", "", true},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    CenarioGoogle t;
    k.preparar(t);
    Resposta r = t.chamar("conta_google");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.valor["codigo"], k.codigo);
    if (!k.mensagem.empty()) {
      EXPECT_EQ(r.valor["mensagem"], k.mensagem);
    }
    t.c->chaveiro.falha.reset();
    EXPECT_EQ(t.tokens_no_chaveiro().has_value(), k.tokens_guardados);
    EXPECT_FALSE(t.c->item());
    EXPECT_FALSE(std::filesystem::exists(t.arquivo_de_login()));
    EXPECT_FALSE(t.c->conta->sessao_em_memoria());
  }
}

TEST_F(EntradaGoogle, JanelaRecusadaNaoAbreONavegador) {
  Resposta r = shell->chamar("importacao", "conta_google", json::object());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.valor["codigo"], "recusado");
  EXPECT_TRUE(navegador.abertos().empty());
}

// ---------------------------------------------------------------------------------------------
// The local account service and identity tokens.

struct TokenDeIdentidade : EntradaGoogle {
  json claims(const std::string& nonce_simples) {
    std::uint64_t t = google.agora();
    return json{{"iss", google.url()}, {"aud", google.cliente_id}, {"sub", "1234"}, {"email", "Bia@Exemplo.com"},
                {"email_verified", true}, {"name", "Bia"}, {"iat", t}, {"exp", t + 3600},
                {"nonce", hex_minusculo(sha256(nonce_simples))}};
  }
  ResultadoConta<json> entrar(const std::string& id_token, const std::optional<std::string>& nonce) {
    auto cli = cliente_backend(servico->http(), servico->config());
    json corpo{{"id_token", id_token}, {"provider", "google"}};
    if (nonce) corpo["nonce"] = *nonce;
    return requisicao_auth(*cli, "POST", "/token?grant_type=id_token", corpo);
  }
};

TEST_F(TokenDeIdentidade, SoTokensDoEmissorParaEsteCliente) {
  const std::string nonce = "n1";
  auto alterar = [&](auto f) {
    json c = claims(nonce);
    f(c);
    return google.assinar(c);
  };
  std::string bom = alterar([](json&) {});
  auto partes = [](const std::string& tk) {
    std::size_t a = tk.find('.'), b = tk.rfind('.');
    return std::tuple{tk.substr(0, a), tk.substr(a + 1, b - a - 1), tk.substr(b + 1)};
  };
  auto [cab, corpo, assinatura] = partes(bom);
  std::string outro_corpo = std::get<1>(partes(alterar([](json& c) { c["sub"] = "9999"; })));
  std::string hs256 = base64url(R"({"alg":"HS256","kid":"chave-local-1"})", 37);
  std::string sem_kid = base64url(R"({"alg":"RS256"})", 15);

  struct Caso {
    const char* nome;
    std::string token;
    std::optional<std::string> nonce;
    ErroConta::Tipo erro;
  };
  std::vector<Caso> casos = {
      {"corpo trocado", cab + "." + outro_corpo + "." + assinatura, nonce, ErroConta::Tipo::credenciais},
      {"sem assinatura", cab + "." + corpo + ".", nonce, ErroConta::Tipo::credenciais},
      {"HS256", hs256 + "." + corpo + "." + assinatura, nonce, ErroConta::Tipo::credenciais},
      {"sem kid", sem_kid + "." + corpo + "." + assinatura, nonce, ErroConta::Tipo::credenciais},
      {"outro cliente", alterar([](json& c) { c["aud"] = "outro.apps.googleusercontent.com"; }), nonce, ErroConta::Tipo::credenciais},
      {"outro emissor", alterar([](json& c) { c["iss"] = "https://accounts.google.com"; }), nonce, ErroConta::Tipo::credenciais},
      {"expirado", alterar([&](json& c) { c["exp"] = google.agora() - 120; }), nonce, ErroConta::Tipo::credenciais},
      {"do futuro", alterar([&](json& c) { c["iat"] = google.agora() + 600; }), nonce, ErroConta::Tipo::credenciais},
      {"nonce diferente", bom, std::string("n2"), ErroConta::Tipo::credenciais},
      {"nonce faltando no pedido", bom, std::nullopt, ErroConta::Tipo::credenciais},
      {"nonce faltando no token", alterar([](json& c) { c.erase("nonce"); }), nonce, ErroConta::Tipo::credenciais},
      {"e-mail não verificado", alterar([](json& c) { c["email_verified"] = false; }), nonce, ErroConta::Tipo::email_nao_confirmado},
      {"sem sub", alterar([](json& c) { c.erase("sub"); }), nonce, ErroConta::Tipo::credenciais},
      {"lixo", "a.b.c", nonce, ErroConta::Tipo::credenciais},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    auto r = entrar(k.token, k.nonce);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erro().tipo, k.erro);
  }
  // The good one, with the audience in a list.
  auto r = entrar(alterar([&](json& c) { c["aud"] = json::array({"x", google.cliente_id}); }), nonce);
  ASSERT_TRUE(r) << r.erro().texto;
  EXPECT_EQ((*r)["user"]["email"], "bia@exemplo.com");
  EXPECT_EQ((*r)["user"]["user_metadata"]["nome"], "Bia");
}

TEST_F(TokenDeIdentidade, ContasExistentes) {
  // A confirmed account with that address: the Google identity joins it, the password still works.
  std::string id = servico->criar_usuario("bia@exemplo.com", "senha-da-bia-1");
  auto r = entrar(google.assinar(claims("n")), "n");
  ASSERT_TRUE(r) << r.erro().texto;
  EXPECT_EQ((*r)["user"]["id"], id);
  auto cli = cliente_backend(servico->http(), servico->config());
  EXPECT_TRUE(requisicao_auth(*cli, "POST", "/token?grant_type=password", json{{"email", "bia@exemplo.com"}, {"password", "senha-da-bia-1"}}));

  // An address someone signed up with and never confirmed: the Google identity takes it over, and
  // the password nobody proved no longer opens it.
  ASSERT_TRUE(requisicao_auth(*cli, "POST", "/signup", json{{"email", "cris@exemplo.com"}, {"password", "senha-de-outro-1"}}));
  json c2 = claims("m");
  c2["sub"] = "5678";
  c2["email"] = "cris@exemplo.com";
  auto tomada = entrar(google.assinar(c2), "m");
  ASSERT_TRUE(tomada) << tomada.erro().texto;
  EXPECT_FALSE((*tomada)["user"]["email_confirmed_at"].is_null());
  auto senha_velha = requisicao_auth(*cli, "POST", "/token?grant_type=password",
                                     json{{"email", "cris@exemplo.com"}, {"password", "senha-de-outro-1"}});
  ASSERT_FALSE(senha_velha);
  EXPECT_EQ(senha_velha.erro().tipo, ErroConta::Tipo::credenciais);

  // Linked by Google's id: a new address at Google still reaches the same account.
  c2["email"] = "cris.nova@exemplo.com";
  auto mesma = entrar(google.assinar(c2), "m");
  ASSERT_TRUE(mesma);
  EXPECT_EQ((*mesma)["user"]["id"], (*tomada)["user"]["id"]);
}

TEST_F(TokenDeIdentidade, DesligadoSemCliente) {
  contas_local::OpcoesGoogle desligado;
  PastaTemp outra;
  ServicoDeTeste s(outra.caminho(), desligado);
  auto cli = cliente_backend(s.http(), s.config());
  auto r = requisicao_auth(*cli, "POST", "/token?grant_type=id_token",
                           json{{"id_token", google.assinar(claims("n"))}, {"nonce", "n"}, {"provider", "google"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erro().tipo, ErroConta::Tipo::servidor);
  EXPECT_EQ(s.contar("/auth/v1/token"), 1u);
  EXPECT_EQ(google.contar("/oauth2/v3/certs"), 0u);
}

TEST(NonceGoogle, ParDeNonce) {
  auto a = gerar_nonce();
  auto b = gerar_nonce();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(a->simples, std::regex("[0-9a-f]{48}")));
  EXPECT_EQ(a->resumo, hex_minusculo(sha256(a->simples)));
  EXPECT_NE(a->simples, b->simples);
}

}  // namespace
}  // namespace zelt::teste
