/*
 * Keeps the import session's ids in two maps under one mutex. One map goes from an id's number to
 * its entry. The other goes from a path's component key to that number, and a counter gives out
 * the numbers. `registrar` and `itens` copy entries out while holding the lock and build items
 * from the file system after it is released. `procurar` turns an id back into its number and then
 * checks that the whole id text matches.
 */
#include "importacao/sessao.hpp"

#include <charconv>

namespace zelt {

namespace {

// Skips the first character, together with any UTF-8 continuation bytes that follow it, and reads
// the rest as an unsigned decimal. For example, "i12" gives 12. "i", "i1x", "i-3" and "" each give
// 0.
std::uint64_t numero_do_id(std::string_view id) {
  if (id.empty()) return 0;
  // Past the first character, continuation bytes included.
  std::size_t i = 1;
  while (i < id.size() && (static_cast<unsigned char>(id[i]) & 0xC0) == 0x80) ++i;
  std::string_view resto = id.substr(i);
  std::uint64_t n = 0;
  auto [fim, erro] = std::from_chars(resto.data(), resto.data() + resto.size(), n);
  if (erro != std::errc() || fim != resto.data() + resto.size() || resto.empty()) return 0;
  return n;
}

// The path as its components: repeated separators, "." past the start and a trailing separator
// do not make another path.
std::filesystem::path chave_do_caminho(const std::string& caminho) {
  // Iterating a path already merges repeated separators. So "/a//b/./c/" keeps "/", "a", "b" and
  // "c", and drops the "." and the empty trailing component. A leading "." is kept.
  std::filesystem::path p(caminho), chave;
  bool primeiro = true;
  for (const auto& c : p) {
    if (c.empty() || (c == "." && !primeiro)) continue;
    chave /= c;
    primeiro = false;
  }
  return chave;
}

}  // namespace

std::strong_ordering comparar_ids_sessao(std::string_view a, std::string_view b) {
  return numero_do_id(a) <=> numero_do_id(b);
}

std::vector<ItemVarredura> SessaoImportacao::registrar(Es& es, const std::vector<PdfEncontrado>& encontrados) {
  std::vector<Entrada> entradas;
  entradas.reserve(encontrados.size());
  {
    std::lock_guard lk(mu_);
    if (!mapa_) mapa_.emplace();
    for (const PdfEncontrado& pdf : encontrados) {
      // The number 0 is only a placeholder. A path seen before keeps its first number, and the
      // counter only grows until `limpar` resets the map.
      auto [it, novo] = mapa_->por_caminho.try_emplace(chave_do_caminho(pdf.caminho), 0);
      if (novo) {
        it->second = ++mapa_->contador;
        mapa_->por_numero[it->second] = Entrada{"i" + std::to_string(it->second), pdf.caminho, pdf.raiz};
      }
      // Copies the entry so the items can be built after the lock is released. A duplicate inside
      // one batch gives the same entry twice.
      entradas.push_back(mapa_->por_numero.at(it->second));
    }
  }
  std::vector<ItemVarredura> itens;
  itens.reserve(entradas.size());
  for (Entrada& e : entradas) itens.push_back(item_da_entrada(es, std::move(e.id), e.caminho, e.raiz));
  return itens;
}

std::vector<ItemVarredura> SessaoImportacao::itens(Es& es) const {
  std::vector<Entrada> entradas;
  {
    std::lock_guard lk(mu_);
    if (mapa_)
      for (auto& [n, e] : mapa_->por_numero) entradas.push_back(e);
  }
  std::vector<ItemVarredura> itens;
  itens.reserve(entradas.size());
  for (Entrada& e : entradas) itens.push_back(item_da_entrada(es, std::move(e.id), e.caminho, e.raiz));
  return itens;
}

void SessaoImportacao::limpar() {
  std::lock_guard lk(mu_);
  mapa_.reset();
}

std::optional<SessaoImportacao::Entrada> SessaoImportacao::procurar(std::string_view id) const {
  std::lock_guard lk(mu_);
  if (!mapa_) return std::nullopt;
  auto it = mapa_->por_numero.find(numero_do_id(id));
  // The number alone would also match "i07" or "x7": the id must be the entry's own.
  if (it == mapa_->por_numero.end() || it->second.id != id) return std::nullopt;
  return it->second;
}

void registrar_na_sessao(SessaoImportacao& sessao, Es& es, Varredura& v) {
  for (ItemVarredura& item : sessao.registrar(es, v.encontrados)) v.resultado.itens.push_back(std::move(item));
}

ResultadoVarredura importar_caminhos(SessaoImportacao& sessao, Es& es, const std::vector<std::string>& caminhos) {
  Varredura v;
  for (const std::string& c : caminhos) varrer_caminho(es, c, v);
  registrar_na_sessao(sessao, es, v);
  return std::move(v.resultado);
}

}  // namespace zelt
