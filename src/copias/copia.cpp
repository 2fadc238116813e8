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
#include <optional>

#include "arquivos/cofre.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/erros.hpp"
#include "banco/estado.hpp"
#include "comum/produto.hpp"
#include "comum/sha256.hpp"
#include "copias/recuperar.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

std::string erro_de_arquivo_es(const ErroEs& e) { return erro_de_arquivo(texto_da_falha(e)); }

// "dados-{stamp}-{motivo}.sqlite", or with "-2", "-3", … before ".sqlite" while the name, its
// ".part" or its ".json" is taken.
std::string escolher_nome(Es& es, const fs::path& pasta, const std::string& base) {
  for (unsigned n = 1;; ++n) {
    std::string nome = n == 1 ? base + ".sqlite" : base + "-" + std::to_string(n) + ".sqlite";
    if (!existe(es, (pasta / nome).string()) && !existe(es, (pasta / (nome + ".part")).string()) &&
        !existe(es, (pasta / (nome + ".json")).string()))
      return nome;
  }
}

Status fsync_arquivo(Es& es, const std::string& caminho) {
  auto fd = es.abrir(caminho, O_WRONLY, 0);
  if (!fd) return falha(erro_de_arquivo_es(fd.erro()));
  DescritorEs f(es, *fd);
  if (auto r = es.sincronizar(f.fd()); !r) return falha(erro_de_arquivo_es(r.erro()));
  if (auto r = f.fechar(); !r) return falha(erro_de_arquivo_es(r.erro()));
  return {};
}

std::atomic<unsigned long> g_temporarios{0};

// The copy's copias_banco row, with its name under `estado` "ultima_copia" in the same transaction: like
// every write of the program, it changes the page of `estado` that holds the studio's id, so that a
// log of this studio always carries that id. Informative history only: the sidecar is what counts, so
// a failure here is ignored.
void registrar_copia(sqlite::Conexao& conexao, const std::string& pasta, const Ficha& f) {
  // Inside a caller's transaction the two statements are part of it.
  std::optional<sqlite::Transacao> t;
  if (!conexao.em_transacao()) {
    auto nova = sqlite::Transacao::iniciar(conexao, "BEGIN IMMEDIATE");
    if (!nova) return;
    t.emplace(std::move(nova).valor());
  }
  auto ins = conexao.preparar(
      "INSERT INTO copias_banco (arquivo, pasta, motivo, criado, tamanho, sha256, contador, documentos, conferida) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)");
  if (!ins) return;
  ins->ligar(1, f.arquivo)
      .ligar(2, pasta)
      .ligar(3, f.motivo)
      .ligar(4, f.criado)
      .ligar(5, static_cast<std::int64_t>(f.tamanho))
      .ligar(6, f.sha256)
      .ligar(7, f.contador)
      .ligar(8, f.documentos);
  if (!ins->executar()) return;
  auto ultima = conexao.preparar(
      "INSERT INTO estado (chave, valor) VALUES (?1, ?2) ON CONFLICT (chave) DO UPDATE SET valor = excluded.valor");
  if (!ultima) return;
  ultima->ligar(1, std::string_view(CHAVE_ULTIMA_COPIA)).ligar(2, f.arquivo);
  if (!ultima->executar()) return;
  if (t) (void)t->confirmar();
}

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

Resultado<std::string> sha256_do_arquivo(Es& es, const std::string& caminho) {
  // A digest of cached pages would verify nothing: the file is read from the device.
  auto r = es.resumo_sem_cache(caminho);
  if (!r) return falha(erro_de_arquivo_es(r.erro()));
  return hex_minusculo(r->digest);
}

Status conferir_copia(const std::string& arquivo, std::int64_t documentos, std::int64_t arquivos,
                      std::int64_t versao) {
  auto aberta = sqlite::Conexao::abrir(
      arquivo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!aberta) return falha(erro_no_banco(aberta.erro()));
  sqlite::Conexao c = std::move(aberta).valor();
  // The copy becomes a standalone rollback-journal file; the answer is not examined.
  if (auto m = c.consultar_texto("PRAGMA journal_mode=DELETE"); !m) return falha(erro_no_banco(m.erro()));
  auto integridade = integridade_do_arquivo(c);
  if (!integridade) return falha(integridade.erro());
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

namespace {

// The copy as criar_copia makes it, its failures in the words of a file or a database operation.
Resultado<Ficha> copiar_e_conferir(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados, MotivoCopia motivo,
                                   const OpcoesCopia& opcoes) {
  const fs::path pasta = fs::path(pasta_dados) / PASTA_COPIAS;
  if (auto r = es.criar_pastas(pasta.string(), 0777); !r) return falha(erro_de_arquivo_es(r.erro()));

  const Instante agora = opcoes.agora;
  const std::string texto_motivo(texto_do_motivo(motivo));
  const std::string nome =
      escolher_nome(es, pasta, "dados-" + formatar_local(agora, "%Y%m%d-%H%M%S") + "-" + texto_motivo);
  const std::string final = (pasta / nome).string();
  const std::string parte = final + ".part";
  auto remover = [&](const std::string& caminho) { (void)es.remover(caminho); };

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
  if (auto r = fsync_arquivo(es, parte); !r) {
    remover(parte);
    return falha(r.erro());
  }
  auto antes = sha256_do_arquivo(es, parte);
  if (!antes) {
    remover(parte);
    return falha(antes.erro());
  }
  // A name taken in the meantime is refused as the system refuses an exclusive create.
  auto mov = es.mover_sem_substituir(parte, final);
  if (!mov || *mov == Movimento::ja_existe) {
    std::string erro = mov ? texto_do_errno(EEXIST) : texto_da_falha(mov.erro());
    remover(parte);
    return falha(erro_de_arquivo(erro));
  }
  (void)es.sincronizar_pasta(pasta.string());

  auto depois = sha256_do_arquivo(es, final);
  if (!depois) {
    remover(final);
    return falha(depois.erro());
  }
  if (*depois != *antes) {
    remover(final);
    return falha("o SHA-256 de " + nome + " mudou depois de gravado");
  }
  auto st = es.metadados(final, false);
  if (!st) {
    remover(final);
    return falha(erro_de_arquivo_es(st.erro()));
  }

  Ficha f;
  f.arquivo = nome;
  f.motivo = texto_motivo;
  f.criado = rfc3339_local(agora);
  f.tamanho = static_cast<std::uint64_t>(st->st_size);
  f.sha256 = *depois;
  f.contador = contador;
  f.documentos = *documentos;
  f.arquivos = *arquivos;
  f.versao_esquema = *versao;
  f.conferida = true;
  f.versao_app = std::string(kVersao);
  if (auto r = gravar_ficha(es, pasta.string(), f); !r) {
    remover(final + ".json.part");
    remover(final);
    return falha(r.erro());
  }

  registrar_copia(conexao, pasta.string(), f);
  return f;
}

// Whether a failure of a file or database operation came from a disk without room for the copy: the
// library or the system said so, or, asked now, the disk has less free than the database takes.
bool sem_espaco(Es& es, sqlite::Conexao& conexao, const std::string& pasta, const std::string& texto) {
  if (texto.starts_with(TEXTO_DISCO_CHEIO)) return true;
  for (int numero : {ENOSPC, EDQUOT})
    if (texto.ends_with("(os error " + std::to_string(numero) + ")")) return true;
  if (!texto.starts_with("Erro de arquivo: ") && !texto.starts_with("Erro no banco: ")) return false;
  auto paginas = conexao.consultar_inteiro("PRAGMA page_count");
  auto tamanho = conexao.consultar_inteiro("PRAGMA page_size");
  auto livre = es.espaco_livre(pasta);
  return paginas && tamanho && livre && livre->livre < static_cast<std::uint64_t>(*paginas) * static_cast<std::uint64_t>(*tamanho);
}

}  // namespace

Resultado<Ficha> criar_copia(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados, MotivoCopia motivo,
                             const OpcoesCopia& opcoes) {
  auto r = copiar_e_conferir(es, conexao, pasta_dados, motivo, opcoes);
  if (r || !sem_espaco(es, conexao, pasta_dados, r.erro())) return r;
  return falha(std::string(TEXTO_SEM_ESPACO_PARA_COPIA) + " Texto técnico: " + std::string(tecnico_de(r.erro())));
}

Resultado<AnexosCopiados> copiar_anexos(Es& es, const std::string& origem, const std::string& destino) {
  AnexosCopiados r;
  auto lista = es.listar_pasta(origem);
  if (!lista) return r;
  if (auto c = es.criar_pastas(destino, 0777); !c) return falha(erro_de_arquivo_es(c.erro()));
  for (const std::string& id : lista->nomes) {
    if (!id_de_anexo_valido(id)) continue;
    const std::string alvo = (fs::path(destino) / id).string();
    // Already copied when a file of the attachment's size stands there. An empty file where the
    // attachment is not empty is the reservation of a move that was killed: copied again, the move
    // takes the name over.
    if (auto ja = es.metadados(alvo, false)) {
      auto original = es.metadados((fs::path(origem) / id).string(), false);
      if (!original || ja->st_size == original->st_size || ja->st_size != 0) continue;
    }
    // The vault's form of a temporary name: unique per process and attempt.
    const std::string tmp = (fs::path(destino) / (id + "." + std::to_string(::getpid()) + "." +
                                                  std::to_string(g_temporarios.fetch_add(1)) + ".part"))
                                .string();
    if (auto c = copiar_arquivo(es, (fs::path(origem) / id).string(), tmp, O_CREAT | O_EXCL); !c) {
      (void)es.remover(tmp);
      return falha(erro_de_arquivo_es(c.erro()));
    }
    auto digest = sha256_do_arquivo(es, tmp);
    if (!digest) {
      (void)es.remover(tmp);
      return falha(digest.erro());
    }
    if (*digest != id) {
      (void)es.remover(tmp);
      r.diferentes.push_back("a cópia do anexo " + id + " ficou diferente da original (original alterado?)");
      continue;
    }
    auto mov = es.mover_sem_substituir(tmp, alvo);
    if (!mov) {
      (void)es.remover(tmp);
      return falha(erro_de_arquivo_es(mov.erro()));
    }
    if (*mov == Movimento::ja_existe) {
      // Placed meanwhile under the same name: the vault's content never changes, so it is the same file.
      (void)es.remover(tmp);
      continue;
    }
    (void)es.sincronizar_pasta(destino);
    ++r.novos;
  }
  if (lista->interrompida) return falha(erro_de_arquivo_es(*lista->interrompida));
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

std::size_t remover_restos_de_copias(Es& es, const std::string& pasta_dados) {
  const fs::path pasta = fs::path(pasta_dados) / PASTA_COPIAS;
  std::size_t removidos = remover_temporarios_de_anexos(es, (pasta / "arquivos").string());
  // A restore into a studio that did not open, interrupted before its copy took dados.sqlite's name.
  if (auto r = es.remover((fs::path(pasta_dados) / TEMPORARIO_DA_RECUPERACAO).string()); r) ++removidos;
  auto lista = es.listar_pasta(pasta.string());
  if (!lista) return removidos;
  for (const std::string& nome : lista->nomes) {
    const std::string caminho = (pasta / nome).string();
    if (!resto_de_copia(nome)) continue;
    auto st = es.metadados(caminho, true);
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (auto r = es.remover(caminho); r)
      ++removidos;
    else
      std::fprintf(stderr, "[cópias] não foi possível remover o resto %s: %s\n", nome.c_str(),
                   texto_da_falha(r.erro()).c_str());
  }
  return removidos;
}

Status copiar_para_segunda_pasta(Es& es, const std::string& pasta_copias, const Ficha& ficha,
                                 const std::string& segunda) {
  if (!eh_pasta(es, segunda)) return falha("segunda pasta não encontrada: " + segunda + " (disco desconectado?)");
  const std::string final = (fs::path(segunda) / ficha.arquivo).string();
  const std::string parte = final + ".part";
  if (auto c = copiar_arquivo(es, (fs::path(pasta_copias) / ficha.arquivo).string(), parte, O_CREAT | O_TRUNC); !c) {
    (void)es.remover(parte);
    return falha(erro_de_arquivo_es(c.erro()));
  }
  auto digest = sha256_do_arquivo(es, parte);
  if (!digest) {
    (void)es.remover(parte);
    return falha(digest.erro());
  }
  if (*digest != ficha.sha256) {
    (void)es.remover(parte);
    return falha("a cópia na segunda pasta ficou diferente da original");
  }
  if (auto r = es.renomear(parte, final); !r) {
    (void)es.remover(parte);
    return falha(erro_de_arquivo_es(r.erro()));
  }
  (void)es.sincronizar_pasta(segunda);
  return gravar_ficha(es, segunda, ficha);
}

}  // namespace zelt
