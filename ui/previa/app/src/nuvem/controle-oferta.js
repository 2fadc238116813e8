// The working part of the Drive offer in the Media Backup view: preparing it once per validated job,
// opening its pop-up once per job and page load, the send and its failure, and the progress refresh
// on "nuvem-mudou". It reaches the page only through `tela`. No DOM here.
import { Limitador } from "./agenda.js";
import {
  blocoProgresso, contasDaOferta, corpoFalhaDoEnvio, midiasValidadas, pastaDaOferta, popupDaOferta, progressoDaOferta, semClienteDaOferta,
  tituloDoEnvio, textoDoEnvio,
} from "./oferta.js";
import { CLIENTE_INSTALADO } from "./cartoes.js";

const textoErro = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));

// deps: chamar(nome, args); tela {pintarBackup, modal(titulo, corpo), toast, abrirNuvem() (opens the
// Cloud Backup view, reloads it and brings its queue into sight), popupAberto() (a Drive pop-up is
// open)}; naVista() (the Media Backup view shows); nomes(projeto id) → the project's names or
// undefined; agora(); relogio {setTimeout}.
export function criarOferta({ chamar, tela, naVista, nomes, agora, relogio = globalThis }) {
  // One per page load.
  const oferta = {
    trabalho: null, contas: null, conta: null, info: null, enviando: false, enviado: null, dispensado: false, popup: null,
    // Without a Google client: where its file goes ({pasta}), else null.
    semCliente: null,
    // The validated job the summary drew last.
    job: null,
  };
  const limitador = new Limitador(agora);
  const repintar = () => {
    if (naVista()) tela.pintarBackup();
  };

  async function preparar(job) {
    Object.assign(oferta, { trabalho: job.id, contas: null, conta: null, info: null, enviado: null, dispensado: false, semCliente: null });
    let contas = [];
    let info = null;
    let semCliente = null;
    try {
      const estado = await chamar("nuvem_estado", {});
      // Without a Google client no account can be connected or used: the pop-up asks for its file.
      semCliente = semClienteDaOferta(estado);
      contas = semCliente ? [] : contasDaOferta(estado);
      info = await chamar("nuvem_projeto", { projeto: job.projeto_id });
    } catch {
      // A failure counts as having no connected account: the pop-up invites the user to connect one.
      contas = [];
    }
    if (oferta.trabalho !== job.id) return;
    oferta.semCliente = semCliente;
    oferta.contas = contas;
    oferta.conta = contas.length ? contas[0].id : null;
    oferta.info = info;
    repintar();
  }

  function abrirPopup(job) {
    if (!naVista() || tela.popupAberto() || oferta.trabalho !== job.id || oferta.dispensado) return;
    const p = popupDaOferta({
      contas: oferta.contas || [], conta: oferta.conta, midias: midiasValidadas(job), semCliente: oferta.semCliente,
      pasta: pastaDaOferta(oferta.info, oferta.conta, nomes(job.projeto_id)),
    });
    tela.modal(p.titulo, p.corpo);
  }

  // Markup for the summary of a validated job: the progress block, or nothing (the pop-up opens by
  // itself, 300 ms later, once per job and page load). `preparando` holds the job's preparation.
  let preparando = null;
  function desenhar(job) {
    oferta.job = job;
    if (!job || !job.projeto_id) return "";
    if (oferta.trabalho !== job.id) {
      preparando = preparar(job);
      return "";
    }
    if (oferta.contas === null || oferta.dispensado) return "";
    const prog = progressoDaOferta(oferta.info, oferta.enviado);
    if (prog) return blocoProgresso(prog);
    if (oferta.popup !== job.id && !tela.popupAberto()) {
      oferta.popup = job.id;
      relogio.setTimeout(() => abrirPopup(job), 300);
    }
    return "";
  }

  async function enviar() {
    const job = oferta.job;
    if (!job || oferta.enviando || !job.projeto_id) return;
    oferta.enviando = true;
    repintar();
    try {
      oferta.enviado = await chamar("nuvem_enviar_backup_agora", { projeto: job.projeto_id, conta: oferta.conta, titulo: tituloDoEnvio(nomes(job.projeto_id)) });
      oferta.info = await chamar("nuvem_projeto", { projeto: job.projeto_id });
    } catch (e) {
      tela.modal("O envio para a nuvem não começou", corpoFalhaDoEnvio(textoErro(e)));
      oferta.enviando = false;
      repintar();
      return;
    }
    tela.toast(textoDoEnvio(oferta.enviado));
    oferta.enviando = false;
    tela.abrirNuvem();
  }

  // The pop-up's "Escolher o arquivo google-oauth.json…": the file chosen in the native panel goes
  // into the data folder, and the Cloud Backup view opens to connect an account. A refusal is shown.
  // Answers whether the file went in.
  async function escolherCliente() {
    let instalado;
    try {
      instalado = await chamar("nuvem_cliente_instalar", {});
    } catch (e) {
      tela.toast(textoErro(e));
      return false;
    }
    if (!instalado) return false;
    oferta.semCliente = null;
    tela.toast(CLIENTE_INSTALADO);
    tela.abrirNuvem();
    return true;
  }

  function abrirPasta() {
    chamar("nuvem_pasta_abrir", {}).catch((e) => tela.toast(textoErro(e)));
  }

  function dispensar() {
    oferta.dispensado = true;
    repintar();
  }

  function escolherConta(i) {
    const c = (oferta.contas || [])[i];
    if (c) oferta.conta = c.id;
    repintar();
  }

  // On "nuvem-mudou": the progress block follows the upload at most every two seconds.
  function aoMudar() {
    const job = oferta.job;
    if (!naVista() || !job || job.estado !== "validado" || oferta.trabalho !== job.id || !job.projeto_id) return null;
    return limitador.rodar(async () => {
      oferta.info = await chamar("nuvem_projeto", { projeto: job.projeto_id });
      repintar();
    });
  }

  return { oferta, desenhar, enviar, dispensar, escolherConta, escolherCliente, abrirPasta, aoMudar, preparando: () => preparando };
}
