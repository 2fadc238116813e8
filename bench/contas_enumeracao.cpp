// Whether the local account service's sign-up, recovery and resend take as long for an address with
// an account as for one without: each request kind timed, over HTTP on loopback, for a new address,
// an unconfirmed account and a confirmed one, with the real password hashing (Argon2id at libsodium's
// interactive cost), the data folder on disk and the service's own reply floor. The baseline is the
// case without an account; the ratio is each case's median over it. With "--sem-piso" the floor is
// off, which shows the work itself. Rounds (the first number given, 9 by default) use fresh
// addresses, with the service's clock a day on between rounds so that its e-mail limits never answer.
#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "apoio/contas_apoio.hpp"
#include "apoio/pasta_temp.hpp"

using namespace zelt;
using Cronometro = std::chrono::steady_clock;

namespace {

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rodadas = 9;
  bool sem_piso = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--sem-piso") sem_piso = true;
    else rodadas = std::max(1, std::atoi(argv[i]));
  }
  const auto piso = sem_piso ? std::chrono::milliseconds(0) : contas_local::OpcoesServico{}.piso_dos_envios;
  teste::PastaTemp pasta;
  teste::ServicoDeTeste s(pasta.caminho(), {}, [piso](contas_local::OpcoesServico& op) {
    op.hash_rapido = false;
    op.piso_dos_envios = piso;
  });
  teste::ClienteDoServico http{s.url()};

  // case → request kind → milliseconds of each round
  std::map<std::string, std::map<std::string, std::vector<double>>> tempos;
  std::mt19937 aleatorio(20240607);
  for (int r = 0; r < rodadas; ++r) {
    const std::string n = std::to_string(r);
    const std::string confirmada = "confirmada" + n + "@exemplo.com", por_confirmar = "porconfirmar" + n + "@exemplo.com";
    s.criar_usuario(confirmada, "senha1234");
    if (http.post("/auth/v1/signup", {{"email", por_confirmar}, {"password", "senha1234"}}).status != 200) {
      std::fprintf(stderr, "o cadastro de preparo falhou\n");
      return 1;
    }
    // The nine requests of a round in a random order, so that no case always follows another; each
    // request for "no account" names an address of its own (a sign-up would create it).
    struct Medida {
      std::string caso, alvo;
      json corpo;
    };
    std::vector<Medida> medidas;
    for (const std::string caso : {"sem_conta", "por_confirmar", "confirmada"})
      for (const std::string alvo : {"/auth/v1/signup", "/auth/v1/recover", "/auth/v1/resend"}) {
        std::string email = caso == "confirmada" ? confirmada : caso == "por_confirmar" ? por_confirmar
                                                                                         : "ninguem" + n + alvo.substr(9) + "@exemplo.com";
        json corpo = alvo.ends_with("signup")    ? json{{"email", email}, {"password", "outra5678"}, {"data", {{"nome", "Outra"}}}}
                     : alvo.ends_with("recover") ? json{{"email", email}}
                                                 : json{{"type", "signup"}, {"email", email}};
        medidas.push_back({caso, alvo, corpo});
      }
    std::shuffle(medidas.begin(), medidas.end(), aleatorio);
    for (auto& m : medidas) {
      auto t0 = Cronometro::now();
      int status = http.post(m.alvo, m.corpo).status;
      tempos[m.caso][m.alvo.substr(9)].push_back(std::chrono::duration<double, std::milli>(Cronometro::now() - t0).count());
      if (status != 200) {
        std::fprintf(stderr, "%s %s: %d\n", m.alvo.c_str(), m.caso.c_str(), status);
        return 1;
      }
    }
    s.adiantar(86400);
  }

  struct statfs fs {};
  statfs(pasta.caminho().c_str(), &fs);
  std::printf("rodadas: %d\n", rodadas);
  std::printf("piso_das_respostas: %lld ms\n", static_cast<long long>(piso.count()));
  std::printf("pasta_de_dados_tipo: 0x%lx (sistema de arquivos)\n", static_cast<unsigned long>(fs.f_type));
  std::printf("limite: hash Argon2id interativo por cadastro; um fsync do banco e um da caixa postal por pedido\n");
  for (const char* pedido : {"signup", "recover", "resend"}) {
    double base = mediana(tempos["sem_conta"][pedido]);
    for (const char* caso : {"sem_conta", "por_confirmar", "confirmada"}) {
      double m = mediana(tempos[caso][pedido]);
      std::printf("%s_%s: %.2f ms\n", pedido, caso, m);
      if (std::string(caso) != "sem_conta") std::printf("%s_%s_sobre_sem_conta: %.3f\n", pedido, caso, base > 0 ? m / base : 0);
    }
  }
  return 0;
}
