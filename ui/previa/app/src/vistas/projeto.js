// The project page: heading, tabs and the chosen tab's content. Each tab's drawing registers here;
// a tab without one says it is still being built.
import { dataBR } from "../nucleo/datas.js";
import { html } from "../nucleo/html.js";
import { icone } from "../nucleo/icones.js";
import { ABAS } from "../nucleo/rotas.js";
import { estado, registrarVista } from "../quadro.js";

const ABAS_VISTA = {};
export function registrarAba(aba, desenhar) {
  ABAS_VISTA[aba] = desenhar;
}

function paginaProjeto(p) {
  const aba = ABAS.some(([id]) => id === estado.aba) ? estado.aba : "geral";
  const desenhar = ABAS_VISTA[aba];
  const sub = [p.data ? dataBR(p.data) : "", p.local || ""].filter(Boolean).join(" · ");
  return html`<header class="pagina-cab projeto-cab"><h1>${p.nomes || "Projeto"}</h1>${sub ? html`<p class="sub">${sub}</p>` : ""}</header>
  <nav class="abas" aria-label="Abas do projeto">${ABAS.map(([id, rotulo]) => html`<button type="button" class="${id === aba ? "atual" : ""}" data-aba-proj="${id}"${id === aba ? html` aria-current="page"` : ""}>${rotulo}</button>`)}</nav>
  ${desenhar ? desenhar(p) : html`<div class="vazio">${icone("projetos")}<strong>Em construção</strong><p>Esta aba ainda está sendo construída e chega numa próxima versão.</p></div>`}`;
}

export function registrarPaginaProjeto() {
  registrarVista("projeto", (p) => (p ? paginaProjeto(p) : ""));
}
