// The import window's reading worker (importacao/leitura.js): a contract PDF's bytes in, its reading
// out, so that neither pdf.js nor the contract reader ever holds the page's thread. One message at a
// time: {tipo: "ler", id, bytes (an ArrayBuffer, transferred), nome, opcoes} answered by {tipo:
// "lido", id, semTexto | resultado} or {tipo: "erro", id, nome, mensagem} (the error's own name and
// text). Stopping a reading is ending the worker; the page starts another for the next file.
//
// pdf.js runs here in its own in-thread mode: with pdf.worker.min.js loaded beside pdf.min.js it
// needs no worker of its own. Loading pdf.worker.min.js into a worker also makes it listen on this
// worker's messages and post its "ready" to the page; it answers only messages addressed to it, and
// the page takes only messages with this worker's own "tipo".
import { lerPdf } from "./ler-pdf.js";

let biblioteca = null;

function pdfjs() {
  if (!biblioteca) {
    importScripts("../vendor/pdf.min.js", "../vendor/pdf.worker.min.js");
    biblioteca = self.pdfjsLib;
  }
  return biblioteca;
}

const texto = (e) => (e && typeof e.message === "string" ? e.message : String(e));

self.addEventListener("message", async (ev) => {
  const m = ev.data;
  if (!m || m.tipo !== "ler") return;
  let resposta;
  try {
    // Fonts are never drawn here: without a document they could not be.
    const lido = await lerPdf(pdfjs(), new Uint8Array(m.bytes), m.nome, m.opcoes, { verbosity: 0, disableFontFace: true });
    resposta = { tipo: "lido", id: m.id, ...lido };
  } catch (e) {
    resposta = { tipo: "erro", id: m.id, nome: e && typeof e.name === "string" ? e.name : "", mensagem: texto(e) };
  }
  self.postMessage(resposta);
});
