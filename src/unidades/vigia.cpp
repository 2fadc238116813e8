/*
 * Implements drive watching: a counting channel of notices without payload, the signature that
 * decides whether a listing changed, the watcher loop, and the object that starts the listener and
 * watcher threads once. The listener thread turns each system notice into `enviar` on the shared
 * channel. The watcher waits on that channel with a timeout, folds bursts of notices together,
 * lists the drives and compares signatures, calling the change callback only on a real difference.
 * Stopping sets `parar_` under `mu_`, wakes sleeps through `cv_` and the channel wait through one
 * extra notice, then joins the watcher.
 */
#include "unidades/vigia.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "plataforma/avisos_discos.hpp"

namespace zelt {

// Counts rather than queues: three sends before a receive leave `pendentes_` at 3, and each
// receive takes one of them.
void CanalAvisos::enviar() {
  std::lock_guard<std::mutex> l(mu_);
  ++pendentes_;
  cv_.notify_one();
}

void CanalAvisos::fechar() {
  std::lock_guard<std::mutex> l(mu_);
  fechado_ = true;
  cv_.notify_all();
}

// Pending notices win over closing: with `pendentes_` at 2 and `fechado_` set, two calls still
// return `aviso` before any returns `sem_remetente`. Nothing pending and not closed gives
// `tempo_esgotado`.
CanalAvisos::Recebido CanalAvisos::receber_por(std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, limite, [&] { return pendentes_ > 0 || fechado_; });
  if (pendentes_ > 0) {
    --pendentes_;
    return Recebido::aviso;
  }
  return fechado_ ? Recebido::sem_remetente : Recebido::tempo_esgotado;
}

// This is the non-blocking take used to drain a burst. It returns false when nothing is pending
// and leaves the count at zero.
bool CanalAvisos::tentar_receber() {
  std::lock_guard<std::mutex> l(mu_);
  if (pendentes_ == 0) return false;
  --pendentes_;
  return true;
}

std::vector<std::string> assinaturas_das_unidades(const ListaUnidades& l) {
  std::vector<std::string> r;
  r.reserve(l.unidades.size());
  // Only id, path, volume name and the read-only flag make a drive's entry, so a change in free
  // space alone is not a change. Sorting makes the result independent of listing order.
  for (const auto& u : l.unidades)
    r.push_back(u.id + "|" + u.caminho + "|" + u.nome_volume + "|" + (u.somente_leitura ? "true" : "false"));
  std::stable_sort(r.begin(), r.end());
  return r;
}

void vigiar_unidades(CanalAvisos& canal, OpcoesVigia o) {
  // A sleep is required because a closed channel answers at once, and `dormir` is what paces that
  // case.
  if (!o.dormir) throw std::invalid_argument("vigia de unidades sem espera");
  if (!o.continuar) o.continuar = [] { return true; };
  // The signature of a listing; none when it failed, and then nothing is compared.
  auto assinar = [&o]() -> std::optional<std::vector<std::string>> {
    auto l = o.listar();
    if (!l) {
      std::fprintf(stderr, "[unidades] vigia: %s\n", l.erro().c_str());
      return std::nullopt;
    }
    return assinaturas_das_unidades(*l);
  };
  // The first listing is the baseline and emits nothing. If it fails, `ultima` stays empty, so the
  // first later listing that succeeds differs from it and emits.
  std::optional<std::vector<std::string>> ultima = assinar();
  while (o.continuar()) {
    try {
      switch (canal.receber_por(o.tempo_limite)) {
        case CanalAvisos::Recebido::aviso:
          // After a notice, the loop waits `rajada` (400 ms by default) and then discards every
          // notice that arrived meanwhile, so a burst of mount events yields one listing.
          o.dormir(o.rajada);
          while (canal.tentar_receber()) {
          }
          break;
        case CanalAvisos::Recebido::tempo_esgotado:
          break;
        case CanalAvisos::Recebido::sem_remetente:
          o.dormir(o.tempo_limite);
          break;
      }
      auto nova = assinar();
      // A failed listing is never compared and leaves `ultima` as it was, so a failure between two
      // identical listings emits nothing.
      if (nova && nova != ultima) {
        ultima = std::move(nova);
        if (o.emitir) o.emitir();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[unidades] erro na vigia das unidades: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[unidades] erro na vigia das unidades\n");
    }
  }
}

namespace {

// The return value is ignored, so a thread whose name cannot be set still runs.
void nomear_thread(const char* nome) { pthread_setname_np(pthread_self(), nome); }

}  // namespace

VigiaDeUnidades::VigiaDeUnidades(std::function<Resultado<ListaUnidades>()> listar, std::function<void()> mudaram, Escutar escutar)
    : listar_(std::move(listar)), mudaram_(std::move(mudaram)), escutar_(std::move(escutar)) {
  // Without a given source, the system's disk and mount notices are used.
  if (!escutar_) escutar_ = escutar_avisos_de_discos;
}

// The order matters. `parar_` is set under `mu_` so `continuar` and `dormir` see it, and
// `notify_all` ends a sleep in progress. The extra notice ends a wait in `receber_por`, which
// sleeps on the channel's own condition variable, not on `cv_`. Only then is the watcher joined.
VigiaDeUnidades::~VigiaDeUnidades() {
  {
    std::lock_guard<std::mutex> l(mu_);
    parar_ = true;
  }
  cv_.notify_all();
  canal_->enviar();  // wakes a wait for a notice
  if (vigia_.joinable()) vigia_.join();
}

void VigiaDeUnidades::avisar() {
  // Before the watcher starts nobody waits: a notice then would only make its first wait short.
  if (vigia_.joinable()) canal_->enviar();
}

void VigiaDeUnidades::iniciar() {
  // `call_once` turns later calls into no-ops even when a thread failed to start, since exceptions
  // from thread creation are swallowed inside.
  std::call_once(iniciada_, [this] {
    try {
      // The listener copies the channel pointer and the source and never touches `this`. Being
      // detached, it can outlive the object, and its later sends reach a channel that nobody
      // reads.
      std::thread([canal = canal_, escutar = escutar_] {
        nomear_thread("unidades-disco");
        try {
          // A false return and an exception both mean there is no notice source. The watcher still
          // lists the drives every `tempo_limite`.
          if (!escutar([canal] { canal->enviar(); }))
            std::fprintf(stderr, "[unidades] avisos de discos indisponíveis; seguindo só com a conferência a cada 5 s\n");
        } catch (...) {
          std::fprintf(stderr, "[unidades] avisos de discos indisponíveis; seguindo só com a conferência a cada 5 s\n");
        }
      }).detach();
    } catch (const std::exception&) {
    }
    try {
      // The watcher captures `this`; the destructor joins it, so the object outlives the thread.
      vigia_ = std::thread([this] {
        nomear_thread("unidades-vigia");
        OpcoesVigia o;
        o.listar = listar_;
        o.emitir = mudaram_;
        // Sleeps end early when the watcher is stopped.
        o.dormir = [this](std::chrono::milliseconds d) {
          std::unique_lock<std::mutex> l(mu_);
          cv_.wait_for(l, d, [this] { return parar_; });
        };
        o.continuar = [this] {
          std::lock_guard<std::mutex> l(mu_);
          return !parar_;
        };
        vigiar_unidades(*canal_, std::move(o));
      });
    } catch (const std::exception&) {
    }
  });
}

}  // namespace zelt
