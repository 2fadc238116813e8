#include "motor/trabalhador.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <thread>

#include "comum/sha256.hpp"
#include "comum/tempo.hpp"
#include "motor/canal.hpp"
#include "motor/escrita_no_diario.hpp"
#include "motor/ficha.hpp"
#include "motor/manifestos.hpp"
#include "motor/pastas_no_destino.hpp"
#include "motor/nomes.hpp"
#include "motor/pista.hpp"

namespace zelt::motor {

namespace {

using FichaPtr = std::shared_ptr<FichaDoArquivo>;

constexpr std::size_t kAbrirAdiante = 8;  // source files opened, and asked of the card, ahead of their turn
constexpr std::uint64_t kBytesAdiante = 32u << 20;

// --- What the journal holds of the medium ---

Resultado<std::vector<std::string>> pastas_da_midia(Diario& d, const std::string& trabalho, const std::string& origem) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<std::string>> {
    auto q = c.preparar("SELECT rel FROM pastas WHERE trabalho=?1 AND origem_id=?2");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem);
    std::vector<std::string> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      v.push_back(q->texto(0));
    }
  });
}

// Every file of the medium that still has work (a copy "pendente" or "gravado"), in `rel` order, with
// its copy on each destination, read at once; `indice` gives a destination's position in the job.
Resultado<std::vector<FichaPtr>> fichas_com_trabalho(Diario& d, const std::string& trabalho, const std::string& origem,
                                                     const std::map<std::string, std::size_t>& indice) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Resultado<std::vector<FichaPtr>> {
    auto q = c.preparar(
        "SELECT a.rel, a.bytes, a.mtime_ms, a.sha, c.destino_id, c.estado, k.dispositivo, k.inode, k.bytes, "
        "k.mtime_ns, k.sha_lido FROM arquivos a "
        "JOIN copias c ON c.trabalho=a.trabalho AND c.origem_id=a.origem_id AND c.rel=a.rel "
        "LEFT JOIN colocacoes k ON k.trabalho=c.trabalho AND k.origem_id=c.origem_id AND k.rel=c.rel "
        "AND k.destino_id=c.destino_id "
        "WHERE a.trabalho=?1 AND a.origem_id=?2 AND EXISTS(SELECT 1 FROM copias w WHERE w.trabalho=a.trabalho "
        "AND w.origem_id=a.origem_id AND w.rel=a.rel AND w.estado IN ('pendente','gravado')) ORDER BY a.rel");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem);
    std::vector<FichaPtr> v;
    for (;;) {
      auto l = q->passo();
      if (!l) return falha(erro_no_diario(l.erro()));
      if (!*l) return v;
      if (v.empty() || v.back()->rel != q->texto_view(0)) {
        auto f = std::make_shared<FichaDoArquivo>();
        f->ordem = v.size();
        f->rel = q->texto(0);
        f->bytes = q->inteiro(1);
        f->mtime_ms = q->inteiro(2);
        if (!q->nulo(3)) f->sha_da_linha = q->texto(3);
        f->copias.resize(indice.size());
        v.push_back(std::move(f));
      }
      auto onde = indice.find(q->texto(4));
      auto estado = estado_da_copia(q->texto_view(5));
      if (onde == indice.end() || !estado) continue;
      CopiaNoDestino copia{*estado, std::nullopt, std::nullopt};
      if (!q->nulo(6))
        copia.colocada = IdentidadeDoArquivo{static_cast<std::uint64_t>(q->inteiro(6)),
                                             static_cast<std::uint64_t>(q->inteiro(7)), q->inteiro(8), q->inteiro(9)};
      if (!q->nulo(10)) copia.sha_lido = q->texto(10);
      v.back()->copias[onde->second] = std::move(copia);
    }
  });
}

std::int64_t mtime_em_ms(const struct stat& st) {
  std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return ms < 0 ? 0 : ms;
}

// Fails every copy of the medium on the destination still to be made ("pendente" or "gravado"),
// without counting an attempt.
Status falhar_copias_restantes(Diario& d, const std::string& trabalho, const std::string& origem,
                               const std::string& destino, const std::string& erro) {
  return d.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar(
        "UPDATE copias SET estado='falhou', erro=?4, atualizado=?5 WHERE trabalho=?1 AND origem_id=?2 AND "
        "destino_id=?3 AND estado IN ('pendente','gravado')");
    if (!q) return falha(erro_no_diario(q.erro()));
    q->ligar(1, trabalho).ligar(2, origem).ligar(3, destino).ligar(4, erro).ligar(5, agora_rfc3339());
    if (auto r = q->executar(); !r) return falha(erro_no_diario(r.erro()));
    return {};
  });
}

// The folders of the medium's files, each with the temporary names earlier versions gave those files'
// copies ("." + name + ".raruziv-part").
std::map<std::string, std::set<std::string>> temporarios_antigos(const std::vector<FichaPtr>& fichas) {
  std::map<std::string, std::set<std::string>> v;
  for (auto& f : fichas) {
    auto b = f->rel.find_last_of('/');
    const std::string pasta = b == std::string::npos ? std::string() : f->rel.substr(0, b);
    v[pasta].insert(caminho_temporario(b == std::string::npos ? f->rel : f->rel.substr(b + 1)));
  }
  return v;
}

// A source file opened ahead of its turn, or what stood in the way.
struct Abertura {
  bool mudou = false;  // its metadata differ from the job's, or cannot be read
  std::optional<ErroEs> erro_metadados;
  std::optional<ErroEs> erro;  // it could not be opened
  bool nao_comum = false;      // it is no longer a regular file
  int fd = -1;
};

// The copy of one medium, as the steps it takes.
class CopiaDaMidia {
 public:
  CopiaDaMidia(const EntradaDoTrabalhador& ent, AndamentoBackup& andamento, const RelogioMonotonico& agora)
      : ent_(ent),
        es_(*ent.es),
        diario_(*ent.diario),
        andamento_(andamento),
        agora_(agora),
        destinos_(*ent.destinos),
        aviso_desconectada_(ent.midia.nome + " está desconectada: os arquivos dela ficam para retomar."),
        escrita_(ent.diario, ent.trabalho, ent.midia.origem_id, andamento),
        para_o_hash_(CAPACIDADE_DO_CANAL * TAMANHO_DO_PEDACO) {}

  ~CopiaDaMidia() { encerrar_etapas(); }

  void executar() {
    // 1. A medium that is not connected (or no longer answers at its root) only leaves its warning;
    //    its files wait for a resume.
    if (!fixar_origem()) {
      avisar(aviso_desconectada_);
      return;
    }
    // The destinations the owner let go for this medium take nothing of it, not even a folder.
    auto deixados = destinos_deixados(diario_, ent_.trabalho, ent_.midia.origem_id);
    if (!deixados) {
      avisar("Não foi possível ler no diário os destinos de «" + nome_da_midia() + "» (" + deixados.erro() +
             "): os arquivos dela ficam para retomar.");
      return;
    }
    deixados_ = {deixados->begin(), deixados->end()};
    // 2. Each destination pinned, its media folder and every folder of the medium there, its lane;
    //    the hasher.
    auto fichas = carregar_fichas();
    abrir_pistas(fichas ? *fichas : std::vector<FichaPtr>{});
    hasheador_ = std::thread([this] { calcular_hashes(); });
    // 3. – 5. Every file that still has work, read once and handed to the hasher and the lanes.
    if (fichas)
      copiar_arquivos(*fichas);
    else
      avisar("Não foi possível ler no diário os arquivos de «" + nome_da_midia() + "» (" + fichas.erro() +
             "): eles ficam para retomar.");
    encerrar_etapas();
    // A source that stopped answering leaves the rest of its files as they are, for a resume.
    if (parou_) avisar(aviso_desconectada_);
    // A destination that failed while mounted takes none of the medium's remaining copies.
    falhar_restantes();
    // 6. Manifests wherever every copy of the medium is verified, on drives still in place.
    andamento_.remover_atual(ent_.midia.origem_id);
    escrever_manifestos();
  }

 private:
  bool fixar_origem() {
    if (!ent_.raiz_midia) return false;
    fixacao_origem_ = ent_.fixacao_midia ? ent_.fixacao_midia : fixar(es_, *ent_.raiz_midia, *ent_.raiz_midia);
    return fixacao_origem_.has_value();
  }

  // A warning of the run, kept with the job for its state to show after the run too.
  void avisar(const std::string& texto) {
    andamento_.avisar(texto);
    (void)registrar_aviso(diario_, ent_.trabalho, texto);
  }

  // --- Destinations ---

  // The names a destination with these rules refuses (none: every name is taken), worked out once per
  // kind of destination from every file of the medium, whether or not it still has work: which of two
  // names a drive takes for one keeps it does not change from run to run.
  std::shared_ptr<const NomesRecusados> recusados(bool restritos, DobraDeNomes dobra) {
    if (!restritos && dobra == DobraDeNomes::nenhuma) return nullptr;
    auto& r = recusados_[{restritos, dobra}];
    if (r) return r;
    if (!rels_) {
      rels_.emplace();
      if (auto todos = arquivos_da_midia(diario_, ent_.trabalho, ent_.midia.origem_id))
        for (auto& a : *todos) rels_->push_back(std::move(a.rel));
      std::sort(rels_->begin(), rels_->end());
    }
    r = std::make_shared<const NomesRecusados>(nomes_recusados(*rels_, restritos, dobra));
    return r;
  }

  void abrir_pistas(const std::vector<FichaPtr>& fichas) {
    auto pastas = pastas_da_midia(diario_, ent_.trabalho, ent_.midia.origem_id);
    const std::vector<std::string> lista = pastas ? std::move(pastas.valor()) : std::vector<std::string>{};
    const auto antigos = temporarios_antigos(fichas);
    fixacoes_.resize(destinos_.size());
    pistas_.resize(destinos_.size());
    for (std::size_t i = 0; i < destinos_.size(); ++i) {
      const DestinoDaExecucao& d = destinos_[i];
      if (!d.pasta || deixados_.count(d.destino_id)) continue;
      fixacoes_[i] = d.fixacao;
      if (!fixacoes_[i])
        if (auto f = fixar(es_, d.raiz.empty() ? *d.pasta : d.raiz, *d.pasta))
          fixacoes_[i] = std::make_shared<const Fixacao>(*f);
      if (!fixacoes_[i] || !fixacao_vale(es_, *fixacoes_[i])) {
        andamento_.tirar_destino(d.destino_id, MOTIVO_DESCONECTADO);
        continue;
      }
      if (andamento_.motivo_fora(d.destino_id)) continue;
      const bool restritos = nomes_restritos(d.sistema);
      auto recusa = recusados(restritos, es_.dobra_de_nomes(*d.pasta, d.sistema));
      auto midia = preparar_pastas(d, *fixacoes_[i], lista, restritos);
      if (!midia) {
        const FalhaDasPastas& fp = midia.erro();
        auto f = classificar_erro_de_destino(es_, fp.erro, d.raiz, fixacoes_[i].get());
        const std::string pasta = texto_exibivel(fp.componente);
        if (f.tipo == TipoFalha::Gravacao && recusa_o_nome(fp.erro) && !fp.componente.empty()) {
          // The project's or the medium's folder, under a name this drive refuses: nothing of this
          // medium goes there (its copies fail saying so), while other media still may.
          recusas_[i] = FalhaDeCopia{TipoFalha::NomeNaoAceito, pasta}.texto();
          avisar("«" + d.nome + "» não aceita o nome «" + pasta + "» para uma pasta: nada da mídia «" + nome_da_midia() +
                 "» foi gravado nele. Dê outro nome (à mídia ou ao projeto) ou use um destino formatado em ext4, por "
                 "exemplo, e tente de novo.");
          continue;
        }
        andamento_.tirar_destino(d.destino_id, motivo_da_saida(f.tipo));
        // A full, vanished or failing drive is said by the runner at the end; anything else here.
        if (!tira_o_destino(f.tipo))
          avisar("Não foi possível criar a pasta «" + pasta + "» em «" + d.nome + "» (" + texto_da_falha(fp.erro) +
                 "): as cópias que faltam nele ficam para retomar.");
        continue;
      }
      remover_temporarios_antigos(*midia, antigos, fixacoes_[i]->dispositivo_pasta);
      pistas_[i] = std::make_unique<PistaDoDestino>(
          PistaDoDestino::Contexto{es_, escrita_, andamento_, ent_.trabalho, ent_.midia.origem_id, d.destino_id,
                                   d.raiz, i, fixacoes_[i], std::move(recusa)},
          std::move(midia).valor());
    }
  }

  // What stood in the way of the medium's folders on a destination, and the name of the folder at
  // which it did (empty: the destination folder itself, or the flush).
  struct FalhaDasPastas {
    ErroEs erro;
    std::string componente;
  };

  // The destination folder opened on the pinned drive, the media folder and every folder of the
  // medium below it created (never through a link), but those whose names the drive cannot hold
  // (`restritos`, or refused when created: their files fail one by one); the media folder, open.
  Resultado<PastaPtr, FalhaDasPastas> preparar_pastas(const DestinoDaExecucao& d, const Fixacao& f,
                                                      const std::vector<std::string>& lista, bool restritos) {
    auto base = abrir_pasta_escolhida(es_, *d.pasta, f.dispositivo_pasta);
    if (!base) return Falha<FalhaDasPastas>{{base.erro(), {}}};
    std::vector<PastaPtr> maes;  // of the folders created: flushed together, before any copy goes in
    std::string componente;
    auto midia = abrir_pasta_abaixo(es_, *base, pasta_da_midia_no_destino("", ent_.midia), true, f.dispositivo_pasta,
                                    &maes, &componente);
    if (!midia) return Falha<FalhaDasPastas>{{midia.erro(), componente}};
    const NomesRecusados recusadas = restritos ? nomes_recusados(lista, true, DobraDeNomes::nenhuma) : NomesRecusados{};
    for (const auto& rel : lista) {
      if (recusadas.count(rel)) continue;
      auto p = abrir_pasta_abaixo(es_, *midia, rel, true, f.dispositivo_pasta, &maes, &componente);
      if (!p && !recusa_o_nome(p.erro())) return Falha<FalhaDasPastas>{{p.erro(), componente}};
    }
    std::vector<int> fds;
    for (auto& m : maes) fds.push_back(m->fd());
    for (auto& s : es_.sincronizar_lote((*base)->fd(), {}, fds))
      if (!s) return Falha<FalhaDasPastas>{{s.erro(), {}}};
    return std::move(midia).valor();
  }

  std::string nome_da_midia() const { return ent_.midia.apelido.empty() ? ent_.midia.nome : ent_.midia.apelido; }

  // Removes, from the folders of the files with work, the temporary files earlier versions of the
  // program left behind for those files' copies (a crash left them, and the copies have other
  // temporary names now), and the marks of final moves a crash cut short. Nothing else is touched;
  // failures leave them.
  void remover_temporarios_antigos(const PastaPtr& midia, const std::map<std::string, std::set<std::string>>& antigos,
                                   dev_t dispositivo) {
    for (const auto& [rel, nomes] : antigos) {
      auto pasta = abrir_pasta_abaixo(es_, midia, rel, false, dispositivo);
      if (!pasta) continue;
      auto l = es_.listar_pasta((*pasta)->caminho());
      if (!l) continue;
      for (const auto& n : l->nomes)
        if (nomes.count(n)) (void)es_.remover_em((*pasta)->fd(), n);
      remover_marcas_abandonadas(es_, (*pasta)->fd(), l->nomes);
    }
  }

  // Every copy still to be made on a destination that failed while mounted (a failing disk, one its
  // system turned read-only), or that refused the name of this medium's folder, fails with what
  // happened there.
  void falhar_restantes() {
    for (std::size_t i = 0; i < destinos_.size(); ++i) {
      const DestinoDaExecucao& d = destinos_[i];
      if (deixados_.count(d.destino_id)) continue;
      std::optional<std::string> texto;
      if (auto it = recusas_.find(i); it != recusas_.end())
        texto = it->second;
      else if (auto motivo = andamento_.motivo_fora(d.destino_id))
        texto = texto_das_copias_restantes(*motivo);
      if (texto) (void)falhar_copias_restantes(diario_, ent_.trabalho, ent_.midia.origem_id, d.destino_id, *texto);
    }
  }

  // --- Files ---

  // The medium's files with work, each with its copies indexed by the destination's position.
  Resultado<std::vector<FichaPtr>> carregar_fichas() {
    std::map<std::string, std::size_t> indice;
    for (std::size_t i = 0; i < destinos_.size(); ++i) indice.emplace(destinos_[i].destino_id, i);
    return fichas_com_trabalho(diario_, ent_.trabalho, ent_.midia.origem_id, indice);
  }

  void copiar_arquivos(const std::vector<FichaPtr>& fichas) {
    for (std::size_t i = 0; i < fichas.size(); ++i) {
      abrir_adiante(fichas, i);
      if (!copiar(fichas[i])) break;
    }
    for (auto& [ordem, a] : adiante_)
      if (a.fd >= 0) (void)es_.fechar(a.fd);
    adiante_.clear();
  }

  // One file: the lanes that write it, those that only re-read it. False when the source stopped.
  bool copiar(const FichaPtr& f) {
    std::optional<Abertura> aberta;
    if (auto it = adiante_.find(f->ordem); it != adiante_.end()) {
      aberta = it->second;
      adiante_.erase(it);
    }
    struct Fechar {
      Es& es;
      std::optional<Abertura>& a;
      ~Fechar() {
        if (a && a->fd >= 0) (void)es.fechar(a->fd);
      }
    } fechar{es_, aberta};
    // The source is still the card the job started with, or the medium stops here.
    if (!fixacao_vale(es_, *fixacao_origem_)) {
      parou_ = true;
      return false;
    }
    andamento_.definir_atual(ent_.midia.origem_id, f->rel);
    std::vector<PistaDoDestino*> escrever, conferir;
    for (std::size_t i = 0; i < pistas_.size(); ++i) {
      PistaDoDestino* p = pistas_[i].get();
      if (!p || !f->copias[i] || !p->aceita(f->ordem)) continue;
      if (f->copias[i]->estado == EstadoDaCopia::pendente) escrever.push_back(p);
      if (f->copias[i]->estado == EstadoDaCopia::gravado) conferir.push_back(p);
    }
    if (!escrever.empty()) {
      Abertura a = aberta ? *aberta : abrir_origem(*f);
      aberta.reset();  // `ler` owns the descriptor now
      if (!ler(f, a, escrever)) return false;
    }
    for (auto* p : conferir) p->enviar(Entrega{Entrega::Tipo::conferir, f, nullptr});
    return true;
  }

  static bool tem_a_gravar(const FichaDoArquivo& f) {
    for (auto& c : f.copias)
      if (c && c->estado == EstadoDaCopia::pendente) return true;
    return false;
  }

  // Opens the files to write from `de` on ahead of their turn, in order, and asks the card for their
  // first bytes.
  void abrir_adiante(const std::vector<FichaPtr>& fichas, std::size_t de) {
    std::uint64_t bytes = 0;
    for (auto& [ordem, a] : adiante_)
      bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(fichas[ordem]->bytes, 0));
    for (std::size_t j = std::max(de, proxima_adiante_);
         j < fichas.size() && adiante_.size() < kAbrirAdiante && bytes < kBytesAdiante; ++j) {
      proxima_adiante_ = j + 1;
      if (!tem_a_gravar(*fichas[j])) continue;
      adiante_.emplace(j, abrir_origem(*fichas[j]));
      bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(fichas[j]->bytes, 0));
    }
  }

  // Looks at the source file and opens it without blocking (a file that became a FIFO) and without
  // following a link; it must still be the regular file the job listed.
  Abertura abrir_origem(const FichaDoArquivo& f) {
    Abertura a;
    const std::string caminho = juntar_caminho(*ent_.raiz_midia, f.rel);
    auto st = es_.metadados(caminho, false);
    if (!st) a.erro_metadados = st.erro();
    a.mudou = !st || !S_ISREG(st->st_mode) || static_cast<std::int64_t>(st->st_size) != f.bytes ||
              std::llabs(mtime_em_ms(*st) - f.mtime_ms) > 2000;
    if (a.mudou) return a;
    auto fd = es_.abrir(caminho, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (!fd) {
      a.erro = fd.erro();
      return a;
    }
    auto aberto = es_.metadados_do_aberto(*fd);
    if (!aberto || !S_ISREG(aberto->st_mode)) {
      (void)es_.fechar(*fd);
      a.nao_comum = true;
      return a;
    }
    a.fd = *fd;
    es_.antecipar_leitura(
        a.fd, 0,
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(f.bytes, 0)), TAMANHO_DO_PEDACO),
        false);
    return a;
  }

  // Reads the file once and hands every chunk to the hasher and to each lane in `pistas`, then its
  // end with the reading's outcome. False when the source stopped answering.
  bool ler(const FichaPtr& f, const Abertura& a, const std::vector<PistaDoDestino*>& pistas) {
    f->comecar_leitura();
    auto terminar = [&](FichaDoArquivo::Leitura l, std::optional<FalhaDeCopia> falha = std::nullopt) {
      f->concluir_leitura(l, std::move(falha));
      distribuir(Entrega{Entrega::Tipo::fim, f, nullptr}, pistas);
      if (l == FichaDoArquivo::Leitura::parou) parou_ = true;
      return l != FichaDoArquivo::Leitura::parou;
    };
    using L = FichaDoArquivo::Leitura;
    if (a.mudou) {
      if (origem_parou(f->rel, a.erro_metadados ? &*a.erro_metadados : nullptr)) return terminar(L::parou);
      return terminar(L::falhou, FalhaDeCopia{TipoFalha::OrigemMudou, {}});
    }
    if (a.erro) {
      if (origem_parou(f->rel, &*a.erro)) return terminar(L::parou);
      // A link where the file was is a changed item, not an unreadable one.
      if (a.erro->numero == ELOOP) return terminar(L::falhou, FalhaDeCopia{TipoFalha::OrigemMudou, {}});
      return terminar(L::falhou, FalhaDeCopia{TipoFalha::Leitura, a.erro->texto});
    }
    if (a.nao_comum) return terminar(L::falhou, FalhaDeCopia{TipoFalha::OrigemMudou, {}});

    std::optional<ErroEs> erro;
    std::int64_t lidos = 0;
    {
      DescritorEs fonte(es_, a.fd);
      try {
        lidos = ler_pedacos(fonte.fd(), f, pistas, erro);
      } catch (const std::exception& ex) {
        erro = ErroEs{0, ex.what()};
      } catch (...) {
        erro = ErroEs{0, "falha interna na leitura"};
      }
    }  // closed before anything is recorded
    if (erro || lidos != f->bytes) {
      if (origem_parou(f->rel, erro ? &*erro : nullptr)) return terminar(L::parou);
      return terminar(L::falhou,
                      erro ? FalhaDeCopia{TipoFalha::Leitura, erro->texto} : FalhaDeCopia{TipoFalha::OrigemMudou, {}});
    }
    ultimo_lido_ = f->rel;
    return terminar(L::completa);
  }

  // The read loop: chunks of up to 8 MiB, each filled until full or the file's end, the next one asked
  // of the card while this one travels. Returns the bytes read; a read error stops it into `erro`.
  std::int64_t ler_pedacos(int fd, const FichaPtr& f, const std::vector<PistaDoDestino*>& pistas,
                           std::optional<ErroEs>& erro) {
    std::int64_t lidos = 0;
    for (;;) {
      const std::uint64_t resta = f->bytes > lidos ? static_cast<std::uint64_t>(f->bytes - lidos) : 0;
      std::unique_ptr<Pedaco> p =
          reserva_->tomar(static_cast<std::size_t>(std::min<std::uint64_t>(resta + 1, TAMANHO_DO_PEDACO)));
      const std::size_t cap = std::min(p->capacidade, TAMANHO_DO_PEDACO);
      if (resta > cap) es_.antecipar_leitura(fd, static_cast<std::uint64_t>(lidos) + cap, TAMANHO_DO_PEDACO, false);
      bool fim = false;
      while (p->tamanho < cap) {
        auto n = es_.ler(fd, p->dados.get() + p->tamanho, cap - p->tamanho);
        if (!n) {
          erro = n.erro();
          break;
        }
        if (*n == 0) {
          fim = true;
          break;
        }
        p->tamanho += *n;
      }
      if (p->tamanho > 0) {
        lidos += static_cast<std::int64_t>(p->tamanho);
        andamento_.registrar_leitura(p->tamanho, agora_());
        distribuir(Entrega{Entrega::Tipo::dados, f, PedacoPtr(std::move(p))}, pistas);
      }
      if (erro || fim) return lidos;
    }
  }

  // To the hasher, then to each lane, waiting while a queue is full.
  void distribuir(Entrega e, const std::vector<PistaDoDestino*>& pistas) {
    const std::size_t peso = e.pedaco ? e.pedaco->tamanho : 0;
    (void)para_o_hash_.enviar(e, peso);
    for (auto* p : pistas) p->enviar(e);
  }

  // Whether a failure reading the source (or none, for a short read) means that the source itself has
  // stopped answering, rather than this one file. An EIO may be one unreadable file on a card that
  // works: the device is asked once more for the start of another file of the medium, its cached pages
  // dropped; no data at all means the card is gone.
  bool origem_parou(const std::string& rel, const ErroEs* erro) {
    if (!fixacao_vale(es_, *fixacao_origem_)) return true;
    if (erro == nullptr) return false;
    switch (erro->numero) {
      // ECONNABORTED: a FUSE driver that died while answering this very call (ENOTCONN after it).
      case ENXIO:
      case ENODEV:
      case ENOMEDIUM:
      case ENOTCONN:
      case ECONNABORTED:
      case ESHUTDOWN: return true;
      case EIO: break;
      default: return false;
    }
    if (montagem_sumiu(*ent_.raiz_midia)) return true;
    std::string amostra = ultimo_lido_;
    if (amostra.empty()) {
      if (auto todos = arquivos_da_midia(diario_, ent_.trabalho, ent_.midia.origem_id))
        for (auto& a : *todos)
          if (a.bytes > 0 && a.rel != rel) {
            amostra = a.rel;
            break;
          }
    }
    return amostra.empty() || !es_.sondar_leitura(juntar_caminho(*ent_.raiz_midia, amostra));
  }

  // The hasher's thread: one SHA-256 per file, from the same chunks the lanes write; the hash goes to
  // the journal and to the file's record once the file was read whole.
  void calcular_hashes() {
    Sha256 h;
    while (auto e = para_o_hash_.receber()) {
      if (e->tipo == Entrega::Tipo::dados) {
        h.atualizar(e->pedaco->dados.get(), e->pedaco->tamanho);
        continue;
      }
      std::optional<std::string> sha;
      try {
        const std::string s = hex_minusculo(h.finalizar());
        if (e->ficha->leitura() == FichaDoArquivo::Leitura::completa) sha = s;
        if (sha) escrita_.sha_da_origem(e->ficha->rel, *sha);
      } catch (...) {
        sha.reset();  // the copies of this file then fail as unfinished
      }
      e->ficha->definir_sha(std::move(sha));
    }
  }

  // Lanes drained and joined, the hasher joined, every record committed.
  void encerrar_etapas() {
    for (auto& p : pistas_)
      if (p) p->encerrar();
    pistas_.clear();
    para_o_hash_.fechar_envio();
    if (hasheador_.joinable()) hasheador_.join();
    escrita_.esperar();
  }

  void escrever_manifestos() {
    for (std::size_t i = 0; i < destinos_.size(); ++i)
      if (destinos_[i].pasta && !deixados_.count(destinos_[i].destino_id) && i < fixacoes_.size() && fixacoes_[i] &&
          fixacao_vale(es_, *fixacoes_[i]))
        (void)gravar_manifesto(es_, diario_, ent_.trabalho, ent_.midia, destinos_[i].destino_id, *destinos_[i].pasta);
  }

  const EntradaDoTrabalhador& ent_;
  Es& es_;
  Diario& diario_;
  AndamentoBackup& andamento_;
  const RelogioMonotonico& agora_;
  const std::vector<DestinoDaExecucao>& destinos_;
  const std::string aviso_desconectada_;
  std::optional<Fixacao> fixacao_origem_;
  std::vector<std::shared_ptr<const Fixacao>> fixacoes_;
  EscritaNoDiario escrita_;  // outlives the lanes and the hasher, which write through it
  std::shared_ptr<ReservaDePedacos> reserva_ = ReservaDePedacos::criar();
  Canal<Entrega> para_o_hash_;
  std::thread hasheador_;
  std::vector<std::unique_ptr<PistaDoDestino>> pistas_;  // by destination; none where it is out
  std::optional<std::vector<std::string>> rels_;          // every file of the medium, sorted
  std::map<std::pair<bool, DobraDeNomes>, std::shared_ptr<const NomesRecusados>> recusados_;
  std::map<std::size_t, Abertura> adiante_;              // files opened ahead, by position
  std::map<std::size_t, std::string> recusas_;           // by destination: why its folder was refused
  std::set<std::string> deixados_;                       // destinations let go for this medium
  std::size_t proxima_adiante_ = 0;
  std::string ultimo_lido_;  // the last file read whole in this run
  bool parou_ = false;
};

}  // namespace

const char* motivo_da_saida(TipoFalha t) {
  switch (t) {
    case TipoFalha::SemEspaco: return MOTIVO_SEM_ESPACO;
    case TipoFalha::Desconectado: return MOTIVO_DESCONECTADO;
    case TipoFalha::FalhaDoDisco: return MOTIVO_ERRO_NO_DISCO;
    case TipoFalha::SomenteLeitura: return MOTIVO_SOMENTE_LEITURA;
    default: return MOTIVO_PASTAS;
  }
}

std::optional<std::string> texto_das_copias_restantes(const std::string& motivo) {
  if (motivo == MOTIVO_ERRO_NO_DISCO) return std::string(TEXTO_FALHA_DO_DISCO);
  if (motivo == MOTIVO_SOMENTE_LEITURA) return std::string(TEXTO_SOMENTE_LEITURA);
  return std::nullopt;
}

void copiar_midia(const EntradaDoTrabalhador& entrada, AndamentoBackup& andamento, const RelogioMonotonico& agora) {
  std::string erro;
  try {
    CopiaDaMidia(entrada, andamento, agora).executar();
    return;
  } catch (const std::exception& e) {
    erro = e.what();
  } catch (...) {
    erro = "erro inesperado";
  }
  std::fprintf(stderr, "[backup] %s: falha interna na cópia de %s: %s\n", entrada.trabalho.c_str(),
               entrada.midia.nome.c_str(), erro.c_str());
  // What was not copied waits for a resume; the job says why it stopped.
  const std::string texto = "A cópia de «" + (entrada.midia.apelido.empty() ? entrada.midia.nome : entrada.midia.apelido) +
                            "» parou por uma falha interna (" + erro + "): o que faltou fica para retomar.";
  try {
    andamento.avisar(texto);
    (void)registrar_aviso(*entrada.diario, entrada.trabalho, texto);
  } catch (...) {
  }
}

}  // namespace zelt::motor
