#include "motor/trabalhador.hpp"

#include <fcntl.h>

#include <cstdio>
#include <exception>
#include <set>
#include <thread>

#include "comum/sha256.hpp"
#include "motor/canal.hpp"
#include "motor/manifestos.hpp"
#include "motor/sql.hpp"

namespace zelt::motor {

namespace {

struct ArquivoComTrabalho {
  std::string rel;
  std::int64_t bytes = 0;
  std::int64_t mtime_ms = 0;
  std::optional<std::string> sha;
};

struct CopiaDoArquivo {
  std::string destino_id;
  std::string estado;
  std::int64_t tentativas = 0;
  std::string erro;
};

Resultado<std::vector<std::string>> pastas_da_midia(Diario& d, const std::string& trabalho, const std::string& origem) {
  return d.com_conexao([&](sqlite3* db) -> Resultado<std::vector<std::string>> {
    Consulta q(db, "SELECT rel FROM pastas WHERE trabalho=?1 AND origem_id=?2");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem);
    std::vector<std::string> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW) v.push_back(q.col_texto(0));
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

Resultado<std::vector<ArquivoComTrabalho>> arquivos_com_trabalho(Diario& d, const std::string& trabalho,
                                                                 const std::string& origem) {
  return d.com_conexao([&](sqlite3* db) -> Resultado<std::vector<ArquivoComTrabalho>> {
    Consulta q(db,
               "SELECT a.rel, a.bytes, a.mtime_ms, a.sha FROM arquivos a WHERE a.trabalho=?1 AND a.origem_id=?2 "
               "AND EXISTS(SELECT 1 FROM copias c WHERE c.trabalho=a.trabalho AND c.origem_id=a.origem_id "
               "AND c.rel=a.rel AND c.estado IN ('pendente','gravado')) ORDER BY a.rel");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem);
    std::vector<ArquivoComTrabalho> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW) {
      ArquivoComTrabalho a{q.col_texto(0), q.col_inteiro(1), q.col_inteiro(2), std::nullopt};
      if (!q.col_nulo(3)) a.sha = q.col_texto(3);
      v.push_back(std::move(a));
    }
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

Resultado<std::vector<CopiaDoArquivo>> copias_do_arquivo(Diario& d, const std::string& trabalho,
                                                         const std::string& origem, const std::string& rel) {
  return d.com_conexao([&](sqlite3* db) -> Resultado<std::vector<CopiaDoArquivo>> {
    Consulta q(db, "SELECT destino_id, estado, tentativas, erro FROM copias WHERE trabalho=?1 AND origem_id=?2 AND rel=?3");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem).texto(3, rel);
    std::vector<CopiaDoArquivo> v;
    int rc;
    while ((rc = q.passo()) == SQLITE_ROW) v.push_back({q.col_texto(0), q.col_texto(1), q.col_inteiro(2), q.col_texto(3)});
    if (rc != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return v;
  });
}

void gravar_sha_da_origem(Diario& d, const std::string& trabalho, const std::string& origem, const std::string& rel,
                          const std::string& sha) {
  (void)d.com_conexao([&](sqlite3* db) -> Status {
    Consulta q(db, "UPDATE arquivos SET sha=?4 WHERE trabalho=?1 AND origem_id=?2 AND rel=?3");
    if (!q.ok()) return falha(erro_no_diario(q.erro()));
    q.texto(1, trabalho).texto(2, origem).texto(3, rel).texto(4, sha);
    if (q.passo() != SQLITE_DONE) return falha(erro_no_diario(q.erro()));
    return {};
  });
}

std::int64_t mtime_em_ms(const struct stat& st) {
  std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return ms < 0 ? 0 : ms;
}

// Creates a folder with its missing parents and makes each new folder durable by flushing its parent
// (once per new folder), before any copy below it can be recorded as written.
StatusEs criar_pastas_duraveis(const std::string& pasta) {
  auto criadas = es().criar_pastas(pasta, 0777);
  if (!criadas) return Falha<ErroEs>{criadas.erro()};
  std::set<std::string> maes;
  for (auto& c : *criadas) maes.insert(pasta_mae(c));
  for (auto& m : maes) sincronizar_pasta(m);
  return {};
}

// One copy to write of the current file.
struct Escrita {
  TarefaDeCopia tarefa;
  bool protegida = false;  // refused before because a different file stood at its name
  int fd = -1;             // the temporary file, while open
  std::optional<ResultadoDaCopia> resultado;
};

struct SaidaDoEscritor {
  std::optional<ErroEs> erro;
  bool interna = false;
};

// Writes every received chunk to the descriptor; after the first error it keeps receiving and drops
// the chunks, so the reader never waits on it. Whatever happens, reception is closed on the way out.
void gravar_no_destino(Canal& canal, int fd, const std::string& chave, AndamentoBackup& andamento,
                       SaidaDoEscritor& saida) {
  struct Fechar {
    Canal& c;
    ~Fechar() { c.fechar_recepcao(); }
  } fechar{canal};
  try {
    Es& io = es();
    while (PedacoPtr p = canal.receber()) {
      if (saida.erro) continue;
      if (auto r = io.escrever(fd, p->dados.get(), p->tamanho); !r) {
        saida.erro = r.erro();
        continue;
      }
      andamento.somar_em_curso(chave, p->tamanho);
    }
  } catch (...) {
    saida.interna = true;
  }
}

void fechar_e_remover(Escrita& e) {
  if (e.fd >= 0) {
    (void)es().fechar(e.fd);
    e.fd = -1;
    (void)es().remover(caminho_temporario(e.tarefa.caminho_final));
  }
}

struct LeituraDaOrigem {
  std::optional<std::string> sha;  // when the whole file was read with the expected size
};

// Reads the source once and writes every copy to write; then finishes each written copy. Leaves in
// each `Escrita` its result (success: finished, ready to be checked).
LeituraDaOrigem escrever_arquivo(const std::string& origem, const ArquivoComTrabalho& arq, const std::string& origem_id,
                                 std::vector<Escrita>& escritas, AndamentoBackup& andamento,
                                 const RelogioMonotonico& agora) {
  Es& io = es();
  LeituraDaOrigem saida;
  for (auto& e : escritas) {
    const std::string tmp = caminho_temporario(e.tarefa.caminho_final);
    if (auto r = criar_pastas_duraveis(pasta_mae(e.tarefa.caminho_final)); !r) {
      e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(r.erro(), e.tarefa.raiz)};
      continue;
    }
    (void)io.remover(tmp);  // left by a stopped run
    auto fd = io.abrir(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!fd) {
      e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(fd.erro(), e.tarefa.raiz)};
      continue;
    }
    e.fd = *fd;
  }

  auto fonte = io.abrir(origem, O_RDONLY, 0);
  if (!fonte) {
    for (auto& e : escritas) {
      fechar_e_remover(e);
      e.resultado = falha_de_copia(TipoFalha::Leitura, fonte.erro().texto);
    }
    return saida;
  }
  struct FecharFonte {
    int fd;
    bool aberta = true;
    void fechar() {
      if (aberta) (void)es().fechar(fd);
      aberta = false;
    }
    ~FecharFonte() { fechar(); }
  } fonte_aberta{*fonte};

  // Writers, one per open temporary file, in task order.
  std::vector<std::unique_ptr<Canal>> canais(escritas.size());
  std::vector<SaidaDoEscritor> saidas(escritas.size());
  std::vector<std::thread> escritores(escritas.size());
  for (std::size_t i = 0; i < escritas.size(); ++i) {
    if (escritas[i].fd < 0) continue;
    canais[i] = std::make_unique<Canal>(CAPACIDADE_DO_CANAL);
    const std::string chave = origem_id + "|" + escritas[i].tarefa.destino_id;
    try {
      escritores[i] = std::thread([&, i, chave] { gravar_no_destino(*canais[i], escritas[i].fd, chave, andamento, saidas[i]); });
    } catch (...) {
      saidas[i].interna = true;
      canais[i]->fechar_recepcao();
    }
  }

  Sha256 hash;
  std::int64_t lidos = 0;
  std::optional<ErroEs> erro_de_leitura;
  try {
    for (;;) {
      auto buf = std::make_unique<std::uint8_t[]>(TAMANHO_DO_PEDACO);
      auto n = io.ler(fonte_aberta.fd, buf.get(), TAMANHO_DO_PEDACO);
      if (!n) {
        erro_de_leitura = n.erro();
        break;
      }
      if (*n == 0) break;
      hash.atualizar(buf.get(), *n);
      lidos += static_cast<std::int64_t>(*n);
      andamento.registrar_leitura(*n, agora());
      auto p = std::make_shared<Pedaco>();
      p->dados = std::move(buf);
      p->tamanho = *n;
      PedacoPtr compartilhado = std::move(p);
      for (auto& c : canais)
        if (c) (void)c->enviar(compartilhado);
    }
  } catch (const std::exception& ex) {
    erro_de_leitura = ErroEs{0, ex.what()};
  } catch (...) {
    erro_de_leitura = ErroEs{0, "falha interna na leitura"};
  }
  for (auto& c : canais)
    if (c) c->fechar_envio();
  for (std::size_t i = 0; i < escritas.size(); ++i) {
    if (escritores[i].joinable()) escritores[i].join();
    auto& e = escritas[i];
    if (e.fd < 0) continue;
    if (saidas[i].interna) {
      fechar_e_remover(e);
      e.resultado = falha_de_copia(TipoFalha::Leitura, INTERNA_GRAVACAO);
    } else if (saidas[i].erro) {
      fechar_e_remover(e);
      e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(*saidas[i].erro, e.tarefa.raiz)};
    }
  }
  fonte_aberta.fechar();

  if (erro_de_leitura || lidos != arq.bytes) {
    for (auto& e : escritas) {
      fechar_e_remover(e);
      e.resultado = erro_de_leitura ? falha_de_copia(TipoFalha::Leitura, erro_de_leitura->texto)
                                    : falha_de_copia(TipoFalha::OrigemMudou);
    }
    return saida;
  }
  saida.sha = hex_minusculo(hash.finalizar());

  // Finishers, one per copy still holding its descriptor; each closes it.
  const std::int64_t ms = arq.mtime_ms < 0 ? 0 : arq.mtime_ms;
  const timespec mtime{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
  std::vector<std::thread> finalizadores(escritas.size());
  std::vector<std::optional<ResultadoDaCopia>> finais(escritas.size());
  auto finalizar = [&](std::size_t i) {
    try {
      finais[i] = finalizar_copia(escritas[i].tarefa, escritas[i].fd, *saida.sha, arq.bytes, mtime);
    } catch (...) {
      finais[i] = falha_de_copia(TipoFalha::Leitura, INTERNA_FINALIZAR);
    }
  };
  for (std::size_t i = 0; i < escritas.size(); ++i) {
    if (escritas[i].fd < 0) continue;
    try {
      finalizadores[i] = std::thread(finalizar, i);
    } catch (...) {
      finalizar(i);  // no thread to be had: finish it here
    }
  }
  for (std::size_t i = 0; i < escritas.size(); ++i) {
    if (finalizadores[i].joinable()) finalizadores[i].join();
    if (escritas[i].fd < 0) continue;
    escritas[i].fd = -1;  // finalizar_copia closed it
    escritas[i].resultado = finais[i] ? std::move(*finais[i]) : falha_de_copia(TipoFalha::Leitura, INTERNA_FINALIZAR);
  }
  return saida;
}

void registrar_falha(Diario& diario, AndamentoBackup& andamento, const std::string& trabalho,
                     const std::string& origem_id, const std::string& rel, const std::string& destino_id,
                     const FalhaDeCopia& f, const std::string& texto) {
  (void)gravar_estado_da_copia(diario, trabalho, origem_id, rel, destino_id, "falhou", texto, std::nullopt);
  if (f.tipo == TipoFalha::SemEspaco) andamento.tirar_destino(destino_id, MOTIVO_SEM_ESPACO);
  if (f.tipo == TipoFalha::Desconectado) andamento.tirar_destino(destino_id, MOTIVO_DESCONECTADO);
}

void copiar_midia_sem_protecao(const EntradaDoTrabalhador& ent, AndamentoBackup& andamento,
                               const RelogioMonotonico& agora) {
  Diario& diario = *ent.diario;
  const MidiaDoTrabalho& midia = ent.midia;
  const std::vector<DestinoDaExecucao>& destinos = *ent.destinos;

  // 1. A medium that is not connected only leaves its warning; its files wait for a resume.
  if (!ent.raiz_midia) {
    andamento.avisar(midia.nome + " está desconectada: os arquivos dela ficam para retomar.");
    return;
  }

  // 2. The media folder and every folder of the medium on each destination.
  auto pastas = pastas_da_midia(diario, ent.trabalho, midia.origem_id);
  std::vector<std::string> lista_de_pastas = pastas ? std::move(pastas.valor()) : std::vector<std::string>{};
  for (auto& d : destinos) {
    if (!d.pasta || andamento.motivo_fora(d.destino_id)) continue;
    const std::string base = pasta_da_midia_no_destino(*d.pasta, midia);
    StatusEs r = criar_pastas_duraveis(base);
    for (std::size_t i = 0; r && i < lista_de_pastas.size(); ++i) r = criar_pastas_duraveis(juntar_caminho(base, lista_de_pastas[i]));
    if (!r) {
      auto f = classificar_erro_de_destino(r.erro(), d.raiz);
      andamento.tirar_destino(d.destino_id, f.tipo == TipoFalha::SemEspaco      ? MOTIVO_SEM_ESPACO
                                            : f.tipo == TipoFalha::Desconectado ? MOTIVO_DESCONECTADO
                                                                                : MOTIVO_PASTAS);
    }
  }

  // 3. The files that still have work.
  auto arquivos = arquivos_com_trabalho(diario, ent.trabalho, midia.origem_id);
  if (arquivos) {
    for (auto& arq : *arquivos) {
      // 4.1 – 4.3 The current file and its tasks.
      andamento.definir_atual(midia.origem_id, arq.rel);
      auto copias = copias_do_arquivo(diario, ent.trabalho, midia.origem_id, arq.rel);
      std::vector<Escrita> escritas;
      std::vector<TarefaDeCopia> a_conferir;
      if (copias) {
        for (auto& d : destinos) {
          if (!d.pasta || andamento.motivo_fora(d.destino_id)) continue;
          const CopiaDoArquivo* c = nullptr;
          for (auto& x : *copias)
            if (x.destino_id == d.destino_id) c = &x;
          if (!c) continue;
          TarefaDeCopia t{d.destino_id, juntar_caminho(pasta_da_midia_no_destino(*d.pasta, midia), arq.rel), d.raiz,
                          pode_substituir(c->tentativas, c->erro)};
          if (c->estado == "pendente") {
            bool protegida = c->erro.compare(0, std::string("Já existe").size(), "Já existe") == 0;
            escritas.push_back(Escrita{std::move(t), protegida, -1, std::nullopt});
          } else if (c->estado == "gravado") {
            a_conferir.push_back(std::move(t));
          }
        }
      }

      // 4.4 Has the source changed since the job was created?
      const std::string origem = juntar_caminho(*ent.raiz_midia, arq.rel);
      auto st = es().metadados(origem, false);
      bool mudou = !st || static_cast<std::int64_t>(st->st_size) != arq.bytes ||
                   std::llabs(mtime_em_ms(*st) - arq.mtime_ms) > 2000;

      std::optional<std::string> sha_conhecido = arq.sha;
      if (!escritas.empty()) {
        if (mudou) {
          for (auto& e : escritas) e.resultado = falha_de_copia(TipoFalha::OrigemMudou);
        } else {
          auto lido = escrever_arquivo(origem, arq, midia.origem_id, escritas, andamento, agora);
          if (lido.sha) {
            gravar_sha_da_origem(diario, ent.trabalho, midia.origem_id, arq.rel, *lido.sha);
            sha_conhecido = lido.sha;
          }
        }
      }

      // 4.7 Record each written copy; the finished ones are checked right away.
      std::vector<TarefaDeCopia> gravadas;
      for (auto& e : escritas) {
        andamento.remover_em_curso(midia.origem_id + "|" + e.tarefa.destino_id);
        if (e.resultado && e.resultado->ok()) {
          (void)gravar_estado_da_copia(diario, ent.trabalho, midia.origem_id, arq.rel, e.tarefa.destino_id, "gravado",
                                       "", std::nullopt);
          gravadas.push_back(e.tarefa);
        } else {
          FalhaDeCopia f = e.resultado ? e.resultado->erro() : FalhaDeCopia{TipoFalha::Leitura, INTERNA_GRAVACAO};
          // A copy refused because a different file stood at its name keeps that text, whatever else
          // failed this time: it is the marker that forbids replacing the file on a later retry.
          registrar_falha(diario, andamento, ent.trabalho, midia.origem_id, arq.rel, e.tarefa.destino_id, f,
                          e.protegida ? TEXTO_JA_EXISTE : f.texto());
        }
      }

      // 4.8 – 4.9 Re-read from the device what was written now and what an earlier run left written.
      auto conferir = [&](const std::vector<TarefaDeCopia>& ts) {
        auto rs = verificar_copias(ts, *sha_conhecido, arq.bytes);
        for (std::size_t i = 0; i < ts.size(); ++i) {
          if (rs[i])
            (void)gravar_estado_da_copia(diario, ent.trabalho, midia.origem_id, arq.rel, ts[i].destino_id, "verificado",
                                         "", *sha_conhecido);
          else
            registrar_falha_da_copia(diario, andamento, ent.trabalho, midia.origem_id, arq.rel, ts[i].destino_id,
                                     rs[i].erro());
        }
      };
      if (!gravadas.empty() && sha_conhecido) conferir(gravadas);
      if (!a_conferir.empty()) {
        if (sha_conhecido) {
          conferir(a_conferir);
        } else {
          for (auto& t : a_conferir)
            (void)gravar_estado_da_copia(diario, ent.trabalho, midia.origem_id, arq.rel, t.destino_id, "pendente", "",
                                         std::nullopt);
        }
      }
    }
  }

  // 6. End of the medium: manifests wherever every copy of it is verified.
  andamento.remover_atual(midia.origem_id);
  for (auto& d : destinos)
    if (d.pasta) (void)gravar_manifesto(diario, ent.trabalho, midia, d.destino_id, *d.pasta);
}

}  // namespace

void registrar_falha_da_copia(Diario& diario, AndamentoBackup& andamento, const std::string& trabalho,
                              const std::string& origem_id, const std::string& rel, const std::string& destino_id,
                              const FalhaDeCopia& f) {
  registrar_falha(diario, andamento, trabalho, origem_id, rel, destino_id, f, f.texto());
}

void copiar_midia(const EntradaDoTrabalhador& entrada, AndamentoBackup& andamento, const RelogioMonotonico& agora) {
  try {
    copiar_midia_sem_protecao(entrada, andamento, agora);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[backup] %s: falha interna na cópia de %s: %s\n", entrada.trabalho.c_str(),
                 entrada.midia.nome.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "[backup] %s: falha interna na cópia de %s\n", entrada.trabalho.c_str(),
                 entrada.midia.nome.c_str());
  }
}

void copiar_midia(const EntradaDoTrabalhador& entrada) {
  copiar_midia(entrada, andamento_backup(), [] { return std::chrono::steady_clock::now(); });
}

}  // namespace zelt::motor
