// The Drive browser of the Cloud Backup view: the items of a listing, the folder path (`pilha`) and
// how clicks move along it, the trail, the actions on offer, one line per item, and the texts of the
// download, picker and trash answers. No DOM here.
import { bytesTxt } from "../backup/formatos.js";
import { LIBERADOS } from "./cartoes.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === "string" ? v : "");
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The items of a reply that can be shown and sent back: an id and a name, each a text.
export function itensDe(v) {
  return lista(v).filter((it) => eObjeto(it) && typeof it.id === "string" && it.id !== "" && typeof it.nome === "string");
}

// A listing reply: its items and the next page token (null when none).
export function paginaDe(r) {
  return { itens: itensDe(r && r.itens), proxima: r && typeof r.proxima === "string" && r.proxima ? r.proxima : null };
}

export const pastaAberta = (pilha) => (lista(pilha).length ? pilha[pilha.length - 1] : null);
export const caminhoDaPilha = (pilha) => lista(pilha).map((p) => texto(p.nome)).join(" / ");

// Where a click leads: each gives the new {pilha, busca}.
export function abrirRaiz(raiz) {
  return { pilha: [raiz], busca: "" };
}
export function voltarNaTrilha(pilha, i) {
  return { pilha: lista(pilha).slice(0, i + 1), busca: "" };
}
// A folder found by a search opens under its root; otherwise it goes one level down.
export function abrirPasta(pilha, busca, pasta) {
  if (busca) return { pilha: [lista(pilha)[0], pasta].filter(Boolean), busca: "" };
  return { pilha: [...lista(pilha), pasta], busca };
}

// The trail above the items.
export function trilha(pilha, busca) {
  if (busca) return { busca };
  return { partes: lista(pilha).map((p, i, a) => ({ i, nome: texto(p.nome), atual: i === a.length - 1 })) };
}

// The actions over the list: sending and creating need an open folder that accepts items and no
// search; downloading and trashing need a selection.
export function acoesDoNavegador(pilha, busca, sel) {
  const aberta = pastaAberta(pilha);
  const n = Object.keys(eObjeto(sel) ? sel : {}).length;
  return {
    adicionar: !!aberta && !busca && aberta.pode_adicionar !== false,
    selecionados: n,
    baixar: n ? `Baixar ${plural(n, "selecionado", "selecionados")}` : "",
  };
}

// "Usar a pasta aberta" applies to a Drive folder that is open without a search.
export function pastaParaProjeto(pilha, busca) {
  const aberta = pastaAberta(pilha);
  if (!aberta || busca || aberta.id === LIBERADOS) return null;
  return { pasta: aberta.id, caminho: caminhoDaPilha(pilha) };
}

const dataBR10 = (v) => {
  const d = texto(v).slice(0, 10);
  return /^\d{4}-\d{2}-\d{2}$/.test(d) ? `${d.slice(8, 10)}/${d.slice(5, 7)}/${d.slice(0, 4)}` : "";
};

// One item's line.
export function linhaDoItem(it, i, sel) {
  return {
    i,
    nome: it.nome,
    pasta: it.pasta === true,
    nativo: it.nativo === true,
    marcado: eObjeto(sel) && Object.prototype.hasOwnProperty.call(sel, it.id),
    tamanho: typeof it.tamanho === "number" && Number.isFinite(it.tamanho) ? bytesTxt(it.tamanho) : "",
    data: dataBR10(it.modificado),
  };
}

export function textoDoBaixar(r) {
  const n = numero(r && r.itens);
  if (!n) return "";
  const nativos = numero(r && r.nativos);
  return `${plural(n, "arquivo", "arquivos")} na fila de download` + (nativos ? ` · ${plural(nativos, "documento do Google ficou", "documentos do Google ficaram")} de fora` : "");
}

export function textoDoEscolher(itens) {
  const n = lista(itens).length;
  return n ? `${plural(n, "item liberado", "itens liberados")} para o app` : "Nada foi escolhido";
}

// The trash dialog's first line: the count and the first six names.
export function nomesDaLixeira(sel) {
  const itens = Object.values(eObjeto(sel) ? sel : {});
  return { n: itens.length, nomes: itens.slice(0, 6).map((it) => texto(it.nome)), mais: itens.length > 6 };
}
