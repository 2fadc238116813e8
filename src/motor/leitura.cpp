/*
 * Walks a source medium once and gathers what a backup would meet: counts and bytes, large files,
 * unreadable and system items, names some file systems refuse, and names that fold together as
 * each destination kind folds them. VisitaDaLeitura receives the walk's callbacks and writes
 * straight into a single LeituraMidia. Its maps of folded names are emptied on every nova_pasta
 * call. LeiturasDeMidia puts a mutex-guarded cache, keyed by drive id and mount path, in front of
 * the walk and marks the drive busy while it walks.
 */
#include "motor/leitura.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "motor/caminhada.hpp"
#include "motor/nomes.hpp"
#include "unidades/nomes.hpp"
#include "unidades/operacoes.hpp"

namespace zelt::motor {

bool nome_proibido(std::string_view nome) {
  if (nome.empty()) return false;
  for (char c : nome) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    switch (c) {
      case '\\': case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '|':
        return true;
      default:
        break;
    }
  }
  return nome.back() == '.' || nome.back() == ' ';
}

namespace {

class VisitaDaLeitura : public VisitaDaCaminhada {
 public:
  VisitaDaLeitura(LeituraMidia& l, const EhItemDoSistema& do_sistema) : l_(l), do_sistema_(do_sistema) {}

  // Forgets the folded names of every folding, so that only names met after this call can pair.
  void nova_pasta() override {
    for (auto& c : caixas_) c.clear();
  }

  Tratamento nome(std::string_view nome, const std::string& rel, bool na_raiz) override {
    if (do_sistema_(nome, na_raiz)) return Tratamento::do_sistema;
    // Lengths are taken before the forbidden check, so refused names still count toward the
    // longest path and name. The path is measured on its display text.
    std::string exibido = texto_exibivel(rel);
    l_.maior_caminho = std::max<std::uint64_t>(l_.maior_caminho, exibido.size());
    l_.maior_nome = std::max(l_.maior_nome, unidades_utf16(nome));
    l_.maior_nome_bytes = std::max<std::uint64_t>(l_.maior_nome_bytes, nome.size());
    // Each forbidden name is counted, but only the first LIMITE_DE_EXEMPLOS are listed. A
    // forbidden name never enters nomes_fora_do_ascii, even with non-ASCII bytes.
    if (nome_proibido(nome)) {
      ++l_.nomes_proibidos;
      if (l_.exemplos_nomes.size() < LIMITE_DE_EXEMPLOS) l_.exemplos_nomes.push_back(exibido);
    } else if (l_.nomes_fora_do_ascii.size() < LIMITE_DE_EXEMPLOS &&
               std::any_of(nome.begin(), nome.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
               std::none_of(l_.nomes_fora_do_ascii.begin(), l_.nomes_fora_do_ascii.end(),
                            [&](const auto& n) { return n.first == nome; })) {
      // The key is the exact stored bytes, so a name seen again in another folder is not added
      // twice, and its first path is the one kept.
      l_.nomes_fora_do_ascii.emplace_back(std::string(nome), exibido);
    }
    // Pairs compare the exact bytes folded as each kind of destination folds them: names that only
    // look alike never pair.
    for (std::size_t k = 0; k < std::size(DOBRAS_DE_DESTINO); ++k) {
      // try_emplace inserts only when the folded key is new. A repeat counts one pair, and the
      // kept name then becomes the latest one, so three names X, Y, Z that fold alike give X ↔ Y
      // and Y ↔ Z.
      auto [it, novo] = caixas_[k].try_emplace(nome_dobrado(nome, DOBRAS_DE_DESTINO[k]), exibido);
      if (novo) continue;
      ParesDeNomes& p = l_.pares[DOBRAS_DE_DESTINO[k]];
      ++p.pares;
      if (p.exemplos.size() < LIMITE_DE_EXEMPLOS) p.exemplos.push_back(it->second + " ↔ " + exibido);
      it->second = exibido;
    }
    return Tratamento::normal;
  }

  void do_sistema(const std::string& rel, const struct stat& st) override {
    // Only regular files carry a size; any other system item is listed with 0.
    l_.do_sistema.emplace_back(texto_exibivel(rel), S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0);
  }

  void pasta(const std::string&) override { ++l_.pastas; }

  void arquivo(const std::string& rel, const std::string&, const struct stat& st) override {
    auto tamanho = static_cast<std::uint64_t>(st.st_size);
    ++l_.arquivos;
    l_.bytes += tamanho;
    // A file of exactly TAMANHO_GRANDE bytes already counts as large.
    if (tamanho >= TAMANHO_GRANDE) {
      ++l_.arquivos_grandes;
      if (l_.exemplos_grandes.size() < LIMITE_DE_EXEMPLOS) l_.exemplos_grandes.emplace_back(texto_exibivel(rel), tamanho);
    }
  }

  void ilegivel(const std::string& rel) override { l_.ilegiveis.push_back(texto_exibivel(rel)); }

 private:
  LeituraMidia& l_;
  const EhItemDoSistema& do_sistema_;
  std::unordered_map<std::string, std::string> caixas_[std::size(DOBRAS_DE_DESTINO)];  // by folded name
};

}  // namespace

LeituraMidia ler_conteudo(Es& es, const std::string& origem, const std::string& caminho,
                          const EhItemDoSistema& do_sistema) {
  LeituraMidia l;
  l.origem = origem;
  VisitaDaLeitura v(l, do_sistema);
  caminhar(es, caminho, v);
  return l;
}

LeiturasDeMidia::LeiturasDeMidia(EhItemDoSistema do_sistema, Relogio relogio, Ocupar ocupar)
    : do_sistema_(std::move(do_sistema)), relogio_(std::move(relogio)), ocupar_(std::move(ocupar)) {}

LeituraMidia LeiturasDeMidia::ler(Es& es, const std::string& unidade_id, const std::string& caminho) {
  {
    std::lock_guard<std::mutex> t(mutex_);
    auto it = entradas_.find(unidade_id);
    if (it != entradas_.end() && it->second.caminho == caminho) {
      // The age is floored to whole seconds, so an entry 599.9 s old still counts as 599 and is
      // returned; at 600 s a new walk runs.
      auto idade = std::chrono::floor<std::chrono::seconds>(relogio_() - it->second.fim).count();
      if (idade <= VALIDADE_DA_LEITURA_S) return it->second.leitura;
    }
  }
  // The walk runs without the lock: two readings of one drive may overlap; the later store wins.
  std::function<void()> fim = ocupar_ ? ocupar_(unidade_id) : std::function<void()>();
  LeituraMidia l;
  try {
    l = ler_conteudo(es, unidade_id, caminho, do_sistema_);
  } catch (...) {
    // The busy mark ends before the exception goes on, and nothing is cached.
    if (fim) fim();
    throw;
  }
  {
    std::lock_guard<std::mutex> t(mutex_);
    // The time is taken after the walk, so validity counts from its end.
    entradas_[unidade_id] = Entrada{caminho, relogio_(), l};
  }
  if (fim) fim();
  return l;
}

LeiturasDeMidia::LeiturasDeMidia(::zelt::Relogio& relogio, OperacoesEmUnidades& operacoes)
    : LeiturasDeMidia([](std::string_view nome, bool na_raiz) { return nome_ignorado(nome, na_raiz); },
                      [&relogio] { return relogio.agora_monotonico(); },
                      [&operacoes](const std::string& unidade_id) -> std::function<void()> {
                        // The returned function ends exactly this registration through its token.
                        std::uint64_t token = operacoes.registrar(unidade_id, TipoOperacao::LeituraDeMidia, DESCRICAO_LEITURA);
                        return [&operacoes, token] { operacoes.encerrar(token); };
                      }) {}

LeituraMidia ler_midia(LeiturasDeMidia& leituras, Es& es, const Unidade& unidade) {
  return leituras.ler(es, unidade.id, unidade.caminho);
}

}  // namespace zelt::motor
