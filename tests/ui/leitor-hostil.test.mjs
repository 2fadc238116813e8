// The contract reader on hostile text: a megabyte of each form that makes a backtracking pattern
// search again from every character (long runs of white space, letters, digits and brackets, words a
// pattern starts on repeated without what ends it, thousands of dates, items and parties), given to
// every reader. Each must finish, and read what there is: a pattern with two quantifiers over the
// same characters, or a scan that runs past its own start word, would take hours on these. The
// readers run in a worker thread, so that such a pattern fails the test (naming the text it was
// reading) instead of holding the test run: a synchronous loop cannot be interrupted otherwise.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Worker, isMainThread, parentPort } from "node:worker_threads";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerContrato, limpar, nomesDoArquivo } from "../../ui/importacao/src/leitura/contrato.js";
import { classificar, lerAdicionais, lerEntregas } from "../../ui/importacao/src/leitura/entregas.js";
import { lerLocal } from "../../ui/importacao/src/leitura/local.js";
import { lerPagamento } from "../../ui/importacao/src/leitura/pagamento.js";
import { criarRascunho } from "../../ui/importacao/src/rascunho.js";

const MEGA = 1 << 20;
const mega = (inicio, unidade, fim = "x") => inicio + unidade.repeat(Math.ceil((MEGA - inicio.length) / unidade.length)) + fim;

// [what it is aimed at, text]
const HOSTIS = [
  ["a run of spaces", mega("1.1 - O objeto sendo: um Filme", " ")],
  ["a run of line breaks", mega("1.2 - Data", "\n")],
  ["white space of every kind", mega("CONTRATANTE: ", " \t\n\u00a0\r")],
  ["one long word", mega("", "aB")],
  ["an address without its at sign", mega("CONTRATANTE: ", "a.b+c-")],
  ["one long number", mega("2.2 - O valor ", "1")],
  ["brackets never closed", mega("2.2 - O valor 1 ", "(1 ")],
  ["parties without a qualification", mega("CONTRATANTE: ", "CONTRATANTE AB CD ")],
  ["names after separators", mega("CONTRATANTES: ", "; Ana De Sá")],
  ["clause headings", mega("", "1.2 - Data 1.1 - O objeto\n")],
  ["down payments never paid", mega("2.2 - O valor ", "entrada 1 ")],
  ["balances without an amount", mega("2.2 - O valor ", "saldo restante remanescente ")],
  ["last instalments without an amount", mega("2.2 - O valor 3 parcelas ", "última parcela ")],
  ["instalments without a date", mega("2.2 - O valor ", "1 parcelas de R$ 1, ")],
  ["instalments by x", mega("2.2 - O valor ", "10x de R$ 1 ")],
  ["amounts", mega("2.1 - O valor ", "R$ 1.")],
  ["percentages", mega("2.2 - O valor ", "1% (")],
  ["days before", mega("2.2 - O valor ", "1 (dez) dia ")],
  ["month lists", mega("2.2 - O valor 2 parcelas ", "meses de (março ")],
  ["a package never named", mega("1.1 - O objeto ", "pacote denominado ")],
  ["dates without a year", mega("1.2 - Data: ", "12 de março de ")],
  ["thousands of dates", mega("1.2 - Data: ", "casamento em 12 de março de 2027, ")],
  ["thousands of signing lines", mega("", "Joinville - SC, 1 de março de 2026 ")],
  ["times", mega("1.2 - Data: ", "16h3")],
  ["places never named", mega("1.3 - Local ", "Local ")],
  ["a ceremony's place", mega("1.3 - Local da cerimônia: ", "Igreja, Cidade - x / ")],
  ["thousands of videos", mega("1.1 - O objeto sendo: ", "um Filme e um teaser e x, ")],
  ["additions", mega("\n1.4 - Inclusão de: ", "inclusão adicionais (a ")],
  ["raw footage", mega("\n1.4 - Adicionais ", "brutos ")],
  ["deadlines", mega("", "prazo de até 1 (")],
  ["phones", mega("CONTRATANTE: ", "telefone whatswhats")],
  ["a file name", mega("", " e _ & (1) 1 ")],
  ["amounts in every notation", mega("2.1 - O valor ", "R$ 8 500 mil e 500 reais (oito mil e quinhentos reais e (")],
  ["amounts in words", mega("2.1 - O valor ", "oito mil e quinhentos e ")],
  ["payments on dates of their own", mega("2.2 - O valor ", "10% em 10/01/2027, R$ 1,00 até 5 dias após o evento; ")],
  ["signing lines in figures", mega("", "Joinville/SC, 05/11/2026.\n")],
  ["signed electronically", mega("", "assinado por X em assinado em 05/")],
  ["times of every kind", mega("1.2 - Data: ", "às 16 horas e 16:30 - cerimônia (")],
  ["companies and representatives", mega("CONTRATANTE: ", "ACME LTDA, CNPJ 1, representada por Ana Sá Ana Sá ")],
  ["deadlines in business days", mega("1.2 - Data: 12/03/2027\n", "entrega em 250 dias úteis, 24 meses, ")],
  ["times before the event in every unit", mega("2.2 - O valor ", "10% duas semanas (x) antes 48h antes quarenta e oito horas úteis ")],
  ["times before the event never measured", mega("2.2 - O valor 50% e o saldo ", "alguns dias anteced ")],
  ["first instalments", mega("2.2 - O valor 3 parcelas ", "a primeira a partir de março de com início em 04/")],
  ["instalments dated one by one", mega("2.2 - O valor 3 parcelas: ", "a primeira na assinatura, a segunda 30 dias antes e ")],
  ["counts in every spelling", mega("2.2 - O valor ", "em até 10 vezes duas parcelas 3x multa de 2 vezes ")],
  ["days counted for each instalment", mega("2.2 - O valor 3 parcelas de ", "30, 60 e ")],
  ["days of the month", mega("2.2 - O valor 3 parcelas ", "todo dia 1 de cada dia ")],
  ["lists joined by every word", mega("1.1 - O objeto sendo: ", "um Filme e o e a mais o além do bem como os 3 e também ")],
  ["items that name several videos", mega("1.1 - O objeto sendo: ", "Filme/Teaser com Same Hour do filme (íntegra) ")],
  ["lines of a list", mega("1.1 - O objeto sendo:", "\n- a) 1. • ")],
  ["additions that say there are none", mega("\n1.4 - Adicionais: ", "nenhum e não há sem e o Teaser ")],
  ["places to be decided", mega("1.3 - Local: ", "a ser a definir será não ainda ")],
  ["places named and still to be confirmed", mega("1.3 - Local: ", "Fazenda Santa Rita (a confirmar), Espaço Em Aberto, s/n ")],
  ["videos on lines and sentences of their own", mega("1.1 - O objeto sendo:", "\nFilme de até 1 min. Teaser e\nClipe com\n")],
  ["videos parted by slashes", mega("1.1 - O objeto sendo: ", "Filme (até 1 min)/Teaser de até 1 min / Resumo / Same Hour/")],
  ["percentages beside amounts", mega("2.2 - O valor ", "R$ 1,00 (30% do valor total do ")],
  ["remarks after times", mega("1.2 - Data: ", "às 15h30 (cerimônia e ")],
  ["ends of events", mega("", "entregues em 45 dias corridos após o término do ")],
  ["weekdays beside dates", mega("1.2 - Data: ", "sábado, 14 de março de 2027 (domingo), dom., 1/2/2027, ")],
  ["dates listed with one year", mega("2.2 - O valor 3 parcelas nos dias ", "10 de junho, 10/07, ")],
  ["fees, discounts and open due dates", mega("2.2 - O valor ", "saldo somado à taxa de deslocamento + desconto para pagamento em data a combinar a cada 60 dias; ")],
  ["an addendum's changes", mega("x".repeat(300) + "\nTERMO ADITIVO\n", "a data do evento passa de 10/10/2027 para R$ 1,00 e fica incluído o Teaser. ")],
  ["sentences without headings", mega("Eu, ANA SÁ, ", "vou filmar o casamento no dia 1 de maio de 2027 na Igreja Matriz e recepção no Salão, ")],
]

function lerTudo(nome, texto) {
  const opcoes = { tipos: AJUSTES_PADRAO.tipos, locais: ["Igreja Matriz · Joinville / SC", "Igreja · Cidade / SC"] };
  const r = lerContrato(texto, texto, opcoes);
  assert.ok(Array.isArray(r.avisos) && r.avisos.length > 0, nome);
  assert.ok(r.entregas.length <= 30 && r.parcelas.length <= 2 * 120 + 2, `${nome}: a reading the review can show`);
  assert.ok(r.avisos.length < 40, nome);
  criarRascunho(r);
  lerPagamento(texto, 1000, "2027-03-12", "2026-06-23");
  lerEntregas(texto, AJUSTES_PADRAO.tipos);
  lerAdicionais(texto, AJUSTES_PADRAO.tipos, [], []);
  lerLocal(texto, opcoes.locais);
  classificar(texto, AJUSTES_PADRAO.tipos);
  nomesDoArquivo(texto);
  limpar(texto);
}

if (!isMainThread) {
  for (const [nome, texto] of HOSTIS) {
    parentPort.postMessage({ lendo: nome });
    lerTudo(nome, texto);
  }
  parentPort.postMessage({ fim: true });
}

// Far beyond what the table takes when every pattern is linear (seconds), far below hours.
const SEM_FIM_MS = 10 * 60 * 1000;

if (isMainThread) test("every reader finishes on a megabyte of hostile text", async () => {
  const w = new Worker(new URL(import.meta.url));
  let lendo = "";
  const fim = await new Promise((resolver) => {
    const limite = setTimeout(() => resolver({ parado: lendo }), SEM_FIM_MS);
    w.on("message", (m) => {
      if (m.lendo) lendo = m.lendo;
      if (m.fim) {
        clearTimeout(limite);
        resolver({});
      }
    });
    w.on("error", (e) => {
      clearTimeout(limite);
      resolver({ erro: e });
    });
  });
  await w.terminate();
  if (fim.erro) throw fim.erro;
  assert.equal(fim.parado, undefined, `still reading "${fim.parado}" after ten minutes`);
});

if (isMainThread) test("what there is to read is read in a hostile text", () => {
  const casos = [
    ["a date after a megabyte of spaces", "1.2 - Data:" + " ".repeat(MEGA) + "12 de março de 2027", (r) => r.data, "2027-03-12"],
    ["the wedding's date among thousands", mega("1.2 - Data: ", "welcome em 11/03/2027; ", "casamento em 12 de março de 2027"),
      (r) => r.data, "2027-03-12"],
    ["a signing line after a megabyte of other lines", mega("1.2 - Data: 12 de março de 2027\nCLÁUSULA 3\n", "Joinville, 1 de abril de 2027\n",
      "Curitiba, 2 de maio de 2026"), (r) => r.assinatura, "2026-05-02"],
    // The same aviso for every copy is listed once.
    ["thousands of the same video: one, and its aviso once", mega("1.1 - O objeto sendo: ", "um Filme, ", "x"),
      (r) => [r.entregas.length, r.avisos.some((a) => a.startsWith("O contrato cita Filme mais de uma vez")), new Set(r.avisos).size === r.avisos.length],
      [1, true, true]],
    // Different avisos, thousands of them: the first ones, then how many more.
    ["thousands of different amounts left out: five, and how many more",
      "2.1 - O valor total é de R$ 100,00.\n" +
        Array.from({ length: 3000 }, (_, i) => `Obs ${i}: há ainda a quantia de R$ ${i + 7},${String(i % 100).padStart(2, "0")} citada.`).join("\n"),
      (r) => [r.avisos.filter((a) => a.includes("que não entrou na leitura")).length, r.avisos.some((a) => /^… e mais \d+ aviso/.test(a))],
      [5, true]],
  ];
  for (const [nome, texto, campo, esperado] of casos) assert.deepEqual(campo(lerContrato(texto, "c.pdf", {})), esperado, nome);
});
