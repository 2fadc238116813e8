// Reading the queue: one item at a time, its hash checked against the studio and the queue before its
// bytes are read, then its text extracted with the PDF library and handed to the contract reader.
// Every failure stays on the item and never stops the pass. No DOM here.
import { anexoContrato } from "../../previa/app/src/projeto/projeto.js";
import { textoErro } from "../../previa/app/src/nucleo/api.js";
import { extrairTexto } from "./extrair-texto.js";

export const PARTES = ["nomes", "data", "local", "entregas", "total", "parcelas"];
export const MINIMO_DE_TEXTO = 200;
export const SEM_TEXTO = "Sem texto (PDF escaneado?) — cadastre à mão no painel.";
export const NAO_E_PDF = "O arquivo não começa como PDF.";
export const JA_IMPORTADO = "este PDF já foi importado";

const SHA = /^[0-9a-f]{64}$/;

// How many of the six parts the reader found.
export function contarPartes(achou) {
  return PARTES.filter((k) => achou && achou[k] === true).length;
}

// The project that holds this PDF as its contract, if any.
export function projetoDoContrato(casais, sha) {
  return casais.find((p) => anexoContrato(p) === sha) || null;
}

// A PDF counts as imported when a project holds it as its contract or refers to its attachment in
// the vault. An attachment no project refers to (left by a creation that failed after storing it)
// does not count: trying again must create the project.
export function jaImportado(dados, sha) {
  return !!projetoDoContrato(dados.casais, sha) || (dados.anexos.has(sha) && dados.referenciados.has(sha));
}

// The duplicate text for an item whose content hashes to `sha`, or "".
export function duplicadoDe(item, sha, dados, fila) {
  const proj = projetoDoContrato(dados.casais, sha);
  if (proj) return `já anexado ao projeto ${proj.nomes || proj.id}`;
  if (dados.anexos.has(sha) && dados.referenciados.has(sha)) return JA_IMPORTADO;
  for (const outro of fila.values()) {
    if (outro !== item && outro.sha === sha && outro.estado !== "duplicado") return `mesmo conteúdo de ${outro.nome} (${outro.pasta})`;
  }
  return "";
}

export function comoBytes(v) {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  throw "Resposta inválida ao ler o arquivo.";
}

export const comecaComoPdf = (b) => b.length >= 4 && b[0] === 0x25 && b[1] === 0x50 && b[2] === 0x44 && b[3] === 0x46;

const semEspacos = (t) => Array.from(t.replace(/\s+/g, "")).length;

// Reads one item. ctx: {chamar, pdfjs() → the PDF library, leitor (lerContrato), dados, fila,
// aoMudar()}. The item ends in lido, conferir, duplicado, invalido or falha.
export async function lerItem(ctx, item) {
  item.estado = "lendo";
  delete item.erro;
  delete item.dup;
  delete item.resultado;
  ctx.aoMudar();
  try {
    const sha = await ctx.chamar("imp_sha", { id: item.id });
    if (typeof sha !== "string" || !SHA.test(sha)) throw "Resposta inválida do SHA-256 do arquivo.";
    item.sha = sha;
    const dup = duplicadoDe(item, sha, ctx.dados, ctx.fila);
    if (dup) {
      item.estado = "duplicado";
      item.dup = dup;
      return;
    }
    const bytes = comoBytes(await ctx.chamar("imp_ler", { id: item.id }));
    if (!comecaComoPdf(bytes)) {
      item.estado = "invalido";
      item.erro = NAO_E_PDF;
      return;
    }
    const texto = await extrairTexto(ctx.pdfjs(), bytes);
    if (semEspacos(texto) < MINIMO_DE_TEXTO) {
      item.estado = "falha";
      item.erro = SEM_TEXTO;
      return;
    }
    const locais = ctx.dados.casais.map((p) => p.local).filter((l) => typeof l === "string" && l);
    const r = ctx.leitor.lerContrato(texto, item.nome, { tipos: ctx.dados.AJ.tipos, locais });
    item.resultado = r;
    item.qtd = contarPartes(r.achou);
    item.estado = r.avisos.length || item.qtd < PARTES.length ? "conferir" : "lido";
  } catch (e) {
    const msg = textoErro(e);
    item.estado = /Invalid PDF|PDF header|InvalidPDF/i.test(msg) ? "invalido" : "falha";
    item.erro = msg.slice(0, 160);
  } finally {
    ctx.aoMudar();
  }
}

// One reading pass over `ids`, strictly one after another; ignored while another pass runs.
// `est` holds {fila, lendo, cancelar}: items removed meanwhile are skipped, and once `cancelar` is
// set the pass stops before the next item. Answers whether the pass ran.
export async function lerEmSequencia(est, ids, lerUm, aoFim) {
  if (est.lendo) return false;
  est.lendo = true;
  est.cancelar = false;
  try {
    for (const id of ids) {
      if (est.cancelar) break;
      const item = est.fila.get(id);
      if (item) await lerUm(item);
    }
  } finally {
    est.lendo = false;
    aoFim();
  }
  return true;
}
