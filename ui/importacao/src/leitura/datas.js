// Dates as contracts write them, rewritten in the forms the clause readers know: "10/05/27" as
// "10/05/2027"; "10 de mai. de 2027", "10/mai/2027", "dez de maio de 2027", "10 de maio de dois mil e
// vinte e sete" as "10 de maio de 2027"; "jun./2027", "jun/27" as "junho de 2027". One pass over the
// text, before any clause is read, so that every reader knows every form.
import { MESES } from "./comum.js";
import { NUMERO_EXTENSO, valorPorExtenso } from "./valores.js";

const ABREV = "(jan|fev|mar|abr|mai|jun|jul|ago|set|out|nov|dez)";
const MES = "(janeiro|fevereiro|mar[cç]o|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro)";
const EXT = `${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO}){0,2}`;
// A day of the month in words: "dez", "vinte e cinco", "trinta e um".
export const DIA_EXTENSO =
  "(?:(?:vinte|trinta)(?:\\se\\s(?:um|dois|tr[eê]s|quatro|cinco|seis|sete|oito|nove))?|um|dois|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|" +
  "onze|doze|treze|quatorze|catorze|quinze|dezesseis|dezessete|dezoito|dezenove)";
const mes = (t) => MESES[["jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"].indexOf(t.slice(0, 3).toLowerCase().replace("ç", "c"))];
const ano = (t) => (/^\d{2}$/.test(t) ? `20${t}` : /^\d{4}$/.test(t) ? t : String(valorPorExtenso(t)));

const FORMAS = new RegExp(
  [
    // 1-3: a date in figures with a two-digit year.
    "(?<![\\d.,/-])(\\d{1,2})([/.-])(\\d{1,2})\\2(\\d{2})(?![\\d/.,-]?\\d)",
    // 4-6: a day, an abbreviated month and a year: "10 de mai. de 2027", "10/mai/2027", "10-mai-27".
    `(?<![\\d.,/])(\\d{1,2})\\s?(?:[º°]\\s?)?(?:de\\s|[/-])${ABREV}(?:\\.\\s?|\\s)?(?:de\\s|[/-])(\\d{4}|\\d{2})(?!\\d)`,
    // 7-8: an abbreviated month and a year: "jun./2027", "jun/27", "jun. de 2027".
    `(?<![\\wÀ-ú])${ABREV}(?:\\.\\s?|\\s)?(?:\\/|-|de\\s)(\\d{4}|\\d{2})(?![\\d/])`,
    // 9-10: a day in words before a month's name: "dez de maio", "primeiro de junho".
    `(?<![\\wÀ-ú])(primeiro|${DIA_EXTENSO})\\s(?:dia\\s)?de\\s${MES}(?![\\wÀ-ú])`,
    // 11-12: a year in words after a month's name: "maio de dois mil e vinte e sete".
    `(?<![\\wÀ-ú])${MES}(\\s(?:do\\sano\\s)?de\\s)(dois\\smil(?:\\se\\s${EXT})?)(?![\\wÀ-ú])`,
  ].join("|"),
  "gi",
);

// "21 do mês de agosto": the day and the month.
const DO_MES_DE = new RegExp(`(?<![\\d.,/])(\\d{1,2})\\s(?:do\\s)?m[eê]s\\sde\\s${MES}(?![\\wÀ-ú])`, "gi");

// A year in words after a month's name, alone: rewritten before the day in words, which takes the
// month's name ("dezoito de setembro de dois mil e vinte e sete").
const ANO_EXTENSO = new RegExp(`(?<![\\wÀ-ú])${MES}(\\s(?:do\\sano\\s)?de\\s)(dois\\smil(?:\\se\\s${EXT})?)(?![\\wÀ-ú])`, "gi");

// Dates listed with the year written once, at the last: "10 de junho, 10 de julho e 10 de agosto de
// 2027", "10/06, 10/07 e 10/08/2027". Each takes that year (the year before, for a month after the
// last one's: "10 de dezembro e 10 de janeiro de 2028").
const LISTA_EXTENSO = new RegExp(
  `(?<![\\d.,/])(?:\\d{1,2}\\s?(?:[º°]\\s?)?de\\s${MES}(?:\\s?,\\s?|\\se\\s)){1,11}\\d{1,2}\\s?(?:[º°]\\s?)?de\\s${MES}\\sde\\s(\\d{4})(?!\\d)`,
  "gi",
);
const LISTA_BARRAS = /(?<![\d.,/])(?:\d{1,2}\/\d{1,2}(?:\s?,\s?|\se\s)){1,11}\d{1,2}\/(\d{1,2})\/(\d{4})(?![\d/])/g;
const SEM_ANO_EXTENSO = new RegExp(`(\\d{1,2})(\\s?(?:[º°]\\s?)?de\\s)${MES}(?!\\sde\\s\\d)`, "gi");

function comOAno(lista) {
  return lista
    .replace(LISTA_EXTENSO, (todo, ...g) => {
      const ano = Number(g.find((x) => /^\d{4}$/.test(x ?? "")));
      const ultimo = indice(/de\s([a-zç]+)\sde\s\d{4}$/i.exec(todo)[1]);
      return todo.replace(SEM_ANO_EXTENSO, (d, dia, de, mes) => `${dia}${de}${mes} de ${indice(mes) > ultimo ? ano - 1 : ano}`);
    })
    .replace(LISTA_BARRAS, (todo, mesFim, ano) =>
      todo.replace(/(?<![\d/])(\d{1,2})\/(\d{1,2})(?![\d/])/g, (d, dia, mes) => `${dia}/${mes}/${Number(mes) > Number(mesFim) ? Number(ano) - 1 : ano}`),
    );
}
const indice = (mes) => MESES.indexOf(mes.toLowerCase().replace("marco", "março"));

export function normalizarDatas(texto) {
  let t = String(texto ?? "").replace(DO_MES_DE, "$1 de $2");
  if (/dois\smil/i.test(t)) {
    t = t.replace(ANO_EXTENSO, (todo, my, de, ax) => {
      const a = valorPorExtenso(ax);
      return Number.isInteger(a) && a >= 2000 && a < 2100 ? `${my}${de}${a}` : todo;
    });
  }
  t = t.replace(FORMAS, (todo, d1, s1, m1, a1, d2, b2, a2, b3, a3, dx, mx, my, de, ax) => {
    if (d1 !== undefined) return Number(m1) >= 1 && Number(m1) <= 12 && Number(d1) >= 1 ? `${d1}${s1}${m1}${s1}20${a1}` : todo;
    if (d2 !== undefined) return `${d2} de ${mes(b2)} de ${ano(a2)}`;
    if (b3 !== undefined) return `${mes(b3)} de ${ano(a3)}`;
    if (dx !== undefined) {
      // "Sete de Setembro", "Doze de Agosto" with capitals: a name, not a date.
      if (/^[A-ZÀ-Ú]/.test(dx) && /^[A-ZÀ-Ú]/.test(mx)) return todo;
      const d = /^primeiro$/i.test(dx) ? 1 : valorPorExtenso(dx);
      return Number.isInteger(d) && d >= 1 && d <= 31 ? `${d} de ${mx}` : todo;
    }
    const a = valorPorExtenso(ax);
    return Number.isInteger(a) && a >= 2000 && a < 2100 ? `${my}${de}${a}` : todo;
  });
  return comOAno(t);
}
