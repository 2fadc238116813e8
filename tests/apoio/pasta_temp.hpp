// A temporary folder owned by one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace zelt::teste {

class PastaTemp {
 public:
  PastaTemp();
  ~PastaTemp();
  PastaTemp(const PastaTemp&) = delete;
  PastaTemp& operator=(const PastaTemp&) = delete;

  const std::filesystem::path& caminho() const { return caminho_; }
  std::string str() const { return caminho_.string(); }
  std::filesystem::path operator/(const std::string& nome) const { return caminho_ / nome; }

 private:
  std::filesystem::path caminho_;
};

// Writes a whole file (test fixtures).
void escrever_arquivo(const std::filesystem::path& p, const std::string& conteudo);
std::string ler_arquivo(const std::filesystem::path& p);

// Captures what the code under test writes on standard error (fd 2) while alive.
class CapturaStderr {
 public:
  CapturaStderr();
  ~CapturaStderr();
  std::string terminar();  // stops capturing and returns the text

 private:
  int original_ = -1;
  std::filesystem::path arquivo_;
  bool ativa_ = true;
};

}  // namespace zelt::teste
