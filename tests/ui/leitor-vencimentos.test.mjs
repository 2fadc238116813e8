// Payment clauses as studios write them: a time before the event in days, weeks, months, hours or
// business days; a payment on a date of its own beside monthly instalments; the first instalment's
// date or month; counts of instalments in every spelling; a count that only announces the payments
// dated after it. What the reader counts exactly needs no aviso; what it chose or could not count
// carries one, and is never dated silently on the event.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import { lerPagamento } from "../../ui/importacao/src/leitura/pagamento.js";

const EV = "2027-09-18"; // a Saturday
const AS = "2027-02-10";
const p = (desc, venc, valor) => ({ desc, venc, valor, pago: false });
const mensais = (n, valor, vencs) => vencs.map((venc, k) => p(`Parcela ${k + 1}/${n}`, venc, valor));
const R = (s) => s.replace(/R\$ /g, "R$\u00a0");

const DIA = "O contrato não diz o dia das parcelas mensais; usei o dia da assinatura.";
const VAGO = (oQue) => `O contrato diz que ${oQue} vence antes do evento, sem um prazo que eu consiga contar; usei a data do evento. Confira o vencimento.`;
const UTEIS = (oQue, n, quando, dias, data) =>
  `O contrato diz que ${oQue} vence ${n} dias úteis ${quando}; contei ${dias} dias corridos, sem fins de semana e feriados nacionais (${data}). Confira o vencimento.`;
const ENTREGA = (oQue) => `O contrato diz que ${oQue} vence na entrega do material, sem dizer o dia; usei a data do evento. Confira o vencimento.`;
const OUTRA = (oQue) => `O contrato diz que ${oQue} vence antes de outra data que não a do evento; usei a data do evento. Confira o vencimento.`;
const SEM_ORIGEM = (oQue, prazo, data) =>
  `O contrato diz que ${oQue} vence em ${prazo}, sem dizer contados de quando; contei da assinatura (${data}). Confira o vencimento.`;

// [clause, instalments, avisos]; total 10.000, the event and the signing above unless the row says.
function conferir(casos) {
  for (const [clausula, parcelas, avisos = [], evento = EV] of casos) {
    const r = lerPagamento(clausula, 10000, evento, AS);
    assert.deepEqual(r.parcelas, parcelas, clausula);
    assert.deepEqual(r.avisos, avisos.map(R), clausula);
  }
}

test("a time before the event in weeks, fortnights, months, hours or days is counted from the event", () => {
  const saldo = (venc, desc = "Saldo") => [p("Entrada 50%", AS, 5000), p(desc, venc, 5000)];
  conferir([
    ["50% na assinatura e o saldo uma semana antes do evento.", saldo("2027-09-11")],
    ["50% na assinatura e o saldo até 1 semana antes da data do evento.", saldo("2027-09-11")],
    ["50% no ato da contratação e 50% até duas semanas antes da cerimônia.", saldo("2027-09-04", "Saldo 50%")],
    ["50% na assinatura e o saldo uma quinzena antes do evento.", saldo("2027-09-03")],
    ["50% na assinatura e o saldo 1 (um) mês antes do evento.", saldo("2027-08-18")],
    ["50% na assinatura e o saldo 2 meses antes da data do casamento.", saldo("2027-07-18")],
    ["50% na assinatura e o saldo vinte e cinco dias antes do casamento.", saldo("2027-08-24")],
    ["50% na assinatura e o saldo com antecedência mínima de 15 dias do evento.", saldo("2027-09-03")],
    ["50% na assinatura e o saldo com 20 dias de antecedência.", saldo("2027-08-29")],
    ["50% na assinatura e o saldo nos 10 dias que antecedem o evento.", saldo("2027-09-08")],
    ["50% na assinatura e o saldo até a véspera do evento.", saldo("2027-09-17")],
    ["50% na assinatura e o saldo no dia anterior ao casamento.", saldo("2027-09-17")],
    // Whole days of hours fall on a date whatever the ceremony's time; other hours are rounded to
    // the day that keeps the payment in time, and say so.
    ["50% na assinatura e o saldo até 48 horas antes do evento.", saldo("2027-09-16")],
    ["50% na assinatura e o restante 24 horas antes do evento.", saldo("2027-09-17")],
    ["50% na assinatura e o restante até 72h antes do evento.", saldo("2027-09-15")],
    ["50% na assinatura e o saldo até 36 horas antes do evento.", saldo("2027-09-16"),
      ["O contrato diz que o saldo vence 36 horas antes do evento; usei 16/09/2027. Confira o vencimento."]],
    // Business days are counted back over weekends and national holidays (7 September 2027 is a Tuesday).
    ["50% na assinatura e o saldo em até 5 dias úteis antes do evento.", saldo("2027-09-13"), [UTEIS("o saldo", 5, "antes do evento", 5, "13/09/2027")]],
    ["50% na assinatura e o restante até 3 (três) dias úteis antes do evento.", saldo("2027-09-02"),
      [UTEIS("o saldo", 3, "antes do evento", 6, "02/09/2027")], "2027-09-08"],
    ["50% na assinatura e o saldo até 10 dias úteis após o evento.", saldo("2027-10-01", "Saldo após o evento"),
      [UTEIS("o saldo", 10, "após o evento", 13, "01/10/2027")]],
    ["50% na assinatura e o saldo um mês após o evento.", saldo("2027-10-18", "Saldo após o evento")],
    ["50% na assinatura e o saldo uma semana após a assinatura.", saldo("2027-02-17")],
    ["50% de entrada e 50% 30 dias da assinatura.", saldo("2027-03-12", "Parcela 50%")],
    // Every payment of the clause, not only the balance.
    ["40% na assinatura, 30% em 10/04/2027 e 30% uma semana antes do evento.",
      [p("Entrada 40%", AS, 4000), p("Parcela 30%", "2027-04-10", 3000), p("Saldo 30%", "2027-09-11", 3000)]],
    ["30% na reserva da data, 40% três meses antes do evento e 30% um mês antes do evento.",
      [p("Entrada 30%", AS, 3000), p("Parcela 40%", "2027-06-18", 4000), p("Saldo 30%", "2027-08-18", 3000)]],
    ["R$ 3.000,00 na assinatura do contrato e R$ 7.000,00 uma semana antes do casamento.",
      [p("Entrada 30%", AS, 3000), p("Saldo", "2027-09-11", 7000)]],
    ["O valor em uma única parcela até 2 semanas antes do evento.", [p("Valor total", "2027-09-04", 10000)]],
  ]);
  assert.equal(lerPagamento("50% na assinatura e o saldo uma semana antes do evento", 10000, EV, AS).forma, "50% entrada + saldo 1 semana antes");
  assert.equal(lerPagamento("50% na assinatura e o saldo na véspera", 10000, EV, AS).forma, "50% entrada + saldo na véspera");
});

test("a time before the event the reader cannot count carries an aviso, never a silent event date", () => {
  const saldo = [p("Entrada 50%", AS, 5000), p("Saldo", EV, 5000)];
  conferir([
    ["50% na assinatura e o saldo alguns dias antes do evento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo poucos dias antes do casamento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo na semana anterior ao evento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo com antecedência ao evento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo dias antes do evento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo 3 fins de semana antes do evento.", saldo, [VAGO("o saldo")]],
    ["50% na assinatura e o saldo 500 dias úteis antes do evento.", saldo, [VAGO("o saldo")]],
    ["40% na assinatura, 30% em 10/04/2027 e 30% alguns dias antes do evento.",
      [p("Entrada 40%", AS, 4000), p("Parcela 30%", "2027-04-10", 3000), p("Saldo 30%", EV, 3000)], [VAGO("uma parcela")]],
    ["50% na assinatura e o saldo na entrega do material.", saldo, [ENTREGA("o saldo")]],
    ["50% na assinatura e o saldo após a entrega das fotos.", saldo, [ENTREGA("o saldo")]],
    ["40% na assinatura, 30% na entrega do álbum e 30% no dia do evento.",
      [p("Entrada 40%", AS, 4000), p("Parcela 30%", EV, 3000), p("Saldo 30%", EV, 3000)], [ENTREGA("uma parcela")]],
    ["50% na assinatura e o saldo até 10 dias antes da entrega do álbum.", saldo, [OUTRA("o saldo")]],
    ["R$ 500,00 na assinatura, R$ 4.500,00 até 5 dias antes do ensaio pré-wedding e o restante 15 dias antes do casamento.",
      [p("Entrada 5%", AS, 500), p("Parcela 2", EV, 4500), p("Saldo", "2027-09-03", 5000)], [OUTRA("uma parcela")]],
    ["50% de entrada e 50% em 30 dias.", [p("Entrada 50%", AS, 5000), p("Parcela 50%", "2027-03-12", 5000)],
      [SEM_ORIGEM("uma parcela", "30 dias", "12/03/2027")]],
  ]);
  // Due on the event, or by it, said plainly: no aviso.
  conferir([
    "50% na assinatura e o saldo até o dia do evento.",
    "50% na assinatura e o saldo até a data do evento, antes do início da cerimônia.",
    "50% na assinatura e o saldo no dia do evento, antes da cerimônia.",
    "50% na assinatura e o saldo antes do casamento.",
    "Metade na assinatura e metade no dia do evento.",
  ].map((c) => [c, [p("Entrada 50%", AS, 5000), p(/metade/i.test(c) ? "Saldo 50%" : "Saldo", EV, 5000)]]));
});

test("a payment on a date of its own is kept beside the monthly instalments, which divide what is left", () => {
  conferir([
    // A percentage after the down payment's amount is the next payment's, not the down payment's.
    ["R$ 3.000,00 de entrada, 20% em 10/04/2027 e o saldo 30 dias antes do evento.",
      [p("Entrada 30%", AS, 3000), p("Parcela 20%", "2027-04-10", 2000), p("Saldo", "2027-08-19", 5000)]],
    ["R$ 2.500,00 a título de reserva; 10% em 10.06.2027 e o restante no dia do evento.",
      [p("Entrada 25%", AS, 2500), p("Parcela 10%", "2027-06-10", 1000), p("Saldo", EV, 6500)]],
    // A balance's own percentage is kept, so that the sum's aviso tells when it is not what is left.
    ["Sinal de 30% e 50% restante 7 dias antes.", [p("Entrada 30%", AS, 3000), p("Saldo 50%", "2027-09-11", 5000)]],
    ["R$ 2.000,00 de sinal na assinatura, R$ 3.000,00 em 10/04/2027 e o restante em 5 parcelas mensais iguais.",
      [p("Entrada 20%", AS, 2000), p("Parcela 2", "2027-04-10", 3000),
        ...mensais(5, 1000, ["2027-03-10", "2027-04-10", "2027-05-10", "2027-06-10", "2027-07-10"])], [DIA]],
    ["30% de entrada, 20% em 15 de maio de 2027 e o restante em 5 parcelas de R$ 1.000,00 todo dia 5.",
      [p("Entrada 30%", AS, 3000), p("Parcela 20%", "2027-05-15", 2000),
        ...mensais(5, 1000, ["2027-03-05", "2027-04-05", "2027-05-05", "2027-06-05", "2027-07-05"])]],
    ["R$ 2.000,00 de sinal, uma parcela de R$ 3.000,00 trinta dias após a assinatura e o restante em 5 parcelas todo dia 10.",
      [p("Entrada 20%", AS, 2000), p("Parcela 2", "2027-03-12", 3000),
        ...mensais(5, 1000, ["2027-03-10", "2027-04-10", "2027-05-10", "2027-06-10", "2027-07-10"])]],
    ["Sinal de 30% e o restante em 6 parcelas de R$ 1.000,00 todo dia 5, sendo a última de R$ 2.000,00.",
      [p("Entrada 30%", AS, 3000), ...mensais(6, 1000, ["2027-03-05", "2027-04-05", "2027-05-05", "2027-06-05", "2027-07-05"]),
        p("Parcela 6/6", "2027-08-05", 2000)]],
    ["Sinal de R$ 1.000,00, 4 parcelas de R$ 1.500,00 todo dia 20 e o saldo de R$ 3.000,00 até 30 dias antes do evento.",
      [p("Entrada 10%", AS, 1000), ...mensais(4, 1500, ["2027-03-20", "2027-04-20", "2027-05-20", "2027-06-20"]),
        p("Saldo", "2027-08-19", 3000)]],
  ]);
});

test("the first monthly due date and the day of the month, as the clause writes them", () => {
  const de = (inicio, dia, n = 4) => Array.from({ length: n }, (_, k) => {
    const d = new Date(Date.UTC(Number(inicio.slice(0, 4)), Number(inicio.slice(5, 7)) - 1 + k, dia));
    return d.toISOString().slice(0, 10);
  });
  const resto = (vencs) => [p("Entrada 30%", AS, 3000), ...mensais(4, 1750, vencs)];
  const clausula = (fim) => `30% de entrada e o restante em 4 parcelas mensais iguais ${fim}.`;
  conferir([
    [clausula("a partir de março de 2027"), resto(de("2027-03", 10)), [DIA]],
    [clausula("a partir de junho"), resto(de("2027-06", 10)), [DIA]],
    [clausula("com início em 04/2027"), resto(de("2027-04", 10)), [DIA]],
    [clausula("de maio a agosto de 2027"), resto(de("2027-05", 10)), [DIA]],
    [clausula("a partir de 15/04/2027"), resto(de("2027-04", 15))],
    [clausula("a partir do dia 1º de abril de 2027"), resto(de("2027-04", 1))],
    [clausula(", vencendo a primeira em 05/05/2027"), resto(de("2027-05", 5))],
    [clausula(", a primeira em 12 de abril de 2027"), resto(de("2027-04", 12))],
    [clausula("com início em maio/2027, todo dia 20"), resto(de("2027-05", 20))],
    [clausula(", vencendo a primeira 30 dias após a assinatura"), resto(de("2027-03", 12))],
    [clausula(", a primeira para 30 dias"), resto(de("2027-03", 12)), [SEM_ORIGEM("a primeira parcela", "30 dias", "12/03/2027")]],
    [clausula("todo dia 5"), resto(de("2027-03", 5))],
    [clausula(", dia 20 de cada mês"), resto(de("2027-03", 20))],
    [clausula("com vencimento no dia 15 de cada mês"), resto(de("2027-03", 15))],
    [clausula("e consecutivas, até o dia 25 de cada mês"), resto(de("2027-03", 25))],
    [clausula(", vencimento dia 8"), resto(de("2027-03", 8))],
    [clausula(", a partir do mês seguinte"), resto(de("2027-03", 10)), [DIA]],
    ["O valor em 4 parcelas iguais, a primeira na assinatura.", mensais(4, 2500, de("2027-02", 10))],
    ["O valor será pago em 10 parcelas de R$ 1.000,00, a primeira no ato.", mensais(10, 1000, de("2027-02", 10, 10))],
  ]);
});

test("a count of instalments in every spelling: parcelas, vezes, Nx, boletos, words", () => {
  const oito = [p("Entrada 20%", AS, 2000), ...mensais(8, 1000, ["2027-03-10", "2027-04-10", "2027-05-10", "2027-06-10", "2027-07-10",
    "2027-08-10", "2027-09-10", "2027-10-10"])];
  const ATE = "O contrato permite pagar em até 8 vezes; montei 8 parcelas. Confira as parcelas.";
  conferir([
    ["Entrada de 20% e o restante em 8 vezes sem juros no cartão.", oito, [DIA]],
    ["Entrada de 20% e o restante em 8x no cartão.", oito, [DIA]],
    ["Entrada de 20% + 8x no cartão de crédito.", oito, [DIA]],
    ["20% de sinal e o restante parcelado em 8 (oito) vezes no cartão de crédito.", oito, [DIA]],
    ["Entrada de 20% e o restante em oito vezes no boleto.", oito, [DIA]],
    ["20% de entrada e saldo em 8 boletos mensais.", oito, [DIA]],
    ["20% de entrada e o restante em 8 cheques pré-datados.", oito, [DIA]],
    ["Entrada de 20% e o saldo parcelado no cartão em até 8x.", oito, [ATE, DIA]],
    ["Entrada de 20% e o saldo em até 8 vezes.", oito, [ATE, DIA]],
    // A count in a fine is no payment plan.
    ["50% na assinatura e 50% no dia do evento. Em caso de desistência, multa de 2 vezes o valor do sinal.",
      [p("Entrada 50%", AS, 5000), p("Saldo 50%", EV, 5000)]],
  ]);
});

test("a count that announces the payments dated after it, one by one", () => {
  conferir([
    ["O valor será pago em 2 parcelas: 50% na assinatura e 50% no dia do evento.", [p("Entrada 50%", AS, 5000), p("Saldo 50%", EV, 5000)]],
    ["O valor será pago em duas vezes: metade na assinatura e metade no dia do evento.", [p("Entrada 50%", AS, 5000), p("Saldo 50%", EV, 5000)]],
    ["Pagamento em 2 (duas) parcelas, sendo a primeira de 50% na assinatura e a segunda de 50% 30 dias antes do evento.",
      [p("Entrada 50%", AS, 5000), p("Saldo 50%", "2027-08-19", 5000)]],
    ["O valor será pago em 3 parcelas: R$ 3.000,00 na assinatura, R$ 3.000,00 em 10/05/2027 e R$ 4.000,00 até 15 dias antes do evento.",
      [p("Entrada 30%", AS, 3000), p("Parcela 2", "2027-05-10", 3000), p("Saldo", "2027-09-03", 4000)]],
    ["Sinal de 30% e saldo em 2 parcelas: 35% 60 dias antes e 35% 15 dias antes do evento.",
      [p("Entrada 30%", AS, 3000), p("Parcela 35%", "2027-07-20", 3500), p("Saldo 35%", "2027-09-03", 3500)]],
    ["O valor será pago em 2 parcelas de R$ 5.000,00, sendo a primeira na assinatura e a segunda 30 dias antes do evento.",
      mensais(2, 5000, [AS, "2027-08-19"])],
    ["O valor será pago em 2 parcelas iguais, a primeira no ato da assinatura e a segunda até 15 dias antes do evento.",
      mensais(2, 5000, [AS, "2027-09-03"])],
    ["O valor será pago em 3 parcelas iguais: a primeira na assinatura, a segunda em 10/05/2027 e a terceira uma semana antes do evento.",
      [p("Parcela 1/3", AS, 3333.33), p("Parcela 2/3", "2027-05-10", 3333.33), p("Parcela 3/3", "2027-09-11", 3333.34)]],
    ["Pagamento em 3 vezes: 1ª parcela na assinatura, 2ª parcela em 10 de maio de 2027 e 3ª parcela 10 dias antes do evento.",
      [p("Parcela 1/3", AS, 3333.33), p("Parcela 2/3", "2027-05-10", 3333.33), p("Parcela 3/3", "2027-09-08", 3333.34)]],
    ["Pagamento via PIX em 3 parcelas de R$ 3.333,33: na assinatura, em 10/05/2027 e 15 dias antes do evento.",
      [p("Parcela 1/3", AS, 3333.33), p("Parcela 2/3", "2027-05-10", 3333.33), p("Parcela 3/3", "2027-09-03", 3333.34)]],
    ["20% de sinal e o restante em 4 parcelas de R$ 2.000,00 com vencimento em 10/04/2027, 10/05/2027, 10/06/2027 e 10/07/2027.",
      [p("Entrada 20%", AS, 2000), ...mensais(4, 2000, ["2027-04-10", "2027-05-10", "2027-06-10", "2027-07-10"])]],
    ["30% de sinal e saldo em 3 parcelas de 30, 60 e 90 dias da assinatura.",
      [p("Entrada 30%", AS, 3000), p("Parcela 1/3", "2027-03-12", 2333.33), p("Parcela 2/3", "2027-04-11", 2333.33),
        p("Parcela 3/3", "2027-05-11", 2333.34)]],
    ["30% de sinal e saldo em 3 parcelas de 30/60/90 dias.",
      [p("Entrada 30%", AS, 3000), p("Parcela 1/3", "2027-03-12", 2333.33), p("Parcela 2/3", "2027-04-11", 2333.33),
        p("Parcela 3/3", "2027-05-11", 2333.34)],
      ["O contrato diz que as parcelas vencem em 30, 60 e 90 dias, sem dizer contados de quando; contei da assinatura. Confira os vencimentos."]],
  ]);
});

test("cash, a down payment in instalments and other forms the reader cannot take as they are carry an aviso", () => {
  const DESCONTO = "O contrato cita um desconto no pagamento à vista; o valor ficou R$ 10.000,00. Confira o valor.";
  const OPCOES = "O contrato dá mais de uma forma de pagamento (à vista ou parcelado); usei o parcelamento. Confira a forma de pagamento.";
  conferir([
    ["O pagamento será à vista, no ato da assinatura, com desconto de 10%.", [p("À vista", AS, 10000)], [DESCONTO]],
    ["Pagamento à vista com 5% de desconto.", [p("À vista", AS, 10000)], [DESCONTO]],
    ["Pagamento à vista via PIX na assinatura.", [p("À vista", AS, 10000)]],
    ["À vista com 5% de desconto ou em 2 parcelas todo dia 10.", mensais(2, 5000, ["2027-03-10", "2027-04-10"]), [OPCOES]],
    ["50% na assinatura e 50% à vista no dia do evento.", [p("Entrada 50%", AS, 5000), p("Saldo 50%", EV, 5000)]],
    ["50% na assinatura e o saldo à vista até 30 dias antes do evento.", [p("Entrada 50%", AS, 5000), p("Saldo", "2027-08-19", 5000)]],
    ["Entrada de 40% em 2x e o restante 30 dias antes do evento.", [p("Entrada 40%", AS, 4000), p("Saldo", "2027-08-19", 6000)],
      ["O contrato divide a entrada em 2 parcelas; ficou um pagamento só. Confira a entrada."]],
    ["Reserva de data mediante pagamento de 20%. O restante até 30 dias antes da data do evento.",
      [p("Entrada 20%", AS, 2000), p("Saldo", "2027-08-19", 8000)]],
    ["R$ 2.000,00 no ato, R$ 4.000,00 em 60 dias e R$ 4.000,00 em 90 dias.",
      [p("Entrada 20%", AS, 2000), p("Parcela 2", "2027-04-11", 4000), p("Parcela 3", "2027-05-11", 4000)],
      [SEM_ORIGEM("uma parcela", "60 dias", "11/04/2027"), SEM_ORIGEM("uma parcela", "90 dias", "11/05/2027")]],
  ]);
});

test("a whole contract with an everyday payment clause read right is shown without avisos, one it cannot take as written with one", () => {
  const contrato = (pagamento) => `CONTRATANTES: MARINA SOARES LOPES, brasileira, CPF 111.222.333-44, e DANIEL FREITAS, brasileiro.
CONTRATADA: ESTÚDIO SERRA.
1.1 - O objeto deste contrato é a filmagem do casamento, sendo: um Filme de até 12 min.
1.2 - Data: sábado, 18 de setembro de 2027, cerimônia às 17h.
1.3 - Local: Villa Rossa, Belo Horizonte/MG.
2.1 - O valor total é de R$ 10.000,00 (dez mil reais).
2.2 - ${pagamento}
CLÁUSULA 3 - DA ENTREGA
3.1 - Os vídeos serão entregues em até 60 dias após o evento.
Belo Horizonte, 10 de fevereiro de 2027.
`;
  const casos = [
    ["50% na assinatura e o saldo duas semanas antes do casamento.", ["Entrada 50% 2027-02-10 5000", "Saldo 2027-09-04 5000"]],
    ["R$ 2.000,00 de sinal na assinatura, R$ 3.000,00 em 10/04/2027 e o restante em 3 parcelas mensais iguais todo dia 10.",
      ["Entrada 20% 2027-02-10 2000", "Parcela 2 2027-04-10 3000", "Parcela 1/3 2027-03-10 1666.66", "Parcela 2/3 2027-04-10 1666.66",
        "Parcela 3/3 2027-05-10 1666.68"]],
    ["Pagamento em 2 (duas) parcelas, sendo a primeira de 50% na assinatura e a segunda de 50% uma semana antes do evento.",
      ["Entrada 50% 2027-02-10 5000", "Saldo 50% 2027-09-11 5000"]],
  ];
  for (const [pagamento, parcelas] of casos) {
    const r = lerContrato(contrato(pagamento), "Marina e Daniel.pdf", { tipos: AJUSTES_PADRAO.tipos });
    assert.deepEqual(r.avisos, [], pagamento);
    assert.deepEqual(r.parcelas.map((x) => `${x.desc} ${x.venc} ${x.valor}`), parcelas, pagamento);
  }
  // What the clause reads right but cannot mean as written is told.
  const avisos = [
    ["30% na assinatura, 30% em 10 de janeiro de 2027 e o restante 30 dias antes do evento.",
      "Uma parcela vence antes da assinatura; confira os vencimentos."],
    ["O valor é R$8.500 à vista.", "As parcelas somam R$\u00a08.500,00, mas o contrato diz R$\u00a010.000,00. Confira."],
    ["Sinal de 30% e 50% restante 7 dias antes.", "As parcelas somam R$\u00a08.000,00, mas o contrato diz R$\u00a010.000,00. Confira."],
  ];
  for (const [pagamento, aviso] of avisos) {
    const r = lerContrato(contrato(pagamento), "Marina e Daniel.pdf", { tipos: AJUSTES_PADRAO.tipos });
    assert.deepEqual(r.avisos, [aviso], pagamento);
  }
});
