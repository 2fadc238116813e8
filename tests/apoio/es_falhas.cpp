/*
 * Wraps another Es so tests can make chosen calls fail with an errno, log every call and corrupt
 * files after a move. Most wrapped operations first call registrar with a path; descriptor paths
 * come from the fds_ map that abrir, abrir_em and travar fill. registrar logs the call and, when a
 * matching rule reaches its hit, returns that rule's error number, and a nonzero number fails the
 * call before the base sees it. ler and fechar reach the base first and fail afterwards. With
 * sem_mover_exclusivo_ the no-replace renames and links are refused as FAT/exFAT FUSE drivers
 * would; one mutex guards the shared lists, while hooks and rule callbacks run outside it.
 */
#include "apoio/es_falhas.hpp"

#include <stdexcept>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace zelt {

namespace {

// As the FUSE drivers of FAT and exFAT answer a no-replace rename or a link (`recusa`: EINVAL, EPERM):
// the kernel looks both names up first, so a missing source is ENOENT and a target that anything has
// is EEXIST; only then is the driver asked, and refuses. `de` and `para`: the lookups of both names.
StatusEs como_sem_mover_exclusivo(const ResultadoEs<struct stat>& de, const ResultadoEs<struct stat>& para,
                                  int recusa) {
  // A failed source lookup passes its own error through, as the kernel's lookup would: a source
  // failing with ENOENT gives ENOENT whatever the target is.
  if (!de) return falha_es(de.erro());
  // A successful target lookup means something already holds that name, so EEXIST wins over the
  // driver's refusal.
  if (para) return falha_es(EEXIST);
  // Any target lookup error other than ENOENT is passed through; only a target that is truly free
  // reaches the refusal.
  if (para.erro().numero != ENOENT) return falha_es(para.erro());
  return falha_es(recusa);
}

}  // namespace

// Names each OpEs; "?" answers a value outside the listed cases.
const char* nome_da_op(OpEs op) {
  switch (op) {
    case OpEs::abrir: return "abrir";
    case OpEs::ler: return "ler";
    case OpEs::escrever: return "escrever";
    case OpEs::sincronizar: return "sincronizar";
    case OpEs::definir_mtime: return "definir_mtime";
    case OpEs::fechar: return "fechar";
    case OpEs::mover: return "mover";
    case OpEs::renomear: return "renomear";
    case OpEs::remover: return "remover";
    case OpEs::criar_pastas: return "criar_pastas";
    case OpEs::sincronizar_pasta: return "sincronizar_pasta";
    case OpEs::metadados: return "metadados";
    case OpEs::metadados_do_aberto: return "metadados_do_aberto";
    case OpEs::resumo: return "resumo";
    case OpEs::sondar: return "sondar";
    case OpEs::remover_pasta: return "remover_pasta";
    case OpEs::caminho_real: return "caminho_real";
    case OpEs::listar: return "listar";
    case OpEs::espaco: return "espaco";
    case OpEs::limite_de_nome: return "limite_de_nome";
    case OpEs::dobra_de_nomes: return "dobra_de_nomes";
    case OpEs::travar: return "travar";
    case OpEs::qualquer: return "qualquer";
  }
  return "?";
}

EsComFalhas::EsComFalhas(std::shared_ptr<Es> base) : base_(std::move(base)) {}

// Rules are kept in the order added, each with a hit count of zero; registrar stops at the first
// rule that fires, so an earlier rule can shadow a later one on the same path.
void EsComFalhas::falhar(RegraDeFalha regra) {
  std::lock_guard<std::mutex> l(mutex_);
  regras_.push_back({std::move(regra), 0});
}

// Resets rules, logged calls, injected failures, corruption requests and both hooks, but leaves
// fds_ alone, so descriptors opened earlier still map to their paths.
void EsComFalhas::limpar() {
  std::lock_guard<std::mutex> l(mutex_);
  regras_.clear();
  chamadas_.clear();
  injetadas_.clear();
  corromper_.clear();
  ao_ler_ = nullptr;
  ao_escrever_ = nullptr;
}

// Each call adds one (path fragment, byte offset) pair; every later successful move to a path
// containing the fragment flips that byte.
void EsComFalhas::corromper_apos_mover(std::string trecho, std::uint64_t posicao) {
  std::lock_guard<std::mutex> l(mutex_);
  corromper_.emplace_back(std::move(trecho), posicao);
}

void EsComFalhas::ao_ler(Gancho g) {
  std::lock_guard<std::mutex> l(mutex_);
  ao_ler_ = std::move(g);
}

void EsComFalhas::ao_escrever(Gancho g) {
  std::lock_guard<std::mutex> l(mutex_);
  ao_escrever_ = std::move(g);
}

// Counts logged calls of op whose path contains trecho; an empty trecho matches every path. Calls
// a rule failed are counted too, because registrar logs before it decides.
int EsComFalhas::chamadas(OpEs op, const std::string& trecho) const {
  std::lock_guard<std::mutex> l(mutex_);
  int n = 0;
  for (auto& c : chamadas_) n += c.op == op && c.caminho.find(trecho) != std::string::npos;
  return n;
}

// Sums the byte counts the base returned for ler calls on matching paths, including reads a rule
// then failed.
std::uint64_t EsComFalhas::bytes_lidos(const std::string& trecho) const {
  std::lock_guard<std::mutex> l(mutex_);
  std::uint64_t n = 0;
  for (auto& c : chamadas_)
    if (c.op == OpEs::ler && c.caminho.find(trecho) != std::string::npos) n += c.bytes;
  return n;
}

// Sums requested sizes of escrever calls; these are logged before the rule check, so a failed
// write still counts its full n.
std::uint64_t EsComFalhas::bytes_escritos(const std::string& trecho) const {
  std::lock_guard<std::mutex> l(mutex_);
  std::uint64_t n = 0;
  for (auto& c : chamadas_)
    if (c.op == OpEs::escrever && c.caminho.find(trecho) != std::string::npos) n += c.bytes;
  return n;
}

namespace {

// Substring match; with sem_caixa both strings are folded to lower case for ASCII A-Z only, so
// accented and other letters must match exactly.
bool contem(const std::string& caminho, const std::string& trecho, bool sem_caixa) {
  if (!sem_caixa) return caminho.find(trecho) != std::string::npos;
  auto baixa = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  return baixa(caminho).find(baixa(trecho)) != std::string::npos;
}

}  // namespace

// Logs the call, then walks the rules in order. A rule matches when its op is this op or qualquer,
// the op is not in exceto, and the path contains trecho; each match bumps vistas, and a match that
// does not fire lets the walk go on to later rules.
int EsComFalhas::registrar(OpEs op, const std::string& caminho, std::uint64_t bytes) {
  std::function<void()> antes;
  int numero = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    chamadas_.push_back({op, caminho, bytes});
    for (auto& r : regras_) {
      if ((r.regra.op != op && r.regra.op != OpEs::qualquer) || r.regra.exceto.count(op) != 0 ||
          !contem(caminho, r.regra.trecho, r.regra.sem_caixa))
        continue;
      ++r.vistas;
      // It fires on exactly the enesima match, or on every later one with daqui_em_diante: with
      // enesima 2 the first matching call passes, the second fires, and the third passes again
      // unless daqui_em_diante is set.
      if (r.vistas == r.regra.enesima || (r.regra.daqui_em_diante && r.vistas > r.regra.enesima)) {
        numero = r.regra.numero;
        antes = r.regra.antes;
        // Only nonzero numbers are listed as injected; a rule with numero 0 still stops the walk
        // and runs antes, yet lets the call through.
        if (numero != 0) injetadas_.emplace_back(op, caminho);
        break;
      }
    }
  }
  // antes runs after the lock is released, so it may call falhar, limpar or other locking methods
  // of this object without deadlocking on the non-recursive mutex.
  if (antes) antes();
  return numero;
}

// The path recorded when the descriptor was opened through this wrapper; empty for unknown
// descriptors, which then match only rules with an empty trecho.
std::string EsComFalhas::caminho_do_fd(int fd) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = fds_.find(fd);
  return it == fds_.end() ? std::string() : it->second;
}

ResultadoEs<int> EsComFalhas::abrir(const std::string& caminho, int flags, mode_t modo) {
  // A failed abrir never reaches the base, so no descriptor exists and nothing is remembered.
  if (int e = registrar(OpEs::abrir, caminho)) return falha_es(e);
  auto r = base_->abrir(caminho, flags, modo);
  if (r) lembrar_fd(*r, caminho);
  return r;
}

ResultadoEs<std::size_t> EsComFalhas::ler(int fd, void* destino, std::size_t n) {
  // The read hook gets the path and requested size before the base reads; it is copied under the
  // lock and called outside it.
  std::string c = caminho_do_fd(fd);
  Gancho g;
  {
    std::lock_guard<std::mutex> l(mutex_);
    g = ao_ler_;
  }
  if (g) g(c, n);
  auto r = base_->ler(fd, destino, n);
  // The base read runs before the rule check, so on an injected failure the bytes were already
  // read and the caller gets only the error; the logged size is what the base returned, 0 when it
  // failed.
  if (int e = registrar(OpEs::ler, c, r ? *r : 0)) return falha_es(e);
  return r;
}

StatusEs EsComFalhas::escrever(int fd, const void* dados, std::size_t n) {
  std::string c = caminho_do_fd(fd);
  Gancho g;
  {
    std::lock_guard<std::mutex> l(mutex_);
    g = ao_escrever_;
  }
  if (g) g(c, n);
  // Unlike ler, a failed write never reaches the base, so the file stays unchanged.
  if (int e = registrar(OpEs::escrever, c, n)) return falha_es(e);
  return base_->escrever(fd, dados, n);
}

StatusEs EsComFalhas::sincronizar(int fd) {
  if (int e = registrar(OpEs::sincronizar, caminho_do_fd(fd))) return falha_es(e);
  return base_->sincronizar(fd);
}

StatusEs EsComFalhas::definir_mtime(int fd, const timespec& t) {
  if (int e = registrar(OpEs::definir_mtime, caminho_do_fd(fd))) return falha_es(e);
  return base_->definir_mtime(fd, t);
}

namespace {

// Creates or truncates the file with mode 0600 and writes it with a single write call; a short
// write counts as failure and throws.
void gravar_arquivo(const std::string& caminho, const std::string& dados) {
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("não foi possível criar " + caminho);
  const bool ok = dados.empty() || ::write(fd, dados.data(), dados.size()) == static_cast<ssize_t>(dados.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("não foi possível gravar " + caminho);
}

}  // namespace

// Writes the hidden marker .<id><SUFIXO_DA_RESERVA> in pasta holding nome, then, with identidade,
// a NUL and its decimal value, and with both identidade and grafia a NUL and grafia; grafia
// without identidade is dropped. With reserva it also leaves an empty file named nome whose access
// and modification times are identidade seconds, or 0 when absent.
void deixar_marca(const std::string& pasta, const std::string& id, const std::string& nome,
                  std::optional<std::int64_t> identidade, bool reserva, const std::string& grafia) {
  std::string marca = nome;
  // char plus std::string builds a string that starts with the NUL, so the separator is kept
  // instead of ending the text.
  if (identidade) marca += '\0' + std::to_string(*identidade);
  if (identidade && !grafia.empty()) marca += '\0' + grafia;
  gravar_arquivo(juntar_caminho(pasta, "." + id + SUFIXO_DA_RESERVA), marca);
  if (!reserva) return;
  const std::string caminho = juntar_caminho(pasta, nome);
  gravar_arquivo(caminho, "");
  const time_t s = static_cast<time_t>(identidade.value_or(0));
  const timespec t[2] = {{s, 0}, {s, 0}};
  if (::utimensat(AT_FDCWD, caminho.c_str(), t, 0) != 0) throw std::runtime_error("utimensat " + caminho);
}

// The marker's second field is the word intencao instead of a number; the empty reserved file,
// when asked for, takes the grafia spelling if one is given, else nome.
void deixar_marca_de_intencao(const std::string& pasta, const std::string& id, const std::string& nome,
                              const std::string& grafia, bool reserva) {
  std::string marca = nome + '\0' + "intencao";
  if (!grafia.empty()) marca += '\0' + grafia;
  gravar_arquivo(juntar_caminho(pasta, "." + id + SUFIXO_DA_RESERVA), marca);
  if (reserva) gravar_arquivo(juntar_caminho(pasta, grafia.empty() ? nome : grafia), "");
}

StatusEs EsComFalhas::fechar(int fd) {
  // The path is read before its fds_ entry is erased, so the rule check after the close still
  // matches on it.
  std::string c = caminho_do_fd(fd);
  {
    std::lock_guard<std::mutex> l(mutex_);
    fds_.erase(fd);
  }
  // The descriptor is released whatever is answered, as the system does.
  auto r = base_->fechar(fd);
  if (int e = registrar(OpEs::fechar, c)) return falha_es(e);
  return r;
}

ResultadoEs<Movimento> EsComFalhas::mover_sem_substituir(const std::string& de, const std::string& para) {
  // Rules are matched on the destination path, and a failure here comes before anything moves.
  if (int e = registrar(OpEs::mover, para)) return falha_es(e);
  // The move itself, every step through this seam.
  auto r = Es::mover_sem_substituir(de, para);
  // Only an actual move triggers corruption; the lambda reopens the destination by its path for
  // each offset to flip.
  if (r && *r == Movimento::movido) corromper(para, [&] { return ::open(para.c_str(), O_RDWR | O_CLOEXEC); });
  return r;
}

StatusEs EsComFalhas::renomear_sem_substituir(const std::string& de, const std::string& para) {
  // Neither logged nor rule-checked; only sem_mover_exclusivo_ changes the outcome, and the two
  // lookups go straight to the base, so they are not logged either.
  if (sem_mover_exclusivo_)
    return como_sem_mover_exclusivo(base_->metadados(de, false), base_->metadados(para, false), EINVAL);
  return base_->renomear_sem_substituir(de, para);
}

StatusEs EsComFalhas::ligar(const std::string& de, const std::string& para) {
  // Same imitation as the rename, but the refusal is EPERM, the answer those drivers give to a
  // hard link.
  if (sem_mover_exclusivo_)
    return como_sem_mover_exclusivo(base_->metadados(de, false), base_->metadados(para, false), EPERM);
  return base_->ligar(de, para);
}

// For each fragment found in caminho, reopens the file, reads the byte at the offset and writes it
// back XORed with 0xff, so 0x41 becomes 0xbe, then puts back the old mtime, leaves the access time
// and fsyncs. Offsets at or past the end and files that fail to open are skipped; a pair
// registered twice flips the byte twice, restoring it.
void EsComFalhas::corromper(const std::string& caminho, const std::function<int()>& abrir) {
  std::vector<std::uint64_t> posicoes;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Offsets are collected under the lock; the file work happens outside it.
    for (auto& [trecho, pos] : corromper_)
      if (caminho.find(trecho) != std::string::npos) posicoes.push_back(pos);
  }
  for (auto pos : posicoes) {
    int fd = abrir();
    if (fd < 0) continue;
    struct stat antes {};
    bool tem_mtime = ::fstat(fd, &antes) == 0;
    unsigned char b = 0;
    if (::pread(fd, &b, 1, static_cast<off_t>(pos)) == 1) {
      b ^= 0xff;
      if (::pwrite(fd, &b, 1, static_cast<off_t>(pos)) == 1) {
        if (tem_mtime) {
          timespec ts[2] = {{0, UTIME_OMIT}, antes.st_mtim};
          ::futimens(fd, ts);
        }
        ::fsync(fd);
      }
    }
    ::close(fd);
  }
}

StatusEs EsComFalhas::renomear(const std::string& de, const std::string& para) {
  // Matched on the destination path only.
  if (int e = registrar(OpEs::renomear, para)) return falha_es(e);
  return base_->renomear(de, para);
}

StatusEs EsComFalhas::remover(const std::string& caminho) {
  if (int e = registrar(OpEs::remover, caminho)) return falha_es(e);
  return base_->remover(caminho);
}

ResultadoEs<std::vector<std::string>> EsComFalhas::criar_pastas(const std::string& caminho, mode_t modo) {
  if (int e = registrar(OpEs::criar_pastas, caminho)) return falha_es(e);
  return base_->criar_pastas(caminho, modo);
}

StatusEs EsComFalhas::sincronizar_pasta(const std::string& pasta) {
  if (int e = registrar(OpEs::sincronizar_pasta, pasta)) return falha_es(e);
  return base_->sincronizar_pasta(pasta);
}

ResultadoEs<struct stat> EsComFalhas::metadados(const std::string& caminho, bool seguir_links) {
  if (int e = registrar(OpEs::metadados, caminho)) return falha_es(e);
  return base_->metadados(caminho, seguir_links);
}

ResultadoEs<struct stat> EsComFalhas::metadados_do_aberto(int fd) {
  if (int e = registrar(OpEs::metadados_do_aberto, caminho_do_fd(fd))) return falha_es(e);
  return base_->metadados_do_aberto(fd);
}

ResultadoEs<ResumoArquivo> EsComFalhas::resumo_sem_cache(const std::string& caminho) {
  if (int e = registrar(OpEs::resumo, caminho)) return falha_es(e);
  return base_->resumo_sem_cache(caminho);
}

StatusEs EsComFalhas::sondar_leitura(const std::string& caminho) {
  if (int e = registrar(OpEs::sondar, caminho)) return falha_es(e);
  return base_->sondar_leitura(caminho);
}

StatusEs EsComFalhas::remover_pasta(const std::string& pasta) {
  if (int e = registrar(OpEs::remover_pasta, pasta)) return falha_es(e);
  return base_->remover_pasta(pasta);
}

ResultadoEs<std::string> EsComFalhas::caminho_real(const std::string& caminho) {
  if (int e = registrar(OpEs::caminho_real, caminho)) return falha_es(e);
  return base_->caminho_real(caminho);
}

ResultadoEs<ListagemDaPasta> EsComFalhas::listar_pasta(const std::string& pasta) {
  if (int e = registrar(OpEs::listar, pasta)) return falha_es(e);
  return base_->listar_pasta(pasta);
}

ResultadoEs<EspacoLivre> EsComFalhas::espaco_livre(const std::string& pasta) {
  if (int e = registrar(OpEs::espaco, pasta)) return falha_es(e);
  return base_->espaco_livre(pasta);
}

std::uint64_t EsComFalhas::limite_de_nome(const std::string& pasta) {
  // A failure here cannot be returned as an error, so any firing rule with a nonzero number yields
  // 255 instead of the base's limit.
  if (registrar(OpEs::limite_de_nome, pasta) != 0) return 255;
  return base_->limite_de_nome(pasta);
}

DobraDeNomes EsComFalhas::dobra_de_nomes(const std::string& pasta, const std::string& sistema) {
  // Likewise, a firing rule makes the answer "no name folding".
  if (registrar(OpEs::dobra_de_nomes, pasta) != 0) return DobraDeNomes::nenhuma;
  return base_->dobra_de_nomes(pasta, sistema);
}

ResultadoEs<int> EsComFalhas::travar(const std::string& caminho) {
  if (int e = registrar(OpEs::travar, caminho)) return falha_es(e);
  auto r = base_->travar(caminho);
  if (r) lembrar_fd(*r, caminho);
  return r;
}

StatusEs EsComFalhas::travar_aberto(int fd, bool esperar) {
  if (int e = registrar(OpEs::travar, caminho_do_fd(fd))) return falha_es(e);
  return base_->travar_aberto(fd, esperar);
}

// Descriptor numbers are reused by the system, so a new open simply overwrites an older entry for
// the same number.
void EsComFalhas::lembrar_fd(int fd, const std::string& caminho) {
  std::lock_guard<std::mutex> l(mutex_);
  fds_[fd] = caminho;
}

ResultadoEs<int> EsComFalhas::abrir_em(int pasta, const std::string& nome, int flags, mode_t modo) {
  // Rules match the path caminho_em renders from the directory descriptor and the name.
  const std::string c = caminho_em(pasta, nome);
  if (int e = registrar(OpEs::abrir, c)) return falha_es(e);
  auto r = base_->abrir_em(pasta, nome, flags, modo);
  if (r) lembrar_fd(*r, c);
  return r;
}

StatusEs EsComFalhas::criar_pasta_em(int pasta, const std::string& nome, mode_t modo) {
  // Counted as criar_pastas, so one rule covers both ways of making folders.
  if (int e = registrar(OpEs::criar_pastas, caminho_em(pasta, nome))) return falha_es(e);
  return base_->criar_pasta_em(pasta, nome, modo);
}

ResultadoEs<Movimento> EsComFalhas::mover_sem_substituir_em(int pasta, const std::string& de, const std::string& para) {
  const std::string c = caminho_em(pasta, para);
  if (int e = registrar(OpEs::mover, c)) return falha_es(e);
  auto r = Es::mover_sem_substituir_em(pasta, de, para);
  // The reopen is relative to the same directory descriptor and refuses to follow a symlink at the
  // destination.
  if (r && *r == Movimento::movido)
    corromper(c, [&] { return ::openat(pasta, para.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); });
  return r;
}

StatusEs EsComFalhas::renomear_sem_substituir_em(int pasta, const std::string& de, const std::string& para) {
  if (sem_mover_exclusivo_)
    return como_sem_mover_exclusivo(base_->metadados_em(pasta, de), base_->metadados_em(pasta, para), EINVAL);
  return base_->renomear_sem_substituir_em(pasta, de, para);
}

StatusEs EsComFalhas::ligar_em(int pasta, const std::string& de, const std::string& para) {
  if (sem_mover_exclusivo_)
    return como_sem_mover_exclusivo(base_->metadados_em(pasta, de), base_->metadados_em(pasta, para), EPERM);
  return base_->ligar_em(pasta, de, para);
}

StatusEs EsComFalhas::renomear_em(int pasta, const std::string& de, const std::string& para) {
  if (int e = registrar(OpEs::renomear, caminho_em(pasta, para))) return falha_es(e);
  return base_->renomear_em(pasta, de, para);
}

StatusEs EsComFalhas::remover_em(int pasta, const std::string& nome) {
  if (int e = registrar(OpEs::remover, caminho_em(pasta, nome))) return falha_es(e);
  return base_->remover_em(pasta, nome);
}

ResultadoEs<struct stat> EsComFalhas::metadados_em(int pasta, const std::string& nome) {
  if (int e = registrar(OpEs::metadados, caminho_em(pasta, nome))) return falha_es(e);
  return base_->metadados_em(pasta, nome);
}

ResultadoEs<ListagemDaPasta> EsComFalhas::listar_pasta_aberta(int pasta) {
  if (int e = registrar(OpEs::listar, caminho_do_fd(pasta))) return falha_es(e);
  return base_->listar_pasta_aberta(pasta);
}

StatusEs EsComFalhas::sincronizar_pasta_aberta(int pasta) {
  if (int e = registrar(OpEs::sincronizar_pasta, caminho_do_fd(pasta))) return falha_es(e);
  return base_->sincronizar_pasta_aberta(pasta);
}

std::vector<StatusEs> EsComFalhas::sincronizar_lote(int referencia,
                                                    const std::vector<std::pair<int, std::string>>& arquivos,
                                                    const std::vector<int>& pastas) {
  // Each item is counted, and failed by a rule, on its own; the others go to the base together.
  std::vector<StatusEs> r(arquivos.size() + pastas.size());
  std::vector<std::pair<int, std::string>> arquivos_que_seguem;
  std::vector<int> pastas_que_seguem;
  // Each forwarded item's slot in r, in the order it was passed on; the copy-back relies on the
  // base answering in that same order, files then folders.
  std::vector<std::size_t> onde;
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    if (int e = registrar(OpEs::sincronizar, caminho_em(arquivos[i].first, arquivos[i].second))) {
      r[i] = falha_es(e);
    } else {
      arquivos_que_seguem.push_back(arquivos[i]);
      onde.push_back(i);
    }
  }
  for (std::size_t i = 0; i < pastas.size(); ++i) {
    if (int e = registrar(OpEs::sincronizar_pasta, caminho_do_fd(pastas[i]))) {
      r[arquivos.size() + i] = falha_es(e);
    } else {
      pastas_que_seguem.push_back(pastas[i]);
      onde.push_back(arquivos.size() + i);
    }
  }
  // The base is called even when every item already failed, then with empty lists.
  auto b = base_->sincronizar_lote(referencia, arquivos_que_seguem, pastas_que_seguem);
  for (std::size_t k = 0; k < onde.size(); ++k) r[onde[k]] = std::move(b[k]);
  return r;
}

ResultadoEs<ResumoArquivo> EsComFalhas::resumo_sem_cache_do_aberto(int fd, bool ja_descartado) {
  if (int e = registrar(OpEs::resumo, caminho_do_fd(fd))) return falha_es(e);
  return base_->resumo_sem_cache_do_aberto(fd, ja_descartado);
}

// Read-ahead and write-back hints pass straight through, never logged and never failed.
void EsComFalhas::antecipar_leitura(int fd, std::uint64_t inicio, std::uint64_t n, bool do_dispositivo) {
  base_->antecipar_leitura(fd, inicio, n, do_dispositivo);
}

void EsComFalhas::adiantar_gravacao(int fd, std::uint64_t inicio, std::uint64_t n) {
  base_->adiantar_gravacao(fd, inicio, n);
}

std::vector<std::pair<OpEs, std::string>> EsComFalhas::falhas_injetadas() const {
  std::lock_guard<std::mutex> l(mutex_);
  // Returned as a copy taken under the lock, so the caller gets a snapshot.
  return injetadas_;
}

// Drops the byte counts; calls a rule failed are included.
std::vector<std::pair<OpEs, std::string>> EsComFalhas::registro() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::pair<OpEs, std::string>> r;
  for (auto& c : chamadas_) r.emplace_back(c.op, c.caminho);
  return r;
}

StatusEs EsComFalhas::remover_pasta_em(int pasta, const std::string& nome) {
  if (int e = registrar(OpEs::remover_pasta, caminho_em(pasta, nome))) return falha_es(e);
  return base_->remover_pasta_em(pasta, nome);
}

StatusEs EsComFalhas::renomear_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) {
  // Matched on the destination path.
  if (int e = registrar(OpEs::renomear, caminho_em(pasta_para, para))) return falha_es(e);
  return base_->renomear_entre(pasta_de, de, pasta_para, para);
}

// Unlike the other link methods, this one is logged and can be failed as mover, against the
// destination; the FAT/exFAT imitation applies only after the rules let it through.
StatusEs EsComFalhas::ligar_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) {
  if (int e = registrar(OpEs::mover, caminho_em(pasta_para, para))) return falha_es(e);
  if (sem_mover_exclusivo_)
    return como_sem_mover_exclusivo(base_->metadados_em(pasta_de, de), base_->metadados_em(pasta_para, para), EPERM);
  return base_->ligar_entre(pasta_de, de, pasta_para, para);
}

}  // namespace zelt
