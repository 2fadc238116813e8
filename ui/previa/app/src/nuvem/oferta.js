// The offer of the Drive after a validated media backup: the progress block the job summary shows
// while the project's files go up, and the pop-up that offers the send. Derivations and markup; no
// DOM here.
import { cru, html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { bytesTxt, pctPiso } from "../backup/formatos.js";
import { ESCOLHER_CLIENTE, PASTA_DO_APP, contagemDoProjeto, contasDe, conectada, destinoDaConta, pastaDeDados } from "./cartoes.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === "string" ? v : "");
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// The connected accounts of a status reply.
export function contasDaOferta(estado) {
  return contasDe(estado).filter(conectada);
}

// The progress block, or null when nothing of the project is in the queue or verified and no send
// started here.
export function progressoDaOferta(info, enviado) {
  const c = contagemDoProjeto(info);
  if (!enviado && !c.naFila && !c.verificados) return null;
  const linhas = lista(info && info.contagem).filter((l) => eObjeto(l) && l.estado !== "cancelada");
  const total = linhas.reduce((s, l) => s + numero(l.bytes), 0);
  const feito = linhas.reduce((s, l) => s + numero(l.feitos), 0);
  const titulo = linhas.some((l) => l.estado === "aguardando_conexao") ? "Sem conexão — o envio continua sozinho quando a internet voltar"
    : c.naFila ? "Enviando para o Google Drive" : "Na nuvem";
  let detalhe = enviado ? `→ ${texto(enviado.caminho)} · ` : "";
  detalhe += `${plural(c.verificados, "verificado", "verificados")} · ${c.naFila} na fila`;
  if (c.comErro) detalhe += ` · ${c.comErro} com erro`;
  detalhe += ". O backup nos discos já está validado e não depende da nuvem.";
  return {
    titulo, pct: pctPiso(feito, total, 100), tom: total > 0 && feito >= total ? "ok" : "",
    barra: `${pctPiso(feito, total, 100)}% · ${bytesTxt(feito)} de ${bytesTxt(total)}`, detalhe,
  };
}

// The title a send gives the program for the project's folder.
export const tituloDoEnvio = (nomes) => (typeof nomes === "string" ? nomes : "Projeto");

// The folder name the program makes of a title: control characters and / \ : * ? " < > | become "-",
// surrounding spaces and trailing dots go, and nothing left is "Mídia".
export function nomeDePastaSeguro(nome) {
  const s = texto(nome).replace(/[\u0000-\u001f/\\:*?"<>|]/g, "-").trim().replace(/[. ]+$/, "");
  return s || "Mídia";
}

// The folder the pop-up names: the project's destination for the account, else the one a send would
// create.
export function pastaDaOferta(info, conta, nomes) {
  const d = destinoDaConta(info, conta);
  if (d) return texto(d.caminho);
  return `${PASTA_DO_APP} / ${nomeDePastaSeguro(tituloDoEnvio(nomes))}`;
}

export function midiasValidadas(job) {
  return lista(job && job.midias).filter((m) => eObjeto(m) && m.validada === true).length;
}

export function textoDoEnvio(r) {
  return `Envio iniciado: ${plural(numero(r && r.itens), "arquivo", "arquivos")}, ${bytesTxt(numero(r && r.bytes))} → ${texto(r && r.caminho)}`;
}

// ---- Markup

export function blocoProgresso(p) {
  return html`<div class="nv-oferta">
    <div class="mb-item-cab">${icone("nuvem")}<strong>${p.titulo}</strong></div>
    <div class="barra"><span class="${p.tom}" style="${`width:${p.pct}%`}"></span></div>
    <div class="linha-sub">${p.barra}</div>
    <p class="linha-sub">${p.detalhe}</p>
    <button class="btn sm" type="button" data-ir="nuvem">Acompanhar em Cloud Backup</button>
  </div>`;
}

// The program has no Google client (`cliente_ok` false in the status): {pasta} where the file goes,
// else null.
export function semClienteDaOferta(estado) {
  return estado && estado.cliente_ok === false ? { pasta: pastaDeDados(estado) } : null;
}

// The pop-up: {titulo, corpo}. `contas` are the connected accounts, `conta` the chosen one;
// `semCliente` (from semClienteDaOferta) asks for the Google client file first.
export function popupDaOferta({ contas, conta, midias, pasta, semCliente = null }) {
  if (semCliente) {
    return {
      titulo: "Também no Google Drive?",
      corpo: html`<div class="nv-popup">${icone("nuvem")}<div><p>Para enviar uma cópia deste backup para a nuvem, o zelt.studio precisa do arquivo google-oauth.json (o cliente OAuth do Google) na pasta de dados:</p>
          ${semCliente.pasta ? html`<p><b>${semCliente.pasta}</b></p>` : ""}</div></div>
        <div class="acoes-dialogo"><button class="btn" type="button" data-oferta-nao>Agora não</button>
          ${semCliente.pasta ? html`<button class="btn" type="button" data-oferta-pasta>Abrir a pasta</button>` : ""}
          <button class="btn primario" type="button" data-oferta-cliente>${ESCOLHER_CLIENTE}</button></div>`,
    };
  }
  if (!contas.length) {
    return {
      titulo: "Também no Google Drive?",
      corpo: html`<div class="nv-popup">${icone("nuvem")}<p>Conecte uma conta Google em Cloud Backup para enviar uma cópia deste backup para a nuvem.</p></div>
        <div class="acoes-dialogo"><button class="btn" type="button" data-oferta-nao>Agora não</button>
          <button class="btn primario" type="button" data-ir="nuvem">Conectar conta Google</button></div>`,
    };
  }
  const escolha = contas.length > 1
    ? html`<label class="campo-inline">Conta <select data-oferta-conta>${contas.map((c, i) =>
      html`<option value="${String(i)}"${c.id === conta ? cru(" selected") : ""}>${c.email}</option>`)}</select></label>`
    : html`<span class="linha-sub">${contas[0].email}</span>`;
  return {
    titulo: "Backup concluído. Enviar também para o Google Drive?",
    corpo: html`<div class="nv-popup">${icone("nuvem")}<p>${plural(midias, "mídia validada", "mídias validadas")} → <b>${pasta}</b></p></div>
      <p>${escolha}</p>
      <p class="linha-sub">Sobe a partir das cópias já conferidas nos discos, nunca do cartão. Pode ejetar os cartões.</p>
      <div class="acoes-dialogo"><button class="btn" type="button" data-oferta-nao>Agora não</button>
        <button class="btn primario" type="button" data-oferta-enviar>${icone("upload")}Enviar para o Google Drive</button></div>`,
  };
}

export function corpoFalhaDoEnvio(erro) {
  return html`<p>${erro}</p><p class="muted">O backup nos discos continua validado.</p>`;
}
