// The Cloud Backup view (route "nuvem") in the window: draws nuvem/marcacao.js from the state kept by
// nuvem/controle.js, and passes it the page's clicks, changes, typing and keys. The queue follows the
// engine through "nuvem-mudou", read again at most once a second.
import * as M from "../nuvem/marcacao.js";
import { criarNuvem } from "../nuvem/controle.js";
import {
  $, achar, aoClicar, aoDigitar, aoMudar, aoTeclar, db, estado, fecharDialogo, invoke, listen, modal, registrarVista, render, toast,
} from "../quadro.js";

const naVista = () => estado.vista === "nuvem";

// The whole page again, keeping the scroll position and the field being typed in.
export function pintarNuvem() {
  if (!naVista()) return;
  const conteudo = $("#conteudo");
  const y = conteudo ? conteudo.scrollTop : 0;
  const ativo = document.activeElement;
  const foco = ativo && (ativo.id === "nvBusca" || ativo.id === "nvNomePasta") ? ativo.id : null;
  render();
  if (conteudo) conteudo.scrollTop = y;
  if (foco) {
    const el = document.getElementById(foco);
    if (el) el.focus();
  }
}

const nuvem = criarNuvem({
  chamar: invoke,
  naVista,
  casais: () => db.casais,
  achar,
  tela: {
    pintar: pintarNuvem,
    pintarFila: () => {
      const el = document.getElementById("nvFila");
      if (el) el.outerHTML = String(M.telaFila(nuvem.cena()));
      else pintarNuvem();
    },
    toast,
    modal,
    fechar: (el) => fecharDialogo(el.closest(".veu")),
    campo: (id) => {
      const el = document.getElementById(id);
      return el ? el.value : null;
    },
    focar: (id) => {
      const el = document.getElementById(id);
      if (el) el.focus();
    },
  },
});

export const nvCarregar = nuvem.nvCarregar;
export const nvAgendar = nuvem.nvAgendar;

function telaNuvem() {
  if (!nuvem.nv.estado) nuvem.iniciarCarga();
  return M.paginaNuvem(nuvem.cena());
}

function aoClique(ev, el) {
  if (!el) return false;
  const nome = nuvem.acaoDe(el.dataset);
  if (!nome) return false;
  ev.preventDefault();
  nuvem.agir(nome, el);
  return true;
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLElement)) return false;
  if (t instanceof HTMLInputElement && t.dataset.nvSel !== undefined) nuvem.marcar(Number(t.dataset.nvSel), t.checked);
  else if (t.id === "nvProjeto") nuvem.escolherProjeto(t.value);
  else if (t.id === "nvLimite") nuvem.mudarLimite(t.value);
  else return false;
  return true;
}

function aoDigitarNaVista(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return false;
  if (t.id === "nvBusca") nuvem.nv.rascunhoBusca = t.value;
  else if (t.id === "nvNomePasta") nuvem.nv.nomePasta = t.value;
  else return false;
  return true;
}

function aoTecla(ev) {
  if (ev.key !== "Enter" || !(ev.target instanceof HTMLInputElement)) return false;
  const nome = ev.target.id === "nvBusca" ? "nvBuscar" : ev.target.id === "nvNomePasta" ? "nvCriar" : null;
  if (!nome) return false;
  ev.preventDefault();
  nuvem.agir(nome);
  return true;
}

// `tambem` runs on every "nuvem-mudou" after the queue re-read is scheduled (the Drive offer's
// progress follows the same event).
export function registrarNuvem(tambem = () => {}) {
  registrarVista("nuvem", telaNuvem);
  aoClicar(aoClique);
  aoMudar(aoMudanca);
  aoDigitar(aoDigitarNaVista);
  aoTeclar(aoTecla);
  listen("nuvem-mudou", () => {
    nuvem.nvAgendar();
    tambem();
  });
}
