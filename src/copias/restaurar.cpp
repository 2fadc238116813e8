#include "copias/restaurar.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "banco/abrir_banco.hpp"
#include "banco/erros.hpp"
#include "banco/id_do_estudio.hpp"
#include "copias/copia.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCopiaNaoAbriu = "Não foi possível abrir a cópia para restaurar. Nada foi restaurado.";
// The copy of the present, made before anything is restored, that the disk had no room for.
constexpr std::string_view kSemEspacoAntesDeRestaurar =
    "O disco está cheio: a cópia de segurança do estado atual, que o app faz antes de restaurar, não pôde ser feita. "
    "Nada foi restaurado: libere espaço no disco e restaure de novo.";

}  // namespace

Status conferir_antes_de_restaurar(Es& es, const std::string& caminho, const Ficha& ficha, std::int64_t versao,
                                   std::string_view id) {
  auto digest = sha256_do_arquivo(es, caminho);
  if (!digest) return falha(digest.erro());
  if (*digest != ficha.sha256) return falha("A cópia não confere com o SHA-256 registrado. Nada foi restaurado.");

  auto aberta = sqlite::Conexao::abrir(caminho, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!aberta) return falha(erro_no_banco(aberta.erro()));
  sqlite::Conexao copia = std::move(aberta).valor();
  auto integridade = integridade_do_arquivo(copia);
  if (!integridade) return falha(integridade.erro());
  if (*integridade != "ok")
    return falha("A cópia falhou na conferência de integridade (" + *integridade + "). Nada foi restaurado.");
  auto da_copia = versao_do_esquema(copia);
  if (!da_copia) return falha(da_copia.erro());
  if (*da_copia != versao)
    return falha("A cópia é de outra versão do banco (" + std::to_string(*da_copia) + " ≠ " + std::to_string(versao) +
                 "). Nada foi restaurado.");
  auto dono = ler_id_do_estudio(copia);
  if (!dono) return falha(dono.erro());
  if (*dono && !mesmo_estudio(**dono, id)) return falha(std::string(TEXTO_COPIA_DE_OUTRO_ESTUDIO));
  copia.fechar();
  return {};
}

Status substituir_documentos(sqlite::Conexao& c) {
  // The copy's documents go in as they are stored, one whose text is damaged included (the store
  // sets it aside): the column's JSON check is left out while they are inserted.
  struct SemChecagem {
    sqlite::Conexao& c;
    explicit SemChecagem(sqlite::Conexao& conexao) : c(conexao) { (void)c.executar("PRAGMA ignore_check_constraints = ON"); }
    ~SemChecagem() { (void)c.executar("PRAGMA ignore_check_constraints = OFF"); }
  } sem_checagem(c);
  if (auto r = c.executar("BEGIN IMMEDIATE;"); !r) return falha(erro_no_banco(r.erro()));
  // Each restored document's version is raised above every version stored before, so that a page
  // holding an earlier read of it never writes over the restored one.
  auto acima = c.consultar_inteiro("SELECT coalesce(max(versao), 0) FROM main.documentos");
  if (!acima) return falha(erro_no_banco(acima.erro()));
  const std::string lote =
      "DELETE FROM main.documentos;"
      "INSERT INTO main.documentos (colecao, id, dados, versao, criado, atualizado) "
      "SELECT colecao, id, dados, versao + " + std::to_string(*acima) + ", criado, atualizado FROM restaurar.documentos;"
      "INSERT OR IGNORE INTO main.arquivos (id, nome, tipo, tamanho, sha256, caminho, criado) "
      "SELECT id, nome, tipo, tamanho, sha256, caminho, criado FROM restaurar.arquivos;";
  if (auto r = c.executar(lote.c_str()); !r) return falha(erro_no_banco(r.erro()));
  auto no_banco = c.consultar_inteiro("SELECT count(*) FROM main.documentos");
  if (!no_banco) return falha(erro_no_banco(no_banco.erro()));
  auto na_copia = c.consultar_inteiro("SELECT count(*) FROM restaurar.documentos");
  if (!na_copia) return falha(erro_no_banco(na_copia.erro()));
  if (*no_banco != *na_copia)
    return falha("contagem diferente depois de restaurar (" + std::to_string(*no_banco) + " ≠ " +
                 std::to_string(*na_copia) + ")");
  if (auto r = c.executar("COMMIT;"); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

Resultado<Ficha> restaurar_copia(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados,
                                 const std::string& arquivo) {
  auto g = banco.travar();
  if (!g) return falha(g.erro());
  sqlite::Conexao& c = g->conexao();

  const std::string pasta = (fs::path(pasta_dados) / PASTA_COPIAS).string();
  // Only a listed copy can be restored, so the name never leads out of the copies folder.
  std::optional<Ficha> escolhida;
  for (auto& f : listar_copias(es, pasta))
    if (f.arquivo == arquivo) {
      escolhida = std::move(f);
      break;
    }
  if (!escolhida) return falha("Cópia não encontrada na pasta de cópias.");
  const std::string caminho = (fs::path(pasta) / escolhida->arquivo).string();

  auto do_banco = versao_do_esquema(c);
  if (!do_banco) return falha(do_banco.erro());
  // The studio is the one the open database names, else the one its folder is named by.
  auto dono = ler_id_do_estudio(c);
  if (!dono) return falha(dono.erro());
  const std::string id = dono->value_or(fs::path(pasta_dados).filename().string());
  if (auto r = conferir_antes_de_restaurar(es, caminho, *escolhida, *do_banco, id); !r) return falha(r.erro());

  auto antes = criar_copia(es, c, pasta_dados, MotivoCopia::antes_restauracao);
  if (!antes && antes.erro().starts_with(TEXTO_SEM_ESPACO_PARA_COPIA))
    return falha(std::string(kSemEspacoAntesDeRestaurar) + " Texto técnico: " + std::string(tecnico_de(antes.erro())));
  if (!antes) return falha(antes.erro());

  // Read-only: a copy removed in the meantime fails here instead of being created empty. The
  // library's text names the copy's full address, which stays in the log; the reply is the restore's.
  {
    auto attach = c.preparar("ATTACH DATABASE ?1 AS restaurar");
    if (attach) attach->ligar(1, sqlite::uri_do_arquivo(caminho, "mode=ro"));
    Status r = attach ? attach->executar() : Status(falha(attach.erro()));
    if (!r) {
      std::fprintf(stderr, "[cópias] restaurar: a cópia não abriu para leitura: %s\n", r.erro().c_str());
      return falha(std::string(kCopiaNaoAbriu));
    }
  }
  auto substituido = substituir_documentos(c);
  if (!substituido && c.em_transacao()) (void)c.executar("ROLLBACK;");
  (void)c.executar("DETACH DATABASE restaurar");
  if (!substituido) return falha("Restauração desfeita: " + substituido.erro());
  return std::move(antes).valor();
}

}  // namespace zelt
