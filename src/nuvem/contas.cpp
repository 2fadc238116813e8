/*
 * Keeps the `contas` table of the queue's database and each account's keyring item in step:
 * registering an account, changing its state, storing its picture, opening a provider from its
 * stored tokens, disconnecting it, and taking in an account the Google sign-in left in a file.
 * Every database access runs inside `fila.com_conexao`; none of the keyring or network calls here
 * run inside it. Registration sets the account 'conectada' and, in a second statement, queues its
 * 'requer_autenticacao' transfers again; `relatar_erro_nuvem` is the opposite path, marking the
 * account when Google refuses its tokens.
 */
#include "nuvem/contas.hpp"

#include <cstdio>
#include <filesystem>

#include "comum/json.hpp"
#include "comum/sha256.hpp"
#include "config_build.hpp"
#include "plataforma/chaveiro.hpp"
#include "conta/texto.hpp"
#include "nuvem/config_oauth.hpp"
#include "nuvem/tokens.hpp"

namespace zelt {

namespace {

// A cap on the picture's body in bytes, before base64 makes it about a third larger.
constexpr std::size_t kMaximoDaFoto = 200000;

// Tab and printable ASCII only; a content type with any other byte is ignored below and JPEG is
// assumed.
bool ascii_visivel(std::string_view s) {
  for (char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// "image/<subtype>" with the subtype in the restricted name alphabet of media types; parameters
// dropped. Nothing for anything else: the type goes into a data address the pages show.
std::optional<std::string> tipo_de_imagem(std::string_view valor) {
  // Parameters and surrounding blanks go: " image/png; q=1" becomes "image/png".
  valor = valor.substr(0, valor.find(';'));
  while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t')) valor.remove_suffix(1);
  while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
  if (!valor.starts_with("image/")) return std::nullopt;
  std::string_view sub = valor.substr(6);
  // Subtypes follow the restricted-name rule of media types: at most 127 characters, starting with
  // a letter or digit.
  if (sub.empty() || sub.size() > 127) return std::nullopt;
  auto letra_ou_digito = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!letra_ou_digito(sub.front())) return std::nullopt;
  for (char c : sub)
    if (!letra_ou_digito(c) && std::string_view("!#$&^_.+-").find(c) == std::string_view::npos) return std::nullopt;
  // The trimmed value comes back with its letter case kept.
  return std::string(valor);
}

std::string texto_json(const json& o, const char* chave) {
  auto it = o.find(chave);
  // A missing key or a value that is not a string reads as empty.
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Resultado<std::optional<ContaNuvem>> ler_conta_nuvem(FilaNuvem& fila, const std::string& id) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<ContaNuvem>> {
    auto q = c.preparar("SELECT id,provedor,email,nome,estado,criado,atualizado,foto FROM contas WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id);
    auto l = q->passo();
    if (!l) return falha(l.erro());
    // An unknown id is an empty optional, not a failure.
    if (!*l) return std::optional<ContaNuvem>();
    return std::optional<ContaNuvem>(
        ContaNuvem{q->texto(0), q->texto(1), q->texto(2), q->texto(3), q->texto(4), q->texto(5), q->texto(6), q->texto(7)});
  });
}

Status registrar_conta_nuvem(FilaNuvem& fila, const std::string& id, const std::string& provedor,
                             const std::string& email, const std::string& nome, Instante agora) {
  // One timestamp serves both `criado` and `atualizado` of a new row through the shared ?5.
  const std::string quando = rfc3339_local(agora);
  auto r = fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    // On an existing id, `provedor`, `criado` and `foto` are kept; only the identity, state and
    // update time change.
    auto q = c.preparar(
        "INSERT INTO contas(id,provedor,email,nome,estado,criado,atualizado) VALUES(?1,?2,?3,?4,'conectada',?5,?5) "
        "ON CONFLICT(id) DO UPDATE SET email=?3, nome=?4, estado='conectada', atualizado=?5");
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, provedor).ligar(3, email).ligar(4, nome).ligar(5, quando);
    return q->executar();
  });
  // When the account row cannot be written, its transfers are left untouched.
  if (!r) return r;
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar(
        "UPDATE transferencias SET estado='na_fila', erro='', proxima=0 WHERE conta=?1 AND estado='requer_autenticacao'");
    if (!q) return falha(q.erro());
    q->ligar(1, id);
    return q->executar();
  });
}

Status definir_estado_conta(FilaNuvem& fila, const std::string& id, const std::string& estado, Instante agora) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE contas SET estado=?2, atualizado=?3 WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, estado).ligar(3, rfc3339_local(agora));
    return q->executar();
  });
}

Status gravar_foto_nuvem(FilaNuvem& fila, const std::string& id, const std::string& foto) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE contas SET foto=?2 WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, foto);
    return q->executar();
  });
}

std::string relatar_erro_nuvem(FilaNuvem& fila, const std::string& id, const ErroNuvem& erro, Instante agora) {
  if (erro.tipo == ErroNuvem::Tipo::autorizacao) {
    // A failure to mark the account is only logged; the user still gets the error's text.
    if (auto r = definir_estado_conta(fila, id, "requer_autenticacao", agora); !r)
      std::fprintf(stderr, "[nuvem] a conta não foi marcada para reconectar: %s\n", r.erro().c_str());
  }
  return texto_erro_nuvem(erro);
}

std::optional<std::string> baixar_foto_nuvem(ClienteHttp& http, const std::string& url) {
  // Only https addresses are fetched; the test build also accepts plain http.
  bool aceito = url.starts_with("https://") || (build::kVarianteTeste && url.starts_with("http://"));
  if (!aceito) return std::nullopt;
  PedidoHttp p;
  p.url = url;
  p.limite_ms = http.opcoes().curto_ms;
  auto r = http.abrir(p);
  if (!r) return std::nullopt;
  long status = (*r)->status();
  // Any reply outside 2xx gives no picture.
  if (status < 200 || status > 299) return std::nullopt;
  std::string tipo = "image/jpeg";
  // A visible but empty content type rejects the picture; a missing one, or one with other bytes,
  // leaves "image/jpeg".
  if (auto t = (*r)->cabecalho("content-type"); t && ascii_visivel(*t)) {
    if (t->empty()) return std::nullopt;
    tipo = *t;
  }
  auto imagem = tipo_de_imagem(tipo);
  if (!imagem) return std::nullopt;
  // A failed read of the capped body gives no picture.
  auto corpo = (*r)->ler_tudo(kMaximoDaFoto);
  if (!corpo) return std::nullopt;
  // Stored as a data address, so the pages show it without another request.
  return "data:" + *imagem + ";base64," + base64(corpo->data(), corpo->size());
}

ResultadoNuvem<std::unique_ptr<ClienteGoogle>> abrir_cliente_google(const AcessoGoogle& google,
                                                                    const std::string& pasta_base,
                                                                    const std::string& id,
                                                                    std::shared_ptr<VinculoDaConta> vinculo) {
  auto config = carregar_cliente_oauth(pasta_base, google);
  // Settings, keyring availability and keyring read failures are `definitivo`; a missing item or
  // unreadable tokens are `autorizacao`, which `relatar_erro_nuvem` turns into
  // 'requer_autenticacao'.
  if (!config) return falha(ErroNuvem::definitivo(config.erro()));
  if (google.chaveiro == nullptr) return falha(ErroNuvem::definitivo("Cofre do sistema indisponível."));
  auto guardado = google.chaveiro->ler(kServicoNuvem, id);
  if (!guardado) return falha(ErroNuvem::definitivo(guardado.erro()));
  if (!*guardado) return falha(ErroNuvem::autorizacao("conta sem autorização guardada"));
  auto tokens = tokens_de_json(**guardado);
  if (!tokens) return falha(ErroNuvem::autorizacao("credencial ilegível"));
  return std::make_unique<ClienteGoogle>(std::move(*config), id, google.cliente_http(), std::move(*tokens),
                                         google, std::move(vinculo));
}

ResultadoNuvem<std::unique_ptr<ProvedorNuvem>> abrir_provedor(const AcessoGoogle& google,
                                                              const std::string& pasta_base,
                                                              const std::string& id,
                                                              std::shared_ptr<VinculoDaConta> vinculo) {
  // Only ids with the "google-" prefix have a provider; any other id is a permanent failure before
  // the keyring is read.
  if (!id.starts_with("google-")) return falha(ErroNuvem::definitivo("Serviço de nuvem desconhecido."));
  auto c = abrir_cliente_google(google, pasta_base, id, std::move(vinculo));
  if (!c) return falha(c.erro());
  return std::unique_ptr<ProvedorNuvem>(std::move(*c));
}

Resultado<std::shared_ptr<ProvedorNuvem>> abrir_provedor_da_conta(MotorNuvem& motor, const std::string& id) {
  auto p = motor.abrir_provedor(id);
  // The failure becomes the user's text, marking the account for reconnection when its tokens were
  // refused.
  if (!p) return falha(relatar_erro_nuvem(motor.fila(), id, p.erro(), motor.agora()));
  return std::move(*p);
}

Status desconectar_conta_nuvem(MotorNuvem& motor, const std::string& id) {
  // The lease ends before the item goes: a refresh racing with this either wrote before (and its item
  // is deleted now) or finds the lease ended and writes nothing.
  motor.vinculos().revogar(id);
  // Without a keyring the lease is already ended but the item and the account's state stay as they
  // were.
  if (motor.google().chaveiro == nullptr) return falha("Cofre do sistema indisponível.");
  if (auto r = motor.google().chaveiro->apagar(kServicoNuvem, id); !r) return r;
  return definir_estado_conta(motor.fila(), id, "desconectada", motor.agora());
}

void importar_login_google(MotorNuvem& motor) {
  const std::string arquivo = (std::filesystem::path(motor.pasta_base()) / "google-do-login.json").string();
  auto bytes = ler_arquivo(motor.es(), arquivo);
  if (!bytes) return;
  std::string texto(bytes->begin(), bytes->end());
  // A file that is not valid UTF-8 is left in place and ignored.
  if (utf8_com_substituicao(texto) != texto) return;
  auto apagar = [&] {
    if (auto r = motor.es().remover(arquivo); !r)
      std::fprintf(stderr, "[nuvem] google-do-login.json não foi apagado: %s\n", texto_da_falha(r.erro()).c_str());
  };
  LeituraJson lido = ler_json(texto);
  // A malformed file is deleted, so a later call does not read it again.
  if (!lido || !lido.valor.is_object()) return apagar();
  const json& j = lido.valor;
  auto id = j.find("id");
  if (id == j.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return apagar();
  const std::string conta = id->get<std::string>();
  // The sign-in stored new tokens: clients opened with the old ones are dropped.
  motor.vinculos().revogar(conta);
  if (auto r = registrar_conta_nuvem(motor.fila(), conta, texto_json(j, "provedor"), texto_json(j, "email"),
                                     texto_json(j, "nome"), motor.agora());
      !r) {
    std::fprintf(stderr, "[nuvem] a conta do login com o Google não foi registrada: %s\n", r.erro().c_str());
    return;
  }
  // The file is deleted only once the account is registered.
  apagar();
  auto foto = j.find("foto_url");
  if (foto == j.end() || !foto->is_string()) return;
  // The picture is fetched with a client opened from the tokens the sign-in stored, under the
  // lease that replaced the revoked one.
  auto cliente = abrir_cliente_google(motor.google(), motor.pasta_base(), conta, motor.vinculos().atual(conta));
  if (!cliente) return;
  auto dados = baixar_foto_nuvem((*cliente)->http(), foto->get<std::string>());
  if (dados) (void)gravar_foto_nuvem(motor.fila(), conta, *dados);
}

}  // namespace zelt
