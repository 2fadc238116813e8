// The frame of the main interface: side menu, top bar with the global search and the view's actions,
// the content area, dialogs and short messages, the keys, the re-read on focus and the running
// timer's display. Views of every subsystem are drawn into it and import what they need from here.
import { criarApi, invoke, listen, temApp, textoErro } from "../../../compartilhado/src/nucleo/api.js";
import { TIPO_DANIFICADO, buscar, moverSelecao } from "../../../compartilhado/src/nucleo/busca.js";
import { dataBR, hojeISO, horasTxt } from "../../../compartilhado/src/nucleo/datas.js";
import { comoMarcacao, cru, html } from "../../../compartilhado/src/nucleo/html.js";
import { icone, simbolo } from "../../../compartilhado/src/nucleo/icones.js";
import { deHashExterno, hashDe, itemAtual, navegar, TITULOS } from "../../../compartilhado/src/nucleo/rotas.js";
import { clone, esc } from "../../../compartilhado/src/nucleo/texto.js";
import { acoesDe, marcacaoBuscaSemEstudio, marcacaoLeitura, marcacaoMenu, marcacaoModal, marcacaoSeparados, rotuloSeparado } from "./marcacao.js";
import * as dados from "./dados.js";
import { db } from "./dados.js";
import { normalizar, segTimer, tempoEtapa, tempoTotal, timerGlobal } from "../../../compartilhado/src/projeto/projeto.js";
import { sair as sairDaConta } from "./conta/sessao.js";
import { pintarLateral, primeiroNomeDaConta } from "./perfil.js";

export { esc, html, cru, icone, dataBR, hojeISO, invoke, listen, temApp, db, TITULOS };
export { abrirPdf } from "../../../compartilhado/src/nucleo/pdf.js";
export { casais, achar } from "./dados.js";

export const api = criarApi();

// The page's UI state (not the database table of that name).
export const estado = { vista: "inicio", id: null, aba: "geral", filtro: "ativos", mesCal: null, abertas: {}, form: null };

export const $ = (seletor, raiz = document) => raiz.querySelector(seletor);

// ---- Extension points: the views of each subsystem register here.

// vista → function(projeto atual) giving markup.
export const VISTAS = {};
export function registrarVista(vista, desenhar) {
  VISTAS[vista] = desenhar;
}

const ganchos = { clique: [], mudanca: [], digitar: [], tecla: [], render: [], fecharDialogo: [], acoes: {}, onboarding: null };

// fn(evento, elemento mais próximo) → true when it handled the click.
export const aoClicar = (fn) => ganchos.clique.push(fn);
export const aoMudar = (fn) => ganchos.mudanca.push(fn);
// fn(evento) on every "input" event; views keep typed text in `estado` here, without redrawing.
export const aoDigitar = (fn) => ganchos.digitar.push(fn);
export const aoTeclar = (fn) => ganchos.tecla.push(fn);
// Runs on every redraw after the top bar is filled (the bell repaints here).
export const aoRenderizar = (fn) => ganchos.render.push(fn);
export const aoFecharDialogo = (fn) => ganchos.fecharDialogo.push(fn);
// Handler of a data-acao of the top bar or of a view ("novo", "pagar", "entregar", "nota", …).
export const registrarAcao = (nome, fn) => { ganchos.acoes[nome] = fn; };
// Opens or repaints the onboarding when it asks for it; called at the end of every redraw.
export const definirOnboarding = (fn) => { ganchos.onboarding = fn; };

// The side bar's profile with the studio's name `nome`; the account is read again when forced. The
// views that name the owner follow the account's name once it is read.
const redesenharOndeNomeiaODono = () => {
  if (estado.vista === "inicio" || estado.vista === "projeto") render();
};
export function pintarPerfil(nome, forcar = false) {
  window.__nomeZuduvaz = nome;
  try {
    pintarLateral(nome, forcar, redesenharOndeNomeiaODono);
  } catch (e) {
    api.diag("erro", "pintarPerfil: " + textoErro(e));
  }
}

// ---- Data: every change goes through here and ends in a redraw.

// Reads the studio (see dados.js); after the first read that succeeds, the missing system documents
// are seeded, whichever road that read came by (start-up, "Tentar de novo", the re-read on focus).
let semeado = false;
export async function carregar() {
  await dados.carregar(api, dados.padraoAjustes(), primeiroNomeDaConta());
  if (semeado) return;
  semeado = true;
  try {
    await dados.garantirSemente(api);
  } catch (e) {
    api.diag("erro", "garantirSemente: " + textoErro(e));
  }
}
// `lido`: the version of the project a form kept when it opened (the last read's when not given).
export function salvar(p, txt, lido) {
  return dados.salvar(api, p, txt, lido);
}
// Writes the studio's profile and settings ({perfil, ajustes}, either may be null, and what the form
// read, {lido, base}): the one road of a rename (see dados.js).
export function gravarEstudio(mudanca) {
  return dados.gravarEstudio(api, mudanca, primeiroNomeDaConta());
}
// The start-up's read, and "Tentar de novo" after it failed: a refusal goes to the diagnostics and the
// content area says the studio could not be read (render).
export async function lerEstudio() {
  try {
    await carregar();
  } catch (e) {
    api.diag("erro", "carregar: " + textoErro(e));
  }
  // A search typed while the studio was being read now looks in it (or says it could not be read).
  if ($("#buscaCampo").value.trim() && !$("#buscaLista").hidden) aoDigitarBusca();
}

// Where every save of the page ends when it could not be written: its text is shown (in the dialog
// `dialogo` too, when given) and the screen keeps showing what is stored. Refused because the stored
// document moved on while the form was open (an ErroDeVersao), the newer values are read and drawn.
// Any other failure (a full disk, a read-only disk, a refused permission) wrote nothing: what the
// page holds in memory changes only once a write succeeded, so drawing it again shows what is
// stored, a switch flipped by the click included. What was typed stays: dialogs are not redrawn,
// editors keep it in `estado`, inline forms in their drafts (below).
export async function falhaAoGravar(e, onde, { dialogo = null } = {}) {
  if (dialogo) avisoNoDialogo(dialogo, e);
  else toast(e);
  if (e instanceof dados.ErroDeVersao) {
    await depois();
    return;
  }
  api.diag("erro", `${onde}: ${textoErro(e)}`);
  render();
}

// Re-reads everything and redraws. A failed read keeps what is on screen.
export async function depois() {
  try {
    await carregar();
  } catch (e) {
    api.diag("erro", "carregar: " + textoErro(e));
  }
  render();
}

// Carries out what a project operation answered (see projeto/meta.js): a refusal becomes a notice;
// otherwise each document is written in order (over the version `res.lidos` names for its id, else
// the last read's) and, once written, put in memory; then the notice is shown and everything re-read.
// A write that fails ends it there (falhaAoGravar), after `aoRecusar(erro)` lets the dialog whose
// write was refused because the project moved on take what it should show. `rascunho`: an element
// of the inline form that made it, whose draft goes once written; `dialogo`: the dialog that made
// it, which says why it failed. Answers true when everything was written: only then may that dialog
// close.
export async function executar(res, { aoRecusar = null, rascunho = null, dialogo = null } = {}) {
  if (!res) return false;
  if (res.recusa) {
    if (dialogo) avisoNoDialogo(dialogo, res.recusa);
    else toast(res.recusa);
    return false;
  }
  try {
    for (const doc of res.salvar || []) {
      const escrito = await salvar(doc, undefined, res.lidos && res.lidos[doc.id]);
      dados.trocar(normalizar({ ...clone(escrito), id: doc.id }));
    }
  } catch (e) {
    if (aoRecusar && e instanceof dados.ErroDeVersao) aoRecusar(e);
    await falhaAoGravar(e, "salvar", { dialogo });
    return false;
  }
  esquecerRascunho(rascunho);
  if (res.aviso) toast(res.aviso);
  await depois();
  return true;
}

// ---- Drafts of the inline forms
//
// An inline form of the content area that writes on a button ([data-rascunho] holding the form's key:
// the project and what it edits, never a position) keeps what was typed in it across redraws: a
// failed save, the re-read on focus or a refusal redraw the content area from memory, and the form
// gets its typed values back. The draft goes once its save is written, or when the view changes.
const rascunhos = new Map();

function guardarRascunho(ev) {
  const campo = ev.target;
  if (!(campo instanceof Element) || !campo.getAttribute("name")) return;
  const form = campo.closest("[data-rascunho]");
  if (!form) return;
  const chave = form.dataset.rascunho;
  if (!rascunhos.has(chave)) rascunhos.set(chave, {});
  rascunhos.get(chave)[campo.getAttribute("name")] = campo.value;
}

function devolverRascunhos(raiz) {
  for (const form of raiz.querySelectorAll("[data-rascunho]")) {
    const r = rascunhos.get(form.dataset.rascunho);
    if (!r) continue;
    for (const campo of form.querySelectorAll("[name]")) {
      const v = r[campo.getAttribute("name")];
      if (v !== undefined && campo.value !== v) campo.value = v;
    }
  }
}

export function esquecerRascunho(el) {
  const form = el instanceof Element ? el.closest("[data-rascunho]") : null;
  if (form) rascunhos.delete(form.dataset.rascunho);
}

// ---- Navigation

// The start-up's first view: `ir`, with the menu counters and the bell following the first paint.
export function irPrimeiraVez(vista, id, aba) {
  adiarResto = true;
  ir(vista, id, aba);
}

export function ir(vista, id, aba) {
  Object.assign(estado, navegar(estado, vista, id, aba));
  estado.form = null;
  rascunhos.clear();
  const hash = hashDe(estado);
  if (location.hash !== hash) history.replaceState(null, "", hash);
  render();
  const c = $("#conteudo");
  if (c) c.scrollTop = 0;
}

function hashMudou() {
  const novo = deHashExterno(estado, location.hash);
  if (!novo) return;
  Object.assign(estado, novo);
  render();
}

// ---- Drawing

// Without counters the menu walks no project (the start-up paint; they follow it).
function montarMenu(comContadores = true) {
  const atual = itemAtual(estado.vista);
  $("#menu").innerHTML = String(marcacaoMenu(comContadores ? db.casais : [], estado.vista));
  // The current item stays in sight when the menu is taller than the window.
  const item = $("#menu .menu-item.atual");
  if (item) item.scrollIntoView({ block: "nearest" });
  const cfg = $("[data-vista-item=configuracoes]");
  if (cfg) {
    cfg.classList.toggle("atual", atual === "configuracoes");
    if (atual === "configuracoes") cfg.setAttribute("aria-current", "page");
    else cfg.removeAttribute("aria-current");
  }
}

function rodarGanchosRender() {
  for (const f of ganchos.render) {
    try {
      f();
    } catch (e) {
      api.diag("erro", "render: " + textoErro(e));
    }
  }
}

// Set for the start-up paint only: the view is drawn first, and what walks every project without
// being part of the view (menu counters, the bell) is drawn once the page has painted.
let adiarResto = false;

export function render() {
  const adiar = adiarResto;
  adiarResto = false;
  // Until the studio has been read, no view: their empty lists would say the studio is empty.
  const lida = db.jaLida;
  const p = estado.id ? dados.achar(estado.id) : undefined;
  if (lida && estado.vista === "projeto" && !p) estado.vista = "projetos";
  montarMenu(!adiar);
  if (db.nomeZuduvaz !== window.__nomeZuduvaz) pintarPerfil(db.nomeZuduvaz);
  $("#acoes").innerHTML = lida ? String(acoesDe(estado.vista, p)) : "";
  if (adiar) {
    let feito = false;
    const resto = () => {
      if (feito) return;
      feito = true;
      montarMenu();
      rodarGanchosRender();
    };
    requestAnimationFrame(() => setTimeout(resto, 0));
    // A window started hidden gets no animation frames.
    setTimeout(resto, 250);
  } else {
    rodarGanchosRender();
  }
  const desenhar = lida ? VISTAS[estado.vista] || VISTAS.inicio
    : () => marcacaoLeitura(db.leitura, db.erroLeitura, { nome: db.nomeNaFalha, copias: db.copiasLista });
  let corpo;
  try {
    corpo = desenhar ? desenhar(p) : "";
  } catch (e) {
    api.diag("erro", `vista ${estado.vista}: ${textoErro(e)}`);
    corpo = "";
  }
  // Documents the read set aside are named above every view until they are removed or restored.
  const aviso = lida && db.separados.length ? marcacaoSeparados(db.separados) : "";
  $("#conteudo").innerHTML = String(html`<div class="pagina">${aviso}${comoMarcacao(corpo)}</div>`);
  devolverRascunhos($("#conteudo"));
  const titulo = estado.vista === "projeto" && p ? p.nomes || TITULOS.projeto : TITULOS[estado.vista];
  document.title = `${titulo} — zelt.studio`;
  if (ganchos.onboarding) ganchos.onboarding();
}

// ---- Dialogs and messages

export function modal(titulo, corpo, classe = "") {
  const veu = document.createElement("div");
  veu.className = "veu";
  veu.innerHTML = String(marcacaoModal(titulo, corpo, classe));
  document.body.append(veu);
  return veu;
}

export function fecharDialogo(veu) {
  if (!veu) return;
  veu.remove();
  for (const f of ganchos.fecharDialogo) f();
}

let toastTimer = null;
export function toast(texto) {
  const el = $("#toast");
  el.textContent = textoErro(texto);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, 2600);
}

// A refusal a dialog shows inside itself, above its body (which a dialog may redraw: the notice stays),
// as well as in the short message: the dialog stays open with what was typed, and says why nothing was
// written. Null takes the notice away (a later step went through).
export function avisoNoDialogo(veu, texto) {
  const corpo = veu && veu.isConnected ? veu.querySelector(".modal-corpo") : null;
  let el = corpo ? corpo.parentElement.querySelector(":scope > [data-aviso-dialogo]") : null;
  if (texto === null) {
    if (el) el.remove();
    return;
  }
  toast(texto);
  if (!corpo) return;
  if (!el) {
    el = document.createElement("p");
    el.className = "alerta-linha erro";
    el.setAttribute("role", "alert");
    el.setAttribute("data-aviso-dialogo", "");
    corpo.before(el);
  }
  el.textContent = textoErro(texto);
}

// ---- Global search

const busca = { resultados: [], sel: 0 };

function desenharBusca() {
  const lista = $("#buscaLista");
  const campo = $("#buscaCampo");
  if (!campo.value.trim()) {
    esconderBusca();
    return;
  }
  // Before the studio is read the search has nothing to look in: it says so, never that nothing matched.
  if (!db.jaLida) {
    busca.resultados = [];
    lista.innerHTML = String(marcacaoBuscaSemEstudio(db.leitura));
    lista.hidden = false;
    return;
  }
  lista.innerHTML = busca.resultados.length
    ? String(html`${busca.resultados.map((r, i) => html`<button type="button" class="${"resultado" + (i === busca.sel ? " sel" : "")}" role="option" aria-selected="${i === busca.sel ? "true" : "false"}" data-resultado="${i}">${icone(r.tipo === "Projeto" ? "projetos" : r.tipo === TIPO_DANIFICADO ? "alerta" : "prox")}<span class="resultado-txt">${r.texto}</span><span class="resultado-tipo">${r.tipo}</span></button>`)}`)
    : String(html`<div class="resultado-nada">Nada encontrado.</div>`);
  lista.hidden = false;
}

function esconderBusca() {
  const lista = $("#buscaLista");
  lista.hidden = true;
  lista.innerHTML = "";
}

function abrirResultado(i) {
  const r = busca.resultados[i];
  if (!r) return;
  const campo = $("#buscaCampo");
  esconderBusca();
  campo.value = "";
  campo.blur();
  ir(r.alvo.vista, r.alvo.id);
}

function aoDigitarBusca() {
  busca.resultados = buscar(db.casais, $("#buscaCampo").value, db.separados);
  busca.sel = 0;
  desenharBusca();
}

// ---- Clicks, keys, focus

function alternarMenu() {
  $("#quadro").classList.toggle("recolhido");
}

function sair() {
  return sairDaConta(invoke, (endereco) => {
    location.href = endereco;
  });
}

function aoClique(ev) {
  const alvo = ev.target instanceof Element ? ev.target : null;
  if (!alvo) return;
  if (!alvo.closest("#busca")) esconderBusca();
  const el = alvo.closest("button, a, [data-resultado]");
  if (!el) {
    if (alvo.classList.contains("veu")) fecharDialogo(alvo);
  }
  if (el && el.hasAttribute("data-resultado")) {
    abrirResultado(Number(el.dataset.resultado));
    return;
  }
  const acao = el && el.dataset.acao;
  if (acao === "recolher") return alternarMenu();
  if (acao === "grupo") {
    const g = el.closest(".grupo");
    const fechado = g.classList.toggle("fechado");
    el.setAttribute("aria-expanded", fechado ? "false" : "true");
    return;
  }
  if (acao === "fechar") {
    estado.ec = null;
    return fecharDialogo(el.closest(".veu"));
  }
  if (acao === "importar") {
    invoke("nova_importar", {}).catch((e) => toast(e));
    return;
  }
  if (acao && ganchos.acoes[acao]) {
    ganchos.acoes[acao](el, ev);
    return;
  }
  if (el && el.dataset.cfg !== undefined) {
    estado.cfg = el.dataset.cfg;
    render();
    return;
  }
  if (el && el.dataset.cfgIr !== undefined) {
    ev.preventDefault();
    estado.cfg = el.dataset.cfgIr;
    fecharDialogo(el.closest(".veu"));
    ir("configuracoes");
    return;
  }
  if (el && el.dataset.abaProj !== undefined && estado.id) {
    estado.aba = el.dataset.abaProj;
    history.replaceState(null, "", "#/projeto/" + encodeURIComponent(estado.id) + "/" + encodeURIComponent(estado.aba));
    render();
    return;
  }
  for (const f of ganchos.clique) if (f(ev, el)) return;
  if (el && el.hasAttribute("data-conta-sair")) {
    sair();
    return;
  }
  if (el && el.dataset.ir !== undefined) {
    ev.preventDefault();
    fecharDialogo(el.closest(".veu"));
    ir(el.dataset.ir, el.dataset.id, el.dataset.aba);
  }
}

function aoTecla(ev) {
  const mod = ev.metaKey || ev.ctrlKey;
  if (mod && !ev.altKey && (ev.key === "k" || ev.key === "K")) {
    ev.preventDefault();
    const campo = $("#buscaCampo");
    campo.focus();
    campo.select();
    return;
  }
  if (mod && (ev.key === "\\" || ev.code === "Backslash")) {
    ev.preventDefault();
    alternarMenu();
    return;
  }
  if (ev.key === "Escape") {
    // The topmost dialog is the last one added.
    const veus = document.querySelectorAll(".veu");
    if (veus.length) fecharDialogo(veus[veus.length - 1]);
    esconderBusca();
    return;
  }
  if (ev.target && ev.target.id === "buscaCampo" && !$("#buscaLista").hidden && busca.resultados.length) {
    if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
      ev.preventDefault();
      busca.sel = moverSelecao(busca.sel, busca.resultados.length, ev.key === "ArrowDown" ? 1 : -1);
      desenharBusca();
      return;
    }
    if (ev.key === "Enter") {
      ev.preventDefault();
      abrirResultado(busca.sel);
      return;
    }
  }
  for (const f of ganchos.tecla) if (f(ev)) return;
}

// Re-read when the window regains focus, unless the user is in the middle of something on screen: a
// dialog, an editor or inline form drawn open ([data-em-edicao]), a field with the focus. What is on
// screen decides, never a flag of the state: an editor's state outlives the screen that showed it (a
// template removed elsewhere, a view left), and a flag would stop the re-read for good.
function aoFocar() {
  if (document.querySelector(".veu, [data-em-edicao]")) return;
  const ativo = document.activeElement;
  if (ativo && ["INPUT", "TEXTAREA", "SELECT"].includes(ativo.tagName)) return;
  depois();
}

// Rewrites the running timer's texts from its stored start; nothing is counted or written.
function tique() {
  const t = timerGlobal(db.casais);
  if (!t) return;
  for (const el of document.querySelectorAll("[data-tempo]")) {
    const p = el.dataset.id ? dados.achar(el.dataset.id) : t;
    if (!p || !p.meta) continue;
    const tipo = el.dataset.tempo;
    if (tipo === "timer" && p.meta.timer) el.textContent = horasTxt(segTimer(p.meta));
    else if (tipo === "total") el.textContent = horasTxt(tempoTotal(p.meta));
    else if (tipo === "etapa") el.textContent = horasTxt(tempoEtapa(p.meta, el.dataset.etapa));
  }
}

// Placeholders of the fixed shell get their drawings.
export function pintarIcones(raiz = document) {
  for (const el of raiz.querySelectorAll("[data-icone]")) {
    el.innerHTML = String(icone(el.dataset.icone));
    el.removeAttribute("data-icone");
  }
  for (const el of raiz.querySelectorAll("[data-simbolo]")) el.innerHTML = String(simbolo());
}

// "Tentar de novo" where the studio could not be read.
let relendo = false;
async function reler(botao) {
  if (relendo) return;
  relendo = true;
  botao.disabled = true;
  await lerEstudio();
  relendo = false;
  render();
}

// Removing a document the read set aside: asked first; a safety copy of the studio as it is (with
// that document as stored) is made before the removal, so that nothing of it is lost.
function perguntarRemocao(el) {
  const s = db.separados.find((x) => x.colecao === el.dataset.colecao && x.id === el.dataset.id);
  if (!s) return;
  modal("Remover documento danificado", html`<p>Remover <b>${rotuloSeparado(s)}</b> do estúdio?</p>
    <p class="muted">Antes, o app faz uma cópia de segurança do estado atual, com este documento como está guardado — dá para recuperá-lo restaurando essa cópia. Nada mais do estúdio muda.</p>
    <div class="acoes-dialogo"><button class="btn perigo borda-erro" type="button" data-acao="separado-remover-confirmar" data-colecao="${s.colecao}" data-id="${s.id}">Fazer a cópia e remover</button></div>`);
}

async function removerSeparado(botao) {
  const { colecao, id } = botao.dataset;
  botao.disabled = true;
  try {
    await invoke("copias_fazer", {});
    await invoke("doc_apagar", { colecao, id });
  } catch (e) {
    botao.disabled = false;
    toast(textoErro(e));
    return;
  }
  fecharDialogo(botao.closest(".veu"));
  toast("Documento removido. A cópia feita agora o guarda como estava.");
  await depois();
}

export function ligarEventos() {
  registrarAcao("estudio-reler", reler);
  registrarAcao("separado-remover", perguntarRemocao);
  registrarAcao("separado-remover-confirmar", removerSeparado);
  document.addEventListener("click", aoClique);
  document.addEventListener("keydown", aoTecla);
  document.addEventListener("change", (ev) => {
    guardarRascunho(ev);
    for (const f of ganchos.mudanca) if (f(ev)) return;
  });
  document.addEventListener("input", (ev) => {
    guardarRascunho(ev);
    for (const f of ganchos.digitar) if (f(ev)) return;
  });
  $("#buscaCampo").addEventListener("input", aoDigitarBusca);
  window.addEventListener("hashchange", hashMudou);
  setInterval(tique, 1000);
}

export function ligarFoco() {
  window.addEventListener("focus", aoFocar);
}
