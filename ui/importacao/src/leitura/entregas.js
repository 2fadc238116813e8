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
  let nome = item.replace(/^(?:um|uma|e|o|a)\s/i, "");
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

// The object clause (with its line breaks) → the videos, and the extra services named with
// "com adicional de"; `avisos` gets what was left out. The list is split before each item's first
// word, whole: "resumo", "pré-wedding" or "cerimônia" in any writing.
export function lerEntregas(clausula, tipos, avisos = []) {
  clausula = espacosUnicos(clausula);
  const videos = [];
  const extras = [];
  const sendo = /\bsendo\b\s*:?/i.exec(clausula);
  const resto = sendo ? clausula.slice(sendo.index + sendo[0].length) : clausula;
  const itens = resto.includes("•")
    ? resto.split("•").slice(1)
    : resto.split(/,\s*|;\s*|\s+e\s+(?=(?:uma?|pr[eé][\s-]*wedding|resumos?|same|teaser|cerim[oô]nia)\b)/i);
  for (const bruto of itens) {
    let item = umaLinha(bruto).replace(/\s*1\.2\b[\s\S]*$/, "");
    if (item.length <= 2 || /^\d+\.\d/.test(item)) continue;
    const adicional = /^(.*?)\s+com\s+adicional\s+de\s+(.*)$/i.exec(item);
    if (adicional) {
      item = adicional[1];
      extras.push(adicional[2]);
    }
    acrescentar(videos, classificar(item, tipos), item, avisos);
  }
  return { videos, extras };
}

const TIPOS_ADICIONAIS = [
  "Cerimônia na íntegra", "Resumo", "Resumo / Same Hour", "Same Hour", "Teaser", "Pack mídia social",
  "Pack Insta-vídeos", "Insta-vídeo", "Pré-wedding", "Vídeo do ensaio", "Welcome Party",
];

// The additions clause, made one line → videos added to `videos` (only the types an addition can
// be, never twice) and the extra services (drone, the vintage camera), whole, appended to `extras`. A part
// that becomes neither, and is not the special delivery (read apart), is named in `avisos`.
export function lerAdicionais(clausula, tipos, videos, extras, avisos = []) {
  clausula = umaLinha(clausula);
  const m = /(?:inclus[aã]o|adicionais?)(?:(?!inclus[aã]o|adicionais?)[^:])*?(?::|de)\s*([\s\S]*?)(?=\s1\.\d\.?\s*[-–—]|$)/i.exec(clausula);
  if (!m) return;
  const partes = m[1].includes("•")
    ? m[1].split("•")
    : m[1].split(/,\s*|;\s*|\s+e\s+tamb[eé]m\s+|\s+e\s+(?=(?:um|uma|a\s+entrega|drone|c[aâ]mera|capta[cç][aã]o|segund[oa]|making|[aá]lbum)\b)/i);
  for (const bruta of partes) {
    const parte = bruta.replace(/^[\s:;,.–—-]+/, "").trim();
    if (!parte) continue;
    // An extra service is kept as the contract writes it ("drone nas áreas externas"), the
    // remarks' own separator (a point) left out.
    if (/drone|vintage|jvc/i.test(parte)) {
      const x = semFinal(parte.split(/\.\s+(?=[A-ZÀ-Ú])/)[0].replace(/\.(?!\d)/g, ""), /[\s;,]/).trim();
      if (x) extras.push(x);
      continue;
    }
    let r = classificar(parte.replace(/\(([^()]*)\)/, " - $1"), tipos);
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
