// The Drive offer in the Media Backup view, in the window: nuvem/controle-oferta.js draws into the
// job summary (the backup view takes `desenharOferta`), and gets the pop-up's clicks and account choice.
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import { criarOferta } from "../nuvem/controle-oferta.js";
import { $, achar, aoClicar, aoMudar, estado, fecharDialogo, invoke, ir, modal, render, toast } from "../quadro.js";
import { nvCarregar, pintarNuvem } from "./nuvem.js";

const controle = criarOferta({
  chamar: invoke,
  naVista: () => estado.vista === "backup",
  nomes: (id) => {
    const p = achar(id);
    return p && typeof p.nomes === "string" ? p.nomes : undefined;
  },
  agora,
  tela: {
    pintarBackup: render,
    modal,
    toast,
    popupAberto: () => !!document.querySelector(".veu [data-oferta-nao]"),
    abrirNuvem: () => {
      ir("nuvem");
      nvCarregar().then(pintarNuvem);
      setTimeout(() => {
        const fila = $("#nvFila");
        if (fila) fila.scrollIntoView({ behavior: "smooth", block: "start" });
      }, 900);
    },
  },
});

// The offer for a validated job: fn(EstadoBackup) → markup.
export const desenharOferta = controle.desenhar;
export const aoMudouNuvem = controle.aoMudar;

function aoClique(ev, el) {
  if (!el) return false;
  if (el.hasAttribute("data-oferta-nao")) {
    fecharDialogo(el.closest(".veu"));
    controle.dispensar();
    return true;
  }
  if (el.hasAttribute("data-oferta-cliente")) {
    const veu = el.closest(".veu");
    el.disabled = true;
    controle.escolherCliente().then((instalado) => {
      el.disabled = false;
      if (instalado) fecharDialogo(veu);
    });
    return true;
  }
  if (el.hasAttribute("data-oferta-pasta")) {
    controle.abrirPasta();
    return true;
  }
  if (el.hasAttribute("data-oferta-enviar")) {
    fecharDialogo(el.closest(".veu"));
    controle.enviar();
    return true;
  }
  return false;
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLSelectElement) || !t.hasAttribute("data-oferta-conta")) return false;
  controle.escolherConta(Number(t.value));
  return true;
}

export function registrarOfertaNuvem() {
  aoClicar(aoClique);
  aoMudar(aoMudanca);
}
