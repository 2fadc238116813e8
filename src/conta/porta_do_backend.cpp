/*
 * Decides whether a loopback account backend may be sent anything by reading the kernel's socket
 * tables and comparing each listener's owner with the effective user id. conferir_porta_do_backend
 * takes host and port from a URL, expands "localhost" to both loopback addresses and strips IPv6
 * brackets. conferir_ponta_do_backend does the same for the numeric address a connection reached.
 * Both end in conferir, which returns the first refusal it meets. The servico_local_* builders
 * give the errors shown when a local service is down, stalled or busy.
 */
#include "conta/porta_do_backend.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "plataforma/http.hpp"
#include "plataforma/sockets_tcp.hpp"

namespace zelt {

namespace {

std::string texto_alheio(const std::string& onde) {
  return "Outro usuário deste computador ocupa a porta do serviço de contas (" + onde +
         "). Por segurança, nada foi enviado. Peça ao administrador do computador que libere a porta e tente de novo.";
}

std::string texto_sem_conferencia(const std::string& onde) {
  return "Não foi possível conferir de quem é a porta do serviço de contas (" + onde +
         "). Por segurança, nada foi enviado. Tente de novo.";
}

// `onde` names the port in the texts, as the address was written.
std::optional<ErroConta> conferir(const std::vector<EnderecoIp>& destinos, int porta, const std::string& onde) {
  // An unreadable table refuses rather than passes, because the owner of the port cannot be known
  // without it.
  auto tabela = sockets_tcp();
  if (!tabela) {
    std::fprintf(stderr, "[conta] as tabelas de sockets não puderam ser lidas; nada foi enviado a %s\n", onde.c_str());
    return ErroConta::servico_alheio(texto_sem_conferencia(onde));
  }
  const uid_t eu = ::geteuid();
  bool alguma = false;
  for (const EnderecoIp& d : destinos) {
    for (const SocketTcp& s : escutas_para(*tabela, d, porta)) {
      // A single listener of another user is enough to refuse, even when a socket of this user
      // also listens there.
      if (s.dono != eu) {
        std::fprintf(stderr, "[conta] a porta %s do serviço de contas é do usuário %u; nada foi enviado\n", onde.c_str(),
                     static_cast<unsigned>(s.dono));
        return ErroConta::servico_alheio(texto_alheio(onde));
      }
      alguma = true;
    }
  }
  // Nobody to connect to: whoever started listening now would be the only one to answer.
  if (!alguma) return servico_local_parado(onde);
  return std::nullopt;
}

}  // namespace

ErroConta servico_local_parado(const std::string& onde) {
  return ErroConta::rede_local("sem conexão", "O serviço de contas deste computador (" + onde +
                                                  ") não está rodando. Feche o zelt.studio e abra-o de novo com "
                                                  "scripts/run, que inicia o serviço.");
}

ErroConta servico_local_sem_resposta(const std::string& onde, std::string detalhe) {
  return ErroConta::rede_local(std::move(detalhe),
                               "O serviço de contas deste computador (" + onde +
                                   ") não respondeu: está travado ou ocupado demais. Aguarde um pouco e tente de novo; "
                                   "se continuar, feche o zelt.studio e abra-o de novo com scripts/run.");
}

ErroConta servico_local_ocupado(const std::string& onde) {
  return ErroConta::rede_local("ocupado", "O serviço de contas deste computador (" + onde +
                                              ") está ocupado com muitos pedidos agora. Aguarde alguns segundos e tente "
                                              "de novo.");
}

std::string onde_do_backend(const std::string& url) {
  auto o = origem_de(url);
  // Without a parsable origin, the whole URL is used in the texts.
  return o ? o->host + ":" + o->porta : url;
}

std::optional<ErroConta> conferir_porta_do_backend(const std::string& url) {
  if (!endereco_de_loopback(url)) return std::nullopt;
  auto o = origem_de(url);
  int porta = 0;
  // from_chars only needs leading digits; a port with none, or one beyond the range of int, counts
  // as not configured.
  if (!o || std::from_chars(o->porta.data(), o->porta.data() + o->porta.size(), porta).ec != std::errc{})
    return ErroConta::nao_configurado();
  std::string host = o->host;
  std::vector<EnderecoIp> destinos;
  if (host == "localhost") {
    // localhost may reach either loopback address, so the listeners on both are checked.
    destinos = {*endereco_ip("127.0.0.1"), *endereco_ip("::1")};
  } else {
    // Brackets are stripped for parsing only: "[::1]" is parsed as "::1", while the texts keep the
    // written form.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto e = endereco_ip(host);
    if (!e) return ErroConta::nao_configurado();
    destinos = {*e};
  }
  return conferir(destinos, porta, o->host + ":" + o->porta);
}

std::optional<ErroConta> conferir_ponta_do_backend(const std::string& ip, int porta) {
  auto e = endereco_ip(ip);
  // IPv6 addresses are bracketed so that the port stays apart: "::1" and 8080 give "[::1]:8080".
  std::string onde = (e && e->v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(porta);
  if (!e) return ErroConta::servico_alheio(texto_sem_conferencia(onde));
  return conferir({*e}, porta, onde);
}

}  // namespace zelt
