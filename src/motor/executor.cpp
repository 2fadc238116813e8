#include "motor/executor.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>

#include "motor/manifestos.hpp"
#include "motor/temporarios.hpp"
#include "unidades/nomes.hpp"
#include "unidades/operacoes.hpp"

namespace zelt::motor {

namespace {

struct ContextoDeProgresso {
  std::shared_ptr<EventosDoBackup> eventos;
  std::string trabalho;
  DiarioPtr diario;
  AndamentoBackup& andamento;
  RelogioMonotonico agora;
};

void emitir_progresso(const ContextoDeProgresso& c) {
  try {
    auto e = estado_do_trabalho(*c.diario, c.trabalho, c.andamento, c.agora);
    if (e) c.eventos->progresso(*e);
  } catch (...) {
    // A failure to build or to send one progress event is ignored; the next tick tries again.
  }
}

bool confirmada(const ServicosDoExecutor& sv, const Unidade& u) {
  return !sv.montagem_confirmada || sv.montagem_confirmada(u);
}

// The job's copies still to be made ("pendente" or "gravado"), by destination.
Resultado<std::map<std::string, std::int64_t>> copias_por_terminar(Diario& d, const std::string& trabalho) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::map<std::string, std::int64_t>> {
    auto q = c.preparar(
        "SELECT destino_id, COUNT(*) FROM copias WHERE trabalho=?1 AND estado IN ('pendente','gravado') "
        "GROUP BY destino_id");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    std::map<std::string, std::int64_t> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      v[q->texto(0)] = q->inteiro(1);
    }
  });
}

std::int64_t soma(const std::map<std::string, std::int64_t>& por_destino) {
  std::int64_t n = 0;
  for (auto& [destino, k] : por_destino) n += k;
  return n;
}

// A warning of the run, kept with the job.
void avisar(AndamentoBackup& andamento, Diario& diario, const std::string& trabalho, const std::string& texto) {
  andamento.avisar(texto);
  (void)registrar_aviso(diario, trabalho, texto);
}

// Why copies still to be made on each destination that left the run were not made: said once the
// run is over, so that the job keeps saying it. Copies that failed already say why themselves.
void avisar_destinos_fora(AndamentoBackup& andamento, Diario& diario, const std::string& trabalho,
                          const std::vector<DestinoDoTrabalho>& destinos,
                          const std::map<std::string, std::int64_t>& por_terminar) {
  auto r = andamento.retrato(trabalho);
  if (!r) return;
  for (const auto& d : destinos) {
    auto fora = r->destinos_fora.find(d.destino_id);
    auto resta = por_terminar.find(d.destino_id);
    if (fora == r->destinos_fora.end() || resta == por_terminar.end() || resta->second == 0) continue;
    if (auto texto = aviso_do_destino_fora(d.nome, fora->second)) avisar(andamento, diario, trabalho, *texto);
  }
}

std::string nomes_das_midias(const EstadoBackup& e) {
  std::string s;
  for (auto& m : e.midias) {
    if (!s.empty()) s += ", ";
    s += m.apelido.empty() ? m.nome : m.apelido;
  }
  return s;
}

void executar(EntradaDoExecutor& ent, ServicosDoExecutor& sv) {
  Es& es = *ent.es;
  AndamentoBackup& andamento = *sv.andamento;
  Diario& diario = *ent.diario;
  std::optional<std::string> erro;
  const RelogioMonotonico agora = [relogio = sv.relogio] { return relogio->agora_monotonico(); };

  // 1. Claim the single running slot.
  bool reivindicado = false;
  if (auto outro = andamento.reivindicar(ent.trabalho)) {
    erro = "Já há um backup em andamento (" + *outro + ").";
  } else {
    reivindicado = true;
  }

  if (reivindicado) {
    Resultado<std::unique_ptr<InibicaoDeSono>> inibicao = falha(std::string("não pedida"));
    // 2. Load the job.
    auto t = carregar_trabalho(diario, ent.trabalho);
    if (!t) {
      erro = t.erro();
    } else {
      // The warnings of an earlier run say nothing of this one.
      (void)limpar_avisos(diario, ent.trabalho);
      // 3. Resolve the destinations; absent ones are out for the run, and so are those whose media
      //    folders another job holds.
      auto resolvidos = resolver_destinos(es, t->destinos, ent.unidades, sv.montagem_confirmada);
      const std::vector<PastaDeMidia> pastas = pastas_de_midia(*t, ent.unidades);
      for (auto& d : resolvidos) {
        if (!d.pasta) {
          andamento.tirar_destino(d.destino_id, MOTIVO_DESCONECTADO);
          continue;
        }
        std::vector<PastaDeMidia> suas;
        for (auto p : pastas)
          if (p.destino_id == d.destino_id) {
            p.pasta_destino = *d.pasta;
            suas.push_back(std::move(p));
          }
        if (auto s = ent.travas->travar(suas); !s) {
          std::fprintf(stderr, "[backup] %s: %s\n", ent.trabalho.c_str(), s.erro().c_str());
          d.pasta.reset();
          andamento.tirar_destino(d.destino_id, MOTIVO_EM_USO);
          andamento.avisar(s.erro());
          (void)registrar_aviso(diario, ent.trabalho, s.erro());
        }
      }
      auto destinos = std::make_shared<const std::vector<DestinoDaExecucao>>(std::move(resolvidos));
      // 4. Mark the job "copiando".
      if (auto s = mudar_estado_do_trabalho(diario, ent.trabalho, "copiando"); !s) {
        erro = s.erro();
      } else {
        // 5. Keep the computer awake; the job goes on without it.
        try {
          inibicao = sv.inibir_sono(MOTIVO_DA_INIBICAO);
        } catch (...) {
        }
        // 6. Busy drives.
        std::vector<std::uint64_t> tokens;
        for (auto& m : t->midias)
          tokens.push_back(sv.operacoes->registrar(m.origem_id, TipoOperacao::Backup, descricao_copiando(m.nome)));
        for (auto& d : t->destinos)
          tokens.push_back(sv.operacoes->registrar(d.unidade_id, TipoOperacao::Backup, DESCRICAO_RECEBENDO));
        // 7. The ticker.
        std::atomic<bool> parar{false};
        auto ctx = std::make_shared<ContextoDeProgresso>(
            ContextoDeProgresso{ent.eventos, ent.trabalho, ent.diario, andamento, agora});
        auto relogio = sv.relogio;
        std::thread ticker;
        try {
          ticker = std::thread([ctx, relogio, &parar] {
            try {
              while (!parar.load()) {
                emitir_progresso(*ctx);
                relogio->dormir(CADENCIA_DO_PROGRESSO);
              }
            } catch (...) {
            }
          });
        } catch (...) {
          std::fprintf(stderr, "[backup] %s: sem relógio de progresso\n", ent.trabalho.c_str());
        }
        // 8. One worker per medium, connected or not.
        std::vector<std::thread> trabalhadores;
        for (auto& m : t->midias) {
          // The source's root pinned now; a card that left its mount point since the listing counts
          // as not connected.
          std::optional<std::string> raiz;
          std::optional<Fixacao> fixacao;
          if (auto u = unidade_conectada(ent.unidades, m.origem_id); u && confirmada(sv, *u))
            if ((fixacao = fixar(es, u->montagem, u->caminho))) raiz = u->caminho;
          EntradaDoTrabalhador e{ent.trabalho, m, raiz, ent.diario, destinos, fixacao, ent.es};
          try {
            trabalhadores.emplace_back([e, &andamento, agora] { copiar_midia(e, andamento, agora); });
          } catch (...) {
            copiar_midia(e, andamento, agora);  // no thread to be had: copy it here
          }
        }
        // 9. Workers, then the ticker, then the busy drives.
        for (auto& w : trabalhadores) w.join();
        parar = true;
        if (ticker.joinable()) ticker.join();
        for (auto tk : tokens) sv.operacoes->encerrar(tk);
        // 10. The final state; a job that stops says why.
        auto n = copias_por_terminar(diario, ent.trabalho);
        if (!n) {
          erro = n.erro();
        } else {
          const std::int64_t faltam = soma(*n);
          avisar_destinos_fora(andamento, diario, ent.trabalho, t->destinos, *n);
          if (faltam > 0 && andamento.retrato(ent.trabalho).value_or(RetratoDoAndamento{}).avisos.empty())
            avisar(andamento, diario, ent.trabalho,
                   std::to_string(faltam) + " cópia(s) ficaram por fazer nesta execução: retome para continuar.");
          if (auto s = mudar_estado_do_trabalho(diario, ent.trabalho, faltam > 0 ? "interrompido" : "concluido"); !s)
            erro = s.erro();
          // A job that ends validated leaves no temporary file of the older jobs of its cards in its
          // project behind; its folders are still locked and no other job runs.
          else if (faltam == 0)
            if (auto e = estado_do_trabalho(diario, ent.trabalho, andamento, agora);
                e && !e->destinos.empty() &&
                std::all_of(e->destinos.begin(), e->destinos.end(), [](auto& d) { return d.estado == "validado"; }))
              remover_temporarios_dos_superados(es, diario, ent.trabalho, ent.unidades, ent.trabalho);
        }
      }
    }
    // 11. Let the computer sleep again.
    inibicao = falha(std::string("liberada"));
    // 12. Free the folders, then the slot (a new job of this studio may take both at once); the last
    //     progress carries the stored state.
    ent.travas->soltar();
    andamento.liberar();
    emitir_progresso({ent.eventos, ent.trabalho, ent.diario, andamento, agora});
  }

  // 13. – 17. Tell the user.
  if (erro) std::fprintf(stderr, "[backup] %s: %s\n", ent.trabalho.c_str(), erro->c_str());
  auto e = estado_do_trabalho(diario, ent.trabalho, andamento, agora);
  if (e) {
    std::fprintf(stderr, "[backup] %s: %s · %lld de %lld cópias verificadas · %lld erro(s)\n", ent.trabalho.c_str(),
                 e->estado.c_str(), static_cast<long long>(e->verificados), static_cast<long long>(e->arquivos),
                 static_cast<long long>(e->erros));
    try {
      ent.eventos->fim(*e);
    } catch (...) {
    }
    auto [titulo, corpo] = texto_da_notificacao(*e);
    Status s = sv.notificador->notificar(titulo, corpo);
    if (!s) std::fprintf(stderr, "[backup] notificação não enviada: %s\n", s.erro().c_str());
  }
  try {
    ent.eventos->pedir_atencao();
  } catch (...) {
  }
}

}  // namespace

const Unidade* unidade_conectada(const std::vector<Unidade>& unidades, const std::string& id) {
  for (auto& u : unidades)
    if (u.conectada && u.id == id) return &u;
  return nullptr;
}

std::vector<PastaDeMidia> pastas_de_midia(const TrabalhoCarregado& trabalho, const std::vector<Unidade>& unidades) {
  std::vector<PastaDeMidia> v;
  for (const auto& d : trabalho.destinos) {
    std::string base = d.pasta, sistema;
    if (const Unidade* u = unidade_conectada(unidades, d.unidade_id)) {
      sistema = u->sistema_arquivos;
      if (auto junta = juntar_na_unidade(u->montagem, d.relativo)) base = *junta;
    }
    for (const auto& m : trabalho.midias)
      v.push_back({d.destino_id, d.nome, base, pasta_da_midia_no_destino("", m), sistema});
  }
  return v;
}

std::vector<PastaDeMidia> pastas_de_midia(const EntradaDeCriacao& entrada, const std::vector<Unidade>& unidades) {
  TrabalhoCarregado t;
  t.pasta_trabalho = entrada.pasta_trabalho;
  for (const auto& m : entrada.midias) t.midias.push_back({m.id, m.nome_volume, m.apelido, "", entrada.pasta_trabalho});
  for (const auto& d : entrada.destinos) t.destinos.push_back({d.destino_id, d.unidade_id, d.nome, d.caminho, d.relativo});
  return pastas_de_midia(t, unidades);
}

std::vector<DestinoDaExecucao> resolver_destinos(Es& es, const std::vector<DestinoDoTrabalho>& destinos,
                                                 const std::vector<Unidade>& unidades,
                                                 const std::function<bool(const Unidade&)>& confirmada) {
  std::vector<DestinoDaExecucao> v;
  for (auto& d : destinos) {
    DestinoDaExecucao x{d.destino_id, d.unidade_id, "", std::nullopt, nullptr, "", d.nome};
    if (auto u = unidade_conectada(unidades, d.unidade_id)) {
      x.raiz = u->caminho;
      x.sistema = u->sistema_arquivos;
      auto junta = juntar_na_unidade(u->montagem, d.relativo);
      const std::string pasta = junta ? *junta : d.pasta;
      // The folder must be a folder on the drive's file system as mounted now: a drive unmounted
      // since the listing leaves a bare mount-point folder of the system disk in its place.
      if (!confirmada || confirmada(*u))
        if (auto f = fixar(es, u->montagem, pasta)) {
          x.pasta = pasta;
          x.fixacao = std::make_shared<const Fixacao>(*f);
        }
    }
    v.push_back(std::move(x));
  }
  return v;
}

std::pair<std::string, std::string> texto_da_notificacao(const EstadoBackup& e) {
  const std::string nomes = nomes_das_midias(e);
  std::string avisos;
  for (auto& a : e.avisos) avisos += a + " ";
  if (e.estado == "com_erros")
    return {"Backup com falhas", nomes + ": " + std::to_string(e.erros) + " arquivo(s) não passaram. " + avisos +
                                     "Abra o app para tentar de novo."};
  if (e.estado == "validado")
    return {"Backup validado", nomes + ": " + std::to_string(e.verificados) + " cópias conferidas por SHA-256 em " +
                                   std::to_string(e.destinos.size()) + " destino(s). Pode ejetar."};
  return {"Backup interrompido", nomes + ": " + std::to_string(e.verificados) + " de " + std::to_string(e.arquivos) +
                                     " cópias conferidas. " + avisos + "Abra o app para retomar."};
}

std::optional<std::string> aviso_do_destino_fora(const std::string& destino, const std::string& motivo) {
  const std::string nome = "«" + destino + "»";
  if (motivo == MOTIVO_DESCONECTADO) return nome + " está desconectado: as cópias que faltam nele ficam para retomar.";
  if (motivo == MOTIVO_SEM_ESPACO)
    return nome + " ficou sem espaço: as cópias que faltam nele ficam para retomar depois que houver espaço.";
  // Said where they arose, with what was refused.
  if (motivo == MOTIVO_PASTAS || motivo == MOTIVO_EM_USO) return std::nullopt;
  return nome + " saiu deste backup (" + motivo + "): as cópias que faltam nele ficam para retomar.";
}

void executar_trabalho(EntradaDoExecutor entrada, ServicosDoExecutor servicos) {
  std::string erro;
  try {
    executar(entrada, servicos);
    return;
  } catch (const std::exception& ex) {
    erro = ex.what();
  } catch (...) {
    erro = "erro inesperado";
  }
  std::fprintf(stderr, "[backup] %s: falha interna: %s\n", entrada.trabalho.c_str(), erro.c_str());
  // A runner that failed while holding the slot lets it go, with the job interrupted and saying why.
  try {
    AndamentoBackup& andamento = *servicos.andamento;
    if (andamento.id_trabalho() != entrada.trabalho) return;
    avisar(andamento, *entrada.diario, entrada.trabalho,
           "O backup parou por uma falha interna (" + erro + "): o que faltou fica para retomar.");
    (void)mudar_estado_do_trabalho(*entrada.diario, entrada.trabalho, "interrompido");
    entrada.travas->soltar();
    andamento.liberar();
    if (auto e = estado_do_trabalho(*entrada.diario, entrada.trabalho, andamento,
                                    [relogio = servicos.relogio] { return relogio->agora_monotonico(); }))
      entrada.eventos->fim(*e);
  } catch (...) {
  }
}

void iniciar_executor(EntradaDoExecutor entrada, ServicosDoExecutor servicos) {
  std::thread([e = std::move(entrada), s = std::move(servicos)]() mutable { executar_trabalho(std::move(e), std::move(s)); })
      .detach();
}

}  // namespace zelt::motor
