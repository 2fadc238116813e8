// One contract PDF read from its bytes to a reading: its text extracted (within the limits of
// extrair-texto.js) and handed to the contract reader, the limits that cut it added to the avisos.
// Runs inside the reading worker; no DOM, no command channel.
import { LIMITE_CARACTERES, extrairTexto } from "./extrair-texto.js";
import { lerContrato } from "./leitura/contrato.js";

// Fewer characters than this, white space aside, is a scan without a text layer.
export const MINIMO_DE_TEXTO = 200;

const visiveis = (texto) => Array.from(texto.replace(/\s+/g, "")).length;

// bytes (Uint8Array), the file's name, the reader's options ({tipos, locais}) and the PDF library's
// options → {semTexto: true} or {resultado} (ResultadoLeitura). A failure of the library rejects with
// its own error, which the page turns into a Portuguese text.
export async function lerPdf(pdfjsLib, bytes, nome, opcoes, opcoesPdf) {
  const x = await extrairTexto(pdfjsLib, bytes, opcoesPdf);
  if (visiveis(x.texto) < MINIMO_DE_TEXTO) return { semTexto: true };
  const resultado = lerContrato(x.texto, nome, opcoes);
  if (x.cortado) {
    resultado.avisos.push(`O texto do PDF passa de ${LIMITE_CARACTERES.toLocaleString("pt-BR")} caracteres; li só o começo. Confira.`);
  } else if (x.paginas > x.lidas) {
    resultado.avisos.push(`O PDF tem ${x.paginas} páginas; li só as ${x.lidas} primeiras. Confira.`);
  }
  return { resultado };
}
