// Payments and finance: amounts to the cent, the paid flag kept in step, badges, recording, correcting
// and reversing with their refusals and history texts, the legacy paid flag, and the finance view's
// figures (periods across a year boundary, indicators, filters, recent payments).
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import * as F from "../../ui/compartilhado/src/projeto/financas.js";

const HOJE = "2026-03-10";
const meioDia = (dia) => { const d = D(dia); d.setHours(12); return d.getTime(); };
const AGORA = meioDia(HOJE);
const h = (n) => mais(HOJE, n);
definirRelogio(() => AGORA);

const rec = (id, valor, extra = {}) => ({ id, data: HOJE, valor, forma: "PIX", obs: "", em: "2026-03-10T15:00:00.000Z", por: "Estúdio", ...extra });
const projeto = (parcelas, extra = {}) => ({ id: "p1", nomes: "Ana & Leo", pg: { forma: "", total: null, parcelas }, historico: [], ...extra });
const parcela = (valor, recebimentos, extra = {}) => ({ desc: "Entrada", venc: h(5), valor, pago: false, recebimentos, ...extra });

test("amounts to the cent: settled, open by one cent, never drifting", () => {
  const casos = [
    ["400 + 600 of 1000", parcela(1000, [rec("a", 400), rec("b", 600)]), 0, true],
    ["400 + 599.99 of 1000", parcela(1000, [rec("a", 400), rec("b", 599.99)]), 1, false],
    ["three thirds and a cent", parcela(1000, [rec("a", 333.33), rec("b", 333.33), rec("c", 333.33), rec("d", 0.01)]), 0, true],
    ["tenths that float apart", parcela(0.3, [rec("a", 0.1), rec("b", 0.2)]), 0, true],
    ["overpaid", parcela(100, [rec("a", 150)]), -5000, true],
    ["a reversed payment does not count", parcela(100, [rec("a", 100, { estorno: { motivo: "x" } })]), 10000, false],
    ["a non-numeric amount counts 0", parcela(100, [rec("a", "abc"), rec("b", 40)]), 6000, false],
    ["legacy flag paid", { desc: "", venc: h(-3), valor: 250.5, pago: true }, 0, true],
    ["legacy flag unpaid", { desc: "", venc: h(-3), valor: 250.5, pago: false }, 25050, false],
  ];
  for (const [nome, x, saldo, quitada] of casos) {
    assert.equal(F.saldoC(x), saldo, nome);
    assert.equal(!F.aberta(x), quitada, nome);
  }
  const aberta = parcela(1000, [rec("a", 400), rec("b", 599.99)]);
  F.sincronizarParcela(aberta);
  assert.deepEqual(F.situacaoParcela(aberta, HOJE), { txt: "Parcial · falta R$\u00a00", tom: "aviso" }, "a cent shows as zero reais");

  const p = projeto([parcela(1000.1, []), parcela(999.9, [rec("a", 500.05)])]);
  assert.deepEqual([F.totalContratoC(p), F.recebidoProjetoC(p), F.pendenteC(p)], [200000, 50005, 149995]);
  p.pg.total = 0;
  assert.deepEqual([F.totalContratoC(p), F.barraFinanceira(p, HOJE).pct], [0, 0], "a total of 0 is 0, bar 0 %");
});

test("the contract total as shown: none before one is given, and what was paid beyond it instead of a negative pending", () => {
  const pago = (valor) => parcela(valor, [rec("a", valor)]);
  const casos = [
    ["made from a template", { forma: "", total: null, parcelas: [] }, false, "—", 0, 0],
    ["no total, instalments stand for it", { total: null, parcelas: [parcela(1000.1, []), pago(999.9)] }, true, "R$\u00a02.000", 100010, 0],
    ["a total of 0 given", { total: 0, parcelas: [] }, true, "R$\u00a00", 0, 0],
    ["half received", { total: 3000, parcelas: [pago(1500)] }, true, "R$\u00a03.000", 150000, 0],
    ["paid beyond the total", { total: 1000, parcelas: [pago(1500)] }, true, "R$\u00a01.000", 0, 50000],
    ["no payment plan at all", undefined, false, "—", 0, 0],
  ];
  for (const [nome, pg, tem, total, pendenteC, aMaisC] of casos) {
    const p = pg === undefined ? { id: "p" } : projeto([], { pg });
    assert.deepEqual([F.temTotal(p), F.totalTxt(p), F.saldoProjeto(p)], [tem, total, { pendenteC, aMaisC }], nome);
  }
  assert.equal(F.pagoAMaisTxt(50000), "Pago a mais R$\u00a0500");
});

test("the paid flag follows the payments; the badge, first match", () => {
  const x = parcela(100, [rec("a", 40, { data: "2026-03-02" }), rec("b", 60, { data: "2026-02-28" }), rec("c", 5, { data: "2026-03-09", estorno: {} })]);
  F.sincronizarParcela(x);
  assert.deepEqual([x.pago, x.pagoEm], [true, "2026-03-02"], "latest active payment date, compared as text");
  x.recebimentos[0].estorno = { motivo: "x" };
  F.sincronizarParcela(x);
  assert.deepEqual([x.pago, "pagoEm" in x], [false, false]);
  const legado = { valor: 10, pago: true, pagoEm: "2026-01-01" };
  assert.deepEqual(F.sincronizarParcela(structuredClone(legado)), legado, "no list: the stored flags stay");

  const casos = [
    [{ valor: 100, pago: true, pagoEm: "2026-03-02", recebimentos: [rec("a", 100)] }, "Recebida 2 mar", "ok"],
    [{ valor: 100, pago: true }, "Recebida", "ok"],
    [{ valor: 100, venc: h(-1), recebimentos: [rec("a", 30)] }, "Parcial · falta R$\u00a070", "aviso"],
    [{ valor: 100, venc: h(-1), recebimentos: [] }, "Vencida", "erro"],
    [{ valor: 100, venc: HOJE }, "hoje", "aviso"],
    [{ valor: 100, venc: h(1) }, "amanhã", "aviso"],
    [{ valor: 100, venc: h(15) }, "em 15 dias", "aviso"],
    [{ valor: 100, venc: h(16) }, "A receber", ""],
    [{ valor: 100, venc: "" }, "A receber", ""],
  ];
  for (const [x2, txt, tom] of casos) assert.deepEqual(F.situacaoParcela(x2, HOJE), { txt, tom }, JSON.stringify(x2));
});

test("recording a payment: review, refusals, partial and settling texts, the legacy conversion", () => {
  const p = projeto([parcela(1000, undefined)]);
  delete p.pg.parcelas[0].recebimentos;
  const campos = { data: "2026-03-09", valor: "400", forma: "PIX", obs: "  sinal  " };
  const recusas = [
    [{ ...campos, data: "" }, "Informe a data e um valor maior que zero."],
    [{ ...campos, valor: "0" }, "Informe a data e um valor maior que zero."],
    [{ ...campos, valor: "abc" }, "Informe a data e um valor maior que zero."],
    [{ ...campos, valor: "1000,01" }, "O valor passa do saldo da parcela (R$\u00a01.000)."],
  ];
  for (const [c, recusa] of recusas) {
    assert.deepEqual(F.revisarPagamento(p, 0, c), { recusa });
    assert.deepEqual(F.confirmarPagamento(p, 0, c, AGORA), { recusa });
  }
  const rev = F.revisarPagamento(p, 0, campos);
  assert.deepEqual([rev.valorC, rev.limiteC, rev.restaC, rev.parcial], [40000, 100000, 60000, true]);
  assert.deepEqual(F.linhaConfirmacao(rev, false), { inicio: "Confirmar recebimento de R$\u00a0400 em 09/03/2026 (PIX)", resto: ", ficará faltando R$\u00a0600" });
  assert.equal(F.revisarPagamento(p, 0, { ...campos, valor: "1000" }).parcial, false);
  assert.equal(F.revisarPagamento(p, 3, campos), null, "no such instalment");

  const comp = { id: "a".repeat(64), nome: "pix.pdf", tipo: "application/pdf" };
  const r = F.confirmarPagamento(p, 0, campos, AGORA, comp);
  assert.equal(r.txt, "Recebimento confirmado · Entrada · R$\u00a0400 em 09/03/2026 (PIX) · parcial, faltam R$\u00a0600");
  assert.equal(r.aviso, "Financeiro atualizado");
  assert.deepEqual(r.salvar, [r.p]);
  assert.equal(p.pg.parcelas[0].recebimentos, undefined, "the given project is not changed");
  const x = r.p.pg.parcelas[0];
  assert.deepEqual(x.recebimentos, [{ id: "r" + AGORA.toString(36), data: "2026-03-09", valor: 400, forma: "PIX", obs: "sinal",
    comprovante: comp, em: new Date(AGORA).toISOString(), por: "Estúdio" }], "an unpaid legacy instalment gets an empty list first");
  assert.deepEqual([x.pago, "pagoEm" in x], [false, false]);
  assert.deepEqual(r.p.historico.at(-1), { em: new Date(AGORA).toISOString(), txt: r.txt });

  const r2 = F.confirmarPagamento(r.p, 0, { ...campos, valor: "600", forma: "Boleto", data: "2026-03-10" }, AGORA + 1000);
  assert.equal(r2.txt, "Recebimento confirmado · Entrada · R$\u00a0600 em 10/03/2026 (Boleto) · parcela quitada");
  assert.deepEqual([r2.p.pg.parcelas[0].pago, r2.p.pg.parcelas[0].pagoEm], [true, "2026-03-10"]);
  assert.equal("comprovante" in r2.p.pg.parcelas[0].recebimentos[1], false);

  const legado = { desc: "Saldo", venc: "2026-01-05", valor: 50, pago: true };
  F.converterLegado(legado, AGORA);
  assert.deepEqual(legado.recebimentos, [{ id: "legado", data: "2026-01-05", valor: 50, forma: "Outro",
    obs: "Baixa feita antes dos recebimentos (sem detalhes)", em: new Date(AGORA).toISOString(), por: "Estúdio" }]);
  assert.equal(F.converterLegado({ valor: 1, pago: true, pagoEm: "2026-02-01" }, AGORA).recebimentos[0].data, "2026-02-01");
});

test("correcting a payment: up to the balance plus its own amount", () => {
  const p = projeto([parcela(1000, [rec("r1", 300, { data: "2026-03-01", obs: "antes" })])]);
  const campos = { data: "2026-03-05", valor: "1000", forma: "Dinheiro", obs: "", motivo: " valor errado " };
  assert.deepEqual(F.revisarPagamento(p, 0, { ...campos, valor: "1000.01" }, "r1"), { recusa: "O valor passa do saldo da parcela (R$\u00a01.000)." });
  assert.deepEqual(F.revisarPagamento(p, 0, { ...campos, motivo: "  " }, "r1"), { recusa: "Escreva o motivo da correção." });
  assert.equal(F.linhaConfirmacao(F.revisarPagamento(p, 0, { ...campos, valor: "900" }, "r1"), true).inicio,
    "Corrigir para R$\u00a0900 em 05/03/2026 (Dinheiro)");
  const r = F.corrigirRecebimento(p, 0, "r1", campos, AGORA);
  assert.equal(r.txt, "Recebimento corrigido · Entrada · R$\u00a01.000 em 05/03/2026 · valor errado");
  const x = r.p.pg.parcelas[0];
  assert.deepEqual([x.pago, x.pagoEm], [true, "2026-03-05"]);
  const y = x.recebimentos[0];
  assert.deepEqual([y.data, y.valor, y.forma, y.obs], ["2026-03-05", 1000, "Dinheiro", ""]);
  assert.deepEqual(y.correcoes, [{ em: new Date(AGORA).toISOString(), de: { data: "2026-03-01", valor: 300, forma: "PIX", obs: "antes" },
    motivo: "valor errado", por: "Estúdio" }]);
  const comp = { id: "b".repeat(64), nome: "novo.png", tipo: "image/png" };
  const r2 = F.corrigirRecebimento(r.p, 0, "r1", { ...campos, valor: "999.99", motivo: "um centavo" }, AGORA, comp);
  assert.deepEqual([r2.p.pg.parcelas[0].pago, r2.p.pg.parcelas[0].recebimentos[0].correcoes.length], [false, 2], "a correction can reopen");
  assert.deepEqual(r2.p.pg.parcelas[0].recebimentos[0].comprovante, comp);
  assert.equal(F.corrigirRecebimento(p, 0, "nenhum", campos, AGORA), null);
});

test("reversing a payment", () => {
  const p = projeto([parcela(500, [rec("r1", 500)], { pago: true, pagoEm: HOJE })]);
  assert.deepEqual(F.estornarRecebimento(p, 0, "r1", "  ", AGORA), { recusa: "Escreva o motivo do estorno." });
  const r = F.estornarRecebimento(p, 0, "r1", " devolvido ", AGORA);
  assert.equal(r.txt, "Recebimento estornado · Entrada · R$\u00a0500 · devolvido");
  assert.equal(r.aviso, "Estorno registrado");
  const x = r.p.pg.parcelas[0];
  assert.deepEqual([x.pago, "pagoEm" in x, x.recebimentos.length], [false, false, 1]);
  assert.deepEqual(x.recebimentos[0].estorno, { em: new Date(AGORA).toISOString(), motivo: "devolvido", por: "Estúdio" });
  assert.equal(F.estornarRecebimento(r.p, 0, "r1", "de novo", AGORA), null, "never reversed twice");
  assert.equal(F.corrigirRecebimento(r.p, 0, "r1", { data: HOJE, valor: "1", motivo: "x" }, AGORA), null, "nor edited");
  assert.equal(F.sublinhaParcela(x), "1 lançamento · ver");
  assert.deepEqual([F.sublinhaParcela({ pago: true }), F.sublinhaParcela({ pago: false })], ["baixa anterior (sem detalhes)", "sem recebimentos"]);
});

test("proofs: PDF by type or name, 25 MB limit", () => {
  const casos = [["application/pdf", "x", true], ["", "Recibo.PDF", true], ["image/png", "a.png", false], ["", "", false]];
  for (const [tipo, nome, pdf] of casos) assert.equal(F.ehPdf(tipo, nome), pdf, `${tipo} ${nome}`);
  assert.equal(F.comprovanteGrandeDemais(25 * 1024 * 1024), false);
  assert.equal(F.comprovanteGrandeDemais(26 * 1024 * 1024), true);
});

test("the finance tab's bar", () => {
  const casos = [
    [[parcela(100, [rec("a", 100)])], 100, "ok", " · quitado"],
    [[parcela(100, [], { venc: h(-1) }), parcela(100, [], { venc: h(3) })], 0, "erro", " · há parcela vencida"],
    [[parcela(100, [rec("a", 50)], { venc: h(7) })], 50, "aviso", " · parcela vence em até 7 dias"],
    [[parcela(100, [], { venc: h(8) })], 0, "", ""],
  ];
  for (const [parcelas, pct, tom, sufixo] of casos) assert.deepEqual(F.barraFinanceira(projeto(parcelas), HOJE), { pct, tom, sufixo });
});

test("the finance view across a year boundary, legacy payments in their month", () => {
  const hoje = "2027-03-15";
  const casais = [
    projeto([
      parcela(1000, [rec("a", 400, { data: "2026-04-02", em: "2026-04-02T10:00:00.000Z" }), rec("b", 100, { data: "2027-01-20", em: "2027-01-20T10:00:00.000Z" })], { venc: "2027-02-01" }),
      { desc: "Legada", venc: "2026-02-10", valor: 300, pago: true, pagoEm: "2026-12-24" },
      { desc: "Legada sem data", venc: "2026-05-10", valor: 200, pago: true },
      parcela(250, [], { venc: "2027-03-20" }),
      parcela(80, [], { venc: "2027-04-30" }),
    ], { id: "a" }),
    projeto([parcela(50, [rec("c", 50, { data: "2027-03-01", em: "2027-03-01T09:00:00.000Z" })], { venc: "2025-11-01" }),
      parcela(70, [rec("d", 20, { data: "2027-03-02", em: "2027-03-02T09:00:00.000Z", estorno: { motivo: "x" } })], { venc: "2028-01-01" })],
    { id: "b", nomes: "Bia" }),
  ];
  const meses = F.mesesDoPeriodo("12m", hoje);
  assert.deepEqual([meses[0].chave, meses[9].chave, meses[11].chave], ["2026-04", "2027-01", "2027-03"]);
  assert.deepEqual(F.mesesDoPeriodo(2026, hoje).map((m) => m.chave).slice(0, 2), ["2026-01", "2026-02"]);
  assert.deepEqual([F.periodoDe(undefined, hoje), F.periodoDe("12m", hoje), F.periodoDe("2025", hoje)], [2027, "12m", 2025]);
  assert.deepEqual(F.anosOferecidos(casais, hoje), [2028, 2027, 2026, 2025]);

  assert.equal(F.recebidoNoPeriodoC(casais, "12m", hoje), 40000 + 10000 + 30000 + 20000 + 5000);
  assert.equal(F.recebidoNoPeriodoC(casais, 2026, hoje), 40000 + 30000 + 20000, "the legacy ones by pagoEm, else their due date");

  const g = F.grafico(casais, "12m", hoje);
  const col = (chave) => g.find((c) => c.chave === chave);
  assert.deepEqual(g.map((c) => c.rotulo), ["abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez", "jan 27", "fev", "mar"]);
  assert.deepEqual([col("2026-12").recebidoC, col("2026-05").recebidoC, col("2027-02").vencidoC, col("2027-03").aReceberC, col("2027-03").recebidoC],
    [30000, 20000, 50000, 25000, 5000]);
  assert.equal(col("2026-04").alturas.recebido, 80, "heights against the largest month (February, R$ 500)");
  assert.equal(col("2027-03").atual, true);
  assert.equal(col("2027-02").titulo, "fevereiro 2027 — recebido R$\u00a00 · vencido R$\u00a0500");
  assert.equal(col("2027-03").titulo, "março 2027 — recebido R$\u00a050 · a receber R$\u00a0250");
  assert.equal(F.grafico(casais, 2026, hoje)[0].rotulo, "jan", "a calendar year carries no year in its labels");

  const ind = F.indicadores(casais, hoje);
  assert.deepEqual(ind, { recebidoMesC: 5000, previsto: { valorC: 25000, n: 1 }, aReceber: { valorC: 50000 + 25000 + 8000 + 7000, n: 4 },
    vencido: { valorC: 50000, n: 1 } });
  const f = F.filtrosAbertas(F.parcelasAbertas(casais), hoje);
  assert.deepEqual(f.todas.map((a) => a.x.venc), ["2027-02-01", "2027-03-20", "2027-04-30", "2028-01-01"]);
  assert.deepEqual([f.vencidas.length, f.proximos.length], [1, 1]);

  assert.deepEqual(F.recentes(casais).map((a) => a.r.id), ["c", "b", "a"], "newest first, reversed ones left out");
  const muitos = projeto(Array.from({ length: 8 }, (_, i) => parcela(10, [rec("r" + i, 10, { em: `2027-01-0${i + 1}T00:00:00.000Z` })])));
  assert.deepEqual(F.recentes([muitos]).map((a) => a.r.id), ["r7", "r6", "r5", "r4", "r3", "r2"]);
});
