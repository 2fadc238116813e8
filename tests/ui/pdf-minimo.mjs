import { deflateSync } from "node:zlib";

// A tiny PDF writer for the tests: pages of text lines in Helvetica with the WinAnsi encoding, so
// that accented Portuguese survives the trip through the PDF library's text extraction. A line may
// be a list of pieces, each drawn by its own text operator on the same line. Pages are wide, since
// the library leaves out text that runs past the page's edge.
const WIN_ANSI = { "‘": 0x91, "’": 0x92, "“": 0x93, "”": 0x94, "•": 0x95, "–": 0x96, "—": 0x97, "…": 0x85 };

function bytesDoTexto(s) {
  const out = [];
  for (const ch of s) {
    const c = ch.codePointAt(0);
    let b = WIN_ANSI[ch];
    if (b === undefined && c < 0x100 && (c >= 0x20 && c < 0x7f || c >= 0xa0)) b = c;
    if (b === undefined) throw new Error(`caractere fora do WinAnsi: ${JSON.stringify(ch)}`);
    if (b === 0x28 || b === 0x29 || b === 0x5c) out.push(0x5c);
    out.push(b);
  }
  return Buffer.from(out);
}

// With `sobrepor`, every piece of a line is drawn again at the line's start, over the others: a
// line of any length stays on the page.
function conteudo(linhas, sobrepor) {
  const partes = [Buffer.from("BT /F1 10 Tf 14 TL 40 800 Td\n")];
  const depois = Buffer.from(sobrepor ? ") Tj 0 0 Td\n" : ") Tj\n");
  linhas.forEach((linha, i) => {
    if (i > 0) partes.push(Buffer.from("T*\n"));
    for (const peca of Array.isArray(linha) ? linha : [linha]) {
      partes.push(Buffer.from("("), bytesDoTexto(peca), depois);
    }
  });
  partes.push(Buffer.from("ET\n"));
  return Buffer.concat(partes);
}

// A scanned page: one grey picture over the page (an inline 4 × 4 image scaled up), no text at all.
const DIGITALIZADA = Buffer.concat([
  Buffer.from("q 500 0 0 700 40 60 cm BI /W 4 /H 4 /CS /G /BPC 8 ID "),
  Buffer.from([0x20, 0x80, 0xc0, 0xff, 0x80, 0x20, 0xff, 0xc0, 0xc0, 0xff, 0x20, 0x80, 0xff, 0xc0, 0x80, 0x20]),
  Buffer.from("\nEI Q\n"),
]);

// paginas: a list of pages, each a list of lines (a text, or a list of texts on one line). A page
// given as null is a scanned page: a picture and no text. With {senha: true} the file claims the
// standard security handler with a user password (whose keys match no password at all), which is
// what a reader meets in a PDF protected by a password; with {comprimir: true} the pages' contents
// are compressed (Flate), so that a small file can hold a great deal of text; with {sobrepor: true}
// the pieces of a line are drawn over one another at the line's start.
export function gerarPdf(paginas, { senha = false, comprimir = false, sobrepor = false } = {}) {
  const objetos = [];
  const n = paginas.length;
  const idFonte = 3;
  const idPagina = (i) => 4 + 2 * i;
  objetos[1] = Buffer.from("<< /Type /Catalog /Pages 2 0 R >>");
  objetos[2] = Buffer.from(`<< /Type /Pages /Kids [${paginas.map((_, i) => `${idPagina(i)} 0 R`).join(" ")}] /Count ${n} >>`);
  objetos[idFonte] = Buffer.from("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  paginas.forEach((linhas, i) => {
    const cru = linhas === null ? DIGITALIZADA : conteudo(linhas, sobrepor);
    const fluxo = comprimir ? deflateSync(cru) : cru;
    objetos[idPagina(i)] = Buffer.from(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 842] /Resources << /Font << /F1 ${idFonte} 0 R >> >> /Contents ${idPagina(i) + 1} 0 R >>`,
    );
    objetos[idPagina(i) + 1] = Buffer.concat([
      Buffer.from(`<< /Length ${fluxo.length}${comprimir ? " /Filter /FlateDecode" : ""} >>\nstream\n`),
      fluxo,
      Buffer.from("endstream"),
    ]);
  });

  const idCifra = objetos.length;
  if (senha) {
    objetos[idCifra] = Buffer.from(`<< /Filter /Standard /V 1 /R 2 /O <${"11".repeat(32)}> /U <${"22".repeat(32)}> /P -4 >>`);
  }
  const partes = [Buffer.from("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let tamanho = partes[0].length;
  const posicoes = [];
  for (let id = 1; id < objetos.length; id++) {
    posicoes[id] = tamanho;
    const obj = Buffer.concat([Buffer.from(`${id} 0 obj\n`), objetos[id], Buffer.from("\nendobj\n")]);
    partes.push(obj);
    tamanho += obj.length;
  }
  const linhasXref = ["xref", `0 ${objetos.length}`, "0000000000 65535 f "];
  for (let id = 1; id < objetos.length; id++) linhasXref.push(`${String(posicoes[id]).padStart(10, "0")} 00000 n `);
  const cifra = senha ? ` /Encrypt ${idCifra} 0 R /ID [<${"ab".repeat(16)}> <${"ab".repeat(16)}>]` : "";
  partes.push(
    Buffer.from(
      linhasXref.join("\n") + `\ntrailer\n<< /Size ${objetos.length} /Root 1 0 R${cifra} >>\nstartxref\n${tamanho}\n%%EOF\n`,
    ),
  );
  return new Uint8Array(Buffer.concat(partes));
}

// The node build of the PDF library, loaded once; its start-up notes about the missing canvas
// package (needed only for drawing) are kept out of the test output.
let biblioteca;
export async function pdfjs() {
  if (!biblioteca) {
    const log = console.log;
    console.log = (...a) => (String(a[0]).includes("Cannot polyfill") ? undefined : log(...a));
    try {
      biblioteca = (await import("pdfjs-dist/legacy/build/pdf.js")).default;
    } finally {
      console.log = log;
    }
    biblioteca.GlobalWorkerOptions.workerSrc = "pdfjs-dist/legacy/build/pdf.worker.js";
  }
  return biblioteca;
}
