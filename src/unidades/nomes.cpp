/*
 * String helpers for folder names and relative paths, plus one stat-based lookup of the drive that
 * holds a folder.
 */
#include "unidades/nomes.hpp"

#include <sys/stat.h>

#include "unidades/texto.hpp"

namespace zelt {

std::string nome_de_pasta_seguro(std::string_view nome) {
  // Invalid UTF-8 is repaired first, and every replaced character is ASCII, so multibyte
  // characters pass through untouched.
  std::string s = utf8_reparado(nome);
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      c = '-';
  }
  s = aparar_unicode(s);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) return "Mídia";
  return s;
}

std::optional<std::string> juntar_na_unidade(std::string_view montagem, std::string_view relativo) {
  if (montagem.empty()) return std::nullopt;
  if (!relativo.empty() && relativo[0] == '/') return std::nullopt;
  std::vector<std::string_view> partes;
  bool primeira = true;
  std::size_t i = 0;
  // Splits on '/' and skips empty and "." components after the first real one, so "a//./b" keeps a
  // and b. A leading "." or any ".." rejects the path.
  while (i <= relativo.size() && !relativo.empty()) {
    std::size_t j = relativo.find('/', i);
    if (j == std::string_view::npos) j = relativo.size();
    std::string_view p = relativo.substr(i, j - i);
    if (primeira && p == ".") return std::nullopt;
    if (p == "..") return std::nullopt;
    if (!p.empty() && p != ".") partes.push_back(p);
    if (!p.empty()) primeira = false;
    i = j + 1;
  }
  std::string r(montagem);
  for (auto p : partes) {
    // A separator is added only when the path does not already end in one: "/mnt/x" with "a/b"
    // gives "/mnt/x/a/b", and an empty relative folder gives "/mnt/x".
    if (r.back() != '/') r += '/';
    r.append(p);
  }
  return r;
}

bool nome_ignorado(std::string_view nome, bool na_raiz) {
  static const std::string_view do_sistema[] = {".Spotlight-V100", ".fseventsd",    ".Trashes",
                                                ".TemporaryItems",  ".DocumentRevisions-V100", ".DS_Store",
                                                "System Volume Information", "$RECYCLE.BIN"};
  // Names starting with "._" and .DS_Store are skipped at any depth; the other system names only
  // at the medium's root.
  if (nome.size() >= 2 && nome.starts_with("._")) return true;
  if (nome == ".DS_Store") return true;
  if (!na_raiz) return false;
  for (auto n : do_sistema)
    if (nome == n) return true;
  return false;
}

std::string caminho_relativo(std::string_view raiz, std::string_view item) {
  std::string_view r = raiz;
  while (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
  // The root's trailing slashes are dropped first, so "/media/SD/" and "/media/SD" act alike:
  // "/media/SD/DCIM/a.jpg" becomes "DCIM/a.jpg".
  if (item == r) return "";
  if (r == "/" && item.starts_with("/")) return utf8_reparado(item.substr(1));
  if (item.starts_with(r) && item.size() > r.size() && item[r.size()] == '/')
    return utf8_reparado(item.substr(r.size() + 1));
  return utf8_reparado(item);
}

std::string caminho_relativo_no_diario(std::string_view raiz, std::string_view item) {
  std::string s = caminho_relativo(raiz, item);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::optional<Unidade> unidade_da_pasta(const std::string& pasta, const std::vector<Unidade>& unidades) {
  struct stat st {};
  // A path with an embedded NUL is turned down before stat, which would see only the part before
  // it.
  if (pasta.find('\0') != std::string::npos || stat(pasta.c_str(), &st) != 0) return std::nullopt;
  const Unidade* melhor = nullptr;
  for (const auto& u : unidades) {
    if (!u.conectada) continue;
    struct stat su {};
    if (u.caminho.find('\0') != std::string::npos || stat(u.caminho.c_str(), &su) != 0) continue;
    if (su.st_dev != st.st_dev) continue;
    if (melhor == nullptr || u.montagem.size() > melhor->montagem.size()) melhor = &u;
  }
  if (melhor == nullptr) return std::nullopt;
  return *melhor;
}

}  // namespace zelt
