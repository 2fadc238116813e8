/*
 * Checks whether each chosen backup destination can take a backup of the selected sources, and
 * builds for each one a list of findings (key, level, text, details) plus a state taken from the
 * worst level. conferir_destinos first adds up the space needed per drive, then calls
 * conferir_destino for each destination, which runs ordered steps: connection, folder, drive,
 * source-disk clash, write test, space, file-system limits, and project and media folders; the
 * first three return at once on a block. The write test runs on a detached thread through
 * TestesDeGravacao, whose shared state keeps recent results per folder and marks drives under
 * test, so concurrent checks of one drive wait instead of testing twice. All file access goes
 * through the Es object of AmbienteConferencia, and several steps call an optional hook of that
 * environment in place of the Es call.
 */
#include "motor/conferencia.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "comum/bytes.hpp"
#include "comum/json.hpp"
#include "motor/manifestos.hpp"
#include "motor/finalizacao.hpp"
#include "motor/nomes.hpp"
#include "unidades/pasta_na_unidade.hpp"
#include "unidades/operacoes.hpp"

namespace zelt::motor {

namespace fs = std::filesystem;

// Maps a level to the word used in findings; the return after the switch covers a value outside
// the four enumerators.
const char* texto_do_nivel(Nivel n) {
  switch (n) {
    case Nivel::ok: return "ok";
    case Nivel::pendente: return "pendente";
    case Nivel::aviso: return "aviso";
    case Nivel::bloqueio: return "bloqueio";
  }
  return "ok";
}

namespace {

// A volume without a name is shown as UNIDADE_SEM_NOME in every example line.
std::string nome_ou_padrao(const std::string& nome) { return nome.empty() ? UNIDADE_SEM_NOME : nome; }

// Only the bytes 'a' to 'z' change, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string maiusculas_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Used on file-system type names before comparing them, so "NFS" and "nfs" both match in de_rede.
std::string minusculas_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every caller relies on the environment holding an Es; the pointer is dereferenced without a
// check.
Es& es_de(const AmbienteConferencia& amb) { return *amb.es; }

// Copies the Es result into an optional, dropping the error; callers only tell "read" from "not
// read".
std::optional<EspacoLivre> espaco_livre(Es& es, const std::string& pasta) {
  auto e = es.espaco_livre(pasta);
  if (!e) return std::nullopt;
  return *e;
}

// --- write test ---

std::optional<std::string> gravar_e_apagar(Es& es, const std::string& pasta) {
  // The file name joins the process id and the wall-clock nanoseconds, so two tests rarely pick
  // one name; a negative clock value is clamped to 0.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (ns < 0) ns = 0;
  std::string arquivo = (fs::path(pasta) / (".raruziv-teste-" + std::to_string(::getpid()) + "-" + std::to_string(ns))).string();
  // O_EXCL makes creation fail on an existing name rather than reuse and later delete someone
  // else's file.
  auto fd = es.abrir(arquivo, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) return "não foi possível criar um arquivo de teste (" + texto_da_falha(fd.erro()) + ")";
  // A failed write or sync is held back so the file is still closed and removed before the failure
  // is reported.
  std::optional<ErroEs> erro_gravacao;
  if (auto w = es.escrever(*fd, "raruziv", 7); !w)
    erro_gravacao = w.erro();
  else if (auto s = es.sincronizar(*fd); !s)
    erro_gravacao = s.erro();
  (void)es.fechar(*fd);
  // Removal after a failed write is attempted, but its result is ignored; the write error is the
  // one reported.
  if (erro_gravacao) {
    (void)es.remover(arquivo);
    return "criou o arquivo de teste, mas a gravação falhou (" + texto_da_falha(*erro_gravacao) + ")";
  }
  if (auto r = es.remover(arquivo); !r)
    return "gravou, mas não conseguiu apagar o arquivo de teste " + arquivo + " (" + texto_da_falha(r.erro()) + ")";
  // Checked without following links: a name still present after a removal that reported success
  // counts as a failure.
  if (es.metadados(arquivo, false)) return "o arquivo de teste " + arquivo + " continua lá";
  // Success means the folder took a new file, wrote and synced seven bytes, and let it be deleted.
  return std::nullopt;
}

// Of `nomes`, those the file system of `pasta` refused to create (EPERM, EINVAL, EILSEQ, ENAMETOOLONG):
// each is made as a folder inside a hidden test folder, which is removed again with all it got.
// Nothing when the test folder cannot be made.
std::set<std::string> nomes_recusados_no_teste(Es& es, const std::string& pasta, const std::vector<std::string>& nomes) {
  std::set<std::string> recusados;
  // No names means no test folder is made at all.
  if (nomes.empty()) return recusados;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string teste =
      (fs::path(pasta) / (".raruziv-teste-" + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns))).string();
  // When the test folder cannot be made, the empty set says "nothing refused", not "everything
  // refused".
  if (!es.criar_pastas(teste, 0700)) return recusados;
  // Each name is created relative to the open test folder; if it cannot be opened, nothing is
  // tried, but the test folder is still removed below.
  auto fd = es.abrir(teste, O_RDONLY | O_DIRECTORY, 0);
  if (fd) {
    DescritorEs aberta(es, *fd);
    // The set drops duplicate names; names that fail nome_de_componente_valido are skipped and so
    // never reported as refused here.
    for (const auto& nome : std::set<std::string>(nomes.begin(), nomes.end())) {
      if (!nome_de_componente_valido(nome)) continue;
      auto r = es.criar_pasta_em(aberta.fd(), nome, 0700);
      // A created folder is removed at once; an error that recusa_o_nome does not classify as a
      // refusal (for example a full disk) leaves the name out of the result.
      if (r)
        (void)es.remover_pasta((fs::path(teste) / nome).string());
      else if (recusa_o_nome(r.erro()))
        recusados.insert(nome);
    }
  }
  (void)es.remover_pasta(teste);
  return recusados;
}

// Builds the block text for a project or media folder name the drive refused; the name is passed
// through texto_exibivel first.
std::string texto_da_pasta_recusada(const std::string& pasta, const char* o_que_fazer) {
  return "Este disco não aceita «" + texto_exibivel(pasta) +
         "» como nome de pasta (o sistema de arquivos dele recusou criá-la num teste). " + o_que_fazer +
         " ou use um destino formatado em ext4, por exemplo.";
}

std::string texto_do_limite(const AmbienteConferencia& amb) {
  // duration_cast truncates, so a limit of 2500 ms is shown as "2 s".
  auto s = std::chrono::duration_cast<std::chrono::seconds>(amb.limite_do_teste).count();
  return "o teste de gravação não terminou em " + std::to_string(s) + " s";
}

std::chrono::steady_clock::time_point agora(const AmbienteConferencia& amb) {
  // Cached write-test ages are measured with the environment's clock, not the system one.
  return amb.relogio->agora_monotonico();
}

// --- findings ---

void adicionar(ConferenciaDestino& c, const char* chave, Nivel n, std::string texto, std::vector<std::string> detalhe = {}) {
  // Findings keep insertion order, which is the order of the steps in conferir_destino.
  c.itens.push_back(ItemConferencia{chave, n, std::move(texto), std::move(detalhe)});
}

// A pending finding outranks a warning: a destination that still waits for sources is not ready.
std::string estado_pelos_itens(const ConferenciaDestino& c) {
  // An empty list gives "pronto"; one aviso plus one pendente gives "incompleto".
  auto tem = [&](Nivel n) { return std::any_of(c.itens.begin(), c.itens.end(), [n](const auto& i) { return i.nivel == n; }); };
  if (tem(Nivel::bloqueio)) return "bloqueado";
  if (tem(Nivel::pendente)) return "incompleto";
  if (tem(Nivel::aviso)) return "avisos";
  return "pronto";
}

bool de_rede(const std::string& fs) {
  // Compared against the lowercased type, so the callers must pass it lowercased.
  for (const char* s : {"smbfs", "afpfs", "nfs", "webdav", "cifs", "smb3", "nfs4", "davfs"})
    if (fs == s) return true;
  return false;
}

void conferir_sistema(ConferenciaDestino& c, const Unidade& u, const std::vector<OrigemConferida>& origens,
                      const std::optional<PlanoDePastas>& plano, DobraDeNomes dobra,
                      const std::set<std::string>& recusados, const AmbienteConferencia& amb) {
  // The only file-system checks that need no sources are the network warning below.
  const std::string fs_min = minusculas_ascii(u.sistema_arquivos);
  // The item count before these checks tells at the end whether any finding was added here.
  const std::size_t antes = c.itens.size();
  if (!origens.empty()) {
    std::uint64_t grandes = 0, proibidos = 0, pares = 0, maior_nome = 0, maior_nome_bytes = 0, maior_caminho = 0;
    for (const auto& o : origens) {
      grandes += o.leitura.arquivos_grandes;
      proibidos += o.leitura.nomes_proibidos;
      // Only pairs counted for the fold this disk uses matter; a source without an entry for it
      // adds nothing.
      if (auto it = o.leitura.pares.find(dobra); it != o.leitura.pares.end()) pares += it->second.pares;
      maior_nome = std::max(maior_nome, o.leitura.maior_nome);
      maior_nome_bytes = std::max(maior_nome_bytes, o.leitura.maior_nome_bytes);
      maior_caminho = std::max(maior_caminho, o.leitura.maior_caminho);
    }
    // The limit flag comes from the drive; the examples list every large file each source
    // recorded, prefixed by its volume.
    if (u.limite_arquivo && grandes > 0) {
      std::vector<std::string> ex;
      for (const auto& o : origens)
        for (const auto& [rel, tam] : o.leitura.exemplos_grandes)
          ex.push_back(nome_ou_padrao(o.unidade.nome_volume) + " · " + rel + " (" + texto_de_bytes(tam) + ")");
      adicionar(c, "sistema", Nivel::bloqueio,
                maiusculas_ascii(u.sistema_arquivos) + ": não aceita arquivos acima de 4 GB, e " + std::to_string(grandes) +
                    " arquivo(s) das origens passam disso.",
                std::move(ex));
    }
    // The forbidden-name count only blocks on file systems nomes_restritos accepts.
    if (nomes_restritos(fs_min) && proibidos > 0) {
      std::vector<std::string> ex;
      for (const auto& o : origens)
        for (const auto& rel : o.leitura.exemplos_nomes) ex.push_back(nome_ou_padrao(o.unidade.nome_volume) + " · " + rel);
      adicionar(c, "sistema", Nivel::bloqueio,
                u.sistema_arquivos + ": " + std::to_string(proibidos) +
                    " nome(s) de arquivo das origens têm caracteres que este disco não aceita (\\ / : * ? \" < > |"
                    ", espaço ou ponto no fim).",
                std::move(ex));
    }
    // Any pair of names that differ only by case under this fold would land on one file, so it
    // blocks.
    if (pares > 0) {
      std::vector<std::string> ex;
      for (const auto& o : origens)
        if (auto it = o.leitura.pares.find(dobra); it != o.leitura.pares.end())
          for (const auto& par : it->second.exemplos) ex.push_back(nome_ou_padrao(o.unidade.nome_volume) + " · " + par);
      adicionar(c, "sistema", Nivel::bloqueio,
                "Este disco não distingue maiúsculas de minúsculas, e " + std::to_string(pares) +
                    " par(es) de nomes das origens só diferem nisso.",
                std::move(ex));
    }
    // Names the drive refused in the test, beyond what its rules say.
    std::vector<std::string> ex;
    // Only names the live test actually refused are listed; a name found in several sources
    // appears once per source.
    for (const auto& o : origens)
      for (const auto& [nome, rel] : o.leitura.nomes_fora_do_ascii)
        if (recusados.count(nome)) ex.push_back(nome_ou_padrao(o.unidade.nome_volume) + " · " + rel);
    if (const std::size_t n = ex.size(); n > 0)
      adicionar(c, "sistema", Nivel::bloqueio,
                std::to_string(n) +
                    " nome(s) das origens não são aceitos por este disco (o sistema de arquivos dele recusou criá-los "
                    "num teste). Use um destino formatado em ext4, por exemplo.",
                std::move(ex));
    // FAT-like file systems count a name's UTF-16 units; the others its bytes, up to their own limit.
    if (maior_nome > 255) {
      // Above 255 characters blocks on every file system; otherwise only non-restricted file
      // systems are checked against their own byte limit, from the hook when set, else from Es.
      adicionar(c, "sistema", Nivel::bloqueio,
                "Há nomes de arquivo com " + std::to_string(maior_nome) + " caracteres; o limite é 255.");
    } else if (!nomes_restritos(fs_min)) {
      const std::uint64_t limite = amb.limite_de_nome ? amb.limite_de_nome(c.caminho) : es_de(amb).limite_de_nome(c.caminho);
      if (maior_nome_bytes > limite)
        adicionar(c, "sistema", Nivel::bloqueio,
                  "Há nomes de arquivo com " + std::to_string(maior_nome_bytes) + " bytes; o limite deste disco é " +
                      std::to_string(limite) + " bytes.");
    }
    // The length estimate adds the destination path, two separators, the project folder, the
    // longest media folder plus a separator (80 when there is no plan), and the longest relative
    // path: 40 + 2 + 20 + 16 + 950 = 1028, above 1000, gives a warning.
    std::uint64_t estimativa = c.caminho.size() + 2;
    if (plano) {
      std::size_t maior_pasta = 0;
      for (const auto& m : plano->midias) maior_pasta = std::max(maior_pasta, m.pasta.size());
      estimativa += plano->pasta_projeto.size() + (plano->midias.empty() ? 0 : maior_pasta + 1);
    } else {
      estimativa += 80;
    }
    estimativa += maior_caminho;
    if (estimativa > 1000)
      adicionar(c, "sistema", Nivel::aviso,
                "Alguns caminhos completos ficarão com cerca de " + std::to_string(estimativa) +
                    " caracteres (o Linux aceita até 4096). Prefira uma pasta-pai mais curta.");
  }
  // A network file system is only a warning and is reported even without sources.
  const bool rede = de_rede(fs_min);
  if (rede) adicionar(c, "sistema", Nivel::aviso, "Unidade de rede: a cópia é mais lenta e depende da conexão.");
  // The "no limits" line appears only when sources exist, the drive is not on a network, and no
  // check above added a finding.
  if (!rede && !origens.empty() && c.itens.size() == antes)
    adicionar(c, "sistema", Nivel::ok,
              (u.sistema_arquivos.empty() ? std::string("Sistema de arquivos") : u.sistema_arquivos) +
                  ": sem limites para estes arquivos");
}

enum class Tipo { nenhum, arquivo, pasta, outro };

// Follows links; any type other than regular file and folder (device, socket, pipe) is "outro".
Tipo tipo_de(Es& es, const fs::path& p) {
  auto st = es.metadados(p.string(), true);
  if (!st) return Tipo::nenhum;
  if (S_ISREG(st->st_mode)) return Tipo::arquivo;
  if (S_ISDIR(st->st_mode)) return Tipo::pasta;
  return Tipo::outro;
}

// The entries of a folder (without "." and ".."), or nothing when it cannot be listed.
std::optional<std::vector<std::string>> listar(Es& es, const fs::path& p) {
  // Only the names are kept; the reason a listing failed is dropped.
  auto l = es.listar_pasta(p.string());
  if (!l) return std::nullopt;
  return std::move(l->nomes);
}

// The `origem_id` of the first manifest of the project folder that speaks of this media folder.
std::optional<std::string> origem_nos_manifestos(Es& es, const fs::path& projeto, const std::string& pasta) {
  auto dir = projeto / PASTA_DE_MANIFESTOS;
  auto nomes = listar(es, dir);
  if (!nomes) return std::nullopt;
  // Sorting makes "first" mean first by name, whatever order the listing returned.
  std::sort(nomes->begin(), nomes->end());
  for (const auto& n : *nomes) {
    if (fs::path(n).extension() != ".json") continue;
    auto conteudo = ler_arquivo(es, (dir / n).string());
    if (!conteudo) continue;
    // Parsing with exceptions off turns malformed content into a discarded value, which is skipped
    // like an unreadable file.
    auto j = json::parse(conteudo->begin(), conteudo->end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    auto pm = j.find("pasta_da_midia");
    auto oi = j.find("origem_id");
    // The media folder name must match exactly; a manifest without a string origem_id is passed
    // over and the search goes on.
    if (pm == j.end() || !pm->is_string() || pm->get<std::string>() != pasta) continue;
    if (oi == j.end() || !oi->is_string()) continue;
    return oi->get<std::string>();
  }
  return std::nullopt;
}

// Whether the name is a symbolic link (the copy never creates anything through one).
bool eh_atalho(Es& es, const fs::path& p) {
  // Not following the link is what lets S_ISLNK see it.
  auto st = es.metadados(p.string(), false);
  return st && S_ISLNK(st->st_mode);
}

std::string texto_do_atalho(const std::string& pasta) {
  // The folder name is placed in the text as given, without texto_exibivel.
  return "A pasta «" + pasta + "» no destino é um atalho para outro lugar; escolha outra pasta.";
}

// The names a backup of `origens` with `plano` would create in the destination folder `caminho` and
// that its drive may refuse: the project's and media folders not there yet (any of them: a driver may
// refuse a plain name too, one too long for instance), and the sources' own names beyond ASCII.
std::vector<std::string> nomes_a_testar(Es& es, const std::string& caminho, const std::vector<OrigemConferida>& origens,
                                        const std::optional<PlanoDePastas>& plano) {
  std::vector<std::string> v;
  if (plano) {
    const fs::path projeto = fs::path(caminho) / plano->pasta_projeto;
    // When the project folder is absent, every media folder will be new and all are tested without
    // looking; when it exists, only absent media folders are tested.
    const bool projeto_existe = tipo_de(es, projeto) != Tipo::nenhum;
    if (!projeto_existe) v.push_back(plano->pasta_projeto);
    for (const auto& m : plano->midias)
      if (!projeto_existe || tipo_de(es, projeto / m.pasta) == Tipo::nenhum)
        v.push_back(m.pasta);
  }
  // Source names beyond ASCII may repeat across sources; nomes_recusados_no_teste drops the
  // repeats.
  for (const auto& o : origens)
    for (const auto& [nome, rel] : o.leitura.nomes_fora_do_ascii) v.push_back(nome);
  return v;
}

void conferir_pastas(ConferenciaDestino& c, const PlanoDePastas& plano, DobraDeNomes dobra,
                     const std::set<std::string>& recusados, const AmbienteConferencia& amb) {
  Es& es = es_de(amb);
  const fs::path projeto = fs::path(c.caminho) / plano.pasta_projeto;
  // A link at the project's name blocks and ends the folder checks, since nothing behind it is
  // inspected.
  if (eh_atalho(es, projeto)) {
    adicionar(c, "projeto", Nivel::bloqueio, texto_do_atalho(plano.pasta_projeto));
    return;  // what lies behind the link is not the project's folder
  }
  // The default branch takes an absent name and also any entry that is neither file nor folder.
  switch (tipo_de(es, projeto)) {
    case Tipo::arquivo:
      adicionar(c, "projeto", Nivel::bloqueio, "Já existe um ARQUIVO chamado «" + plano.pasta_projeto + "» nesta pasta.");
      break;
    case Tipo::pasta:
      adicionar(c, "projeto", Nivel::aviso,
                "A pasta «" + plano.pasta_projeto + "» já existe: o backup entra nela, sem sobrescrever nada.");
      break;
    default:
      if (recusados.count(plano.pasta_projeto))
        adicionar(c, "projeto", Nivel::bloqueio, texto_da_pasta_recusada(plano.pasta_projeto, "Mude o nome do projeto"));
      else
        adicionar(c, "projeto", Nivel::ok, "Pasta «" + plano.pasta_projeto + "» será criada quando a cópia começar");
  }
  // Two media folders this disk would take for one: both spellings are named.
  std::map<std::string, std::string> vistas;  // folded name → the first medium's folder name
  for (const auto& m : plano.midias) {
    // try_emplace keeps the first spelling under the folded key, so "Cartao" then "cartao" under
    // case folding names both in one block.
    auto [primeira, nova] = vistas.try_emplace(caminho_dobrado(m.pasta, dobra), m.pasta);
    if (!nova) {
      adicionar(c, "colisao", Nivel::bloqueio,
                primeira->second == m.pasta
                    ? "Duas mídias selecionadas têm o nome «" + m.pasta + "». Dê um nome diferente a cada uma."
                    : "Duas mídias selecionadas têm os nomes «" + primeira->second + "» e «" + m.pasta +
                          "», que este disco toma por um só. Dê um nome diferente a cada uma.");
      continue;
    }
    // Each media folder is checked only once its folded name is new; a repeat has already been
    // reported as a collision.
    const fs::path pasta = projeto / m.pasta;
    if (eh_atalho(es, pasta)) {
      adicionar(c, "colisao", Nivel::bloqueio, texto_do_atalho(m.pasta));
      continue;
    }
    // A listing that fails means a file, an absent name, or a folder that cannot be read; only the
    // first two get a finding, the absent one only if the drive refused its name.
    auto entradas = listar(es, pasta);
    if (!entradas) {
      const Tipo t = tipo_de(es, pasta);
      if (t == Tipo::arquivo)
        adicionar(c, "colisao", Nivel::bloqueio, "Já existe um ARQUIVO chamado «" + m.pasta + "» na pasta do projeto.");
      else if (t == Tipo::nenhum && recusados.count(m.pasta))
        adicionar(c, "colisao", Nivel::bloqueio, texto_da_pasta_recusada(m.pasta, "Dê outro nome a esta mídia"));
      continue;
    }
    // An empty existing media folder is taken as it is, with no finding.
    if (entradas->empty()) continue;
    auto origem = origem_nos_manifestos(es, projeto, m.pasta);
    // A manifest naming the folder decides; without one the hook decides, and without the hook the
    // folder counts as another medium's and blocks.
    bool mesma = origem ? *origem == m.origem_id
                        : amb.pasta_da_mesma_midia && amb.pasta_da_mesma_midia(m.origem_id, pasta.string());
    if (mesma)
      adicionar(c, "colisao", Nivel::aviso,
                "A pasta «" + m.pasta + "» já tem uma cópia desta mesma mídia: o backup completa o que faltar, sem "
                "sobrescrever nada.");
    else
      adicionar(c, "colisao", Nivel::bloqueio,
                "Já existe uma pasta «" + m.pasta + "» com o conteúdo de outra mídia neste projeto. Dê outro nome a "
                "esta mídia.",
                {pasta.string()});
  }
}

}  // namespace

// Held through a shared_ptr so a detached test thread keeps it alive after the object or the check
// that started it is gone.
struct TestesDeGravacao::Estado {
  struct Entrada {
    // When the result was stored, by the environment's clock; used to judge its age.
    std::chrono::steady_clock::time_point fim;
    std::optional<std::string> erro;
  };
  // One test's thread and the check that started it.
  struct Teste {
    bool fim = false;          // the thread ended
    bool abandonado = false;   // the check stopped waiting for it
    // The test's failure text, or nothing when the write test passed.
    std::optional<std::string> erro;
  };

  // Guards every field below and every Teste reached from them.
  std::mutex m;
  std::condition_variable cv;  // a test ended or a result was stored
  std::map<std::string, Entrada> resultados;  // by folder path
  std::set<std::string> em_curso;             // drives whose test's thread has not ended
};

// Each instance has its own state, so cached results and busy marks are shared only by checks that
// use the same instance.
TestesDeGravacao::TestesDeGravacao() : estado_(std::make_shared<Estado>()) {}
TestesDeGravacao::~TestesDeGravacao() = default;

TesteDeGravacao TestesDeGravacao::testar(const std::string& pasta, const std::string& unidade_id, bool forcar,
                                         const AmbienteConferencia& amb) {
  const std::shared_ptr<Estado> e = estado_;
  // An empty drive id falls back to the folder path, so the busy mark is then per folder.
  const std::string unidade = unidade_id.empty() ? pasta : unidade_id;
  std::unique_lock<std::mutex> trava(e->m);
  // A cached result is reused unless forced and only while its age in whole seconds is at most
  // VALIDADE_DO_TESTE_S; truncation makes 10.9 s count as 10.
  auto reaproveitavel = [&]() -> const Estado::Entrada* {
    if (forcar) return nullptr;
    auto it = e->resultados.find(pasta);
    if (it == e->resultados.end()) return nullptr;
    auto idade = std::chrono::duration_cast<std::chrono::seconds>(agora(amb) - it->second.fim).count();
    return idade <= VALIDADE_DO_TESTE_S ? &it->second : nullptr;
  };

  // Another check's test of this drive is running: wait for it (the mutex is released meanwhile), then
  // take its result or test anew.
  const auto prazo = std::chrono::steady_clock::now() + amb.limite_do_teste;
  bool avisado = false;
  for (;;) {
    if (const Estado::Entrada* r = reaproveitavel()) return TesteDeGravacao{r->erro, true};
    if (!e->em_curso.count(unidade)) break;
    // The hook is called once, with the mutex released so it may block; the loop then checks the
    // cache and the mark again, since either may have changed.
    if (!avisado && amb.ao_esperar_teste) {
      avisado = true;
      trava.unlock();
      amb.ao_esperar_teste(pasta);
      trava.lock();
      continue;
    }
    // A timeout here returns a failure that is neither stored nor marked as reused.
    if (!e->cv.wait_until(trava, prazo, [&] { return !e->em_curso.count(unidade) || reaproveitavel() != nullptr; }))
      return TesteDeGravacao{texto_do_limite(amb), false};
  }

  // The test runs on a thread of its own and is waited for at most `limite_do_teste`; one that does
  // not end in time is left to finish alone, counts as failed, and keeps its drive marked until then.
  e->em_curso.insert(unidade);
  auto t = std::make_shared<Estado::Teste>();
  try {
    // The thread captures the shared state, its own flags and copies of the hook and Es, and never
    // touches amb after this call returns.
    std::thread([e, t, unidade, pasta, antes = amb.antes_do_teste, es = amb.es] {
      std::optional<std::string> erro;
      try {
        if (antes) antes(pasta);
        erro = gravar_e_apagar(*es, pasta);
      } catch (const std::exception& ex) {
        erro = std::string("não foi possível criar um arquivo de teste (") + ex.what() + ")";
      } catch (...) {
        erro = "não foi possível criar um arquivo de teste (erro inesperado)";
      }
      std::lock_guard<std::mutex> l(e->m);
      t->fim = true;
      t->erro = std::move(erro);
      // If the check stopped waiting, it has already returned, so only the thread can clear the
      // mark; otherwise the waiting check clears it.
      if (t->abandonado) e->em_curso.erase(unidade);
      e->cv.notify_all();
    }).detach();
  } catch (const std::exception& ex) {
    e->em_curso.erase(unidade);
    e->cv.notify_all();
    return TesteDeGravacao{std::string("não foi possível criar um arquivo de teste (") + ex.what() + ")", false};
  }
  std::optional<std::string> erro;
  // The mutex is released during the wait, which lets the thread take it to record its end.
  if (e->cv.wait_for(trava, amb.limite_do_teste, [&] { return t->fim; })) {
    erro = t->erro;
    e->em_curso.erase(unidade);
  } else {
    // The mark stays until the thread ends; the timeout counts as a failure.
    t->abandonado = true;
    erro = texto_do_limite(amb);
  }
  // Timeouts are stored too, so within the validity period a later unforced check reuses the
  // failure.
  e->resultados[pasta] = Estado::Entrada{agora(amb), erro};
  // Wakes checks waiting on this drive so they can take this result.
  e->cv.notify_all();
  return TesteDeGravacao{erro, false};
}

TesteDeGravacao testar_gravacao(const std::string& pasta, const std::string& unidade_id, bool forcar,
                                const AmbienteConferencia& amb) {
  // The environment must hold a TestesDeGravacao; callers sharing it share its cache.
  return amb.testes->testar(pasta, unidade_id, forcar, amb);
}

namespace {

// The path without "." and ".." steps and without a trailing separator, so that two spellings of one
// folder compare equal.
fs::path normalizado(const std::string& p) {
  fs::path n = fs::path(p).lexically_normal();
  // "/a/b/" normalizes to a path with an empty filename and is cut to "/a/b"; the root "/" is kept
  // as it is.
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

}  // namespace

bool pasta_de_trabalho_da_midia(Diario& diario, const std::string& origem_id, const std::string& pasta_da_midia) {
  // A journal read failure is logged to stderr and treated as "not a working folder".
  auto r = destinos_da_midia(diario, origem_id);
  if (!r) {
    std::fprintf(stderr, "[backup] pasta da mídia %s: %s\n", origem_id.c_str(), r.erro().c_str());
    return false;
  }
  const fs::path alvo = normalizado(pasta_da_midia);
  for (const auto& m : r.valor())
    if (normalizado(pasta_da_midia_no_destino(m.pasta_destino, m.midia)) == alvo) return true;
  return false;
}

std::uint64_t necessidade(const std::vector<OrigemConferida>& origens, std::uint64_t bloco) {
  std::uint64_t n = 0;
  // Each file and folder is charged one block, at least 512 bytes, for its allocation.
  const std::uint64_t por_item = std::max<std::uint64_t>(bloco, 512);
  for (const auto& o : origens) n += o.leitura.bytes + por_item * (o.leitura.arquivos + o.leitura.pastas);
  // 10,000,000,000 bytes plus 1100 entries at 4096 is 10,004,505,600; one percent is 100,045,056,
  // and the larger of that and MARGEM_MINIMA is added.
  return n + std::max<std::uint64_t>(MARGEM_MINIMA, n / 100);
}

ConferenciaDestino conferir_destino(const DestinoBackup& destino, const std::vector<Unidade>& unidades,
                                    const std::vector<OrigemConferida>& origens,
                                    const std::optional<PlanoDePastas>& plano, bool forcar,
                                    std::optional<std::uint64_t> total_do_disco, const AmbienteConferencia& amb) {
  ConferenciaDestino c;
  c.destino_id = destino.id;
  c.unidade_id = destino.unidade_id;
  c.caminho = destino.caminho;

  // 1. connection
  const Unidade* unidade = nullptr;
  // Only a connected drive with the destination's id counts; a disconnected one gives
  // "indisponivel" with that single finding.
  for (const auto& u : unidades)
    if (u.conectada && u.id == destino.unidade_id) {
      unidade = &u;
      break;
    }
  if (unidade == nullptr) {
    adicionar(c, "conexao", Nivel::bloqueio, "Unidade desconectada — destino indisponível. Reconecte o disco.");
    c.estado = "indisponivel";
    return c;
  }
  adicionar(c, "conexao", Nivel::ok, "Unidade conectada");

  // 2. folder (a link is followed: one whose target is gone leaves no folder)
  Es& es = es_de(amb);
  // Follows links, so a link whose target is gone reads as a missing folder.
  if (!es.metadados(destino.caminho, true)) {
    adicionar(c, "pasta", Nivel::bloqueio, "A pasta escolhida não existe mais. Escolha outra.", {destino.caminho});
    c.estado = "bloqueado";
    return c;
  }
  // Anything that is not a listable folder is reported as a permission problem.
  if (tipo_de(es, destino.caminho) != Tipo::pasta || !listar(es, destino.caminho)) {
    adicionar(c, "pasta", Nivel::bloqueio, "A pasta existe, mas o app não consegue abri-la (permissão).",
              {destino.caminho});
    c.estado = "bloqueado";
    return c;
  }
  adicionar(c, "pasta", Nivel::ok, "Pasta acessível");

  // 3. the folder's drive
  const Unidade* da_pasta = unidade_com_a_pasta(es, destino.caminho, unidades);
  if (da_pasta == nullptr || da_pasta->id != destino.unidade_id) {
    adicionar(c, "unidade", Nivel::bloqueio, "A pasta não está mais na unidade escolhida. Escolha a pasta de novo.");
    c.estado = "bloqueado";
    return c;
  }

  // 4. a destination on a source disk
  for (const auto& o : origens)
    if (o.unidade.id == destino.unidade_id) {
      // Blocks but does not return, so the remaining findings are still listed.
      adicionar(c, "origem", Nivel::bloqueio,
                "Este disco também é uma mídia de origem («" + nome_ou_padrao(o.unidade.nome_volume) +
                    "»). O destino precisa ser outro disco.");
      break;
    }

  // 5. write test, with the drive marked busy for its duration
  std::set<std::string> recusados;
  {
    // fim ends the busy mark; without the ocupar hook the environment must hold an operations
    // registry.
    std::function<void()> fim;
    if (amb.ocupar) {
      fim = amb.ocupar(unidade->id);
    } else {
      OperacoesEmUnidades* operacoes = amb.operacoes;
      const std::uint64_t token = operacoes->registrar(unidade->id, TipoOperacao::TesteDeGravacao, DESCRICAO_TESTE);
      fim = [operacoes, token] { operacoes->encerrar(token); };
    }
    TesteDeGravacao t;
    // On an exception the busy mark is ended before rethrowing, so the drive is not left marked
    // busy.
    try {
      t = testar_gravacao(destino.caminho, unidade->id, forcar, amb);
      // The names this backup would create there that the drive may refuse, tried on a folder that can
      // be written.
      if (!t.erro) recusados = nomes_recusados_no_teste(es, destino.caminho, nomes_a_testar(es, c.caminho, origens, plano));
    } catch (...) {
      if (fim) fim();
      throw;
    }
    // The mark ends before any finding is added, whatever the test's result.
    if (fim) fim();
    if (!t.erro)
      adicionar(c, "escrita", Nivel::ok,
                t.reaproveitado ? "Gravação testada há pouco" : "Gravação testada (arquivo temporário criado e apagado)");
    else
      adicionar(c, "escrita", Nivel::bloqueio, "O app não consegue gravar nesta pasta.", {*t.erro});
  }

  // 6. space
  auto espaco = amb.espaco_livre ? amb.espaco_livre(destino.caminho) : espaco_livre(es, destino.caminho);
  // Free space is recorded even when there are no sources to compare it with.
  if (espaco) c.livre = espaco->livre;
  if (origens.empty()) {
    adicionar(c, "espaco", Nivel::pendente, "Selecione as mídias de origem para conferir o espaço.");
  } else if (!espaco) {
    adicionar(c, "espaco", Nivel::bloqueio, "Não foi possível ler o espaço livre desta unidade.");
  } else {
    const std::uint64_t need = necessidade(origens, espaco->bloco);
    c.necessario = need;
    // total_do_disco sums every destination on this drive; two destinations needing 60 GB each on
    // a disk with 100 GB free fail with the "somados" text.
    c.necessario_no_disco = total_do_disco ? std::max(need, *total_do_disco) : need;
    const std::uint64_t livre = espaco->livre;
    if (livre < c.necessario_no_disco) {
      std::string texto = c.necessario_no_disco == need ? "Não cabe: precisa de " + texto_de_bytes(c.necessario_no_disco) +
                                                              " (com margem) e há "
                                                        : "Não cabe: os destinos neste disco somados precisam de " +
                                                              texto_de_bytes(c.necessario_no_disco) + " e há ";
      // This difference cannot wrap, because this branch runs only when livre is below the need.
      texto += texto_de_bytes(livre) + " livres (faltam " + texto_de_bytes(c.necessario_no_disco - livre) + ").";
      adicionar(c, "espaco", Nivel::bloqueio, std::move(texto), {"Os arquivos nunca são divididos entre destinos."});
    } else {
      adicionar(c, "espaco", Nivel::ok,
                "Cabe: precisa de " + texto_de_bytes(c.necessario_no_disco) + " (com margem), há " + texto_de_bytes(livre) +
                    " livres");
      const std::uint64_t sobra = livre - c.necessario_no_disco;
      // The warning fires when the space left is under 5% of capacity, so under 50 GB on a 1 TB
      // disk.
      if (sobra < unidade->capacidade / 20)
        adicionar(c, "espaco", Nivel::aviso, "Depois da cópia o disco ficará quase cheio (" + texto_de_bytes(sobra) + " livres).");
    }
  }

  // 7. file system, and the names it takes for one
  const DobraDeNomes dobra = amb.dobra_de_nomes ? amb.dobra_de_nomes(c.caminho, unidade->sistema_arquivos)
                                                : es.dobra_de_nomes(c.caminho, unidade->sistema_arquivos);
  // The fold, from the hook or from Es, decides which media folder names and source names collide
  // on this disk.
  conferir_sistema(c, *unidade, origens, plano, dobra, recusados, amb);

  // 8. project and media folders
  if (plano) conferir_pastas(c, *plano, dobra, recusados, amb);

  // Computed last, so it reflects every finding added in the steps above.
  c.estado = estado_pelos_itens(c);
  return c;
}

ResultadoConferencia conferir_destinos(const std::vector<DestinoBackup>& destinos,
                                       const std::vector<Unidade>& unidades,
                                       const std::vector<OrigemConferida>& origens,
                                       const std::optional<PlanoDePastas>& plano, bool forcar,
                                       const AmbienteConferencia& amb) {
  // Destinations whose free space cannot be read add nothing to their drive's total, so each one's
  // own need still applies.
  std::map<std::string, std::uint64_t> totais;
  if (!origens.empty()) {
    for (const auto& d : destinos) {
      auto e = amb.espaco_livre ? amb.espaco_livre(d.caminho) : espaco_livre(es_de(amb), d.caminho);
      if (e) totais[d.unidade_id] += necessidade(origens, e->bloco);
    }
  }
  ResultadoConferencia r;
  for (const auto& d : destinos) {
    std::optional<std::uint64_t> total;
    if (auto it = totais.find(d.unidade_id); it != totais.end()) total = it->second;
    // Each destination is checked in order; with the same Es and forcar unset, a second
    // destination in the same folder may reuse the first one's write test.
    r.destinos.push_back(conferir_destino(d, unidades, origens, plano, forcar, total, amb));
  }
  // The place of the locks is the computer's: when it is refused, no destination can take the backup.
  if (amb.pasta_de_travas && !destinos.empty())
    if (Status s = amb.pasta_de_travas(); !s)
      for (auto& c : r.destinos)
        if (c.estado != "indisponivel") {
          // Added to every destination except unavailable ones, and their state is recomputed from
          // all findings.
          adicionar(c, "travas", Nivel::bloqueio, s.erro());
          c.estado = estado_pelos_itens(c);
        }
  if (destinos.empty()) {
    r.resumo = "Escolha ao menos um destino.";
  } else if (origens.empty()) {
    r.resumo = "Selecione as mídias de origem para validar o espaço.";
  } else {
    // Anything other than "pronto" or "avisos" keeps the backup from starting; pendente findings
    // only arise without sources, so here this count equals the blocked count below.
    std::size_t bloqueados = 0;
    for (const auto& c : r.destinos)
      if (c.estado != "pronto" && c.estado != "avisos") ++bloqueados;
    if (bloqueados == 0) {
      r.resumo = std::to_string(r.destinos.size()) + " destino(s) prontos para receber a cópia completa.";
      r.pronto = true;
    } else {
      std::size_t n = 0;
      for (const auto& c : r.destinos)
        if (c.estado == "bloqueado" || c.estado == "indisponivel") ++n;
      r.resumo = std::to_string(n) + " destino(s) com bloqueio. Resolva antes de copiar.";
    }
  }
  return r;
}

}  // namespace zelt::motor
