#include "importacao/varredura.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "comum/tempo.hpp"
#include "unidades/texto.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSemExtensao = "(sem extensão)";

// Folders that are documents of other programs: counted under their extension, never entered.
constexpr std::array<std::string_view, 14> kPacotes = {"pages",  "numbers",       "key",        "app",
                                                       "bundle", "rtfd",          "photoslibrary", "fcpbundle",
                                                       "fcpxld", "imovielibrary", "band",       "logicx",
                                                       "prproj", "drp"};

std::string limite_atingido() {
  return "Limite de " + std::to_string(kLimiteDePdfsDaVarredura) + " PDFs atingido; o restante foi ignorado.";
}

bool cheia(const Varredura& v) { return v.encontrados.size() >= kLimiteDePdfsDaVarredura; }

// The extension as the name holds it, or nothing.
std::optional<std::string_view> extensao(std::string_view nome) {
  auto p = nome.rfind('.');
  if (p == std::string_view::npos || p == 0) return std::nullopt;
  return nome.substr(p + 1);
}

bool extensao_pdf(std::string_view nome) {
  auto e = extensao(nome);
  if (!e || e->size() != 3) return false;
  auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return minuscula((*e)[0]) == 'p' && minuscula((*e)[1]) == 'd' && minuscula((*e)[2]) == 'f';
}

bool pacote(std::string_view nome) {
  auto e = extensao(nome);
  if (!e) return false;
  std::string m = minusculas_unicode(*e);
  return std::find(kPacotes.begin(), kPacotes.end(), m) != kPacotes.end();
}

void contar_ignorado(std::string_view nome, ResultadoVarredura& r) {
  r.ignorados += 1;
  r.ignorados_tipos[tipo_ignorado(nome)] += 1;
}

std::string nome_de(const std::string& caminho) { return fs::path(caminho).filename().string(); }

// The folder a chosen file is found under: its parent, or the path itself when it has none.
std::string raiz_do_arquivo(const std::string& caminho) {
  fs::path p(caminho);
  return p.has_relative_path() && p.has_parent_path() && p.parent_path() != p ? p.parent_path().string() : caminho;
}

// `pasta` relative to `base` when every component of `base` begins it.
std::optional<std::string> relativa(const fs::path& pasta, const fs::path& base) {
  auto [fim_base, fim_pasta] = std::mismatch(base.begin(), base.end(), pasta.begin(), pasta.end());
  if (fim_base != base.end()) return std::nullopt;
  fs::path r;
  for (auto it = fim_pasta; it != pasta.end(); ++it) r /= *it;
  return r.generic_string();
}

std::string modificado(const struct stat& st) {
  // Dates outside years 1 to 9999 have no local date and time to write.
  constexpr long long kMinimo = -62135596800LL, kMaximo = 253402300799LL;
  if (st.st_mtim.tv_sec < kMinimo || st.st_mtim.tv_sec > kMaximo) return "";
  Instante t{std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
  return rfc3339_local(t);
}

}  // namespace

std::string tipo_ignorado(std::string_view nome) {
  auto e = extensao(nome);
  if (!e) return std::string(kSemExtensao);
  return minusculas_unicode(utf8_reparado(*e));
}

void varrer_caminho(Es& es, const std::string& caminho, Varredura& v) {
  ResultadoVarredura& r = v.resultado;
  // Thousands of files dropped at once stop at the same limit as a folder holding them.
  if (cheia(v)) {
    r.avisos.push_back(limite_atingido());
    return;
  }
  auto st = es.metadados(caminho, false);
  if (!st) {
    r.avisos.push_back("Não foi possível ler " + utf8_reparado(caminho) + ": " + st.erro().texto);
    return;
  }
  if (S_ISLNK(st->st_mode)) {
    r.avisos.push_back("Link simbólico ignorado: " + utf8_reparado(caminho));
    return;
  }
  // A chosen folder is walked whatever its name: hidden and package-like ones included.
  if (!S_ISREG(st->st_mode)) {
    varrer_pasta(es, caminho, caminho, 0, v);
    return;
  }
  std::string nome = nome_de(caminho);
  if (extensao_pdf(nome) && !nome.starts_with('.'))
    v.encontrados.push_back({caminho, raiz_do_arquivo(caminho)});
  else
    contar_ignorado(nome, r);
}

void varrer_pasta(Es& es, const std::string& raiz, const std::string& pasta, int profundidade, Varredura& v) {
  ResultadoVarredura& r = v.resultado;
  if (profundidade > kProfundidadeMaximaDaVarredura) {
    r.avisos.push_back("Profundidade máxima atingida em " + utf8_reparado(pasta));
    return;
  }
  r.pastas += 1;
  auto lista = es.listar_pasta(pasta);
  if (!lista) {
    r.avisos.push_back("Sem permissão para ler " + utf8_reparado(pasta));
    return;
  }
  // Entries lost by a listing that stopped half-way are skipped like unreadable ones.
  std::vector<std::string>& nomes = lista->nomes;
  std::sort(nomes.begin(), nomes.end());
  for (const std::string& nome : nomes) {
    if (cheia(v)) {
      r.avisos.push_back(limite_atingido());
      return;
    }
    if (nome.starts_with('.')) continue;
    std::string caminho = juntar_caminho(pasta, nome);
    auto st = es.metadados(caminho, false);
    if (!st) continue;
    if (S_ISDIR(st->st_mode)) {
      if (pacote(nome))
        contar_ignorado(nome, r);
      else
        varrer_pasta(es, raiz, caminho, profundidade + 1, v);
    } else if (S_ISREG(st->st_mode)) {
      if (extensao_pdf(nome))
        v.encontrados.push_back({caminho, raiz});
      else
        contar_ignorado(nome, r);
    }
    // Links, devices, pipes and sockets are passed over without a word.
  }
}

ItemVarredura item_da_entrada(Es& es, std::string id, const std::string& caminho, const std::string& raiz) {
  ItemVarredura item;
  item.id = std::move(id);
  fs::path p(caminho);
  item.nome = utf8_reparado(p.filename().string());
  item.caminho = utf8_reparado(caminho);
  if (p.has_relative_path() && p.has_parent_path()) {
    fs::path pasta = p.parent_path();
    fs::path r(raiz);
    std::optional<std::string> rel;
    if (r.has_relative_path() && r.has_parent_path()) rel = relativa(pasta, r.parent_path());
    item.pasta = utf8_reparado(rel ? *rel : pasta.string());
  }
  if (auto st = es.metadados(caminho, true)) {
    item.tamanho = static_cast<std::uint64_t>(st->st_size);
    item.modificado = modificado(*st);
  }
  return item;
}

}  // namespace zelt
