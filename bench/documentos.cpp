// Document store speed: doc_gravar and doc_ler per second and the time of one colecao_listar over
// project-sized documents (about 4 KB of JSON), through the bridge and the dispatcher as window
// "nova" (from the message text the page sends to the reply envelope it receives), and in the same
// run the same statements through direct SQLite calls on a database opened the same way (prepared
// once, texts already serialised). Each dispatcher call is timed right beside its direct twin, so
// that both see the same disk and machine load.
//
// Calls are measured two ways: one at a time (each waits for the previous reply: two thread
// hand-offs per call, whose cost alone is printed as ida_e_volta_vazia, a call of estado_app), and
// in flight (all sent at once, as a page does with calls it does not await one by one: the cost of
// the dispatcher's own work per call).
//
// Reads one at a time are timed with the caller waiting two ways, in turns: polling for the reply
// briefly before it sleeps (doc_ler_razao, ida_e_volta_vazia: the dispatcher's cost with a caller
// that is awake when the reply comes), and asleep on a future (..._chamador_dormindo: that plus one
// wake-up of the caller's thread, the cost the program's main loop pays when it sleeps).
//
//   bench_documentos [documents]   (default 5000)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ponte.hpp"
#include "apoio/shell_sem_tela.hpp"
#include "banco/abrir_banco.hpp"
#include "banco/banco.hpp"
#include "banco/documentos.hpp"
#include "comandos/tabela.hpp"
#include "comum/executores.hpp"

using namespace zelt;
using Cronometro = std::chrono::steady_clock;

namespace {

double segundos(Cronometro::time_point a, Cronometro::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A project as the main interface keeps it: client, dates, stages, deliveries, payments, history.
json projeto(int i) {
  json p;
  p["id"] = "2026-05-" + std::to_string(10 + i % 20) + "-casamento-" + std::to_string(i);
  p["nome"] = "Casamento Ana e João " + std::to_string(i);
  p["cliente"] = {{"nome", "Ana Souza"}, {"email", "ana" + std::to_string(i) + "@exemplo.com.br"},
                  {"telefone", "+55 11 91234-5678"}, {"documento", "123.456.789-00"}};
  p["dataEvento"] = "2026-05-" + std::to_string(10 + i % 20);
  p["local"] = "Fazenda Santa Clara, Itu - SP";
  p["etapa"] = "edicao";
  p["valorTotal"] = 1250000 + i;
  p["prazoDias"] = 60;
  for (int e = 0; e < 4; ++e)
    p["entregas"].push_back({{"id", "e" + std::to_string(e)}, {"tipo", e % 2 ? "video" : "fotos"},
                             {"titulo", "Entrega " + std::to_string(e) + " - álbum e filme curto"},
                             {"prazo", "2026-07-0" + std::to_string(e + 1)}, {"entregue", e < 2},
                             {"link", "https://exemplo.com.br/entrega/" + std::to_string(i) + "/" + std::to_string(e)}});
  for (int k = 0; k < 4; ++k)
    p["parcelas"].push_back({{"n", k + 1}, {"valor", 312500}, {"vencimento", "2026-0" + std::to_string(k + 2) + "-10"},
                             {"pago", k < 2}, {"forma", "pix"}, {"observacao", "parcela combinada no contrato"}});
  for (int h = 0; h < 10; ++h)
    p["historico"].push_back({{"em", "2026-03-0" + std::to_string(h % 9 + 1) + "T12:00:00.000Z"}, {"por", "Marina"},
                              {"acao", "etapa"}, {"texto", "Mudou a etapa do projeto e anotou o andamento da edição."}});
  p["notas"] = std::string(900, 'n');
  p["servicos"] = {"fotografia", "filmagem", "drone", "album"};
  p["meta"] = {{"horas", 40}, {"feitas", 12.5}, {"estado", "ok"}};
  return p;
}

std::string pasta_temporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "zelt-bench-docs-XXXXXX").string();
  if (mkdtemp(modelo.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return modelo;
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

sqlite::Conexao banco_novo(const std::string& pasta) {
  auto r = abrir_banco(pasta);  // same file settings, schema and triggers for both sides
  if (!r) {
    std::fprintf(stderr, "%s\n", r.erro().c_str());
    std::exit(1);
  }
  return std::move(r).valor();
}

// The same statements straight through SQLite, prepared once.
class Direto {
 public:
  explicit Direto(sqlite3* db) : db_(db) {
    sqlite3_prepare_v2(db_,
                       "INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (?1, ?2, ?3, 1, ?4, ?4) "
                       "ON CONFLICT (colecao, id) DO UPDATE SET dados = excluded.dados, versao = versao + 1, "
                       "atualizado = excluded.atualizado",
                       -1, &gravar_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2", -1, &ler_, nullptr);
  }
  ~Direto() {
    sqlite3_finalize(gravar_);
    sqlite3_finalize(ler_);
  }
  void gravar(const std::string& id, const std::string& texto) {
    const std::string agora = "2026-12-14T10:00:00-03:00";
    sqlite3_bind_text(gravar_, 1, "projetos", -1, SQLITE_STATIC);
    sqlite3_bind_text(gravar_, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(gravar_, 3, texto.c_str(), static_cast<int>(texto.size()), SQLITE_STATIC);
    sqlite3_bind_text(gravar_, 4, agora.c_str(), static_cast<int>(agora.size()), SQLITE_STATIC);
    if (sqlite3_step(gravar_) != SQLITE_DONE) std::fprintf(stderr, "gravar: %s\n", sqlite3_errmsg(db_));
    sqlite3_reset(gravar_);
  }
  std::string ler(const std::string& id) {
    std::string t;
    sqlite3_bind_text(ler_, 1, "projetos", -1, SQLITE_STATIC);
    sqlite3_bind_text(ler_, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(ler_) == SQLITE_ROW)
      t.assign(reinterpret_cast<const char*>(sqlite3_column_text(ler_, 0)), sqlite3_column_bytes(ler_, 0));
    sqlite3_reset(ler_);
    return t;
  }
  std::size_t listar() {
    sqlite3_stmt* st = nullptr;
    std::vector<std::pair<std::string, std::string>> linhas;
    sqlite3_prepare_v2(db_, "SELECT id, dados FROM documentos WHERE colecao = ?1 ORDER BY id", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "projetos", -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW)
      linhas.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)),
                          std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)));
    sqlite3_finalize(st);
    return linhas.size();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* gravar_ = nullptr;
  sqlite3_stmt* ler_ = nullptr;
};

// How the caller waits for the reply of a call made one at a time.
enum class Espera {
  // Asleep on a future until the reply is set: one thread wake-up on the way back, as when the
  // program's main loop sleeps in its poll until the reply is handed to it.
  dormindo,
  // Polls for the reply for up to kEsperaAtivaChamador before it sleeps, as a caller that expects a
  // quick reply would: the way back then costs no wake-up.
  ativa,
};
constexpr std::chrono::microseconds kEsperaAtivaChamador{200};

// A message as the page sends it, through the bridge; the reply as the page receives it.
std::string chamar(ShellSemTela& shell, const std::string& mensagem, Espera espera = Espera::dormindo) {
  if (espera == Espera::dormindo) {
    std::promise<std::string> p;
    auto f = p.get_future();
    shell.ponte().receber(mensagem, "nova", true,
                          [&](Resposta r) { p.set_value(shell.ponte().envelope_da_mensagem(std::move(r))); });
    return f.get();
  }
  // Shared with the reply, which may still be notifying when the caller has seen the flag and left.
  struct Caixa {
    std::string envelope;
    std::atomic<bool> pronta{false};
    std::mutex mu;
    std::condition_variable cv;
  };
  auto caixa = std::make_shared<Caixa>();
  shell.ponte().receber(mensagem, "nova", true, [&shell, caixa](Resposta r) {
    caixa->envelope = shell.ponte().envelope_da_mensagem(std::move(r));
    {
      std::lock_guard lk(caixa->mu);
      caixa->pronta.store(true, std::memory_order_release);
    }
    caixa->cv.notify_one();
  });
  if (!esperar_ativamente(kEsperaAtivaChamador, [&] { return caixa->pronta.load(std::memory_order_acquire); })) {
    std::unique_lock lk(caixa->mu);
    caixa->cv.wait(lk, [&] { return caixa->pronta.load(std::memory_order_acquire); });
  }
  return std::move(caixa->envelope);
}

// All messages at once; returns when every reply is in.
void chamar_em_voo(ShellSemTela& shell, const std::vector<std::string>& mensagens) {
  std::promise<void> p;
  auto f = p.get_future();
  std::atomic<std::size_t> faltam = mensagens.size();
  for (const auto& m : mensagens)
    shell.ponte().receber(m, "nova", true, [&](Resposta r) {
      if (!r.ok) std::fprintf(stderr, "em voo: %s\n", r.valor.dump().c_str());
      shell.ponte().envelope_da_mensagem(std::move(r));
      if (--faltam == 0) p.set_value();
    });
  f.get();
}

struct Medidas {
  double gravar_s = 0, gravar_direto_s = 0;
  // One at a time, by how the caller waits (index: Espera); each beside its own direct reads.
  double ler_s[2] = {}, ler_direto_s[2] = {}, vazia_s[2] = {};
  double gravar_voo_s = 0, ler_voo_s = 0;
  double gravar_bloco_s = 0, ler_bloco_s = 0;  // the direct statements one after another
  double listar_s = 0, listar_direto_s = 0;
  double listar_primeira_s = 0, listar_primeira_direto_s = 0;
  double ler_valor_s = 0, listar_valor_s = 0;  // store functions giving parsed values, called directly
  std::size_t bytes_listagem = 0;
};

Medidas medir(const std::vector<json>& docs) {
  const std::string pasta = pasta_temporaria(), pasta_direta = pasta_temporaria();
  const int n = static_cast<int>(docs.size());
  Medidas m;
  {
    auto estado = std::make_shared<EstadoApp>(servicos_de_teste());
    estado->pasta_dados = pasta;
    estado->banco = std::make_shared<BancoZuduvaz>(banco_novo(pasta));
    ShellSemTela shell(tabela_de_comandos(), estado);
    sqlite::Conexao conexao_direta = banco_novo(pasta_direta);
    Direto direto(conexao_direta.bruto());

    std::vector<std::string> ids, textos, gravar, ler;
    for (const auto& d : docs) {
      ids.push_back(d["id"].get<std::string>());
      textos.push_back(d.dump());
      // What the page's bridge writes: the page has the value as JSON text already.
      gravar.push_back(Ponte::mensagem(shell.ponte().chave(), "doc_gravar",
                                       {{"colecao", "projetos"}, {"id", ids.back()}, {"dados", d}}));
      ler.push_back(Ponte::mensagem(shell.ponte().chave(), "doc_ler", {{"colecao", "projetos"}, {"id", ids.back()}}));
    }
    const std::string vazia = Ponte::mensagem(shell.ponte().chave(), "estado_app", json::object());

    for (int i = 0; i < n; ++i) {
      auto t0 = Cronometro::now();
      std::string e = chamar(shell, gravar[i]);
      auto t1 = Cronometro::now();
      direto.gravar(ids[i], textos[i]);
      auto t2 = Cronometro::now();
      if (e != R"({"ok":null})") std::fprintf(stderr, "doc_gravar: %s\n", e.c_str());
      m.gravar_s += segundos(t0, t1);
      m.gravar_direto_s += segundos(t1, t2);
    }
    // Both ways of waiting for each document, in turns that swap which goes first.
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 2; ++k) {
        const Espera espera = (i + k) % 2 == 0 ? Espera::dormindo : Espera::ativa;
        const auto j = static_cast<std::size_t>(espera);
        auto t0 = Cronometro::now();
        std::string e = chamar(shell, ler[i], espera);
        auto t1 = Cronometro::now();
        std::string d = direto.ler(ids[i]);
        auto t2 = Cronometro::now();
        if (e.size() != d.size() + 7) std::fprintf(stderr, "doc_ler: %s\n", e.substr(0, 200).c_str());
        m.ler_s[j] += segundos(t0, t1);
        m.ler_direto_s[j] += segundos(t1, t2);
        t0 = Cronometro::now();
        chamar(shell, vazia, espera);
        m.vazia_s[j] += segundos(t0, Cronometro::now());
      }
    }

    // In flight, each beside a block of the same statements straight through SQLite; both
    // databases get the same writes, so that they stay alike for the listings below.
    auto t0 = Cronometro::now();
    chamar_em_voo(shell, ler);
    auto t1 = Cronometro::now();
    for (int i = 0; i < n; ++i) direto.ler(ids[i]);
    auto t2 = Cronometro::now();
    m.ler_voo_s = segundos(t0, t1);
    m.ler_bloco_s = segundos(t1, t2);
    t0 = Cronometro::now();
    chamar_em_voo(shell, gravar);
    t1 = Cronometro::now();
    for (int i = 0; i < n; ++i) direto.gravar(ids[i], textos[i]);
    t2 = Cronometro::now();
    m.gravar_voo_s = segundos(t0, t1);
    m.gravar_bloco_s = segundos(t1, t2);

    t0 = Cronometro::now();
    for (int i = 0; i < n; ++i) {
      auto lido = estado->banco->com_conexao([&](sqlite::Conexao& c) { return ler_documento(c, "projetos", ids[i]); });
      if (!lido) std::fprintf(stderr, "ler_documento: %s\n", lido.erro().c_str());
    }
    m.ler_valor_s = segundos(t0, Cronometro::now());

    const std::string listar = Ponte::mensagem(shell.ponte().chave(), "colecao_listar", {{"colecao", "projetos"}});
    // The first listing of a collection has no size remembered from an earlier one: it is printed
    // on its own, and the medians are of the listings after it.
    std::vector<double> pelo_despachante, diretas, valores;
    for (int k = 0; k < 10; ++k) {
      t0 = Cronometro::now();
      m.bytes_listagem = chamar(shell, listar).size();
      auto t1 = Cronometro::now();
      if (direto.listar() != docs.size()) std::fprintf(stderr, "listagem direta incompleta\n");
      auto t2 = Cronometro::now();
      auto lista = estado->banco->com_conexao([&](sqlite::Conexao& c) { return listar_colecao(c, "projetos"); });
      auto t3 = Cronometro::now();
      if (k == 0) {
        m.listar_primeira_s = segundos(t0, t1);
        m.listar_primeira_direto_s = segundos(t1, t2);
        continue;
      }
      pelo_despachante.push_back(segundos(t0, t1));
      diretas.push_back(segundos(t1, t2));
      valores.push_back(segundos(t2, t3));
    }
    m.listar_s = mediana(pelo_despachante);
    m.listar_direto_s = mediana(diretas);
    m.listar_valor_s = mediana(valores);
  }
  std::filesystem::remove_all(pasta);
  std::filesystem::remove_all(pasta_direta);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (n <= 0) n = 5000;
  std::vector<json> docs;
  std::size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    docs.push_back(projeto(i));
    bytes += docs.back().dump().size();
  }
  std::printf("documentos: %d docs\n", n);
  std::printf("tamanho_medio_documento: %zu bytes\n", bytes / static_cast<std::size_t>(n));

  Medidas m = medir(docs);
  auto us = [&](double s) { return s * 1e6 / n; };

  std::printf("doc_gravar_despachante: %.0f ops/s\n", n / m.gravar_s);
  std::printf("doc_gravar_sqlite_direto: %.0f ops/s\n", n / m.gravar_direto_s);
  std::printf("doc_gravar_razao: %.2f x\n", m.gravar_s / m.gravar_direto_s);
  std::printf("doc_gravar_em_voo_despachante: %.0f ops/s\n", n / m.gravar_voo_s);
  std::printf("doc_gravar_em_voo_razao: %.2f x\n", m.gravar_voo_s / m.gravar_bloco_s);
  constexpr auto ativa = static_cast<std::size_t>(Espera::ativa), dormindo = static_cast<std::size_t>(Espera::dormindo);
  std::printf("doc_ler_despachante: %.0f ops/s\n", n / m.ler_s[ativa]);
  std::printf("doc_ler_sqlite_direto: %.0f ops/s\n", n / m.ler_direto_s[ativa]);
  std::printf("doc_ler_razao: %.2f x\n", m.ler_s[ativa] / m.ler_direto_s[ativa]);
  std::printf("doc_ler_despachante_chamador_dormindo: %.0f ops/s\n", n / m.ler_s[dormindo]);
  std::printf("doc_ler_razao_chamador_dormindo: %.2f x\n", m.ler_s[dormindo] / m.ler_direto_s[dormindo]);
  std::printf("doc_ler_em_voo_despachante: %.0f ops/s\n", n / m.ler_voo_s);
  std::printf("doc_ler_em_voo_razao: %.2f x\n", m.ler_voo_s / m.ler_bloco_s);
  std::printf("ida_e_volta_vazia: %.1f us\n", us(m.vazia_s[ativa]));
  std::printf("ida_e_volta_vazia_chamador_dormindo: %.1f us\n", us(m.vazia_s[dormindo]));
  std::printf("doc_ler_sem_ida_e_volta_razao: %.2f x\n", (m.ler_s[ativa] - m.vazia_s[ativa]) / m.ler_direto_s[ativa]);
  std::printf("ler_documento_valor: %.0f ops/s\n", n / m.ler_valor_s);
  std::printf("ler_documento_valor_razao: %.2f x\n", m.ler_valor_s / ((m.ler_direto_s[ativa] + m.ler_direto_s[dormindo]) / 2));
  std::printf("colecao_listar_despachante: %.1f ms\n", m.listar_s * 1000);
  std::printf("colecao_listar_sqlite_direto: %.1f ms\n", m.listar_direto_s * 1000);
  std::printf("colecao_listar_razao: %.2f x\n", m.listar_s / m.listar_direto_s);
  std::printf("colecao_listar_primeira_despachante: %.1f ms\n", m.listar_primeira_s * 1000);
  std::printf("colecao_listar_primeira_sqlite_direto: %.1f ms\n", m.listar_primeira_direto_s * 1000);
  std::printf("colecao_listar_primeira_razao: %.2f x\n", m.listar_primeira_s / m.listar_primeira_direto_s);
  std::printf("listar_colecao_valor: %.1f ms\n", m.listar_valor_s * 1000);
  std::printf("listar_colecao_valor_razao: %.2f x\n", m.listar_valor_s / m.listar_direto_s);
  std::printf("colecao_listar_resposta: %zu bytes\n", m.bytes_listagem);
  return 0;
}
