// Markup of the frame's pieces that depends only on data: the top-bar actions of each view, the dialog
// box, and what stands in for the studio before it is read or where parts of it could not be. No DOM
// here.
import { horasTxt } from "../../../compartilhado/src/nucleo/datas.js";
import { detalheDaFalha } from "../../../compartilhado/src/nucleo/falhas.js";
import { comoMarcacao, cru, html } from "../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../compartilhado/src/nucleo/icones.js";
import { contadores, hashDe, itemAtual, MENU } from "../../../compartilhado/src/nucleo/rotas.js";
import { segTimer } from "../../../compartilhado/src/projeto/projeto.js";
import { linhaCopia, MAX_COPIAS_LISTADAS } from "./config/copias.js";

export { detalheDaFalha };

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

// What stands where the studio's data would be while it has not been read: being read, or a read
// that failed. Never an empty list, which would say the studio is empty.
export const ABRINDO = "Abrindo o estúdio…";
export function semEstudio(leitura) {
  return leitura === "falhou" ? "Os dados do estúdio não puderam ser lidos." : ABRINDO;
}

// The global search's list before the studio is read.
export function marcacaoBuscaSemEstudio(leitura) {
  return html`<div class="resultado-nada" role="status">${semEstudio(leitura)} A busca procura no estúdio assim que ele for lido.</div>`;
}

function marcacaoDetalhe(texto) {
  if (!texto) return "";
  const d = detalheDaFalha(texto);
  return html`<p class="muted">Detalhe: ${d.resumo}</p>${d.tecnico ? html`<p class="muted tecnico">Texto técnico: ${d.tecnico}</p>` : ""}`;
}

// The safety copies as listed (newest first), the first ones each with "Restaurar" (asked first by the
// copies screen's own dialog); "Nenhuma cópia ainda." when there is none.
export function marcacaoListaCopias(copias) {
  const lista = Array.isArray(copias) ? copias.filter((f) => f && typeof f === "object") : [];
  if (!lista.length) return html`<p class="muted vazio-linha">Nenhuma cópia ainda.</p>`;
  return html`<div class="lista">${lista.slice(0, MAX_COPIAS_LISTADAS).map((f) => {
    const l = linhaCopia(f);
    return html`<div class="linha tabela-copias">
      <span class="num">${l.quando}</span><span>${l.rotulo}</span><span class="num">${l.docs}</span>
      <span class="${"estado " + (l.conferida ? "ok" : "erro")}">${l.conferida ? "conferida" : "não conferida"}</span>
      <button class="btn sm" type="button" data-acao="copia-restaurar" data-arquivo="${l.arquivo}">Restaurar</button>
    </div>`;
  })}</div>`;
}

// The safety copies offered where the studio could not be read, so that a restore is at hand there.
function marcacaoCopiasNaFalha(copias) {
  return html`<section class="secao leitura-copias" aria-label="Cópias de segurança"><h3 class="secao-titulo">Cópias de segurança</h3>
    <p class="muted">Se tentar de novo não resolver, volte o estúdio para uma cópia feita antes do problema. Antes, o app guarda uma cópia do estado atual.</p>
    ${marcacaoListaCopias(copias)}</section>`;
}

// What the content area shows while the studio has not been read: a waiting line during the first
// read; after a read that failed, the studio's name (`nome`), what happened in words a studio
// understands with the system's own text after it, the way to try again, and the safety copies
// (`copias`) to restore from. Never the views, whose empty lists would say the studio is empty.
export const LEITURA_FALHOU = "Não foi possível ler os dados do estúdio.";
export function marcacaoLeitura(leitura, erro, { nome = "", copias = [] } = {}) {
  if (leitura === "falhou") {
    return html`<div class="vazio leitura-estudio" role="alert">${icone("alerta")}${nome ? html`<h2 class="leitura-nome">${nome}</h2>` : ""}<strong>${LEITURA_FALHOU}</strong>
      <p>Nada foi apagado: os projetos e ajustes continuam guardados neste computador. Tente de novo; se continuar, feche e abra o zelt.studio ou restaure uma cópia de segurança.</p>
      ${marcacaoDetalhe(erro)}
      <button class="btn primario" type="button" data-acao="estudio-reler">Tentar de novo</button></div>
      ${marcacaoCopiasNaFalha(copias)}`;
  }
  return html`<div class="vazio leitura-estudio" role="status"><strong>${ABRINDO}</strong></div>`;
}

// A document set aside by the read, as the studio knows it: a project by its client and a note by its
// first line where the stored text still shows them, else by its id.
const DO_SISTEMA = { workspace: "Perfil do estúdio", ajustes: "Ajustes do estúdio", modelos: "Modelos de edição",
  biblioteca: "Modelos de projeto", atividades: "Atividades habilitadas" };
export function rotuloSeparado(s) {
  if (s.colecao === "casais") return `Projeto ${s.mostra || s.id}`;
  if (s.colecao === "notas") return s.mostra ? `Nota “${s.mostra}”` : `Nota ${s.id}`;
  if (s.colecao === "midias") return `Memória da unidade ${s.id}`;
  if (s.colecao === "sistema" && Object.prototype.hasOwnProperty.call(DO_SISTEMA, s.id)) return DO_SISTEMA[s.id];
  return `Documento ${s.colecao}/${s.id}`;
}

// The notice above every view while the read set documents aside: each one named, why it could not be
// read, and what to do (restore a safety copy, or remove that document).
export function marcacaoSeparados(separados) {
  const n = separados.length;
  const titulo = n === 1 ? "Um documento do estúdio não pôde ser lido e ficou de lado."
    : `${n} documentos do estúdio não puderam ser lidos e ficaram de lado.`;
  const texto = n === 1
    ? "Ele continua guardado como estava — nada foi apagado nem gravado por cima — e o resto do estúdio abriu. Para recuperá-lo, restaure uma cópia de segurança feita antes do dano; se não precisar dele, remova o documento."
    : "Eles continuam guardados como estavam — nada foi apagado nem gravado por cima — e o resto do estúdio abriu. Para recuperá-los, restaure uma cópia de segurança feita antes do dano; se não precisar de algum, remova esse documento.";
  return html`<section class="aviso-separados" role="alert">
    <div class="aviso-separados-cab">${icone("alerta")}<strong>${titulo}</strong></div>
    <p>${texto}</p>
    <ul class="lista separados">${separados.map((s) => html`<li class="linha separado">
      <span class="linha-corpo"><span class="linha-titulo">${rotuloSeparado(s)}</span><span class="linha-sub">${s.colecao}/${s.id}</span>${marcacaoDetalhe(s.erro)}</span>
      <button class="btn sm fantasma perigo" type="button" data-acao="separado-remover" data-colecao="${s.colecao}" data-id="${s.id}">Remover este documento</button></li>`)}</ul>
    <div class="acoes-dialogo"><button class="btn sm" type="button" data-cfg-ir="copias">${icone("escudo")}Restaurar uma cópia de segurança</button></div>
  </section>`;
}
