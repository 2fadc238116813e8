// Reading the queue: one item at a time, its hash checked against the studio and the queue before its
// bytes are read, then the bytes handed to the reading worker (text extraction and the contract
// reader, off the page's thread). Every failure stays on the item, in Portuguese, and never stops
// the pass; a cancelled reading puts the item back to waiting. No DOM here.
import { anexoContrato, prazoDe } from "../../compartilhado/src/projeto/projeto.js";
import { erroDeLeitura } from "./erros.js";
import { CANCELADA } from "./leitor-remoto.js";

export const PARTES = ["nomes", "data", "local", "entregas", "total", "parcelas"];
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

// A promise that rejects with CANCELADA once `cancelar` is called: what a reading waits on beside
// each step, so that a cancel does not wait for the step to end.
export function criarSinal() {
  let cancelar;
  const promessa = new Promise((_, rejeitar) => {
    cancelar = () => rejeitar(CANCELADA);
  });
  promessa.catch(() => {});
  return { promessa, cancelar };
}

// Reads one item. ctx: {chamar, leitor ({ler(bytes, nome, opcoes)}: the reading worker), dados, fila,
// aoMudar(item), registrar(texto) (the program's log), sinal (criarSinal of the pass, optional)}.
// The item ends in lido, conferir, duplicado, invalido or falha, or back in aguardando when the
// reading was cancelled.
export async function lerItem(ctx, item) {
  const passo = (p) => (ctx.sinal ? Promise.race([p, ctx.sinal.promessa]) : p);
  item.estado = "lendo";
  delete item.erro;
  delete item.dup;
  delete item.resultado;
  ctx.aoMudar(item);
  try {
    const sha = await passo(ctx.chamar("imp_sha", { id: item.id }));
    if (typeof sha !== "string" || !SHA.test(sha)) throw "Resposta inválida do SHA-256 do arquivo.";
    item.sha = sha;
    const dup = duplicadoDe(item, sha, ctx.dados, ctx.fila);
    if (dup) {
      item.estado = "duplicado";
      item.dup = dup;
      return;
    }
    const bytes = comoBytes(await passo(ctx.chamar("imp_ler", { id: item.id })));
    if (!comecaComoPdf(bytes)) {
      item.estado = "invalido";
      item.erro = NAO_E_PDF;
      return;
    }
    const locais = ctx.dados.casais.map((p) => p.local).filter((l) => typeof l === "string" && l);
    const opcoes = { tipos: ctx.dados.AJ.tipos, locais, prazo: prazoDe(ctx.dados.AJ) };
    const lido = await passo(ctx.leitor.ler(bytes, item.nome, opcoes));
    if (lido.semTexto) {
      item.estado = "falha";
      item.erro = SEM_TEXTO;
      return;
    }
    const r = lido.resultado;
    item.resultado = r;
    item.qtd = contarPartes(r.achou);
    item.estado = r.avisos.length || item.qtd < PARTES.length ? "conferir" : "lido";
  } catch (e) {
    if (e === CANCELADA) {
      item.estado = "aguardando";
      delete item.sha;
      return;
    }
    const f = erroDeLeitura(e);
    item.estado = f.estado;
    item.erro = f.texto;
    if (f.texto !== f.original && ctx.registrar) ctx.registrar(`${item.nome}: ${f.original}`);
  } finally {
    ctx.aoMudar(item);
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
