// The working folders of an installation and their cleanup. Each folder the program makes (the
// download one in the temporary folder, the unpacking one in the program folder) has a mark beside
// it, "<folder name>.trava": a small file that names the folder, written whole (temporary name,
// flush, rename) before the folder is made, locked by the installation while it lives, and removed
// only after the folder is gone. The cleanup removes a folder only when its mark is there, is a
// plain file of this user that names it, and its lock is free: a folder that merely has the name,
// a mark that is a link or someone else's, a living installation's folder are all left alone.
//
// Every path below a root (the temporary folder, the program folder) is opened one part at a time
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

// A working folder made under `pasta` with its mark, locked at once; removed with everything in it,
// then its mark, when the guard ends, unless kept (a replacement that could not be undone waits for
// the next start).
class PastaDeTrabalho {
 public:
  // `erro` receives the error number of a failure (a folder that refuses writing is told apart).
  static Resultado<PastaDeTrabalho> criar(Es& es, const std::string& pasta, const std::string& prefixo, int& erro);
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

// Removes the working folders under `pasta` (those named `prefixo`…) that the program made and no
// living installation holds. With `instalacao` (the program folder, which must be `pasta`), an
// interrupted replacement is first undone from its plan, so the folder holds the old set whole; and
// the folders of the earlier layout there (no mark, their lock file "trava" inside) are undone when
// they hold a plan and removed. A folder whose lock is held is waited for until `espera` has passed
// since the call, then left.
Limpeza limpar_pastas_de_trabalho(Es& es, const std::string& pasta, const std::string& prefixo,
                                  const std::string& instalacao,
                                  std::chrono::milliseconds espera = std::chrono::milliseconds(0));

}  // namespace zelt
