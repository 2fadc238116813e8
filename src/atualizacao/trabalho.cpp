#include "atualizacao/trabalho.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "atualizacao/instalacao.hpp"

namespace zelt {

namespace {

constexpr const char* kTravaAntiga = "trava";  // the lock file inside a folder of the earlier layout
constexpr std::size_t kMaximoDaMarca = 256;
constexpr const char* kNaoComum = "não é um arquivo comum deste usuário";
constexpr const char* kPastaAlheia = "não é uma pasta só deste usuário";

ErroEs erro_proprio(const char* texto) { return ErroEs{0, texto}; }

std::string nome_aleatorio(const std::string& prefixo) {
  unsigned char b[6];
  if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    unsigned long long v = static_cast<unsigned long long>(t.tv_nsec) ^ (static_cast<unsigned long long>(::getpid()) << 20);
    std::memcpy(b, &v, sizeof b);
  }
  static const char* hex = "0123456789abcdef";
  std::string r = prefixo;
  for (unsigned char c : b) {
    r += hex[c >> 4];
    r += hex[c & 15];
  }
  return r;
}

// The mark's whole content, when it is small.
std::optional<std::string> ler_marca(Es& es, int fd) {
  std::string r(kMaximoDaMarca + 1, '\0');
  std::size_t n = 0;
  while (n < r.size()) {
    auto l = es.ler(fd, r.data() + n, r.size() - n);
    if (!l) return std::nullopt;
    if (*l == 0) break;
    n += *l;
  }
  if (n > kMaximoDaMarca) return std::nullopt;
  r.resize(n);
  return r;
}

// Takes the lock of the open file, trying again until `prazo`; false when it stays held.
bool travar_ate(Es& es, int fd, std::chrono::steady_clock::time_point prazo) {
  for (;;) {
    auto t = es.travar_aberto(fd, false);
    if (t) return true;
    if (t.erro().numero != EWOULDBLOCK && t.erro().numero != EAGAIN && t.erro().numero != EINTR) return false;
    if (std::chrono::steady_clock::now() >= prazo) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool eh_minha(const struct stat& st) { return st.st_uid == ::geteuid(); }

// Whether the folder `nome` (not followed when a link) holds a plan.
bool tem_plano(Es& es, int base, const std::string& nome) {
  auto fd = es.abrir_em(base, nome, O_RDONLY | O_DIRECTORY, 0);
  if (!fd) return false;
  PastaAberta w(es, *fd);
  return es.metadados_em(w.fd(), kPlanoDaTroca).ok();
}

// Whether any working folder among `nomes` of the open folder holds a plan.
bool algum_plano(Es& es, int base, const std::vector<std::string>& nomes, const std::string& prefixo) {
  for (const auto& n : nomes)
    if (n.starts_with(prefixo) && !n.ends_with(kSufixoDaMarca) && tem_plano(es, base, n)) return true;
  return false;
}

// Undoes the replacement the folder `nome` of the program folder holds a plan of, if any. False when
// it could not be undone (the reason added to `limpeza`): the folder then stays, for the next start.
bool desfazer_se_cortada(Es& es, int raiz, int trabalho, const std::string& onde, Limpeza& limpeza) {
  auto plano = es.metadados_em(trabalho, kPlanoDaTroca);
  if (!plano && plano.erro().numero == ENOENT) return true;
  if (auto d = desfazer_substituicao(es, raiz, trabalho, onde); !d) {
    std::fprintf(stderr, "[atualizacao] a instalação interrompida não pôde ser desfeita ainda: %s\n", d.erro().c_str());
    limpeza.presas.push_back(d.erro());
    return false;
  }
  std::fprintf(stderr, "[atualizacao] uma instalação interrompida foi desfeita: a versão anterior continua\n");
  ++limpeza.desfeitas;
  return true;
}

// A mark whose installation was ended before it took its name: removed when it is a plain file of
// this user that no one holds, and either whole (it names its folder) or empty for long enough that
// no installation is still about to write it.
void remover_marca_incompleta(Es& es, int base, const std::string& nome) {
  auto fd = abrir_arquivo_comum(es, base, nome, O_RDONLY);
  if (!fd) return;
  DescritorEs marca(es, *fd);
  auto st = es.metadados_do_aberto(marca.fd());
  if (!st) return;
  const std::string pasta = nome.substr(0, nome.size() - std::strlen(kSufixoDaMarca) - 4);
  auto conteudo = ler_marca(es, marca.fd());
  if (!conteudo) return;
  if (conteudo->empty()) {
    if (::time(nullptr) - st->st_mtim.tv_sec < 60) return;
  } else if (*conteudo != pasta) {
    return;
  }
  if (!es.travar_aberto(marca.fd(), false)) return;
  (void)es.remover_em(base, nome);
}

}  // namespace

PastaAberta& PastaAberta::operator=(PastaAberta&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) (void)es_->fechar(fd_);
    es_ = o.es_;
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

PastaAberta::~PastaAberta() {
  if (fd_ >= 0) (void)es_->fechar(fd_);
}

ResultadoEs<int> abrir_arquivo_comum(Es& es, int pasta, const std::string& nome, int flags, bool deste_usuario) {
  auto antes = es.metadados_em(pasta, nome);
  if (!antes) return falha_es(antes.erro());
  if (S_ISLNK(antes->st_mode)) return falha_es(ELOOP);
  auto comum = [deste_usuario](const struct stat& st) { return S_ISREG(st.st_mode) && (!deste_usuario || eh_minha(st)); };
  if (!comum(*antes)) return falha_es(erro_proprio(kNaoComum));
  // Without waiting: a FIFO or a device put under the name since it was looked at opens at once.
  auto fd = es.abrir_em(pasta, nome, flags | O_NONBLOCK | O_NOCTTY, 0);
  if (!fd) return fd;
  auto desistir = [&](ErroEs e) {
    (void)es.fechar(*fd);
    return falha_es(std::move(e));
  };
  auto st = es.metadados_do_aberto(*fd);
  if (!st) return desistir(st.erro());
  if (!comum(*st) || st->st_dev != antes->st_dev || st->st_ino != antes->st_ino) return desistir(erro_proprio(kNaoComum));
  // The seam has no flag change; a plain file's descriptor simply goes back to blocking.
  const int modo = ::fcntl(*fd, F_GETFL);
  if (modo < 0 || ::fcntl(*fd, F_SETFL, modo & ~O_NONBLOCK) != 0) return desistir(erro_do_sistema(errno));
  return *fd;
}

ResultadoEs<PastaAberta> abrir_pasta_propria(Es& es, int pai, const std::string& nome, bool criar) {
  if (criar)
    if (auto c = es.criar_pasta_em(pai, nome, 0700); !c && c.erro().numero != EEXIST) return falha_es(c.erro());
  auto fd = es.abrir_em(pai, nome, O_RDONLY | O_DIRECTORY, 0);
  if (!fd) {
    if (fd.erro().numero == ELOOP || fd.erro().numero == ENOTDIR) return falha_es(erro_proprio(kPastaAlheia));
    return falha_es(fd.erro());
  }
  PastaAberta p(es, *fd);
  auto st = es.metadados_do_aberto(p.fd());
  if (!st) return falha_es(st.erro());
  if (!eh_minha(*st)) return falha_es(erro_proprio(kPastaAlheia));
  if ((st->st_mode & 077) != 0 && ::fchmod(p.fd(), 0700) != 0) return falha_es(errno);
  return p;
}

ResultadoEs<TravaDaPasta> TravaDaPasta::tomar(Es& es, int raiz, std::chrono::steady_clock::time_point prazo) {
  auto propria = abrir_sem_links(es, raiz, "");
  if (!propria) return falha_es(propria.erro());
  const int pasta = propria->fd();
  for (int corridas = 0;;) {
    ResultadoEs<int> fd = abrir_arquivo_comum(es, pasta, kTravaDaPasta, O_RDWR);
    if (!fd && fd.erro().numero == ENOENT) fd = es.abrir_em(pasta, kTravaDaPasta, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!fd) {
      // Made or removed by another between the look and the open: looked at again.
      const int e = fd.erro().numero;
      if ((e == ENOENT || e == EEXIST) && ++corridas < 100) continue;
      return falha_es(fd.erro());
    }
    if (auto t = es.travar_aberto(*fd, false); !t) {
      (void)es.fechar(*fd);
      const int e = t.erro().numero;
      if ((e != EWOULDBLOCK && e != EAGAIN && e != EINTR) || std::chrono::steady_clock::now() >= prazo)
        return falha_es(t.erro());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // The holder before may have removed the file between this open and this lock: a lock on a
    // file no one else will open again holds nothing.
    auto nome = es.metadados_em(pasta, kTravaDaPasta);
    auto aberto = es.metadados_do_aberto(*fd);
    if (nome && aberto && nome->st_dev == aberto->st_dev && nome->st_ino == aberto->st_ino)
      return TravaDaPasta(es, std::move(*propria), *fd);
    (void)es.fechar(*fd);
    if (++corridas >= 100) return falha_es(EAGAIN);
  }
}

TravaDaPasta::~TravaDaPasta() {
  if (fd_ < 0) return;
  // Removed while still held, so that whoever opened it meanwhile sees it gone and makes another.
  (void)es_->remover_em(raiz_.fd(), kTravaDaPasta);
  (void)es_->fechar(fd_);
}

ResultadoEs<PastaAberta> abrir_raiz(Es& es, const std::string& pasta) {
  auto fd = es.abrir(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (!fd) return falha_es(fd.erro());
  return PastaAberta(es, *fd);
}

ResultadoEs<PastaAberta> abrir_sem_links(Es& es, int raiz, std::string_view relativo) {
  PastaAberta atual;
  std::size_t ini = 0;
  while (ini < relativo.size()) {
    std::size_t fim = relativo.find('/', ini);
    if (fim == std::string_view::npos) fim = relativo.size();
    std::string parte(relativo.substr(ini, fim - ini));
    ini = fim + 1;
    if (parte.empty()) continue;
    auto proximo = es.abrir_em(atual.fd() >= 0 ? atual.fd() : raiz, parte, O_RDONLY | O_DIRECTORY, 0);
    if (!proximo) return falha_es(proximo.erro());
    atual = PastaAberta(es, *proximo);
  }
  if (atual.fd() < 0) {  // the root itself, as a descriptor of its own
    auto fd = es.abrir_em(raiz, ".", O_RDONLY | O_DIRECTORY, 0);
    if (!fd) return falha_es(fd.erro());
    atual = PastaAberta(es, *fd);
  }
  return atual;
}

std::string texto_do_caminho_recusado(const std::string& onde, const ErroEs& erro) {
  if (erro.numero == ELOOP || erro.numero == ENOTDIR)
    return "o caminho " + onde + " passa por um link ou por algo que não é pasta";
  return onde + ": " + texto_da_falha(erro);
}

bool remover_arvore_em(Es& es, int pasta, const std::string& nome) {
  struct Nivel {
    static bool remover(Es& es, int pasta, const std::string& nome, int profundidade) {
      if (profundidade > 64) return false;
      for (int rodada = 0; rodada < 3; ++rodada) {
        auto r = es.remover_pasta_em(pasta, nome);
        if (r || r.erro().numero == ENOENT) return true;
        if (r.erro().numero == ENOTDIR) return es.remover_em(pasta, nome).ok();  // a file or a link: itself
        if (r.erro().numero != ENOTEMPTY && r.erro().numero != EEXIST) return false;
        auto fd = es.abrir_em(pasta, nome, O_RDONLY | O_DIRECTORY, 0);
        if (!fd) return false;  // a link put in its place meanwhile: not followed
        PastaAberta dentro(es, *fd);
        auto l = es.listar_pasta_aberta(dentro.fd());
        if (!l) return false;
        for (const auto& n : l->nomes) {
          auto st = es.metadados_em(dentro.fd(), n);
          if (!st) continue;
          if (S_ISDIR(st->st_mode)) (void)remover(es, dentro.fd(), n, profundidade + 1);
          else (void)es.remover_em(dentro.fd(), n);
        }
      }
      return false;
    }
  };
  return Nivel::remover(es, pasta, nome, 0);
}

Resultado<PastaDeTrabalho> PastaDeTrabalho::criar(Es& es, int base_aberta, const std::string& pasta,
                                                  const std::string& prefixo, int& erro) {
  auto base = abrir_sem_links(es, base_aberta, "");
  if (!base) {
    erro = base.erro().numero;
    return falha(pasta + ": " + texto_da_falha(base.erro()));
  }
  const std::string nome = nome_aleatorio(prefixo);
  const std::string marca = nome + kSufixoDaMarca;
  const std::string temporaria = marca + ".tmp";
  auto falhou = [&](const ErroEs& e) {
    erro = e.numero;
    return falha(pasta + "/" + nome + ": " + texto_da_falha(e));
  };
  // The mark is locked before it takes its name, so no cleanup ever finds it free while this lives.
  auto fd = es.abrir_em(base->fd(), temporaria, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (!fd) return falhou(fd.erro());
  auto desistir = [&](const ErroEs& e) {
    (void)es.remover_em(base->fd(), temporaria);
    (void)es.remover_em(base->fd(), marca);
    (void)es.fechar(*fd);
    return falhou(e);
  };
  if (auto t = es.travar_aberto(*fd, false); !t) return desistir(t.erro());
  if (auto w = es.escrever(*fd, nome.data(), nome.size()); !w) return desistir(w.erro());
  if (auto s = es.sincronizar(*fd); !s) return desistir(s.erro());
  if (auto r = es.renomear_em(base->fd(), temporaria, marca); !r) return desistir(r.erro());
  if (auto s = es.sincronizar_pasta_aberta(base->fd()); !s) return desistir(s.erro());
  if (auto c = es.criar_pasta_em(base->fd(), nome, 0700); !c) return desistir(c.erro());
  auto aberta = es.abrir_em(base->fd(), nome, O_RDONLY | O_DIRECTORY, 0);
  if (!aberta) {
    (void)es.remover_pasta_em(base->fd(), nome);
    return desistir(aberta.erro());
  }
  PastaAberta p(es, *aberta);
  return PastaDeTrabalho(es, std::move(*base), std::move(p), nome, pasta + "/" + nome, *fd);
}

PastaDeTrabalho::PastaDeTrabalho(Es& es, PastaAberta base, PastaAberta pasta, std::string nome, std::string caminho,
                                 int trava)
    : es_(&es), base_(std::move(base)), pasta_(std::move(pasta)), nome_(std::move(nome)),
      caminho_(std::move(caminho)), trava_(trava) {}

PastaDeTrabalho::PastaDeTrabalho(PastaDeTrabalho&& o) noexcept
    : es_(o.es_), base_(std::move(o.base_)), pasta_(std::move(o.pasta_)), nome_(std::move(o.nome_)),
      caminho_(std::move(o.caminho_)), trava_(std::exchange(o.trava_, -1)), manter_(o.manter_) {}

PastaDeTrabalho::~PastaDeTrabalho() {
  if (trava_ < 0) return;
  pasta_ = PastaAberta();
  // The mark goes only after the folder: a mark without its folder is harmless, a folder without
  // its mark would never be removed.
  if (!manter_ && remover_arvore_em(*es_, base_.fd(), nome_)) {
    (void)es_->remover_em(base_.fd(), nome_ + kSufixoDaMarca);
    (void)es_->sincronizar_pasta_aberta(base_.fd());
  }
  (void)es_->fechar(trava_);
}

namespace {

// The marked working folders named `prefixo`… among the entries `nomes` of the open folder `base`:
// removed when the program made them and no living installation holds them, an interrupted
// replacement undone first when `no_programa`. A living installation's folder is waited for until
// `prazo` only while it moves files (its plan is there), the moment a start must not run past.
void limpar_marcadas(Es& es, int base, const std::string& pasta, const std::set<std::string>& nomes,
                     const std::string& prefixo, bool no_programa, std::chrono::steady_clock::time_point prazo,
                     Limpeza& limpeza) {
  const std::string sufixo = kSufixoDaMarca;
  for (const auto& nome_da_marca : nomes) {
    if (!nome_da_marca.starts_with(prefixo)) continue;
    if (nome_da_marca.ends_with(sufixo + ".tmp")) {
      remover_marca_incompleta(es, base, nome_da_marca);
      continue;
    }
    if (!nome_da_marca.ends_with(sufixo)) continue;
    const std::string nome = nome_da_marca.substr(0, nome_da_marca.size() - sufixo.size());
    if (nome.size() <= prefixo.size()) continue;
    // The mark: a plain file of this user that names its folder.
    auto fd = abrir_arquivo_comum(es, base, nome_da_marca, O_RDONLY);
    if (!fd) continue;
    DescritorEs marca(es, *fd);
    if (ler_marca(es, marca.fd()) != nome) continue;
    if (!es.travar_aberto(marca.fd(), false) &&
        (!no_programa || !tem_plano(es, base, nome) || !travar_ate(es, marca.fd(), prazo)))
      continue;
    auto w = es.metadados_em(base, nome);
    if (!w && w.erro().numero != ENOENT) continue;
    if (w && (!S_ISDIR(w->st_mode) || !eh_minha(*w))) continue;  // something else took the name: left
    if (w) {
      if (no_programa) {
        auto aberta = es.abrir_em(base, nome, O_RDONLY | O_DIRECTORY, 0);
        if (!aberta) continue;
        PastaAberta t(es, *aberta);
        if (!desfazer_se_cortada(es, base, t.fd(), pasta + "/" + nome, limpeza)) continue;
      }
      if (!remover_arvore_em(es, base, nome)) continue;
    }
    (void)es.remover_em(base, nome_da_marca);
    (void)es.sincronizar_pasta_aberta(base);
  }
}

// The folders of the earlier layout in the program folder (no mark; their lock file "trava" inside).
// Only one whose plan reads is shown to be the program's: it is undone, then what the program made in
// it (novo/, antigos/, the plan's temporary file, the lock file) goes, and the folder too when that
// leaves it empty. Any other folder of the same name stays as it is.
void limpar_camada_anterior(Es& es, int base, const std::string& pasta, const std::set<std::string>& nomes,
                            std::chrono::steady_clock::time_point prazo, Limpeza& limpeza) {
  const std::string sufixo = kSufixoDaMarca;
  for (const auto& nome : nomes) {
    if (!nome.starts_with(kPrefixoDesempacotamento) || nome.ends_with(sufixo) || nome.ends_with(sufixo + ".tmp") ||
        nomes.count(nome + sufixo))
      continue;
    auto w = es.metadados_em(base, nome);
    if (!w || !S_ISDIR(w->st_mode) || !eh_minha(*w)) continue;
    auto aberta = es.abrir_em(base, nome, O_RDONLY | O_DIRECTORY, 0);
    if (!aberta) continue;
    PastaAberta t(es, *aberta);
    auto fd = abrir_arquivo_comum(es, t.fd(), kTravaAntiga, O_RDWR);
    if (!fd) continue;
    DescritorEs trava(es, *fd);
    if (!plano_legivel(es, t.fd())) continue;
    if (!es.travar_aberto(trava.fd(), false) && !travar_ate(es, trava.fd(), prazo)) continue;
    if (!desfazer_se_cortada(es, base, t.fd(), pasta + "/" + nome, limpeza)) continue;
    for (const char* feita : {"novo", "antigos"}) (void)remover_arvore_em(es, t.fd(), feita);
    for (const std::string& feito : {std::string(kPlanoDaTroca) + ".tmp", std::string(kTravaAntiga)})
      (void)es.remover_em(t.fd(), feito);
    t = PastaAberta();
    (void)es.remover_pasta_em(base, nome);
    (void)es.sincronizar_pasta_aberta(base);
  }
}

std::set<std::string> entradas(Es& es, int pasta) {
  auto l = es.listar_pasta_aberta(pasta);
  if (!l) return {};
  return std::set<std::string>(l->nomes.begin(), l->nomes.end());
}

Limpeza limpar_programa(Es& es, int raiz, const std::string& pasta, std::chrono::steady_clock::time_point prazo) {
  Limpeza limpeza;
  const auto nomes = entradas(es, raiz);
  limpar_marcadas(es, raiz, pasta, nomes, kPrefixoDesempacotamento, true, prazo, limpeza);
  limpar_camada_anterior(es, raiz, pasta, nomes, prazo, limpeza);
  return limpeza;
}

bool ocupada(const ErroEs& e) { return e.numero == EWOULDBLOCK || e.numero == EAGAIN || e.numero == EINTR; }

}  // namespace

Limpeza limpar_pastas_de_trabalho(Es& es, const std::string& pasta, const std::string& prefixo) {
  Limpeza limpeza;
  auto base = abrir_raiz(es, pasta);
  if (!base) return limpeza;
  limpar_marcadas(es, base->fd(), pasta, entradas(es, base->fd()), prefixo, false, std::chrono::steady_clock::now(),
                  limpeza);
  return limpeza;
}

Limpeza limpar_pasta_do_programa(Es& es, const std::string& pasta, std::chrono::milliseconds espera) {
  const auto agora = std::chrono::steady_clock::now();
  const auto prazo = agora + espera;
  auto raiz = abrir_raiz(es, pasta);
  if (!raiz) return {};
  auto l = es.listar_pasta_aberta(raiz->fd());
  if (!l) return {};
  // The working folders, their marks and the folder's lock file all begin so.
  constexpr std::string_view comum = ".zelt-atualizacao";
  if (std::none_of(l->nomes.begin(), l->nomes.end(), [&](const std::string& n) { return n.starts_with(comum); }))
    return {};
  auto tomar = [&]() -> ResultadoEs<TravaDaPasta> {
    auto t = TravaDaPasta::tomar(es, raiz->fd(), agora);
    if (!t && ocupada(t.erro()) && algum_plano(es, raiz->fd(), l->nomes, kPrefixoDesempacotamento))
      return TravaDaPasta::tomar(es, raiz->fd(), prazo);
    return t;
  };
  auto trava = tomar();
  if (!trava) {
    // Held by another installation: the folder is its to settle.
    if (ocupada(trava.erro())) return {};
    // A folder this user cannot write, or a lock file that is not this user's: settled without the
    // lock, each working folder still under its own mark's lock.
    std::fprintf(stderr, "[atualizacao] a trava da pasta do programa %s não pôde ser tomada: %s\n", pasta.c_str(),
                 texto_da_falha(trava.erro()).c_str());
  }
  return limpar_programa(es, raiz->fd(), pasta, prazo);
}

Limpeza limpar_pasta_do_programa_travada(Es& es, int raiz, const std::string& pasta) {
  return limpar_programa(es, raiz, pasta, std::chrono::steady_clock::now());
}

}  // namespace zelt
