// The account in the main interface: the account container of the settings ("Conta e segurança")
// with the profile photo's "Escolher foto" and "Remover", and the start-up session check. The side
// bar's profile is ../perfil.js. No token ever reaches the page.
import { invoke, textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import * as PF from "../conta/perfil.js";
import { lerConta } from "../conta/sessao.js";
import { pintarAvatar, sessao } from "../perfil.js";
import { aoClicar, aoMudar, pintarPerfil, toast } from "../quadro.js";

// Runs once when the main interface starts, without being awaited.
export function verificarSessao() {
  sessao.verificarNoInicio();
}

// The environment the account service named ("producao", "teste"), or null before an answer; and
// `fn` run once the start-up check settled.
export const ambienteDaConta = () => sessao.ambiente();
export const aposVerificarConta = (fn) => sessao.aposVerificar().then(fn);

// ---- The settings' account container

function marcacao(e) {
  if (e.tipo === "preparo") return html`<p class="muted">Login em preparação: esta versão ainda não usa contas.</p>`;
  if (e.tipo === "sem_usuario") {
    return html`<div class="form-linha"><p class="muted">${e.motivo}</p><a class="btn sm" href="../boas-vindas.html">Entrar</a></div>`;
  }
  return html`<div class="conta-foto">
    <span class="avatar grande" data-conta-avatar></span>
    <div><strong>Foto do perfil</strong><p class="muted linha-sub">Aparece no menu e na sua conta.</p>
      <div class="form-linha"><button class="btn sm" type="button" data-conta-escolher>Escolher foto</button>
        ${e.temFoto ? html`<button class="btn sm fantasma" type="button" data-conta-remover>Remover</button>` : ""}</div>
      <input type="file" accept="image/*" data-conta-arquivo hidden></div>
  </div>
  <div class="form-linha">
    <div><strong>${e.nome}</strong><div class="muted">${e.email}</div></div>
    <button class="btn sm" type="button" data-conta-sair>Encerrar sessão</button>
  </div>`;
}

async function preencher(caixa) {
  caixa.setAttribute("data-lido", "");
  const e = await lerConta(invoke);
  if (!caixa.isConnected) return;
  caixa.innerHTML = String(marcacao(e));
  const av = caixa.querySelector("[data-conta-avatar]");
  if (av) pintarAvatar(av, e.foto, e.iniciais);
}

function recarregar() {
  for (const c of document.querySelectorAll("[data-conta-cfg]")) preencher(c);
  pintarPerfil(window.__nomeZuduvaz, true);
}

async function fotoDoArquivo(arquivo) {
  const url = URL.createObjectURL(arquivo);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return PF.fotoQuadrada(img, (largura, altura) => {
      const tela = document.createElement("canvas");
      tela.width = largura;
      tela.height = altura;
      return tela;
    });
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Stores (a data URL) or removes (null) the photo; the window shows no script alerts, so a refusal
// goes to the short message and nothing changes on screen.
async function gravarFoto(foto) {
  try {
    await invoke("conta_foto", { foto });
  } catch (e) {
    toast(textoErro(e));
    return;
  }
  recarregar();
}

export function registrarConta() {
  window.pintarPerfil = pintarPerfil;
  new MutationObserver(() => {
    for (const c of document.querySelectorAll("[data-conta-cfg]:not([data-lido])")) preencher(c);
  }).observe(document.documentElement, { childList: true, subtree: true });
  aoClicar((ev, el) => {
    if (!el) return false;
    if (el.hasAttribute("data-conta-escolher")) {
      const entrada = el.closest("[data-conta-cfg]").querySelector("[data-conta-arquivo]");
      if (entrada) entrada.click();
      return true;
    }
    if (el.hasAttribute("data-conta-remover")) {
      gravarFoto(null);
      return true;
    }
    return false;
  });
  aoMudar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-conta-arquivo]")) return false;
    const arquivo = el.files && el.files[0];
    if (!arquivo) return true;
    fotoDoArquivo(arquivo).then(gravarFoto, () => toast("Não foi possível ler esta imagem."));
    return true;
  });
}
