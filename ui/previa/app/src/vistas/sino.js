// The notice bell at the right of the top bar: repainted on every redraw of the interface, its native
// sources (backup situations, the transfer queue) refreshed 1.5 s after load and then every 5 minutes,
// the update record taken from the update module's page event. Seen notices are kept in this
// computer's local storage.
import { invoke, temApp } from "../../../../compartilhado/src/nucleo/api.js";
import * as S from "../sino/avisos.js";
import { marcacaoSino, marcacaoSinoFechado } from "../sino/marcacao.js";
import { semEstudio } from "../marcacao.js";
import { $, aoRenderizar, db, ir } from "../quadro.js";

const sino = {
  aberto: false,
  vistos: new Set(),
  desenhada: [],  // the list drawn last: a click maps to what the user saw
  fontes: { situacoes: {}, nuvem: undefined, atualizacao: undefined },
};

function guardar(ids) {
  try {
    localStorage.setItem(S.CHAVE_LIDAS, JSON.stringify(ids));
  } catch {
    // Storage is a convenience of this computer; the bell works without it.
  }
}

// Closed, the bell shows only how many notices are unseen: they are counted, not written.
export function pintarSino() {
  const lugar = $("#sino");
  if (!lugar) return;
  if (!sino.aberto) {
    lugar.innerHTML = String(marcacaoSinoFechado(S.contarNaoVistos(db.casais, sino.fontes, sino.vistos, S.CONTADOR_CHEIO)));
    return;
  }
  sino.desenhada = S.avisos(db.casais, sino.fontes);
  lugar.innerHTML = String(marcacaoSino(sino.desenhada, sino.vistos, true, db.jaLida ? "" : semEstudio(db.leitura)));
}

export function abrirSino(abrir) {
  sino.aberto = abrir;
  if (abrir) {
    const lista = S.avisos(db.casais, sino.fontes);
    // Every current notice is seen before the panel is drawn: the counter goes, and only notices
    // that arrive while the panel stays open carry the unread mark.
    guardar(S.marcarVistos(sino.vistos, lista));
  }
  pintarSino();
}

export async function atualizarFontesSino() {
  sino.fontes = await S.lerFontes(invoke, sino.fontes, window.__zeltAtualizacao);
  pintarSino();
}

// Before the page's general click handler: a notice, the bell itself, or anywhere else while open.
function aoClicar(ev) {
  const alvo = ev.target instanceof Element ? ev.target : null;
  if (!alvo) return;
  const item = alvo.closest("[data-sino-item]");
  if (item) {
    ev.stopPropagation();
    ev.preventDefault();
    const a = sino.desenhada[Number(item.dataset.sinoItem)];
    sino.aberto = false;
    pintarSino();
    if (a) ir(a.ir[0], a.ir[1], a.ir[2]);
    return;
  }
  if (alvo.closest("[data-sino]")) {
    ev.stopPropagation();
    abrirSino(!sino.aberto);
    return;
  }
  if (sino.aberto && !alvo.closest("[data-sino-painel]")) abrirSino(false);
}

export function registrarSino() {
  try {
    sino.vistos = S.lerVistos(localStorage.getItem(S.CHAVE_LIDAS));
  } catch {
    sino.vistos = new Set();
  }
  aoRenderizar(pintarSino);
  document.addEventListener("click", aoClicar, true);
  window.addEventListener("zelt-atualizacao", (ev) => {
    sino.fontes = { ...sino.fontes, atualizacao: ev.detail };
    pintarSino();
  });
  if (!temApp) return;
  setTimeout(() => {
    atualizarFontesSino();
    setInterval(atualizarFontesSino, 300000);
  }, 1500);
}
