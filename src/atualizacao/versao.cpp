/*
 * Parses version text into Versao and orders two of them. ler_versao_semantica first cuts build
 * metadata at the first '+' and pre-release identifiers at the first '-' of what remains, then
 * requires exactly three dot-separated numbers without leading zeros. comparar_versoes orders by
 * those three numbers first, then by the pre-release identifiers.
 */
#include "atualizacao/versao.hpp"

#include <algorithm>
#include <charconv>

namespace zelt {

namespace {

bool e_digito(char c) { return c >= '0' && c <= '9'; }
bool e_do_identificador(char c) {
  return e_digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool so_digitos(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), e_digito); }

std::optional<std::uint64_t> numero(std::string_view s) {
  // "0" passes but "01" does not; from_chars rejects values above the uint64 maximum, so
  // "18446744073709551616" gives nothing.
  if (!so_digitos(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Always returns at least one part: "" gives {""} and "1..2" gives {"1","","2"}, so callers can
// catch empty identifiers.
std::vector<std::string_view> partes(std::string_view s, char sep) {
  std::vector<std::string_view> r;
  while (true) {
    std::size_t p = s.find(sep);
    r.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return r;
    s.remove_prefix(p + 1);
  }
}

bool identificadores_validos(std::string_view s) {
  for (std::string_view id : partes(s, '.'))
    if (id.empty() || !std::all_of(id.begin(), id.end(), e_do_identificador)) return false;
  return true;
}

}  // namespace

std::optional<Versao> ler_versao_semantica(std::string_view t) {
  std::string_view meta;
  if (std::size_t mais = t.find('+'); mais != std::string_view::npos) {
    meta = t.substr(mais + 1);
    t = t.substr(0, mais);
    // The metadata is only validated, never stored, so it cannot affect ordering.
    if (!identificadores_validos(meta)) return std::nullopt;
  }
  std::string_view pre;
  bool tem_pre = false;
  // Later hyphens stay inside the pre-release, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (std::size_t hifen = t.find('-'); hifen != std::string_view::npos) {
    pre = t.substr(hifen + 1);
    t = t.substr(0, hifen);
    tem_pre = true;
    if (!identificadores_validos(pre)) return std::nullopt;
  }
  auto nucleo = partes(t, '.');
  if (nucleo.size() != 3) return std::nullopt;
  Versao v;
  auto a = numero(nucleo[0]), b = numero(nucleo[1]), c = numero(nucleo[2]);
  if (!a || !b || !c) return std::nullopt;
  v.maior = *a, v.menor = *b, v.correcao = *c;
  if (tem_pre) {
    for (std::string_view id : partes(pre, '.')) {
      if (so_digitos(id) && !numero(id)) return std::nullopt;  // a leading zero, or too large
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int comparar_versoes(const Versao& a, const Versao& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.maior, b.maior)) return c;
  if (int c = cmp(a.menor, b.menor)) return c;
  if (int c = cmp(a.correcao, b.correcao)) return c;
  // A release orders after any pre-release of the same numbers: 1.0.0-alpha < 1.0.0.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    bool nx = so_digitos(x), ny = so_digitos(y);
    if (nx && ny) {
      // Numeric identifiers compare by value, so "2" < "10".
      if (int c = cmp(*numero(x), *numero(y))) return c;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers order before alphanumeric ones
    } else if (x != y) {
      // Alphanumeric identifiers compare by ASCII bytes: "Beta" < "alpha".
      return x < y ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, more identifiers order later: "alpha" < "alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace zelt
