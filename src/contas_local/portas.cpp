#include "contas_local/portas.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace zelt::contas_local {

// /proc is read directly, not through the file seam: its socket tables and descriptor links are the
// kernel's view of the processes, not files of the user.

namespace {

// One row of a socket table: addresses as the kernel prints them (hexadecimal words in host order).
struct Linha {
  std::string local, remoto;
  int porta_local = 0, porta_remota = 0;
  int estado = 0;
  unsigned long uid = 0;
  unsigned long inode = 0;
};

constexpr int kConectado = 0x01;
constexpr int kEscutando = 0x0A;

bool ler_endereco(const std::string& campo, std::string& endereco, int& porta) {
  std::size_t dois_pontos = campo.find(':');
  if (dois_pontos == std::string::npos) return false;
  endereco = campo.substr(0, dois_pontos);
  try {
    porta = std::stoi(campo.substr(dois_pontos + 1), nullptr, 16);
  } catch (...) {
    return false;
  }
  return true;
}

template <class F>
void cada_linha(const char* tabela, F&& f) {
  std::ifstream in(tabela);
  std::string linha;
  std::getline(in, linha);  // the heading
  while (std::getline(in, linha)) {
    std::istringstream s(linha);
    std::string sl, local, remoto, estado, filas, timer, retrans;
    Linha l;
    if (!(s >> sl >> local >> remoto >> estado >> filas >> timer >> retrans >> l.uid)) continue;
    std::string timeout;
    if (!(s >> timeout >> l.inode)) continue;
    if (!ler_endereco(local, l.local, l.porta_local) || !ler_endereco(remoto, l.remoto, l.porta_remota)) continue;
    try {
      l.estado = std::stoi(estado, nullptr, 16);
    } catch (...) {
      continue;
    }
    f(l);
  }
}

// An address as the tables print it: each 32-bit word of its bytes, read in host order, as %08X.
std::string como_na_tabela(const void* bytes, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint32_t w;
    std::memcpy(&w, static_cast<const unsigned char*>(bytes) + i, 4);
    char b[9];
    std::snprintf(b, sizeof b, "%08X", w);
    r += b;
  }
  return r;
}

std::string ipv4(const char* texto) {
  in_addr a{};
  inet_pton(AF_INET, texto, &a);
  return como_na_tabela(&a, 4);
}

std::string ipv6(const char* texto) {
  in6_addr a{};
  inet_pton(AF_INET6, texto, &a);
  return como_na_tabela(&a, 16);
}

// The sockets a process holds, as inode numbers; nothing when its files cannot be read (another user's).
std::optional<std::set<unsigned long>> sockets_de(const std::string& pid) {
  std::string pasta = "/proc/" + pid + "/fd";
  DIR* d = ::opendir(pasta.c_str());
  if (d == nullptr) return std::nullopt;
  std::set<unsigned long> r;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char alvo[64];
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
  const unsigned long eu = ::geteuid();
  const std::string local4 = ipv4("127.0.0.1"), todos4 = ipv4("0.0.0.0");
  const std::string mapeado6 = ipv6("::ffff:127.0.0.1"), todos6 = ipv6("::");

  unsigned long cliente = 0, ouvinte = 0;
  cada_linha("/proc/net/tcp", [&](const Linha& l) {
    if (l.uid != eu || l.inode == 0) return;
    if (l.estado == kConectado && l.porta_local == porta_cliente && l.porta_remota == porta_servico && l.local == local4 &&
        l.remoto == local4)
      cliente = l.inode;
    if (l.estado == kEscutando && l.porta_local == porta_ouvinte && (l.local == local4 || l.local == todos4))
      ouvinte = l.inode;
  });
  if (ouvinte == 0)
    cada_linha("/proc/net/tcp6", [&](const Linha& l) {
      if (l.uid == eu && l.inode != 0 && l.estado == kEscutando && l.porta_local == porta_ouvinte &&
          (l.local == mapeado6 || l.local == todos6))
        ouvinte = l.inode;
    });
  if (cliente == 0 || ouvinte == 0) return false;

  auto tem_os_dois = [&](const std::string& pid) {
    auto s = sockets_de(pid);
    return s && s->count(cliente) != 0 && s->count(ouvinte) != 0;
  };
  const std::string proprio = std::to_string(::getpid());
  if (tem_os_dois(proprio)) return true;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return false;
  bool achou = false;
  while (dirent* e = ::readdir(d)) {
    std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == proprio) continue;
    if (tem_os_dois(pid)) {
      achou = true;
      break;
    }
  }
  ::closedir(d);
  return achou;
}

}  // namespace zelt::contas_local
