// A browser for tests: handed to the code under test as its way to open an address, it records the
// address and, on a thread of its own (the real browser does not block its opener), follows it: the
// authorisation page of the local Google, then the redirect back to this computer. It can fail to
// open, or never come back (a person who gives up).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nuvem/acesso_google.hpp"

namespace zelt::teste {

struct Visita {
  std::string url;
  long status = 0;  // 0: no answer
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // names in lower case
  std::string corpo;
  std::string cabecalho(const std::string& nome) const;
};

class NavegadorDeTeste {
 public:
  NavegadorDeTeste() = default;
  ~NavegadorDeTeste();
  NavegadorDeTeste(const NavegadorDeTeste&) = delete;
  NavegadorDeTeste& operator=(const NavegadorDeTeste&) = delete;

  // The opener to hand over.
  AbrirNavegador abridor();

  std::optional<std::string> falhar;  // the opener fails with this text
  bool ficar = false;                 // opens the address and never follows it
  // Runs in the browser's thread once the authorisation page answered, before the redirect is
  // followed: the port it points to and the redirect address.
  std::function<void(int porta, const std::string& retorno)> antes_de_voltar;

  // Waits for the browser to finish, then what it visited, in order.
  std::vector<Visita> visitas();
  std::vector<std::string> abertos() const;

 private:
  void seguir(std::string url);

  mutable std::mutex mu_;
  std::vector<std::string> abertos_;
  std::vector<Visita> visitas_;
  std::vector<std::thread> threads_;
};

// One GET of an address, without following redirects.
Visita visitar(const std::string& url);

// A query parameter of an address, form-decoded; nothing when absent.
std::optional<std::string> parametro_de(const std::string& url, const std::string& nome);

}  // namespace zelt::teste
