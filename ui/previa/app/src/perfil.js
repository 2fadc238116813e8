// The profile at the foot of the side bar (photo or initials, first name, the studio's name) and the
// window's one account session behind it. The frame paints it (quadro.js `pintarPerfil`); the
// settings' account container (vistas/conta.js) reads the same session. Avatars are built with DOM
// properties: a photo's address never enters markup or a style. No token ever reaches the page.
import { invoke } from "../../../compartilhado/src/nucleo/api.js";
import * as PF from "./conta/perfil.js";
import { criarSessao } from "./conta/sessao.js";
import { db } from "./dados.js";

export const sessao = criarSessao(invoke);

// The photo, or the initials when there is none or it does not load.
export function pintarAvatar(el, foto, iniciais) {
  el.textContent = "";
  if (!foto) {
    el.textContent = iniciais;
    return;
  }
  const img = document.createElement("img");
  img.alt = "";
  img.referrerPolicy = "no-referrer";
  img.addEventListener("error", () => {
    el.textContent = iniciais;
  });
  img.src = foto;
  el.append(img);
}

// The owner's name for the studio's texts, from the account read last (the studio's name until then).
export function nomeDono() {
  const emCache = sessao.perfilEmCache();
  return PF.nomeDoDono(emCache === undefined ? null : emCache, db.nomeZuduvaz);
}

// The owner's first name as the account gives it, "" while it is not read or the account has none.
export function primeiroNomeDaConta() {
  const emCache = sessao.perfilEmCache();
  return emCache ? PF.nomeDoDono(emCache, "").primeiro : "";
}

function desenharLateral(perfilConta) {
  const v = PF.vistaLateral(perfilConta);
  for (const el of document.querySelectorAll("[data-perfil-nome]")) el.textContent = v.primeiroNome;
  for (const el of document.querySelectorAll("[data-perfil-sub]")) el.textContent = window.__nomeZuduvaz || "";
  for (const el of document.querySelectorAll("[data-avatar]")) pintarAvatar(el, v.foto, v.iniciais);
}

// The studio name at once; the account when forced or not read yet (the first read takes the
// start-up check's answer instead of asking again). `donoMudou` runs when the owner's name changed
// with the account read.
export async function pintarLateral(nome, forcar, donoMudou) {
  const estudio = typeof nome === "string" ? nome : window.__nomeZuduvaz || "";
  window.__nomeZuduvaz = estudio;
  for (const el of document.querySelectorAll("[data-ws-nome]")) el.textContent = estudio;
  const emCache = sessao.perfilEmCache();
  if (emCache !== undefined) desenharLateral(emCache);
  else for (const el of document.querySelectorAll("[data-perfil-sub]")) el.textContent = estudio;
  const antes = JSON.stringify(nomeDono());
  desenharLateral(await sessao.perfilLateral(!!forcar));
  if (JSON.stringify(nomeDono()) !== antes) donoMudou();
}
