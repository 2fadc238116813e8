// The signing date. Only from the signing line, the place and date the contract closes with or
// writes beside the signatures ("Joinville/SC, 5 de novembro de 2026.", "CURITIBA, 05/11/2026",
// "Local e data: Joinville (SC), 05.11.26"), a line of its own; else from "assinado em", "data da
// assinatura". A town and date inside a clause ("em Gramado, 21 de agosto de 2027, …") is never
// taken: it does not fill its line.
import { MES_RE, dataISO, indiceMes } from "./comum.js";
import { valorPorExtenso } from "./valores.js";

// A date in words (month in any case, "1º", the weekday before it), in figures (day, month and year
// of two or four digits, separated by "/", "." or "-"), or "aos cinco dias do mês de novembro de 2026".
const DATA =
  `(?:(?:(?:segunda|ter[cç]a|quarta|quinta|sexta)(?:-feira)?|s[aá]bado|domingo),?\\s)?` +
  `(?:(\\d{1,2})\\s?(?:[º°o]\\s?)?de\\s${MES_RE}(?:\\sde\\s|\\s?,\\s?|\\s)(\\d{4})` +
  `|(\\d{1,2})(?<sep>[/.-])(\\d{1,2})\\k<sep>(\\d{4}|\\d{2})(?!\\d)` +
  `|aos\\s(\\d{1,2}|[a-zà-ú]+(?:\\se\\s[a-zà-ú]+)?)\\s(?:\\([^()]{0,30}\\)\\s)?dias?\\sdo\\sm[eê]s\\sde\\s${MES_RE}\\s(?:do\\sano\\s)?de\\s(\\d{4}))`;

// A town of one to five words (with "de", "do", "da"…), then its state ("/SC", "- SC", "(SC)",
// ", SC"), a comma and the date; nothing else on the line but points, dashes and underscores. The
// town's words are checked apart (`ehCidade`): the rest is read in any case.
const LINHA = new RegExp(
  `^(?:local\\s+e\\s+data\\s*:?\\s*)?([A-ZÀ-Ú][A-Za-zÀ-ú'’]+(?:[\\s-](?:d[aeo]s?\\s)?[A-ZÀ-Ú][A-Za-zÀ-ú'’]+){0,4})` +
    `(?:\\s?[/–—-]\\s?[A-Z]{2}|\\s?\\(\\s?[A-Z]{2}\\s?\\)|\\s?,\\s?[A-Z]{2}(?=\\s?,))?\\s?,\\s?(?:em\\s)?${DATA}[\\s.,;_–—-]*$`,
  "i",
);
// Every word of the town is capitalised, or is "de", "da", "do", "das", "dos".
const ehCidade = (c) => c.split(/[\s-]+/).every((w) => /^d[aeo]s?$/.test(w) || /^[A-ZÀ-Ú]/.test(w));
const ASSINADO_EM = new RegExp(`(?:assinad[oa]s?\\b[^\\n]{0,80}?\\bem|data\\s+d[ae]\\s+assinatura\\s*:?)\\s(?:o\\sdia\\s)?${DATA}`, "gi");
// A line that goes on in the next one: it ends with a comma or a word that never ends a sentence.
const CONTINUA = /(?:[,(]|\b(?:em|de|da|do|das|dos|na|no|nas|nos|para|a|à|ao|às|e|ou|pela|pelo|entre|at[eé]|com|sob|sobre)|-)$/i;

// A town, a comma and the start of a date ("Florianópolis/SC, 8 de março", "Curitiba, aos vinte dias do
// mês de dezembro"): a signing line the page may have cut before its end.
const QUEBRADA = /^[A-ZÀ-Ú][^,\n]{1,60},\s?(?:em\s)?(?:\d|aos\s|[a-zà-ú]+(?:-feira)?,\s)/i;

// The date of a match of DATA whose groups start at k; "" when it is no date.
function isoDe(m, k) {
  const g = (i) => m[k + i];
  if (g(0)) return dataISO(g(2), indiceMes(g(1)) + 1, g(0));
  if (g(3)) {
    const [dia, mes] = [Number(g(3)), Number(g(5))];
    if (dia < 1 || dia > 31 || mes < 1 || mes > 12) return "";
    return dataISO(g(6).length === 2 ? `20${g(6)}` : g(6), mes, dia);
  }
  const dia = /^\d+$/.test(g(7)) ? Number(g(7)) : valorPorExtenso(g(7));
  if (!(dia >= 1 && dia <= 31)) return "";
  return dataISO(g(9), indiceMes(g(8)) + 1, dia);
}

// The signing date a line or sentence gives, or "".
function daLinha(texto) {
  const m = LINHA.exec(texto);
  return m && ehCidade(m[1]) ? isoDe(m, 2) : "";
}

const limpo = (l) => l.replace(/^[\s_.–—-]+/, "").trimEnd();

// The signing lines of the text (with its line breaks), in order, each {iso, pos}: lines that are
// nothing but a place and date, and apart, sentences that are ("Curitiba, 2 de maio de 2026." on a
// longer line). A line that goes on from the line before is not one.
function linhasDeAssinatura(t) {
  const linhas = [];
  const frases = [];
  let pos = 0;
  let anterior = "";
  const todas = t.split("\n");
  todas.forEach((bruta, k) => {
    const linha = limpo(bruta);
    if (linha.length > 0 && linha.length <= 160 && !CONTINUA.test(anterior)) {
      let iso = daLinha(linha);
      // A signing line broken before its end ("Uberlândia/MG, 14 de maio de" / "2027."): the two lines.
      if (!iso && (CONTINUA.test(linha) || QUEBRADA.test(linha)) && k + 1 < todas.length) {
        const seguinte = limpo(todas[k + 1]);
        // A date in figures cut after a slash ("06/06/" / "2027") is joined without a space.
        const junto = /\/$/.test(linha) ? linha + seguinte : `${linha} ${seguinte}`;
        if (junto.length <= 160 && seguinte.length <= 60) iso = daLinha(junto);
      }
      if (iso) linhas.push({ iso, pos });
    }
    if (linha.length > 160 || (linha.includes(". ") && linha.length <= 20000)) {
      let p = pos;
      for (const pedaco of bruta.split(/\.(?=\s)/)) {
        const frase = limpo(pedaco);
        if (frase.length > 0 && frase.length <= 160 && !CONTINUA.test(frase)) {
          const iso = daLinha(frase);
          if (iso) frases.push({ iso, pos: p });
        }
        p += pedaco.length + 1;
      }
    }
    if (linha) anterior = linha;
    pos += bruta.length + 1;
  });
  return { linhas, frases };
}

export const VARIAS_ASSINATURAS = "O contrato tem mais de uma data de assinatura; usei a última. Confira a data da assinatura.";

// The text (with line breaks), the event date and the event clause's [start, end] (or null) →
// {assinatura: yyyy-mm-dd or "", aviso: "" or the aviso}. A date inside the event clause, or on or
// after the event, is not the signing's.
export function lerAssinatura(t, evento, faixaData) {
  const valida = (a) => !(faixaData && a.pos >= faixaData[0] && a.pos < faixaData[1]) && (!evento || a.iso < evento);
  const { linhas, frases } = linhasDeAssinatura(t);
  let achadas = linhas.filter(valida);
  if (!achadas.length) achadas = frases.filter(valida);
  if (!achadas.length) {
    achadas = [...t.matchAll(ASSINADO_EM)].map((m) => ({ iso: isoDe(m, 1), pos: m.index }));
    achadas = achadas.filter((a) => a.iso && valida(a)).sort((a, b) => (a.iso < b.iso ? -1 : 1));
  }
  if (!achadas.length) return { assinatura: "", aviso: "" };
  const ultima = achadas.at(-1).iso;
  return { assinatura: ultima, aviso: new Set(achadas.map((a) => a.iso)).size > 1 ? VARIAS_ASSINATURAS : "" };
}
