// Rotation of a copies folder from synthetic sidecars with a fixed "now": every keep rule, its
// boundary, claims taken by newer copies, and each copy dated in its own offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "apoio/pasta_temp.hpp"
#include "copias/ficha.hpp"
#include "copias/rotacao.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using teste::escrever_arquivo;

// Monday 14 December 2026, 12:00 in -03:00 (ISO week 2026-W51).
const MomentoLocal kAgora = *ler_rfc3339("2026-12-14T12:00:00-03:00");

struct Copia {
  std::string nome;  // "dados-{nome}.sqlite"
  std::string criado;
  std::string motivo = "automatica";
  bool conferida = true;
};

struct Cenario {
  const char* descricao;
  bool com_dez_novas;  // ten copies of the last hour, which also claim today's slot, day, week and month
  std::vector<Copia> copias;
  std::set<std::string> removidas;
};

std::vector<std::string> girar(const Cenario& c, teste::PastaTemp& p) {
  std::vector<Copia> todas = c.copias;
  if (c.com_dez_novas)
    for (int i = 0; i < 10; ++i) {
      char criado[40];
      std::snprintf(criado, sizeof criado, "2026-12-14T11:%02d:00-03:00", 50 - i);
      todas.push_back({"nova" + std::to_string(i), criado});
    }
  for (const Copia& x : todas) {
    Ficha f{"dados-" + x.nome + ".sqlite", x.motivo, x.criado, 1, std::string(64, '0'), 0, 0, 0, 1, x.conferida,
            "0.1.9"};
    escrever_arquivo(p / f.arquivo, "c");
    EXPECT_TRUE(gravar_ficha(*es_do_sistema(), p.str(), f));
  }
  return girar_copias(*es_do_sistema(), p.str(), kAgora);
}

TEST(CopiasRotacao, RegrasDeManterEFronteiras) {
  const Cenario cenarios[] = {
      {"onze verificadas de mais de um ano: a décima primeira sai",
       false,
       {{"m01", "2024-11-01T12:00:00-03:00"}, {"m02", "2024-10-01T12:00:00-03:00"}, {"m03", "2024-09-01T12:00:00-03:00"},
        {"m04", "2024-08-01T12:00:00-03:00"}, {"m05", "2024-07-01T12:00:00-03:00"}, {"m06", "2024-06-01T12:00:00-03:00"},
        {"m07", "2024-05-01T12:00:00-03:00"}, {"m08", "2024-04-01T12:00:00-03:00"}, {"m09", "2024-03-01T12:00:00-03:00"},
        {"m10", "2024-02-01T12:00:00-03:00"}, {"m11", "2024-01-01T12:00:00-03:00"}},
       {"m11"}},
      // The slot (12 Dec, 06:00–12:00), the day, the week and the month are claimed by a newer copy
      // written in -04:00, so only the 48-hour rule can keep the two below it.
      {"48 horas exatas ficam; um nanossegundo a mais sai",
       true,
       {{"dona-do-horario", "2026-12-12T11:30:00-04:00"},
        {"exata", "2026-12-12T11:00:00-04:00"},
        {"um-ns-a-mais", "2026-12-12T10:59:59.999999999-04:00"}},
       {"um-ns-a-mais"}},
      {"antes- de 80 dias fica sem ser a mais nova da semana; de 91 dias sai",
       true,
       {{"dona-da-semana", "2026-09-26T12:00:00-03:00"},
        {"restauracao-80", "2026-09-25T12:00:00-03:00", "antes-restauracao"},
        {"restauracao-91", "2026-09-14T12:00:00-03:00", "antes-restauracao"},
        {"atualizacao-89", "2026-09-16T12:00:00-03:00", "antes-atualizacao"}},
       {"restauracao-91"}},
      {"três do mesmo dia há 10 dias: só a mais nova",
       true,
       {{"dia-20h", "2026-12-04T20:00:00-03:00"}, {"dia-15h", "2026-12-04T15:00:00-03:00"},
        {"dia-09h", "2026-12-04T09:00:00-03:00"}},
       {"dia-15h", "dia-09h"}},
      {"duas do mesmo horário de seis horas há 3 dias: a mais velha sai",
       true,
       {{"horario-14h", "2026-12-11T14:00:00-03:00"}, {"horario-13h", "2026-12-11T13:00:00-03:00"}},
       {"horario-13h"}},
      {"mais nova de cada semana até 84 dias",
       true,
       {{"semana-44-nova", "2026-10-30T10:00:00-03:00"}, {"semana-44-velha", "2026-10-26T10:00:00-03:00"},
        {"semana-43", "2026-10-19T10:00:00-03:00"}},
       {"semana-44-velha"}},
      {"distância de mês 11 ainda reivindica; 12 não",
       true,
       {{"janeiro", "2026-01-15T12:00:00-03:00"}, {"dezembro-passado", "2025-12-31T12:00:00-03:00"}},
       {"dezembro-passado"}},
      // 31 Aug 23:30 in -03:00 is 1 Sep in UTC: read in its own offset it is the only August copy.
      {"o mês vem do próprio deslocamento da cópia",
       true,
       {{"setembro", "2026-09-15T12:00:00-03:00"}, {"agosto-local", "2026-08-31T23:30:00-03:00"},
        {"setembro-utc", "2026-09-01T01:00:00+00:00"}},
       {"setembro-utc"}},
      {"não conferida e sem data válida nunca saem",
       true,
       {{"nao-conferida", "2019-01-01T12:00:00-03:00", "automatica", false}, {"sem-data", "ontem"},
        {"velha", "2019-01-01T12:00:00-03:00"}},
       {"velha"}},
      // A date in the future says nothing about when the copy was made: it counts after every dated
      // copy, keeps by position only and claims nothing.
      {"cópia do futuro entre as dez mais novas fica",
       false,
       {{"futura", "2027-03-01T12:00:00-03:00"}, {"velha", "2019-01-01T12:00:00-03:00"}},
       {}},
      {"cópia do futuro depois de dez datadas sai, mesmo antes- e do mês de agora",
       true,
       {{"futura", "2026-12-14T18:00:00-03:00", "antes-restauracao"}, {"nao-conferida-futura", "2027-01-01T12:00:00-03:00",
         "automatica", false}},
       {"futura"}},
  };
  for (const Cenario& c : cenarios) {
    teste::PastaTemp p;
    auto removidas = girar(c, p);
    std::set<std::string> esperadas;
    for (const auto& n : c.removidas) esperadas.insert("dados-" + n + ".sqlite");
    EXPECT_EQ(std::set<std::string>(removidas.begin(), removidas.end()), esperadas) << c.descricao;
    EXPECT_EQ(removidas.size(), esperadas.size()) << c.descricao;
    for (const auto& n : esperadas) {
      EXPECT_FALSE(fs::exists(p / n)) << c.descricao << ": " << n;
      EXPECT_FALSE(fs::exists(p / (n + ".json"))) << c.descricao << ": " << n;
    }
    // Everything else is still listed.
    std::size_t total = c.copias.size() + (c.com_dez_novas ? 10 : 0);
    EXPECT_EQ(listar_copias(*es_do_sistema(), p.str()).size(), total - esperadas.size()) << c.descricao;
  }
}

TEST(CopiasRotacao, CopiaQueNaoPodeSerApagadaFicaComFichaENaoConta) {
  teste::PastaTemp p;
  for (int i = 0; i < 10; ++i) {
    Ficha f{"dados-n" + std::to_string(i) + ".sqlite", "automatica", "2026-12-14T11:0" + std::to_string(i) + ":00-03:00",
            1, "", 0, 0, 0, 1, true, ""};
    escrever_arquivo(p / f.arquivo, "c");
    ASSERT_TRUE(gravar_ficha(*es_do_sistema(), p.str(), f));
  }
  // Two copies older than every rule; the second is a folder, which unlink refuses.
  Ficha dona{"dados-velha.sqlite", "automatica", "2020-05-02T00:00:00-03:00", 1, "", 0, 0, 0, 1, true, ""};
  Ficha presa{"dados-presa.sqlite", "automatica", "2020-05-01T00:00:00-03:00", 1, "", 0, 0, 0, 1, true, ""};
  escrever_arquivo(p / dona.arquivo, "c");
  fs::create_directory(p / presa.arquivo);
  escrever_arquivo(p / presa.arquivo / "dentro", "x");
  ASSERT_TRUE(gravar_ficha(*es_do_sistema(), p.str(), dona));
  ASSERT_TRUE(gravar_ficha(*es_do_sistema(), p.str(), presa));
  // Attachment copies are never touched.
  fs::create_directories(p / "arquivos");
  escrever_arquivo(p / "arquivos" / std::string(64, 'a'), "anexo");

  auto removidas = girar_copias(*es_do_sistema(), p.str(), kAgora);
  EXPECT_EQ(removidas, std::vector<std::string>{"dados-velha.sqlite"});
  EXPECT_TRUE(fs::exists(p / "dados-presa.sqlite.json"));
  EXPECT_TRUE(fs::exists(p / "arquivos" / std::string(64, 'a')));
}

}  // namespace
}  // namespace zelt
