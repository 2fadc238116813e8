/*
 * Mounts a size-limited tmpfs at the test's chosen point when running as root, and records in
 * motivo_ why it could not otherwise. encher writes 64 KiB blocks until one fails, then flushed
 * single bytes into a second file until no byte is free, and asserts through statvfs that no block
 * remains; esvaziar deletes both files.
 */
#include "apoio/disco_pequeno.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zelt::teste {

DiscoPequeno::DiscoPequeno(std::string ponto, const std::string& tamanho) : ponto_(std::move(ponto)) {
  if (::geteuid() != 0) {
    motivo_ = "montar um tmpfs exige root";
    return;
  }
  std::filesystem::create_directories(ponto_);
  const std::string opcoes = "size=" + tamanho + ",mode=700";
  if (::mount("zelt-teste", ponto_.c_str(), "tmpfs", 0, opcoes.c_str()) != 0) {
    motivo_ = std::string("tmpfs não montou: ") + std::strerror(errno);
    return;
  }
  montado_ = true;
}

DiscoPequeno::~DiscoPequeno() {
  // MNT_DETACH lets the unmount go ahead even while something on the tmpfs is still open.
  if (montado_) ::umount2(ponto_.c_str(), MNT_DETACH);
}

void DiscoPequeno::encher() {
  std::ofstream f(ponto_ + "/enchimento", std::ios::binary);
  const std::string bloco(64 * 1024, 'x');
  while (f.write(bloco.data(), static_cast<std::streamsize>(bloco.size()))) {
  }
  f.clear();
  f.close();
  // What a partial block left free.
  for (std::ofstream g(ponto_ + "/resto", std::ios::binary); g.put('x') && g.flush();) {
  }
  struct statvfs v {};
  ASSERT_EQ(::statvfs(ponto_.c_str(), &v), 0);
  ASSERT_EQ(v.f_bavail, 0u);
}

void DiscoPequeno::esvaziar() {
  std::error_code ec;
  std::filesystem::remove(ponto_ + "/enchimento", ec);
  std::filesystem::remove(ponto_ + "/resto", ec);
}

}  // namespace zelt::teste
