// The contract reader's check of its reading against its own text: the figures each clause holds,
// by kind, in the forms contracts write them; the numbers that are no term left out by their kind; a
// figure the reading lacks sends the row to the user with the figure quoted; a reading whose rules
// are made to drop a result is caught; words that make a term unsure; a percentage and the amount
// given with it that disagree; a deadline with a part the reader cannot count.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { conferirLeitura, figuras } from "../../ui/importacao/src/leitura/conferencia.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";

const resumo = (f) => {
  switch (f.tipo) {
    case "valor": return `R$${f.valor}`;
    case "pct": return `${f.pct}%`;
    case "data": return `${f.ano || "?"}-${f.mes || "?"}-${f.dia || "?"}`;
    case "hora": return `${Math.floor(f.minutos / 60)}:${String(f.minutos % 60).padStart(2, "0")}`;
    case "meses": return `${f.n}m+${f.maisDias}d`;
    default: return `${f.n}${f.tipo === "dias" ? "d" : f.tipo === "parcelas" ? "x" : f.tipo}`;
  }
};
const lista = (t, horas = false) => figuras(t, { horas }).map(resumo);

test("every figure kind in the forms contracts write it", () => {
  const casos = [
    // Amounts, also with the amount in words and a non-breaking space.
    ["entrada de R$ 2.000,00 (dois mil reais)", ["R$2000"]],
    ["R$\u00a03.000,00 e R$ 150,5", ["R$3000", "R$150.5"]],
    // Percentages, in figures and in words.
    ["30% na assinatura e 70 % depois", ["30%", "70%"]],
    ["trinta por cento de entrada", ["30%"]],
    ["12,5% do total", ["12.5%"]],
    // Dates with any separator, two- and four-digit years.
    ["em 10/05/27, 10.05.2027 e 10-05-2027", ["2027-5-10", "2027-5-10", "2027-5-10"]],
    // Month names and their abbreviations, the day and the year in words, a month alone, a day alone.
    ["em 10 de mai. de 2027", ["2027-5-10"]],
    ["no dia dez de maio de dois mil e vinte e sete", ["2027-5-10"]],
    ["1º de junho de 2027", ["2027-6-1"]],
    ["em maio de 2027", ["2027-5-?"]],
    ["a partir de jun./2027", ["2027-6-?"]],
    ["a partir de junho", ["?-6-?"]],
    ["todo dia 10", ["?-?-10"]],
    ["em 10/05", ["?-5-10"]],
    ["de 20 a 22 de agosto de 2027", ["2027-8-20", "2027-8-22"]],
    // Counts of days, weeks, months, fortnights and quarters; instalments.
    ["em até 90 (noventa) dias", ["90d"]],
    ["sessenta dias úteis", ["60d"]],
    ["12 semanas", ["84d"]],
    ["3 meses", ["3m+0d"]],
    ["1 mês e 15 dias", ["1m+15d"]],
    ["em até 1 trimestre e 15 dias", ["3m+15d"]],
    ["em uma quinzena", ["15d"]],
    ["em 10 parcelas de R$ 900,00", ["10x", "R$900"]],
    ["em 12x", ["12x"]],
    // Durations are no terms.
    ["a galeria fica online por 90 dias", []],
    // Numbers that are no terms: documents, phones, postcodes, street numbers, clause numbers.
    ["CPF 123.456.789-00, CNPJ 12.345.678/0001-90", []],
    ["telefone (47) 99123-4567, CEP 89201-100", []],
    ["residente na Rua das Flores, 100, apto 12", []],
    ["2.2 - O valor; 3.1 - O prazo; cláusula 4.2", []],
  ];
  for (const [texto, esperado] of casos) assert.deepEqual(lista(texto), esperado, texto);
});

test("the event's time in every notation, durations and other moments apart", () => {
  const casos = [
    ["às 16h", ["16:00"]],
    ["às 16h30", ["16:30"]],
    ["às 16.30h", ["16:30"]],
    ["às 16:30", ["16:30"]],
    ["às 4 da tarde", ["16:00"]],
    ["às dezesseis horas", ["16:00"]],
    ["às 16 horas e 30 minutos", ["16:30"]],
    ["ao meio-dia", ["12:00"]],
    ["8h de cobertura", []],
    ["por 6 horas", []],
  ];
  for (const [texto, esperado] of casos) assert.deepEqual(lista(texto, true), esperado, texto);
  assert.deepEqual(figuras("making of às 14h", { horas: true }).map((f) => f.outro), [true]);
});

const contrato = ({ obj = "um Filme de até 10 min e um Teaser de até 1 min", data = "12 de março de 2027, às 16h",
  local = "Local: Igreja Matriz - Joinville/SC", add = "Adicionais: nenhum.", total = "R$ 10.000,00",
  pag = "50% na assinatura e o saldo até 15 dias antes do evento.", prazo = "O prazo de entrega é de até 90 dias após o evento." } = {}) =>
  `CONTRATANTES: JOÃO PEREIRA DA SILVA, brasileiro, CPF 123.456.789-00, residente na Rua A, 10, telefone (47) 99123-4567; ` +
  `MARIA CLARA SOUZA, brasileira, CPF 987.654.321-00.
CONTRATADO: Estúdio X.
1.1 - O objeto deste contrato é a filmagem do casamento, sendo: ${obj}.
1.2 - Data: ${data}.
1.3 - ${local}.
1.4 - ${add}
CLÁUSULA 2 - DO VALOR
2.1 - O valor total dos serviços é de ${total}.
2.2 - O valor será pago da seguinte forma: ${pag}
2.3 - Em caso de atraso, multa de 2% e juros de 1% ao mês; a rescisão com menos de 30 dias do evento retém R$ 1.000,00.
CLÁUSULA 3 - DAS ENTREGAS
3.1 - ${prazo}
Joinville/SC, 23 de junho de 2026.`;
const ler = (c) => lerContrato(contrato(c), "joao e maria.pdf", { tipos: AJUSTES_PADRAO.tipos });
const TRAZ = (citado, confira) => `O contrato traz «${citado}», que não entrou na leitura. ${confira}`;
const PAG = "Confira os pagamentos.";

test("terms the reading holds give no aviso, whatever their form", () => {
  const casos = [
    {},
    { pag: "R$ 5.000,00 (cinquenta por cento) na assinatura e o restante, R$ 5.000,00, até 15 dias antes do evento." },
    { pag: "30% (R$ 3.000,00) na assinatura e 70% em 7 parcelas mensais de R$ 1.000,00 todo dia 10." },
    { pag: "à vista na assinatura." },
    { pag: "entrada de R$ 2.000,00 na assinatura e o saldo de R$ 8.000,00 em 27/02/2027." },
    { data: "casamento em 12 de março de 2027, às 16h; welcome party em 11 de março de 2027" },
    { data: "12/03/2027, cerimônia às 16h (chegada da equipe às 14h)" },
    { prazo: "O Teaser será entregue em até 15 dias e o Filme em até 90 dias após o evento." },
    { prazo: "O prazo de entrega é de 3 (três) meses após o casamento." },
    { total: "R$ 10.000,00, sendo R$ 8.500,00 do pacote e R$ 1.500,00 de adicionais" },
  ];
  for (const c of casos) assert.deepEqual(ler(c).avisos, [], JSON.stringify(c));
});

test("a payment on a date of its own is its own instalment in every date form; what the reader cannot place is quoted", () => {
  const intermediaria = (quando) => ({ pag: `entrada de R$ 2.000,00 na assinatura, R$ 3.000,00 ${quando} e o saldo até 15 dias antes do evento.` });
  const resumo = (r) => r.parcelas.map((x) => `${x.desc} ${x.venc} ${x.valor}`);
  for (const quando of ["em 15/10/26", "em 15.10.2026", "em 15 de out. de 2026", "em 15/out/2026", "no dia quinze de outubro de 2026",
    "em 15 de outubro de dois mil e vinte e seis"]) {
    const r = ler(intermediaria(quando));
    assert.deepEqual([resumo(r), r.avisos], [["Entrada 20% 2026-06-23 2000", "Parcela 2 2026-10-15 3000", "Saldo 2027-02-25 5000"], []], quando);
  }
  const casos = [
    [{ pag: "à vista, via PIX, até 06/08/26." }, ["À vista 2026-08-06 10000"], []],
    [{ pag: "R$ 1.000,00 na assinatura e 9 parcelas mensais de R$ 1.000,00 todo dia 10, a partir de jul./2026." },
      ["Entrada 10% 2026-06-23 1000", ...[7, 8, 9, 10, 11, 12].map((m, k) => `Parcela ${k + 1}/9 2026-${String(m).padStart(2, "0")}-10 1000`),
        "Parcela 7/9 2027-01-10 1000", "Parcela 8/9 2027-02-10 1000", "Parcela 9/9 2027-03-10 1000"], []],
    [intermediaria("em outubro de 2026"), ["Entrada 20% 2026-06-23 2000", "Saldo 2027-02-25 8000"],
      [TRAZ("R$ 3.000,00 em outubro de 2026", PAG)]],
    [{ data: "12 de março de 2027, às 4 e meia da tarde" }, null, []],
    // The date of another moment than the event is no term of the reading.
    [{ obj: "um Filme de até 10 min e um Teaser de até 1 min, ensaio em 10/01/2027" }, null, []],
  ];
  for (const [c, parcelas, avisos] of casos) {
    const r = ler(c);
    assert.deepEqual([parcelas && resumo(r), r.avisos], [parcelas, avisos], JSON.stringify(c));
  }
});

// The clauses of the default contract as the reader slices them, and its clean reading: every result
// of a rule removed in turn must be caught.
test("a reading with one rule's result removed goes to the user", () => {
  const clausulas = {
    objeto: "1.1 - O objeto deste contrato é a filmagem do casamento, sendo: um Filme de até 10 min e um Teaser de até 1 min.",
    data: "1.2 - Data: 12 de março de 2027, às 16h.",
    local: "1.3 - Local: Igreja Matriz - Joinville/SC.",
    adicionais: "1.4 - Adicionais: nenhum.",
    total: "2.1 - O valor total dos serviços é de R$ 10.000,00.",
    pagamento: "2.2 - O valor será pago da seguinte forma: R$ 2.000,00 na assinatura, R$ 3.000,00 em 10/10/2026 e o saldo " +
      "até 15 dias antes do evento, via PIX.",
    prazo: "3.1 - O prazo de entrega é de até 90 dias após o evento.",
  };
  const r = ler({ pag: clausulas.pagamento.slice(43) });
  assert.deepEqual(conferirLeitura(clausulas, r), [], "the whole reading");
  const sem = (mudanca) => conferirLeitura(clausulas, { ...r, avisos: [], ...mudanca(r) });
  const mutacoes = [
    ["the dated payment merged into the balance", (x) => ({
      parcelas: [x.parcelas[0], { ...x.parcelas.at(-1), valor: x.parcelas.at(-1).valor + x.parcelas[1].valor }] })],
    ["the dated payment's date", (x) => ({ parcelas: x.parcelas.map((p, k) => (k === 1 ? { ...p, venc: "2026-10-11" } : p)) })],
    ["the balance's date", (x) => ({ parcelas: x.parcelas.map((p, k) => (k === 2 ? { ...p, venc: x.data } : p)) })],
    ["the total", () => ({ total: 9000 })],
    ["the event date", () => ({ data: "2027-03-13" })],
    ["the event time", (x) => ({ obs: x.obs.replace(/Horário: [^.]*\. ?/, "") })],
    ["the deadline", () => ({ prazoContrato: 60 })],
  ];
  for (const [nome, mudanca] of mutacoes) assert.ok(sem(mudanca).length > 0, nome);
});

test("words that make a term unsure send it to the user, the term kept; an optional video is none", () => {
  const DUVIDA = (citado, confira) => `O contrato diz «${citado}», que deixa o termo em dúvida. ${confira}`;
  const casos = [
    [{ local: "Local: Casa de Pedra Eventos ou Quinta do Vale Eventos, conforme disponibilidade" },
      DUVIDA("Casa de Pedra Eventos ou Quinta do Vale Eventos", "Confira o local."), "Casa de Pedra Eventos ou Quinta do Vale Eventos, conforme disponibilidade"],
    [{ local: "Local: Igreja São José (pré-reserva; depende da aprovação da paróquia)" }, DUVIDA("pré-reserva", "Confira o local."),
      "Igreja São José (pré-reserva; depende da aprovação da paróquia)"],
    [{ local: "Local: Espaço Solar, provisório" }, DUVIDA("provisório", "Confira o local."), "Espaço Solar, provisório"],
    [{ obj: "um Filme de até 10 min, um Teaser de até 1 min ou, a critério dos noivos, um Clipe" },
      DUVIDA("um Teaser de até 1 min ou", "Confira os vídeos.")],
    [{ add: "Adicionais: drone na cerimônia, caso o local permita." }, DUVIDA("caso o local permita", "Confira os adicionais.")],
  ];
  for (const [c, aviso, local] of casos) {
    const r = ler(c);
    assert.ok(r.avisos.includes(aviso), `${JSON.stringify(c)}: ${r.avisos.join(" | ")}`);
    if (local) assert.equal(r.local, local);
    assert.ok(!r.entregas.some((e) => /making|cerimônia|critério/i.test(e.tipo)), JSON.stringify(c));
  }
  // What the contract offers apart or leaves out is no term of it: no video and no aviso.
  for (const obj of ["um Filme de até 10 min. O Making of poderá ser contratado à parte",
    "um Filme de até 10 min, ficando a Cerimônia na íntegra como opcional não contratado"]) {
    const r = ler({ obj });
    assert.deepEqual([r.entregas.map((e) => e.tipo), r.avisos], [["Filme"], []], obj);
  }
  // A place given by another names none.
  assert.equal(ler({ local: "Local: será o mesmo do ensaio pré-wedding" }).local, "");
});

test("a percentage and the amount given with it agree within a cent", () => {
  const casos = [
    [{ total: "R$ 9.600,00", pag: "entrada de 30% (R$ 2.800,00) na assinatura e o saldo até 15 dias antes do evento." },
      "O contrato escreve 30% (R$\u00a02.800,00), mas 30% do total (R$\u00a09.600,00) é R$\u00a02.880,00. Confira os valores."],
    [{ total: "R$ 9.600,00", pag: "entrada de 30%, no valor de R$ 2.879,00, na assinatura e o saldo até 15 dias antes do evento." },
      "O contrato escreve 30% (R$\u00a02.879,00), mas 30% do total (R$\u00a09.600,00) é R$\u00a02.880,00. Confira os valores."],
  ];
  for (const [c, aviso] of casos) assert.ok(ler(c).avisos.includes(aviso), ler(c).avisos.join(" | "));
  assert.deepEqual(ler({ total: "R$ 9.600,00", pag: "entrada de 30% (R$ 2.880,00) na assinatura e o saldo até 15 dias antes do evento." }).avisos, []);
});

test("a deadline with a part the reader cannot count is not read", () => {
  const NAO_LI = "Não consegui ler o prazo de entrega do contrato; ficou o prazo padrão do estúdio (90 dias). Confira o prazo.";
  for (const prazo of [
    "Os vídeos serão entregues em até 1 trimestre e 15 dias após o evento.",
    "Os vídeos serão entregues em até 15 dias, mais uma quinzena para ajustes, após o evento.",
  ]) {
    const r = ler({ prazo });
    assert.deepEqual([r.prazoContrato, r.avisos.includes(NAO_LI)], [null, true], prazo);
  }
});

test("two dates or a range for the event give an aviso unless one is named as the wedding's", () => {
  const VARIAS = "O contrato cita mais de uma data; confira a data do evento.";
  for (const [data, aviso] of [
    ["entre os dias 5 e 7 de março de 2027", true],
    ["de 11 a 13 de março de 2027", true],
    ["11 e 12/03/2027, às 16h", true],
    // The wedding's day named inside a range: that day is the date.
    ["de 11 a 13 de março de 2027 (casamento no sábado, dia 12, às 16h)", false],
    ["casamento em 12 de março de 2027, às 16h; welcome party em 11 de março de 2027", false],
  ]) {
    const r = ler({ data });
    assert.equal(r.avisos.includes(VARIAS), aviso, `${data}: ${r.avisos.join(" | ")}`);
    if (!aviso) assert.deepEqual([r.data, r.avisos], ["2027-03-12", []], data);
  }
});

test("a parent or another person who signs for the couple leaves the couple's names to them", () => {
  const texto = (quem) => `CONTRATANTE: ROBERTO ALVES DE LIMA, brasileiro, casado, CPF 123.456.789-00, ${quem}. CONTRATADO: Estúdio X.`;
  const casos = [
    ["pai da noiva, que contrata em favor dos noivos ANA CLARA ALVES e PEDRO HENRIQUE SOUZA", "contrato.pdf", "Ana & Pedro"],
    ["que contrata em favor dos noivos Ana Clara Alves e Pedro Souza", "ana e pedro.pdf", "Ana & Pedro"],
    ["mãe do noivo, em nome dos noivos: Júlia Reis, brasileira, e Marcos Dias", "contrato.pdf", "Júlia & Marcos"],
    ["em benefício do casal Luana Prado & Caio Mendes", "contrato.pdf", "Luana & Caio"],
  ];
  for (const [quem, arquivo, nomes] of casos) assert.equal(lerContrato(texto(quem), arquivo, {}).nomes, nomes, quem);
});
