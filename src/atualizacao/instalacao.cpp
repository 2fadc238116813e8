#include "atualizacao/instalacao.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

namespace zelt {

namespace {

struct Movido {
  std::string alvo;
  std::string guardado;  // where the replaced file waits; empty when there was none
};

}  // namespace

bool pasta_gravavel(const std::string& pasta) {
  struct stat st{};
  return ::stat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(pasta.c_str(), W_OK | X_OK) == 0;
}

Status conferir_encaixe(Es& es, const std::string& inst, const std::vector<ItemPacote>& itens) {
  for (const ItemPacote& it : itens) {
    auto st = es.metadados(inst + "/" + it.caminho, false);
    if (!st) {
      if (st.erro().numero == ENOENT) continue;
      return falha(it.caminho + ": " + st.erro().texto);
    }
    bool pasta = S_ISDIR(st->st_mode);
    if (it.pasta && !pasta) return falha("no lugar da pasta " + it.caminho + " há outro item");
    if (!it.pasta && pasta) return falha("no lugar do arquivo " + it.caminho + " há uma pasta");
    if (!it.pasta && !S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode))
      return falha("no lugar do arquivo " + it.caminho + " há um item especial");
  }
  return {};
}

Status substituir_arquivos(Es& es, const std::string& inst, const std::string& pacote, const std::string& antigos,
                           const std::vector<ItemPacote>& itens) {
  std::vector<std::string> pastas_criadas;
  std::vector<Movido> movidos;
  std::set<std::string> a_sincronizar;
  Status s;
  int n = 0;
  for (const ItemPacote& it : itens) {
    std::string alvo = inst + "/" + it.caminho;
    if (it.pasta) {
      auto criadas = es.criar_pastas(alvo, 0755);
      if (!criadas) {
        s = falha(it.caminho + ": " + criadas.erro().texto);
        break;
      }
      for (auto& c : *criadas) {
        a_sincronizar.insert(pasta_mae(c));
        pastas_criadas.push_back(std::move(c));
      }
      continue;
    }
    Movido m{alvo, {}};
    auto st = es.metadados(alvo, false);
    if (st) {
      m.guardado = antigos + "/" + std::to_string(n++);
      // A hard link keeps the installed file under its name while its copy waits (the seam has no
      // links); where links are not allowed the file moves aside for the instant before the new one
      // takes its name.
      if (::link(alvo.c_str(), m.guardado.c_str()) != 0) {
        if (auto r = es.renomear(alvo, m.guardado); !r) {
          s = falha(it.caminho + ": " + r.erro().texto);
          break;
        }
      }
    } else if (st.erro().numero != ENOENT) {
      s = falha(it.caminho + ": " + st.erro().texto);
      break;
    }
    if (auto r = es.renomear(pacote + "/" + it.caminho, alvo); !r) {
      if (!m.guardado.empty()) (void)es.renomear(m.guardado, alvo);
      s = falha(it.caminho + ": " + r.erro().texto);
      break;
    }
    movidos.push_back(std::move(m));
    a_sincronizar.insert(pasta_mae(alvo));
  }
  if (!s) {
    // Back as it was: the replaced files return, new files and new folders go.
    for (auto it = movidos.rbegin(); it != movidos.rend(); ++it) {
      StatusEs r = it->guardado.empty() ? es.remover(it->alvo) : es.renomear(it->guardado, it->alvo);
      if (!r) std::fprintf(stderr, "[atualizacao] não foi possível desfazer %s: %s\n", it->alvo.c_str(), r.erro().texto.c_str());
    }
    for (auto it = pastas_criadas.rbegin(); it != pastas_criadas.rend(); ++it) ::rmdir(it->c_str());
    for (const auto& p : a_sincronizar) (void)es.sincronizar_pasta(p);
    return s;
  }
  for (const auto& p : a_sincronizar)
    if (auto r = es.sincronizar_pasta(p); !r)
      std::fprintf(stderr, "[atualizacao] não foi possível gravar a pasta %s: %s\n", p.c_str(), r.erro().texto.c_str());
  return {};
}

}  // namespace zelt
