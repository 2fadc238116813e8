// What the studio has to do today, from the loaded projects: the task list (shared by the home view
// and the project page's "Próxima tarefa"), the home view's alerts and sentence, the summary figures
// and the next events. Pure: every rule reads "now" from the given instant.
import { D, diaDe, difDias, horasTxt, hora, ordenarPorData } from "../nucleo/datas.js";
import { brlC } from "../nucleo/dinheiro.js";
import { aberta, descDe, parcelasDe, saldoC } from "../projeto/financas.js";
import { ESQUECIDO_SEG } from "../projeto/meta.js";
import { nomeAtividade } from "../projeto/modelos.js";
import { DONO, estadoMeta, prazoEntrega, segTimer, timerGlobal } from "../projeto/projeto.js";

export const MAX_TAREFAS = 7;
export const MAX_TAREFAS_INICIO = 5;
export const MAX_ALERTAS = 5;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const dia = (s) => (typeof s === "string" ? s.slice(0, 10) : "");
// Days from today (a date text, or its Date read once for a long loop) to a date; NaN when unreadable.
const diasAte = (hoje, s) => difDias(hoje, s);
const plural = (n, um, varios) => `${n} ${n === 1 ? um : varios}`;

export const ativo = (p) => !!p && p.etapa !== "entregue";
export const emProducao = (p) => !!p && (p.etapa === "backup" || p.etapa === "edicao");
// In "backup", or still "filmar" with the event already past.
export const aguardaBackup = (p, hoje) => !!p && (p.etapa === "backup" || (p.etapa === "filmar" && diasAte(hoje, p.data) < 0));

export function contarAguardandoBackup(casais, agoraMs) {
  const hoje = D(diaDe(agoraMs));
  return lista(casais).filter((p) => aguardaBackup(p, hoje)).length;
}

// One task: {o, tom, data, txt, id, aba, tipo}. Built in this order: the forgotten timer; per project in
// load order its goal, backup, missing-goal and coming-event tasks; then the overdue instalments of each
// project. Sorted by o with ties in that order, cut to 7.
export function tarefasHoje(casais, agoraMs) {
  const hoje = D(diaDe(agoraMs));
  const saida = [];
  const t = timerGlobal(casais);
  if (t && segTimer(t.meta, agoraMs) > ESQUECIDO_SEG) {
    saida.push({ o: -2, tom: "erro", data: null, tipo: "timer", id: t.id, aba: "producao",
      txt: `Cronômetro de ${t.nomes} ligado há ${horasTxt(segTimer(t.meta, agoraMs))}. Esqueceu ligado?` });
  }
  for (const p of lista(casais)) {
    if (!p) continue;
    const m = eObjeto(p.meta) ? p.meta : null;
    if (m && !m.concluidaEm && !m.timer) {
      const em = estadoMeta(p);
      if (em && em.atual) {
        const crit = em.nivel === "crit";
        saida.push({ o: crit ? 0 : 2, tom: crit ? "erro" : "", data: em.atual.alvo || null, tipo: "continuar", id: p.id,
          aba: "producao", txt: `Continuar ${em.atual.nome} · ${p.nomes}` });
      }
    }
    if (p.etapa === "backup" && !(m && m.fluxoModelo === true)) {
      saida.push({ o: 1, tom: "", data: null, tipo: "backup", id: p.id, aba: "producao", txt: `Fazer backup e seleção · ${p.nomes}` });
    }
    if (p.etapa === "edicao" && !m) {
      saida.push({ o: 1, tom: "aviso", data: null, tipo: "meta", id: p.id, aba: "producao", txt: `Definir meta de edição · ${p.nomes}` });
    }
    if (p.etapa === "filmar") {
      const d = diasAte(hoje, p.data);
      if (d >= 0 && d <= 7) {
        saida.push({ o: 3, tom: "", data: dia(p.data), tipo: "preparar", id: p.id, aba: "producao", txt: `Preparar casamento · ${p.nomes}` });
      }
    }
  }
  for (const p of lista(casais)) {
    if (!p) continue;
    for (const x of parcelasDe(p)) {
      if (eObjeto(x) && aberta(x) && diasAte(hoje, x.venc) < 0) {
        saida.push({ o: 1, tom: "erro", data: dia(x.venc), tipo: "cobrar", id: p.id, aba: "financeiro",
          txt: `Cobrar ${descDe(x).toLowerCase()} vencido · ${p.nomes}` });
      }
    }
  }
  return saida
    .map((x, i) => [x, i])
    .sort((a, b) => a[0].o - b[0].o || a[1] - b[1])
    .slice(0, MAX_TAREFAS)
    .map(([x]) => x);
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

// The home view's alerts {txt, tom, ir: {vista, id, aba}}, in their order and capped at 5.
export function alertasInicio(casais, agoraMs, pendentes = entregasPendentes(casais)) {
  const hoje = D(diaDe(agoraMs));
  const saida = [];
  const t = timerGlobal(casais);
  if (t && segTimer(t.meta, agoraMs) > ESQUECIDO_SEG) {
    saida.push({ tom: "erro", txt: `Cronômetro de ${t.nomes} ligado há ${horasTxt(segTimer(t.meta, agoraMs))}`,
      ir: { vista: "projeto", id: t.id, aba: "producao" } });
  }
  let vencidas = 0;
  let vencidoC = 0;
  for (const p of lista(casais)) {
    for (const x of parcelasDe(p)) {
      if (eObjeto(x) && aberta(x) && diasAte(hoje, x.venc) < 0) {
        vencidas++;
        vencidoC += saldoC(x);
      }
    }
  }
  if (vencidas) {
    saida.push({ tom: "erro", txt: `${plural(vencidas, "parcela vencida", "parcelas vencidas")} · ${brlC(vencidoC)}`,
      ir: { vista: "financeiro" } });
  }
  const atrasadas = pendentes.filter((x) => diasAte(hoje, x.prazo) < 0).length;
  if (atrasadas) {
    saida.push({ tom: "erro", txt: plural(atrasadas, "entrega atrasada", "entregas atrasadas"), ir: { vista: "entregas" } });
  }
  let metas = 0;
  for (const p of lista(casais)) {
    if (metas === 2) break;
    if (!emProducao(p)) continue;
    const em = estadoMeta(p);
    if (em && em.nivel === "crit") {
      metas++;
      saida.push({ tom: "erro", txt: `Meta de edição atrasada · ${p.nomes}`, ir: { vista: "projeto", id: p.id, aba: "producao" } });
    }
  }
  let backups = 0;
  for (const p of lista(casais)) {
    if (backups === 2) break;
    if (!aguardaBackup(p, hoje)) continue;
    const n = -diasAte(hoje, p.data);
    if (n >= 3) {
      backups++;
      saida.push({ tom: "aviso", txt: `Backup pendente há ${n} dias · ${p.nomes}`, ir: { vista: "backup", id: p.id } });
    }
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

// "Bom dia, {nome}." by the local hour of the instant.
export function saudacao(agoraMs, nome = DONO) {
  const h = new Date(agoraMs).getHours();
  return `${h < 12 ? "Bom dia" : h < 18 ? "Boa tarde" : "Boa noite"}, ${String(nome).split(/\s+/)[0]}.`;
}

// Seconds worked over the last 7 × 24 hours: sessions that ended in that window, and a running timer.
export function tempoSemana(casais, agoraMs) {
  const desde = agoraMs - 7 * 86400000;
  let seg = 0;
  for (const p of lista(casais)) {
    const m = p && eObjeto(p.meta) ? p.meta : null;
    if (!m) continue;
    for (const s of lista(m.sessoes)) {
      if (!eObjeto(s)) continue;
      const fim = Date.parse(s.fim);
      if (Number.isFinite(fim) && fim > desde && fim <= agoraMs && typeof s.seg === "number" && Number.isFinite(s.seg)) seg += s.seg;
    }
    if (m.timer) seg += segTimer(m, agoraMs);
  }
  return seg;
}

// The figures of "Resumo geral".
export function resumoGeral(casais, agoraMs, pendentes = entregasPendentes(casais)) {
  const hoje = D(diaDe(agoraMs));
  let ativos = 0;
  let captar = 0;
  let producao = 0;
  let aReceberC = 0;
  let vencidoC = 0;
  for (const p of lista(casais)) {
    if (!p) continue;
    if (ativo(p)) ativos++;
    if (p.etapa === "filmar") captar++;
    if (emProducao(p)) producao++;
    for (const x of parcelasDe(p)) {
      if (!eObjeto(x) || !aberta(x)) continue;
      aReceberC += saldoC(x);
      if (diasAte(hoje, x.venc) < 0) vencidoC += saldoC(x);
    }
  }
  const proximas = pendentes.filter((x) => {
    const d = diasAte(hoje, x.prazo);
    return d >= 0 && d <= 14;
  }).length;
  return { ativos, captar, producao, semanaSeg: tempoSemana(casais, agoraMs), aReceberC, vencidoC, entregas: pendentes.length, proximas };
}

export function resumoDobrado(r) {
  return `${r.ativos} ativos · ${r.producao} em produção · ${brlC(r.aReceberC)} a receber · ${r.entregas} entregas`;
}

// The 5 earliest projects whose event is today or later (stable for equal dates).
export function proximosEventos(casais, agoraMs, n = 5) {
  const hoje = D(diaDe(agoraMs));
  return ordenarPorData(lista(casais).filter((p) => p && diasAte(hoje, p.data) >= 0), (p) => p.data).slice(0, n);
}

// "{place} · {activity names joined by +}", the parts that exist.
export function localEAtividades(p) {
  const ats = lista(p && p.atividades).map(nomeAtividade).join(" + ");
  return [p && p.local, ats].filter(Boolean).join(" · ");
}

// The running timer block: {etapa, nomes, desde (HH:MM), id} or null.
export function trabalhandoAgora(casais) {
  const t = timerGlobal(casais);
  if (!t) return null;
  return { id: t.id, etapa: t.meta.timer.etapa, nomes: t.nomes, desde: hora(t.meta.timer.desde) };
}
