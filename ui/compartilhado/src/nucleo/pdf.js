// Opening a PDF with the page's PDF library (loaded by index.html as window.pdfjsLib). Every document
// is opened with script evaluation off: contract PDFs come from outside.
const WORKER = "../../vendor/pdf.worker.min.js";

export function bibliotecaPdf() {
  const lib = typeof window !== "undefined" ? window.pdfjsLib : undefined;
  if (!lib) throw "Leitor de PDF indisponível.";
  if (lib.GlobalWorkerOptions && !lib.GlobalWorkerOptions.workerSrc) lib.GlobalWorkerOptions.workerSrc = WORKER;
  return lib;
}

// bytes: ArrayBuffer or Uint8Array. Resolves with the pdf.js document.
export function abrirPdf(bytes) {
  const dados = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return bibliotecaPdf().getDocument({ data: dados, isEvalSupported: false }).promise;
}
