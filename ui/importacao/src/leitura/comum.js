// Rules every part of the contract reader shares: months, number words, money, calendar dates,
// one-line text and clause slices. Dates are yyyy-mm-dd texts built from their parts; the day is
// not checked against the month, as the contract wrote it.
//
// Every pattern of the reader runs in time linear in the text, whatever the text: the text the
// reader searches has no whitespace run longer than one character (`espacosUnicos`), no pattern has
// two quantifiers that can take the same characters in turn, and an unbounded scan that follows a
// start word never runs past the next occurrence of that word (so no character is scanned again by
// each of many starts) or is bounded.
import { MES_L } from "../../../compartilhado/src/nucleo/datas.js";
import { semAcento } from "../../../compartilhado/src/nucleo/texto.js";

export const MESES = MES_L;
export const MES_RE = "(janeiro|fevereiro|mar[cç]o|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro)";
export const RS = "R\\$\\s*([\\d.]+(?:,\\d{1,2})?)";

// 0 for janeiro … 11 for dezembro; -1 for anything else.
export function indiceMes(nome) {
  const n = String(nome ?? "").toLowerCase();
  return MESES.indexOf(n === "marco" ? "março" : n);
}

const PALAVRAS = {
  um: 1, uma: 1, dois: 2, duas: 2, tres: 3, três: 3, quatro: 4, cinco: 5, seis: 6, sete: 7, oito: 8,
  nove: 9, dez: 10, onze: 11, doze: 12, quinze: 15, vinte: 20, trinta: 30, quarenta: 40, sessenta: 60,
};

// A run of digits or a number word; NaN for anything else.
export function numero(t) {
  const s = String(t ?? "").toLowerCase();
  if (/^\d+$/.test(s)) return Number(s);
  return Object.hasOwn(PALAVRAS, s) ? PALAVRAS[s] : NaN;
}

export const ehNumero = (v) => typeof v === "number" && Number.isFinite(v);

export function centavos(v) {
  return Math.round(v * 100) / 100;
}

// "R$ 1.250,50" → 1250.5: only digits and commas are kept, the first comma is the decimal point.
export function valorDinheiro(t) {
  const s = String(t ?? "").replace(/[^\d,]/g, "").replace(",", ".");
  if (s === "") return NaN;
  return centavos(Number(s));
}

const FORMATO_BRL = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" });

// An amount in reais as the pt-BR locale writes it ("R$ 1.250,50", a non-breaking space after R$).
export function reais(v) {
  return FORMATO_BRL.format(v);
}

const dois = (n) => String(n).padStart(2, "0");

export function dataISO(ano, mes, dia) {
  return `${String(ano).padStart(4, "0")}-${dois(mes)}-${dois(dia)}`;
}

export function partesData(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso ?? ""));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// Calendar arithmetic in UTC, where every day has 24 hours: the local calendar gives the same dates.
function deUTC(ms) {
  const d = new Date(ms);
  return dataISO(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

// iso plus n days; "" when iso is not a date text.
export function somarDias(iso, n) {
  const p = partesData(iso);
  return p ? deUTC(Date.UTC(p[0], p[1] - 1, p[2] + n)) : "";
}

// Whole days from a to b.
export function diasEntre(a, b) {
  const x = partesData(a);
  const y = partesData(b);
  return Math.round((Date.UTC(y[0], y[1] - 1, y[2]) - Date.UTC(x[0], x[1] - 1, x[2])) / 86400000);
}

// The day `dia` of the month k months after (ano, mes), limited to that month's last day.
export function diaNoMes(ano, mes, dia, k = 0) {
  const alvo = new Date(Date.UTC(ano, mes - 1 + k, 1));
  const ultimo = new Date(Date.UTC(alvo.getUTCFullYear(), alvo.getUTCMonth() + 1, 0)).getUTCDate();
  return dataISO(alvo.getUTCFullYear(), alvo.getUTCMonth() + 1, Math.min(dia, ultimo));
}

// Every run of white space as one space. A single space is left as it is rather than replaced by
// itself: a long text holds hundreds of thousands of them.
export function espacosSimples(t) {
  return String(t ?? "").replace(/[^\S ]\s*| \s+/g, " ");
}

// Line breaks with the white space around them become one space; runs of white space too.
export function umaLinha(t) {
  return espacosSimples(t).trim();
}

// Every run of white space as one character: a line break when the run holds one, else a space.
// What the reader finds does not change, and no pattern meets a long run of white space.
export function espacosUnicos(t) {
  return String(t ?? "")
    .replace(/[^\S\n ][^\S\n]*| [^\S\n]+/g, " ")
    .replace(/ ?\n[\n ]*/g, "\n");
}

// The heading of a numbered clause as contracts write it: "1.1 -", "1.1 –", "1.1." or "1.1".
export function titulo(numero) {
  return `${numero.replace(".", "\\.")}\\.?\\s*(?:[-–—]\\s*)?`;
}

// `t` without the characters that match `fora` (a one-character class) at its end. A loop, so a long
// run costs its length once, where a search for "[…]+$" would scan it again from each character.
export function semFinal(t, fora) {
  let fim = t.length;
  while (fim > 0 && fora.test(t[fim - 1])) fim--;
  return t.slice(0, fim);
}

// [start, end] of the slice from the first match of `inicio`; with `fim`, up to its first match
// after the slice's first character. null when `inicio` is not found; to the end when `fim` is not.
export function faixa(texto, inicio, fim) {
  const m = inicio.exec(texto);
  if (!m) return null;
  if (!fim) return [m.index, texto.length];
  const f = fim.exec(texto.slice(m.index + 1));
  return [m.index, f ? m.index + 1 + f.index : texto.length];
}

// The text of that slice; "" when `inicio` is not found.
export function trecho(texto, inicio, fim) {
  const f = faixa(texto, inicio, fim);
  return f ? texto.slice(f[0], f[1]) : "";
}

const EXTENSO = new RegExp(`(\\d{1,2})\\s*(?:[º°]\\s*)?de\\s+${MES_RE}(?:\\s+\\w+)?\\s+de\\s+(\\d{4})`, "i");

// "12 de março de 2027" (also "1º de", "12 de março do ano de 2027") → "2027-03-12"; "" when absent.
export function dataPorExtenso(t) {
  const m = EXTENSO.exec(t);
  return m ? dataISO(m[3], indiceMes(m[2]) + 1, m[1]) : "";
}

// A date in figures, day, month and a four-digit year, separated by "/", "." or "-" (the same
// twice): groups 1 day, 3 month, 4 year. Never inside a longer number; a month above 12 is no date.
export const DATA_COM_BARRAS = "(?<![\\d.,])(\\d{1,2})([/.-])(0?[1-9]|1[0-2])\\2(\\d{4})(?!\\d)";
const COM_BARRAS = new RegExp(DATA_COM_BARRAS);

// "12/3/2027", "12.03.2027", read as day/month/year → "2027-03-12"; "" when absent.
export function dataComBarras(t) {
  const m = COM_BARRAS.exec(t);
  return m ? dataISO(m[4], m[3], m[1]) : "";
}

// The event, whatever it is (a wedding, a congress, a graduation), by its name.
export const NOME_DO_EVENTO =
  "(?:evento|casamento|cerim[oô]nia|festa|congresso|confer[eê]ncia|semin[aá]rio|simp[oó]sio|f[oó]rum|workshop|palestra|show|" +
  "festival|formatura|anivers[aá]rio|batizado|celebra[cç][aã]o|inaugura[cç][aã]o|confraterniza[cç][aã]o|culto|missa|baile|conven[cç][aã]o)";
// The words before the event's name that say its end: "término do", "encerramento da", "último dia do".
export const FIM_DO_EVENTO = "(?:(?:t[eé]rmino|encerramento|fim|final|[uú]ltimo\\s+dia)\\s+d[oa]\\s+)";

// The words that bring a venue's town after its name and a comma: "em Brotas", "na cidade de Franca/SP",
// "situada em Sertãozinho/SP", "no município de Holambra".
export const ANTES_DA_CIDADE = "(?:(?:situad[oa]|localizad[oa]|sediad[oa])\\s)?(?:em|n[oa]\\s(?:cidade|munic[ií]pio)\\sde)\\s";

// Accents removed, lower case, every other character than a-z, 0-9 and space made a space.
export function simplificar(t) {
  return semAcento(t)
    .replace(/[^a-z0-9 ]+/g, " ")
    .replace(/  +/g, " ")
    .trim();
}

// What follows an amount that prices one unit, not the contract: "R$ 1,80 por km rodado", "R$ 150,00
// por convidado", "R$ 400,00 por formando", "R$ 90,00/hora", "R$ 35,00 cada foto extra".
export const POR_UNIDADE = new RegExp(
  "^\\s?(?:\\s?\\([^()]{0,150}\\))?\\s?(?:\\/\\s?|(?:por|cada)\\s(?:cada\\s)?)(?:km|quil[oô]metro|milha|pessoa|convidad|formand|alun|participante|" +
    "cabe[cç]a|crian[cç]a|adulto|integrante|membro|profissional|cinegrafista|fot[oó]grafo|operador|hora|h\\b|minuto|dia\\b|di[aá]ria|noite|" +
    "semana|m[eê]s\\b|unidade|foto|c[oó]pia|[aá]lbum|v[ií]deo|reel|item|p[aá]gina|l[aâ]mina|impress|pe[cç]a|mesa|convite|kit|metro|litro)",
  "i",
);

// Whether `em` is inside parentheses of `t` after other words of them: such words speak of something
// the item has, not of the item ("Filme (trilha sonora a critério dos noivos)").
const DE_VOLTA =
  /(?<![\wÀ-ú])(?:[oa]s?|uma?|e|ou|mas|sendo|ser[aá]|[eé]|est[ea]s?|ess[ea]s?|aquel[ea]s?|[uú]ltim[oa]s?|mesm[oa]s?|primeir[oa]s?|segund[oa]s?|ele|ela|qual|quais|que|cuj[oa]|seu|sua|item|v[ií]deo|entrega|apenas|somente|s[oó]|tamb[eé]m|inclusive|fica|ficando)(?![\wÀ-ú])/gi;

export function dentroDeParenteses(t, em) {
  const abre = t.lastIndexOf("(", em);
  if (abre < 0 || t.lastIndexOf(")", em) > abre) return false;
  // Words that point back to the item ("este último a critério da CONTRATADA") name nothing else.
  return /[A-Za-zÀ-ú]{3,}/.test(t.slice(abre + 1, em).replace(DE_VOLTA, ""));
}

// A discount, a rebate or a reduction of the price, in any of its words: never a payment.
export const DESCONTO = "(?:descontos?|abatimentos?|redu[cç](?:[aã]o|[oõ]es)|bonifica[cç](?:[aã]o|[oõ]es)|abonos?|b[oô]nus)";
// Another price the contract gives instead of the one read: "o saldo sai por R$ 5.500,00", "o valor
// cai para R$ 9.200,00", "o total passa a ser de R$ 9.000,00", "reduzido para R$ 9.500,00".
export const OUTRO_PRECO =
  "(?:sai(?:r[aá]|r[aã]o|em)?\\s+(?:por|a)|ca(?:i|em|ir[aá]|ir[aã]o)\\s+para|passa(?:r[aá]|m|r[aã]o)?\\s+a\\s+(?:ser\\s+(?:de\\s+)?|custar\\s+)?|reduzid[oa]s?\\s+(?:a|para)|baix(?:a|am|ar[aá])\\s+para)\\s?R\\$";

// The price before a discount, named as such: "valor de tabela", "valor cheio", "preço original", "valor
// normal", "sem desconto", or as the first of "de R$ … por R$ …".
export const PRECO_CHEIO =
  "(?:valor|pre[cç]o)\\s(?:de\\s)?(?:tabela|cheio|original|normal|(?:de\\s)?lista|bruto)(?![\\wÀ-ú])|sem\\s+desconto|(?<![\\wÀ-ú])de\\sR\\$\\s?[\\d.]+(?:,\\d{2})?\\spor\\sR\\$";
// A discount the amounts already hold: "já aplicado o desconto de 5%", "já com desconto de R$ 500,00",
// "desconto de 10% já aplicado", "já considerada a redução de R$ 1.000,00".
export const DESCONTO_APLICADO = new RegExp(
  `(?<![\\wÀ-ú])j[aá]\\s+(?:\\S+\\s+){0,4}?(?:aplicad|considerad|concedid|descontad|inclu[ií]d|abatid|embutid|contempl|deduzid|${DESCONTO})`,
  "i",
);

