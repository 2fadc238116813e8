// The process's environment: the facilities through which the program reaches the operating system,
// one of each for the run. The process entry builds it once and hands it down by reference: into the
// managed state's services, into each studio opened, and from there to the engines, each taking the
// facilities it uses. Nothing below the process entry builds a facility of its own or falls back to
// the system's, so a seam given at the top (a fault-injecting one in tests) reaches every file.
#pragma once

#include <memory>
#include <stdexcept>

#include "plataforma/chaveiro.hpp"
#include "plataforma/es.hpp"
#include "plataforma/http.hpp"
#include "plataforma/notificacoes.hpp"
#include "plataforma/relogio.hpp"
#include "motor/leitura.hpp"
#include "unidades/fonte.hpp"
#include "unidades/operacoes.hpp"

namespace zelt {

class AmbienteDoProcesso {
 public:
  // The seam and the mount source are shared with the threads that outlive a command; neither may be
  // null. The cache of media readings is the environment's own, built on its clock and registry.
  AmbienteDoProcesso(std::shared_ptr<Es> es, Relogio& relogio, Chaveiro& chaveiro, Notificador& notificador,
                     std::shared_ptr<FonteMontagens> montagens, const CamadaHttp& http, OperacoesEmUnidades& operacoes)
      : es_(std::move(es)), relogio_(relogio), chaveiro_(chaveiro), notificador_(notificador),
        montagens_(std::move(montagens)), http_(http), operacoes_(operacoes), leituras_(relogio, operacoes) {
    if (!es_ || !montagens_) throw std::invalid_argument("ambiente do processo sem arquivos ou sem montagens");
  }
  AmbienteDoProcesso(const AmbienteDoProcesso&) = delete;
  AmbienteDoProcesso& operator=(const AmbienteDoProcesso&) = delete;

  Es& es() const { return *es_; }                                       // the file seam
  const std::shared_ptr<Es>& es_compartilhado() const { return es_; }
  Relogio& relogio() const { return relogio_; }                         // wall and monotonic clocks, sleep
  Chaveiro& chaveiro() const { return chaveiro_; }                      // the keyring store
  Notificador& notificador() const { return notificador_; }             // system notifications
  FonteMontagens& montagens() const { return *montagens_; }             // where drive lists come from
  const std::shared_ptr<FonteMontagens>& montagens_compartilhado() const { return montagens_; }
  const CamadaHttp& http() const { return http_; }                     // every HTTP request goes through it
  OperacoesEmUnidades& operacoes() const { return operacoes_; }         // what the program does on each drive
  motor::LeiturasDeMidia& leituras() const { return leituras_; }        // media readings of the last 599 s

 private:
  const std::shared_ptr<Es> es_;
  Relogio& relogio_;
  Chaveiro& chaveiro_;
  Notificador& notificador_;
  const std::shared_ptr<FonteMontagens> montagens_;
  const CamadaHttp& http_;
  OperacoesEmUnidades& operacoes_;
  mutable motor::LeiturasDeMidia leituras_;
};

}  // namespace zelt
