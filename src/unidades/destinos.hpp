// The backup destinations a studio chose (`DestinosEscolhidos`: memory only, empty when the studio
// opens), the one pending choice of a folder picked on another drive than the one asked for, and the
// shared check every way of adding a folder goes through (`verificar_pasta`): a folder is accepted
// only on a connected drive whose role is "destino" and that can receive copies.
//
// Locks: the list and the pending slot each have their own mutex, never held together and never while
// a picker is open or drives are listed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comum/resultado.hpp"
#include "plataforma/es.hpp"
#include "unidades/unidade.hpp"

namespace zelt {

struct DestinoBackup {
  std::string id;            // "d-<n>-<8 hex>"
  std::string unidade_id;
  std::string unidade_nome;  // the drive's volume name when chosen, may be empty
  std::string caminho;       // absolute, links resolved
  std::string relativo;      // below the drive's mount point, "" for the mount point itself
  std::string escolhido_em;  // RFC 3339, local time
};

struct RespostaEscolha {
  std::string resultado;  // "adicionado", "recusado", "outra_unidade", "cancelado"
  DestinoBackup destino;  // adicionado
  bool substituiu = false;
  std::string motivo;     // recusado
  std::string token, pedida, unidade_id, unidade_nome, caminho;  // outra_unidade

  static RespostaEscolha recusado(std::string motivo);
};

inline constexpr const char* TEXTO_UNIDADE_NAO_ENCONTRADA = "Unidade não encontrada (foi desconectada?).";

class DestinosEscolhidos {
 public:
  // prefix + "-" + running number (shared by ids and tokens, first 1) + "-" + the sub-second
  // nanoseconds of the wall clock as 8 lower-case hexadecimal digits.
  std::string novo_identificador(std::string_view prefixo);

  RespostaEscolha verificar_pasta(Es& es, const Unidade& pedida, const std::string& pasta,
                                  const std::vector<Unidade>& unidades, const std::optional<std::string>& substituir);
  RespostaEscolha adicionar(DestinoBackup destino, const std::optional<std::string>& substituir);

  std::optional<DestinoBackup> buscar(const std::string& id) const;
  std::vector<DestinoBackup> listar() const;
  bool remover(const std::string& id);

  // The folder where the picker opens for this drive: the replaced entry's folder, else the remembered
  // folder, else the drive's root (each only when it is a directory).
  std::string pasta_inicial(Es& es, const Unidade& u, const std::optional<std::string>& substituir,
                            const std::optional<std::string>& lembrada) const;

  RespostaEscolha usar_unidade(Es& es, const std::string& id, const std::vector<Unidade>& unidades);
  // `lembrada`: the remembered folder's full path on the drive, nothing when none is remembered.
  RespostaEscolha usar_lembrada(Es& es, const std::string& id, const std::vector<Unidade>& unidades,
                                const std::function<std::optional<std::string>(const Unidade&)>& lembrada);
  RespostaEscolha confirmar_outra(Es& es, const std::string& token, const std::vector<Unidade>& unidades);

 private:
  struct EscolhaPendente {
    std::string token;
    DestinoBackup destino;
    std::optional<std::string> substituir;
  };

  std::atomic<std::uint64_t> contador_{1};
  mutable std::mutex mutex_lista_;
  std::vector<DestinoBackup> lista_;
  std::mutex mutex_pendente_;
  std::optional<EscolhaPendente> pendente_;
};

// The drive asked for, when it is listed, connected, a storage drive and able to receive copies;
// otherwise the refusal.
Resultado<Unidade, RespostaEscolha> unidade_pedida(const std::string& id, const std::vector<Unidade>& unidades);

// The picker's title for this drive.
std::string titulo_do_seletor(const Unidade& u);

}  // namespace zelt
