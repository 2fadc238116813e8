// Entry of the native test binary. Tests that need a child process (crash tests) re-run this binary
// with "--filho=<name>"; the registered child body runs instead of the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "apoio/filhos.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--filho=", 8) == 0) return zelt::teste::rodar_filho(argv[i] + 8, argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
