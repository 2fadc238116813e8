/*
 * Turns a selection of Google Drive entries into queued download transfers. expandir_para_baixar
 * walks the selection depth-first with an explicit stack, carrying each entry's relative path. It
 * lists each folder page by page through the provider, within limits on pages and seen items, and
 * native or non-downloadable files are only counted. baixar_do_drive checks the ids, opens the
 * account's provider, expands the selection and enqueues every resulting file as one group.
 */
#include "nuvem/baixar.hpp"

#include <filesystem>
#include <set>
#include <utility>

#include "nuvem/cliente_google.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/lixeira.hpp"

namespace zelt {

namespace {

// Whether `rel` joined to `pasta` stays inside it, taken lexically ("a/../../b" does not).
bool fica_dentro(const std::string& pasta, const std::string& rel) {
  namespace fs = std::filesystem;
  // With pasta "/p" and rel "a/../../b", alvo is "/b", which relative to "/p" is "../b"; its first
  // part is "..", so the answer is false.
  const fs::path base = fs::path(pasta).lexically_normal();
  const fs::path alvo = (base / rel).lexically_normal();
  auto r = alvo.lexically_relative(base);
  // An empty result, as for rel ".", means the target is the folder itself.
  if (r.empty() || r.is_absolute()) return false;
  return *r.begin() != "..";
}

}  // namespace

std::string nome_local_do_drive(const std::string& nome) {
  // Empty, "." and ".." become underscores of the same length, at least one: "" gives "_" and ".."
  // gives "__".
  if (nome.empty() || nome == "." || nome == "..") return std::string(std::max<std::size_t>(nome.size(), 1), '_');
  std::string r = nome;
  for (char& c : r) {
    const auto b = static_cast<unsigned char>(c);
    // Slashes and control bytes become '_', while bytes from 0x80 up stay, so multibyte UTF-8
    // characters pass unchanged.
    if (c == '/' || b < 0x20 || b == 0x7f) c = '_';
  }
  return r;
}

std::string nome_local_para_fat(const std::string& nome) {
  std::string r = nome_local_do_drive(nome);
  for (char& c : r) {
    switch (c) {
      case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  // Trailing spaces and dots become '_' back to the first other character: "a. ." gives "a___".
  for (auto i = r.size(); i > 0 && (r[i - 1] == ' ' || r[i - 1] == '.'); --i) r[i - 1] = '_';
  return r;
}

ResultadoNuvem<DownloadsDoDrive> expandir_para_baixar(ProvedorNuvem& provedor, const std::vector<Item>& selecao,
                                                     const std::string& pasta, const LimitesDaExpansao& limites) {
  DownloadsDoDrive d;
  std::vector<std::pair<Item, std::string>> pilha;  // (entry, the rel of the folder it is in)
  for (const Item& i : selecao) pilha.emplace_back(i, "");
  std::set<std::string> listadas, arquivos;
  // vistos starts with the selection's size, so folder contents are counted on top of it against
  // limites.itens.
  std::size_t paginas = 0, vistos = selecao.size();
  while (!pilha.empty()) {
    // Popping from the back makes the walk depth-first, so the order of d.itens follows the walk,
    // not the selection.
    auto [item, prefixo] = std::move(pilha.back());
    pilha.pop_back();
    const std::string nome = nome_local_do_drive(item.nome);
    const std::string rel = prefixo.empty() ? nome : prefixo + "/" + nome;
    if (item.pasta) {
      if (!listadas.insert(item.id).second) continue;  // already expanded in this call
      // Tokens already given in this folder's listing: one that comes round again would never end it.
      std::set<std::string> fichas;
      std::optional<std::string> pagina;
      do {
        // The page limit counts listing calls across every folder of this call, not per folder.
        if (++paginas > limites.paginas) return falha(ErroNuvem::definitivo(kTextoSelecaoGrandeDemais));
        auto p = provedor.listar(item.id, pagina);
        if (!p) return falha(p.erro());
        vistos += p->itens.size();
        if (vistos > limites.itens) return falha(ErroNuvem::definitivo(kTextoSelecaoGrandeDemais));
        for (Item& filho : p->itens) pilha.emplace_back(std::move(filho), rel);
        if (p->proxima && !fichas.insert(*p->proxima).second) return falha(ErroNuvem::definitivo(kTextoListagemSemFim));
        pagina = p->proxima;
      } while (pagina);
      continue;
    }
    // Native or non-downloadable files are counted before the duplicate check, so one reached
    // twice is counted twice.
    if (item.nativo || !item.pode_baixar) {
      ++d.nativos;
      continue;
    }
    // A file reached twice (selected and inside a selected folder, or through a shortcut) is queued once.
    if (!arquivos.insert(item.id).second) continue;
    if (!fica_dentro(pasta, rel)) return falha(ErroNuvem::definitivo("Nome inválido vindo do Google Drive."));
    NovaTransferencia n;
    n.local = pasta;
    n.rel = rel;
    n.nome = nome;
    n.remoto_id = item.id;
    n.sha_remoto = item.sha256.value_or("");
    n.tipo = "download";
    // An unknown size is queued as 0 bytes.
    n.bytes = item.tamanho ? static_cast<std::int64_t>(*item.tamanho) : 0;
    d.itens.push_back(std::move(n));
  }
  return d;
}

Resultado<Baixados> baixar_do_drive(MotorNuvem& motor, const std::string& conta, const std::vector<Item>& selecao,
                                    const std::string& pasta, const LimitesDaExpansao& limites) {
  // Every id is checked before any provider is opened or any listing made.
  for (const Item& i : selecao)
    if (!id_drive_valido(i.id)) return falha(std::string(kTextoIdInvalido));
  auto provedor = abrir_provedor_da_conta(motor, conta);
  if (!provedor) return falha(provedor.erro());
  auto d = expandir_para_baixar(**provedor, selecao, pasta, limites);
  // Expansion errors are passed through relatar_erro_nuvem, with the account and the current time,
  // before being returned.
  if (!d) return falha(relatar_erro_nuvem(motor.fila(), conta, d.erro(), motor.agora()));
  Baixados b{d->itens.size(), d->nativos, pasta};
  // When nothing is left to download, such as a selection of only native files, the counts return
  // without creating a queue group.
  if (d->itens.empty()) return b;
  GrupoFila g;
  g.tipo = "download";
  // The title counts selected entries, not expanded files: two selected folders holding 50 files
  // give "Baixar 2 itens".
  g.titulo = selecao.size() == 1 ? "Baixar " + selecao.front().nome : "Baixar " + std::to_string(selecao.size()) + " itens";
  g.conta = conta;
  g.local_raiz = pasta;
  if (auto r = enfileirar(motor.fila(), g, d->itens, motor.agora()); !r) return falha(r.erro());
  return b;
}

}  // namespace zelt
