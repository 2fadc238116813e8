// The payment terms reader: cash, a single instalment, down payments (percentage, amount, in
// instalments), monthly instalments and balances, their due dates, and what it refuses to guess.
import { test } from "node:test";
import assert from "node:assert/strict";
import { lerPagamento } from "../../ui/importacao/src/leitura/pagamento.js";

const p = (desc, venc, valor) => ({ desc, venc, valor, pago: false });
const EVENTO = "2027-03-20";
const ASSINA = "2026-06-23";
const DIA = "O contrato não diz o dia das parcelas mensais; usei o dia da assinatura.";
const SEM_DATAS = "Não consegui montar as datas das parcelas mensais.";
const R = (s) => s.replace(/R\$ /g, "R$\u00a0");
const semana = (oQue) => `O contrato diz que ${oQue} vence na semana do evento; usei 5 dias antes. Confira o vencimento.`;

function conferir(casos) {
  for (const [nome, clausula, total, data, assinatura, esperado] of casos) {
    const r = lerPagamento(clausula, total, data, assinatura);
    assert.deepEqual(r, { avisos: [], ...esperado, forma: R(esperado.forma) }, nome);
  }
}

test("cash and single instalment: one instalment, the total", () => {
  conferir([
    ["cash with PIX: no PIX note", "2.2 - O valor será pago à vista via PIX.", 5000, EVENTO, ASSINA,
      { parcelas: [p("À vista", ASSINA, 5000)], forma: "À vista na assinatura" }],
    ["cash in notes, no signing date", "pagamento a vista em espécie", 5000, EVENTO, "",
      { parcelas: [p("À vista", "", 5000)], forma: "À vista em espécie" }],
    ["single instalment N days before", "em uma única parcela, quinze dias antes do evento", 5000, EVENTO, ASSINA,
      { parcelas: [p("Valor total", "2027-03-05", 5000)], forma: "Parcela única 15 dias antes" }],
    ["single instalment in the event's week", "em única parcela na semana do evento", 5000, EVENTO, ASSINA,
      { parcelas: [p("Valor total", "2027-03-15", 5000)], forma: "Parcela única", avisos: [semana("o pagamento")] }],
    ["single instalment, no dates at all", "em única parcela", 5000, "", "",
      { parcelas: [p("Valor total", "", 5000)], forma: "Parcela única" }],
  ]);
  for (const clausula of ["à vista", "em única parcela"]) {
    const r = lerPagamento(clausula, 0, EVENTO, ASSINA);
    assert.equal(r.parcelas.length, 1);
    assert.ok(Number.isNaN(r.parcelas[0].valor), `${clausula}: no total gives a missing amount, not 0`);
  }
  const naoEhAVista = lerPagamento("à vista ou em 2 parcelas de R$ 100,00", 200, EVENTO, ASSINA);
  assert.deepEqual(naoEhAVista.parcelas.map((x) => x.desc), ["Parcela 1/2", "Parcela 2/2"]);
  for (const clausula of ["em parcela única", "pagamento único", "em uma só parcela", "em 1 (uma) parcela"]) {
    assert.deepEqual(lerPagamento(clausula, 5000, EVENTO, ASSINA).parcelas, [p("Valor total", EVENTO, 5000)], clausula);
  }
});

test("down payment and balance", () => {
  conferir([
    ["percentage, then the rest N days before", "O valor: 50% na assinatura e o restante 30 dias antes do evento", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 50%", ASSINA, 5000), p("Saldo", "2027-02-18", 5000)], forma: "50% entrada + saldo 30 dias antes" }],
    ["amount on signing: its percentage when a multiple of 5", "R$ 3.000,00 na assinatura; o restante até o evento", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3000), p("Saldo", EVENTO, 7000)], forma: "30% entrada + saldo antes do evento" }],
    ["amount on signing: no percentage otherwise", "R$ 3.333,00 no ato da assinatura; saldo na semana do evento, via PIX", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada", ASSINA, 3333), p("Saldo", "2027-03-15", 6667)], forma: "Entrada + saldo na semana do evento · PIX",
        avisos: [semana("o saldo")] }],
    ["amount after the signing word", "na assinatura, no valor de R$ 2.500,00, e o saldo de R$ 7.500,00 trinta (30) dias antes",
      10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 25%", ASSINA, 2500), p("Saldo", "2027-02-18", 7500)], forma: "25% entrada + saldo 30 dias antes" }],
    ["amount after the word entrada, the stated percentage wins", "30% de entrada de R$ 3.750,00; o restante em 01/03/2027", 12500, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3750), p("Saldo", "2027-03-01", 8750)], forma: "30% entrada + saldo antes do evento" }],
    ["percentage of the balance", "50% de entrada e 50% restante 15 dias antes do evento", 8000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 50%", ASSINA, 4000), p("Saldo 50%", "2027-03-05", 4000)], forma: "50% entrada + saldo 15 dias antes" }],
    ["balance named with its amount, no down payment", "o saldo de R$ 4.000,00 será pago até o evento", 4000, EVENTO, ASSINA,
      { parcelas: [p("Saldo", EVENTO, 4000)], forma: "Entrada + saldo antes do evento" }],
    ["an amount before the words of the signing is the down payment's, not the balance's", "R$ 3.000,00 na assinatura e o restante até o evento",
      10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3000), p("Saldo", EVENTO, 7000)], forma: "30% entrada + saldo antes do evento" }],
    ["a percentage without a total: nothing", "10% de entrada e o restante depois", 0, EVENTO, ASSINA,
      { parcelas: [], forma: "" }],
    ["nothing that reads as a payment", "O pagamento será combinado entre as partes", 10000, EVENTO, ASSINA,
      { parcelas: [], forma: "" }],
  ]);
});

test("a percentage down payment and the rest in instalments: the down payment is what they leave of the total", () => {
  const mensal = (n, valor, vencs) => vencs.map((venc, k) => p(`Parcela ${k + 1}/${n}`, venc, valor));
  conferir([
    ["the instalments' amount is not the down payment's", "30% de entrada e o restante em 2 parcelas de R$ 3.500,00 todo dia 1",
      10000, EVENTO, ASSINA, { parcelas: [p("Entrada 30%", ASSINA, 3000), ...mensal(2, 3500, ["2026-07-01", "2026-08-01"])],
        forma: "30% entrada + 2x de R$ 3.500 (dia 1)" }],
    ["entrada de N% … o restante em N parcelas mensais", "Entrada de 30% na assinatura e o restante em 4 parcelas mensais de " +
      "R$ 1.750,00 todo dia 10", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3000), ...mensal(4, 1750, ["2026-07-10", "2026-08-10", "2026-09-10", "2026-10-10"])],
        forma: "30% entrada + 4x de R$ 1.750 (dia 10)" }],
    ["the total less the instalments differs from the percentage: it is taken, and the aviso says so",
      "entrada de 30% e o restante em 2 parcelas de R$ 4.000,00 todo dia 5", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 2000), ...mensal(2, 4000, ["2026-07-05", "2026-08-05"])],
        forma: "30% entrada + 2x de R$ 4.000 (dia 5)",
        avisos: [R("A entrada de 30% seria R$ 3.000,00, mas o total menos as parcelas dá R$ 2.000,00; usei R$ 2.000,00. Confira.")] }],
    ["instalments above the total: the percentage stays, the reader's sum check tells", "entrada de 30% e o restante em 2 " +
      "parcelas de R$ 6.000,00 todo dia 5", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3000), ...mensal(2, 6000, ["2026-07-05", "2026-08-05"])], forma: "30% entrada + 2x de R$ 6.000 (dia 5)" }],
    ["saldo em 12x: twelve monthly instalments", "R$ 3.000,00 na assinatura e saldo em 12x de R$ 1.000,00 todo dia 20", 15000, "2027-12-20", ASSINA,
      { parcelas: [p("Entrada 20%", ASSINA, 3000), ...mensal(12, 1000, ["2026-07-20", "2026-08-20", "2026-09-20", "2026-10-20",
        "2026-11-20", "2026-12-20", "2027-01-20", "2027-02-20", "2027-03-20", "2027-04-20", "2027-05-20", "2027-06-20"])],
        forma: "20% entrada + 12x de R$ 1.000 (dia 20)" }],
  ]);
});

test("balance due date: a written date only when it is plausible", () => {
  const clausula = (data) => `50% na assinatura e o saldo em ${data}, 30 dias antes do evento`;
  const casos = [
    ["15 days from the described date: the described one", clausula("05/03/2027"), EVENTO, ASSINA, "2027-02-18"],
    ["7 days from it: the written one", clausula("25/02/2027"), EVENTO, ASSINA, "2027-02-25"],
    ["after the event: the described one", clausula("25/03/2027"), EVENTO, ASSINA, "2027-02-18"],
    ["before the signing, nothing described: still the written one", "50% na assinatura e o saldo em 1/6/2026", EVENTO, ASSINA, "2026-06-01"],
    ["no event date: the written one", clausula("05/03/2027"), "", ASSINA, "2027-03-05"],
    ["nothing written or described: the event date", "50% na assinatura e o saldo depois", EVENTO, ASSINA, EVENTO],
    ["no dates at all", "50% na assinatura e o saldo depois", "", "", ""],
  ];
  for (const [nome, c, data, assinatura, venc] of casos) {
    const r = lerPagamento(c, 10000, data, assinatura);
    assert.equal(r.parcelas[1].venc, venc, nome);
  }
});

test("down payment in several instalments", () => {
  conferir([
    ["first on signing, then the dates in order; the balance after", "A entrada será paga em 3 (três) parcelas de R$ 1.000,00, " +
      "a primeira no ato, a segunda em 10 de julho de 2026 e a terceira em 10 de agosto de 2026. O restante de R$ 7.000,00 " +
      "dez dias antes do evento.", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 1/3", ASSINA, 1000), p("Entrada 2/3", "2026-07-10", 1000), p("Entrada 3/3", "2026-08-10", 1000),
        p("Saldo", "2027-03-10", 7000)], forma: "Entrada em 3x + saldo 10 dias antes" }],
    ["dates taken in order, a missing one left empty", "A entrada será paga em 3 parcelas de R$ 500,00 em 1 de julho de 2026 " +
      "e 1 de agosto de 2026", 1500, EVENTO, ASSINA,
      { parcelas: [p("Entrada 1/3", "2026-07-01", 500), p("Entrada 2/3", "2026-08-01", 500), p("Entrada 3/3", "", 500)],
        forma: "Entrada em 3x" }],
    ["a balance amount equal to an entry instalment is not a balance amount", "A entrada será paga em 2 parcelas de " +
      "R$ 1.000,00 e o saldo na semana do evento", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 1/2", "", 1000), p("Entrada 2/2", "", 1000), p("Saldo", "2027-03-15", 8000)],
        forma: "Entrada em 2x + saldo na semana do evento", avisos: [semana("o saldo")] }],
  ]);
});

test("monthly instalments: start, day, last instalment and the month's last day", () => {
  const nove = ["2026-07-23", "2026-08-23", "2026-09-23", "2026-10-23", "2026-11-23", "2026-12-23", "2027-01-23",
    "2027-02-23", "2027-03-23", "2027-04-23"];
  conferir([
    ["no day: the signing day, from the next month", "2.2 - O valor será pago em 10 parcelas de R$ 900,00", 9000, EVENTO, ASSINA,
      { parcelas: nove.map((venc, i) => p(`Parcela ${i + 1}/10`, venc, 900)), forma: "10x de R$ 900", avisos: [DIA] }],
    ["day 31 across a leap February", "3 parcelas de R$ 100,00 todo dia 31", 300, EVENTO, "2027-12-15",
      { parcelas: [p("Parcela 1/3", "2028-01-31", 100), p("Parcela 2/3", "2028-02-29", 100), p("Parcela 3/3", "2028-03-31", 100)],
        forma: "3x de R$ 100 (dia 31)" }],
    ["a first date gives year, month and day", "2 parcelas de R$ 50,00, a primeira em 31 de janeiro de 2027", 100, EVENTO, ASSINA,
      { parcelas: [p("Parcela 1/2", "2027-01-31", 50), p("Parcela 2/2", "2027-02-28", 50)], forma: "2x de R$ 50 (dia 31)" }],
    ["no amount: the balance divided, the cents on the last", "em 3 prestações mensais todo dia 5", 1000, EVENTO, ASSINA,
      { parcelas: [p("Parcela 1/3", "2026-07-05", 333.33), p("Parcela 2/3", "2026-08-05", 333.33), p("Parcela 3/3", "2026-09-05", 333.34)],
        forma: "3x de R$ 333,33 (dia 5)" }],
    ["the last instalment's own amount", "3 parcelas de R$ 1.000,00 no dia 10, sendo a última parcela de R$ 1.500,00", 3500, EVENTO, ASSINA,
      { parcelas: [p("Parcela 1/3", "2026-07-10", 1000), p("Parcela 2/3", "2026-08-10", 1000), p("Parcela 3/3", "2026-09-10", 1500)],
        forma: "3x de R$ 1.000 (dia 10)" }],
    ["month list without a year, after the signing month", "4 parcelas de R$ 250,00 nos meses de julho a outubro", 1000, EVENTO, ASSINA,
      { parcelas: ["2026-07-23", "2026-08-23", "2026-09-23", "2026-10-23"].map((venc, i) => p(`Parcela ${i + 1}/4`, venc, 250)),
        forma: "4x de R$ 250", avisos: [DIA] }],
    ["month list without a year, before the signing month", "2 parcelas de R$ 500,00 nos meses de março e abril", 1000, EVENTO, ASSINA,
      { parcelas: [p("Parcela 1/2", "2027-03-23", 500), p("Parcela 2/2", "2027-04-23", 500)], forma: "2x de R$ 500", avisos: [DIA] }],
    ["month list in parentheses with its year", "2 parcelas de R$ 500,00 (agosto de 2026 e setembro) todo dia 8", 1000, EVENTO, "",
      { parcelas: [p("Parcela 1/2", "2026-08-08", 500), p("Parcela 2/2", "2026-09-08", 500)], forma: "2x de R$ 500 (dia 8)" }],
    ["after a down payment", "30% de entrada; o restante em 7 parcelas de R$ 1.000,00 todo dia 15, por PIX", 10000, EVENTO, ASSINA,
      { parcelas: [p("Entrada 30%", ASSINA, 3000), ...["2026-07-15", "2026-08-15", "2026-09-15", "2026-10-15", "2026-11-15",
        "2026-12-15", "2027-01-15"].map((venc, i) => p(`Parcela ${i + 1}/7`, venc, 1000))],
      forma: "30% entrada + 7x de R$ 1.000 (dia 15) · PIX" }],
  ]);
});

test("monthly instalments: what is not read", () => {
  // The clause speaks of the due day in words the reader does not count: it could not read it.
  const NAO_LI_DIA = "Não consegui ler o dia das parcelas mensais; usei o dia da assinatura.";
  const casos = [
    ["a day followed by a full date is not the monthly day", "3 parcelas de R$ 100,00, vencendo no dia 5 de abril de 2027", "2026-07-23", NAO_LI_DIA],
    ["nor when the month's name has a cedilla", "3 parcelas de R$ 100,00, vencendo no dia 5 de março de 2027", "2026-07-23", NAO_LI_DIA],
    ["the fifth business day", "3 parcelas de R$ 100,00 no quinto dia útil de cada mês", "2026-07-23", NAO_LI_DIA],
    ["no word of a day", "3 parcelas mensais de R$ 100,00", "2026-07-23", DIA],
  ];
  for (const [nome, clausula, primeiro, aviso] of casos) {
    const r = lerPagamento(clausula, 300, EVENTO, ASSINA);
    assert.equal(r.parcelas[0].venc, primeiro, nome);
    assert.deepEqual(r.avisos.filter((a) => /dia das parcelas/.test(a)), [aviso], nome);
  }
  const semDatas = [
    ["no signing date, no month", "10 parcelas de R$ 900,00", 9000, ""],
    ["no amount and no total", "10 parcelas mensais", 0, ASSINA],
    ["a month list without a month name", "10 parcelas de R$ 900,00 nos meses de vigência", 9000, ASSINA],
    ["an absurd count", "150 parcelas de R$ 10,00", 1500, ASSINA],
    ["a count of zero", "0 parcelas de R$ 10,00", 1500, ASSINA],
  ];
  for (const [nome, clausula, total, assinatura] of semDatas) {
    assert.deepEqual(lerPagamento(clausula, total, EVENTO, assinatura), { parcelas: [], forma: "", avisos: [SEM_DATAS] }, nome);
  }
});
