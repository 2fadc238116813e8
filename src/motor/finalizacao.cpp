#include "motor/finalizacao.hpp"

#include <fcntl.h>

#include <cerrno>

#include "comum/sha256.hpp"
#include "motor/nomes.hpp"

namespace zelt::motor {

std::string FalhaDeCopia::texto() const {
  switch (tipo) {
    case TipoFalha::SemEspaco: return TEXTO_SEM_ESPACO;
    case TipoFalha::Desconectado: return TEXTO_DESCONECTADO;
    case TipoFalha::Gravacao: return "Falha ao gravar no destino (" + detalhe + ").";
    case TipoFalha::Divergente: return TEXTO_DIVERGENTE;
    case TipoFalha::JaExiste: return TEXTO_JA_EXISTE;
    case TipoFalha::Leitura: return "Falha ao ler a mídia (" + detalhe + ").";
    case TipoFalha::OrigemMudou: return TEXTO_ORIGEM_MUDOU;
    case TipoFalha::NomeRecusado:
      return "Este disco não aceita o nome «" + detalhe +
             "» (os caracteres \\ / : * ? \" < > | e o espaço ou ponto no fim do nome não cabem nele). Nada foi "
             "gravado: para guardar este arquivo, use um destino formatado em ext4, por exemplo.";
    case TipoFalha::NomeRepetido:
      return "Este disco não distingue este nome de «" + detalhe +
             "», outro arquivo desta mídia (só maiúsculas e minúsculas, ou ponto ou espaço no fim, os diferenciam): "
             "fica só aquele, e nada foi sobrescrito. Para guardar os dois, use um destino que distinga esses nomes "
             "(formatado em ext4, por exemplo).";
    case TipoFalha::NomeNaoAceito:
      return "Este disco não aceita o nome «" + detalhe +
             "» (o sistema de arquivos dele recusou criá-lo); nada foi gravado com esse nome. Use outro nome ou um "
             "destino formatado em ext4, por exemplo.";
    case TipoFalha::FalhaDoDisco: return TEXTO_FALHA_DO_DISCO;
    case TipoFalha::SomenteLeitura: return TEXTO_SOMENTE_LEITURA;
  }
  return "Falha ao gravar no destino (" + detalhe + ").";
}

namespace {

constexpr std::size_t MAXIMO_DO_NOME = 255;  // bytes of one name; UTF-16 units are never more
constexpr std::size_t MAXIMO_DO_ID = 32;     // of the job id in a temporary name

}  // namespace

std::string nome_temporario_da_copia(const std::string& trabalho, const std::string& origem_id,
                                     const std::string& destino_id, const std::string& rel) {
  std::string id;
  for (char c : trabalho) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') && id.size() < MAXIMO_DO_ID) id += c;
  }
  std::string chave = trabalho;
  for (const std::string* parte : {&origem_id, &destino_id, &rel}) chave.append(1, '\0').append(*parte);
  return "." + id + (id.empty() ? "" : "-") + hex_minusculo(sha256(chave)).substr(0, 16) + SUFIXO_DO_TEMPORARIO;
}

std::string caminho_temporario(const std::string& caminho_final) {
  auto barra = caminho_final.find_last_of('/');
  std::string pasta = barra == std::string::npos ? std::string() : caminho_final.substr(0, barra + 1);
  std::string nome = barra == std::string::npos ? caminho_final : caminho_final.substr(barra + 1);
  const std::string sufixo = SUFIXO_DO_TEMPORARIO;
  if (1 + nome.size() + sufixo.size() <= MAXIMO_DO_NOME) return pasta + "." + nome + sufixo;
  // "." + cut name + "~" + 16 hex digits + suffix, 255 bytes at most; the cut never splits a
  // character (continuation bytes are dropped back to the character's first byte).
  const std::string marca = "~" + hex_minusculo(sha256(nome)).substr(0, 16);
  std::size_t corte = MAXIMO_DO_NOME - 1 - marca.size() - sufixo.size();
  while (corte > 0 && (static_cast<unsigned char>(nome[corte]) & 0xC0) == 0x80) --corte;
  return pasta + "." + nome.substr(0, corte) + marca + sufixo;
}

void sincronizar_pasta(Es& es, const std::string& pasta) { (void)es.sincronizar_pasta(pasta); }

IdentidadeDoArquivo identidade_de(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const std::string& raiz, const Fixacao* fixacao) {
  // Whatever the error says, it did not come from the drive when its mount point holds another file
  // system now (a lazy unmount leaves the bare folder of the system disk there).
  if (fixacao != nullptr && !fixacao_vale(es, *fixacao)) return {TipoFalha::Desconectado, {}};
  if (erro.numero == ENOSPC || erro.numero == EDQUOT) return {TipoFalha::SemEspaco, {}};
  if (raiz.empty()) return {TipoFalha::Desconectado, {}};
  switch (erro.numero) {
    // A device that is gone takes no further copy in this run.
    case ENXIO: case ENODEV: case ENOMEDIUM: case ENOTCONN: case ECONNABORTED: case ESHUTDOWN:
      return {TipoFalha::Desconectado, {}};
    default:
      break;
  }
  if (!es.metadados(raiz, true)) return {TipoFalha::Desconectado, {}};
  if (erro.numero == EIO || erro.numero == EROFS) {
    // A pulled drive often stays mounted and answers EIO (its file system may turn read-only after
    // that): it is gone when it left the mount table or its device did. A drive still there that
    // fails, or that its system turned read-only, is a failing disk, not a disconnected one.
    if (montagem_sumiu(raiz)) return {TipoFalha::Desconectado, {}};
    return {erro.numero == EIO ? TipoFalha::FalhaDoDisco : TipoFalha::SomenteLeitura, {}};
  }
  return {TipoFalha::Gravacao, erro.texto};
}

bool tira_o_destino(TipoFalha t) {
  return t == TipoFalha::SemEspaco || t == TipoFalha::Desconectado || t == TipoFalha::FalhaDoDisco ||
         t == TipoFalha::SomenteLeitura;
}

bool recusa_o_nome(const ErroEs& erro) {
  return erro.numero == EPERM || erro.numero == EINVAL || erro.numero == EILSEQ || erro.numero == ENAMETOOLONG;
}

FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const TarefaDeCopia& tarefa) {
  return classificar_erro_de_destino(es, erro, tarefa.raiz, tarefa.fixacao.get());
}

ResultadoEs<Resumo> resumo_sem_cache(Es& es, const std::string& caminho) {
  auto r = es.resumo_sem_cache(caminho);
  if (!r) return Falha<ErroEs>{r.erro()};
  return Resumo{hex_minusculo(r->digest), r->tamanho};
}

ResultadoEs<Resumo> resumo_do_aberto(Es& es, int fd, bool ja_descartado) {
  auto r = es.resumo_sem_cache_do_aberto(fd, ja_descartado);
  if (!r) return Falha<ErroEs>{r.erro()};
  return Resumo{hex_minusculo(r->digest), r->tamanho};
}

ResultadoDaCopia conferir_releitura(Es& es, const ResultadoEs<Resumo>& lido, const std::string& sha_esperado,
                                    std::int64_t bytes_esperados, const std::string& raiz, const Fixacao* fixacao) {
  if (!lido) return Falha<FalhaDeCopia>{classificar_erro_de_destino(es, lido.erro(), raiz, fixacao)};
  if (lido->sha != sha_esperado || lido->bytes != static_cast<std::uint64_t>(bytes_esperados))
    return falha_de_copia(TipoFalha::Divergente);
  return {};
}

namespace {

std::string nome_final(const TarefaDeCopia& t) {
  auto barra = t.caminho_final.find_last_of('/');
  return barra == std::string::npos ? t.caminho_final : t.caminho_final.substr(barra + 1);
}

// The file just moved under `nome`, when it is what was written there.
std::optional<IdentidadeDoArquivo> identidade_colocada(Es& es, int pasta, const std::string& nome, std::int64_t bytes) {
  auto st = es.metadados_em(pasta, nome);
  if (!st || !S_ISREG(st->st_mode) || st->st_size != bytes) return std::nullopt;
  return identidade_de(*st);
}

ResultadoEs<Resumo> resumo_em(Es& es, int pasta, const std::string& nome) {
  auto fd = es.abrir_em(pasta, nome, O_RDONLY, 0);
  if (!fd) return Falha<ErroEs>{fd.erro()};
  DescritorEs aberto(es, *fd);
  return resumo_do_aberto(es, aberto.fd());
}

// Whether the file under the name is this job's own earlier copy, unchanged since: the very file it
// moved there (same device, inode, size and time), or the content a re-read of this job found there.
bool eh_a_colocada(Es& es, const TarefaDeCopia& tarefa, int pasta, const std::string& nome,
                   const ResultadoEs<Resumo>& existente) {
  if (tarefa.colocada) {
    auto st = es.metadados_em(pasta, nome);
    if (st && S_ISREG(st->st_mode) && identidade_de(*st) == *tarefa.colocada) return true;
  }
  return tarefa.sha_lido && existente && existente->sha == *tarefa.sha_lido;
}

}  // namespace

ResultadoDaFinalizacao colocar_copia(Es& io, const TarefaDeCopia& tarefa, int pasta, const std::string& sha_esperado,
                                     std::int64_t bytes_esperados) {
  const std::string nome = nome_final(tarefa);
  const std::string tmp = tarefa.temporario.empty() ? caminho_temporario(nome) : tarefa.temporario;
  auto mov = io.mover_sem_substituir_em(pasta, tmp, nome);
  if (!mov) {
    (void)io.remover_em(pasta, tmp);
    // The temporary file was created in this very folder: a refusal now is of the final name.
    if (recusa_o_nome(mov.erro()))
      return falha_de_copia(TipoFalha::NomeNaoAceito, texto_exibivel(nome));
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, mov.erro(), tarefa)};
  }
  if (*mov == Movimento::movido) return Colocacao{identidade_colocada(io, pasta, nome, bytes_esperados)};

  auto existente = resumo_em(io, pasta, nome);
  if (existente && existente->sha == sha_esperado && existente->bytes == static_cast<std::uint64_t>(bytes_esperados)) {
    // An identical file is taken as the copy (an earlier run of this job may have moved it there
    // and stopped before recording it); nothing is replaced.
    (void)io.remover_em(pasta, tmp);
    return Colocacao{};
  }
  if (!eh_a_colocada(io, tarefa, pasta, nome, existente)) {
    // Anything but this job's own copy is someone else's: never replaced.
    (void)io.remover_em(pasta, tmp);
    return falha_de_copia(TipoFalha::JaExiste);
  }
  // This job's own earlier copy, unchanged since: replace it, still never by a plain rename.
  if (auto r = io.remover_em(pasta, nome); !r) return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, r.erro(), tarefa)};
  auto de_novo = io.mover_sem_substituir_em(pasta, tmp, nome);
  if (!de_novo) {
    (void)io.remover_em(pasta, tmp);
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, de_novo.erro(), tarefa)};
  }
  if (*de_novo == Movimento::ja_existe) {
    (void)io.remover_em(pasta, tmp);
    return falha_de_copia(TipoFalha::JaExiste);
  }
  return Colocacao{identidade_colocada(io, pasta, nome, bytes_esperados)};
}

ResultadoDaFinalizacao finalizar_copia(Es& io, const TarefaDeCopia& tarefa, int fd, const std::string& sha_esperado,
                                       std::int64_t bytes_esperados, const timespec& mtime) {
  // The time first, so that the flush carries it too.
  (void)io.definir_mtime(fd, mtime);
  auto s = io.sincronizar(fd);
  (void)io.fechar(fd);
  // The temporary file stays after a failed flush: the next attempt removes it before writing.
  if (!s) return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, s.erro(), tarefa)};

  // Nothing is moved, nor removed, under a mount point that no longer holds the drive: its paths may
  // name the system disk now.
  if (tarefa.fixacao && !fixacao_vale(io, *tarefa.fixacao)) return falha_de_copia(TipoFalha::Desconectado);

  auto pasta = io.abrir(pasta_mae(tarefa.caminho_final), O_RDONLY | O_DIRECTORY, 0);
  if (!pasta) return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, pasta.erro(), tarefa)};
  DescritorEs aberta(io, *pasta);
  auto r = colocar_copia(io, tarefa, aberta.fd(), sha_esperado, bytes_esperados);
  if (r) (void)io.sincronizar_pasta_aberta(aberta.fd());
  return r;
}

ResultadoDaCopia reler_copia(Es& es, const std::string& caminho_final, const std::string& sha_esperado,
                             std::int64_t bytes_esperados, const std::string& raiz, const Fixacao* fixacao) {
  auto fd = es.abrir(caminho_final, O_RDONLY | O_NOFOLLOW, 0);
  if (!fd) return Falha<FalhaDeCopia>{classificar_erro_de_destino(es, fd.erro(), raiz, fixacao)};
  DescritorEs aberto(es, *fd);
  return conferir_releitura(es, resumo_do_aberto(es, aberto.fd()), sha_esperado, bytes_esperados, raiz, fixacao);
}

}  // namespace zelt::motor
