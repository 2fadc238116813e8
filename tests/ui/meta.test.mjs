// The editing goal's operations as pure functions of (project, arguments, now): their documents,
// history texts, notices and refusals; one timer across projects; the forgotten-timer correction;
// and the texts of the production tab.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import { definirPrazo } from "../../ui/compartilhado/src/projeto/projeto.js";
import { bibliotecaFabrica, modelosFabrica } from "../../ui/compartilhado/src/projeto/sementes.js";
import { novoProjetoDoc } from "../../ui/compartilhado/src/projeto/modelos.js";
import * as G from "../../ui/compartilhado/src/projeto/meta.js";

const HOJE = "2026-03-10";
const as = (hora, dia = HOJE) => { const d = D(dia); const [hh, mm] = hora.split(":").map(Number); d.setHours(hh, mm); return d.getTime(); };
const AGORA = as("12:00");
const Z = (ms) => new Date(ms).toISOString();
const h = (n) => mais(HOJE, n);
definirRelogio(() => AGORA);
definirPrazo(90);
const MODELOS = modelosFabrica();

// A project in editing with a goal of three steps (Decupagem done).
function emEdicao(extra = {}, metaExtra = {}) {
  return {
    id: "p1", nomes: "Ana & Leo", data: h(-20), etapa: "edicao", historico: [],
    meta: {
      inicio: h(-10), data: h(20), original: h(20), adiamentos: [], horas: { Decupagem: 7200 }, timer: null, sessoes: [],
      metasHoras: { Montagem: 10 }, obs: {}, modelo: "casamento",
      etapas: [
        { nome: "Decupagem", alvo: h(-2), feito: true, feitoEm: h(-3), peso: 0.25 },
        { nome: "Montagem", alvo: h(10), feito: false, peso: 0.45 },
        { nome: "Revisão", alvo: h(20), feito: false, peso: 0.2 },
      ],
      ...metaExtra,
    },
    ...extra,
  };
}
const ultimo = (r) => r.p.historico.at(-1).txt;

test("refusals and nothing-to-do, as a table", () => {
  const p = emEdicao();
  const comTimer = emEdicao({}, { timer: { etapa: "Montagem", desde: Z(as("11:00")), por: "Estúdio" } });
  const casos = [
    ["goal date today", () => G.iniciarEdicao({ ...p, meta: undefined }, { data: HOJE }, MODELOS, AGORA), "Escolha uma data de meta no futuro."],
    ["goal date past", () => G.iniciarEdicao({ ...p, meta: undefined }, { data: h(-1) }, MODELOS, AGORA), "Escolha uma data de meta no futuro."],
    ["goal date missing", () => G.iniciarEdicao({ ...p, meta: undefined }, { data: "" }, MODELOS, AGORA), "Escolha uma data de meta no futuro."],
    ["manual end before start", () => G.sessaoManual(p, { etapa: "Montagem", data: HOJE, inicio: "10:00", fim: "09:30" }, AGORA),
      "O horário final precisa ser depois do inicial."],
    ["manual equal times", () => G.sessaoManual(p, { etapa: "Montagem", data: HOJE, inicio: "10:00", fim: "10:00" }, AGORA),
      "O horário final precisa ser depois do inicial."],
    ["manual empty field", () => G.sessaoManual(p, { etapa: "Montagem", data: "", inicio: "09:00", fim: "10:00" }, AGORA),
      "O horário final precisa ser depois do inicial."],
    ["postpone without reason", () => G.adiarMeta(p, { data: h(30), motivo: "  " }, AGORA), "Escolha a nova data e escreva o motivo."],
    ["postpone without date", () => G.adiarMeta(p, { data: "", motivo: "cliente" }, AGORA), "Escolha a nova data e escreva o motivo."],
    ["rename to a taken name", () => G.renomearEtapa(p, 1, " Revisão ", AGORA), "Já existe uma etapa com esse nome."],
    ["add without a name", () => G.adicionarEtapa(p, { nome: "  ", depoisDe: 0 }, AGORA), "Dê um nome para a etapa."],
    ["add a taken name", () => G.adicionarEtapa(p, { nome: "Montagem", depoisDe: 0 }, AGORA), "Já existe uma etapa com esse nome."],
    ["remove a done step", () => G.removerEtapa(p, 0, AGORA), "Só dá para remover etapas sem tempo registrado e não concluídas."],
    ["remove a step with time", () => G.removerEtapa(emEdicao({}, { horas: { Montagem: 30 } }), 1, AGORA),
      "Só dá para remover etapas sem tempo registrado e não concluídas."],
    ["remove the timer's step", () => G.removerEtapa(comTimer, 1, AGORA), "Só dá para remover etapas sem tempo registrado e não concluídas."],
    ["remove the only step", () => G.removerEtapa(emEdicao({}, { etapas: [{ nome: "Edição", alvo: h(5), feito: false }] }), 0, AGORA),
      "O fluxo precisa de ao menos uma etapa."],
    ["hours not a number", () => G.corrigirSessao(comTimer, "abc", AGORA), "Informe as horas trabalhadas."],
    ["negative hours", () => G.corrigirSessao(comTimer, "-1", AGORA), "Informe as horas trabalhadas."],
  ];
  for (const [nome, fazer, recusa] of casos) assert.deepEqual(fazer(), { recusa }, nome);

  const nadas = [
    ["a goal is never replaced", () => G.iniciarEdicao(p, { data: h(30) }, MODELOS, AGORA)],
    ["pause without a timer", () => G.pausarTimer(p, AGORA)],
    ["start the running step again", () => G.iniciarTimer(comTimer, "Montagem", [comTimer], AGORA)],
    ["conclude a done step", () => G.concluirSub(p, 0, AGORA)],
    ["reopen a pending step", () => G.desfazerSub(p, 1, AGORA)],
    ["rename to the same name", () => G.renomearEtapa(p, 1, " Montagem ", AGORA)],
    ["rename to nothing", () => G.renomearEtapa(p, 1, "", AGORA)],
    ["no such step", () => G.concluirSub(p, 9, AGORA)],
    ["a stage move not offered", () => G.avancar(p, "backup", AGORA)],
    ["a timer without a goal", () => G.iniciarTimer({ id: "x", nomes: "X" }, "Montagem", [], AGORA)],
  ];
  for (const [nome, fazer] of nadas) assert.equal(fazer(), null, nome);
});

test("starting the goal from an editing template", () => {
  const p = { id: "p1", nomes: "Ana", data: h(-10), etapa: "backup", historico: [] };
  const r = G.iniciarEdicao(p, { data: h(40), modelo: "comercial" }, MODELOS, AGORA);
  assert.equal(p.meta, undefined, "the given project is not changed");
  assert.equal(r.p.etapa, "edicao");
  assert.deepEqual(r.p.meta, {
    inicio: HOJE, data: h(40), original: h(40),
    etapas: [{ nome: "Decupagem", alvo: h(8), feito: false, peso: 0.2 }, { nome: "Montagem", alvo: h(22), feito: false, peso: 0.35 },
      { nome: "Cor e áudio", alvo: h(30), feito: false, peso: 0.2 }, { nome: "Revisão com o cliente", alvo: h(38), feito: false, peso: 0.2 },
      { nome: "Entrega", alvo: h(40), feito: false, peso: 0.05 }],
    adiamentos: [], horas: {}, timer: null, sessoes: [],
    metasHoras: { Decupagem: 4, Montagem: 8, "Cor e áudio": 4, "Revisão com o cliente": 2, Entrega: 1 }, obs: {}, modelo: "comercial",
  });
  // The contract limit is the event + 90 days = today + 80; the goal lies 40 days before it.
  assert.equal(r.txt, 'Edição iniciada pelo modelo "Produção comercial" · meta 19/04/2026 (40 dias antes do contrato)');
  assert.deepEqual([r.aviso, r.salvar], [null, [r.p]]);
  assert.deepEqual(r.p.historico, [{ em: Z(AGORA), txt: r.txt }]);

  const fora = G.iniciarEdicao(p, { data: h(100), modelo: "personalizado" }, MODELOS, AGORA);
  assert.match(fora.txt, /"Personalizado \(começa vazio\)" · meta 18\/06\/2026 \(-20 dias antes do contrato\)$/, "after the limit: negative");
  assert.deepEqual(fora.p.meta.metasHoras, {});
  const sem = G.iniciarEdicao(p, { data: h(10), modelo: "nenhum" }, [], AGORA);
  assert.deepEqual([sem.p.meta.modelo, sem.p.meta.etapas.map((e) => e.nome)], ["casamento", ["Decupagem", "Montagem", "Revisão", "Entrega"]]);
  assert.match(sem.txt, /^Edição iniciada pelo modelo "Casamento" · /);
  assert.equal(G.iniciarEdicao(p, { data: h(10), modelo: "nenhum" }, MODELOS, AGORA).p.meta.modelo, "casamento", "else the first");

  const sugestoes = [[h(10), h(60)], [h(-60), h(20)], [h(-85), h(14)], [h(-200), h(14)], ["", h(14)]];
  for (const [data, sugerida] of sugestoes) assert.equal(G.dataSugerida({ data }, AGORA), sugerida, data);
});

test("one timer across all projects", () => {
  const a = emEdicao({ id: "a", nomes: "Ana" }, { timer: { etapa: "Montagem", desde: Z(as("11:00")), por: "Estúdio" } });
  const b = emEdicao({ id: "b", nomes: "Bia" });
  const r = G.iniciarTimer(b, "Revisão", [a, b], AGORA);
  assert.equal(r.aviso, "Cronômetro de Ana pausado");
  assert.deepEqual(r.salvar.map((x) => x.id), ["a", "b"], "the other project is saved first");
  const a2 = r.salvar[0];
  assert.equal(a2.meta.timer, null);
  assert.equal(a2.meta.horas.Montagem, 3600);
  assert.deepEqual(a2.meta.sessoes, [{ etapa: "Montagem", inicio: Z(as("11:00")), fim: Z(AGORA), seg: 3600, por: "Estúdio" }]);
  assert.equal(a2.historico.at(-1).txt, "Cronômetro pausado (Montagem · 1h00) ao iniciar Bia");
  assert.deepEqual(r.p.meta.timer, { etapa: "Revisão", desde: Z(AGORA), por: "Estúdio" });
  assert.equal(r.txt, "Cronômetro iniciado · Revisão");
  assert.equal(a.meta.timer.etapa, "Montagem", "the given projects are not changed");

  // This project's timer on another step: paused and saved, then started on the new step.
  const c = emEdicao({ id: "c" }, { timer: { etapa: "Montagem", desde: Z(as("11:50")), por: "Estúdio" } });
  const r2 = G.iniciarTimer(c, "Revisão", [c], AGORA);
  assert.deepEqual(r2.salvar.map((x) => x.historico.map((e) => e.txt)), [["Cronômetro pausado · Montagem · 10 min"],
    ["Cronômetro pausado · Montagem · 10 min", "Cronômetro iniciado · Revisão"]]);
  assert.equal(r2.aviso, null);

  const r3 = G.pausarTimer(r.p, as("12:45"));
  assert.equal(r3.txt, "Cronômetro pausado · Revisão · 45 min");
  assert.deepEqual([r3.p.meta.timer, r3.p.meta.horas.Revisão, r3.p.meta.sessoes.at(-1).seg], [null, 2700, 2700]);
  const frac = G.pausarTimer(r.p, AGORA + 1500);
  assert.deepEqual([frac.p.meta.horas.Revisão, frac.p.meta.sessoes[0].seg], [1.5, 2], "fractional seconds kept; the session rounds");
});

test("the forgotten timer and its correction", () => {
  const p = emEdicao({}, { timer: { etapa: "Montagem", desde: Z(as("09:00")), por: "Estúdio" } });
  assert.equal(G.timerEsquecido(p.meta, as("12:59")), false);
  assert.equal(G.timerEsquecido(p.meta, as("13:01")), true);
  const r = G.corrigirSessao(p, "1,5", as("15:00"));
  assert.equal(r.txt, "Cronômetro corrigido: sessão contada como 1h30");
  assert.deepEqual(r.p.meta.sessoes, [{ etapa: "Montagem", inicio: Z(as("09:00")), fim: Z(as("15:00")), seg: 5400, por: "Estúdio", corrigida: true }]);
  assert.deepEqual([r.p.meta.horas.Montagem, r.p.meta.timer], [5400, null]);
  assert.equal(G.corrigirSessao(p, "0", as("15:00")).p.meta.sessoes[0].seg, 0, "zero hours is a correction too");
  assert.equal(G.corrigirSessao(emEdicao(), "2", AGORA), null);
});

test("steps: conclude, reopen, sessions by hand, settings", () => {
  const p = emEdicao({}, { timer: { etapa: "Montagem", desde: Z(as("11:30")), por: "Estúdio" } });
  const r = G.concluirSub(p, 1, AGORA);
  assert.equal(r.txt, "Montagem concluída");
  assert.equal(r.p.historico.length, 1, "the timer's session has no history entry of its own");
  assert.deepEqual([r.p.meta.timer, r.p.meta.horas.Montagem, r.p.meta.sessoes.length], [null, 1800, 1]);
  assert.deepEqual([r.p.meta.etapas[1].feito, r.p.meta.etapas[1].feitoEm, "concluidaEm" in r.p.meta], [true, HOJE, false]);
  const fim = G.concluirSub(r.p, 2, AGORA);
  assert.equal(fim.txt, "Edição concluída · 2h30 de trabalho");
  assert.equal(fim.p.meta.concluidaEm, HOJE);
  const volta = G.desfazerSub(fim.p, 0, AGORA);
  assert.equal(volta.txt, "Decupagem voltou para em andamento");
  assert.deepEqual([volta.p.meta.etapas[0].feito, "feitoEm" in volta.p.meta.etapas[0], "concluidaEm" in volta.p.meta], [false, false, false]);
  assert.equal(volta.p.etapa, "edicao", "the stage does not move back");

  // Template flows move the stage on the capture and backup steps.
  const modelo = { id: "t", nomes: "T", etapa: "filmar", historico: [], meta: { inicio: h(-1), data: h(30), fluxoModelo: true, horas: {}, sessoes: [],
    etapas: [{ nome: "Captação", alvo: h(1), feito: false, chave: "captacao" }, { nome: "Backup", alvo: h(2), feito: false, chave: "backup" },
      { nome: "Edição", alvo: h(30), feito: false }] } };
  const c1 = G.concluirSub(modelo, 0, AGORA);
  assert.equal(c1.p.etapa, "backup");
  assert.equal(G.concluirSub(c1.p, 1, AGORA).p.etapa, "edicao");
  assert.equal(G.concluirSub(modelo, 1, AGORA).p.etapa, "edicao", "backup straight from filming");
  assert.equal(G.concluirSub({ ...modelo, meta: { ...modelo.meta, fluxoModelo: undefined } }, 0, AGORA).p.etapa, "filmar");

  const s = G.sessaoManual(emEdicao(), { etapa: "Montagem", data: "2026-03-09", inicio: "09:00", fim: "10:00" }, AGORA);
  assert.equal(s.txt, "Sessão registrada manualmente · Montagem · 1h00");
  assert.deepEqual(s.p.meta.sessoes, [{ etapa: "Montagem", inicio: Z(as("09:00", "2026-03-09")), fim: Z(as("10:00", "2026-03-09")), seg: 3600,
    manual: true, por: "Estúdio" }]);
  assert.equal(s.p.meta.horas.Montagem, 3600);

  const a = G.ajustarEtapa(emEdicao(), 2, { metaHoras: "2,5", alvo: h(15), obs: "  cortar trilha  " }, AGORA);
  assert.deepEqual([a.txt, a.aviso], ["Etapa Revisão atualizada (meta de tempo, prazo ou observações)", "Etapa atualizada"]);
  assert.deepEqual([a.p.meta.metasHoras, a.p.meta.etapas[2].alvo, a.p.meta.obs], [{ Montagem: 10, Revisão: 2.5 }, h(15), { Revisão: "cortar trilha" }]);
  const b = G.ajustarEtapa(a.p, 1, { metaHoras: "0", alvo: "", obs: "" }, AGORA);
  assert.deepEqual([b.p.meta.metasHoras, b.p.meta.etapas[1].alvo, b.p.meta.obs.Montagem], [{ Revisão: 2.5 }, h(10), ""]);
});

test("postponing the goal moves the pending targets only", () => {
  const r = G.adiarMeta(emEdicao(), { data: h(40), motivo: " cliente atrasou " }, AGORA);
  assert.equal(r.txt, `Meta adiada de ${"30/03/2026"} para 19/04/2026 · cliente atrasou`);
  const m = r.p.meta;
  assert.deepEqual([m.data, m.original], [h(40), h(20)]);
  assert.deepEqual(m.adiamentos, [{ de: h(20), para: h(40), motivo: "cliente atrasou", em: Z(AGORA) }]);
  assert.deepEqual(m.etapas.map((e) => e.alvo), [h(-2), h(28), h(40)], "done steps keep theirs; 0.45 and 0.2 over 40 days");
  const semPeso = G.adiarMeta(emEdicao({}, { etapas: [{ nome: "Revisão", alvo: h(1), feito: false }, { nome: "Outra", alvo: h(2), feito: false }] }),
    { data: h(12), motivo: "x" }, AGORA);
  assert.deepEqual(semPeso.p.meta.etapas.map((e) => e.alvo), [h(2), h(12)], "default weight by name (0.2), else 1");
  assert.equal(G.adiarMeta(emEdicao(), { data: h(5), motivo: "antes" }, AGORA).p.meta.data, h(5), "may come earlier");
});

test("postponing a flow made from templates moves only the editing steps, never those of the event", () => {
  const fotos = bibliotecaFabrica()[0];
  const casos = [["event in 20 days", h(20), h(20)], ["event 10 days ago", h(-10), HOJE]];
  for (const [nome, evento, inicio] of casos) {
    const p = { ...novoProjetoDoc({ nomes: "Ana & Leo", data: evento, local: "" }, [{ modelo: fotos, servicos: ["cobertura"] }], AGORA, 90), id: "p" };
    const r = G.adiarMeta(p, { data: h(150), motivo: "cliente pediu" }, AGORA);
    const antes = p.meta.etapas;
    const depois = r.p.meta.etapas;
    const doEvento = (e) => ["planejamento", "preproducao", "captacao", "backup"].includes(e.chave);
    assert.deepEqual(depois.filter(doEvento).map((e) => e.alvo), antes.filter(doEvento).map((e) => e.alvo), `${nome}: the event's steps keep theirs`);
    const edicao = depois.filter((e) => !doEvento(e));
    assert.deepEqual(edicao.map((e) => e.nome), ["Seleção", "Tratamento", "Entrega"]);
    assert.ok(edicao.every((e) => e.alvo > inicio && e.alvo <= h(150)), `${nome}: ${JSON.stringify(edicao)}`);
    assert.equal(edicao.at(-1).alvo, h(150), nome);
  }
  // The new-project rule those keep: the steps up to capture between today and the event.
  const p = novoProjetoDoc({ nomes: "X", data: h(20), local: "" }, [{ modelo: fotos, servicos: ["cobertura"] }], AGORA, 90);
  const ate = p.meta.etapas.slice(0, p.meta.etapas.findIndex((e) => e.chave === "captacao") + 1);
  assert.ok(ate.every((e) => e.alvo >= HOJE && e.alvo <= h(20)), JSON.stringify(ate));
});

test("personalising the flow: rename, add, remove", () => {
  const p = emEdicao({}, {
    timer: { etapa: "Montagem", desde: Z(as("11:00")), por: "Estúdio" }, horas: { Montagem: 60 }, obs: { Montagem: "nota", "Edição": "velha" },
    sessoes: [{ etapa: "Montagem", inicio: "a", fim: "b", seg: 60, por: "Estúdio" }, { etapa: "Revisão", inicio: "a", fim: "b", seg: 5 }],
  });
  const r = G.renomearEtapa(p, 1, " Edição ", AGORA);
  assert.equal(r.txt, "Etapa renomeada: Montagem → Edição");
  const m = r.p.meta;
  assert.deepEqual([m.etapas[1].nome, m.horas, m.metasHoras, m.obs], ["Edição", { Edição: 60 }, { Edição: 10 }, { Edição: "nota" }]);
  assert.deepEqual([m.sessoes.map((s) => s.etapa), m.timer.etapa], [["Edição", "Revisão"], "Edição"]);

  const q = emEdicao({}, { concluidaEm: h(-1) });
  const ad = G.adicionarEtapa(q, { nome: " Finalização ", depoisDe: 0 }, AGORA);
  assert.equal(ad.txt, "Etapa adicionada a este projeto: Finalização");
  assert.deepEqual(ad.p.meta.etapas[1], { nome: "Finalização", alvo: h(10), feito: false, personalizada: true, peso: (0.25 + 0.45 + 0.2) / 3 });
  assert.equal("concluidaEm" in ad.p.meta, false);
  const semPesos = emEdicao({}, { etapas: [{ nome: "A", alvo: h(4), feito: false }, { nome: "B", alvo: h(6), feito: false }] });
  const fim = G.adicionarEtapa(semPesos, { nome: "C", depoisDe: 1 }, AGORA);
  assert.deepEqual(fim.p.meta.etapas[2], { nome: "C", alvo: h(9), feito: false, personalizada: true, peso: 0.2 });
  assert.equal(G.adicionarEtapa(semPesos, { nome: "Z", depoisDe: -1 }, AGORA).p.meta.etapas[0].nome, "Z");
  assert.equal(G.adicionarEtapa(semPesos, { nome: "Z", depoisDe: 9 }, AGORA).p.meta.etapas[2].nome, "Z");
  assert.equal(G.adicionarEtapa(emEdicao({}, { etapas: [] }), { nome: "Z", depoisDe: 0 }, AGORA).p.meta.etapas[0].alvo, h(3));

  const rm = G.removerEtapa(emEdicao(), 2, AGORA);
  assert.equal(rm.txt, "Etapa removida deste projeto: Revisão");
  assert.equal("concluidaEm" in rm.p.meta, false);
  const soFalta = emEdicao({}, { etapas: [{ nome: "A", alvo: h(1), feito: true, feitoEm: h(-1) }, { nome: "B", alvo: h(2), feito: false }] });
  const conc = G.removerEtapa(soFalta, 1, AGORA);
  assert.equal(conc.p.meta.concluidaEm, HOJE, "the last pending step removed: the goal is done");
  assert.equal(G.avancar(conc.p, "entregue", AGORA).p.etapa, "entregue", "so the project can be marked delivered");
});

test("stage buttons and the production tab's texts", () => {
  const r = G.avancar({ id: "x", etapa: "backup", historico: [] }, "edicao", AGORA);
  assert.deepEqual([r.p.etapa, r.txt, r.aviso], ["edicao", "Backup e seleção → Edição", "Defina a meta de edição para começar"]);
  const entregue = G.avancar(emEdicao({}, { concluidaEm: h(-1) }), "entregue", AGORA);
  assert.deepEqual([entregue.p.etapa, entregue.p.entregue, entregue.txt], ["entregue", HOJE, "Edição → Entregue"]);

  // The owner's sessions (recorded as "Estúdio", or with no one) under the account's name; the
  // templates by name, never by id.
  const m = { modelo: "casamento", sessoes: [{ seg: 3600, por: "Ana" }, { seg: 600 }, { seg: 1800, por: "Ana" }, { seg: 300, por: "Estúdio" }] };
  const origem = { modelos: [{ id: "m01", nome: "Fotografia de casamento", versao: 1 }, { id: "m02", nome: "Videomaking de casamento", versao: 2 }] };
  const textos = [
    [m, "Estúdio", null, "Tempo por pessoa: Ana 1h30 · Estúdio 15 min · modelo Casamento (padrão)"],
    [m, "Bia Souza", null, "Tempo por pessoa: Ana 1h30 · Bia Souza 15 min · modelo Casamento (padrão)"],
    [{ ...m, modelo: "m01+m02" }, "Bia Souza", origem,
      "Tempo por pessoa: Ana 1h30 · Bia Souza 15 min · modelo Fotografia de casamento + Videomaking de casamento"],
    [{ ...m, modelo: "m01+m09" }, "Bia Souza", origem, "Tempo por pessoa: Ana 1h30 · Bia Souza 15 min · modelo Fotografia de casamento"],
    [{ ...m, modelo: "m01+m02" }, "Bia Souza", null, "Tempo por pessoa: Ana 1h30 · Bia Souza 15 min"],
  ];
  for (const [meta, dono, o, txt] of textos) assert.equal(G.tempoPorPessoaTxt(meta, MODELOS, dono, o), txt);

  const meta = { timer: { etapa: "Montagem", desde: Z(as("11:00")) }, horas: { Montagem: 7200, Revisão: 100 }, metasHoras: { Montagem: 3, Revisão: 1, Entrega: 1 } };
  const linhas = [
    [{ tipo: "etapa", nome: "A", feito: true, feitoEm: "2026-03-02" }, "concluída em 2 mar"],
    [{ tipo: "etapa", nome: "A", feito: true, feitoEm: null }, "concluída"],
    [{ tipo: "etapa", nome: "Montagem", atrasada: true, prazo: h(-2) }, "em andamento · ao vivo"],
    [{ tipo: "etapa", nome: "B", atrasada: true, prazo: h(-2), atual: true }, "atrasada 2 dias"],
    [{ tipo: "macro", nome: "Captação", atual: true }, "etapa atual"],
    [{ tipo: "etapa", nome: "C" }, "não iniciada"],
  ];
  for (const [l, txt] of linhas) assert.equal(G.statusLinha(l, meta, AGORA), txt, txt);
  const tempos = [
    ["Montagem", "meta 3h · meta atingida", 100, "aviso"],
    ["Revisão", "meta 1h · restam 58 min", 3, "ok"],
    ["Entrega", "meta 1h · restam 1h00", 0, "ok"],
    ["Outra", "sem meta de tempo", null, ""],
  ];
  for (const [nome, txt, pct, tom] of tempos) {
    const t = G.tempoDaEtapa(meta, nome, AGORA);
    assert.deepEqual([t.txt, t.pct, t.tom], [txt, pct, tom], nome);
  }
  const excedeu = G.tempoDaEtapa({ ...meta, metasHoras: { Montagem: 2.5 } }, "Montagem", AGORA);
  assert.deepEqual([excedeu.txt, excedeu.pct, excedeu.tom], ["meta 2,5h · excedeu 30 min", 120, "erro"]);
});
