/*
 * Runs the local-time formatting under fixed time zones set through TZ, each case inside com_fuso
 * with an instant built from seconds and nanoseconds since the epoch. The cases show the offset
 * always written and the fraction given only when nonzero, cut to 3, 6 or 9 digits: 5000000 ns
 * gives ".005" and 120000 ns gives ".000120".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "comum/tempo.hpp"

namespace zelt {
namespace {

// Runs the body with TZ set, restoring it afterwards.
template <class F>
void com_fuso(const char* tz, F f) {
  const char* antes = std::getenv("TZ");
  // The old value is copied before setenv, because the pointer from getenv may not stay valid once
  // the environment changes.
  std::string salvo = antes ? antes : "";
  setenv("TZ", tz, 1);
  tzset();
  f();
  if (antes) setenv("TZ", salvo.c_str(), 1); else unsetenv("TZ");
  tzset();
}

Instante em(long long segundos, long long nanos) {
  return Instante(std::chrono::nanoseconds(segundos * 1000000000LL + nanos));
}

TEST(Tempo, Rfc3339LocalComDeslocamentoEFracaoSoQuandoHa) {
  struct Caso { const char* tz; long long s; long long ns; const char* esperado; } casos[] = {
      {"UTC0", 0, 0, "1970-01-01T00:00:00+00:00"},
      {"UTC0", 0, 5000000, "1970-01-01T00:00:00.005+00:00"},
      {"UTC0", 0, 120000, "1970-01-01T00:00:00.000120+00:00"},
      {"UTC0", 0, 7, "1970-01-01T00:00:00.000000007+00:00"},
      {"<-03>3", 1700000000, 0, "2023-11-14T19:13:20-03:00"},
      {"<+0530>-5:30", 1700000000, 0, "2023-11-15T03:43:20+05:30"},
      {"UTC0", -1, 500000000, "1969-12-31T23:59:59.500+00:00"},
  };
  for (auto& c : casos)
    com_fuso(c.tz, [&] { EXPECT_EQ(rfc3339_local(em(c.s, c.ns)), c.esperado) << c.tz << " " << c.s; });
}

TEST(Tempo, FormatoLocal) {
  com_fuso("<-03>3", [] { EXPECT_EQ(formatar_local(em(1700000000, 999999999), "%Y%m%d-%H%M%S"), "20231114-191320"); });
}

}  // namespace
}  // namespace zelt
