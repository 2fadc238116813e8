#include "comandos/destinos.hpp"

#include "app/janelas.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/respostas.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comum/tempo.hpp"
#include "motor/destinos.hpp"

namespace zelt {

Resposta cmd_destinos_listar(Contexto& c) {
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_escolher(Contexto& c) {
  arg_texto(c.req, "unidade");
  arg_texto_ou_nulo(c.req, "substituir");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_usar_unidade(Contexto& c) {
  arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_usar_lembrada(Contexto& c) {
  arg_texto(c.req, "unidade");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_confirmar_outra(Contexto& c) {
  arg_texto(c.req, "token");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return indisponivel();
}

Resposta cmd_destino_lembrar(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  const bool lembrar = arg_bool(c.req, "lembrar");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  auto destino = motor::buscar_destino(id);
  if (!destino) return Resposta::falha("Destino não encontrado.");
  auto banco = banco_da_janela(c.estado, TipoJanela::nova);
  if (!banco) return Resposta::falha(banco.erro());
  auto guarda = (*banco)->travar();
  if (!guarda) return Resposta::falha(guarda.erro());
  auto lido = ler_documento(guarda->conexao(), "midias", destino->unidade_id);
  if (!lido) return Resposta::falha(lido.erro());
  json doc;
  if (!lido->has_value()) {
    doc = json{{"nome_volume", destino->unidade_nome}};
  } else if (!(*lido)->is_object()) {
    return Resposta::falha("Documento da mídia inválido.");
  } else {
    doc = **lido;
  }
  if (lembrar)
    doc["pasta_lembrada"] = json{{"relativo", destino->relativo}, {"em", agora_rfc3339()}};
  else
    doc.erase("pasta_lembrada");
  if (auto g = gravar_documento(guarda->conexao(), "midias", destino->unidade_id, doc); !g) return Resposta::falha(g.erro());
  return Resposta::sucesso(nullptr);
}

Resposta cmd_destino_remover(Contexto& c) {
  const auto id = arg_texto(c.req, "id");
  if (auto g = exigir_janela_nova(c.estado, c.req.rotulo); !g) return Resposta::falha(g.erro());
  return Resposta::sucesso(motor::remover_destino(id));
}

}  // namespace zelt
