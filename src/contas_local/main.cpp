// zelt-contas-local: the local account service as a program. It serves on a loopback port until
// it gets SIGINT or SIGTERM, and tells on standard error where its mailbox is.
//   zelt-contas-local [--porta N] [--pasta DIR] [--chave KEY] [--google-cliente ID] [--conferir]
// With --conferir it only checks, as the service would before it starts, the port and the data
// folder: "livre" (nobody listens there) or "nossa" (only this user does) on standard output; another
// user's listener, a port whose owner cannot be told, or a folder holding what is not this user's
// own: the reason on standard error and exit 1. scripts/run asks it before and while it starts the
// service.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "config_build.hpp"
#include "conta/porta_do_backend.hpp"
#include "contas_local/arquivos.hpp"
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
  std::fprintf(stderr,
               "zelt-contas-local: %s\nuso: zelt-contas-local [--porta N] [--pasta PASTA] [--chave CHAVE] [--google-cliente ID] "
               "[--conferir]\n",
               erro);
  std::exit(2);
}

int conferir(const zelt::contas_local::OpcoesServico& op, zelt::Es& es) {
  auto porta = zelt::conferir_porta_do_backend("http://" + op.host + ":" + std::to_string(op.porta));
  if (porta && porta->tipo != zelt::ErroConta::Tipo::rede) {
    std::fprintf(stderr, "%s\n", zelt::texto_do_erro(*porta).c_str());
    return 1;
  }
  auto pasta = zelt::contas_local::abrir_pasta_do_servico(es, op.pasta);
  if (!pasta) {
    std::fprintf(stderr, "%s\n", pasta.erro().c_str());
    return 1;
  }
  (void)es.fechar(*pasta);
  std::puts(porta ? "livre" : "nossa");
  return 0;
}

int principal(int argc, char** argv) {
  zelt::contas_local::OpcoesServico op;
  op.porta = porta_padrao();
  op.pasta = pasta_padrao();
  op.chave = std::string(zelt::build::kBackendChave);
  op.google = zelt::contas_local::google_do_programa();
  zelt::CamadaHttp http;
  op.google.camada = &http;
  bool so_conferir = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--conferir") {
      so_conferir = true;
      continue;
    }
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

  if (so_conferir) return conferir(op, *zelt::es_do_sistema());

  // Each worker thread would otherwise get a heap of its own, which reserves 64 MiB of address space
  // while it holds next to nothing: four heaps serve every worker, and the service's memory stays
  // within its budget (the password hashes' 256 MiB, the requests' 64 MiB and the threads' stacks)
  // also under a limit on its address space.
  mallopt(M_ARENA_MAX, 4);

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

}  // namespace

int main(int argc, char** argv) {
  // Whatever fails unexpectedly ends the program with a line that says so, never with an abort.
  try {
    return principal(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelt-contas-local: falha inesperada: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zelt-contas-local: falha inesperada\n");
  }
  return 1;
}
