// The copy of one medium to one destination (its lane), as three stages on threads of their own, each
// taking the medium's files in order from a bounded queue, so that writing, flushing and re-reading
// overlap one another and the reading of the source:
//   the writer puts each file's chunks into a temporary file beside its final name (its folder
//     opened once, never through a link) and sets the file's time;
//   the finisher flushes what the writer has written, many files together, and moves each into place;
//     the next flush (which carries the next batch's data too) makes the moves durable, and then the
//     copies are recorded "gravado";
//   the checkers (a few, each taking the next copy) re-read each copy from the device, the next ones
//     asked ahead, and record it "verificado" or failed.
// Nothing is recorded before it holds on the disk: a copy is "gravado" after its flush, move and
// folder flush, "verificado" after its re-read.
//
// A destination that fills up, fails, or leaves its mount point while copy k is under way is out from
// k on: the copies before k finish, through the folders opened on the drive's own file system; those
// after it stay as they were for a resume. So does the rest when another medium's lane put the
// destination out, from the file at which this lane learns it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "motor/andamento.hpp"
#include "motor/canal.hpp"
#include "motor/escrita_no_diario.hpp"
#include "motor/ficha.hpp"
#include "motor/fixacao.hpp"
#include "motor/pastas_no_destino.hpp"

namespace zelt::motor {

// What the reader hands a lane: a chunk of the file, the file's end (its reading's outcome is in the
// file's record by then), or a copy that is only to be re-read.
struct Entrega {
  enum class Tipo { dados, fim, conferir };
  Tipo tipo = Tipo::dados;
  std::shared_ptr<FichaDoArquivo> ficha;
  PedacoPtr pedaco;  // dados only
};

// The medium's files a destination cannot take under their names, each with the failure its copy
// gets. With `restritos` (the FAT family, exFAT, NTFS), names with characters such a file system
// refuses. With a folding (a destination that takes names differing in letters it folds together, or
// in a trailing dot or space, for one), each file whose path it takes for an earlier file's: the first
// in the medium's order (the byte order of `rels`, which must be sorted) keeps the name, on every run.
using NomesRecusados = std::map<std::string, FalhaDeCopia>;
NomesRecusados nomes_recusados(const std::vector<std::string>& rels, bool restritos, DobraDeNomes dobra);

class PistaDoDestino {
 public:
  struct Contexto {
    Es& es;
    EscritaNoDiario& diario;
    AndamentoBackup& andamento;
    std::string trabalho;
    std::string origem_id;
    std::string destino_id;
    std::string raiz;        // the destination drive's path
    std::size_t indice = 0;  // the destination's position in the job
    std::shared_ptr<const Fixacao> fixacao;
    std::shared_ptr<const NomesRecusados> recusados;  // none: every name is taken
  };

  // The lane of a destination whose media folder `midia` (relative to `pasta`) is open: the stages
  // run from now on.
  PistaDoDestino(Contexto ctx, PastaPtr pasta_da_midia);
  // Ends the stages: no more files, every queue drained, the threads joined.
  ~PistaDoDestino();
  PistaDoDestino(const PistaDoDestino&) = delete;
  PistaDoDestino& operator=(const PistaDoDestino&) = delete;

  // Whether the lane takes new files: no copy put its destination out, nor did anyone else.
  bool aceita(std::size_t ordem) const;
  // Waits while the writer's queue is full.
  void enviar(Entrega e);
  // No more files: the stages finish what they hold and end.
  void encerrar();

 private:
  struct Escrita;
  struct Colocada;
  struct Conferencia;

  void escrever();
  void finalizar();
  void conferir();

  // The copies from `ordem` on are left as they are; with `sair`, the destination is out for the run
  // too, with the reason for the live record.
  void fora_a_partir_de(std::size_t ordem);
  void sair(std::size_t ordem, const char* motivo);
  void juntar();
  bool fora(std::size_t ordem) const { return ordem >= fora_a_partir_de_.load(); }
  // Records a failed copy; a full or vanished destination is out after it.
  void registrar_falha(const FichaDoArquivo& f, const FalhaDeCopia& falha);
  TarefaDeCopia tarefa(const Escrita& e) const;

  void comecar(Escrita& e);
  void gravar(Escrita& e, const Pedaco& p);
  void terminar(Escrita& e);
  void descartar(Escrita& e);
  void finalizar_lote(std::vector<Escrita>& lote, std::vector<Colocada>& colocadas);
  std::optional<Colocada> colocar(Escrita& e);
  void registrar_colocada(Colocada& c, const std::map<const PastaAberta*, FalhaDeCopia>& sem_flush);
  Conferencia conferencia(Escrita e, std::optional<IdentidadeDoArquivo> colocada) const;
  void preparar(Conferencia& c);
  void reler(Conferencia& c);

  Contexto ctx_;
  PastasAbertas pastas_;  // the writer's
  std::atomic<std::size_t> fora_a_partir_de_;
  Canal<Entrega> entrada_;
  Canal<Escrita> escritas_;
  Canal<Conferencia> conferencias_;
  std::thread escritor_, finalizador_;
  // Several checkers: re-reads of small files wait on the device one by one, and on a fast device
  // one thread's SHA-256 is slower than the reading.
  std::array<std::thread, 4> conferentes_;
};

}  // namespace zelt::motor
