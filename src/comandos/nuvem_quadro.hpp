// The frame every cloud command ("nuvem_…") works in. The body decodes its arguments first (a
// refusal of the shell's own, before anything else runs); then the window gate: only window "nova"
// with a usable studio, otherwise "Esta janela não tem acesso a dados." and nothing else happens;
// then the command's own checks that need no engine; then the studio's transfer engine, opened and
// started on first use, whose failure text is the reply. The work follows on the thread the command
// table gave the command (its task, or the blocking pool for those that talk to Google or wait), and
// its reply is a JSON value or a Portuguese text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/comando.hpp"
#include "comum/json.hpp"
#include "comum/resultado.hpp"
#include "estudio/estudio.hpp"
#include "estudio/nuvem.hpp"
#include "nuvem/motor.hpp"

namespace zelt {

// What a cloud command works with once its frame let it through.
struct QuadroNuvem {
  std::shared_ptr<Estudio> estudio;
  std::shared_ptr<MotorNuvem> motor;
  std::string pasta_base;  // where google-oauth.json lies
};

// What the engine takes from the process: its Google access, the base folder, the pages to tell
// ("nuvem-mudou" to every window of `app`) and the engine's options.
ServicosDaNuvem servicos_da_nuvem(const EstadoApp& estado, Aplicacao& app);

// The gate, then `verificar` (checks that need no engine; its failure is the reply), then the engine.
Resultado<QuadroNuvem> entrar_na_nuvem(Contexto& c, const std::function<Status()>& verificar = {});

// The frame around a body: `trabalho` runs with the frame's result and gives the reply value (any
// JSON, a typed record with its member order, or null) or the error text.
template <class V>
Resposta responder_nuvem(const Resultado<V>& r) {
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso_escrito(json_texto(*r));
}
inline Resposta responder_nuvem(const Status& r) {
  if (!r) return Resposta::falha(r.erro());
  return Resposta::sucesso();
}

template <class F>
Resposta na_nuvem(Contexto& c, F&& trabalho) {
  auto q = entrar_na_nuvem(c);
  if (!q) return Resposta::falha(q.erro());
  return responder_nuvem(trabalho(*q));
}

}  // namespace zelt
