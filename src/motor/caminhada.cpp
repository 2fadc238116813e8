/*
 * Walks a medium depth first by popping folders off a stack and listing each through the `Es`
 * seam, letting the visitor decide each name before its metadata is read. Invalid names,
 * unlistable folders, unreadable metadata, too-deep folders and interrupted listings all end in
 * `ilegivel`.
 */
#include "motor/caminhada.hpp"

#include <vector>

#include "motor/nomes.hpp"

namespace zelt::motor {

namespace {

struct PastaNaPilha {
  std::string caminho;
  std::string rel;
  int profundidade;
};

// Adds a slash only when the folder lacks a trailing one: "/mnt/a" or "/mnt/a/" with "x" both give
// "/mnt/a/x".
std::string juntar(const std::string& pasta, std::string_view nome) {
  std::string r = pasta;
  if (r.empty() || r.back() != '/') r += '/';
  r.append(nome);
  return r;
}

}  // namespace

std::int64_t mtime_ms(const struct stat& st) {
  // Times before the epoch clamp to 0; otherwise the nanoseconds are truncated to whole
  // milliseconds, so 2 s and 999999999 ns give 2999.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void caminhar(Es& es, const std::string& raiz, VisitaDaCaminhada& visita) {
  std::vector<PastaNaPilha> pilha;
  pilha.push_back({raiz, "", 0});
  while (!pilha.empty()) {
    PastaNaPilha atual = std::move(pilha.back());
    pilha.pop_back();
    auto listagem = es.listar_pasta(atual.caminho);
    if (!listagem) {
      visita.ilegivel(atual.rel);
      continue;
    }
    visita.nova_pasta();
    for (const std::string& nome : listagem->nomes) {
      std::string rel = atual.rel.empty() ? nome : atual.rel + "/" + nome;
      if (!nome_de_componente_valido(nome)) {
        visita.ilegivel(rel);
        continue;
      }
      Tratamento t = visita.nome(nome, rel, atual.profundidade == 0);
      if (t == Tratamento::pular) continue;
      const std::string caminho = juntar(atual.caminho, nome);
      auto st = es.metadados(caminho, false);
      if (!st) {
        visita.ilegivel(rel);
        continue;
      }
      if (S_ISLNK(st->st_mode)) continue;
      if (t == Tratamento::do_sistema) {
        visita.do_sistema(rel, *st);
      } else if (S_ISDIR(st->st_mode)) {
        visita.pasta(rel);
        // The root is at depth 0, so folders down to depth 64 are listed; a subfolder of a
        // depth-64 folder is reported once, with the suffix, and is not entered.
        if (atual.profundidade < PROFUNDIDADE_MAXIMA)
          pilha.push_back({caminho, rel, atual.profundidade + 1});
        else
          visita.ilegivel(rel + SUFIXO_PROFUNDIDADE);
      } else if (S_ISREG(st->st_mode)) {
        visita.arquivo(rel, caminho, *st);
      }
    }
    // An entry the listing could not deliver: the folder is not wholly read.
    if (listagem->interrompida) visita.ilegivel(atual.rel);
  }
}

}  // namespace zelt::motor
