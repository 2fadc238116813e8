#include "estudio/backup.hpp"

#include <exception>

#include "motor/executor.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "motor/nomes.hpp"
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

// One folder to move on one destination.
struct Renomeacao {
  const motor::DestinoDoTrabalho* destino;
  std::string base;  // the destination folder found on its drive now
  std::string antigo;
  std::string novo;
};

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

}  // namespace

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
  auto reserva = reservar_vaga(estudio.andamento(), id);
  if (!reserva) return falha(reserva.erro());
  auto r = preparar_retomada(estudio, id);
  if (!r) return falha(r.erro());
  retomar(estudio, std::move(eventos), id, std::move(reserva).valor(), std::move(r).valor());
  return {};
}

Resultado<std::int64_t> retentar_trabalho(Estudio& estudio, std::shared_ptr<motor::EventosDoBackup> eventos,
                                          const std::string& id) {
  auto reserva = reservar_vaga(estudio.andamento(), id);
  if (!reserva) return falha(reserva.erro());
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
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
  // The cleanup never fails the discard: a job that cannot be loaded, a list that cannot be read or a
  // temporary file that is not there simply leave less to clean.
  if (auto t = motor::carregar_trabalho(**d, id)) {
    auto copias = motor::copias_nao_terminadas(**d, id);
    if (copias) {
      for (auto& c : *copias) {
        const motor::MidiaDoTrabalho* midia = nullptr;
        for (auto& m : t->midias)
          if (m.origem_id == c.origem_id) midia = &m;
        const motor::DestinoDoTrabalho* destino = nullptr;
        for (auto& x : t->destinos)
          if (x.destino_id == c.destino_id) destino = &x;
        if (!midia || !destino) continue;
        const std::string final = juntar_caminho(motor::pasta_da_midia_no_destino(destino->pasta, *midia), c.rel);
        (void)estudio.es().remover(
            juntar_caminho(pasta_mae(final), motor::nome_temporario_da_copia(id, c.origem_id, c.destino_id, c.rel)));
        (void)estudio.es().remover(motor::caminho_temporario(final));  // of an earlier version of the program
      }
    }
  }
  return motor::mudar_estado_do_trabalho(**d, id, "descartado");
}

Resultado<std::string> renomear_midia(Estudio& estudio, const std::string& id, const std::string& origem_id,
                                      const std::string& nome) {
  auto d = estudio.diario();
  if (!d) return falha(d.erro());
  motor::Diario& diario = **d;
  auto listagem = listar_unidades(estudio);
  if (!listagem) return falha(listagem.erro());
  const std::vector<Unidade>* unidades = &listagem->lista.unidades;
  const std::optional<std::string> ocupante = estudio.andamento().ocupante();
  if (ocupante == id) return falha(TEXTO_RENOMEIE_DEPOIS);

  const std::string novo = nome_de_pasta_seguro(nome);
  if (aparar_unicode(nome).empty()) return falha(TEXTO_NOME_EM_BRANCO);

  auto t = motor::carregar_trabalho(diario, id);
  if (!t) return falha(t.erro());
  const motor::MidiaDoTrabalho* midia = nullptr;
  for (auto& m : t->midias)
    if (m.origem_id == origem_id) midia = &m;
  if (!midia) return falha(TEXTO_MIDIA_FORA_DO_BACKUP);
  // Another medium's folder under the new name, as each destination's file system takes names.
  auto nome_em_uso = [&](DobraDeNomes dobra) {
    for (auto& m : t->midias)
      if (&m != midia && motor::caminho_dobrado(motor::pasta_da_midia(m), dobra) == motor::caminho_dobrado(novo, dobra))
        return true;
    return false;
  };
  const std::string nome_ocupado = "Outra mídia deste backup já usa o nome «" + novo + "».";
  if (nome_em_uso(DobraDeNomes::nenhuma)) return falha(nome_ocupado);

  // Plan every destination before touching any: one that cannot take the new name refuses all.
  Es& io = estudio.es();
  motor::MidiaDoTrabalho renomeada = *midia;
  renomeada.apelido = novo;
  std::vector<Renomeacao> plano;
  for (auto& destino : t->destinos) {
    const Unidade* u = motor::unidade_conectada(*unidades, destino.unidade_id);
    if (!u)
      return falha("O destino «" + destino.nome + "» está desconectado. Conecte todos os destinos para renomear.");
    std::string base = destino.pasta;
    if (auto junta = juntar_na_unidade(u->montagem, destino.relativo); junta && eh_pasta(io, *junta)) base = *junta;
    const DobraDeNomes dobra = io.dobra_de_nomes(base, u->sistema_arquivos);
    if (nome_em_uso(dobra)) return falha(nome_ocupado);
    Renomeacao r{&destino, base, motor::pasta_da_midia_no_destino(base, *midia),
                 motor::pasta_da_midia_no_destino(base, renomeada)};
    if (r.antigo == r.novo) continue;
    // Only a change to a name this disk takes for the old one may find its new name taken: the new
    // name is then the old folder itself.
    if (existe(io, r.novo) &&
        !(existe(io, r.antigo) && motor::caminho_dobrado(r.antigo, dobra) == motor::caminho_dobrado(r.novo, dobra)))
      return falha("Já existe uma pasta «" + novo + "» em «" + destino.nome + "». Nada foi renomeado.");
    plano.push_back(std::move(r));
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

  for (auto& r : plano) {
    if (!existe(io, r.antigo)) continue;  // never created on this destination
    if (auto s = io.renomear(r.antigo, r.novo); !s)
      return falha("Não foi possível renomear " + r.antigo + " (" + s.erro().texto + ").");
    motor::sincronizar_pasta(io, pasta_mae(r.novo));
  }

  if (auto s = motor::mudar_apelido_da_midia(diario, id, origem_id, novo); !s) return falha(s.erro());
  for (auto& r : plano) (void)motor::gravar_manifesto(io, diario, id, renomeada, r.destino->destino_id, r.base);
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
