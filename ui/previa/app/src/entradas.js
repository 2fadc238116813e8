// The entry of a project's list that a dialog acts on (an instalment, a delivery), and how the dialog
// finds it again when it writes: by its identity, never by its position alone. A dialog stays open
// while the page reads the studio again (after a refused write, say), and meanwhile another window may
// have removed or added entries before it. `marcar` keeps what the dialog showed: the project, the
// list, the entry's position and a copy of the entry, with the project's version as read then.
// `reencontrar` answers where that entry is in the project as read now, or the refusal the dialog shows
// when it was removed, changed or cannot be told from another entry equal to it. An entry with an id
// of its own is found by it; one without (written before entries had ids, or by the contract import)
// by the copy the dialog kept. No DOM here.
import { clone } from "../../../compartilhado/src/nucleo/texto.js";
import { iguais } from "./mesclar.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);

// Each list: where it is in the project, the words for its entries, and the name the dialog calls
// an entry by.
export const LISTAS = {
  parcelas: { de: (p) => (p && eObjeto(p.pg) ? p.pg.parcelas : null), nome: "parcela", plural: "parcelas", rotulo: (x) => x.desc || "Parcela" },
  entregas: { de: (p) => (p ? p.entregas : null), nome: "entrega", plural: "entregas", rotulo: (x) => x.tipo || "Entrega" },
};

export const TEXTO_PROJETO_REMOVIDO = "Este projeto foi removido em outro lugar enquanto este diálogo estava aberto: nada foi gravado.";

const rotulo = (l, x) => String(l.rotulo(eObjeto(x) ? x : {}));
const textoRemovida = (l, x) =>
  `A ${l.nome} «${rotulo(l, x)}» foi removida em outro lugar enquanto este diálogo estava aberto: nada foi gravado.`;
const textoMudou = (l, x) =>
  `A ${l.nome} «${rotulo(l, x)}» mudou em outro lugar enquanto este diálogo estava aberto: nada foi gravado. ` +
  "Feche o diálogo e abra de novo para ver como ela está agora.";
const textoAmbigua = (l, x) =>
  `A lista de ${l.plural} deste projeto mudou em outro lugar enquanto este diálogo estava aberto, e há mais de uma ${l.nome} ` +
  `«${rotulo(l, x)}» igual à que ele mostra: não dá para saber qual é. Nada foi gravado; feche o diálogo e abra de novo na ${l.nome} certa.`;

const idProprio = (x) => (eObjeto(x) && typeof x.id === "string" && x.id !== "" ? x.id : null);

// What a dialog opening on entry k of list `qual` of project p shows; `versao` is the project's
// version as read. Null when there is no such entry.
export function marcar(p, qual, k, versao) {
  const l = LISTAS[qual];
  const x = l ? lista(l.de(p))[k] : undefined;
  if (!eObjeto(x)) return null;
  return { id: p.id, qual, k, versao, entrada: clone(x) };
}

// Where the marked entry is in project p as read now (`versao` its version): {k}, or {recusa} with
// the text to show. Nothing moved (the same version): the position it had. Otherwise the entry with
// its own id, or the one entry equal to the copy; an entry changed, removed, or equal to another one
// of the list is refused. Without an id, an entry still called by the same name is taken as changed,
// none as removed.
export function reencontrar(p, versao, marca) {
  if (!p) return { recusa: TEXTO_PROJETO_REMOVIDO };
  const l = LISTAS[marca.qual];
  const itens = lista(l.de(p));
  const x = marca.entrada;
  if (versao === marca.versao && iguais(itens[marca.k], x)) return { k: marca.k };
  const id = idProprio(x);
  if (id !== null) {
    const k = itens.findIndex((y) => idProprio(y) === id);
    if (k < 0) return { recusa: textoRemovida(l, x) };
    return iguais(itens[k], x) ? { k } : { recusa: textoMudou(l, x) };
  }
  const iguaisAEla = itens.flatMap((y, k) => (iguais(y, x) ? [k] : []));
  if (iguaisAEla.length === 1) return { k: iguaisAEla[0] };
  if (iguaisAEla.length > 1) return { recusa: textoAmbigua(l, x) };
  const mesmoNome = (y) => eObjeto(y) && rotulo(l, y) === rotulo(l, x);
  return { recusa: itens.some(mesmoNome) ? textoMudou(l, x) : textoRemovida(l, x) };
}
