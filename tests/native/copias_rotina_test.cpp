// The schedule of the "copias-banco" thread, driven by a fake clock and sleep: when an automatic copy
// is due and when it is not, and the routine's own sequence of opening copy, sleeps and passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "apoio/pasta_temp.hpp"
#include "apoio/relogio_de_teste.hpp"
#include "copias/copia.hpp"
#include "copias/rotina.hpp"
#include "copias_apoio.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using teste::CapturaStderr;
using teste::Estudio;
using teste::instante;

const Instante kT0 = instante("2026-12-14T09:00:00-03:00");

// A clock that only moves when the routine sleeps; the routine ends after `passos` sleeps.
struct RelogioFalso {
  Instante agora = kT0;
  int passos = 0;
  std::vector<seconds> sonos;
  std::function<void()> a_cada_sono;

  Relogio& relogio() {
    relogio_.parede = [this] { return agora; };
    relogio_.sono = [this](std::chrono::milliseconds d) {
      if (static_cast<int>(sonos.size()) >= passos) return false;
      const auto s = std::chrono::duration_cast<seconds>(d);
      sonos.push_back(s);
      agora += s;
      if (a_cada_sono) a_cada_sono();
      return true;
    };
    return relogio_;
  }
  RelogioDeTeste relogio_;
};

std::vector<std::string> motivos(Estudio& e) {
  std::vector<std::string> m;
  for (auto& f : listar_copias(*es_do_sistema(), e.copias().string())) m.push_back(f.motivo);
  return m;
}

TEST(CopiasAgenda, QuandoUmaCopiaAutomaticaEDevida) {
  struct Caso {
    const char* descricao;
    hours idade;      // age of the newest copy at the pass
    bool alterou;     // a document written after the newest copy
    bool devida;
  } casos[] = {
      {"5 h e alterado", hours(5), true, false},
      {"6 h sem alteração", hours(6), false, false},
      {"6 h depois de uma gravação", hours(6), true, true},
      {"cópia do futuro e alterado", hours(-3), true, true},
      {"cópia do futuro sem alteração", hours(-3), false, false},
  };
  for (const auto& c : casos) {
    Estudio e;
    e.gravar_varios(2);
    RelogioFalso r;
    {
      CapturaStderr silencio;
      fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, r.relogio());
    }
    if (c.alterou) e.gravar("projetos", "novo");
    r.agora = kT0 + c.idade;
    CapturaStderr cap;
    passo_agendado(*es_do_sistema(), *e.banco, e.dados(), r.relogio());
    std::string linhas = cap.terminar();
    auto m = motivos(e);
    if (c.devida) {
      // The copy of the future stays newest by date: the new one is found by its reason.
      EXPECT_EQ(m.size(), 2u) << c.descricao;
      EXPECT_NE(std::find(m.begin(), m.end(), "automatica"), m.end()) << c.descricao;
      EXPECT_NE(linhas.find("-automatica.sqlite criada e conferida ("), std::string::npos) << c.descricao;
    } else {
      EXPECT_EQ(m, std::vector<std::string>{"abertura"}) << c.descricao;
      EXPECT_EQ(linhas, "") << c.descricao;
    }
  }
}

// A copy dated in the future (made while the clock was ahead) stays newest by date. The schedule
// never makes a copy because of it: with the fake clock ticking pass by pass, nothing happens while
// nothing changes, one copy follows a change, and nothing after that.
TEST(CopiasAgenda, CopiaDoFuturoSoCopiaDepoisDeUmaAlteracao) {
  for (bool com_abertura_de_hoje : {true, false}) {
    SCOPED_TRACE(com_abertura_de_hoje ? "com a abertura de hoje" : "só a cópia do futuro");
    Estudio e;
    e.gravar_varios(2);
    RelogioFalso r;
    CapturaStderr silencio;
    r.agora = kT0 + hours(24 * 365);
    fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, r.relogio());
    r.agora = kT0;
    if (com_abertura_de_hoje) fazer_copia(*es_do_sistema(), *e.banco, e.dados(), MotivoCopia::abertura, r.relogio());
    const std::size_t antes = motivos(e).size();
    auto passos = [&](int n) {
      for (int i = 0; i < n; ++i) {
        r.agora += kIntervaloCopias;
        passo_agendado(*es_do_sistema(), *e.banco, e.dados(), r.relogio());
      }
    };
    passos(72);  // twelve hours without a change
    EXPECT_EQ(motivos(e).size(), antes);
    e.gravar("projetos", "novo");
    passos(72);
    auto m = motivos(e);
    EXPECT_EQ(m.size(), antes + 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), "automatica"), 1);
  }
}

// A counter above the database's own (a copy of another database, or of this one before it was
// made anew) tells nothing: one copy is made, and then the schedule rests again.
TEST(CopiasAgenda, ContadorDeOutroBancoNaoSegura) {
  Estudio e;
  e.gravar_varios(2);
  fs::create_directories(e.copias());
  teste::escrever_arquivo(e.copias() / "dados-20261214-080000-automatica.sqlite", "x");
  ASSERT_TRUE(gravar_ficha(*es_do_sistema(), e.copias().string(),
                          Ficha{"dados-20261214-080000-automatica.sqlite", "automatica", "2026-12-14T08:00:00-03:00", 1,
                                "", 999, 0, 0, 1, true, "0.1.9"}));
  RelogioFalso r;
  r.agora = kT0 + hours(7);
  CapturaStderr silencio;
  for (int i = 0; i < 10; ++i, r.agora += kIntervaloCopias) passo_agendado(*es_do_sistema(), *e.banco, e.dados(), r.relogio());
  EXPECT_EQ(motivos(e), (std::vector<std::string>{"automatica", "automatica"}));
}

TEST(CopiasAgenda, FichaMaisNovaIlegivelOuSemCopiaFazCopia) {
  Estudio e;
  RelogioFalso r;
  CapturaStderr silencio;
  passo_agendado(*es_do_sistema(), *e.banco, e.dados(), r.relogio());  // no copy at all
  EXPECT_EQ(motivos(e), std::vector<std::string>{"automatica"});

  // The only sidecar's time does not parse: its copy is listed last and nothing says it is recent.
  Estudio e2;
  fs::create_directories(e2.copias());
  teste::escrever_arquivo(e2.copias() / "dados-x.sqlite", "x");
  ASSERT_TRUE(gravar_ficha(*es_do_sistema(), e2.copias().string(),
                           Ficha{"dados-x.sqlite", "manual", "ontem", 1, "", 0, 0, 0, 1, true, "0.1.9"}));
  passo_agendado(*es_do_sistema(), *e2.banco, e2.dados(), r.relogio());
  EXPECT_EQ(motivos(e2), (std::vector<std::string>{"automatica", "manual"}));
}

TEST(CopiasAgenda, RotinaAberturaDepoisDezMinutosEntrePassos) {
  Estudio e;
  RelogioFalso r;
  r.passos = 40;  // 6 h 40 min of sleeps
  int sono = 0;
  r.a_cada_sono = [&] {
    // One write right after the first pass; nothing else changes.
    if (++sono == 2) e.gravar("projetos", "p");
  };
  CapturaStderr cap;
  rotina_copias(es_do_sistema(), e.banco, e.dados(), r.relogio());
  cap.terminar();
  EXPECT_EQ(r.sonos, std::vector<seconds>(40, seconds(600)));
  auto fichas = listar_copias(*es_do_sistema(), e.copias().string());
  ASSERT_EQ(fichas.size(), 2u);
  EXPECT_EQ(fichas[1].motivo, "abertura");
  EXPECT_EQ(fichas[1].criado, rfc3339_local(kT0));
  // The first pass at or after six hours: the 36th sleep ends at 09:00 + 6 h.
  EXPECT_EQ(fichas[0].motivo, "automatica");
  EXPECT_EQ(fichas[0].criado, rfc3339_local(kT0 + hours(6)));
  EXPECT_EQ(fichas[0].contador, 1);
}

TEST(CopiasAgenda, BancoEnvenenadoPulaOPassoEmSilencio) {
  Estudio e;
  try {
    auto g = e.banco->travar();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  RelogioFalso r;
  CapturaStderr cap;
  passo_agendado(*es_do_sistema(), *e.banco, e.dados(), r.relogio());
  EXPECT_EQ(cap.terminar(), "");
  EXPECT_FALSE(fs::exists(e.copias()));
}

}  // namespace
}  // namespace zelt
