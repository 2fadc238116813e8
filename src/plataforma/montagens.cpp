/*
 * Reads the kernel's mount table and measures volumes. ler_tabela_de_montagens reads the whole
 * file through the Es seam and rejects an empty or cut-off text. ler_mountinfo splits the text
 * into Montagem records, undoing the octal escapes the table uses inside paths. sistema_de_rede
 * names the file-system types treated as network ones. medir_volume calls statvfs directly for
 * local volumes; for network ones it runs the call on a detached thread and waits only up to a
 * limit, keeping a process-wide set of points still pending so that a hung mount gets at most one
 * thread at a time.
 */
#include "plataforma/montagens.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zelt {

std::string decodificar_octal(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash followed by exactly three octal digits becomes one byte: "\101" gives 1*64+0*8+1
    // = 65. A value above 255, such as "\777", and a shorter sequence are both kept as written.
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) &&
        oct(s[i + 3])) {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      if (v <= 255) {
        r += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

namespace {

// Splits on spaces only: runs of spaces give no empty fields, and tabs stay inside fields.
std::vector<std::string_view> campos(std::string_view linha) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < linha.size()) {
    while (i < linha.size() && linha[i] == ' ') ++i;
    std::size_t j = i;
    while (j < linha.size() && linha[j] != ' ') ++j;
    if (j > i) r.push_back(linha.substr(i, j - i));
    i = j;
  }
  return r;
}

// Items must match whole: "rw,relatime" contains "rw" but not "r". Because the loop runs while i
// <= size, an empty list and a trailing comma each yield one empty item.
bool tem_opcao(std::string_view opcoes, std::string_view nome) {
  std::size_t i = 0;
  while (i <= opcoes.size()) {
    std::size_t j = opcoes.find(',', i);
    if (j == std::string_view::npos) j = opcoes.size();
    if (opcoes.substr(i, j - i) == nome) return true;
    i = j + 1;
  }
  return false;
}

bool numero(std::string_view s, unsigned& v) {
  if (s.empty()) return false;
  unsigned long r = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    r = r * 10 + static_cast<unsigned>(c - '0');
    // Values above 32 bits are refused, so 4294967296 fails; the test after each digit stops the
    // growth early.
    if (r > 0xFFFFFFFFul) return false;
  }
  v = static_cast<unsigned>(r);
  return true;
}

}  // namespace

std::vector<Montagem> ler_mountinfo(std::string_view texto) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::vector<Montagem> r;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t j = texto.find('\n', i);
    if (j == std::string_view::npos) j = texto.size();
    auto c = campos(texto.substr(i, j - i));
    i = j + 1;
    // Six fixed fields, the separator, type, source and super-options make at least 10 fields,
    // even with no optional fields.
    if (c.size() < 10) continue;
    // The separator search starts after the six fixed fields and skips any optional fields between
    // them and the "-".
    std::size_t sep = 6;
    while (sep < c.size() && c[sep] != "-") ++sep;
    // The type and the source must both follow the separator.
    if (sep + 2 >= c.size()) continue;
    Montagem m;
    auto dv = c[2].find(':');
    if (dv == std::string_view::npos || !numero(c[2].substr(0, dv), m.maior) || !numero(c[2].substr(dv + 1), m.menor))
      continue;
    m.raiz = decodificar_octal(c[3]);
    m.ponto = decodificar_octal(c[4]);
    m.tipo = decodificar_octal(c[sep + 1]);
    m.origem = decodificar_octal(c[sep + 2]);
    // A mount counts as read-only when "ro" is in either its own options or the super-block
    // options.
    m.somente_leitura = tem_opcao(c[5], "ro") || (sep + 3 < c.size() && tem_opcao(c[sep + 3], "ro"));
    // Entries whose mount point does not start with "/" are dropped.
    if (m.ponto.empty() || m.ponto[0] != '/') continue;
    r.push_back(std::move(m));
  }
  return r;
}

Resultado<std::string> ler_tabela_de_montagens(Es& es, const std::string& arquivo) {
  const std::string nome = "a tabela de montagens (" + arquivo + ")";
  auto fd = es.abrir(arquivo, O_RDONLY, 0);
  if (!fd) return falha(nome + " não pôde ser aberta (" + texto_da_falha(fd.erro()) + ")");
  DescritorEs aberto(es, *fd);
  std::string r;
  std::array<char, 16384> buf;
  // The seam continues interrupted reads; a descriptor that asks to be tried again is, a few times.
  int de_novo = 0;
  for (;;) {
    auto n = es.ler(aberto.fd(), buf.data(), buf.size());
    // EAGAIN is retried up to 8 times; after that it is reported as a read failure.
    if (!n && n.erro().numero == EAGAIN && ++de_novo <= 8) continue;
    if (!n) return falha(nome + " não pôde ser lida (" + texto_da_falha(n.erro()) + ")");
    if (*n == 0) break;
    r.append(buf.data(), *n);
  }
  if (r.empty()) return falha(nome + " veio vazia");
  // A complete table ends with a newline, so a missing one means the read stopped mid-line.
  if (r.back() != '\n') return falha(nome + " veio cortada no meio de uma linha");
  return r;
}

bool sistema_de_rede(std::string_view tipo) {
  // Types must match exactly; any FUSE type not listed here counts as local.
  static const std::set<std::string_view> rede = {
      "nfs",   "nfs4",      "cifs",       "smb3",           "smbfs",       "ncpfs",      "afs",
      "ceph",  "glusterfs", "davfs",      "fuse.sshfs",     "fuse.davfs",  "fuse.rclone", "fuse.glusterfs",
      "afpfs", "webdav",    "fuse.s3fs",  "fuse.smbnetfs",  "fuse.curlftpfs"};
  return rede.count(tipo) > 0;
}

bool pode_gravar(const std::string& caminho) {
  // An embedded NUL would cut the C string short and test a different path, so such a path is
  // refused.
  if (caminho.find('\0') != std::string::npos) return false;
  return access(caminho.c_str(), W_OK) == 0;
}

namespace {

MedidaVolume medir_agora(const std::string& ponto, const std::string& escrita) {
  MedidaVolume m;
  struct statvfs s {};
  if (ponto.find('\0') == std::string::npos && statvfs(ponto.c_str(), &s) == 0) {
    m.ok = true;
    // f_frsize is preferred, with f_bsize as the fallback. f_bavail counts only blocks available
    // to unprivileged users, so with f_blocks 1000 and a fragment size of 4096, total is 4096000.
    std::uint64_t frag = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
    m.total = static_cast<std::uint64_t>(s.f_blocks) * frag;
    m.livre = static_cast<std::uint64_t>(s.f_bavail) * frag;
  }
  // gravavel is worked out even when statvfs failed.
  m.gravavel = !escrita.empty() && pode_gravar(escrita);
  return m;
}

// Shared ownership keeps this alive for the detached thread after the waiter has given up.
struct MedidaPendente {
  std::mutex mu;
  std::condition_variable cv;
  bool pronto = false;
  MedidaVolume m;
};

std::mutex mu_parados;
std::set<std::string> parados;  // network mount points whose last measurement has not come back

}  // namespace

MedidaVolume medir_volume(const std::string& ponto, const std::string& caminho_escrita, bool rede,
                          std::chrono::milliseconds limite) {
  if (!rede) return medir_agora(ponto, caminho_escrita);
  {
    std::lock_guard<std::mutex> l(mu_parados);
    if (parados.count(ponto)) return {};  // still hung from an earlier listing: do not pile up threads
    parados.insert(ponto);
  }
  auto p = std::make_shared<MedidaPendente>();
  try {
    std::thread([p, ponto, caminho_escrita] {
      MedidaVolume m = medir_agora(ponto, caminho_escrita);
      {
        std::lock_guard<std::mutex> l(mu_parados);
        parados.erase(ponto);
      }
      std::lock_guard<std::mutex> l(p->mu);
      p->m = m;
      p->pronto = true;
      p->cv.notify_all();
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> l(mu_parados);
    parados.erase(ponto);
    return {};
  }
  std::unique_lock<std::mutex> l(p->mu);
  // On time-out the result is an empty MedidaVolume. The thread keeps running and removes the
  // point from parados only when statvfs returns, so calls made meanwhile return at once.
  if (!p->cv.wait_for(l, limite, [&] { return p->pronto; })) {
    std::fprintf(stderr, "[unidades] %s não respondeu; tamanho omitido\n", ponto.c_str());
    return {};
  }
  return p->m;
}

std::uint64_t memoria_fisica() {
  long paginas = sysconf(_SC_PHYS_PAGES);
  long tamanho = sysconf(_SC_PAGE_SIZE);
  // 0 means the size could not be found.
  if (paginas <= 0 || tamanho <= 0) return 0;
  return static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tamanho);
}

}  // namespace zelt
