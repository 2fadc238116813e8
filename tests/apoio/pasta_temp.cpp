/*
 * Implements the per-test temporary folder, whole-file write and read helpers, and standard-error
 * capture. PastaTemp makes a unique folder with mkdtemp and deletes its tree on destruction.
 * CapturaStderr points fd 2 at a fresh temporary file until terminar puts the original back and
 * returns what was written.
 */
#include "apoio/pasta_temp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelt::teste {

namespace fs = std::filesystem;

PastaTemp::PastaTemp() {
  std::string modelo = (fs::temp_directory_path() / "zelt-teste-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) throw std::runtime_error("mkdtemp falhou");
  caminho_ = modelo;
}

PastaTemp::~PastaTemp() {
  std::error_code ec;
  // Restore permissions a test may have removed, so that everything can be deleted.
  for (auto it = fs::recursive_directory_iterator(caminho_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // Every step reports into ec, so a tree that still resists removal is left in place instead of
  // throwing from a destructor. Only directories get owner rwx added back, because entries inside
  // a directory without write or search permission cannot be unlinked.
  fs::remove_all(caminho_, ec);
}

void escrever_arquivo(const fs::path& p, const std::string& conteudo) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << conteudo;
  // flush fails when the open or the write failed, so one check covers both.
  if (!f.flush()) throw std::runtime_error("não foi possível escrever " + p.string());
}

std::string ler_arquivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

CapturaStderr::CapturaStderr() {
  std::fflush(stderr);
  char modelo[] = "/tmp/zelt-stderr-XXXXXX";
  int fd = mkstemp(modelo);
  if (fd < 0) throw std::runtime_error("mkstemp falhou");
  arquivo_ = modelo;
  // The original stderr is kept through dup so terminar can restore it. The temporary descriptor
  // is closed right after dup2 because fd 2 now holds the file.
  original_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

std::string CapturaStderr::terminar() {
  // ativa_ makes a second call, such as the destructor's after a test already called terminar,
  // skip the restore.
  if (ativa_) {
    std::fflush(stderr);
    dup2(original_, 2);
    close(original_);
    ativa_ = false;
  }
  std::string s = ler_arquivo(arquivo_);
  std::error_code ec;
  fs::remove(arquivo_, ec);
  return s;
}

CapturaStderr::~CapturaStderr() { terminar(); }

}  // namespace zelt::teste
