// The event's time in the event clause: every time the clause writes ("16h", "16h30", "16:30",
// "16 hs", "às 16 horas", "16 horas e 30 minutos"), each placed by the words just before it (or just
// after it) as the ceremony's, another moment's (making of, reception, the team's arrival, the start of
// the filming) or
// neither; the ceremony's is preferred. Durations ("8 horas de cobertura") and the end of a range
// ("das 15h às 23h") are not times of the event.

import { valorPorExtenso } from "./valores.js";

// An hour in words: "dezesseis", "quatro", "vinte e uma".
const HORA_EXTENSO =
  "(?:vinte(?:\\se\\s(?:uma|duas|tr[eê]s))?|uma|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|onze|doze|treze|quatorze|catorze|" +
  "quinze|dezesseis|dezessete|dezoito|dezenove)";
// A time: the hour, then minutes after ":", "h" or "." ("16.30h"), or "h"/"hs"/"hrs" alone, or "
// horas" (with "e 30 minutos"), or the part of the day ("4 da tarde", "4 e meia da tarde"); an hour in
// words before "horas" or the part of the day ("dezesseis horas", "quatro e meia da tarde"); noon
// and midnight. Never inside a longer number, a clause number or a date. `minutosDe` reads a match.
export const HORA = new RegExp(
  "(?<![\\d:.,/])(?<h>[01]?\\d|2[0-3])(?:\\s?(?::|h)\\s?(?<min>[0-5]\\d)(?!\\d)(?:\\s?(?:hrs?|hs|horas?|h|min(?:utos)?)\\b)?" +
    "|\\.(?<minPonto>[0-5]\\d)\\s?h\\b|\\s?(?:hrs?|hs|h)\\b|\\s(?<horas>horas?)\\b(?:\\s?e\\s?(?<minHoras>[0-5]\\d)\\s?min(?:utos)?\\b)?" +
    "|(?:\\se\\s(?<meia>meia))?\\s(?:da|de)\\s(?<periodo>manh[aã]|tarde|noite|madrugada)\\b)" +
    `|(?<![\\wÀ-ú])(?<ext>${HORA_EXTENSO})(?:\\s(?<horasExt>horas?)(?:\\se\\s(?<minExt>meia|trinta|quinze))?|(?:\\se\\s(?<meiaExt>meia))?` +
    "\\s(?:da|de)\\s(?<periodoExt>manh[aã]|tarde|noite|madrugada))(?![\\wÀ-ú])" +
    "|(?<![\\wÀ-ú])(?<meioDia>meio[\\s-]dia|meia[\\s-]noite)(?![\\wÀ-ú])",
  "gi",
);

// A match of HORA → {minutos (from midnight), horas (written with the word "horas", which only a
// preposition before it makes a time)}; null when it is no time of the day.
export function minutosDe(m) {
  const g = m.groups;
  if (g.meioDia) return { minutos: /dia/i.test(g.meioDia) ? 720 : 0, horas: false };
  let h = g.h !== undefined ? Number(g.h) : valorPorExtenso(g.ext);
  if (!Number.isInteger(h) || h > 23) return null;
  const periodo = g.periodo ?? g.periodoExt;
  if (periodo && /tarde|noite/i.test(periodo) && h < 12) h += 12;
  const meia = g.meia ?? g.meiaExt ?? g.minExt;
  const min = meia ? (/quinze/i.test(meia) ? 15 : 30) : Number(g.min ?? g.minPonto ?? g.minHoras ?? 0);
  return { minutos: h * 60 + min, horas: !!(g.horas || g.horasExt) };
}

// What makes "16 horas" a time rather than a duration: a preposition just before it.
const ANTES_DE_HORAS = /(?:[àa]s|das|pelas|partir\s+das|a\s+partir\s+de|at[eé]|at[eé]\s+[àa]s)\s?$/i;
// A duration written like a time: "8h de cobertura", "por 8h", "durante 6 hs".
const DURACAO_DEPOIS = /^\s?(?:de\s+(?:cobertura|filmagem|fotografia|trabalho|servi[cç]o|dura[cç][aã]o|festa|evento|capta[cç][aã]o)|corridas|seguidas|consecutivas|ininterruptas)/i;
const DURACAO_ANTES = /(?:\bpor|\bdurante|\btotal\s+de|\bcobertura\s+de|\bpacote\s+de|\bm[aá]ximo\s+de|\bm[ií]nimo\s+de)\s?$/i;
// The end of a range: right after another time, or after "até".
const FIM_DE_INTERVALO = /^\s?(?:[àa]s?|-|–|—|at[eé](?:\s[àa]s)?)\s?$/i;
const ATE_ANTES = /\bat[eé](?:\s[àa]s)?\s?$/i;

const CERIMONIA = /cerim[oô]nia|casamento|celebra[cç][aã]o|matrim[oô]nio|\bevento\b|\bculto\b|\bmissa\b|cola[cç][aã]o\s+de\s+grau|\bcola[cç][aã]o\b/gi;
// The moments of a party, which are the event itself when it is no ceremony (a company's dinner, a
// graduation ball).
const FESTA =
  /jantar|welcome|boas[\s-]*vindas|recep[cç][aã]o|festa|baile|balada|coquetel|almo[cç]o|brunch|day\s*after|despedida|confraterniza|show|happy\s*hour|abertura|palestra|apresenta[cç][aã]o/i;
const OUTRO =
  /making|prepara[cç]|preparativos|maquiagem|\bmake\b|beleza|dia\s+da\s+noiva|ensaio|jantar|welcome|boas[\s-]*vindas|recep[cç][aã]o|festa|baile|balada|convidados|chegada|t[eé]rmino|encerramento|\bfim\b|sa[ií]da|day\s*after|brunch|despedida|pr[eé][\s-]*(?:wedding|casamento)|coquetel|almo[cç]o|cobertura|equipe|filmagem|capta[cç][aã]o/gi;
// Where a piece of the clause ends: a semicolon, or a point or comma before a space.
const CORTE = /;|[.,](?=\s)/g;

export const VARIOS_HORARIOS = "O contrato cita mais de um horário; confira o horário do evento.";
export const SO_OUTROS_HORARIOS = "O contrato cita horários de outros momentos, não o da cerimônia; confira o horário do evento.";

// The last place in t where `re` (global) matches, or -1.
function ultimo(re, t) {
  let k = -1;
  for (const m of t.matchAll(re)) k = m.index;
  return k;
}

// The first place in t where `re` (global) matches, or Infinity.
function primeiro(re, t) {
  re.lastIndex = 0;
  const m = re.exec(t);
  re.lastIndex = 0;
  return m ? m.index : Infinity;
}

// "cerimonia", "outro" or "" for the words of a time: the label right after it, the words before
// it, then the words after it; the first of them that names a kind gives it, the kind named nearest
// the time (in a label or after the time, the first named: "(cerimônia e recepção no mesmo local)"
// is the ceremony's time).
// A moment's name that says what kind of wedding it is ("brunch de casamento", "almoço de casamento")
// names the wedding itself.
const FORMA_DO_CASAMENTO = /(?<![\wÀ-ú])[\wÀ-ú]+\s+de\s+(?=casamento)/gi;

function tipoDe(rotulo, antes, depois) {
  for (let [t, noFim] of [[rotulo, false], [antes, true], [depois, false]]) {
    t = t.replace(FORMA_DO_CASAMENTO, (w) => " ".repeat(w.length));
    const c = noFim ? ultimo(CERIMONIA, t) : primeiro(CERIMONIA, t);
    const o = noFim ? ultimo(OUTRO, t) : primeiro(OUTRO, t);
    if (c !== o) return (noFim ? c > o : c < o) ? "cerimonia" : "outro";
  }
  return "";
}

// Words after a time that name a moment following it: "com recepção logo após", "seguida de jantar",
// "(recepção logo em seguida)", "e em seguida a festa".
const SEGUE_OUTRO =
  /^\s?(?:com\b|seguid[oa]s?\b|e\s+(?:logo\s+)?(?:ap[oó]s|depois|em\s+seguida|a\s+seguir)|(?:logo\s+)?(?:em\s+seguida|a\s+seguir)|logo\s+(?:ap[oó]s|depois))|(?:logo\s+(?:ap[oó]s|depois|em\s+seguida)|em\s+seguida|a\s+seguir)\s?$/i;

// A label right after a time, "(cerimônia)" or "- cerimônia", which names that time and no other.
const ROTULO = /^\s?(?:\(([^()\d]{0,60})\)|[-–—:]\s?([^,;.()\d]{0,60}?)(?=\s(?:e|com)\s|[,;.(]|$))/i;

// Every time in the clause (one line) with its kind, in order.
function horarios(clausula) {
  const t = String(clausula ?? "");
  const cortes = [...t.matchAll(CORTE)].map((m) => m.index);
  const achados = [];
  let fimAnterior = 0;
  let c = 0;
  for (const m of t.matchAll(HORA)) {
    const fim = m.index + m[0].length;
    const antesTudo = t.slice(Math.max(0, m.index - 40), m.index);
    const depoisTudo = t.slice(fim, fim + 120);
    const lido = minutosDe(m);
    if (!lido || (lido.horas && !ANTES_DE_HORAS.test(antesTudo))) continue;
    const duracao = DURACAO_DEPOIS.test(depoisTudo) || DURACAO_ANTES.test(antesTudo);
    const fimDeIntervalo =
      (fimAnterior > 0 && m.index - fimAnterior <= 12 && FIM_DE_INTERVALO.test(t.slice(fimAnterior, m.index))) || ATE_ANTES.test(antesTudo);
    while (c < cortes.length && cortes[c] < m.index) c++;
    const inicio = Math.min(m.index, Math.max(c > 0 ? cortes[c - 1] + 1 : 0, fimAnterior, m.index - 120));
    const fimPedaco = c < cortes.length ? cortes[c] : t.length;
    const rotulo = ROTULO.exec(depoisTudo);
    fimAnterior = fim + (rotulo ? rotulo[0].length : 0);
    if (duracao) continue;
    const antes = t.slice(inicio, m.index);
    const depois = t.slice(fim, Math.min(fimPedaco, fim + 120)).split(/\d{1,2}\s?(?::|h)/)[0];
    const minutos = lido.minutos % 60;
    const hora = `${Math.floor(lido.minutos / 60)}h` + (minutos ? String(minutos).padStart(2, "0") : "");
    const textoRotulo = rotulo ? rotulo[1] ?? rotulo[2] : "";
    // "às 15h (com recepção logo após)", "às 15h seguida de recepção": the moment named after the
    // time is another one, that follows it; the words before the time say whose it is.
    const segueOutro = SEGUE_OUTRO.test(rotulo ? textoRotulo : depois);
    const tipo = fimDeIntervalo ? "outro" : segueOutro ? tipoDe("", antes, "") : tipoDe(textoRotulo, antes, depois);
    // The moment named nearest before the time, for a party's own time.
    const festa = !fimDeIntervalo && tipo === "outro" && FESTA.test(textoRotulo || antes.slice(-60));
    achados.push({ hora, tipo, festa });
  }
  return achados;
}

// The event's time ("16h30", or "") and the aviso when the choice is not sure ("" for none). For an
// event that is no ceremony (`cerimonia` false: a company's dinner, a graduation ball) the one time of
// its party is its own.
export function horaDoEvento(clausula, { cerimonia: deCerimonia = true } = {}) {
  const achados = horarios(clausula);
  const distintos = (tipo) => [...new Set(achados.filter((a) => a.tipo === tipo).map((a) => a.hora))];
  const cerimonia = distintos("cerimonia");
  const outros = distintos("");
  // A time said to be the ceremony's beside another said to be nothing in particular: either may be it.
  if (cerimonia.length) {
    const duvida = cerimonia.length > 1 || outros.some((h) => h !== cerimonia[0]);
    return { hora: cerimonia[0], aviso: duvida ? VARIOS_HORARIOS : "" };
  }
  if (outros.length) return { hora: outros[0], aviso: outros.length > 1 ? VARIOS_HORARIOS : "" };
  const festas = [...new Set(achados.filter((a) => a.festa).map((a) => a.hora))];
  if (!deCerimonia && festas.length === 1) return { hora: festas[0], aviso: "" };
  return { hora: "", aviso: achados.length ? SO_OUTROS_HORARIOS : "" };
}
