#include "plataforma/sockets_tcp.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelt {

// /proc is read directly, not through the file seam: its tables are the kernel's view of the
// sockets, not files of the user.

namespace {

template <class T>
bool hexadecimal(std::string_view s, T& v) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// "0100007F:1F90": the address words and the port, both hexadecimal.
bool ler_ponta(std::string_view campo, bool v6, EnderecoIp& e, int& porta) {
  const std::size_t palavras = v6 ? 4 : 1;
  std::size_t dois_pontos = campo.find(':');
  if (dois_pontos != palavras * 8) return false;
  e.v6 = v6;
  for (std::size_t i = 0; i < palavras; ++i) {
    std::uint32_t w = 0;
    if (!hexadecimal(campo.substr(i * 8, 8), w)) return false;
    std::memcpy(e.bytes.data() + i * 4, &w, 4);
  }
  unsigned p = 0;
  if (!hexadecimal(campo.substr(dois_pontos + 1), p) || p > 65535) return false;
  porta = static_cast<int>(p);
  return true;
}

std::optional<std::string> ler_arquivo(const char* caminho) {
  std::ifstream in(caminho);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::optional<EnderecoIp> endereco_ip(std::string_view texto) {
  std::string t(texto);
  EnderecoIp e;
  if (inet_pton(AF_INET, t.c_str(), e.bytes.data()) == 1) return e;
  e.v6 = true;
  if (inet_pton(AF_INET6, t.c_str(), e.bytes.data()) == 1) return e;
  return std::nullopt;
}

std::string texto_do_endereco(const EnderecoIp& e) {
  char b[INET6_ADDRSTRLEN] = {};
  inet_ntop(e.v6 ? AF_INET6 : AF_INET, e.bytes.data(), b, sizeof b);
  return b;
}

std::vector<SocketTcp> ler_tabela_tcp(std::string_view texto, bool v6) {
  std::vector<SocketTcp> r;
  std::istringstream in{std::string(texto)};
  std::string linha;
  std::getline(in, linha);  // the heading
  while (std::getline(in, linha)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream s(linha);
    std::string sl, local, remoto, estado, filas, timer, retrans, uid, timeout, inode;
    if (!(s >> sl >> local >> remoto >> estado >> filas >> timer >> retrans >> uid >> timeout >> inode)) continue;
    SocketTcp k;
    unsigned long dono = 0;
    auto decimal = [](const std::string& c, unsigned long& v) {
      auto x = std::from_chars(c.data(), c.data() + c.size(), v);
      return !c.empty() && x.ec == std::errc{} && x.ptr == c.data() + c.size();
    };
    if (!ler_ponta(local, v6, k.local, k.porta_local) || !ler_ponta(remoto, v6, k.remoto, k.porta_remota) ||
        !hexadecimal(std::string_view(estado), k.estado) || !decimal(uid, dono) || !decimal(inode, k.inode))
      continue;
    k.dono = static_cast<uid_t>(dono);
    r.push_back(k);
  }
  return r;
}

std::optional<std::vector<SocketTcp>> sockets_tcp() {
  auto v4 = ler_arquivo("/proc/net/tcp");
  if (!v4) return std::nullopt;
  std::vector<SocketTcp> r = ler_tabela_tcp(*v4, false);
  if (auto v6 = ler_arquivo("/proc/net/tcp6")) {
    auto s6 = ler_tabela_tcp(*v6, true);
    r.insert(r.end(), s6.begin(), s6.end());
  }
  return r;
}

std::vector<SocketTcp> escutas_para(const std::vector<SocketTcp>& sockets, const EnderecoIp& destino, int porta) {
  EnderecoIp todos{destino.v6, {}};
  EnderecoIp todos6{true, {}};
  EnderecoIp mapeado{true, {}};
  mapeado.bytes[10] = mapeado.bytes[11] = 0xFF;
  std::memcpy(mapeado.bytes.data() + 12, destino.bytes.data(), 4);
  std::vector<SocketTcp> r;
  for (const SocketTcp& s : sockets) {
    if (s.estado != kTcpEscutando || s.porta_local != porta) continue;
    bool recebe = s.local == destino || s.local == todos || (!destino.v6 && (s.local == todos6 || s.local == mapeado));
    if (recebe) r.push_back(s);
  }
  return r;
}

}  // namespace zelt
