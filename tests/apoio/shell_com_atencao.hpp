// The headless shell counting the attention request a backup runner makes last, so that a test knows
// when a runner no longer touches the shell.
#pragma once

#include <atomic>
#include <string>

#include "apoio/shell_sem_tela.hpp"

namespace zelt::teste {

class ShellComAtencao : public ShellSemTela {
 public:
  using ShellSemTela::ShellSemTela;
  void pedir_atencao(const std::string&) override { atencoes++; }
  std::atomic<int> atencoes{0};
};

}  // namespace zelt::teste
