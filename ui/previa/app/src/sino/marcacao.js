// The bell's markup: the button with its counter and, when open, the panel of notices. No DOM here.
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { contador, naoVistos } from "./avisos.js";

// `semEstudio`: what to say in place of an empty list while the studio has not been read (its notices
// are not known yet, which is not "all in order").
export function marcacaoSino(lista, vistos, aberto, semEstudio = "") {
  return marcacaoCom(naoVistos(lista, vistos), lista, vistos, aberto, semEstudio);
}

// The closed bell from its count of unseen notices alone (see contarNaoVistos).
export function marcacaoSinoFechado(quantos) {
  return marcacaoCom(quantos, [], new Set(), false);
}

function marcacaoCom(quantos, lista, vistos, aberto, semEstudio = "") {
  const n = contador(quantos);
  const titulo = n ? `Notificações (${n} não vistas)` : "Notificações";
  return html`<div class="sino">
    <button class="sino-botao" type="button" data-sino aria-label="${titulo}" title="Notificações" aria-expanded="${aberto ? "true" : "false"}">${icone("sino")}${n ? html`<span class="sino-badge num">${n}</span>` : ""}</button>
    ${aberto ? html`<div class="sino-painel" role="dialog" aria-label="Notificações" data-sino-painel>
      <div class="sino-cab"><strong>Notificações</strong><span class="muted">${lista.length ? String(lista.length) : "nenhuma"}</span></div>
      ${lista.length ? html`<div class="sino-lista">${lista.map((a, i) => html`<button class="sino-item" type="button" data-sino-item="${i}">
        <span class="${"sino-ponto " + a.nivel}"></span>
        <span><span class="sino-item-titulo">${a.titulo}${vistos.has(a.id) ? "" : html`<span class="sino-novo" aria-label="não vista"></span>`}</span>
        <span class="sino-item-texto">${a.texto}</span></span></button>`)}</div>`
        : html`<p class="sino-vazio muted">${semEstudio || "Nada novo por aqui. Tudo em dia."}</p>`}
    </div>` : ""}
  </div>`;
}
