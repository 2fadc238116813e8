// The file seam of the program: every module that touches files (the attachment vault, the safety
// copies, the backup engine with its checks, walks and job creation) goes through an `Es`, handed to it
// by whoever built it. The system's implementation is plain POSIX; the tests' own (the test-support
// library) counts every call per operation and path, makes a chosen call fail, flips a byte of a
// finished copy, slows a destination down or makes it vanish. Failures keep the error number, because
// the backup engine classifies them (full, disconnected, other). SQLite's own reads and writes do not
// pass through here.
//
// The durable procedures (write through a temporary name, copy a file, read one whole) are written
// once, below, over any seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/resultado.hpp"
#include "comum/sha256.hpp"

namespace zelt {

struct ErroEs {
  int numero = 0;     // errno; 0 when the failure is not an operating-system error
  std::string texto;  // "{message} (os error {n})" for system errors
};

template <class T>
using ResultadoEs = Resultado<T, ErroEs>;
using StatusEs = Resultado<void, ErroEs>;

// The system's text for an error number, as the messages of this program show it.
std::string texto_do_errno(int erro);
ErroEs erro_do_sistema(int numero);
inline Falha<ErroEs> falha_es(int numero) { return Falha<ErroEs>{erro_do_sistema(numero)}; }
inline Falha<ErroEs> falha_es(ErroEs erro) { return Falha<ErroEs>{std::move(erro)}; }
// The system's text of the failure without the error number ("No space left on device"), or the
// failure's own text when it is not a system error.
std::string texto_da_falha(const ErroEs& erro);

// Outcome of an exclusive move.
enum class Movimento { movido, ja_existe };

struct ResumoArquivo {
  Digest digest{};
  std::uint64_t tamanho = 0;
};

// A folder's entries in the order the system lists them, "." and ".." left out. `interrompida` when
// the listing stopped with an error after delivering `nomes`: the folder was not wholly read.
struct ListagemDaPasta {
  std::vector<std::string> nomes;
  std::optional<ErroEs> interrompida;
};

// What a file system refuses in names: only "/" (ext4 and most others), also what FAT refuses (FAT,
// exFAT), or not known (a FUSE mount hides its real file system).
enum class NomesDoSistema { livres, como_no_fat, desconhecido };

// Which names a file system holds as one item of a folder (the letters it folds together).
enum class DobraDeNomes {
  nenhuma,  // every byte counts: ext4 and the other file systems that tell case apart
  fat,      // FAT as Linux mounts it (the kernel's vfat, the FUSE driver): the ASCII letters in either case
  exfat,    // exFAT: the letters its up-case table takes as one (Σ, σ and ς; not the Kelvin sign and K)
  ampla,    // by rules not known here (NTFS, SMB shares, ext4 folders with casefold): Unicode lower case
            // and exFAT's table together, so that no two names such a system folds are taken apart
};

struct EspacoLivre {
  std::uint64_t livre = 0;  // bytes available to this process
  std::uint64_t bloco = 0;  // the allocation unit used to estimate per-item overhead
};

class Es {
 public:
  virtual ~Es() = default;

  virtual ResultadoEs<int> abrir(const std::string& caminho, int flags, mode_t modo) = 0;
  // One read of up to n bytes (interrupted reads are continued); 0 at end of file.
  virtual ResultadoEs<std::size_t> ler(int fd, void* destino, std::size_t n) = 0;
  // Writes all n bytes, continuing short and interrupted writes.
  virtual StatusEs escrever(int fd, const void* dados, std::size_t n) = 0;
  // Flushes the file's data and metadata to the device, retried while interrupted.
  virtual StatusEs sincronizar(int fd) = 0;
  // Sets only the modification time of the open file.
  virtual StatusEs definir_mtime(int fd, const timespec& t) = 0;
  virtual StatusEs fechar(int fd) = 0;
  // Moves `de` to `para` only when `para` does not exist: the no-replace rename; where the file system
  // refuses that, link + unlink; where it has no links either, the reservation of the name (below).
  // When the name is taken, the empty reservation a killed mover left there is removed and the name
  // taken, whichever call found it taken; anything else there stands, and the answer is `ja_existe`. Never
  // replaces a file, whatever this program's other threads and other programs do at the same time.
  // Does not flush the folder. Written once, over the calls below; a seam overrides it only to watch.
  virtual ResultadoEs<Movimento> mover_sem_substituir(const std::string& de, const std::string& para);
  // Plain rename, replacing the target.
  virtual StatusEs renomear(const std::string& de, const std::string& para) = 0;
  // The two calls the exclusive move tries first, answered as the file system answers them: the
  // no-replace rename (renameat2 RENAME_NOREPLACE) and the hard link. Both fail EEXIST whenever
  // anything has the name `para`: the kernel answers that before it asks the file system, also where
  // the file system has neither call (the FUSE drivers of FAT and exFAT, which answer EINVAL and EPERM
  // only when the name is free).
  virtual StatusEs renomear_sem_substituir(const std::string& de, const std::string& para) = 0;
  virtual StatusEs ligar(const std::string& de, const std::string& para) = 0;
  // Removes a file (unlink).
  virtual StatusEs remover(const std::string& caminho) = 0;
  // Removes an empty folder (rmdir).
  virtual StatusEs remover_pasta(const std::string& pasta) = 0;
  // Creates the folder and its missing parents; returns the folders it created, outermost first.
  virtual ResultadoEs<std::vector<std::string>> criar_pastas(const std::string& caminho, mode_t modo) = 0;
  // Flushes a folder's entries; a file system that cannot flush folders counts as done.
  virtual StatusEs sincronizar_pasta(const std::string& pasta) = 0;
  // stat (following links) or lstat.
  virtual ResultadoEs<struct stat> metadados(const std::string& caminho, bool seguir_links) = 0;
  // fstat of an open descriptor: what was opened, whatever the name points to now.
  virtual ResultadoEs<struct stat> metadados_do_aberto(int fd) = 0;
  // The absolute path with every link resolved (realpath).
  virtual ResultadoEs<std::string> caminho_real(const std::string& caminho) = 0;
  virtual ResultadoEs<ListagemDaPasta> listar_pasta(const std::string& pasta) = 0;
  // SHA-256 and size of the file as stored on the device, never from the page cache: its pages are
  // flushed and dropped first, and dropped behind the read.
  virtual ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& caminho) = 0;
  // Reads the first bytes of the file from the device (its cached pages dropped first): whether the
  // device still gives data at all.
  virtual StatusEs sondar_leitura(const std::string& caminho) = 0;
  // Free space of the file system holding the folder (statvfs).
  virtual ResultadoEs<EspacoLivre> espaco_livre(const std::string& pasta) = 0;
  // The longest name, in bytes, the file system holding the folder accepts; 255 when it does not say.
  virtual std::uint64_t limite_de_nome(const std::string& pasta) = 0;
  // Which names the file system holding the folder takes as one: FAT's, exFAT's, another folding (NTFS,
  // CIFS/SMB shares, ext4 folders with the casefold attribute), or none. `sistema` is the drive's
  // file-system name ("vfat", "exfat"…; fuseblk already resolved), consulted first because a FUSE mount
  // hides the type from the kernel.
  virtual DobraDeNomes dobra_de_nomes(const std::string& pasta, const std::string& sistema) = 0;
  // Opens the lock file `caminho` (created with mode 0600 where missing, never through a link) and
  // takes an exclusive advisory lock on it without waiting (flock): the lock belongs to this open
  // file description, so another one, in this program or in another, is refused with EWOULDBLOCK. It
  // lasts until the descriptor is closed, and the kernel lets it go when the process dies. A lock
  // file its holder removed meanwhile is never taken: the name is opened anew. The holder lets go by
  // removing the file, then closing the descriptor.
  virtual ResultadoEs<int> travar(const std::string& caminho) = 0;
  // Takes the exclusive advisory lock (flock) of an open file, waiting for it when `esperar`, else
  // refused with EWOULDBLOCK while another open file description holds it.
  virtual StatusEs travar_aberto(int fd, bool esperar) = 0;
  // What the file system holding the folder refuses in names (plataforma/sistema_de_arquivos.hpp):
  // the system's answer unless a seam gives its own.
  virtual NomesDoSistema nomes_do_sistema(const std::string& pasta, const std::string& sistema);

  // --- Calls relative to an open folder (`pasta`, a descriptor) on one name inside it. None follows
  // a symbolic link at `nome` (a link there fails, ELOOP or ENOTDIR), so nothing is created, moved or
  // read through a link; and they act on the folder's own file system whatever became of its path
  // since it was opened.

  // openat with O_NOFOLLOW added.
  virtual ResultadoEs<int> abrir_em(int pasta, const std::string& nome, int flags, mode_t modo) = 0;
  // mkdirat; EEXIST when anything has the name.
  virtual StatusEs criar_pasta_em(int pasta, const std::string& nome, mode_t modo) = 0;
  // `de` to `para` in the same folder, only when `para` does not exist (as mover_sem_substituir).
  virtual ResultadoEs<Movimento> mover_sem_substituir_em(int pasta, const std::string& de, const std::string& para);
  // Plain rename in the same folder, replacing `para`.
  virtual StatusEs renomear_em(int pasta, const std::string& de, const std::string& para) = 0;
  // As renomear_sem_substituir and ligar, in the same folder.
  virtual StatusEs renomear_sem_substituir_em(int pasta, const std::string& de, const std::string& para) = 0;
  virtual StatusEs ligar_em(int pasta, const std::string& de, const std::string& para) = 0;
  virtual StatusEs remover_em(int pasta, const std::string& nome) = 0;
  // fstatat without following a link.
  virtual ResultadoEs<struct stat> metadados_em(int pasta, const std::string& nome) = 0;
  // The entries of the open folder, as listar_pasta.
  virtual ResultadoEs<ListagemDaPasta> listar_pasta_aberta(int pasta) = 0;
  // Flushes the open folder's entries; a file system that cannot flush folders counts as done.
  virtual StatusEs sincronizar_pasta_aberta(int pasta) = 0;

  // Flushes written (and closed) files, each a name in an open folder, and the entries of open
  // folders, all on the file system of the open `referencia`, to the device together: one flush of
  // the file system where that is known to write everything (local journaling, FAT and exFAT file
  // systems), each file's and folder's own otherwise (FUSE, network file systems). One result per file,
  // then one per folder, in order: a failure is that item's own. Write-back errors of the file system
  // are seen through `referencia`, which must have been opened before any of the files was written.
  virtual std::vector<StatusEs> sincronizar_lote(int referencia,
                                                 const std::vector<std::pair<int, std::string>>& arquivos,
                                                 const std::vector<int>& pastas) = 0;
  // SHA-256 and size of the open file as stored on the device: its pages are written if dirty and
  // dropped (unless `ja_descartado`: antecipar_leitura with `do_dispositivo` did it), and dropped
  // behind the read.
  virtual ResultadoEs<ResumoArquivo> resumo_sem_cache_do_aberto(int fd, bool ja_descartado) = 0;
  // Advice, without result: start reading [inicio, inicio + n) of the open file now. With
  // `do_dispositivo` every cached page of the file is dropped first (dirty ones written), so what is
  // read from then on comes from the device.
  virtual void antecipar_leitura(int fd, std::uint64_t inicio, std::uint64_t n, bool do_dispositivo) = 0;
  // Advice, without result: start writing [inicio, inicio + n) of the open file to the device now,
  // without waiting, so that a later flush has less left to do.
  virtual void adiantar_gravacao(int fd, std::uint64_t inicio, std::uint64_t n) = 0;

  // --- Calls between open folders, never following a link at the names given: a link there is
  // removed, renamed or linked itself, never what it points to.

  // Removes the empty folder `nome` of the open folder (unlinkat with AT_REMOVEDIR).
  virtual StatusEs remover_pasta_em(int pasta, const std::string& nome);
  // Renames `de` of one open folder to `para` of another (renameat), replacing `para`.
  virtual StatusEs renomear_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para);
  // Hard link of `de` of one open folder as `para` of another (linkat without following `de`).
  virtual StatusEs ligar_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para);
};

// The operating system's file calls. One object for the process: it holds no state.
std::shared_ptr<Es> es_do_sistema();

// --- Procedures over any seam ---

// A descriptor of the seam, closed through it when it goes out of scope unless closed first.
class DescritorEs {
 public:
  DescritorEs(Es& es, int fd) : es_(es), fd_(fd) {}
  ~DescritorEs() {
    if (fd_ >= 0) (void)es_.fechar(fd_);
  }
  DescritorEs(const DescritorEs&) = delete;
  DescritorEs& operator=(const DescritorEs&) = delete;

  int fd() const { return fd_; }
  // Closes now; the descriptor is gone whatever close answers.
  StatusEs fechar() { return es_.fechar(std::exchange(fd_, -1)); }

 private:
  Es& es_;
  int fd_;
};

// The reservation: the no-replace move where the file system has neither a no-replace rename nor
// links (the FUSE drivers of FAT and exFAT, some shares), sound against this program's other threads
// and other programs. `para` is first taken by an exclusive creation (an empty file, the
// reservation), and the file is then renamed onto that reservation, which only this mover can
// replace. Before the name is taken, a mark (".<random>" + SUFIXO_DA_RESERVA) is made whole beside it
// under a temporary name (written, flushed, renamed) and held under an advisory lock until the move is
// done: it names `para` and the spelling the reservation is created under. On a folder that takes
// every case of a name as one and keeps the case given (FAT, exFAT; found by looking the mark up in
// upper case) that is a spelling of `para` chosen at random where the name has one (its ASCII letters
// in mixed case, never as given, all upper, all lower or only the first upper), which no file made by
// a person or another program bears; elsewhere, and for names with no such spelling ("1.2", "ÉÉ",
// "aB.1"), the name itself.
// The mark is the proof: no attribute of an empty file can be set in the same step as its creation on
// these drivers, so the record of the creation is made before it. A mover holds the folder's lock of
// reservations (a small hidden file, made when needed and removed after) from the creation of its
// reservation to the rename onto it. A mover that finds the name taken by an empty file, in a folder
// with marks, takes that lock too (so no reservation of a mover at work stands while it looks), then
// removes the file (and takes the name as any free one) only when a mark whose mover is gone (killed:
// the kernel let its lock go) names it and, where the mark recorded a spelling, the folder's listing
// shows the file under that spelling. The lock is never held while waiting for anything but the disk.
// So whatever call a kill cuts, the next move to that name takes it, on any file system the drive is
// later mounted with. A file with content at `para` always stands, and so does an empty one that was
// there first (the mover never marks a name it found taken) or that stands in another spelling than
// the one recorded. What the mark cannot tell apart: an empty file someone else makes at the very name
// a mover recorded no spelling for, once that mover's mark is on the drive, when the mover is then
// killed before it took the name and the next move there comes after that file; it is taken as that
// mover's reservation.
// Marks of earlier versions are read too: their reservations bear a recorded spelling or time.
// A mark or lock a crash leaves is a small hidden file whose name ends in ".raruziv-part", which the
// program's readings of folders leave out.
inline constexpr const char* SUFIXO_DA_RESERVA = ".reserva.raruziv-part";

// Removes, of the entries `nomes` of the open folder, the marks that killed movers left (those no mover
// holds), each after its proven reservation, when one stands at its name: the name is free again for
// the next move; and the folder's lock of reservations a crash left. A file at a marked name that is not
// proven to be the mark's reservation stays. A mark a mover has only just created, empty and not yet
// held, is never lost: that mover makes another.
void remover_marcas_abandonadas(Es& es, int pasta, const std::vector<std::string>& nomes);

// Writes `conteudo` whole into `temporario` (created or emptied, mode 0666 before the umask),
// flushes and closes it, and renames it over `final`. On failure the temporary file is removed and
// the failing call's error comes back. The folder is not flushed: the caller does it, once for all
// the files it writes there.
StatusEs gravar_por_temporario(Es& es, const std::string& final, const std::string& temporario, std::string_view conteudo,
                               mode_t modo = 0666);

// A small record replaced whole: `conteudo` written through "<destino>.tmp-<12 random hex digits>"
// (mode `modo` before the umask) as above, then the folder flushed. A name of that form left by an
// earlier try never stands in the way.
StatusEs gravar_substituindo(Es& es, const std::string& destino, std::string_view conteudo, mode_t modo = 0644);

// Copies the whole of `origem` into a new file `destino` (opened with O_WRONLY | `flags_criacao`, mode
// 0666), in blocks of `bloco` bytes, then flushes and closes it. What `destino` holds after a failure
// is left for the caller to remove.
StatusEs copiar_arquivo(Es& es, const std::string& origem, const std::string& destino, int flags_criacao,
                        std::size_t bloco = std::size_t{1} << 20);

// The whole content of a file.
ResultadoEs<std::vector<std::uint8_t>> ler_arquivo(Es& es, const std::string& caminho);

// Whether anything stands under the name (a dangling link included).
bool existe(Es& es, const std::string& caminho);
// Whether the name leads (links followed) to a folder. A path with an embedded NUL names none.
bool eh_pasta(Es& es, const std::string& caminho);

// "/"-join of a folder and a relative path.
std::string juntar_caminho(const std::string& pasta, const std::string& rel);
std::string pasta_mae(const std::string& caminho);

// True when the file system behind `raiz` has gone: the folder no longer answers, or the mount that
// held it has left the mount table, or its block device is gone. A pulled USB drive often stays
// mounted and answers EIO to everything; this tells that apart from an ordinary I/O error.
bool montagem_sumiu(const std::string& raiz);

}  // namespace zelt
