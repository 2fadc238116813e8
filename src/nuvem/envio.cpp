#include "nuvem/envio.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

#include "nuvem/ritmo.hpp"

namespace zelt {

namespace {

constexpr std::size_t kPecaDoHash = std::size_t{1} << 20;
constexpr int kSemAvancoMaximo = 3;  // chunks in a row that Google answers without taking a byte

// The local file of one run, opened through the seam; reopened to hash its start again.
class ArquivoDoEnvio {
 public:
  explicit ArquivoDoEnvio(Es& es) : es_(es) {}
  ~ArquivoDoEnvio() { fechar(); }
  ArquivoDoEnvio(const ArquivoDoEnvio&) = delete;
  ArquivoDoEnvio& operator=(const ArquivoDoEnvio&) = delete;

  StatusEs abrir(const std::string& caminho) {
    fechar();
    auto fd = es_.abrir(caminho, O_RDONLY | O_CLOEXEC, 0);
    if (!fd) return falha_es(fd.erro());
    fd_ = *fd;
    return {};
  }
  int fd() const { return fd_; }
  void fechar() {
    if (fd_ >= 0) (void)es_.fechar(std::exchange(fd_, -1));
  }

 private:
  Es& es_;
  int fd_ = -1;
};

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

// Reads until `n` bytes are in `destino` or the file ends; the count read.
ResultadoEs<std::size_t> ler_cheio(Es& es, int fd, std::uint8_t* destino, std::size_t n) {
  std::size_t lidos = 0;
  while (lidos < n) {
    auto r = es.ler(fd, destino + lidos, n - lidos);
    if (!r) return falha_es(r.erro());
    if (*r == 0) break;
    lidos += *r;
  }
  return lidos;
}

// The Drive folder the file goes into: the group's root, then each folder of its relative path found
// or created under the previous one, cached per group. Held under the engine's folder lock, so that
// two workers never create the same folder twice.
ResultadoNuvem<std::string> resolver_pastas(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& t) {
  FilaNuvem& fila = motor.fila();
  auto raiz = raiz_do_grupo(fila, t.grupo);
  if (!raiz) return falha(ErroNuvem::definitivo(raiz.erro()));
  if (!*raiz) return falha(ErroNuvem::definitivo("O grupo desta transferência não está mais na fila."));
  std::string pai = (*raiz)->remoto_raiz;
  std::lock_guard trava(motor.trava_de_pastas());
  const std::string pastas = pasta_relativa(t.rel);
  std::string caminho;
  std::size_t i = 0;
  while (i <= pastas.size()) {
    std::size_t fim = pastas.find('/', i);
    if (fim == std::string::npos) fim = pastas.size();
    std::string componente = pastas.substr(i, fim - i);
    i = fim + 1;
    if (componente.empty()) continue;
    caminho = caminho.empty() ? componente : caminho + "/" + componente;
    if (auto id = pasta_em_cache(fila, t.grupo, caminho)) {
      pai = *id;
      continue;
    }
    auto achada = provedor.achar_pasta(pai, componente);
    if (!achada) return falha(achada.erro());
    std::string id;
    if (*achada) {
      id = (*achada)->id;
    } else {
      auto criada = provedor.criar_pasta(pai, componente);
      if (!criada) return falha(criada.erro());
      id = criada->id;
    }
    pai = id;
    registrar_se_falhou(guardar_pasta(fila, t.grupo, caminho, id), "a pasta do Google Drive");
  }
  return pai;
}

Finalizacao finalizacao(const char* estado, const char* verificacao, const std::string& sha_local,
                        const std::string& sha_remoto, const Item& i, const std::string& erro) {
  return Finalizacao{estado, verificacao, sha_local, sha_remoto, i.md5.value_or(""), i.id, erro};
}

}  // namespace

std::int64_t mtime_em_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::string pasta_relativa(const std::string& rel) {
  auto p = rel.rfind('/');
  return p == std::string::npos ? std::string() : rel.substr(0, p);
}

ResultadoEs<SomaDoInicio> sha256_do_inicio(Es& es, int fd, std::uint64_t n) {
  SomaDoInicio s;
  std::vector<std::uint8_t> peca(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPecaDoHash)));
  while (s.lidos < n) {
    std::size_t quero = static_cast<std::size_t>(std::min<std::uint64_t>(n - s.lidos, peca.size()));
    auto r = es.ler(fd, peca.data(), quero);
    if (!r) return falha_es(r.erro());
    if (*r == 0) break;
    s.soma.atualizar(peca.data(), *r);
    s.lidos += *r;
  }
  return s;
}

void concluir_envio(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& t, const std::string& s,
                    Item i) {
  FilaNuvem& fila = motor.fila();
  auto finalizar = [&](const Finalizacao& f) {
    registrar_se_falhou(finalizar_transferencia(fila, t.id, f, motor.agora()), "o fim do envio");
  };
  if (!t.sha_esperado.empty() && t.sha_esperado != s) {
    return finalizar(finalizacao("erro", "divergente", s, "", i,
                                 "A cópia local não confere com o backup validado (SHA-256 diferente). Este envio "
                                 "NÃO conta como backup."));
  }
  if (!i.sha256) {
    if (auto de_novo = provedor.consultar_item(i.id)) i = std::move(*de_novo);
  }
  if (i.tamanho && *i.tamanho != static_cast<std::uint64_t>(t.bytes)) {
    return finalizar(finalizacao("erro", "divergente", s, i.sha256.value_or(""), i,
                                 "O tamanho no Google Drive é diferente do arquivo local."));
  }
  if (!i.sha256) {
    // Worker 0 asks Google again from 3 s on. The time goes in first: a row 'conferindo' with the
    // `proxima` of its earlier life would be polled at once, between the two writes.
    const Instante agora = motor.agora();
    registrar_se_falhou(
        gravar_conferencia(fila, t.id, "concluida", "conferindo", "", "", segundos_unix(agora) + 3, 0, agora),
        "a conferência");
    finalizar(finalizacao("concluida", "conferindo", s, "", i, ""));
    return;
  }
  if (*i.sha256 != s) {
    return finalizar(finalizacao("erro", "divergente", s, *i.sha256, i,
                                 "O SHA-256 informado pelo Google é diferente do arquivo local."));
  }
  finalizar(finalizacao("concluida", "verificado", s, *i.sha256, i, ""));
}

Desfecho executar_envio(MotorNuvem& motor, const Transferencia& t, ProvedorNuvem& provedor) {
  Es& es = motor.es();
  FilaNuvem& fila = motor.fila();
  auto local = [&](const ErroEs& e, const std::string& texto) {
    return Desfecho::falha(classificar_erro_local(motor, t.local, e, texto));
  };

  // 1. The file must be the one that was queued.
  auto md = es.metadados(t.local, true);
  if (!md) return local(md.erro(), kTextoArquivoSumiu);
  if (!S_ISREG(md->st_mode) || t.bytes < 0 || md->st_size != t.bytes ||
      (t.mtime_ms != 0 && mtime_em_ms(*md) != t.mtime_ms))
    return Desfecho::falha(ErroNuvem::definitivo(kTextoArquivoMudou));
  const auto total = static_cast<std::uint64_t>(t.bytes);

  // 2. The Drive folder it goes into.
  std::string pai = t.remoto_pai;
  if (pai.empty()) {
    auto r = resolver_pastas(motor, provedor, t);
    if (!r) return Desfecho::falha(r.erro());
    pai = std::move(*r);
  }

  // 3. The file, read once in order.
  ArquivoDoEnvio arquivo(es);
  if (auto a = arquivo.abrir(t.local); !a)
    return local(a.erro(), "Não foi possível ler o arquivo local: " + texto_da_falha(a.erro()));
  // A file that no longer holds what the row says it holds fails for good, its upload address dropped:
  // sending on would store a file that is neither the old one nor the new one.
  auto mudou = [&] {
    registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
    return Desfecho::falha(ErroNuvem::definitivo(kTextoArquivoMudouNoEnvio));
  };
  // The SHA-256 of the first `n` bytes from a fresh read, the position left at `n`.
  auto refazer_soma = [&](std::uint64_t n) -> ResultadoEs<std::optional<Sha256>> {
    if (auto a = arquivo.abrir(t.local); !a) return falha_es(a.erro());
    auto s = sha256_do_inicio(es, arquivo.fd(), n);
    if (!s) return falha_es(s.erro());
    if (s->lidos < n) return std::optional<Sha256>();
    return std::optional<Sha256>(std::move(s->soma));
  };

  // 4. Resume the stored upload, or start a new one.
  std::string sessao = t.sessao;
  std::uint64_t offset = 0;
  if (!sessao.empty()) {
    auto estado = provedor.consultar_envio(sessao, total);
    if (!estado) return Desfecho::falha(estado.erro());
    switch (estado->tipo) {
      case EstadoEnvio::Tipo::incompleto:
        offset = std::min(total, estado->recebidos);
        break;
      case EstadoEnvio::Tipo::concluido: {
        auto s = sha256_do_inicio(es, arquivo.fd(), total);
        if (!s) return local(s.erro(), texto_da_falha(s.erro()));
        if (s->lidos < total) return mudou();
        concluir_envio(motor, provedor, t, hex_minusculo(s->soma.finalizar()), std::move(estado->item));
        return Desfecho::concluida();
      }
      case EstadoEnvio::Tipo::expirada:
        sessao.clear();
        break;
    }
  }
  if (sessao.empty()) {
    auto nova = provedor.iniciar_envio(pai, t.nome, total);
    if (!nova) return Desfecho::falha(nova.erro());
    sessao = std::move(*nova);
    offset = 0;
  }

  // 5. A later run resumes here, without resolving the folders again.
  registrar_se_falhou(gravar_sessao_envio(fila, t.id, sessao, pai), "o endereço de envio");

  // 6. The hash of what Google holds already.
  Sha256 soma;
  {
    auto s = sha256_do_inicio(es, arquivo.fd(), offset);
    if (!s) return local(s.erro(), texto_da_falha(s.erro()));
    if (s->lidos < offset) return mudou();
    soma = std::move(s->soma);
  }
  registrar_se_falhou(gravar_feitos(fila, t.id, static_cast<std::int64_t>(offset)), "o progresso");
  Ritmo ritmo = Ritmo::comecar(motor);

  // 7. Chunks.
  std::vector<std::uint8_t> buffer;
  int sem_avanco = 0;
  for (;;) {
    if (motor.parando()) return Desfecho::interrompida();
    if (auto pedido = motor.ativas().retirar_pedido(t.id)) {
      if (*pedido == "cancelar") return Desfecho::cancelada();
      if (*pedido == "pausar") return Desfecho::pausada();
    }
    auto limite = ler_config(fila, kLimiteBps);
    const bool sem_limite = !limite || limite->empty() || *limite == "0";
    const std::size_t tamanho = sem_limite ? motor.opcoes().pedaco_sem_limite : motor.opcoes().pedaco_com_limite;
    const auto quero = static_cast<std::size_t>(std::min<std::uint64_t>(tamanho, total - offset));
    if (buffer.size() < quero) buffer.resize(quero);
    auto lidos = ler_cheio(es, arquivo.fd(), buffer.data(), quero);
    if (!lidos) return local(lidos.erro(), "Erro ao ler o arquivo local: " + texto_da_falha(lidos.erro()));
    const std::size_t n = *lidos;
    if (n < quero) return mudou();  // it ended before the size it was queued with
    if (offset + n == total) {
      // Nothing may follow the last byte: a file that grew is not the file that was queued.
      std::uint8_t mais;
      auto alem = es.ler(arquivo.fd(), &mais, 1);
      if (!alem) return local(alem.erro(), "Erro ao ler o arquivo local: " + texto_da_falha(alem.erro()));
      if (*alem != 0) return mudou();
    }
    auto resposta = provedor.enviar_pedaco(sessao, offset, std::span<const std::uint8_t>(buffer.data(), n), total);
    if (!resposta) {
      // A refused chunk needs a new upload next time; any other failure keeps the address to resume.
      if (resposta.erro().tipo == ErroNuvem::Tipo::definitivo)
        registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
      return Desfecho::falha(resposta.erro());
    }
    switch (resposta->tipo) {
      case EstadoEnvio::Tipo::incompleto: {
        std::uint64_t recebidos = resposta->recebidos;
        if (recebidos == offset + n) {
          soma.atualizar(buffer.data(), n);
        } else {
          // Google kept another amount: hash again up to what it holds and send from there.
          recebidos = std::min(total, recebidos);
          auto s = refazer_soma(recebidos);
          if (!s) return local(s.erro(), texto_da_falha(s.erro()));
          if (!*s) return mudou();
          soma = std::move(**s);
        }
        sem_avanco = recebidos > offset ? 0 : sem_avanco + 1;
        registrar_se_falhou(gravar_feitos(fila, t.id, static_cast<std::int64_t>(recebidos)), "o progresso");
        controlar_ritmo(motor, ritmo, t.id, n);
        if (recebidos < total || n != 0) {
          if (sem_avanco >= kSemAvancoMaximo)
            return Desfecho::falha(ErroNuvem::temporario("o serviço não aceitou os dados enviados"));
          offset = recebidos;
          continue;
        }
        return Desfecho::falha(ErroNuvem::temporario("o serviço não confirmou o fim do envio"));
      }
      case EstadoEnvio::Tipo::concluido:
        soma.atualizar(buffer.data(), n);
        concluir_envio(motor, provedor, t, hex_minusculo(soma.finalizar()), std::move(resposta->item));
        return Desfecho::concluida();
      case EstadoEnvio::Tipo::expirada:
        registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
        return Desfecho::falha(ErroNuvem::temporario("a sessão de envio expirou; recomeçando"));
    }
  }
}

}  // namespace zelt
