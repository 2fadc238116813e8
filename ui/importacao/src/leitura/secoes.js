// Contracts written outside the studio's model: clauses under other headings ("CLÁUSULA SEGUNDA – DO
// PREÇO", "II – DO EVENTO", "Art. 2º", "§ 1º", "Data do casamento:", a summary table "Local|…"), headings
// inside a paragraph, or none at all (a first-person letter, running prose: read sentence by
// sentence). Their parts are found by what the heading or the text says and written out as the
// model's numbered clauses, placed before the text, so that every clause reader reads them as it
// reads the model. A text that has the model's own clauses is left as it is.
import { ANTES_DA_CIDADE, MES_RE, RS } from "./comum.js";
import { ROTULO_NO_INICIO } from "./pagamento.js";

// The labels of a summary table's rows.
const ROTULOS =
  "Data(?:\\sdo\\s(?:evento|casamento))?|Evento|Local(?:\\sd[oa]\\s(?:evento|casamento|cerim[oô]nia))?|Entregas?|V[ií]deos|Valor(?:\\stotal)?|" +
  "Objeto|Pagamento|Forma\\sde\\spagamento|Parcela\\s\\d{1,2}|Entrada|Saldo|Prazo(?:\\sde\\sentrega)?|Investimento";

// A section starts a line: "CLÁUSULA PRIMEIRA –", "CLÁUSULA I –", "II –", "3.", "3)", "3º -", "Nº 3 -",
// "c)", a label and a bar or a colon ("Data do evento|", "Local:"), or a numbered heading with its label
// ("2 - Data:", "IV) Local:", "2.1 - Valor:"; a bullet only before a label of a part: "• Data:"). Groups:
// the label after a heading's number, the bullet, a label alone, a summary table's label.
const ROTULO_LIVRE = "([A-ZÀ-Úa-zà-ú][^|:\\n]{0,40}?)\\s*(?:\\||:(?=\\s))";
const INICIO = new RegExp(
  "^[ \\t]*(?:(?:CL[ÁA]USULA\\s+(?:\\d{1,2}\\s?[ªº°]?|[IVX]{1,5}|[A-ZÀ-Úa-zà-ú]+)\\s*(?:[-–—.:]\\s*)?|[IVX]{1,5}\\s*[-–—.)]\\s*|" +
    "(?:N[º°o]\\.?\\s?)?\\d{1,2}\\s?[ºª°]?\\s*(?:[.)]\\s*)?[-–—)]\\s*|\\d{1,2}\\s?[ºª°]?\\.\\s+(?=[A-ZÀ-Ú])|[a-z]\\)\\s*|[a-z]\\s[-–—]\\s|" +
    // Articles and their paragraphs: "Art. 1º –", "Artigo 2.", "§ 1º", "Parágrafo único."
    "Art(?:igo)?\\.?\\s*\\d{1,2}\\s?[º°o]?\\.?\\s*(?:[-–—.:]\\s*)?|§\\s*\\d{1,2}\\s?[º°o]?\\.?\\s*(?:[-–—.:]\\s*)?|" +
    "Par[aá]grafo\\s+(?:[uú]nico|primeiro|segundo|terceiro|quarto|\\d{1,2}\\s?[º°o]?)\\s*(?:[-–—.:]\\s*)?)" +
    `(?:${ROTULO_LIVRE})?|` +
    `(?:\\d{1,2}\\.\\d{1,2}\\.?\\s*(?:[-–—]\\s*)?|([•*–—-])[ \\t]*)${ROTULO_LIVRE}|` +
    `(?:\\d{1,2}[ \\t]+)?${ROTULO_LIVRE}|` +
    // A row of a summary table as the PDF gives it: (its number,) the label, a space, the value.
    `(?:\\d{1,2}[ \\t]+)?(${ROTULOS})(?=\\s))`,
  "gm",
);

// What a section is about, by its heading or its first words.
const E_DATA = /\bdata\b|\bevento\b|dia\s+do|casamento/i;
const E_LOCAL = /\blocal\b|\blocais\b|^onde$/i;
const E_OBJETO = /objeto|v[ií]deos|\bentregas\b|inclu[ií]d|servi[cç]os\s+contratados|produtos|pacote/i;
const E_VALOR = /valor|pre[cç]o|investimento|honor[aá]rios/i;
const E_PAGAMENTO = /pagamento|parcela|condi[cç][oõ]es|forma\s+de/i;
const E_PRAZO = /prazo|\bentrega\b/i;
const DATA = new RegExp(`\\d{1,2}\\s*(?:[º°]\\s*)?de\\s+${MES_RE}\\s+de\\s+\\d{4}|\\d{1,2}\\/\\d{1,2}\\/\\d{4}`, "i");
const VALOR = new RegExp(RS);
// The words that introduce the videos in a sentence: "entregando", "serão entregues:", "com entrega de",
// "vou entregar", "entregará".
const VIDEOS =
  /(?:entregando|ser[aã]o\s+entregues\s*:?|(?:com|e)\s+(?:a\s+)?entrega\s+de|incluindo|inclui|(?:vou|iremos|vamos|ir[aá])\s+entregar|entregar(?:ei|emos|[aá]|[aã]o)(?:\s+(?:a|aos?)\s+[\wÀ-ú]+)?|receber[aã]o)\s+(?=(?:[oa]s?\s|uma?\s|\d|[A-ZÀ-Ú]))/i;
// A delivery with its length: what a list of videos holds ("um Filme de até 15 minutos").
const ENTREGA_COM_DURACAO = /(?:filme|teaser|clipe|v[ií]deo|same\s?(?:hour|day)|resumo|making|document[aá]rio|highlights?|reels?|insta)[^.;]{0,40}?(?:at[eé]|de)\s\d{1,3}\s?(?:min|seg|s\b)/i;
// A sentence about paying: the words of a payment beside an amount.
const DE_PAGAMENTO = /assinatura|entrada|sinal|parcela|saldo|restante|antes\s+d[oa]|pag[oa]s?\b|pagar|pagamento|pix|boleto|[àa]\s+vista/i;
const NAO_PAGAMENTO = /multa|juros|atraso|rescis|cancel|desist|hora\s+extra|por\s+hora|reembols/i;
// The first amount priced per unit ("R$ 1,80 por km"): no total.
const PRECO_UNITARIO = new RegExp(`^[^$]*?${RS}\\s?(?:\\/|por\\s|cada\\s)`, "i");
// A place in a sentence: "na Paróquia São Judas Tadeu, Curitiba/PR", "no Iate Clube de Brasília,
// Brasília/DF", "na Igreja do Carmo, em Ouro Preto/MG".
const PALAVRA = "(?:[A-ZÀ-Ú][\\wÀ-ú'’-]*|d[aeo]s?|e|\\d{1,2}[º°ª])";
const LUGAR = new RegExp(
  `(?:^|[\\s,])(?:n[oa]s?|em)\\s(${PALAVRA}(?:\\s${PALAVRA}){0,8})(,\\s(?:${ANTES_DA_CIDADE})?[A-ZÀ-Ú][\\wÀ-ú'’ -]{1,40}?\\s?\\/\\s?[A-Z]{2}(?![A-Za-z]))?`,
);

// A heading inside a paragraph, after the end of a sentence: "… o seguinte. I – DO OBJETO. …",
// "… deste contrato. CLÁUSULA SEGUNDA – …", "… Art. 2º …". Written on a line of its own before the
// sections are looked for.
// The place's own label after a sentence ("Data: 20/11/2027, às 17h. Local: Capela X, em Franca/SP.") starts
// its section too.
const TITULO_NA_LINHA =
  /(?<=[.:;]\s)(?=[IVX]{1,5}\s?[-–—.)]\s?D[OA]S?\s[A-ZÀ-Ú]|CL[ÁA]USULA\s+[\wÀ-ú]+\s?[-–—.:]|Art(?:igo)?\.?\s?\d{1,2}\s?[º°o]|§\s?\d)|(?<=[.;]\s)(?=Local(?:\sd[oa]\s(?:evento|casamento|cerim[oô]nia))?\s?:\s)/g;

// The sentences of a text without headings, each a section of its own: at a sentence's end (a point
// before a capital; never after an abbreviation) and at a line break after a point, a colon or a
// semicolon. A line the page wrapped goes on in the next.
const ABREVIACAO = /(?:^|\s)(?:art|arts|n|nº|no|dr|dra|sr|sra|av|r|ltda|s\.a|cia|prof|profa|sto|sta|aprox)\.$/i;
function frases(t) {
  const fs = [];
  for (const l of t.split(/(?<=[.:;!?])[ \t]*\n/)) {
    let ini = 0;
    for (const m of l.matchAll(/\.\s+(?=[A-ZÀ-Ú"“])/g)) {
      if (ABREVIACAO.test(l.slice(Math.max(ini, m.index - 6), m.index + 1))) continue;
      fs.push(l.slice(ini, m.index + 1));
      ini = m.index + m[0].length;
    }
    fs.push(l.slice(ini));
  }
  return fs.map((corpo) => ({ rotulo: "", corpo: linha(corpo) })).filter((x) => x.corpo.length > 3);
}

// A signing line: a town (and its state), a comma and a date in words; a weekday is no town ("Sábado, 20
// de novembro de 2027, às 16h").
const ASSINATURA = new RegExp(
  `\\n(?!(?:segunda|ter[cç]a|quarta|quinta|sexta|s[aá]bado|domingo)[\\s,-])[A-ZÀ-Ú][\\wÀ-ú ]{1,40}(?:\\/[A-Z]{2})?,\\s\\d{1,2}\\s(?:[º°]\\s)?de\\s${MES_RE}`,
  "gi",
);
// The first signing line of a section's text: its town written with a capital (a sentence the page
// wrapped, "nos dias 10 de maio, 10 de junho…", is none).
function linhaDeAssinatura(corpo) {
  for (const m of corpo.matchAll(ASSINATURA)) if (/^\n[A-ZÀ-Ú]/.test(m[0])) return m;
  return null;
}

// The model's own clauses: when the text has them it is read as written.
const DO_MODELO = /(?:^|\n)\s*1\.[23]\s*(?:\.\s*)?(?:[-–—]\s*)?(?:Data|Local)/i;

// The last word of a line that leaves its sentence open: the next line goes on with it, and a colon
// in it ("…com\nentrega de: Filme…") is no label's.
const FRASE_ABERTA = /(?:^|\s)(?:e|ou|com|de|d[oa]s?|[oa]s?|uma?|ao|à|n[oa]s?|em|para|pel[oa]s?|por|que|sem|mais|sendo)$|,$/i;

// A heading in capitals before a point or a colon: "DO PREÇO.", "DA DATA E DO LOCAL:"; alone on its
// line: "OBJETO", "DATA E LOCAL".
const TITULO_CAPS = /^((?:D[OA]S?|E)\s[^.:\n]{1,50}?|[A-ZÀ-Ú]{3,}(?:[ \t](?:D[OA]S?|E|[A-ZÀ-Ú]{2,}))*)(?:\s*[.:–—-]\s*|[ \t]*\n\s*)/;
// After a heading's number, its words in any case: alone on their line before a line that starts a
// sentence ("2. Data e local\nO casamento…"), or a part's name before a dash ("2 – Data – sábado, …").
const TITULO_SO = /^([A-ZÀ-Ú][a-zà-ú]+(?:[ \t][A-Za-zÀ-ú]+){0,4})[ \t]*\n\s*(?=[A-ZÀ-Ú0-9])/;
const TITULO_TRACO = /^([A-ZÀ-Úa-zà-ú][a-zà-ú]*(?:[ \t][A-Za-zÀ-ú]+){0,3})[ \t]+[-–—][ \t]+/;
const DE_UMA_PARTE = new RegExp([E_DATA, E_LOCAL, E_OBJETO, E_VALOR, E_PAGAMENTO, E_PRAZO].map((r) => r.source).join("|"), "i");
function tituloDaLinha(corpo) {
  const so = TITULO_SO.exec(corpo);
  if (so && !FRASE_ABERTA.test(so[1])) return so;
  const traco = TITULO_TRACO.exec(corpo);
  return traco && DE_UMA_PARTE.test(traco[1]) ? traco : null;
}

function secoes(t) {
  // A label starts with a capital, or after a line that ends its sentence; after a bullet, only a part's
  // label ("• Local:"), never an item of a list ("- Filme: até 10 min").
  const livre = (rotulo, m) => /^[A-ZÀ-Ú]/.test(rotulo) ? !FRASE_ABERTA.test(t.slice(Math.max(0, m.index - 30), m.index).trimEnd())
    : /(?:^|[.:;!?]\s*)$/.test(t.slice(Math.max(0, m.index - 3), m.index));
  const inicios = [...t.matchAll(INICIO)].filter((m) => m[2] !== undefined ? DE_UMA_PARTE.test(m[3]) && livre(m[3], m)
    : m[3] !== undefined ? livre(m[3], m) : m[4] === undefined || livre(m[4], m));
  return inicios.map((m, k) => {
    const fim = k + 1 < inicios.length ? inicios[k + 1].index : t.length;
    // The signing line after the last section is none of its text.
    let corpo = t.slice(m.index + m[0].length, fim);
    const assinatura = linhaDeAssinatura(corpo);
    corpo = (assinatura ? corpo.slice(0, assinatura.index) : corpo).trim();
    const rotulo = m[1] || m[3] || m[4] || m[5];
    const h = TITULO_CAPS.exec(corpo) || (rotulo ? null : tituloDaLinha(corpo));
    return { rotulo: rotulo || (h ? h[1] : ""), corpo: h && !rotulo ? corpo.slice(h[0].length) : corpo };
  });
}

// One line, without the numbers of the sub-clauses it holds ("2.1 O casamento…"), which are the
// model's own headings and would be read as them.
const linha = (t) => t.replace(/(?:^|\s)\d{1,2}\.\d{1,2}\.?\s?(?:[-–—]\s)?(?=[A-ZÀ-Ú])/g, " ").replace(/\s+/g, " ").trim();

// A place in a sentence, without a connector left at its end ("Cartório do").
function umLugarNaFrase(t) {
  const m = LUGAR.exec(t);
  return m ? comEndereco(t, m) : "";
}

// A place's name and what the sentence gives of it after a comma: its street, number, quarter and
// town ("no Buffet Casa Grande, Rua das Flores, 300, Ribeirão Preto/SP"), up to the town and state
// or to words that say something else ("com", "às", a word in lower case).
// A part brought by the words of a town ("em Brotas", "na cidade de Franca/SP") is the town, with its state
// or without.
const PARTE_DO_ENDERECO = new RegExp(
  `^,\\s(${ANTES_DA_CIDADE}(?=[A-ZÀ-Ú]))?([A-ZÀ-Ú0-9][^,;]{0,60}?)(?=,\\s|;|\\.\\s|\\.$|\\s(?:com|e|às|a\\spartir|onde|para)\\s|$)`,
);
const ANTES_DA_CIDADE_RE = new RegExp(`^,\\s(?:${ANTES_DA_CIDADE})?`);
function comEndereco(t, m) {
  const nome = m[1].replace(/(?:\s(?:d[aeo]s?|e))+$/, "");
  if (m[2]) return nome + m[2].replace(ANTES_DA_CIDADE_RE, ", ");
  let resto = t.slice(m.index + m[0].length);
  const partes = [];
  for (let k = 0; k < 4; k++) {
    const p = PARTE_DO_ENDERECO.exec(resto);
    if (!p || /^\d{1,2}h/.test(p[2])) break;
    partes.push(p[2].trim());
    resto = resto.slice(p[0].length);
    if (p[1] || /\/\s?[A-Z]{2}$/.test(p[2].trim())) return [nome, ...partes].join(", ");
  }
  // Without the town and state, only a street's parts are the place's (a name and a number).
  return partes.length && partes.every((x) => /^(?:Rua|R\.|Av\.|Avenida|Rodovia|Estrada|Alameda|Travessa|Pra[cç]a|\d)/.test(x)) ? [nome, ...partes].join(", ") : nome;
}

const CERIMONIA = /cerim[oô]nia|casamento|celebra[cç][aã]o|religios|igreja|par[oó]quia|capela|matrim[oô]nio/i;
const CIVIL = /civil|cart[oó]rio|registro|juiz[a]?\s+de\s+paz/i;
const FESTA = /festa|recep[cç][aã]o|jantar|coquetel|baile|almo[cç]o|welcome|boas[\s-]*vindas/i;
const MOMENTO = new RegExp(`(?:casamento|cerim[oô]nia|celebra[cç][aã]o)(?:\\s+(?:civil|religios[oa]))?|${CIVIL.source}|${CERIMONIA.source}|${FESTA.source}`, "i");

// The place of the event in the event's sentence. Of a sentence that names several moments in pieces of
// their own ("casamento civil em …, no Cartório…; cerimônia religiosa em …, na Igreja…"), the
// ceremony's piece gives it, the civil wedding's only when no other ceremony is named; none when that
// cannot be told.
function lugarDoEvento(t) {
  const todas = t.split(/;\s|\.\s/);
  const pecas = todas.filter((p) => LUGAR.test(p));
  // A piece is the moment it names first ("casamento religioso em …, com festa em seguida").
  const momento = (p) => {
    const m = MOMENTO.exec(p);
    return !m ? "" : CIVIL.test(m[0]) ? "civil" : FESTA.test(m[0]) ? "festa" : "cerimonia";
  };
  const cerimonias = pecas.filter((p) => momento(p) === "cerimonia");
  // A ceremony named without a place beside a civil wedding with one: the place is not in this sentence.
  if (!cerimonias.length && todas.some((p) => momento(p) === "cerimonia") && todas.some((p) => momento(p) === "civil")) return "";
  if (pecas.length === 1) return doisLugares(pecas[0]) || umLugarNaFrase(pecas[0]);
  if (!pecas.length) return umLugarNaFrase(t);
  const civis = pecas.filter((p) => momento(p) === "civil");
  const escolhidas = cerimonias.length ? cerimonias : civis;
  return escolhidas.length === 1 ? umLugarNaFrase(escolhidas[0]) : "";
}

// One sentence that gives the ceremony its place and the reception another ("com cerimônia às 17h na
// Igreja São José e recepção no Clube Comercial, ambos em Pelotas/RS"): the place clause with each
// under its label; "" when the sentence does not.
const LUGAR_G = new RegExp(LUGAR.source, "g");
const NA_CIDADE = /(?:ambos|ambas|todos|todas)\s(?:em|n[oa])\s([A-ZÀ-Ú][\wÀ-ú'’ -]{1,40}?\s?\/\s?[A-Z]{2})(?![A-Za-z])/;
function doisLugares(p) {
  const lugares = [...p.matchAll(LUGAR_G)];
  if (lugares.length < 2) return "";
  let antes = 0;
  const porMomento = {};
  for (const m of lugares) {
    const palavras = p.slice(antes, m.index);
    antes = m.index + m[0].length;
    let ultimo = null;
    for (const x of palavras.matchAll(new RegExp(MOMENTO.source, "gi"))) ultimo = x[0];
    if (!ultimo) continue;
    const tipo = CIVIL.test(ultimo) ? "civil" : FESTA.test(ultimo) ? "festa" : "cerimonia";
    if (porMomento[tipo]) return "";
    porMomento[tipo] = comEndereco(p, m);
  }
  const cerimonia = porMomento.cerimonia || porMomento.civil;
  if (!cerimonia || !porMomento.festa) return "";
  const cidade = NA_CIDADE.exec(p);
  const em = (l) => (cidade && !/\/\s?[A-Z]{2}$/.test(l) ? `${l}, ${cidade[1]}` : l);
  return `Local da cerimônia: ${em(cerimonia)}; Local da recepção: ${em(porMomento.festa)}`;
}

// An object's text that names its list after "entregando" in its first sentence: the list alone. Words
// that hand over more in a later sentence ("Inclui ainda …") leave the text whole, the list before them kept.
function listaDoObjeto(t) {
  const m = VIDEOS.exec(t);
  return m && !/\.\s+[A-ZÀ-Ú]/.test(t.slice(0, m.index + 1)) ? t.slice(m.index + m[0].length) : t;
}

// Another price offered as an alternative right after an amount: "ou R$ …", "ou então de R$ …".
const OUTRO_PRECO = /^[^.;\n]{0,40}?(?<![\wÀ-ú])ou(?![\wÀ-ú])[^.;\n$]{0,25}R\$/i;

// The payment a section tells after its first amount, the total ("R$ 9.600,00, da seguinte forma: entrada de
// …"): the words after it, when they name another amount or a way of paying; "" when they do not.
function pagamentoAposOTotal(corpo) {
  const v = VALOR.exec(corpo);
  if (!v) return "";
  const depois = linha(corpo.slice(v.index + v[0].length)).replace(/^\s?\([^()]*\)/, "").replace(/^[\s,:;–—-]+/, "");
  return VALOR.test(depois) || /[àa]\s*vista|assinatura|parcela|saldo|restante|%/i.test(depois) ? depois : "";
}

// The model's clauses written from the sections: each part by its heading, else by what its text says.
// null when fewer than two parts were found.
function montar(s) {
  const usadas = new Set();
  const pega = (re, corpo = /[\s\S]/) => {
    const x = s.find((y) => !usadas.has(y) && re.test(y.rotulo) && corpo.test(y.corpo));
    if (x) usadas.add(x);
    return x;
  };
  const porConteudo = (teste) => s.find((y) => !usadas.has(y) && teste(y.corpo));
  // Places under labels of their own ("Local da cerimônia:", "Cerimônia:" and "Local da festa:",
  // "Recepção:"): the ceremony's and the reception's.
  const UM_LUGAR = /^(?!\s*(?:[àa]s\s)?\d)[\s\S]*[A-ZÀ-Ú]/;
  const local = pega(E_LOCAL) || pega(/^(?:local\s+d[ao]\s+)?(?:cerim[oô]nia|igreja)(?:\s+religios[oa])?$/i, UM_LUGAR) || null;
  const outroLocal = local && /cerim|igreja|religios/i.test(local.rotulo) ? pega(/^(?:local\s+d[ao]s?\s+)?(?:festa|recep[cç][aã]o|jantar)$/i, UM_LUGAR) : null;
  const horario = pega(/^hor[aá]rio|^hora(?:\s|$)/i);
  let valor = pega(E_VALOR);
  let pagamento = pega(E_PAGAMENTO);
  const objeto = pega(E_OBJETO);
  // A heading may name the date and the place ("DA DATA E DO LOCAL"): that section is both.
  const data = s.find((x) => E_DATA.test(x.rotulo) && !E_PRAZO.test(x.rotulo) && (!usadas.has(x) || x === local)) ||
    s.find((x) => DATA.test(x.corpo) && EVENTO.test(x.corpo) && !VALOR.test(x.corpo) && (!usadas.has(x) || x === objeto)) ||
    (local && local !== null && DATA.test(local.corpo) ? local : null);
  if (data) usadas.add(data);
  // Sections without headings: the total is the first that names an amount, the payment the one that
  // says how it is paid (the total's own, when it says so after its amount).
  if (!valor && !(pagamento && VALOR.test(pagamento.corpo))) valor = porConteudo((c) => VALOR.test(c) && !NAO_PAGAMENTO.test(c) && !PRECO_UNITARIO.test(c));
  if (valor) usadas.add(valor);
  // A section that only speaks of paying (a fee per km "pago junto com a última parcela") is no payment plan
  // when the total's own section tells how the total is paid, nor when its first amount prices a unit.
  if (!pagamento && !(valor && pagamentoAposOTotal(valor.corpo))) {
    pagamento = porConteudo((c) => VALOR.test(c) && DE_PAGAMENTO.test(c) && !NAO_PAGAMENTO.test(c) && !PRECO_UNITARIO.test(c));
  }
  const partes = [];
  let objetoTexto = objeto ? objeto.corpo : "";
  if (!objetoTexto) {
    const x = s.find((y) => (y === data || !usadas.has(y)) && VIDEOS.test(y.corpo) && !VALOR.test(y.corpo)) ||
      s.find((y) => !usadas.has(y) && ENTREGA_COM_DURACAO.test(y.corpo) && !VALOR.test(y.corpo) && !DATA.test(y.corpo));
    if (x) objetoTexto = listaDoObjeto(x.corpo);
  }
  if (objetoTexto) partes.push(`1.1 - O objeto, sendo: ${linha(listaDoObjeto(objetoTexto))}`);
  // The event's sentence from the words that name the event, not the parties before them.
  const dataTexto = data ? doEvento(linha(data.corpo)) : "";
  // A time under its own label goes with the date ("Horário: 19h30").
  const hora = horario && !/\d\s?(?:h|:)\s?\d{0,2}/i.test(dataTexto) ? `, às ${linha(horario.corpo).replace(/\.$/, "")}` : "";
  if (data) partes.push(`1.2 - Data: ${dataTexto.replace(/\.$/, "")}${hora}.`);
  let lugar = local ? linha(local.corpo) : "";
  if (lugar && outroLocal) lugar = `Local da cerimônia: ${lugar.replace(/\.$/, "")}; Local da recepção: ${linha(outroLocal.corpo)}`;
  if (!lugar && data) lugar = lugarDoEvento(dataTexto.replace(/,\s(?:entregando|com\s+(?:a\s+)?entrega)[\s\S]*$/, ""));
  if (local && local === data) lugar = lugarDoEvento(linha(local.corpo));
  if (lugar) partes.push(`1.3 - Local: ${lugar.replace(/^(?:em|n[oa]s?)\s/i, "")}`);
  partes.push("1.4 - Adicionais: nenhum.");
  const comValor = valor || pagamento;
  if (comValor) {
    const total = valor || comValor;
    // The total is the section's first amount; what follows it is the payment's.
    const v = VALOR.exec(total.corpo);
    // ...unless another price is offered beside it ("R$ 8.400,00 ou R$ 7.900,00 sem o Teaser"): the
    // section goes whole to the total's reader, which does not choose between them.
    const outroPreco = v && OUTRO_PRECO.test(total.corpo.slice(v.index + v[0].length));
    partes.push("CLÁUSULA 2", `2.1 - O valor total: ${linha(v && !outroPreco ? v[0] : total.corpo)}.`);
    // Instalments written one to a row after the total ("Parcela 1|R$ 3.000,00 – na assinatura"): each
    // row on a line of its own, with its label, for the payment reader to read by its cells.
    const linhasDeParcela = s.filter((x) => ROTULO_NO_INICIO.test(x.rotulo)).map((x) => `${x.rotulo} | ${linha(x.corpo)}`);
    const doPagamento = pagamento || total;
    let pag = linhasDeParcela.length >= 2 ? `\n${linhasDeParcela.join("\n")}` : linha(doPagamento.corpo);
    // The payment told after the total's own amount in the same sentence: what follows it.
    if (linhasDeParcela.length < 2 && doPagamento === total && v && !E_PAGAMENTO.test(total.rotulo || "")) pag = pagamentoAposOTotal(total.corpo) || pag;
    partes.push(`2.2 - O valor: ${pag.replace(/\.$/, "")}.`, "CLÁUSULA 3");
  }
  const prazo = s.find((x) => E_PRAZO.test(x.rotulo) && !E_OBJETO.test(x.rotulo));
  if (prazo) partes.push(`3.1 - Prazo de entrega: ${linha(prazo.corpo).replace(/\.$/, "")}.`);
  // A contract has several parts: one alone is no contract read this way.
  const achadas = [objetoTexto, data, lugar, comValor].filter(Boolean).length;
  return achadas < 2 ? null : { partes, achadas, data: !!data, valor: !!comValor };
}

// The event's sentence from the words that name the event, when parties and other words come before
// them: "…, doravante CONTRATANTES, ajustam a filmagem do casamento…, que se realizará em 21 de agosto
// de 2027…" → "casamento…".
const EVENTO = /casamento|cerim[oô]nia|evento|festa|filmage|cobertura|celebra|bodas|formatura|anivers|ensaio/i;
const NOME_DO_EVENTO = /casamento|cerim[oô]nia|evento|festa|celebra[cç][aã]o|bodas|formatura/gi;
function doEvento(t) {
  const d = DATA.exec(t);
  if (!d || d.index < 160) return t;
  let k = -1;
  for (const m of t.slice(0, d.index).matchAll(NOME_DO_EVENTO)) k = m.index;
  return k >= 0 && d.index - k < 200 ? t.slice(k) : t.slice(Math.max(0, d.index - 120));
}

const MAX_SEM_TITULOS = 60000;

// The text with the model's clauses before it, when it has none of its own and its parts were found.
export function estruturar(t) {
  if (DO_MODELO.test(t)) return t;
  const comTitulos = t.replace(TITULO_NA_LINHA, "\n");
  let r = montar(secoes(comTitulos));
  // Without the date or the total by its sections, the text is read sentence by sentence, from the
  // end of the parties' lines. A contract without headings is a page or two: a longer text is not.
  if ((!r || !r.data || !r.valor) && t.length <= MAX_SEM_TITULOS) {
    const partes = /(?:^|\n)[ \t]*CONTRATAD[OA]S?\s*[:–—-][^\n]*\n/.exec(comTitulos.slice(0, 3000));
    const porFrase = montar(frases(partes ? comTitulos.slice(partes.index + partes[0].length) : comTitulos));
    if (porFrase && (!r || porFrase.achadas > r.achadas)) r = porFrase;
  }
  return r ? `${r.partes.join("\n")}\n${t}` : t;
}
