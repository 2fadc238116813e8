// The welcome page, shown in window "nova" when no studio is open: sign-in, sign-up with e-mail
// confirmation, password recovery, the studio's creation or choice, and the way into the studio
// (opening one restarts the program into it).
// Its commands go through the shared bridge wrapper with their refusals as sent: the account's codes
// decide some of the page's steps.
import { invokeCru as chamar } from "../../compartilhado/src/nucleo/api.js";
import { criarBoasVindas } from "./boas-vindas/fluxo.js";
import { montarTela } from "./boas-vindas/tela.js";

function iniciar() {
  const tela = montarTela(document);
  const sair = new URLSearchParams(location.search).has("sair");
  const pagina = criarBoasVindas({ chamar, tela, previa: window.__PREVIA__ || {}, sair });

  document.addEventListener("submit", (ev) => {
    const form = ev.target.closest("[data-painel]");
    if (!form) return;
    ev.preventDefault();
    pagina.enviar(form.dataset.painel, tela.valores(form.dataset.painel));
  });
  document.addEventListener("click", (ev) => {
    const el = ev.target instanceof Element ? ev.target.closest("button") : null;
    if (!el) return;
    if (el.dataset.ir) pagina.irPara(el.dataset.ir);
    else if (el.hasAttribute("data-reenviar")) pagina.reenviar();
    else if (el.hasAttribute("data-google")) pagina.google();
    else if (el.hasAttribute("data-tentar")) pagina.tentarDeNovo();
    else if (el.dataset.estudio !== undefined) pagina.escolherEstudio(Number(el.dataset.estudio));
    else if (el.dataset.copiaFalha !== undefined) pagina.restaurarCopia(Number(el.dataset.copiaFalha));
  });
  pagina.iniciar();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", iniciar);
else iniciar();
