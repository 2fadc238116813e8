// What the studio has to do today, from the loaded projects: the task list (shared by the home view
// and the project page's "Próxima tarefa"), the home view's alerts and sentence, the summary figures
// and the next events. Pure: every rule reads "now" from the given instant.
import { D, diaDe, difDias, horasTxt, hora } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { aberta, descDe, parcelasDe, saldoC } from "../../../../compartilhado/src/projeto/financas.js";
import { ESQUECIDO_SEG } from "../../../../compartilhado/src/projeto/meta.js";
import { nomeAtividade } from "../../../../compartilhado/src/projeto/modelos.js";
import { DONO, estadoMeta, prazoEntrega, segTimer, timerAntes, timerGlobal } from "../../../../compartilhado/src/projeto/projeto.js";

export const MAX_TAREFAS = 7;
export const MAX_TAREFAS_INICIO = 5;
export const MAX_ALERTAS = 5;
export const MAX_EVENTOS = 5;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const dia = (s) => (typeof s === "string" ? s.slice(0, 10) : "");
// Days from today (a date text, or its Date read once for a long loop) to a date; NaN when unreadable.
const diasAte = (hoje, s) => difDias(hoje, s);
const plural = (n, um, varios) => `${n} ${n === 1 ? um : varios}`;

export const ativo = (p) => !!p && p.etapa !== "entregue";
export const emProducao = (p) => !!p && (p.etapa === "backup" || p.etapa === "edicao");
// In "backup", or still "filmar" with the event already past; never a project whose media backup is
// validated (`situacoes`: the reply of backup_situacao_projetos, project id → {situacao}), whatever
// its stage.
export const backupValidado = (situacoes, id) =>
  eObjeto(situacoes) && Object.prototype.hasOwnProperty.call(situacoes, id) && eObjeto(situacoes[id]) && situacoes[id].situacao === "validado";
export const aguardaBackup = (p, hoje, situacoes = {}) => !!p && !backupValidado(situacoes, p.id)
  && (p.etapa === "backup" || (p.etapa === "filmar" && diasAte(hoje, p.data) < 0));

// Today's tasks while they are gathered: by o, each group in building order, the overdue instalments
// after every project's own tasks. A group keeps its first 7 only: no later task of it can make the cut,
// so that task is never written.
function juntarTarefas() {
  const grupos = new Map();
  const cobrancas = [];
  const por = (g, o, criar) => {
    if (g.length < MAX_TAREFAS) g.push({ o, ...criar() });
  };
  return {
    dar(o, criar) {
      if (!grupos.has(o)) grupos.set(o, []);
      por(grupos.get(o), o, criar);
    },
    cobrar: (criar) => por(cobrancas, 1, criar),
    // Sorted by o with ties in building order, cut to 7.
    lista() {
      if (cobrancas.length) grupos.set(1, [...(grupos.get(1) || []), ...cobrancas]);
      return [...grupos.keys()].sort((a, b) => a - b).flatMap((o) => grupos.get(o)).slice(0, MAX_TAREFAS);
    },
  };
}

// The forgotten timer's task, when the timer has run too long.
function tarefaDoTimer(t, agoraMs, tarefas) {
  if (!t || !(segTimer(t.meta, agoraMs) > ESQUECIDO_SEG)) return;
  tarefas.dar(-2, () => ({ tom: "erro", data: null, tipo: "timer", id: t.id, aba: "producao",
    txt: `Cronômetro de ${t.nomes} ligado há ${horasTxt(segTimer(t.meta, agoraMs))}. Esqueceu ligado?` }));
}

// One project's own tasks: its goal, backup, missing-goal and coming-event tasks.
function tarefasDoProjeto(p, hoje, tarefas) {
  const m = eObjeto(p.meta) ? p.meta : null;
  if (m && !m.concluidaEm && !m.timer) {
    const em = estadoMeta(p);
    if (em && em.atual) {
      const crit = em.nivel === "crit";
      tarefas.dar(crit ? 0 : 2, () => ({ tom: crit ? "erro" : "", data: em.atual.alvo || null, tipo: "continuar", id: p.id,
        aba: "producao", txt: `Continuar ${em.atual.nome} · ${p.nomes}` }));
    }
  }
  if (p.etapa === "backup" && !(m && m.fluxoModelo === true)) {
    tarefas.dar(1, () => ({ tom: "", data: null, tipo: "backup", id: p.id, aba: "producao", txt: `Fazer backup e seleção · ${p.nomes}` }));
  }
  if (p.etapa === "edicao" && !m) {
    tarefas.dar(1, () => ({ tom: "aviso", data: null, tipo: "meta", id: p.id, aba: "producao", txt: `Definir meta de edição · ${p.nomes}` }));
  }
  if (p.etapa === "filmar") {
    const d = diasAte(hoje, p.data);
    if (d >= 0 && d <= 7) {
      tarefas.dar(3, () => ({ tom: "", data: dia(p.data), tipo: "preparar", id: p.id, aba: "producao", txt: `Preparar casamento · ${p.nomes}` }));
    }
  }
}

// The task of an open instalment already overdue.
function tarefaDeCobranca(p, x, tarefas) {
  tarefas.cobrar(() => ({ tom: "erro", data: dia(x.venc), tipo: "cobrar", id: p.id, aba: "financeiro",
    txt: `Cobrar ${descDe(x).toLowerCase()} vencido · ${p.nomes}` }));
}

// One task: {o, tom, data, txt, id, aba, tipo}. Built in this order: the forgotten timer; per project in
// load order its goal, backup, missing-goal and coming-event tasks; then the overdue instalments of each
// project. Sorted by o with ties in that order, cut to 7.
export function tarefasHoje(casais, agoraMs) {
  const hoje = D(diaDe(agoraMs));
  const tarefas = juntarTarefas();
  let timer = null;
  for (const p of lista(casais)) {
    timer = timerAntes(timer, p);
    if (!p) continue;
    tarefasDoProjeto(p, hoje, tarefas);
    for (const x of parcelasDe(p)) {
      if (eObjeto(x) && aberta(x) && diasAte(hoje, x.venc) < 0) tarefaDeCobranca(p, x, tarefas);
    }
  }
  tarefaDoTimer(timer, agoraMs, tarefas);
  return tarefas.lista();
}

// The home view's tasks: today's tasks without the forgotten timer and the overdue instalments
// (those are alerts there), cut to 5.
export function tarefasInicio(tarefas) {
  return tarefas.filter((t) => t.tipo !== "timer" && t.tipo !== "cobrar").slice(0, MAX_TAREFAS_INICIO);
}

export const prioritaria = (t) => t.tom === "erro" || t.o <= 1;

// "Próxima tarefa" of a project page: the first of today's tasks that belongs to it.
export function proximaTarefa(tarefas, id) {
  return tarefas.find((t) => t.id === id) || null;
}

// Every pending delivery {p, k, e, prazo}; prazo "" when the event date cannot be read.
export function entregasPendentes(casais) {
  const saida = [];
  for (const p of lista(casais)) {
    if (!p) continue;
    lista(p.entregas).forEach((e, k) => {
      if (eObjeto(e) && !e.feito) saida.push({ p, k, e, prazo: prazoEntrega(p, e) });
    });
  }
  return saida;
}

// p among the first 5 events kept so far, in order of date and then of load (a stable sort's order).
function entreOsPrimeiros(primeiros, p) {
  const k = typeof p.data === "string" ? p.data.slice(0, 10) : "\uffff";
  if (primeiros.length === MAX_EVENTOS && !(k < primeiros[MAX_EVENTOS - 1].k)) return;
  let i = primeiros.length;
  while (i > 0 && k < primeiros[i - 1].k) i--;
  primeiros.splice(i, 0, { p, k });
  if (primeiros.length > MAX_EVENTOS) primeiros.pop();
}

// Seconds worked over the last 7 × 24 hours added to seg: sessions that ended in that window, and a
// running timer.
function somarSemana(seg, m, agoraMs) {
  const desde = agoraMs - 7 * 86400000;
  for (const s of lista(m.sessoes)) {
    if (!eObjeto(s)) continue;
    const fim = Date.parse(s.fim);
    if (Number.isFinite(fim) && fim > desde && fim <= agoraMs && typeof s.seg === "number" && Number.isFinite(s.seg)) seg += s.seg;
  }
  if (m.timer) seg += segTimer(m, agoraMs);
  return seg;
}

// Everything the home view shows from the projects, in one walk: the running timer, today's tasks,
// the projects waiting for backup (and the first two of them waiting 3 days or more, with those days),
// the first two projects in production whose goal is critical, the projects by stage, the time worked
// this week, the open instalments, the pending deliveries late or due within 14 days, and the next
// events. `situacoes` are the projects' media backup situations.
export function painelInicio(casais, agoraMs, situacoes = {}) {
  const hoje = D(diaDe(agoraMs));
  const tarefas = juntarTarefas();
  const eventos = [];
  const c = { timer: null, aguardando: 0, backups: [], metas: [], ativos: 0, captar: 0, producao: 0, semanaSeg: 0,
    aReceberC: 0, vencidas: 0, vencidoC: 0, entregas: 0, atrasadas: 0, proximas: 0 };
  for (const p of lista(casais)) {
    c.timer = timerAntes(c.timer, p);
    if (!p) continue;
    tarefasDoProjeto(p, hoje, tarefas);
    if (ativo(p)) c.ativos++;
    if (p.etapa === "filmar") c.captar++;
    if (emProducao(p)) {
      c.producao++;
      if (c.metas.length < 2) {
        const em = estadoMeta(p);
        if (em && em.nivel === "crit") c.metas.push(p);
      }
    }
    const dEvento = diasAte(hoje, p.data);
    if (aguardaBackup(p, hoje, situacoes)) {
      c.aguardando++;
      if (c.backups.length < 2 && -dEvento >= 3) c.backups.push({ p, dias: -dEvento });
    }
    if (dEvento >= 0) entreOsPrimeiros(eventos, p);
    if (eObjeto(p.meta)) c.semanaSeg = somarSemana(c.semanaSeg, p.meta, agoraMs);
    for (const x of parcelasDe(p)) {
      const saldo = saldoC(x);
      if (!eObjeto(x) || !(saldo > 0)) continue;
      c.aReceberC += saldo;
      if (diasAte(hoje, x.venc) < 0) {
        c.vencidas++;
        c.vencidoC += saldo;
        tarefaDeCobranca(p, x, tarefas);
      }
    }
    for (const e of lista(p.entregas)) {
      if (!eObjeto(e) || e.feito) continue;
      c.entregas++;
      const d = diasAte(hoje, prazoEntrega(p, e));
      if (d < 0) c.atrasadas++;
      else if (d <= 14) c.proximas++;
    }
  }
  tarefaDoTimer(c.timer, agoraMs, tarefas);
  c.tarefas = tarefas.lista();
  c.proximos = eventos.map((x) => x.p);
  return c;
}

// The home view's alerts {txt, tom, ir: {vista, id, aba}}, in their order and capped at 5.
export function alertasInicio(casais, agoraMs, c = painelInicio(casais, agoraMs)) {
  const saida = [];
  const t = c.timer;
  if (t && segTimer(t.meta, agoraMs) > ESQUECIDO_SEG) {
    saida.push({ tom: "erro", txt: `Cronômetro de ${t.nomes} ligado há ${horasTxt(segTimer(t.meta, agoraMs))}`,
      ir: { vista: "projeto", id: t.id, aba: "producao" } });
  }
  if (c.vencidas) {
    saida.push({ tom: "erro", txt: `${plural(c.vencidas, "parcela vencida", "parcelas vencidas")} · ${brlC(c.vencidoC)}`,
      ir: { vista: "financeiro" } });
  }
  if (c.atrasadas) {
    saida.push({ tom: "erro", txt: plural(c.atrasadas, "entrega atrasada", "entregas atrasadas"), ir: { vista: "entregas" } });
  }
  for (const p of c.metas) {
    saida.push({ tom: "erro", txt: `Meta de edição atrasada · ${p.nomes}`, ir: { vista: "projeto", id: p.id, aba: "producao" } });
  }
  for (const { p, dias } of c.backups) {
    saida.push({ tom: "aviso", txt: `Backup pendente há ${dias} dias · ${p.nomes}`, ir: { vista: "backup", id: p.id } });
  }
  return saida.slice(0, MAX_ALERTAS);
}

// The sentence under the home view's heading.
export function fraseInicio(aguardando, prioritarias, alertas) {
  const partes = [];
  if (aguardando > 0) partes.push(plural(aguardando, "projeto aguardando backup", "projetos aguardando backup"));
  if (prioritarias > 0) partes.push(plural(prioritarias, "tarefa prioritária", "tarefas prioritárias"));
  if (partes.length) return `Você tem ${partes.join(" e ")}.`;
  if (alertas > 0) return `Há ${plural(alertas, "ponto", "pontos")} pedindo atenção.`;
  return "Tudo em ordem por aqui.";
}

// "Bom dia, {nome}." by the local hour of the instant; the name as given (the owner's first name, or
// the studio's name).
export function saudacao(agoraMs, nome = DONO) {
  const h = new Date(agoraMs).getHours();
  return `${h < 12 ? "Bom dia" : h < 18 ? "Boa tarde" : "Boa noite"}, ${String(nome ?? "").trim() || DONO}.`;
}

// The figures of "Resumo geral".
export function resumoGeral(casais, agoraMs, c = painelInicio(casais, agoraMs)) {
  return { ativos: c.ativos, captar: c.captar, producao: c.producao, semanaSeg: c.semanaSeg, aReceberC: c.aReceberC,
    vencidoC: c.vencidoC, entregas: c.entregas, proximas: c.proximas };
}

export function resumoDobrado(r) {
  return `${r.ativos} ativos · ${r.producao} em produção · ${brlC(r.aReceberC)} a receber · ${r.entregas} entregas`;
}

// The 5 earliest projects whose event is today or later (stable for equal dates).
export function proximosEventos(casais, agoraMs) {
  return painelInicio(casais, agoraMs).proximos;
}

// "{place} · {activity names joined by +}", the parts that exist.
export function localEAtividades(p) {
  const ats = lista(p && p.atividades).map(nomeAtividade).join(" + ");
  return [p && p.local, ats].filter(Boolean).join(" · ");
}

// The running timer block: {etapa, nomes, desde (HH:MM), id} or null.
export function trabalhandoAgora(casais, t = timerGlobal(casais)) {
  if (!t) return null;
  return { id: t.id, etapa: t.meta.timer.etapa, nomes: t.nomes, desde: hora(t.meta.timer.desde) };
}
