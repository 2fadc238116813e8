// Contracts written outside the studio's model: clauses under other headings ("CLÁUSULA SEGUNDA – DO
// PREÇO", "II – DO EVENTO", "Data do casamento:", a summary table "Local|…") or none at all (the date,
// place and videos in one sentence). Their parts are found by what the heading or the text says and
// written out as the model's numbered clauses, placed before the text, so that every clause reader
// reads them as it reads the model. A text that has the model's own clauses is left as it is.
import { MES_RE, RS } from "./comum.js";

// The labels of a summary table's rows.
const ROTULOS =
  "Data(?:\\sdo\\s(?:evento|casamento))?|Evento|Local(?:\\sd[oa]\\s(?:evento|casamento|cerim[oô]nia))?|Entregas?|V[ií]deos|Valor(?:\\stotal)?|" +
  "Pagamento|Forma\\sde\\spagamento|Parcela\\s\\d{1,2}|Entrada|Saldo|Prazo(?:\\sde\\sentrega)?|Investimento";

// A section starts a line: "CLÁUSULA PRIMEIRA –", "CLÁUSULA I –", "II –", "3.", a label and a bar or a
// colon ("Data do evento|", "Local:"). Groups: the heading's words (a label), the rest of the line.
const INICIO = new RegExp(
  "^[ \\t]*(?:CL[ÁA]USULA\\s+(?:\\d{1,2}\\s?[ªº°]?|[IVX]{1,5}|[A-ZÀ-Úa-zà-ú]+)\\s*(?:[-–—.:]\\s*)?|[IVX]{1,5}\\s*[-–—.)]\\s*|\\d{1,2}\\s*[-–—)]\\s*|\\d{1,2}\\.\\s+(?=[A-ZÀ-Ú])|" +
    "([A-ZÀ-Úa-zà-ú][^|:\\n]{0,40}?)\\s*(?:\\||:(?=\\s))|" +
    // A row of a summary table as the PDF gives it: the label, a space, the value.
    `(${ROTULOS})(?=\\s))`,
  "gm",
);

// What a section is about, by its heading or its first words.
const E_DATA = /\bdata\b|\bevento\b|dia\s+do|casamento/i;
const E_LOCAL = /\blocal\b|\blocais\b/i;
const E_OBJETO = /objeto|v[ií]deos|\bentregas\b|inclu[ií]d|servi[cç]os\s+contratados|produtos|pacote/i;
const E_VALOR = /valor|pre[cç]o|investimento|honor[aá]rios/i;
const E_PAGAMENTO = /pagamento|parcela|condi[cç][oõ]es|forma\s+de/i;
const E_PRAZO = /prazo|\bentrega\b/i;
const DATA = new RegExp(`\\d{1,2}\\s*(?:[º°]\\s*)?de\\s+${MES_RE}\\s+de\\s+\\d{4}|\\d{1,2}\\/\\d{1,2}\\/\\d{4}`, "i");
const VALOR = new RegExp(RS);
// The words that introduce the videos in a sentence: "entregando", "serão entregues:", "com entrega de".
const VIDEOS = /(?:entregando|ser[aã]o\s+entregues\s*:?|(?:com|e)\s+(?:a\s+)?entrega\s+de|incluindo|inclui)\s+/i;
// A place in a sentence: "na Paróquia São Judas Tadeu, Curitiba/PR", "no Iate Clube de Brasília,
// Brasília/DF", "na Igreja do Carmo, em Ouro Preto/MG".
const PALAVRA = "(?:[A-ZÀ-Ú][\\wÀ-ú'’-]*|d[aeo]s?|e|\\d{1,2}[º°ª])";
const LUGAR = new RegExp(
  `(?:^|[\\s,])(?:n[oa]s?|em)\\s(${PALAVRA}(?:\\s${PALAVRA}){0,8})(,\\s(?:em\\s)?[A-ZÀ-Ú][\\wÀ-ú'’ -]{1,40}?\\s?\\/\\s?[A-Z]{2}(?![A-Za-z]))?`,
);

// A signing line: a town (and its state), a comma and a date in words.
const ASSINATURA = new RegExp(`\\n[A-ZÀ-Ú][\\wÀ-ú ]{1,40}(?:\\/[A-Z]{2})?,\\s\\d{1,2}\\s(?:[º°]\\s)?de\\s${MES_RE}`, "i");

// The model's own clauses: when the text has them it is read as written.
const DO_MODELO = /(?:^|\n)\s*1\.[23]\s*(?:\.\s*)?(?:[-–—]\s*)?(?:Data|Local)/i;

function secoes(t) {
  const inicios = [...t.matchAll(INICIO)];
  return inicios.map((m, k) => {
    const fim = k + 1 < inicios.length ? inicios[k + 1].index : t.length;
    // The signing line after the last section is none of its text.
    let corpo = t.slice(m.index + m[0].length, fim);
    const assinatura = ASSINATURA.exec(corpo);
    corpo = (assinatura ? corpo.slice(0, assinatura.index) : corpo).trim();
    // A heading in capitals before a point or a colon: "DO PREÇO.", "DA DATA E DO LOCAL:".
    const h = /^((?:D[OA]S?|E)\s[^.:\n]{1,50}?|[A-ZÀ-Ú]{3,}(?:\s(?:D[OA]S?|E|[A-ZÀ-Ú]{2,}))*)\s*[.:–—-]\s*/.exec(corpo);
    const rotulo = m[1] || m[2];
    return { rotulo: rotulo || (h ? h[1] : ""), corpo: h && !rotulo ? corpo.slice(h[0].length) : corpo };
  });
}

const linha = (t) => t.replace(/\s+/g, " ").trim();

// A place in a sentence, without a connector left at its end ("Cartório do").
function umLugarNaFrase(t) {
  const m = LUGAR.exec(t);
  if (!m) return "";
  const nome = m[1].replace(/(?:\s(?:d[aeo]s?|e))+$/, "");
  return nome + (m[2] || "").replace(/^,\s(?:em\s)?/, ", ");
}

const CERIMONIA = /cerim[oô]nia|casamento|celebra[cç][aã]o|religios|igreja|par[oó]quia|capela|matrim[oô]nio/i;
const CIVIL = /civil|cart[oó]rio|registro|juiz[a]?\s+de\s+paz/i;
const FESTA = /festa|recep[cç][aã]o|jantar|coquetel|baile|almo[cç]o|welcome|boas[\s-]*vindas/i;

// The place of the event in the event's sentence. Of a sentence that names several moments in pieces of
// their own ("casamento civil em …, no Cartório…; cerimônia religiosa em …, na Igreja…"), the
// ceremony's piece gives it, the civil wedding's only when no other ceremony is named; none when that
// cannot be told.
function lugarDoEvento(t) {
  const pecas = t.split(/;\s|\.\s/).filter((p) => LUGAR.test(p));
  if (pecas.length <= 1) return umLugarNaFrase(pecas[0] || t);
  const cerimonias = pecas.filter((p) => CERIMONIA.test(p.replace(/(?:casamento|cerim[oô]nia)\s+civil/gi, "")) && !CIVIL.test(p) && !FESTA.test(p));
  const civis = pecas.filter((p) => CIVIL.test(p));
  const escolhidas = cerimonias.length ? cerimonias : civis;
  return escolhidas.length === 1 ? umLugarNaFrase(escolhidas[0]) : "";
}

// The text with the model's clauses before it, when it has none of its own and its parts were found.
export function estruturar(t) {
  if (DO_MODELO.test(t)) return t;
  const s = secoes(t);
  if (!s.length) return t;
  const achar = (re, usadas) => s.find((x) => !usadas.has(x) && re.test(x.rotulo));
  const usadas = new Set();
  const pega = (re) => {
    const x = achar(re, usadas);
    if (x) usadas.add(x);
    return x;
  };
  const local = pega(E_LOCAL) || null;
  const valor = pega(E_VALOR);
  const pagamento = pega(E_PAGAMENTO);
  const objeto = pega(E_OBJETO);
  // A heading may name the date and the place ("DA DATA E DO LOCAL"): that section is both.
  const data = s.find((x) => E_DATA.test(x.rotulo) && !E_PRAZO.test(x.rotulo) && (!usadas.has(x) || x === local)) ||
    s.find((x) => DATA.test(x.corpo) && /casamento|cerim[oô]nia|evento|festa|filmage|cobertura/i.test(x.corpo) && !VALOR.test(x.corpo) && (!usadas.has(x) || x === objeto)) ||
    (local && local !== null && DATA.test(local.corpo) ? local : null);
  const partes = [];
  const objetoTexto = objeto
    ? objeto.corpo
    : (() => {
        const x = s.find((y) => VIDEOS.test(y.corpo) && !VALOR.test(y.corpo));
        if (!x) return "";
        const m = VIDEOS.exec(x.corpo);
        return x.corpo.slice(m.index + m[0].length);
      })();
  if (objetoTexto) {
    // An object clause that names its list after "entregando" or a colon: the list alone.
    const m = VIDEOS.exec(objetoTexto);
    partes.push(`1.1 - O objeto, sendo: ${linha(m ? objetoTexto.slice(m.index + m[0].length) : objetoTexto)}`);
  }
  if (data) partes.push(`1.2 - Data: ${linha(data.corpo).replace(/\.$/, "")}.`);
  let lugar = local ? linha(local.corpo) : "";
  if (!lugar && data) lugar = lugarDoEvento(linha(data.corpo).replace(/,\s(?:entregando|com\s+entrega)[\s\S]*$/, ""));
  if (local && local === data) {
    const m = LUGAR.exec(linha(local.corpo));
    lugar = m ? m[1] + (m[2] || "").replace(/^,\s(?:em\s)?/, ", ") : "";
  }
  if (lugar) partes.push(`1.3 - Local: ${lugar.replace(/^(?:em|n[oa]s?)\s/i, "")}`);
  partes.push("1.4 - Adicionais: nenhum.");
  const comValor = valor || pagamento || s.find((x) => VALOR.test(x.corpo) && !usadas.has(x));
  if (comValor) {
    const total = valor || comValor;
    // The total is the section's first amount; what follows it is the payment's.
    const v = VALOR.exec(total.corpo);
    partes.push("CLÁUSULA 2", `2.1 - O valor total: ${v ? v[0] : linha(total.corpo)}.`);
    // Instalments written one to a row after the total ("Parcela 1|R$ 3.000,00 – na assinatura").
    // Each row is one payment, written as a sentence would: "R$ 3.000,00 em 20/05/2027".
    const linhasDeParcela = s.filter((x) => /^(?:parcela|entrada|sinal|saldo)\b/i.test(x.rotulo))
      .map((x) => linha(x.corpo).replace(/\s[-–—|]\s(?=\d{1,2}[/.]\d)/, " em ").replace(/\s[-–—|]\s/, " "));
    const pag = linhasDeParcela.length >= 2 ? linhasDeParcela.join("; ") : linha((pagamento || total).corpo);
    partes.push(`2.2 - O valor: ${pag.replace(/\.$/, "")}.`, "CLÁUSULA 3");
  }
  const prazo = s.find((x) => E_PRAZO.test(x.rotulo) && !E_OBJETO.test(x.rotulo));
  if (prazo) partes.push(`3.1 - Prazo de entrega: ${linha(prazo.corpo).replace(/\.$/, "")}.`);
  // A contract has several parts: one alone is no contract read this way.
  if ([objetoTexto, data, lugar, comValor].filter(Boolean).length < 2) return t;
  return `${partes.join("\n")}\n${t}`;
}
