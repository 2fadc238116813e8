// Support for the drive tests: a temporary folder per test, a wait for a condition, and a fake mount
// source of the test's own, to hand to the studio or the process services the test builds.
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

// A fresh fake mount source for one test.
class FonteDeTeste {
 public:
  FonteFake& operator*() { return *fonte_; }
  FonteFake* operator->() { return fonte_.get(); }
  const std::shared_ptr<FonteFake>& ptr() const { return fonte_; }

 private:
  std::shared_ptr<FonteFake> fonte_ = std::make_shared<FonteFake>();
};

}  // namespace zelt::teste
