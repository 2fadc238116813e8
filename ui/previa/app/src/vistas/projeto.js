// The project page: heading with "Editar cadastro", the progress bar, the tabs with their counts and
// the chosen tab's content. Each tab's drawing registers here; a tab id outside the list shows the
// overview.
import { dataBR } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { ABAS } from "../../../../compartilhado/src/nucleo/rotas.js";
import { progressoProjeto, tomProjeto } from "../../../../compartilhado/src/projeto/projeto.js";
import { estado, registrarVista } from "../quadro.js";
import { barra } from "./comum.js";

const ABAS_VISTA = {};
export function registrarAba(aba, desenhar) {
  ABAS_VISTA[aba] = desenhar;
}

const lista = (v) => (Array.isArray(v) ? v : []);

// The count beside a tab's label, when above 0.
function contagem(p, id) {
  if (id === "entregas") return lista(p.entregas).filter((e) => e && !e.feito).length;
  if (id === "historico") return lista(p.historico).length;
  return 0;
}

function paginaProjeto(p) {
  const aba = ABAS.some(([id]) => id === estado.aba) ? estado.aba : "geral";
  const desenhar = ABAS_VISTA[aba];
  const sub = ["Casamento", p.data ? dataBR(p.data) : "", p.local || ""].filter(Boolean).join(" · ");
  const pct = progressoProjeto(p);
  return html`<header class="pagina-cab projeto-cab"><h1>${p.nomes || "Projeto"}</h1>
    <p class="sub">${sub} · <button class="link-sub" type="button" data-acao="cadastro-abrir" data-id="${p.id}">Editar cadastro</button></p>
    <div class="projeto-progresso"><span class="linha-sub">Progresso</span>${barra(pct, tomProjeto(p, pct))}</div>
  </header>
  <nav class="abas" aria-label="Abas do projeto">${ABAS.map(([id, rotulo]) => {
    const n = contagem(p, id);
    return html`<button type="button" class="${id === aba ? "atual" : ""}" data-aba-proj="${id}"${id === aba ? html` aria-current="page"` : ""}>${rotulo}${n > 0 ? html` <span class="aba-contagem num">${n}</span>` : ""}</button>`;
  })}</nav>
  ${desenhar ? desenhar(p) : html`<div class="vazio">${icone("projetos")}<strong>Em construção</strong><p>Esta aba ainda está sendo construída e chega numa próxima versão.</p></div>`}`;
}

export function registrarPaginaProjeto() {
  registrarVista("projeto", (p) => (p ? paginaProjeto(p) : ""));
}
