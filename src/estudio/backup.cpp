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

// The journal's rename lock for a step of a card, taken before the step reads the card's name: a
// rename under way is waited for (a bounded time), and the step then reads the name it gave.
Resultado<std::unique_lock<std::recursive_timed_mutex>> esperar_renomeacao(motor::Diario& diario) {
  auto trava = diario.trava_de_renomeacao(ESPERA_PELA_RENOMEACAO);
  if (!trava.owns_lock()) return falha(TEXTO_RENOMEACAO_EM_ANDAMENTO);
  return trava;
}

// The renames a stop left recorded finished or undone, then whether job `id` (or, when empty, any job
// of card `origem_id`) may take a step: not while a rename of its medium's folder still stands.
Status sem_renomeacao_pendente(Estudio& estudio, motor::Diario& diario, const std::string& id,
                               const std::string& origem_id = "") {
  concluir_renomeacoes(estudio);
  auto p = motor::renomeacao_pendente(diario, id, origem_id);
  if (!p) return falha(p.erro());
  if (*p) return falha(**p);
  return {};
}

}  // namespace

void concluir_renomeacoes(Estudio& estudio) {
  motor::DiarioPtr diario = estudio.diario_existente();
  if (!diario) return;
  auto trava = diario->trava_de_renomeacao();
  // The drives are listed only when a rename stands: this runs before every step of a job.
  auto ha = motor::ha_renomeacao_registrada(*diario);
  if (!ha || !*ha) return;
  auto listagem = listar_unidades(estudio);
  if (!listagem) {
    std::fprintf(stderr, "[backup] renomeações pendentes: %s\n", listagem.erro().c_str());
    return;
  }
  for (auto& r : motor::concluir_renomeacoes_pendentes(
           estudio.es(), *diario, unidades_da_renomeacao(estudio, std::move(listagem->lista.unidades))))
    if (r.fim == motor::RenomeacaoRetomada::Fim::feita)
      if (auto s = lembrar_apelido(estudio.banco(), r.origem_id, r.apelido); !s)
        std::fprintf(stderr, "[backup] apelido de %s: %s\n", r.origem_id.c_str(), s.erro().c_str());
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
  std::unique_lock<std::recursive_timed_mutex> trava_da_renomeacao;
  if (motor::DiarioPtr d = estudio.diario_existente()) {
    auto t = esperar_renomeacao(*d);
    if (!t) return falha(t.erro());
    trava_da_renomeacao = std::move(t).valor();
    for (const auto& o : origens)
      if (auto s = sem_renomeacao_pendente(estudio, *d, "", o); !s) return falha(s.erro());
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
  return std::optional<motor::EstadoBackup>(std::move(e).valor());
}

Status retomar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos, const std::string& id) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  auto trava = esperar_renomeacao(**d);
  if (!trava) return falha(trava.erro());
  if (auto s = sem_renomeacao_pendente(estudio, **d, id); !s) return s;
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
  auto trava = esperar_renomeacao(**d);
  if (!trava) return falha(trava.erro());
  if (auto s = sem_renomeacao_pendente(estudio, **d, id); !s) return falha(s.erro());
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
  auto trava = esperar_renomeacao(**d);
  if (!trava) return falha(trava.erro());
  if (auto s = sem_renomeacao_pendente(estudio, **d, id); !s) return s;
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
  // One rename at a time, after any a stop left half made.
  auto trava = esperar_renomeacao(diario);
  if (!trava) return falha(trava.erro());
  if (auto s = sem_renomeacao_pendente(estudio, diario, id); !s) return falha(s.erro());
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
    auto tj = j == id ? t : motor::carregar_trabalho(diario, j);
    if (!tj) return falha(tj.erro());
    for (auto& m : tj->midias)
      if (m.origem_id == origem_id) trabalhos.push_back({j, tj.valor(), m});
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
