#include "estudio/backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <set>

#include "motor/executor.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "motor/nomes.hpp"
#include "motor/renomeacao.hpp"
#include "motor/temporarios.hpp"
#include "motor/travas.hpp"
#include "estudio/unidades.hpp"
#include "unidades/midias.hpp"
#include "unidades/nomes.hpp"
#include "unidades/texto.hpp"

namespace zelt {

using motor::AndamentoBackup;
using motor::ReservaDaVaga;

namespace {

// The same folder: equal paths ignoring letter case (a destination may not tell case apart), or the
// same folder on disk under two paths.
bool mesma_pasta(Es& es, const std::string& a, const std::string& b) {
  if (motor::minusculas(a) == motor::minusculas(b)) return true;
  auto sa = es.metadados(a, true);
  auto sb = es.metadados(b, true);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// Every media folder a job writes into: on each destination as stored and as found on its drive now.
std::vector<std::string> pastas_de_midia_do_trabalho(const motor::TrabalhoCarregado& t,
                                                     const std::vector<Unidade>& unidades) {
  std::vector<std::string> v;
  for (auto& d : t.destinos) {
    std::vector<std::string> bases{d.pasta};
    if (const Unidade* u = motor::unidade_conectada(unidades, d.unidade_id))
      if (auto junta = juntar_na_unidade(u->montagem, d.relativo)) bases.push_back(*junta);
    for (auto& base : bases)
      for (auto& m : t.midias) v.push_back(motor::pasta_da_midia_no_destino(base, m));
  }
  return v;
}

// A job that copied the medium being renamed.
struct TrabalhoDaMidia {
  std::string id;
  motor::TrabalhoCarregado trabalho;
  motor::MidiaDoTrabalho midia;
  std::set<std::string> deixados;  // destinations the owner let go for the medium: nothing there moves
};

// One item under two paths: the same path, or the same file on disk.
bool mesmo_item(Es& es, const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto sa = es.metadados(a, false);
  auto sb = es.metadados(b, false);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// Whether another medium of the job has a folder name that a disk folding names as `dobra` takes for
// `novo`.
bool pasta_de_outra_midia(const TrabalhoDaMidia& j, const std::string& novo, DobraDeNomes dobra) {
  for (auto& m : j.trabalho.midias)
    if (m.origem_id != j.midia.origem_id &&
        motor::caminho_dobrado(motor::pasta_da_midia(m), dobra) == motor::caminho_dobrado(novo, dobra))
      return true;
  return false;
}

// Whether the file system holding `pasta` keeps what a folder holds when the folder is renamed: a hidden
// test folder with an empty file inside is renamed, and the file looked for under the new name; all
// of it is removed again. Some FAT drivers lose the entries of a renamed folder (a plain mv does the
// same there). Yes when the test cannot be made: the rename itself then says what is wrong.
bool renomeia_pastas_sem_perder(Es& es, const std::string& pasta) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string a = juntar_caminho(pasta, ".raruziv-teste-" + std::to_string(::getpid()) + "-" + std::to_string(ns));
  const std::string b = a + "-renomeada";
  if (!es.criar_pastas(a, 0700)) return true;
  bool fica = true;
  if (auto fd = es.abrir(juntar_caminho(a, "vazio"), O_WRONLY | O_CREAT | O_EXCL, 0600)) {
    (void)es.fechar(*fd);
    if (es.renomear(a, b)) {
      // The folder's listing, not a look-up by name: the kernel may still answer a look-up of the
      // old entry from its cache.
      auto l = es.listar_pasta(b);
      fica = !l || std::find(l->nomes.begin(), l->nomes.end(), "vazio") != l->nomes.end();
      (void)es.remover(juntar_caminho(b, "vazio"));
      (void)es.remover_pasta(b);
      return fica;
    }
    (void)es.remover(juntar_caminho(a, "vazio"));
  }
  (void)es.remover_pasta(a);
  return fica;
}

const Unidade* procurar(const std::vector<Unidade>& unidades, const std::string& id) {
  for (const auto& u : unidades)
    if (u.id == id) return &u;
  return nullptr;
}

// The checks ask the studio's journal whether a media folder without manifests is the medium's own;
// a journal not created yet knows of no earlier job.
motor::AmbienteConferencia ambiente_das_conferencias(Estudio& estudio) {
  motor::AmbienteConferencia a(estudio.es_compartilhado(), estudio.relogio(), estudio.ambiente().operacoes(),
                               estudio.testes_de_gravacao());
  a.pasta_de_travas = [es = estudio.es_compartilhado(), pasta = estudio.ambiente().pasta_de_travas()] {
    return motor::conferir_pasta_de_travas(*es, pasta);
  };
  if (motor::DiarioPtr diario = estudio.diario_existente())
    a.pasta_da_mesma_midia = [diario](const std::string& origem_id, const std::string& pasta) {
      return motor::pasta_de_trabalho_da_midia(*diario, origem_id, pasta);
    };
  return a;
}

// Starts the runner of job `id` on the drives listed now; it takes over the reservation of the
// running slot.
void iniciar_runner(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos, motor::DiarioPtr diario,
                    const std::string& id, std::vector<Unidade> unidades, std::shared_ptr<ReservaDaVaga> reserva,
                    std::shared_ptr<motor::TravasDoTrabalho> travas) {
  motor::ServicosDoExecutor servicos(estudio.relogio(), estudio.ambiente().notificador(), estudio.ambiente().operacoes());
  servicos.andamento = estudio.andamento_compartilhado();
  servicos.montagem_confirmada = [fonte = estudio.montagens_compartilhado()](const Unidade& u) {
    return fonte->montada(u.montagem, u.dispositivo);
  };
  motor::iniciar_executor({std::move(eventos), std::move(diario), id, std::move(unidades), std::move(reserva),
                           estudio.es_compartilhado(), std::move(travas)},
                          std::move(servicos));
}

// Locks, against every other job of the computer, the media folders a job is about to write in.
Resultado<std::shared_ptr<motor::TravasDoTrabalho>> travar_pastas(Estudio& estudio,
                                                                  const std::vector<motor::PastaDeMidia>& pastas) {
  auto travas = std::make_shared<motor::TravasDoTrabalho>(estudio.es_compartilhado(), estudio.ambiente().pasta_de_travas());
  if (auto s = travas->travar(pastas); !s) return falha(s.erro());
  return travas;
}

// What a job taken up again starts with: the journal, the drives listed now, its media folders locked.
struct Retomada {
  motor::DiarioPtr diario;
  std::vector<Unidade> unidades;
  std::shared_ptr<motor::TravasDoTrabalho> travas;
};

Resultado<Retomada> preparar_retomada(Estudio& estudio, const std::string& id) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  auto unidades = listar_unidades(estudio);
  if (!unidades) return falha(unidades.erro());
  auto t = motor::carregar_trabalho(**d, id);
  if (!t) return falha(t.erro());
  auto travas = travar_pastas(estudio, motor::pastas_de_midia(*t, unidades->lista.unidades));
  if (!travas) return falha(travas.erro());
  return Retomada{d.valor(), std::move(unidades->lista.unidades), std::move(travas).valor()};
}

// Starts the runner of job `id`, which takes over the reservation of the running slot.
void retomar(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos, const std::string& id,
             std::shared_ptr<ReservaDaVaga> reserva, Retomada r) {
  iniciar_runner(estudio, std::move(eventos), std::move(r.diario), id, std::move(r.unidades), std::move(reserva),
                 std::move(r.travas));
}

// The running slot reserved for job `id`, or the running-job refusal.
Resultado<std::shared_ptr<ReservaDaVaga>> reservar_vaga(AndamentoBackup& andamento, const std::string& id) {
  if (andamento.reservar(id)) return falha(TEXTO_JA_HA_BACKUP);
  return std::make_shared<ReservaDaVaga>(andamento, id);
}

// The drives listed now as a rename reads them: each still mounted where the listing says, by the
// mount table.
motor::UnidadesDaRenomeacao unidades_da_renomeacao(Estudio& estudio, std::vector<Unidade> unidades) {
  return {std::move(unidades), [fonte = estudio.montagens_compartilhado()](const Unidade& u) {
            return fonte->montada(u.montagem, u.dispositivo);
          }};
}

using Vez = motor::VezDosCartoes::Posse;

// The turn of the cards of a step, taken before the step reads their names: a rename of one of them
// under way is waited for (a bounded time), and the step then reads the name it gave. Renames of
// other cards are not waited for.
Resultado<Vez> esperar_renomeacao(motor::Diario& diario, const std::vector<std::string>& cartoes) {
  auto vez = diario.vez_dos_cartoes().tomar(cartoes, ESPERA_PELA_RENOMEACAO);
  if (!vez) return falha(TEXTO_RENOMEACAO_EM_ANDAMENTO);
  return std::move(*vez);
}

// The cards of job `id`; none when it cannot be loaded (the step then says why itself).
std::vector<std::string> cartoes_do_trabalho(motor::Diario& diario, const std::string& id) {
  std::vector<std::string> v;
  if (auto t = motor::carregar_trabalho(diario, id))
    for (const auto& m : t->midias) v.push_back(m.origem_id);
  return v;
}

// The turn of job `id`'s cards, then the renames of those cards a stop left recorded finished or
// undone, then whether the job may take a step: not while a rename of one of its media's folders
// still stands.
Resultado<Vez> vez_do_trabalho(Estudio& estudio, motor::Diario& diario, const std::string& id) {
  const std::vector<std::string> cartoes = cartoes_do_trabalho(diario, id);
  auto vez = esperar_renomeacao(diario, cartoes);
  if (!vez) return falha(vez.erro());
  concluir_renomeacoes(estudio, cartoes);
  auto p = motor::renomeacao_pendente(diario, id, "");
  if (!p) return falha(p.erro());
  if (*p) return falha(**p);
  return vez;
}

}  // namespace

namespace {

// The renames of the cards `cartoes` (of every card when none is given) a stop left recorded, finished
// or undone on the drives listed now; the drive of one finished remembers the new name.
std::vector<motor::RenomeacaoRetomada> concluir_e_lembrar(Estudio& estudio, motor::Diario& diario,
                                                           const std::vector<std::string>& cartoes) {
  // The drives are listed only when a rename stands: this runs before every step of a job.
  auto ha = motor::ha_renomeacao_registrada(diario, cartoes);
  if (!ha || !*ha) return {};
  auto listagem = listar_unidades(estudio);
  if (!listagem) {
    std::fprintf(stderr, "[backup] renomeações pendentes: %s\n", listagem.erro().c_str());
    return {};
  }
  auto fins = motor::concluir_renomeacoes_pendentes(
      estudio.es(), diario, unidades_da_renomeacao(estudio, std::move(listagem->lista.unidades)), cartoes);
  for (auto& r : fins)
    if (r.fim == motor::RenomeacaoRetomada::Fim::feita)
      if (auto s = lembrar_apelido(estudio.banco(), r.origem_id, r.apelido); !s)
        std::fprintf(stderr, "[backup] apelido de %s: %s\n", r.origem_id.c_str(), s.erro().c_str());
  return fins;
}

// The renames standing for the job as its state shows them: each drive they still read said connected
// or not and, when another drive is where it was, said to be another drive.
Status mostrar_renomeacoes(Estudio& estudio, motor::Diario& diario, motor::EstadoBackup& e) {
  auto rs = motor::renomeacoes_do_trabalho(diario, e.id);
  if (!rs) return falha(rs.erro());
  if (rs->empty()) return {};
  std::vector<Unidade> unidades;
  if (auto l = listar_unidades(estudio)) unidades = std::move(l->lista.unidades);
  const motor::UnidadesDaRenomeacao lista = unidades_da_renomeacao(estudio, std::move(unidades));
  for (const auto& r : *rs) {
    motor::EstadoBackup::Renomeacao x{r.origem_id, r.apelido, r.motivo, {}};
    for (const auto& disco : r.discos) {
      const Unidade* u = motor::unidade_conectada(lista.unidades, disco.unidade_id);
      const bool conectado = u != nullptr && lista.montada(*u);
      x.discos.push_back({disco.unidade_id, disco.destino, conectado,
                          conectado ? "" : motor::texto_de_outro_disco(lista.unidades, disco.unidade_id,
                                                                       disco.destino, disco.montagem)});
    }
    e.renomeacoes.push_back(std::move(x));
  }
  return {};
}

}  // namespace

void concluir_renomeacoes(Estudio& estudio, const std::vector<std::string>& cartoes) {
  if (motor::DiarioPtr diario = estudio.diario_existente()) (void)concluir_e_lembrar(estudio, *diario, cartoes);
}

Resultado<motor::RelatorioDeValidacao> validar_selecao(Estudio& estudio, const std::vector<std::string>& origens,
                                                       bool forcar, const std::optional<std::string>& projeto) {
  auto listagem = listar_unidades(estudio);
  if (!listagem) return falha(listagem.erro());
  std::optional<std::string> pasta;
  if (projeto && !projeto->empty()) {
    auto p = motor::pasta_do_projeto(estudio.banco(), *projeto);
    if (!p) return falha(p.erro());
    pasta = p.valor();
  }
  return motor::validar_backup(estudio.ambiente().leituras(), estudio.es(), listagem.valor(), origens, pasta, forcar, estudio.destinos().listar(),
                               ambiente_das_conferencias(estudio));
}

Resultado<motor::EstadoBackup> iniciar_backup(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos,
                                              const std::vector<std::string>& origens, const std::string& projeto) {
  // The new job's id is made now, and the running slot reserved for it in the same step as the check
  // that no job runs: a second start at the same moment is refused here and creates nothing.
  const Instante criado = estudio.agora();
  const std::string id = motor::id_do_trabalho(criado);
  AndamentoBackup& andamento = estudio.andamento();
  if (auto outro = andamento.reservar(id)) return falha("Já há um backup em andamento (" + *outro + ").");
  auto reserva = std::make_shared<ReservaDaVaga>(andamento, id);

  // The card's name is read (with the drives) only once a rename of it under way is over and any a
  // stop left recorded is finished. A journal not created yet records no job, so no rename (and a
  // refused start creates none).
  Vez vez;
  if (motor::DiarioPtr d = estudio.diario_existente()) {
    auto t = esperar_renomeacao(*d, origens);
    if (!t) return falha(t.erro());
    vez = std::move(t).valor();
    concluir_renomeacoes(estudio, origens);
    for (const auto& o : origens) {
      auto p = motor::renomeacao_pendente(*d, "", o);
      if (!p) return falha(p.erro());
      if (*p) return falha(**p);
    }
  }
  auto pasta = motor::pasta_do_projeto(estudio.banco(), projeto);
  if (!pasta) return falha(pasta.erro());
  auto listagem = listar_unidades(estudio);
  if (!listagem) return falha(listagem.erro());
  const ListagemComFuncao& l = listagem.valor();

  std::vector<Unidade> fontes;
  for (const auto& o : origens)
    if (const Unidade* u = procurar(l.lista.unidades, o); u != nullptr && motor::origem_aceita(*u)) fontes.push_back(*u);
  if (fontes.empty() || fontes.size() < origens.size()) return falha(std::string(motor::TEXTO_MIDIA_NAO_CONECTADA));

  const std::vector<DestinoBackup> destinos = estudio.destinos().listar();
  // The media folders are locked before the checks: another program's job that holds one refuses
  // this start, and one that ended before leaves its card there for the checks to see.
  const motor::EntradaDeCriacao entrada = motor::entrada_de_criacao(projeto, pasta.valor(), fontes, destinos, l.midias);
  auto travas = travar_pastas(estudio, motor::pastas_de_midia(entrada, l.lista.unidades));
  if (!travas) return falha(travas.erro());
  motor::InicioPreparado preparado;
  try {
    preparado = motor::preparar_inicio(estudio.ambiente().leituras(), estudio.es(), l, fontes, pasta.valor(), destinos,
                                       ambiente_das_conferencias(estudio));
  } catch (const std::exception& e) {
    return falha(std::string(e.what()));
  }
  if (!preparado.conferencia.pronto) return falha("O backup não começou: " + preparado.conferencia.resumo);

  auto diario = estudio.diario();
  if (!diario) return falha(diario.erro());
  auto trabalho = motor::criar_trabalho(estudio.es(), *diario.valor(), entrada, criado);
  if (!trabalho) return falha(trabalho.erro());
  auto estado_novo = motor::estado_do_trabalho(*diario.valor(), trabalho.valor(), andamento,
                                                [&r = estudio.relogio()] { return r.agora_monotonico(); });
  if (!estado_novo) return falha(estado_novo.erro());
  iniciar_runner(estudio, std::move(eventos), diario.valor(), trabalho.valor(), l.lista.unidades, std::move(reserva),
                 std::move(travas).valor());
  return estado_novo;
}

Resultado<std::optional<motor::EstadoBackup>> estado_do_backup(Estudio& estudio,
                                                               const std::optional<std::string>& projeto) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  std::optional<std::string> id = estudio.andamento().id_trabalho();
  if (!id) {
    if (!projeto || projeto->empty()) return std::optional<motor::EstadoBackup>();
    auto ultimo = motor::ultimo_trabalho_do_projeto(**d, *projeto);
    if (!ultimo) return falha(ultimo.erro());
    if (!*ultimo) return std::optional<motor::EstadoBackup>();
    id = **ultimo;
  }
  auto e = motor::estado_do_trabalho(**d, *id, estudio.andamento(),
                                     [&r = estudio.relogio()] { return r.agora_monotonico(); });
  if (!e) return falha(e.erro());
  if (auto s = mostrar_renomeacoes(estudio, **d, *e); !s) return falha(s.erro());
  return std::optional<motor::EstadoBackup>(std::move(e).valor());
}

Status retomar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos, const std::string& id) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  auto vez = vez_do_trabalho(estudio, **d, id);
  if (!vez) return falha(vez.erro());
  auto reserva = reservar_vaga(estudio.andamento(), id);
  if (!reserva) return falha(reserva.erro());
  auto r = preparar_retomada(estudio, id);
  if (!r) return falha(r.erro());
  retomar(estudio, std::move(eventos), id, std::move(reserva).valor(), std::move(r).valor());
  return {};
}

Resultado<std::int64_t> retentar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos,
                                          const std::string& id) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  auto vez = vez_do_trabalho(estudio, **d, id);
  if (!vez) return falha(vez.erro());
  auto reserva = reservar_vaga(estudio.andamento(), id);
  if (!reserva) return falha(reserva.erro());
  auto n = motor::tornar_falhas_pendentes(**d, id);
  if (!n) return falha(n.erro());
  auto r = preparar_retomada(estudio, id);
  if (!r) return falha(r.erro());
  retomar(estudio, std::move(eventos), id, std::move(reserva).valor(), std::move(r).valor());
  return *n;
}

Status encerrar_trabalho(Estudio& estudio, const std::string& id, bool descartar) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  if (!descartar) return motor::mudar_estado_do_trabalho(**d, id, "dispensado");
  if (estudio.andamento().ocupante() == id) return falha(TEXTO_ESPERE_TERMINAR);
  auto vez = vez_do_trabalho(estudio, **d, id);
  if (!vez) return falha(vez.erro());
  // The cleanup never fails the discard: a job that cannot be loaded, a list that cannot be read or a
  // temporary file that is not there simply leave less to clean. The older jobs of its cards go along.
  std::vector<Unidade> unidades;
  if (auto l = listar_unidades(estudio)) unidades = std::move(l->lista.unidades);
  motor::remover_temporarios_do_trabalho(estudio.es(), **d, id, unidades);
  motor::remover_temporarios_dos_superados(estudio.es(), **d, id, unidades, estudio.andamento().ocupante());
  return motor::mudar_estado_do_trabalho(**d, id, "descartado");
}

Resultado<std::string> renomear_midia(Estudio& estudio, const std::string& id, const std::string& origem_id,
                                      const std::string& nome) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  motor::Diario& diario = **d;
  // The job's cards while its pending renames are finished and checked, then the card alone: one
  // rename of it at a time, and none of the job's other cards held while the folders move.
  auto vez_do_job = vez_do_trabalho(estudio, diario, id);
  if (!vez_do_job) return falha(vez_do_job.erro());
  Vez vez;
  const std::vector<std::string> cartoes = cartoes_do_trabalho(diario, id);
  if (std::find(cartoes.begin(), cartoes.end(), origem_id) != cartoes.end()) {
    auto so_o_cartao = esperar_renomeacao(diario, {origem_id});  // held already: taken again at once
    if (!so_o_cartao) return falha(so_o_cartao.erro());
    vez = std::move(so_o_cartao).valor();
  }
  *vez_do_job = Vez();
  auto listagem = listar_unidades(estudio);
  if (!listagem) return falha(listagem.erro());
  const std::vector<Unidade>* unidades = &listagem->lista.unidades;
  const std::optional<std::string> ocupante = estudio.andamento().ocupante();
  if (ocupante == id) return falha(TEXTO_RENOMEIE_DEPOIS);

  const std::string novo = nome_de_pasta_seguro(nome);
  if (aparar_unicode(nome).empty()) return falha(TEXTO_NOME_EM_BRANCO);

  auto t = motor::carregar_trabalho(diario, id);
  if (!t) return falha(t.erro());
  if (std::none_of(t->midias.begin(), t->midias.end(), [&](auto& m) { return m.origem_id == origem_id; }))
    return falha(TEXTO_MIDIA_FORA_DO_BACKUP);

  // Every job of this card in the project moves with it: their copies lie in the same folders, and a
  // job left with the old name would call verified what is no longer there.
  auto ids = motor::trabalhos_da_midia_no_projeto(diario, id, origem_id);
  if (!ids) return falha(ids.erro());
  std::vector<TrabalhoDaMidia> trabalhos;
  for (const auto& j : *ids) {
    if (ocupante == j) return falha(TEXTO_RENOMEIE_DEPOIS);
    // A job that another card's rename still names takes no other rename meanwhile.
    if (j != id) {
      auto p = motor::renomeacao_pendente(diario, j, "");
      if (!p) return falha(p.erro());
      if (*p) return falha(**p);
    }
    auto tj = j == id ? t : motor::carregar_trabalho(diario, j);
    if (!tj) return falha(tj.erro());
    auto deixados = motor::destinos_deixados(diario, j, origem_id);
    if (!deixados) return falha(deixados.erro());
    for (auto& m : tj->midias)
      if (m.origem_id == origem_id)
        trabalhos.push_back({j, tj.valor(), m, {deixados->begin(), deixados->end()}});
  }

  // Plan every destination of every job before touching any: one that cannot take the new name
  // refuses all.
  Es& io = estudio.es();
  std::vector<motor::PastaARenomear> plano;
  std::vector<motor::DestinoDaRenomeacao> pastas;
  const std::string nome_em_uso = "Outra mídia deste backup já usa o nome «" + novo + "».";
  for (const auto& j : trabalhos) {
    if (pasta_de_outra_midia(j, novo, DobraDeNomes::nenhuma)) return falha(nome_em_uso);
    motor::MidiaDoTrabalho renomeada = j.midia;
    renomeada.apelido = novo;
    for (const auto& destino : j.trabalho.destinos) {
      if (j.deixados.count(destino.destino_id)) continue;
      const Unidade* u = motor::unidade_conectada(*unidades, destino.unidade_id);
      if (!u)
        return falha("O destino «" + destino.nome + "» está desconectado. Conecte todos os destinos para renomear.");
      std::string base = destino.pasta;
      if (auto junta = juntar_na_unidade(u->montagem, destino.relativo); junta && eh_pasta(io, *junta)) base = *junta;
      const DobraDeNomes dobra = io.dobra_de_nomes(base, u->sistema_arquivos);
      if (pasta_de_outra_midia(j, novo, dobra)) return falha(nome_em_uso);
      pastas.push_back({j.id, destino.destino_id, destino.nome, base, u->id, u->montagem});
      motor::PastaARenomear r{destino.nome, motor::pasta_da_midia(j.midia), motor::pasta_da_midia_no_destino(base, j.midia),
                              motor::pasta_da_midia_no_destino(base, renomeada), true, u->id, u->montagem};
      if (r.antigo == r.novo) continue;
      // Jobs whose medium lies in one folder move it once.
      if (std::any_of(plano.begin(), plano.end(), [&](auto& p) { return mesmo_item(io, p.antigo, r.antigo); })) continue;
      const std::string ja_existe = "Já existe uma pasta «" + novo + "» em «" + destino.nome + "». Nada foi renomeado.";
      // Two folders of this card on one disk would become one: nothing is merged.
      if (existe(io, r.antigo))
        for (auto& p : plano)
          if (motor::caminho_dobrado(p.novo, dobra) == motor::caminho_dobrado(r.novo, dobra) && existe(io, p.antigo))
            return falha("Duas pastas desta mídia em «" + destino.nome + "» («" + p.nome_antigo + "» e «" +
                         r.nome_antigo + "») ficariam com o mesmo nome, «" + novo + "». Nada foi renomeado.");
      // Only a change to a name this disk takes for the old one may find its new name taken: the new
      // name is then the old folder itself.
      if (existe(io, r.novo) &&
          !(existe(io, r.antigo) && motor::caminho_dobrado(r.antigo, dobra) == motor::caminho_dobrado(r.novo, dobra)))
        return falha(ja_existe);
      plano.push_back(std::move(r));
    }
  }

  // Nor while another job writes into a folder that would move, or into the new name: its copies and
  // manifests would land on both sides. A job still being prepared has no folders to compare yet.
  if (ocupante && !plano.empty()) {
    auto outro = motor::carregar_trabalho(diario, *ocupante);
    if (!outro) return falha(TEXTO_RENOMEIE_DEPOIS);
    for (auto& em_uso : pastas_de_midia_do_trabalho(*outro, *unidades))
      for (auto& r : plano)
        if (mesma_pasta(io, em_uso, r.antigo) || mesma_pasta(io, em_uso, r.novo)) return falha(TEXTO_RENOMEIE_DEPOIS);
  }

  // Nor on a disk whose driver loses what a folder holds when it renames the folder.
  std::set<dev_t> provados;
  for (auto& r : plano) {
    auto st = io.metadados(r.antigo, false);
    if (!st || !provados.insert(st->st_dev).second) continue;
    if (!renomeia_pastas_sem_perder(io, pasta_mae(r.antigo)))
      return falha("O disco «" + r.destino +
                   "» perde o que há dentro de uma pasta quando ela é renomeada (o driver do sistema de arquivos "
                   "dele faz isso). Nada foi renomeado: as cópias continuam na pasta «" +
                   r.nome_antigo + "».");
  }

  for (auto& r : plano) r.existia = existe(io, r.antigo);  // one never created on a destination stays so
  if (auto s = motor::renomear_pastas_da_midia(io, diario, {origem_id, novo, *ids, plano, pastas},
                                               unidades_da_renomeacao(estudio, *unidades));
      !s)
    return falha(s.erro());
  if (auto s = lembrar_apelido(estudio.banco(), origem_id, novo); !s) return falha(s.erro());
  return novo;
}

Resultado<std::string> deixar_disco(Estudio& estudio, const std::string& id, const std::string& origem_id,
                                    const std::string& unidade_id) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  motor::Diario& diario = **d;
  auto t = motor::carregar_trabalho(diario, id);
  if (!t) return falha(t.erro());
  if (std::none_of(t->midias.begin(), t->midias.end(), [&](auto& m) { return m.origem_id == origem_id; }))
    return falha(TEXTO_MIDIA_FORA_DO_BACKUP);
  auto vez = esperar_renomeacao(diario, {origem_id});
  if (!vez) return falha(vez.erro());
  // The drives there now first: a drive back finishes the rename, and nothing is let go.
  (void)concluir_e_lembrar(estudio, diario, {origem_id});
  auto listagem = listar_unidades(estudio);
  if (!listagem) return falha(listagem.erro());
  const motor::UnidadesDaRenomeacao lista = unidades_da_renomeacao(estudio, std::move(listagem->lista.unidades));
  if (const Unidade* u = motor::unidade_conectada(lista.unidades, unidade_id); u != nullptr && lista.montada(*u))
    return falha("Esse disco está conectado agora, e a renomeação não espera por ele: nada foi deixado de lado.");
  auto nomes = motor::deixar_disco_na_renomeacao(diario, id, origem_id, unidade_id);
  if (!nomes) return falha(nomes.erro());
  std::string quais;
  for (const auto& n : *nomes) quais += (quais.empty() ? "«" : ", «") + n + "»";
  std::string texto = quais + " deixou de contar para esta mídia.";
  for (const auto& r : concluir_e_lembrar(estudio, diario, {origem_id})) {
    if (r.fim == motor::RenomeacaoRetomada::Fim::feita)
      texto += " Nos outros discos, a pasta dela se chama agora «" + r.apelido + "».";
    else if (r.fim == motor::RenomeacaoRetomada::Fim::desfeita)
      texto += " A renomeação para «" + r.apelido + "» foi desfeita nos outros discos: " + r.motivo;
    else
      texto += " A renomeação para «" + r.apelido + "» ainda não terminou: " + r.motivo;
  }
  return texto;
}

std::string situacao_da_linha(const motor::LinhaDaSituacao& l, const std::optional<std::string>& em_andamento) {
  if (em_andamento == l.trabalho) return "em_andamento";
  if (l.copias > 0 && l.verificadas == l.copias) return "validado";
  if (l.gravadas > 0 && l.gravadas == l.pendentes_ou_gravadas && l.falhas == 0) return "copiado_aguardando";
  if (l.falhas < 1 || l.pendentes_ou_gravadas != 0) return "parcial";
  return "com_falhas";
}

Resultado<std::vector<SituacaoDoProjeto>> situacao_dos_projetos(Estudio& estudio) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  const std::optional<std::string> em_andamento = estudio.andamento().id_trabalho();
  auto linhas = motor::situacao_dos_trabalhos(**d);
  if (!linhas) return falha(linhas.erro());
  std::vector<SituacaoDoProjeto> v;
  for (auto& l : *linhas)
    v.push_back({l.projeto_id, l.trabalho, l.atualizado, l.copias, l.verificadas, l.falhas,
                 situacao_da_linha(l, em_andamento)});
  return v;
}

}  // namespace zelt
