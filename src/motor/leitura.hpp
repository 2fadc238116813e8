// Reading of a source medium before a backup is validated or started: how many files, folders and
// bytes, which items cannot be read, which system items are left out, and which names or sizes a
// destination file system might refuse. Readings are kept for 599 seconds per drive and mount path
// (`LeiturasDeMidia`, one for the process in its environment), so that a page can re-validate often without walking a large card again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

// Names of one folder that a folding takes for one: how many pairs, and a few of them ("a ↔ b").
struct ParesDeNomes {
  std::uint64_t pares = 0;
  std::vector<std::string> exemplos;
};

// The foldings a destination may apply to names (every DobraDeNomes but `nenhuma`).
inline constexpr DobraDeNomes DOBRAS_DE_DESTINO[] = {DobraDeNomes::fat, DobraDeNomes::exfat, DobraDeNomes::ampla};

// Paths here are display texts (invalid UTF-8 replaced): the reading is a report, nothing reaches a
// file through it.
struct LeituraMidia {
  std::string origem;
  std::vector<std::pair<std::string, std::uint64_t>> do_sistema;
  std::vector<std::string> ilegiveis;
  std::vector<std::pair<std::string, std::uint64_t>> exemplos_grandes;
  std::vector<std::string> exemplos_nomes;
  std::uint64_t arquivos = 0;
  std::uint64_t pastas = 0;
  std::uint64_t bytes = 0;
  std::uint64_t arquivos_grandes = 0;
  std::uint64_t nomes_proibidos = 0;
  std::map<DobraDeNomes, ParesDeNomes> pares;  // per folding a destination may apply; none under none
  std::uint64_t maior_caminho = 0;
  std::uint64_t maior_nome = 0;        // in UTF-16 code units
  std::uint64_t maior_nome_bytes = 0;  // in bytes, as the name is stored (a FAT card's name may pass 255)
  // Distinct names with characters beyond ASCII (at most LIMITE_DE_EXEMPLOS), each as stored with the
  // path of its first item: the names a destination's driver may refuse beyond the known rules.
  std::vector<std::pair<std::string, std::string>> nomes_fora_do_ascii;
};

inline constexpr std::size_t LIMITE_DE_EXEMPLOS = 50;
inline constexpr std::uint64_t TAMANHO_GRANDE = 4294967296ull;  // 4 GiB
inline constexpr long long VALIDADE_DA_LEITURA_S = 599;

// Whether a name is a system item that a backup leaves out, given whether it lies in the medium's root.
using EhItemDoSistema = std::function<bool(std::string_view nome, bool na_raiz)>;

// A name with a character that some destination file systems refuse.
bool nome_proibido(std::string_view nome);

// Walks the medium from `caminho` (never fails: problems end up in `ilegiveis`).
LeituraMidia ler_conteudo(Es& es, const std::string& origem, const std::string& caminho,
                          const EhItemDoSistema& do_sistema);

// The cache of readings, keyed by drive id.
class LeiturasDeMidia {
 public:
  using Relogio = std::function<std::chrono::steady_clock::time_point()>;
  // Marks the drive busy while it is walked: called before the walk with the drive id; the function
  // it returns is called when the walk is over.
  using Ocupar = std::function<std::function<void()>(const std::string& unidade_id)>;

  LeiturasDeMidia(EhItemDoSistema do_sistema, Relogio relogio, Ocupar ocupar);
  // The program's: the system items of `nome_ignorado`, the monotonic clock of `relogio`, and the
  // drive registered busy in `operacoes` ("Lendo o conteúdo da mídia") while it is walked. Both
  // outlive the cache.
  LeiturasDeMidia(::zelt::Relogio& relogio, OperacoesEmUnidades& operacoes);

  // The cached reading when it is at most 599 whole seconds old and was taken at the same mount
  // path; otherwise a new walk, which replaces the entry.
  LeituraMidia ler(Es& es, const std::string& unidade_id, const std::string& caminho);

 private:
  struct Entrada {
    std::string caminho;
    std::chrono::steady_clock::time_point fim;
    LeituraMidia leitura;
  };
  EhItemDoSistema do_sistema_;
  Relogio relogio_;
  Ocupar ocupar_;
  std::mutex mutex_;
  std::map<std::string, Entrada> entradas_;
};

// The reading of a drive (its `id` and `caminho`), from the cache or a new walk.
LeituraMidia ler_midia(LeiturasDeMidia& leituras, Es& es, const Unidade& unidade);

}  // namespace zelt::motor
