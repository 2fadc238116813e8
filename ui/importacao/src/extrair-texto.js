// The plain text of a PDF as the contract reader wants it: every text item of every page in order,
// a line break after an item that ends a line and after each page. The library is passed in (the
// page's pdfjsLib, or the node build in tests), with any further options of its own; script
// evaluation inside it stays off whatever they say.
export async function extrairTexto(pdfjsLib, bytes, opcoes = {}) {
  const doc = await pdfjsLib.getDocument({ ...opcoes, data: bytes, isEvalSupported: false }).promise;
  try {
    let texto = "";
    for (let n = 1; n <= doc.numPages; n++) {
      const pagina = await doc.getPage(n);
      const conteudo = await pagina.getTextContent();
      for (const item of conteudo.items) {
        texto += typeof item.str === "string" ? item.str : "";
        if (item.hasEOL) texto += "\n";
      }
      texto += "\n";
    }
    return texto;
  } finally {
    await doc.destroy();
  }
}
