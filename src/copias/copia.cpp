#include "copias/copia.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/contexto.hpp"
#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/erros.hpp"
#include "banco/estado.hpp"
#include "comum/sha256.hpp"
#include "copias/disco.hpp"
#include "plataforma/arquivos.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlocoResumo = 1u << 20;  // digests and copies read 1 MiB blocks

bool existe(const fs::path& p) {
  struct stat st {};
  return disco_copias().examinar(p.c_str(), &st) == 0;
}

void remover(const std::string& caminho) { disco_copias().remover(caminho.c_str()); }

std::string erro_do_sistema() { return texto_do_errno(errno); }

// "dados-{stamp}-{motivo}.sqlite", or with "-2", "-3", … before ".sqlite" while the name, its
// ".part" or its ".json" is taken.
std::string escolher_nome(const fs::path& pasta, const std::string& base) {
  for (unsigned n = 1;; ++n) {
    std::string nome = n == 1 ? base + ".sqlite" : base + "-" + std::to_string(n) + ".sqlite";
    if (!existe(pasta / nome) && !existe(pasta / (nome + ".part")) && !existe(pasta / (nome + ".json"))) return nome;
  }
}

// A descriptor of the seam, closed on every path.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) disco_copias().fechar(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes now, reporting the failure.
  bool fechar() {
    int f = fd;
    fd = -1;
    return disco_copias().fechar(f) == 0;
  }
};

Status fsync_arquivo(const std::string& caminho) {
  Fd f(disco_copias().abrir(caminho.c_str(), O_WRONLY, 0));
  if (f.fd < 0) return falha(erro_de_arquivo(erro_do_sistema()));
  if (disco_copias().sincronizar(f.fd) != 0) return falha(erro_de_arquivo(erro_do_sistema()));
  if (!f.fechar()) return falha(erro_de_arquivo(erro_do_sistema()));
  return {};
}

// Copies a whole file into a new file (created with `flags_criacao`), flushed to the device.
// Errors are the system's text.
Status copiar_arquivo(const std::string& origem, const std::string& destino, int flags_criacao) {
  DiscoCopias& d = disco_copias();
  Fd de(d.abrir(origem.c_str(), O_RDONLY, 0));
  if (de.fd < 0) return falha(erro_do_sistema());
  Fd para(d.abrir(destino.c_str(), O_WRONLY | flags_criacao, 0666));
  if (para.fd < 0) return falha(erro_do_sistema());
  std::unique_ptr<char[]> buf(new char[kBlocoResumo]);
  for (;;) {
    ssize_t n = d.ler(de.fd, buf.get(), kBlocoResumo);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_do_sistema());
    }
    if (n == 0) break;
    for (ssize_t feito = 0; feito < n;) {
      ssize_t w = d.escrever(para.fd, buf.get() + feito, static_cast<std::size_t>(n - feito));
      if (w < 0) {
        if (errno == EINTR) continue;
        return falha(erro_do_sistema());
      }
      feito += w;
    }
  }
  if (d.sincronizar(para.fd) != 0) return falha(erro_do_sistema());
  if (!para.fechar()) return falha(erro_do_sistema());
  return {};
}

std::atomic<unsigned long> g_temporarios{0};

}  // namespace

Resultado<std::int64_t> contar_linhas(sqlite::Conexao& conexao, const char* tabela) {
  auto n = conexao.consultar_inteiro(std::string("SELECT count(*) FROM ") + tabela);
  if (!n) return falha(erro_no_banco(n.erro()));
  return *n;
}

std::int64_t ler_contador_alteracoes(sqlite::Conexao& conexao) {
  auto v = ler_estado(conexao, CHAVE_CONTADOR_ALTERACOES);
  if (!v || v->empty()) return 0;
  std::int64_t n = 0;
  const char* fim = v->data() + v->size();
  auto [p, ec] = std::from_chars(v->data(), fim, n);
  if (ec != std::errc() || p != fim) return 0;
  return n;
}

Resultado<std::string> sha256_do_arquivo(const std::string& caminho) {
  DiscoCopias& d = disco_copias();
  Fd f(d.abrir(caminho.c_str(), O_RDONLY, 0));
  if (f.fd < 0) return falha(erro_de_arquivo(erro_do_sistema()));
  // A digest of cached pages would verify nothing: the file is read from the device.
  if (d.descartar_cache(f.fd) != 0) return falha(erro_de_arquivo(erro_do_sistema()));
  std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kBlocoResumo]);
  Sha256 h;
  for (;;) {
    ssize_t n = d.ler(f.fd, buf.get(), kBlocoResumo);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falha(erro_de_arquivo(erro_do_sistema()));
    }
    if (n == 0) break;
    h.atualizar(buf.get(), static_cast<std::size_t>(n));
  }
  return hex_minusculo(h.finalizar());
}

Status conferir_copia(const std::string& arquivo, std::int64_t documentos, std::int64_t arquivos,
                      std::int64_t versao) {
  auto aberta = sqlite::Conexao::abrir(
      arquivo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!aberta) return falha(erro_no_banco(aberta.erro()));
  sqlite::Conexao c = std::move(aberta).valor();
  // The copy becomes a standalone rollback-journal file; the answer is not examined.
  if (auto m = c.consultar_texto("PRAGMA journal_mode=DELETE"); !m) return falha(erro_no_banco(m.erro()));
  auto integridade = c.consultar_texto("PRAGMA integrity_check");
  if (!integridade) return falha(erro_no_banco(integridade.erro()));
  if (*integridade != "ok") return falha("a cópia falhou na conferência de integridade (" + *integridade + ")");
  auto docs = contar_linhas(c, "documentos");
  if (!docs) return falha(docs.erro());
  auto arqs = contar_linhas(c, "arquivos");
  if (!arqs) return falha(arqs.erro());
  if (*docs != documentos || *arqs != arquivos)
    return falha("contagens diferentes (banco: " + std::to_string(documentos) + " documentos/" +
                 std::to_string(arquivos) + " arquivos; cópia: " + std::to_string(*docs) + "/" +
                 std::to_string(*arqs) + ")");
  auto v = versao_do_esquema(c);
  if (!v) return falha(v.erro());
  if (*v != versao)
    return falha("versão do esquema diferente (" + std::to_string(*v) + " ≠ " + std::to_string(versao) + ")");
  c.fechar();
  return {};
}

Resultado<Ficha> criar_copia(sqlite::Conexao& conexao, const std::string& pasta_dados, MotivoCopia motivo,
                             const OpcoesCopia& opcoes) {
  const fs::path pasta = fs::path(pasta_dados) / PASTA_COPIAS;
  if (disco_copias().criar_pastas(pasta.c_str()) != 0) return falha(erro_de_arquivo(erro_do_sistema()));

  const Instante agora = opcoes.agora;
  const std::string texto_motivo(texto_do_motivo(motivo));
  const std::string nome = escolher_nome(pasta, "dados-" + formatar_local(agora, "%Y%m%d-%H%M%S") + "-" + texto_motivo);
  const std::string final = (pasta / nome).string();
  const std::string parte = final + ".part";

  const std::int64_t contador = ler_contador_alteracoes(conexao);
  auto documentos = contar_linhas(conexao, "documentos");
  if (!documentos) return falha(documentos.erro());
  auto arquivos = contar_linhas(conexao, "arquivos");
  if (!arquivos) return falha(arquivos.erro());
  auto versao = versao_do_esquema(conexao);
  if (!versao) return falha(versao.erro());

  {
    auto vacuum = conexao.preparar("VACUUM INTO ?1");
    if (!vacuum) return falha(erro_no_banco(vacuum.erro()));
    vacuum->ligar(1, parte);
    if (auto r = vacuum->executar(); !r) {
      remover(parte);
      remover(parte + "-journal");
      return falha(erro_no_banco(r.erro()));
    }
  }
  if (opcoes.antes_da_conferencia) opcoes.antes_da_conferencia(parte);

  // From here on every failure removes what this attempt left: a copy without a sidecar is never
  // listed, so it would only take space.
  if (auto r = conferir_copia(parte, *documentos, *arquivos, *versao); !r) {
    remover(parte);
    remover(parte + "-journal");
    return falha(r.erro());
  }
  if (auto r = fsync_arquivo(parte); !r) {
    remover(parte);
    return falha(r.erro());
  }
  auto antes = sha256_do_arquivo(parte);
  if (!antes) {
    remover(parte);
    return falha(antes.erro());
  }
  if (disco_copias().mover_sem_substituir(parte.c_str(), final.c_str()) != 0) {
    std::string erro = erro_do_sistema();
    remover(parte);
    return falha(erro_de_arquivo(erro));
  }
  disco_copias().sincronizar_pasta(pasta.c_str());

  auto depois = sha256_do_arquivo(final);
  if (!depois) {
    remover(final);
    return falha(depois.erro());
  }
  if (*depois != *antes) {
    remover(final);
    return falha("o SHA-256 de " + nome + " mudou depois de gravado");
  }
  struct stat st {};
  if (disco_copias().examinar(final.c_str(), &st) != 0) {
    std::string erro = erro_do_sistema();
    remover(final);
    return falha(erro_de_arquivo(erro));
  }

  Ficha f;
  f.arquivo = nome;
  f.motivo = texto_motivo;
  f.criado = rfc3339_local(agora);
  f.tamanho = static_cast<std::uint64_t>(st.st_size);
  f.sha256 = *depois;
  f.contador = contador;
  f.documentos = *documentos;
  f.arquivos = *arquivos;
  f.versao_esquema = *versao;
  f.conferida = true;
  f.versao_app = std::string(kVersao);
  if (auto r = gravar_ficha(pasta.string(), f); !r) {
    remover(final + ".json.part");
    remover(final);
    return falha(r.erro());
  }

  // Informative history only: the sidecar is what counts, so a failure here is ignored.
  if (auto ins = conexao.preparar(
          "INSERT INTO copias_banco (arquivo, pasta, motivo, criado, tamanho, sha256, contador, documentos, conferida) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)")) {
    ins->ligar(1, f.arquivo)
        .ligar(2, pasta.string())
        .ligar(3, f.motivo)
        .ligar(4, f.criado)
        .ligar(5, static_cast<std::int64_t>(f.tamanho))
        .ligar(6, f.sha256)
        .ligar(7, f.contador)
        .ligar(8, f.documentos);
    (void)ins->executar();
  }
  return f;
}

Resultado<AnexosCopiados> copiar_anexos(const std::string& origem, const std::string& destino) {
  AnexosCopiados r;
  std::error_code ec;
  fs::directory_iterator it(origem, ec);
  if (ec) return r;
  if (disco_copias().criar_pastas(destino.c_str()) != 0) return falha(erro_de_arquivo(erro_do_sistema()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return falha(erro_de_arquivo(ec.message()));
    const std::string id = it->path().filename().string();
    if (!id_de_anexo_valido(id)) continue;
    const fs::path alvo = fs::path(destino) / id;
    if (existe(alvo)) continue;
    // The vault's form of a temporary name: unique per process and attempt.
    const std::string tmp = (fs::path(destino) / (id + "." + std::to_string(::getpid()) + "." +
                                                  std::to_string(g_temporarios.fetch_add(1)) + ".part"))
                                .string();
    if (auto c = copiar_arquivo(it->path().string(), tmp, O_CREAT | O_EXCL); !c) {
      remover(tmp);
      return falha(erro_de_arquivo(c.erro()));
    }
    auto digest = sha256_do_arquivo(tmp);
    if (!digest) {
      remover(tmp);
      return falha(digest.erro());
    }
    if (*digest != id) {
      remover(tmp);
      r.diferentes.push_back("a cópia do anexo " + id + " ficou diferente da original (original alterado?)");
      continue;
    }
    if (disco_copias().mover_sem_substituir(tmp.c_str(), alvo.c_str()) != 0) {
      // Placed meanwhile under the same name: the vault's content never changes, so it is the same file.
      const bool ja_existe = errno == EEXIST;
      std::string erro = erro_do_sistema();
      remover(tmp);
      if (ja_existe) continue;
      return falha(erro_de_arquivo(erro));
    }
    disco_copias().sincronizar_pasta(destino.c_str());
    ++r.novos;
  }
  return r;
}

namespace {

// "{copy}.part", "{copy}.part-journal", "-wal", "-shm", or "{copy}.json.part", for a copy name.
bool resto_de_copia(std::string_view nome) {
  for (std::string_view fim : {".part", ".part-journal", ".part-wal", ".part-shm", ".json.part"})
    if (nome.ends_with(fim) && e_arquivo_de_copia(nome.substr(0, nome.size() - fim.size()))) return true;
  return false;
}

}  // namespace

std::size_t remover_restos_de_copias(const std::string& pasta_dados) {
  const fs::path pasta = fs::path(pasta_dados) / PASTA_COPIAS;
  std::size_t removidos = remover_temporarios_de_anexos((pasta / "arquivos").string());
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    if (!resto_de_copia(nome) || !it->is_regular_file(ec)) continue;
    if (disco_copias().remover(it->path().c_str()) == 0)
      ++removidos;
    else
      std::fprintf(stderr, "[cópias] não foi possível remover o resto %s: %s\n", nome.c_str(), erro_do_sistema().c_str());
  }
  return removidos;
}

Status copiar_para_segunda_pasta(const std::string& pasta_copias, const Ficha& ficha, const std::string& segunda) {
  struct stat st {};
  if (::stat(segunda.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return falha("segunda pasta não encontrada: " + segunda + " (disco desconectado?)");
  const std::string final = (fs::path(segunda) / ficha.arquivo).string();
  const std::string parte = final + ".part";
  if (auto c = copiar_arquivo((fs::path(pasta_copias) / ficha.arquivo).string(), parte, O_CREAT | O_TRUNC); !c) {
    remover(parte);
    return falha(erro_de_arquivo(c.erro()));
  }
  auto digest = sha256_do_arquivo(parte);
  if (!digest) {
    remover(parte);
    return falha(digest.erro());
  }
  if (*digest != ficha.sha256) {
    remover(parte);
    return falha("a cópia na segunda pasta ficou diferente da original");
  }
  if (disco_copias().renomear(parte.c_str(), final.c_str()) != 0) {
    std::string erro = erro_do_sistema();
    remover(parte);
    return falha(erro_de_arquivo(erro));
  }
  disco_copias().sincronizar_pasta(segunda.c_str());
  return gravar_ficha(segunda, ficha);
}

}  // namespace zelt
