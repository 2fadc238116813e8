// Window kinds and the access gates every data command passes first. The kind comes from the label
// of the window that delivered the call (never from the page's arguments); each gate answers from the
// label and the managed state alone, costs nothing and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/estado_app.hpp"
#include "comum/resultado.hpp"

namespace zelt {

class BancoZuduvaz;

enum class TipoJanela : std::uint8_t { principal = 0, previa = 1, importacao = 2, nova = 3, outra = 4 };

inline constexpr std::string_view kSemAcessoADados = "Esta janela não tem acesso a dados.";
inline constexpr std::string_view kBancoIndisponivel = "Banco indisponível.";
inline constexpr std::string_view kBancoPreviaIndisponivel = "Banco da prévia indisponível.";
inline constexpr std::string_view kImportacaoSoTeste =
    "A importação em lote só funciona com o banco de TESTE nesta fase.";
inline constexpr std::string_view kNovaSoTeste = "A nova interface trabalha só com o banco de TESTE nesta fase.";
inline constexpr std::string_view kRecusado = "Recusado.";
inline constexpr std::string_view kSoJanelaImportacao =
    "Importação em lote só na janela de importação, com o banco de TESTE.";

// The label compared whole, byte for byte: "principal", "importacao", "nova"; every other label
// (including "previa-app") is Outra. No label gives Previa.
TipoJanela tipo_da_janela(std::string_view rotulo);

// A database the main and import windows may use: the test database flag, or account mode with
// the studio database open.
bool banco_utilizavel(const EstadoApp& estado);

// The database the window kind may use, or the refusal text.
Resultado<std::shared_ptr<BancoZuduvaz>> banco_da_janela(const EstadoApp& estado, TipoJanela tipo);

// Passes only window "nova" with a usable database.
Status exigir_janela_nova(const EstadoApp& estado, std::string_view rotulo);

// The kind the command may act as: Principal always, Nova with a usable database.
Resultado<TipoJanela> exigir_janela_com_dados(const EstadoApp& estado, std::string_view rotulo);

// Window "nova" with a usable database, and the open studio it works on ("Banco indisponível." when
// there is none).
Resultado<std::shared_ptr<Estudio>> estudio_da_janela_nova(const EstadoApp& estado, std::string_view rotulo);

// Passes only the label "nova", whether or not a studio is open.
Status exigir_rotulo_nova(std::string_view rotulo);

// Passes only the import window with a usable database.
Status exigir_janela_importacao(const EstadoApp& estado, std::string_view rotulo);

}  // namespace zelt
