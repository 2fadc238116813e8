// Readiness checks of backup destinations: before a backup may start, every chosen destination folder
// is examined against the chosen source media (drive connected, folder there and writable, room with a
// margin, names and sizes the file system accepts, no collision with what already lies there). Each
// problem becomes a finding; nothing here fails and nothing on a destination changes except a
// short-lived test file.
//
// `TestesDeGravacao` is a studio's cache of write tests, built with the studio and handed in through
// `AmbienteConferencia`. Its lock is never held across a test: tests of different drives run side by
// side, and one stalled drive delays only the checks of that drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/diario.hpp"
#include "unidades/destinos.hpp"
#include "motor/leitura.hpp"
#include "plataforma/es.hpp"
#include "plataforma/relogio.hpp"
#include "unidades/operacoes.hpp"
#include "unidades/unidade.hpp"

namespace zelt::motor {

enum class Nivel : int { ok = 0, pendente = 1, aviso = 2, bloqueio = 3 };
const char* texto_do_nivel(Nivel n);

struct ItemConferencia {
  std::string chave;  // "conexao", "pasta", "unidade", "origem", "escrita", "espaco", "sistema", "projeto", "colisao"
  Nivel nivel = Nivel::ok;
  std::string texto;
  std::vector<std::string> detalhe;
};

struct ConferenciaDestino {
  std::string destino_id;
  std::string unidade_id;
  std::string caminho;
  std::string estado;  // "pronto", "avisos", "incompleto", "bloqueado", "indisponivel"
  std::vector<ItemConferencia> itens;
  std::uint64_t necessario = 0;
  std::uint64_t necessario_no_disco = 0;
  std::optional<std::uint64_t> livre;
};

// A chosen source drive with its reading.
struct OrigemConferida {
  Unidade unidade;
  LeituraMidia leitura;
};

struct MidiaDoPlano {
  std::string origem_id;
  std::string pasta;
};

struct PlanoDePastas {
  std::string pasta_projeto;
  std::vector<MidiaDoPlano> midias;
};

class TestesDeGravacao;

// The outside world of the checks: the process's seam and clock, the studio's write tests, and hooks
// for tests.
struct AmbienteConferencia {
  // The seam is shared with the write test's thread, which may outlive a hung check; the clock and the
  // busy-drive registry are the process's; the write tests are the studio's.
  AmbienteConferencia(std::shared_ptr<Es> es, Relogio& relogio, OperacoesEmUnidades& operacoes,
                      TestesDeGravacao& testes)
      : es(std::move(es)), relogio(&relogio), operacoes(&operacoes), testes(&testes) {}

  // The file seam of the write test and of every look at the destinations; never null.
  std::shared_ptr<Es> es;
  // The monotonic clock that dates a write test; never null.
  Relogio* relogio;
  // The busy-drive registry; never null.
  OperacoesEmUnidades* operacoes;
  // The studio's cache of write tests; never null.
  TestesDeGravacao* testes;
  // Marks the drive busy during the write test; the function returned ends the mark. By default an
  // entry "Testando a gravação na pasta de destino" in `operacoes`.
  std::function<std::function<void()>(const std::string& unidade_id)> ocupar;
  std::function<std::optional<EspacoLivre>(const std::string& pasta)> espaco_livre;
  // Which names the destination's file system takes as one. By default the seam's answer.
  std::function<DobraDeNomes(const std::string& pasta, const std::string& sistema)> dobra_de_nomes;
  // The longest name in bytes the destination's file system takes (FAT-like ones count 255 UTF-16
  // code units instead).
  std::function<std::uint64_t(const std::string& pasta)> limite_de_nome;
  // Whether a media folder without a manifest was left there by a job of this same medium (the
  // studio's journal knows: `pasta_de_trabalho_da_midia`); such a folder is the medium's own, not
  // another medium's. Empty: no journal to ask, and the answer is no.
  std::function<bool(const std::string& origem_id, const std::string& pasta_da_midia)> pasta_da_mesma_midia;
  // Whether this computer's folder of the locks of media folders (travas.hpp) can be used; its refusal
  // blocks every destination, since no backup starts without it. Empty: not asked.
  std::function<Status()> pasta_de_travas;
  // Called inside the write test, before the test file is created (tests make it hang).
  std::function<void(const std::string& pasta)> antes_do_teste;
  // Called when a check is about to wait for the write test already running on its drive.
  std::function<void(const std::string& pasta)> ao_esperar_teste;
  // A write test that has not ended by then counts as failed; a check waiting for another check's test
  // of the same drive waits at most as long.
  std::chrono::milliseconds limite_do_teste{20000};
};

struct ResultadoConferencia {
  std::vector<ConferenciaDestino> destinos;
  std::string resumo;
  bool pronto = false;
};

inline constexpr long long VALIDADE_DO_TESTE_S = 119;
inline constexpr std::uint64_t MARGEM_MINIMA = 1000000000ull;  // 1 GB, decimal
inline constexpr const char* UNIDADE_SEM_NOME = "unidade sem nome";
inline constexpr const char* PASTA_DE_MANIFESTOS = ".raruziv-backup";

ResultadoConferencia conferir_destinos(const std::vector<DestinoBackup>& destinos,
                                       const std::vector<Unidade>& unidades,
                                       const std::vector<OrigemConferida>& origens,
                                       const std::optional<PlanoDePastas>& plano, bool forcar,
                                       const AmbienteConferencia& ambiente);

// One destination; `total_do_disco` is the need of every destination on its drive, when computed.
ConferenciaDestino conferir_destino(const DestinoBackup& destino, const std::vector<Unidade>& unidades,
                                    const std::vector<OrigemConferida>& origens,
                                    const std::optional<PlanoDePastas>& plano, bool forcar,
                                    std::optional<std::uint64_t> total_do_disco, const AmbienteConferencia& ambiente);

// Bytes the sources need on a destination with this block size, margin included.
std::uint64_t necessidade(const std::vector<OrigemConferida>& origens, std::uint64_t bloco);

struct TesteDeGravacao {
  std::optional<std::string> erro;  // absent: the test passed
  bool reaproveitado = false;
};

// `testes_de_gravacao` of one studio: the last write test of each destination folder (the monotonic
// instant it ended and its error), and the drives whose write test is running now. Entries are replaced,
// never removed. The mutex guards the lookups and stores only: a test runs on a thread of its own with
// no lock held, and a check that finds a test of its drive running waits on the condition (the mutex
// released), so two checks of one drive never test it at once while other drives go on.
class TestesDeGravacao {
 public:
  TestesDeGravacao();
  ~TestesDeGravacao();
  TestesDeGravacao(const TestesDeGravacao&) = delete;
  TestesDeGravacao& operator=(const TestesDeGravacao&) = delete;

  // The write test of `pasta` (on drive `unidade_id`), or the cached result of one at most 119 whole
  // seconds old unless `forcar`. A test of the same drive that is running is waited for first, at most
  // `limite_do_teste`; a test that does not end in that time counts as failed. The drive stays marked
  // as testing until its test's thread really ends, so a hung drive never gets a second hung test.
  TesteDeGravacao testar(const std::string& pasta, const std::string& unidade_id, bool forcar,
                         const AmbienteConferencia& ambiente);

 private:
  struct Estado;
  // Shared with the test threads, which may outlive a hung check and the studio.
  std::shared_ptr<Estado> estado_;
};

// The write test of a folder through the studio's cache of `ambiente` (see TestesDeGravacao::testar).
TesteDeGravacao testar_gravacao(const std::string& pasta, const std::string& unidade_id, bool forcar,
                                const AmbienteConferencia& ambiente);

// Whether some job in the journal copied medium `origem_id` into the folder `pasta_da_midia` (whatever
// became of that job); no when the journal cannot answer.
bool pasta_de_trabalho_da_midia(Diario& diario, const std::string& origem_id, const std::string& pasta_da_midia);

}  // namespace zelt::motor
