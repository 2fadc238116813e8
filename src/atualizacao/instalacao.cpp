#include "atualizacao/instalacao.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "atualizacao/trabalho.hpp"
#include "comum/json.hpp"

namespace zelt {

namespace {

constexpr std::size_t kMaximoDoPlano = 16u << 20;
constexpr const char* kNadaMovido = "; nada foi movido";

struct ItemDoPlano {
  std::string caminho;
  bool pasta = false;
  bool antigo = false;  // the installation had the item before the replacement
};

std::string guardado(std::size_t i) { return std::to_string(i); }

std::string mae_de(const std::string& caminho) {
  auto barra = caminho.rfind('/');
  return barra == std::string::npos ? std::string() : caminho.substr(0, barra);
}

// Where an item is: its folder (the root itself, or one opened from it without links) and its own
// name. Nothing when that folder is absent.
struct Lugar {
  PastaAberta aberta;  // empty when the folder is the root
  int fd = -1;
  std::string nome;
};

Resultado<std::optional<Lugar>> lugar(Es& es, int raiz, const std::string& caminho, const std::string& onde) {
  auto barra = caminho.rfind('/');
  if (barra == std::string::npos) return std::optional<Lugar>(Lugar{PastaAberta(), raiz, caminho});
  auto p = abrir_sem_links(es, raiz, caminho.substr(0, barra));
  if (!p) {
    if (p.erro().numero == ENOENT) return std::optional<Lugar>();
    return falha(texto_do_caminho_recusado(onde.empty() ? caminho : onde + "/" + caminho, p.erro()));
  }
  int fd = p->fd();
  return std::optional<Lugar>(Lugar{std::move(*p), fd, caminho.substr(barra + 1)});
}

// Whether anything stands at the place (never following a link); an error other than "absent" fails.
Resultado<bool> ha_item(Es& es, const std::optional<Lugar>& l, const std::string& caminho) {
  if (!l) return false;
  auto st = es.metadados_em(l->fd, l->nome);
  if (st) return true;
  if (st.erro().numero == ENOENT) return false;
  return falha(caminho + ": " + texto_da_falha(st.erro()));
}

// A sub-folder of the working folder, refused when it is a link.
Resultado<PastaAberta> sub_do_trabalho(Es& es, int trabalho, const std::string& nome, const std::string& onde) {
  auto fd = es.abrir_em(trabalho, nome, O_RDONLY | O_DIRECTORY, 0);
  if (!fd) return falha(texto_do_caminho_recusado(onde + "/" + nome, fd.erro()) + kNadaMovido);
  return PastaAberta(es, *fd);
}

Resultado<std::vector<ItemDoPlano>> ler_plano(Es& es, int trabalho, const std::string& onde) {
  const std::string registro = "o registro da instalação interrompida em " + onde;
  const std::string ilegivel = registro + " está ilegível";
  auto fd = abrir_arquivo_comum(es, trabalho, kPlanoDaTroca, O_RDONLY);
  if (!fd) {
    if (fd.erro().numero == ELOOP) return falha(registro + " é um link" + kNadaMovido);
    if (fd.erro().numero == 0) return falha(registro + " " + fd.erro().texto + kNadaMovido);
    return falha(ilegivel + " (" + texto_da_falha(fd.erro()) + ")");
  }
  DescritorEs d(es, *fd);
  auto st = es.metadados_do_aberto(d.fd());
  if (!st || !S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > kMaximoDoPlano) return falha(ilegivel);
  std::string texto(static_cast<std::size_t>(st->st_size), '\0');
  std::size_t n = 0;
  while (n < texto.size()) {
    auto l = es.ler(d.fd(), texto.data() + n, texto.size() - n);
    if (!l) return falha(ilegivel + " (" + texto_da_falha(l.erro()) + ")");
    if (*l == 0) break;
    n += *l;
  }
  texto.resize(n);
  LeituraJson j = ler_json(texto);
  if (!j || !j.valor.is_object() || !j.valor.contains("itens") || !j.valor["itens"].is_array()) return falha(ilegivel);
  std::vector<ItemDoPlano> itens;
  for (const json& i : j.valor["itens"]) {
    if (!i.is_object() || !i.contains("caminho") || !i["caminho"].is_string() || !i.contains("pasta") ||
        !i["pasta"].is_boolean() || !i.contains("antigo") || !i["antigo"].is_boolean())
      return falha(ilegivel);
    // Only paths a package may name: the record never makes this act outside the installation.
    const std::string& c = i["caminho"].get_ref<const std::string&>();
    if (caminho_de_pacote(c) != c) return falha(ilegivel);
    itens.push_back({c, i["pasta"].get<bool>(), i["antigo"].get<bool>()});
  }
  return itens;
}

// The plan, written whole in the working folder: a temporary name, flushed, renamed, the folder flushed.
StatusEs gravar_plano(Es& es, int trabalho, const std::string& conteudo) {
  const std::string tmp = std::string(kPlanoDaTroca) + ".tmp";
  auto fd = es.abrir_em(trabalho, tmp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return falha_es(fd.erro());
  StatusEs s = es.escrever(*fd, conteudo.data(), conteudo.size());
  if (s) s = es.sincronizar(*fd);
  if (auto c = es.fechar(*fd); !c && s) s = c;
  if (s) s = es.renomear_em(trabalho, tmp, kPlanoDaTroca);
  if (!s) {
    (void)es.remover_em(trabalho, tmp);
    return s;
  }
  return es.sincronizar_pasta_aberta(trabalho);
}

// Flushes the folders (relative to the root) that moves touched; the first failure is kept.
Status sincronizar_pastas(Es& es, int raiz, const std::set<std::string>& pastas) {
  Status s;
  for (const auto& rel : pastas) {
    auto p = abrir_sem_links(es, raiz, rel);
    if (!p) {
      if (p.erro().numero != ENOENT && s) s = falha(texto_do_caminho_recusado(rel, p.erro()));
      continue;
    }
    if (auto r = es.sincronizar_pasta_aberta(p->fd()); !r && s)
      s = falha("pasta " + (rel.empty() ? "do programa" : rel) + ": " + texto_da_falha(r.erro()));
  }
  return s;
}

}  // namespace

bool pasta_gravavel(const std::string& pasta) {
  struct stat st{};
  return ::stat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(pasta.c_str(), W_OK | X_OK) == 0;
}

Status conferir_encaixe(Es& es, int raiz, const std::vector<ItemPacote>& itens) {
  std::set<std::string> conferidas;  // folders already seen to take this user's writing
  for (const ItemPacote& it : itens) {
    auto l = lugar(es, raiz, it.caminho, "");
    if (!l) return falha(l.erro());
    if (!*l) continue;  // its folder comes with the package
    // A move into a folder that refuses it would stop the replacement half way.
    const std::string mae = mae_de(it.caminho);
    if (conferidas.insert(mae).second && ::faccessat((*l)->fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
      return falha("a pasta " + (mae.empty() ? std::string("do programa") : mae) + " não aceita gravação (" +
                   texto_do_errno(errno) + ")");
    auto st = es.metadados_em((*l)->fd, (*l)->nome);
    if (!st) {
      if (st.erro().numero == ENOENT) continue;
      return falha(it.caminho + ": " + texto_da_falha(st.erro()));
    }
    bool pasta = S_ISDIR(st->st_mode);
    if (it.pasta && !pasta) return falha("no lugar da pasta " + it.caminho + " há outro item");
    if (!it.pasta && pasta) return falha("no lugar do arquivo " + it.caminho + " há uma pasta");
    if (!it.pasta && !S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode))
      return falha("no lugar do arquivo " + it.caminho + " há um item especial");
  }
  return {};
}

Resultado<void, FalhaDaTroca> substituir_arquivos(Es& es, int raiz, int trabalho, const std::string& onde,
                                                  const std::vector<ItemPacote>& itens) {
  auto sem_mudanca = [](std::string erro) { return Falha<FalhaDaTroca>{{std::move(erro), false}}; };
  auto antigos = sub_do_trabalho(es, trabalho, "antigos", onde);
  if (!antigos) return sem_mudanca(antigos.erro());
  auto novo = sub_do_trabalho(es, trabalho, "novo", onde);
  if (!novo) return sem_mudanca(novo.erro());
  json plano = json::array();
  for (const ItemPacote& it : itens) {
    auto l = lugar(es, raiz, it.caminho, "");
    if (!l) return sem_mudanca(l.erro());
    auto ha = ha_item(es, *l, it.caminho);
    if (!ha) return sem_mudanca(ha.erro());
    plano.push_back({{"caminho", it.caminho}, {"pasta", it.pasta}, {"antigo", *ha}});
  }
  if (auto g = gravar_plano(es, trabalho, json({{"itens", plano}}).dump()); !g)
    return sem_mudanca("registro da instalação: " + texto_da_falha(g.erro()));

  std::set<std::string> a_sincronizar;
  Status s;
  bool mudou = false;  // something in the installation moved, was made or left its name
  auto erro = [&s](const std::string& caminho, const ErroEs& e) { s = falha(caminho + ": " + texto_da_falha(e)); };
  for (std::size_t i = 0; i < itens.size() && s; ++i) {
    const ItemPacote& it = itens[i];
    auto alvo = lugar(es, raiz, it.caminho, "");
    if (!alvo || !*alvo) {
      s = alvo ? falha(it.caminho + ": a pasta onde ele entra não existe") : falha(alvo.erro());
      break;
    }
    Lugar& a = **alvo;
    a_sincronizar.insert(mae_de(it.caminho));
    if (it.pasta) {
      if (auto c = es.criar_pasta_em(a.fd, a.nome, 0755); !c) {
        if (c.erro().numero != EEXIST) erro(it.caminho, c.erro());
      } else {
        mudou = true;
      }
      continue;
    }
    auto de = lugar(es, novo->fd(), it.caminho, onde + "/novo");
    if (!de || !*de) {
      s = de ? falha(it.caminho + ": não está no pacote desempacotado") : falha(de.erro());
      break;
    }
    if (plano[i]["antigo"].get<bool>()) {
      // A hard link keeps the installed file (a link as the link it is) under its name while its copy
      // waits; where links are not allowed it moves aside for the instant before the new one takes
      // its name.
      if (!es.ligar_entre(a.fd, a.nome, antigos->fd(), guardado(i))) {
        if (auto r = es.renomear_entre(a.fd, a.nome, antigos->fd(), guardado(i)); !r) {
          erro(it.caminho, r.erro());
          break;
        }
        mudou = true;
      }
    }
    if (auto r = es.renomear_entre((*de)->fd, (*de)->nome, a.fd, a.nome); !r) erro(it.caminho, r.erro());
    else mudou = true;
  }
  if (s) s = sincronizar_pastas(es, raiz, a_sincronizar);
  if (s)
    if (auto r = es.sincronizar_pasta_aberta(antigos->fd()); !r) s = falha("pasta " + onde + "/antigos: " + texto_da_falha(r.erro()));
  // Undone, whatever went wrong: the installation is as it was, and says so.
  auto desfeita = [&](const std::string& texto) -> Resultado<void, FalhaDaTroca> {
    if (auto d = desfazer_substituicao(es, raiz, trabalho, onde); !d)
      return Falha<FalhaDaTroca>{{texto + "; ao desfazer a troca: " + d.erro(), mudou}};
    return sem_mudanca(texto);
  };
  if (!s) return desfeita(s.erro());
  // The new set takes over here.
  if (auto r = es.remover_em(trabalho, kPlanoDaTroca); !r) return desfeita("registro da instalação: " + texto_da_falha(r.erro()));
  (void)es.sincronizar_pasta_aberta(trabalho);
  return {};
}

bool plano_legivel(Es& es, int trabalho) { return ler_plano(es, trabalho, "").ok(); }

Status desfazer_substituicao(Es& es, int raiz, int trabalho, const std::string& onde) {
  auto plano = ler_plano(es, trabalho, onde);
  if (!plano) return falha(plano.erro());
  auto antigos = sub_do_trabalho(es, trabalho, "antigos", onde);
  if (!antigos) return falha(antigos.erro());
  auto novo = sub_do_trabalho(es, trabalho, "novo", onde);
  if (!novo) return falha(novo.erro());

  // Every place is checked before anything moves: a path through a link refuses the whole undo.
  for (std::size_t i = 0; i < plano->size(); ++i) {
    const ItemDoPlano& it = (*plano)[i];
    if (auto l = lugar(es, raiz, it.caminho, ""); !l) return falha(l.erro() + kNadaMovido);
    if (it.pasta) continue;
    if (auto l = lugar(es, novo->fd(), it.caminho, onde + "/novo"); !l) return falha(l.erro() + kNadaMovido);
    // What was moved aside is a file or a link; anything else there was not the installation's.
    if (auto st = es.metadados_em(antigos->fd(), guardado(i)); st && !S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode))
      return falha(onde + "/antigos/" + guardado(i) + " não é um arquivo comum nem um link" + kNadaMovido);
  }

  std::set<std::string> a_sincronizar;
  Status s;
  auto anotar = [&s](const std::string& caminho, const StatusEs& r) {
    if (!r && r.erro().numero != ENOENT && s) s = falha(caminho + ": " + texto_da_falha(r.erro()));
  };
  for (std::size_t i = plano->size(); i-- > 0;) {
    const ItemDoPlano& it = (*plano)[i];
    if (it.pasta) continue;
    auto alvo = lugar(es, raiz, it.caminho, "");
    auto em_novo = lugar(es, novo->fd(), it.caminho, onde + "/novo");
    if (!alvo || !em_novo) {
      if (s) s = falha(!alvo ? alvo.erro() : em_novo.erro());
      continue;
    }
    a_sincronizar.insert(mae_de(it.caminho));
    auto ainda_novo = ha_item(es, *em_novo, it.caminho);
    if (!ainda_novo) {
      if (s) s = falha(ainda_novo.erro());
      continue;
    }
    if (!*alvo) continue;  // its folder is gone: nothing of it was moved in
    Lugar& a = **alvo;
    if (!*ainda_novo) {
      // Moved in: the kept file returns over it (gone already when this ran before), or the new
      // file goes.
      anotar(it.caminho, it.antigo ? es.renomear_entre(antigos->fd(), guardado(i), a.fd, a.nome)
                                   : es.remover_em(a.fd, a.nome));
      continue;
    }
    // Not moved in: only a file moved aside (no links there) and not yet replaced comes back.
    auto no_lugar = ha_item(es, *alvo, it.caminho);
    if (!no_lugar) {
      if (s) s = falha(no_lugar.erro());
    } else if (it.antigo && !*no_lugar) {
      anotar(it.caminho, es.renomear_entre(antigos->fd(), guardado(i), a.fd, a.nome));
    }
  }
  // Folders the replacement created go, innermost first, when nothing else came into them.
  for (std::size_t i = plano->size(); i-- > 0;) {
    const ItemDoPlano& it = (*plano)[i];
    if (!it.pasta || it.antigo) continue;
    auto alvo = lugar(es, raiz, it.caminho, "");
    if (!alvo || !*alvo) continue;
    if (es.remover_pasta_em((*alvo)->fd, (*alvo)->nome)) a_sincronizar.insert(mae_de(it.caminho));
  }
  if (auto r = sincronizar_pastas(es, raiz, a_sincronizar); !r && s) s = r;
  if (!s) return s;
  anotar(onde + "/" + kPlanoDaTroca, es.remover_em(trabalho, kPlanoDaTroca));
  if (!s) return s;
  (void)es.sincronizar_pasta_aberta(trabalho);
  return {};
}

}  // namespace zelt
