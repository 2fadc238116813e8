/*
 * Gathers the local files a user picked for upload into queue entries and queues them together as
 * one "envio" group. Each picked regular file becomes one entry, named by its last path component.
 * Each picked folder is walked with an explicit stack, and every regular file in it becomes an
 * entry whose relative path starts with the folder's name. Names of system clutter are skipped,
 * and so is anything whose listing or metadata cannot be read.
 */
#include "nuvem/envio_local.hpp"

#include <sys/stat.h>

#include <array>
#include <string_view>
#include <utility>

#include "conta/texto.hpp"
#include "nuvem/download.hpp"
#include "nuvem/envio.hpp"

namespace zelt {

namespace {

// Matched against whole names only; the "._" prefix and the temporary suffix are checked
// separately in nome_ignorado_no_envio.
constexpr std::array<std::string_view, 8> kNomesDoSistema = {
    ".DS_Store", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems", ".DocumentRevisions-V100",
    "System Volume Information", "$RECYCLE.BIN"};

// The last component of a path ("" when it has none).
std::string ultimo_nome(std::string caminho) {
  while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
  // Trailing slashes are stripped first, but a lone "/" is kept, so "/a/b/" gives "b" and "/"
  // gives "".
  auto barra = caminho.rfind('/');
  std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
  return nome == "/" ? std::string() : nome;
}

NovaTransferencia envio(const std::string& caminho, const std::string& rel, const std::string& nome,
                        const struct stat& st) {
  NovaTransferencia n;
  n.local = caminho;  // the bytes as the system gives them, so that the worker opens this very file
  n.rel = utf8_com_substituicao(rel);  // Drive names are text
  n.nome = utf8_com_substituicao(nome);
  n.tipo = "envio";
  n.bytes = static_cast<std::int64_t>(st.st_size);
  n.mtime_ms = mtime_em_ms(st);
  return n;
}

// A folder that cannot be listed, or an entry without metadata, is dropped silently rather than
// failing the walk. Relative paths grow one level per folder: picking "fotos" yields rel
// "fotos/2020/x.jpg" for fotos/2020/x.jpg.
void percorrer(Es& es, const std::string& raiz, const std::string& rel_raiz, std::vector<NovaTransferencia>& itens) {
  std::vector<std::pair<std::string, std::string>> pilha{{raiz, rel_raiz}};
  while (!pilha.empty()) {
    // Moved out before pop_back, which destroys the element.
    auto [pasta, rel] = std::move(pilha.back());
    pilha.pop_back();
    auto lista = es.listar_pasta(pasta);
    if (!lista) continue;
    for (const std::string& nome : lista->nomes) {
      if (nome_ignorado_no_envio(nome)) continue;
      const std::string caminho = juntar_caminho(pasta, nome);
      auto st = es.metadados(caminho, false);
      if (!st) continue;
      if (S_ISDIR(st->st_mode))
        pilha.emplace_back(caminho, rel + "/" + nome);
      else if (S_ISREG(st->st_mode))
        itens.push_back(envio(caminho, rel + "/" + nome, nome, *st));
    }
  }
}

}  // namespace

bool nome_ignorado_no_envio(const std::string& nome) {
  if (nome.starts_with("._")) return true;
  for (std::string_view s : kNomesDoSistema)
    if (nome == s) return true;
  // A name shorter than 13 characters never counts as temporary, even when it ends with the
  // suffix.
  return nome.size() >= 13 && nome.ends_with(kSufixoTemporario);
}

std::vector<NovaTransferencia> reunir_envio_local(Es& es, const std::vector<std::string>& escolhidos) {
  std::vector<NovaTransferencia> itens;
  for (const std::string& caminho : escolhidos) {
    auto st = es.metadados(caminho, false);
    if (!st) continue;
    const std::string nome = ultimo_nome(caminho);
    if (S_ISREG(st->st_mode))
      itens.push_back(envio(caminho, nome, nome, *st));
    else if (S_ISDIR(st->st_mode))
      percorrer(es, caminho, nome, itens);
  }
  return itens;
}

Resultado<std::uint64_t> enviar_do_computador(MotorNuvem& motor, const std::string& conta, const std::string& pasta,
                                              const std::string& caminho, const std::vector<std::string>& escolhidos) {
  // An empty selection succeeds with 0. A selection that yields no files fails with
  // kTextoNadaParaEnviar.
  if (escolhidos.empty()) return std::uint64_t{0};
  std::vector<NovaTransferencia> itens = reunir_envio_local(motor.es(), escolhidos);
  if (itens.empty()) return falha(std::string(kTextoNadaParaEnviar));
  GrupoFila g;
  g.tipo = "envio";
  // The count is of picked items, not files found: three picked folders give "Enviar 3 itens"
  // however many files they hold.
  g.titulo = escolhidos.size() == 1 ? "Enviar " + utf8_com_substituicao(ultimo_nome(escolhidos.front()))
                                    : "Enviar " + std::to_string(escolhidos.size()) + " itens";
  g.conta = conta;
  g.remoto_raiz = pasta;
  g.remoto_caminho = caminho;
  if (auto r = enfileirar(motor.fila(), g, itens, motor.agora()); !r) return falha(r.erro());
  (void)motor.unidades_atuais();  // the drives these files lie on are remembered, should one go away
  // The number of files queued, which can exceed the number of picked items.
  return static_cast<std::uint64_t>(itens.size());
}

}  // namespace zelt
