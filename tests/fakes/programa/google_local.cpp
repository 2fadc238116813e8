// zelt-google-local: the local Google of the tests as a program of its own, for the end-to-end tests
// that drive the real window. It serves on a free loopback port and writes one JSON line on standard
// output: {"url": its base address, "google_oauth_json": the client file that names its registered
// OAuth client}. Then it answers what standard input asks, one line per request:
//   arquivos  → one JSON line: the Drive's files [{id, nome, tipo, pais, lixeira, tamanho, sha256}]
//   segurar <método> <prefixo> <ms> <vezes> <status> [corpo]
//             → the next <vezes> requests of that method whose path starts with <prefixo> are held
//               <ms> milliseconds, then answered with <status> and the rest of the line as body;
//               one JSON line {"ok": true}
//   recusar_lixeira → from now on every request to trash a file is refused (403), as a shared drive
//               refuses an account without the right to trash; one JSON line {"ok": true}
//   concluir_antes_do_fim → the next upload chunk that is not the last is kept and the session then
//               calls the upload done (a cut file); one JSON line {"ok": true}
// It ends when standard input closes (the test that started it ended) or on SIGINT/SIGTERM.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "comum/sha256.hpp"
#include "fakes/google_local.hpp"

int main() {
  zelt::teste::GoogleLocal google;
  // The person signed in has no picture: its address would lead outside this computer.
  zelt::teste::ContaGoogleFalsa pessoa;
  pessoa.foto = std::nullopt;
  google.usar_conta(pessoa);

  std::cout << zelt::json{{"url", google.url()}, {"google_oauth_json", google.google_oauth_json()}}.dump() << std::endl;
  for (std::string linha; std::getline(std::cin, linha);) {
    if (linha == "arquivos") {
      zelt::json lista = zelt::json::array();
      for (const zelt::teste::ArquivoFalso& a : google.arquivos())
        lista.push_back({{"id", a.id},
                         {"nome", a.nome},
                         {"tipo", a.tipo},
                         {"pais", a.pais},
                         {"lixeira", a.lixeira},
                         {"tamanho", a.conteudo.size()},
                         {"sha256", zelt::hex_minusculo(zelt::sha256(a.conteudo))}});
      std::cout << lista.dump(-1, ' ', false, zelt::json::error_handler_t::replace) << std::endl;
    } else if (linha.starts_with("segurar ")) {
      std::istringstream in(linha.substr(8));
      std::string metodo, prefixo, corpo;
      long ms = 0;
      int vezes = 0, status = 0;
      if (!(in >> metodo >> prefixo >> ms >> vezes >> status) || ms < 0 || vezes < 1) {
        std::cout << zelt::json{{"erro", "segurar <método> <prefixo> <ms> <vezes> <status> [corpo]"}}.dump() << std::endl;
        continue;
      }
      std::getline(in >> std::ws, corpo);
      zelt::teste::RespostaFalsa r = zelt::teste::resposta_falsa(status, corpo);
      r.atraso = std::chrono::milliseconds(ms);
      google.programar(prefixo, std::move(r), vezes, metodo);
      std::cout << zelt::json{{"ok", true}}.dump() << std::endl;
    } else if (linha == "recusar_lixeira") {
      google.recusar_lixeira(true);
      std::cout << zelt::json{{"ok", true}}.dump() << std::endl;
    } else if (linha == "concluir_antes_do_fim") {
      google.concluir_antes_do_fim();
      std::cout << zelt::json{{"ok", true}}.dump() << std::endl;
    } else {
      std::cout << zelt::json{{"erro", "pedido desconhecido: " + linha}}.dump() << std::endl;
    }
  }
  return 0;
}
