// The delivery deadline the contract states, in days after the event: "prazo de até 90 (noventa)
// dias", "entregues em até 45 dias", "60 dias úteis após o evento", "120 dias corridos". A deadline
// counted from something else than the event (the choice of the photos, the approval of the album),
// and days that are no deadline of delivery (payments, cancelling, how long a gallery stays online)
// are left out. Business days are counted on the calendar from the event, weekends and national
// holidays left out.
import { MES_RE, NOME_DO_EVENTO, dataISO, diaNoMes, diasEntre, indiceMes, partesData, somarDias } from "./comum.js";
import { NUMERO_EXTENSO, valorPorExtenso } from "./valores.js";

// A quantity of time, in figures or in words, the other writing in parentheses: "90 (noventa) dias",
// "noventa (90) dias", "sessenta dias corridos", "12 (doze) semanas", "3 meses". Groups: the figures,
// the words, the unit, "corridos" or "úteis".
const DIAS = new RegExp(
  `(?:(?<![\\d.,])(\\d{1,3})|(?<![\\wÀ-ú])(${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO}){0,3}))` +
    "\\s?(?:\\([^()]{0,40}\\)\\s?)?(dias?|meses|m[eê]s|semanas?)(?![\\wÀ-ú])(?:\\s(corridos|[uú]teis))?",
  "gi",
);
// Days after a number of months: "1 (um) mês e 15 (quinze) dias", "3 meses e 1 quinzena". Groups:
// the figures, the words, the unit.
export const E_DIAS = new RegExp(
  `^\\s?e\\s(?:(\\d{1,2})|(${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO})?))\\s?(?:\\([^()]{0,40}\\)\\s?)?(dias?|quinzenas?)(?![\\wÀ-ú])`,
  "i",
);
// The days such a part adds: a fortnight is 15.
export const diasDoResto = (e) => {
  const n = e[1] !== undefined ? Number(e[1]) : valorPorExtenso(e[2]);
  return /^q/i.test(e[3]) ? 15 * n : n;
};
// The sentence a number of days is in says it is a delivery…
const DE_ENTREGA = /entreg|prazo|disponibiliz|\benvi[oa]|\benviad|finaliza/i;
// …and the words around the number (back to a comma, on to the next) are about nothing else.
const OUTRO_ASSUNTO =
  /pag(?:amento|o|a|ar|ar[aã]o)\b|quita|vencimento|parcela|rescis|cancel|desist|multa|reembols|devolu|arrepend|reclama|solicit|ajuste|altera|revis[aã]o|corre[cç]|sele[cç]|escolh|aprova|confirma|remarc|anteced|garantia|ter[aá]\s+(?:o\s+)?prazo|validade|vig[eê]ncia/i;
// The words of those that speak of no delivery at all; the others name what a deadline may count from.
const NAO_E_ENTREGA =
  /pag(?:amento|o|a|ar|ar[aã]o)\b|quita|vencimento|parcela|rescis|cancel|desist|multa|reembols|devolu|arrepend|reclama|garantia|ter[aá]\s+(?:o\s+)?prazo|validade|vig[eê]ncia/i;
// How long something lasts, not a deadline: "por 90 dias", "durante 30 dias", "(link) ativo por até 6
// meses".
export const DURACAO = /(?:\bpor|\bdurante|per[ií]odo\s+de|validade\s+de)(?:\s(?:at[eé]|no\sm[aá]ximo|mais))?\s$/i;
// Days given for the client to do something: "5 dias úteis para pedir ajustes", "3 dias para enviar o
// comprovante".
export const PARA_FAZER = /^\s?para\s(?:o\s|a\s|os\s|as\s)?(?!entreg|receb)[a-zà-ú]+(?:ar|er|ir|or)(?![\wÀ-ú])/i;
// A deadline for events of some months only: "para casamentos realizados em dezembro".
const SO_EM_MESES = new RegExp(
  `(?:para|em)\\s(?:os\\s|as\\s)?(?:casamentos|eventos|festas|cerim[oô]nias|datas)\\s(?:realizad[oa]s\\s|que\\sacontecerem\\s)?(?:em|no\\sm[eê]s\\sde|nos\\smeses\\sde)\\s` +
    `((?:${MES_RE}(?:\\s?(?:,|e|ou)\\s)?)+)`,
  "i",
);
// A deadline counted from another delivery: "60 dias após a entrega do Teaser". Group: its name.
const DE_OUTRA_ENTREGA = /^\s?(?:a|da)?\s?entrega\sd[oa]s?\s([\wÀ-ú-]+)/i;
// What the days count from, when the text says: it must be the event.
const DEPOIS_DE = /^[^.;]{0,20}?\b(?:ap[oó]s|depois|a\s+partir|a\s+contar|contad[oa]s)\b([^.;]{0,60})/i;
// The event, whatever it is (a wedding, a congress, a graduation), its end or its coverage.
const DO_EVENTO = new RegExp(
  `${NOME_DO_EVENTO}|realiza[cç][aã]o\\s+d|data\\s+d[oae]\\s+(?:evento|casamento|cerim|festa|sess|ensaio)|cobertura|sess[aã]o|ensaio|` +
    "t[eé]rmino|encerramento|\\bfim\\s+d|[uú]ltimo\\s+dia|capta[cç][aã]o|filmagem|grava[cç][aã]o|debutante|bodas",
  "i",
);
const ANTES = /^\s?(?:antes|de\s+anteced)/i;

// The text of the sentence around [ini, fim]: back to the previous point, semicolon or line break
// (at most 200 characters), on to the next (at most 160).
function frase(t, ini, fim) {
  const antes = t.slice(Math.max(0, ini - 200), ini);
  const corte = Math.max(antes.lastIndexOf(". "), antes.lastIndexOf(";"), antes.lastIndexOf("\n"));
  const depois = t.slice(fim, fim + 160);
  const f = depois.search(/\.\s|;|\n/);
  return antes.slice(corte + 1) + t.slice(ini, fim) + (f >= 0 ? depois.slice(0, f) : depois);
}

// Easter Sunday of a year (the Gregorian computus).
function pascoa(ano) {
  const a = ano % 19;
  const b = Math.floor(ano / 100);
  const c = ano % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const mes = Math.floor((h + l - 7 * m + 114) / 31);
  const dia = ((h + l - 7 * m + 114) % 31) + 1;
  return dataISO(ano, mes, dia);
}

const FIXOS = ["01-01", "04-21", "05-01", "09-07", "10-12", "11-02", "11-15", "11-20", "12-25"];

// The national holidays of a year (Good Friday among them), as yyyy-mm-dd.
function feriados(ano) {
  return new Set([...FIXOS.map((d) => `${ano}-${d}`), somarDias(pascoa(ano), -2)]);
}

// The calendar days from `data` to its n-th business day after it (before it, with `sentido` -1).
export function diasCorridos(data, n, sentido = 1) {
  const p = partesData(data);
  if (!p) return Math.ceil((n * 7) / 5);
  const porAno = new Map();
  const ehFeriado = (iso) => {
    const ano = Number(iso.slice(0, 4));
    if (!porAno.has(ano)) porAno.set(ano, feriados(ano));
    return porAno.get(ano).has(iso);
  };
  let dias = 0;
  let uteis = 0;
  while (uteis < n) {
    dias++;
    const iso = somarDias(data, sentido * dias);
    const semana = new Date(`${iso}T12:00:00Z`).getUTCDay();
    if (semana !== 0 && semana !== 6 && !ehFeriado(iso)) uteis++;
  }
  return dias;
}

// The calendar days from `data` to the same day n months later (30 a month without a date).
export function diasDosMeses(data, n) {
  const p = partesData(data);
  return p ? diasEntre(data, diaNoMes(p[0], p[1], p[2], n)) : n * 30;
}

// The one-line text and the event date → {dias (calendar days, or null), uteis (the business days
// the contract wrote, or null), meses (the months it wrote, or null), texto (its wording), frase (the
// sentence it is in)}. With several deadlines, the longest: the others are within it.
export function lerPrazo(linha, evento) {
  let melhor = null;
  const corridos = new Map();
  const mesDoEvento = (partesData(evento) || [])[1];
  // Deadlines counted from the event, with the words near them; those counted from another delivery.
  const doEvento = [];
  const encadeados = [];
  for (const m of linha.matchAll(DIAS)) {
    const n = m[1] !== undefined ? Number(m[1]) : valorPorExtenso(m[2]);
    if (!Number.isInteger(n)) continue;
    const unidade = m[3].toLowerCase();
    const meses = unidade.startsWith("m");
    // "1 mês e 15 dias": the months and the days after them are one deadline.
    const e = meses ? E_DIAS.exec(linha.slice(m.index + m[0].length, m.index + m[0].length + 60)) : null;
    const maisDias = e ? diasDoResto(e) : 0;
    if (!Number.isInteger(maisDias) || maisDias > 30) continue;
    const fim = m.index + m[0].length + (e ? e[0].length : 0);
    const depois = linha.slice(fim, fim + 100);
    const antes = linha.slice(Math.max(0, m.index - 100), m.index);
    // "três meses e meio" is no whole number of months: left to the aviso that says it was not read.
    if (!n || ANTES.test(depois) || DURACAO.test(antes) || PARA_FAZER.test(depois) || /^\s?e\s+mei[oa]\b/i.test(depois)) continue;
    const sentenca = frase(linha, m.index, fim);
    if (!DE_ENTREGA.test(sentenca)) continue;
    const so = SO_EM_MESES.exec(sentenca);
    if (so && !(mesDoEvento && [...so[1].matchAll(new RegExp(MES_RE, "gi"))].some((x) => indiceMes(x[0]) + 1 === mesDoEvento))) continue;
    const perto = antes.slice(Math.max(antes.lastIndexOf(","), antes.lastIndexOf(". "), antes.lastIndexOf(";")) + 1) +
      depois.split(/[,;]|\.\s/)[0];
    if (OUTRO_ASSUNTO.test(perto)) continue;
    const de = DEPOIS_DE.exec(depois);
    if (de && !DO_EVENTO.test(de[1])) {
      const outra = DE_OUTRA_ENTREGA.exec(de[1]);
      if (outra && !meses && !(m[4] && /[uú]teis/i.test(m[4]))) encadeados.push({ n: unidade.startsWith("s") ? 7 * n : n, nome: outra[1].toLowerCase(), ini: m.index, fim });
      continue;
    }
    const semanas = unidade.startsWith("s");
    const uteis = !meses && !semanas && m[4] && /[uú]teis/i.test(m[4]);
    // More than a year of business days, two years or two years of weeks is no delivery deadline.
    if ((uteis && n > 260) || (meses && n > 24) || (semanas && n > 104) || n > 999) continue;
    if (uteis && !corridos.has(n)) corridos.set(n, diasCorridos(evento, n));
    const dias = uteis ? corridos.get(n) : meses ? diasDosMeses(evento, n) + maisDias : semanas ? 7 * n : n;
    doEvento.push({ dias, perto: (antes.slice(-60) + depois.slice(0, 20)).toLowerCase() });
    if (!melhor || dias > melhor.dias) {
      melhor = { dias, uteis: uteis ? n : null, meses: meses ? n : null, semanas: semanas ? n : null, texto: linha.slice(m.index, fim), frase: sentenca };
    }
  }
  // "o Filme em até 60 dias após a entrega do Teaser, e o Teaser em até 15 dias após o casamento":
  // the Filme's deadline is the Teaser's and its own, counted from the event.
  for (const x of encadeados) {
    const base = doEvento.find((d) => new RegExp(`(?<![\\wÀ-ú])${x.nome.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`, "i").test(d.perto));
    if (!base) continue;
    const dias = base.dias + x.n;
    if (!melhor || dias > melhor.dias) melhor = { dias, uteis: null, meses: null, semanas: null, texto: linha.slice(x.ini, x.fim), frase: frase(linha, x.ini, x.fim) };
  }
  return melhor || { dias: null, uteis: null, meses: null, semanas: null, texto: "", frase: "" };
}

// Whether the text speaks of a delivery deadline the reader could not count ("prazo de entrega:
// conforme a agenda", "entregues em um trimestre", "em até noventa e poucos dias", "entregues em até
// 30 dias após a aprovação do teaser"): the words "prazo de entrega", or a sentence about a delivery
// with a unit of time and about no payment, cancelling or other matter than a delivery.
const PRAZO_DE_ENTREGA = /prazo\s+(?:de|para)\s+(?:a\s+)?entrega|prazos?\s+de\s+entrega/i;
const ENTREGA = /entreg|disponibiliz|\benvi[oa]|\benviad/i;
const UNIDADE_DE_TEMPO = /(?<![\wÀ-ú])(?:dias?|semanas?|quinzenas?|m[eê]s|meses|bimestres?|trimestres?|semestres?|[uú]teis)(?![\wÀ-ú])/i;
const FRASE = /[^.;\n]+/g;
export function falaDePrazo(linha) {
  for (const m of linha.matchAll(FRASE)) {
    const f = m[0];
    if (PRAZO_DE_ENTREGA.test(f)) return true;
    if (ENTREGA.test(f) && UNIDADE_DE_TEMPO.test(f) && !NAO_E_ENTREGA.test(f)) return true;
  }
  return false;
}
