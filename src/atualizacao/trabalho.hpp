// The working folders of an installation and their cleanup. Each folder the program makes (the
// download one in this user's own downloads folder, the unpacking one in the program folder) has a
// mark beside it, "<folder name>.trava": a small file that names the folder, written whole
// (temporary name, flush, rename) before the folder is made, locked by the installation while it
// lives, and removed only after the folder is gone. The cleanup removes a folder only when its mark
// is there, is a plain file of this user that names it, and its lock is free: a folder that merely
// has the name, a mark that is a link or someone else's, a living installation's folder are all left
// alone. Nothing here opens what it has not first seen to be a plain file, and no open can wait: a
// FIFO, a device or a socket someone put in a shared folder is never opened, let alone read.
//
// The program folder has one lock over all of it (`TravaDaPasta`): an installation holds it from
// before its download until its working folder is gone, and the start holds it while it settles the
// folder, so one installation or undo runs there at a time, whichever process runs it.
//
// Every path below a root (a downloads folder, the program folder) is opened one part at a time
// from the root's descriptor without following a link, so nothing here acts outside the root.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

inline constexpr const char* kPrefixoDesempacotamento = ".zelt-atualizacao-";
inline constexpr const char* kPrefixoDownload = "zelt-atualizacao-";
inline constexpr const char* kSufixoDaMarca = ".trava";
// The program folder's lock file; it exists only while the lock is held (or a holder was killed).
inline constexpr const char* kTravaDaPasta = ".zelt-atualizacao.trava";

// An open folder's descriptor, closed through the seam when it goes.
class PastaAberta {
 public:
  PastaAberta() = default;
  PastaAberta(Es& es, int fd) : es_(&es), fd_(fd) {}
  PastaAberta(PastaAberta&& o) noexcept : es_(o.es_), fd_(std::exchange(o.fd_, -1)) {}
  PastaAberta& operator=(PastaAberta&& o) noexcept;
  PastaAberta(const PastaAberta&) = delete;
  PastaAberta& operator=(const PastaAberta&) = delete;
  ~PastaAberta();
  int fd() const { return fd_; }

 private:
  Es* es_ = nullptr;
  int fd_ = -1;
};

// Opens the file `nome` of the open folder `pasta` with `flags` only when it is a plain file (of this
// user, when `deste_usuario`): its kind is looked at before it is opened, so a FIFO, a device or a
// socket is never opened; one put in its place meanwhile is opened without waiting and let go. Never
// through a link (ELOOP). What is no such file fails with numero 0 and the text "não é um arquivo
// comum deste usuário". The descriptor given back blocks as usual.
ResultadoEs<int> abrir_arquivo_comum(Es& es, int pasta, const std::string& nome, int flags, bool deste_usuario = true);

// Opens the root folder itself (its own path may pass through links: it is where the program was
// put).
ResultadoEs<PastaAberta> abrir_raiz(Es& es, const std::string& pasta);

// Opens the folder `relativo` ("a/b"; "" is the root itself) under the open `raiz`, one part at a
// time, never through a link: a link or a file at any part fails with ELOOP or ENOTDIR.
ResultadoEs<PastaAberta> abrir_sem_links(Es& es, int raiz, std::string_view relativo);

// The text of a path that could not be opened that way: "<onde> é um link" when a part is a link,
// the system's text otherwise.
std::string texto_do_caminho_recusado(const std::string& onde, const ErroEs& erro);

// Removes the folder `nome` of the open `pasta` and everything in it, never following a link
// (a link inside is removed, not followed). Bounded, for the next start to try again: a file system
// that makes a new entry for each one removed is given up on after a few rounds. True when gone.
bool remover_arvore_em(Es& es, int pasta, const std::string& nome);

// The folder `nome` of the open folder `pai` that only this user can write: made (0700) when missing
// and `criar`; a link, a folder of another user or anything else is refused (numero 0 and a text);
// permissions wider than the owner's are narrowed to them.
ResultadoEs<PastaAberta> abrir_pasta_propria(Es& es, int pai, const std::string& nome, bool criar);

// The lock over the program folder (one installation, undo or cleanup at a time, whichever process):
// an advisory lock on the file kTravaDaPasta, made (0600) for the time it is held and removed before
// it is let go. Only a plain file of this user is taken as that file: anything else under its name
// (a FIFO, a device, a link, another user's file) refuses the lock (numero 0 and a text), nothing
// opened that could wait.
class TravaDaPasta {
 public:
  // Takes it in the open folder `raiz`, trying again until `prazo` while another holds it; EWOULDBLOCK
  // once `prazo` has passed with it still held.
  static ResultadoEs<TravaDaPasta> tomar(Es& es, int raiz, std::chrono::steady_clock::time_point prazo);
  TravaDaPasta(TravaDaPasta&& o) noexcept
      : es_(o.es_), raiz_(std::move(o.raiz_)), fd_(std::exchange(o.fd_, -1)) {}
  TravaDaPasta& operator=(TravaDaPasta&&) = delete;
  ~TravaDaPasta();

 private:
  TravaDaPasta(Es& es, PastaAberta raiz, int fd) : es_(&es), raiz_(std::move(raiz)), fd_(fd) {}
  Es* es_;
  PastaAberta raiz_;
  int fd_ = -1;
};

// A working folder made under `pasta` with its mark, locked at once; removed with everything in it,
// then its mark, when the guard ends, unless kept (a replacement that could not be undone waits for
// the next start).
class PastaDeTrabalho {
 public:
  // Under the open folder `base` (its path `pasta`, for texts). `erro` receives the error number of a
  // failure (a folder that refuses writing is told apart).
  static Resultado<PastaDeTrabalho> criar(Es& es, int base, const std::string& pasta, const std::string& prefixo,
                                          int& erro);
  PastaDeTrabalho(PastaDeTrabalho&& o) noexcept;
  PastaDeTrabalho& operator=(PastaDeTrabalho&&) = delete;
  ~PastaDeTrabalho();

  const std::string& caminho() const { return caminho_; }  // the folder's full path
  const std::string& nome() const { return nome_; }        // its name inside `pasta`
  int fd() const { return pasta_.fd(); }                   // the folder, open
  void manter() { manter_ = true; }

 private:
  PastaDeTrabalho(Es& es, PastaAberta base, PastaAberta pasta, std::string nome, std::string caminho, int trava);
  Es* es_;
  PastaAberta base_;   // the folder that holds it and its mark
  PastaAberta pasta_;  // the folder itself
  std::string nome_;
  std::string caminho_;
  int trava_ = -1;
  bool manter_ = false;
};

// What a cleanup of one folder did.
struct Limpeza {
  int desfeitas = 0;                 // interrupted replacements undone
  std::vector<std::string> presas;   // replacements that could not be undone, each with its reason
};

// Removes the working folders under `pasta` (those named `prefixo`…: downloads) that the program
// made and no living installation holds.
Limpeza limpar_pastas_de_trabalho(Es& es, const std::string& pasta, const std::string& prefixo);

// Settles the program folder `pasta` under its lock: an interrupted replacement is first undone from
// its plan, so the folder holds the old set whole, then the working folders the program made and no
// living installation holds are removed. A folder of the earlier layout there (no mark, its lock
// file "trava" inside) counts as the program's only when it holds a plan that reads: it is undone,
// and what the program made in it removed; any other look-alike stays. When another process holds
// the folder's lock, it is waited for until `espera` has passed only while a working folder holds a
// plan (an installation moving files, the moment a start must not run past); otherwise the folder is
// left to that installation. Nothing is done, nothing made, when no name in the folder begins with
// the program's prefix.
Limpeza limpar_pasta_do_programa(Es& es, const std::string& pasta,
                                 std::chrono::milliseconds espera = std::chrono::milliseconds(0));

// The same, by an installation that holds the lock of the program folder open at `raiz`.
Limpeza limpar_pasta_do_programa_travada(Es& es, int raiz, const std::string& pasta);

}  // namespace zelt
