#include "motor/trabalhador.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <set>
#include <thread>

#include "comum/sha256.hpp"
#include "motor/canal.hpp"
#include "motor/manifestos.hpp"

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
  std::optional<IdentidadeDoArquivo> colocada;  // the file this job moved under the final name
};

Resultado<std::vector<std::string>> pastas_da_midia(Diario& d, const std::string& trabalho, const std::string& origem) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    auto q = c.preparar("SELECT rel FROM pastas WHERE trabalho=?1 AND origem_id=?2");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem);
    std::vector<std::string> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      v.push_back(q->texto(0));
    }
  });
}

Resultado<std::vector<ArquivoComTrabalho>> arquivos_com_trabalho(Diario& d, const std::string& trabalho,
                                                                 const std::string& origem) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<ArquivoComTrabalho>> {
    auto q = c.preparar(
        "SELECT a.rel, a.bytes, a.mtime_ms, a.sha FROM arquivos a WHERE a.trabalho=?1 AND a.origem_id=?2 "
        "AND EXISTS(SELECT 1 FROM copias c WHERE c.trabalho=a.trabalho AND c.origem_id=a.origem_id "
        "AND c.rel=a.rel AND c.estado IN ('pendente','gravado')) ORDER BY a.rel");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem);
    std::vector<ArquivoComTrabalho> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      ArquivoComTrabalho a{q->texto(0), q->inteiro(1), q->inteiro(2), std::nullopt};
      if (!q->nulo(3)) a.sha = q->texto(3);
      v.push_back(std::move(a));
    }
  });
}

Resultado<std::vector<CopiaDoArquivo>> copias_do_arquivo(Diario& d, const std::string& trabalho,
                                                         const std::string& origem, const std::string& rel) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<CopiaDoArquivo>> {
    auto q = c.preparar(
        "SELECT c.destino_id, c.estado, k.dispositivo, k.inode, k.bytes, k.mtime_ns FROM copias c "
        "LEFT JOIN colocacoes k USING(trabalho, origem_id, rel, destino_id) "
        "WHERE c.trabalho=?1 AND c.origem_id=?2 AND c.rel=?3");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem).ligar(3, rel);
    std::vector<CopiaDoArquivo> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      CopiaDoArquivo cp{q->texto(0), q->texto(1), std::nullopt};
      if (!q->nulo(2))
        cp.colocada = IdentidadeDoArquivo{static_cast<std::uint64_t>(q->inteiro(2)),
                                          static_cast<std::uint64_t>(q->inteiro(3)), q->inteiro(4), q->inteiro(5)};
      v.push_back(std::move(cp));
    }
  });
}

void gravar_sha_da_origem(Diario& d, const std::string& trabalho, const std::string& origem, const std::string& rel,
                          const std::string& sha) {
  (void)d.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE arquivos SET sha=?4 WHERE trabalho=?1 AND origem_id=?2 AND rel=?3");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem).ligar(3, rel).ligar(4, sha);
    return q->executar();
  });
}

// Which file this job moved under the copy's final name; recorded before the copy is "gravado", so
// that an attempt that finds it there later knows it may replace it. A failure only leaves the file
// unprovable: it is then never replaced.
void anotar_colocacao(Diario& d, const std::string& trabalho, const std::string& origem, const std::string& rel,
                      const std::string& destino_id, const IdentidadeDoArquivo& id) {
  (void)d.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("INSERT OR REPLACE INTO colocacoes VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem).ligar(3, rel).ligar(4, destino_id);
    q->ligar(5, static_cast<std::int64_t>(id.dispositivo)).ligar(6, static_cast<std::int64_t>(id.inode));
    q->ligar(7, id.bytes).ligar(8, id.mtime_ns);
    return q->executar();
  });
}

std::int64_t mtime_em_ms(const struct stat& st) {
  std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return ms < 0 ? 0 : ms;
}

// Creates a folder with its missing parents and makes each new folder durable by flushing its parent
// (once per new folder), before any copy below it can be recorded as written. With a pinned drive,
// folders that did not land on its file system (the mount point changed in that very instant) are
// taken back and the creation fails as a device gone.
StatusEs criar_pastas_duraveis(Es& es, const std::string& pasta, const Fixacao* fixacao) {
  auto criadas = es.criar_pastas(pasta, 0777);
  if (!criadas) return Falha<ErroEs>{criadas.erro()};
  if (fixacao != nullptr) {
    for (auto& c : *criadas) {
      auto st = es.metadados(c, false);
      if (!st || st->st_dev != fixacao->dispositivo_pasta) {
        for (auto it = criadas->rbegin(); it != criadas->rend(); ++it) (void)es.remover_pasta(*it);
        return falha_es(ENODEV);
      }
    }
  }
  std::set<std::string> maes;
  for (auto& c : *criadas) maes.insert(pasta_mae(c));
  for (auto& m : maes) sincronizar_pasta(es, m);
  return {};
}

// One copy to write of the current file.
struct Escrita {
  TarefaDeCopia tarefa;
  int fd = -1;  // the temporary file, while open
  std::optional<ResultadoDaFinalizacao> resultado;
  bool fora = false;  // its drive left its mount point before anything was written: out, still "pendente"
};

struct SaidaDoEscritor {
  std::optional<ErroEs> erro;
  bool interna = false;
};

// Writes every received chunk to the descriptor; after the first error it keeps receiving and drops
// the chunks, so the reader never waits on it. Whatever happens, reception is closed on the way out.
void gravar_no_destino(Es& io, Canal& canal, int fd, const std::string& chave, AndamentoBackup& andamento,
                       SaidaDoEscritor& saida) {
  struct Fechar {
    Canal& c;
    ~Fechar() { c.fechar_recepcao(); }
  } fechar{canal};
  try {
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

void fechar_e_remover(Es& io, Escrita& e) {
  if (e.fd >= 0) {
    (void)io.fechar(e.fd);
    e.fd = -1;
    (void)io.remover(caminho_temporario(e.tarefa.caminho_final));
  }
}

// Opens the copy's temporary file on its destination, or leaves the copy's outcome in `e`.
void abrir_temporario(Es& io, Escrita& e) {
  const Fixacao* fixacao = e.tarefa.fixacao.get();
  if (fixacao != nullptr && !fixacao_vale(io, *fixacao)) {
    e.fora = true;
    return;
  }
  const std::string tmp = caminho_temporario(e.tarefa.caminho_final);
  if (auto r = criar_pastas_duraveis(io, pasta_mae(e.tarefa.caminho_final), fixacao); !r) {
    e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(io, r.erro(), e.tarefa)};
    return;
  }
  (void)io.remover(tmp);  // left by a stopped run
  auto fd = io.abrir(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) {
    e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(io, fd.erro(), e.tarefa)};
    return;
  }
  if (fixacao != nullptr) {
    // Created in the instant the mount point changed: it lies on another file system; take it back.
    auto st = io.metadados(tmp, false);
    if (!st || st->st_dev != fixacao->dispositivo_pasta) {
      (void)io.fechar(*fd);
      (void)io.remover(tmp);
      e.fora = true;
      return;
    }
  }
  e.fd = *fd;
}

struct LeituraDaOrigem {
  std::optional<std::string> sha;  // when the whole file was read with the expected size
  bool parou = false;              // the source stopped answering: nothing recorded for this file
};

// Whether a failure reading the source (or none, for a short read) means that the source itself has
// stopped answering, rather than this one file.
using OrigemParou = std::function<bool(const ErroEs* erro)>;

// Reads the source once and writes every copy to write; then finishes each written copy. Leaves in
// each `Escrita` its result (success: finished, ready to be checked).
LeituraDaOrigem escrever_arquivo(Es& io, const std::string& origem, const ArquivoComTrabalho& arq,
                                 const std::string& origem_id, std::vector<Escrita>& escritas, AndamentoBackup& andamento,
                                 const RelogioMonotonico& agora, const OrigemParou& origem_parou) {
  LeituraDaOrigem saida;
  for (auto& e : escritas) abrir_temporario(io, e);

  // The copies not yet begun when the source stops stay as they were.
  auto parar = [&] {
    for (auto& e : escritas) {
      fechar_e_remover(io, e);
      e.resultado.reset();
    }
    saida.parou = true;
    return saida;
  };

  auto fonte = io.abrir(origem, O_RDONLY, 0);
  if (!fonte) {
    if (origem_parou(&fonte.erro())) return parar();
    for (auto& e : escritas) {
      if (e.fora) continue;
      fechar_e_remover(io, e);
      e.resultado = falha_de_copia(TipoFalha::Leitura, fonte.erro().texto);
    }
    return saida;
  }
  struct FecharFonte {
    Es& io;
    int fd;
    bool aberta = true;
    void fechar() {
      if (aberta) (void)io.fechar(fd);
      aberta = false;
    }
    ~FecharFonte() { fechar(); }
  } fonte_aberta{io, *fonte};

  // Writers, one per open temporary file, in task order.
  std::vector<std::unique_ptr<Canal>> canais(escritas.size());
  std::vector<SaidaDoEscritor> saidas(escritas.size());
  std::vector<std::thread> escritores(escritas.size());
  for (std::size_t i = 0; i < escritas.size(); ++i) {
    if (escritas[i].fd < 0) continue;
    canais[i] = std::make_unique<Canal>(CAPACIDADE_DO_CANAL);
    const std::string chave = origem_id + "|" + escritas[i].tarefa.destino_id;
    try {
      escritores[i] = std::thread(
          [&, i, chave] { gravar_no_destino(io, *canais[i], escritas[i].fd, chave, andamento, saidas[i]); });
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
      fechar_e_remover(io, e);
      e.resultado = falha_de_copia(TipoFalha::Leitura, INTERNA_GRAVACAO);
    } else if (saidas[i].erro) {
      fechar_e_remover(io, e);
      e.resultado = Falha<FalhaDeCopia>{classificar_erro_de_destino(io, *saidas[i].erro, e.tarefa)};
    }
  }
  fonte_aberta.fechar();

  if (erro_de_leitura || lidos != arq.bytes) {
    if (origem_parou(erro_de_leitura ? &*erro_de_leitura : nullptr)) return parar();
    for (auto& e : escritas) {
      if (e.fora) continue;
      fechar_e_remover(io, e);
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
  std::vector<std::optional<ResultadoDaFinalizacao>> finais(escritas.size());
  auto finalizar = [&](std::size_t i) {
    try {
      finais[i] = finalizar_copia(io, escritas[i].tarefa, escritas[i].fd, *saida.sha, arq.bytes, mtime);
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

const char* motivo_da_falha(TipoFalha t) {
  switch (t) {
    case TipoFalha::SemEspaco: return MOTIVO_SEM_ESPACO;
    case TipoFalha::Desconectado: return MOTIVO_DESCONECTADO;
    default: return MOTIVO_PASTAS;
  }
}

void copiar_midia_sem_protecao(const EntradaDoTrabalhador& ent, AndamentoBackup& andamento,
                               const RelogioMonotonico& agora) {
  Es& io = *ent.es;
  Diario& diario = *ent.diario;
  const MidiaDoTrabalho& midia = ent.midia;
  const std::vector<DestinoDaExecucao>& destinos = *ent.destinos;
  const std::string aviso_desconectada = midia.nome + " está desconectada: os arquivos dela ficam para retomar.";

  // 1. A medium that is not connected (or no longer answers at its root) only leaves its warning; its
  //    files wait for a resume.
  std::optional<Fixacao> fixacao_origem;
  if (ent.raiz_midia) fixacao_origem = ent.fixacao_midia ? ent.fixacao_midia : fixar(io, *ent.raiz_midia, *ent.raiz_midia);
  if (!ent.raiz_midia || !fixacao_origem) {
    andamento.avisar(aviso_desconectada);
    return;
  }
  const std::string& raiz_midia = *ent.raiz_midia;

  // Every destination's pin: the runner's, or one taken now.
  std::vector<std::shared_ptr<const Fixacao>> fixacoes(destinos.size());
  for (std::size_t i = 0; i < destinos.size(); ++i) {
    const DestinoDaExecucao& d = destinos[i];
    if (!d.pasta) continue;
    fixacoes[i] = d.fixacao;
    if (!fixacoes[i]) {
      if (auto f = fixar(io, d.raiz.empty() ? *d.pasta : d.raiz, *d.pasta))
        fixacoes[i] = std::make_shared<const Fixacao>(*f);
    }
    if (!fixacoes[i]) andamento.tirar_destino(d.destino_id, MOTIVO_DESCONECTADO);
  }
  auto fora = [&](std::size_t i) {
    return !destinos[i].pasta || !fixacoes[i] || andamento.motivo_fora(destinos[i].destino_id);
  };
  // A destination whose mount point no longer holds its file system is out for the run.
  auto ainda_no_disco = [&](const DestinoDaExecucao& d, const Fixacao& f) {
    if (fixacao_vale(io, f)) return true;
    andamento.tirar_destino(d.destino_id, MOTIVO_DESCONECTADO);
    return false;
  };

  // 2. The media folder and every folder of the medium on each destination.
  auto pastas = pastas_da_midia(diario, ent.trabalho, midia.origem_id);
  std::vector<std::string> lista_de_pastas = pastas ? std::move(pastas.valor()) : std::vector<std::string>{};
  for (std::size_t i = 0; i < destinos.size(); ++i) {
    const DestinoDaExecucao& d = destinos[i];
    if (fora(i) || !ainda_no_disco(d, *fixacoes[i])) continue;
    const std::string base = pasta_da_midia_no_destino(*d.pasta, midia);
    StatusEs r = criar_pastas_duraveis(io, base, fixacoes[i].get());
    for (std::size_t k = 0; r && k < lista_de_pastas.size(); ++k)
      r = criar_pastas_duraveis(io, juntar_caminho(base, lista_de_pastas[k]), fixacoes[i].get());
    if (!r) {
      auto f = classificar_erro_de_destino(io, r.erro(), d.raiz, fixacoes[i].get());
      andamento.tirar_destino(d.destino_id, motivo_da_falha(f.tipo));
    }
  }

  // Whether the source has stopped answering. An EIO may be one unreadable file on a card that works:
  // the device is asked once more for the start of another file of the medium, its cached pages
  // dropped; no data at all means the card is gone.
  std::string ultimo_lido;  // the last file read whole in this run
  auto origem_parou = [&](const std::string& rel, const ErroEs* erro) {
    if (!fixacao_vale(io, *fixacao_origem)) return true;
    if (erro == nullptr) return false;
    switch (erro->numero) {
      case ENXIO: case ENODEV: case ENOMEDIUM: case ENOTCONN: case ESHUTDOWN:
        return true;
      case EIO:
        break;
      default:
        return false;
    }
    if (montagem_sumiu(raiz_midia)) return true;
    std::string amostra = ultimo_lido;
    if (amostra.empty()) {
      if (auto todos = arquivos_da_midia(diario, ent.trabalho, midia.origem_id))
        for (auto& a : *todos)
          if (a.bytes > 0 && a.rel != rel) {
            amostra = a.rel;
            break;
          }
    }
    return amostra.empty() || !io.sondar_leitura(juntar_caminho(raiz_midia, amostra));
  };

  // 3. The files that still have work.
  bool parou = false;
  auto arquivos = arquivos_com_trabalho(diario, ent.trabalho, midia.origem_id);
  if (arquivos) {
    for (auto& arq : *arquivos) {
      // The source is still the card the job started with, or the medium stops here.
      if (!fixacao_vale(io, *fixacao_origem)) {
        parou = true;
        break;
      }
      // 4.1 – 4.3 The current file and its tasks.
      andamento.definir_atual(midia.origem_id, arq.rel);
      auto copias = copias_do_arquivo(diario, ent.trabalho, midia.origem_id, arq.rel);
      std::vector<Escrita> escritas;
      std::vector<TarefaDeCopia> a_conferir;
      if (copias) {
        for (std::size_t i = 0; i < destinos.size(); ++i) {
          const DestinoDaExecucao& d = destinos[i];
          if (fora(i)) continue;
          const CopiaDoArquivo* c = nullptr;
          for (auto& x : *copias)
            if (x.destino_id == d.destino_id) c = &x;
          if (!c) continue;
          TarefaDeCopia t{d.destino_id, juntar_caminho(pasta_da_midia_no_destino(*d.pasta, midia), arq.rel), d.raiz,
                          c->colocada, fixacoes[i]};
          if (c->estado == "pendente") {
            escritas.push_back(Escrita{std::move(t), -1, std::nullopt, false});
          } else if (c->estado == "gravado") {
            a_conferir.push_back(std::move(t));
          }
        }
      }

      // 4.4 – 4.6 Has the source changed since the job was created, or stopped answering? Then write.
      const std::string origem = juntar_caminho(raiz_midia, arq.rel);
      std::optional<std::string> sha_conhecido = arq.sha;
      if (!escritas.empty()) {
        auto st = io.metadados(origem, false);
        bool mudou = !st || static_cast<std::int64_t>(st->st_size) != arq.bytes ||
                     std::llabs(mtime_em_ms(*st) - arq.mtime_ms) > 2000;
        if (mudou && origem_parou(arq.rel, st ? nullptr : &st.erro())) {
          parou = true;
        } else if (mudou) {
          for (auto& e : escritas) e.resultado = falha_de_copia(TipoFalha::OrigemMudou);
        } else {
          auto lido = escrever_arquivo(io, origem, arq, midia.origem_id, escritas, andamento, agora,
                                       [&](const ErroEs* erro) { return origem_parou(arq.rel, erro); });
          parou = lido.parou;
          if (lido.sha) {
            gravar_sha_da_origem(diario, ent.trabalho, midia.origem_id, arq.rel, *lido.sha);
            sha_conhecido = lido.sha;
            ultimo_lido = arq.rel;
          }
        }
      }
      if (parou) {
        for (auto& e : escritas) andamento.remover_em_curso(midia.origem_id + "|" + e.tarefa.destino_id);
        break;
      }

      // 4.7 Record each written copy; the finished ones are checked right away.
      std::vector<TarefaDeCopia> gravadas;
      for (auto& e : escritas) {
        andamento.remover_em_curso(midia.origem_id + "|" + e.tarefa.destino_id);
        if (e.fora) {
          andamento.tirar_destino(e.tarefa.destino_id, MOTIVO_DESCONECTADO);
        } else if (e.resultado && e.resultado->ok()) {
          if (const auto& id = e.resultado->valor().identidade)
            anotar_colocacao(diario, ent.trabalho, midia.origem_id, arq.rel, e.tarefa.destino_id, *id);
          (void)gravar_estado_da_copia(diario, ent.trabalho, midia.origem_id, arq.rel, e.tarefa.destino_id, "gravado",
                                       "", std::nullopt);
          gravadas.push_back(e.tarefa);
        } else {
          FalhaDeCopia f = e.resultado ? e.resultado->erro() : FalhaDeCopia{TipoFalha::Leitura, INTERNA_GRAVACAO};
          registrar_falha_da_copia(diario, andamento, ent.trabalho, midia.origem_id, arq.rel, e.tarefa.destino_id, f);
        }
      }

      // 4.8 – 4.9 Re-read from the device what was written now and what an earlier run left written.
      // A copy is re-read and marked verified only while its drive is still where it was: otherwise it
      // stays "gravado" for the next run.
      auto conferir = [&](const std::vector<TarefaDeCopia>& todas) {
        std::vector<TarefaDeCopia> ts;
        for (auto& t : todas) {
          const DestinoDaExecucao* d = nullptr;
          for (auto& x : destinos)
            if (x.destino_id == t.destino_id) d = &x;
          if (d && (!t.fixacao || ainda_no_disco(*d, *t.fixacao))) ts.push_back(t);
        }
        auto rs = verificar_copias(io, ts, *sha_conhecido, arq.bytes);
        for (std::size_t i = 0; i < ts.size(); ++i) {
          if (rs[i]) {
            const DestinoDaExecucao* d = nullptr;
            for (auto& x : destinos)
              if (x.destino_id == ts[i].destino_id) d = &x;
            if (d && ts[i].fixacao && !ainda_no_disco(*d, *ts[i].fixacao)) continue;
            (void)gravar_estado_da_copia(diario, ent.trabalho, midia.origem_id, arq.rel, ts[i].destino_id, "verificado",
                                         "", *sha_conhecido);
          } else {
            registrar_falha_da_copia(diario, andamento, ent.trabalho, midia.origem_id, arq.rel, ts[i].destino_id,
                                     rs[i].erro());
          }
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
  // A source that stopped answering leaves the rest of its files as they are, for a resume.
  if (parou) andamento.avisar(aviso_desconectada);

  // 6. End of the medium: manifests wherever every copy of it is verified, on drives still in place.
  andamento.remover_atual(midia.origem_id);
  for (std::size_t i = 0; i < destinos.size(); ++i)
    if (destinos[i].pasta && fixacoes[i] && fixacao_vale(io, *fixacoes[i]))
      (void)gravar_manifesto(io, diario, ent.trabalho, midia, destinos[i].destino_id, *destinos[i].pasta);
}

}  // namespace

void registrar_falha_da_copia(Diario& diario, AndamentoBackup& andamento, const std::string& trabalho,
                              const std::string& origem_id, const std::string& rel, const std::string& destino_id,
                              const FalhaDeCopia& f) {
  (void)gravar_estado_da_copia(diario, trabalho, origem_id, rel, destino_id, "falhou", f.texto(), std::nullopt);
  if (f.tipo == TipoFalha::SemEspaco) andamento.tirar_destino(destino_id, MOTIVO_SEM_ESPACO);
  if (f.tipo == TipoFalha::Desconectado) andamento.tirar_destino(destino_id, MOTIVO_DESCONECTADO);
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

}  // namespace zelt::motor
