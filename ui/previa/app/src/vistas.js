// The views that are not built yet: each draws its title and an honest "em construção" state, and
// is replaced by the real view through registrarVista when it lands.
import { html } from "../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../compartilhado/src/nucleo/icones.js";
import { TITULOS } from "../../../compartilhado/src/nucleo/rotas.js";
import { registrarVista } from "./quadro.js";

const ICONE = {
  inicio: "inicio", projetos: "projetos", projeto: "projetos", clientes: "clientes", agenda: "calendario",
  contratos: "contratos", financeiro: "financeiro", entregas: "entregas", backup: "backup", nuvem: "nuvem",
  armazenamento: "armazenamento", notas: "notas", questionarios: "questionarios", configuracoes: "config",
};

export function emConstrucao(titulo, nomeIcone, sub = "") {
  return html`<header class="pagina-cab"><h1>${titulo}</h1>${sub ? html`<p class="sub">${sub}</p>` : ""}</header>
  <div class="vazio">${icone(nomeIcone)}<strong>Em construção</strong><p>Esta tela ainda está sendo construída e chega numa próxima versão.</p></div>`;
}

export function registrarProvisorias() {
  for (const vista of Object.keys(TITULOS)) {
    registrarVista(vista, (p) =>
      vista === "projeto" && p ? emConstrucao(p.nomes || TITULOS.projeto, ICONE.projeto, p.local || "")
        : emConstrucao(TITULOS[vista], ICONE[vista]));
  }
}
