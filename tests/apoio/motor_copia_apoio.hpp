// A backup scene for the copy-engine tests: a temporary folder holding a card (the source medium),
// N drives with a "Backups" folder each (the destinations) and a journal with one job of that card
// to those destinations, created by the real job creation. `rodar` runs the worker of the card.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apoio/motor_apoio.hpp"
#include "motor/andamento.hpp"
#include "motor/criacao.hpp"
#include "motor/finalizacao.hpp"
#include "motor/manifestos.hpp"
#include "motor/trabalhador.hpp"
#include "apoio/es_falhas.hpp"
#include "unidades/nomes.hpp"

namespace zelt::teste {


inline void definir_mtime(const std::filesystem::path& p, std::int64_t ms) {
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = ms / 1000;
  ts[1].tv_nsec = (ms % 1000) * 1'000'000;
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

struct Cena {
  PastaTemporaria tmp;
  std::filesystem::path cartao;
  std::vector<std::filesystem::path> discos;  // drive roots
  motor::DiarioPtr diario;
  std::shared_ptr<motor::AndamentoBackup> andamento_compartilhado = std::make_shared<motor::AndamentoBackup>();
  motor::AndamentoBackup& andamento = *andamento_compartilhado;
  std::shared_ptr<Es> es = es_do_sistema();  // the seam the worker copies through
  std::string trabalho;
  motor::MidiaDoTrabalho midia;

  explicit Cena(const std::string& base = "") {
    cartao = tmp / "cartao";
    std::filesystem::create_directories(cartao);
    auto d = motor::abrir_diario_no_arquivo(base.empty() ? (tmp / "jornal.sqlite").string() : base);
    if (!d) throw std::runtime_error(d.erro());
    diario = d.valor();
  }

  void arquivo(const std::string& rel, const std::string& conteudo, std::int64_t mtime_ms = 1700000000123) {
    escrever(cartao / rel, conteudo);
    definir_mtime(cartao / rel, mtime_ms);
  }

  // Creates the job: the card as its one medium (nickname "Cartão A"), `n` destinations.
  void criar(int n, const std::string& apelido = "Cartão A") {
    motor::EntradaDeCriacao e;
    e.projeto_id = "p1";
    e.pasta_trabalho = "Ana & João";
    e.midias.push_back({"v-CARTAO", "3F2A91C4-0000", cartao.string(), "EOS_DIGITAL", apelido});
    for (int i = 1; i <= n; ++i) {
      auto raiz = tmp / ("disco" + std::to_string(i));
      std::filesystem::create_directories(raiz / "Backups");
      discos.push_back(raiz);
      e.destinos.push_back({"d-" + std::to_string(i), "v-DISCO" + std::to_string(i), "Disco " + std::to_string(i),
                            (raiz / "Backups").string(), "Backups"});
    }
    motor::OpcoesDeCriacao o;
    o.do_sistema = [](std::string_view nome, bool raiz) { return nome_ignorado(nome, raiz); };
    auto r = motor::criar_trabalho(*es, *diario, e, instante_atual(), o);
    if (!r) throw std::runtime_error(r.erro());
    trabalho = r.valor();
    auto t = motor::carregar_trabalho(*diario, trabalho);
    if (!t) throw std::runtime_error(t.erro());
    midia = t->midias.at(0);
  }

  std::filesystem::path pasta_destino(int i) const { return discos.at(i - 1) / "Backups"; }
  std::filesystem::path projeto(int i) const { return pasta_destino(i) / "Ana & João"; }
  std::filesystem::path copia(int i, const std::string& rel) const { return projeto(i) / "Cartão A" / rel; }
  // The temporary file of the copy of `rel` to destination i, beside its final name.
  std::filesystem::path temporario(int i, const std::string& rel) const {
    return copia(i, rel).parent_path() / motor::nome_temporario_da_copia(trabalho, "v-CARTAO", "d-" + std::to_string(i), rel);
  }

  // The destinations as a runner resolves them; the worker pins each folder on its drive as it starts.
  // Their drives' file system is `sistema` ("vfat": names as FAT takes them, on whatever disk holds
  // the test's folders).
  motor::DestinosDaExecucao destinos() const {
    auto v = std::make_shared<std::vector<motor::DestinoDaExecucao>>();
    for (std::size_t i = 0; i < discos.size(); ++i)
      v->push_back({"d-" + std::to_string(i + 1), "v-DISCO" + std::to_string(i + 1), discos[i].string(),
                    (discos[i] / "Backups").string(), nullptr, sistema, "Disco " + std::to_string(i + 1)});
    return v;
  }
  std::string sistema;

  // Runs the card's worker as the running job (claims the live record for it when free).
  void rodar(bool conectado = true) {
    andamento.reivindicar(trabalho);
    motor::copiar_midia({trabalho, midia, conectado ? std::optional<std::string>(cartao.string()) : std::nullopt,
                         diario, destinos(), std::nullopt, es},
                        andamento, [] { return std::chrono::steady_clock::now(); });
  }

  std::string estado(const std::string& rel, int destino) {
    return valor(*diario, "SELECT estado||'|'||erro||'|'||tentativas FROM copias WHERE rel='" + rel +
                              "' AND destino_id='d-" + std::to_string(destino) + "'");
  }
  std::vector<std::string> estados() {
    return linhas(*diario, "SELECT rel||'@'||destino_id||'='||estado FROM copias ORDER BY rel, destino_id");
  }
};

// A fault-injecting seam for the scene's worker while alive.
struct ComEsFalhas {
  Cena& cena;
  std::shared_ptr<EsComFalhas> es = std::make_shared<EsComFalhas>();
  explicit ComEsFalhas(Cena& c) : cena(c) { cena.es = es; }
  ~ComEsFalhas() { cena.es = es_do_sistema(); }
};

// Every ".raruziv-part" left under a folder.
inline std::vector<std::string> temporarios(const std::filesystem::path& raiz) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::recursive_directory_iterator(raiz))
    if (e.path().filename().string().ends_with(".raruziv-part")) v.push_back(e.path().string());
  return v;
}

inline std::string ler(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace zelt::teste
