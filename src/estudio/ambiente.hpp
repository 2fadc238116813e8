// The process's environment: the facilities through which the program reaches the operating system,
// one of each for the run. The process entry builds it once and hands it down by reference: into the
// managed state's services, into each studio opened, and from there to the engines, each taking the
// facilities it uses. Nothing below the process entry builds a facility of its own or falls back to
// the system's, so a seam given at the top (a fault-injecting one in tests) reaches every file.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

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
  // `pasta_de_travas` is the computer's folder of the locks of destination folders in use.
  AmbienteDoProcesso(std::shared_ptr<Es> es, Relogio& relogio, Chaveiro& chaveiro, Notificador& notificador,
                     std::shared_ptr<FonteMontagens> montagens, const CamadaHttp& http, OperacoesEmUnidades& operacoes,
                     std::string pasta_de_travas)
      : es_(std::move(es)), relogio_(relogio), chaveiro_(chaveiro), notificador_(notificador),
        montagens_(std::move(montagens)), http_(http), operacoes_(operacoes), leituras_(relogio, operacoes),
        pasta_de_travas_(std::move(pasta_de_travas)) {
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
  // Where the backup jobs of every program on this computer lock the destination folders they write in.
  const std::string& pasta_de_travas() const { return pasta_de_travas_; }

 private:
  const std::shared_ptr<Es> es_;
  Relogio& relogio_;
  Chaveiro& chaveiro_;
  Notificador& notificador_;
  const std::shared_ptr<FonteMontagens> montagens_;
  const CamadaHttp& http_;
  OperacoesEmUnidades& operacoes_;
  mutable motor::LeiturasDeMidia leituras_;
  const std::string pasta_de_travas_;
};

}  // namespace zelt
