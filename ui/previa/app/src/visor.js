// The viewers of stored attachments: PDFs one page at a time in a dialog (zoom and pages), images in
// a dialog of their own. Bytes come from the vault and are read again on every opening.
import { textoErro } from "../../../compartilhado/src/nucleo/api.js";
import { lerAnexo } from "../../../compartilhado/src/nucleo/anexos.js";
import { html } from "../../../compartilhado/src/nucleo/html.js";
import { abrirPdf, bibliotecaPdf } from "../../../compartilhado/src/nucleo/pdf.js";
import { ehPdf } from "../../../compartilhado/src/projeto/financas.js";
import { aoFecharDialogo, modal, registrarAcao, toast } from "./quadro.js";

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
const LARGURA = 800;

let visor = null; // {veu, doc, pagina, zoom, tarefa}

function esquecer() {
  if (!visor) return;
  if (visor.tarefa) visor.tarefa.cancel();
  if (visor.doc) visor.doc.destroy();
  visor = null;
}

registrarAcao("visor-zoom", (el) => zoomar(Number(el.dataset.passo)));
registrarAcao("visor-pagina", (el) => folhear(Number(el.dataset.passo)));

// Closing the viewer's dialog (button, Escape or backdrop) forgets its document.
aoFecharDialogo(() => {
  if (visor && !visor.veu.isConnected) esquecer();
});

function mensagem(v, texto) {
  const m = v.veu.querySelector("[data-visor-msg]");
  m.textContent = texto;
  m.hidden = false;
  v.veu.querySelector(".visor-tela").hidden = true;
}

async function desenhar(v) {
  const pagina = await v.doc.getPage(v.pagina);
  if (visor !== v) return;
  const base = pagina.getViewport({ scale: 1 });
  const dpr = window.devicePixelRatio || 1;
  const css = Math.min(LARGURA, base.width) * v.zoom;
  const vp = pagina.getViewport({ scale: (css / base.width) * dpr });
  const tela = v.veu.querySelector(".visor-tela");
  if (v.tarefa) v.tarefa.cancel();
  tela.width = Math.floor(vp.width);
  tela.height = Math.floor(vp.height);
  tela.style.width = `${Math.floor(vp.width / dpr)}px`;
  tela.hidden = false;
  v.veu.querySelector("[data-visor-msg]").hidden = true;
  v.veu.querySelector("[data-visor-pagina]").textContent = `${v.pagina} de ${v.doc.numPages}`;
  v.veu.querySelector("[data-visor-zoom]").textContent = `${Math.round(v.zoom * 100)}%`;
  v.tarefa = pagina.render({ canvasContext: tela.getContext("2d"), viewport: vp });
  try {
    await v.tarefa.promise;
  } catch (e) {
    // A render replaced by the next one is cancelled on purpose.
    if (!e || e.name !== "RenderingCancelledException") throw e;
  }
}

// Opens the PDF viewer titled `titulo`; `obter` gives the bytes.
export function abrirVisorPdf(titulo, obter) {
  esquecer();
  const veu = modal(titulo, html`<div class="visor">
    <div class="visor-barra">
      <button class="btn sm" type="button" data-acao="visor-zoom" data-passo="-0.25" aria-label="Diminuir">−</button>
      <span class="num" data-visor-zoom>100%</span>
      <button class="btn sm" type="button" data-acao="visor-zoom" data-passo="0.25" aria-label="Aumentar">+</button>
      <span class="visor-sep"></span>
      <button class="btn sm" type="button" data-acao="visor-pagina" data-passo="-1" aria-label="Página anterior">‹</button>
      <span class="num" data-visor-pagina></span>
      <button class="btn sm" type="button" data-acao="visor-pagina" data-passo="1" aria-label="Próxima página">›</button>
    </div>
    <div class="visor-area"><p class="muted" data-visor-msg>Abrindo…</p><canvas class="visor-tela" hidden></canvas></div>
  </div>`, "pdf");
  const v = { veu, doc: null, pagina: 1, zoom: 1, tarefa: null };
  visor = v;
  (async () => {
    try {
      bibliotecaPdf();
    } catch (e) {
      mensagem(v, textoErro(e));
      return;
    }
    let bytes;
    try {
      bytes = await obter();
    } catch (e) {
      if (visor === v) mensagem(v, "Não foi possível abrir: " + textoErro(e));
      return;
    }
    try {
      const doc = await abrirPdf(bytes);
      if (visor !== v) {
        doc.destroy();
        return;
      }
      v.doc = doc;
      await desenhar(v);
    } catch (e) {
      if (visor === v) mensagem(v, "Não foi possível abrir o PDF: " + textoErro(e));
    }
  })();
  return veu;
}

export function zoomar(passo) {
  if (!visor || !visor.doc) return;
  const z = Math.round((visor.zoom + passo) * 100) / 100;
  if (z < ZOOM_MIN || z > ZOOM_MAX) return;
  visor.zoom = z;
  desenhar(visor).catch((e) => mensagem(visor, "Não foi possível abrir o PDF: " + textoErro(e)));
}

export function folhear(passo) {
  if (!visor || !visor.doc) return;
  const n = visor.pagina + passo;
  if (n < 1 || n > visor.doc.numPages) return;
  visor.pagina = n;
  desenhar(visor).catch((e) => mensagem(visor, "Não foi possível abrir o PDF: " + textoErro(e)));
}

export function abrirImagem(titulo, bytes, tipo) {
  const url = URL.createObjectURL(new Blob([bytes], tipo ? { type: tipo } : {}));
  const veu = modal(titulo, html`<div class="visor-imagem"><img alt="${titulo}" src="${url}"></div>`, "pdf");
  const img = veu.querySelector("img");
  const soltar = () => URL.revokeObjectURL(url);
  img.addEventListener("load", soltar, { once: true });
  img.addEventListener("error", soltar, { once: true });
  return veu;
}

// A payment's proof {id, nome, tipo}: PDFs in the PDF viewer, anything else as an image.
export async function abrirComprovante(c) {
  const titulo = "Comprovante · " + (c.nome || "arquivo");
  if (ehPdf(c.tipo, c.nome)) return abrirVisorPdf(titulo, () => lerAnexo(c.id));
  try {
    abrirImagem(titulo, await lerAnexo(c.id), c.tipo);
  } catch (e) {
    toast("Não foi possível abrir: " + textoErro(e));
  }
  return null;
}
