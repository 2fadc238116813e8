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

std::string caminho_temporario(const std::string& caminho_final) {
  auto barra = caminho_final.find_last_of('/');
  std::string pasta = barra == std::string::npos ? std::string() : caminho_final.substr(0, barra + 1);
  std::string nome = barra == std::string::npos ? caminho_final : caminho_final.substr(barra + 1);
  return pasta + "." + nome + ".raruziv-part";
}

void sincronizar_pasta(const std::string& pasta) { (void)es().sincronizar_pasta(pasta); }

bool pode_substituir(std::int64_t tentativas, const std::string& erro) {
  static const std::string ja_existe = "Já existe";  // 10 bytes
  return tentativas >= 1 && erro.compare(0, ja_existe.size(), ja_existe) != 0;
}

FalhaDeCopia classificar_erro_de_destino(const ErroEs& erro, const std::string& raiz) {
  if (erro.numero == ENOSPC || erro.numero == EDQUOT) return {TipoFalha::SemEspaco, {}};
  if (raiz.empty()) return {TipoFalha::Desconectado, {}};
  if (erro.numero == ENXIO || erro.numero == ENODEV) return {TipoFalha::Desconectado, {}};
  // The drive's path no longer answers; or a pulled drive still mounted answers EIO while its
  // mount or block device is gone.
  if (!es().metadados(raiz, true) || (erro.numero == EIO && montagem_sumiu(raiz)))
    return {TipoFalha::Desconectado, {}};
  return {TipoFalha::Gravacao, erro.texto};
}

ResultadoEs<Movimento> renomear_sem_sobrescrever(const std::string& de, const std::string& para) {
  return es().mover_sem_substituir(de, para);
}

ResultadoEs<Resumo> resumo_sem_cache(const std::string& caminho) {
  auto r = es().resumo_sem_cache(caminho);
  if (!r) return Falha<ErroEs>{r.erro()};
  return Resumo{hex_minusculo(r->digest), r->tamanho};
}

ResultadoDaCopia finalizar_copia(const TarefaDeCopia& tarefa, int fd, const std::string& sha_esperado,
                                 std::int64_t bytes_esperados, const timespec& mtime) {
  Es& io = es();
  if (auto s = io.sincronizar(fd); !s) {
    (void)io.fechar(fd);
    // The temporary file stays: the next attempt removes it before writing.
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(s.erro(), tarefa.raiz)};
  }
  (void)io.definir_mtime(fd, mtime);
  (void)io.fechar(fd);

  const std::string tmp = caminho_temporario(tarefa.caminho_final);
  auto mov = renomear_sem_sobrescrever(tmp, tarefa.caminho_final);
  if (!mov) {
    (void)io.remover(tmp);
    return Falha<FalhaDeCopia>{classificar_erro_de_destino(mov.erro(), tarefa.raiz)};
  }
  if (*mov == Movimento::ja_existe) {
    auto existente = resumo_sem_cache(tarefa.caminho_final);
    if (existente && existente->sha == sha_esperado &&
        existente->bytes == static_cast<std::uint64_t>(bytes_esperados)) {
      // The file under the final name is this very copy (an earlier run moved it there).
      (void)io.remover(tmp);
    } else if (!tarefa.pode_substituir) {
      (void)io.remover(tmp);
      return falha_de_copia(TipoFalha::JaExiste);
    } else {
      // This program's own earlier copy of the file: replace it, still never by a plain rename.
      if (auto r = io.remover(tarefa.caminho_final); !r)
        return Falha<FalhaDeCopia>{classificar_erro_de_destino(r.erro(), tarefa.raiz)};
      auto de_novo = renomear_sem_sobrescrever(tmp, tarefa.caminho_final);
      if (!de_novo) {
        (void)io.remover(tmp);
        return Falha<FalhaDeCopia>{classificar_erro_de_destino(de_novo.erro(), tarefa.raiz)};
      }
      if (*de_novo == Movimento::ja_existe) {
        (void)io.remover(tmp);
        return falha_de_copia(TipoFalha::JaExiste);
      }
    }
  }
  sincronizar_pasta(pasta_mae(tarefa.caminho_final));
  return {};
}

ResultadoDaCopia reler_copia(const std::string& caminho_final, const std::string& sha_esperado,
                             std::int64_t bytes_esperados, const std::string& raiz) {
  auto r = resumo_sem_cache(caminho_final);
  if (!r) return Falha<FalhaDeCopia>{classificar_erro_de_destino(r.erro(), raiz)};
  if (r->sha != sha_esperado || r->bytes != static_cast<std::uint64_t>(bytes_esperados))
    return falha_de_copia(TipoFalha::Divergente);
  return {};
}

std::vector<ResultadoDaCopia> verificar_copias(const std::vector<TarefaDeCopia>& tarefas,
                                               const std::string& sha_esperado, std::int64_t bytes_esperados) {
  auto conferir = [&](const TarefaDeCopia& t) -> ResultadoDaCopia {
    try {
      return reler_copia(t.caminho_final, sha_esperado, bytes_esperados, t.raiz);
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
