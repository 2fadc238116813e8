// Local calendar dates (yyyy-mm-dd) and the texts built from them. Dates are always built from their
// parts in local time: "new Date('yyyy-mm-dd')" would read UTC midnight and land on the day before.
import { agora } from "./relogio.js";

export const DIA_MS = 86400000;
export const MES_L = ["janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto",
  "setembro", "outubro", "novembro", "dezembro"];
export const MES_C = ["jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"];
export const DIA_SEM = ["dom", "seg", "ter", "qua", "qui", "sex", "sáb"];

const dois = (n) => String(n).padStart(2, "0");

// Today's local midnight (ms), the next one and today's date text, kept while the clock stays between
// the two: rules ask for today once per project, and asking costs a comparison.
const hoje = { de: NaN, ate: NaN, iso: "" };

function diaAtual() {
  const t = agora();
  if (!(t >= hoje.de && t < hoje.ate)) {
    const a = new Date(t);
    const d = new Date(a.getFullYear(), a.getMonth(), a.getDate());
    hoje.de = d.getTime();
    hoje.ate = new Date(a.getFullYear(), a.getMonth(), a.getDate() + 1).getTime();
    hoje.iso = iso(d);
  }
  return hoje;
}

export function hojeD() {
  return new Date(diaAtual().de);
}

export function iso(d) {
  if (!(d instanceof Date) || isNaN(d)) return "";
  return `${String(d.getFullYear()).padStart(4, "0")}-${dois(d.getMonth() + 1)}-${dois(d.getDate())}`;
}

export function hojeISO() {
  return diaAtual().iso;
}

// The local calendar date of an instant given in milliseconds.
export function diaDe(ms) {
  return iso(new Date(ms));
}

// Local midnight (ms) of each date text already read, NaN for a text that is no date. Views read the
// same few thousand dates at every drawing; the cache is dropped whole when it grows past its bound.
const lidas = new Map();
const MAX_LIDAS = 50000;

function msDe(s) {
  const k = typeof s === "string" ? s.slice(0, 10) : String(s ?? "").slice(0, 10);
  let ms = lidas.get(k);
  if (ms !== undefined) return ms;
  ms = NaN;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(k);
  if (m) {
    const [a, me, di] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const d = new Date(a, me - 1, di);
    // Reject 2026-02-31 and the like instead of rolling over into the next month.
    if (d.getFullYear() === a && d.getMonth() === me - 1 && d.getDate() === di) ms = d.getTime();
  }
  if (lidas.size >= MAX_LIDAS) lidas.clear();
  lidas.set(k, ms);
  return ms;
}

// The local date of the first ten characters of s; an Invalid Date when they are not yyyy-mm-dd.
export function D(s) {
  return new Date(msDe(s));
}

export function dataValida(s) {
  return !isNaN(msDe(s));
}

// Results of `mais` already computed, by the date's local midnight and then by the whole days added:
// every drawing asks the deadline of every pending delivery, from few distinct dates and offsets. The
// keys are numbers, so a hit builds no text; all are dropped when they grow past the bound.
const somadas = new Map();
let nSomadas = 0;

// s plus n days, by the calendar (a day across a clock change is still one day).
export function mais(s, n) {
  const ms = msDe(s);
  const num = Number(n);
  if (isNaN(ms) || !Number.isFinite(num)) return "";
  const dias = Math.round(num);
  let porDias = somadas.get(ms);
  let r = porDias && porDias.get(dias);
  if (r !== undefined) return r;
  const d = new Date(ms);
  r = iso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + dias));
  if (nSomadas >= MAX_LIDAS) {
    somadas.clear();
    nSomadas = 0;
    porDias = undefined;
  }
  if (!porDias) somadas.set(ms, (porDias = new Map()));
  porDias.set(dias, r);
  nSomadas++;
  return r;
}

// Days from a to b between local midnights, to the nearest whole day (23- and 25-hour days round).
export function difDias(a, b) {
  const x = a instanceof Date ? a.getTime() : msDe(a);
  const y = b instanceof Date ? b.getTime() : msDe(b);
  return Math.round((y - x) / DIA_MS);
}

export function dif(s) {
  return Math.round((msDe(s) - diaAtual().de) / DIA_MS);
}

export function dataBR(s) {
  if (s === null || s === undefined || s === "") return "—";
  const t = String(s).slice(0, 10);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : t;
}

export function dataCurta(s) {
  if (s === null || s === undefined || s === "") return "—";
  const d = D(s);
  if (isNaN(d)) return "—";
  const base = `${d.getDate()} ${MES_C[d.getMonth()]}`;
  return d.getFullYear() === hojeD().getFullYear() ? base : `${base} ${d.getFullYear()}`;
}

export function relativo(s) {
  return relativoDe(dif(s));
}

// The relative-day text of n days from today.
export function relativoDe(n) {
  if (!Number.isFinite(n)) return "";
  if (n === 0) return "hoje";
  if (n === 1) return "amanhã";
  if (n === -1) return "ontem";
  return n > 1 ? `em ${n} dias` : `há ${-n} dias`;
}

// The instant (milliseconds) of a local date yyyy-mm-dd at a local 24-hour time, typed "HH:MM", "H:MM",
// "HHMM" or "9h30"; NaN when unreadable.
export function instanteLocal(data, horario) {
  const d = D(data);
  const m = /^(\d{1,2})[:h]?(\d{2})$/.exec(String(horario ?? "").trim());
  if (isNaN(d) || !m || Number(m[1]) > 23 || Number(m[2]) > 59) return NaN;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), Number(m[1]), Number(m[2])).getTime();
}

// HH:MM of a timestamp in local time.
export function hora(t) {
  const d = new Date(t);
  return isNaN(d) ? "" : `${dois(d.getHours())}:${dois(d.getMinutes())}`;
}

// Duration text: "2h05" from one hour up, else "{m} min".
export function horasTxt(s) {
  const seg = Math.max(0, Math.round(Number(s) || 0));
  if (seg >= 3600) return `${Math.floor(seg / 3600)}h${dois(Math.floor((seg % 3600) / 60))}`;
  return `${Math.floor(seg / 60)} min`;
}

// Sorts in place by the date f(item) gives, earliest first, undated items last, ties in their order.
// Each item's key is read once: a long list must not parse its dates on every comparison.
export function ordenarPorData(itens, f) {
  const chaves = new Map();
  for (const x of itens) {
    const s = f(x);
    chaves.set(x, typeof s === "string" && dataValida(s) ? s.slice(0, 10) : "\uffff");
  }
  return itens.sort((a, b) => {
    const x = chaves.get(a);
    const y = chaves.get(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}
