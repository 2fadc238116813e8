// The deliveries the reader knows by name: the studio's own delivery types and the names studios give
// their videos (Making of, Clipe, Depoimentos…). The video list is cut before these names, and the
// reading is checked against them: every one the list names must be in the reading, or an aviso names
// it. A name that describes another item ("Teaser do filme", "Fotos do making of") or that the text
// leaves out ("sem making of") is not one the list names.
import { umaLinha } from "./comum.js";
import { semAcento } from "../../../compartilhado/src/nucleo/texto.js";

const LETRA = "[\\wÀ-ú]";
export const INI = `(?<!${LETRA})`;
export const FIM = `(?!${LETRA})`;

// [key, pattern, the types that count as it besides those whose name it matches, strong]. A strong
// name starts an item after a joining word even inside a description; a weak one only outside it
// ("um Filme com os melhores momentos e os depoimentos": the reader cannot tell, and says so).
const CONHECIDOS = [
  ["integra", "(?:cerim[oô]nia|capta[cç][aã]o)(?:\\s(?:religiosa|civil|completa))?\\s(?:na|em)\\s[ií]ntegra|[ií]ntegra\\sda\\scerim[oô]nia", [], true],
  ["samehour", "same\\s?(?:hour|day)(?:\\sedit)?|sde", [], true],
  // "Resumo (teaser)" is a Teaser.
  ["resumo", "resumos?", ["Teaser"], true],
  ["teaser", "teasers?|trailers?", [], true],
  ["welcome", "welcome(?:\\sparty)?", [], true],
  ["social", "m[ií]dias?\\ssocia(?:l|is)", [], true],
  // Insta-vídeos inside a social-media pack are the pack's.
  ["insta", "insta(?:gram)?(?:[\\s-]?v[ií]deos?)?|reels?", ["Pack mídia social"], true],
  ["wedding", "pr[eé][\\s-]?wedding|prewedding", [], true],
  ["ensaio", "ensaios?", ["Pré-wedding"], true],
  ["filme", "(?:mini[\\s-]?)?filmes?", [], true],
  ["especial", "entrega\\sespecial", [], true],
  ["makingof", "making[\\s-]?of|bastidores", [], false],
  ["clipe", "(?:v[ií]deo[\\s-]?)?clipes?", [], false],
  ["depoimentos", "depoimentos?", [], false],
  ["highlights", "highlights?", [], false],
  ["documentario", "document[aá]rios?", [], false],
  ["savethedate", "save\\sthe\\sdate", [], false],
  ["lovestory", "love\\sstory", [], false],
  ["trashthedress", "trash\\sthe\\sdress", [], false],
  ["aftermovie", "after\\s?movie", [], false],
  ["retrospectiva", "retrospectivas?", [], false],
  ["transmissao", "transmiss[aã]o\\s(?:ao\\svivo|online)|live\\sstream(?:ing)?", [], false],
];

// The types the classifier gives by its own rules: one of them may stand for two names ("Resumo /
// Same Hour", "Pack mídia social" with its insta-vídeos); a name the item makes up stands for one.
const TIPOS_DO_LEITOR = new Set([
  "Cerimônia na íntegra", "Resumo / Same Hour", "Same Hour", "Welcome Party", "Resumo", "Teaser", "Pack mídia social",
  "Pack Insta-vídeos", "Insta-vídeo", "Pré-wedding", "Vídeo do ensaio", "Filme", "Entrega especial",
]);

const escapar = (ch) => ch.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
const VARIANTES = { a: "[aàáâã]", e: "[eéê]", i: "[ií]", o: "[oóôõ]", u: "[uúü]", c: "[cç]" };

// A pattern for a type the studio wrote in its settings: any accents, any case, spaces or hyphens
// between its words, an optional final "s".
function padraoDoTipo(tipo) {
  const t = semAcento(umaLinha(tipo));
  let p = "";
  for (const ch of t) {
    if (VARIANTES[ch]) p += VARIANTES[ch];
    else if (/[a-z0-9]/.test(ch)) p += ch;
    else if (ch === " " || ch === "-") p += "[\\s-]?";
    else p += `\\s?${escapar(ch)}\\s?`;
  }
  return /[a-z]$/.test(t) ? `${p}s?` : p;
}

const JA_FEITOS = new WeakMap();
const SEM_TIPOS = [];

// The names the reader knows for these settings' types: the built-in ones, and each type of the
// studio's that none of them recognises. Too generic a type ("Vídeo") is no name. Made once for
// each list of types.
export function nomesConhecidos(tipos) {
  const chave = Array.isArray(tipos) ? tipos : SEM_TIPOS;
  if (!JA_FEITOS.has(chave)) JA_FEITOS.set(chave, fazerNomes(chave));
  return JA_FEITOS.get(chave);
}

function fazerNomes(tipos) {
  const lista = CONHECIDOS.map(([chave, fonte, tambem, forte]) => ({ chave, fonte, tambem, forte }));
  const vistos = new Set();
  for (const x of tipos) {
    const tipo = x && typeof x.tipo === "string" ? umaLinha(x.tipo) : "";
    const simples = semAcento(tipo).replace(/[^a-z0-9]+/g, " ").trim();
    if (simples.length < 3 || /^v[ií]deos?$/.test(simples) || vistos.has(simples)) continue;
    vistos.add(simples);
    if (lista.some((n) => new RegExp(`${INI}(?:${n.fonte})${FIM}`, "i").test(tipo))) continue;
    lista.push({ chave: `tipo:${simples}`, fonte: padraoDoTipo(tipo), tambem: [tipo], forte: true });
  }
  for (const n of lista) n.re = new RegExp(`${INI}(?:${n.fonte})${FIM}`, "i");
  const todos = new RegExp(`${INI}(?:${lista.map((n) => `(${n.fonte})`).join("|")})${FIM}`, "gi");
  // The types whose name holds a slash ("Resumo / Same Hour"): one delivery, never two.
  const comBarra = [...TIPOS_DO_LEITOR, ...tipos.map((x) => (x && typeof x.tipo === "string" ? umaLinha(x.tipo) : ""))]
    .filter((t) => t.includes("/"))
    .map(padraoDoTipo);
  return {
    lista,
    compostos: comBarra.length ? new RegExp(`${INI}(?:${[...new Set(comBarra)].join("|")})${FIM}`, "gi") : null,
    forte: lista.filter((n) => n.forte).map((n) => n.fonte).join("|"),
    fraco: lista.filter((n) => !n.forte).map((n) => n.fonte).join("|"),
    // The names `texto` cites, in order: {chave, texto (as written), em}; with `tambemDescritos`,
    // also those that describe another item ("Teaser do Filme").
    citados(texto, tambemDescritos = false) {
      const achados = [];
      for (const m of texto.matchAll(todos)) {
        const k = m.slice(1).findIndex((g) => g !== undefined);
        if (k < 0 || (!tambemDescritos && descreveOutro(texto, m.index))) continue;
        achados.push({ chave: lista[k].chave, texto: umaLinha(m[0]), em: m.index });
      }
      return achados;
    },
    // Whether the video `v` is the delivery the name `chave` names.
    cobre(chave, v) {
      const n = lista.find((x) => x.chave === chave);
      return !!(n && v && (n.tambem.includes(v.tipo) || n.re.test(v.tipo)));
    },
  };
}

// A name that describes another item or is said to be left out: after "de", "do", "da" ("Teaser do
// filme"), "em", "no", "na" ("publicado no Instagram"), a word of style ("estilo documentário",
// "formato clipe"), or after "sem", "exceto", "não inclui".
const DE = /(?<![\wÀ-ú])(?:d[eoa]s?|em|n[oa]s?|estilo|formato|tipo|linguagem|vers[aã]o)\s$/i;
const NEGADO = /(?<![\wÀ-ú])(?:sem|exceto|excluindo|salvo|n[aã]o\s+(?:inclui|incluso|inclusa|contempla|h[aá]|tem|possui))\s+(?:(?:[oa]s?|uma?|nenhuma?|qualquer)\s+)?$/i;
function descreveOutro(texto, em) {
  return DE.test(texto.slice(Math.max(0, em - 14), em)) || NEGADO.test(texto.slice(Math.max(0, em - 40), em));
}

// Whether `v` is a type the classifier gives by its own rules rather than a name it made up.
export const tipoDoLeitor = (v) => !!v && TIPOS_DO_LEITOR.has(v.tipo);

// The names the list cites that no video of the reading is: `citados` {chave, texto, dono (the
// video of the item that cites it, which does not count: it is some other name's)}. One aviso per
// name, in the words of the contract.
export function conferirCitados(tipos, citados, videos, avisos) {
  const conhecidos = nomesConhecidos(tipos);
  const porChave = new Map();
  for (const c of citados) {
    if (!porChave.has(c.chave)) porChave.set(c.chave, { texto: c.texto, donos: new Set() });
    porChave.get(c.chave).donos.add(c.dono ?? null);
  }
  for (const [chave, { texto, donos }] of porChave) {
    const achado = videos.some((v) => conhecidos.cobre(chave, v) && !(donos.size === 1 && donos.has(v)));
    if (achado) continue;
    const nome = texto.charAt(0).toUpperCase() + texto.slice(1);
    avisos.push(`O contrato cita «${nome}», que não entrou na lista de vídeos. Confira os vídeos.`);
  }
}
