#include "plataforma/pasta_privada.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

namespace zelt {

namespace {

constexpr int kMaximoDeLinks = 40;

// This process's user as the user database has it (name and primary group); `achado` false when the
// database does not know the user id.
struct UsuarioEfetivo {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string nome;
  bool achado = false;
};

std::vector<char> memoria_de_consulta(int nome_do_limite) {
  long tamanho = ::sysconf(nome_do_limite);
  return std::vector<char>(tamanho > 0 ? static_cast<std::size_t>(tamanho) : 16384);
}

UsuarioEfetivo usuario_efetivo() {
  UsuarioEfetivo u;
  u.uid = ::geteuid();
  auto buf = memoria_de_consulta(_SC_GETPW_R_SIZE_MAX);
  struct passwd pw {};
  struct passwd* achado = nullptr;
  int e;
  while ((e = ::getpwuid_r(u.uid, &pw, buf.data(), buf.size(), &achado)) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (e != 0 || achado == nullptr) return u;
  u.gid = pw.pw_gid;
  u.nome = pw.pw_name != nullptr ? pw.pw_name : "";
  u.achado = true;
  return u;
}

// Whether group `g` has nobody in it but this user: listed with no other member, and no other account
// has it as its primary group (a user private group, as Debian makes one per user). Anything the user
// database cannot tell counts as a group of others.
bool grupo_so_do_usuario(gid_t g, const UsuarioEfetivo& u) {
  if (!u.achado) return false;
  auto buf = memoria_de_consulta(_SC_GETGR_R_SIZE_MAX);
  struct group gr {};
  struct group* achado = nullptr;
  int e;
  while ((e = ::getgrgid_r(g, &gr, buf.data(), buf.size(), &achado)) == ERANGE && buf.size() < (1u << 22))
    buf.resize(buf.size() * 2);
  if (e != 0 || achado == nullptr) return false;
  bool membro = false;
  for (char** m = gr.gr_mem; m != nullptr && *m != nullptr; ++m) {
    if (u.nome != *m) return false;
    membro = true;
  }
  if (!membro && u.gid != g) return false;
  // Every account, for one that has the group as its primary group.
  auto pbuf = memoria_de_consulta(_SC_GETPW_R_SIZE_MAX);
  struct passwd pw {};
  struct passwd* p = nullptr;
  bool so_ele = true;
  ::setpwent();
  for (;;) {
    e = ::getpwent_r(&pw, pbuf.data(), pbuf.size(), &p);
    if (e == ERANGE && pbuf.size() < (1u << 20)) {
      pbuf.resize(pbuf.size() * 2);
      continue;
    }
    if (e != 0 || p == nullptr) break;
    if (pw.pw_gid == g && pw.pw_uid != u.uid) {
      so_ele = false;
      break;
    }
  }
  ::endpwent();
  return so_ele;
}

// File systems whose owners and modes come from how they were mounted, not from chmod and chown
// (a chmod there changes nothing, or is refused).
bool guarda_donos_e_modos(int fd) {
  struct statfs s {};
  if (::fstatfs(fd, &s) != 0) return true;
  switch (static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul) {
    case 0x4d44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x5346544e:  // NTFS
    case 0x7366746e:  // NTFS (ntfs3)
    case 0x65735546:  // FUSE (fusefat, exfat-fuse, ntfs-3g…)
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
      return false;
    default: return true;
  }
}

// One folder of the way, open (O_PATH) with what it was when opened.
struct Passo {
  int fd = -1;
  struct stat st {};
  std::string caminho;
};

class Caminhada {
 public:
  Caminhada(Es& es, PastaAberta aberta) : es_(es), aberta_(aberta), eu_(usuario_efetivo()) {}
  ~Caminhada() {
    for (const Passo& p : pilha_) (void)es_.fechar(p.fd);
  }
  Caminhada(const Caminhada&) = delete;
  Caminhada& operator=(const Caminhada&) = delete;

  Resultado<int> abrir(const std::string& pasta);

 private:
  bool de_confianca(const struct stat& st) const { return st.st_uid == eu_.uid || st.st_uid == 0; }
  // Whether users other than this one (and root) can add, remove or rename names in the folder.
  bool outros_gravam(const struct stat& st) const {
    if ((st.st_mode & S_ISVTX) != 0) return false;
    if ((st.st_mode & S_IWOTH) != 0) return true;
    return (st.st_mode & S_IWGRP) != 0 && !grupo_so_do_usuario(st.st_gid, eu_);
  }
  // What works, instead of a chmod, on a file system whose owners and modes come from its mount.
  std::string sem_modos() const {
    return " Essa pasta fica num sistema de arquivos que não guarda dono nem permissões de cada pasta (como FAT, exFAT, "
           "NTFS, FUSE ou uma pasta de rede): quem o monta decide, e um chmod não muda nada. Use uma pasta num disco "
           "com sistema de arquivos do Linux (como ext4), ou peça a quem administra o computador que monte esse disco "
           "só para este usuário (opções uid=" +
           std::to_string(eu_.uid) + ",gid=" + std::to_string(eu_.achado ? eu_.gid : eu_.uid) +
           ",umask=077) e tente de novo.";
  }
  // The refusals' sentences.
  std::string recusa_gravavel(const Passo& p) const;
  std::string recusa_dono(const Passo& p, bool ultima) const;
  std::string recusa_aberta(const Passo& p, const std::string& porque) const;
  // Opens `nome` in the folder on top of the way (creating it when missing): its descriptor, or
  // nothing when it is a link, whose target `alvo` gets. A refusal otherwise.
  Resultado<std::optional<int>> abrir_nome(const std::string& nome, std::string& alvo);
  Resultado<int> terminar();

  Es& es_;
  PastaAberta aberta_;
  UsuarioEfetivo eu_;
  std::vector<Passo> pilha_;  // "/" and each folder under it, to the current one
};

std::string Caminhada::recusa_gravavel(const Passo& p) const {
  std::string t = "outros usuários deste computador podem gravar na pasta " + p.caminho + " e trocar o que ela guarda.";
  if (!guarda_donos_e_modos(p.fd)) return t + sem_modos();
  if (p.st.st_uid == eu_.uid)
    return t + " Tire deles essa permissão (chmod go-w " + p.caminho + ") e tente de novo.";
  return t + " Peça a quem administra o computador que tire deles essa permissão (chmod go-w " + p.caminho +
         ") e tente de novo.";
}

std::string Caminhada::recusa_dono(const Passo& p, bool ultima) const {
  if (!guarda_donos_e_modos(p.fd))
    return "a pasta " + p.caminho + " não é deste usuário" + (ultima ? "." : " nem do sistema.") + sem_modos();
  if (ultima)
    return "a pasta " + p.caminho +
           " é de outro usuário deste computador. Peça a quem administra o computador que a apague: o programa a cria "
           "de novo, só para este usuário.";
  return "a pasta " + p.caminho +
         " é de outro usuário deste computador, que pode trocar o que ela guarda. Use um lugar fora dela, ou peça a "
         "quem administra o computador que a passe para este usuário.";
}

std::string Caminhada::recusa_aberta(const Passo& p, const std::string& porque) const {
  std::string t = "a pasta " + p.caminho + " está aberta a outros usuários deste computador";
  if (!guarda_donos_e_modos(p.fd)) return t + "." + sem_modos();
  return t + porque + ". Feche-a (chmod 700 " + p.caminho + ") e tente de novo.";
}

Resultado<std::optional<int>> Caminhada::abrir_nome(const std::string& nome, std::string& alvo) {
  const Passo& mae = pilha_.back();
  const std::string caminho = juntar_caminho(mae.caminho, nome);
  for (int tentativa = 0;; ++tentativa) {
    auto fd = es_.abrir_em(mae.fd, nome, O_PATH | O_DIRECTORY, 0);
    if (fd) return std::optional<int>{*fd};
    const int e = fd.erro().numero;
    if (e == ENOENT && tentativa < 2) {
      // The folder it is created in was checked: nobody else can create, or swap, a name there.
      auto criada = es_.criar_pasta_em(mae.fd, nome, 0700);
      if (criada || criada.erro().numero == EEXIST) continue;
      return falha("a pasta " + caminho + " não pôde ser criada (" + texto_da_falha(criada.erro()) +
                   "). Confira se há espaço e permissão de gravação em " + mae.caminho + ".");
    }
    if (e != ELOOP && e != ENOTDIR)
      return falha("a pasta " + caminho + " não responde (" + texto_da_falha(fd.erro()) + ").");
    auto st = es_.metadados_em(mae.fd, nome);
    if (!st) return falha("a pasta " + caminho + " não responde (" + texto_da_falha(st.erro()) + ").");
    if (!S_ISLNK(st->st_mode))
      return falha(caminho + " não é uma pasta; " +
                   (mae.st.st_uid == eu_.uid ? "apague ou renomeie esse arquivo e tente de novo."
                                             : "peça a quem administra o computador que o tire dali."));
    // A link of this user or root, in a folder nobody else can change, leads where they chose.
    if (!de_confianca(*st))
      return falha(caminho + " é um atalho de outro usuário deste computador, que pode mudar para onde ele leva. Peça a "
                   "quem administra o computador que o apague e tente de novo.");
    std::vector<char> buf(4096);
    ssize_t n = ::readlinkat(mae.fd, nome.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
      return falha("o atalho " + caminho + " não pôde ser lido (" +
                   (n < 0 ? texto_do_errno(errno) : std::string("destino vazio ou longo demais")) + ").");
    alvo.assign(buf.data(), static_cast<std::size_t>(n));
    return std::optional<int>{};
  }
}

Resultado<int> Caminhada::abrir(const std::string& pasta) {
  std::string absoluto = pasta;
  if (absoluto.empty() || absoluto[0] != '/') {
    std::vector<char> aqui(4096);
    if (::getcwd(aqui.data(), aqui.size()) == nullptr)
      return falha("a pasta " + pasta + " não responde (" + texto_do_errno(errno) + ").");
    absoluto = juntar_caminho(aqui.data(), pasta);
  }
  std::deque<std::string> faltam;
  auto acrescentar_na_frente = [&faltam](const std::string& caminho) {
    std::deque<std::string> partes;
    std::size_t i = 0;
    while (i <= caminho.size()) {
      std::size_t fim = caminho.find('/', i);
      if (fim == std::string::npos) fim = caminho.size();
      if (fim > i) partes.push_back(caminho.substr(i, fim - i));
      i = fim + 1;
    }
    faltam.insert(faltam.begin(), partes.begin(), partes.end());
  };
  acrescentar_na_frente(absoluto);

  auto raiz = es_.abrir("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (!raiz) return falha("a pasta / não responde (" + texto_da_falha(raiz.erro()) + ").");
  auto voltar_a_raiz = [this] {
    while (pilha_.size() > 1) {
      (void)es_.fechar(pilha_.back().fd);
      pilha_.pop_back();
    }
  };
  pilha_.push_back({*raiz, {}, "/"});
  auto st_raiz = es_.metadados_do_aberto(*raiz);
  if (!st_raiz) return falha("a pasta / não responde (" + texto_da_falha(st_raiz.erro()) + ").");
  pilha_.back().st = *st_raiz;
  if (!de_confianca(pilha_.back().st)) return falha(recusa_dono(pilha_.back(), false));

  int links = 0;
  while (!faltam.empty()) {
    const std::string nome = faltam.front();
    faltam.pop_front();
    if (nome == ".") continue;
    if (nome == "..") {
      if (pilha_.size() > 1) {
        (void)es_.fechar(pilha_.back().fd);
        pilha_.pop_back();
      }
      continue;
    }
    if (outros_gravam(pilha_.back().st)) return falha(recusa_gravavel(pilha_.back()));
    std::string alvo;
    auto fd = abrir_nome(nome, alvo);
    if (!fd) return falha(fd.erro());
    if (!*fd) {
      if (++links > kMaximoDeLinks)
        return falha("o caminho " + absoluto +
                     " passa por atalhos demais (talvez um atalho que leva a si mesmo). Confira os atalhos desse caminho "
                     "e tente de novo.");
      if (alvo[0] == '/') voltar_a_raiz();
      acrescentar_na_frente(alvo);
      continue;
    }
    Passo p{**fd, {}, juntar_caminho(pilha_.back().caminho, nome)};
    auto st = es_.metadados_do_aberto(p.fd);
    if (!st) {
      (void)es_.fechar(p.fd);
      return falha("a pasta " + p.caminho + " não responde (" + texto_da_falha(st.erro()) + ").");
    }
    p.st = *st;
    pilha_.push_back(std::move(p));
    if (!de_confianca(pilha_.back().st)) return falha(recusa_dono(pilha_.back(), faltam.empty()));
  }
  return terminar();
}

Resultado<int> Caminhada::terminar() {
  const Passo& p = pilha_.back();
  if (pilha_.size() == 1)
    return falha("a pasta / não pode guardar os dados de um programa só deste usuário; use uma pasta dentro da pasta "
                 "pessoal.");
  if (p.st.st_uid != eu_.uid) return falha(recusa_dono(p, true));
  if ((p.st.st_mode & 077) != 0 && aberta_ == PastaAberta::recusar) return falha(recusa_aberta(p, ""));
  // A descriptor that can read the folder's entries and change its mode.
  auto fd = es_.abrir_em(p.fd, ".", O_RDONLY | O_DIRECTORY, 0);
  if (!fd) return falha("a pasta " + p.caminho + " não responde (" + texto_da_falha(fd.erro()) + ").");
  std::optional<std::string> recusa;
  if ((p.st.st_mode & 077) != 0) {
    // The seam has no mode change: the descriptor opened through it is changed directly.
    if (::fchmod(*fd, 0700) != 0) {
      recusa = recusa_aberta(p, " e não pôde ser fechada (" + texto_do_errno(errno) + ")");
    } else if (auto st = es_.metadados_do_aberto(*fd); !st) {
      recusa = "a pasta " + p.caminho + " não responde (" + texto_da_falha(st.erro()) + ").";
    } else if ((st->st_mode & 077) != 0) {
      recusa = recusa_aberta(p, " e não pôde ser fechada");
    }
  }
  if (recusa) {
    (void)es_.fechar(*fd);
    return falha(*recusa);
  }
  return *fd;
}

}  // namespace

Resultado<int> abrir_pasta_privada(Es& es, const std::string& pasta, PastaAberta aberta) {
  Caminhada c(es, aberta);
  return c.abrir(pasta);
}

}  // namespace zelt
