// Operations on a project's editing goal: starting it, the timer (one across all projects), sessions
// by hand and their correction, concluding and reopening steps, step settings, postponing, and
// personalising the flow; plus the texts the production tab derives from them.
//
// Every operation is a pure function of (project, arguments, now in milliseconds). It never changes
// what it is given and answers one of:
//   null                          nothing to do;
//   {recusa}                      a refusal, shown as a notice; nothing changes;
//   {p, txt, aviso, salvar}       `p` this project's new document (history entry already appended),
//                                 `txt` that entry, `aviso` the notice to show (or null), and `salvar`
//                                 the documents to write in order (more than `p` when a timer of another
//                                 project, or of another step, is stopped first).
import { dataBR, dataCurta, dataValida, diaDe, difDias, horasTxt, instanteLocal, mais } from "../nucleo/datas.js";
import { clone, lerNumero, plural } from "../nucleo/texto.js";
import {
  DONO, ETAPAS_M, anotar, avancarEtapa, distribuirEtapas, etapaPorChave, limiteContrato, resultado as feito, segTimer,
  tempoEtapa, tempoTotal,
} from "./projeto.js";

// A timer running longer than this may have been forgotten.
export const ESQUECIDO_SEG = 4 * 3600;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const instante = (ms) => new Date(ms).toISOString();
const tem = (o, k) => eObjeto(o) && Object.prototype.hasOwnProperty.call(o, k);


// A copy of the project whose goal can be changed; null without a goal.
function comMeta(p) {
  if (!p || !eObjeto(p.meta)) return null;
  const q = clone(p);
  const m = q.meta;
  m.etapas = lista(m.etapas);
  if (!eObjeto(m.horas)) m.horas = {};
  if (!eObjeto(m.metasHoras)) m.metasHoras = {};
  if (!eObjeto(m.obs)) m.obs = {};
  m.sessoes = lista(m.sessoes);
  m.adiamentos = lista(m.adiamentos);
  return q;
}

const pesoPadrao = (nome) => {
  const e = ETAPAS_M.find((x) => x.nome === nome);
  return e ? e.peso : null;
};
// A step's known weight: its own, else the default step's of the same name, else null.
const pesoConhecido = (e) => (numero(e && e.peso) > 0 ? e.peso : pesoPadrao(e && e.nome));

// ---- Starting the goal

// The goal date offered in the form: 14 to 60 days ahead, ten days before the contract limit.
export function dataSugerida(p, agoraMs) {
  const hoje = diaDe(agoraMs);
  const ate = difDias(hoje, limiteContrato(p)) - 10;
  return mais(hoje, Number.isFinite(ate) ? Math.min(60, Math.max(14, ate)) : 14);
}

export function iniciarEdicao(p, { data, modelo: modeloId }, modelos, agoraMs) {
  const hoje = diaDe(agoraMs);
  if (!dataValida(data) || !(difDias(hoje, data) >= 1)) return { recusa: "Escolha uma data de meta no futuro." };
  // A goal is never replaced: it holds the sessions and the hours.
  if (!p || eObjeto(p.meta)) return null;
  const ms = lista(modelos).filter(eObjeto);
  const modelo = ms.find((m) => m.id === modeloId) || ms[0] || null;
  const passos = modelo && lista(modelo.etapas).length ? modelo.etapas : ETAPAS_M;
  const metasHoras = {};
  for (const e of passos) if (numero(e && e.horas) > 0) metasHoras[e.nome] = e.horas;
  const q = clone(p);
  q.etapa = "edicao";
  q.meta = {
    inicio: hoje, data: String(data).slice(0, 10), original: String(data).slice(0, 10),
    etapas: distribuirEtapas(hoje, data, passos), adiamentos: [], horas: {}, timer: null, sessoes: [],
    metasHoras, obs: {}, modelo: modelo ? modelo.id : "casamento",
  };
  const n = difDias(data, limiteContrato(p));
  const antes = Number.isFinite(n) ? ` (${n} dias antes do contrato)` : "";
  return feito(q, `Edição iniciada pelo modelo "${modelo ? modelo.nome : "Casamento"}" · meta ${dataBR(data)}${antes}`, agoraMs);
}

// ---- Timer

// Stops a goal's running timer (changing `meta`) and records its session; the seconds counted are
// the corrected ones when given. Answers {etapa, seg} or null when no timer runs.
export function pausarEm(meta, agoraMs, corrigidos) {
  const t = meta && meta.timer;
  if (!t) return null;
  const corrigida = corrigidos !== undefined && corrigidos !== null;
  const seg = corrigida ? corrigidos : segTimer(meta, agoraMs);
  if (!eObjeto(meta.horas)) meta.horas = {};
  meta.horas[t.etapa] = numero(meta.horas[t.etapa]) + seg;
  const sessao = { etapa: t.etapa, inicio: t.desde, fim: instante(agoraMs), seg: Math.round(seg), por: t.por || DONO };
  if (corrigida) sessao.corrigida = true;
  meta.sessoes = [...lista(meta.sessoes), sessao];
  meta.timer = null;
  return { etapa: t.etapa, seg };
}

export function pausarTimer(p, agoraMs, corrigidos) {
  const q = comMeta(p);
  if (!q || !q.meta.timer) return null;
  const r = pausarEm(q.meta, agoraMs, corrigidos);
  const txt = corrigidos !== undefined && corrigidos !== null
    ? `Cronômetro corrigido: sessão contada como ${horasTxt(r.seg)}`
    : `Cronômetro pausado · ${r.etapa} · ${horasTxt(r.seg)}`;
  return feito(q, txt, agoraMs);
}

// Starts the timer on step `etapa`, stopping first any timer of another project (saved before this
// one) and this project's timer on another step.
export function iniciarTimer(p, etapa, casais, agoraMs) {
  const q = comMeta(p);
  if (!q || typeof etapa !== "string" || !etapa) return null;
  const antes = [];
  let aviso = null;
  const outro = lista(casais)
    .filter((c) => c && c.id !== p.id && eObjeto(c.meta) && c.meta.timer)
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))[0];
  if (outro) {
    const o = clone(outro);
    const r = pausarEm(o.meta, agoraMs);
    anotar(o, `Cronômetro pausado (${r.etapa} · ${horasTxt(r.seg)}) ao iniciar ${p.nomes}`, instante(agoraMs));
    antes.push(o);
    aviso = `Cronômetro de ${outro.nomes} pausado`;
  }
  const m = q.meta;
  if (m.timer && m.timer.etapa !== etapa) {
    const r = pausarEm(m, agoraMs);
    anotar(q, `Cronômetro pausado · ${r.etapa} · ${horasTxt(r.seg)}`, instante(agoraMs));
    antes.push(clone(q));
  }
  if (m.timer) return antes.length ? { p: q, txt: null, aviso, salvar: antes } : null;
  m.timer = { etapa, desde: instante(agoraMs), por: DONO };
  return feito(q, `Cronômetro iniciado · ${etapa}`, agoraMs, aviso, antes);
}

export function timerEsquecido(meta, agoraMs) {
  return !!(meta && meta.timer) && segTimer(meta, agoraMs) > ESQUECIDO_SEG;
}

// "Corrigir sessão": the hours really worked on a forgotten timer.
export function corrigirSessao(p, horas, agoraMs) {
  const h = lerNumero(horas);
  if (!(h >= 0)) return { recusa: "Informe as horas trabalhadas." };
  return pausarTimer(p, agoraMs, Math.round(h * 3600));
}

// ---- Steps

export function concluirSub(p, k, agoraMs) {
  const q = comMeta(p);
  const e = q && q.meta.etapas[k];
  if (!eObjeto(e) || e.feito) return null;
  const m = q.meta;
  const hoje = diaDe(agoraMs);
  if (m.timer && m.timer.etapa === e.nome) pausarEm(m, agoraMs);
  e.feito = true;
  e.feitoEm = hoje;
  if (m.fluxoModelo === true) {
    const nova = etapaPorChave(q.etapa, e.chave);
    if (nova) q.etapa = nova;
  }
  const concluiu = m.etapas.every((x) => eObjeto(x) && x.feito);
  if (concluiu) m.concluidaEm = hoje;
  return feito(q, concluiu ? `Edição concluída · ${horasTxt(tempoTotal(m, agoraMs))} de trabalho` : `${e.nome} concluída`, agoraMs);
}

export function desfazerSub(p, k, agoraMs) {
  const q = comMeta(p);
  const e = q && q.meta.etapas[k];
  if (!eObjeto(e) || !e.feito) return null;
  e.feito = false;
  delete e.feitoEm;
  delete q.meta.concluidaEm;
  return feito(q, `${e.nome} voltou para em andamento`, agoraMs);
}

// A session entered by hand: the given local date with its start and end times.
export function sessaoManual(p, { etapa, data, inicio, fim }, agoraMs) {
  const q = comMeta(p);
  if (!q || typeof etapa !== "string" || !etapa) return null;
  const a = instanteLocal(data, inicio);
  const b = instanteLocal(data, fim);
  if (!Number.isFinite(a) || !Number.isFinite(b) || b - a <= 0) return { recusa: "O horário final precisa ser depois do inicial." };
  const seg = (b - a) / 1000;
  const m = q.meta;
  m.horas[etapa] = numero(m.horas[etapa]) + seg;
  m.sessoes.push({ etapa, inicio: instante(a), fim: instante(b), seg: Math.round(seg), manual: true, por: DONO });
  return feito(q, `Sessão registrada manualmente · ${etapa} · ${horasTxt(seg)}`, agoraMs);
}

// "Salvar" in a step's details: time target, target date and notes.
export function ajustarEtapa(p, k, { metaHoras, alvo, obs }, agoraMs) {
  const q = comMeta(p);
  const e = q && q.meta.etapas[k];
  if (!eObjeto(e)) return null;
  const m = q.meta;
  const h = lerNumero(metaHoras);
  if (h > 0) m.metasHoras[e.nome] = h;
  else delete m.metasHoras[e.nome];
  if (alvo && dataValida(alvo)) e.alvo = String(alvo).slice(0, 10);
  m.obs[e.nome] = String(obs ?? "").trim();
  return feito(q, `Etapa ${e.nome} atualizada (meta de tempo, prazo ou observações)`, agoraMs, "Etapa atualizada");
}

// Steps of a flow made from templates that belong before or on the event, or to the backup right
// after it: their targets follow the event, not the editing goal.
const CHAVES_DO_EVENTO = ["planejamento", "preproducao", "captacao", "backup"];
const doEvento = (m, e) => m.fluxoModelo === true && CHAVES_DO_EVENTO.includes(e.chave);

// Postpones (or brings forward) the goal. The pending editing steps get new targets, spread from
// today (or from the event, when it is still to come) to the new date; the steps of the event keep
// theirs.
export function adiarMeta(p, { data, motivo }, agoraMs) {
  const q = comMeta(p);
  if (!q) return null;
  const razao = String(motivo ?? "").trim();
  if (!dataValida(data) || !razao) return { recusa: "Escolha a nova data e escreva o motivo." };
  const m = q.meta;
  const nova = String(data).slice(0, 10);
  const velha = m.data;
  m.adiamentos.push({ de: velha, para: nova, motivo: razao, em: instante(agoraMs) });
  m.data = nova;
  const hoje = diaDe(agoraMs);
  const inicio = dataValida(q.data) && difDias(hoje, q.data) > 0 ? String(q.data).slice(0, 10) : hoje;
  const pendentes = m.etapas.filter((e) => eObjeto(e) && !e.feito && !doEvento(m, e));
  const alvos = distribuirEtapas(inicio, nova, pendentes.map((e) => ({ nome: e.nome, peso: pesoConhecido(e) ?? 1 })));
  pendentes.forEach((e, i) => { e.alvo = alvos[i].alvo; });
  return feito(q, `Meta adiada de ${dataBR(velha)} para ${dataBR(nova)} · ${razao}`, agoraMs);
}

// ---- Personalising this project's flow

export function renomearEtapa(p, k, novo, agoraMs) {
  const q = comMeta(p);
  const e = q && q.meta.etapas[k];
  const nome = String(novo ?? "").trim();
  if (!eObjeto(e) || !nome || nome === e.nome) return null;
  const m = q.meta;
  if (m.etapas.some((x, i) => i !== k && eObjeto(x) && x.nome === nome)) return { recusa: "Já existe uma etapa com esse nome." };
  const velho = e.nome;
  e.nome = nome;
  // The step takes its own time, target and notes along; nothing left behind under the new name stays.
  for (const mapa of [m.horas, m.metasHoras, m.obs]) {
    if (tem(mapa, velho)) mapa[nome] = mapa[velho];
    else delete mapa[nome];
    delete mapa[velho];
  }
  for (const s of m.sessoes) if (eObjeto(s) && s.etapa === velho) s.etapa = nome;
  if (m.timer && m.timer.etapa === velho) m.timer.etapa = nome;
  return feito(q, `Etapa renomeada: ${velho} → ${nome}`, agoraMs);
}

// Adds a step after the step at index `depoisDe` (−1: first).
export function adicionarEtapa(p, { nome: bruto, depoisDe }, agoraMs) {
  const q = comMeta(p);
  if (!q) return null;
  const nome = String(bruto ?? "").trim();
  if (!nome) return { recusa: "Dê um nome para a etapa." };
  const m = q.meta;
  if (m.etapas.some((x) => eObjeto(x) && x.nome === nome)) return { recusa: "Já existe uma etapa com esse nome." };
  const n = m.etapas.length;
  const d = Number(depoisDe);
  const pos = Number.isInteger(d) ? Math.min(n, Math.max(0, d + 1)) : n;
  let alvo;
  if (pos < n) alvo = m.etapas[pos].alvo;
  else {
    const anterior = m.etapas[n - 1];
    alvo = mais(anterior && dataValida(anterior.alvo) ? anterior.alvo : diaDe(agoraMs), 3);
  }
  const pesos = m.etapas.map(pesoConhecido).filter((x) => typeof x === "number" && x > 0);
  const peso = pesos.length ? pesos.reduce((a, b) => a + b, 0) / pesos.length : 0.2;
  m.etapas.splice(pos, 0, { nome, alvo, feito: false, personalizada: true, peso });
  delete m.concluidaEm;
  return feito(q, `Etapa adicionada a este projeto: ${nome}`, agoraMs);
}

export function removerEtapa(p, k, agoraMs) {
  const q = comMeta(p);
  const e = q && q.meta.etapas[k];
  if (!eObjeto(e)) return null;
  const m = q.meta;
  if (e.feito || numero(m.horas[e.nome]) > 0 || (m.timer && m.timer.etapa === e.nome)) {
    return { recusa: "Só dá para remover etapas sem tempo registrado e não concluídas." };
  }
  if (m.etapas.length <= 1) return { recusa: "O fluxo precisa de ao menos uma etapa." };
  m.etapas.splice(k, 1);
  // With the last pending step gone the goal is done, so the project can be marked delivered.
  if (!m.concluidaEm && m.etapas.every((x) => eObjeto(x) && x.feito)) m.concluidaEm = diaDe(agoraMs);
  return feito(q, `Etapa removida deste projeto: ${e.nome}`, agoraMs);
}

// A stage advance from the production tab's buttons.
export function avancar(p, para, agoraMs) {
  const q = clone(p);
  const r = avancarEtapa(q, para, diaDe(agoraMs));
  return r ? feito(q, r.txt, agoraMs, r.aviso) : null;
}

// ---- Texts of the production tab

// Seconds per person over the sessions, in order of first appearance.
export function tempoPorPessoa(meta) {
  const soma = new Map();
  for (const s of lista(meta && meta.sessoes)) {
    if (!eObjeto(s)) continue;
    const por = s.por || DONO;
    soma.set(por, (soma.get(por) || 0) + numero(s.seg));
  }
  return [...soma].map(([por, seg]) => ({ por, seg }));
}

// "Tempo por pessoa: …": the sessions recorded for the owner (`DONO`, or no `por`) under the owner's
// name `dono`; then the goal's template by name. `modelo` is an editing template's id, or the project
// templates' ids joined by "+" (a flow made from templates, named by `origem`); an id that names
// nothing is left out rather than shown as a code.
export function tempoPorPessoaTxt(meta, modelos, dono = DONO, origem = null) {
  const quem = (por) => (por === DONO && dono ? dono : por);
  const itens = tempoPorPessoa(meta).map((x) => `${quem(x.por)} ${horasTxt(x.seg)}`).join(" · ");
  let txt = "Tempo por pessoa: " + itens;
  const nomes = nomesDoModelo(meta, modelos, origem);
  if (nomes) txt += " · modelo " + nomes;
  return txt;
}

function nomesDoModelo(meta, modelos, origem) {
  if (!meta || typeof meta.modelo !== "string" || !meta.modelo) return "";
  const editar = lista(modelos).find((x) => x && x.id === meta.modelo);
  if (editar) return String(editar.nome ?? "");
  const copiados = lista(eObjeto(origem) ? origem.modelos : null).filter(eObjeto);
  return meta.modelo.split("+")
    .map((id) => copiados.find((x) => x.id === id))
    .filter((x) => x && typeof x.nome === "string" && x.nome)
    .map((x) => x.nome)
    .join(" + ");
}

// The status of a production-flow row (from fluxoDe), first match.
export function statusLinha(l, meta, agoraMs) {
  if (l.feito) return "concluída" + (l.feitoEm ? " em " + dataCurta(l.feitoEm) : "");
  if (l.tipo === "etapa" && meta && meta.timer && meta.timer.etapa === l.nome) return "em andamento · ao vivo";
  if (l.atrasada) return `atrasada ${plural(-difDias(diaDe(agoraMs), l.prazo), "dia", "dias")}`;
  if (l.atual) return "etapa atual";
  return "não iniciada";
}

const horasAlvo = (h) => String(h).replace(".", ",");

// A step's time against its target: {txt, pct, tom}; pct and tom only with a target.
export function tempoDaEtapa(meta, nome, agoraMs) {
  const t = tempoEtapa(meta, nome, agoraMs);
  const h = numero(meta && eObjeto(meta.metasHoras) ? meta.metasHoras[nome] : 0);
  if (!(h > 0)) return { seg: t, txt: "sem meta de tempo", pct: null, tom: "" };
  const alvo = h * 3600;
  const rel = Math.abs(t - alvo) <= 60 ? "meta atingida" : t > alvo ? `excedeu ${horasTxt(t - alvo)}` : `restam ${horasTxt(alvo - t)}`;
  const pct = Math.round((t / alvo) * 100);
  return { seg: t, txt: `meta ${horasAlvo(h)}h · ${rel}`, pct, tom: pct > 100 ? "erro" : pct >= 80 ? "aviso" : "ok" };
}
