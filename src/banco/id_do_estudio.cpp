/*
 * Reads, stores and checks the studio id kept in estado. firmar_id_do_estudio writes a lower-cased
 * id only when ler_id_do_estudio finds none. conferir_dono_do_banco compares the id in the bare
 * file with the id seen through a connection that applies the log.
 */
#include "banco/id_do_estudio.hpp"

#include <sqlite3.h>

#include "banco/erros.hpp"
#include "banco/estado.hpp"

namespace zelt {

namespace {

// Only ASCII letters are folded; any other byte, including those of multibyte UTF-8, compares as
// it is.
char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool mesmo_estudio(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  return true;
}

Resultado<std::optional<std::string>> ler_id_do_estudio(sqlite::Conexao& c) {
  auto tabela = c.consultar_inteiro("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'estado'");
  if (!tabela) return falha(erro_no_banco(tabela.erro()));
  if (*tabela == 0) return std::optional<std::string>();
  auto q = c.preparar("SELECT valor FROM estado NOT INDEXED WHERE chave = ?1");
  if (!q) return falha(erro_no_banco(q.erro()));
  q->ligar(1, std::string_view(CHAVE_ID_DO_ESTUDIO));
  auto linha = q->passo();
  if (!linha) return falha(erro_no_banco(linha.erro()));
  if (!*linha) return std::optional<std::string>();
  return std::optional<std::string>(q->texto(0));
}

Resultado<std::string> firmar_id_do_estudio(sqlite::Conexao& c, std::string_view id) {
  auto atual = ler_id_do_estudio(c);
  if (!atual) return falha(atual.erro());
  // An id already stored is returned as it stands, even when its case differs from `id`.
  if (*atual) return **atual;
  std::string novo(id);
  for (char& ch : novo) ch = minuscula(ch);
  auto q = c.preparar("INSERT INTO estado (chave, valor) VALUES (?1, ?2) ON CONFLICT (chave) DO NOTHING");
  if (!q) return falha(erro_no_banco(q.erro()));
  q->ligar(1, std::string_view(CHAVE_ID_DO_ESTUDIO)).ligar(2, novo);
  if (auto r = q->executar(); !r) return falha(erro_no_banco(r.erro()));
  return novo;
}

Status conferir_dono_do_banco(sqlite::Conexao& com_registro, const std::string& caminho, std::string_view id) {
  // The file alone: immutable, so SQLite neither reads the log nor writes anything beside it.
  std::optional<std::string> no_arquivo;
  if (auto so = sqlite::Conexao::abrir(sqlite::uri_do_arquivo(caminho, "immutable=1"),
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX)) {
    // When the file cannot be opened or read, no_arquivo stays empty, and only the check below
    // decides.
    if (auto lido = ler_id_do_estudio(*so)) no_arquivo = *lido;
  }
  if (no_arquivo && !mesmo_estudio(*no_arquivo, id)) return falha(std::string(TEXTO_BANCO_DE_OUTRO_ESTUDIO));

  auto com_log = ler_id_do_estudio(com_registro);
  if (!com_log) return {};
  // With an id after the log, that id must match. Without one, it fails only when the file had an
  // id: a file holding "a" with no id after the log gives TEXTO_REGISTRO_DE_OUTRO_ESTUDIO.
  if (*com_log ? !mesmo_estudio(**com_log, id) : no_arquivo.has_value())
    return falha(std::string(TEXTO_REGISTRO_DE_OUTRO_ESTUDIO));
  return {};
}

}  // namespace zelt
