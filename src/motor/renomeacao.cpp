#include "motor/renomeacao.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "comum/tempo.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "motor/nomes.hpp"
#include "motor/pastas_no_destino.hpp"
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
  std::string motivo;  // why it stands, as last said on its jobs
  bool a_gravar = false;  // drives or paths found since it was read: written back before any folder moves
  std::vector<std::int64_t> ordens;  // each folder's key in `renomeacoes_pastas`, as `pedido.pastas`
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
        "INSERT OR REPLACE INTO renomeacoes_destinos(renomeacao, trabalho, destino_id, destino, base, unidade_id, "
        "montagem) VALUES(?1,?2,?3,?4,?5,?6,?7)");
    if (!qd) return falha(erro_no_diario(qd.erro()));
    auto por_destino = [&](const DestinoDaRenomeacao& d) -> Status {
      qd->reiniciar();
      qd->ligar(1, id).ligar(2, d.trabalho).ligar(3, d.destino_id).ligar(4, d.destino).ligar(5, d.base);
      qd->ligar(6, d.unidade_id).ligar(7, d.montagem);
      if (auto r = qd->executar(); !r) return falha(erro_no_diario(r.erro()));
      return {};
    };
    for (const auto& d : p.destinos) {
      if (auto s = por_destino(d); !s) return falha(s.erro());
      com_destino.insert(d.trabalho);
    }
    for (const auto& t : p.trabalhos)
      if (!com_destino.count(t))
        if (auto s = por_destino({t, "", "", "", "", ""}); !s) return falha(s.erro());

    auto qp = c.preparar(
        "INSERT INTO renomeacoes_pastas(renomeacao, ordem, destino, nome_antigo, antigo, novo, existia, unidade_id, "
        "montagem) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    if (!qp) return falha(erro_no_diario(qp.erro()));
    for (std::size_t i = 0; i < p.pastas.size(); ++i) {
      const auto& x = p.pastas[i];
      qp->reiniciar();
      qp->ligar(1, id).ligar(2, static_cast<std::int64_t>(i)).ligar(3, x.destino).ligar(4, x.nome_antigo);
      qp->ligar(5, x.antigo).ligar(6, x.novo).ligar(7, x.existia ? 1 : 0).ligar(8, x.unidade_id).ligar(9, x.montagem);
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

// The drive's mount point of a destination recorded before the rename kept it: the destination folder
// with the job's folder relative to the drive taken off its end.
std::string montagem_pelo_relativo(const std::string& base, const std::string& relativo) {
  if (relativo.empty()) return base;
  const std::string fim = "/" + relativo;
  if (base.size() > fim.size() && base.compare(base.size() - fim.size(), fim.size(), fim) == 0)
    return base.substr(0, base.size() - fim.size());
  return "";
}

bool dentro_de(const std::string& caminho, const std::string& pasta) {
  if (pasta.empty()) return false;
  if (pasta == "/") return caminho.starts_with("/");
  return caminho == pasta || (caminho.size() > pasta.size() && caminho.starts_with(pasta) && caminho[pasta.size()] == '/');
}

// A record written before renames kept the drive of each destination and folder: the drive is the
// job's destination's, the folder's the one of the destination that holds it.
Status completar_unidades(sqlite::Conexao& c, Registro& reg) {
  for (auto& d : reg.pedido.destinos) {
    if (!d.unidade_id.empty()) continue;
    auto q = c.preparar("SELECT unidade_id, pasta, relativo FROM destinos WHERE trabalho=?1 AND destino_id=?2");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, d.trabalho).ligar(2, d.destino_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) continue;
    d.unidade_id = q->texto(0);
    reg.a_gravar = true;
    d.montagem = montagem_pelo_relativo(d.base, q->texto(2));
    if (d.montagem.empty()) d.montagem = montagem_pelo_relativo(q->texto(1), q->texto(2));
  }
  for (auto& p : reg.pedido.pastas) {
    if (!p.unidade_id.empty()) continue;
    const DestinoDaRenomeacao* dono = nullptr;
    for (const auto& d : reg.pedido.destinos)
      if (!d.unidade_id.empty() && dentro_de(p.antigo, d.base) && (!dono || d.base.size() > dono->base.size()))
        dono = &d;
    if (dono) {
      reg.a_gravar = true;
      p.unidade_id = dono->unidade_id;
      p.montagem = dono->montagem;
    }
  }
  return {};
}

// The records standing, oldest first: those of the cards `cartoes`, or every one when none is given.
Resultado<std::vector<Registro>> ler_registros(sqlite::Conexao& c, const std::vector<std::string>& cartoes) {
  std::vector<Registro> v;
  auto q = c.preparar("SELECT id, origem_id, apelido, feita, motivo FROM renomeacoes ORDER BY id");
  if (!q) return falha(erro_no_diario(q.erro()));
  if (auto r = cada(*q, [&](sqlite::Comando& l) {
        if (cartoes.empty() || std::find(cartoes.begin(), cartoes.end(), l.texto(1)) != cartoes.end())
          v.push_back({l.inteiro(0), {l.texto(1), l.texto(2), {}, {}, {}}, l.inteiro(3) != 0, l.texto(4), false, {}});
      });
      !r)
    return falha(r.erro());
  for (auto& reg : v) {
    auto qd = c.preparar(
        "SELECT trabalho, destino_id, destino, base, unidade_id, montagem FROM renomeacoes_destinos WHERE "
        "renomeacao=?1 ORDER BY rowid");
    if (!qd) return falha(erro_no_diario(qd.erro()));
    qd->ligar(1, reg.id);
    auto r = cada(*qd, [&](sqlite::Comando& l) {
      const std::string t = l.texto(0);
      if (std::find(reg.pedido.trabalhos.begin(), reg.pedido.trabalhos.end(), t) == reg.pedido.trabalhos.end())
        reg.pedido.trabalhos.push_back(t);
      if (!l.texto(1).empty())
        reg.pedido.destinos.push_back({t, l.texto(1), l.texto(2), l.texto(3), l.texto(4), l.texto(5)});
    });
    if (!r) return falha(r.erro());
    auto qp = c.preparar(
        "SELECT destino, nome_antigo, antigo, novo, existia, unidade_id, montagem, ordem FROM renomeacoes_pastas "
        "WHERE renomeacao=?1 ORDER BY ordem");
    if (!qp) return falha(erro_no_diario(qp.erro()));
    qp->ligar(1, reg.id);
    r = cada(*qp, [&](sqlite::Comando& l) {
      reg.pedido.pastas.push_back(
          {l.texto(0), l.texto(1), l.texto(2), l.texto(3), l.inteiro(4) != 0, l.texto(5), l.texto(6)});
      reg.ordens.push_back(l.inteiro(7));
    });
    if (!r) return falha(r.erro());
    if (auto s = completar_unidades(c, reg); !s) return falha(s.erro());
  }
  return v;
}

Resultado<std::vector<Registro>> registros(Diario& diario, const std::vector<std::string>& cartoes) {
  return diario.com_conexao([&](sqlite::Conexao& c) { return ler_registros(c, cartoes); });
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

// One drive of a rename, pinned: the drive listed now under the recorded identity, its mount point
// opened once while the listing says that drive is mounted there, every folder reached from that
// descriptor (never through a link, never onto another device), and after every read the mount point
// checked to be that device still and that drive still mounted there. An unmount, a remount or
// another drive at the path between two reads is seen.
class DiscoFixado {
 public:
  DiscoFixado(Es& es, Unidade u, std::function<bool(const Unidade&)> montada)
      : es_(es), unidade_(std::move(u)), montada_(std::move(montada)) {
    if (montada_ && !montada_(unidade_)) return;
    auto r = abrir_pasta_escolhida(es_, unidade_.montagem, 0);
    if (!r) return;
    auto st = es_.metadados_do_aberto((*r)->fd());
    if (!st) return;
    dispositivo_ = st->st_dev;
    raiz_ = std::move(r).valor();
    if (!vale()) raiz_.reset();
  }

  bool vale() const {
    if (!raiz_) return false;
    auto st = es_.metadados(unidade_.montagem, true);
    return st && st->st_dev == dispositivo_ && (!montada_ || montada_(unidade_));
  }

  // The folder at `caminho`, a path below this drive's mount point (a path elsewhere is not on it).
  ResultadoEs<PastaPtr> pasta(const std::string& caminho) const {
    if (!raiz_) return falha_es(ENODEV);
    if (!dentro_de(caminho, unidade_.montagem)) return falha_es(ENOENT);
    const std::string rel = caminho.size() > unidade_.montagem.size()
                                ? caminho.substr(unidade_.montagem == "/" ? 1 : unidade_.montagem.size() + 1)
                                : std::string();
    return abrir_pasta_abaixo(es_, raiz_, rel, false, dispositivo_);
  }

  dev_t dispositivo() const { return dispositivo_; }

  // The first folder on the way to `caminho` (a path below this drive's mount point) that is a link,
  // or something else than a folder: its name, and whether it is a link. Nothing when every one is a
  // folder, or they could not be read.
  std::optional<std::pair<std::string, bool>> no_lugar_de_pasta(const std::string& caminho) const {
    if (!dentro_de(caminho, unidade_.montagem)) return std::nullopt;
    std::string atual = unidade_.montagem == "/" ? "" : unidade_.montagem;
    std::size_t i = unidade_.montagem == "/" ? 1 : unidade_.montagem.size() + 1;
    while (i < caminho.size()) {
      std::size_t fim = caminho.find('/', i);
      if (fim == std::string::npos) fim = caminho.size();
      const std::string nome = caminho.substr(i, fim - i);
      i = fim + 1;
      if (nome.empty()) continue;
      atual += "/" + nome;
      auto st = es_.metadados(atual, false);
      if (!st) return std::nullopt;
      if (S_ISLNK(st->st_mode)) return std::pair{nome, true};
      if (!S_ISDIR(st->st_mode)) return std::pair{nome, false};
    }
    return std::nullopt;
  }

 private:
  Es& es_;
  Unidade unidade_;
  std::function<bool(const Unidade&)> montada_;
  PastaPtr raiz_;
  dev_t dispositivo_ = 0;
};

// The drives a record touches, each pinned once.
using Discos = std::map<std::string, std::unique_ptr<DiscoFixado>>;

const DiscoFixado* disco_valido(const Discos& discos, const std::string& unidade_id) {
  auto it = discos.find(unidade_id);
  return it != discos.end() && it->second->vale() ? it->second.get() : nullptr;
}

// Every path of the record on drive `unidade_id` taken from mount point `de` to `para`.
void mudar_montagem(Registro& reg, const std::string& unidade_id, const std::string& de, const std::string& para) {
  auto trocar = [&](std::string& caminho) {
    if (dentro_de(caminho, de)) caminho = para + caminho.substr(de == "/" ? 0 : de.size());
  };
  for (auto& p : reg.pedido.pastas)
    if (p.unidade_id == unidade_id) {
      trocar(p.antigo);
      trocar(p.novo);
      p.montagem = para;
    }
  for (auto& d : reg.pedido.destinos)
    if (d.unidade_id == unidade_id) {
      trocar(d.base);
      d.montagem = para;
    }
}

// The record's drives and paths as they are now, in one transaction.
Status gravar_caminhos(Diario& diario, const Registro& reg) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    auto qp = c.preparar(
        "UPDATE renomeacoes_pastas SET antigo=?3, novo=?4, unidade_id=?5, montagem=?6 WHERE renomeacao=?1 AND "
        "ordem=?2");
    if (!qp) return falha(erro_no_diario(qp.erro()));
    for (std::size_t i = 0; i < reg.pedido.pastas.size(); ++i) {
      const auto& p = reg.pedido.pastas[i];
      qp->reiniciar();
      qp->ligar(1, reg.id).ligar(2, reg.ordens.at(i)).ligar(3, p.antigo).ligar(4, p.novo);
      qp->ligar(5, p.unidade_id).ligar(6, p.montagem);
      if (auto r = qp->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    auto qd = c.preparar(
        "UPDATE renomeacoes_destinos SET base=?4, unidade_id=?5, montagem=?6 WHERE renomeacao=?1 AND trabalho=?2 AND "
        "destino_id=?3");
    if (!qd) return falha(erro_no_diario(qd.erro()));
    for (const auto& d : reg.pedido.destinos) {
      qd->reiniciar();
      qd->ligar(1, reg.id).ligar(2, d.trabalho).ligar(3, d.destino_id).ligar(4, d.base);
      qd->ligar(5, d.unidade_id).ligar(6, d.montagem);
      if (auto r = qd->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

// Where the record last saw drive `unidade_id` mounted; empty when it never named the drive.
std::string montagem_registrada(const Registro& reg, const std::string& unidade_id) {
  std::string antes;
  for (const auto& p : reg.pedido.pastas)
    if (p.unidade_id == unidade_id && !p.montagem.empty()) antes = p.montagem;
  for (const auto& d : reg.pedido.destinos)
    if (d.unidade_id == unidade_id && !d.montagem.empty()) antes = d.montagem;
  return antes;
}

// Why the record waits for drive `unidade_id` (the destination `destino`): another drive is where it
// was, or it is not connected.
std::string texto_da_espera(const Registro& reg, const UnidadesDaRenomeacao& unidades, const std::string& unidade_id,
                            const std::string& destino) {
  return texto_da_espera_pelo_disco(unidades.unidades, unidade_id, destino, montagem_registrada(reg, unidade_id),
                                    reg.pedido.apelido);
}

// Pins every drive the record still has to read (the folders to move until the journal followed,
// and every destination whose copies are looked for), moving the record's paths to a drive mounted
// again elsewhere. Why the rename cannot go on (a drive absent, a journal that cannot take the paths),
// when it cannot.
std::optional<std::string> fixar_discos(Es& es, Diario& diario, Registro& reg, const UnidadesDaRenomeacao& unidades,
                                        Discos& discos) {
  std::vector<std::pair<std::string, std::string>> pedidos;  // drive, destination's name
  if (!reg.feita)
    for (const auto& p : reg.pedido.pastas)
      if (p.existia) pedidos.emplace_back(p.unidade_id, p.destino);
  for (const auto& d : reg.pedido.destinos) pedidos.emplace_back(d.unidade_id, d.destino);
  // What was found is kept, also when a drive is absent: drives a record did not name, paths of a drive
  // mounted elsewhere.
  auto ausente = [&](const std::string& id, const std::string& destino) -> std::optional<std::string> {
    std::string texto = texto_da_espera(reg, unidades, id, destino);
    if (reg.a_gravar && gravar_caminhos(diario, reg)) reg.a_gravar = false;
    return texto;
  };
  for (const auto& [id, destino] : pedidos) {
    if (discos.count(id)) {
      if (!discos[id]->vale()) return ausente(id, destino);
      continue;
    }
    const Unidade* u = nullptr;
    for (const auto& x : unidades.unidades)
      if (x.conectada && !id.empty() && x.id == id) u = &x;
    const std::string antes = montagem_registrada(reg, id);
    if (!u || u->montagem.empty() || antes.empty()) return ausente(id, destino);
    if (antes != u->montagem) {
      mudar_montagem(reg, id, antes, u->montagem);
      reg.a_gravar = true;
    }
    auto disco = std::make_unique<DiscoFixado>(es, *u, unidades.montada);
    if (!disco->vale()) return ausente(id, destino);
    discos.emplace(id, std::move(disco));
  }
  if (reg.a_gravar) {
    if (auto s = gravar_caminhos(diario, reg); !s) return s.erro();
    reg.a_gravar = false;
  }
  return std::nullopt;
}

// Where one folder of the rename is now, by the exact names its parent folder lists (a look-up by
// name may be answered from the kernel's cache, and on a disk that ignores letter case would find
// either name). Read only on its pinned drive; `fora` when that drive could not be read or is no
// longer the one pinned, with the system's error when there was one; `ambos` when both names are
// there, two folders (the new name taken since the rename was planned).
enum class Lugar { antigo, novo, nenhum, ambos, fora };
struct Onde {
  Lugar lugar = Lugar::fora;
  int erro = 0;
};

Onde onde_esta(Es& es, const DiscoFixado& disco, const PastaARenomear& p) {
  auto tem = [](const ListagemDaPasta& l, const std::string& n) {
    return std::find(l.nomes.begin(), l.nomes.end(), n) != l.nomes.end();
  };
  auto listar = [&](const std::string& pasta, const std::string& nome, bool& achou) -> std::optional<int> {
    auto mae = disco.pasta(pasta);
    if (!mae) return mae.erro().numero;
    auto l = es.listar_pasta_aberta((*mae)->fd());
    if (!l || l->interrompida) return EIO;
    achou = tem(*l, nome);
    return std::nullopt;
  };
  bool a = false, n = false;
  if (auto erro = listar(pasta_mae(p.antigo), nome_no_caminho(p.antigo), a)) {
    // The folder's parent gone from the pinned drive, whose parent answers: nothing is there to move.
    bool ignorado = false;
    if (*erro == ENOENT && !listar(pasta_mae(pasta_mae(p.antigo)), "", ignorado) && disco.vale()) return {Lugar::nenhum};
    return {Lugar::fora, *erro};
  }
  if (auto erro = listar(pasta_mae(p.novo), nome_no_caminho(p.novo), n)) return {Lugar::fora, *erro};
  if (!disco.vale()) return {Lugar::fora};
  if (a && n && p.antigo != p.novo) return {Lugar::ambos};
  if (a) return {Lugar::antigo};
  return {n ? Lugar::novo : Lugar::nenhum};
}

// Why a folder of the rename to `apelido` on the pinned drive (the destination `destino`) could not
// be read at `caminho`: a link, or a file, where one of its folders was, or a drive that does not
// answer.
std::string texto_da_pasta_ilegivel(const DiscoFixado& disco, const std::string& caminho, int erro,
                                    const std::string& destino, const std::string& apelido) {
  if (erro == ELOOP || erro == ENOTDIR)
    if (auto no_lugar = disco.no_lugar_de_pasta(caminho)) {
      const std::string pasta = texto_exibivel(no_lugar->first);
      const std::string o_que = no_lugar->second ? "A pasta «" + pasta + "» em «" + destino +
                                                       "» é um atalho para outro lugar, e a renomeação não segue atalhos"
                                                 : "No lugar da pasta «" + pasta + "» em «" + destino + "» há um arquivo";
      return o_que + ". Ponha a pasta de volta no lugar dele para terminar ou desfazer a renomeação da pasta da mídia "
                     "para «" + apelido + "».";
    }
  return "O destino «" + destino + "» não pôde ser lido; conecte-o para terminar ou desfazer a renomeação.";
}

// Folder `de` renamed to `para` (both in one folder of the pinned drive), and that folder flushed.
StatusEs mover(Es& es, const DiscoFixado& disco, const std::string& de, const std::string& para) {
  if (pasta_mae(de) != pasta_mae(para)) return falha_es(EXDEV);
  auto mae = disco.pasta(pasta_mae(de));
  if (!mae) return falha_es(mae.erro());
  if (!disco.vale()) return falha_es(ENODEV);
  auto s = es.renomear_em((*mae)->fd(), nome_no_caminho(de), nome_no_caminho(para));
  if (s) (void)es.sincronizar_pasta_aberta((*mae)->fd());
  return s;
}

// Every verified copy of the medium on one destination of a job, looked for by name and size in the
// medium's folder as renamed, on the pinned drive; those not found are no longer called verified, and
// the job says so. Nothing is called missing when the drive could not be read or changed meanwhile:
// then why the check waits (`ausente`, when the drive is no longer the one pinned).
std::optional<std::string> conferir_na_pasta_renomeada(Es& io, Diario& diario, const DiscoFixado& disco,
                                                       const DestinoDaRenomeacao& p, const MidiaDoTrabalho& midia,
                                                       const std::function<std::string()>& ausente) {
  auto copias = copias_verificadas(diario, p.trabalho, midia.origem_id, p.destino_id);
  if (!copias) {
    std::fprintf(stderr, "[backup] %s: %s\n", p.trabalho.c_str(), copias.erro().c_str());
    return std::nullopt;
  }
  auto ilegivel = [&](const std::string& caminho, int erro) -> std::optional<std::string> {
    if (!disco.vale()) return ausente();
    return texto_da_pasta_ilegivel(disco, caminho, erro, p.destino, pasta_da_midia(midia));
  };
  const std::string pasta = pasta_da_midia_no_destino(p.base, midia);
  const std::string nome = pasta_da_midia(midia);
  // Each folder opened and listed once: a name the kernel still caches after the rename is not taken
  // for a file the drive holds. A folder that is not there holds none of its copies.
  struct Listada {
    PastaPtr pasta;
    std::set<std::string> nomes;
  };
  std::map<std::string, Listada> listadas;
  std::vector<std::string> faltam;
  for (const auto& c : *copias) {
    const auto barra = c.rel.find_last_of('/');
    const std::string mae = barra == std::string::npos ? std::string() : c.rel.substr(0, barra);
    auto [it, nova] = listadas.try_emplace(mae);
    if (nova) {
      const std::string caminho = mae.empty() ? pasta : juntar_caminho(pasta, mae);
      auto aberta = disco.pasta(caminho);
      if (!aberta && aberta.erro().numero != ENOENT) return ilegivel(caminho, aberta.erro().numero);
      if (aberta) {
        auto l = io.listar_pasta_aberta((*aberta)->fd());
        if (!l || l->interrompida) return ilegivel(caminho, l ? EIO : l.erro().numero);
        it->second = {*aberta, {l->nomes.begin(), l->nomes.end()}};
      }
    }
    const std::string arquivo = barra == std::string::npos ? c.rel : c.rel.substr(barra + 1);
    if (!it->second.pasta || !it->second.nomes.count(arquivo)) {
      faltam.push_back(c.rel);
      continue;
    }
    auto st = io.metadados_em(it->second.pasta->fd(), arquivo);
    if (!st && st.erro().numero != ENOENT) return ilegivel(juntar_caminho(pasta, c.rel), st.erro().numero);
    if (!st || !S_ISREG(st->st_mode) || static_cast<std::int64_t>(st->st_size) != c.bytes) faltam.push_back(c.rel);
  }
  if (!disco.vale()) return ausente();
  if (faltam.empty()) return std::nullopt;
  const std::string erro = "Depois que a pasta da mídia foi renomeada para «" + nome +
                           "», esta cópia não estava nela (procurada por nome e tamanho). Tente de novo para copiá-la "
                           "outra vez.";
  if (auto s = copias_nao_encontradas(diario, p.trabalho, midia.origem_id, p.destino_id, faltam, erro); !s) {
    std::fprintf(stderr, "[backup] %s: %s\n", p.trabalho.c_str(), s.erro().c_str());
    return std::nullopt;
  }
  (void)registrar_aviso(diario, p.trabalho,
                        "«" + p.destino + "»: " + std::to_string(faltam.size()) +
                            " cópia(s) conferida(s) não estavam na pasta «" + nome +
                            "» depois de renomeá-la e deixaram de contar como conferidas. Tente de novo para "
                            "copiá-las outra vez.");
  return std::nullopt;
}

// After the journal took the new name: every verified copy looked for, then the manifests. Why the
// check waits, when a drive is absent or a folder cannot be read (the manifests then wait too).
std::optional<std::string> conferir_depois(Es& es, Diario& diario, const Registro& reg,
                                           const UnidadesDaRenomeacao& unidades, const Discos& discos) {
  const PedidoDeRenomeacao& p = reg.pedido;
  std::vector<std::pair<const DestinoDaRenomeacao*, MidiaDoTrabalho>> feitos;
  std::map<std::string, std::optional<MidiaDoTrabalho>> midias;
  for (const auto& d : p.destinos) {
    auto [it, nova] = midias.try_emplace(d.trabalho);
    if (nova)
      if (auto t = carregar_trabalho(diario, d.trabalho))
        for (auto& m : t->midias)
          if (m.origem_id == p.origem_id) it->second = m;
    if (!it->second) continue;
    auto ausente = [&] { return texto_da_espera(reg, unidades, d.unidade_id, d.destino); };
    const DiscoFixado* disco = disco_valido(discos, d.unidade_id);
    if (!disco) return ausente();
    if (auto motivo = conferir_na_pasta_renomeada(es, diario, *disco, d, *it->second, ausente)) return motivo;
    feitos.emplace_back(&d, *it->second);
  }
  for (auto& [d, m] : feitos)
    if (disco_valido(discos, d->unidade_id))
      (void)gravar_manifesto(es, diario, d->trabalho, m, d->destino_id, d->base);
  return std::nullopt;
}

// The record's reason kept with it, and said among its jobs' warnings in place of the one before.
void dizer_motivo(Diario& diario, Registro& reg, const std::string& motivo) {
  if (motivo == reg.motivo) return;
  auto s = diario.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    auto q = c.preparar("UPDATE renomeacoes SET motivo=?2 WHERE id=?1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, reg.id).ligar(2, motivo);
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    for (const auto& t : reg.pedido.trabalhos) {
      auto qa = c.preparar("DELETE FROM avisos WHERE trabalho=?1 AND texto=?2");
      if (!qa) return falha(erro_no_diario(qa.erro()));
      qa->ligar(1, t).ligar(2, reg.motivo);
      if (auto r = qa->executar(); !r) return falha(erro_no_diario(r.erro()));
      if (motivo.empty()) continue;
      auto qn = c.preparar("INSERT OR IGNORE INTO avisos(trabalho, texto) VALUES(?1, ?2)");
      if (!qn) return falha(erro_no_diario(qn.erro()));
      qn->ligar(1, t).ligar(2, motivo);
      if (auto r = qn->executar(); !r) return falha(erro_no_diario(r.erro()));
    }
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
  if (!s) std::fprintf(stderr, "[backup] renomeação: %s\n", s.erro().c_str());
  reg.motivo = motivo;
}

// Makes or undoes one recorded rename from wherever its folders are now.
RenomeacaoRetomada concluir(Es& es, Diario& diario, Registro reg, const UnidadesDaRenomeacao& unidades) {
  RenomeacaoRetomada r{reg.pedido.origem_id, reg.pedido.apelido, RenomeacaoRetomada::Fim::pendente, ""};
  // Waiting (a drive absent, a folder that cannot be read): the record stays, its jobs say why.
  auto esperar = [&](const std::string& motivo) -> RenomeacaoRetomada {
    r.motivo = motivo;
    dizer_motivo(diario, reg, r.motivo);
    return r;
  };
  auto ausente = [&](const PastaARenomear& p) { return esperar(texto_da_espera(reg, unidades, p.unidade_id, p.destino)); };
  Discos discos;
  if (auto motivo = fixar_discos(es, diario, reg, unidades, discos)) return esperar(*motivo);
  // Made: the copies looked for and the manifests rewritten, then the record goes.
  auto terminar = [&]() -> RenomeacaoRetomada {
    if (auto motivo = conferir_depois(es, diario, reg, unidades, discos)) return esperar(*motivo);
    dizer_motivo(diario, reg, "");
    if (auto s = diario.com_conexao([&](sqlite::Conexao& c) { return apagar(c, reg.id); }); !s) r.motivo = s.erro();
    r.fim = RenomeacaoRetomada::Fim::feita;
    return r;
  };
  if (reg.feita) return terminar();
  const auto& pastas = reg.pedido.pastas;
  std::vector<Lugar> lugares;
  // A new name taken since the rename was planned (another folder there): nothing more moves.
  std::optional<std::string> recusa;
  for (const auto& p : pastas) {
    Onde onde;
    const DiscoFixado* disco = disco_valido(discos, p.unidade_id);
    if (!p.existia)
      onde.lugar = Lugar::nenhum;
    else if (disco)
      onde = onde_esta(es, *disco, p);
    if (onde.lugar == Lugar::fora) {
      if (!disco_valido(discos, p.unidade_id)) return ausente(p);
      return esperar(texto_da_pasta_ilegivel(*disco, pasta_mae(p.antigo), onde.erro, p.destino, reg.pedido.apelido));
    }
    if (onde.lugar == Lugar::ambos) {
      if (!recusa) recusa = "Já existe uma pasta «" + nome_no_caminho(p.novo) + "» em «" + p.destino + "».";
      onde.lugar = Lugar::antigo;
    }
    lugares.push_back(onde.lugar);
  }
  // Forward: every folder still under its old name moves.
  for (std::size_t i = 0; i < pastas.size() && !recusa; ++i) {
    if (lugares[i] != Lugar::antigo) continue;
    const DiscoFixado* disco = disco_valido(discos, pastas[i].unidade_id);
    if (!disco) return ausente(pastas[i]);
    if (auto s = mover(es, *disco, pastas[i].antigo, pastas[i].novo); !s) {
      if (!disco_valido(discos, pastas[i].unidade_id)) return ausente(pastas[i]);
      recusa = texto_da_renomeacao_recusada(pastas[i].nome_antigo, pastas[i].destino, s.erro());
    } else {
      lugares[i] = Lugar::novo;
    }
  }
  if (!recusa) {
    if (auto s = encerrar_registro(diario, reg, true); !s) {
      r.motivo = s.erro();
      return r;
    }
    reg.feita = true;
    return terminar();
  }
  // Back: every folder that moved takes its old name again, the last moved first.
  for (std::size_t i = pastas.size(); i-- > 0;) {
    if (lugares[i] != Lugar::novo) continue;
    const DiscoFixado* disco = disco_valido(discos, pastas[i].unidade_id);
    if (!disco) return ausente(pastas[i]);
    if (auto s = mover(es, *disco, pastas[i].novo, pastas[i].antigo); !s) {
      if (!disco_valido(discos, pastas[i].unidade_id)) return ausente(pastas[i]);
      return esperar(*recusa + " Também não foi possível devolver o nome «" + pastas[i].nome_antigo + "» em «" +
                     pastas[i].destino + "» (" + texto_local(s.erro()) + "); tente de novo.");
    }
  }
  dizer_motivo(diario, reg, "");
  if (auto s = encerrar_registro(diario, reg, false); !s) {
    r.motivo = *recusa + " " + s.erro();
    return r;
  }
  r.fim = RenomeacaoRetomada::Fim::desfeita;
  r.motivo = *recusa + " Nada foi renomeado.";
  return r;
}

// Said on each job of a rename finished or undone after the command that asked for it.
void dizer_fim(Diario& diario, const PedidoDeRenomeacao& p, const RenomeacaoRetomada& r) {
  std::string texto = "A renomeação da pasta da mídia para «" + p.apelido + "» ";
  if (r.fim == RenomeacaoRetomada::Fim::feita)
    texto += "foi concluída em todos os destinos.";
  else if (r.fim == RenomeacaoRetomada::Fim::desfeita)
    texto += "foi desfeita. " + r.motivo;
  else
    return;
  for (const auto& t : p.trabalhos) (void)registrar_aviso(diario, t, texto);
}

}  // namespace

std::string texto_da_renomeacao_recusada(const std::string& nome_antigo, const std::string& destino, const ErroEs& erro) {
  std::string t = "Não foi possível renomear a pasta «" + nome_antigo + "» em «" + destino + "»: " + texto_local(erro);
  if (erro.numero != 0) t += " (" + texto_da_falha(erro) + ")";
  return t + ".";
}

std::string texto_conecte_o_disco(const std::string& destino, const std::string& apelido) {
  return "Conecte «" + destino + "»: é o disco em que o backup gravou as cópias desta mídia, e a renomeação da pasta "
         "dela para «" + apelido + "» só termina com ele conectado.";
}

std::string texto_de_outro_disco(const std::vector<Unidade>& unidades, const std::string& unidade_id,
                                 const std::string& destino, const std::string& montagem) {
  for (const auto& u : unidades) {
    if (!u.conectada || u.id == unidade_id) continue;
    if (!destino.empty() && u.nome_volume == destino)
      return "O disco «" + destino + "» conectado agora é outro disco com o mesmo nome, não aquele em que o backup "
             "gravou as cópias desta mídia.";
    if (!montagem.empty() && u.montagem == montagem)
      return "O disco conectado agora em «" + montagem + "» é outro disco, não «" + destino +
             "», em que o backup gravou as cópias desta mídia.";
  }
  return "";
}

std::string texto_da_espera_pelo_disco(const std::vector<Unidade>& unidades, const std::string& unidade_id,
                                       const std::string& destino, const std::string& montagem,
                                       const std::string& apelido) {
  const std::string outro = texto_de_outro_disco(unidades, unidade_id, destino, montagem);
  if (outro.empty()) return texto_conecte_o_disco(destino, apelido);
  return outro + " Conecte o «" + destino + "» em que elas estão: a renomeação da pasta dela para «" + apelido +
         "» só termina com ele conectado.";
}

Status renomear_pastas_da_midia(Es& es, Diario& diario, const PedidoDeRenomeacao& pedido,
                                const UnidadesDaRenomeacao& unidades) {
  auto vez = diario.vez_dos_cartoes().tomar({pedido.origem_id});
  auto id = registrar(diario, pedido);
  if (!id) return falha(id.erro());
  Registro reg{*id, pedido, false, "", false, {}};
  for (std::size_t i = 0; i < pedido.pastas.size(); ++i) reg.ordens.push_back(static_cast<std::int64_t>(i));
  auto r = concluir(es, diario, std::move(reg), unidades);
  if (r.fim == RenomeacaoRetomada::Fim::feita) return {};
  return falha(r.motivo);
}

std::vector<RenomeacaoRetomada> concluir_renomeacoes_pendentes(Es& es, Diario& diario,
                                                               const UnidadesDaRenomeacao& unidades,
                                                               const std::vector<std::string>& cartoes) {
  std::vector<RenomeacaoRetomada> v;
  auto regs = registros(diario, cartoes);
  if (!regs) {
    std::fprintf(stderr, "[backup] renomeações pendentes: %s\n", regs.erro().c_str());
    return v;
  }
  for (const auto& lido : *regs) {
    // Read again under the card's turn: a rename of the card that held it may have changed the record.
    auto vez = diario.vez_dos_cartoes().tomar({lido.pedido.origem_id});
    auto agora = registros(diario, {lido.pedido.origem_id});
    if (!agora) continue;
    auto it = std::find_if(agora->begin(), agora->end(), [&](const Registro& r) { return r.id == lido.id; });
    if (it == agora->end()) continue;
    v.push_back(concluir(es, diario, *it, unidades));
    dizer_fim(diario, it->pedido, v.back());
    if (v.back().fim == RenomeacaoRetomada::Fim::pendente)
      std::fprintf(stderr, "[backup] renomeação para «%s» pendente: %s\n", it->pedido.apelido.c_str(),
                   v.back().motivo.c_str());
  }
  return v;
}

Resultado<bool> ha_renomeacao_registrada(Diario& diario, const std::vector<std::string>& cartoes) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<bool> {
    if (cartoes.empty()) {
      auto n = c.consultar_inteiro("SELECT EXISTS (SELECT 1 FROM renomeacoes)");
      if (!n) return falha(erro_no_diario(n.erro()));
      return *n != 0;
    }
    auto q = c.preparar("SELECT 1 FROM renomeacoes WHERE origem_id=?1 LIMIT 1");
    if (!q) return falha(erro_no_diario(q.erro()));
    for (const auto& cartao : cartoes) {
      q->reiniciar();
      q->ligar(1, cartao);
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (*l) return true;
    }
    return false;
  });
}

Resultado<std::vector<RenomeacaoDoTrabalho>> renomeacoes_do_trabalho(Diario& diario, const std::string& trabalho) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<RenomeacaoDoTrabalho>> {
    std::vector<RenomeacaoDoTrabalho> v;
    auto q = c.preparar("SELECT EXISTS (SELECT 1 FROM renomeacoes_destinos WHERE trabalho=?1)");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l || q->inteiro(0) == 0) return v;
    auto regs = ler_registros(c, {});
    if (!regs) return falha(regs.erro());
    for (const auto& reg : *regs) {
      const auto& ts = reg.pedido.trabalhos;
      if (std::find(ts.begin(), ts.end(), trabalho) == ts.end()) continue;
      RenomeacaoDoTrabalho r{reg.pedido.origem_id, reg.pedido.apelido, reg.motivo, {}};
      auto juntar = [&](const std::string& unidade_id, const std::string& destino) {
        if (std::none_of(r.discos.begin(), r.discos.end(), [&](auto& d) { return d.unidade_id == unidade_id; }))
          r.discos.push_back({unidade_id, destino, montagem_registrada(reg, unidade_id)});
      };
      if (!reg.feita)
        for (const auto& p : reg.pedido.pastas)
          if (p.existia) juntar(p.unidade_id, p.destino);
      for (const auto& d : reg.pedido.destinos) juntar(d.unidade_id, d.destino);
      v.push_back(std::move(r));
    }
    return v;
  });
}

Resultado<std::vector<std::string>> deixar_disco_na_renomeacao(Diario& diario, const std::string& trabalho,
                                                               const std::string& origem_id,
                                                               const std::string& unidade_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    auto tx = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
    if (!tx) return falha(erro_no_diario(tx.erro()));
    auto regs = ler_registros(c, {origem_id});
    if (!regs) return falha(regs.erro());
    const Registro* reg = nullptr;
    for (const auto& r : *regs)
      if (std::find(r.pedido.trabalhos.begin(), r.pedido.trabalhos.end(), trabalho) != r.pedido.trabalhos.end())
        reg = &r;
    if (reg == nullptr) return falha(std::string(TEXTO_SEM_RENOMEACAO_A_ESPERA));
    std::vector<std::string> nomes;
    auto nomear = [&](const std::string& n) {
      if (std::find(nomes.begin(), nomes.end(), n) == nomes.end()) nomes.push_back(n);
    };
    auto executar_com = [&](const char* sql, auto&&... valores) -> Status {
      auto q = c.preparar(sql);
      if (!q) return falha(erro_no_diario(q.erro()));
      int i = 0;
      (q->ligar(++i, valores), ...);
      if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
      return {};
    };
    const std::string agora = agora_rfc3339();
    for (const auto& d : reg->pedido.destinos) {
      if (d.unidade_id != unidade_id) continue;
      nomear(d.destino);
      // The card's copies there leave the job, kept aside as they were before the rename held them.
      for (const char* sql : {"INSERT OR REPLACE INTO copias_deixadas(trabalho, origem_id, rel, destino_id, estado, erro, "
                              "sha, tentativas, atualizado) SELECT c.trabalho, c.origem_id, c.rel, c.destino_id, "
                              "CASE WHEN c.estado='gravado' AND r.rel IS NOT NULL THEN 'verificado' ELSE c.estado END, "
                              "c.erro, c.sha, c.tentativas, c.atualizado FROM copias c LEFT JOIN renomeacoes_copias r "
                              "ON r.trabalho=c.trabalho AND r.origem_id=c.origem_id AND r.rel=c.rel AND "
                              "r.destino_id=c.destino_id WHERE c.trabalho=?1 AND c.origem_id=?2 AND c.destino_id=?3",
                              "DELETE FROM copias WHERE trabalho=?1 AND origem_id=?2 AND destino_id=?3"})
        if (auto s = executar_com(sql, d.trabalho, origem_id, d.destino_id); !s) return falha(s.erro());
      if (auto s = executar_com("INSERT OR IGNORE INTO discos_deixados(trabalho, origem_id, destino_id, unidade_id, "
                                "criado) VALUES(?1,?2,?3,?4,?5)",
                                d.trabalho, origem_id, d.destino_id, unidade_id, agora);
          !s)
        return falha(s.erro());
      if (auto s = executar_com("DELETE FROM renomeacoes_copias WHERE renomeacao=?1 AND trabalho=?2 AND origem_id=?3 "
                                "AND destino_id=?4",
                                reg->id, d.trabalho, origem_id, d.destino_id);
          !s)
        return falha(s.erro());
      if (auto s = executar_com("DELETE FROM renomeacoes_destinos WHERE renomeacao=?1 AND trabalho=?2 AND destino_id=?3",
                                reg->id, d.trabalho, d.destino_id);
          !s)
        return falha(s.erro());
    }
    for (std::size_t i = 0; i < reg->pedido.pastas.size(); ++i) {
      if (reg->pedido.pastas[i].unidade_id != unidade_id) continue;
      nomear(reg->pedido.pastas[i].destino);
      if (auto s = executar_com("DELETE FROM renomeacoes_pastas WHERE renomeacao=?1 AND ordem=?2", reg->id,
                                reg->ordens.at(i));
          !s)
        return falha(s.erro());
    }
    if (nomes.empty()) return falha(std::string(TEXTO_DISCO_FORA_DA_RENOMEACAO));
    // Every job stays named in the record (to take the new name), with no destination if none is left.
    for (const auto& t : reg->pedido.trabalhos)
      if (auto s = executar_com("INSERT OR IGNORE INTO renomeacoes_destinos(renomeacao, trabalho, destino_id, destino, "
                                "base) SELECT ?1, ?2, '', '', '' WHERE NOT EXISTS (SELECT 1 FROM renomeacoes_destinos "
                                "WHERE renomeacao=?1 AND trabalho=?2)",
                                reg->id, t);
          !s)
        return falha(s.erro());
    // What the record waited for is no longer said on its jobs.
    if (auto s = executar_com("UPDATE renomeacoes SET motivo='' WHERE id=?1", reg->id); !s) return falha(s.erro());
    for (const auto& t : reg->pedido.trabalhos)
      if (auto s = executar_com("DELETE FROM avisos WHERE trabalho=?1 AND texto=?2", t, reg->motivo); !s)
        return falha(s.erro());
    if (auto r = tx->confirmar(); !r) return falha(erro_no_diario(r.erro()));
    return nomes;
  });
}

Resultado<std::optional<std::string>> renomeacao_pendente(Diario& diario, const std::string& trabalho,
                                                          const std::string& origem_id) {
  return diario.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::optional<std::string>> {
    auto q = c.preparar(
        "SELECT r.apelido, r.motivo FROM renomeacoes r WHERE ((?1<>'' AND EXISTS (SELECT 1 FROM renomeacoes_destinos d "
        "WHERE d.renomeacao=r.id AND d.trabalho=?1)) OR (?1='' AND r.origem_id=?2)) ORDER BY r.id LIMIT 1");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem_id);
    auto l = q->passo();
    if (!l) return falha(erro_no_diario(l.erro()));
    if (!*l) return std::optional<std::string>();
    if (!q->texto(1).empty()) return std::optional<std::string>(q->texto(1));
    return std::optional<std::string>("A renomeação da pasta da mídia para «" + q->texto(0) +
                                      "» ficou por terminar. Conecte todos os destinos do backup: ela é terminada "
                                      "(ou desfeita) antes de qualquer outro passo.");
  });
}

}  // namespace zelt::motor
