// The import queue: the PDFs the native scans handed over (by session id), their states and what the
// page shows of them — the summary line, each row's size, date, result and actions, the main button.
// No DOM here.
import { reais } from "./leitura/comum.js";

const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === "string" ? v : "");

// State → label and badge style.
export const ESTADOS = Object.freeze({
  aguardando: { rotulo: "Aguardando", estilo: "" },
  lendo: { rotulo: "Em leitura", estilo: "lendo" },
  lido: { rotulo: "Lido", estilo: "ok" },
  conferir: { rotulo: "Precisa de conferência", estilo: "aviso" },
  duplicado: { rotulo: "Duplicado", estilo: "erro" },
  invalido: { rotulo: "PDF inválido", estilo: "erro" },
  falha: { rotulo: "Falha na leitura", estilo: "erro" },
  criado: { rotulo: "Projeto criado", estilo: "ok" },
});

// A scan item as the queue keeps it; null for anything without a session id.
export function itemDaVarredura(v) {
  if (!v || typeof v !== "object" || typeof v.id !== "string" || !v.id) return null;
  const tamanho = Number(v.tamanho);
  return {
    id: v.id,
    nome: texto(v.nome),
    pasta: texto(v.pasta),
    caminho: texto(v.caminho),
    tamanho: Number.isFinite(tamanho) && tamanho > 0 ? tamanho : 0,
    modificado: texto(v.modificado),
    estado: "aguardando",
    sel: true,
  };
}

// The scan's avisos as the page shows them: each text once, in the order it first came, the
// first 20 and then how many more.
export function avisosDaVarredura(v) {
  const unicos = [...new Set(lista(v && v.avisos).filter((a) => typeof a === "string" && a))];
  if (unicos.length <= 20) return unicos;
  return [...unicos.slice(0, 20), `… e mais ${unicos.length - 20} aviso(s).`];
}

// Appends the items of a scan result whose id the queue does not hold yet, waiting and selected.
// Answers how many were new, the short message that says so and the scan's avisos.
export function adicionarVarredura(fila, v) {
  let novos = 0;
  for (const bruto of lista(v && v.itens)) {
    const item = itemDaVarredura(bruto);
    if (!item || fila.has(item.id)) continue;
    fila.set(item.id, item);
    novos++;
  }
  let aviso = `${novos} PDF(s) adicionados`;
  const ignorados = Number(v && v.ignorados);
  if (Number.isFinite(ignorados) && ignorados > 0) {
    const tipos = v.ignorados_tipos && typeof v.ignorados_tipos === "object" ? Object.entries(v.ignorados_tipos) : [];
    aviso += ` · ${ignorados} ignorado(s): ` + tipos.map(([ext, n]) => `${n} ${ext}`).join(", ");
  }
  return { novos, aviso, avisos: avisosDaVarredura(v) };
}

export function resumo(fila) {
  if (!fila.size) return "Nenhum arquivo selecionado.";
  const n = {};
  for (const item of fila.values()) n[item.estado] = (n[item.estado] || 0) + 1;
  const c = (e) => n[e] || 0;
  return `${fila.size} PDF(s) · ${c("lido")} lidos · ${c("conferir")} a conferir · ${c("duplicado")} duplicados · ` +
    `${c("invalido") + c("falha")} com problema · ${c("criado")} projetos criados`;
}

// Megabytes with one decimal above 1 MiB, else whole kilobytes (at least 1).
export function tamanhoTxt(bytes) {
  const b = Number(bytes) || 0;
  if (b > 1048576) return (b / 1048576).toFixed(1).replace(".", ",") + " MB";
  return Math.max(1, Math.round(b / 1024)) + " KB";
}

// dd/mm/yyyy of the first ten characters of a date text, or "—".
export function dataTxt(s) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(texto(s));
  return m ? `${m[3]}/${m[2]}/${m[1]}` : "—";
}

// What the result column shows: the error, the reading, the duplicate, or nothing.
export function resultadoDoItem(item) {
  if (item.erro) return { tipo: "erro", texto: item.erro };
  const r = item.resultado;
  if (r) {
    let linha = `${r.data ? dataTxt(r.data) : "—"} · ${typeof r.total === "number" ? reais(r.total) : "valor a conferir"} · ${item.qtd}/6 partes`;
    const avisos = lista(r.avisos).length;
    if (avisos) linha += ` · ${avisos} aviso(s)`;
    return { tipo: "leitura", nomes: r.nomes || "nome a conferir", linha };
  }
  if (item.dup) return { tipo: "dup", texto: item.dup };
  return { tipo: "nada", texto: "—" };
}

export function acoesDoItem(item) {
  return {
    conferir: item.estado === "lido" || item.estado === "conferir",
    reprocessar: item.estado !== "lendo" && item.estado !== "criado",
    remover: item.estado !== "lendo",
  };
}

export function todosSelecionados(fila) {
  for (const i of fila.values()) if (!i.sel) return false;
  return true;
}

// The height of a queue row in pixels, as the page's style fixes it.
export const ALTURA_LINHA = 58;

// The rows a long queue draws: those in view (the list scrolled `topo` pixels down, `altura` pixels
// tall) and `margem` more on each side, with the heights the spacers above and below them take.
export function janelaVisivel(total, topo, altura, margem = 10) {
  const inicio = Math.max(0, Math.min(total, Math.floor(Math.max(0, topo) / ALTURA_LINHA) - margem));
  const fim = Math.max(inicio, Math.min(total, Math.ceil((Math.max(0, topo) + Math.max(0, altura)) / ALTURA_LINHA) + margem));
  return { inicio, fim, antes: inicio * ALTURA_LINHA, depois: (total - fim) * ALTURA_LINHA };
}

// Ids of the selected items still waiting, in queue order.
export function aLer(fila) {
  return [...fila.values()].filter((i) => i.sel && i.estado === "aguardando").map((i) => i.id);
}

export function botaoPrincipal(fila, lendo) {
  const n = aLer(fila).length;
  const texto = lendo ? "Lendo contratos…" : n ? `Ler ${n} contrato${n === 1 ? "" : "s"}` : "Ler contratos";
  return { texto, desabilitado: lendo || n === 0, destaque: !lendo && n > 0 };
}

// Removes the selected items that are not being read; answers their ids.
export function removerSelecionados(fila) {
  const ids = [...fila.values()].filter((i) => i.sel && i.estado !== "lendo").map((i) => i.id);
  for (const id of ids) fila.delete(id);
  return ids;
}
