/*
 * Runs the studio's background database copies on one detached thread: an opening copy, then a
 * schedule check after each sleep. Each copy is made under the database lock. While the lock is
 * held, the stored failure is recorded or cleared and the second folder's path is read.
 * Attachments, the second folder and the rotation follow once the lock is released.
 * SituacaoDasCopias keeps the latest failure in memory behind its own mutex, for readers on other
 * threads.
 */
#include "copias/rotina.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "banco/estado.hpp"
#include "copias/copia.hpp"
#include "copias/hora.hpp"
#include "copias/rotacao.hpp"

namespace zelt {

namespace fs = std::filesystem;

namespace {

void linha(const std::string& texto) { std::fprintf(stderr, "%s\n", texto.c_str()); }

// Upserts the failure text under the last-failure key. If the statement cannot be prepared, or its
// execution fails, nothing is recorded and the caller is not told.
void gravar_falha(sqlite::Conexao& c, const std::string& valor) {
  if (auto cmd = c.preparar(
          "INSERT INTO estado (chave, valor) VALUES (?1, ?2) ON CONFLICT (chave) DO UPDATE SET valor = excluded.valor")) {
    cmd->ligar(1, CHAVE_ULTIMA_FALHA_COPIA).ligar(2, valor);
    (void)cmd->executar();
  }
}

}  // namespace

void SituacaoDasCopias::falhou(Falha f) {
  std::lock_guard lk(mu_);
  falha_ = std::move(f);
}

void SituacaoDasCopias::copiou() {
  std::lock_guard lk(mu_);
  falha_.reset();
}

std::optional<SituacaoDasCopias::Falha> SituacaoDasCopias::ultima_falha() const {
  std::lock_guard lk(mu_);
  return falha_;
}

void fazer_copia(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados, MotivoCopia motivo, Relogio& relogio,
                 SituacaoDasCopias* situacao) {
  const std::string texto_motivo(texto_do_motivo(motivo));
  const std::string pasta_copias = (fs::path(pasta_dados) / PASTA_COPIAS).string();
  std::optional<Ficha> ficha;
  std::string erro;
  std::string segunda;
  Instante agora{};
  try {
    // An empty guard means an earlier error poisoned the database lock. The time is read once the
    // lock is held, and that same instant goes into the copy's options and into any failure text.
    auto g = banco.travar();
    agora = relogio.agora();
    if (!g) {
      erro = "banco travado por um erro anterior";
    } else {
      OpcoesCopia opcoes;
      opcoes.agora = agora;
      auto r = criar_copia(es, g->conexao(), pasta_dados, motivo, opcoes);
      if (r) {
        ficha = std::move(r).valor();
        (void)g->conexao().executar("DELETE FROM estado WHERE chave = 'ultima_falha_copia'");
      } else {
        erro = r.erro();
        gravar_falha(g->conexao(), rfc3339_local(agora) + " — " + erro);
      }
      // The second folder's path is read while the lock is still held. Everything after the try
      // block runs without the lock.
      segunda = ler_estado(g->conexao(), CHAVE_PASTA_COPIAS_EXTRA).value_or("");
    }
  } catch (const std::exception& e) {
    erro = e.what();
    // An exception thrown before the clock was read leaves agora at its zero value, so the failure
    // is stamped with the current time instead.
    if (agora == Instante{}) agora = relogio.agora();
  }
  if (!ficha) {
    linha("[cópias] FALHA (" + texto_motivo + "): " + erro);
    if (situacao) situacao->falhou({texto_motivo, rfc3339_local(agora), erro});
    return;
  }
  if (situacao) situacao->copiou();

  linha("[cópias] " + ficha->arquivo + " criada e conferida (" + std::to_string(ficha->tamanho) + " bytes)");
  const std::string vault = (fs::path(pasta_dados) / "arquivos").string();
  auto anexos = copiar_anexos(es, vault, (fs::path(pasta_copias) / "arquivos").string());
  if (!anexos) {
    linha("[cópias] FALHA nos anexos: " + anexos.erro());
  } else {
    if (anexos->novos > 0) linha("[cópias] " + std::to_string(anexos->novos) + " anexo(s) copiado(s) e conferido(s)");
    for (const auto& d : anexos->diferentes) linha("[cópias] FALHA nos anexos: " + d);
  }

  if (!segunda.empty()) {
    // The second folder is rotated only when the copy reached it. A failure there leaves the main
    // folder's rotation untouched.
    if (auto r = copiar_para_segunda_pasta(es, pasta_copias, *ficha, segunda); !r) {
      linha("[cópias] segunda pasta: " + r.erro());
    } else {
      auto a = copiar_anexos(es, vault, (fs::path(segunda) / "arquivos").string());
      if (!a) {
        linha("[cópias] segunda pasta, anexos: " + a.erro());
      } else {
        for (const auto& d : a->diferentes) linha("[cópias] segunda pasta, anexos: " + d);
      }
      (void)girar_copias(es, segunda, momento_local(relogio.agora()));
    }
  }

  auto removidas = girar_copias(es, pasta_copias, momento_local(relogio.agora()));
  if (!removidas.empty())
    linha("[cópias] rotação removeu " + std::to_string(removidas.size()) + " cópia(s) antiga(s)");
}

bool copia_automatica_devida(const std::vector<Ficha>& copias, std::int64_t contador, Instante agora) {
  // The change counter only rises, so a copy's counter tells where the copy stands in the database's
  // history; its date can lie (a clock set wrong when it was made). A counter above the current one
  // came from another database or another life of this one and tells nothing.
  // Reference: the newest copy not dated in the future, and any copy dated in the future, whose
  // counter can be trusted; the highest of their counters is the state already copied.
  const Ficha* recente = nullptr;  // newest by date among those not in the future
  bool referencia = false;
  std::int64_t copiado = 0;
  // Example with contador 50. A copy dated in the future with counter 40 sets copiado to 40. The
  // newest past copy, 7 hours old with counter 45, raises it to 45. An older past copy with
  // counter 30 is skipped. Since 50 > 45, a copy is due. Had that past copy been 5 hours old, the
  // function would return false at once.
  for (const Ficha& f : copias) {  // newest first; unparsable dates last
    auto criado = ler_rfc3339(f.criado);
    if (!criado || f.contador > contador) continue;
    const bool futura = criado->instante > agora;
    if (!futura) {
      if (recente != nullptr) continue;
      recente = &f;
      if (agora - criado->instante < kIdadeMinimaCopia) return false;
    }
    copiado = referencia ? std::max(copiado, f.contador) : f.contador;
    referencia = true;
  }
  // With no trusted copy at all (an empty list, every date unparsable, or every counter above the
  // current one), a copy is due.
  return !referencia || contador > copiado;
}

void passo_agendado(Es& es, BancoZuduvaz& banco, const std::string& pasta_dados, Relogio& relogio,
                    SituacaoDasCopias* situacao) {
  std::int64_t contador;
  {
    auto g = banco.travar();
    if (!g) return;  // poisoned: nothing is logged, the next pass tries again
    contador = ler_contador_alteracoes(g->conexao());
  }
  auto copias = listar_copias(es, (fs::path(pasta_dados) / PASTA_COPIAS).string());
  if (!copia_automatica_devida(copias, contador, relogio.agora())) return;
  fazer_copia(es, banco, pasta_dados, MotivoCopia::automatica, relogio, situacao);
}

void rotina_copias(std::shared_ptr<Es> es, std::shared_ptr<BancoZuduvaz> banco, const std::string& pasta_dados,
                   Relogio& relogio, std::shared_ptr<SituacaoDasCopias> situacao) {
  // An exception escaping the opening copy is not caught here; it ends the thread through the
  // handler in iniciar_copias. Each scheduled pass catches its own exceptions, so the loop keeps
  // going.
  fazer_copia(*es, *banco, pasta_dados, MotivoCopia::abertura, relogio, situacao.get());
  while (relogio.dormir(kIntervaloCopias)) {
    try {
      passo_agendado(*es, *banco, pasta_dados, relogio, situacao.get());
    } catch (const std::exception& e) {
      linha("[cópias] FALHA (" + std::string(texto_do_motivo(MotivoCopia::automatica)) + "): " + e.what());
    }
  }
}

void iniciar_copias(std::shared_ptr<Es> es, std::shared_ptr<BancoZuduvaz> banco, std::string pasta_dados,
                    Relogio& relogio, std::shared_ptr<SituacaoDasCopias> situacao) {
  try {
    std::thread t([es = std::move(es), banco = std::move(banco), pasta = std::move(pasta_dados), &relogio,
                   situacao = std::move(situacao)]() mutable {
      pthread_setname_np(pthread_self(), "copias-banco");
      try {
        rotina_copias(std::move(es), std::move(banco), pasta, relogio, std::move(situacao));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[cópias] FALHA (%s): %s\n", "automatica", e.what());
      }
    });
    // Detached, so nothing waits for or stops the thread. A failure to create it is only logged.
    t.detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "[cópias] não foi possível iniciar a rotina: %s\n", e.what());
  }
}

}  // namespace zelt
