// The project document (collection "casais"): its containers, stages, deadlines, the editing goal's
// state, the production flow and the tones and badges derived from them. Everything here is computed
// on demand from the loaded documents; only the data layer writes.
import { dataValida, dif, difDias, hojeISO, mais } from "../nucleo/datas.js";
import { agora } from "../nucleo/relogio.js";
import { plural } from "../nucleo/texto.js";

// The one person name written as `por` of timers, sessions, payments, corrections and reversals.
export const DONO = "Estúdio";

export const ETAPAS = ["filmar", "backup", "edicao", "entregue"];
export const NOME_ETAPA = {
  filmar: "A filmar",
  backup: "Backup e seleção",
  edicao: "Edição",
  entregue: "Entregue",
};
export const ETAPAS_M = [
  { nome: "Decupagem", peso: 0.25 },
  { nome: "Montagem", peso: 0.45 },
  { nome: "Revisão", peso: 0.2 },
  { nome: "Entrega", peso: 0.1 },
];
export const HISTORICO_MAX = 200;
export const PRAZO_PADRAO = 90;

// The studio's default delivery deadline in days; set by the data layer from the settings.
export let PRAZO = PRAZO_PADRAO;

export function prazoDe(ajustes) {
  const bruto = ajustes ? ajustes.prazo : undefined;
  const n = typeof bruto === "number" ? bruto : typeof bruto === "string" && bruto.trim() !== "" ? Number(bruto) : NaN;
  return Number.isFinite(n) && n !== 0 ? n : PRAZO_PADRAO;
}

export function definirPrazo(n) {
  PRAZO = Number.isFinite(n) && n !== 0 ? n : PRAZO_PADRAO;
}

export function ordemEtapa(etapa) {
  return ETAPAS.indexOf(etapa);
}

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// Adds the containers a stored project lacks; changes nothing that is present and usable.
export function normalizar(p) {
  if (!eObjeto(p.contato)) p.contato = {};
  if (!Array.isArray(p.contato.nomes)) p.contato.nomes = [];
  if (!Array.isArray(p.entregas)) p.entregas = [];
  if (!eObjeto(p.pg)) p.pg = { forma: "", total: null, parcelas: [] };
  if (!Array.isArray(p.pg.parcelas)) p.pg.parcelas = [];
  if (!eObjeto(p.contrato)) p.contrato = {};
  if (!Array.isArray(p.historico)) p.historico = [];
  return p;
}

// The stored form of a project: appends the history text (keeping the newest entries) and drops
// the in-memory id. `p` is changed too, so the screen shows the entry before the re-read.
export function paraGravar(p, txt, em) {
  anotar(p, txt, em);
  const { id: _id, ...dados } = p;
  return dados;
}

// Appends one history entry to `p` (when there is a text), keeping the newest HISTORICO_MAX.
export function anotar(p, txt, em) {
  if (txt === undefined || txt === null || txt === "") return p;
  if (!Array.isArray(p.historico)) p.historico = [];
  p.historico.push({ em, txt: String(txt) });
  if (p.historico.length > HISTORICO_MAX) p.historico.splice(0, p.historico.length - HISTORICO_MAX);
  return p;
}

// What an operation on a project answers when it changed something: the new document `p` with its
// history entry appended, that entry's text, the notice to show, and the documents to write in order
// (`antes` first: another project whose timer was stopped, or an earlier state of this one).
export function resultado(p, txt, agoraMs, aviso = null, antes = []) {
  anotar(p, txt, new Date(agoraMs).toISOString());
  return { p, txt, aviso, salvar: [...antes, p] };
}

// Target dates for the steps, spread from ini to fim by their weights (default list ETAPAS_M).
export function distribuirEtapas(ini, fim, etapas = ETAPAS_M) {
  const total = Math.max(1, difDias(ini, fim) || 0);
  const pesos = etapas.map((e) => numero(e && e.peso));
  let soma = pesos.reduce((a, b) => a + b, 0);
  const semPeso = soma === 0;
  if (semPeso) soma = etapas.length;
  let parcela = 0;
  return etapas.map((e, i) => {
    parcela += semPeso ? 1 / soma : pesos[i] / soma;
    // The small epsilon keeps halves that floating point lands just below from rounding down.
    const r = { nome: e.nome, alvo: mais(ini, Math.round(total * parcela + 1e-9)), feito: false };
    if (pesos[i] !== 0) r.peso = e.peso;
    return r;
  });
}

// State of the editing goal, or null without a goal.
export function estadoMeta(p) {
  const m = p && p.meta;
  if (!eObjeto(m)) return null;
  const etapas = lista(m.etapas);
  const feitas = etapas.filter((e) => e && e.feito).length;
  const pEd = (feitas / Math.max(1, etapas.length)) * 100;
  let pTempo;
  if (m.concluidaEm) pTempo = 100;
  else {
    const hoje = hojeISO();
    pTempo = (difDias(m.inicio, hoje) / Math.max(1, difDias(m.inicio, m.data))) * 100;
    pTempo = Number.isFinite(pTempo) ? Math.min(100, Math.max(0, pTempo)) : 0;
  }
  const restam = dif(m.data);
  const atual = etapas.find((e) => e && !e.feito) || null;
  let nivel;
  let msg;
  if (m.concluidaEm) {
    nivel = "ok";
    msg = "Edição concluída";
  } else if (restam < 0) {
    nivel = "crit";
    msg = `Meta vencida há ${plural(-restam, "dia", "dias")}. Atualize a data com justificativa ou finalize.`;
  } else if (atual && dif(atual.alvo) < 0) {
    nivel = "crit";
    msg = `${atual.nome} atrasada ${plural(-dif(atual.alvo), "dia", "dias")} em relação ao seu plano.`;
  } else if (pTempo - pEd > 20) {
    nivel = "warn";
    msg = `O tempo está andando mais rápido que a edição. Foco em ${atual ? atual.nome : "terminar"}.`;
  } else {
    nivel = "ok";
    msg = restam === 0 ? "É hoje! Último esforço." : `Em dia. ${restam === 1 ? "Falta 1 dia" : `Faltam ${restam} dias`} para a sua meta.`;
  }
  return { pEd, pTempo, restam, atual, nivel, msg, feitas };
}

function linhaEtapa(m, etapas, e, i) {
  return {
    nome: e.nome,
    tipo: "etapa",
    indice: i,
    feito: !!e.feito,
    feitoEm: e.feitoEm || null,
    prazo: e.alvo || null,
    inicio: i === 0 ? m.inicio || null : (etapas[i - 1] && etapas[i - 1].feitoEm) || null,
  };
}

// The production flow: macro rows "Captação" and "Backup e seleção" (unless the steps came from
// project templates), then one row per step. Marks the current row and the late step rows.
export function fluxoDe(p) {
  const m = eObjeto(p.meta) ? p.meta : null;
  const linhas = [];
  if (m && m.fluxoModelo === true) {
    const etapas = lista(m.etapas).filter(eObjeto);
    etapas.forEach((e, i) => linhas.push(linhaEtapa(m, etapas, e, i)));
  } else {
    const ordem = ordemEtapa(p.etapa);
    linhas.push({ nome: "Captação", tipo: "macro", indice: null, feito: ordem > 0, feitoEm: null,
      prazo: p.data || null, inicio: null });
    linhas.push({ nome: "Backup e seleção", tipo: "macro", indice: null, feito: ordem > 1, feitoEm: null,
      prazo: null, inicio: ordem >= 1 ? p.data || null : null });
    if (m) {
      const etapas = lista(m.etapas).filter(eObjeto);
      etapas.forEach((e, i) => linhas.push(linhaEtapa(m, etapas, e, i)));
    } else {
      ETAPAS_M.forEach((e, i) => linhas.push({ nome: e.nome, tipo: "etapa", indice: i, feito: false,
        feitoEm: null, prazo: null, inicio: null }));
    }
  }
  const k = linhas.findIndex((l) => !l.feito);
  linhas.forEach((l, i) => {
    l.atual = i === k;
    l.atrasada = l.tipo === "etapa" && !l.feito && !!l.prazo && dif(l.prazo) < 0;
  });
  return linhas;
}

export function progressoProjeto(p) {
  const linhas = fluxoDe(p);
  if (!linhas.length) return 0;
  return Math.round((linhas.filter((l) => l.feito).length / linhas.length) * 100);
}

export function etapaAtualTxt(p) {
  if (p.etapa === "entregue") return "Entregue";
  const l = fluxoDe(p).find((x) => x.atual);
  return l ? l.nome : "Concluído";
}

export function proxPrazo(p) {
  const l = fluxoDe(p).find((x) => x.atual);
  return l && l.prazo ? l.prazo : null;
}

// The delivery deadline the imported contract states, in days after the event; null when it states
// none.
export function prazoDoContrato(p) {
  const d = p && eObjeto(p.contrato) ? p.contrato.prazoDias : null;
  return typeof d === "number" && Number.isFinite(d) && d > 0 ? d : null;
}

// Days of the contract's deadline: the contract's own, else the studio's default.
export const diasDoContrato = (p) => prazoDoContrato(p) ?? PRAZO;

// The event date plus the contract's deadline; "" without a readable event date.
export function limiteContrato(p) {
  return mais(p.data, diasDoContrato(p));
}

// A delivery's days after the event: its own (else the studio's default), never past the deadline
// the contract states.
export function diasEntrega(p, e) {
  const dias = e && e.dias !== null && e.dias !== undefined && e.dias !== "" && Number.isFinite(Number(e.dias))
    ? Number(e.dias) : PRAZO;
  const contrato = prazoDoContrato(p);
  return contrato !== null && dias > contrato ? contrato : dias;
}

export function prazoEntrega(p, e) {
  return mais(p.data, diasEntrega(p, e));
}

// The tone that colours a project's progress: "ok", "aviso", "erro", or "" for none.
export function tomProjeto(p, pct) {
  if (p.etapa === "entregue" || pct >= 100) return "ok";
  const em = estadoMeta(p);
  const d = dif(limiteContrato(p));
  const nivel = em ? em.nivel : null;
  if (nivel === "crit" || d < 0) return "erro";
  if (nivel === "warn" || d <= 15) return "aviso";
  if (nivel === "ok") return "ok";
  return "";
}

// The goal badge: {txt, tom}.
export function sitMeta(p) {
  const em = estadoMeta(p);
  if (!em) return p.etapa === "edicao" ? { txt: "sem meta", tom: "aviso" } : { txt: "—", tom: "" };
  if (em.nivel === "crit") return { txt: "atrasada", tom: "erro" };
  if (em.nivel === "warn") return { txt: "atenção", tom: "aviso" };
  return { txt: "em dia", tom: "ok" };
}

const FLAGS_LEITURA = ["nomes", "data", "local", "entregas", "total", "parcelas"];

// The contract reading: {n: fields found or null, aviso: warning text}.
export function leituraDe(p) {
  const c = eObjeto(p.contrato) ? p.contrato : {};
  const aviso = typeof c.aviso === "string" ? c.aviso : "";
  if (typeof c.leitura === "number" && Number.isFinite(c.leitura)) return { n: c.leitura, aviso };
  if (eObjeto(c.leitura)) {
    const achou = eObjeto(c.leitura.achou) ? c.leitura.achou : {};
    const n = FLAGS_LEITURA.filter((f) => achou[f] === true).length;
    const avisos = lista(c.leitura.avisos).filter((a) => typeof a === "string");
    return { n, aviso: avisos.join(" ") };
  }
  return { n: null, aviso };
}

export function txtLeitura(p) {
  const l = leituraDe(p);
  if (l.n === null) return { txt: "sem leitura registrada", tom: "" };
  if (l.aviso) return { txt: `${l.n} de 6 · conferir`, tom: "aviso" };
  return { txt: `Lido · ${l.n} de 6`, tom: "ok" };
}

// The contract PDF's attachment id: the contract's own, else the 64 hex digits after "/_blob/" in
// its address; null without one.
export function anexoContrato(p) {
  const c = eObjeto(p && p.contrato) ? p.contrato : {};
  if (typeof c.id === "string" && /^[0-9a-f]{64}$/.test(c.id)) return c.id;
  const m = typeof c.url === "string" ? /\/_blob\/([0-9a-f]{64})$/.exec(c.url) : null;
  return m ? m[1] : null;
}

export function contratoARevisar(p) {
  const l = leituraDe(p);
  return l.n === null || !!l.aviso;
}

// The first project in id order whose goal has a running timer.
export function timerGlobal(casais) {
  let achado = null;
  for (const p of casais || []) achado = timerAntes(achado, p);
  return achado;
}

// One step of that search, for walks that gather more: p when its timer runs and it comes first.
export function timerAntes(achado, p) {
  return p && eObjeto(p.meta) && p.meta.timer && (achado === null || p.id < achado.id) ? p : achado;
}

// Seconds since the timer started (fractional), 0 without a timer.
export function segTimer(meta, agoraMs = agora()) {
  const t = meta && meta.timer;
  if (!t || !t.desde) return 0;
  const desde = Date.parse(t.desde);
  return Number.isFinite(desde) ? Math.max(0, (agoraMs - desde) / 1000) : 0;
}

export function tempoEtapa(meta, nome, agoraMs = agora()) {
  const horas = meta && eObjeto(meta.horas) ? numero(meta.horas[nome]) : 0;
  const vivo = meta && meta.timer && meta.timer.etapa === nome ? segTimer(meta, agoraMs) : 0;
  return horas + vivo;
}

export function tempoTotal(meta, agoraMs = agora()) {
  const etapas = meta && Array.isArray(meta.etapas) && meta.etapas.length ? meta.etapas : ETAPAS_M;
  return etapas.reduce((s, e) => s + tempoEtapa(meta, e && e.nome, agoraMs), 0);
}

// Stage advance by a button of the production flow. Changes `p` and gives the history text and the
// notice to show, or null when the move is not offered from the current stage.
export function avancarEtapa(p, para, hoje = hojeISO()) {
  const de = p.etapa;
  const permitido =
    (de === "filmar" && para === "backup") ||
    (de === "backup" && para === "edicao") ||
    (de === "edicao" && para === "entregue" && eObjeto(p.meta) && !!p.meta.concluidaEm);
  if (!permitido) return null;
  p.etapa = para;
  if (para === "entregue") p.entregue = hoje;
  return {
    txt: `${NOME_ETAPA[de]} → ${NOME_ETAPA[para]}`,
    aviso: para === "edicao" ? "Defina a meta de edição para começar" : null,
  };
}

// The stage after concluding a template step with a shared key (flows made from templates), or null.
export function etapaPorChave(etapa, chave) {
  if (chave === "captacao" && etapa === "filmar") return "backup";
  if (chave === "backup" && (etapa === "filmar" || etapa === "backup")) return "edicao";
  return null;
}

// The stage of a project created from a contract: "filmar" when the event is still to come.
// `hoje` (yyyy-mm-dd) is today, the clock's unless given.
export function etapaDeImportacao(data, hoje = hojeISO()) {
  return dataValida(data) && String(data).slice(0, 10) > hoje ? "filmar" : "backup";
}
