#include "nuvem/envio.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

#include "nuvem/md5.hpp"
#include "nuvem/pedaco_do_arquivo.hpp"
#include "nuvem/progresso.hpp"
#include "nuvem/ritmo.hpp"
#include "nuvem/texto_local.hpp"

namespace zelt {

namespace {

constexpr std::size_t kPecaDoHash = std::size_t{1} << 20;
constexpr int kSemAvancoMaximo = 3;  // chunks in a row that Google answers without taking a byte
constexpr int kRecomecosMaximo = 2;  // new uploads in one run after Google claimed bytes it was not sent

void registrar_se_falhou(const Status& s, const char* o_que) {
  if (!s) std::fprintf(stderr, "[nuvem] %s não foi gravado: %s\n", o_que, s.erro().c_str());
}

// The Drive folder the file goes into: the group's root, then each folder of its relative path found
// or created under the previous one, cached per group. Held under the engine's folder lock, so that
// two workers never create the same folder twice.
ResultadoNuvem<std::string> resolver_pastas(MotorNuvem& motor, ProvedorNuvem& provedor, const Transferencia& t) {
  FilaNuvem& fila = motor.fila();
  auto raiz = raiz_do_grupo(fila, t.grupo);
  if (!raiz) return falha(ErroNuvem::definitivo(texto_do_banco(raiz.erro())));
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
  if (!i.sha256 || !i.tamanho) {
    if (auto de_novo = provedor.consultar_item(i.id)) i = std::move(*de_novo);
  }
  if (i.tamanho && *i.tamanho != static_cast<std::uint64_t>(t.bytes)) {
    return finalizar(finalizacao("erro", "divergente", s, i.sha256.value_or(""), i,
                                 "O tamanho no Google Drive é diferente do arquivo local."));
  }
  if (i.sha256) {
    if (*i.sha256 != s) return finalizar(finalizacao("erro", "divergente", s, *i.sha256, i, kTextoShaDiferente));
    return finalizar(finalizacao("concluida", "verificado", s, *i.sha256, i, ""));
  }
  // No SHA-256: Google's MD5, against the file's read again now.
  if (i.md5) {
    auto m = md5_do_arquivo(motor.es(), t.local);
    if (m) {
      if (*m != *i.md5) return finalizar(finalizacao("erro", "divergente", s, "", i, kTextoMd5Diferente));
      return finalizar(finalizacao("concluida", "verificado", s, "", i, ""));
    }
    std::fprintf(stderr, "[nuvem] o MD5 do envio %lld não pôde ser calculado: %s\n", static_cast<long long>(t.id),
                 texto_da_falha(m.erro()).c_str());
  }
  // Worker 0 asks Google again from 3 s on. The time goes in first: a row 'conferindo' with the
  // `proxima` of its earlier life would be polled at once, between the two writes.
  const Instante agora = motor.agora();
  registrar_se_falhou(
      gravar_conferencia(fila, t.id, "concluida", "conferindo", "", "", segundos_unix(agora) + 3, 0, agora),
      "a conferência");
  finalizar(finalizacao("concluida", "conferindo", s, "", i, ""));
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

  // 3. The file, read once in order by the sender, whose bytes are hashed beside it.
  LeitorDoArquivo arquivo(es);
  if (auto a = arquivo.abrir(t.local); !a)
    return local(a.erro(), "Não foi possível ler o arquivo local: " + texto_local(a.erro()));
  SomaEmParalelo soma(total);
  // A file that no longer holds what the row says it holds fails for good, its upload address dropped:
  // sending on would store a file that is neither the old one nor the new one.
  auto mudou = [&] {
    registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
    return Desfecho::falha(ErroNuvem::definitivo(kTextoArquivoMudouNoEnvio));
  };
  // Before a checksum is compared: the file read is still the file of step 1, unchanged.
  auto conferir_arquivo = [&]() -> std::optional<Desfecho> {
    auto igual = arquivo_inalterado(es, arquivo.fd(), t.local, *md);
    if (!igual) return local(igual.erro(), texto_local(igual.erro()));
    if (!*igual) return mudou();
    return std::nullopt;
  };
  // The sum of the file's first `n` bytes read anew, the sender left at byte `n`.
  auto refazer_soma = [&](std::uint64_t n) -> ResultadoEs<bool> {
    if (auto a = arquivo.abrir(t.local); !a) return falha_es(a.erro());
    return soma.refazer(es, arquivo.fd(), n);
  };

  // 4. Resume the stored upload, or start a new one.
  std::string sessao = t.sessao;
  std::uint64_t offset = 0;
  if (!sessao.empty()) {
    auto estado = provedor.consultar_envio(sessao, total);
    if (!estado) return Desfecho::falha(estado.erro());
    switch (estado->tipo) {
      case EstadoEnvio::Tipo::incompleto:
        // More than the whole file is never what the session holds: a new upload.
        if (estado->recebidos > total) sessao.clear();
        else offset = estado->recebidos;
        break;
      case EstadoEnvio::Tipo::concluido: {
        // Google holds a finished file: it is compared whole, never taken for a part.
        auto s = refazer_soma(total);
        if (!s) return local(s.erro(), texto_local(s.erro()));
        if (!*s) return mudou();
        if (auto d = conferir_arquivo()) return *d;
        concluir_envio(motor, provedor, t, hex_minusculo(soma.finalizar()), std::move(estado->item));
        return Desfecho::concluida();
      }
      case EstadoEnvio::Tipo::expirada:
      case EstadoEnvio::Tipo::faixa_invalida:
        // Gone, or it names no offset to go on from: a new upload.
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
  if (auto r = refazer_soma(offset); !r) {
    return local(r.erro(), texto_local(r.erro()));
  } else if (!*r) {
    return mudou();
  }
  registrar_se_falhou(gravar_feitos(fila, t.id, static_cast<std::int64_t>(offset)), "o progresso");
  Ritmo ritmo = Ritmo::comecar(motor);

  // 7. Chunks, each read from the file while it is sent and hashed meanwhile. A pause or cancel
  //    request, or the engine stopping, ends the chunk in flight; it is sent again later from what
  //    the session holds.
  PedacoDoArquivo pedaco(es, arquivo, soma);
  ProgressoEmSegundoPlano progresso(fila, t.id);
  const Interromper interromper = [&] { return motor.parando() || motor.ativas().tem_pedido(t.id); };
  // The furthest byte sent to the session (or that it held when resumed).
  std::uint64_t enviados = offset;
  // A session that holds what was not sent is given up: a new upload from byte 0, within this run.
  int recomecos = 0;
  auto recomecar = [&]() -> std::optional<Desfecho> {
    soma.abandonar();
    registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
    if (++recomecos > kRecomecosMaximo) return Desfecho::falha(ErroNuvem::temporario(kTextoAlemDoEnviado));
    auto nova = provedor.iniciar_envio(pai, t.nome, total);
    if (!nova) return Desfecho::falha(nova.erro());
    sessao = std::move(*nova);
    registrar_se_falhou(gravar_sessao_envio(fila, t.id, sessao, pai), "o endereço de envio");
    offset = enviados = 0;
    progresso.gravar(0);
    if (auto r = refazer_soma(0); !r) return local(r.erro(), texto_local(r.erro()));
    return std::nullopt;
  };
  int sem_avanco = 0;
  for (;;) {
    if (auto d = desfecho_pedido(motor, t.id)) return *d;
    // Large chunks without a limit, small ones that pacing keeps even under one (the limit as the
    // pacing read it last, just after the previous chunk).
    const std::size_t tamanho = ritmo.limite == 0 ? motor.opcoes().pedaco_sem_limite : motor.opcoes().pedaco_com_limite;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tamanho, total - offset));
    pedaco.preparar(t.local, offset, n, offset + n == total, *md);
    auto resposta = provedor.enviar_pedaco(sessao, offset, pedaco, total, interromper);
    // What the file gave decides first: a chunk the file could not give is not the file's.
    if (pedaco.erro()) {
      soma.abandonar();
      return local(*pedaco.erro(), "Erro ao ler o arquivo local: " + texto_local(*pedaco.erro()));
    }
    if (pedaco.mudou()) {
      soma.abandonar();
      return mudou();
    }
    if (!resposta) {
      soma.abandonar();
      // Ended by a request or by the engine stopping: the next run asks the session what it holds.
      if (auto d = desfecho_pedido(motor, t.id)) return *d;
      // A refused chunk needs a new upload next time; any other failure keeps the address to resume.
      if (resposta.erro().tipo == ErroNuvem::Tipo::definitivo)
        registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
      return Desfecho::falha(resposta.erro());
    }
    // Google may hold at most the bytes sent to this session so far. A claim beyond them, or a Range
    // that names no offset, is asked of the session once more (a status query); when it stands, the
    // session holds something else than this file, and the upload starts again.
    enviados = std::max(enviados, offset + n);
    auto duvidoso = [&](const EstadoEnvio& e) {
      return e.tipo == EstadoEnvio::Tipo::faixa_invalida ||
             (e.tipo == EstadoEnvio::Tipo::incompleto && e.recebidos > enviados);
    };
    if (duvidoso(*resposta)) {
      auto de_novo = provedor.consultar_envio(sessao, total);
      if (!de_novo) {
        // Not known what the session holds: it is not resumed.
        soma.abandonar();
        registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
        return Desfecho::falha(de_novo.erro());
      }
      resposta = std::move(de_novo);
      if (duvidoso(*resposta)) {
        if (auto d = recomecar()) return *d;
        sem_avanco = 0;
        continue;
      }
    }
    switch (resposta->tipo) {
      case EstadoEnvio::Tipo::incompleto: {
        std::uint64_t recebidos = resposta->recebidos;
        const bool inteiro = recebidos == offset + n;
        progresso.gravar(static_cast<std::int64_t>(std::min(total, recebidos)));
        // A chunk taken whole needs no wait: the hashing follows the sender on its own.
        if (!inteiro) {
          // Google kept another amount: hash again up to what it holds and send from there.
          soma.abandonar();
          recebidos = std::min(total, recebidos);
          auto r = refazer_soma(recebidos);
          if (!r) return local(r.erro(), texto_local(r.erro()));
          if (!*r) return mudou();
        }
        sem_avanco = recebidos > offset ? 0 : sem_avanco + 1;
        controlar_ritmo(motor, ritmo, t.id, n);
        if (recebidos < total || n != 0) {
          if (sem_avanco >= kSemAvancoMaximo)
            return Desfecho::falha(ErroNuvem::temporario("o serviço não aceitou os dados enviados"));
          offset = recebidos;
          continue;
        }
        return Desfecho::falha(ErroNuvem::temporario("o serviço não confirmou o fim do envio"));
      }
      case EstadoEnvio::Tipo::concluido: {
        if (offset + n != total) {
          // Finished before the last byte was sent: whatever Google holds is not the whole file. The
          // address is spent; the next attempt starts a new upload.
          soma.abandonar();
          registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
          return Desfecho::falha(ErroNuvem::temporario(kTextoConcluidoAntesDoFim));
        }
        if (!soma.esperar(total)) return mudou();
        if (auto d = conferir_arquivo()) return *d;
        progresso.concluir();
        concluir_envio(motor, provedor, t, hex_minusculo(soma.finalizar()), std::move(resposta->item));
        return Desfecho::concluida();
      }
      case EstadoEnvio::Tipo::expirada:
        soma.abandonar();
        registrar_se_falhou(gravar_sessao_envio(fila, t.id, "", pai), "o endereço de envio");
        return Desfecho::falha(ErroNuvem::temporario("a sessão de envio expirou; recomeçando"));
      case EstadoEnvio::Tipo::faixa_invalida:  // asked again above: never here
        if (auto d = recomecar()) return *d;
        continue;
    }
  }
}

}  // namespace zelt
