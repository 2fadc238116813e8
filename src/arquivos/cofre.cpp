/*
 * Keeps attachments in the "arquivos" folder, each named by the SHA-256 of its content, so
 * identical content is stored once and a name checks its own bytes. A write goes to a unique
 * temporary file, is flushed, read back from the device and compared with its digest, and only
 * then is moved to its name without replacing anything. The database row is added after the file.
 * Every read hashes the whole file again. The sweep removes leftover temporaries, and the check
 * compares each registered row with its file, restoring a missing one from "copias/arquivos" when
 * that copy's hash matches.
 */
#include "arquivos/cofre.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "arquivos/nomes.hpp"
#include "banco/erros.hpp"
#include "comum/sha256.hpp"

namespace zelt {

namespace {

constexpr const char* kPastaVault = "arquivos";

// A file the disk had no room for is named as the full disk, as a document save is.
std::string erro_de_arquivo_es(const ErroEs& e) {
  // Both out-of-space and over-quota get the full-disk text, followed by the system's own text.
  if (e.numero == ENOSPC || e.numero == EDQUOT)
    return std::string(TEXTO_SEM_ESPACO_PARA_GRAVAR) + " Texto técnico: " + texto_da_falha(e);
  return erro_de_arquivo(texto_da_falha(e));
}

// Process-wide counter of temporary names; with the process id it keeps every attempt's name unique.
std::atomic<std::uint64_t> g_temporarios{0};

std::string nome_temporario(const std::string& pasta, const std::string& id) {
  std::uint64_t n = g_temporarios.fetch_add(1);
  // The name has the form "<id>.<pid>.<n>.part", the exact shape e_temporario_de_anexo recognises.
  // The process id separates processes, and the counter separates attempts within one process.
  return pasta + "/" + id + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".part";
}

bool e_digitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> conteudo) {
  return hex_minusculo(sha256(conteudo.data(), conteudo.size()));
}

bool id_de_anexo_valido(std::string_view id) {
  // An id must be exactly 64 lowercase hex digits, the form sha256_hex writes, and an uppercase
  // digest is refused. Such an id holds no slash or dot, so a path joined from it stays inside the
  // folder.
  if (id.size() != 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Resultado<std::string> resumo_do_arquivo(Es& es, const std::string& caminho) {
  // The file was flushed before it was closed (or before it got its vault name): reading it from the
  // device, not from the cache, is what proves it was written as sent.
  auto r = es.resumo_sem_cache(caminho);
  if (!r) return falha(erro_de_arquivo_es(r.erro()));
  return hex_minusculo(r->digest);
}

Resultado<bool> mover_sem_sobrescrever(Es& es, const std::string& temporario, const std::string& pasta,
                                       const std::string& id) {
  const std::string final = pasta + "/" + id;
  // The move leaves an existing name alone and reports whether it moved.
  auto mov = es.mover_sem_substituir(temporario, final);
  if (!mov) {
    (void)es.remover(temporario);  // a leftover name is harmless: unique, and cleaned at a later start
    return falha(erro_de_arquivo_es(mov.erro()));
  }
  // The folder is synced so the new name is written to disk. A failed sync does not fail the call,
  // because the file is already in place.
  if (*mov == Movimento::movido) {
    (void)es.sincronizar_pasta(pasta);
    return true;
  }
  (void)es.remover(temporario);
  // The name already existed. If its content has the same digest as the id, the attachment is
  // already stored, which is reported as false rather than as an error.
  auto existente = resumo_do_arquivo(es, final);
  if (!existente) return falha(existente.erro());
  if (*existente == id) return false;
  return falha("Já existe um anexo " + id + " com conteúdo diferente. Nada foi sobrescrito.");
}

Resultado<bool> gravar_anexo_no_disco(Es& es, const std::string& pasta, const std::string& id,
                                      std::span<const std::uint8_t> conteudo) {
  // The id is checked before any path is built from it.
  if (!id_de_anexo_valido(id)) return falha(std::string(kIdAnexoInvalido));
  if (auto r = es.criar_pastas(pasta, 0777); !r) return falha(erro_de_arquivo_es(r.erro()));

  const std::string tmp = nome_temporario(pasta, id);
  // O_EXCL refuses a name that already exists, so two writers never share a temporary file.
  auto fd = es.abrir(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) return falha(erro_de_arquivo_es(fd.erro()));
  DescritorEs f(es, *fd);
  // From here a failure removes the temporary file; the vault name is never touched.
  auto falhou = [&](const ErroEs& e) -> Resultado<bool> {
    (void)es.remover(tmp);
    return falha(erro_de_arquivo_es(e));
  };
  if (auto r = es.escrever(f.fd(), conteudo.data(), conteudo.size()); !r) return falhou(r.erro());
  if (auto r = es.sincronizar(f.fd()); !r) return falhou(r.erro());
  if (auto r = f.fechar(); !r) return falhou(r.erro());

  auto resumo = resumo_do_arquivo(es, tmp);
  if (!resumo) {
    (void)es.remover(tmp);
    return falha(resumo.erro());
  }
  // The digest read back from the device must equal the id, so content that changed on its way to
  // disk is removed instead of named.
  if (*resumo != id) {
    (void)es.remover(tmp);
    return falha(std::string(kGravadoDiferente));
  }
  // The result is true for a new file and false when identical content was already there.
  return mover_sem_sobrescrever(es, tmp, pasta, id);
}

Resultado<AnexoGuardado> guardar_anexo(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados,
                                       std::string_view nome, std::string_view tipo,
                                       std::span<const std::uint8_t> conteudo) {
  if (conteudo.empty()) return falha(std::string(kArquivoVazio));
  if (conteudo.size() > TAMANHO_MAXIMO_ANEXO) return falha(std::string(kArquivoGrandeDemais));
  // For example, the same bytes sent twice give the same id. The second write finds the file and
  // returns false, and its insert below is ignored, so the first name and type stay.
  const std::string id = sha256_hex(conteudo);
  if (auto r = gravar_anexo_no_disco(es, pasta_dados + "/" + kPastaVault, id, conteudo); !r) return falha(r.erro());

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
  // With INSERT OR IGNORE, a row already present for this id is kept as it is.
  if (auto r = cmd->executar(); !r) return falha(erro_no_banco(r.erro()));
  // The file is written before the row, so a failed insert leaves only an unregistered file.
  return AnexoGuardado{id, "/_blob/" + id};
}

Resultado<std::vector<std::uint8_t>> localizar_anexo(Es& es, const std::string& pasta_dados, std::string_view id) {
  if (!id_de_anexo_valido(id)) return falha(std::string(kIdAnexoInvalido));
  auto l = ler_arquivo(es, pasta_dados + "/" + kPastaVault + "/" + std::string(id));
  // Only a missing file is reported as not found; any other read error carries the system's text.
  if (!l && l.erro().numero == ENOENT) return falha(std::string(kAnexoNaoEncontrado));
  if (!l) return falha("Não foi possível ler o anexo: " + texto_da_falha(l.erro()));
  // The whole file is hashed on every read, and bytes that no longer match their name are refused.
  if (sha256_hex(*l) != id) return falha(std::string(kAnexoCorrompido));
  return std::move(l).valor();
}

bool e_temporario_de_anexo(std::string_view nome) {
  // A temporary name is at least 73 characters: 64 for the id, a dot, one digit, a dot, one digit
  // and ".part".
  if (!nome.ends_with(".part") || nome.size() < 64 + 1 + 1 + 1 + 1 + 5) return false;
  if (!id_de_anexo_valido(nome.substr(0, 64)) || nome[64] != '.') return false;
  // meio is the part between the id's dot and ".part". For "<id>.812.3.part" it is "812.3", which
  // is split at its first dot into two runs of digits.
  std::string_view meio = nome.substr(65, nome.size() - 65 - 5);
  auto p = meio.find('.');
  return p != std::string_view::npos && e_digitos(meio.substr(0, p)) && e_digitos(meio.substr(p + 1));
}

std::size_t remover_temporarios_de_anexos(Es& es, const std::string& pasta) {
  auto lista = es.listar_pasta(pasta);
  if (!lista) return 0;  // no folder yet
  std::size_t removidos = 0;
  for (const auto& nome : lista->nomes) {
    if (!e_temporario_de_anexo(nome)) continue;
    const std::string caminho = pasta + "/" + nome;
    auto st = es.metadados(caminho, false);
    // Only regular files are removed; a folder or any other entry with a matching name stays.
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (auto r = es.remover(caminho); r) {
      ++removidos;
    } else {
      std::fprintf(stderr, "[anexos] não foi possível remover o temporário %s: %s\n", nome.c_str(),
                   texto_da_falha(r.erro()).c_str());
    }
  }
  return removidos;
}

Resultado<ConferenciaAnexos> conferir_anexos(Es& es, sqlite::Conexao& conexao, const std::string& pasta_dados) {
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
    // A file that is present counts as good when its size matches the row; its content is not
    // hashed here.
    if (auto st = es.metadados(vault + "/" + l.id, true)) {
      if (static_cast<std::int64_t>(st->st_size) == l.tamanho)
        ++c.ok;
      else
        c.ausentes.push_back(l.id);
      continue;
    }
    // Any failure to read the file's metadata leads here. The copy is used only if its hash equals
    // the id. It is rewritten through the same verified write and counts as recovered whether the
    // file comes out new or is found identical.
    auto copia = ler_arquivo(es, pasta_dados + "/copias/arquivos/" + l.id);
    if (copia && sha256_hex(*copia) == l.id && gravar_anexo_no_disco(es, vault, l.id, *copia))
      c.recuperados.push_back(l.id);
    else
      c.ausentes.push_back(l.id);
  }
  return c;
}

}  // namespace zelt
