// Document store speed: doc_gravar and doc_ler per second and the time of one colecao_listar over
// project-sized documents (about 4 KB of JSON), through the dispatcher as window "nova" (reply
// envelope included, as the page receives it), and in the same run the same statements through
// direct SQLite calls on a database opened the same way (prepared once, texts already serialised).
//
//   bench_documentos [documents]   (default 5000)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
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

using namespace zelt;
using Relogio = std::chrono::steady_clock;

namespace {

double segundos(Relogio::time_point a, Relogio::time_point b) { return std::chrono::duration<double>(b - a).count(); }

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

struct Medidas {
  double gravar_s = 0, ler_s = 0, listar_s = 0;
  double ler_loja_s = 0, listar_loja_s = 0;  // store functions called directly
};

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Medidas pelo_despachante(const std::vector<json>& docs, std::size_t& bytes_listagem) {
  const std::string pasta = pasta_temporaria();
  Medidas m;
  {
    auto r = abrir_banco(pasta);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.erro().c_str());
      std::exit(1);
    }
    auto estado = std::make_shared<EstadoApp>();
    estado->pasta_dados = pasta;
    estado->banco = std::make_shared<BancoZuduvaz>(std::move(r).valor());
    ShellSemTela shell(tabela_de_comandos(), estado);
    const int n = static_cast<int>(docs.size());

    auto t0 = Relogio::now();
    for (int i = 0; i < n; ++i) {
      auto resp = shell.chamar("nova", "doc_gravar", {{"colecao", "projetos"}, {"id", docs[i]["id"]}, {"dados", docs[i]}});
      if (!resp.ok) std::fprintf(stderr, "doc_gravar: %s\n", resp.valor.dump().c_str());
      Ponte::envelope(resp);
    }
    m.gravar_s = segundos(t0, Relogio::now());

    t0 = Relogio::now();
    for (int i = 0; i < n; ++i) {
      auto resp = shell.chamar("nova", "doc_ler", {{"colecao", "projetos"}, {"id", docs[i]["id"]}});
      if (!resp.ok) std::fprintf(stderr, "doc_ler: %s\n", resp.valor.dump().c_str());
      Ponte::envelope(resp);
    }
    m.ler_s = segundos(t0, Relogio::now());

    // The store's functions that give parsed values (what other modules call), under the lock,
    // without the dispatcher; the commands pass the checked stored text on instead.
    t0 = Relogio::now();
    for (int i = 0; i < n; ++i) {
      auto lido = estado->banco->com_conexao(
          [&](sqlite::Conexao& c) { return ler_documento(c, "projetos", docs[i]["id"].get_ref<const std::string&>()); });
      if (!lido) std::fprintf(stderr, "ler_documento: %s\n", lido.erro().c_str());
    }
    m.ler_loja_s = segundos(t0, Relogio::now());
    std::vector<double> listagens;
    for (int k = 0; k < 5; ++k) {
      t0 = Relogio::now();
      auto lista = estado->banco->com_conexao([&](sqlite::Conexao& c) { return listar_colecao(c, "projetos"); });
      listagens.push_back(segundos(t0, Relogio::now()));
    }
    m.listar_loja_s = mediana(listagens);

    listagens.clear();
    for (int k = 0; k < 5; ++k) {
      t0 = Relogio::now();
      auto resp = shell.chamar("nova", "colecao_listar", {{"colecao", "projetos"}});
      bytes_listagem = Ponte::envelope(resp).size();
      listagens.push_back(segundos(t0, Relogio::now()));
    }
    m.listar_s = mediana(listagens);
  }
  std::filesystem::remove_all(pasta);
  return m;
}

Medidas sqlite_direto(const std::vector<json>& docs) {
  const std::string pasta = pasta_temporaria();
  Medidas m;
  {
    auto r = abrir_banco(pasta);  // same file settings, schema and triggers
    if (!r) {
      std::fprintf(stderr, "%s\n", r.erro().c_str());
      std::exit(1);
    }
    sqlite3* db = r->bruto();
    std::vector<std::string> ids, textos;
    for (auto& d : docs) {
      ids.push_back(d["id"].get<std::string>());
      textos.push_back(d.dump());
    }
    const int n = static_cast<int>(docs.size());
    const std::string agora = "2026-12-14T10:00:00-03:00";
    sqlite3_stmt* st = nullptr;

    auto t0 = Relogio::now();
    sqlite3_prepare_v2(db,
                       "INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (?1, ?2, ?3, 1, ?4, ?4) "
                       "ON CONFLICT (colecao, id) DO UPDATE SET dados = excluded.dados, versao = versao + 1, "
                       "atualizado = excluded.atualizado",
                       -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_text(st, 1, "projetos", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, ids[i].c_str(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 3, textos[i].c_str(), static_cast<int>(textos[i].size()), SQLITE_STATIC);
      sqlite3_bind_text(st, 4, agora.c_str(), static_cast<int>(agora.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) std::fprintf(stderr, "gravar: %s\n", sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    m.gravar_s = segundos(t0, Relogio::now());

    std::size_t lidos = 0;
    t0 = Relogio::now();
    sqlite3_prepare_v2(db, "SELECT dados FROM documentos WHERE colecao = ?1 AND id = ?2", -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_text(st, 1, "projetos", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, ids[i].c_str(), static_cast<int>(ids[i].size()), SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) {
        std::string t(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
        lidos += t.size();
      }
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    m.ler_s = segundos(t0, Relogio::now());

    std::vector<double> listagens;
    for (int k = 0; k < 5; ++k) {
      t0 = Relogio::now();
      std::vector<std::pair<std::string, std::string>> linhas;
      sqlite3_prepare_v2(db, "SELECT id, dados FROM documentos WHERE colecao = ?1 ORDER BY id", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, "projetos", -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW)
        linhas.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)),
                            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1)));
      sqlite3_finalize(st);
      listagens.push_back(segundos(t0, Relogio::now()));
      lidos += linhas.size();
    }
    m.listar_s = mediana(listagens);
    if (lidos == 0) std::fprintf(stderr, "nada lido\n");
  }
  std::filesystem::remove_all(pasta);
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

  std::size_t bytes_listagem = 0;
  Medidas d = pelo_despachante(docs, bytes_listagem);
  Medidas s = sqlite_direto(docs);

  std::printf("doc_gravar_despachante: %.0f ops/s\n", n / d.gravar_s);
  std::printf("doc_gravar_sqlite_direto: %.0f ops/s\n", n / s.gravar_s);
  std::printf("doc_gravar_razao: %.2f x\n", d.gravar_s / s.gravar_s);
  std::printf("doc_ler_despachante: %.0f ops/s\n", n / d.ler_s);
  std::printf("doc_ler_sqlite_direto: %.0f ops/s\n", n / s.ler_s);
  std::printf("doc_ler_razao: %.2f x\n", d.ler_s / s.ler_s);
  std::printf("ler_documento_valor: %.0f ops/s\n", n / d.ler_loja_s);
  std::printf("ler_documento_valor_razao: %.2f x\n", d.ler_loja_s / s.ler_s);
  std::printf("colecao_listar_despachante: %.1f ms\n", d.listar_s * 1000);
  std::printf("colecao_listar_sqlite_direto: %.1f ms\n", s.listar_s * 1000);
  std::printf("colecao_listar_razao: %.2f x\n", d.listar_s / s.listar_s);
  std::printf("listar_colecao_valor: %.1f ms\n", d.listar_loja_s * 1000);
  std::printf("listar_colecao_valor_razao: %.2f x\n", d.listar_loja_s / s.listar_s);
  std::printf("colecao_listar_resposta: %zu bytes\n", bytes_listagem);
  return 0;
}
