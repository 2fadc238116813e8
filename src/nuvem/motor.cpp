/*
 * Builds and runs the cloud engine. It opens the queue database in the data folder, checks its
 * environment, and reloads from the queue's config the drives seen in earlier runs. Worker threads
 * run laco_transferencias until parar sets parando_ under mu_, wakes waiters on cv_ and joins
 * them. Drive lists from the environment are merged into the known drives and saved back when a
 * mount point is new or renamed, and lembrar_unidades lists at most once per configured interval.
 */
#include "nuvem/motor.hpp"

#include <stdexcept>

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "comum/json.hpp"
#include "nuvem/contas.hpp"
#include "nuvem/trabalhadores.hpp"

namespace zelt {

namespace {

// The drives the queue has seen mounted ({mount point: name}), kept so that a file on a drive that is
// unplugged while the program is closed is still known to wait for its drive after the next start.
constexpr const char* kUnidadesConhecidas = "unidades_conhecidas";

}  // namespace

Resultado<std::shared_ptr<MotorNuvem>> MotorNuvem::abrir(const std::string& pasta_dados, AmbienteDoMotor ambiente) {
  auto fila = abrir_fila_nuvem((std::filesystem::path(pasta_dados) / kNomeDaFila).string());
  if (!fila) return falha(fila.erro());
  return std::make_shared<MotorNuvem>(std::move(*fila), std::move(ambiente));
}

MotorNuvem::MotorNuvem(std::shared_ptr<FilaNuvem> fila, AmbienteDoMotor ambiente)
    : fila_(std::move(fila)), ambiente_(std::move(ambiente)) {
  if (!ambiente_.es) throw std::invalid_argument("motor da nuvem sem acesso a arquivos");
  if (ambiente_.relogio == nullptr) throw std::invalid_argument("motor da nuvem sem relógio");
  // Without a shared set of active transfers given, the engine makes its own.
  if (!ambiente_.ativas) ambiente_.ativas = std::make_shared<TransferenciasAtivas>();
  // A missing or unreadable saved value, or any entry that is not a string, is skipped, so the
  // known drives may start empty or partial.
  if (auto guardadas = ler_config(*fila_, kUnidadesConhecidas)) {
    LeituraJson j = ler_json(*guardadas);
    if (j && j.valor.is_object())
      for (auto it = j.valor.begin(); it != j.valor.end(); ++it)
        if (it.value().is_string()) unidades_vistas_[it.key()] = it.value().get<std::string>();
  }
}

// Stopping and joining here keeps workers from running on a destroyed engine.
MotorNuvem::~MotorNuvem() { parar(); }

Instante MotorNuvem::agora() const { return ambiente_.relogio->agora(); }

std::chrono::steady_clock::time_point MotorNuvem::agora_monotonico() const {
  return ambiente_.relogio->agora_monotonico();
}

bool MotorNuvem::esperar(std::chrono::nanoseconds d) {
  std::unique_lock lk(mu_);
  // True when the whole time passed, false as soon as a stop is seen; the predicate also catches a
  // stop that came before the wait.
  return !cv_.wait_for(lk, d, [this] { return parando_; });
}

// parar cannot wake an injected sleep, so a stop is seen only after it returns.
bool MotorNuvem::dormir(std::chrono::nanoseconds d) {
  if (!ambiente_.dormir) return esperar(d);
  ambiente_.dormir(d);
  return !parando();
}

bool MotorNuvem::parando() const {
  std::lock_guard lk(mu_);
  return parando_;
}

void MotorNuvem::avisar() {
  if (!ambiente_.eventos) return;
  try {
    ambiente_.eventos->mudou();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[nuvem] falha ao avisar as janelas: %s\n", e.what());
  }
}

ResultadoNuvem<std::shared_ptr<ProvedorNuvem>> MotorNuvem::abrir_provedor(const std::string& conta) {
  auto vinculo = vinculos_.atual(conta);
  if (ambiente_.abrir_provedor) return ambiente_.abrir_provedor(conta, vinculo);
  auto p = zelt::abrir_provedor(ambiente_.google, ambiente_.pasta_base, conta, vinculo);
  if (!p) return falha(p.erro());
  return std::shared_ptr<ProvedorNuvem>(std::move(*p));
}

std::vector<RaizDeUnidade> MotorNuvem::unidades_atuais() {
  if (!ambiente_.unidades) return {};
  std::vector<RaizDeUnidade> us;
  try {
    us = ambiente_.unidades();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[nuvem] a lista de discos falhou: %s\n", e.what());
    return {};
  }
  aprender(us);
  return us;
}

void MotorNuvem::lembrar_unidades() {
  // mu_listagem_ serialises listings, so two callers inside the interval do not both list.
  // mu_unidades_ is released during the listing because aprender takes it.
  std::lock_guard listando(mu_listagem_);
  const auto agora = agora_monotonico();
  {
    std::lock_guard lk(mu_unidades_);
    if (ultima_lista_ && agora - *ultima_lista_ < ambiente_.opcoes.intervalo_das_unidades) return;
  }
  (void)unidades_atuais();
  std::lock_guard lk(mu_unidades_);
  // Records the time read before listing, even when the list came back empty or failed.
  ultima_lista_ = agora;
}

std::vector<RaizDeUnidade> MotorNuvem::unidades_conhecidas() {
  std::lock_guard lk(mu_unidades_);
  std::vector<RaizDeUnidade> v;
  for (const auto& [montagem, nome] : unidades_vistas_) {
    auto s = sistemas_vistos_.find(montagem);
    v.push_back({montagem, nome, s == sistemas_vistos_.end() ? std::string() : s->second});
  }
  return v;
}

void MotorNuvem::aprender(const std::vector<RaizDeUnidade>& unidades) {
  std::lock_guard lk(mu_unidades_);
  bool novas = false;
  for (const RaizDeUnidade& u : unidades) {
    if (u.montagem.empty() || u.montagem == "/") continue;
    sistemas_vistos_[u.montagem] = u.sistema;
    auto [it, inserida] = unidades_vistas_.try_emplace(u.montagem, u.nome);
    // sistemas_vistos_ is updated on every listing, but only a new mount point or a changed name
    // saves. File systems are never saved, so after a restart unidades_conhecidas gives an empty
    // system until the drive is listed again.
    if (inserida || it->second != u.nome) {
      it->second = u.nome;
      novas = true;
    }
  }
  if (!novas) return;
  json j = json::object();
  for (const auto& [montagem, nome] : unidades_vistas_) j[montagem] = nome;
  if (auto g = gravar_config(*fila_, kUnidadesConhecidas, json_texto(j)); !g)
    std::fprintf(stderr, "[nuvem] os discos conhecidos não foram guardados: %s\n", g.erro().c_str());
}

void MotorNuvem::iniciar_trabalhadores() {
  std::lock_guard lk(mu_);
  // A second call, or any call after parar, starts nothing.
  if (iniciado_ || parando_) return;
  iniciado_ = true;
  for (int i = 0; i < ambiente_.opcoes.trabalhadores; ++i) {
    trabalhadores_.emplace_back([this, i] {
      std::string nome = "nuvem-" + std::to_string(i);
      pthread_setname_np(pthread_self(), nome.c_str());
      laco_transferencias(*this, i);
    });
  }
}

void MotorNuvem::parar() {
  std::vector<std::thread> ts;
  {
    std::lock_guard lk(mu_);
    parando_ = true;
    // The threads are swapped out under the lock and joined outside it, because a worker in
    // esperar needs mu_ to see the stop.
    ts.swap(trabalhadores_);
  }
  cv_.notify_all();
  for (auto& t : ts)
    if (t.joinable()) t.join();
}

}  // namespace zelt
