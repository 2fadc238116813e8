#include "motor/caminhada.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "motor/nomes.hpp"

namespace zelt::motor {

namespace {

struct PastaNaPilha {
  std::string caminho;
  std::string rel;
  int profundidade;
};

std::string juntar(const std::string& pasta, std::string_view nome) {
  std::string r = pasta;
  if (r.empty() || r.back() != '/') r += '/';
  r.append(nome);
  return r;
}

}  // namespace

std::int64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void caminhar(const std::string& raiz, VisitaDaCaminhada& visita) {
  std::vector<PastaNaPilha> pilha;
  pilha.push_back({raiz, "", 0});
  while (!pilha.empty()) {
    PastaNaPilha atual = std::move(pilha.back());
    pilha.pop_back();
    DIR* dir = opendir(atual.caminho.c_str());
    if (dir == nullptr) {
      visita.ilegivel(atual.rel);
      continue;
    }
    visita.nova_pasta();
    int fd = dirfd(dir);
    for (;;) {
      errno = 0;
      struct dirent* e = readdir(dir);
      if (e == nullptr) {
        // An entry the listing could not deliver: the folder is not wholly read.
        if (errno != 0) visita.ilegivel(atual.rel);
        break;
      }
      std::string_view nome(e->d_name);
      if (nome == "." || nome == "..") continue;
      std::string rel = atual.rel.empty() ? std::string(nome) : atual.rel + "/" + std::string(nome);
      if (!nome_de_componente_valido(nome)) {
        visita.ilegivel(rel);
        continue;
      }
      Tratamento t = visita.nome(nome, rel, atual.profundidade == 0);
      if (t == Tratamento::pular) continue;
      struct stat st;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        visita.ilegivel(rel);
        continue;
      }
      if (S_ISLNK(st.st_mode)) continue;
      if (t == Tratamento::do_sistema) {
        visita.do_sistema(rel, st);
      } else if (S_ISDIR(st.st_mode)) {
        visita.pasta(rel);
        if (atual.profundidade < PROFUNDIDADE_MAXIMA)
          pilha.push_back({juntar(atual.caminho, nome), rel, atual.profundidade + 1});
        else
          visita.ilegivel(rel + SUFIXO_PROFUNDIDADE);
      } else if (S_ISREG(st.st_mode)) {
        visita.arquivo(rel, juntar(atual.caminho, nome), st);
      }
    }
    closedir(dir);
  }
}

}  // namespace zelt::motor
