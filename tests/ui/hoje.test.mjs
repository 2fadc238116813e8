// The home view's rules: today's tasks (priorities, tie order and the cuts), the alerts (order and
// caps), the pluralised sentence, the summary figures and the next events.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import * as H from "../../ui/previa/app/src/estudio/hoje.js";
import { gravado } from "./backup-apoio.mjs";

const HOJE = "2026-03-10";
const meioDia = () => { const d = D(HOJE); d.setHours(12); return d.getTime(); };
const AGORA = meioDia();
const h = (n) => mais(HOJE, n);
const emHoje = (fn) => { definirRelogio(() => AGORA); try { return fn(); } finally { definirRelogio(null); } };

let seq = 0;
const proj = (extra) => ({ id: `p${++seq}`, nomes: `Projeto ${seq}`, data: h(30), etapa: "filmar", entregas: [], pg: { parcelas: [] }, historico: [], ...extra });
const metaCom = (etapas, extra = {}) => ({ inicio: h(-10), data: h(20), etapas, horas: {}, timer: null, sessoes: [], ...extra });
const timer = (horas) => ({ etapa: "Montagem", desde: new Date(AGORA - horas * 3600000).toISOString(), por: "Estúdio" });

test("today's tasks: priorities, ties in building order, the cut to 7", () => emHoje(() => {
  const rodando = proj({ nomes: "Rodando", etapa: "edicao", meta: metaCom([{ nome: "Montagem", alvo: h(2) }], { timer: timer(5) }) });
  const crit = proj({ nomes: "Crítico", etapa: "edicao", meta: metaCom([{ nome: "Decupagem", alvo: h(-2) }]) });
  const emDia = proj({ nomes: "Em dia", etapa: "edicao", meta: metaCom([{ nome: "Revisão", alvo: h(5) }]) });
  const backup = proj({ nomes: "Backup", etapa: "backup" });
  const backupModelo = proj({ nomes: "Backup modelo", etapa: "backup", meta: metaCom([{ nome: "Captação", alvo: h(3), feito: true }, { nome: "Seleção", alvo: h(4) }], { fluxoModelo: true }) });
  const semMeta = proj({ nomes: "Sem meta", etapa: "edicao" });
  const semana = proj({ nomes: "Semana", etapa: "filmar", data: h(7) });
  const longe = proj({ nomes: "Longe", etapa: "filmar", data: h(8) });
  const devendo = proj({ nomes: "Devendo", etapa: "entregue", pg: { parcelas: [{ desc: "Entrada", venc: h(-1), valor: 100 }, { desc: "Final", venc: h(1), valor: 100 }] } });
  const casais = [rodando, crit, emDia, backup, backupModelo, semMeta, semana, longe, devendo];
  const t = H.tarefasHoje(casais, AGORA);
  assert.deepEqual(t.map((x) => [x.o, x.txt]), [
    [-2, "Cronômetro de Rodando ligado há 5h00. Esqueceu ligado?"],
    [0, "Continuar Decupagem · Crítico"],
    [1, "Fazer backup e seleção · Backup"],
    [1, "Definir meta de edição · Sem meta"],
    [1, "Cobrar entrada vencido · Devendo"],
    [2, "Continuar Revisão · Em dia"],
    [2, "Continuar Seleção · Backup modelo"],
  ], "the project with a running timer gets no goal task; the template flow no backup task; 'Preparar' is cut by the 7");
  assert.deepEqual([t[0].tom, t[1].tom, t[3].tom, t[4].tom], ["erro", "erro", "aviso", "erro"]);
  assert.equal(t[4].aba, "financeiro");
  assert.equal(t[4].data, h(-1));
  assert.equal(t[1].data, h(-2), "dated with the step's target");

  const sete = H.tarefasHoje([semana, longe], AGORA);
  assert.deepEqual(sete.map((x) => x.txt), ["Preparar casamento · Semana"], "the event within 7 days, not 8");
  assert.equal(sete[0].data, h(7));

  // The home view drops the timer and the instalments, then keeps 5.
  const inicio = H.tarefasInicio(t);
  assert.deepEqual(inicio.map((x) => x.tipo), ["continuar", "backup", "meta", "continuar", "continuar"]);
  assert.deepEqual(inicio.filter(H.prioritaria).map((x) => x.txt),
    ["Continuar Decupagem · Crítico", "Fazer backup e seleção · Backup", "Definir meta de edição · Sem meta"]);
  assert.equal(H.proximaTarefa(t, emDia.id).txt, "Continuar Revisão · Em dia");
  assert.equal(H.proximaTarefa(t, longe.id), null);
}));

test("alerts: their order, two goals and two backups at most, five in all", () => emHoje(() => {
  const casais = [
    proj({ nomes: "Rodando", etapa: "edicao", meta: metaCom([{ nome: "Montagem", alvo: h(3) }], { timer: timer(4.5) }) }),
    ...[1, 2, 3].map((i) => proj({ nomes: `Crit ${i}`, etapa: "edicao", meta: metaCom([{ nome: "A", alvo: h(-1) }]) })),
    ...[1, 2, 3, 4].map((i) => proj({ nomes: `Cartão ${i}`, etapa: "backup", data: h(-7) })),
    proj({ nomes: "Ontem", etapa: "filmar", data: h(-1) }),
    proj({ nomes: "Devendo", pg: { parcelas: [{ desc: "A", venc: h(-3), valor: 1000.5 }, { desc: "B", venc: h(-1), valor: 200,
      recebimentos: [{ id: "r1", data: h(-1), valor: 50 }] }] } }),
    proj({ nomes: "Atrasado", data: h(-100), entregas: [{ tipo: "Filme", dias: 10, feito: false }, { tipo: "Teaser", dias: 1, feito: true }] }),
  ];
  const todos = H.alertasInicio(casais, AGORA);
  assert.deepEqual(todos.map((a) => a.txt), [
    "Cronômetro de Rodando ligado há 4h30",
    "2 parcelas vencidas · R$\u00a01.151",
    "1 entrega atrasada",
    "Meta de edição atrasada · Crit 1",
    "Meta de edição atrasada · Crit 2",
  ]);
  assert.deepEqual(todos.map((a) => a.ir.vista), ["projeto", "financeiro", "entregas", "projeto", "projeto"]);

  const semTimer = casais.filter((p) => p.nomes !== "Rodando" && p.nomes !== "Devendo" && p.nomes !== "Atrasado");
  const a = H.alertasInicio(semTimer, AGORA);
  assert.deepEqual(a.map((x) => x.txt), ["Meta de edição atrasada · Crit 1", "Meta de edição atrasada · Crit 2",
    "Backup pendente há 7 dias · Cartão 1", "Backup pendente há 7 dias · Cartão 2"],
  "two critical goals and four cards a week old give exactly 2 and 2; yesterday's event is not 3 days old");
  assert.deepEqual(a[2].ir, { vista: "backup", id: semTimer[3].id });
  assert.deepEqual(H.alertasInicio([], AGORA), []);
}));

test("a project whose media backup is validated waits for none, whatever its stage", () => emHoje(() => {
  // The recorded situations: one project validated, one with failed copies.
  const situacoes = gravado("situacoes");
  const [validado, comFalhas] = Object.keys(situacoes);
  const casais = [
    proj({ id: validado, nomes: "Validado", etapa: "backup", data: h(-10) }),
    proj({ id: comFalhas, nomes: "Com falhas", etapa: "backup", data: h(-10) }),
    proj({ nomes: "Sem backup", etapa: "filmar", data: h(-4) }),
    proj({ id: "ainda-filmando", nomes: "Filmado e validado", etapa: "filmar", data: h(-5) }),
  ];
  const s = { ...situacoes, "ainda-filmando": { situacao: "validado" } };
  assert.deepEqual(casais.map((p) => H.aguardaBackup(p, HOJE, s)), [false, true, true, false]);
  const c = H.painelInicio(casais, AGORA, s);
  assert.equal(c.aguardando, 2);
  assert.equal(H.fraseInicio(c.aguardando, 0, 0), "Você tem 2 projetos aguardando backup.");
  assert.deepEqual(H.alertasInicio(casais, AGORA, c).map((a) => a.txt),
    ["Backup pendente há 10 dias · Com falhas", "Backup pendente há 4 dias · Sem backup"]);
  // Without the situations (not read yet, or a failed read) every one waits, as before.
  assert.equal(H.painelInicio(casais, AGORA).aguardando, 4);
}));

test("a project still to film whose event was yesterday waits for backup", () => emHoje(() => {
  assert.equal(H.aguardaBackup(proj({ etapa: "filmar", data: h(-1) }), HOJE), true);
  assert.equal(H.aguardaBackup(proj({ etapa: "filmar", data: HOJE }), HOJE), false);
  assert.equal(H.aguardaBackup(proj({ etapa: "backup", data: h(5) }), HOJE), true);
  assert.equal(H.aguardaBackup(proj({ etapa: "edicao", data: h(-5) }), HOJE), false);
}));

test("the sentence, singular and plural", () => {
  const casos = [
    [1, 0, 0, "Você tem 1 projeto aguardando backup."],
    [2, 1, 3, "Você tem 2 projetos aguardando backup e 1 tarefa prioritária."],
    [0, 3, 1, "Você tem 3 tarefas prioritárias."],
    [0, 0, 1, "Há 1 ponto pedindo atenção."],
    [0, 0, 4, "Há 4 pontos pedindo atenção."],
    [0, 0, 0, "Tudo em ordem por aqui."],
  ];
  for (const [ag, pr, al, frase] of casos) assert.equal(H.fraseInicio(ag, pr, al), frase);
  const hora = (hh, mm = 0) => { const d = D(HOJE); d.setHours(hh, mm); return d.getTime(); };
  assert.equal(H.saudacao(hora(11, 59), "Ana"), "Bom dia, Ana.");
  assert.equal(H.saudacao(hora(12), "Estúdio Sol"), "Boa tarde, Estúdio Sol.");
  assert.equal(H.saudacao(hora(18)), "Boa noite, Estúdio.");
});

test("summary figures and the next events", () => emHoje(() => {
  const casais = [
    proj({ nomes: "A", etapa: "filmar", data: h(3), atividades: ["foto_casamento", "video_casamento"], local: "Recife",
      pg: { parcelas: [{ desc: "x", venc: h(-2), valor: 300 }, { desc: "y", venc: h(10), valor: 700 }] } }),
    proj({ nomes: "B", etapa: "edicao", data: h(-20), entregas: [{ tipo: "Filme", dias: 30, feito: false }, { tipo: "Teaser", dias: 50, feito: false }],
      meta: metaCom([{ nome: "Montagem", alvo: h(2) }], { timer: timer(1), sessoes: [
        { etapa: "Montagem", inicio: "x", fim: new Date(AGORA - 2 * 86400000).toISOString(), seg: 3600 },
        { etapa: "Montagem", inicio: "x", fim: new Date(AGORA - 8 * 86400000).toISOString(), seg: 7200 }] }) }),
    proj({ nomes: "C", etapa: "entregue", data: HOJE }),
    proj({ nomes: "D", etapa: "backup", data: h(1) }),
  ];
  const r = H.resumoGeral(casais, AGORA);
  assert.deepEqual({ ...r }, { ativos: 3, captar: 1, producao: 2, semanaSeg: 7200, aReceberC: 100000, vencidoC: 30000, entregas: 2, proximas: 1 });
  assert.equal(H.resumoDobrado(r), "3 ativos · 2 em produção · R$\u00a01.000 a receber · 2 entregas");
  assert.deepEqual(H.proximosEventos(casais, AGORA).map((p) => p.nomes), ["C", "D", "A"]);
  assert.equal(H.localEAtividades(casais[0]), "Recife · Fotografia de casamento + Videomaking de casamento");
  const muitos = Array.from({ length: 8 }, (_, i) => proj({ nomes: `E${i}`, data: h(8 - i) }));
  assert.deepEqual(H.proximosEventos(muitos, AGORA).map((p) => p.nomes), ["E7", "E6", "E5", "E4", "E3"]);
}));

test("long lists keep the order of a full sort: tasks by priority then building order, events by date then load order", () => emHoje(() => {
  const backups = Array.from({ length: 9 }, (_, i) => proj({ nomes: `B${i}`, etapa: "backup" }));
  const devendo = proj({ nomes: "Devendo", etapa: "entregue", pg: { parcelas: [{ desc: "Final", venc: h(-1), valor: 100 }] } });
  const crit = proj({ nomes: "Crítico", etapa: "edicao", meta: metaCom([{ nome: "Cor", alvo: h(-1) }]) });
  const emDia = proj({ nomes: "Em dia", etapa: "edicao", meta: metaCom([{ nome: "Cor", alvo: h(5) }]) });
  const casos = [
    ["a full group of one priority, a higher one built after it", [...backups, crit, emDia],
      ["Continuar Cor · Crítico", "Fazer backup e seleção · B0", "Fazer backup e seleção · B1", "Fazer backup e seleção · B2",
        "Fazer backup e seleção · B3", "Fazer backup e seleção · B4", "Fazer backup e seleção · B5"]],
    ["a group that fills the cut alone", [...backups, emDia], backups.slice(0, 7).map((p) => `Fazer backup e seleção · ${p.nomes}`)],
    ["an overdue instalment loaded first comes after every project's own task of its priority", [devendo, ...backups.slice(0, 2), emDia],
      ["Fazer backup e seleção · B0", "Fazer backup e seleção · B1", "Cobrar final vencido · Devendo", "Continuar Cor · Em dia"]],
  ];
  for (const [caso, casais, txts] of casos) {
    assert.deepEqual(H.tarefasHoje(casais, AGORA).map((t) => t.txt), txts, caso);
    assert.deepEqual(H.painelInicio(casais, AGORA).tarefas, H.tarefasHoje(casais, AGORA), `${caso}: the home view's tasks`);
  }

  const mesmoDia = Array.from({ length: 7 }, (_, i) => proj({ nomes: `T${i}`, data: h(2) }));
  const eventos = [proj({ nomes: "Longe", data: h(9) }), proj({ nomes: "Sem data", data: "" }), ...mesmoDia,
    proj({ nomes: "Com hora", data: `${h(2)}T10:00:00.000Z` }), proj({ nomes: "Ontem", data: h(-1) }), proj({ nomes: "Amanhã", data: h(1) })];
  assert.deepEqual(H.proximosEventos(eventos, AGORA).map((p) => p.nomes), ["Amanhã", "T0", "T1", "T2", "T3"]);
  assert.deepEqual(H.proximosEventos(eventos.slice(0, 4), AGORA).map((p) => p.nomes), ["T0", "T1", "Longe"]);
}));
