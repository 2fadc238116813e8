#include "copias/rotacao.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <tuple>

#include "copias/ficha.hpp"

namespace zelt {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr auto k48Horas = seconds(172'800);
constexpr auto k90Dias = seconds(7'776'000);
constexpr auto k7Dias = seconds(604'800);
constexpr auto k30Dias = seconds(2'592'000);
constexpr auto k84Dias = seconds(7'257'600);

// A moment's civil date and time of day in the offset it carries.
struct Civil {
  sys_days dia;
  year_month_day data;
  long segundos_do_dia;
};

Civil civil(const MomentoLocal& m) {
  auto local = floor<seconds>(m.instante) + seconds(m.deslocamento);
  sys_days dia = floor<days>(local);
  return {dia, year_month_day(dia), static_cast<long>((local - dia).count())};
}

// ISO 8601 week-numbering year and week of a date: the week belongs to the year of its Thursday.
std::pair<int, unsigned> semana_iso(sys_days dia) {
  unsigned dia_da_semana = weekday(dia).iso_encoding();  // Monday 1 … Sunday 7
  sys_days quinta = dia - days(dia_da_semana - 1) + days(3);
  year ano = year_month_day(quinta).year();
  auto dia_do_ano = (quinta - sys_days(ano / January / 1)).count();
  return {static_cast<int>(ano), static_cast<unsigned>(dia_do_ano / 7 + 1)};
}

}  // namespace

std::vector<std::string> girar_copias(Es& es, const std::string& pasta, const MomentoLocal& agora) {
  // A copy dated in the future (made while the clock was wrong) has no trustworthy place by date: it
  // counts as older than every dated copy, keeps by position alone and claims nothing, so it stays
  // while it is among the ten newest and goes like any old copy after that. Unparsable dates stay last.
  std::vector<Ficha> copias = listar_copias(es, pasta);
  auto futura = [&](const Ficha& f) {
    auto criado = ler_rfc3339(f.criado);
    return criado && criado->instante > agora.instante;
  };
  auto datada = [&](const Ficha& f) { return ler_rfc3339(f.criado) && !futura(f); };
  auto fim_das_datadas = std::stable_partition(copias.begin(), copias.end(), datada);
  std::stable_partition(fim_das_datadas, copias.end(), futura);
  const Civil hoje = civil(agora);

  std::set<std::pair<long, long>> slots;
  std::set<long> dias;
  std::set<std::pair<int, unsigned>> semanas;
  std::set<std::pair<int, unsigned>> meses;
  std::set<std::string> manter;

  for (std::size_t pos = 0; pos < copias.size(); ++pos) {
    const Ficha& f = copias[pos];
    bool fica = pos < 10 || !f.conferida;
    auto criado = ler_rfc3339(f.criado);
    if (!criado) {
      manter.insert(f.arquivo);
      continue;
    }
    const nanoseconds idade = agora.instante - criado->instante;
    if (idade < nanoseconds(0)) {
      if (fica) manter.insert(f.arquivo);
      continue;
    }
    const Civil c = civil(*criado);
    if (idade <= k48Horas) fica = true;
    if (f.motivo.starts_with("antes-") && idade <= k90Dias) fica = true;
    if (idade <= k7Dias) {
      if (slots.insert({c.dia.time_since_epoch().count(), c.segundos_do_dia / 21'600}).second) fica = true;
    }
    if (idade <= k30Dias) {
      if (dias.insert(c.dia.time_since_epoch().count()).second) fica = true;
    }
    if (idade <= k84Dias) {
      if (semanas.insert(semana_iso(c.dia)).second) fica = true;
    }
    const long distancia = (static_cast<int>(hoje.data.year()) - static_cast<int>(c.data.year())) * 12L +
                           static_cast<long>(static_cast<unsigned>(hoje.data.month())) -
                           static_cast<long>(static_cast<unsigned>(c.data.month()));
    if (distancia <= 11) {
      if (meses.insert({static_cast<int>(c.data.year()), static_cast<unsigned>(c.data.month())}).second) fica = true;
    }
    if (fica) manter.insert(f.arquivo);
  }

  std::vector<std::string> removidas;
  for (const Ficha& f : copias) {
    if (manter.count(f.arquivo) != 0 || !e_arquivo_de_copia(f.arquivo)) continue;
    const fs::path caminho = fs::path(pasta) / f.arquivo;
    if (caminho.filename() != fs::path(f.arquivo)) continue;  // the name carries no folder part
    if (!es.remover(caminho.string())) continue;
    (void)es.remover(caminho.string() + ".json");
    removidas.push_back(f.arquivo);
  }
  return removidas;
}

}  // namespace zelt
