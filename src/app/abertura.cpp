#include "app/abertura.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/documentos.hpp"
#include "banco/id_do_estudio.hpp"
#include "comum/json.hpp"
#include "comum/tempo.hpp"
#include "estudio/nome_local.hpp"
#include "copias/copia.hpp"
#include "copias/rotina.hpp"
#include "estudio/backup.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

// Writes sistema/workspace and sistema/ajustes where missing; an existing document is never changed,
// nor read: one whose stored text is damaged is the page's to name, and the studio opens.
Status semear(sqlite::Conexao& c, const Ativo& ativo) {
  auto perfil = existe_documento(c, "sistema", "workspace");
  if (!perfil) return falha(perfil.erro());
  if (!*perfil) {
    json semente = {
        {"nome", ativo.nome_zuduvaz},
        {"atividade", ativo.atividade},
        {"pais", ativo.pais},
        {"moeda", ativo.moeda},
        {"fuso", ativo.fuso},
        {"workspace_id", ativo.id},
        {"onboarding", {{"concluido", true}, {"em", agora_rfc3339()}, {"pulado", false}, {"origem", "conta"}}},
    };
    if (auto r = gravar_documento(c, "sistema", "workspace", semente); !r) return r;
  }
  auto ajustes = existe_documento(c, "sistema", "ajustes");
  if (!ajustes) return falha(ajustes.erro());
  if (!*ajustes && !ativo.nome_zuduvaz.empty()) {
    if (auto r = gravar_documento(c, "sistema", "ajustes", json{{"zuduvaz", ativo.nome_zuduvaz}}); !r) return r;
  }
  return {};
}

// What identifies each of the database's files on disk (absent, or its inode, size and time of last
// change), compared before and after a failed opening to tell the page whether they are as they were.
struct MarcaDosArquivos {
  struct Um {
    bool existe = false;
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    std::int64_t mudado_ns = 0;
    bool operator==(const Um&) const = default;
  };
  Um banco, wal, shm, journal;
  bool operator==(const MarcaDosArquivos&) const = default;

  static MarcaDosArquivos de(const fs::path& pasta) {
    auto um = [&](const char* sufixo) {
      Um u;
      struct stat st {};
      if (::lstat(((pasta / ARQUIVO_BANCO).string() + sufixo).c_str(), &st) != 0) return u;
      u.existe = true;
      u.dispositivo = st.st_dev;
      u.inode = st.st_ino;
      u.tamanho = st.st_size;
      u.mudado_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      return u;
    };
    return MarcaDosArquivos{um(""), um("-wal"), um("-shm"), um("-journal")};
  }
};

// The start-up audit of the attachment vault and its line; the studio opens either way.
void auditar_anexos(Es& es, sqlite::Conexao& c, const std::string& pasta_dados) {
  auto r = conferir_anexos(es, c, pasta_dados);
  if (!r) {
    std::fprintf(stderr, "[comercial] conferência de anexos falhou: %s\n", r.erro().c_str());
    return;
  }
  std::fprintf(stderr, "[comercial] anexos: %lld registrado(s), %zu ausente(s)\n", static_cast<long long>(r->registrados),
               r->ausentes.size());
}

}  // namespace

DependenciasAbertura dependencias_de_abertura(const AmbienteDoProcesso& ambiente) {
  DependenciasAbertura d(ambiente);
  d.iniciar_copias = [&ambiente](std::shared_ptr<BancoZuduvaz> banco, std::string pasta,
                                 std::shared_ptr<SituacaoDasCopias> situacao) {
    iniciar_copias(ambiente.es_compartilhado(), std::move(banco), std::move(pasta), ambiente.relogio(), std::move(situacao));
  };
  return d;
}

AberturaEstudio abrir_estudio_ativo(const std::string& pasta_base, const Ativo& ativo, const DependenciasAbertura& deps) {
  const fs::path workspaces = fs::path(pasta_base) / "workspaces";
  auto falhou = [&](const std::string& texto, std::string tipo = {}, bool intacto = true) {
    std::fprintf(stderr, "[comercial] banco do estúdio: %s\n", texto.c_str());
    return AberturaEstudio{workspaces.string(), nullptr, texto, nullptr, std::move(tipo), intacto};
  };

  auto do_estudio = pasta_do_estudio(pasta_base, ativo.id);
  if (!do_estudio) return falhou("Estúdio inválido.");
  const fs::path pasta = *do_estudio;
  Es& es = deps.ambiente->es();
  // A studio opened here before is never made anew where its folder is gone or empty: the drive that
  // holds it may be disconnected (its empty mount point left), the folder moved. Nor is one that may
  // have been, when the list of studios opened here does not read.
  if (pasta_sem_uso(pasta.string())) {
    const AberturaAqui aqui = aberto_neste_computador(es, pasta_base, ativo);
    if (aqui.resposta != AberturaAqui::nao)
      return falhou(texto_da_pasta_ausente(pasta.string(), eh_pasta(es, pasta.string()), aqui),
                    aqui.resposta == AberturaAqui::sim ? "pastaAusente" : "pastaIncerta");
  }
  std::error_code ec;
  fs::create_directories(pasta, ec);
  if (ec) return falhou(ec.message());
  restringir_pastas(workspaces.string());
  restringir_pastas(pasta.string());

  // Only this process uses the data folder (the instance lock), and nothing has been stored yet: any
  // temporary file there was left by a store or a copy that was interrupted.
  if (std::size_t n = remover_temporarios_de_anexos(es, (pasta / "arquivos").string()) +
                      remover_restos_de_copias(es, pasta.string()))
    std::fprintf(stderr, "[comercial] %zu arquivo(s) temporário(s) de gravações interrompidas removido(s)\n", n);

  // A studio folder that was used never gets a new database: a missing or empty dados.sqlite there is
  // a failure the welcome page shows with the studio's copies, and nothing is written before the
  // user chooses one.
  const BancoNovo novo = pasta_sem_uso(pasta.string()) ? BancoNovo::permitido : BancoNovo::recusado;
  const MarcaDosArquivos antes = MarcaDosArquivos::de(pasta);
  const std::string id = pasta.filename().string();
  auto aberto = abrir_banco(pasta.string(), novo, [&](sqlite::Conexao& c) {
    return conferir_dono_do_banco(c, (pasta / ARQUIVO_BANCO).string(), id);
  });
  if (!aberto)
    return falhou(aberto.erro(), tipo_da_falha(aberto.erro()), MarcaDosArquivos::de(pasta) == antes);
  sqlite::Conexao conexao = std::move(aberto).valor();
  // A database from before ids takes its folder's id now, at its first opening here.
  if (auto dono = firmar_id_do_estudio(conexao, id); !dono) {
    std::fprintf(stderr, "[comercial] id do estúdio no banco: %s\n", dono.erro().c_str());
  } else if (!mesmo_estudio(*dono, id)) {
    conexao.fechar();
    return falhou(std::string(TEXTO_BANCO_DE_OUTRO_ESTUDIO), "outroEstudio");
  }
  if (auto r = semear(conexao, ativo); !r) {
    fechar_sem_checkpoint(conexao);
    return falhou(r.erro(), tipo_da_falha(r.erro()));
  }
  auditar_anexos(es, conexao, pasta.string());
  // A studio renamed while its name file could not be written, or restored from a copy, names itself
  // again from its documents.
  acompanhar_nome(es, conexao, pasta_base, pasta.string());

  if (auto r = lembrar_aberto_neste_computador(es, pasta_base, id); !r)
    std::fprintf(stderr, "[comercial] estúdios abertos neste computador (%s): %s\n", ARQUIVO_ESTUDIOS_ABERTOS, r.erro().c_str());

  auto banco = std::make_shared<BancoZuduvaz>(std::move(conexao));
  auto estudio = std::make_shared<Estudio>(pasta.string(), banco, *deps.ambiente);
  concluir_renomeacoes(*estudio);
  if (deps.iniciar_copias) deps.iniciar_copias(banco, pasta.string(), estudio->copias_compartilhado());
  return AberturaEstudio{pasta.string(), std::move(banco), std::nullopt, std::move(estudio)};
}

}  // namespace zelt
