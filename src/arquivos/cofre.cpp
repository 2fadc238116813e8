#include "arquivos/cofre.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "arquivos/disco.hpp"
#include "arquivos/nomes.hpp"
#include "banco/erros.hpp"
#include "comum/json.hpp"
#include "comum/sha256.hpp"
#include "plataforma/arquivos.hpp"

namespace zelt {

namespace {

constexpr const char* kPastaVault = "arquivos";

std::string erro_de_arquivo_errno(int e) { return erro_de_arquivo(texto_do_errno(e)); }

// Process-wide counter of temporary names; with the process id it keeps every attempt's name unique.
std::atomic<std::uint64_t> g_temporarios{0};

std::string nome_temporario(const std::string& pasta, const std::string& id) {
  std::uint64_t n = g_temporarios.fetch_add(1);
  return pasta + "/" + id + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".part";
}

// Closes through the seam on scope exit unless released first.
struct Descritor {
  int fd;
  explicit Descritor(int f) : fd(f) {}
  ~Descritor() {
    if (fd >= 0) disco_anexos().fechar(fd);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  // Closes now; the descriptor is gone whatever close gives.
  int fechar() {
    int f = fd;
    fd = -1;
    return disco_anexos().fechar(f);
  }
};

struct Leitura {
  std::vector<std::uint8_t> bytes;
  int erro = 0;  // errno of the failure, 0 on success
};

Leitura ler_inteiro(const std::string& caminho) {
  Leitura r;
  DiscoAnexos& d = disco_anexos();
  Descritor f(d.abrir(caminho.c_str(), O_RDONLY, 0));
  if (f.fd < 0) {
    r.erro = errno;
    return r;
  }
  struct stat st {};
  std::size_t previsto = ::fstat(f.fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  r.bytes.resize(previsto);
  std::size_t usado = 0;
  for (;;) {
    if (usado == r.bytes.size()) {
      // The file may have grown since fstat: keep reading until the end.
      std::uint8_t extra[65536];
      ssize_t n = d.ler(f.fd, extra, sizeof extra);
      if (n < 0) {
        r.erro = errno;
        r.bytes.clear();
        return r;
      }
      if (n == 0) break;
      r.bytes.insert(r.bytes.end(), extra, extra + n);
      usado += static_cast<std::size_t>(n);
      continue;
    }
    ssize_t n = d.ler(f.fd, r.bytes.data() + usado, r.bytes.size() - usado);
    if (n < 0) {
      r.erro = errno;
      r.bytes.clear();
      return r;
    }
    if (n == 0) {
      r.bytes.resize(usado);
      break;
    }
    usado += static_cast<std::size_t>(n);
  }
  return r;
}

bool e_digitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::mutex g_pasta_mu;
std::optional<std::string> g_pasta;

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> conteudo) {
  return hex_minusculo(sha256(conteudo.data(), conteudo.size()));
}

bool id_de_anexo_valido(std::string_view id) {
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Resultado<std::string> resumo_do_arquivo(const std::string& caminho) {
  DiscoAnexos& d = disco_anexos();
  Descritor f(d.abrir(caminho.c_str(), O_RDONLY, 0));
  if (f.fd < 0) return falha(erro_de_arquivo_errno(errno));
  // The file was flushed before it was closed (or before it got its vault name): its pages are
  // clean, and dropping them makes the read below come from the device, not from the cache.
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED);
  std::unique_ptr<std::uint8_t[]> bloco(new std::uint8_t[BLOCO_RESUMO]);
  Sha256 h;
  for (;;) {
    ssize_t n = d.ler(f.fd, bloco.get(), BLOCO_RESUMO);
    if (n < 0) return falha(erro_de_arquivo_errno(errno));
    if (n == 0) break;
    h.atualizar(bloco.get(), static_cast<std::size_t>(n));
  }
  return hex_minusculo(h.finalizar());
}

Resultado<bool> mover_sem_sobrescrever(const std::string& temporario, const std::string& pasta, const std::string& id) {
  DiscoAnexos& d = disco_anexos();
  const std::string final = pasta + "/" + id;
  int rc = d.ligar(temporario.c_str(), final.c_str());
  int e = errno;
  d.remover(temporario.c_str());  // a leftover name is harmless: unique, and cleaned at a later start
  if (rc == 0) {
    d.sincronizar_pasta(pasta.c_str());
    return true;
  }
  if (e != EEXIST) return falha(erro_de_arquivo_errno(e));
  auto existente = resumo_do_arquivo(final);
  if (!existente) return falha(existente.erro());
  if (*existente == id) return false;
  return falha("Já existe um anexo " + id + " com conteúdo diferente. Nada foi sobrescrito.");
}

Resultado<bool> gravar_anexo_no_disco(const std::string& pasta, const std::string& id,
                                      std::span<const std::uint8_t> conteudo) {
  if (!id_de_anexo_valido(id)) return falha(std::string(kIdAnexoInvalido));
  DiscoAnexos& d = disco_anexos();
  if (d.criar_pastas(pasta.c_str()) != 0) return falha(erro_de_arquivo_errno(errno));

  const std::string tmp = nome_temporario(pasta, id);
  Descritor f(d.abrir(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  if (f.fd < 0) return falha(erro_de_arquivo_errno(errno));
  // From here a failure removes the temporary file; the vault name is never touched.
  auto falhou = [&](int e) -> Resultado<bool> {
    d.remover(tmp.c_str());
    return falha(erro_de_arquivo_errno(e));
  };
  const std::uint8_t* p = conteudo.data();
  std::size_t resta = conteudo.size();
  while (resta > 0) {
    ssize_t n = d.escrever(f.fd, p, resta);
    if (n < 0) return falhou(errno);
    if (n == 0) return falhou(EIO);
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  if (d.sincronizar(f.fd) != 0) return falhou(errno);
  if (f.fechar() != 0) return falhou(errno);

  auto resumo = resumo_do_arquivo(tmp);
  if (!resumo) {
    d.remover(tmp.c_str());
    return falha(resumo.erro());
  }
  if (*resumo != id) {
    d.remover(tmp.c_str());
    return falha(std::string(kGravadoDiferente));
  }
  return mover_sem_sobrescrever(tmp, pasta, id);
}

Resultado<AnexoGuardado> guardar_anexo(sqlite::Conexao& conexao, const std::string& pasta_dados, std::string_view nome,
                                       std::string_view tipo, std::span<const std::uint8_t> conteudo) {
  if (conteudo.empty()) return falha(std::string(kArquivoVazio));
  if (conteudo.size() > TAMANHO_MAXIMO_ANEXO) return falha(std::string(kArquivoGrandeDemais));
  const std::string id = sha256_hex(conteudo);
  if (auto r = gravar_anexo_no_disco(pasta_dados + "/" + kPastaVault, id, conteudo); !r) return falha(r.erro());

  auto cmd = conexao.preparar(
      "INSERT OR IGNORE INTO arquivos (id, nome, tipo, tamanho, sha256, caminho, criado) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!cmd) return falha(erro_no_banco(cmd.erro()));
  cmd->ligar(1, id)
      .ligar(2, limpar_texto_anexo(nome, MAXIMO_NOME_ANEXO))
      .ligar(3, limpar_texto_anexo(tipo, MAXIMO_TIPO_ANEXO))
      .ligar(4, static_cast<std::int64_t>(conteudo.size()))
      .ligar(5, id)
      .ligar(6, std::string(kPastaVault) + "/" + id)
      .ligar(7, agora_rfc3339());
  if (auto r = cmd->executar(); !r) return falha(erro_no_banco(r.erro()));
  return AnexoGuardado{id, "/_blob/" + id};
}

Resultado<std::vector<std::uint8_t>> localizar_anexo(const std::string& pasta_dados, std::string_view id) {
  if (!id_de_anexo_valido(id)) return falha(std::string(kIdAnexoInvalido));
  Leitura l = ler_inteiro(pasta_dados + "/" + kPastaVault + "/" + std::string(id));
  if (l.erro == ENOENT) return falha(std::string(kAnexoNaoEncontrado));
  if (l.erro != 0) return falha("Não foi possível ler o anexo: " + texto_do_errno(l.erro));
  if (sha256_hex(l.bytes) != id) return falha(std::string(kAnexoCorrompido));
  return std::move(l.bytes);
}

void fixar_pasta_anexos(const std::string& pasta_dados) {
  std::lock_guard lk(g_pasta_mu);
  if (!g_pasta) g_pasta = pasta_dados;
}

std::optional<std::string> pasta_anexos_fixada() {
  std::lock_guard lk(g_pasta_mu);
  return g_pasta;
}

bool e_temporario_de_anexo(std::string_view nome) {
  if (!nome.ends_with(".part") || nome.size() < 64 + 1 + 1 + 1 + 1 + 5) return false;
  if (!id_de_anexo_valido(nome.substr(0, 64)) || nome[64] != '.') return false;
  std::string_view meio = nome.substr(65, nome.size() - 65 - 5);
  auto p = meio.find('.');
  return p != std::string_view::npos && e_digitos(meio.substr(0, p)) && e_digitos(meio.substr(p + 1));
}

std::size_t remover_temporarios_de_anexos(const std::string& pasta) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(pasta.c_str()), ::closedir);
  if (!dir) return 0;  // no folder yet
  std::size_t removidos = 0;
  while (dirent* e = ::readdir(dir.get())) {
    if (!e_temporario_de_anexo(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) == 0) {
      ++removidos;
    } else {
      std::fprintf(stderr, "[anexos] não foi possível remover o temporário %s: %s\n", e->d_name,
                   texto_do_errno(errno).c_str());
    }
  }
  return removidos;
}

Resultado<ConferenciaAnexos> conferir_anexos(sqlite::Conexao& conexao, const std::string& pasta_dados) {
  struct Linha {
    std::string id;
    std::int64_t tamanho;
  };
  std::vector<Linha> linhas;
  {
    auto cmd = conexao.preparar("SELECT id, tamanho FROM arquivos ORDER BY id");
    if (!cmd) return falha(erro_no_banco(cmd.erro()));
    for (;;) {
      auto passo = cmd->passo();
      if (!passo) return falha(erro_no_banco(passo.erro()));
      if (!*passo) break;
      linhas.push_back({cmd->texto(0), cmd->inteiro(1)});
    }
  }
  ConferenciaAnexos c;
  c.registrados = static_cast<std::int64_t>(linhas.size());
  const std::string vault = pasta_dados + "/" + kPastaVault;
  for (auto& l : linhas) {
    if (!id_de_anexo_valido(l.id)) {
      c.ausentes.push_back(l.id);
      continue;
    }
    struct stat st {};
    if (disco_anexos().examinar((vault + "/" + l.id).c_str(), &st) == 0) {
      if (static_cast<std::int64_t>(st.st_size) == l.tamanho)
        ++c.ok;
      else
        c.ausentes.push_back(l.id);
      continue;
    }
    Leitura copia = ler_inteiro(pasta_dados + "/copias/arquivos/" + l.id);
    if (copia.erro == 0 && sha256_hex(copia.bytes) == l.id && gravar_anexo_no_disco(vault, l.id, copia.bytes))
      c.recuperados.push_back(l.id);
    else
      c.ausentes.push_back(l.id);
  }
  return c;
}

std::string serializar_anexo_guardado(const AnexoGuardado& anexo) {
  json_ordenado j;
  j["id"] = anexo.id;
  j["url"] = anexo.url;
  return json_texto(j);
}

}  // namespace zelt
