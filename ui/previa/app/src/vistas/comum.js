// Pieces of markup that the studio's views share: page heading, indicator card, state tag, progress
// bar, empty state, and the first page of a long list with its "Mostrar mais".
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { PAGINA } from "../estudio/listas.js";
import { estado, registrarAcao, render } from "../quadro.js";

export function cabecalho(titulo, sub = "", extra = "") {
  return html`<header class="pagina-cab"><h1>${titulo}</h1>${sub ? html`<p class="sub">${sub}</p>` : ""}${extra}</header>`;
}

export function tag(txt, tom = "") {
  return html`<span class="${"estado" + (tom ? " " + tom : "")}">${txt}</span>`;
}

// An indicator; with `ir` ({vista, id, aba}) the whole card opens that view.
export function cartao(titulo, valor, sub = "", { tom = "", ir = null } = {}) {
  const corpo = html`<div class="cartao-titulo">${titulo}</div><div class="${"cartao-valor num" + (tom ? " " + tom : "")}">${valor}</div><div class="cartao-sub">${sub}</div>`;
  if (!ir) return html`<div class="cartao">${corpo}</div>`;
  return html`<a class="cartao clicavel" href="${"#/" + ir.vista}" data-ir="${ir.vista}"${ir.id ? html` data-id="${ir.id}"` : ""}${ir.aba ? html` data-aba="${ir.aba}"` : ""}>${corpo}</a>`;
}

// "—" without a value; otherwise the track filled in its tone (ok at 100 % without one) and "{pct}%".
export function barra(pct, tom = "", titulo = "") {
  if (pct === null || pct === undefined || !Number.isFinite(pct)) return html`<span class="muted">—</span>`;
  const t = tom || (pct >= 100 ? "ok" : "");
  return html`<span class="barra-linha"${titulo ? html` title="${titulo}"` : ""}><span class="barra"><span class="${t}" style="${`width:${Math.max(0, Math.min(100, pct))}%`}"></span></span><span class="num">${pct}%</span></span>`;
}

export function vazio(nomeIcone, titulo, texto = "") {
  return html`<div class="vazio">${icone(nomeIcone)}<strong>${titulo}</strong>${texto ? html`<p>${texto}</p>` : ""}</div>`;
}

// How many rows of list `chave` are drawn now.
export function limite(chave) {
  const n = estado.paginas && estado.paginas[chave];
  return Number.isInteger(n) && n > 0 ? n : PAGINA;
}

export function reiniciarPagina(chave) {
  if (estado.paginas) delete estado.paginas[chave];
}

// The first rows of `itens` drawn by `linha`, then "Mostrar mais" while rows are left.
export function paginado(chave, itens, linha) {
  const n = limite(chave);
  const resto = itens.length - n;
  return html`${itens.slice(0, n).map(linha)}${resto > 0
    ? html`<div class="mais-linhas"><button class="btn sm" type="button" data-acao="mais" data-lista="${chave}">Mostrar mais (${resto})</button></div>` : ""}`;
}

registrarAcao("mais", (el) => {
  estado.paginas = estado.paginas || {};
  estado.paginas[el.dataset.lista] = limite(el.dataset.lista) + PAGINA;
  render();
});

// A link that opens a project on a tab.
export function linkProjeto(p, aba, texto = p.nomes) {
  return html`<a class="link-projeto" href="${`#/projeto/${encodeURIComponent(p.id)}/${aba}`}" data-ir="projeto" data-id="${p.id}" data-aba="${aba}">${texto}</a>`;
}
