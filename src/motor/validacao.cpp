/*
 * Turns a backup selection into a readiness report and into the input of job creation.
 * validar_backup sorts the asked ids against the current listing, reads the accepted drives and
 * hands their readings to conferir_destinos with the destinations. When a project folder is known,
 * it also passes a folder plan. preparar_inicio does the same for sources that are already
 * resolved and never forces. pasta_do_projeto derives the folder name from the project document,
 * and entrada_de_criacao fills in nicknames from the media documents.
 */
#include "motor/validacao.hpp"

#include "banco/documentos.hpp"
#include "motor/leitura.hpp"
#include "unidades/nomes.hpp"
#include "unidades/texto.hpp"

namespace zelt::motor {

namespace {

// Linear search by id; the pointer refers into `unidades` and is valid only while that vector is
// unchanged.
const Unidade* procurar(const std::vector<Unidade>& unidades, const std::string& id) {
  for (const auto& u : unidades)
    if (u.id == id) return &u;
  return nullptr;
}

std::vector<OrigemConferida> ler_origens(LeiturasDeMidia& leituras, Es& es, const std::vector<Unidade>& origens) {
  std::vector<OrigemConferida> v;
  v.reserve(origens.size());
  // Each source is read in the order given, so the readings keep the order of the accepted ids.
  for (const auto& u : origens) v.push_back({u, ler_midia(leituras, es, u)});
  return v;
}

}  // namespace

bool origem_aceita(const Unidade& u) { return u.conectada && u.funcao == "origem" && !u.disco_do_sistema; }

Resultado<std::string> pasta_do_projeto(BancoZuduvaz& banco, const std::string& projeto) {
  auto doc = banco.com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, "casais", projeto); });
  if (!doc) return falha(doc.erro());
  // A successful read with no document is reported apart from a query failure, with its own text.
  if (!doc.valor()) return falha(std::string(TEXTO_PROJETO_NAO_ENCONTRADO));
  const json& d = *doc.valor();
  if (d.is_object()) {
    auto it = d.find("nomes");
    if (it != d.end() && it->is_string()) {
      // A name that is blank after trimming falls through to the "sem nome" failure instead of
      // yielding an empty folder name.
      std::string nomes = aparar_unicode(it->get_ref<const std::string&>());
      if (!nomes.empty()) return nome_de_pasta_seguro(nomes);
    }
  }
  return falha(std::string(TEXTO_PROJETO_SEM_NOME));
}

PlanoDePastas plano_de_pastas(const std::string& pasta_projeto, const std::vector<Unidade>& origens,
                              const DocumentosMidias& midias) {
  PlanoDePastas plano;
  plano.pasta_projeto = pasta_projeto;
  for (const auto& u : origens) plano.midias.push_back({u.id, apelido_da_midia(u, midias)});
  return plano;
}

RelatorioDeValidacao validar_backup(LeiturasDeMidia& leituras, Es& es, const ListagemComFuncao& listagem, const std::vector<std::string>& origens,
                                    const std::optional<std::string>& pasta_projeto, bool forcar,
                                    const std::vector<DestinoBackup>& destinos, const AmbienteConferencia& ambiente) {
  RelatorioDeValidacao r;
  r.projeto_pasta = pasta_projeto;
  std::vector<Unidade> aceitas;
  for (const auto& id : origens) {
    const Unidade* u = procurar(listagem.lista.unidades, id);
    // A missing id and a disconnected drive get the same reason. Only a connected drive that fails
    // origem_aceita is called not removable, so a connected system disk gets
    // MOTIVO_ORIGEM_NAO_REMOVIVEL.
    if (u == nullptr || !u->conectada)
      r.origens_fora.push_back({id, MOTIVO_ORIGEM_DESCONECTADA});
    else if (!origem_aceita(*u))
      r.origens_fora.push_back({id, MOTIVO_ORIGEM_NAO_REMOVIVEL});
    else
      aceitas.push_back(*u);
  }
  r.origens = ler_origens(leituras, es, aceitas);
  // Only accepted sources add to total_bytes; refused ids add nothing.
  for (const auto& o : r.origens) r.total_bytes += o.leitura.bytes;
  std::optional<PlanoDePastas> plano;
  // Without a project folder no plan is built, and conferir_destinos receives none.
  if (pasta_projeto) plano = plano_de_pastas(*pasta_projeto, aceitas, listagem.midias);
  r.conferencia = conferir_destinos(destinos, listagem.lista.unidades, r.origens, plano, forcar, ambiente);
  return r;
}

InicioPreparado preparar_inicio(LeiturasDeMidia& leituras, Es& es, const ListagemComFuncao& listagem, const std::vector<Unidade>& origens,
                                const std::string& pasta_projeto, const std::vector<DestinoBackup>& destinos,
                                const AmbienteConferencia& ambiente) {
  InicioPreparado p;
  p.origens = ler_origens(leituras, es, origens);
  const PlanoDePastas plano = plano_de_pastas(pasta_projeto, origens, listagem.midias);
  // forcar is fixed to false here, while validar_backup takes it from the caller.
  p.conferencia = conferir_destinos(destinos, listagem.lista.unidades, p.origens, plano, false, ambiente);
  return p;
}

EntradaDeCriacao entrada_de_criacao(const std::string& projeto_id, const std::string& pasta_projeto,
                                    const std::vector<Unidade>& origens, const std::vector<DestinoBackup>& destinos,
                                    const DocumentosMidias& midias) {
  EntradaDeCriacao e;
  e.projeto_id = projeto_id;
  e.pasta_trabalho = pasta_projeto;
  // A source without a nickname passes an empty string to midia_da_unidade, and a destination
  // without one falls back to the drive name recorded with it.
  for (const auto& u : origens) e.midias.push_back(midia_da_unidade(u, apelido_da_unidade(u.id, midias).value_or("")));
  for (const auto& d : destinos)
    e.destinos.push_back(
        {d.id, d.unidade_id, apelido_da_unidade(d.unidade_id, midias).value_or(d.unidade_nome), d.caminho, d.relativo});
  return e;
}

}  // namespace zelt::motor
