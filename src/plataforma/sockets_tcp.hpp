// The kernel's TCP socket tables, which every user may read: each socket's addresses, state, owner
// and inode, and for an IPv6 listener whether it takes IPv6 connections only (IPV6_V6ONLY). They tell
// who listens at a port of this computer, and who could take a connection to it, before anything is
// sent there. Read through the kernel's socket diagnostics (netlink), which tell IPV6_V6ONLY; where
// that cannot be read, from /proc/net/tcp and tcp6, which do not.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt {

// An IPv4 or IPv6 address, its bytes in network order (IPv4 in the first four).
struct EnderecoIp {
  bool v6 = false;
  std::array<unsigned char, 16> bytes{};
  bool operator==(const EnderecoIp&) const = default;
};

// A numeric address in either family ("127.0.0.1", "::1"); nothing for anything else.
std::optional<EnderecoIp> endereco_ip(std::string_view texto);
// The address as text ("127.0.0.1", "::1").
std::string texto_do_endereco(const EnderecoIp& e);

inline constexpr int kTcpConectado = 0x01;  // the kernel's number for an established connection
inline constexpr int kTcpEscutando = 0x0A;  // the kernel's number for a listening socket

struct SocketTcp {
  EnderecoIp local, remoto;
  int porta_local = 0, porta_remota = 0;
  int estado = 0;  // the kernel's TCP state number
  uid_t dono = 0;  // the user who created the socket
  unsigned long inode = 0;
  // An IPv6 socket: whether it takes IPv6 connections only (IPV6_V6ONLY); not known from /proc.
  std::optional<bool> so_ipv6;
};

// The rows of one table as the kernel prints it (heading skipped, unreadable rows left out). The
// addresses are hexadecimal 32-bit words, each printed from host order.
std::vector<SocketTcp> ler_tabela_tcp(std::string_view texto, bool v6);

// The IPv4 and IPv6 sockets of this process's network namespace, from the socket diagnostics, else
// from /proc (IPV6_V6ONLY then unknown); nothing when neither can be read. A missing IPv6 table is a
// system without IPv6.
std::optional<std::vector<SocketTcp>> sockets_tcp();

// The listening sockets among `sockets` that could take a connection to `destino`:`porta`: bound to
// that address or to its family's any-address, and for IPv4 also to its IPv4-mapped form, to the
// mapped any-address (::ffff:0.0.0.0), or to the IPv6 any-address unless that socket takes IPv6
// only (where that is unknown, it is taken to be dual-stack).
std::vector<SocketTcp> escutas_para(const std::vector<SocketTcp>& sockets, const EnderecoIp& destino, int porta);

}  // namespace zelt
