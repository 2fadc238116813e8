/*
 * Tells from the kernel's TCP socket tables and each process's /proc/<pid>/fd links whether a
 * loopback port belongs to a process of this user. sockets_tcp gives every socket with its owner,
 * state, addresses and inode. mesmo_processo first finds the inode of the client socket and the
 * inode of the listener, then looks for one process that holds both: its own pid first, then every
 * numeric entry of /proc. ouvida_por_este_usuario only checks who owns a listener at the port.
 */
#include "contas_local/portas.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "plataforma/sockets_tcp.hpp"

namespace zelt::contas_local {

// /proc is read directly, not through the file seam: its socket tables and descriptor links are the
// kernel's view of the processes, not files of the user.

namespace {

// The sockets a process holds, as inode numbers; nothing when its files cannot be read (another user's).
std::optional<std::set<unsigned long>> sockets_de(const std::string& pid) {
  std::string pasta = "/proc/" + pid + "/fd";
  DIR* d = ::opendir(pasta.c_str());
  if (d == nullptr) return std::nullopt;
  std::set<unsigned long> r;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char alvo[64];
    // readlink does not add a terminator, so one byte is kept for it; a socket link such as
    // "socket:[12345]" fits easily, and links that fail or are cut short simply do not match.
    ssize_t n = ::readlink((pasta + "/" + e->d_name).c_str(), alvo, sizeof alvo - 1);
    if (n <= 0) continue;
    alvo[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(alvo, "socket:[%lu]", &inode) == 1) r.insert(inode);
  }
  ::closedir(d);
  return r;
}

}  // namespace

bool mesmo_processo(int porta_ouvinte, int porta_cliente, int porta_servico) {
  const uid_t eu = ::geteuid();
  const auto local = endereco_ip("127.0.0.1");
  auto sockets = sockets_tcp();
  if (!local || !sockets) return false;

  unsigned long cliente = 0, ouvinte = 0;
  // Zero stands for "not found" below, so a socket shown with inode 0 is never taken; when several
  // sockets match, the last one wins.
  for (const auto& s : *sockets)
    if (s.dono == eu && s.inode != 0 && s.estado == kTcpConectado && s.porta_local == porta_cliente &&
        s.porta_remota == porta_servico && s.local == *local && s.remoto == *local)
      cliente = s.inode;
  for (const auto& s : escutas_para(*sockets, *local, porta_ouvinte))
    if (s.dono == eu && s.inode != 0) ouvinte = s.inode;
  if (cliente == 0 || ouvinte == 0) return false;

  auto tem_os_dois = [&](const std::string& pid) {
    auto s = sockets_de(pid);
    return s && s->count(cliente) != 0 && s->count(ouvinte) != 0;
  };
  const std::string proprio = std::to_string(::getpid());
  // The service's own process is checked first and is skipped in the scan of /proc below.
  if (tem_os_dois(proprio)) return true;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return false;
  bool achou = false;
  while (dirent* e = ::readdir(d)) {
    std::string pid = e->d_name;
    // Only entries made of digits are processes; everything else under /proc is skipped.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == proprio) continue;
    if (tem_os_dois(pid)) {
      achou = true;
      break;
    }
  }
  ::closedir(d);
  return achou;
}

bool ouvida_por_este_usuario(int porta) {
  const auto local = endereco_ip("127.0.0.1");
  auto sockets = sockets_tcp();
  if (!local || !sockets) return false;
  const uid_t eu = ::geteuid();
  for (const auto& s : escutas_para(*sockets, *local, porta))
    if (s.dono == eu) return true;
  return false;
}

}  // namespace zelt::contas_local
