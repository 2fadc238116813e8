// The videos a contract sells: the list of the object clause and the additions clause, each item
// classified into one of the studio's delivery types, and the extra services they name on the way.
import { espacosUnicos, numero, semFinal, umaLinha } from "./comum.js";

// The days after the event for a delivery type, as the settings give them; null = default deadline.
function diasDe(tipo, tipos) {
  const t = Array.isArray(tipos) ? tipos.find((x) => x && x.tipo === tipo) : undefined;
  return t && Number.isFinite(t.dias) ? t.dias : null;
}

function duracao(baixo) {
  const m = /at[eé]\s*(\d+)\s*(min|seg|s\b)/i.exec(baixo);
  if (!m) return "";
  return `até ${m[1]} ${m[2].toLowerCase().startsWith("min") ? "min" : "s"}`;
}

// Joining words before an item of a list: "e", "e também", "mais", "além de", "bem como", "+"…
const JUNTA = "(?:e(?:\\s+tamb[eé]m|\\s+ainda)?|mais|al[eé]m\\s+d[eoa]s?|bem\\s+como|assim\\s+como|como\\s+tamb[eé]m|\\+|&)";
// What may stand between the joining word and the item's name: articles and counts ("01 (um)"),
// three at most.
const DETERMINANTE =
  "(?:[oa]s?|uma?|uns|umas|\\d{1,2}|\\([a-zà-ú]{2,8}\\)|dois|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|mais|tamb[eé]m|ainda)\\s+";
// What an item's own name starts after: a joining word and an article ("e também o Making of").
const ANTES_DO_NOME = new RegExp(`^(?:${JUNTA}\\s+)?(?:(?:[oa]s?|uma?|uns|umas)\\s+)?`, "i");

function tipoEDetalhe(item, baixo) {
  const dur = duracao(baixo);
  if (/cerim[oô]nia\s+na\s+[ií]ntegra/.test(baixo)) {
    return ["Cerimônia na íntegra", baixo.includes("sem edi") ? "sem edição" : ""];
  }
  if (/same\s*hour/.test(baixo) && baixo.includes("resum")) return ["Resumo / Same Hour", ""];
  if (/same\s*hour/.test(baixo)) return ["Same Hour", "no dia do evento"];
  if (baixo.includes("welcome")) return ["Welcome Party", ""];
  if (baixo.includes("resumo") && !baixo.includes("teaser")) {
    return ["Resumo", /b[oô]nus/.test(baixo) ? "bônus" : dur];
  }
  if (/teaser|resumo\s*\(teaser\)/.test(baixo)) return ["Teaser", dur];
  if (/m[ií]dia\s+social/.test(baixo)) {
    const q = /((?<!\d)\d+|tr[eê]s|dois|quatro|cinco)\s+v[ií]deos?/.exec(baixo);
    return ["Pack mídia social", (q ? `${numero(q[1])} vídeos de ` : "") + dur];
  }
  if (baixo.includes("insta")) {
    const q = /\b(tr[eê]s|dois|duas|quatro|[2-9])\s+insta/.exec(baixo);
    if (baixo.includes("pack") || q) return ["Pack Insta-vídeos", (q ? `${numero(q[1])} de ` : "") + dur];
    return ["Insta-vídeo", dur];
  }
  if (/pr[eé][\s-]*wedding/.test(baixo)) return ["Pré-wedding", dur];
  if (baixo.includes("ensaio")) return ["Vídeo do ensaio", dur];
  if (baixo.includes("filme")) return ["Filme", dur];
  if (/entrega\s+especial/.test(baixo)) return ["Entrega especial", ""];
  let nome = item.replace(ANTES_DO_NOME, "");
  // The duration and everything after it; the item is one line.
  const duracaoNoNome = /\s+(?:com\s+)?(?:dura[cç][aã]o\s+)?de\s+at[eé]/i.exec(nome);
  if (duracaoNoNome) nome = nome.slice(0, duracaoNoNome.index);
  nome = semFinal(nome, /[;.]/).trim();
  return nome ? [nome[0].toUpperCase() + nome.slice(1), dur] : null;
}

// One item of a video list → {tipo, detalhe, dias}, or null when nothing is left to name it.
export function classificar(item, tipos) {
  const linha = umaLinha(item);
  const r = tipoEDetalhe(linha, linha.toLowerCase());
  return r && { tipo: r[0], detalhe: r[1], dias: diasDe(r[0], tipos) };
}

// More videos than this is no list a contract writes (and no list the review can show).
export const MAX_VIDEOS = 30;

// A text from the contract as an aviso quotes it: its first 60 characters.
export const citado = (t) => (t.length > 60 ? t.slice(0, 59) + "…" : t);

// Adds a video unless one of its type is there or the list is full; what is left out is named in an
// aviso, never dropped without a word.
function acrescentar(videos, v, texto, avisos) {
  if (!v) return;
  if (videos.some((x) => x.tipo === v.tipo)) {
    avisos.push(`O contrato cita ${citado(v.tipo)} mais de uma vez ("${citado(texto)}"); ficou só o primeiro. Confira os vídeos.`);
  } else if (videos.length >= MAX_VIDEOS) {
    avisos.push(`A lista passa de ${MAX_VIDEOS} vídeos; "${citado(texto)}" ficou de fora. Confira os vídeos.`);
  } else videos.push(v);
}

// The first word of a video's name, and the words that name a video only after an article or a count
// ("e os vídeos das redes sociais" or "e o making of", not "áudio e vídeo sincronizados").
const VIDEO =
  "(?:filmes?|mini[\\s-]?filmes?|teasers?|trailers?|resumos?|same\\s?hour|sde\\b|cerim[oô]nias?|[ií]ntegra|insta|pack|reels?|" +
  "pr[eé][\\s-]*wedding|prewedding|ensaios?|welcome|entrega\\s+especial|m[ií]dias?|highlights?|document[aá]rio)";
const VIDEO_COM_ARTIGO = "(?:v[ií]deos?|clipes?|making)";
// The first word of an extra service of the additions clause.
const EXTRA = "(?:drone|c[aâ]mera|capta[cç][aã]o|segund[oa]|making|[aá]lbum|entrega)";
// A line that starts an item of its own: a bullet, a dash, "1." or "a)".
const MARCADOR = "\\n(?=(?:[-–—*◦▪●·]|\\d{1,2}[.)]|[a-z]\\))\\s)";

// Where a list is cut between two items: a joining word before what starts an item ("um"/"uma", or
// a name among `nomes` after its articles). Every item stays one delivery, whatever joins it.
const juncao = (nomes) =>
  `\\s${JUNTA}\\s(?=uma?\\b|(?:${DETERMINANTE}){0,3}${nomes}|(?:${DETERMINANTE}){1,3}${VIDEO_COM_ARTIGO})`;
const JUNCAO_VIDEOS = new RegExp(juncao(VIDEO), "i");
const LISTA_DE_VIDEOS = new RegExp(`,\\s*|;\\s*|\\s?${MARCADOR}|${juncao(VIDEO)}`, "i");
// A joining word and an article before a name written with a capital ("e os Depoimentos", "e ainda as
// Fotos do making of") also start an item: studios capitalise the names of their deliveries, while a
// description goes on in lower case ("o Teaser com os melhores momentos e a entrada dos noivos").
// Case-sensitive on purpose.
const JUNCAO_NOME_PROPRIO =
  /\s(?:e(?:\s+tamb[eé]m|\s+ainda)?|mais|al[eé]m\s+d[eoa]s?|bem\s+como|assim\s+como)\s(?=(?:(?:[oa]s?|uma?|uns|umas)\s+){1,2}[A-ZÀ-ÖØ-Þ])/;
const JUNCAO_ADICIONAIS = new RegExp(`\\s+e\\s+tamb[eé]m\\s+|${juncao(`(?:${VIDEO}|${EXTRA})`)}`, "i");
const LISTA_DE_ADICIONAIS = new RegExp(`,\\s*|;\\s*|\\s?${MARCADOR}|${JUNCAO_ADICIONAIS.source}`, "i");
// The bullet, dash or number an item of a list starts with.
const INICIO_DE_ITEM = /^(?:[-–—*◦▪●·]|\d{1,2}[.)]|[a-z]\))\s+/i;

// The videos an item names, each kind once: a name after "de"/"do"/"da" describes the item ("Teaser
// do filme", "Vídeo do ensaio"), and what is between parentheses comments it. Names that go together
// as one delivery ("Resumo / Same Hour", "Pack mídia social com insta-vídeos") count once.
const GENERO = /\bd[eoa]s?\s$/;
const NOMES_DE_VIDEO = [
  ["integra", /[ií]ntegra\b/g], ["resumo", /same\s?hour|resumo|teaser|trailer/g], ["welcome", /welcome/g],
  ["social", /m[ií]dia\s+social|insta/g], ["wedding", /pr[eé][\s-]*wedding|prewedding|ensaio/g], ["filme", /filme/g],
];
function videosCitados(item) {
  const t = umaLinha(item).toLowerCase().replace(/\([^()]*\)/g, " ");
  return NOMES_DE_VIDEO.filter(([, re]) => [...t.matchAll(re)].some((m) => !GENERO.test(t.slice(Math.max(0, m.index - 12), m.index)))).length;
}

// The video of an item (`classificado`: the item as the classifier is to read it); an item that names
// more than one video carries an aviso that only one of them was kept.
function classificarItem(item, classificado, tipos, avisos) {
  const v = classificar(classificado, tipos);
  if (v && videosCitados(item) > 1) {
    avisos.push(`"${citado(umaLinha(item))}" cita mais de um vídeo; ficou só ${citado(v.tipo)}. Confira os vídeos.`);
  }
  return v;
}

// The object clause (with its line breaks) → the videos, and the extra services named with
// "com adicional de"; `avisos` gets what was left out. The list is cut at commas, semicolons,
// bullets, and joining words before an item ("e a Cerimônia na íntegra", "mais um Teaser").
export function lerEntregas(clausula, tipos, avisos = []) {
  clausula = espacosUnicos(clausula);
  const videos = [];
  const extras = [];
  const sendo = /\bsendo\b\s*:?/i.exec(clausula);
  const resto = sendo ? clausula.slice(sendo.index + sendo[0].length) : clausula;
  const itens = (resto.includes("•")
    ? resto.split("•").slice(1).flatMap((x) => x.split(JUNCAO_VIDEOS))
    : resto.split(LISTA_DE_VIDEOS)
  ).flatMap((x) => x.split(JUNCAO_NOME_PROPRIO));
  for (const bruto of itens) {
    let item = umaLinha(bruto).replace(/\s*1\.2\b[\s\S]*$/, "").replace(INICIO_DE_ITEM, "");
    if (item.length <= 2 || /^\d+\.\d/.test(item)) continue;
    const adicional = /^(.*?)\s+com\s+adicional\s+de\s+(.*)$/i.exec(item);
    if (adicional) {
      item = adicional[1];
      extras.push(adicional[2]);
    }
    acrescentar(videos, classificarItem(item, item, tipos, avisos), item, avisos);
  }
  return { videos, extras };
}

const TIPOS_ADICIONAIS = [
  "Cerimônia na íntegra", "Resumo", "Resumo / Same Hour", "Same Hour", "Teaser", "Pack mídia social",
  "Pack Insta-vídeos", "Insta-vídeo", "Pré-wedding", "Vídeo do ensaio", "Welcome Party",
];

// A clause, or a part of it, that says there is nothing: "nenhum", "sem adicionais", "não há",
// "não contratados", "N/A", a dash.
const NENHUM = /^[\s(]*(?:nenhu(?:m|ma)\b|nada\b|sem\b|n[aã]o\b|inexistentes?\b|n\/a\b|n\.\s?a\.?(?!\S)|[-–—_.*]+$)/i;
const NADA_NA_CLAUSULA = /^1\.4\b\.?\s*(?:[-–—]\s*)?(?=(?:sem|n[aã]o|nenhu(?:m|ma))\b)/i;

// The additions clause (with or without its line breaks) → videos added to `videos` (only the types
// an addition can be, never twice) and the extra services (drone, the vintage camera), whole,
// appended to `extras`. A part that becomes neither, and is neither the special delivery (read
// apart) nor a word that there is none, is named in `avisos`.
export function lerAdicionais(clausula, tipos, videos, extras, avisos = []) {
  clausula = espacosUnicos(clausula).trim();
  if (NADA_NA_CLAUSULA.test(clausula)) return;
  const m = /(?:inclus[aã]o|adicionais?)(?:(?!inclus[aã]o|adicionais?)[^:])*?(?::|de)\s*([\s\S]*?)(?=\s1\.\d\.?\s*[-–—]|$)/i.exec(clausula);
  if (!m) return;
  const partes = m[1].includes("•")
    ? m[1].split("•").flatMap((x) => x.split(JUNCAO_ADICIONAIS))
    : m[1].split(LISTA_DE_ADICIONAIS);
  for (const bruta of partes) {
    const parte = umaLinha(bruta).replace(/^(?:[:;,.–—-]\s*)+/, "").replace(INICIO_DE_ITEM, "").trim();
    if (!parte || NENHUM.test(parte)) continue;
    // An extra service is kept as the contract writes it ("drone nas áreas externas"), the
    // remarks' own separator (a point) left out.
    if (/drone|vintage|jvc/i.test(parte)) {
      const x = semFinal(parte.split(/\.\s+(?=[A-ZÀ-Ú])/)[0].replace(/\.(?!\d)/g, ""), /[\s;,]/).trim();
      if (x) extras.push(x);
      continue;
    }
    let r = classificarItem(parte, parte.replace(/\(([^()]*)\)/, " - $1"), tipos, avisos);
    if (/capta[cç][aã]o\s+na\s+[ií]ntegra/i.test(parte)) {
      r = { tipo: "Cerimônia na íntegra", detalhe: /sem\s+edi/i.test(parte) ? "sem edição" : "", dias: null };
    }
    if (r && /m[ií]dia\s+social/i.test(parte)) {
      const q = /\((\d+)\s+v[ií]deos?\s+de\s+at[eé]\s+(\d+)\s*(seg|min)/i.exec(parte);
      if (q) r.detalhe = `${q[1]} vídeos de até ${q[2]}` + (q[3].toLowerCase() === "min" ? " min" : " s");
    }
    if (r && TIPOS_ADICIONAIS.includes(r.tipo)) acrescentar(videos, r, parte, avisos);
    else if (!/entrega\s+especial|v[ií]deos\s+brutos/i.test(parte)) {
      avisos.push(`A cláusula dos adicionais cita "${citado(parte)}", que não entrou como vídeo nem como adicional. Confira.`);
    }
  }
}
