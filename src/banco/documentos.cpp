#include "banco/documentos.hpp"

#include "banco/erros.hpp"
#include "comum/tempo.hpp"

namespace zelt {

namespace {

bool parte_valida(std::string_view s) {
  return !s.empty() && s.size() <= TAMANHO_MAXIMO_CAMINHO && s.find('/') == std::string_view::npos;
}

// A stored text that is not JSON, or nests deeper than any value the store accepts, reads as
// "JSON inválido em {colecao}/{id}: {the reader's message}".
std::string invalido(std::string_view colecao, std::string_view id, const std::string& mensagem) {
  return "JSON inválido em " + std::string(colecao) + "/" + std::string(id) + ": " + mensagem;
}

Resultado<json> interpretar(std::string_view texto, std::string_view colecao, std::string_view id) {
  LeituraJson l = ler_json(texto);
  if (!l) return falha(invalido(colecao, id, l.mensagem));
  return std::move(l.valor);
}

// Accepts exactly what interpretar() accepts; only a refused text pays for the full parse that
// gives the reader's message.
Status conferir(std::string_view texto, std::string_view colecao, std::string_view id) {
  if (json_aceitavel(texto)) return {};
  auto v = interpretar(texto, colecao, id);
  if (!v) return falha(v.erro());
  return {};
}

// The stored text of one document, not yet checked.
Resultado<std::optional<std::string>> texto_guardado(sqlite::Conexao& c, std::string_view colecao,
                                                     std::string_view id) {
  if (auto v = validar_caminho(colecao, id); !v) return falha(v.erro());
  auto cmd = c.preparar("SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  cmd->ligar(1, colecao).ligar(2, id);
  auto linha = cmd->passo();
  if (!linha) return falha(erro_no_banco(linha.erro()));
  if (!*linha) return std::optional<std::string>();
  return std::optional<std::string>(cmd->texto(0));
}

// Calls por_linha(id, stored text) for every document of the collection in id order, stopping at
// the first failure.
template <class F>
Status percorrer_colecao(sqlite::Conexao& c, std::string_view colecao, F&& por_linha) {
  if (auto v = validar_caminho(colecao, "x"); !v) return v;
  auto cmd = c.preparar("SELECT id, dados FROM documentos WHERE colecao = ?1 ORDER BY id");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  cmd->ligar(1, colecao);
  for (;;) {
    auto linha = cmd->passo();
    if (!linha) return falha(erro_no_banco(linha.erro()));
    if (!*linha) return {};
    if (auto r = por_linha(cmd->texto(0), cmd->texto_view(1)); !r) return r;
  }
}

}  // namespace

Status validar_caminho(std::string_view colecao, std::string_view id) {
  if (parte_valida(colecao) && parte_valida(id)) return {};
  return falha("Caminho inválido: " + std::string(colecao) + "/" + std::string(id));
}

Resultado<std::optional<json>> ler_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id) {
  auto texto = texto_guardado(c, colecao, id);
  if (!texto) return falha(texto.erro());
  if (!texto->has_value()) return std::optional<json>();
  auto valor = interpretar(**texto, colecao, id);
  if (!valor) return falha(valor.erro());
  return std::optional<json>(std::move(valor).valor());
}

Resultado<std::optional<std::string>> ler_documento_texto(sqlite::Conexao& c, std::string_view colecao,
                                                          std::string_view id) {
  auto texto = texto_guardado(c, colecao, id);
  if (!texto) return falha(texto.erro());
  if (texto->has_value())
    if (auto ok = conferir(**texto, colecao, id); !ok) return falha(ok.erro());
  return std::move(texto).valor();
}

Status gravar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id, const json& valor) {
  if (auto v = validar_caminho(colecao, id); !v) return v;
  if (!valor.is_object()) return falha("O documento precisa ser um objeto JSON.");
  std::string texto;
  try {
    // `json` keeps object members sorted by key, so the compact dump is the stored form.
    texto = valor.dump();
  } catch (const json::exception& e) {
    // Text that is not valid UTF-8 (only values built natively can hold it): refused, not altered.
    return falha(erro_no_banco(mensagem_do_leitor(e.what())));
  }
  const std::string agora = agora_rfc3339();
  // An upsert, never a delete-and-insert: the update keeps `criado` and fires one trigger row.
  auto cmd = c.preparar(
      "INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (?1, ?2, ?3, 1, ?4, ?4) "
      "ON CONFLICT (colecao, id) DO UPDATE SET dados = excluded.dados, versao = versao + 1, "
      "atualizado = excluded.atualizado");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  cmd->ligar(1, colecao).ligar(2, id).ligar(3, texto).ligar(4, agora);
  if (auto r = cmd->executar(); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

Status apagar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id) {
  if (auto v = validar_caminho(colecao, id); !v) return v;
  auto cmd = c.preparar("DELETE FROM documentos WHERE colecao = ?1 AND id = ?2");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  cmd->ligar(1, colecao).ligar(2, id);
  if (auto r = cmd->executar(); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

Resultado<std::vector<DocumentoListado>> listar_colecao(sqlite::Conexao& c, std::string_view colecao) {
  std::vector<DocumentoListado> lista;
  auto r = percorrer_colecao(c, colecao, [&](std::string id, std::string_view texto) -> Status {
    auto valor = interpretar(texto, colecao, id);
    if (!valor) return falha(valor.erro());
    lista.push_back({std::move(id), std::move(valor).valor()});
    return {};
  });
  if (!r) return falha(r.erro());
  return lista;
}

Resultado<std::vector<DocumentoTexto>> listar_colecao_texto(sqlite::Conexao& c, std::string_view colecao) {
  std::vector<DocumentoTexto> lista;
  auto r = percorrer_colecao(c, colecao, [&](std::string id, std::string_view texto) -> Status {
    if (auto ok = conferir(texto, colecao, id); !ok) return ok;
    lista.push_back({std::move(id), std::string(texto)});
    return {};
  });
  if (!r) return falha(r.erro());
  return lista;
}

}  // namespace zelt
