// The pieces of a backup's validation and start: a selection (a project, source drive ids, the chosen
// destinations) turned into a readiness report, and the input of job creation. Nothing the page sends
// is trusted beyond ids: sources are looked up again among the connected source drives, destinations
// come only from the studio's chosen list, and the project's folder name is derived from the project
// document. The studio's commands (estudio/backup.hpp) put these together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "banco/banco.hpp"
#include "comum/resultado.hpp"
#include "motor/conferencia.hpp"
#include "motor/criacao.hpp"
#include "motor/leitura.hpp"
#include "plataforma/es.hpp"
#include "unidades/destinos.hpp"
#include "unidades/funcoes.hpp"

namespace zelt::motor {

inline constexpr const char* TEXTO_PROJETO_NAO_ENCONTRADO = "Projeto não encontrado.";
inline constexpr const char* TEXTO_PROJETO_SEM_NOME = "O projeto não tem nome no cadastro.";
inline constexpr const char* TEXTO_MIDIA_NAO_CONECTADA = "Alguma mídia selecionada não está conectada. Confira a seleção.";
inline constexpr const char* MOTIVO_ORIGEM_DESCONECTADA = "desconectada";
inline constexpr const char* MOTIVO_ORIGEM_NAO_REMOVIVEL = "não está em Mídias removíveis";

// The project's folder name on the destinations: the safe form of the trimmed "nomes" of document
// casais/<projeto>.
Resultado<std::string> pasta_do_projeto(BancoZuduvaz& banco, const std::string& projeto);

struct OrigemFora {
  std::string id;
  std::string motivo;  // "desconectada" or "não está em Mídias removíveis"
};

// The readiness report of a selection.
struct RelatorioDeValidacao {
  ResultadoConferencia conferencia;      // destinos, pronto, resumo
  std::vector<OrigemConferida> origens;  // accepted sources with their readings, in the order asked
  std::vector<OrigemFora> origens_fora;  // refused ids, in the order asked
  std::uint64_t total_bytes = 0;
  std::optional<std::string> projeto_pasta;
};

// The folder plan of a backup with a project: per source its id and media folder name.
PlanoDePastas plano_de_pastas(const std::string& pasta_projeto, const std::vector<Unidade>& origens,
                              const DocumentosMidias& midias);

// Whether a drive may be a source of a backup: connected, with the role "origem", not the system disk.
bool origem_aceita(const Unidade& u);

// Sorts the asked ids into accepted sources and refused ones, reads the accepted ones in order and
// checks the chosen destinations against them.
RelatorioDeValidacao validar_backup(LeiturasDeMidia& leituras, Es& es, const ListagemComFuncao& listagem, const std::vector<std::string>& origens,
                                    const std::optional<std::string>& pasta_projeto, bool forcar,
                                    const std::vector<DestinoBackup>& destinos, const AmbienteConferencia& ambiente);

// The start's gate: reads the sources and checks the given destinations (a write test of the last
// 119 seconds is reused).
struct InicioPreparado {
  ResultadoConferencia conferencia;
  std::vector<OrigemConferida> origens;
};
InicioPreparado preparar_inicio(LeiturasDeMidia& leituras, Es& es, const ListagemComFuncao& listagem, const std::vector<Unidade>& origens,
                                const std::string& pasta_projeto, const std::vector<DestinoBackup>& destinos,
                                const AmbienteConferencia& ambiente);

// What job creation receives for these sources and destinations: nicknames from the "midias"
// documents (the source's taken as written when not blank, else none; the destination drive's, else
// the name recorded with the destination).
EntradaDeCriacao entrada_de_criacao(const std::string& projeto_id, const std::string& pasta_projeto,
                                    const std::vector<Unidade>& origens, const std::vector<DestinoBackup>& destinos,
                                    const DocumentosMidias& midias);

}  // namespace zelt::motor
