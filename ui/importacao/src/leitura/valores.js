// Amounts of money as contracts write them: "R$ 8.500,00", "R$8.500", "R$ 8 500,00", "R$ 8500",
// "R$ 8 mil", "8.500 reais", "oito mil e quinhentos reais", each possibly followed by the amount in
// words between parentheses. Every amount the reader can read is rewritten in one form, "R$ 8.500,00"
// (the words kept beside it), so that the clause readers need to know only that one; an amount whose
// figure and words disagree is reported.
import { centavos } from "./comum.js";
import { semAcento } from "../../../compartilhado/src/nucleo/texto.js";

const UNIDADES = {
  zero: 0, um: 1, uma: 1, dois: 2, duas: 2, tres: 3, quatro: 4, cinco: 5, seis: 6, sete: 7, oito: 8, nove: 9,
  dez: 10, onze: 11, doze: 12, treze: 13, quatorze: 14, catorze: 14, quinze: 15, dezesseis: 16, dezasseis: 16,
  dezessete: 17, dezassete: 17, dezoito: 18, dezenove: 19, dezanove: 19, vinte: 20, trinta: 30, quarenta: 40,
  cinquenta: 50, sessenta: 60, setenta: 70, oitenta: 80, noventa: 90, cem: 100, cento: 100,
  duzentos: 200, duzentas: 200, trezentos: 300, trezentas: 300, quatrocentos: 400, quatrocentas: 400,
  quinhentos: 500, quinhentas: 500, seiscentos: 600, seiscentas: 600, setecentos: 700, setecentas: 700,
  oitocentos: 800, oitocentas: 800, novecentos: 900, novecentas: 900,
};
const MILHAO = new Set(["milhao", "milhoes"]);

// The words of a whole number below a billion ("doze mil e quinhentos") → the number; NaN when a
// word is not a number word.
function inteiroPorExtenso(palavras) {
  let total = 0;
  let grupo = 0;
  let algum = false;
  for (const w of palavras) {
    if (w === "e") continue;
    if (Object.hasOwn(UNIDADES, w)) grupo += UNIDADES[w];
    else if (w === "mil") {
      total += (grupo || 1) * 1000;
      grupo = 0;
    } else if (MILHAO.has(w)) {
      total += (grupo || 1) * 1000000;
      grupo = 0;
    } else return NaN;
    algum = true;
  }
  return algum ? total + grupo : NaN;
}

// An amount in words: "oito mil e quinhentos reais", "cento e vinte reais e cinquenta centavos",
// "um milhão de reais", "doze mil e quinhentos" → the number; NaN when the text is anything else
// (other words, or no number at all).
export function valorPorExtenso(texto) {
  const palavras = semAcento(texto).split(/[^a-z]+/).filter(Boolean);
  const iReais = palavras.findIndex((w) => w === "reais" || w === "real");
  const iCentavos = palavras.findIndex((w) => w === "centavos" || w === "centavo");
  let inteiro = palavras;
  let resto = [];
  if (iReais >= 0) {
    inteiro = palavras.slice(0, iReais);
    resto = palavras.slice(iReais + 1);
    if (inteiro.at(-1) === "de") inteiro = inteiro.slice(0, -1);
  } else if (iCentavos >= 0) {
    inteiro = [];
    resto = palavras;
  }
  // Words that hold no number at all ("30%", "em PIX") are no amount, not zero.
  if (!inteiro.length && iReais < 0 && iCentavos < 0) return NaN;
  const reais = inteiro.length ? inteiroPorExtenso(inteiro) : 0;
  if (!inteiro.length && iReais >= 0) return NaN;
  let cent = 0;
  if (resto.length) {
    if (resto[0] === "e") resto = resto.slice(1);
    if (resto.at(-1) !== "centavos" && resto.at(-1) !== "centavo") return NaN;
    cent = inteiroPorExtenso(resto.slice(0, -1));
    if (!(cent < 100)) return NaN;
  }
  return Number.isFinite(reais) ? centavos(reais + cent / 100) : NaN;
}

// A figure as written ("8.500", "8 500", "8500") with its cents and an optional "mil" or "milhão"
// and the hundreds after "mil e" → the number.
function valorDaFigura(inteiro, cent, escala, depoisDeMil) {
  let v = Number(inteiro.replace(/\D/g, "")) + (cent ? Number(cent.padEnd(2, "0")) / 100 : 0);
  if (escala) v *= /^mil$/i.test(escala) ? 1000 : 1000000;
  if (depoisDeMil) v += Number(depoisDeMil);
  return centavos(v);
}

// 8500 → "R$ 8.500,00" (a plain space after R$: the form the clause readers look for). Written by
// hand: a hostile text holds hundreds of thousands of amounts, and the locale's formatter is slow.
function emReais(v) {
  const c = Math.round(v * 100);
  const inteiro = String(Math.floor(c / 100)).replace(/\B(?=(?:\d{3})+$)/g, ".");
  return `R$ ${inteiro},${String(c % 100).padStart(2, "0")}`;
}

// One number word; a number is a run of them joined by spaces and "e" ("quarenta e oito").
export const NUMERO_EXTENSO =
  "(?:um|uma|dois|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|onze|doze|treze|quatorze|catorze|quinze|" +
  "dezesseis|dezessete|dezoito|dezenove|vinte|trinta|quarenta|cinq[uü]enta|sessenta|setenta|oitenta|noventa|" +
  "cem|cento|duzent[oa]s|trezent[oa]s|quatrocent[oa]s|quinhent[oa]s|seiscent[oa]s|setecent[oa]s|oitocent[oa]s|" +
  "novecent[oa]s|mil|milh[ãa]o|milh[õo]es)";
// The words in parentheses after a figure: short, never holding another parenthesis.
const EXTENSO = "(?:\\s?\\(([^()]{1,150})\\))?";
// Three forms, tried in this order at each place: a figure after R$ ("R$ 8 mil", "R$ 8 500,00"); a
// figure before "reais" ("8.500 reais"); number words before "reais". Thousands are separated by a
// point or a space (the text holds single spaces only); a figure never starts inside another.
const VALOR = new RegExp(
  "R\\s?\\$\\s?(\\d{1,3}(?:[. ]\\d{3})+|\\d+)(?:,(\\d{1,2}))?(?!\\d)" +
    "(?:\\s?(mil|milh[õo]es|milh[ãa]o)\\b(?:\\s?e\\s?(\\d{3})(?![\\d.,%]))?)?(?:\\s?(?:de\\s)?(?:reais|real)\\b)?" + EXTENSO +
    "|(?<![\\d.,])(\\d{1,3}(?:\\.\\d{3})+|\\d+)(?:,(\\d{1,2}))?(?!\\d)(?:\\s?(mil|milh[õo]es|milh[ãa]o)\\b)?\\s?(?:de\\s)?reais\\b" + EXTENSO +
    `|(?<![\\wÀ-ú])(${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO}){0,14})\\s(?:de\\s)?reais\\b(?:\\s?e\\s((?:${NUMERO_EXTENSO}\\s(?:e\\s)?){0,3})centavos\\b)?`,
  "gi",
);

const CANONICO = /^R\$ \d{1,3}(?:\.\d{3})*,\d\d$/;

// The percentage of the total in the parentheses after an amount: "30%", "30 %", "30,5%", "trinta por
// cento", "30% – trinta por cento", "30% do valor total", "30% de entrada", "10% cada". NaN for any
// other text (words of an amount, or a percentage of something else: "5% do saldo", "2% ao mês").
const PERCENTUAL = /^(\d{1,3}(?:[.,]\d{1,2})?)\s?(?:%|por\s?cento\b)|^([a-z ]{1,60}?)\s?por\s?cento\b/;
const DO_TOTAL = new RegExp(
  "^(?:[-–—,:]\\s?)?(?:\\(?[a-z ]{1,60}?\\s?por\\s?cento\\)?\\s?)?" +
    "(?:(?:d[oe]\\s(?:valor(?:\\s(?:total|global|contratado))?|total|contrato|pacote)(?:\\sdo\\s(?:contrato|pacote|servico))?" +
    "|de\\s(?:entrada|sinal|reserva)|na\\sassinatura|no\\sato(?:\\sda\\sassinatura)?|cada)\\s?)?[\\s.]*$",
);
export function percentualDoTotal(texto) {
  const t = semAcento(String(texto ?? "")).trim();
  const m = PERCENTUAL.exec(t);
  if (!m || !DO_TOTAL.test(t.slice(m[0].length).trim())) return NaN;
  return m[1] !== undefined ? Number(m[1].replace(",", ".")) : valorPorExtenso(m[2]);
}

// The text with every amount written "R$ 8.500,00" (words in parentheses kept after it); the
// amounts whose figure and words disagree: {escrito (the figure read), extenso (the words),
// valorExtenso}; and the amounts given with their percentage of the total: {valor, percentual}.
export function normalizarValores(texto) {
  const divergencias = [];
  const percentuais = [];
  const saida = String(texto ?? "").replace(VALOR, (todo, f1, c1, e1, m1, x1, f2, c2, e2, x2, palavras, cent) => {
    if (palavras !== undefined) {
      const v = valorPorExtenso(`${palavras} reais` + (cent !== undefined ? ` e ${cent} centavos` : ""));
      return Number.isFinite(v) ? emReais(v) : todo;
    }
    // Already in the one form: nothing to rewrite.
    if (CANONICO.test(todo)) return todo;
    const dois = f1 === undefined;
    const v = dois ? valorDaFigura(f2, c2, e2) : valorDaFigura(f1, c1, e1, m1);
    const extenso = dois ? x2 : x1;
    // No contract is priced at a trillion reais: such a figure is left as written.
    if (!Number.isFinite(v) || v >= 1e12) return todo;
    let depois = "";
    if (extenso !== undefined) {
      depois = ` (${extenso})`;
      // The words may run over a line the page wrapped.
      const pct = percentualDoTotal(extenso.replace(/\s+/g, " "));
      const ve = Number.isFinite(pct) ? NaN : valorPorExtenso(extenso);
      if (Number.isFinite(pct)) percentuais.push({ valor: v, percentual: pct });
      else if (Number.isFinite(ve) && Math.abs(ve - v) >= 0.005) divergencias.push({ escrito: v, extenso: extenso.trim(), valorExtenso: ve });
    }
    const novo = emReais(v) + depois;
    return novo === todo ? todo : novo;
  });
  return { texto: saida, divergencias, percentuais };
}
