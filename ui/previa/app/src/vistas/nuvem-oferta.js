// The Drive offer in the Media Backup view: when the job shown there has just been validated, it
// offers to send that backup to Google Drive at once, starts the send and then follows its progress
// in the job's summary. Sending never touches the local backup; a failure says so.
import { textoErro } from "../nucleo/api.js";
import { agora } from "../nucleo/relogio.js";
import { Limitador } from "../nuvem/agenda.js";
import {
  blocoProgresso, contasDaOferta, corpoFalhaDoEnvio, midiasValidadas, pastaDaOferta, popupDaOferta, progressoDaOferta,
  textoDoEnvio,
} from "../nuvem/oferta.js";
import { $, achar, aoClicar, aoMudar, estado, fecharDialogo, invoke, ir, modal, render, toast } from "../quadro.js";
import { definirOfertaNuvem } from "./backup.js";
import { nvCarregar, pintarNuvem } from "./nuvem.js";

// The offer's state, one per page load.
const oferta = {
  trabalho: null, contas: null, conta: null, info: null, enviando: false, enviado: null, dispensado: false, popup: null,
  // The job the summary drew last.
  job: null,
};
const limitador = new Limitador(agora);

const naVista = () => estado.vista === "backup";
function pintarBackup() {
  if (naVista()) render();
}
const nomesDoProjeto = (job) => {
  const p = job && job.projeto_id ? achar(job.projeto_id) : undefined;
  return p && typeof p.nomes === "string" ? p.nomes : undefined;
};

async function preparar(job) {
  Object.assign(oferta, { trabalho: job.id, contas: null, conta: null, info: null, enviado: null, dispensado: false });
  let contas = [];
  let info = null;
  try {
    contas = contasDaOferta(await invoke("nuvem_estado", {}));
    info = await invoke("nuvem_projeto", { projeto: job.projeto_id });
  } catch {
    // A failure counts as having no connected account: the pop-up invites the user to connect one.
    contas = [];
  }
  if (oferta.trabalho !== job.id) return;
  oferta.contas = contas;
  oferta.conta = contas.length ? contas[0].id : null;
  oferta.info = info;
  pintarBackup();
}

function abrirPopup(job) {
  if (!naVista() || document.querySelector(".veu [data-oferta-nao]") || oferta.trabalho !== job.id) return;
  const contas = oferta.contas || [];
  const p = popupDaOferta({
    contas, conta: oferta.conta, midias: midiasValidadas(job), pasta: pastaDaOferta(oferta.info, oferta.conta, nomesDoProjeto(job)),
  });
  modal(p.titulo, p.corpo);
}

// Markup for the summary of a validated job: the progress block, or nothing (the pop-up opens by
// itself once per job and page load).
function ofertaDoTrabalho(job) {
  oferta.job = job;
  if (!job || !job.projeto_id) return "";
  if (oferta.trabalho !== job.id) {
    preparar(job);
    return "";
  }
  if (oferta.contas === null || oferta.dispensado) return "";
  const prog = progressoDaOferta(oferta.info, oferta.enviado);
  if (prog) return blocoProgresso(prog);
  if (oferta.popup !== job.id && !document.querySelector(".veu [data-oferta-nao]")) {
    oferta.popup = job.id;
    setTimeout(() => abrirPopup(job), 300);
  }
  return "";
}

async function enviar() {
  const job = oferta.job;
  if (!job || oferta.enviando || !job.projeto_id) return;
  oferta.enviando = true;
  pintarBackup();
  try {
    const nomes = nomesDoProjeto(job);
    oferta.enviado = await invoke("nuvem_enviar_backup_agora", { projeto: job.projeto_id, conta: oferta.conta, titulo: nomes ?? "Projeto" });
    oferta.info = await invoke("nuvem_projeto", { projeto: job.projeto_id });
  } catch (e) {
    modal("O envio para a nuvem não começou", corpoFalhaDoEnvio(textoErro(e)));
    oferta.enviando = false;
    pintarBackup();
    return;
  }
  toast(textoDoEnvio(oferta.enviado));
  oferta.enviando = false;
  ir("nuvem");
  nvCarregar().then(pintarNuvem);
  setTimeout(() => {
    const fila = $("#nvFila");
    if (fila) fila.scrollIntoView({ behavior: "smooth", block: "start" });
  }, 900);
}

// On "nuvem-mudou": the progress block follows the upload at most every two seconds.
export function aoMudouNuvem() {
  const job = oferta.job;
  if (!naVista() || !job || job.estado !== "validado" || oferta.trabalho !== job.id || !job.projeto_id) return;
  limitador.rodar(async () => {
    oferta.info = await invoke("nuvem_projeto", { projeto: job.projeto_id });
    pintarBackup();
  });
}

function aoClique(ev, el) {
  if (!el) return false;
  if (el.hasAttribute("data-oferta-nao")) {
    fecharDialogo(el.closest(".veu"));
    oferta.dispensado = true;
    pintarBackup();
    return true;
  }
  if (el.hasAttribute("data-oferta-enviar")) {
    fecharDialogo(el.closest(".veu"));
    enviar();
    return true;
  }
  return false;
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLSelectElement) || !t.hasAttribute("data-oferta-conta")) return false;
  const c = (oferta.contas || [])[Number(t.value)];
  if (c) oferta.conta = c.id;
  pintarBackup();
  return true;
}

export function registrarOfertaNuvem() {
  definirOfertaNuvem(ofertaDoTrabalho);
  aoClicar(aoClique);
  aoMudar(aoMudanca);
}
