/*
 * Builds a LerMidias that, on each call, fetches the database of window "nova" from the app state
 * and lists its "midias" documents.
 */
#include "unidades/midias_do_banco.hpp"

#include "app/janelas.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"

namespace zelt {

LerMidias ler_midias_do_banco(const EstadoApp& estado) {
  // Captures estado by reference, so the state must outlive the returned function.
  return [&estado]() -> Resultado<DocumentosMidias> {
    auto banco = banco_da_janela(estado, TipoJanela::nova);
    if (!banco) return falha(banco.erro());
    auto lista = banco.valor()->com_conexao([](sqlite::Conexao& c) { return listar_colecao(c, "midias"); });
    if (!lista) return falha(lista.erro());
    DocumentosMidias r;
    for (auto& d : lista.valor()) r.push_back({std::move(d.id), std::move(d.dados)});
    return r;
  };
}

}  // namespace zelt
