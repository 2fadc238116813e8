#include "motor/comandos_trabalho.hpp"

#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "motor/executor.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "motor/nomes.hpp"
#include "plataforma/es.hpp"
#include "unidades/nomes.hpp"
#include "unidades/texto.hpp"

namespace zelt::motor {

namespace {

const Unidade* unidade_conectada(const std::vector<Unidade>& us, const std::string& id) {
  for (auto& u : us)
    if (u.conectada && u.id == id) return &u;
  return nullptr;
}

// The same folder: equal paths ignoring letter case (a destination may not tell case apart), or the
// same folder on disk under two paths.
bool mesma_pasta(Es& es, const std::string& a, const std::string& b) {
  if (minusculas(a) == minusculas(b)) return true;
  auto sa = es.metadados(a, true);
  auto sb = es.metadados(b, true);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// Every media folder a job writes into: on each destination as stored and as found on its drive now.
std::vector<std::string> pastas_de_midia_do_trabalho(const TrabalhoCarregado& t, const std::vector<Unidade>& unidades) {
  std::vector<std::string> v;
  for (auto& d : t.destinos) {
    std::vector<std::string> bases{d.pasta};
    if (const Unidade* u = unidade_conectada(unidades, d.unidade_id))
      if (auto junta = juntar_na_unidade(u->montagem, d.relativo)) bases.push_back(*junta);
    for (auto& base : bases)
      for (auto& m : t.midias) v.push_back(pasta_da_midia_no_destino(base, m));
  }
  return v;
}

// One folder to move on one destination.
struct Renomeacao {
  const DestinoDoTrabalho* destino;
  std::string base;  // the destination folder found on its drive now
  std::string antigo;
  std::string novo;
};

}  // namespace

Resultado<std::optional<EstadoBackup>> estado_do_backup(const std::string& pasta_dados,
                                                        const std::optional<std::string>& projeto) {
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  std::optional<std::string> id = trabalho_em_andamento();
  if (!id) {
    if (!projeto || projeto->empty()) return std::optional<EstadoBackup>();
    auto ultimo = ultimo_trabalho_do_projeto(**d, *projeto);
    if (!ultimo) return falha(ultimo.erro());
    if (!*ultimo) return std::optional<EstadoBackup>();
    id = **ultimo;
  }
  auto e = estado_do_trabalho(**d, *id);
  if (!e) return falha(e.erro());
  return std::optional<EstadoBackup>(std::move(e).valor());
}

namespace {

// Starts the runner of job `id`, which takes over the reservation of the running slot.
Status retomar_reservado(const std::string& pasta_dados, const std::string& id, const ListarUnidades& listar,
                         Aplicacao& app, std::shared_ptr<ReservaDaVaga> reserva) {
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  auto unidades = listar();
  if (!unidades) return falha(unidades.erro());
  iniciar_executor({app, d.valor(), id, std::move(unidades).valor(), std::move(reserva)});
  return {};
}

// The running slot reserved for job `id`, or the running-job refusal.
Resultado<std::shared_ptr<ReservaDaVaga>> reservar_vaga(const std::string& id) {
  AndamentoBackup& andamento = andamento_backup();
  if (andamento.reservar(id)) return falha(TEXTO_JA_HA_BACKUP);
  return std::make_shared<ReservaDaVaga>(andamento, id);
}

}  // namespace

Status retomar_trabalho(const std::string& pasta_dados, const std::string& id, const ListarUnidades& listar,
                        Aplicacao& app) {
  auto reserva = reservar_vaga(id);
  if (!reserva) return falha(reserva.erro());
  return retomar_reservado(pasta_dados, id, listar, app, std::move(reserva).valor());
}

Resultado<std::int64_t> retentar_trabalho(const std::string& pasta_dados, const std::string& id,
                                          const ListarUnidades& listar, Aplicacao& app) {
  auto reserva = reservar_vaga(id);
  if (!reserva) return falha(reserva.erro());
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  auto n = tornar_falhas_pendentes(**d, id);
  if (!n) return falha(n.erro());
  if (auto s = retomar_reservado(pasta_dados, id, listar, app, std::move(reserva).valor()); !s) return falha(s.erro());
  return *n;
}

Status encerrar_trabalho(const std::string& pasta_dados, const std::string& id, bool descartar) {
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  if (!descartar) return mudar_estado_do_trabalho(**d, id, "dispensado");
  if (andamento_backup().ocupante() == id) return falha(TEXTO_ESPERE_TERMINAR);
  // The cleanup never fails the discard: a job that cannot be loaded, a list that cannot be read or a
  // temporary file that is not there simply leave less to clean.
  if (auto t = carregar_trabalho(**d, id)) {
    auto copias = copias_nao_terminadas(**d, id);
    if (copias) {
      for (auto& c : *copias) {
        const MidiaDoTrabalho* midia = nullptr;
        for (auto& m : t->midias)
          if (m.origem_id == c.origem_id) midia = &m;
        const DestinoDoTrabalho* destino = nullptr;
        for (auto& x : t->destinos)
          if (x.destino_id == c.destino_id) destino = &x;
        if (!midia || !destino) continue;
        const std::string final = juntar_caminho(pasta_da_midia_no_destino(destino->pasta, *midia), c.rel);
        (void)es().remover(caminho_temporario(final));
      }
    }
  }
  return mudar_estado_do_trabalho(**d, id, "descartado");
}

Resultado<std::string> renomear_midia(const std::string& pasta_dados, const std::string& id,
                                      const std::string& origem_id, const std::string& nome,
                                      const ListarUnidades& listar, const LembrarApelido& lembrar) {
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  Diario& diario = **d;
  auto unidades = listar();
  if (!unidades) return falha(unidades.erro());
  const std::optional<std::string> ocupante = andamento_backup().ocupante();
  if (ocupante == id) return falha(TEXTO_RENOMEIE_DEPOIS);

  const std::string novo = nome_de_pasta_seguro(nome);
  if (aparar_unicode(nome).empty()) return falha(TEXTO_NOME_EM_BRANCO);

  auto t = carregar_trabalho(diario, id);
  if (!t) return falha(t.erro());
  const MidiaDoTrabalho* midia = nullptr;
  for (auto& m : t->midias)
    if (m.origem_id == origem_id) midia = &m;
  if (!midia) return falha(TEXTO_MIDIA_FORA_DO_BACKUP);
  const std::string novo_minusculo = minusculas(novo);
  for (auto& m : t->midias)
    if (&m != midia && minusculas(pasta_da_midia(m)) == novo_minusculo)
      return falha("Outra mídia deste backup já usa o nome «" + novo + "».");

  // Plan every destination before touching any: one that cannot take the new name refuses all.
  Es& io = es();
  MidiaDoTrabalho renomeada = *midia;
  renomeada.apelido = novo;
  std::vector<Renomeacao> plano;
  for (auto& destino : t->destinos) {
    const Unidade* u = unidade_conectada(*unidades, destino.unidade_id);
    if (!u)
      return falha("O destino «" + destino.nome + "» está desconectado. Conecte todos os destinos para renomear.");
    std::string base = destino.pasta;
    if (auto junta = juntar_na_unidade(u->montagem, destino.relativo); junta && eh_pasta(io, *junta)) base = *junta;
    Renomeacao r{&destino, base, pasta_da_midia_no_destino(base, *midia), pasta_da_midia_no_destino(base, renomeada)};
    if (r.antigo == r.novo) continue;
    // Only a change of letter case may find its new name taken: on a file system that ignores case
    // the new name is the old folder itself.
    if (existe(io, r.novo) && !(existe(io, r.antigo) && minusculas(r.antigo) == minusculas(r.novo)))
      return falha("Já existe uma pasta «" + novo + "» em «" + destino.nome + "». Nada foi renomeado.");
    plano.push_back(std::move(r));
  }

  // Nor while another job writes into a folder that would move, or into the new name: its copies and
  // manifests would land on both sides. A job still being prepared has no folders to compare yet.
  if (ocupante && !plano.empty()) {
    auto outro = carregar_trabalho(diario, *ocupante);
    if (!outro) return falha(TEXTO_RENOMEIE_DEPOIS);
    for (auto& em_uso : pastas_de_midia_do_trabalho(*outro, *unidades))
      for (auto& r : plano)
        if (mesma_pasta(io, em_uso, r.antigo) || mesma_pasta(io, em_uso, r.novo)) return falha(TEXTO_RENOMEIE_DEPOIS);
  }

  for (auto& r : plano) {
    if (!existe(io, r.antigo)) continue;  // never created on this destination
    if (auto s = io.renomear(r.antigo, r.novo); !s)
      return falha("Não foi possível renomear " + r.antigo + " (" + s.erro().texto + ").");
    sincronizar_pasta(io, pasta_mae(r.novo));
  }

  if (auto s = mudar_apelido_da_midia(diario, id, origem_id, novo); !s) return falha(s.erro());
  for (auto& r : plano) (void)gravar_manifesto(io, diario, id, renomeada, r.destino->destino_id, r.base);
  if (auto s = lembrar(origem_id, novo); !s) return falha(s.erro());
  return novo;
}

Status lembrar_apelido_da_unidade(BancoZuduvaz& banco, const std::string& origem_id, const std::string& apelido) {
  auto guarda = banco.travar();
  if (!guarda) return falha(guarda.erro());
  auto lido = ler_documento(guarda->conexao(), "midias", origem_id);
  if (!lido) return falha(lido.erro());
  json doc = lido->has_value() ? **lido : json::object();
  if (doc.is_object()) doc["apelido"] = apelido;
  return gravar_documento(guarda->conexao(), "midias", origem_id, doc);
}

std::string situacao_da_linha(const LinhaDaSituacao& l, const std::optional<std::string>& em_andamento) {
  if (em_andamento == l.trabalho) return "em_andamento";
  if (l.copias > 0 && l.verificadas == l.copias) return "validado";
  if (l.gravadas > 0 && l.gravadas == l.pendentes_ou_gravadas && l.falhas == 0) return "copiado_aguardando";
  if (l.falhas < 1 || l.pendentes_ou_gravadas != 0) return "parcial";
  return "com_falhas";
}

Resultado<std::vector<SituacaoDoProjeto>> situacao_dos_projetos(const std::string& pasta_dados) {
  auto d = abrir_diario(pasta_dados);
  if (!d) return falha(d.erro());
  const std::optional<std::string> em_andamento = trabalho_em_andamento();
  auto linhas = situacao_dos_trabalhos(**d);
  if (!linhas) return falha(linhas.erro());
  std::vector<SituacaoDoProjeto> v;
  for (auto& l : *linhas)
    v.push_back({l.projeto_id, l.trabalho, l.atualizado, l.copias, l.verificadas, l.falhas,
                 situacao_da_linha(l, em_andamento)});
  return v;
}

}  // namespace zelt::motor
