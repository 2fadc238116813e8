// An addendum after the contract ("TERMO ADITIVO", "ADITIVO AO CONTRATO", "ADITAMENTO"): the contract
// is read from the text before it, and what the addendum changes is read apart: the event's date, the
// total, the videos it adds. What it changes is always told in an aviso, with what could not be read.
import { MES_RE, RS, dataComBarras, dataPorExtenso, umaLinha, valorDinheiro } from "./comum.js";
import { normalizarDatas } from "./datas.js";
import { normalizarValores } from "./valores.js";

// The addendum's heading, at the start of a line.
const TITULO = /(?:^|\n)[ \t]*(?:(?:primeiro|segundo|terceiro|1º|2º|3º)\s+)?(?:termo\s+aditivo|aditivo\s+(?:a[oa]s?\s+|de\s+)?contrat|aditamento|adendo\s+(?:a[oa]s?\s+)?contrat)/i;

const DATA = new RegExp(`\\d{1,2}\\s?(?:[º°]\\s?)?de\\s${MES_RE}\\sde\\s\\d{4}|(?<![\\d.,])\\d{1,2}[/.-]\\d{1,2}[/.-]\\d{4}(?!\\d)`, "i");
// What a sentence of the addendum changes: words that say a change, after the thing's name.
const MUDA = /passa(?:r[aá]|m)?\s+(?:a\s+(?:ser|incluir|contar|contemplar)|de\s|para\s)|altera-se|[eé]\s+alterad|fica(?:m)?\s+(?:alterad|modificad|remarcad|transferid|inclu[ií]d|acrescid|adicionad)|alterad[oa]\s+para|remarcad[oa]\s+para|transferid[oa]\s+para|mud[aoa]\s+para|ser[aá]\s+(?:realizad[oa]\s+)?(?:em|no\s+dia)|inclu[ií](?:d[oa]s?|r|[-\s]se)|acrescent|adiciona|acrescid[oa]s?|nova\s+data|novo\s+(?:valor|local)|entregar[aá]\s+tamb[eé]m|tamb[eé]m\s+(?:ser[aá]|ser[aã]o)\s+entregue/i;
const DA_DATA = /data|dia\s+do\s+(?:evento|casamento)|evento|casamento|cerim[oô]nia|remarca/i;
const DO_TOTAL = /valor\s+total|pre[cç]o\s+total|total\s+d[oa]s?\s+(?:contrato|servi[cç]os?)|valor\s+do\s+contrato/i;
const DO_LOCAL = /(?<![\wÀ-ú])local(?![\wÀ-ú])/i;
const DE_VIDEO = /inclu[ií]|acrescent|adiciona|acrescid|entreg/i;

const TITULO_G = new RegExp(TITULO.source, "gi");

// The text → {principal (the contract before the addendum), aditivo (its text, "" when none)}.
export function separarAditivo(t) {
  for (const m of t.matchAll(TITULO_G)) {
    // An addendum named in the contract's first lines is its title, not one after it.
    if (m.index < 200) continue;
    const ini = m.index + m[0].search(/\S/);
    // A heading in capitals is one; another only after a line that ends its sentence or a short one (a
    // name, a signing line), never after a line the page filled.
    const linhaAntes = t.slice(Math.max(0, m.index - 200), m.index).split("\n").at(-1).trim();
    const maiusculas = !/[a-zà-ú]/.test(m[0]);
    if (!/^[A-ZÀ-Ú1-3]/.test(t[ini]) || !(maiusculas || linhaAntes.length < 50 || /[.:;!?)_]$/.test(linhaAntes))) continue;
    return { principal: t.slice(0, m.index), aditivo: t.slice(m.index) };
  }
  return { principal: t, aditivo: "" };
}

// The addendum's text → {data, total, videos (items to classify), local, muda (the names of what it
// changes, in Portuguese), ilegivel (whether it changes something the reader could not read)}.
export function lerAditivo(aditivo) {
  const t = umaLinha(normalizarDatas(normalizarValores(aditivo).texto));
  const r = { data: "", total: NaN, videos: [], local: false, muda: [], ilegivel: false };
  for (const frase of t.split(/(?<=[.;])\s(?=\S)/)) {
    if (frase.length > 800 || !MUDA.test(frase)) continue;
    const m = MUDA.exec(frase);
    const antes = frase.slice(0, m.index);
    // "passa de R$ 9.300,00 para R$ 9.900,00": what follows "para" is the new term.
    let depois = frase.slice(m.index);
    const para = /(?<![\wÀ-ú])para\s(?=(?:o\s|a\s)?(?:dia\s)?(?:R\$|\d))/i.exec(depois);
    if (para) depois = depois.slice(para.index);
    let lida = false;
    if (DO_TOTAL.test(antes) || DO_TOTAL.test(depois.slice(0, 40))) {
      const v = new RegExp(RS).exec(depois);
      if (v && !r.muda.includes("o valor total")) {
        r.total = valorDinheiro(v[1]);
        r.muda.push("o valor total");
        lida = true;
      }
    }
    if (!lida && DA_DATA.test(antes) && DATA.test(depois)) {
      const iso = dataComBarras(depois) || dataPorExtenso(depois);
      if (iso && !r.data) {
        r.data = iso;
        r.muda.push("a data do evento");
        lida = true;
      }
    }
    if (!lida && DO_LOCAL.test(antes)) {
      r.local = true;
      r.muda.push("o local");
      lida = true;
    }
    if (!lida && DE_VIDEO.test(m[0])) {
      r.videos.push(depois.replace(/^\S+(?:\s+(?:a|o|os|as|à|ao|na|no|nos|nas)\s+(?:lista\s+de\s+(?:v[ií]deos|entregas)|objeto)[^,;.]*)?\s*/i, ""));
      if (!r.muda.includes("os vídeos")) r.muda.push("os vídeos");
      lida = true;
    }
    if (!lida && !/inalterad|permanece|mant[eé]m|ratific/i.test(frase)) r.ilegivel = true;
  }
  return r;
}
