/*
 * Reads the kernel's TCP socket tables and decides which listeners could take a connection to an
 * address and port. sockets_tcp asks the netlink socket diagnostics for each family and, per
 * family, falls back to parsing /proc/net/tcp or tcp6 with ler_tabela_tcp. Both paths yield the
 * same SocketTcp records; only the netlink path can fill so_ipv6. escutas_para filters such a
 * list, and endereco_ip and texto_do_endereco convert addresses between text and the byte form
 * used for matching.
 */
#include "plataforma/sockets_tcp.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zelt {

// /proc is read directly, not through the file seam: its tables are the kernel's view of the
// sockets, not files of the user. So are the socket diagnostics.

namespace {

template <class T>
bool hexadecimal(std::string_view s, T& v) {
  // The whole field must be consumed; "1F9x" or an empty field fails rather than giving a partial
  // value.
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// "0100007F:1F90": the address words and the port, both hexadecimal.
bool ler_ponta(std::string_view campo, bool v6, EnderecoIp& e, int& porta) {
  const std::size_t palavras = v6 ? 4 : 1;
  std::size_t dois_pontos = campo.find(':');
  // The colon must fall right after the address words, at 8 for IPv4 and 32 for IPv6. Anything
  // else is not a field of this family.
  if (dois_pontos != palavras * 8) return false;
  e.v6 = v6;
  for (std::size_t i = 0; i < palavras; ++i) {
    std::uint32_t w = 0;
    if (!hexadecimal(campo.substr(i * 8, 8), w)) return false;
    // Each 32-bit word is printed from its host-order value, so storing the parsed integer back in
    // host order restores the network-order bytes. On a little-endian machine "0100007F" parses to
    // 0x0100007F, stored as 7F 00 00 01, that is 127.0.0.1.
    std::memcpy(e.bytes.data() + i * 4, &w, 4);
  }
  unsigned p = 0;
  // The port is plain hexadecimal ("1F90" is 8080); a value above 65535 rejects the field.
  if (!hexadecimal(campo.substr(dois_pontos + 1), p) || p > 65535) return false;
  porta = static_cast<int>(p);
  return true;
}

std::optional<std::string> ler_arquivo(const char* caminho) {
  std::ifstream in(caminho);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // Only a read error gives nothing; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return s.str();
}

// Every TCP socket of one family (AF_INET or AF_INET6), as the socket diagnostics dump them;
// nothing when the dump cannot be had whole.
std::optional<std::vector<SocketTcp>> pelo_diagnostico(int familia) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // Closes the netlink socket on every return path below, including the early ones.
  struct Fechar {
    int fd;
    ~Fechar() { ::close(fd); }
  } fechar{fd};
  struct {
    nlmsghdr cabecalho;
    inet_diag_req_v2 pedido;
  } msg{};
  msg.cabecalho.nlmsg_len = sizeof msg;
  msg.cabecalho.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // NLM_F_DUMP asks for every matching socket, spread over as many datagrams as needed and ended
  // by NLMSG_DONE.
  msg.cabecalho.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  msg.cabecalho.nlmsg_seq = 1;
  msg.pedido.sdiag_family = static_cast<std::uint8_t>(familia);
  msg.pedido.sdiag_protocol = IPPROTO_TCP;
  msg.pedido.idiag_states = ~0u;  // every state
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // A zeroed sockaddr_nl addresses the kernel itself; a short send means the request never went
  // out whole.
  if (::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof msg) return std::nullopt;

  const bool v6 = familia == AF_INET6;
  std::vector<SocketTcp> r;
  std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the headers
  for (;;) {
    // MSG_TRUNC makes recv return the datagram's full length. A reply larger than the 64 KiB
    // buffer is therefore caught by the next check, and the whole dump is refused instead of
    // parsed cut short.
    ssize_t n = ::recv(fd, buffer.data(), buffer.size() * sizeof buffer[0], MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    // A zero-length read, like an error, ends without a result, since NLMSG_DONE has not been
    // seen.
    if (n <= 0 || static_cast<std::size_t>(n) > buffer.size() * sizeof buffer[0]) return std::nullopt;
    auto resto = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, resto); h = NLMSG_NEXT(h, resto)) {
      // Only NLMSG_DONE ends the dump with the sockets gathered so far; an error message anywhere
      // discards them all.
      if (h->nlmsg_type == NLMSG_DONE) return r;
      if (h->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      // Messages too short to hold an inet_diag_msg, or of another type, are skipped rather than
      // read past their end.
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      SocketTcp k;
      k.local.v6 = k.remoto.v6 = v6;
      // The kernel gives the addresses already in network order; IPv4 uses only the first 4 of the
      // 16 bytes. The ports need ntohs.
      std::memcpy(k.local.bytes.data(), m->id.idiag_src, v6 ? 16 : 4);
      std::memcpy(k.remoto.bytes.data(), m->id.idiag_dst, v6 ? 16 : 4);
      k.porta_local = ntohs(m->id.idiag_sport);
      k.porta_remota = ntohs(m->id.idiag_dport);
      k.estado = m->idiag_state;
      k.dono = static_cast<uid_t>(m->idiag_uid);
      k.inode = m->idiag_inode;
      // The kernel adds IPV6_V6ONLY to every IPv6 socket that listens.
      auto tamanho = static_cast<unsigned>(h->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
      // The attributes follow the fixed message. so_ipv6 stays unset on any socket whose reply
      // lacks INET_DIAG_SKV6ONLY.
      for (auto* a = reinterpret_cast<const rtattr*>(m + 1); RTA_OK(a, tamanho); a = RTA_NEXT(a, tamanho))
        if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
          k.so_ipv6 = *static_cast<const std::uint8_t*>(RTA_DATA(a)) != 0;
      r.push_back(k);
    }
  }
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
  // The table is read line by line. Fields are separated by whitespace, so the heading's column
  // layout need not match exactly.
  std::getline(in, linha);  // the heading
  while (std::getline(in, linha)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream s(linha);
    std::string sl, local, remoto, estado, filas, timer, retrans, uid, timeout, inode;
    // A row needs at least ten fields. Anything after the inode is ignored, and a shorter row is
    // skipped.
    if (!(s >> sl >> local >> remoto >> estado >> filas >> timer >> retrans >> uid >> timeout >> inode)) continue;
    SocketTcp k;
    unsigned long dono = 0;
    auto decimal = [](const std::string& c, unsigned long& v) {
      auto x = std::from_chars(c.data(), c.data() + c.size(), v);
      return !c.empty() && x.ec == std::errc{} && x.ptr == c.data() + c.size();
    };
    // The state is hexadecimal ("0A" is kTcpEscutando), while uid and inode are decimal. Any field
    // that fails to parse drops the row.
    if (!ler_ponta(local, v6, k.local, k.porta_local) || !ler_ponta(remoto, v6, k.remoto, k.porta_remota) ||
        !hexadecimal(std::string_view(estado), k.estado) || !decimal(uid, dono) || !decimal(inode, k.inode))
      continue;
    k.dono = static_cast<uid_t>(dono);
    r.push_back(k);
  }
  return r;
}

std::optional<std::vector<SocketTcp>> sockets_tcp() {
  // The IPv4 source decides the whole result: when neither netlink nor /proc/net/tcp can be read,
  // nothing is returned.
  auto r = pelo_diagnostico(AF_INET);
  if (!r) {
    auto v4 = ler_arquivo("/proc/net/tcp");
    if (!v4) return std::nullopt;
    r = ler_tabela_tcp(*v4, false);
  }
  auto s6 = pelo_diagnostico(AF_INET6);
  // The IPv6 side may come from /proc even when IPv4 came from netlink. If neither can be read,
  // the IPv4 sockets are returned alone.
  if (!s6)
    if (auto v6 = ler_arquivo("/proc/net/tcp6")) s6 = ler_tabela_tcp(*v6, true);
  if (s6) r->insert(r->end(), s6->begin(), s6->end());
  return r;
}

std::vector<SocketTcp> escutas_para(const std::vector<SocketTcp>& sockets, const EnderecoIp& destino, int porta) {
  EnderecoIp todos{destino.v6, {}};
  EnderecoIp todos6{true, {}};
  EnderecoIp mapeado{true, {}}, todos_mapeados{true, {}};
  mapeado.bytes[10] = mapeado.bytes[11] = todos_mapeados.bytes[10] = todos_mapeados.bytes[11] = 0xFF;
  std::memcpy(mapeado.bytes.data() + 12, destino.bytes.data(), 4);
  std::vector<SocketTcp> r;
  for (const SocketTcp& s : sockets) {
    // Only listening sockets on exactly that local port are considered.
    if (s.estado != kTcpEscutando || s.porta_local != porta) continue;
    bool recebe = s.local == destino || s.local == todos;
    // An IPv6 socket takes IPv4 connections at their mapped address, at the mapped any-address, and
    // at the IPv6 any-address unless it was told to take IPv6 only.
    if (!destino.v6)
      recebe = recebe || s.local == mapeado || s.local == todos_mapeados || (s.local == todos6 && s.so_ipv6 != true);
    if (recebe) r.push_back(s);
  }
  return r;
}

}  // namespace zelt
