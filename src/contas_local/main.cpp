// zelt-contas-local: the local account service as a program. It serves on a loopback port until
// it gets SIGINT or SIGTERM, and tells on standard error where its mailbox is.
//   zelt-contas-local [--porta N] [--pasta DIR] [--chave KEY] [--google-cliente ID]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_build.hpp"
#include "contas_local/servico.hpp"
#include "plataforma/http.hpp"

namespace {

// The port of the default build's backend address ("http://127.0.0.1:<port>"), 0 when it has none.
int porta_padrao() {
  std::string url(zelt::build::kBackendUrl);
  std::string prefixo = "http://127.0.0.1:";
  if (!url.starts_with(prefixo)) return 0;
  return std::atoi(url.c_str() + prefixo.size());
}

std::string pasta_padrao() {
  const char* x = std::getenv("XDG_DATA_HOME");
  std::string raiz = x != nullptr && x[0] == '/' ? x : std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.local/share";
  return raiz + "/zelt-contas-local";
}

[[noreturn]] void uso(const char* erro) {
  std::fprintf(stderr, "zelt-contas-local: %s\nuso: zelt-contas-local [--porta N] [--pasta PASTA] [--chave CHAVE] [--google-cliente ID]\n", erro);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  zelt::contas_local::OpcoesServico op;
  op.porta = porta_padrao();
  op.pasta = pasta_padrao();
  op.chave = std::string(zelt::build::kBackendChave);
  op.google = zelt::contas_local::google_do_programa();
  zelt::CamadaHttp http;
  op.google.camada = &http;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) uso(("falta o valor de " + a).c_str());
    std::string v = argv[++i];
    if (a == "--porta") {
      char* fim = nullptr;
      long p = std::strtol(v.c_str(), &fim, 10);
      if (*fim != '\0' || p < 0 || p > 65535) uso("porta inválida");
      op.porta = static_cast<int>(p);
    } else if (a == "--pasta") {
      op.pasta = v;
    } else if (a == "--chave") {
      op.chave = v;
    } else if (a == "--google-cliente") {
      // The Google client whose identity tokens sign in (the client of a google-oauth.json).
      op.google.cliente_id = v;
    } else {
      uso(("opção desconhecida: " + a).c_str());
    }
  }

  // Signals are taken by this thread alone, with sigwait, so the server's threads never see them.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

  // The service's environment, one for the run: the file seam (its mailbox) and the clock.
  static zelt::RelogioDoSistema relogio;
  auto s = zelt::contas_local::ServicoContas::iniciar(op, *zelt::es_do_sistema(), relogio);
  if (!s) {
    std::fprintf(stderr, "zelt-contas-local: %s\n", s.erro().c_str());
    return 1;
  }
  std::fprintf(stderr, "[contas-local] servindo em %s; caixa postal: %s\n", (*s)->url().c_str(), (*s)->caixa_postal().c_str());
  int sinal = 0;
  sigwait(&sinais, &sinal);
  std::fprintf(stderr, "[contas-local] encerrando\n");
  (*s)->parar();
  return 0;
}
