// The agenda: the five item types and their texts, the order within a day, the six-week grid with
// "+{n} mais", and the type filter kept in (possibly failing) local storage.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import * as A from "../../ui/previa/app/src/estudio/agenda.js";
import { definirPrazo } from "../../ui/compartilhado/src/projeto/projeto.js";

const HOJE = "2026-03-10";
const AGORA = (() => { const d = D(HOJE); d.setHours(12); return d.getTime(); })();
const emHoje = (fn) => { definirRelogio(() => AGORA); try { return fn(); } finally { definirRelogio(null); } };

const ana = {
  id: "a", nomes: "Ana & Leo", data: "2026-03-20", etapa: "edicao",
  entregas: [{ tipo: "Filme", dias: 10, feito: false }, { tipo: "Teaser", dias: 0, feito: true }, { tipo: "Resumo", dias: null, feito: false }],
  meta: { inicio: "2026-03-01", data: "2026-04-30", etapas: [{ nome: "Decupagem", alvo: "2026-03-05", feito: true }, { nome: "Montagem", alvo: "2026-03-20" }, { nome: "Revisão" }] },
  pg: { parcelas: [
    { desc: "Entrada", venc: "2026-03-05", valor: 1000, recebimentos: [{ id: "r1", data: "2026-03-04", valor: 400 }, { id: "r2", data: "2026-03-06", valor: 100, estorno: { em: "x" } }] },
    { desc: "Final", venc: "2026-03-20", valor: 500 },
    { desc: "Antiga", venc: "2026-03-01", valor: 300, pago: true, pagoEm: "2026-03-01" },
  ] },
};

test("every item type with its text, title and tab; a day keeps the type order", () => emHoje(() => {
  definirPrazo(120);
  try {
    const itens = A.itensAgenda([ana], "2026-03-01", "2026-07-31", A.IDS_AGENDA, HOJE);
    const ver = (d) => (itens.get(d) || []).map((i) => [i.tipo, i.txt, i.titulo, i.aba]);
    assert.deepEqual(ver("2026-03-20"), [
      ["evento", "Ana & Leo", "Evento", "geral"],
      ["meta", "Montagem · Ana", "Meta de etapa", "producao"],
      ["vencimento", "R$\u00a0500 · Ana", "Parcela a receber", "financeiro"],
    ]);
    assert.deepEqual(ver("2026-03-30"), [["entrega", "Filme · Ana", "Prazo de entrega", "entregas"]]);
    assert.deepEqual(ver("2026-07-18"), [["entrega", "Resumo · Ana", "Prazo de entrega", "entregas"]], "null days fall PRAZO (120) after the event");
    assert.deepEqual(ver("2026-03-05"), [["vencimento", "R$\u00a0600 · Ana", "Parcela atrasada", "financeiro"]], "the balance, overdue");
    assert.equal(itens.get("2026-03-05")[0].classe, "atrasada");
    assert.deepEqual(ver("2026-03-04"), [["recebido", "R$\u00a0400 · Ana", "Pagamento recebido", "financeiro"]]);
    assert.equal(itens.get("2026-03-06"), undefined, "a reversed payment shows nothing");
    assert.equal(itens.get("2026-03-01"), undefined, "a paid flag without payments shows nothing");
    assert.equal(itens.get("2026-03-05").length, 1, "a done step shows nothing");
    const concluida = { ...ana, meta: { ...ana.meta, concluidaEm: "2026-03-09" } };
    assert.equal(A.itensAgenda([concluida], "2026-03-01", "2026-03-31", ["meta"], HOJE).size, 0, "a concluded goal has no step targets");
    const sem = A.itensAgenda([ana], "2026-03-01", "2026-07-31", ["evento", "entrega", "meta", "vencimento"], HOJE);
    assert.equal(sem.get("2026-03-04"), undefined, "switching off 'recebido' hides payments");
  } finally {
    definirPrazo(90);
  }
}));

test("the grid: 42 days from the Sunday, three items a day and '+n mais'", () => emHoje(() => {
  // February 2026 starts on a Sunday.
  const lotado = Array.from({ length: 5 }, (_, i) => ({ id: `p${i}`, nomes: `P${i} & X`, data: "2026-02-14", etapa: "filmar" }));
  const m = A.mesAgenda(lotado, { ano: 2026, mes: 1 }, A.IDS_AGENDA, AGORA);
  assert.equal(m.grade.length, 42);
  assert.equal(m.grade[0].iso, "2026-02-01");
  assert.equal(m.grade[41].iso, "2026-03-14");
  const d14 = m.grade.find((d) => d.iso === "2026-02-14");
  assert.deepEqual(d14.visiveis.map((i) => i.txt), ["P0 & X", "P1 & X", "P2 & X"]);
  assert.equal(d14.mais, 2);
  assert.equal(d14.itens.length, 5);
  assert.equal(m.noMes, 5);
  assert.equal(m.titulo, "Fevereiro 2026");
  assert.equal(m.grade.find((d) => d.iso === HOJE).hoje, true);
  assert.equal(A.subtituloMes(m.noMes), "5 compromissos neste mês");
  // Items on the days of other months are drawn but not counted.
  const marco = A.mesAgenda([{ id: "x", nomes: "X", data: "2026-02-28" }], { ano: 2026, mes: 2 }, A.IDS_AGENDA, AGORA);
  assert.equal(marco.grade[0].iso, "2026-03-01");
  const fev = A.mesAgenda([{ id: "x", nomes: "X", data: "2026-03-02" }], { ano: 2026, mes: 1 }, A.IDS_AGENDA, AGORA);
  assert.equal(fev.grade.find((d) => d.iso === "2026-03-02").itens.length, 1);
  assert.equal(fev.noMes, 0);
  assert.equal(A.subtituloMes(0), "Nada marcado neste mês com os filtros escolhidos");
  assert.equal(A.tituloDia("2026-02-14"), "14 de fevereiro de 2026");
  assert.deepEqual(A.mesVizinhoCal({ ano: 2026, mes: 0 }, -1), { ano: 2025, mes: 11 });
  assert.deepEqual(A.mesAtual(null, AGORA), { ano: 2026, mes: 2 });
}));

test("the type filter in local storage, and a storage that fails", () => {
  const memoria = () => {
    const m = new Map();
    return { getItem: (k) => (m.has(k) ? m.get(k) : null), setItem: (k, v) => m.set(k, v), m };
  };
  const s = memoria();
  assert.deepEqual(A.filtrosGuardados(s), A.IDS_AGENDA, "absent: all five");
  const quatro = A.alternarFiltro(A.IDS_AGENDA, "recebido", false);
  A.guardarFiltros(s, quatro);
  assert.equal(s.m.get(A.CHAVE_FILTROS), '["evento","entrega","meta","vencimento"]');
  assert.deepEqual(A.filtrosGuardados(s), ["evento", "entrega", "meta", "vencimento"]);
  assert.deepEqual(A.alternarFiltro(["meta"], "evento", true), ["evento", "meta"], "stored in type order, not in click order");
  for (const texto of ["{", '"x"', "null", "42"]) assert.deepEqual(A.lerFiltros(texto), A.IDS_AGENDA, texto);
  assert.deepEqual(A.lerFiltros("[]"), [], "an empty choice is a choice");
  assert.deepEqual(A.lerFiltros('["meta","outro"]'), ["meta"]);
  const quebrado = { getItem() { throw new Error("SecurityError"); }, setItem() { throw new Error("QuotaExceeded"); } };
  assert.deepEqual(A.filtrosGuardados(quebrado), A.IDS_AGENDA);
  assert.doesNotThrow(() => A.guardarFiltros(quebrado, ["meta"]));
  assert.equal(A.nomeCurto("João & Ana"), "João");
  assert.equal(A.nomeCurto("Loja Exemplo"), "Loja Exemplo");
});
