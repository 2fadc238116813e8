#include "unidades/vigia.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "plataforma/avisos_discos.hpp"
#include "unidades/listagem.hpp"

namespace zelt {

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

CanalAvisos::Recebido CanalAvisos::receber_por(std::chrono::milliseconds limite) {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_for(l, limite, [&] { return pendentes_ > 0 || fechado_; });
  if (pendentes_ > 0) {
    --pendentes_;
    return Recebido::aviso;
  }
  return fechado_ ? Recebido::sem_remetente : Recebido::tempo_esgotado;
}

bool CanalAvisos::tentar_receber() {
  std::lock_guard<std::mutex> l(mu_);
  if (pendentes_ == 0) return false;
  --pendentes_;
  return true;
}

std::vector<std::string> assinaturas_das_unidades(const ListaUnidades& l) {
  std::vector<std::string> r;
  r.reserve(l.unidades.size());
  for (const auto& u : l.unidades)
    r.push_back(u.id + "|" + u.caminho + "|" + u.nome_volume + "|" + (u.somente_leitura ? "true" : "false"));
  std::stable_sort(r.begin(), r.end());
  return r;
}

void vigiar_unidades(CanalAvisos& canal, OpcoesVigia o) {
  if (!o.dormir) o.dormir = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!o.listar) o.listar = [] { return listar_volumes(); };
  if (!o.continuar) o.continuar = [] { return true; };
  std::vector<std::string> ultima = assinaturas_das_unidades(o.listar());
  while (o.continuar()) {
    try {
      switch (canal.receber_por(o.tempo_limite)) {
        case CanalAvisos::Recebido::aviso:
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
      std::vector<std::string> nova = assinaturas_das_unidades(o.listar());
      if (nova != ultima) {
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

std::mutex mu_remetente;
std::shared_ptr<CanalAvisos> remetente;

std::mutex mu_app;
Aplicacao* app_atual = nullptr;

void nomear_thread(const char* nome) { pthread_setname_np(pthread_self(), nome); }

}  // namespace

void avisar_vigia() {
  std::lock_guard<std::mutex> l(mu_remetente);
  if (remetente) remetente->enviar();
}

void emitir_unidades_mudaram(Aplicacao& app) {
  try {
    app.emitir_para("nova", "unidades-mudaram", nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[unidades] falha ao avisar a janela: %s\n", e.what());
  }
}

void emitir_unidades_mudaram() {
  std::lock_guard<std::mutex> l(mu_app);
  if (app_atual != nullptr) emitir_unidades_mudaram(*app_atual);
}

void definir_aplicacao_das_unidades(Aplicacao* app) {
  std::lock_guard<std::mutex> l(mu_app);
  app_atual = app;
}

void esquecer_aplicacao_das_unidades(Aplicacao* app) {
  std::lock_guard<std::mutex> l(mu_app);
  if (app_atual == app) app_atual = nullptr;
}

void iniciar_vigia_de_unidades() {
  static std::once_flag uma_vez;
  std::call_once(uma_vez, [] {
    auto canal = std::make_shared<CanalAvisos>();
    {
      std::lock_guard<std::mutex> l(mu_remetente);
      remetente = canal;
    }
    try {
      std::thread([] {
        nomear_thread("unidades-disco");
        try {
          if (!escutar_avisos_de_discos(avisar_vigia))
            std::fprintf(stderr, "[unidades] avisos de discos indisponíveis; seguindo só com a conferência a cada 5 s\n");
        } catch (...) {
          std::fprintf(stderr, "[unidades] avisos de discos indisponíveis; seguindo só com a conferência a cada 5 s\n");
        }
      }).detach();
    } catch (const std::exception&) {
    }
    try {
      std::thread([canal] {
        nomear_thread("unidades-vigia");
        OpcoesVigia o;
        o.emitir = [] { emitir_unidades_mudaram(); };
        vigiar_unidades(*canal, std::move(o));
      }).detach();
    } catch (const std::exception&) {
    }
  });
}

}  // namespace zelt
