// The cloud provider interface: the thirteen operations through which the transfer engine and the
// cloud commands talk to one cloud account, and the values they exchange. The only implementation
// is ClienteGoogle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nuvem/erro_nuvem.hpp"
#include "nuvem/fluxo_bytes.hpp"

namespace zelt {

// One Drive file, folder or starting point.
struct Item {
  std::string id{};
  std::string nome{};
  bool pasta = false;  // a folder, or something that opens like one
  std::optional<std::uint64_t> tamanho{};
  std::optional<std::string> modificado{};  // Google's modification time, unchanged
  std::string tipo{};                     // the Drive MIME type; "unidade_compartilhada"; empty for fixed roots
  std::optional<std::string> sha256{};      // lowercase hex; never empty (an empty one is none)
  std::optional<std::string> md5{};         // lowercase hex; never empty
  std::optional<std::string> unidade{};     // the shared drive the item lives in
  bool pode_adicionar = false;
  bool pode_baixar = false;
  bool nativo = false;  // a Google-native document (Docs, Sheets…)
  bool atalho = false;  // a shortcut, already resolved to its target
  // The mark an upload of this program gave the file it created (kept by Google with the file, seen
  // only by this program); none for any other file.
  std::optional<std::string> marca{};

  bool operator==(const Item&) const = default;
};

// A listing whose page tokens come round again would be asked for without end.
inline constexpr const char* kTextoListagemSemFim = "O Google Drive devolveu uma listagem que não termina.";
// Pages are asked for 100 items; a page far larger than that is not read.
inline constexpr std::size_t kMaximoItensDaPagina = 1000;
inline constexpr const char* kTextoPaginaGrandeDemais = "O Google Drive devolveu uma página grande demais.";

// A ranged download Google refuses (416: the file ends before the offset asked for) fails with this,
// `temporario`: the part already downloaded cannot be resumed.
inline constexpr const char* kTextoFaixaRecusada =
    "O Google Drive não aceitou continuar o download de onde parou (diz que o arquivo termina antes desse "
    "ponto); o download recomeça do início.";
inline bool faixa_recusada(const ErroNuvem& e) {
  return e.tipo == ErroNuvem::Tipo::temporario && e.texto == kTextoFaixaRecusada;
}

struct PaginaNuvem {
  std::vector<Item> itens;            // in Google's order
  std::optional<std::string> proxima;  // the next page's token; absent on the last page
};

// The state of a resumable upload session. `faixa_invalida`: Google said "incomplete" with a Range that
// is not one range from byte 0 (several ranges, another start, garbage): what it holds is unknown, and
// no offset can be taken from it.
struct EstadoEnvio {
  enum class Tipo { concluido, incompleto, expirada, faixa_invalida };
  Tipo tipo = Tipo::incompleto;
  Item item;                   // concluido: the uploaded file
  std::uint64_t recebidos = 0;  // incompleto: the offset of the next byte the server expects

  static EstadoEnvio concluido(Item i) { return {Tipo::concluido, std::move(i), 0}; }
  static EstadoEnvio incompleto(std::uint64_t n) { return {Tipo::incompleto, {}, n}; }
  static EstadoEnvio expirada() { return {Tipo::expirada, {}, 0}; }
  static EstadoEnvio faixa_invalida() { return {Tipo::faixa_invalida, {}, 0}; }
};

struct DadosConta {
  std::string id;        // "google-" followed by the Drive permission id
  std::string provedor;  // "google_drive"
  std::string email;
  std::string nome;
  std::optional<std::uint64_t> espaco_total;
  std::optional<std::uint64_t> espaco_usado;
  std::optional<std::string> foto_url;
};

class ProvedorNuvem {
 public:
  virtual ~ProvedorNuvem() = default;

  virtual ResultadoNuvem<std::vector<Item>> raizes() = 0;
  virtual ResultadoNuvem<PaginaNuvem> listar(const std::string& pasta, const std::optional<std::string>& pagina) = 0;
  virtual ResultadoNuvem<PaginaNuvem> buscar(const std::string& texto, const std::optional<std::string>& pagina) = 0;
  virtual ResultadoNuvem<Item> criar_pasta(const std::string& pai, const std::string& nome) = 0;
  virtual ResultadoNuvem<std::optional<Item>> achar_pasta(const std::string& pai, const std::string& nome) = 0;
  virtual ResultadoNuvem<Item> consultar_item(const std::string& id) = 0;
  virtual ResultadoNuvem<DadosConta> dados_conta() = 0;
  // A new resumable upload; the file it creates carries `marca` when one is given (Item::marca).
  virtual ResultadoNuvem<std::string> iniciar_envio(const std::string& pai, const std::string& nome,
                                                    std::uint64_t tamanho, const std::string& marca) = 0;
  ResultadoNuvem<std::string> iniciar_envio(const std::string& pai, const std::string& nome, std::uint64_t tamanho) {
    return iniciar_envio(pai, nome, tamanho, "");
  }
  // The files outside the trash that carry upload mark `marca` (those an upload given it created).
  virtual ResultadoNuvem<std::vector<Item>> criados_no_envio(const std::string& marca) = 0;
  virtual ResultadoNuvem<EstadoEnvio> consultar_envio(const std::string& sessao, std::uint64_t total) = 0;
  // One chunk from `inicio`, its bytes read from `corpo` while they are sent; an empty chunk asks for
  // the session's state instead of sending. The request ends early when `interromper` says so, or
  // when nothing moves for a minute.
  virtual ResultadoNuvem<EstadoEnvio> enviar_pedaco(const std::string& sessao, std::uint64_t inicio,
                                                    FonteDeCorpo& corpo, std::uint64_t total,
                                                    const Interromper& interromper) = 0;
  // The same for a chunk held in memory, never interrupted.
  ResultadoNuvem<EstadoEnvio> enviar_pedaco(const std::string& sessao, std::uint64_t inicio,
                                            std::span<const std::uint8_t> bytes, std::uint64_t total) {
    FonteNaMemoria corpo(bytes);
    return enviar_pedaco(sessao, inicio, corpo, total, {});
  }
  virtual StatusNuvem mover_para_lixeira(const std::string& id) = 0;
  // The file's content from `inicio` to its end, `total` bytes long when known. A partial reply is taken
  // only when it says it starts at `inicio` of a file of `total` bytes; one that does not is asked for
  // again a few times, then a `temporario` failure. A range refused as beyond the file's end is
  // kTextoFaixaRecusada. Its reads end early when `interromper` says so.
  virtual ResultadoNuvem<std::unique_ptr<FluxoBytes>> baixar(const std::string& id, std::uint64_t inicio,
                                                             std::optional<std::uint64_t> total,
                                                             const Interromper& interromper) = 0;
};

}  // namespace zelt
