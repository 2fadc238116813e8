// Dates, money and text utilities of the main interface. Run with TZ pinned to a zone with daylight
// saving (America/Sao_Paulo moved its clocks at midnight until 2019, the hardest case for local dates).
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, dataBR, dataCurta, dif, difDias, hojeD, hojeISO, hora, horasTxt, instanteLocal, iso, mais, relativo } from "../../ui/compartilhado/src/nucleo/datas.js";
import { brl, centavos, quitado } from "../../ui/compartilhado/src/nucleo/dinheiro.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";

// Noon local time of a date, so that "today" is unambiguous.
const meioDia = (s) => { const d = D(s); d.setHours(12); return d.getTime(); };
const comHoje = (s, fn) => { definirRelogio(() => meioDia(s)); try { fn(); } finally { definirRelogio(null); } };

test("the zone really has daylight saving", () => {
  assert.notEqual(new Date(2018, 0, 15).getTimezoneOffset(), new Date(2018, 6, 15).getTimezoneOffset(),
    "run with TZ=America/Sao_Paulo");
});

test("local dates across clock changes", () => {
  // 2018-11-04: clocks went from 00:00 to 01:00; 2019-02-17: from 00:00 back to 23:00 of the 16th.
  const casos = [
    ["2018-11-03", 1, "2018-11-04"],
    ["2018-11-04", 1, "2018-11-05"],
    ["2018-11-01", 10, "2018-11-11"],
    ["2019-02-16", 1, "2019-02-17"],
    ["2019-02-17", -1, "2019-02-16"],
    ["2019-02-10", 14, "2019-02-24"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2026-01-01", 100, "2026-04-11"],
  ];
  for (const [de, n, para] of casos) assert.equal(mais(de, n), para, `${de} + ${n}`);
  assert.equal(iso(D("2018-11-04")), "2018-11-04");
  assert.equal(difDias("2018-11-03", "2018-11-05"), 2);
  assert.equal(difDias("2019-02-16", "2019-02-18"), 2);
  assert.equal(difDias("2018-10-01", "2019-03-01"), 151);
  assert.equal(difDias("2026-04-11", "2026-01-01"), -100);
});

test("readable and unreadable dates", () => {
  assert.ok(isNaN(D("")));
  assert.ok(isNaN(D("2026-02-31")));
  assert.ok(isNaN(D("31/01/2026")));
  assert.equal(iso(D("2026-03-05T22:10:00.000Z")), "2026-03-05", "only the first ten characters count");
  assert.equal(mais("", 3), "");
  assert.ok(Number.isNaN(difDias("x", "2026-01-01")));
});

test("today, relative days and short dates", () => {
  comHoje("2018-11-04", () => {
    assert.equal(hojeISO(), "2018-11-04");
    assert.equal(dif("2018-11-05"), 1);
    assert.equal(dif("2018-11-03"), -1);
  });
  comHoje("2026-03-10", () => {
    const casos = [["2026-03-10", "hoje"], ["2026-03-11", "amanhã"], ["2026-03-09", "ontem"],
      ["2026-03-15", "em 5 dias"], ["2026-02-28", "há 10 dias"]];
    for (const [s, txt] of casos) assert.equal(relativo(s), txt, s);
    assert.equal(dataCurta("2026-01-07"), "7 jan");
    assert.equal(dataCurta("2025-12-24"), "24 dez 2025");
    assert.equal(dataCurta(""), "—");
  });
});

test("day/month/year and durations", () => {
  assert.equal(dataBR("2026-03-05"), "05/03/2026");
  assert.equal(dataBR("2026-03-05T10:00:00.000Z"), "05/03/2026");
  assert.equal(dataBR(""), "—");
  assert.equal(dataBR(null), "—");
  const duracoes = [[0, "0 min"], [59, "0 min"], [60, "1 min"], [3599, "59 min"], [3600, "1h00"],
    [7500, "2h05"], [7499.6, "2h05"], [36000, "10h00"], [-5, "0 min"], ["x", "0 min"]];
  for (const [s, txt] of duracoes) assert.equal(horasTxt(s), txt, String(s));
  const t = new Date(2026, 2, 5, 9, 7).toISOString();
  assert.equal(hora(t), "09:07");
  assert.equal(hora("nada"), "");
});

test("times typed as 24-hour text", () => {
  const as = (hh, mm) => { const d = D("2026-03-10"); d.setHours(hh, mm); return d.getTime(); };
  const casos = [["09:00", as(9, 0)], ["9:00", as(9, 0)], ["0930", as(9, 30)], ["9h30", as(9, 30)], [" 23:59 ", as(23, 59)], ["00:00", as(0, 0)]];
  for (const [t, ms] of casos) assert.equal(instanteLocal("2026-03-10", t), ms, t);
  for (const t of ["24:00", "9:60", "9", "", "abc", "9:00 PM", "09:00:00", null]) assert.ok(Number.isNaN(instanteLocal("2026-03-10", t)), String(t));
  assert.ok(Number.isNaN(instanteLocal("2026-02-31", "09:00")));
});

test("reais with a non-breaking space, no cents", () => {
  const casos = [[0, "R$\u00a00"], [1234, "R$\u00a01.234"], [1234567.5, "R$\u00a01.234.568"], [999.49, "R$\u00a0999"],
    [-2500, "-R$\u00a02.500"], [-0.2, "R$\u00a00"], ["abc", "R$\u00a00"], [null, "R$\u00a00"], [undefined, "R$\u00a00"],
    ["1500", "R$\u00a01.500"]];
  for (const [v, txt] of casos) assert.equal(brl(v), txt, String(v));
});

test("amounts to the cent and the settled tolerance", () => {
  assert.equal(centavos(0.1 + 0.2), 0.3);
  assert.equal(centavos(1.005), 1.01);
  assert.equal(centavos(-1.005), -1.01);
  assert.equal(centavos("x"), 0);
  assert.equal(quitado(0.004), true);
  assert.equal(quitado(100 - 99.996), true);
  assert.equal(quitado(0.01), false);
  assert.equal(quitado(-3), true);
});

test("today follows the clock across midnights, clock changes and a clock set back", () => {
  const hora = 3600000;
  // In order: each instant's today and its distance to 2019-02-17.
  const passos = [
    [new Date(2026, 2, 10, 23, 59, 59, 999).getTime(), "2026-03-10", -2578],
    [new Date(2026, 2, 11).getTime(), "2026-03-11", -2579],
    [new Date(2026, 2, 10, 12).getTime(), "2026-03-10", -2578],
    // 2018-11-04 began at 01:00: the instant after 23:59:59.999 is already that day.
    [new Date(2018, 10, 3, 23, 59, 59, 999).getTime(), "2018-11-03", 106],
    [new Date(2018, 10, 3, 23, 59, 59, 999).getTime() + 1, "2018-11-04", 105],
    [new Date(2018, 10, 5, 0, 30).getTime(), "2018-11-05", 104],
    // 2019-02-16 had 25 hours: 23:30 came twice before the 17th began.
    [new Date(2019, 1, 16, 23, 30).getTime(), "2019-02-16", 1],
    [new Date(2019, 1, 16, 23, 30).getTime() + hora, "2019-02-16", 1],
    [new Date(2019, 1, 16, 23, 30).getTime() + 2 * hora, "2019-02-17", 0],
  ];
  for (const [t, dia, ate] of passos) {
    definirRelogio(() => t);
    try {
      assert.equal(hojeISO(), dia, new Date(t).toString());
      assert.equal(iso(hojeD()), dia);
      assert.equal(dif("2019-02-17"), ate, new Date(t).toString());
    } finally {
      definirRelogio(null);
    }
  }
});
