// Sign-up, confirmation and the password flows through the dispatcher against the local account
// service, with the e-mail links followed from its mailbox to the program's loopback page.
#include <gtest/gtest.h>

#include <future>

#include "apoio/contas_apoio.hpp"
#include "conta/entrada.hpp"
#include "conta/links.hpp"

namespace zelt {
namespace {

using contas_local::RespostaPronta;
using teste::abrir_link;
using teste::pedir_bruto;
using teste::porta_do_retorno;

constexpr const char* kPronto = "Pronto. Pode fechar esta janela e voltar ao zelt.studio.";
constexpr const char* kNaoConcluido = "O acesso não foi concluído. Volte ao zelt.studio e tente de novo.";
constexpr const char* kLinkUsado = "O acesso não foi concluído. O link expirou ou já foi usado. Peça um novo.";

json erro(const std::string& codigo, const std::string& mensagem) {
  return json{{"codigo", codigo}, {"mensagem", mensagem}};
}
const json kSenhaCurta = erro("senha_fraca", "A senha precisa ter pelo menos 8 caracteres.");
const json kNenhumLink = erro("cancelado", "Nenhum link pendente.");

struct Cadastro : teste::ComandosDaConta {
  std::future<Resposta> aguardar_link() {
    return std::async(std::launch::async, [this] { return chamar("conta_aguardar_link"); });
  }
  Resposta resposta(std::future<Resposta>& f) {
    if (f.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      ADD_FAILURE() << "a espera do link não terminou";
      (void)preparar_link(*c->conta, "signup");  // a newer link ends it
    }
    return f.get();
  }
  Resposta cadastrar(const std::string& email, const std::string& senha) {
    return chamar("conta_cadastrar",
                  {{"nome", " Bia Lima "}, {"estudio", " Estúdio Sol\u00A0"}, {"email", email}, {"senha", senha}});
  }
  Resposta entrar(const std::string& email, const std::string& senha) {
    return chamar("conta_entrar", {{"email", email}, {"senha", senha}});
  }
  // The port of the loopback page named in the latest request to `prefixo`.
  int porta_do_ultimo(const std::string& prefixo) {
    int porta = 0;
    for (auto& p : servico->pedidos())
      if (p.alvo.starts_with(prefixo) && p.alvo.find("redirect_to=") != std::string::npos)
        porta = porta_do_retorno(p.alvo);
    return porta;
  }
  // The body of the latest request to `prefixo`.
  json pedido(const std::string& prefixo) {
    json corpo;
    for (auto& p : servico->pedidos())
      if (p.alvo.starts_with(prefixo)) corpo = json::parse(p.corpo);
    return corpo;
  }
};

TEST_F(Cadastro, PeloLinkDoEmail) {
  Resposta r = cadastrar("  bia@exemplo.com ", " senha 1234 ");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor, json({{"confirmar", true}}));
  EXPECT_FALSE(c->item());

  // What left: the e-mail trimmed, the password as typed, the names trimmed, the challenge and
  // the loopback return address form-encoded.
  auto pedidos = servico->pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  int porta = porta_do_retorno(pedidos[0].alvo);
  EXPECT_EQ(pedidos[0].alvo,
            "/auth/v1/signup?redirect_to=http%3A%2F%2F127.0.0.1%3A" + std::to_string(porta) + "%2Fauth%2Fretorno");
  json corpo = json::parse(pedidos[0].corpo);
  EXPECT_EQ(corpo["email"], "bia@exemplo.com");
  EXPECT_EQ(corpo["password"], " senha 1234 ");
  EXPECT_EQ(corpo["data"], json({{"nome", "Bia Lima"}, {"estudio", "Estúdio Sol"}}));
  EXPECT_EQ(corpo["code_challenge"].get<std::string>().size(), 43u);
  EXPECT_EQ(corpo["code_challenge_method"], "s256");

  // The person opens the link from the mailbox; the browser lands on the program's page.
  auto espera = aguardar_link();
  auto pagina = abrir_link(servico->ultimo_link("signup"));
  EXPECT_EQ(pagina.status(), 200);
  EXPECT_NE(pagina.bytes.find(kPronto), std::string::npos) << pagina.bytes;
  Resposta fim = resposta(espera);
  ASSERT_TRUE(fim.ok) << fim.valor;
  EXPECT_EQ(fim.valor["tipo"], "signup");
  EXPECT_FALSE(fim.valor.contains("definir_senha"));
  EXPECT_EQ(fim.valor["usuario"]["email"], "bia@exemplo.com");
  EXPECT_EQ(fim.valor["usuario"]["nome"], "Bia Lima");
  EXPECT_EQ(fim.valor["usuario"]["confirmado"], true);
  EXPECT_TRUE(c->item());
  EXPECT_EQ(chamar("conta_situacao").valor["estado"], "conectado");

  // A link serves one wait; its port is closed once the wait ended.
  EXPECT_EQ(chamar("conta_aguardar_link").valor, kNenhumLink);
  EXPECT_FALSE(pedir_bruto(porta, {"GET /?code=x HTTP/1.1\r\n\r\n"}).conectou);
  EXPECT_TRUE(entrar("bia@exemplo.com", " senha 1234 ").ok);
}

TEST_F(Cadastro, PeloCodigoDoEmail) {
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  EXPECT_EQ(entrar("bia@exemplo.com", "senha1234").valor["codigo"], "email_nao_confirmado");

  // A new confirmation e-mail; for an unknown address the reply is the same.
  EXPECT_EQ(chamar("conta_reenviar", {{"email", " bia@exemplo.com"}}).valor, "ok");
  EXPECT_EQ(pedido("/auth/v1/resend"), json({{"type", "signup"}, {"email", "bia@exemplo.com"}}));
  EXPECT_EQ(chamar("conta_reenviar", {{"email", "ninguem@exemplo.com"}}).valor, "ok");
  std::string codigo = servico->ultimo_codigo("bia@exemplo.com", "signup");
  ASSERT_EQ(codigo.size(), 6u);

  Resposta r = chamar("conta_confirmar", {{"email", "bia@exemplo.com "}, {"codigo", " " + codigo + " "}});
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["usuario"]["email"], "bia@exemplo.com");
  EXPECT_EQ(r.valor["usuario"]["confirmado"], true);
  EXPECT_FALSE(r.valor.contains("definir_senha"));
  EXPECT_EQ(c->conta->sessao_em_memoria()->usuario.id, r.valor["usuario"]["id"]);
  EXPECT_TRUE(c->item());
  // A code opens once.
  EXPECT_EQ(chamar("conta_confirmar", {{"email", "bia@exemplo.com"}, {"codigo", codigo}}).valor,
            erro("cancelado", "Código inválido ou expirado. Confira o e-mail ou peça um novo."));
}

// Someone else, from another address of this computer, signed the same address up too: the code or
// the link confirms it without a password, the reply says so, and the password chosen next is the
// one that opens the account.
TEST_F(Cadastro, EnderecoComOutroCadastroPedeASenhaNaConfirmacao) {
  for (bool pelo_link : {false, true}) {
    SCOPED_TRACE(pelo_link ? "pelo link" : "pelo código");
    const std::string email = pelo_link ? "link@exemplo.com" : "codigo@exemplo.com";
    ASSERT_EQ(cadastrar(email, "senha1234").valor, json({{"confirmar", true}}));
    const std::string link = servico->ultimo_link("signup");
    const std::string codigo = servico->ultimo_codigo(email, "signup");
    teste::ClienteDoServico outro{servico->url(), teste::kChaveDeTeste, "127.0.0.2"};
    ASSERT_EQ(outro.post("/auth/v1/signup", {{"email", email}, {"password", "intrusa123"}}).status, 200);

    Resposta r;
    if (pelo_link) {
      auto espera = aguardar_link();
      EXPECT_NE(abrir_link(link).bytes.find(kPronto), std::string::npos);
      r = resposta(espera);
      EXPECT_EQ(r.valor["tipo"], "signup");
    } else {
      r = chamar("conta_confirmar", {{"email", email}, {"codigo", codigo}});
    }
    ASSERT_TRUE(r.ok) << r.valor;
    EXPECT_EQ(r.valor["definir_senha"], true);
    EXPECT_EQ(r.valor["usuario"]["email"], email);
    json situacao_agora = chamar("conta_situacao").valor;
    EXPECT_EQ(situacao_agora["estado"], "conectado");
    EXPECT_EQ(situacao_agora["definir_senha"], true);
    {
      // The program closed before she chose the password, and started again: it asks again.
      ChaveiroComCache outro_cache{c->chaveiro};
      Conta reiniciada(c->http, DependenciasConta{c->conta->config(), {}, &outro_cache}, c->relogio_da_conta);
      json depois = situacao(reiniciada);
      EXPECT_EQ(depois["estado"], "conectado");
      EXPECT_EQ(depois["definir_senha"], true);
    }
    EXPECT_EQ(entrar(email, "senha1234").valor["codigo"], "credenciais");
    EXPECT_EQ(entrar(email, "intrusa123").valor["codigo"], "credenciais");
    EXPECT_EQ(chamar("conta_nova_senha", {{"senha", "minha5678"}}).valor, "ok");
    EXPECT_FALSE(chamar("conta_situacao").valor.contains("definir_senha"));
    EXPECT_TRUE(entrar(email, "minha5678").ok);
  }
}

TEST_F(Cadastro, BackendQueConfirmaNaHora) {
  std::string id = servico->criar_usuario("ana@exemplo.com", "senha1234");
  // A backend that opens the session at sign-up: its reply carries one (a real one, taken here).
  auto c2 = cliente_backend(servico->http(), servico->config());
  ASSERT_TRUE(c2);
  auto tokens = requisicao_auth(*c2, "POST", "/token?grant_type=password",
                                json{{"email", "ana@exemplo.com"}, {"password", "senha1234"}});
  ASSERT_TRUE(tokens);
  servico->programar("/auth/v1/signup", RespostaPronta{200, tokens->dump(), "application/json", {}});
  Resposta r = cadastrar("ana@exemplo.com", "senha1234");
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["usuario"]["id"], id);
  EXPECT_TRUE(c->item());
}

TEST_F(Cadastro, RecuperacaoPeloLinkDepoisNovaSenha) {
  servico->criar_usuario("ana@exemplo.com", "senha1234");
  servico->limpar_pedidos();
  EXPECT_EQ(chamar("conta_recuperar", {{"email", " ana@exemplo.com "}}).valor, "ok");
  json corpo = pedido("/auth/v1/recover?redirect_to=http%3A%2F%2F127.0.0.1%3A");
  EXPECT_EQ(corpo["email"], "ana@exemplo.com");
  EXPECT_EQ(corpo["code_challenge_method"], "s256");
  // No account, same reply; the second recovery replaces the first link.
  EXPECT_EQ(chamar("conta_recuperar", {{"email", "ninguem@exemplo.com"}}).valor, "ok");
  EXPECT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, "ok");

  auto espera = aguardar_link();
  EXPECT_NE(abrir_link(servico->ultimo_link("recovery")).bytes.find(kPronto), std::string::npos);
  Resposta fim = resposta(espera);
  ASSERT_TRUE(fim.ok) << fim.valor;
  EXPECT_EQ(fim.valor["tipo"], "recovery");
  EXPECT_EQ(fim.valor["usuario"]["email"], "ana@exemplo.com");

  std::string guardado = *c->item();
  EXPECT_EQ(chamar("conta_nova_senha", {{"senha", "outra5678"}}).valor, "ok");
  EXPECT_EQ(*c->item(), guardado);  // the stored session is not rewritten
  EXPECT_EQ(entrar("ana@exemplo.com", "senha1234").valor["codigo"], "credenciais");
  EXPECT_TRUE(entrar("ana@exemplo.com", "outra5678").ok);
}

TEST_F(Cadastro, RecuperacaoPeloCodigo) {
  std::string id = servico->criar_usuario("ana@exemplo.com", "senha1234");
  ASSERT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, "ok");
  std::string codigo = servico->ultimo_codigo("ana@exemplo.com", "recovery");
  ASSERT_EQ(codigo.size(), 6u);

  // The backend refuses the password (the service's own rule: no digit): no session is kept, and the
  // code her try spent goes on with a stronger password, twice refused or not, without a new e-mail.
  const json fraca = erro("senha_fraca",
                          "A senha não atende aos requisitos de segurança. Use pelo menos 8 caracteres, com letras e números.");
  for (const char* senha : {"fraquinha", "outrafraca"}) {
    EXPECT_EQ(chamar("conta_redefinir", {{"email", "ana@exemplo.com"}, {"codigo", codigo}, {"senha", senha}}).valor, fraca);
    EXPECT_FALSE(c->item());
    EXPECT_FALSE(c->conta->sessao_em_memoria());
  }
  // Another address or code does not take it up.
  EXPECT_EQ(chamar("conta_redefinir", {{"email", "bia@exemplo.com"}, {"codigo", codigo}, {"senha", "forte1234"}}).valor["codigo"],
            "cancelado");
  Resposta forte = chamar("conta_redefinir", {{"email", " ana@exemplo.com"}, {"codigo", codigo + " "}, {"senha", "forte1234"}});
  ASSERT_TRUE(forte.ok) << forte.valor;
  EXPECT_TRUE(c->item());
  EXPECT_TRUE(entrar("ana@exemplo.com", "forte1234").ok);
  // Once in place, the code opens nothing more.
  EXPECT_EQ(chamar("conta_redefinir", {{"email", "ana@exemplo.com"}, {"codigo", codigo}, {"senha", "terceira123"}}).valor["codigo"],
            "cancelado");

  ASSERT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, "ok");
  codigo = servico->ultimo_codigo("ana@exemplo.com", "recovery");
  Resposta r = chamar("conta_redefinir", {{"email", "ana@exemplo.com"}, {"codigo", codigo}, {"senha", "nova98765"}});
  ASSERT_TRUE(r.ok) << r.valor;
  EXPECT_EQ(r.valor["usuario"]["id"], id);
  EXPECT_TRUE(c->item());
  EXPECT_EQ(pedido("/auth/v1/verify"), json({{"email", "ana@exemplo.com"}, {"token", codigo}, {"type", "recovery"}}));
  EXPECT_TRUE(entrar("ana@exemplo.com", "nova98765").ok);
}

TEST_F(Cadastro, SenhaCurtaRecusadaSemPedidoNemLink) {
  servico->criar_usuario("ana@exemplo.com", "senha1234");
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  servico->limpar_pedidos();
  // Seven bytes, two of them one character: still short.
  const std::string curta = "senh\u00E71";
  ASSERT_EQ(curta.size(), 7u);
  EXPECT_EQ(cadastrar("bia@exemplo.com", curta).valor, kSenhaCurta);
  EXPECT_EQ(chamar("conta_redefinir", {{"email", "ana@exemplo.com"}, {"codigo", "123456"}, {"senha", "1234567"}}).valor,
            kSenhaCurta);
  EXPECT_EQ(chamar("conta_nova_senha", {{"senha", "       "}}).valor, kSenhaCurta);
  EXPECT_TRUE(servico->pedidos().empty());
  EXPECT_FALSE(c->conta->link_pendente().existe());
  EXPECT_EQ(chamar("conta_aguardar_link").valor, kNenhumLink);
  // Eight bytes go out.
  EXPECT_EQ(cadastrar("bia@exemplo.com", "senh\u00E712").valor, json({{"confirmar", true}}));
}

TEST_F(Cadastro, CodigoELinkExpirados) {
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  std::string codigo = servico->ultimo_codigo("bia@exemplo.com", "signup");
  std::string link = servico->ultimo_link("signup");
  servico->adiantar(3601);  // codes and links live one hour

  EXPECT_EQ(chamar("conta_confirmar", {{"email", "bia@exemplo.com"}, {"codigo", codigo}}).valor,
            erro("cancelado", "Código inválido ou expirado. Confira o e-mail ou peça um novo."));

  auto espera = aguardar_link();
  auto pagina = abrir_link(link);
  EXPECT_NE(pagina.bytes.find(kNaoConcluido), std::string::npos) << pagina.bytes;
  EXPECT_EQ(resposta(espera).valor, erro("cancelado", "O link expirou ou já foi usado. Peça um novo."));
  EXPECT_FALSE(c->item());
}

TEST_F(Cadastro, CodigoDoLinkRecusadoNaTroca) {
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  servico->programar("/auth/v1/token?grant_type=pkce",
                     RespostaPronta{400, R"({"error_code":"bad_code_verifier"})", "application/json", {}});
  auto espera = aguardar_link();
  // The page answers once the exchange is over, and says it failed.
  EXPECT_NE(abrir_link(servico->ultimo_link("signup")).bytes.find(kLinkUsado), std::string::npos);
  EXPECT_EQ(resposta(espera).valor, erro("cancelado", "O link expirou ou já foi usado. Peça um novo."));
  EXPECT_FALSE(c->item());
}

// The mail's link opened where the redirect was not followed (a scanner, a phone), then its code
// typed, then the redirect followed while the program still listens: the page says the link was
// used, and the session the code opened stays.
TEST_F(Cadastro, LinkSeguidoDepoisDoCodigoDigitado) {
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  auto espera = aguardar_link();
  const std::string link = servico->ultimo_link("signup");
  const std::string sem_origem = link.substr(link.find('/', std::string("http://").size()));
  const std::string origem = link.substr(7, link.find('/', 7) - 7);
  auto aberto = pedir_bruto(std::stoi(origem.substr(origem.find(':') + 1)),
                            {"GET " + sem_origem + " HTTP/1.1\r\nHost: " + origem + "\r\n\r\n"});
  EXPECT_EQ(aberto.status(), 303) << aberto.bytes;
  Resposta r = chamar("conta_confirmar", {{"email", "bia@exemplo.com"}, {"codigo", servico->ultimo_codigo("bia@exemplo.com", "signup")}});
  EXPECT_TRUE(r.ok) << r.valor;
  EXPECT_NE(abrir_link(aberto.cabecalho("Location")).bytes.find(kLinkUsado), std::string::npos);
  EXPECT_EQ(resposta(espera).valor, erro("cancelado", "O link expirou ou já foi usado. Peça um novo."));
  EXPECT_EQ(chamar("conta_situacao").valor["estado"], "conectado");
}

TEST_F(Cadastro, UmLinkPorVez) {
  servico->criar_usuario("ana@exemplo.com", "senha1234");
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  int porta_cadastro = porta_do_ultimo("/auth/v1/signup");
  auto espera = aguardar_link();
  // The wait is serving that port.
  EXPECT_EQ(pedir_bruto(porta_cadastro, {"GET /favicon.ico HTTP/1.1\r\n\r\n"}).status(), 404);

  // A recovery meanwhile: the sign-up link's wait ends, and its port closes.
  ASSERT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, "ok");
  EXPECT_EQ(resposta(espera).valor, kNenhumLink);
  EXPECT_FALSE(pedir_bruto(porta_cadastro, {"GET /?code=x HTTP/1.1\r\n\r\n"}).conectou);
  // The sign-up e-mail's link no longer goes back to the program: the service's own page confirms the
  // address; the recovery link works.
  auto cadastro = abrir_link(servico->ultimo_link("signup"));
  EXPECT_EQ(cadastro.status(), 200);
  EXPECT_NE(cadastro.bytes.find("E-mail confirmado. Volte ao zelt.studio e entre."), std::string::npos) << cadastro.bytes;
  espera = aguardar_link();
  EXPECT_NE(abrir_link(servico->ultimo_link("recovery")).bytes.find(kPronto), std::string::npos);
  Resposta fim = resposta(espera);
  ASSERT_TRUE(fim.ok) << fim.valor;
  EXPECT_EQ(fim.valor["tipo"], "recovery");
}

TEST_F(Cadastro, EsperaDoLinkTerminaEmTrintaMinutos) {
  ASSERT_EQ(cadastrar("bia@exemplo.com", "senha1234").valor, json({{"confirmar", true}}));
  c->passo_monotonico = 1000;  // every look at the clock is 1000 s later
  auto espera = aguardar_link();
  EXPECT_EQ(resposta(espera).valor, erro("cancelado", "O acesso não foi concluído em 30 minutos. Tente de novo."));
  EXPECT_FALSE(c->conta->link_pendente().existe());
}

TEST_F(Cadastro, FalhasDeRedeEDeSessao) {
  EXPECT_EQ(chamar("conta_nova_senha", {{"senha", "senha1234"}}).valor,
            erro("sessao_encerrada", "Sua sessão terminou. Entre de novo."));
  EXPECT_TRUE(servico->pedidos().empty());

  // Resend and recovery tell only of the network and of the rate limit.
  servico->programar("/auth/v1/resend", RespostaPronta{500, "<html>", "text/html", {}});
  EXPECT_EQ(chamar("conta_reenviar", {{"email", "a@exemplo.com"}}).valor, "ok");
  servico->programar("/auth/v1/recover", RespostaPronta{429, "{}", "application/json", {{"Retry-After", "30"}}});
  EXPECT_EQ(chamar("conta_recuperar", {{"email", "a@exemplo.com"}}).valor,
            erro("muitas_tentativas", "Muitas tentativas. Aguarde 30 segundos e tente de novo."));
  servico->programar("/auth/v1/signup",
                     RespostaPronta{422, R"({"error_code":"signup_disabled"})", "application/json", {}});
  EXPECT_EQ(cadastrar("a@exemplo.com", "senha1234").valor,
            erro("cancelado", "O cadastro está fechado nesta fase da beta. Peça um convite."));
  // A failed sign-up leaves its link pending.
  EXPECT_TRUE(c->conta->link_pendente().existe());

}

// The account service of this computer not running, not answering, or too busy: every command says
// which, and what to do, instead of sending her to check the internet; a stored session stays.
TEST_F(Cadastro, ServicoDesteComputadorParadoMudoOuOcupado) {
  servico->criar_usuario("ana@exemplo.com", "senha1234");
  ASSERT_TRUE(entrar("ana@exemplo.com", "senha1234").ok);
  const std::string onde = c->conta->config().url.substr(std::string("http://").size());
  const json ocupado = erro("rede", "O serviço de contas deste computador (" + onde +
                                        ") está ocupado com muitos pedidos agora. Aguarde alguns segundos e tente de novo.");
  const json mudo = erro("rede", "O serviço de contas deste computador (" + onde +
                                     ") não respondeu: está travado ou ocupado demais. Aguarde um pouco e tente de novo; se "
                                     "continuar, feche o zelt.studio e abra-o de novo com scripts/run.");
  const std::string parado = "O serviço de contas deste computador (" + onde +
                             ") não está rodando. Feche o zelt.studio e abra-o de novo com scripts/run, que inicia o serviço.";
  const RespostaPronta ocupado_503{503, R"({"code":503,"error_code":"over_capacity","msg":"busy"})", "application/json",
                                   {{"Retry-After", "1"}}};

  servico->programar("/auth/v1/token", ocupado_503);
  EXPECT_EQ(entrar("ana@exemplo.com", "senha1234").valor, ocupado);
  servico->programar("/auth/v1/recover", ocupado_503);
  EXPECT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, ocupado);
  servico->travar("/auth/v1/token");
  EXPECT_EQ(entrar("ana@exemplo.com", "senha1234").valor, mudo);

  servico->parar();
  for (const auto& [nome, args] : std::vector<std::pair<std::string, json>>{
           {"conta_entrar", {{"email", "ana@exemplo.com"}, {"senha", "senha1234"}}},
           {"conta_reenviar", {{"email", "a@exemplo.com"}}},
           {"conta_recuperar", {{"email", "a@exemplo.com"}}},
           {"conta_confirmar", {{"email", "a@exemplo.com"}, {"codigo", "123456"}}},
           {"conta_workspaces", json::object()},
       })
    EXPECT_EQ(chamar(nome, args).valor, erro("rede", parado)) << nome;
  EXPECT_EQ(chamar("conta_situacao").valor,
            json({{"configurado", true}, {"ambiente", "teste"}, {"estado", "indisponivel"}, {"motivo", parado}}));
  EXPECT_TRUE(c->item());
}

TEST_F(Cadastro, LimitesDoServicoMostramAEspera) {
  servico->criar_usuario("ana@exemplo.com", "senha1234");  // its confirmation was the hour's first e-mail
  for (int i = 0; i < 4; ++i) ASSERT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor, "ok") << i;
  EXPECT_EQ(chamar("conta_recuperar", {{"email", "ana@exemplo.com"}}).valor,
            erro("muitas_tentativas", "Muitas tentativas. Aguarde 60 minutos e tente de novo."));

  const json invalido = erro("cancelado", "Código inválido ou expirado. Confira o e-mail ou peça um novo.");
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(chamar("conta_confirmar", {{"email", "bia@exemplo.com"}, {"codigo", "123456"}}).valor, invalido) << i;
  json r = chamar("conta_confirmar", {{"email", "bia@exemplo.com"}, {"codigo", "123456"}}).valor;
  EXPECT_EQ(r["codigo"], "muitas_tentativas");
  EXPECT_TRUE(r["mensagem"] == "Muitas tentativas. Aguarde 30 segundos e tente de novo." ||
              r["mensagem"] == "Muitas tentativas. Aguarde 29 segundos e tente de novo.")
      << r;
}

TEST_F(Cadastro, JanelaSemAcessoEArgumentos) {
  Resposta r = shell->chamar("importacao", "conta_cadastrar",
                             {{"nome", "A"}, {"estudio", "B"}, {"email", "a@exemplo.com"}, {"senha", "1"}});
  EXPECT_EQ(r.valor, erro("recusado", "Esta janela não tem acesso à conta."));
  EXPECT_EQ(shell->chamar("importacao", "conta_aguardar_link").valor,
            erro("recusado", "Esta janela não tem acesso à conta."));
  // The studio's name travels under "estudio".
  Resposta sem =
      chamar("conta_cadastrar", {{"nome", "A"}, {"zuduvaz", "B"}, {"email", "a@exemplo.com"}, {"senha", "senha1234"}});
  EXPECT_FALSE(sem.ok);
  EXPECT_EQ(sem.valor, "command conta_cadastrar missing required key estudio");
  EXPECT_TRUE(servico->pedidos().empty());
}

}  // namespace
}  // namespace zelt
