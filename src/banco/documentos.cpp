#include "banco/documentos.hpp"

#include <algorithm>

#include "banco/erros.hpp"
#include "banco/texto_conferido.hpp"
#include "comum/tempo.hpp"

namespace zelt {

namespace {

constexpr std::string_view kSqlLer = "SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2";
constexpr std::string_view kSqlListar = "SELECT id, dados, versao FROM documentos WHERE colecao = ?1 ORDER BY id";

bool parte_valida(std::string_view s) {
  return !s.empty() && s.size() <= TAMANHO_MAXIMO_CAMINHO && s.find('/') == std::string_view::npos;
}

std::string caminho(std::string_view colecao, std::string_view id) {
  return std::string(colecao) + "/" + std::string(id);
}

// A stored text that is not JSON, or nests deeper than any value the store accepts, reads as
// "JSON inválido em {colecao}/{id}: " and what is wrong in words a studio reads, then the reader's own
// message where that is in English, after "Texto técnico: ".
std::string invalido(std::string_view colecao, std::string_view id, const LeituraJson& l) {
  std::string r = "JSON inválido em " + caminho(colecao, id) + ": ";
  switch (l.falha) {
    case FalhaJson::codificacao:
      return r + "o texto guardado tem bytes que não formam texto UTF-8 válido. Texto técnico: " + l.mensagem;
    case FalhaJson::sintaxe:
      return r + "o texto guardado não é um JSON completo e válido. Texto técnico: " + l.mensagem;
    default:
      return r + l.mensagem;
  }
}

// A stored text that reads as JSON but is not an object (a text, a list, a number...) is no document
// either: only objects are ever written, so it is damage, set aside like a text that does not read.
std::string nao_e_objeto(std::string_view colecao, std::string_view id, const json& valor) {
  const char* e = valor.is_string() ? "um texto entre aspas"
                  : valor.is_array() ? "uma lista"
                  : valor.is_number() ? "um número"
                  : valor.is_boolean() ? "um valor true ou false"
                                       : "o valor null";
  return "Documento inválido em " + caminho(colecao, id) + ": o texto guardado é JSON, mas é " + e +
         ", e não um objeto como todo documento do estúdio.";
}

Resultado<json> interpretar(std::string_view texto, std::string_view colecao, std::string_view id) {
  LeituraJson l = ler_json(texto);
  if (!l) return falha(invalido(colecao, id, l));
  if (!l.valor.is_object()) return falha(nao_e_objeto(colecao, id, l.valor));
  return std::move(l.valor);
}

// Whether a text the JSON reader accepts holds an object: its value's first byte, past a byte-order
// mark and white space, opens one.
bool abre_objeto(std::string_view texto) {
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  const std::size_t i = texto.find_first_not_of(" \t\n\r");
  return i != std::string_view::npos && texto[i] == '{';
}

std::string posto_de_lado(std::string_view colecao, std::string_view id) {
  return "O documento " + caminho(colecao, id) +
         " está danificado e ficou de lado como está: nada foi gravado sobre ele. Restaure uma cópia de segurança "
         "ou remova o documento.";
}

// Appends `cabeca` and a stored text to `saida` and checks the text where it landed, while it is
// still in the cache. The buffer keeps kFolgaJson bytes of spare capacity past the text for the
// vectorised reader, and grows by doubling, so that a listing is not moved more than a few times.
// A refused text stays appended; the failure says why.
Status anexar_conferido(std::string& saida, std::string_view cabeca, std::string_view texto, std::string_view colecao,
                        std::string_view id) {
  const std::size_t precisa = saida.size() + cabeca.size() + texto.size() + kFolgaJson;
  if (saida.capacity() < precisa) saida.reserve(std::max(precisa, saida.capacity() * 2));
  saida += cabeca;
  const std::size_t inicio = saida.size();
  saida.append(texto);
  const std::string_view guardado = std::string_view(saida).substr(inicio);
  if (json_aceitavel_com_folga(guardado) && abre_objeto(guardado)) return {};
  // Only a refused text pays for the full parse that gives the reader's message.
  auto v = interpretar(texto, colecao, id);
  if (!v) return falha(v.erro());
  return {};
}

// Whether a stored text reads as a document (a JSON object), by the same check as the listings.
bool texto_legivel(std::string_view texto) {
  std::string copia;
  copia.reserve(texto.size() + kFolgaJson);
  copia.assign(texto);
  return json_aceitavel_com_folga(copia) && abre_objeto(copia);
}

// A listing at least this large is remembered with the connection, for the next one's reserve.
constexpr std::size_t kListagemGrande = 64u << 10;

// Calls por_linha(id, stored text, version) for every document of the collection in id order, stopping at
// the first failure. Both views are valid only during the call.
template <class F>
Status percorrer_colecao(sqlite::Conexao& c, std::string_view colecao, F&& por_linha) {
  if (auto v = validar_caminho(colecao, "x"); !v) return v;
  auto cmd = c.guardado(kSqlListar);
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  (*cmd)->ligar_sem_copia(1, colecao);
  for (;;) {
    auto linha = (*cmd)->passo();
    if (!linha) return falha(erro_no_banco(linha.erro()));
    if (!*linha) return {};
    if (auto r = por_linha((*cmd)->texto_view(0), (*cmd)->texto_view(1), (*cmd)->inteiro(2)); !r) return r;
  }
}

// Calls com_texto(stored text) when the document exists; the view is valid only during the call.
template <class F>
Resultado<bool> com_texto_guardado(sqlite::Conexao& c, std::string_view colecao, std::string_view id, F&& com_texto) {
  if (auto v = validar_caminho(colecao, id); !v) return falha(v.erro());
  auto cmd = c.guardado(kSqlLer);
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  (*cmd)->ligar_sem_copia(1, colecao).ligar_sem_copia(2, id);
  auto linha = (*cmd)->passo();
  if (!linha) return falha(erro_no_banco(linha.erro()));
  if (!*linha) return false;
  if (auto r = com_texto((*cmd)->texto_view(0)); !r) return falha(r.erro());
  return true;
}

}  // namespace

Status validar_caminho(std::string_view colecao, std::string_view id) {
  if (parte_valida(colecao) && parte_valida(id)) return {};
  return falha("Caminho inválido: " + std::string(colecao) + "/" + std::string(id));
}

Resultado<std::optional<json>> ler_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id) {
  std::optional<json> valor;
  auto achou = com_texto_guardado(c, colecao, id, [&](std::string_view texto) -> Status {
    auto v = interpretar(texto, colecao, id);
    if (!v) return falha(v.erro());
    valor = std::move(v).valor();
    return {};
  });
  if (!achou) return falha(achou.erro());
  return valor;
}

Resultado<bool> anexar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id,
                                 std::string& saida) {
  const std::size_t antes = saida.size();
  auto achou = com_texto_guardado(c, colecao, id,
                                  [&](std::string_view texto) { return anexar_conferido(saida, {}, texto, colecao, id); });
  if (!achou) saida.resize(antes);
  return achou;
}

namespace {

// The stored form of a value to write, after the checks every write makes: a valid path, an object,
// and a stored document at that path that reads (a damaged one is kept as it is).
Resultado<std::string> texto_para_gravar(sqlite::Conexao& c, std::string_view colecao, std::string_view id,
                                         const json& valor) {
  if (auto v = validar_caminho(colecao, id); !v) return falha(v.erro());
  if (!valor.is_object()) return falha("O documento precisa ser um objeto JSON.");
  std::string texto;
  try {
    // `json` keeps object members sorted by key, so the compact dump is the stored form.
    texto = valor.dump();
  } catch (const json::exception& e) {
    // Text that is not valid UTF-8 (only values built natively can hold it): refused, not altered.
    return falha(erro_no_banco(mensagem_do_leitor(e.what())));
  }
  auto legivel = com_texto_guardado(c, colecao, id, [&](std::string_view antigo) -> Status {
    if (texto_legivel(antigo)) return {};
    return falha(posto_de_lado(colecao, id));
  });
  if (!legivel) return falha(legivel.erro());
  return texto;
}

}  // namespace

Status gravar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id, const json& valor) {
  auto texto = texto_para_gravar(c, colecao, id, valor);
  if (!texto) return falha(texto.erro());
  const std::string agora = agora_rfc3339();
  // An upsert, never a delete-and-insert: the update keeps `criado` and fires one trigger row.
  auto cmd = c.guardado(
      "INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (?1, ?2, ?3, 1, ?4, ?4) "
      "ON CONFLICT (colecao, id) DO UPDATE SET dados = excluded.dados, versao = versao + 1, "
      "atualizado = excluded.atualizado");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  // The texts outlive the statement's run, which the handle resets when it goes.
  (*cmd)->ligar_sem_copia(1, colecao).ligar_sem_copia(2, id).ligar_sem_copia(3, *texto).ligar_sem_copia(4, agora);
  if (auto r = (*cmd)->executar(); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

Resultado<GravacaoNaVersao> gravar_documento_na_versao(sqlite::Conexao& c, std::string_view colecao,
                                                       std::string_view id, const json& valor,
                                                       std::int64_t versao_lida) {
  if (versao_lida < 0) return falha("Versão inválida do documento " + caminho(colecao, id) + ".");
  auto texto = texto_para_gravar(c, colecao, id, valor);
  if (!texto) return falha(texto.erro());
  const std::string agora = agora_rfc3339();
  // One statement decides and writes: the update only over the version read, the insert only where
  // nothing is stored. RETURNING gives the version written; no row means the stored one moved on.
  auto cmd = c.guardado(
      versao_lida == 0
          ? "INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (?1, ?2, ?3, 1, ?4, ?4) "
            "ON CONFLICT (colecao, id) DO NOTHING RETURNING versao"
          : "UPDATE documentos SET dados = ?3, versao = versao + 1, atualizado = ?4 "
            "WHERE colecao = ?1 AND id = ?2 AND versao = ?5 RETURNING versao");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  (*cmd)->ligar_sem_copia(1, colecao).ligar_sem_copia(2, id).ligar_sem_copia(3, *texto).ligar_sem_copia(4, agora);
  if (versao_lida > 0) (*cmd)->ligar(5, versao_lida);
  auto linha = (*cmd)->passo();
  if (!linha) return falha(erro_no_banco(linha.erro()));
  GravacaoNaVersao r;
  if (*linha) {
    r.gravado = true;
    r.versao = (*cmd)->inteiro(0);
    if (auto fim = (*cmd)->passo(); !fim) return falha(erro_no_banco(fim.erro()));
    return r;
  }
  (*cmd)->reiniciar();
  // Not written: what is stored now, for the caller to merge onto.
  auto atual = c.guardado("SELECT dados, versao FROM documentos WHERE colecao = ?1 AND id = ?2");
  if (!atual) return falha(erro_no_banco(atual.erro()));
  (*atual)->ligar_sem_copia(1, colecao).ligar_sem_copia(2, id);
  auto achou = (*atual)->passo();
  if (!achou) return falha(erro_no_banco(achou.erro()));
  if (!*achou) return r;
  auto v = interpretar((*atual)->texto_view(0), colecao, id);
  if (!v) return falha(posto_de_lado(colecao, id));
  r.versao = (*atual)->inteiro(1);
  r.atual = std::move(v).valor();
  return r;
}

Resultado<GravacaoDeVarios> gravar_documentos_na_versao(sqlite::Conexao& c, const std::vector<DocumentoNaVersao>& docs) {
  for (std::size_t i = 0; i < docs.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (docs[i].colecao == docs[j].colecao && docs[i].id == docs[j].id)
        return falha("O documento " + caminho(docs[i].colecao, docs[i].id) + " aparece duas vezes na mesma gravação.");
  // IMMEDIATE takes the write lock before the first read, so that no other connection writes between
  // the version checks and the writes; the rollback on any early return undoes the ones written.
  auto t = sqlite::Transacao::iniciar(c, "BEGIN IMMEDIATE");
  if (!t) return falha(erro_no_banco(t.erro()));
  GravacaoDeVarios r;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const DocumentoNaVersao& d = docs[i];
    auto g = gravar_documento_na_versao(c, d.colecao, d.id, d.valor, d.versao_lida);
    if (!g) return falha(g.erro());
    if (g->gravado) r.versoes.push_back(g->versao);
    else r.movidos.push_back({i, g->versao, std::move(g->atual)});
  }
  if (!r.movidos.empty()) {
    t->desfazer();
    r.versoes.clear();
    return r;
  }
  if (auto fim = t->confirmar(); !fim) return falha(erro_no_banco(fim.erro()));
  r.gravado = true;
  return r;
}

Resultado<bool> existe_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id) {
  return com_texto_guardado(c, colecao, id, [](std::string_view) -> Status { return {}; });
}

Status apagar_documento(sqlite::Conexao& c, std::string_view colecao, std::string_view id) {
  if (auto v = validar_caminho(colecao, id); !v) return v;
  auto cmd = c.guardado("DELETE FROM documentos WHERE colecao = ?1 AND id = ?2");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  (*cmd)->ligar_sem_copia(1, colecao).ligar_sem_copia(2, id);
  if (auto r = (*cmd)->executar(); !r) return falha(erro_no_banco(r.erro()));
  return {};
}

Resultado<std::vector<DocumentoListado>> listar_colecao(sqlite::Conexao& c, std::string_view colecao,
                                                        const AoIlegivel& ao_ilegivel) {
  std::vector<DocumentoListado> lista;
  auto r = percorrer_colecao(c, colecao, [&](std::string_view id, std::string_view texto, std::int64_t) -> Status {
    auto valor = interpretar(texto, colecao, id);
    if (!valor && ao_ilegivel) {
      ao_ilegivel(id, valor.erro());
      return {};
    }
    if (!valor) return falha(valor.erro());
    lista.push_back({std::string(id), std::move(valor).valor()});
    return {};
  });
  if (!r) return falha(r.erro());
  return lista;
}

Status anexar_colecao(sqlite::Conexao& c, std::string_view colecao, std::string& saida,
                      const AntesDoTexto& antes, const NoLugarDoIlegivel& no_lugar_do_ilegivel) {
  // A large listing is reserved at once, at the size its collection's latest listing had and a
  // little more; only a listing that outgrows that grows by doubling.
  const std::string lembrado = "colecao_listar/" + std::string(colecao);
  if (const std::size_t n = c.tamanho_lembrado(lembrado); n > 0) saida.reserve(saida.size() + n + n / 8 + kFolgaJson);
  const std::size_t inicio_da_listagem = saida.size();
  std::string cabeca;
  auto r = percorrer_colecao(c, colecao, [&](std::string_view id, std::string_view texto, std::int64_t versao) {
    cabeca.clear();
    antes(cabeca, id, versao);
    const std::size_t inicio_do_texto = saida.size() + cabeca.size();
    auto conferido = anexar_conferido(saida, cabeca, texto, colecao, id);
    if (conferido || !no_lugar_do_ilegivel) return conferido;
    saida.resize(inicio_do_texto);
    no_lugar_do_ilegivel(saida, id, conferido.erro(), texto);
    return Status{};
  });
  if (!r) return r;
  const std::size_t tamanho = saida.size() - inicio_da_listagem;
  c.lembrar_tamanho(lembrado, tamanho >= kListagemGrande ? tamanho : 0);
  return {};
}

}  // namespace zelt
