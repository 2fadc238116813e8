// A tmpfs of a few megabytes mounted for one test (root only), filled to its last byte on request: the
// kernel then answers writes with ENOSPC, as a full disk does.
#pragma once

#include <string>

namespace zelt::teste {

class DiscoPequeno {
 public:
  // Mounts at `ponto` (created when missing); `montado()` false and `motivo()` saying why when not.
  explicit DiscoPequeno(std::string ponto, const std::string& tamanho = "4m");
  ~DiscoPequeno();  // unmounted (lazily) with everything on it
  DiscoPequeno(const DiscoPequeno&) = delete;
  DiscoPequeno& operator=(const DiscoPequeno&) = delete;

  bool montado() const { return montado_; }
  const std::string& motivo() const { return motivo_; }
  const std::string& ponto() const { return ponto_; }

  // Writes filling files until not one byte is free (checked with a gtest assertion).
  void encher();
  // Removes what encher wrote.
  void esvaziar();

 private:
  std::string ponto_;
  std::string motivo_;
  bool montado_ = false;
};

}  // namespace zelt::teste
