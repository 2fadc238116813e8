// The fault-injecting file seam, for tests and benchmarks; it wraps another (the system's by default):
// it counts every call per operation and path, makes chosen calls fail with a chosen error number
// (the Nth of one operation, or the Nth call of any operation), runs an action at a chosen call (to
// pull a drive out or alter a file at that very point), runs hooks before reads and writes (to slow a
// destination down or pull it out), and can flip one byte of a copy on the device right after it was
// moved into place, so that only a real re-read can notice. Its exclusive moves run every step through
// this seam (the reservation's included), and it can stand for a file system that refuses both the
// no-replace rename and hard links as the FUSE drivers of FAT and exFAT do: EEXIST where the name is
// taken, EINVAL and EPERM where it is free; the moves then take the reservation.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plataforma/es.hpp"

namespace zelt {

enum class OpEs {
  abrir,
  ler,
  escrever,
  sincronizar,
  definir_mtime,
  fechar,
  mover,
  renomear,
  remover,
  criar_pastas,
  sincronizar_pasta,
  metadados,
  metadados_do_aberto,
  resumo,
  sondar,
  remover_pasta,
  caminho_real,
  listar,
  espaco,
  limite_de_nome,
  dobra_de_nomes,
  travar,
  qualquer,  // in a rule: every operation counts
};

// "abrir", "ler", …, for messages.
const char* nome_da_op(OpEs op);

struct RegraDeFalha {
  OpEs op = OpEs::escrever;
  std::string trecho;      // the call's path must contain this text ("" = any path)
  int enesima = 1;         // the Nth matching call fails (counted per rule, from 1)
  int numero = 5;          // the error number it fails with (EIO); 0: the call goes through after `antes`
  bool daqui_em_diante = false;  // every matching call from the Nth on fails
  std::function<void()> antes = {};  // runs just before the failure (pull a destination out, …)
  std::set<OpEs> exceto = {};    // with OpEs::qualquer: operations that neither count nor fail
  bool sem_caixa = false;        // `trecho` found in the path whatever the case of its ASCII letters
};

class EsComFalhas : public Es {
 public:
  explicit EsComFalhas(std::shared_ptr<Es> base = es_do_sistema());

  void falhar(RegraDeFalha regra);
  // Forgets every rule, hook, corruption and count (not the descriptors it knows): from now on the
  // seam passes everything through and counts from zero.
  void limpar();
  // After a successful move onto a path containing `trecho`, flips the byte at `posicao` of that
  // file as a failing device would: on the device, its modification time left as it was.
  void corromper_apos_mover(std::string trecho, std::uint64_t posicao = 0);
  // From now on the exclusive moves go as on a file system with neither a no-replace rename nor links.
  void sem_mover_exclusivo() { sem_mover_exclusivo_ = true; }
  // Called before each read or write (path of the descriptor, bytes asked); may block to throttle.
  using Gancho = std::function<void(const std::string& caminho, std::size_t n)>;
  void ao_ler(Gancho g);
  void ao_escrever(Gancho g);

  // Calls of an operation whose path contains `trecho`.
  int chamadas(OpEs op, const std::string& trecho = "") const;
  // Bytes read or written through descriptors whose path contains `trecho`.
  std::uint64_t bytes_lidos(const std::string& trecho) const;
  std::uint64_t bytes_escritos(const std::string& trecho) const;

  ResultadoEs<int> abrir(const std::string& caminho, int flags, mode_t modo) override;
  ResultadoEs<std::size_t> ler(int fd, void* destino, std::size_t n) override;
  StatusEs escrever(int fd, const void* dados, std::size_t n) override;
  StatusEs sincronizar(int fd) override;
  StatusEs definir_mtime(int fd, const timespec& t) override;
  StatusEs fechar(int fd) override;
  ResultadoEs<Movimento> mover_sem_substituir(const std::string& de, const std::string& para) override;
  StatusEs renomear(const std::string& de, const std::string& para) override;
  // Parts of the move (`mover`): neither counted nor failed on their own.
  StatusEs renomear_sem_substituir(const std::string& de, const std::string& para) override;
  StatusEs ligar(const std::string& de, const std::string& para) override;
  StatusEs remover(const std::string& caminho) override;
  ResultadoEs<std::vector<std::string>> criar_pastas(const std::string& caminho, mode_t modo) override;
  StatusEs sincronizar_pasta(const std::string& pasta) override;
  ResultadoEs<struct stat> metadados(const std::string& caminho, bool seguir_links) override;
  ResultadoEs<struct stat> metadados_do_aberto(int fd) override;
  ResultadoEs<ResumoArquivo> resumo_sem_cache(const std::string& caminho) override;
  StatusEs sondar_leitura(const std::string& caminho) override;
  StatusEs remover_pasta(const std::string& pasta) override;
  ResultadoEs<std::string> caminho_real(const std::string& caminho) override;
  ResultadoEs<ListagemDaPasta> listar_pasta(const std::string& pasta) override;
  ResultadoEs<EspacoLivre> espaco_livre(const std::string& pasta) override;
  // A failing rule gives the system's own fallback answers: 255, and no folding.
  std::uint64_t limite_de_nome(const std::string& pasta) override;
  DobraDeNomes dobra_de_nomes(const std::string& pasta, const std::string& sistema) override;
  ResultadoEs<int> travar(const std::string& caminho) override;
  StatusEs travar_aberto(int fd, bool esperar) override;  // as travar
  // The calls relative to an open folder count and fail under the folder's path joined with the name.
  ResultadoEs<int> abrir_em(int pasta, const std::string& nome, int flags, mode_t modo) override;
  StatusEs criar_pasta_em(int pasta, const std::string& nome, mode_t modo) override;  // as criar_pastas
  ResultadoEs<Movimento> mover_sem_substituir_em(int pasta, const std::string& de, const std::string& para) override;
  StatusEs renomear_em(int pasta, const std::string& de, const std::string& para) override;
  StatusEs renomear_sem_substituir_em(int pasta, const std::string& de, const std::string& para) override;
  StatusEs ligar_em(int pasta, const std::string& de, const std::string& para) override;
  StatusEs remover_em(int pasta, const std::string& nome) override;
  ResultadoEs<struct stat> metadados_em(int pasta, const std::string& nome) override;
  ResultadoEs<ListagemDaPasta> listar_pasta_aberta(int pasta) override;  // as listar_pasta
  StatusEs sincronizar_pasta_aberta(int pasta) override;  // as sincronizar_pasta

  // One `sincronizar` per file, then one `sincronizar_pasta` per folder, in order: a rule fails that
  // item alone.
  std::vector<StatusEs> sincronizar_lote(int referencia, const std::vector<std::pair<int, std::string>>& arquivos,
                                         const std::vector<int>& pastas) override;
  ResultadoEs<ResumoArquivo> resumo_sem_cache_do_aberto(int fd, bool ja_descartado) override;  // as resumo
  // Advice: passed through, neither counted nor failed.
  void antecipar_leitura(int fd, std::uint64_t inicio, std::uint64_t n, bool do_dispositivo) override;
  void adiantar_gravacao(int fd, std::uint64_t inicio, std::uint64_t n) override;
  // Between open folders, under the target's folder path joined with its name: as remover_pasta,
  // renomear, and (a hard link that keeps a file while it is replaced) as mover.
  StatusEs remover_pasta_em(int pasta, const std::string& nome) override;
  StatusEs renomear_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) override;
  StatusEs ligar_entre(int pasta_de, const std::string& de, int pasta_para, const std::string& para) override;

  // Every call so far, in order: the operation and the path.
  std::vector<std::pair<OpEs, std::string>> registro() const;
  // The calls a rule made fail so far, in order: the operation and the path.
  std::vector<std::pair<OpEs, std::string>> falhas_injetadas() const;

 private:
  struct Chamada {
    OpEs op;
    std::string caminho;
    std::uint64_t bytes;
  };
  struct RegraViva {
    RegraDeFalha regra;
    int vistas = 0;
  };

  // Records the call and answers the error number of a rule that fires now, or 0.
  int registrar(OpEs op, const std::string& caminho, std::uint64_t bytes = 0);
  std::string caminho_do_fd(int fd) const;
  std::string caminho_em(int pasta, const std::string& nome) const { return juntar_caminho(caminho_do_fd(pasta), nome); }
  void lembrar_fd(int fd, const std::string& caminho);
  // Flips the bytes asked for by corromper_apos_mover in the file just moved to `caminho` (open by `abrir`).
  void corromper(const std::string& caminho, const std::function<int()>& abrir);

  std::shared_ptr<Es> base_;
  mutable std::mutex mutex_;
  std::vector<Chamada> chamadas_;
  std::vector<std::pair<OpEs, std::string>> injetadas_;
  std::vector<RegraViva> regras_;
  std::map<int, std::string> fds_;
  std::vector<std::pair<std::string, std::uint64_t>> corromper_;
  Gancho ao_ler_, ao_escrever_;
  std::atomic<bool> sem_mover_exclusivo_{false};
};

// What a mover of an earlier version killed inside a move by reservation left in `pasta`: the mark
// ".<id>" + SUFIXO_DA_RESERVA naming `nome` with the reservation's identity `identidade` (seconds; none:
// a mark that records none, as still older versions wrote) and the spelling `grafia` of the
// reservation (empty: none), and, when `reserva`, the empty file at `nome` bearing that identity.
void deixar_marca(const std::string& pasta, const std::string& id, const std::string& nome,
                  std::optional<std::int64_t> identidade, bool reserva, const std::string& grafia = "");

// What this version's mover killed inside a move by reservation leaves in `pasta`: the mark ".<id>" +
// SUFIXO_DA_RESERVA naming `nome` and the spelling `grafia` its reservation is created under (empty:
// the name itself), and, when `reserva`, that reservation (an empty file under that spelling).
void deixar_marca_de_intencao(const std::string& pasta, const std::string& id, const std::string& nome,
                              const std::string& grafia, bool reserva);

}  // namespace zelt
