// The account container of the settings ("Conta e segurança"): who is signed in, the profile photo with
// "Escolher foto" and "Remover", and "Encerrar sessão". Filled once per drawing, whenever a container
// marked data-conta-cfg appears without data-lido. No token ever reaches the page.
import { invoke, textoErro } from "../nucleo/api.js";
import { html } from "../nucleo/html.js";
import * as CT from "../config/conta.js";
import { aoMudar, pintarPerfil, registrarAcao, toast } from "../quadro.js";

function marcacao(e) {
  if (e.tipo === "preparo") return html`<p class="muted">Login em preparação: esta versão ainda não usa contas.</p>`;
  if (e.tipo === "sem_usuario") {
    return html`<div class="form-linha"><p class="muted">${e.motivo}</p><a class="btn sm" href="../boas-vindas.html">Entrar</a></div>`;
  }
  return html`<div class="conta-foto">
    <span class="avatar grande" data-conta-avatar></span>
    <div><strong>Foto do perfil</strong><p class="muted linha-sub">Aparece no menu e na sua conta.</p>
      <div class="form-linha"><button class="btn sm" type="button" data-acao="conta-escolher-foto">Escolher foto</button>
        ${e.foto ? html`<button class="btn sm fantasma" type="button" data-acao="conta-remover-foto">Remover</button>` : ""}</div>
      <input type="file" accept="image/*" data-conta-arquivo hidden></div>
  </div>
  <div class="form-linha">
    <div><strong>${e.nome}</strong><div class="muted">${e.email}</div></div>
    <button class="btn sm" type="button" data-conta-sair>Encerrar sessão</button>
  </div>`;
}

// The avatar is built with DOM properties: the photo's address never enters markup or CSS.
function pintarAvatar(el, e) {
  el.textContent = "";
  if (e.foto) {
    const img = document.createElement("img");
    img.alt = "";
    img.src = e.foto;
    el.append(img);
  } else el.textContent = e.iniciais;
}

async function preencher(caixa) {
  caixa.setAttribute("data-lido", "");
  const e = await CT.lerConta(invoke);
  if (!caixa.isConnected) return;
  caixa.innerHTML = String(marcacao(e));
  const av = caixa.querySelector("[data-conta-avatar]");
  if (av) pintarAvatar(av, e);
}

function recarregar() {
  for (const c of document.querySelectorAll("[data-conta-cfg]")) preencher(c);
  pintarPerfil(window.__nomeZuduvaz, true);
}

// A 320 × 320 JPEG of the image's largest centred square.
async function fotoDoArquivo(arquivo) {
  const url = URL.createObjectURL(arquivo);
  try {
    const img = await new Promise((resolve, reject) => {
      const i = new Image();
      i.onload = () => resolve(i);
      i.onerror = () => reject(new Error("imagem"));
      i.src = url;
    });
    const q = CT.quadradoCentral(img.naturalWidth, img.naturalHeight);
    const tela = document.createElement("canvas");
    tela.width = CT.FOTO_LADO;
    tela.height = CT.FOTO_LADO;
    tela.getContext("2d").drawImage(img, q.x, q.y, q.lado, q.lado, 0, 0, CT.FOTO_LADO, CT.FOTO_LADO);
    return tela.toDataURL("image/jpeg", CT.FOTO_QUALIDADE);
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function gravarFoto(foto) {
  try {
    await invoke("conta_foto", { foto });
  } catch (e) {
    // The window shows no script alerts: refusals go to the short message.
    toast(textoErro(e));
    return;
  }
  recarregar();
}

export function registrarConta() {
  new MutationObserver(() => {
    for (const c of document.querySelectorAll("[data-conta-cfg]:not([data-lido])")) preencher(c);
  }).observe(document.documentElement, { childList: true, subtree: true });
  registrarAcao("conta-escolher-foto", (el) => {
    const entrada = el.closest("[data-conta-cfg]").querySelector("[data-conta-arquivo]");
    if (entrada) entrada.click();
  });
  registrarAcao("conta-remover-foto", () => gravarFoto(null));
  aoMudar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-conta-arquivo]")) return false;
    const arquivo = el.files && el.files[0];
    if (!arquivo) return true;
    fotoDoArquivo(arquivo).then(gravarFoto, () => toast("Não foi possível ler esta imagem."));
    return true;
  });
}
