#include "atualizacao/instalacao.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "comum/json.hpp"

namespace zelt {

namespace {

struct ItemDoPlano {
  std::string caminho;
  bool pasta = false;
  bool antigo = false;  // the installation had the item before the replacement
};

std::string guardado(const std::string& trabalho, std::size_t i) { return trabalho + "/antigos/" + std::to_string(i); }

Resultado<std::vector<ItemDoPlano>> ler_plano(Es& es, const std::string& trabalho) {
  const std::string ilegivel = "o registro da instalação interrompida em " + trabalho + " está ilegível";
  auto bytes = ler_arquivo(es, trabalho + "/" + kPlanoDaTroca);
  if (!bytes) return falha(ilegivel + " (" + bytes.erro().texto + ")");
  LeituraJson l = ler_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!l || !l.valor.is_object() || !l.valor.contains("itens") || !l.valor["itens"].is_array()) return falha(ilegivel);
  std::vector<ItemDoPlano> itens;
  for (const json& j : l.valor["itens"]) {
    if (!j.is_object() || !j.contains("caminho") || !j["caminho"].is_string() || !j.contains("pasta") ||
        !j["pasta"].is_boolean() || !j.contains("antigo") || !j["antigo"].is_boolean())
      return falha(ilegivel);
    // Only paths a package may name: the record never makes this act outside the installation.
    const std::string& c = j["caminho"].get_ref<const std::string&>();
    if (caminho_de_pacote(c) != c) return falha(ilegivel);
    itens.push_back({c, j["pasta"].get<bool>(), j["antigo"].get<bool>()});
  }
  return itens;
}

// Whether anything stands at `caminho` (never following a link); an error other than "absent" fails.
Resultado<bool> ha_item(Es& es, const std::string& caminho) {
  auto st = es.metadados(caminho, false);
  if (st) return true;
  if (st.erro().numero == ENOENT) return false;
  return falha(caminho + ": " + st.erro().texto);
}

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

Status substituir_arquivos(Es& es, const std::string& inst, const std::string& trabalho,
                           const std::vector<ItemPacote>& itens) {
  json plano = json::array();
  for (const ItemPacote& it : itens) {
    auto ha = ha_item(es, inst + "/" + it.caminho);
    if (!ha) return falha(ha.erro());
    plano.push_back({{"caminho", it.caminho}, {"pasta", it.pasta}, {"antigo", *ha}});
  }
  if (auto g = gravar_substituindo(es, trabalho + "/" + kPlanoDaTroca, json({{"itens", plano}}).dump()); !g)
    return falha("registro da instalação: " + g.erro().texto);

  std::set<std::string> a_sincronizar;
  Status s;
  for (std::size_t i = 0; i < itens.size() && s; ++i) {
    const ItemPacote& it = itens[i];
    std::string alvo = inst + "/" + it.caminho;
    a_sincronizar.insert(pasta_mae(alvo));
    if (it.pasta) {
      if (auto c = es.criar_pastas(alvo, 0755); !c) s = falha(it.caminho + ": " + c.erro().texto);
      continue;
    }
    if (plano[i]["antigo"].get<bool>()) {
      // A hard link keeps the installed file under its name while its copy waits; where links are
      // not allowed the file moves aside for the instant before the new one takes its name.
      if (!es.ligar(alvo, guardado(trabalho, i)))
        if (auto r = es.renomear(alvo, guardado(trabalho, i)); !r) {
          s = falha(it.caminho + ": " + r.erro().texto);
          break;
        }
    }
    if (auto r = es.renomear(trabalho + "/novo/" + it.caminho, alvo); !r) s = falha(it.caminho + ": " + r.erro().texto);
  }
  if (s) {
    a_sincronizar.insert(trabalho + "/antigos");
    for (const auto& p : a_sincronizar)
      if (auto r = es.sincronizar_pasta(p); !r && s) s = falha("pasta " + p + ": " + r.erro().texto);
  }
  if (!s) {
    if (auto d = desfazer_substituicao(es, inst, trabalho); !d)
      return falha(s.erro() + "; a troca será desfeita ao abrir o programa de novo (" + d.erro() + ")");
    return s;
  }
  // The new set takes over here.
  if (auto r = es.remover(trabalho + "/" + kPlanoDaTroca); !r) {
    if (auto d = desfazer_substituicao(es, inst, trabalho); !d)
      return falha("registro da instalação: " + r.erro().texto + "; a troca será desfeita ao abrir o programa de novo");
    return falha("registro da instalação: " + r.erro().texto);
  }
  (void)es.sincronizar_pasta(trabalho);
  return {};
}

Status desfazer_substituicao(Es& es, const std::string& inst, const std::string& trabalho) {
  auto plano = ler_plano(es, trabalho);
  if (!plano) return falha(plano.erro());
  std::set<std::string> a_sincronizar;
  Status s;
  auto anotar = [&s](const std::string& caminho, const StatusEs& r) {
    if (!r && r.erro().numero != ENOENT && s) s = falha(caminho + ": " + r.erro().texto);
  };
  for (std::size_t i = plano->size(); i-- > 0;) {
    const ItemDoPlano& it = (*plano)[i];
    if (it.pasta) continue;
    std::string alvo = inst + "/" + it.caminho;
    std::string antigo = guardado(trabalho, i);
    a_sincronizar.insert(pasta_mae(alvo));
    auto ainda_novo = ha_item(es, trabalho + "/novo/" + it.caminho);
    if (!ainda_novo) {
      if (s) s = falha(ainda_novo.erro());
      continue;
    }
    if (!*ainda_novo) {
      // Moved in: the kept file returns over it (gone already when this ran before), or the new
      // file goes.
      anotar(alvo, it.antigo ? es.renomear(antigo, alvo) : es.remover(alvo));
      continue;
    }
    // Not moved in: only a file moved aside (no links there) and not yet replaced comes back.
    auto no_lugar = ha_item(es, alvo);
    if (!no_lugar) {
      if (s) s = falha(no_lugar.erro());
    } else if (it.antigo && !*no_lugar) {
      anotar(alvo, es.renomear(antigo, alvo));
    }
  }
  // Folders the replacement created go, innermost first, when nothing else came into them.
  for (std::size_t i = plano->size(); i-- > 0;) {
    const ItemDoPlano& it = (*plano)[i];
    if (!it.pasta || it.antigo) continue;
    std::string alvo = inst + "/" + it.caminho;
    if (es.remover_pasta(alvo)) a_sincronizar.insert(pasta_mae(alvo));
  }
  for (const auto& p : a_sincronizar) anotar(p, es.sincronizar_pasta(p));
  if (!s) return s;
  anotar(trabalho + "/" + kPlanoDaTroca, es.remover(trabalho + "/" + kPlanoDaTroca));
  if (!s) return s;
  (void)es.sincronizar_pasta(trabalho);
  return {};
}

}  // namespace zelt
