/*
 * Implements the drive tests' temporary folder, which creates subfolders on demand and removes its
 * whole tree on destruction, and esperar_ate, a polling wait that checks its condition every 2 ms.
 */
#include "apoio/unidades_apoio.hpp"

#include <stdlib.h>

#include <thread>

namespace zelt::teste {

PastaTempUnidades::PastaTempUnidades() {
  std::string modelo = (std::filesystem::temp_directory_path() / "zelt-unidades-XXXXXX").string();
  char* p = mkdtemp(modelo.data());
  if (p == nullptr) throw std::runtime_error("mkdtemp falhou");
  caminho_ = p;
}

PastaTempUnidades::~PastaTempUnidades() {
  std::error_code ec;
  std::filesystem::remove_all(caminho_, ec);
}

std::string PastaTempUnidades::pasta(const std::string& nome) const {
  auto p = caminho_ / nome;
  std::filesystem::create_directories(p);
  return p.string();
}

bool esperar_ate(const std::function<bool()>& cond, std::chrono::milliseconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  for (;;) {
    if (cond()) return true;
    // The condition is checked once more at the deadline, so one met during the last sleep still
    // counts; with a zero limit it runs at most twice and never sleeps.
    if (std::chrono::steady_clock::now() >= fim) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zelt::teste
