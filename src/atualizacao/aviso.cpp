#include "atualizacao/aviso.hpp"

#include <cstdio>
#include <exception>
#include <optional>

namespace zelt {

std::string titulo_do_aviso() { return "Nova versão do zelt.studio"; }
std::string corpo_do_aviso(const std::string& versao) {
  return "A versão " + versao + " está disponível. Abra o app para atualizar.";
}

void avisar_atualizacao(const DependenciasAviso& deps, Relogio& relogio) {
  std::optional<std::string> anunciada;  // the version of the last notification
  if (!relogio.dormir(kPrimeiraBusca)) return;
  do {
    try {
      Resultado<InfoAtualizacao> r = deps.verificar();
      if (r && r->disponivel) {
        if (deps.anunciar) deps.anunciar(*r);
        if (anunciada != r->versao) {
          anunciada = r->versao;
          if (deps.notificar) (void)deps.notificar(titulo_do_aviso(), corpo_do_aviso(r->versao));
        }
      }
    } catch (const std::exception& e) {
      // A failed check is dropped silently; this is a fault of the program, and the next check
      // still comes.
      std::fprintf(stderr, "[atualizacao] a busca periódica falhou: %s\n", e.what());
    }
  } while (relogio.dormir(kIntervaloDeBusca));
}

}  // namespace zelt
