// Opening the browser: the address reaches the program as its only argument, untouched by any
// shell, and only http and https addresses are opened.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apoio/pasta_temp.hpp"
#include "plataforma/navegador.hpp"

namespace zelt::teste {
namespace {

// A fake browser script writes how many arguments it got and then each one on its own line, so the
// output shows exactly what the program received.
TEST(AbrirNavegador, EnderecoComoUnicoArgumento) {
  PastaTemp pasta;
  auto saida = pasta / "argumentos";
  auto programa = pasta / "navegador falso";
  // The script writes to a .tmp file and then renames it, so the wait below never reads a
  // half-written file.
  escrever_arquivo(programa, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                 saida.string() + ".tmp'\nmv '" + saida.string() + ".tmp' '" + saida.string() + "'\n");
  ::chmod(programa.c_str(), 0700);
  // This address is full of shell syntax; if any shell read it, `id` would run and create the
  // pwned file, which is checked for at the end.
  const std::string url = "https://exemplo.com/auth?a=1&b=$(id>" + (pasta / "pwned").string() + ");c=`id`|x>y&d='q'";
  EXPECT_EQ(abrir_navegador(url, programa.string()), std::nullopt);
  // The program runs on its own after the call returns, so wait for its output, up to 500 × 10 ms
  // = 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(saida); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(saida));
  // "1" on the first line means one argument, and it equals the address byte for byte.
  EXPECT_EQ(ler_arquivo(saida), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(pasta / "pwned"));
}

TEST(AbrirNavegador, Recusas) {
  PastaTemp pasta;
  // A program that does not exist gives the fixed prefix followed by a reason.
  auto r = abrir_navegador("https://exemplo.com/", (pasta / "nao-existe").string());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with("Não foi possível abrir o navegador: ")) << *r;
  EXPECT_GT(r->size(), std::string("Não foi possível abrir o navegador: ").size());
  // Only web addresses, and nothing that a program could read as an option.
  for (const char* ruim : {"-x", "file:///etc/passwd", "javascript:alert(1)", "https://a b", "https://a\nb", ""}) {
    SCOPED_TRACE(ruim);
    // The exact text, with /bin/false as the program, shows that each of these addresses is
    // refused by its form.
    EXPECT_EQ(abrir_navegador(ruim, "/bin/false"), "Não foi possível abrir o navegador: endereço inválido");
  }
}

TEST(AbrirPasta, SoUmaPastaComoUnicoArgumento) {
  PastaTemp pasta;
  auto saida = pasta / "argumentos";
  auto programa = pasta / "abridor falso";
  escrever_arquivo(programa, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + saida.string() +
                                 ".tmp'\nmv '" + saida.string() + ".tmp' '" + saida.string() + "'\n");
  ::chmod(programa.c_str(), 0700);
  // A real folder whose name holds shell syntax, to be passed as the only argument.
  auto estranha = pasta / "Dados do estúdio $(id) ; `x`";
  std::filesystem::create_directories(estranha);
  EXPECT_EQ(abrir_pasta(estranha.string(), programa.string()), std::nullopt);
  for (int i = 0; i < 500 && !std::filesystem::exists(saida); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(saida));
  EXPECT_EQ(ler_arquivo(saida), "1\n" + estranha.string() + "\n");

  // Only an absolute path of a folder that exists.
  escrever_arquivo(pasta / "arquivo", "x");
  // An option-like name, a relative path, a missing path and a file all get the same refusal text.
  for (const std::string& ruim : {std::string("-x"), std::string("relativa"), (pasta / "nao-existe").string(), (pasta / "arquivo").string()}) {
    SCOPED_TRACE(ruim);
    EXPECT_EQ(abrir_pasta(ruim, "/bin/false"), "Não foi possível abrir a pasta: pasta inexistente");
  }
  // A valid folder with an opener that does not exist gives the prefix.
  auto r = abrir_pasta(pasta.str(), (pasta / "nao-existe").string());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->starts_with("Não foi possível abrir a pasta: ")) << *r;
}

}  // namespace
}  // namespace zelt::teste
