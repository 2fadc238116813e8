// The update service: looks for a newer signed version of the program and installs it on request.
// It owns the pending update (the version the latest check found, taken by an installation) and
// reaches the rest of the program only through the handles it is given: the HTTP layer and options,
// the installation folder, and the two questions an installation must ask (is a backup running, is a
// transfer running). It knows no window and no page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "atualizacao/http.hpp"
#include "atualizacao/manifesto.hpp"
#include "atualizacao/pacote.hpp"
#include "comum/resultado.hpp"
#include "plataforma/es.hpp"

namespace zelt {

// What a check found: reply of the check command and payload of the announcement.
struct InfoAtualizacao {
  bool ativo = false;  // self-update is active
  std::string atual;   // the running version
  bool disponivel = false;
  std::string versao;               // only when disponivel
  std::string notas;                // only when disponivel
  std::optional<std::string> data;  // only when disponivel; nothing when the manifest has no date
};

struct ConfigAtualizacao {
  std::string endereco;       // the manifest's address
  std::string chave_publica;  // base64 of the public key file that signs packages
  std::string versao_atual;
  std::string plataforma = plataforma_deste_computador();
  std::string pasta_instalacao;            // the installed program files
  std::string executavel = "zelt-studio";  // every package must carry the program itself
  // Where packages are downloaded: a folder only this user can write, made (0700) where missing. An
  // installation is refused when it is a link, another user's or no folder; none is made without it.
  std::string pasta_downloads;
  // The system's temporary folder, which other users share: an earlier version downloaded there, and
  // only its leftovers are cleaned from it (the system's when empty).
  std::string pasta_temporaria;
  std::shared_ptr<Es> es;  // every write, move and flush of the installation: the process's seam; required
  OpcoesHttp http;
  OpcoesDownload download;
  LimitesPacote limites;
};

// The questions an installation asks before it starts and again just before it replaces anything.
struct VigiasAtualizacao {
  std::function<std::optional<std::string>()> backup_em_andamento;  // the running job's id
  std::function<bool()> transferencias_em_andamento;
};

inline constexpr std::string_view kVersaoMaisRecente = "Você já está na versão mais recente.";
inline constexpr std::string_view kTransferenciasEmAndamento =
    "Há envios para a nuvem em andamento. A atualização fica para quando eles terminarem.";
inline constexpr std::string_view kAtualizacaoEmCurso = "Uma atualização já está sendo instalada.";
std::string texto_backup_em_andamento(const std::string& id);
std::string texto_sem_busca(const std::string& erro);         // a failed check
std::string texto_nao_concluida(const std::string& erro);     // a failed installation that changed nothing
// A failed installation that replaced files it could not put back: the next start undoes it.
std::string texto_troca_pela_metade(const std::string& erro);
// Another installation (or a start settling one) holds the program folder.
std::string texto_pasta_ocupada(const std::string& pasta);
// An offered package whose signature does not bind it to the offered version and this platform.
std::string texto_recusada(const std::string& versao, const std::string& motivo, const std::string& atual);
std::string texto_pasta_sem_gravacao(const std::string& pasta);

class Atualizador {
 public:
  Atualizador(const CamadaHttp& http, ConfigAtualizacao config, VigiasAtualizacao vigias);

  const ConfigAtualizacao& config() const { return config_; }

  // Fetches the manifest and compares versions; a newer version, once its signature names exactly
  // that version and this platform, becomes the pending update (replacing any earlier one). Failures
  // are texts for people.
  Resultado<InfoAtualizacao> verificar();

  // Installs the pending update, or the one a new check finds: refusals while a backup or a
  // transfer runs (asked again just before anything is replaced), the download with its progress,
  // the signature check, the unpacking and the replacement of the program files. On success the
  // caller restarts the program. Every failure leaves the installation as it was.
  Status instalar(const ProgressoDownload& progresso);

  // Whether an update waits to be installed (tests and the command's order of refusals).
  bool tem_pendente();

  // Finishes what an installation that did not end left (the program was ended part of the way):
  // under the program folder's lock, an interrupted replacement of the program files is undone, so
  // the folder holds the old set whole, and the working folders and downloaded packages no living
  // installation holds are removed. Called at start and (holding the lock) before every installation.
  void encerrar_instalacao_interrompida();

 private:
  Status verificador() const;
  std::string pasta_temporaria() const;
  void limpar_downloads();
  Resultado<Manifesto> buscar() const;
  std::optional<std::string> impedimento() const;
  Status baixar_e_instalar(const Manifesto& m, const ProgressoDownload& progresso, int raiz);

  const CamadaHttp& camada_;
  ConfigAtualizacao config_;
  VigiasAtualizacao vigias_;
  std::mutex mu_;  // the pending slot; held only to read, replace or take it
  std::optional<Manifesto> pendente_;
  std::mutex instalando_;  // one installation at a time
};

}  // namespace zelt
