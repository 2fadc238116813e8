// The list entry a button or a dialog acts on, found again when it writes (the rules in entradas.js).
// A dialog stays open while the page reads the studio again, so it keeps the mark of what it showed:
// the entry of a payment or reversal dialog (`marcarDialogo`), or one per row of a dialog that lists
// entries (`marcarLinhas`). A button of the content area acts on the entry at its position in the
// project as read now: the content area is drawn again at every read, so that is the entry it shows.
import { leitura } from "../dados.js";
import { marcar, reencontrar } from "../entradas.js";
import { achar, avisoNoDialogo } from "../quadro.js";

const dialogos = new WeakMap();
const linhas = new WeakMap();

// Entry k of list `qual` of project p as the screen shows it now.
export const marcaDe = (p, qual, k) => marcar(p, qual, k, leitura("casais", p.id).versao);

// The dialog `veu` acts on entry k of list `qual` of p; `extra` goes with it (a payment's id).
export function marcarDialogo(veu, p, qual, k, extra = {}) {
  dialogos.set(veu, { marca: marcaDe(p, qual, k), ...extra });
}

// The rows the dialog `veu` drew, each a mark (marcaDe); its buttons name their row by data-linha.
export function marcarLinhas(veu, marcas) {
  linhas.set(veu, marcas);
}

// Where the mark's entry is now: {p, k}, or null once the dialog said why nothing is written.
function reencontrado(veu, marca) {
  if (!marca) return null;
  const p = achar(marca.id);
  const r = reencontrar(p, p ? leitura("casais", p.id).versao : 0, marca);
  if (r.recusa) {
    avisoNoDialogo(veu, r.recusa);
    return null;
  }
  return { p, k: r.k };
}

// What the dialog `veu` acts on, found again: {p, k, …extra}, or null (said why).
export function alvoDoDialogo(veu) {
  const a = dialogos.get(veu);
  if (!a) return null;
  const { marca, ...extra } = a;
  const r = reencontrado(veu, marca);
  return r && { ...r, ...extra };
}

// What the button `el` acts on: a row of a dialog that marked its rows, found again; else the
// project of data-id and the entry at data-k as shown. {p, k}, or null.
export function alvoDoBotao(el) {
  const veu = el.closest(".veu");
  const marcas = veu ? linhas.get(veu) : null;
  if (marcas && el.dataset.linha !== undefined) return reencontrado(veu, marcas[Number(el.dataset.linha)]);
  const p = achar(el.dataset.id);
  return p ? { p, k: Number(el.dataset.k) } : null;
}
