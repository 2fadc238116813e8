#include "motor/validacao.hpp"

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/janelas.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "motor/diario.hpp"
#include "motor/executor.hpp"
#include "motor/leitura.hpp"
#include "unidades/midias_do_banco.hpp"
#include "unidades/nomes.hpp"
#include "unidades/texto.hpp"

namespace zelt::motor {

namespace {

// The document's text member when it is not blank after trimming, as written; else nothing.
std::optional<std::string> texto_nao_vazio(const json& doc, const char* chave) {
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find(chave);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  const std::string& v = it->get_ref<const std::string&>();
  if (aparar_unicode(v).empty()) return std::nullopt;
  return v;
}

std::optional<std::string> apelido_do_documento(const std::string& unidade_id, const DocumentosMidias& midias) {
  const DocumentoMidia* doc = documento_da_unidade(unidade_id, midias);
  return doc != nullptr ? texto_nao_vazio(doc->valor, "apelido") : std::nullopt;
}

const Unidade* procurar(const std::vector<Unidade>& unidades, const std::string& id) {
  for (const auto& u : unidades)
    if (u.id == id) return &u;
  return nullptr;
}

bool origem_aceita(const Unidade& u) { return u.conectada && u.funcao == "origem" && !u.disco_do_sistema; }

// The checks ask the journal of this run whether a media folder without manifests is the medium's
// own. When no command opened it yet, an existing journal is opened; none is created, since with no
// journal there is no earlier job to ask about and a refused start leaves nothing behind.
void abrir_diario_existente(const EstadoApp& estado) {
  if (diario_aberto()) return;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(estado.pasta_dados) / NOME_DO_DIARIO, ec))
    (void)abrir_diario(estado.pasta_dados);
}

std::vector<OrigemConferida> ler_origens(const std::vector<Unidade>& origens) {
  std::vector<OrigemConferida> v;
  v.reserve(origens.size());
  for (const auto& u : origens) v.push_back({u, ler_midia(es(), u)});
  return v;
}

}  // namespace

Resultado<std::string> pasta_do_projeto(const EstadoApp& estado, const std::string& projeto) {
  auto banco = banco_da_janela(estado, TipoJanela::nova);
  if (!banco) return falha(banco.erro());
  auto doc = banco.valor()->com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, "casais", projeto); });
  if (!doc) return falha(doc.erro());
  if (!doc.valor()) return falha(std::string(TEXTO_PROJETO_NAO_ENCONTRADO));
  const json& d = *doc.valor();
  if (d.is_object()) {
    auto it = d.find("nomes");
    if (it != d.end() && it->is_string()) {
      std::string nomes = aparar_unicode(it->get_ref<const std::string&>());
      if (!nomes.empty()) return nome_de_pasta_seguro(nomes);
    }
  }
  return falha(std::string(TEXTO_PROJETO_SEM_NOME));
}

json_ordenado para_json(const RelatorioDeValidacao& r) {
  json_ordenado j = json_ordenado::object();
  json_ordenado destinos = json_ordenado::array();
  for (const auto& c : r.conferencia.destinos) destinos.push_back(para_json(c));
  j["destinos"] = std::move(destinos);
  j["pronto"] = r.conferencia.pronto;
  j["resumo"] = r.conferencia.resumo;
  json_ordenado origens = json_ordenado::array();
  for (const auto& o : r.origens) {
    json_ordenado x = json_ordenado::object();
    x["id"] = o.unidade.id;
    x["nome_volume"] = o.unidade.nome_volume;
    x["arquivos"] = o.leitura.arquivos;
    x["bytes"] = o.leitura.bytes;
    x["ilegiveis"] = static_cast<std::uint64_t>(o.leitura.ilegiveis.size());
    x["do_sistema"] = static_cast<std::uint64_t>(o.leitura.do_sistema.size());
    origens.push_back(std::move(x));
  }
  j["origens"] = std::move(origens);
  json_ordenado fora = json_ordenado::array();
  for (const auto& f : r.origens_fora) {
    json_ordenado x = json_ordenado::object();
    x["id"] = f.id;
    x["motivo"] = f.motivo;
    fora.push_back(std::move(x));
  }
  j["origens_fora"] = std::move(fora);
  j["total_bytes"] = r.total_bytes;
  j["projeto_pasta"] = r.projeto_pasta ? json_ordenado(*r.projeto_pasta) : json_ordenado(nullptr);
  return j;
}

PlanoDePastas plano_de_pastas(const std::string& pasta_projeto, const std::vector<Unidade>& origens,
                              const DocumentosMidias& midias) {
  PlanoDePastas plano;
  plano.pasta_projeto = pasta_projeto;
  for (const auto& u : origens) plano.midias.push_back({u.id, apelido_da_midia(u, midias)});
  return plano;
}

RelatorioDeValidacao validar_backup(const ListagemComFuncao& listagem, const std::vector<std::string>& origens,
                                    const std::optional<std::string>& pasta_projeto, bool forcar,
                                    const AmbienteConferencia& ambiente) {
  RelatorioDeValidacao r;
  r.projeto_pasta = pasta_projeto;
  std::vector<Unidade> aceitas;
  for (const auto& id : origens) {
    const Unidade* u = procurar(listagem.lista.unidades, id);
    if (u == nullptr || !u->conectada)
      r.origens_fora.push_back({id, MOTIVO_ORIGEM_DESCONECTADA});
    else if (!origem_aceita(*u))
      r.origens_fora.push_back({id, MOTIVO_ORIGEM_NAO_REMOVIVEL});
    else
      aceitas.push_back(*u);
  }
  r.origens = ler_origens(aceitas);
  for (const auto& o : r.origens) r.total_bytes += o.leitura.bytes;
  std::optional<PlanoDePastas> plano;
  if (pasta_projeto) plano = plano_de_pastas(*pasta_projeto, aceitas, listagem.midias);
  const std::vector<DestinoBackup> destinos = listar_destinos_escolhidos();
  r.conferencia = conferir_destinos(destinos, listagem.lista.unidades, r.origens, plano, forcar, ambiente);
  return r;
}

InicioPreparado preparar_inicio(const ListagemComFuncao& listagem, const std::vector<Unidade>& origens,
                                const std::string& pasta_projeto, const std::vector<DestinoBackup>& destinos,
                                const AmbienteConferencia& ambiente) {
  InicioPreparado p;
  p.origens = ler_origens(origens);
  const PlanoDePastas plano = plano_de_pastas(pasta_projeto, origens, listagem.midias);
  p.conferencia = conferir_destinos(destinos, listagem.lista.unidades, p.origens, plano, false, ambiente);
  return p;
}

EntradaDeCriacao entrada_de_criacao(const std::string& projeto_id, const std::string& pasta_projeto,
                                    const std::vector<Unidade>& origens, const std::vector<DestinoBackup>& destinos,
                                    const DocumentosMidias& midias) {
  EntradaDeCriacao e;
  e.projeto_id = projeto_id;
  e.pasta_trabalho = pasta_projeto;
  for (const auto& u : origens) e.midias.push_back(midia_da_unidade(u, apelido_do_documento(u.id, midias).value_or("")));
  for (const auto& d : destinos)
    e.destinos.push_back(
        {d.id, d.unidade_id, apelido_do_documento(d.unidade_id, midias).value_or(d.unidade_nome), d.caminho, d.relativo});
  return e;
}

Resultado<RelatorioDeValidacao> validar_selecao(const EstadoApp& estado, const std::vector<std::string>& origens,
                                                bool forcar, const std::optional<std::string>& projeto) {
  auto listagem = listar_unidades_com_funcao(ler_midias_do_banco(estado));
  if (!listagem) return falha(listagem.erro());
  std::optional<std::string> pasta;
  if (projeto && !projeto->empty()) {
    auto p = pasta_do_projeto(estado, *projeto);
    if (!p) return falha(p.erro());
    pasta = p.valor();
  }
  abrir_diario_existente(estado);
  return validar_backup(listagem.valor(), origens, pasta, forcar);
}

Resultado<EstadoBackup> iniciar_backup(const EstadoApp& estado, Aplicacao& app, const std::vector<std::string>& origens,
                                       const std::string& projeto) {
  // The new job's id is made now, and the running slot reserved for it in the same step as the check
  // that no job runs: a second start at the same moment is refused here and creates nothing.
  const Instante criado = instante_atual();
  const std::string id = id_do_trabalho(criado);
  AndamentoBackup& andamento = andamento_backup();
  if (auto outro = andamento.reservar(id)) return falha("Já há um backup em andamento (" + *outro + ").");
  auto reserva = std::make_shared<ReservaDaVaga>(andamento, id);

  auto pasta = pasta_do_projeto(estado, projeto);
  if (!pasta) return falha(pasta.erro());
  auto listagem = listar_unidades_com_funcao(ler_midias_do_banco(estado));
  if (!listagem) return falha(listagem.erro());
  const ListagemComFuncao& l = listagem.valor();

  std::vector<Unidade> fontes;
  for (const auto& o : origens)
    if (const Unidade* u = procurar(l.lista.unidades, o); u != nullptr && origem_aceita(*u)) fontes.push_back(*u);
  if (fontes.empty() || fontes.size() < origens.size()) return falha(std::string(TEXTO_MIDIA_NAO_CONECTADA));

  const std::vector<DestinoBackup> destinos = listar_destinos_escolhidos();
  abrir_diario_existente(estado);
  InicioPreparado preparado;
  try {
    preparado = preparar_inicio(l, fontes, pasta.valor(), destinos);
  } catch (const std::exception& e) {
    return falha(std::string(e.what()));
  }
  if (!preparado.conferencia.pronto) return falha("O backup não começou: " + preparado.conferencia.resumo);

  auto diario = abrir_diario(estado.pasta_dados);
  if (!diario) return falha(diario.erro());
  const EntradaDeCriacao entrada = entrada_de_criacao(projeto, pasta.valor(), fontes, destinos, l.midias);
  OpcoesDeCriacao opcoes;
  opcoes.relogio = [criado] { return criado; };
  auto trabalho = criar_trabalho(es(), *diario.valor(), entrada, opcoes);
  if (!trabalho) return falha(trabalho.erro());
  auto estado_novo = estado_do_trabalho(*diario.valor(), trabalho.valor());
  if (!estado_novo) return falha(estado_novo.erro());
  iniciar_executor({app, diario.valor(), trabalho.valor(), l.lista.unidades, std::move(reserva)});
  return estado_novo;
}

}  // namespace zelt::motor
