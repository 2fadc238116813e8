// Markup of the frame's pieces that depends only on data: the top-bar actions of each view and the
// dialog box. No DOM here.
import { horasTxt } from "../../../compartilhado/src/nucleo/datas.js";
import { comoMarcacao, cru, html } from "../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../compartilhado/src/nucleo/icones.js";
import { contadores, hashDe, itemAtual, MENU } from "../../../compartilhado/src/nucleo/rotas.js";
import { segTimer } from "../../../compartilhado/src/projeto/projeto.js";

// The side menu's groups; counters only above zero; the current view's item marked.
export function marcacaoMenu(casais, vista) {
  const conta = contadores(casais);
  const atual = itemAtual(vista);
  return html`${MENU.map((g) => html`<div class="grupo">
    <button class="grupo-titulo" type="button" data-acao="grupo" aria-expanded="true"><span>${g.grupo}</span>${icone("seta", "chevron")}</button>
    <div class="grupo-itens">${g.itens.map((it) => html`<a class="${"menu-item" + (it.vista === atual ? " atual" : "")}" href="${hashDe({ vista: it.vista })}" data-ir="${it.vista}" title="${it.rotulo}"${it.vista === atual ? cru(' aria-current="page"') : ""}>${icone(it.icone)}<span class="rotulo">${it.rotulo}</span>${conta[it.vista] > 0 ? html`<span class="contador num">${conta[it.vista]}</span>` : ""}${it.tag ? html`<span class="tag">${it.tag}</span>` : ""}</a>`)}</div>
  </div>`)}`;
}

export function acoesDe(vista, p) {
  const novoEImportar = html`<button class="btn fantasma sm" type="button" data-acao="novo" title="Criar um projeto a partir de um modelo, sem contrato">Sem contrato</button><button class="btn primario" type="button" data-acao="importar" title="Escolha PDFs ou pastas — ou arraste para esta janela">${icone("upload")}Adicionar contrato</button>`;
  switch (vista) {
    case "inicio":
    case "projetos":
    case "contratos":
      return novoEImportar;
    case "projeto": {
      const m = p && p.meta;
      if (m && m.timer) {
        return html`<button class="btn rodando" type="button" data-acao="timer-pausar" data-id="${p.id}">${icone("pausa")}Pausar · <span class="num" data-tempo="timer">${horasTxt(segTimer(m))}</span></button>`;
      }
      const pendente = m && Array.isArray(m.etapas) ? m.etapas.find((e) => e && !e.feito) : null;
      if (p && p.etapa === "edicao" && pendente) {
        return html`<button class="btn primario" type="button" data-acao="timer-iniciar" data-id="${p.id}" data-etapa="${pendente.nome}">${icone("play")}Trabalhar em ${pendente.nome}</button>`;
      }
      return "";
    }
    case "clientes":
      return html`<button class="btn primario" type="button" disabled title="Por enquanto cada cliente é cadastrado dentro do seu projeto.">Novo cliente</button>`;
    case "financeiro":
      return html`<button class="btn primario" type="button" data-acao="pagar">Registrar pagamento</button>`;
    case "entregas":
      return html`<button class="btn primario" type="button" data-acao="entregar">Registrar entrega</button>`;
    case "notas":
      return html`<button class="btn primario" type="button" data-acao="nota">Nova nota</button>`;
    default:
      return "";
  }
}

export function marcacaoModal(titulo, corpo, classe = "") {
  return html`<div class="${"modal" + (classe ? " " + classe : "")}" role="dialog" aria-modal="true" aria-label="${titulo}">
    <h2 class="modal-titulo">${titulo}</h2>
    <div class="modal-corpo">${comoMarcacao(corpo)}</div>
    <div class="modal-pe"><button class="btn fantasma" type="button" data-acao="fechar">Fechar</button></div>
  </div>`;
}

// What the content area shows while the studio has not been read: a waiting line during the first
// read; after a read that failed, what happened in words a studio understands, the system's own text,
// and the way to try again. Never the views, whose empty lists would say the studio is empty.
export const LEITURA_FALHOU = "Não foi possível ler os dados do estúdio.";
export function marcacaoLeitura(leitura, erro) {
  if (leitura === "falhou") {
    return html`<div class="vazio leitura-estudio" role="alert">${icone("alerta")}<strong>${LEITURA_FALHOU}</strong>
      <p>Nada foi apagado: os projetos e ajustes continuam guardados neste computador. Tente de novo; se continuar, feche e abra o zelt.studio.</p>
      ${erro ? html`<p class="muted">Detalhe: ${erro}</p>` : ""}
      <button class="btn primario" type="button" data-acao="estudio-reler">Tentar de novo</button></div>`;
  }
  return html`<div class="vazio leitura-estudio" role="status"><strong>Abrindo o estúdio…</strong></div>`;
}
