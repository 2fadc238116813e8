// Support for the drive tests: a temporary folder per test, a wait for a condition, and the fake mount
// source installed as the process-wide one for the duration of a test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "apoio/fonte_fake.hpp"

namespace zelt::teste {

class PastaTempUnidades {
 public:
  PastaTempUnidades();
  ~PastaTempUnidades();
  PastaTempUnidades(const PastaTempUnidades&) = delete;
  PastaTempUnidades& operator=(const PastaTempUnidades&) = delete;

  std::string str() const { return caminho_.string(); }
  // Creates (if needed) and returns a subfolder.
  std::string pasta(const std::string& nome) const;

 private:
  std::filesystem::path caminho_;
};

// Polls `cond` until it holds or `limite` passes; returns its last value.
bool esperar_ate(const std::function<bool()>& cond, std::chrono::milliseconds limite = std::chrono::seconds(10));

// Installs a fresh fake as the source of listar_volumes() and puts the system's back at the end.
class FonteFakeInstalada {
 public:
  FonteFakeInstalada();
  ~FonteFakeInstalada();
  FonteFake& operator*() { return *fonte_; }
  FonteFake* operator->() { return fonte_.get(); }

 private:
  std::shared_ptr<FonteFake> fonte_;
};

}  // namespace zelt::teste
