#include "motor/renomeacao.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "comum/tempo.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "nuvem/texto_local.hpp"

namespace zelt::motor {

namespace {

std::string nome_no_caminho(const std::string& caminho) {
  auto b = caminho.find_last_of('/');
  return b == std::string::npos ? caminho : caminho.substr(b + 1);
}

// A recorded rename as the journal holds it.
struct Registro {
  std::int64_t id = 0;
  PedidoDeRenomeacao pedido;
  bool feita = false;  // the folders moved and the journal took the new name; the manifests may be old
};

template <class F>
Status cada(sqlite::Comando& q, F&& ler) {
  for (;;) {
    auto l = q.passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return {};
    ler(q);
  }
}

Status executar(sqlite::Conexao& c, const char* sql, std::int64_t id) {
  auto q = c.preparar(sql);
  if (!q) return falha(erro_no_diario(q.erro()));
  q->ligar(1, id);
  if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
  return {};
}

// The record, written in one transaction with the verified copies of its jobs' medium taken out of
// "verificado" (kept in `renomeacoes_copias` to be given back).
Resultado<std::int64_t> registrar(Diario& diario, const PedidoDeRenomeacao& p) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::int64_t> {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    auto n = c.consultar_inteiro("SELECT COALESCE(MAX(id),0)+1 FROM renomeacoes");
    if (!n) return falha(erro_no_diario(n.erro()));
    const std::int64_t id = *n;
    auto q = c.preparar("INSERT INTO renomeacoes(id, origem_id, apelido, criado) VALUES(?1,?2,?3,?4)");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, id).ligar(2, p.origem_id).ligar(3, p.apelido).ligar(4, agora_rfc3339());
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));

    // Every job is named at least once, with its destinations; a job without one with an empty one.
    std::set<std::string> com_destino;
    auto qd = c.preparar(
        "INSERT OR REPLACE INTO renomeacoes_destinos(renomeacao, trabalho, destino_id, destino, base) "
        "VALUES(?1,?2,?3,?4,?5)");
    if (!qd) return falha(erro_no_diario(qd.erro()));
    auto por_destino = [&](const DestinoDaRenomeacao& d) -> Status {
      qd->reiniciar();
      qd->ligar(1, id).ligar(2, d.trabalho).ligar(3, d.destino_id).ligar(4, d.destino).ligar(5, d.base);
      if (auto r = qd->executar(); !r) return falha(erro_no_diario(r.erro()));
      return {};
    };
    for (const auto& d : p.destinos) {
      if (auto s = por_destino(d); !s) return falha(s.erro());
      com_destino.insert(d.trabalho);
    }
    for (const auto& t : p.trabalhos)
      if (!com_destino.count(t))
        if (auto s = por_destino({t, "", "", ""}); !s) return falha(s.erro());

    auto qp = c.preparar(
        "INSERT INTO renomeacoes_pastas(renomeacao, ordem, destino, nome_antigo, antigo, novo, existia) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7)");
    if (!qp) return falha(erro_no_diario(qp.erro()));
    for (std::size_t i = 0; i < p.pastas.size(); ++i) {
      const auto& x = p.pastas[i];
      qp->reiniciar();
      qp->ligar(1, id).ligar(2, static_cast<std::int64_t>(i)).ligar(3, x.destino).ligar(4, x.nome_antigo);
      qp->ligar(5, x.antigo).ligar(6, x.novo).ligar(7, x.existia ? 1 : 0);
      if (auto r = qp->executar(); !r) return falha(erro_no_diario(r.erro()));
    }

    for (const auto& t : p.trabalhos) {
      auto qc = c.preparar(
          "INSERT OR IGNORE INTO renomeacoes_copias(renomeacao, trabalho, origem_id, rel, destino_id) "
          "SELECT ?1, trabalho, origem_id, rel, destino_id FROM copias "
          "WHERE trabalho=?2 AND origem_id=?3 AND estado='verificado'");
      if (!qc) return falha(erro_no_diario(qc.erro()));
      qc->ligar(1, id).ligar(2, t).ligar(3, p.origem_id);
      if (auto r = qc->executar(); !r) return falha(erro_no_diario(r.erro()));
      auto qg = c.preparar(
          "UPDATE copias SET estado='gravado' WHERE trabalho=?1 AND origem_id=?2 AND estado='verificado'");
      if (!qg) return falha(erro_no_diario(qg.erro()));
      qg->ligar(1, t).ligar(2, p.origem_id);
      if (auto r = qg->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return id;
  });
}

Resultado<std::vector<Registro>> registros(Diario& diario) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<Registro>> {
    std::vector<Registro> v;
    auto q = c.preparar("SELECT id, origem_id, apelido, feita FROM renomeacoes ORDER BY id");
    if (!q) return falha(erro_no_diario(q.erro()));
    if (auto r = cada(*q, [&](sqlite::Comando& l) {
          v.push_back({l.inteiro(0), {l.texto(1), l.texto(2), {}, {}, {}}, l.inteiro(3) != 0});
        });
        !r)
      return falha(r.erro());
    for (auto& reg : v) {
      auto qd = c.preparar(
          "SELECT trabalho, destino_id, destino, base FROM renomeacoes_destinos WHERE renomeacao=?1 "
          "ORDER BY rowid");
      if (!qd) return falha(erro_no_diario(qd.erro()));
      qd->ligar(1, reg.id);
      auto r = cada(*qd, [&](sqlite::Comando& l) {
        const std::string t = l.texto(0);
        if (std::find(reg.pedido.trabalhos.begin(), reg.pedido.trabalhos.end(), t) == reg.pedido.trabalhos.end())
          reg.pedido.trabalhos.push_back(t);
        if (!l.texto(1).empty()) reg.pedido.destinos.push_back({t, l.texto(1), l.texto(2), l.texto(3)});
      });
      if (!r) return falha(r.erro());
      auto qp = c.preparar(
          "SELECT destino, nome_antigo, antigo, novo, existia FROM renomeacoes_pastas WHERE renomeacao=?1 "
          "ORDER BY ordem");
      if (!qp) return falha(erro_no_diario(qp.erro()));
      qp->ligar(1, reg.id);
      r = cada(*qp, [&](sqlite::Comando& l) {
        reg.pedido.pastas.push_back({l.texto(0), l.texto(1), l.texto(2), l.texto(3), l.inteiro(4) != 0});
      });
      if (!r) return falha(r.erro());
    }
    return v;
  });
}

Status apagar(sqlite::Conexao& c, std::int64_t id) {
  for (const char* sql : {"DELETE FROM renomeacoes_copias WHERE renomeacao=?1",
                          "DELETE FROM renomeacoes_pastas WHERE renomeacao=?1",
                          "DELETE FROM renomeacoes_destinos WHERE renomeacao=?1", "DELETE FROM renomeacoes WHERE id=?1"})
    if (auto s = executar(c, sql, id); !s) return s;
  return {};
}

// In one transaction the copies the record took out of "verificado" (and that nothing changed since)
// are verified again; when the rename was made, every job takes the new name and the record stays,
// marked made, until the manifests are rewritten; otherwise the record goes.
Status encerrar_registro(Diario& diario, const Registro& reg, bool feita) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    if (feita)
      for (const auto& t : reg.pedido.trabalhos) {
        auto q = c.preparar("UPDATE midias SET apelido=?3 WHERE trabalho=?1 AND origem_id=?2");
        if (!q) return falha(erro_no_diario(q.erro()));
        q->ligar(1, t).ligar(2, reg.pedido.origem_id).ligar(3, reg.pedido.apelido);
        if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
      }
    if (auto s = executar(c,
                          "UPDATE copias SET estado='verificado' WHERE estado='gravado' AND EXISTS (SELECT 1 FROM "
                          "renomeacoes_copias r WHERE r.renomeacao=?1 AND r.trabalho=copias.trabalho AND "
                          "r.origem_id=copias.origem_id AND r.rel=copias.rel AND r.destino_id=copias.destino_id)",
                          reg.id);
        !s)
      return s;
    if (auto s = executar(c, "DELETE FROM renomeacoes_copias WHERE renomeacao=?1", reg.id); !s) return s;
    if (feita) {
      if (auto s = executar(c, "UPDATE renomeacoes SET feita=1 WHERE id=?1", reg.id); !s) return s;
    } else if (auto s = apagar(c, reg.id); !s) {
      return s;
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

// Where one folder of the rename is now, by the exact names its parent folder lists (a look-up by
// name may be answered from the kernel's cache, and on a disk that ignores letter case would find
// either name).
enum class Lugar { antigo, novo, nenhum, fora };

Lugar onde_esta(Es& es, const PastaARenomear& p) {
  auto la = es.listar_pasta(pasta_mae(p.antigo));
  // A folder whose parent is gone from a drive that answers was removed: nothing is there to move.
  if (!la && la.erro().numero == ENOENT && es.listar_pasta(pasta_mae(pasta_mae(p.antigo)))) return Lugar::nenhum;
  if (!la || la->interrompida) return Lugar::fora;
  auto tem = [](const ListagemDaPasta& l, const std::string& n) {
    return std::find(l.nomes.begin(), l.nomes.end(), n) != l.nomes.end();
  };
  const bool a = tem(*la, nome_no_caminho(p.antigo));
  bool n = false;
  if (pasta_mae(p.novo) == pasta_mae(p.antigo)) {
    n = tem(*la, nome_no_caminho(p.novo));
  } else {
    auto ln = es.listar_pasta(pasta_mae(p.novo));
    if (!ln || ln->interrompida) return Lugar::fora;
    n = tem(*ln, nome_no_caminho(p.novo));
  }
  if (a) return Lugar::antigo;
  return n ? Lugar::novo : Lugar::nenhum;
}

// Every verified copy of the medium on one destination of a job, looked for by name and size in the
// medium's folder as renamed; those not found are no longer called verified, and the job says so.
void conferir_na_pasta_renomeada(Es& io, Diario& diario, const DestinoDaRenomeacao& p, const MidiaDoTrabalho& midia) {
  auto copias = copias_verificadas(diario, p.trabalho, midia.origem_id, p.destino_id);
  if (!copias) {
    std::fprintf(stderr, "[backup] %s: %s\n", p.trabalho.c_str(), copias.erro().c_str());
    return;
  }
  const std::string pasta = pasta_da_midia_no_destino(p.base, midia);
  const std::string nome = pasta_da_midia(midia);
  // Each folder listed once: a name the kernel still caches after the rename is not taken for a file
  // the drive holds.
  std::map<std::string, std::set<std::string>> listadas;
  std::vector<std::string> faltam;
  for (const auto& c : *copias) {
    const auto barra = c.rel.find_last_of('/');
    const std::string mae = barra == std::string::npos ? std::string() : c.rel.substr(0, barra);
    auto [it, nova] = listadas.try_emplace(mae);
    if (nova)
      if (auto l = io.listar_pasta(mae.empty() ? pasta : juntar_caminho(pasta, mae)))
        it->second.insert(l->nomes.begin(), l->nomes.end());
    auto st = io.metadados(juntar_caminho(pasta, c.rel), false);
    if (!it->second.count(barra == std::string::npos ? c.rel : c.rel.substr(barra + 1)) || !st ||
        !S_ISREG(st->st_mode) || static_cast<std::int64_t>(st->st_size) != c.bytes)
      faltam.push_back(c.rel);
  }
  if (faltam.empty()) return;
  const std::string erro = "Depois que a pasta da mídia foi renomeada para «" + nome +
                           "», esta cópia não estava nela (procurada por nome e tamanho). Tente de novo para copiá-la "
                           "outra vez.";
  if (auto s = copias_nao_encontradas(diario, p.trabalho, midia.origem_id, p.destino_id, faltam, erro); !s) {
    std::fprintf(stderr, "[backup] %s: %s\n", p.trabalho.c_str(), s.erro().c_str());
    return;
  }
  (void)registrar_aviso(diario, p.trabalho,
                        "«" + p.destino + "»: " + std::to_string(faltam.size()) +
                            " cópia(s) conferida(s) não estavam na pasta «" + nome +
                            "» depois de renomeá-la e deixaram de contar como conferidas. Tente de novo para "
                            "copiá-las outra vez.");
}

// After the journal took the new name: every verified copy looked for, then the manifests.
void conferir_depois(Es& es, Diario& diario, const PedidoDeRenomeacao& p) {
  std::vector<std::pair<const DestinoDaRenomeacao*, MidiaDoTrabalho>> feitos;
  std::map<std::string, std::optional<MidiaDoTrabalho>> midias;
  for (const auto& d : p.destinos) {
    auto [it, nova] = midias.try_emplace(d.trabalho);
    if (nova)
      if (auto t = carregar_trabalho(diario, d.trabalho))
        for (auto& m : t->midias)
          if (m.origem_id == p.origem_id) it->second = m;
    if (!it->second) continue;
    conferir_na_pasta_renomeada(es, diario, d, *it->second);
    feitos.emplace_back(&d, *it->second);
  }
  for (auto& [d, m] : feitos) (void)gravar_manifesto(es, diario, d->trabalho, m, d->destino_id, d->base);
}

// Renames folder `de` to `para` and flushes the folder that now holds it.
StatusEs mover(Es& es, const std::string& de, const std::string& para) {
  auto s = es.renomear(de, para);
  if (s) sincronizar_pasta(es, pasta_mae(para));
  return s;
}

// Makes or undoes one recorded rename from wherever its folders are now.
RenomeacaoRetomada concluir(Es& es, Diario& diario, const Registro& reg) {
  RenomeacaoRetomada r{reg.pedido.origem_id, reg.pedido.apelido, RenomeacaoRetomada::Fim::pendente, ""};
  // Made: the copies looked for and the manifests rewritten, then the record goes.
  auto terminar = [&]() -> RenomeacaoRetomada {
    conferir_depois(es, diario, reg.pedido);
    if (auto s = diario.com_conexao([&](sqlite::Conexao& c) { return apagar(c, reg.id); }); !s) r.motivo = s.erro();
    r.fim = RenomeacaoRetomada::Fim::feita;
    return r;
  };
  if (reg.feita) return terminar();
  const auto& pastas = reg.pedido.pastas;
  std::vector<Lugar> lugares;
  for (const auto& p : pastas) {
    Lugar l = p.existia ? onde_esta(es, p) : Lugar::nenhum;
    if (l == Lugar::fora) {
      r.motivo = "O destino «" + p.destino + "» não pôde ser lido; conecte-o para terminar ou desfazer a renomeação.";
      return r;
    }
    lugares.push_back(l);
  }
  // Forward: every folder still under its old name moves.
  std::optional<std::string> recusa;
  for (std::size_t i = 0; i < pastas.size() && !recusa; ++i) {
    if (lugares[i] != Lugar::antigo) continue;
    if (auto s = mover(es, pastas[i].antigo, pastas[i].novo); !s)
      recusa = texto_da_renomeacao_recusada(pastas[i].nome_antigo, pastas[i].destino, s.erro());
    else
      lugares[i] = Lugar::novo;
  }
  if (!recusa) {
    if (auto s = encerrar_registro(diario, reg, true); !s) {
      r.motivo = s.erro();
      return r;
    }
    return terminar();
  }
  // Back: every folder that moved takes its old name again, the last moved first.
  for (std::size_t i = pastas.size(); i-- > 0;) {
    if (lugares[i] != Lugar::novo) continue;
    if (auto s = mover(es, pastas[i].novo, pastas[i].antigo); !s) {
      r.motivo = *recusa + " Também não foi possível devolver o nome «" + pastas[i].nome_antigo + "» em «" +
                 pastas[i].destino + "» (" + texto_local(s.erro()) + "); tente de novo.";
      return r;
    }
  }
  if (auto s = encerrar_registro(diario, reg, false); !s) {
    r.motivo = *recusa + " " + s.erro();
    return r;
  }
  r.fim = RenomeacaoRetomada::Fim::desfeita;
  r.motivo = *recusa + " Nada foi renomeado.";
  return r;
}

}  // namespace

std::string texto_da_renomeacao_recusada(const std::string& nome_antigo, const std::string& destino, const ErroEs& erro) {
  std::string t = "Não foi possível renomear a pasta «" + nome_antigo + "» em «" + destino + "»: " + texto_local(erro);
  if (erro.numero != 0) t += " (" + texto_da_falha(erro) + ")";
  return t + ".";
}

Status renomear_pastas_da_midia(Es& es, Diario& diario, const PedidoDeRenomeacao& pedido) {
  auto trava = diario.trava_de_renomeacao();
  auto id = registrar(diario, pedido);
  if (!id) return falha(id.erro());
  auto r = concluir(es, diario, {*id, pedido});
  if (r.fim == RenomeacaoRetomada::Fim::feita) return {};
  return falha(r.motivo);
}

std::vector<RenomeacaoRetomada> concluir_renomeacoes_pendentes(Es& es, Diario& diario) {
  auto trava = diario.trava_de_renomeacao();
  std::vector<RenomeacaoRetomada> v;
  auto regs = registros(diario);
  if (!regs) {
    std::fprintf(stderr, "[backup] renomeações pendentes: %s\n", regs.erro().c_str());
    return v;
  }
  for (const auto& reg : *regs) {
    v.push_back(concluir(es, diario, reg));
    if (v.back().fim == RenomeacaoRetomada::Fim::pendente)
      std::fprintf(stderr, "[backup] renomeação para «%s» pendente: %s\n", reg.pedido.apelido.c_str(),
                   v.back().motivo.c_str());
  }
  return v;
}

Resultado<std::optional<std::string>> renomeacao_pendente(Diario& diario, const std::string& trabalho,
                                                          const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<std::string>> {
    auto q = c.preparar(
        "SELECT r.apelido FROM renomeacoes r WHERE r.feita=0 AND ((?1<>'' AND EXISTS (SELECT 1 FROM renomeacoes_destinos d "
        "WHERE d.renomeacao=r.id AND d.trabalho=?1)) OR (?1='' AND r.origem_id=?2)) ORDER BY r.id LIMIT 1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return std::optional<std::string>();
    return std::optional<std::string>("A renomeação da pasta da mídia para «" + q->texto(0) +
                                      "» ficou por terminar. Conecte todos os destinos do backup: ela é terminada "
                                      "(ou desfeita) antes de qualquer outro passo.");
  });
}

}  // namespace zelt::motor
