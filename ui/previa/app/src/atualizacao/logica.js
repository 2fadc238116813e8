// The update banner and the settings section as data and markup: what each shows for the last update
// record, the installing state and the dismissed version. No DOM here; every text that comes from the
// update record or from an error goes through `html`, so notes with markup are shown as text.
import { bytesTxt } from "../backup/formatos.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";

export const SEM_ENDERECO = "Esta versão não procura atualizações automaticamente.";
export const DE_TESTE = "Esta versão de teste não se atualiza sozinha.";
export const MAIS_RECENTE = "Você está na versão mais recente.";
export const NOTA = "O zelt.studio procura versões novas ao abrir e a cada 6 horas e avisa com uma notificação. A atualização só acontece quando você pede, nunca durante um backup, e seus dados continuam neste computador.";
export const PREPARANDO = "Preparando a atualização…";
export const PROCURANDO = "Procurando…";
export const INSTALADA = "Atualização instalada. Reiniciando o zelt.studio…";

// The state of the module: the last record, the installing flag, the dismissed version, and what the
// banner says beyond the offer (a progress text, or an error with "Fechar").
export function estadoInicial() {
  return { info: null, instalando: false, dispensada: "", faixa: null };
}

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const texto = (v) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));

// The record as the page keeps it; anything that is not an object counts as none.
export function lerInfo(v) {
  return eObjeto(v) ? v : null;
}

export function disponivel(info) {
  return !!(info && info.disponivel === true);
}

export function primeiraLinha(notas) {
  return texto(notas).split(/\r?\n/)[0].trim();
}

// "Baixando a atualização… 1,2 MB de 35 MB", or the installed text for {pronto: true}.
export function progressoTxt(carga) {
  if (carga && carga.pronto === true) return INSTALADA;
  const baixado = carga ? Number(carga.baixado) : 0;
  const total = carga && carga.total !== null && carga.total !== undefined ? Number(carga.total) : NaN;
  let t = "Baixando a atualização… " + bytesTxt(baixado);
  if (Number.isFinite(total)) t += " de " + bytesTxt(total);
  return t;
}

// The banner exists while a version is offered and not dismissed, and always while installing or
// showing an installation's error.
export function faixaVisivel(e) {
  if (e.instalando || (e.faixa && e.faixa.erro)) return true;
  return disponivel(e.info) && texto(e.info.versao) !== e.dispensada;
}

export function marcacaoFaixa(e) {
  if (e.faixa && e.faixa.erro) {
    return html`${icone("alerta")}<span class="atu-texto">${e.faixa.texto}</span>
      <button class="btn sm" type="button" data-acao="atu-fechar">Fechar</button>`;
  }
  if (e.instalando) {
    return html`${icone("baixar")}<span class="atu-texto" data-atu-msg>${e.faixa ? e.faixa.texto : PREPARANDO}</span>`;
  }
  const v = texto(e.info && e.info.versao);
  const linha = primeiraLinha(e.info && e.info.notas);
  return html`${icone("baixar")}<span class="atu-texto"><b>Nova versão ${v} disponível.</b>${linha ? html` <span class="atu-nota">${linha}</span>` : ""}</span>
    <button class="btn primario sm" type="button" data-acao="atu-instalar">Atualizar agora</button>
    <button class="btn fantasma sm" type="button" data-acao="atu-depois">Depois</button>`;
}

// A build that does not update itself says so; "de teste" only where the environment is known to be
// one (`ambiente`, as the account service names it; null when unknown).
export function situacaoTxt(info, ambiente = null) {
  if (!info) return PROCURANDO;
  if (info.ativo === false) return ambiente && ambiente !== "producao" ? DE_TESTE : SEM_ENDERECO;
  if (disponivel(info)) return `Versão ${texto(info.versao)} disponível`;
  return "Você está na versão mais recente";
}

// What a check the user asked for says once it answered.
export function resultadoTxt(info) {
  return disponivel(info) ? `Nova versão ${texto(info.versao)} disponível.` : MAIS_RECENTE;
}

// A build without an update address (`ativo` false) shows no newest version, no check button and
// no note about checks it never makes.
export function marcacaoSecao(info, mensagem = "", ambiente = null) {
  const atual = info && texto(info.atual) ? texto(info.atual) : "—";
  const recente = disponivel(info) && texto(info.versao) ? texto(info.versao) : atual;
  const procura = !(info && info.ativo === false);
  return html`<div class="atu-cfg">
    <div class="atu-linhas">
      <div class="atu-linha"><span class="muted">Versão instalada</span><span><b>${atual}</b> <span class="tag">beta</span></span></div>
      ${procura ? html`<div class="atu-linha"><span class="muted">Versão mais recente</span><b>${recente}</b></div>` : ""}
      <div class="atu-linha"><span class="muted">Situação</span><span>${situacaoTxt(info, ambiente)}</span></div>
    </div>
    ${disponivel(info) ? html`<div class="atu-cartao">
      <strong>Nova versão ${texto(info.versao)} disponível.</strong>
      <p class="atu-notas">${texto(info.notas)}</p>
      <button class="btn primario" type="button" data-acao="atu-instalar">Atualizar agora</button>
    </div>` : ""}
    ${procura ? html`<div class="form-linha"><button class="btn" type="button" data-acao="atu-procurar">Procurar atualizações</button>
      <span class="muted" data-atu-msg role="status">${mensagem}</span></div>
    <p class="aviso-futuro">${NOTA}</p>` : ""}
  </div>`;
}
