// The payment clause → the proposed instalments and a short description of the terms: cash, a
// single instalment, or a down payment followed by monthly instalments, by payments on dates of
// their own, and by a balance before (or after) the event. Nothing is ever marked paid. An amount
// the text does not give stays NaN (never 0), so the page shows it as missing. A due date the reader
// had to choose (the event's week, a balance the clause does not date) carries an aviso.
import {
  DATA_COM_BARRAS, DESCONTO, DESCONTO_APLICADO, OUTRO_PRECO, MES_RE, RS, centavos, dataISO, diaNoMes, ehNumero, indiceMes, numero, partesData, reais, somarDias,
  umaLinha, valorDinheiro,
} from "./comum.js";
import { NUMERO_EXTENSO, normalizarValores, valorPorExtenso } from "./valores.js";
import { PELO_EVENTO, APOS_O_EVENTO, avisoDoVencimento, momentos, porTempo, quando, quandoTxt } from "./vencimento.js";

// More instalments than this is no payment plan a contract writes: such a count is not read.
export const MAX_PARCELAS = 120;

const contagemValida = (n) => Number.isInteger(n) && n >= 1 && n <= MAX_PARCELAS;

const re = (fonte) => new RegExp(fonte, "i");
// A number written in words after a count, "(três)": short, and never holding another parenthesis.
const EXTENSO_ENTRE_PARENTESES = "\\([^()]{0,60}\\)\\s*";
const PCT_ENTRADA = re(
  `(\\d{1,3})\\s*%\\s*(?:${EXTENSO_ENTRE_PARENTESES})?` +
    "(?:do\\s+valor(?:\\s+total)?(?:\\s+do\\s+(?:contrato|servi[cç]o|pacote))?\\s+)?" +
    "(?:de\\s+entrada|de\\s+sinal|a\\s+t[ií]tulo\\s+de\\s+(?:sinal|entrada|reserva)|para\\s+(?:a\\s+)?reserva|" +
    "(?:na|no\\s+ato\\s+da)\\s+assinatura|no\\s+ato|na\\s+contrata[cç][aã]o|no\\s+fechamento|(?:na|como|de)\\s+reserva)",
);
// "entrada … N%", "reserva … N%", within the sentence: the scan for the percentage never runs past
// the next "entrada".
const PCT_DEPOIS_DA_ENTRADA = /(?:entrada|sinal|reserva)(?:(?!entrada|sinal|reserva)[^.;])*?(\d{1,3})\s*%/i;
const ENTRADA_PARCELADA = re(
  `entrada[\\s\\S]{0,200}?ser[aá]\\s+pag[oa]\\s+em\\s+(\\d+)\\s*(?:${EXTENSO_ENTRE_PARENTESES})?parcelas\\s+de\\s+${RS}[\\s\\S]*?(?=2\\.\\d|$)`,
);
const DATA_EXTENSO_G = new RegExp(`(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "gi");
// The down payment's amount: before "na assinatura" (or "no ato", "na contratação"), after
// "assinatura", before "de entrada" or "de sinal", or after "entrada" or "sinal". An amount after
// those words that comes past the instalments, the balance or a percentage is theirs, not the down
// payment's.
const VALOR_ENTRADA = [
  re(`${RS}[^.;•$]{0,80}?(?:(?:na|no\\s+ato\\s+da)\\s+assinatura|\\bno\\s+ato\\b|\\bna\\s+(?:contrata[cç][aã]o|reserva)|\\bno\\s+fechamento)`),
  re(`assinatura[^;•$]{0,60}?(?:no\\s+valor\\s+de\\s+|correspondente\\s+a\\s+|\\(\\s*)${RS}`),
  re(`${RS}(?:\\s?\\([^()]{0,150}\\))?[^.;•]{0,20}?(?:de|a\\s+t[ií]tulo\\s+de|para)\\s+(?:a\\s+)?(?:entrada|sinal|reserva)`),
  re(`(?:entrada|sinal|reserva)[^;•$]{0,80}?${RS}`),
];
// Words between the down payment's word and its amount that make the amount another payment's, or
// the total's.
const DE_OUTRA_PARCELA = /parcela|presta[cç]|primeir|restante|saldo|remanescente|\dx\b|\d\s+x\b|%|total/i;
const FIM = "(?![\\wÀ-ú])";
// A count of instalments: "10 parcelas", "10 (dez) prestações", "12x", "em 8 vezes", "6 boletos",
// "duas parcelas". Groups: the figures, the words.
const NOMES_DE_PARCELAS = `(?:parcelas|presta[cç][oõ]es|vezes|boletos|cheques|mensalidades)${FIM}`;
const CONTAGEM_FONTE =
  `(?<![\\d.,])(\\d+)\\s?(?:x${FIM}|(?:\\(?[a-zà-ú]+\\)?\\s?)?${NOMES_DE_PARCELAS})` +
  `|(?<![\\wÀ-ú])(duas|dois|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|onze|doze)\\s(?:\\([^()]{0,20}\\)\\s?)?${NOMES_DE_PARCELAS}`;
const CONTAGEM = new RegExp(CONTAGEM_FONTE, "gi");
const MENSAIS = re(CONTAGEM_FONTE);
// A count in a piece about these is no payment plan: "multa de 2 vezes o valor".
const FORA_DO_PLANO = /multa|rescis|cancel|desist|atraso|hora\s+extra|reembols/i;
const VALOR_MENSAL = re(`^[\\s\\S]{0,320}?(?:de|no\\s+valor\\s+de|ser[aã]o\\s+de)\\s+${RS}`);
// The day of the month the instalments fall due: "todo dia 10", "no dia 5", "até o dia 10 de cada
// mês", "vencimento dia 15", "dia 20 de cada mês", "todo dia cinco", "todo dia primeiro", ", dia 10",
// "(dia 10)"; never a day followed by its month and year. Groups: the figures, the words.
const DIA_MENSAL = new RegExp(
  "(?:\\b(?:todo|no|sempre\\s+no|at[eé]\\s+o|para\\s+o|vencimento(?:\\s+no)?|vencendo(?:\\s+no)?)\\s+dia" +
    "|\\bdia(?=\\s\\d{1,2}\\s+de\\s+(?:cada|todo)\\s)|(?<=[,(:]\\s?)dia)" +
    "\\s+(?:(\\d{1,2})(?!\\d|[/.]\\d|\\s?[º°]?\\s+de\\s+[a-zà-ú]+\\s+de\\s+\\d{4})" +
    `|(primeiro|${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO})?)(?![\\wÀ-ú])(?!\\s+de\\s+${MES_RE}))`,
  "i",
);
// Words that give the day in a way the reader does not count ("no quinto dia útil", "vencendo no
// último dia do mês", "com vencimento mensal", "dia 10/02/2027 a primeira"): the day was not read,
// not left unsaid.
const DIA_ILEGIVEL =
  /(?:[uú]ltimo|primeiro|segundo|terceiro|quarto|quinto|sexto|s[eé]timo|oitavo|nono|d[eé]cimo|\d{1,2}\s?[º°ªo])\s+dia|(?<![\wÀ-ú])dia\s+\d{1,2}(?![\d/.])|(?<!\d)\d{1,2}\/\d{1,2}(?!\d)|(?<![\wÀ-ú])dia\s+(?:[uú]til|\S+\s+de\s+cada|\S+\s+do\s+m[eê]s)|vencimento|vencendo|vence(?:m|r[aã]o)?(?![\wÀ-ú])/i;
// The day a match of DIA_MENSAL names; NaN when it is no day of a month.
function diaDoMes(md) {
  const d = md[1] !== undefined ? Number(md[1]) : /^primeiro$/i.test(md[2]) ? 1 : valorPorExtenso(md[2]);
  return Number.isInteger(d) && d >= 1 && d <= 31 ? d : NaN;
}
// Where the clause says when the first monthly instalment falls due: "a primeira em 10/03/2027",
// "vencendo a primeira parcela em 15 de março de 2027", "a partir de março de 2027", "com início em
// 04/2027", "a contar de junho", "de março a junho", "a primeira no ato", "a primeira para 30 dias".
const INICIO = new RegExp(
  `primeir[oa]|\\b1\\s?[ªº]|a\\s+(?:partir|contar)\\s+d|in[ií]cio|inicia|come[cç]a|\\bde(?=\\s${MES_RE}\\s(?:a|at[eé])\\s)`,
  "gi",
);
const NO_ATO = /\bno\s+ato|\bna\s+assinatura|\bna\s+contrata[cç][aã]o|\bno\s+fechamento/i;
const COM_BARRAS = new RegExp(DATA_COM_BARRAS);
const POR_EXTENSO = new RegExp(`(\\d{1,2})\\s*(?:[º°]\\s*)?de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "i");
const MES_E_ANO = new RegExp(
  `(?<![\\wÀ-ú])${MES_RE}${FIM}(?:\\s?(?:de\\s|/\\s?)(\\d{4}))?|(?<![\\d/.])(0?[1-9]|1[0-2])/(\\d{4})(?!\\d)`,
  "i",
);
const MESES_DE = /meses\s+de\s+([^.;]*)/i;
const ENTRE_PARENTESES = /\(([^()]*)\)/g;
const UM_MES = re(MES_RE);
// The last instalment's own amount: "sendo a última parcela de R$ 1.500,00", "a última de R$ 1.500,00".
const ULTIMA = re(`[uú]lti?ma(?:\\s+(?:parcela|presta[cç][aã]o))?(?:(?![uú]lti?ma)[^.])*?${RS}`);
const PCT_SALDO = re(`(\\d{1,3})\\s*%\\s*(?:${EXTENSO_ENTRE_PARENTESES})?(?:restante|do\\s+valor\\s+restante|remanescente)`);
const FALA_DE_SALDO = /restante|saldo|remanescente/i;
// Words of a piece that speaks of the monthly instalments or one of them ("a última de R$ 1.500,00"),
// not of a payment of its own ("uma parcela de R$ 3.000,00 em 10/04/2027").
const DA_SERIE = /parcelas|presta[cç][oõ]es|primeir|segund|terceir|quart[ao]|quint[ao]|[uú]ltim|demais|\bcada\b|\d\s?[ªº]/i;
const DO_TOTAL = /valor\s+total|total\s+d[oea]|pre[cç]o\s+total/i;
const A_VISTA = /[àáa]\s*vista/i;
// The whole price in one payment: "única parcela", "parcela única", "pagamento único", "em uma só
// parcela", "em 1 (uma) parcela", "cota única", "de uma só vez", "pagamento integral", "integralmente".
// Said of the balance after a down payment, it is the balance's; beside a count of instalments, it
// is no plan of its own.
const PARCELA_UNICA = new RegExp(
  /[uú]nica\s+parcela|parcela\s+[uú]nica|pagamento\s+[uú]nico|uma\s+s[oó]\s+parcela|(?<![\wÀ-ú])(?:em|numa)\s+(?:uma|1)\s+(?:\(uma\)\s+)?parcela(?![\wÀ-ú])|/.source +
    /cota\s+[uú]nica|(?<![\wÀ-ú])(?:de|em|numa)\s+(?:uma\s+)?(?:s[oó]|[uú]nica)\s+vez|(?:pagamento|valor)\s+integral|integralmente/.source,
  "i",
);
const OUTRO_PAGAMENTO = /entrada|sinal|reserva|restante|saldo|remanescente|\d\s*%/i;

// Instalments the clause writes one to a line, each with its date and amount: "Parcela 1 – 15/04/2027
// – R$ 4.000,00", "1ª parcela: 15/04/2027 - R$ 4.000,00", "Entrada | 10/01/2027 | R$ 3.000,00", or a
// table whose cells come one to a line. A row starts with its label at the start of a line (or after
// the colon that announces the list, or the clause's own number: "2.2 - Parcela 1 – …"); it runs to
// the next row's label.
// An instalment's order in words, as a row's label: "Primeira parcela", "Segunda prestação".
const ORDINAL = "(?:primeir|segund|terceir|quart|quint|sext|s[eé]tim|oitav|non|d[eé]cim)[oa]";
const ROTULO_DE_LINHA = new RegExp(
  `(?:^|\\n|:)[ \\t]*(?:\\d\\.\\d{1,2}\\.?[ \\t]*(?=[-–—]))?(?:[-–—•*]\\s*)?(?:(?:(\\d{1,2})\\s?[ªºa°]\\.?|${ORDINAL})\\s?(?:parcela|presta[cç][aã]o|pagamento)` +
    "|(?:parcela|presta[cç][aã]o|pagamento)\\s?(?:n[º°o]\\.?\\s?)?(\\d{1,2})(?![\\d/.,])|(entrada|sinal|saldo|reserva|restante|quita[cç][aã]o))(?![\\wÀ-ú])",
  "gi",
);
export const ROTULO_NO_INICIO = new RegExp(ROTULO_DE_LINHA.source.replace("(?:^|\\n|:)", "^"), "i");
const DATAS_DA_LINHA = new RegExp(`${DATA_COM_BARRAS}|(\\d{1,2})\\s*(?:[º°]\\s*)?de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "gi");

// The rows of the clause (with its line breaks), each read by its cells, in whatever order: its amount,
// and when it falls due (a date, the signing, a time before or after the event). {linhas: [{tipo,
// venc, valor, q}]} when there are two or more and each gives its amount and one when that can be
// read; {ilegiveis: n} when two or more do and some do not; null otherwise (lines that start with
// "Entrada" or "Saldo" and give a percentage are no schedule). The rows are found by their labels, or,
// without labels, by their lines.
function linhasDatadas(clausula, total, data, assinatura) {
  const rotuladas = linhasRotuladas(clausula);
  if (rotuladas) return lerLinhas(rotuladas, total, data, assinatura);
  const tabela = linhasDaTabela(clausula);
  return tabela ? lerLinhas(tabela, total, data, assinatura, true) : null;
}

// Rows by their labels: [{texto, rotulo}], or null for fewer than two.
function linhasRotuladas(clausula) {
  // A label at the start of a line that goes on from the line before ("…e o\nsaldo de R$ …", a
  // sentence the page wrapped) starts no row, unless a cell's mark follows it.
  const rotulos = [...String(clausula).matchAll(ROTULO_DE_LINHA)]
    .filter((m) => !(m[0].startsWith("\n") && /[\wÀ-ú,]$/.test(clausula.slice(Math.max(0, m.index - 1), m.index)) &&
      !/^\s*(?:[|:–—-]|\n)/.test(clausula.slice(m.index + m[0].length, m.index + m[0].length + 3))))
    .slice(0, MAX_PARCELAS + 2);
  if (rotulos.length < 2) return null;
  return rotulos.map((m, k) => {
    const fim = k + 1 < rotulos.length ? rotulos[k + 1].index : Math.min(clausula.length, m.index + 200);
    // The row is its line (or its cells, one to a line, up to the next row's label).
    return { texto: umaLinha(clausula.slice(m.index + m[0].length, fim)), rotulo: (m[3] || "").toLowerCase() };
  });
}

// A payment table as the PDF gives it, without labels the reader knows: a row to a line, its cells
// joined by spaces ("06/06/2027 R$ 4.000,00", "Sinal no ato da assinatura R$ 4.000,00"), a cell that
// wraps going on in the next line ("assinatura"), or a cell to a line. A line starts a row when the row
// before holds its amount (in reais, or a percentage) and ends where a line may end; the lines before
// the first amount (the words that announce the table, its header) are none. Every row holds one amount
// and nothing else of a plan (a count of instalments, a fine, a discount): else the clause is no table,
// and null.
const LINHA_ABERTA = /(?:^|\s)(?:e|ou|com|de|d[oa]s?|[oa]s?|uma?|ao|à|n[oa]s?|em|para|pel[oa]s?|por|que|sem|mais|sendo|at[eé]|R\$)$|[,(–—-]$/i;
const COMECA_LINHA = /^(?:[-–—•*]\s*)?(?:[A-ZÀ-Ú0-9]|R\$)/;
const CABECALHO = /^(?:\s|\||(?:parcelas?|vencimentos?|valor(?:es)?|datas?|etapas?|descri[cç][aã]o|forma|pagamentos?|quando|prazos?|percentual|%|n[º°o]\.?|item|evento|referente|condi[cç][aã]o|momento|de|do|da|em|\(R\$\))(?![\wÀ-ú]))+$/i;
const NOVA_CLAUSULA = /^(?:\d{1,2}\.\d{1,2}|CL[ÁA]USULA|Par[aá]grafo|§)/i;
function linhasDaTabela(clausula) {
  const linhas = String(clausula).split("\n").map((l) => l.trim()).filter(Boolean);
  const grupos = [];
  let atual = null;
  for (const [k, l] of linhas.entries()) {
    if (grupos.length > MAX_PARCELAS + 2) return null;
    // The next clause, a header or the words that announce the table stand apart.
    const aparte = (k > 0 && NOVA_CLAUSULA.test(l)) || CABECALHO.test(l);
    const novo = !atual || aparte || atual.aparte ||
      (COMECA_LINHA.test(l) && !LINHA_ABERTA.test(atual.ultima) && (atual.valor || /:$/.test(atual.ultima)));
    if (novo) grupos.push((atual = { linhas: [], valor: false, aparte, clausula: k > 0 && NOVA_CLAUSULA.test(l) }));
    atual.linhas.push(l);
    atual.ultima = l;
    atual.valor ||= ANCORA.test(l);
  }
  const ini = grupos.findIndex((g) => g.valor);
  if (ini < 0) return null;
  const linhasDaTabela = [];
  for (const g of grupos.slice(ini)) {
    const texto = g.linhas.join(" ");
    // The table ends at the next clause, at a sentence without an amount, or at a header; a short
    // line without an amount that says when is a cell the rows do not hold, a row that cannot be read.
    if (g.clausula || (!g.valor && (texto.length > 60 || !PISTA_DE_QUANDO.test(texto)))) break;
    if (g.aparte || /:$/.test(texto)) {
      if (linhasDaTabela.length) break;
      continue;
    }
    if (g.valor && (NAO_E_PAGAMENTO.test(texto) || MENSAIS.test(texto) || pagamentosNoPedaco(texto) !== 1 || texto.length > 160)) return null;
    const m = ROTULO_NO_INICIO.exec(texto);
    linhasDaTabela.push({ texto: m ? texto.slice(m[0].length) : texto, rotulo: m ? (m[3] || "").toLowerCase() : "", semRotulo: !m });
  }
  return linhasDaTabela.length >= 2 ? linhasDaTabela : null;
}
// Words of a cell that says when.
const PISTA_DE_QUANDO = new RegExp(`${DATA_COM_BARRAS}|${MES_RE}|assinatura|\\bno\\s+ato\\b|contrata[cç][aã]o|\\bantes\\b|\\bap[oó]s\\b|\\bdias?\\b`, "i");

// The rows read: {linhas} or {ilegiveis}, as linhasDatadas says; a table's rows (`tabela`, rows by
// their lines, each with a percentage or an amount) give {ilegiveis} however few are read. A row that
// names two times (a date and the signing, two dates) is one the reader cannot tell.
function lerLinhas(rows, total, data, assinatura, tabela = false) {
  const linhas = [];
  let ilegiveis = 0;
  for (const { texto, rotulo, semRotulo } of rows) {
    const v = new RegExp(RS).exec(texto);
    const pct = !v && tabela && total !== 0 ? /(?<![\d.,])(\d{1,3})(?:,\d+)?\s*%/.exec(texto) : null;
    if (!v && !pct) {
      ilegiveis++;
      continue;
    }
    const semValor = texto.replace(/R\$\s*[\d.,]+(?:\s?\([^()]*\))?|(?<![\d.,])\d{1,3}(?:,\d+)?\s*%/gi, " ");
    const datas = [...semValor.matchAll(DATAS_DA_LINHA)];
    const naAssinatura = NO_ATO.test(semValor) || /assinatura|contrata[cç][aã]o/i.test(semValor);
    const contada = porTempo(semValor, data, assinatura);
    let q = null;
    if (datas.length > 1 || (datas.length && naAssinatura && !contada)) q = null;
    else if (datas.length) {
      const d = datas[0];
      q = { venc: d[1] !== undefined ? dataISO(d[4], d[3], d[1]) : dataISO(d[7], indiceMes(d[6]) + 1, d[5]), como: "data" };
    } else {
      const x = quando(semValor, data, assinatura);
      if (x.como && x.como !== "outro") q = x;
      else if (naAssinatura) q = { venc: assinatura || "", como: "data" };
    }
    if (!q) {
      ilegiveis++;
      continue;
    }
    // Without a label, the row's own words say what it is.
    const nome = semRotulo ? (/saldo|restante|remanescente|quita[cç]/i.test(texto) ? "saldo" : /entrada|sinal|reserva/i.test(texto) ? "entrada" : "") : rotulo;
    const tipo = /^(?:saldo|restante|quita)/.test(nome) ? "Saldo" : nome ? "Entrada" : "Parcela";
    linhas.push({ tipo, venc: q.venc, valor: v ? valorDinheiro(v[1]) : centavos((total * Number(pct[1])) / 100), q });
  }
  if (ilegiveis && tabela) return { ilegiveis };
  if (linhas.length < 2) return null;
  return ilegiveis ? { ilegiveis } : { linhas };
}

// The instalments of the rows, numbered among themselves, and the words for `forma`.
function pagamentoDasLinhas(linhas) {
  const numeradas = linhas.filter((l) => l.tipo === "Parcela");
  let k = 0;
  const parcelas = linhas.map((l) => parcela(l.tipo === "Parcela" ? `Parcela ${++k}/${numeradas.length}` : l.tipo, l.venc, l.valor));
  const partes = [];
  if (linhas.some((l) => l.tipo === "Entrada")) partes.push("Entrada");
  if (numeradas.length) {
    const iguais = numeradas.every((l) => l.valor === numeradas[0].valor);
    partes.push(iguais ? `${numeradas.length}x de ${reais(numeradas[0].valor).replace(",00", "")}` : `${numeradas.length} parcelas`);
  }
  if (linhas.some((l) => l.tipo === "Saldo")) partes.push("saldo");
  return { parcelas, forma: `${partes.join(" + ")} (vencimentos do contrato)` };
}

// The months named for the instalments: after "meses de", else the first parenthesis naming a month.
function listaDeMeses(R) {
  const m = MESES_DE.exec(R);
  if (m) return m[1];
  for (const p of R.matchAll(ENTRE_PARENTESES)) if (UM_MES.test(p[1])) return p[1];
  return null;
}

const parcela = (desc, venc, valor) => ({ desc, venc, valor, pago: false });
const somaDe = (xs) => centavos(xs.reduce((s, x) => s + (ehNumero(x.valor) ? x.valor : 0), 0));

export { APOS_O_EVENTO };

// The clause cut into the pieces that each name one payment: at semicolons, bullets and sentence
// ends, and at commas, colons, "e", "ou" and "+" (never inside parentheses). After a comma, colon,
// "e", "ou" or "+", a piece that names no amount, percentage, balance or down payment ("via PIX", "30 dias antes
// do evento") belongs to the one before it, and an amount alone belongs to the down payment or
// balance named just before it ("na assinatura, no valor de R$ 2.500,00"). A piece whose own amount
// is a fine, interest or a discount, or follows words that say so, names no payment (`nao`).
const CORTE_DE_PAGAMENTO = /(;|•|\.\s(?=\S))|[,:]\s|\s\+\s|\se\s|\sou\s/g;
const ANCORA = /R\$\s*\d|(?<![\d.,])\d{1,3}(?:,\d+)?\s*%/;
const DE_ENTRADA = /assinatura|\bno\s+ato\b|entrada|sinal|reserva|contrata[cç][aã]o|fechamento/i;
const NAO_E_PAGAMENTO = new RegExp(
  `multa|juros|atraso|${DESCONTO}|${OUTRO_PRECO}|acr[eé]scimo|taxa|deslocamento|hospedagem|frete|reajuste|corre[cç][aã]o|hora\\s+extra|por\\s+hora|rescis|cancel|desist`,
  "i",
);

function pedacos(c) {
  const dentro = [...c.matchAll(/\([^()]{0,200}\)/g)].map((m) => [m.index, m.index + m[0].length]);
  const cortes = [{ em: 0, forte: true }];
  let d = 0;
  for (const m of c.matchAll(CORTE_DE_PAGAMENTO)) {
    while (d < dentro.length && dentro[d][1] <= m.index) d++;
    if (d < dentro.length && dentro[d][0] < m.index) continue;
    cortes.push({ em: m.index + m[0].length, forte: m[1] !== undefined });
  }
  const feitos = [];
  for (let k = 0; k < cortes.length; k++) {
    const ini = cortes[k].em;
    const fim = k + 1 < cortes.length ? cortes[k + 1].em : c.length;
    if (fim <= ini) continue;
    const texto = c.slice(ini, fim);
    const ancora = ANCORA.test(texto);
    const papel = FALA_DE_SALDO.test(texto) || DE_ENTRADA.test(texto);
    const antes = cortes[k].forte ? null : feitos.at(-1);
    if (antes && !ancora && !papel) antes.fim = fim;
    else if (antes && ancora && !papel && !antes.ancora && antes.papel) {
      antes.fim = fim;
      antes.ancora = true;
      antes.nao = NAO_E_PAGAMENTO.test(texto);
    } else {
      // Words before it that name no payment of their own say what its amount is ("Abatimento: 10% …").
      const rotulo = antes && !antes.ancora && !antes.papel ? c.slice(antes.ini, antes.fim) : "";
      feitos.push({ ini, fim, ancora, papel, nao: ancora && (NAO_E_PAGAMENTO.test(texto) || NAO_E_PAGAMENTO.test(rotulo)) });
    }
  }
  return feitos.map((f) => ({ ini: f.ini, fim: f.fim, texto: c.slice(f.ini, f.fim), nao: f.nao }));
}

// How many payments a piece names by their amounts or percentages: those in parentheses and the total
// are none, and an amount given with its percentage ("40%, ou seja, R$ 4.000,00", "40% R$ 4.000,00") is one.
const QUANTIAS_G = /R\$\s*\d[\d.]*(?:,\d{1,2})?|(?<![\d.,])\d{1,3}(?:,\d+)?\s*%/g;
const MESMA_QUANTIA = /^\s?,?\s?(?:(?:ou\s+seja|no\s+valor\s+de|correspondente\s+a|equivalente\s+a|isto\s+[eé]|=)\s?,?\s?)?$/i;
function pagamentosNoPedaco(texto, total = 0) {
  const fora = texto.replace(/\([^()]*\)/g, (m) => " ".repeat(m.length));
  let n = 0;
  let antes = null;
  for (const m of fora.matchAll(QUANTIAS_G)) {
    const pct = m[0].endsWith("%");
    if (total !== 0 && !pct && Math.abs(valorDinheiro(m[0]) - total) < 0.005) continue;
    if (!antes || antes.pct === pct || !MESMA_QUANTIA.test(fora.slice(antes.fim, m.index))) n++;
    antes = { pct, fim: m.index + m[0].length };
  }
  return n;
}

// The amount of a piece: its amount in reais, else its percentage of the total; {valor, pct}.
function valorDoPedaco(texto, total) {
  const r = new RegExp(RS).exec(texto);
  const p = /(?<![\d.,])(\d{1,3})(?:,\d+)?\s*%/.exec(texto);
  const pct = p ? Number(p[1]) : null;
  if (r) return { valor: valorDinheiro(r[1]), pct };
  if (pct !== null && total !== 0) return { valor: centavos((total * pct) / 100), pct };
  return { valor: NaN, pct };
}

// An amount right after a count of instalments is theirs: "3 parcelas de R$ 3.000,00: na assinatura, …".
const VALOR_DA_SERIE = /(?:parcelas|presta[cç][oõ]es|vezes|boletos|cheques|\dx)(?:\s\(?[a-zà-ú]+\)?)?\s(?:de|no\s+valor\s+de)\s$/i;
const daSerie = (c, m) => {
  const em = m.index + m[0].search(/R\$/);
  return VALOR_DA_SERIE.test(c.slice(Math.max(0, em - 40), em));
};

// Where another payment starts after the down payment's words: an amount, a percentage or a count.
const OUTRO_PAGAMENTO_NA_PECA = new RegExp(`${ANCORA.source}|${CONTAGEM_FONTE}`, "i");

// What joins the down payment to a count of its own: "entrada de 40% em 2x", "sinal de R$ 2.000,00
// dividido em 2 parcelas".
const ENTRADA_EM = /^\s?(?:,\s)?(?:(?:a\s+ser\s+)?(?:dividid[oa]|parcelad[oa]|pag[oa])\s+)?em\s(?:at[eé]\s)?$/i;

// A match of VALOR_ENTRADA without its amount (and the words of the amount in parentheses).
const semValor = (m) => m[0].replace(/R\$\s*[\d.,]+(?:\s?\([^()]*\))?/i, " ");

const dataCurta = (iso) => (iso ? iso.split("-").reverse().join("/") : "");

// When the first monthly instalment falls due, as R (the clause from the count on) says after
// "a primeira", "a partir de", "com início em"…: {ano, mes, dia (null when only the month is
// said), q (a due date counted from a time, for its aviso)}; null when R does not say.
function inicioDasMensais(R, data, assinatura) {
  let vistos = 0;
  for (const m of R.matchAll(INICIO)) {
    if (++vistos > 5) break;
    const depois = R.slice(m.index + m[0].length, m.index + m[0].length + 80);
    const corte = depois.search(/;|\.\s/);
    const s = corte >= 0 ? depois.slice(0, corte) : depois;
    const achados = [];
    const b = COM_BARRAS.exec(s);
    if (b) achados.push({ em: b.index, iso: dataISO(b[4], b[3], b[1]) });
    const e = POR_EXTENSO.exec(s);
    if (e) achados.push({ em: e.index, iso: dataISO(e[3], indiceMes(e[2]) + 1, e[1]) });
    const a = NO_ATO.exec(s);
    if (a && assinatura) achados.push({ em: a.index, iso: assinatura });
    const q = porTempo(s, data, assinatura);
    if (q && q.venc && q.como !== "outro" && q.como !== "semana") achados.push({ em: q.em, iso: q.venc, q });
    const me = MES_E_ANO.exec(s);
    if (me) {
      const mes = me[1] !== undefined ? indiceMes(me[1]) + 1 : Number(me[3]);
      const ano = me[2] ?? me[4];
      achados.push({ em: me.index, mes, ano: ano !== undefined ? Number(ano) : null });
    }
    if (!achados.length) continue;
    const x = achados.reduce((a1, a2) => (a2.em < a1.em ? a2 : a1));
    if (x.iso) {
      const [ano, mes, dia] = partesData(x.iso);
      return { ano, mes, dia, q: x.q };
    }
    const ass = partesData(assinatura);
    if (x.ano) return { ano: x.ano, mes: x.mes, dia: null };
    if (ass) return { ano: x.mes > ass[1] ? ass[0] : ass[0] + 1, mes: x.mes, dia: null };
  }
  return null;
}

const DATAS_COM_BARRAS_G = new RegExp(DATA_COM_BARRAS, "g");
const DIA_E_MES_G = /(?<![\d/.,])(\d{1,2})\/(\d{1,2})(?![\d/])/g;
// Days counted for each instalment: "de 30, 60 e 90 dias", "30/60/90 dias".
const LISTA_DE_DIAS = /(?<![\d.,/])(\d{1,3}(?:\s?(?:,|\/|e)\s?\d{1,3}){1,11})\s?dias(?![\wÀ-ú])/i;
const DA_ASSINATURA_LISTA = /^\s(?:ap[oó]s|depois\s+d[ae]|a\s+contar\s+d[ae]|contad[oa]s\s+d[ae]|d[ae])\s(?:data\s+d[ae]\s)?(?:assinatura|contrata)/i;

// The instalments' own due dates, when the sentence of the count gives one for each: "com vencimento
// em 10/04/2027, 10/05/2027 …", or days counted from the signing, "de 30, 60 e 90 dias"
// ({datas, contados: true when the clause does not say the days count from the signing}); null otherwise.
function datasDaSerie(R, n, assinatura) {
  const corte = R.slice(0, 600).search(/;|\.\s/);
  const frase = R.slice(0, corte >= 0 ? corte : 600);
  const achadas = [
    ...[...frase.matchAll(DATAS_COM_BARRAS_G)].map((d) => ({ em: d.index, iso: dataISO(d[4], d[3], d[1]) })),
    ...[...frase.matchAll(DATA_EXTENSO_G)].map((d) => ({ em: d.index, iso: dataISO(d[3], indiceMes(d[2]) + 1, d[1]) })),
  ].sort((a, b) => a.em - b.em);
  if (achadas.length === n) return { datas: achadas.map((d) => d.iso), contados: false };
  // Days and months without the year ("dias 10/05, 10/06, 10/07 e 10/08"): the year of the signing,
  // then the next one when a month comes before the one before it.
  const semAno = [...frase.matchAll(DIA_E_MES_G)];
  const ass = partesData(assinatura);
  if (!achadas.length && semAno.length === n && ass) {
    let ano = ass[0];
    let antes = 0;
    const datas = [];
    for (const d of semAno) {
      const [dia, mes] = [Number(d[1]), Number(d[2])];
      if (dia < 1 || dia > 31 || mes < 1 || mes > 12) return null;
      if (!datas.length && (mes < ass[1] || (mes === ass[1] && dia < ass[2]))) ano++;
      if (datas.length && mes < antes) ano++;
      antes = mes;
      datas.push(dataISO(ano, mes, dia));
    }
    return { datas, contados: false };
  }
  const l = LISTA_DE_DIAS.exec(frase);
  const dias = l ? l[1].split(/\D+/).map(Number) : [];
  if (dias.length !== n || !assinatura) return null;
  const depois = frase.slice(l.index + l[0].length);
  return { datas: dias.map((d) => somarDias(assinatura, d)), contados: !DA_ASSINATURA_LISTA.test(depois), dias };
}

// Each instalment's own due date, when the sentence of the count names one for each, in order: "a
// primeira na assinatura e a segunda 30 dias antes do evento", "1ª parcela na assinatura, 2ª em
// 10/05/2027 e 3ª uma semana antes do evento", "3 parcelas: na assinatura, em … e …". A piece may
// give its own amount. [{q, valor}], or null.
function prazosDaSerie(R, n, total, data, assinatura) {
  const corte = R.slice(0, 600).search(/\.\s/);
  const frase = R.slice(0, corte >= 0 ? corte : 600);
  const prazos = [];
  for (const t of frase.split(/[,:;]\s|\se\s/)) {
    let q = quando(t, data, assinatura);
    if (q.como === "" && NO_ATO.test(t)) q = { venc: assinatura || "", como: "data" };
    if (q.como === "") continue;
    prazos.push({ q, valor: ANCORA.test(t) ? valorDoPedaco(t, total).valor : NaN });
  }
  return prazos.length === n ? prazos : null;
}

// Monthly instalments from R, the clause from the count on, after the payments worth `pago` (the
// down payment and the payments on dates of their own), unless the clause dates each instalment.
// Returns the instalments and the text for `forma`, or null when their dates cannot be set.
function mensais(n, R, total, pago, data, assinatura, avisos) {
  let valor = NaN;
  const mv = VALOR_MENSAL.exec(R);
  if (mv) valor = valorDinheiro(mv[1]);
  const S = total !== 0 ? centavos(total - pago) : undefined;
  if (!mv && S !== undefined) valor = Math.floor(Math.round(S * 100) / n) / 100;
  if (!contagemValida(n) || !Number.isFinite(valor)) return null;
  const vTxt = reais(valor).replace(",00", "");
  // The last instalment takes its own amount, or the cents the division left.
  const fechar = (parcelas) => {
    const mu = ULTIMA.exec(R);
    if (mu) parcelas[n - 1].valor = valorDinheiro(mu[1]);
    else if (S !== undefined && Math.abs(S - somaDe(parcelas)) < 1) parcelas[n - 1].valor = centavos(S - somaDe(parcelas.slice(0, -1)));
    return parcelas;
  };

  const prazos = n >= 2 ? prazosDaSerie(R, n, total, data, assinatura) : null;
  if (prazos) {
    const lista = prazos.map((x, k) => parcela(`Parcela ${k + 1}/${n}`, x.q.venc, ehNumero(x.valor) ? x.valor : valor));
    for (const x of prazos) avisoDoVencimento(x.q, "uma parcela", avisos);
    return { lista: fechar(lista), escrito: !!mv, texto: `${n}x de ${vTxt}` };
  }
  const serie = datasDaSerie(R, n, assinatura);
  if (serie) {
    if (serie.contados) {
      const dias = `${serie.dias.slice(0, -1).join(", ")} e ${serie.dias.at(-1)}`;
      avisos.push(`O contrato diz que as parcelas vencem em ${dias} dias, sem dizer contados de quando; contei da assinatura. Confira os vencimentos.`);
    }
    const lista = serie.datas.map((venc, k) => parcela(`Parcela ${k + 1}/${n}`, venc, valor));
    return { lista: fechar(lista), escrito: !!mv, texto: `${n}x de ${vTxt}` + (serie.dias ? ` (${serie.dias.join("/")} dias)` : "") };
  }

  const mdTexto = DIA_MENSAL.exec(R);
  const md = mdTexto && Number.isFinite(diaDoMes(mdTexto)) ? mdTexto : null;
  const inicio = inicioDasMensais(R, data, assinatura);
  const lista = inicio ? null : listaDeMeses(R);
  const ass = partesData(assinatura);
  let dia = md ? diaDoMes(md) : ass ? ass[2] : 1;
  let ano;
  let mes;
  if (inicio) {
    [ano, mes] = [inicio.ano, inicio.mes];
    if (inicio.dia !== null) dia = inicio.dia;
  } else if (lista !== null) {
    const nome = UM_MES.exec(lista);
    if (nome) mes = indiceMes(nome[1]) + 1;
    const a = /\d{4}/.exec(lista);
    if (a) ano = Number(a[0]);
    else if (ass && mes) ano = mes > ass[1] ? ass[0] : ass[0] + 1;
  } else if (ass) {
    [ano, mes] = ass[1] === 12 ? [ass[0] + 1, 1] : [ass[0], ass[1] + 1];
  }
  if (!ano || !mes) return null;

  const parcelas = [];
  // Instalments some days, weeks or months apart ("as demais a cada 60 dias", "bimestrais"); a month
  // apart when the clause says nothing.
  const passo = intervalo(R.slice(0, 400));
  const primeiro = diaNoMes(ano, mes, dia, 0);
  for (let k = 0; k < n; k++) {
    const venc = passo && passo.dias ? somarDias(primeiro, k * passo.dias) : diaNoMes(ano, mes, dia, k * (passo ? passo.meses : 1));
    parcelas.push(parcela(`Parcela ${k + 1}/${n}`, venc, valor));
  }
  if (passo) {
    if (inicio && inicio.q) avisoDoVencimento(inicio.q, "a primeira parcela", avisos);
    const diaDaPrimeira = inicio && inicio.dia !== null;
    if (!diaDaPrimeira) avisos.push(`O contrato não diz quando vence a primeira parcela; contei ${passo.texto} a partir de ${dataCurta(primeiro)}. Confira os vencimentos.`);
    return { lista: fechar(parcelas), escrito: !!mv, texto: `${n}x de ${vTxt} (${passo.texto})` };
  }
  const diaDito = md || (inicio && inicio.dia !== null);
  if (!diaDito) {
    const ilegivel = DIA_ILEGIVEL.test(R.slice(0, 200).split(/[.;]\s/)[0]);
    avisos.push(`${ilegivel ? "Não consegui ler" : "O contrato não diz"} o dia das parcelas mensais; usei o dia da assinatura.`);
  }
  if (inicio && inicio.q) avisoDoVencimento(inicio.q, "a primeira parcela", avisos);
  return { lista: fechar(parcelas), escrito: !!mv, texto: `${n}x de ${vTxt}` + (diaDito ? ` (dia ${dia})` : "") };
}

// How far apart the instalments fall due, when not a month: "a cada 60 (sessenta) dias", "de 15 em 15
// dias", "com intervalo de 40 dias", "a cada dois meses", "bimestrais", "quinzenais", "semanais". {dias} or {meses}, with the words
// for `forma`; null for a month or when the clause does not say.
const INTERVALO = new RegExp(
  `(?<![\\wÀ-ú])(?:a\\s+cada|intervalos?\\s+de|espa[cç]ad[oa]s\\s+(?:de|em)|de)\\s+(?:(\\d{1,3})|(${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO})?))\\s?(?:\\([^()]{0,30}\\)\\s?)?` +
    `(?:em\\s+(?:\\d{1,3}|${NUMERO_EXTENSO})\\s+)?(dias?|semanas?|quinzenas?|m[eê]s|meses)(?![\\wÀ-ú])` +
    "|(?<![\\wÀ-ú])(semana|quinzena|bimestra|trimestra|semestra)(?:l|is)(?![\\wÀ-ú])",
  "i",
);
function intervalo(R) {
  const m = INTERVALO.exec(R);
  if (!m) return null;
  if (m[4]) {
    const k = m[4].toLowerCase();
    if (k === "semana") return { dias: 7, texto: "a cada 7 dias" };
    if (k === "quinzena") return { dias: 15, texto: "a cada 15 dias" };
    const meses = { bimestra: 2, trimestra: 3, semestra: 6 }[k];
    return { meses, texto: `a cada ${meses} meses` };
  }
  // "de 15 em 15 dias" needs its second figure; "de 60 dias" alone is no interval.
  if (/^de\s/i.test(m[0]) && !/\sem\s/i.test(m[0])) return null;
  const n = m[1] !== undefined ? Number(m[1]) : valorPorExtenso(m[2]);
  if (!Number.isInteger(n) || n < 1 || n > 365) return null;
  const u = m[3].toLowerCase();
  if (/^m/.test(u)) return n === 1 ? null : { meses: n, texto: `a cada ${n} meses` };
  const dias = /^semana/.test(u) ? 7 * n : /^quinzena/.test(u) ? 15 * n : n;
  return { dias, texto: `a cada ${dias} dias` };
}

// The first count of instalments in the clause that is not about a fine or a cancelling:
// {m (the match), n, peca (the piece it is in), ate ("em até 10x": a most, not a count)}; null when none.
function acharContagem(c, pecas) {
  let k = 0;
  const fora = new Map();
  for (const m of c.matchAll(CONTAGEM)) {
    while (k + 1 < pecas.length && pecas[k].fim <= m.index) k++;
    const peca = pecas[k];
    if (peca && !fora.has(k)) fora.set(k, FORA_DO_PLANO.test(peca.texto));
    if (peca && fora.get(k)) continue;
    const n = m[1] !== undefined ? Number(m[1]) : numero(m[2]);
    return { m, n, peca, ate: /at[eé]\s$/i.test(c.slice(Math.max(0, m.index - 4), m.index)) };
  }
  return null;
}

// The payment clause (with its line breaks), the contract's total (0 when not found), the event date
// and the signing date (yyyy-mm-dd or "") → {parcelas, forma, avisos}.
export function lerPagamento(clausula, total, data, assinatura) {
  return pagamentoNormalizado(normalizarValores(clausula).texto, total, data, assinatura);
}

// The same, for a clause whose amounts are already written in the one form of valores.js.
export function pagamentoNormalizado(clausula, total, data, assinatura) {
  // "metade na assinatura e metade no dia do evento": half is 50%.
  const c = umaLinha(clausula).replace(/(?<![\wÀ-ú])metade(?![\wÀ-ú])/gi, "50%");
  const avisos = [];
  let mPct = PCT_ENTRADA.exec(c) || PCT_DEPOIS_DA_ENTRADA.exec(c);
  let pctEntrada = mPct ? Number(mPct[1]) : null;
  const valorTotal = total !== 0 ? total : NaN;
  const pecas = pedacos(c);
  const todos = pecas.filter((p) => !p.nao);
  const contagem = acharContagem(c, pecas);

  // Cash, when the clause names no other payment: the amount it writes, else the total.
  const aVista = A_VISTA.test(c) && !/parcela/i.test(c) && !FALA_DE_SALDO.test(c) && !contagem;
  if (aVista && todos.filter((p) => ANCORA.test(p.texto)).length < 2) {
    const escrito = todos.map((p) => new RegExp(RS).exec(p.texto)).find(Boolean);
    const valor = escrito ? valorDinheiro(escrito[1]) : valorTotal;
    if (new RegExp(DESCONTO, "i").test(c) && !DESCONTO_APLICADO.test(c)) {
      avisos.push(`O contrato cita um desconto no pagamento à vista; o valor ficou ${ehNumero(valor) ? reais(valor) : "em branco"}. Confira o valor.`);
    }
    // Due when the clause says ("à vista até 30 dias antes do evento"), else on the signing.
    const q = quando(c, data, assinatura);
    const naAssinatura = q.como === "" || NO_ATO.test(c);
    if (!naAssinatura) avisoDoVencimento(q, "o pagamento", avisos);
    const especie = /esp[eé]cie/i.test(c) ? " em espécie" : "";
    return {
      parcelas: [parcela("À vista", naAssinatura ? assinatura || "" : q.venc, valor)],
      forma: `À vista${especie}` + (naAssinatura ? (especie ? "" : " na assinatura") : q.como === "data" ? ` em ${dataCurta(q.venc)}` : ` ${quandoTxt(q)}`),
      avisos,
    };
  }
  const emLinhas = linhasDatadas(clausula, total, data, assinatura);
  if (emLinhas && emLinhas.linhas) {
    const r = pagamentoDasLinhas(emLinhas.linhas);
    for (const l of emLinhas.linhas) avisoDoVencimento(l.q, l.tipo === "Saldo" ? "o saldo" : l.tipo === "Entrada" ? "a entrada" : "uma parcela", avisos);
    return { ...r, forma: r.forma + (/pix/i.test(c) ? " · PIX" : ""), avisos };
  }
  if (emLinhas) {
    avisos.push(`O contrato lista as parcelas uma por linha, mas não consegui ler a data e o valor de ${emLinhas.ilegiveis === 1 ? "uma delas" : `${emLinhas.ilegiveis} delas`}. Confira as parcelas.`);
  }
  // A piece that names two payments and two times without saying which is whose: whatever the reading
  // made of it goes to the user.
  // A count of instalments with their amount and dates is one plan, and the total beside it no payment.
  const junto = todos.find((p) => !MENSAIS.test(p.texto) && pagamentosNoPedaco(p.texto, total) >= 2 && momentos(p.texto) >= 2);
  if (junto) {
    const t = junto.texto.trim();
    avisos.push(`O contrato junta mais de um pagamento num trecho só («${t.length > 90 ? t.slice(0, 89) + "…" : t}»), sem dizer qual vencimento é de qual. Confira os pagamentos.`);
  }
  // No time of that piece is any payment's: what is dated by words that hold it stays without a due date.
  const doJunto = (ini, fim, q) => (junto && ini < junto.fim && junto.ini < fim ? { ...q, venc: "" } : q);
  const mUnica = PARCELA_UNICA.exec(c);
  // Words about a fine or a cancelling ("devido o valor integral em caso de rescisão") are no payment plan.
  const unica = mUnica && !FORA_DO_PLANO.test(pecas.find((p) => p.ini <= mUnica.index && mUnica.index < p.fim)?.texto ?? "");
  if (unica && !OUTRO_PAGAMENTO.test(c.replace(PARCELA_UNICA, " ")) && !(contagem && contagem.n >= 2) && !MENSAIS.test(c)) {
    let q = quando(c, data, assinatura);
    // "em parcela única no ato da assinatura": due on the signing, as a payment in cash.
    const naAssinatura = q.como === "" && NO_ATO.test(c);
    if (naAssinatura) q = { venc: assinatura || "", como: "data" };
    avisoDoVencimento(q, "o pagamento", avisos);
    return {
      parcelas: [parcela("Valor total", q.venc, valorTotal)],
      forma: "Parcela única" + (q.como === "antes" ? ` ${quandoTxt(q)}` : naAssinatura ? " na assinatura" : ""),
      avisos,
    };
  }

  const parcelas = [];
  let forma = "";
  let E = NaN;
  let entradaDoPct = null; // the down payment taken as a percentage of the total
  const daEntrada = []; // where the clause names the down payment: [start, end]

  // Down payment.
  const mA1 = ENTRADA_PARCELADA.exec(c);
  const a1 = mA1 && contagemValida(Number(mA1[1])) ? mA1 : null;
  if (a1) {
    const n = Number(a1[1]);
    const v = valorDinheiro(a1[2]);
    const datas = [...a1[0].matchAll(DATA_EXTENSO_G)].map((d) => dataISO(d[3], indiceMes(d[2]) + 1, d[1]));
    const noAto = /primeira\s+no\s+ato/i.test(a1[0]);
    for (let k = 0; k < n; k++) {
      const venc = noAto ? (k === 0 ? assinatura || "" : datas[k - 1] || "") : datas[k] || "";
      parcelas.push(parcela(`Entrada ${k + 1}/${n}`, venc, v));
    }
    E = n * v;
    forma = `Entrada em ${n}x`;
  } else {
    const mE = VALOR_ENTRADA.map((p) => p.exec(c)).find((m) => m && !DE_OUTRA_PARCELA.test(semValor(m)) && !daSerie(c, m));
    if (mE) {
      E = valorDinheiro(mE[1]);
      daEntrada.push([mE.index, mE.index + mE[0].length]);
      // A percentage that is not this amount's is another payment's: "R$ 3.000,00 de entrada, 20% em …".
      if (pctEntrada !== null && total !== 0 && Math.abs((total * pctEntrada) / 100 - E) >= 0.5) [mPct, pctEntrada] = [null, null];
      let pctUsa = pctEntrada;
      if (pctUsa === null && total !== 0) {
        const p = (E / total) * 100;
        const r = Math.round(p);
        if (Math.abs(p - r) <= 0.01 && r % 5 === 0 && r < 100) pctUsa = r;
      }
      parcelas.push(parcela(pctUsa !== null ? `Entrada ${pctUsa}%` : "Entrada", assinatura || "", E));
      forma = pctUsa !== null ? `${pctUsa}% entrada` : "Entrada";
    } else if (pctEntrada !== null && total !== 0) {
      E = centavos((total * pctEntrada) / 100);
      entradaDoPct = parcela(`Entrada ${pctEntrada}%`, assinatura || "", E);
      parcelas.push(entradaDoPct);
      forma = `${pctEntrada}% entrada`;
    }
    if (mPct && ehNumero(E)) daEntrada.push([mPct.index, mPct.index + mPct[0].length]);
  }
  const pago = ehNumero(E) ? E : 0;
  const naEntrada = (p) => daEntrada.some(([i, f]) => p.ini < f && i < p.fim);
  // The down payment falls due on the signing, unless the piece that names it gives it a date of its
  // own ("Entrada: R$ 4.000,00 em 20/01/2027", "sinal de 30% até 5 dias após a assinatura").
  const pEntrada = !a1 && parcelas.length ? pecas.find(naEntrada) : undefined;
  if (pEntrada === junto && pEntrada) parcelas[0].venc = "";
  else if (pEntrada) {
    // Only its own words, up to the next payment's amount or count ("entrada de R$ 4.000,00 na
    // assinatura mais 3 parcelas de R$ 2.000,00 em 10/07/2027, …").
    const fimDaEntrada = Math.max(...daEntrada.map(([, f]) => f)) - pEntrada.ini;
    const seguinte = pEntrada.texto.slice(Math.max(0, fimDaEntrada)).search(OUTRO_PAGAMENTO_NA_PECA);
    const q = quando(seguinte >= 0 ? pEntrada.texto.slice(0, fimDaEntrada + seguinte) : pEntrada.texto, data, assinatura);
    if (q.venc && (q.como === "data" || q.como === "assinatura" || q.como === "prazo")) {
      parcelas[0].venc = q.venc;
      avisoDoVencimento(q, "a entrada", avisos);
    }
  }
  let pSaldo = todos.find((p) => FALA_DE_SALDO.test(p.texto) && !naEntrada(p));

  // The payments the clause dates one by one, other than the down payment. Of the piece that holds
  // the count of instalments, only what follows the count: "saldo em 2 parcelas: 35% 60 dias antes".
  const datados = [];
  for (const p of a1 ? [] : todos) {
    const daContagem = !!contagem && p === contagem.peca;
    const texto = daContagem ? c.slice(contagem.m.index + contagem.m[0].length, p.fim) : p.texto;
    if (naEntrada(p) || !ANCORA.test(texto) || MENSAIS.test(texto) || DO_TOTAL.test(texto)) continue;
    const q = doJunto(p.ini, p.fim, quando(texto, data, assinatura));
    // A piece about the signing is the down payment's, unless it counts days after it.
    if (q.como === "" || (DE_ENTRADA.test(texto) && q.como !== "assinatura")) continue;
    // More payments than this is no payment plan: the rest is left to the sum's aviso.
    if (datados.length >= MAX_PARCELAS) break;
    datados.push({ p, daContagem, q, ...valorDoPedaco(texto, total) });
  }

  // The count of instalments, unless it only announces the payments the clause then dates one by one
  // ("em 3 parcelas: R$ 3.000,00 na assinatura, …", "saldo em 2 parcelas: 35% 60 dias antes e …"),
  // or splits the down payment.
  let cont = a1 ? null : contagem;
  if (cont && cont.n >= 2) {
    const antesDaContagem = c.slice(cont.peca.ini, cont.m.index);
    const depois = datados.filter((x) => x.daContagem || x.p.ini > cont.m.index);
    const soAnuncia = !ANCORA.test(cont.peca.texto) && !FALA_DE_SALDO.test(cont.peca.texto);
    const descritos = (ehNumero(E) ? 1 : 0) + datados.filter((x) => x.p !== pSaldo).length + (pSaldo ? 1 : 0);
    if (depois.length === cont.n && !ANCORA.test(antesDaContagem)) {
      if (pSaldo === cont.peca) pSaldo = null;
      cont = null;
    } else if (soAnuncia && descritos === cont.n) cont = null;
  }
  if (cont && daEntrada.some(([, f]) => f <= cont.m.index && ENTRADA_EM.test(c.slice(f, cont.m.index)))) {
    avisos.push(`O contrato divide a entrada em ${cont.n} parcelas; ficou um pagamento só. Confira a entrada.`);
    cont = null;
  }
  if (A_VISTA.test(c) && /\bou\b/i.test(c) && (cont || /parcela/i.test(c))) {
    avisos.push("O contrato dá mais de uma forma de pagamento (à vista ou parcelado); usei o parcelamento. Confira a forma de pagamento.");
  }

  // A payment on a date of its own, with its aviso and its words in `forma`.
  const pagar = (x, desc) => {
    x.parcela = parcela(desc, x.q.venc, x.valor);
    parcelas.push(x.parcela);
    avisoDoVencimento(x.q, "uma parcela", avisos);
    const quanto = x.pct !== null ? `${x.pct}%` : ehNumero(x.valor) ? reais(x.valor).replace(",00", "") : "parcela";
    forma = (forma ? forma + " + " : "") + quanto + " " + (x.q.como === "data" ? `em ${dataCurta(x.q.venc)}` : quandoTxt(x.q));
  };
  const descricao = (x) =>
    (x.pct !== null ? `Parcela ${x.pct}%` : `Parcela ${parcelas.length + 1}`) + (x.q.como === "apos" ? ` ${APOS_O_EVENTO}` : "");

  // Monthly instalments, after the payments on dates of their own; a balance so dated comes last.
  if (cont) {
    if (cont.ate) avisos.push(`O contrato permite pagar em até ${cont.n} vezes; montei ${cont.n} parcelas. Confira as parcelas.`);
    const meios = datados.filter((x) => !x.daContagem && !DA_SERIE.test(x.p.texto));
    const r = mensais(cont.n, c.slice(cont.m.index), total, centavos(pago + somaDe(meios)), data, assinatura, avisos);
    if (r) {
      // A percentage down payment followed by instalments of a written amount: the down payment is
      // what the instalments and the other payments leave of the total, and an aviso says so when
      // that is not the percentage.
      const resto = centavos(total - somaDe(r.lista) - somaDe(meios));
      if (entradaDoPct && r.escrito && resto > 0 && Math.abs(resto - E) >= 0.5) {
        avisos.push(`A entrada de ${pctEntrada}% seria ${reais(E)}, mas o total menos as parcelas dá ${reais(resto)}; usei ${reais(resto)}. Confira.`);
        E = resto;
        entradaDoPct.valor = resto;
      }
      const saldos = meios.filter((x) => FALA_DE_SALDO.test(x.p.texto));
      for (const x of meios) if (!saldos.includes(x)) pagar(x, descricao(x));
      parcelas.push(...r.lista);
      forma = (forma ? forma + " + " : "") + r.texto;
      for (const x of saldos) pagar(x, "Saldo" + (x.q.como === "apos" ? ` ${APOS_O_EVENTO}` : ""));
    } else {
      avisos.push("Não consegui montar as datas das parcelas mensais.");
    }
  }

  // Payments on dates of their own, then the balance.
  if (!cont && (!a1 || FALA_DE_SALDO.test(c))) {
    const meios = datados.filter((x) => x.p !== pSaldo);
    for (const x of meios) pagar(x, descricao(x));
    const soma = centavos(pago + somaDe(meios));
    if (pSaldo) {
      const r = new RegExp(RS).exec(pSaldo.texto);
      const mP = PCT_SALDO.exec(pSaldo.texto);
      let valor = r ? valorDinheiro(r[1]) : NaN;
      if (a1 && ehNumero(valor)) {
        const primeiro = new RegExp(RS).exec(c);
        if (primeiro && valorDinheiro(primeiro[1]) === valor) valor = NaN;
      }
      // "50% restante": the percentage the clause gives, so that the sum tells when it is not the rest.
      if (!ehNumero(valor) && mP && total !== 0) valor = centavos((total * Number(mP[1])) / 100);
      if (!ehNumero(valor) && total !== 0 && (ehNumero(E) || meios.length)) valor = centavos(total - soma);
      if (ehNumero(valor) && valor > 0) {
        let q = doJunto(pSaldo.ini, pSaldo.fim, quando(pSaldo.texto, data, assinatura));
        if (q.como === "" && !meios.length) q = doJunto(0, c.length, quando(c, data, assinatura));
        avisoDoVencimento(q, "o saldo", avisos);
        const desc = (mP ? `Saldo ${mP[1]}%` : "Saldo") + (q.como === "apos" ? ` ${APOS_O_EVENTO}` : "");
        parcelas.push(parcela(desc, q.venc, valor));
        forma = (forma || "Entrada") + " + saldo " + quandoTxt(q);
      }
    } else if (!meios.length && ehNumero(E) && total !== 0 && total - E >= 0.5) {
      // A down payment and nothing else said: the rest is the balance.
      const q = doJunto(0, c.length, quando(c, data, assinatura));
      avisoDoVencimento(q, "o saldo", avisos);
      parcelas.push(parcela("Saldo" + (q.como === "apos" ? ` ${APOS_O_EVENTO}` : ""), q.venc, centavos(total - E)));
      forma = (forma || "Entrada") + " + saldo " + quandoTxt(q);
    } else if (meios.length && total !== 0 && Math.abs(total - soma) < 0.5) {
      // The last payment, dated by the event, closes the total: it is the balance.
      const ultimo = meios.at(-1);
      if (PELO_EVENTO.has(ultimo.q.como)) ultimo.parcela.desc = ultimo.parcela.desc.replace(/^Parcela(?: \d+(?![\d%]))?/, "Saldo");
    }
  }

  if (/pix/i.test(c)) forma += " · PIX";
  return { parcelas, forma, avisos };
}
