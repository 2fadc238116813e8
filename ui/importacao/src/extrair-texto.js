// The plain text of a PDF as the contract reader wants it: every text item of every page in order,
// a line break after an item that ends a line and after each page. The library is passed in (pdf.js
// inside the reading worker, or the node build in tests), with any further options of its own;
// script evaluation inside it stays off whatever they say. A contract is a few pages: at most the
// first 50 pages and the first 200,000 characters are read, and the reply says what was left out.
export const LIMITE_PAGINAS = 50;
export const LIMITE_CARACTERES = 200000;

// → {texto, paginas: the document's page count, lidas: the pages read, cortado: the text was cut}.
export async function extrairTexto(pdfjsLib, bytes, opcoes = {}) {
  const doc = await pdfjsLib.getDocument({ ...opcoes, data: bytes, isEvalSupported: false }).promise;
  try {
    const paginas = doc.numPages;
    let texto = "";
    let lidas = 0;
    let cortado = false;
    while (lidas < Math.min(paginas, LIMITE_PAGINAS) && !cortado) {
      const pagina = await doc.getPage(++lidas);
      const conteudo = await pagina.getTextContent();
      for (const item of conteudo.items) {
        texto += typeof item.str === "string" ? item.str : "";
        if (item.hasEOL) texto += "\n";
        if (texto.length > LIMITE_CARACTERES) {
          cortado = true;
          break;
        }
      }
      texto += "\n";
    }
    return { texto: cortado ? texto.slice(0, LIMITE_CARACTERES) : texto, paginas, lidas, cortado };
  } finally {
    await doc.destroy();
  }
}
