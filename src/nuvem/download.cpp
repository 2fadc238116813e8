#include "nuvem/download.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "comum/json.hpp"
#include "comum/sha256.hpp"
#include "nuvem/baixar.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/md5.hpp"
#include "nuvem/progresso.hpp"
#include "nuvem/ritmo.hpp"
#include "nuvem/texto_local.hpp"

namespace zelt {

namespace {

constexpr std::size_t kPeca = 256 * 1024;
constexpr int kNomesLivresMaximo = 10000;

constexpr const char* kTextoNomeInvalido = "Nome de arquivo ou pasta inválido vindo do Google Drive.";
constexpr const char* kTextoSemNomeFinal = "Não foi possível dar o nome final: ";

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

// A name of one folder level as Drive gave it: something, not "." or "..", without "/" or NUL.
bool componente_valido(const std::string& c) {
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

// The first `n` bytes of `s`, cut back so that no UTF-8 sequence is split.
std::string cortar_utf8(const std::string& s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// `caminho` below `pasta`, as the user reads it from the chosen folder.
std::string relativo(const std::string& pasta, const std::string& caminho) {
  std::string r = caminho.starts_with(pasta) ? caminho.substr(pasta.size()) : caminho;
  while (!r.empty() && r.front() == '/') r.erase(0, 1);
  return r;
}

// How a download's names are made to fit its disk: as they come (ext4 and the like), as FAT and exFAT
// hold them, or that and ASCII only (some FAT drivers refuse any letter outside it).
enum class Regras { livres, fat, fat_ascii };

// `nome` with every character outside ASCII replaced by "_".
std::string so_ascii(const std::string& nome) {
  std::string r;
  for (char c : nome) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) r += c;
    else if (b >= 0xC0) r += '_';  // a character's first byte; the bytes that continue it go
  }
  return r;
}

// Where a download goes: its folder (the chosen one and the folders of `rel`, each a plain name that
// the disk holds, a name taken by a file leading to the first free or folder name "x (2)", "x (3)"…),
// its final name, and whether a name had to be cut to fit, had characters the disk refuses replaced,
// or, for a folder, was taken (numbered).
struct Destino {
  std::string pasta;
  std::string nome;
  bool cortado = false;
  bool trocado = false;
  bool numerado = false;
};

std::optional<Destino> destino_do_download(Es& es, const Transferencia& t, Regras regras) {
  if (t.local.empty() || t.local.front() != '/' || t.local.find('\0') != std::string::npos) return std::nullopt;
  if (!componente_valido(t.nome)) return std::nullopt;
  const std::uint64_t limite = es.limite_de_nome(t.local);
  Destino d;
  // The name as this disk holds it: what it refuses replaced, then cut to fit.
  auto no_disco = [&](const std::string& nome) {
    std::string aceito = nome;
    if (regras != Regras::livres) aceito = nome_local_para_fat(regras == Regras::fat_ascii ? so_ascii(nome) : nome);
    d.trocado = d.trocado || aceito != nome;
    const std::string curto = nome_que_cabe(aceito, limite);
    d.cortado = d.cortado || curto != aceito;
    return curto;
  };
  d.pasta = t.local;
  const std::string pastas = pasta_relativa(t.rel);
  std::size_t i = 0;
  while (i <= pastas.size()) {
    std::size_t fim = pastas.find('/', i);
    if (fim == std::string::npos) fim = pastas.size();
    std::string c = pastas.substr(i, fim - i);
    i = fim + 1;
    if (c.empty()) continue;
    if (!componente_valido(c)) return std::nullopt;
    const std::string curto = no_disco(c);
    std::string pasta = juntar_caminho(d.pasta, curto);
    auto [radical, extensao] = radical_e_extensao(curto);
    for (int n = 2; n <= kNomesLivresMaximo; ++n) {
      auto md = es.metadados(pasta, true);
      if (!md || S_ISDIR(md->st_mode)) break;
      pasta = nome_numerado(d.pasta, radical, extensao, n, limite);
      d.numerado = true;
    }
    d.pasta = std::move(pasta);
  }
  d.nome = no_disco(t.nome);
  return d;
}

// The rules a download's names are tried with, in order, each one only where it changes a name. A disk
// known to be FAT or exFAT starts with FAT's rules; any other starts with the names as they come, and
// falls back to FAT's when it refuses one. ASCII-only names come last, for drivers that refuse any
// letter outside it. The drive listing as the engine last took it names the file system, else the
// folder's own does, unless it is a FUSE mount (which hides the real one): then the listing taken now.
std::vector<Regras> regras_do_destino(MotorNuvem& motor, const Transferencia& t) {
  // The file system of the drive holding the folder; nothing when no drive holds it, '' when its file
  // system was not listed.
  auto sistema_em = [&](const std::vector<RaizDeUnidade>& unidades) -> std::optional<std::string> {
    std::optional<std::string> sistema;
    std::size_t maior = 0;
    for (const RaizDeUnidade& u : unidades) {
      if (montagem_contem(u.montagem, t.local) && u.montagem.size() > maior) {
        maior = u.montagem.size();
        sistema = u.sistema;
      }
    }
    return sistema;
  };
  const auto conhecido = sistema_em(motor.unidades_conhecidas());
  NomesDoSistema nomes = motor.es().nomes_do_sistema(t.local, conhecido.value_or(""));
  if (nomes == NomesDoSistema::desconhecido && conhecido.value_or("").empty())
    nomes = motor.es().nomes_do_sistema(t.local, sistema_em(motor.unidades_atuais()).value_or(""));
  auto muda = [&](auto&& f) { return f(t.rel) != t.rel || f(t.nome) != t.nome; };
  std::vector<Regras> v;
  if (nomes != NomesDoSistema::como_no_fat) v.push_back(Regras::livres);
  if (v.empty() || muda([](const std::string& n) { return nome_local_para_fat(n); })) v.push_back(Regras::fat);
  if (muda([](const std::string& n) { return so_ascii(n); })) v.push_back(Regras::fat_ascii);
  return v;
}

// A name the file system refused (rather than a folder it does not let us write to): on the next
// rules, the names may pass. ENOENT is how some FUSE drivers refuse a name.
bool nome_recusado(const ErroEs& e) {
  return e.numero == EPERM || e.numero == EINVAL || e.numero == EILSEQ || e.numero == ENOENT;
}

// The rule-set's folders that were created for nothing (their names, or the file's, refused), removed
// innermost first; what cannot be removed stays.
void remover_pastas_criadas(Es& es, const std::vector<std::string>& criadas) {
  for (auto it = criadas.rbegin(); it != criadas.rend(); ++it) (void)es.remover_pasta(*it);
}

// What the row says of a name the download could not keep as it came: too long for the disk, with
// characters it refuses, or taken (a numbered name, for the file or one of its folders); with the
// path the file got.
std::string nota_do_nome(const Destino& d, bool numerado, const std::string& onde) {
  std::string porque = d.cortado && d.trocado ? "Nome longo demais e com caracteres que este disco não aceita"
                       : d.cortado             ? "Nome longo demais para este disco"
                       : d.trocado             ? "Nome com caracteres que este disco não aceita"
                                               : "";
  if (numerado) porque += porque.empty() ? "Nome já em uso na pasta" : ", e já em uso na pasta";
  if (porque.empty()) return "";
  return porque + "; salvo como «" + onde + "».";
}

// The version of the Drive file a download's bytes belong to: what Google says of it that changes
// when its content does. Kept in the row as JSON, recorded when the download starts from byte 0.
// `recusado`: the offset from which Google refused (416) to go on with this version.
// `movendo`: recorded just before the final move, what that move is about to name (the folder, the
// name it tries first, the temporary file, the file's size and SHA-256 as written, how it was checked
// and what the row would say of its name), so that a run killed after the move finds the file there
// and ends the download instead of fetching it again.
struct Movendo {
  std::string pasta, nome, temporario, sha256, verificacao, esperado, md5;
  std::uint64_t tamanho = 0;
  bool cortado = false, trocado = false, numerado = false;
};

struct VersaoRemota {
  std::optional<std::uint64_t> tamanho;
  std::optional<std::string> md5, modificado, sha256;
  std::optional<std::uint64_t> recusado;
  std::optional<Movendo> movendo;
};

VersaoRemota versao_de(const Item& i) { return {i.tamanho, i.md5, i.modificado, i.sha256, std::nullopt, std::nullopt}; }

std::string em_texto(const VersaoRemota& v) {
  json j = json::object();
  if (v.tamanho) j["tamanho"] = *v.tamanho;
  if (v.md5) j["md5"] = *v.md5;
  if (v.modificado) j["modificado"] = *v.modificado;
  if (v.sha256) j["sha256"] = *v.sha256;
  if (v.recusado) j["recusado"] = *v.recusado;
  if (const auto& m = v.movendo) {
    j["movendo"] = {{"pasta", m->pasta},         {"nome", m->nome},         {"temporario", m->temporario},
                    {"tamanho", m->tamanho},     {"sha256", m->sha256},     {"verificacao", m->verificacao},
                    {"esperado", m->esperado},   {"md5", m->md5},           {"cortado", m->cortado},
                    {"trocado", m->trocado},     {"numerado", m->numerado}};
  }
  return json_texto(j);
}

// Nothing when none was recorded, or what was recorded cannot be read.
std::optional<VersaoRemota> ler_versao(const std::string& texto) {
  if (texto.empty()) return std::nullopt;
  LeituraJson l = ler_json(texto);
  if (!l || !l.valor.is_object()) return std::nullopt;
  VersaoRemota v;
  auto campo = [&](const char* nome) -> std::optional<std::string> {
    auto it = l.valor.find(nome);
    if (it == l.valor.end()) return std::nullopt;
    return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::optional<std::string>("");
  };
  auto numero = [&](const char* nome, std::optional<std::uint64_t>& n) {
    auto it = l.valor.find(nome);
    if (it == l.valor.end()) return true;
    if (!it->is_number_unsigned()) return false;
    n = it->get<std::uint64_t>();
    return true;
  };
  if (!numero("tamanho", v.tamanho) || !numero("recusado", v.recusado)) return std::nullopt;
  v.md5 = campo("md5");
  v.modificado = campo("modificado");
  v.sha256 = campo("sha256");
  // A record of a final move that cannot be read whole is no record: the run goes on as without one.
  if (auto it = l.valor.find("movendo"); it != l.valor.end() && it->is_object()) {
    const json& o = *it;
    auto texto = [&](const char* k, std::string& d) {
      auto c = o.find(k);
      if (c == o.end() || !c->is_string()) return false;
      d = c->get<std::string>();
      return true;
    };
    auto sim = [&](const char* k, bool& d) {
      auto c = o.find(k);
      if (c == o.end() || !c->is_boolean()) return false;
      d = c->get<bool>();
      return true;
    };
    Movendo m;
    auto t = o.find("tamanho");
    if (texto("pasta", m.pasta) && texto("nome", m.nome) && texto("temporario", m.temporario) &&
        texto("sha256", m.sha256) && texto("verificacao", m.verificacao) && texto("esperado", m.esperado) &&
        texto("md5", m.md5) && sim("cortado", m.cortado) && sim("trocado", m.trocado) && sim("numerado", m.numerado) &&
        t != o.end() && t->is_number_unsigned() && componente_valido(m.nome) && !m.pasta.empty() &&
        m.sha256.size() == 64) {
      m.tamanho = t->get<std::uint64_t>();
      v.movendo = std::move(m);
    }
  }
  return v;
}

// Whether Google's item is still the recorded version: everything recorded is there and equal. A
// checksum Google adds later (it computes the SHA-256 in its own time) changes nothing.
bool mesma_versao(const VersaoRemota& v, const Item& i) {
  return (!v.tamanho || v.tamanho == i.tamanho) && (!v.md5 || v.md5 == i.md5) &&
         (!v.modificado || v.modificado == i.modificado) && (!v.sha256 || v.sha256 == i.sha256);
}

// The row's size, for a download whose size was not known when it was queued.
Status gravar_tamanho(FilaNuvem& fila, std::int64_t id, std::int64_t bytes) {
  return fila.com_conexao([&](sqlite::Conexao& c) -> Status {
    auto q = c.preparar("UPDATE transferencias SET bytes=?2 WHERE id=?1");
    if (!q) return falha(q.erro());
    q->ligar(1, id).ligar(2, bytes);
    return q->executar();
  });
}

}  // namespace

std::string nome_que_cabe(const std::string& nome, std::uint64_t limite) {
  if (nome.size() <= limite) return nome;
  auto [radical, extensao] = radical_e_extensao(nome);
  // An extension longer than half the room is no extension worth keeping.
  if (extensao.size() * 2 > limite) {
    radical = nome;
    extensao.clear();
  }
  return cortar_utf8(radical, static_cast<std::size_t>(limite - extensao.size())) + extensao;
}

std::string arquivo_temporario(const std::string& pasta, const std::string& nome, std::int64_t id,
                               std::uint64_t limite) {
  const std::string sufixo = "." + std::to_string(id) + kSufixoTemporario;
  // The transfer id alone keeps the name unique when the file's name leaves no room for it.
  if (1 + nome.size() + sufixo.size() > limite) return juntar_caminho(pasta, sufixo);
  return juntar_caminho(pasta, "." + nome + sufixo);
}

std::vector<std::string> temporarios_do_download(MotorNuvem& motor, const Transferencia& t) {
  std::vector<std::string> v;
  for (Regras r : {Regras::livres, Regras::fat, Regras::fat_ascii}) {
    auto d = destino_do_download(motor.es(), t, r);
    if (!d) continue;
    std::string nome = arquivo_temporario(d->pasta, d->nome, t.id, motor.es().limite_de_nome(t.local));
    if (std::find(v.begin(), v.end(), nome) == v.end()) v.push_back(std::move(nome));
  }
  return v;
}

std::pair<std::string, std::string> radical_e_extensao(const std::string& nome) {
  auto p = nome.rfind('.');
  if (p == std::string::npos || p == 0) return {nome, ""};
  return {nome.substr(0, p), nome.substr(p)};
}

std::string nome_numerado(const std::string& pasta, const std::string& radical, const std::string& extensao, int n,
                          std::uint64_t limite) {
  const std::string marca = " (" + std::to_string(n) + ")";
  const std::size_t resto = marca.size() + extensao.size();
  const std::string r = resto < limite ? cortar_utf8(radical, static_cast<std::size_t>(limite - resto)) : radical;
  return juntar_caminho(pasta, r + marca + extensao);
}

Resultado<std::string> dar_nome_final(Es& es, const std::string& temporario, const std::string& pasta,
                                      const std::string& nome, std::uint64_t limite) {
  auto [radical, extensao] = radical_e_extensao(nome);
  std::string final = juntar_caminho(pasta, nome);
  // Each name is tried by the move itself, never looked at first: the move alone knows a name held only
  // by the empty reservation of a mover that died, and no look can stand in for it between workers.
  for (int n = 2;; ++n) {
    auto m = es.mover_sem_substituir(temporario, final);
    if (!m) return falha(std::string(kTextoSemNomeFinal) + texto_local(m.erro()));
    if (*m == Movimento::movido) return final;
    if (n > kNomesLivresMaximo) return falha(std::string(kTextoSemNomeFinal) + "nenhum nome livre");
    final = nome_numerado(pasta, radical, extensao, n, limite);
  }
}

namespace {

// The download of one claimed transfer, as the steps it takes. Each step that can end the run
// returns how it ends (nothing: the run goes on).
class DownloadDaTransferencia {
 public:
  DownloadDaTransferencia(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor)
      : motor_(motor), es_(motor.es()), fila_(motor.fila()), t_(t), provedor_(provedor) {}

  Desfecho executar() {
    // 1. Where the file goes: names that would leave the chosen folder are refused before anything is
    //    asked or written.
    if (auto d = escolher_destino()) return *d;
    //    A run killed after its final move left the file at its name: the download is done.
    if (auto d = ja_movido()) return *d;
    // 2. What Google holds now (asked before the disk is touched, so that a failure leaves nothing there).
    if (auto d = consultar_drive()) return *d;
    // 3. The destination folder and the temporary file, every name in them one the disk holds.
    if (auto d = preparar_temporario()) return *d;
    // 4. The part an earlier attempt left, kept only while it belongs to the version Google holds;
    //    a download from byte 0 records that version first.
    if (auto d = retomar_parte()) return *d;
    // 5. The rest of the file, appended and hashed; then on the device.
    if (auto d = receber()) return *d;
    if (auto d = gravar_no_disco()) return *d;
    // 6. Compared with Google's checksum of the version fetched.
    if (auto d = comparar()) return *d;
    // 7. The final name, or a free one; nothing that stands at a name is ever replaced.
    if (auto d = dar_nome()) return *d;
    // 8. The row says how it ended, and what name the file got when it is not its own.
    return concluir();
  }

 private:
  Desfecho definitivo(std::string texto) { return Desfecho::falha(ErroNuvem::definitivo(std::move(texto))); }

  void descartar_temporario() {
    if (auto r = es_.remover(temporario_); !r && r.erro().numero != ENOENT)
      std::fprintf(stderr, "[nuvem] o arquivo temporário não foi apagado: %s\n", texto_da_falha(r.erro()).c_str());
  }

  std::optional<Desfecho> escolher_destino() {
    limite_ = es_.limite_de_nome(t_.local);
    regras_ = regras_do_destino(motor_, t_);
    destino_ = destino_do_download(es_, t_, regras_.front());
    if (!destino_) return definitivo(kTextoNomeInvalido);
    return std::nullopt;
  }

  // The final move recorded by an earlier run, when it happened: the file at the name it tried first or
  // at one of the numbered names after it (the move takes the first free one), with the size and
  // SHA-256 written. Then the download ends as that run would have ended it, its temporary name (still
  // there after a link without its unlink) goes, and nothing is fetched again. Either way the marks
  // that run's move left in the folder go, unless their reservations stand. Nothing when there is no
  // record or no such file.
  std::optional<Desfecho> ja_movido() {
    const auto versao = ler_versao(t_.versao_remota);
    if (!versao || !versao->movendo) return std::nullopt;
    const Movendo& m = *versao->movendo;
    remover_marcas_da_pasta(m.pasta);
    auto [radical, extensao] = radical_e_extensao(m.nome);
    std::string final = juntar_caminho(m.pasta, m.nome);
    for (int n = 2; n <= kNomesLivresMaximo + 1; final = nome_numerado(m.pasta, radical, extensao, n++, limite_)) {
      auto md = es_.metadados(final, false);
      if (!md) break;  // the first free name: the move went no further
      if (!S_ISREG(md->st_mode) || static_cast<std::uint64_t>(md->st_size) != m.tamanho) continue;
      auto r = es_.resumo_sem_cache(final);
      if (!r || r->tamanho != m.tamanho || hex_minusculo(r->digest) != m.sha256) continue;
      if (auto md_t = es_.metadados(m.temporario, false); md_t && S_ISREG(md_t->st_mode)) {
        temporario_ = m.temporario;
        descartar_temporario();
      }
      if (auto s = es_.sincronizar_pasta(m.pasta); !s)
        std::fprintf(stderr, "[nuvem] a pasta do download não foi descarregada: %s\n", texto_da_falha(s.erro()).c_str());
      Destino d;
      d.pasta = m.pasta;
      d.nome = m.nome;
      d.cortado = m.cortado;
      d.trocado = m.trocado;
      d.numerado = m.numerado;
      const bool numerado = m.numerado || final != juntar_caminho(m.pasta, m.nome);
      finalizar({"concluida", m.verificacao, m.sha256, m.esperado, m.md5, "",
                 nota_do_nome(d, numerado, relativo(t_.local, final))});
      return Desfecho::concluida();
    }
    return std::nullopt;
  }

  // The marks that killed moves left in the folder, once their reservations are gone.
  void remover_marcas_da_pasta(const std::string& pasta) {
    auto fd = es_.abrir(pasta, O_RDONLY | O_DIRECTORY, 0);
    if (!fd) return;
    DescritorEs p(es_, *fd);
    if (auto l = es_.listar_pasta_aberta(p.fd())) remover_marcas_abandonadas(es_, p.fd(), l->nomes);
  }

  std::optional<Desfecho> consultar_drive() {
    auto item = provedor_.consultar_item(t_.remoto_id);
    if (!item) return Desfecho::falha(item.erro());
    item_ = std::move(*item);
    return std::nullopt;
  }

  // Each set of rules in turn, the next one when the disk refuses a name made by this one.
  std::optional<Desfecho> preparar_temporario() {
    for (std::size_t i = 0; i < regras_.size(); ++i) {
      const bool ha_outra = i + 1 < regras_.size();
      if (i > 0) destino_ = destino_do_download(es_, t_, regras_[i]);
      if (!destino_) return definitivo(kTextoNomeInvalido);
      auto criadas = es_.criar_pastas(destino_->pasta, 0777);
      if (!criadas) {
        if (ha_outra && nome_recusado(criadas.erro())) continue;
        return definitivo("Não foi possível criar a pasta local: " + texto_local(criadas.erro()));
      }
      temporario_ = arquivo_temporario(destino_->pasta, destino_->nome, t_.id, limite_);
      auto criado = es_.abrir(temporario_, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (!criado) {
        if (ha_outra && nome_recusado(criado.erro())) {
          remover_pastas_criadas(es_, *criadas);
          continue;
        }
        return definitivo("Não foi possível gravar na pasta local: " + texto_local(criado.erro()));
      }
      (void)es_.fechar(*criado);
      break;
    }
    return std::nullopt;
  }

  // A file changed since (another size, MD5, modification time or SHA-256), or a part without a
  // recorded version, is never pieced together with the new one: the download starts again from byte 0.
  // What the queue knew of the file when it was chosen (its size, its SHA-256) must still hold.
  std::optional<Desfecho> retomar_parte() {
    if (auto md = es_.metadados(temporario_, false); md && S_ISREG(md->st_mode)) p_ = static_cast<std::uint64_t>(md->st_size);
    const std::optional<VersaoRemota> gravada = ler_versao(t_.versao_remota);
    versao_ = gravada;
    if (p_ > 0 && (!versao_ || !mesma_versao(*versao_, item_))) {
      std::fprintf(stderr, "[nuvem] o download %lld recomeça do início: o arquivo mudou no Google Drive\n",
                   static_cast<long long>(t_.id));
      descartar_temporario();
      p_ = 0;
    }
    total_ = item_.tamanho;
    if (t_.bytes > 0 && total_ && *total_ != static_cast<std::uint64_t>(t_.bytes)) return mudou_no_drive();
    if (!t_.sha_remoto.empty() && item_.sha256 && *item_.sha256 != t_.sha_remoto) return mudou_no_drive();
    if (!total_ && t_.bytes > 0) total_ = static_cast<std::uint64_t>(t_.bytes);
    // Recorded before any byte of it is written; a refusal to resume this same version is kept.
    if (p_ == 0) {
      versao_ = versao_de(item_);
      if (gravada && gravada->recusado && mesma_versao(*gravada, item_)) versao_->recusado = gravada->recusado;
      gravar_versao();
    }
    // Without a known size nothing can be resumed.
    if (p_ > 0 && (!total_ || p_ > *total_)) {
      descartar_temporario();
      p_ = 0;
    }
    // The part is hashed through a descriptor of its own, read-only and closed before the appending
    // one is opened: a FAT driver refuses to append through a descriptor that was read to its end.
    if (p_ > 0) {
      auto lendo = es_.abrir(temporario_, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
      if (!lendo) return definitivo("Não foi possível gravar na pasta local: " + texto_local(lendo.erro()));
      DescritorEs parte(es_, *lendo);
      auto s = sha256_do_inicio(es_, parte.fd(), p_);
      if (!s) return definitivo(texto_local(s.erro()));
      if (s->lidos != p_) return Desfecho::falha(ErroNuvem::temporario("o arquivo temporário mudou durante a leitura"));
      soma_ = std::move(s->soma);
      (void)parte.fechar();
      retomado_ = true;
    }
    auto aberto = es_.abrir(temporario_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (!aberto) return definitivo("Não foi possível gravar na pasta local: " + texto_local(aberto.erro()));
    arquivo_.emplace(es_, *aberto);
    registrar_se_falhou(gravar_feitos(fila_, t_.id, static_cast<std::int64_t>(p_)), "o progresso");
    progresso_.emplace(fila_, t_.id);
    return std::nullopt;
  }

  Desfecho mudou_no_drive() {
    descartar_temporario();
    return definitivo(kTextoMudouNoDrive);
  }

  void gravar_versao() {
    registrar_se_falhou(gravar_versao_remota(fila_, t_.id, em_texto(*versao_),
                                             total_ ? static_cast<std::int64_t>(*total_) : t_.bytes),
                        "a versão do arquivo");
  }

  // The engine stopping, or a pause or cancel request: how the run ends, if it does. A cancelled
  // download starts anew: its temporary file goes.
  std::optional<Desfecho> atender_pedido() {
    auto d = desfecho_pedido(motor_, t_.id);
    if (d && d->tipo == Desfecho::Tipo::cancelada) {
      (void)arquivo_->fechar();
      descartar_temporario();
    }
    return d;
  }

  std::optional<Desfecho> receber() {
    if (total_ && p_ >= *total_ && *total_ != 0) return std::nullopt;
    // A pause or cancel request, or the engine stopping, ends a read that waits for the network.
    const Interromper interromper = [&] { return motor_.parando() || motor_.ativas().tem_pedido(t_.id); };
    auto fluxo = provedor_.baixar(t_.remoto_id, p_, total_, interromper);
    if (!fluxo) {
      if (auto d = atender_pedido()) return d;
      if (faixa_recusada(fluxo.erro())) return recomecar_do_inicio();
      return Desfecho::falha(fluxo.erro());
    }
    Ritmo ritmo = Ritmo::comecar(motor_);
    std::vector<char> peca(kPeca);
    for (;;) {
      if (auto d = atender_pedido()) return d;
      auto lidos = (*fluxo)->ler(peca.data(), peca.size());
      // Ended by a request: the top of the loop takes it.
      if (!lidos && interromper()) continue;
      if (!lidos) return Desfecho::falha(ErroNuvem::conexao("download interrompido: " + lidos.erro().texto));
      if (*lidos == 0) return std::nullopt;
      if (total_ && p_ + *lidos > *total_) {
        // More than the file holds: nothing of this reply can be trusted. Its part goes, and the
        // queue tries again by itself after its usual wait.
        (void)arquivo_->fechar();
        descartar_temporario();
        return Desfecho::falha(ErroNuvem::temporario(kTextoRespostaMaior));
      }
      if (auto w = es_.escrever(arquivo_->fd(), peca.data(), *lidos); !w)
        return definitivo("Erro ao gravar no disco: " + texto_local(w.erro()));
      soma_.atualizar(reinterpret_cast<const std::uint8_t*>(peca.data()), *lidos);
      p_ += *lidos;
      progresso_->gravar(static_cast<std::int64_t>(p_));
      controlar_ritmo(motor_, ritmo, t_.id, *lidos);
    }
  }

  // Google says the file ends before the part already here: the part goes, and the next attempt
  // starts from byte 0 (a request without a range, which Google cannot refuse this way). The
  // version keeps where Google refused, so that a file Google keeps serving shorter than it says
  // ends the download rather than going round for ever.
  Desfecho recomecar_do_inicio() {
    std::fprintf(stderr, "[nuvem] o download %lld recomeça do início: o Google Drive recusou continuar de %llu\n",
                 static_cast<long long>(t_.id), static_cast<unsigned long long>(p_));
    (void)arquivo_->fechar();
    descartar_temporario();
    progresso_->gravar(0);
    versao_->recusado = p_;
    gravar_versao();
    return Desfecho::falha(ErroNuvem::temporario(kTextoFaixaRecusada));
  }

  std::optional<Desfecho> gravar_no_disco() {
    progresso_->concluir();
    if (auto s = es_.sincronizar(arquivo_->fd()); !s) return definitivo(texto_local(s.erro()));
    if (auto f = arquivo_->fechar(); !f) return definitivo(texto_local(f.erro()));
    if (total_ && p_ != *total_) {
      // Short again after Google refused to resume this version: what it serves is shorter than it
      // says, and coming back for it would go round for ever.
      if (versao_->recusado) {
        descartar_temporario();
        return definitivo(texto_drive_entrega_menos(p_, *total_));
      }
      return Desfecho::falha(ErroNuvem::temporario("download incompleto (" + std::to_string(p_) + " de " +
                                                   std::to_string(*total_) + " bytes); continua de onde parou"));
    }
    if (!total_) registrar_se_falhou(gravar_tamanho(fila_, t_.id, static_cast<std::int64_t>(p_)), "o tamanho");
    return std::nullopt;
  }

  // Google's SHA-256 (the one recorded or the queue's, or asked again when neither is known and the
  // file is still that version), else its MD5, read back from the file only then. A file that
  // differs goes, and the row says so.
  std::optional<Desfecho> comparar() {
    sha_local_ = hex_minusculo(soma_.finalizar());
    // A resumed file is read back: a driver may lose what was appended after the file was reopened,
    // and the hash of the bytes received would not see it. Then it starts again from byte 0.
    if (retomado_) {
      auto r = es_.resumo_sem_cache(temporario_);
      if (!r) return definitivo(texto_local(r.erro()));
      if (r->tamanho != p_ || hex_minusculo(r->digest) != sha_local_) {
        std::fprintf(stderr, "[nuvem] o download %lld retomado não ficou no disco como foi recebido\n",
                     static_cast<long long>(t_.id));
        descartar_temporario();
        return Desfecho::falha(ErroNuvem::temporario(kTextoRetomadoDiferente));
      }
    }
    esperado_ = versao_->sha256.value_or(t_.sha_remoto);
    std::string md5 = versao_->md5.value_or("");
    if (esperado_.empty()) {
      if (auto de_novo = provedor_.consultar_item(t_.remoto_id); de_novo && mesma_versao(*versao_, *de_novo)) {
        esperado_ = de_novo->sha256.value_or("");
        if (md5.empty()) md5 = de_novo->md5.value_or("");
      }
    }
    const char* diferente = nullptr;
    if (!esperado_.empty()) {
      verificacao_ = "verificado";
      if (esperado_ != sha_local_) diferente = kTextoBaixadoDiferente;
    } else if (!md5.empty()) {
      auto m = md5_do_arquivo(es_, temporario_);
      if (!m) return definitivo(texto_local(m.erro()));
      verificacao_ = "verificado";
      md5_comparado_ = md5;
      if (*m != md5) diferente = kTextoBaixadoDiferenteMd5;
    }
    if (diferente == nullptr) return std::nullopt;
    descartar_temporario();
    finalizar({"erro", "divergente", sha_local_, esperado_, md5_comparado_, "", diferente});
    return Desfecho::concluida();
  }

  std::optional<Desfecho> dar_nome() {
    // Recorded before the move, so that a run killed right after it finds the file there.
    versao_->movendo = Movendo{destino_->pasta, destino_->nome,   temporario_,       sha_local_,
                               verificacao_,    esperado_,        md5_comparado_,    p_,
                               destino_->cortado, destino_->trocado, destino_->numerado};
    if (auto s = gravar_versao_remota(fila_, t_.id, em_texto(*versao_), static_cast<std::int64_t>(p_)); !s)
      return Desfecho::falha(ErroNuvem::temporario("a fila não gravou o nome final: " + s.erro()));
    auto final = dar_nome_final(es_, temporario_, destino_->pasta, destino_->nome, limite_);
    if (!final) return definitivo(final.erro());
    final_ = std::move(*final);
    if (auto s = es_.sincronizar_pasta(destino_->pasta); !s)
      std::fprintf(stderr, "[nuvem] a pasta do download não foi descarregada: %s\n", texto_da_falha(s.erro()).c_str());
    return std::nullopt;
  }

  Desfecho concluir() {
    const bool numerado = destino_->numerado || final_ != juntar_caminho(destino_->pasta, destino_->nome);
    finalizar({"concluida", verificacao_, sha_local_, esperado_, md5_comparado_, "",
               nota_do_nome(*destino_, numerado, relativo(t_.local, final_))});
    return Desfecho::concluida();
  }

  void finalizar(const Finalizacao& f) {
    registrar_se_falhou(finalizar_transferencia(fila_, t_.id, f, motor_.agora()), "o fim do download");
  }

  MotorNuvem& motor_;
  Es& es_;
  FilaNuvem& fila_;
  const Transferencia& t_;
  ProvedorNuvem& provedor_;

  std::uint64_t limite_ = 255;  // the longest name the destination's file system holds
  std::vector<Regras> regras_;
  std::optional<Destino> destino_;
  Item item_;                      // what Google said of the file at the start
  std::string temporario_;
  std::optional<VersaoRemota> versao_;  // the version the temporary file's bytes belong to
  std::optional<std::uint64_t> total_;  // the file's size, when Google or the queue knows it
  std::uint64_t p_ = 0;                 // bytes in the temporary file
  bool retomado_ = false;               // the run went on from a part an earlier one left
  std::optional<DescritorEs> arquivo_;
  Sha256 soma_;
  std::optional<ProgressoEmSegundoPlano> progresso_;
  std::string sha_local_, esperado_, md5_comparado_;
  std::string verificacao_ = "sem_verificacao";
  std::string final_;
};

}  // namespace

Desfecho executar_download(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor) {
  return DownloadDaTransferencia(motor, t, provedor).executar();
}

}  // namespace zelt
