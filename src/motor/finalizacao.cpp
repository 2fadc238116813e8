#include "motor/finalizacao.hpp"

#include <cerrno>
#include <exception>
#include <thread>

#include "comum/sha256.hpp"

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
  }
  return "Falha ao gravar no destino (" + detalhe + ").";
}

namespace {

constexpr std::size_t MAXIMO_DO_NOME = 255;  // bytes of one name; UTF-16 units are never more
constexpr const char* SUFIXO_DO_TEMPORARIO = ".raruziv-part";

}  // namespace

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
    // A device that fails (a pulled drive often stays mounted and answers EIO; a file system that
    // met such errors goes read-only) or that is gone takes no further copy in this run.
    case EIO: case EROFS: case ENXIO: case ENODEV: case ENOMEDIUM: case ENOTCONN: case ESHUTDOWN:
      return {TipoFalha::Desconectado, {}};
    default:
      break;
  }
  if (!es.metadados(raiz, true)) return {TipoFalha::Desconectado, {}};
  return {TipoFalha::Gravacao, erro.texto};
}

FalhaDeCopia classificar_erro_de_destino(Es& es, const ErroEs& erro, const TarefaDeCopia& tarefa) {
  return classificar_erro_de_destino(es, erro, tarefa.raiz, tarefa.fixacao.get());
}

ResultadoEs<Movimento> renomear_sem_sobrescrever(Es& es, const std::string& de, const std::string& para) {
  return es.mover_sem_substituir(de, para);
}

ResultadoEs<Resumo> resumo_sem_cache(Es& es, const std::string& caminho) {
  auto r = es.resumo_sem_cache(caminho);
  if (!r) return Falha<ErroEs>{r.erro()};
  return Resumo{hex_minusculo(r->digest), r->tamanho};
}

namespace {

// The file just moved under `caminho`, when it is what was written there.
std::optional<IdentidadeDoArquivo> identidade_colocada(Es& es, const std::string& caminho, std::int64_t bytes) {
  auto st = es.metadados(caminho, false);
  if (!st || !S_ISREG(st->st_mode) || st->st_size != bytes) return std::nullopt;
  return identidade_de(*st);
}

// Whether the file under the final name is the very one this job moved there before, unchanged.
bool eh_a_colocada(Es& es, const TarefaDeCopia& tarefa) {
  if (!tarefa.colocada) return false;
  auto st = es.metadados(tarefa.caminho_final, false);
  return st && S_ISREG(st->st_mode) && identidade_de(*st) == *tarefa.colocada;
}

}  // namespace

ResultadoDaFinalizacao finalizar_copia(Es& io, const TarefaDeCopia& tarefa, int fd, const std::string& sha_esperado,
                                       std::int64_t bytes_esperados, const timespec& mtime) {
  if (auto s = io.sincronizar(fd); !s) {
    (void)io.fechar(fd);
    // The temporary file stays: the next attempt removes it before writing.
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, s.erro(), tarefa)};
  }
  (void)io.definir_mtime(fd, mtime);
  (void)io.fechar(fd);

  // Nothing is moved, nor removed, under a mount point that no longer holds the drive: its paths may
  // name the system disk now.
  if (tarefa.fixacao && !fixacao_vale(io, *tarefa.fixacao)) return falha_de_copia(TipoFalha::Desconectado);

  const std::string tmp = caminho_temporario(tarefa.caminho_final);
  auto mov = renomear_sem_sobrescrever(io, tmp, tarefa.caminho_final);
  if (!mov) {
    (void)io.remover(tmp);
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, mov.erro(), tarefa)};
  }
  Colocacao colocacao;
  if (*mov == Movimento::movido) {
    colocacao.identidade = identidade_colocada(io, tarefa.caminho_final, bytes_esperados);
  } else {
    auto existente = resumo_sem_cache(io, tarefa.caminho_final);
    if (existente && existente->sha == sha_esperado &&
        existente->bytes == static_cast<std::uint64_t>(bytes_esperados)) {
      // An identical file is taken as the copy (an earlier run of this job may have moved it there
      // and stopped before recording it); nothing is replaced.
      (void)io.remover(tmp);
    } else if (!eh_a_colocada(io, tarefa)) {
      // Anything but the file this job itself put there is someone else's: never replaced.
      (void)io.remover(tmp);
      return falha_de_copia(TipoFalha::JaExiste);
    } else {
      // This job's own earlier copy, unchanged since: replace it, still never by a plain rename.
      if (auto r = io.remover(tarefa.caminho_final); !r)
        return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, r.erro(), tarefa)};
      auto de_novo = renomear_sem_sobrescrever(io, tmp, tarefa.caminho_final);
      if (!de_novo) {
        (void)io.remover(tmp);
        return Falha<FalhaDeCopia>{classificar_erro_de_destino(io, de_novo.erro(), tarefa)};
      }
      if (*de_novo == Movimento::ja_existe) {
        (void)io.remover(tmp);
        return falha_de_copia(TipoFalha::JaExiste);
      }
      colocacao.identidade = identidade_colocada(io, tarefa.caminho_final, bytes_esperados);
    }
  }
  sincronizar_pasta(io, pasta_mae(tarefa.caminho_final));
  return colocacao;
}

ResultadoDaCopia reler_copia(Es& es, const std::string& caminho_final, const std::string& sha_esperado,
                             std::int64_t bytes_esperados, const std::string& raiz, const Fixacao* fixacao) {
  auto r = resumo_sem_cache(es, caminho_final);
  if (!r) return Falha<FalhaDeCopia>{classificar_erro_de_destino(es, r.erro(), raiz, fixacao)};
  if (r->sha != sha_esperado || r->bytes != static_cast<std::uint64_t>(bytes_esperados))
    return falha_de_copia(TipoFalha::Divergente);
  return {};
}

std::vector<ResultadoDaCopia> verificar_copias(Es& es, const std::vector<TarefaDeCopia>& tarefas,
                                               const std::string& sha_esperado, std::int64_t bytes_esperados) {
  auto conferir = [&](const TarefaDeCopia& t) -> ResultadoDaCopia {
    try {
      return reler_copia(es, t.caminho_final, sha_esperado, bytes_esperados, t.raiz, t.fixacao.get());
    } catch (...) {
      return falha_de_copia(TipoFalha::Leitura, INTERNA_CONFERENCIA);
    }
  };
  std::vector<ResultadoDaCopia> resultados;
  if (tarefas.empty()) return resultados;
  if (tarefas.size() == 1) {
    resultados.push_back(conferir(tarefas[0]));
    return resultados;
  }
  std::vector<std::optional<ResultadoDaCopia>> saida(tarefas.size());
  std::vector<std::thread> conferentes;
  for (std::size_t i = 0; i < tarefas.size(); ++i) {
    try {
      conferentes.emplace_back([&, i] { saida[i] = conferir(tarefas[i]); });
    } catch (...) {
      // No thread could be started: this copy is checked on the calling thread.
      saida[i] = conferir(tarefas[i]);
      conferentes.emplace_back();
    }
  }
  for (auto& t : conferentes)
    if (t.joinable()) t.join();
  for (auto& s : saida)
    resultados.push_back(s ? std::move(*s) : ResultadoDaCopia(falha_de_copia(TipoFalha::Leitura, INTERNA_CONFERENCIA)));
  return resultados;
}

}  // namespace zelt::motor
