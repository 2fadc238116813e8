// The project document's rules as tables of cases: target dates, goal state, production flow,
// deadlines, tones, badges, contract reading, the running timer and stage moves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import * as P from "../../ui/compartilhado/src/projeto/projeto.js";

const HOJE = "2026-03-10";
const emHoje = (fn, hoje = HOJE) => {
  const d = D(hoje);
  d.setHours(12);
  definirRelogio(() => d.getTime());
  try { return fn(); } finally { definirRelogio(null); }
};
const h = (n) => mais(HOJE, n);

test("target dates spread by weight", () => {
  const alvos = (ini, fim, etapas) => P.distribuirEtapas(ini, fim, etapas).map((e) => e.alvo);
  assert.deepEqual(alvos("2026-01-01", "2026-04-11"), ["2026-01-26", "2026-03-12", "2026-04-01", "2026-04-11"]);
  assert.deepEqual(alvos("2026-01-01", "2026-01-11"), ["2026-01-04", "2026-01-08", "2026-01-10", "2026-01-11"],
    "halves go up: 2.5 days lands on day 3");
  for (const a of alvos("2026-01-10", "2026-01-01"))
    assert.ok(["2026-01-10", "2026-01-11"].includes(a), "fim before ini stays within one day of ini");
  const semPeso = [{ nome: "A" }, { nome: "B" }, { nome: "C" }, { nome: "D" }];
  assert.deepEqual(alvos("2026-01-01", "2026-01-21", semPeso), ["2026-01-06", "2026-01-11", "2026-01-16", "2026-01-21"]);
  const alguns = [{ nome: "A", peso: 0.5 }, { nome: "B" }, { nome: "C", peso: "x" }, { nome: "D", peso: 0.5 }];
  assert.deepEqual(alvos("2026-01-01", "2026-01-21", alguns), ["2026-01-11", "2026-01-11", "2026-01-11", "2026-01-21"]);
  const r = P.distribuirEtapas("2026-01-01", "2026-01-21", alguns);
  assert.deepEqual(r[0], { nome: "A", alvo: "2026-01-11", feito: false, peso: 0.5 });
  assert.deepEqual(r[1], { nome: "B", alvo: "2026-01-11", feito: false });
  // Weights that do not add up to 1 are spread over their sum.
  assert.equal(alvos("2026-01-01", "2026-01-11", [{ nome: "A", peso: 0.49 }, { nome: "B", peso: 0.49 }])[1], "2026-01-11");
});

// A 10-day goal over the default steps: targets on days 3, 7, 9 and 10 from its start.
function meta10(inicio, feitas, extra = {}) {
  const etapas = P.distribuirEtapas(inicio, mais(inicio, 10));
  etapas.forEach((e, i) => { if (i < feitas) { e.feito = true; e.feitoEm = inicio; } });
  return { inicio, data: mais(inicio, 10), original: mais(inicio, 10), etapas, horas: {}, timer: null, ...extra };
}

test("goal state, first match wins", () => emHoje(() => {
  const casos = [
    ["concluded", meta10(h(-20), 4, { concluidaEm: h(-11) }), "ok", "Edição concluída"],
    ["one day past, every step on time", { inicio: h(-30), data: h(-1), etapas: [{ nome: "Montagem", alvo: h(5) }] },
      "crit", "Meta vencida há 1 dia. Atualize a data com justificativa ou finalize."],
    ["current step late", meta10(h(-8), 1), "crit", "Montagem atrasada 1 dia em relação ao seu plano."],
    ["time ahead of editing", meta10(h(-6), 1), "warn", "O tempo está andando mais rápido que a edição. Foco em Montagem."],
    ["on plan", meta10(h(-6), 2), "ok", "Em dia. Faltam 4 dias para a sua meta."],
    ["due today", { inicio: h(-10), data: HOJE, etapas: [...["A", "B", "C", "D"].map((nome) => ({ nome, alvo: h(-2), feito: true })),
      { nome: "Entrega", alvo: HOJE }] }, "ok", "É hoje! Último esforço."],
    ["no step left but not concluded", { inicio: h(-9), data: h(1), etapas: [] }, "warn",
      "O tempo está andando mais rápido que a edição. Foco em terminar."],
  ];
  for (const [nome, meta, nivel, msg] of casos) {
    const e = P.estadoMeta({ meta });
    assert.equal(e.nivel, nivel, nome);
    assert.equal(e.msg, msg, nome);
  }
  const e = P.estadoMeta({ meta: meta10(h(-6), 1) });
  assert.equal(Math.round(e.pTempo), 60);
  assert.equal(e.pEd, 25);
  assert.equal(e.restam, 4);
  assert.equal(e.feitas, 1);
  assert.equal(e.atual.nome, "Montagem");
  assert.equal(P.estadoMeta({}), null);
  assert.equal(P.estadoMeta({ meta: meta10(h(-30), 0) }).pTempo, 100, "time share is limited to 100");
}));

test("production flow, progress, current step and next deadline", () => emHoje(() => {
  const semMeta = { etapa: "backup", data: h(-3) };
  const f = P.fluxoDe(semMeta);
  assert.deepEqual(f.map((l) => [l.nome, l.tipo, l.feito, l.atual]), [
    ["Captação", "macro", true, false], ["Backup e seleção", "macro", false, true],
    ["Decupagem", "etapa", false, false], ["Montagem", "etapa", false, false],
    ["Revisão", "etapa", false, false], ["Entrega", "etapa", false, false]]);
  assert.equal(f[0].prazo, h(-3));
  assert.equal(f[1].inicio, h(-3));
  assert.equal(f[0].atrasada, false, "a macro row is never late");
  assert.equal(P.progressoProjeto(semMeta), 17);
  assert.equal(P.etapaAtualTxt(semMeta), "Backup e seleção");
  assert.equal(P.proxPrazo(semMeta), null);

  const fora = { etapa: "arquivado", data: h(-3) };
  assert.deepEqual(P.fluxoDe(fora).slice(0, 2).map((l) => l.feito), [false, false]);
  assert.equal(P.etapaAtualTxt(fora), "Captação");
  assert.equal(P.fluxoDe({ etapa: "filmar", data: h(5) })[1].inicio, null);

  const edicao = { etapa: "edicao", data: h(-20), meta: meta10(h(-8), 1) };
  const fe = P.fluxoDe(edicao);
  assert.equal(fe.length, 6);
  assert.deepEqual(fe.slice(2).map((l) => [l.feito, l.atual, l.atrasada]),
    [[true, false, false], [false, true, true], [false, false, false], [false, false, false]]);
  assert.equal(fe[2].inicio, h(-8), "the first step starts with the goal");
  assert.equal(fe[3].inicio, h(-8), "later steps start when the previous one was done");
  assert.equal(fe[4].inicio, null);
  assert.equal(P.proxPrazo(edicao), h(-1));
  assert.equal(P.progressoProjeto(edicao), 50);

  const modelo = { etapa: "filmar", data: h(10), meta: { inicio: h(-2), fluxoModelo: true, etapas: [
    { nome: "Planejamento", alvo: h(-1), feito: true, feitoEm: h(-1) }, { nome: "Captação", alvo: h(10) }] } };
  const fm = P.fluxoDe(modelo);
  assert.deepEqual(fm.map((l) => [l.nome, l.tipo, l.atual]), [["Planejamento", "etapa", false], ["Captação", "etapa", true]]);
  assert.equal(fm[1].inicio, h(-1));
  assert.equal(P.progressoProjeto(modelo), 50);
  assert.equal(P.etapaAtualTxt({ etapa: "entregue", meta: meta10(h(-8), 0) }), "Entregue");
  assert.equal(P.etapaAtualTxt({ etapa: "edicao", meta: meta10(h(-20), 4, { concluidaEm: h(-1) }) }), "Concluído");
}));

test("deadlines from the event date", () => {
  P.definirPrazo(90);
  const p = { data: "2026-01-10" };
  assert.equal(P.limiteContrato(p), "2026-04-10");
  const casos = [[{ dias: 0 }, "2026-01-10"], [{ dias: null }, "2026-04-10"], [{}, "2026-04-10"], [{ dias: 30 }, "2026-02-09"],
    [{ dias: "x" }, "2026-04-10"]];
  for (const [e, d] of casos) assert.equal(P.prazoEntrega(p, e), d, JSON.stringify(e));
  assert.equal(P.limiteContrato({ data: "" }), "");
  const prazos = [[undefined, 90], [{}, 90], [{ prazo: 0 }, 90], [{ prazo: "abc" }, 90], [{ prazo: 60 }, 60], [{ prazo: "45" }, 45]];
  for (const [aj, n] of prazos) assert.equal(P.prazoDe(aj), n, JSON.stringify(aj));
  P.definirPrazo(30);
  assert.equal(P.limiteContrato(p), "2026-02-09");
  P.definirPrazo(90);

  // The deadline the imported contract states wins over the studio's default: the contract's limit,
  // and no delivery due after it (one due earlier keeps its date). Without one, the default applies.
  const comPrazo = { data: "2026-01-10", contrato: { prazoDias: 60 } };
  assert.deepEqual([P.diasDoContrato(comPrazo), P.limiteContrato(comPrazo)], [60, "2026-03-11"]);
  const entregas = [[{ dias: 90 }, 60, "2026-03-11"], [{}, 60, "2026-03-11"], [{ dias: 30 }, 30, "2026-02-09"], [{ dias: 0 }, 0, "2026-01-10"]];
  for (const [e, dias, d] of entregas) assert.deepEqual([P.diasEntrega(comPrazo, e), P.prazoEntrega(comPrazo, e)], [dias, d], JSON.stringify(e));
  for (const contrato of [{}, { prazoDias: null }, { prazoDias: 0 }, { prazoDias: "60" }, undefined]) {
    const q = { data: "2026-01-10", contrato };
    assert.deepEqual([P.diasDoContrato(q), P.limiteContrato(q), P.prazoEntrega(q, { dias: 120 })], [90, "2026-04-10", "2026-05-10"], JSON.stringify(contrato));
  }
});

test("tones and goal badges", () => emHoje(() => {
  P.definirPrazo(90);
  const longe = h(-10); // contract limit 80 days ahead
  const casos = [
    ["delivered, whatever the goal", { etapa: "entregue", data: h(-200), meta: meta10(h(-30), 0) }, 40, "ok", "atrasada", "erro"],
    ["complete progress", { etapa: "edicao", data: longe }, 100, "ok", "sem meta", "aviso"],
    ["goal crit", { etapa: "edicao", data: longe, meta: meta10(h(-8), 1) }, 50, "erro", "atrasada", "erro"],
    ["contract limit passed", { etapa: "backup", data: h(-91) }, 17, "erro", "—", ""],
    ["goal warn", { etapa: "edicao", data: longe, meta: meta10(h(-6), 1) }, 50, "aviso", "atenção", "aviso"],
    ["limit within 15 days", { etapa: "filmar", data: h(-80) }, 0, "aviso", "—", ""],
    ["goal ok", { etapa: "edicao", data: longe, meta: meta10(h(-6), 2) }, 60, "ok", "em dia", "ok"],
    ["no goal, limit far", { etapa: "filmar", data: h(30) }, 0, "", "—", ""],
    ["no readable date", { etapa: "filmar" }, 0, "", "—", ""],
  ];
  for (const [nome, p, pct, tom, sit, tomSit] of casos) {
    assert.equal(P.tomProjeto(p, pct), tom, nome);
    assert.deepEqual(P.sitMeta(p), { txt: sit, tom: tomSit }, nome);
  }
}));

test("contract reading summary", () => {
  const leitura = (achou, avisos) => ({ achou, avisos, versaoLeitor: "v65" });
  const casos = [
    [{}, null, "sem leitura registrada", "", true],
    [{ aviso: "algo" }, null, "sem leitura registrada", "", true],
    [{ leitura: 0, aviso: "Projeto criado a partir de modelo, sem contrato anexado." }, 0, "0 de 6 · conferir", "aviso", true],
    [{ leitura: 5 }, 5, "Lido · 5 de 6", "ok", false],
    [{ leitura: leitura({ nomes: true, data: true, local: false, total: true }, []), aviso: "ignorado" }, 3, "Lido · 3 de 6", "ok", false],
    [{ leitura: leitura({ nomes: true }, ["Conferir a data.", "Sem local."]) }, 1, "1 de 6 · conferir", "aviso", true],
  ];
  for (const [contrato, n, txt, tom, revisar] of casos) {
    const p = { contrato };
    assert.equal(P.leituraDe(p).n, n, JSON.stringify(contrato));
    assert.deepEqual(P.txtLeitura(p), { txt, tom });
    assert.equal(P.contratoARevisar(p), revisar);
  }
  assert.equal(P.leituraDe({ contrato: { leitura: leitura({}, ["a", "b"]) } }).aviso, "a b");
});

test("containers added on load, nothing present changed", () => {
  const p = P.normalizar({ id: "x", nomes: "Ana", contato: { fone: "1", nomes: "Ana" }, pg: { forma: "PIX", total: 10 }, extra: 1 });
  assert.deepEqual(p, { id: "x", nomes: "Ana", extra: 1, contato: { fone: "1", nomes: [] }, entregas: [],
    pg: { forma: "PIX", total: 10, parcelas: [] }, contrato: {}, historico: [] });
  const vazio = P.normalizar({ id: "y" });
  assert.deepEqual(P.paraGravar(vazio), { contato: { nomes: [] }, entregas: [], pg: { forma: "", total: null, parcelas: [] },
    contrato: {}, historico: [] });
  const cheio = { id: "z", contato: { nomes: ["A"] }, entregas: [{ tipo: "Filme" }], pg: { forma: "", total: null, parcelas: [1] },
    contrato: { id: "a" }, historico: [{ em: "t", txt: "x" }] };
  assert.deepEqual(P.normalizar(structuredClone(cheio)), cheio);
});

test("history keeps the newest 200 entries, oldest first, and the id stays out", () => {
  const p = { id: "p1", nomes: "Ana", historico: Array.from({ length: 250 }, (_, i) => ({ em: "t", txt: "h" + i })) };
  const doc = P.paraGravar(p, "novo", "2026-03-10T12:00:00.000Z");
  assert.equal(doc.historico.length, 200);
  assert.equal(doc.historico[0].txt, "h51");
  assert.deepEqual(doc.historico[199], { em: "2026-03-10T12:00:00.000Z", txt: "novo" });
  assert.equal("id" in doc, false);
  assert.equal(p.id, "p1");
  const q = { id: "q", historico: [] };
  for (let i = 0; i < 205; i++) P.paraGravar(q, "s" + i, "t");
  assert.deepEqual([q.historico.length, q.historico[0].txt, q.historico[199].txt], [200, "s5", "s204"]);
  assert.equal(P.paraGravar({ id: "r", historico: [] }).historico.length, 0, "no text, no entry");
});

test("running timer: the first project in id order, times from the stored start", () => {
  const desde = "2026-03-10T12:00:00.000Z";
  const agora = Date.parse(desde) + 90 * 1000;
  const casais = [
    { id: "p2", meta: { timer: { etapa: "Montagem", desde } } },
    { id: "a", meta: { timer: null } },
    { id: "p1", meta: { etapas: [{ nome: "Decupagem" }, { nome: "Montagem" }], horas: { Decupagem: 600, Montagem: 30 },
      timer: { etapa: "Montagem", desde } } },
    { id: "b" },
  ];
  assert.equal(P.timerGlobal(casais).id, "p1");
  assert.equal(P.timerGlobal([{ id: "a" }]), null);
  const m = casais[2].meta;
  assert.equal(P.segTimer(m, agora), 90);
  assert.equal(P.segTimer(m, Date.parse(desde) - 5000), 0, "a clock behind the start counts 0");
  assert.equal(P.tempoEtapa(m, "Montagem", agora), 120);
  assert.equal(P.tempoEtapa(m, "Decupagem", agora), 600);
  assert.equal(P.tempoTotal(m, agora), 720);
  assert.equal(P.tempoTotal({ horas: { Revisão: 60 } }, agora), 60, "a goal without steps counts the default steps");
});

test("stage moves only forward, with their history texts", () => emHoje(() => {
  const casos = [
    ["filmar", "backup", {}, "A filmar → Backup e seleção", null],
    ["backup", "edicao", {}, "Backup e seleção → Edição", "Defina a meta de edição para começar"],
    ["edicao", "entregue", { meta: { concluidaEm: HOJE } }, "Edição → Entregue", null],
  ];
  for (const [de, para, extra, txt, aviso] of casos) {
    const p = { etapa: de, entregue: "", ...extra };
    assert.deepEqual(P.avancarEtapa(p, para), { txt, aviso });
    assert.equal(p.etapa, para);
    assert.equal(p.entregue, para === "entregue" ? HOJE : "");
  }
  for (const [de, para, extra] of [["edicao", "entregue", { meta: {} }], ["edicao", "entregue", {}], ["backup", "filmar", {}],
    ["entregue", "edicao", {}], ["filmar", "edicao", {}]]) {
    const p = { etapa: de, ...extra };
    assert.equal(P.avancarEtapa(p, para), null, `${de} → ${para}`);
    assert.equal(p.etapa, de);
  }
  const chaves = [["filmar", "captacao", "backup"], ["backup", "captacao", null], ["filmar", "backup", "edicao"],
    ["backup", "backup", "edicao"], ["edicao", "backup", null], ["filmar", "entrega", null]];
  for (const [etapa, chave, nova] of chaves) assert.equal(P.etapaPorChave(etapa, chave), nova, `${etapa}/${chave}`);
  assert.equal(P.etapaDeImportacao(h(1)), "filmar");
  assert.equal(P.etapaDeImportacao(HOJE), "backup");
  assert.equal(P.etapaDeImportacao(""), "backup");
  assert.deepEqual(P.ETAPAS, ["filmar", "backup", "edicao", "entregue"]);
  assert.equal(typeof P.DONO, "string");
}));
