// The Google Drive API v3 client of one account, behind ProvedorNuvem: every request goes through
// `requisitar`, which adds the access token (only to Google's own addresses), refreshes it when it
// expires within a minute and once more after a 401; failed replies become ErroNuvem through
// `traduzir_erro_google`; Drive file resources become Items through `item_de_json`.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "comum/json.hpp"
#include "nuvem/acesso_google.hpp"
#include "nuvem/config_oauth.hpp"
#include "nuvem/http.hpp"
#include "nuvem/provedor.hpp"
#include "nuvem/tokens.hpp"
#include "nuvem/vinculo.hpp"

namespace zelt {

// The fields of every request that yields items.
inline constexpr std::string_view kCamposItem =
    "id,name,mimeType,size,modifiedTime,md5Checksum,sha256Checksum,driveId,"
    "capabilities(canAddChildren,canDownload),shortcutDetails(targetId,targetMimeType),appProperties";
// The private property (seen only by this program's client) in which an upload marks the file it
// creates.
inline constexpr std::string_view kChaveDaMarca = "zelt_envio";
inline constexpr std::string_view kTipoPasta = "application/vnd.google-apps.folder";
inline constexpr std::string_view kTipoAtalho = "application/vnd.google-apps.shortcut";
// The program's own folder, directly under "root".
inline constexpr std::string_view kPastaDoApp = "Tolvar's Studio";
// Every chunk of an upload but the last is a multiple of this.
inline constexpr std::size_t kMultiploDoPedaco = 256 * 1024;
// A download whose partial replies kept naming another part of the file than the one asked for.
inline constexpr const char* kTextoTrechoErrado =
    "o Google Drive respondeu com outro trecho do arquivo; o download continua depois";

// A Drive file resource read into an Item; members of the wrong type count as absent.
Item item_de_json(const json& recurso);

// Nothing for a 2xx reply; the failure of any other, by status and Google's reason.
std::optional<ErroNuvem> traduzir_erro_google(long status, const std::string& corpo);
// The same for a whole reply: a 429 or 503 also carries the wait its Retry-After names (seconds, or an
// HTTP date compared with `agora`, Unix seconds).
std::optional<ErroNuvem> erro_da_resposta(const RespostaRede& r, std::uint64_t agora);

// A text for use between single quotes in a Drive query: backslashes doubled, then quotes escaped.
std::string escapar_consulta(std::string_view texto);
// A Drive id as one URL path segment: every byte but letters, digits and "-._~" percent-encoded.
std::string codificar_caminho(std::string_view id);
// Drive's id alphabet: 1 to 256 letters, digits, "-" and "_".
bool id_drive_valido(std::string_view id);
// The granted scopes (separated by white space) hold the full Drive scope.
bool acesso_completo(std::string_view escopo);

class ClienteGoogle : public ProvedorNuvem {
 public:
  // `conta_id` empty: refreshed tokens are kept in memory only (a client made right after an
  // authorisation, before the account is known). With a `vinculo`, they are written to the keyring
  // only while that lease lasts.
  ClienteGoogle(ConfigOAuth config, std::string conta_id, ClienteHttp http, Tokens tokens, AcessoGoogle acesso,
                std::shared_ptr<VinculoDaConta> vinculo = nullptr);

  ResultadoNuvem<std::vector<Item>> raizes() override;
  ResultadoNuvem<PaginaNuvem> listar(const std::string& pasta, const std::optional<std::string>& pagina) override;
  ResultadoNuvem<PaginaNuvem> buscar(const std::string& texto, const std::optional<std::string>& pagina) override;
  ResultadoNuvem<Item> criar_pasta(const std::string& pai, const std::string& nome) override;
  ResultadoNuvem<std::optional<Item>> achar_pasta(const std::string& pai, const std::string& nome) override;
  ResultadoNuvem<Item> consultar_item(const std::string& id) override;
  ResultadoNuvem<DadosConta> dados_conta() override;
  using ProvedorNuvem::iniciar_envio;
  ResultadoNuvem<std::string> iniciar_envio(const std::string& pai, const std::string& nome, std::uint64_t tamanho,
                                            const std::string& marca) override;
  ResultadoNuvem<std::vector<Item>> criados_no_envio(const std::string& marca) override;
  ResultadoNuvem<EstadoEnvio> consultar_envio(const std::string& sessao, std::uint64_t total) override;
  using ProvedorNuvem::enviar_pedaco;
  ResultadoNuvem<EstadoEnvio> enviar_pedaco(const std::string& sessao, std::uint64_t inicio, FonteDeCorpo& corpo,
                                            std::uint64_t total, const Interromper& interromper) override;
  StatusNuvem mover_para_lixeira(const std::string& id) override;
  ResultadoNuvem<std::unique_ptr<FluxoBytes>> baixar(const std::string& id, std::uint64_t inicio,
                                                     std::optional<std::uint64_t> total,
                                                     const Interromper& interromper) override;

  // The program's folder, found or created.
  ResultadoNuvem<Item> pasta_do_app();
  // One page of a Drive query across all drives, folders first, then by name.
  ResultadoNuvem<PaginaNuvem> listar_pagina(const std::string& consulta, const std::optional<std::string>& pagina);

  // Builds one request; `requisitar` adds the token.
  using Montar = std::function<PedidoHttp()>;
  // The reply whatever its status; a second 401 is `autorizacao` "o Google recusou o acesso". A
  // request to an address that is not Google's is refused unsent.
  ResultadoNuvem<RespostaRede> requisitar(const Montar& montar);
  // `requisitar`, the failure of a reply outside 2xx, then its body as JSON.
  ResultadoNuvem<json> requisitar_json(const Montar& montar);
  // A fresh access token from the refresh token, written to the account's keyring item when the
  // client has an account id.
  ResultadoNuvem<std::string> renovar_tokens();

  Tokens tokens() const;
  const ConfigOAuth& config() const { return config_; }
  const std::string& conta_id() const { return conta_id_; }
  // The HTTP client its requests go through (an account picture is fetched with it, unauthorised).
  ClienteHttp& http() { return http_; }

 private:
  template <class R, class Enviar>
  ResultadoNuvem<R> autorizado(const Montar& montar, Enviar enviar);
  // True for an address on the API's own origin (or, with https, a host of googleapis.com).
  bool do_google(const std::string& url) const;
  std::string api(std::string_view caminho) const { return config_.url_api + std::string(caminho); }

  ConfigOAuth config_;
  std::string conta_id_;
  ClienteHttp http_;
  AcessoGoogle acesso_;
  std::shared_ptr<VinculoDaConta> vinculo_;
  mutable std::mutex mu_;  // the tokens; held only to copy or replace them, never across a request
  Tokens tokens_;
};

}  // namespace zelt
