// The reading checked against its own text, by rules of their own: every figure the clauses the
// reading drew on hold (amounts, percentages, dates in any written form, the event's time, counts of
// days, weeks, months and instalments) must be a figure of the reading, and words that make a term
// unsure (an alternative, a condition, an option) are pointed out. What the check finds becomes an
// aviso quoting the contract, so the row goes to the user. It does not depend on how the clause
// readers found their figures: a figure a reader dropped or misplaced is one the reading lacks.
//
// Numbers that are no term of the contract (document numbers, phones, postcodes, street numbers,
// clause numbers) are left out by their shape and by the words just before them.
//
// Apart from the clauses: a weekday written beside a date must be that date's, a fee added to a
// payment must be in the reading, and a discount on a condition is told.
import { DESCONTO, DESCONTO_APLICADO, MESES, OUTRO_PRECO, POR_UNIDADE, PRECO_CHEIO, centavos, dentroDeParenteses, diaNoMes, ehNumero, partesData, reais, somarDias } from "./comum.js";
import { DIA_EXTENSO } from "./datas.js";
import { HORA, minutosDe } from "./hora.js";
import { E_DIAS, PARA_FAZER, diasCorridos, diasDoResto, diasDosMeses } from "./prazo.js";
import { NUMERO_EXTENSO, valorPorExtenso } from "./valores.js";

const INI = "(?<![\\wÀ-ú])";
const FIM = "(?![\\wÀ-ú])";
const EXT = `${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO}){0,4}`;

// Numbers of documents, phones and addresses, by their shape or by the word before them. Each is
// blanked (same length) before the figures are looked for.
const NAO_TERMO = new RegExp(
  [
    "\\d{3}\\.?\\d{3}\\.?\\d{3}-?\\d{2}(?!\\d)", // CPF
    "\\d{2}\\.?\\d{3}\\.?\\d{3}\\s?\\/\\s?\\d{4}-?\\d{2}", // CNPJ
    "(?<!\\d)\\d{2}\\.?\\d{3}-\\d{3}(?!\\d)", // CEP
    "(?:\\+\\d{2}\\s?)?\\(?\\d{2}\\)?\\s?9?\\s?\\d{4,5}[\\s.-]\\d{4}(?!\\d)", // phone
    // A number after the word that says what it is: "CPF nº 123", "CEP 89200", "nº 100", "Rua X, 100".
    `${INI}(?:cpf|cnpj|rg|cep|oab|crea|creci|inscri[cç][aã]o|matr[ií]cula|telefone|fone|celular|whats\\w*|n[º°o]\\.?|n[uú]mero|` +
      "km|sala|lote|quadra|apto|apartamento|bloco|casa|andar|rodovia|br|sc|sp|pr|rs)\\s?(?:sob\\s)?(?:o\\s)?(?:n[º°o]\\.?\\s?|n[uú]mero\\s)?[:.]?\\s?[\\d.\\/-]*\\d",
    // A street number: after the street's name and a comma.
    `${INI}(?:rua|r\\.|avenida|av\\.|alameda|travessa|estrada|rodovia|pra[cç]a|largo)\\s[^,;]{1,60},\\s?\\d+(?:\\s?[-–]\\s?\\d+)?`,
    // A clause's own number at its heading: "2.2 -", "3.1 O", "2.3." (never a date: two parts at most
    // before a space and a letter or dash).
    "(?<![\\d.,\\/])\\d{1,2}(?:\\.\\d{1,2}){1,2}\\.?(?=\\s?[-–—]|\\s[A-ZÀ-Ú])",
    "cl[aá]usula\\s\\d+(?:\\.\\d+)*",
  ].join("|"),
  "gi",
);

// Sentences about other matters than the terms the reading holds: fines, interest, cancelling,
// refunds, how long a gallery stays online.
const OUTRO_ASSUNTO = new RegExp(
  "multa|juros|corre[cç][aã]o\\s+monet|rescis|cancel|desist|atraso|inadimpl|reembols|devolu|arrepend|garantia|validade|vig[eê]ncia|hora\\s+extra|" +
    `reajust|IPCA|IGP|acr[eé]scimo|\\bmora\\b|ao\\sm[eê]s|recibo|nota\\sfiscal|comprovante|${DESCONTO}|${OUTRO_PRECO}|${PRECO_CHEIO}|deslocamento|hospedagem|passage|alimenta[cç][aã]o`,
  "i",
);

const MES_NOME = "(janeiro|fevereiro|mar[cç]o|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro)";
const MES_ABREV = "(jan|fev|mar|abr|mai|jun|jul|ago|set|out|nov|dez)";
const mesDe = (t) => {
  const s = t.toLowerCase().replace("ç", "c");
  return MESES.findIndex((m) => m.replace("ç", "c") === s || m.startsWith(s.slice(0, 3)) && s.length === 3) + 1;
};
const DIA = `(\\d{1,2}|primeiro|${DIA_EXTENSO})`;
const ANO = `(\\d{4}|dois\\smil(?:\\se\\s${EXT})?)`;

const anoDe = (t) => {
  if (t === undefined) return 0;
  if (/^\d+$/.test(t)) return Number(t.length === 2 ? `20${t}` : t);
  const v = valorPorExtenso(t);
  return Number.isInteger(v) ? v : 0;
};
const diaDe = (t) => {
  if (t === undefined) return 0;
  if (/^\d+$/.test(t)) return Number(t);
  if (/^primeiro$/i.test(t)) return 1;
  const v = valorPorExtenso(t);
  return Number.isInteger(v) ? v : 0;
};

// The kinds of figure, each a pattern and what it reads. Tried in this order; a figure found blanks
// its text for the kinds after it.
// An amount per unit ("R$ 1,80 por km", "R$ 150,00 por pessoa") or one already inside the total
// ("já incluído no valor total", "já aplicado") is no term of the reading.
const JA_NO_TOTAL = /^[^.;]{0,25}j[aá]\s(?:est[aá]\s)?(?:inclu[ií]d|inclus|aplicad|descontad|contad|embutid)/i;
const AMOUNT = /R\$\s?(\d{1,3}(?:\.\d{3})*(?:,\d{1,2})?|\d+(?:,\d{1,2})?)(?!\d)(?:\s?\([^()]{0,150}\))?/g;
const PERCENT = new RegExp(
  `(?<![\\d.,])(\\d{1,3}(?:[.,]\\d{1,2})?)\\s?(?:%|por\\s?cento${FIM})(?:\\s?\\(\\s?(?:${EXT})\\s?por\\s?cento\\s?\\))?` +
    `|${INI}(${EXT})\\s?por\\s?cento${FIM}`,
  "gi",
);
const DATA_NUM = /(?<![\d.,/-])(\d{1,2})([/.-])(\d{1,2})\2(\d{4}|\d{2})(?![\d/.-]?\d)/g;
// A date with the month in words or abbreviated, or a month alone: "10 de maio de 2027", "10 de mai.
// de 2027", "dez de maio de 2027", "1º de junho", "maio de 2027", "jun./2027", "10/mai/2027", "junho".
const DATA_MES = new RegExp(
  `(?:${INI}${DIA}\\s?[º°o]?\\s?(?:de\\s|\\/|-|\\s)?)?` +
    `${INI}(?:${MES_NOME}|${MES_ABREV}(?:\\.|(?=[\\/-]|\\sde\\s\\d{4}|\\s\\d{4})))(?![\\wÀ-ú])` +
    `(?:\\s?(?:de|do\\sano\\sde|\\/|-)?\\s?${ANO}(?!\\d))?`,
  "gi",
);
const DIA_MES = /(?<![\d.,/])(\d{1,2})\/(\d{1,2})(?![\d/])/g;
// A day alone: "dia 10", "todo dia dez", "dia primeiro", "dias 20 e 21".
const DIA_SO = new RegExp(`${INI}dias?\\s(\\d{1,2}|primeiro|${DIA_EXTENSO})(?![\\d\\wÀ-ú/.])`, "gi");
// The first day of a range written before a date: "20 a 22 de agosto", "20 e 21/08".
const INICIO_DE_FAIXA = /(?<![\d.,/])(\d{1,2})(?:\s(?:a|e|ao|à|até)\s|[-–])$/;

// A time that is a duration ("8h de cobertura", "por 6 horas") or the end of a range ("das 15h às 23h").
const DURACAO_ANTES = /(?:\bpor|\bdurante|\btotal\s+de|\bcobertura\s+de|\bpacote\s+de|\bm[aá]ximo\s+de|\bm[ií]nimo\s+de|\bat[eé](?:\s[àa]s)?|\d\s?(?:h|hs|horas)?\s?(?:[àa]s|-|–|a))\s?$/i;
const DURACAO_DEPOIS = /^\s?(?:de\s+(?:cobertura|filmagem|trabalho|servi[cç]o|dura[cç][aã]o|festa|evento|capta[cç][aã]o)|corridas|seguidas|consecutivas)/i;
// A time of another moment than the event: the making of, the reception, the team's arrival.
const OUTRO_MOMENTO =
  /making|prepara[cç]|maquiagem|\bmake\b|dia\s+da\s+noiva|ensaio|jantar|welcome|boas[\s-]*vindas|recep[cç][aã]o|festa|baile|convidados|chegada|t[eé]rmino|encerramento|\bfim\b|sa[ií]da|day\s*after|brunch|coquetel|almo[cç]o|equipe|cobertura|filmagem|capta[cç]/i;

const OUTRO_MOMENTO_G = new RegExp(`${OUTRO_MOMENTO.source}|civil|cart[oó]rio`, "gi");
const DO_CASAMENTO_G = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio|religios/gi;
function ultimaPosicao(re, t) {
  let k = -1;
  for (const m of t.matchAll(re)) k = m.index;
  return k;
}

// A count of time or of instalments: "90 (noventa) dias", "sessenta dias úteis", "12 semanas", "3
// meses", "1 trimestre", "uma quinzena", "10 parcelas", "12x", "em 8 vezes".
const CONTAGEM = new RegExp(
  `(?:(?<![\\d.,])(\\d{1,3})|${INI}(${EXT}|um|uma))\\s?(?:\\([^()]{0,40}\\)\\s?)?` +
    "(dias?|semanas?|m[eê]s|meses|quinzenas?|bimestres?|trimestres?|semestres?|parcelas|presta[cç][oõ]es|vezes|boletos|cheques|mensalidades|x(?!\\s?\\d))" +
    `${FIM}(\\s(?:corridos|[uú]teis))?` +
    `|${INI}(?:o|um|uma|no|em|at[eé]|de|pr[oó]xim[oa])\\s(quinzena|trimestre|bimestre|semestre)${FIM}`,
  "gi",
);
// A count that is how long something lasts, not a term: "por 90 dias", "durante 30 dias".
const DURACAO = /(?:\bpor(?:\s+mais)?|\bdurante|per[ií]odo\s+de|validade\s+de|m[ií]nimo\s+de|anteced[eê]ncia\s+(?:m[ií]nima\s+)?de)(?:\s(?:at[eé]|no\sm[aá]ximo))?\s$/i;
const MAX_FIGURAS = 500;
const MESES_DA_UNIDADE = { m: 1, b: 2, t: 3, s: 6 };

// The figures of one clause: [{tipo, ini, fim, ...}] in order of place.
export function figuras(clausula, { horas = false } = {}) {
  let t = String(clausula ?? "").replace(NAO_TERMO, (m) => " ".repeat(m.length));
  const achadas = [];
  // Each kind's matches are blanked at once, the text rebuilt once per kind.
  const apagar = (trechos) => {
    if (!trechos.length) return;
    const partes = [];
    let k = 0;
    for (const [ini, fim] of trechos) {
      partes.push(t.slice(k, ini), " ".repeat(fim - ini));
      k = fim;
    }
    partes.push(t.slice(k));
    t = partes.join("");
  };
  // `se`: a quick test the clause must pass for the kind to be looked for at all.
  const cada = (re, f, se) => {
    if (se && !se.test(t)) return;
    const trechos = [];
    re.lastIndex = 0;
    for (let m = re.exec(t); m; m = re.exec(t)) {
      if (!m[0]) {
        re.lastIndex++;
        continue;
      }
      // No clause of a contract holds so many figures of one kind: the rest is left unchecked, and
      // the figure here, never one of the reading's, says so.
      if (trechos.length >= MAX_FIGURAS) {
        achadas.push({ ini: m.index, fim: m.index + m[0].length, tipo: "demais" });
        break;
      }
      const x = f(m);
      if (!x) continue;
      achadas.push({ ini: m.index, fim: m.index + m[0].length, ...x });
      trechos.push([m.index, m.index + m[0].length]);
    }
    apagar(trechos);
  };
  cada(AMOUNT, (m) => {
    const depois = t.slice(m.index + m[0].length, m.index + m[0].length + 50);
    if (POR_UNIDADE.test(depois) || JA_NO_TOTAL.test(depois)) return { tipo: "nada" };
    const v = Number(m[1].replace(/\./g, "").replace(",", "."));
    return Number.isFinite(v) ? { tipo: "valor", valor: centavos(v) } : null;
  });
  cada(PERCENT, (m) => {
    if (JA_NO_TOTAL.test(t.slice(m.index + m[0].length, m.index + m[0].length + 50))) return { tipo: "nada" };
    const p = m[1] !== undefined ? Number(m[1].replace(",", ".")) : valorPorExtenso(m[2]);
    const casas = m[1] !== undefined && /[.,](\d+)/.exec(m[1]);
    return Number.isFinite(p) && p > 0 && p <= 100 ? { tipo: "pct", pct: p, casas: casas ? casas[1].length : 0 } : null;
  }, /%|por\s?cento/i);
  cada(DATA_NUM, (m) => {
    const d = Number(m[1]);
    const mes = Number(m[3]);
    if (d < 1 || d > 31 || mes < 1 || mes > 12) return null;
    return { tipo: "data", ano: anoDe(m[4]), mes, dia: d };
  });
  cada(DATA_MES, (m) => {
    const mes = mesDe(m[2] || m[3]);
    const dia = diaDe(m[1]);
    // A month with a capital and neither a day in figures nor a year is a name's ("Rio de Janeiro",
    // "Colégio Sete de Setembro").
    if (/^[A-ZÀ-Ú]/.test(m[2] || m[3] || "") && m[4] === undefined && !/^\d/.test(m[1] ?? "")) return { tipo: "nada" };
    if (!mes || (m[1] !== undefined && !(dia >= 1 && dia <= 31))) return null;
    // A month alone in another sense ("mar", "set" without a point) never gets here; "maio" alone does.
    return { tipo: "data", ano: anoDe(m[4]), mes, dia };
  }, /jan|fev|mar|abr|mai|jun|jul|ago|set|out|nov|dez/i);
  cada(DIA_MES, (m) => {
    const d = Number(m[1]);
    const mes = Number(m[2]);
    return d >= 1 && d <= 31 && mes >= 1 && mes <= 12 ? { tipo: "data", ano: 0, mes, dia: d } : null;
  });
  cada(DIA_SO, (m) => {
    const d = diaDe(m[1]);
    return d >= 1 && d <= 31 ? { tipo: "data", ano: 0, mes: 0, dia: d } : null;
  }, /dia/i);
  // The first day of a range before a whole date is a date of the same month.
  const faixas = [];
  for (const f of [...achadas]) {
    if (f.tipo !== "data" || !f.dia || !f.mes) continue;
    const antes = t.slice(Math.max(0, f.ini - 12), f.ini);
    const m = INICIO_DE_FAIXA.exec(antes);
    if (!m) continue;
    const d = Number(m[1]);
    if (d < 1 || d > 31) continue;
    const ini = f.ini - antes.length + m.index;
    achadas.push({ tipo: "data", ano: f.ano, mes: f.mes, dia: d, ini, fim: ini + m[1].length });
    faixas.push([ini, ini + m[1].length]);
  }
  apagar(faixas.sort((a, b) => a[0] - b[0]));
  if (horas) {
    cada(HORA, (m) => {
      const antes = t.slice(Math.max(0, m.index - 30), m.index);
      const depois = t.slice(m.index + m[0].length, m.index + m[0].length + 40);
      if (DURACAO_ANTES.test(antes) || DURACAO_DEPOIS.test(depois)) return { tipo: "nada" };
      const lido = minutosDe(m);
      if (!lido) return null;
      if (lido.horas && !/(?:[àa]s|das|pelas|partir\s+das)\s?$/i.test(antes)) return { tipo: "nada" };
      // The moment a time is of is named back to the parenthesis or comma that opens its piece, else
      // back to the semicolon or parenthesis that opens its sentence ("; festa em 11/07/2027, às 20h").
      const perto = t.slice(Math.max(0, m.index - 60), m.index);
      const corte = Math.max(perto.lastIndexOf("("), perto.lastIndexOf(","), perto.lastIndexOf(";"));
      const dono = corte >= 0 ? perto.slice(corte + 1) : antes;
      let outro = OUTRO_MOMENTO.test(dono + depois.split(/[,;.]/)[0]);
      if (!outro && !DO_CASAMENTO_AQUI.test(dono)) {
        const frase = semDeCasamento(perto.slice(Math.max(perto.lastIndexOf("("), perto.lastIndexOf(";")) + 1));
        const ultimoOutro = ultimaPosicao(OUTRO_MOMENTO_G, frase);
        outro = ultimoOutro >= 0 && ultimaPosicao(DO_CASAMENTO_G, frase) < ultimoOutro;
      }
      return { tipo: "hora", minutos: lido.minutos, outro };
    });
  }
  cada(CONTAGEM, (m) => {
    const antes = t.slice(Math.max(0, m.index - 40), m.index);
    // How long something lasts, or days the client has to do something ("5 dias úteis para pedir ajustes").
    if (DURACAO.test(antes) || PARA_FAZER.test(t.slice(m.index + m[0].length, m.index + m[0].length + 40))) return { tipo: "nada" };
    const unidade = (m[3] || m[5]).toLowerCase();
    const n = m[1] !== undefined ? Number(m[1]) : m[2] !== undefined ? valorPorExtenso(m[2]) : 1;
    if (!Number.isInteger(n) || n < 1) return null;
    if (/^(?:parcelas|presta|vezes|boletos|cheques|mensalidades|x$)/.test(unidade)) return { tipo: "parcelas", n };
    if (/^d/.test(unidade)) return { tipo: "dias", n, uteis: !!(m[4] && /[uú]teis/i.test(m[4])) };
    if (/^semana/.test(unidade)) return { tipo: "dias", n: 7 * n };
    if (/^q/.test(unidade)) return { tipo: "dias", n: 15 * n };
    const meses = n * (/^m/.test(unidade) ? 1 : MESES_DA_UNIDADE[unidade[0]]);
    const e = E_DIAS.exec(t.slice(m.index + m[0].length, m.index + m[0].length + 60));
    const mais = e ? diasDoResto(e) : 0;
    return { tipo: "meses", n: meses, maisDias: Number.isInteger(mais) ? mais : 0, fimExtra: e ? e[0].length : 0 };
  });
  // "1 mês e 15 dias": the days after the months are part of that one count.
  for (const f of achadas) {
    if (f.tipo !== "meses" || !f.fimExtra) continue;
    const fim = f.fim + f.fimExtra;
    for (const g of achadas) if (g !== f && g.tipo === "dias" && g.ini >= f.fim && g.fim <= fim) g.tipo = "nada";
    f.fim = fim;
  }
  return achadas.filter((f) => f.tipo !== "nada").sort((a, b) => a.ini - b.ini);
}

// The figures of a clause in the pieces that speak of the terms: a piece about fines, interest or
// cancelling is left out.
function figurasDosTermos(clausula, opcoes) {
  const fs = figuras(clausula, opcoes);
  if (!OUTRO_ASSUNTO.test(clausula)) return fs;
  const cortes = [0];
  for (const m of clausula.matchAll(/[;•]|\.(?=\s)|\s(?=\d\.\d{1,2}\s)/g)) cortes.push(m.index + 1);
  cortes.push(clausula.length + 1);
  let k = 0;
  return fs.filter((f) => {
    while (cortes[k + 1] <= f.ini) k++;
    return !OUTRO_ASSUNTO.test(clausula.slice(cortes[k], cortes[k + 1]));
  });
}

// What the reading holds, in the forms the figures are compared in.
function termosDaLeitura(r) {
  const datas = new Set();
  const add = (iso) => iso && partesData(iso) && datas.add(iso);
  add(r.data);
  add(r.assinatura);
  for (const iso of r.outrasDatas || []) add(iso);
  const pm = /^(\d{1,2}) a (\d{1,2})/.exec(r.periodo || "");
  if (pm && r.data) for (let k = 0; k <= Number(pm[2]) - Number(pm[1]) && k < 31; k++) add(somarDias(r.data, k));
  const parcelas = Array.isArray(r.parcelas) ? r.parcelas : [];
  for (const p of parcelas) add(p.venc);
  const total = ehNumero(r.total) ? r.total : null;
  const valores = [];
  if (total !== null) valores.push(total);
  const grupos = new Map();
  const contagens = new Set([parcelas.length]);
  for (const p of parcelas) {
    // "Parcela 2/4": the plan of four; a description without a count is a group of its own.
    const n = /\d+\/(\d+)/.exec(p.desc || "");
    if (n) contagens.add(Number(n[1]));
    const g = String(p.desc || "").replace(/\d+\/(\d+)/, "#/$1");
    if (!grupos.has(g)) grupos.set(g, []);
    grupos.get(g).push(p);
    if (ehNumero(p.valor)) valores.push(p.valor);
  }
  const soma = (ps) => centavos(ps.reduce((s, p) => s + (ehNumero(p.valor) ? p.valor : 0), 0));
  for (const ps of grupos.values()) {
    valores.push(soma(ps));
    if (total !== null) valores.push(centavos(total - soma(ps)));
  }
  for (const ps of grupos.values()) contagens.add(ps.length);
  const hora = /Horário: (\d{1,2})h(\d{2})?/.exec(r.obs || "");
  return {
    datas: [...datas].map((iso) => partesData(iso)),
    isos: datas,
    valores,
    total,
    contagens,
    vencs: parcelas.map((p) => p.venc).filter(Boolean),
    hora: hora ? Number(hora[1]) * 60 + Number(hora[2] || 0) : null,
    prazo: ehNumero(r.prazoContrato) ? r.prazoContrato : null,
    diasEntregas: new Set((r.entregas || []).map((e) => e.dias).filter(ehNumero)),
    data: r.data,
    // The event's last day, when it spans several.
    fim: pm && r.data ? somarDias(r.data, Number(pm[2]) - Number(pm[1])) : r.data,
    assinatura: r.assinatura,
  };
}

const perto = (a, b) => Math.abs(a - b) < 0.015;

// Whether a percentage and an amount agree on a total: within a cent, or, for a percentage written
// with decimals, to the precision written.
export function concordam(pct, casas, valor, total) {
  if (perto(valor, centavos((total * pct) / 100))) return true;
  // A round amount beside its share rounded to a whole percentage ("R$ 1.500,00 (25%)" of R$ 5.900,00).
  if (casas === 0 && valor % 100 === 0 && Math.round((valor / total) * 100) === pct) return true;
  return casas > 0 && Math.abs((valor / total) * 100 - pct) < 0.5 / 10 ** casas;
}

// A count of days matched by the reading: the deadline, a delivery's days, or a due date that many
// days from the event, the signing date or the instalment before.
function diasNaLeitura(n, L, uteis) {
  const dias = uteis && L.data ? diasCorridos(L.data, n) : n;
  if (L.prazo === dias || L.diasEntregas.has(dias)) return true;
  const alvo = new Set();
  if (L.data) {
    alvo.add(somarDias(L.data, dias));
    alvo.add(somarDias(L.fim, dias));
    alvo.add(somarDias(L.data, uteis ? -diasCorridos(L.data, n, -1) : -dias));
  }
  if (L.assinatura) alvo.add(somarDias(L.assinatura, dias));
  for (let k = 0; k < L.vencs.length; k++) {
    if (alvo.has(L.vencs[k])) return true;
    if (k && somarDias(L.vencs[k - 1], dias) === L.vencs[k]) return true;
  }
  return false;
}

function mesesNaLeitura(n, mais, L) {
  if (!mais && L.contagens.has(n)) return true;
  if (L.data && L.prazo === diasDosMeses(L.data, n) + mais) return true;
  if (!L.data && L.prazo === n * 30 + mais) return true;
  if (mais) return false;
  const p = partesData(L.data);
  const alvo = new Set();
  if (p) {
    alvo.add(diaNoMes(p[0], p[1], p[2], n));
    alvo.add(diaNoMes(p[0], p[1], p[2], -n));
  }
  const a = partesData(L.assinatura);
  if (a) alvo.add(diaNoMes(a[0], a[1], a[2], n));
  return L.vencs.some((v) => alvo.has(v));
}

function casa(f, L, campo) {
  // The deadline's clause may give each delivery its own deadline: those within the one read (the
  // longest) are the reading's.
  if (campo === "prazo" && L.prazo !== null) {
    if (f.tipo === "dias" && !f.uteis && f.n <= L.prazo) return true;
    if (f.tipo === "meses" && (L.data ? diasDosMeses(L.data, f.n) : f.n * 30) + f.maisDias <= L.prazo) return true;
  }
  switch (f.tipo) {
    case "valor":
      return L.valores.some((v) => perto(v, f.valor));
    case "pct":
      if (f.pct === 100 && L.total !== null) return true;
      return L.total !== null && L.valores.some((v) => concordam(f.pct, f.casas, v, L.total));
    case "data":
      return L.datas.some(([a, m, d]) => (!f.ano || f.ano === a) && (!f.mes || f.mes === m) && (!f.dia || f.dia === d));
    case "hora":
      return f.outro || L.hora === f.minutos;
    case "parcelas":
      return L.contagens.has(f.n);
    case "demais":
      return false;
    case "dias":
      return diasNaLeitura(f.n, L, f.uteis);
    case "meses":
      return mesesNaLeitura(f.n, f.maisDias, L);
    default:
      return true;
  }
}

// Words that make a term unsure: an alternative, a condition, an option, something provisional.
// An alternative is "ou" before a figure, a name or a day of the week ("18 ou 25 de setembro", "sábado,
// 18 ou domingo, 19", "Casa de Pedra ou Quinta do Vale"), never between common words ("por link ou pen
// drive"). A condition: the words of one, rain, a transfer, a term still to be confirmed.
const OU = new RegExp(
  `${INI}[Oo]u(?:(?=,)|\\s(?:(?:n[oa]s?|em|[oa]s?|d[eoa]s?|at[eé]|[àa]s?|com|cerca\\sde)\\s){0,2}(?:\\d|[A-ZÀ-Ú]|outr[oa]s?\\s|domingo|s[aá]bado|segunda|ter[cç]a|quarta|quinta|sexta))`,
);
const INCERTO = new RegExp(
  `${INI}(?:op[cç][aã]o\\s?\\d|caso${FIM}|poder[aá]|poder[aã]o|opciona(?:l|is)${FIM}|a\\scrit[eé]rio|` +
    `n[aã]o\\scontratad|[àa]\\sparte${FIM}|provis[oó]ri|pr[eé][\\s-]?reserva|depend[ea]|aguard|provavelmente|` +
    "sujeit[oa]s?\\s[aà]\\s(?:confirma|aprova|altera|mudan|remarca|defini|libera|disponibilidade\\sd[oa]\\s(?:espa|local|sal|igreja|par[oó]|data|dia|hor))|" +
    "chuva|ser[aá]\\stransferid|mediante\\s(?:or[cç]amento|consulta|disponibilidade|pagamento\\sadicional|acr[eé]scimo)|facultad[oa]|" +
    // What may still be added, swapped or moved, in the present too: "pode ser acrescentado depois".
    "pode(?:m)?\\s(?:ainda\\s|tamb[eé]m\\s)?(?:ser\\s|serem\\s|vir\\sa\\sser\\s)?(?:inclu|acrescent|adicion|contratad|substitu|trocad|alterad|mudad|remarcad|transferid|cancelad)|" +
    "conforme\\s(?:a\\s)?(?:disponibilidade|libera[cç])|se\\shouver|eventualmente|talvez|" +
    "(?:somente|s[oó]|apenas)\\sse|desde\\sque|na\\ship[oó]tese|condicionad|se\\sfor(?:em)?\\s|se\\snecess[aá]ri|" +
    // A term given as likely or as it may change: "data provável", "a princípio", "o horário pode mudar".
    "prov[aá]ve(?:l|is)|(?:a|em)\\sprinc[ií]pio|tentativ|(?:data|hor[aá]rio|dia)\\s(?:\\S+\\s)?estimad[oa]|pode(?:m|r[aá])?\\s(?:mudar|variar|sofrer|ser\\s(?:alterad|remarcad|modificad))|" +
    "podendo\\s(?:mudar|variar|sofrer|ser\\s(?:alterad|remarcad|modificad)))",
  "i",
);
// A date or time still to be confirmed; the place clause's own reader says so of the place.
const A_CONFIRMAR = new RegExp(`${INI}(?:a\\s(?:confirmar|definir|combinar)${FIM}|confirma[cç][aã]o\\spendente|pendente)`, "i");

const INCERTO_G = new RegExp(INCERTO.source, "gi");
// What may change a delivery: added, swapped, taken out, or itself an alternative.
const MUDA_A_ENTREGA =
  /^pode\S*\s(?:(?:ainda|tamb[eé]m|vir\sa)\s)?(?:ser\s|serem\s)?(?:inclu|acrescent|acrescid|adicion|substitu|trocad|alterad|retirad|cancelad|exclu|suprimid|reduzid|convertid|entregue|contratad|adquirid|solicitad|variar|mudar|n[aã]o\s)/i;
// Deliveries joined by "ou": "um Filme de até 15 min ou dois Filmes de até 8 min", "ou um Clipe".
const OU_ENTREGA = new RegExp(
  `${INI}ou\\s(?:(?:[oa]s?|uma?|dois|duas|tr[eê]s|quatro|cinco|seis|\\d{1,2})\\s(?:\\([a-zà-ú]{2,8}\\)\\s)?)?` +
    "(?:filmes?|teasers?|clipes?|v[ií]deos?|reels?|making|same|resumos?|document[aá]rios?|highlights?|depoimentos?|insta|trailers?|cerim[oô]nia)",
  "i",
);

// The first word of `t` that makes a term unsure, as a match; null when none. Of the videos and the
// additions, words inside parentheses after other words speak of something else ("Filme (trilha
// sonora a critério dos noivos)").
function incerteza(t, campo) {
  let incerto = null;
  if (campo === "objeto" || campo === "adicionais") {
    for (const m of t.matchAll(INCERTO_G)) {
      if (dentroDeParenteses(t, m.index)) continue;
      // "poderão escolher a trilha": a choice the couple has, no delivery that may change.
      if (/^pode/i.test(m[0]) && !MUDA_A_ENTREGA.test(t.slice(m.index, m.index + 60))) continue;
      incerto = m;
      break;
    }
  } else incerto = INCERTO.exec(t);
  const achados = [OU.exec(t), incerto, campo === "data" ? A_CONFIRMAR.exec(t) : null, campo === "objeto" ? OU_ENTREGA.exec(t) : null].filter(Boolean);
  return achados.length ? achados.reduce((a, b) => (b.index < a.index ? b : a)) : null;
}
const TOTAL_INCERTO =
  /(?<![\wÀ-ú])(?:estimad[oa]|aproximad[oa]|provis[oó]ri[oa]|a\sconfirmar|pode(?:m|r[aá])?\s(?:mudar|variar|ser\s(?:alterad|reajustad))|podendo\s(?:mudar|variar|ser\s(?:alterad|reajustad)))/i;

// Whether `t` holds words that make a term unsure.
export const emDuvida = (t) => !!incerteza(t, "data");

// A piece that offers what the contract does not sell, or leaves out: "o Making of poderá ser
// contratado à parte", "ficando a Cerimônia na íntegra como opcional não contratado". No term of the
// reading: neither its figures nor its words.
const OFERTA =
  /poder[aá]o?\s+ser\s+(?:contratad|adquirid|solicitad)|opciona(?:l|is)\s+n[aã]o|n[aã]o\s+(?:\S+\s+)?contratad|(?<![\wÀ-ú])[àa]\s+parte(?![\wÀ-ú])/i;
// An offer with a time to decide it ("poderá ser contratado até 30 dias antes da data") leaves the term
// open.
const ATE_DECIDIR = /(?<![\wÀ-ú])at[eé]\s+(?:[^,;.]{0,30}?\santes(?![\wÀ-ú])|(?:o\s+dia\s+)?\d{1,2}(?:[/.]\d|\s+de\s))/i;
function semOfertas(t) {
  if (!OFERTA.test(t)) return t;
  return t.replace(/[^;,.]+(?:[;,]|\.(?=\s|$)|$)/g, (p) => (OFERTA.test(p) && !ATE_DECIDIR.test(p) ? " ".repeat(p.length) : p));
}
function semIncertos(t) {
  if (!INCERTO.test(t)) return t;
  return t.replace(/[^;,.]+(?:[;,]|\.(?=\s|$)|$)/g, (p) => (INCERTO.test(p) ? " ".repeat(p.length) : p));
}
// Words before a date that make it another moment's than the event's: a date changed ("a data original
// era…"), another event ("Welcome Party na sexta-feira (20/08)").
export const OUTRA_DATA =
  /(?:data\s+)?(?:original|antiga|anterior|inicial)(?:mente)?|remarcad|adiad|antes\s+prevista?|welcome|boas[\s-]*vindas|ensaio|jantar|festa|recep[cç][aã]o|pr[eé][\s-]*(?:wedding|casamento)|day\s*after|brunch|despedida|ch[aá]\s+de/i;
const DO_CASAMENTO_AQUI = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio/i;
// The civil wedding, which is another moment than the ceremony when the clause names a ceremony too;
// never one with it ("casamento civil e religioso", "religioso com efeito civil").
const SO_CIVIL = "(?<!religios[oa]\\s(?:e|com\\sefeitos?)\\s)civil(?!\\s+e\\s+religios)";
export const CIVIL = new RegExp(`(?<![\\wÀ-ú])(?:${SO_CIVIL}|cart[oó]rio|registro\\s+civil|juiz[a]?\\s+de\\s+paz|of[ií]cio\\s+de\\s+registro)(?![\\wÀ-ú])`, "i");
const CIVIL_G = new RegExp(
  `(?:(?:casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio)\\s+)?(?<![\\wÀ-ú])(?:${SO_CIVIL}|cart[oó]rio|registro\\s+civil|juiz[a]?\\s+de\\s+paz)(?![\\wÀ-ú])`,
  "gi",
);
// Whether the clause names a ceremony besides the civil wedding ("casamento civil em…; cerimônia
// religiosa em…").
export function cerimoniaAlemDoCivil(t) {
  if (!CIVIL.test(t)) return false;
  const sem = t.replace(CIVIL_G, " ");
  return DO_CASAMENTO_AQUI.test(sem) || /religios|igreja|par[oó]quia|capela|b[eê]n[cç][aã]o/i.test(sem);
}
// "festa de casamento", "jantar de casamento": the moment, which the wedding's name only qualifies.
export const semDeCasamento = (t) => t.replace(/(?<=[\wÀ-ú])\s+d[eo]\s+casamento/gi, "");
// Whether the date at `ini` of `t` is another moment's: the words since the previous date (`desde`), at
// most 60 characters back to a semicolon or a sentence's end, name one, and not the wedding after it;
// or name the civil wedding of a clause that names another ceremony.
export function deOutroMomento(t, ini, desde = 0) {
  let antes = t.slice(Math.max(desde, ini - 60), ini);
  antes = semDeCasamento(antes.slice(Math.max(antes.lastIndexOf(";"), antes.lastIndexOf(". ")) + 1));
  const m = OUTRA_DATA.exec(antes);
  if (m && !DO_CASAMENTO_AQUI.test(antes.slice(m.index + m[0].length))) return true;
  return CIVIL.test(antes) && cerimoniaAlemDoCivil(t);
}

const NADA = /^(?:\d\.\d\s?[-–—]?\s?)?[^:]{0,40}:\s?\(?(?:n[aã]o|nenhum|sem)\s/i;

// The piece of the clause around [ini, fim] to quote: from the previous comma, semicolon or point to
// the next, at most 90 characters.
function citacao(t, ini, fim) {
  const antes = t.slice(Math.max(0, ini - 60), ini);
  const corte = Math.max(antes.lastIndexOf(","), antes.lastIndexOf(";"), antes.lastIndexOf(". "), antes.lastIndexOf("("));
  const depois = t.slice(fim, fim + 60);
  const f = depois.search(/[,;)]|\.\s|\.$/);
  let s = (antes.slice(corte + 1) + t.slice(ini, fim) + (f >= 0 ? depois.slice(0, f) : depois)).trim();
  s = s.replace(/^\d\.\d{1,2}\.?\s?[-–—]?\s?[^:]{0,40}:\s?/, "").replace(/^(?:e|ou|sendo:?|mais)\s/i, "");
  return s.length > 90 ? s.slice(0, 89) + "…" : s;
}

// Quoting the figures themselves: the first unmatched figure of a piece to the last of the same piece.
function citarFiguras(t, fs) {
  const trechos = [];
  for (const f of fs) {
    const u = trechos.at(-1);
    if (u && !/[,;]|\.\s|\s(?:e|mais)\s/.test(t.slice(u.fim, f.ini))) u.fim = f.fim;
    else trechos.push({ ini: f.ini, fim: f.fim });
  }
  return trechos.map((x) => {
    const s = t.slice(x.ini, x.fim).trim();
    return s.length > 90 ? s.slice(0, 89) + "…" : s;
  });
}

const CONFIRA = {
  objeto: "Confira os vídeos.",
  data: "Confira a data do evento.",
  hora: "Confira o horário do evento.",
  local: "Confira o local.",
  adicionais: "Confira os adicionais.",
  total: "Confira o total.",
  pagamento: "Confira os pagamentos.",
  prazo: "Confira o prazo.",
};
export const VARIAS_DATAS = "O contrato cita mais de uma data; confira a data do evento.";
export const SEM_LEITURA = (citado, campo) => `O contrato traz «${citado}», que não entrou na leitura. ${CONFIRA[campo]}`;
export const INCERTEZA = (citado, campo) => `O contrato diz «${citado}», que deixa o termo em dúvida. ${CONFIRA[campo]}`;

// What the reading does not hold of one clause: [{citado, campo}] (the event's time apart from its
// date), and the avisos of a percentage and an amount given for one payment that do not agree.
function foraDaLeitura(campo, clausula, L, desacordos = []) {
  const t = clausula || "";
  if (!t) return [];
  // Of the videos and the additions, what is offered apart is no term, and the figures of a piece left in
  // doubt go to the user with the words that leave it so.
  let fs = figurasDosTermos(campo === "objeto" || campo === "adicionais" ? semIncertos(semOfertas(t)) : t, { horas: campo === "data" });
  fs = fs.filter((f, k) => f.tipo !== "data" || !deOutroMomento(t, f.ini, fs.slice(0, k).filter((g) => g.tipo === "data").at(-1)?.fim ?? 0));
  // The event clause: dates of other moments are not the reading's when one named the wedding's.
  if (campo === "data" && daDataDoCasamento(t, fs, L)) fs = fs.filter((f) => f.tipo !== "data");
  if (campo === "total") fs = somaDoTotal(fs, L);
  const fora = new Set(fs.filter((f) => !casa(f, L, campo)));
  // "30% (R$ 2.800,00)": one payment given twice, which must agree.
  if (L.total !== null) {
    for (let k = 0; k + 1 < fs.length; k++) {
      const [p, v] = [fs[k], fs[k + 1]];
      if (p.tipo !== "pct" || v.tipo !== "valor" || !PAR.test(t.slice(p.fim, v.ini))) continue;
      if (concordam(p.pct, p.casas, v.valor, L.total)) continue;
      desacordos.push(
        `O contrato escreve ${t.slice(p.ini, p.fim).trim()} (${reais(v.valor)}), mas ${PORCENTO.format(p.pct)}% do total ` +
          `(${reais(L.total)}) é ${reais(centavos((L.total * p.pct) / 100))}. Confira os valores.`,
      );
      fora.delete(p);
      fora.delete(v);
    }
  }
  const fsFora = fs.filter((f) => fora.has(f));
  const horas = fsFora.filter((f) => f.tipo === "hora");
  const campoDe = campo === "total" ? "pagamento" : campo;
  return [
    ...citarFiguras(t, fsFora.filter((f) => f.tipo !== "hora")).map((citado) => ({ citado, campo: campoDe })),
    ...citarFiguras(t, horas).map((citado) => ({ citado, campo: "hora" })),
  ];
}
// What joins a percentage to the amount it gives: "30% (R$ …)", "30%, ou seja, R$ …", "30% = R$ …".
const PAR = /^\s?(?:\(|,?\s?(?:ou\sseja|no\svalor\sde|correspondente\sa|equivalente\sa|=)\s?,?)\s?$/i;
const PORCENTO = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 2 });

// Whether the deadline's sentence holds a count the deadline read does not account for (a part
// counted from another delivery, a unit the reader does not count): the deadline was not read.
export function prazoIncompleto(frase, leitura) {
  // A sentence that also tells the payments ("…, sendo R$ 2.610,00 na assinatura e R$ 6.090,00 até 15
  // dias antes do casamento, e os vídeos serão entregues em até 90 dias…"): only its pieces about the
  // delivery.
  const daEntrega = String(frase).split(/,\s|;\s/).filter((p) => !PAGAMENTO_NA_FRASE.test(p)).join(", ");
  // A time added to the deadline ("15 dias, mais uma quinzena para ajustes") is a part of it.
  if (SOMA_AO_PRAZO.test(daEntrega)) return true;
  return foraDaLeitura("prazo", daEntrega, termosDaLeitura(leitura)).length > 0;
}
const SOMA_AO_PRAZO =
  /(?<![\wÀ-ú])(?:dias?|semanas?|quinzenas?|m[eê]s|meses)(?:\s(?:corridos|[uú]teis))?,?\s(?:mais|\+|acrescid[oa]s?\sde|somad[oa]s?\sa|al[eé]m\sde)\s(?:uma?|\d)/i;
const PAGAMENTO_NA_FRASE = /R\$|%|(?<![\wÀ-ú])(?:antes|parcelas?|pag[oa]s?|pagamento|pagar[aã]o|saldo|entrada|sinal|restante|assinatura)(?![\wÀ-ú])/i;

// The clauses the reading drew on ({objeto, data, local, adicionais, total, pagamento, prazo}, one
// line each) and the reading (ResultadoLeitura) → avisos for what the reading does not hold.
export function conferirLeitura(clausulas, leitura) {
  const L = termosDaLeitura(leitura);
  const avisos = [];
  const vistos = new Set();
  const avisar = (a) => {
    if (!vistos.has(a)) avisos.push(a);
    vistos.add(a);
  };
  const jaAvisado = (campo) => (leitura.avisos || []).some((a) => a.toLowerCase().endsWith(CONFIRA[campo].toLowerCase()));
  const desacordos = [];
  for (const campo of ["data", "objeto", "adicionais", "total", "pagamento", "prazo"]) {
    for (const f of foraDaLeitura(campo, clausulas[campo], L, desacordos)) {
      // Times the event clause holds beside the one read are already told by the time's own aviso.
      if (f.campo === "hora" && jaAvisado("hora")) continue;
      avisar(SEM_LEITURA(f.citado, f.campo));
    }
  }
  for (const a of desacordos) avisar(a);
  // Two dates or a range for the event, none named as the wedding's: the date read is one of them.
  // An event of several days that is no wedding (a congress) is read whole as its period.
  const variosDias = leitura.periodo && !/casamento|noiv|wedding|matrim/i.test(`${clausulas.objeto || ""} ${clausulas.data || ""}`);
  const datasDoEvento = figurasDosTermos(clausulas.data || "", {})
    .filter((f) => f.tipo === "data" && f.dia)
    .filter((f, k, todas) => !deOutroMomento(clausulas.data, f.ini, k ? todas[k - 1].fim : 0));
  if (!variosDias && new Set(datasDoEvento.map((f) => f.dia)).size > 1 && !daDataDoCasamento(clausulas.data, datasDoEvento, L) &&
    !(leitura.avisos || []).includes(VARIAS_DATAS)) avisar(VARIAS_DATAS);
  // The total given as an estimate, or as one that may change.
  const totalIncerto = TOTAL_INCERTO.exec(clausulas.total || "");
  if (totalIncerto && !jaAvisado("total")) avisar(INCERTEZA(citacao(clausulas.total, totalIncerto.index, totalIncerto.index + totalIncerto[0].length), "total"));
  for (const campo of ["data", "local", "objeto", "adicionais"]) {
    const t = clausulas[campo] || "";
    // A field a reader already sent to the user needs no second aviso; a clause that says there is
    // nothing ("Adicionais: não contratados") is no unsure term.
    if (jaAvisado(campo)) continue;
    // What follows "nenhum" in another sentence may still leave a term open ("nenhum por enquanto;
    // drone poderá ser incluído até 30 dias antes").
    const ini = NADA.test(t) ? t.search(/;|\.\s/) + 1 : 0;
    if (ini < 0 || (NADA.test(t) && ini === 0)) continue;
    const m = incerteza(campo === "local" ? t.slice(ini) : semOfertas(t.slice(ini)), campo);
    if (m) avisar(INCERTEZA(citacao(t, ini + m.index, ini + m.index + m[0].length), campo));
  }
  return avisos;
}

// In the event clause, when the reading's date is the one the clause names as the wedding's, the
// other dates are of other moments (the welcome party, the rehearsal) and need no aviso. The words
// just before a date name it ("casamento no sábado, dia 21") before those just after it do.
const DO_CASAMENTO = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio/i;
function daDataDoCasamento(t, fs, L) {
  if (!L.data) return false;
  const datas = fs.filter((f) => f.tipo === "data");
  const janela = (f, k, antes) =>
    antes
      ? t.slice(Math.max(k ? datas[k - 1].fim : 0, f.ini - 45), f.ini)
      : t.slice(f.fim, Math.min(k + 1 < datas.length ? datas[k + 1].ini : t.length, f.fim + 30)).split(/[;)]/)[0];
  const [a, m, d] = partesData(L.data);
  for (const antes of [true, false]) {
    const nomeadas = datas.filter((f, k) => DO_CASAMENTO.test(janela(f, k, antes)));
    if (nomeadas.length) return nomeadas.every((f) => f.dia === d && (!f.mes || f.mes === m) && (!f.ano || f.ano === a));
  }
  return false;
}

// The total clause may give the total as the sum of its parts ("R$ 8.000,00 do pacote e R$ 1.600,00
// de adicionais, totalizando R$ 9.600,00"): the parts then are the total's.
function somaDoTotal(fs, L) {
  const vs = fs.filter((f) => f.tipo === "valor");
  if (vs.length < 2 || L.total === null) return fs;
  const partes = vs.filter((f) => !perto(f.valor, L.total));
  const soma = centavos(partes.reduce((s, f) => s + f.valor, 0));
  return perto(soma, L.total) ? fs.filter((f) => !partes.includes(f)) : fs;
}

// A weekday written beside a date, before it ("sábado, 14 de março de 2027", "no sábado, dia
// 14/03/2027") or after it ("14/03/2027 (sábado)", "14 de março de 2027, um sábado"): the date and
// the day it names must agree.
const DIAS_DA_SEMANA = ["domingo", "segunda", "terça", "quarta", "quinta", "sexta", "sábado"];
const SEMANA = "(domingo|segunda|ter[cç]a|quarta|quinta|sexta|s[aá]bado|(?:dom|seg|ter|qua|qui|sex|s[aá]b)(?=\\.))(?:-feira|\\sfeira|\\.)?";
// `sep`: the number of the group that holds the separator of the date in figures.
const DATA_SEMANA = (sep) =>
  `(?:(\\d{1,2})\\s?(?:[º°]\\s?)?de\\s${MES_NOME}\\sde\\s(\\d{4})|(?<![\\d.,/-])(\\d{1,2})([/.-])(\\d{1,2})\\${sep}(\\d{4})(?!\\d))`;
const COM_DIA_DA_SEMANA = new RegExp(
  `(?<![\\wÀ-ú])(?<!\\sa\\s)${SEMANA}(?![\\wÀ-ú])\\s?[,(–—-]?\\s?(?:(?:o\\s)?dia\\s)?${DATA_SEMANA(6)}` +
    `|${DATA_SEMANA(13)}\\s?[,(–—-]?\\s?(?:(?:que\\s(?:[eé]|ser[aá]|cai)\\s)?(?:num|numa|um|uma|no|na)\\s)?${SEMANA}(?![\\wÀ-ú])(?!\\s?(?:a|à|ao|at[eé])\\s)`,
  "gi",
);
const indiceSemana = (t) => {
  const s = t.toLowerCase().replace("ç", "c").replace("á", "a").slice(0, 3);
  return ["dom", "seg", "ter", "qua", "qui", "sex", "sab"].indexOf(s);
};

// The text (one line) → the avisos for weekdays that are not their dates' days.
export function diasDaSemanaErrados(t, data) {
  const avisos = [];
  if (!/domingo|segunda|ter[cç]a|quarta|quinta|sexta|s[aá]bado|(?:dom|seg|ter|qua|qui|sex|s[aá]b)\./i.test(t)) return avisos;
  for (const m of t.matchAll(COM_DIA_DA_SEMANA)) {
    const g = m.slice(1);
    const [semana, dia, mes, ano] = g[0] !== undefined
      ? [g[0], ...(g[1] !== undefined ? [g[1], mesDe(g[2]), g[3]] : [g[4], g[6], g[7]])]
      : [g[15], ...(g[8] !== undefined ? [g[8], mesDe(g[9]), g[10]] : [g[11], g[13], g[14]])];
    const [d, me, a] = [Number(dia), Number(mes), Number(ano)];
    if (!(d >= 1 && d <= 31 && me >= 1 && me <= 12)) continue;
    const real = new Date(Date.UTC(a, me - 1, d)).getUTCDay();
    if (new Date(Date.UTC(a, me - 1, d)).getUTCDate() !== d || real === indiceSemana(semana)) continue;
    const iso = `${a}-${String(me).padStart(2, "0")}-${String(d).padStart(2, "0")}`;
    let citado = m[0].trim();
    if (citado.includes("(") && !citado.includes(")")) citado += ")";
    avisos.push(
      `O contrato diz «${citado.length > 60 ? citado.slice(0, 59) + "…" : citado}», mas ${String(d).padStart(2, "0")}/${String(me).padStart(2, "0")}/${a} ` +
        `cai ${real === 0 || real === 6 ? "num" : "numa"} ${DIAS_DA_SEMANA[real]}${real >= 1 && real <= 5 ? "-feira" : ""}. ` +
        (iso === data ? CONFIRA.data : "Confira a data."),
    );
    if (avisos.length >= 3) break;
  }
  return avisos;
}

// A fee or cost added to a payment ("o saldo…, somado à taxa de deslocamento", "R$ 1,80 por km rodado,
// a ser paga junto com o saldo", "acrescido da taxa de R$ 350,00"): the payment as read lacks it,
// unless its amount is in the reading. A fee charged apart, already in the total, or for free is none.
// The words of a payment in lower case or as a sentence starts them: a heading in capitals ("DO
// PREÇO E DA FORMA DE PAGAMENTO") names no payment.
const TAXAS =
  "taxas?|deslocamentos?|hospedage(?:m|ns)|alimenta[cç][aã]o|di[aá]rias?|frete|despesas?|custos?|quilometragem|km\\s+rodado|passage(?:m|ns)|ped[aá]gios?|" +
  "estacionamento|viage(?:m|ns)|combust[ií]vel|transportes?|translados?|traslados?|locomo[cç][aã]o|estadias?";
const TAXA = new RegExp(`(?<![\\wÀ-ú])(?:${TAXAS})(?![\\wÀ-ú])`, "i");
// Words that add it to a payment: "somado ao saldo", "acrescido de", "acrescentando-se", "adicionando-se",
// "com o acréscimo da taxa", "+ taxa", "mais despesas de deslocamento", "junto com o saldo", "pagas com o
// saldo", "cobrada na última parcela", "entra no saldo".
const DO_PAGAMENTO_G = "(?:saldo|parcela|[uú]ltima|primeira|entrada|sinal|pagamento|restante|boleto)";
// Of those, the words that name the payment it is paid with ("pago junto com a última parcela").
const COM_UM_PAGAMENTO =
  `(?<![\\wÀ-ú])(?:junto|juntamente)\\s+(?:com|a[os]?|à)\\s+(?:[oa]s?\\s+)?${DO_PAGAMENTO_G}|` +
  `(?:inclu[ií]d|cobrad|pag|quitad|lan[cç]ad|faturad)[oa]s?\\s+(?:com|n[oa]s?|junto\\s+(?:com|a[os]?))\\s+(?:[oa]s?\\s+)?${DO_PAGAMENTO_G}|` +
  `(?<![\\wÀ-ú])entra(?:m|r[aá]|r[aã]o)?\\s+n[oa]s?\\s+${DO_PAGAMENTO_G}`;
const SOMADA = new RegExp(
  "somad[oa]s?|somando|acrescid[oa]s?|acrescent|adicionad[oa]s?\\s+a|adicionand|acr[eé]scimo\\s+d|(?<=\\s)\\+\\s|" +
    `(?<![\\wÀ-ú])mais\\s+(?:[oa]s?\\s+)?(?:valor|${TAXAS})|${COM_UM_PAGAMENTO}`,
  "i",
);
const PAGA_COM_UM_PAGAMENTO = new RegExp(COM_UM_PAGAMENTO, "i");
const DO_PAGAMENTO = /[Ss]aldo|[Pp]arcela|[Ee]ntrada|[Ss]inal|[Pp]agamento|[Rr]estante|[Bb]oleto/;
// A fee charged apart ("cobrado à parte") is outside the plan unless it is paid with one of its payments.
const A_PARTE = /[àa]\s+parte(?![\wÀ-ú])/i;
const FORA_DO_PLANO_DA_TAXA =
  /j[aá]\s+(?:est[aá]\s+|est[aã]o\s+)?(?:inclu[ií]d|inclus|embutid|contad|considerad|somad|acrescid|adicionad|computad)|sem\s+(?:custo|cobran|[oô]nus)|gratuit|cortesia|n[aã]o\s+(?:ser[aá]|ser[aã]o|h[aá])\s+(?:cobrad|cobran)|por\s+conta\s+d[oa]\s+contratad|hora\s+extra|horas\s+extras|excedente/i;
const VALOR_DA_TAXA = /R\$\s?(\d{1,3}(?:\.\d{3})*(?:,\d{1,2})?|\d+(?:,\d{1,2})?)(?!\d)/g;

// A sentence to quote, without its clause number: at most 90 characters, from a little before `em`.
function citarFrase(frase, em) {
  const sem = frase.replace(/^\d+(?:\.\d+)*\.?\s?[-–—]?\s?/, "").trim();
  const k = Math.max(0, em - (frase.length - sem.length));
  if (sem.length <= 90) return sem;
  let ini = Math.max(0, Math.min(k - 30, sem.length - 89));
  if (ini) ini = sem.indexOf(" ", ini) + 1 || ini;
  const fim = ini + 89 < sem.length ? sem.lastIndexOf(" ", ini + 89) : sem.length;
  return (ini ? "…" : "") + sem.slice(ini, fim > ini ? fim : ini + 89).trim() + (fim < sem.length ? "…" : "");
}

export function taxasSomadas(t, leitura) {
  const avisos = [];
  if (!TAXA.test(t) || !SOMADA.test(t)) return avisos;
  const L = termosDaLeitura(leitura);
  for (const frase of t.split(/(?<=[.;])\s(?=\S)/)) {
    if (frase.length > 600 || !TAXA.test(frase) || !SOMADA.test(frase) || !DO_PAGAMENTO.test(frase) || FORA_DO_PLANO_DA_TAXA.test(frase)) continue;
    if (A_PARTE.test(frase) && !PAGA_COM_UM_PAGAMENTO.test(frase)) continue;
    const m = TAXA.exec(frase);
    // The fee's own amounts (not per unit): one the reading holds is in the payments.
    const valores = [...frase.slice(m.index).matchAll(VALOR_DA_TAXA)]
      .filter((v) => !POR_UNIDADE.test(frase.slice(v.index + v[0].length, v.index + v[0].length + 60)))
      .map((v) => Number(v[1].replace(/\./g, "").replace(",", ".")));
    if (valores.length && valores.every((v) => L.valores.some((x) => perto(x, v)))) continue;
    avisos.push(`O contrato soma um custo a um pagamento («${citarFrase(frase, m.index)}»), e ele não entrou nas parcelas. Confira os pagamentos.`);
    if (avisos.length >= 2) break;
  }
  return avisos;
}

// A discount on a condition, in any of its words ("para pagamento à vista até 30/04/2027, desconto de 5%",
// "caso o saldo seja quitado até…, haverá abatimento de 10%", "pagamentos à vista têm redução de R$
// 400,00", "quitando até…, o saldo sai por R$ 5.500,00"): the reading does not apply it, and says so. A
// discount already in the amounts, or one refused, is none.
const UM_DESCONTO = new RegExp(`(?<![\\wÀ-ú])${DESCONTO}(?![\\wÀ-ú])|${OUTRO_PRECO}`, "i");
const SOB_CONDICAO =
  /(?<![\wÀ-ú])(?:para\s+(?:o\s+)?(?:pagamento|quita[cç][aã]o)|[àa]\s+vista|caso|se|desde\s+que|mediante|em\s+caso\s+de|na\s+hip[oó]tese|condicionad[oa]s?|antecipad[oa]s?|antecipa[cç][aã]o|pontualidade|quitad[oa]s?|quitando|pagando|pag(?:o|a|os|as)\s+at[eé]|at[eé]\s+(?:o\s+dia\s+)?\d{1,2}(?:[/.-]\d|\s+de\s))/i;
const SEM_DESCONTO = new RegExp(`(?<![\\wÀ-ú])(?:sem|nenhum|n[aã]o\\s+(?:\\S+\\s+){0,2}(?:${DESCONTO}|conced|aplic|haver))(?![\\wÀ-ú])|multa|rescis|cancel|desist`, "i");

export function descontosSobCondicao(t, leitura) {
  if (!UM_DESCONTO.test(t)) return [];
  // Paid in cash, a discount for paying in cash is the one the amount holds.
  const aVista = (leitura.parcelas || []).length === 1;
  for (const frase of t.split(/(?<=[.;])\s(?=\S)/)) {
    if (frase.length > 600 || !UM_DESCONTO.test(frase) || !SOB_CONDICAO.test(frase) || DESCONTO_APLICADO.test(frase) || SEM_DESCONTO.test(frase)) continue;
    if (aVista && /[àa]\s+vista/i.test(frase)) continue;
    const m = UM_DESCONTO.exec(frase);
    return [`O contrato oferece um desconto sob condição («${citarFrase(frase, m.index)}»), que a leitura não aplica. Confira os pagamentos.`];
  }
  return [];
}

