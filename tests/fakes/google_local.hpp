// A local Google for tests, in-process on a loopback port: the OAuth authorisation, token and
// revocation endpoints (with PKCE, registered clients, rotating access tokens and RS256 identity
// tokens whose keys it publishes), and the Drive v3 requests the program makes (files, about,
// drives, resumable upload sessions, ranged downloads, trash), over an in-memory Drive whose files
// carry their SHA-256 and MD5 (or only an MD5, or a stated one) and the private properties an upload
// gave them (searched with "appProperties has"). Every request is logged; replies can be scripted (any
// status or body, held back, dropped), and uploads and downloads can be cut part-way, upload sessions
// made to skip bytes or to finish early, ranged downloads refused, the trash refused, sessions expired
// and access tokens invalidated. Uploads can go
// to a sink that keeps nothing (benchmarks).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comum/json.hpp"
#include "fakes/servidor_http.hpp"
#include "nuvem/acesso_google.hpp"

namespace zelt::teste {

// The person signed in to Google in the test browser.
struct ContaGoogleFalsa {
  std::string sub = "108234567890123456789";  // the identity token's subject
  std::string permissao = "03141592653589793238";  // Drive's permission id
  std::string email = "ana.souza@exemplo.com";
  std::string nome = "Ana Souza";
  std::optional<std::string> foto = "https://fotos.exemplo.com/ana.jpg";
  bool email_verificado = true;
  std::optional<std::string> limite = "16106127360";  // storage quota, as Google sends it
  std::optional<std::string> uso = "1073741824";
};

// The lowercase hexadecimal MD5 of `s`, as Drive states a file's md5Checksum.
std::string md5_hex(const std::string& s);

// A file as the Drive keeps it.
struct ArquivoFalso {
  std::string id{};  // generated when empty
  std::string nome{};
  std::string tipo = "application/octet-stream";
  std::vector<std::string> pais = {"root"};
  std::string conteudo{};
  bool lixeira = false;
  bool compartilhado = false;  // shared with the account ("sharedWithMe")
  std::optional<std::string> unidade{};  // the shared drive it lives in
  std::string modificado = "2024-05-01T12:00:00.000Z";
  json extra = json::object();  // members that replace the resource's own (capabilities, shortcutDetails…)
  // A file whose content was not kept (an upload to the sink): its size and SHA-256 as declared.
  std::optional<std::uint64_t> tamanho_declarado{};
  std::optional<std::string> sha256_declarado{};
  // The MD5 Google states for the file, when not its content's ("" is sent as an empty checksum).
  std::optional<std::string> md5_declarado{};
  // Its private properties ("appProperties"), as the upload that created it set them.
  std::map<std::string, std::string> propriedades{};
};

class GoogleLocal {
 public:
  GoogleLocal();
  ~GoogleLocal();

  std::string url() const { return servidor_->url(); }
  EnderecosGoogle enderecos() const { return enderecos_em(url()); }
  std::string url_chaves() const { return url() + "/oauth2/v3/certs"; }

  // The registered OAuth client, and the google-oauth.json that names it (full Drive scope with
  // `completo`).
  const std::string cliente_id = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
  const std::string cliente_segredo = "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1";
  std::string google_oauth_json(bool completo = false) const;

  // What the person does on the consent page.
  struct Consentimento {
    bool aceitar = true;
    std::optional<std::string> escolhidos = std::nullopt;  // "picked_file_ids" as the redirect carries it
    bool sem_renovacao = false;             // the code exchange gives no refresh token
    bool sem_id_token = false;              // … and no identity token
    std::optional<std::string> nonce = std::nullopt;  // put in the identity token instead of the requested one
  };
  void usar_conta(ContaGoogleFalsa c);
  void consentir(Consentimento c);
  ContaGoogleFalsa conta() const;

  // Tokens.
  void validade_do_acesso(std::uint64_t segundos);
  void invalidar_acessos();  // every access token issued so far is refused from now on
  // Signs any claims as the issuer (kid of the published key).
  std::string assinar(const json& claims) const;
  std::uint64_t agora() const;
  void adiantar(std::uint64_t segundos) { adiantado_ += segundos; }

  // The Drive.
  std::string adicionar(ArquivoFalso a);
  std::string criar_pasta(const std::string& pai, const std::string& nome);
  std::optional<ArquivoFalso> arquivo(const std::string& id) const;
  std::vector<ArquivoFalso> arquivos() const;
  void adicionar_unidade(const std::string& id, const std::string& nome, std::optional<bool> pode_adicionar);

  // Upload sessions: every open session is gone from now on (404).
  void expirar_envios();
  // While set, upload chunks are read and dropped as they arrive, never kept nor logged with their
  // bodies, and a finished upload is a file of the session's size whose SHA-256 is the one given (the
  // sender's own claim about its bytes): a server that is never the slow end of a benchmark.
  void sumidouro(std::optional<std::string> sha256);
  // The next upload chunk keeps only its first `aceitos` bytes, then the connection drops.
  void cortar_envio(std::size_t aceitos);
  // After the next upload chunk, the session holds `a_mais` zero bytes beyond it (never reaching the
  // upload's end), says so in its Range and goes on from there: a server that skips bytes.
  void saltar_no_envio(std::uint64_t a_mais);
  // The next upload chunk is kept, and then the session calls the upload done: a file of what it holds
  // (not the whole upload) is created, and the reply is 200 with its resource.
  void concluir_antes_do_fim();
  // The next download that asks for a range is refused with 416, whatever the range.
  void recusar_faixa();
  // While set, every request to put a file in the trash is refused with 403 insufficientFilePermissions,
  // as a shared drive answers an account that may add files there but not trash them.
  void recusar_lixeira(bool sim);
  // While set, no file has a SHA-256 (Drive keeps an MD5 for every binary file, a SHA-256 not always).
  void sem_sha256(bool sim);
  // The next download sends its headers and `enviados` bytes of its body, then the connection drops.
  void cortar_download(std::size_t enviados);

  // The next `vezes` requests whose path starts with `prefixo` (path and query as sent when `prefixo`
  // holds a "?"; and whose method is `metodo`, when given) get `r` instead of the fake's own reply.
  void programar(const std::string& prefixo, RespostaFalsa r, int vezes = 1, const std::string& metodo = "");

  std::vector<PedidoFalso> pedidos() const;
  std::size_t contar(const std::string& prefixo) const;
  void limpar_pedidos();
  // Whether the log keeps request bodies (it does unless told; large uploads in benchmarks do not).
  void guardar_corpos(bool sim);

  struct Estado;

 private:
  RespostaFalsa atender(const PedidoFalso& p);

  std::unique_ptr<Estado> estado_;
  std::atomic<std::uint64_t> adiantado_{0};
  std::unique_ptr<ServidorHttp> servidor_;
};

}  // namespace zelt::teste
