// The update commands and the program's update service: the reply and event encoding of a check,
// the check and install bodies, the service built from the build settings, and the start of the
// periodic check.
#pragma once

#include <functional>
#include <memory>

#include "app/comando.hpp"
#include "app/contexto.hpp"
#include "app/estado_app.hpp"
#include "atualizacao/atualizador.hpp"
#include "comum/json.hpp"
#include "plataforma/aplicacao.hpp"

namespace zelt {

inline constexpr std::string_view kNaoSeAtualiza = "Esta versão não se atualiza sozinha.";

// {ativo, atual, disponivel} and, when disponivel, {versao, notas, data}; keys in ascending order.
json json_da_info(const InfoAtualizacao& info);

Resposta cmd_atualizacao_verificar(Contexto& c);
Resposta cmd_atualizacao_instalar(Contexto& c);

// The service of this program, on the process's HTTP layer: the manifest address and the public key of the build settings, the
// folder of the running executable, the folder "atualizacoes" of the data folder for downloads, and
// the running backup and cloud transfers of the open studio
// (of the state `estado` answers at that moment) as the installation's questions. Nothing when the
// build sets no address or no key.
// Its files go through the process's seam.
std::shared_ptr<Atualizador> atualizador_do_programa(const ContextoApp& contexto, const AmbienteDoProcesso& ambiente,
                                                     std::function<std::shared_ptr<EstadoApp>()> estado);

// Starts the periodic check on a thread of its own, announcing to every window of `app`. Without a
// service it writes one line saying that this build looks for no updates, and starts nothing. The
// waits and the notifications are the process's (`ambiente` outlives the thread).
void iniciar_aviso_de_atualizacao(std::shared_ptr<Atualizador> atualizador, Aplicacao& app,
                                  const AmbienteDoProcesso& ambiente);

}  // namespace zelt
