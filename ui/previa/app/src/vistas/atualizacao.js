// The update module of the main interface: the banner at the bottom of the window, the "Atualizações"
// section of the settings, the silent check 4 s after load, the checks the user asks for, the native
// update events, and the installation. Every record it receives is shared with the bell through
// `__zeltAtualizacao` and the page event "zelt-atualizacao". Runs only inside the application.
import { invoke, listen, temApp, textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import * as A from "../atualizacao/logica.js";
import { registrarAcao } from "../quadro.js";
import { registrarCategoria } from "./configuracoes.js";
import { ambienteDaConta, aposVerificarConta } from "./conta.js";

const e = A.estadoInicial();
let mensagem = "";
let verificando = false;

function pintarFaixa() {
  let f = document.querySelector("[data-atu-faixa]");
  if (!A.faixaVisivel(e)) {
    if (f) f.remove();
    return;
  }
  if (!f) {
    f = document.createElement("div");
    f.className = "atu-faixa";
    f.setAttribute("data-atu-faixa", "");
    f.setAttribute("role", "status");
    document.body.append(f);
  }
  f.innerHTML = String(A.marcacaoFaixa(e));
}

function preencher(el) {
  el.setAttribute("data-lido", "");
  el.innerHTML = String(A.marcacaoSecao(e.info, mensagem, ambienteDaConta()));
}

function pintarSecoes() {
  for (const el of document.querySelectorAll("[data-atualizacao-cfg]")) preencher(el);
}

function receber(info) {
  e.info = A.lerInfo(info);
  window.__zeltAtualizacao = e.info;
  window.dispatchEvent(new CustomEvent("zelt-atualizacao", { detail: e.info }));
  pintarFaixa();
  pintarSecoes();
}

// Silent: a failure changes nothing. With messages: "Procurando…" first, the error text on failure.
async function verificar(comMensagens) {
  if (comMensagens) {
    mensagem = A.PROCURANDO;
    pintarSecoes();
  }
  verificando = true;
  try {
    const info = await invoke("atualizacao_verificar", {});
    if (comMensagens) mensagem = A.resultadoTxt(info);
    receber(info);
  } catch (err) {
    if (comMensagens) {
      mensagem = textoErro(err);
      pintarSecoes();
    }
  } finally {
    verificando = false;
  }
}

async function instalar() {
  if (e.instalando) return;
  e.instalando = true;
  e.faixa = { texto: A.PREPARANDO };
  pintarFaixa();
  try {
    // Success ends in a restart of the program; this page goes with it.
    await invoke("atualizacao_instalar", {});
  } catch (err) {
    e.instalando = false;
    e.faixa = { erro: true, texto: textoErro(err) };
    pintarFaixa();
  }
}

function dispensar() {
  e.dispensada = e.info && typeof e.info.versao === "string" ? e.info.versao : "";
  e.faixa = null;
  pintarFaixa();
}

function progresso(carga) {
  const t = A.progressoTxt(carga);
  if (document.querySelector("[data-atu-faixa]")) {
    e.faixa = { texto: t };
    pintarFaixa();
  }
  mensagem = t;
  pintarSecoes();
}

// The settings screen redraws its body on every render: each new section is filled as it appears.
function vigiarSecoes() {
  new MutationObserver(() => {
    const novas = document.querySelectorAll("[data-atualizacao-cfg]:not([data-lido])");
    if (!novas.length) return;
    for (const el of novas) preencher(el);
    if (!e.info && !verificando) verificar(false);
  }).observe(document.body, { childList: true, subtree: true });
}

export function registrarAtualizacao() {
  registrarCategoria("atualizacoes", () => html`<div data-atualizacao-cfg></div>`);
  registrarAcao("atu-instalar", () => instalar());
  registrarAcao("atu-depois", () => dispensar());
  registrarAcao("atu-fechar", () => dispensar());
  registrarAcao("atu-procurar", () => verificar(true));
  if (!temApp) return;
  listen("atualizacao-disponivel", receber);
  listen("atualizacao-progresso", progresso);
  vigiarSecoes();
  // The section names a test build once the account service said which environment this is.
  aposVerificarConta(pintarSecoes);
  setTimeout(() => verificar(false), 4000);
}
