// zelt-substituto: a stand-in for the program in the tests of its start. It starts as the program
// does (its folder settled, the folder's program run in its place when it is another) and then
// prints one line: the version written in its own bytes, the installations left interrupted, and its
// arguments. A test makes versions of it by rewriting the bytes after the marker in a copy.
#include <cstdio>
#include <string>

#include "atualizacao/inicio.hpp"

// Kept whole in the file: the test finds the marker and rewrites what follows it.
[[gnu::used]] volatile const char kVersaoGravada[] = "ZELT-VERSAO:0.0.0_______________";

int main(int argc, char** argv) {
  zelt::InicioDoPrograma inicio = zelt::iniciar_pela_pasta_do_programa(*zelt::es_do_sistema(), argv);
  std::string versao;
  for (std::size_t i = 12; i < sizeof kVersaoGravada && kVersaoGravada[i] != '_' && kVersaoGravada[i] != '\0'; ++i)
    versao += kVersaoGravada[i];
  std::string linha = "versao=" + versao + " presas=" + std::to_string(inicio.presas.size());
  for (int i = 1; i < argc; ++i) linha += std::string(" ") + argv[i];
  std::printf("%s\n", linha.c_str());
  return 0;
}
