// The home view ("inicio"): greeting and sentence, shortcuts, the running timer, "Resumo geral",
// today's tasks beside the alerts, and the next events. Everything is computed once per drawing.
import { D, MES_C, horasTxt, relativo } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as H from "../estudio/hoje.js";
import { segTimer } from "../../../../compartilhado/src/projeto/projeto.js";
import { lerSituacoes } from "../dados.js";
import { api, db, estado, registrarAcao, registrarVista, render, temApp } from "../quadro.js";
import { cartao } from "./comum.js";
import { nomeDono } from "../perfil.js";

// The projects' media backup situations, read when the view is drawn and at most every 5 s: a project
// whose backup is validated is not waiting for one.
const situacoes = { lendo: false, em: -Infinity };
function lerSituacoesDoBackup() {
  if (!temApp || situacoes.lendo || agora() - situacoes.em < 5000) return;
  situacoes.lendo = true;
  lerSituacoes(api).then((mudou) => {
    situacoes.lendo = false;
    situacoes.em = agora();
    if (mudou && estado.vista === "inicio") render();
  });
}

export const CHAVE_RESUMO = "zelt.resumoGeral";

// Open when absent or unreadable; failing storage is ignored.
function resumoAberto() {
  if (typeof estado.resumoAberto === "boolean") return estado.resumoAberto;
  try {
    return window.localStorage.getItem(CHAVE_RESUMO) !== "0";
  } catch {
    return true;
  }
}

const ATALHOS = [
  ["novoProjeto", "Novo projeto", { acao: "novo" }],
  ["contratos", "Adicionar contrato", { acao: "importar" }],
  ["backup", "Media Backup", { ir: "backup" }],
  ["nuvem", "Cloud Backup", { ir: "nuvem" }],
  ["pagamento", "Registrar pagamento", { acao: "pagar" }],
  ["entregas", "Registrar entrega", { acao: "entregar" }],
  ["calendario", "Abrir agenda", { ir: "agenda" }],
];

const destino = (ir) => html` data-ir="${ir.vista}"${ir.id ? html` data-id="${ir.id}"` : ""}${ir.aba ? html` data-aba="${ir.aba}"` : ""}`;

function atalhos() {
  return html`<nav class="atalhos" aria-label="Atalhos">${ATALHOS.map(([ic, rotulo, alvo]) => alvo.acao
    ? html`<button class="atalho" type="button" data-acao="${alvo.acao}"><span class="atalho-ic">${icone(ic)}</span><span>${rotulo}</span></button>`
    : html`<a class="atalho" href="${"#/" + alvo.ir}" data-ir="${alvo.ir}"><span class="atalho-ic">${icone(ic)}</span><span>${rotulo}</span></a>`)}</nav>`;
}

function trabalhando(agoraMs, t) {
  if (!t) return "";
  const w = H.trabalhandoAgora(db.casais, t);
  return html`<div class="trabalhando">
    <span class="ao-vivo">●</span>
    <div class="trabalhando-txt"><strong>Trabalhando agora · ${w.etapa}</strong><span class="linha-sub">${w.nomes} · desde ${w.desde}</span></div>
    <span class="num trabalhando-tempo" data-tempo="timer" data-id="${t.id}">${horasTxt(segTimer(t.meta, agoraMs))}</span>
    <button class="btn sm rodando" type="button" data-acao="timer-pausar" data-id="${t.id}">${icone("pausa")}Pausar</button>
  </div>`;
}

function resumo(r) {
  const aberto = resumoAberto();
  return html`<section class="${"resumo" + (aberto ? " aberto" : "")}">
    <button class="resumo-cab" type="button" data-acao="resumo" aria-expanded="${aberto ? "true" : "false"}"><span>Resumo geral</span>${icone("seta", "chevron")}</button>
    ${aberto ? html`<div class="grade-4 cartoes">
      ${cartao("Projetos ativos", r.ativos, `${r.captar} a captar`, { ir: { vista: "projetos" } })}
      ${cartao("Em produção", r.producao, `${horasTxt(r.semanaSeg)} nos últimos 7 dias`, { ir: { vista: "projetos" } })}
      ${cartao("A receber", brlC(r.aReceberC), r.vencidoC > 0 ? `${brlC(r.vencidoC)} vencido` : "nada vencido", { ir: { vista: "financeiro" } })}
      ${cartao("Entregas pendentes", r.entregas, `${r.proximas} nos próximos 14 dias`, { ir: { vista: "entregas" } })}
    </div>` : html`<p class="resumo-dobrado">${H.resumoDobrado(r)}</p>`}
  </section>`;
}

function listaTarefas(tarefas) {
  if (!tarefas.length) return html`<p class="muted vazio-linha">Nada urgente para hoje.</p>`;
  return html`<ul class="lista-hoje">${tarefas.map((t) => html`<li><a href="${`#/projeto/${encodeURIComponent(t.id)}/${t.aba}`}"${destino({ vista: "projeto", id: t.id, aba: t.aba })}>
    <span class="${"marca-circulo" + (t.tom ? " " + t.tom : "")}"></span><span class="hoje-txt">${t.txt}</span>${t.data ? html`<span class="hoje-quando">${relativo(t.data)}</span>` : ""}</a></li>`)}</ul>`;
}

function listaAlertas(alertas) {
  if (!alertas.length) return html`<p class="muted vazio-linha">Tudo em ordem. Nenhum alerta.</p>`;
  return html`<ul class="lista-hoje">${alertas.map((a) => html`<li><a href="${"#/" + a.ir.vista}"${destino(a.ir)}>
    <span class="${"marca-circulo " + a.tom}"></span><span class="hoje-txt">${a.txt}</span></a></li>`)}</ul>`;
}

function eventos(lista) {
  if (!lista.length) return html`<p class="muted vazio-linha">Nenhum evento marcado.</p>`;
  return html`<ul class="lista-eventos">${lista.map((p) => {
    const d = D(p.data);
    const sub = H.localEAtividades(p);
    return html`<li><a href="${`#/projeto/${encodeURIComponent(p.id)}/geral`}"${destino({ vista: "projeto", id: p.id, aba: "geral" })}>
      <span class="evento-dia"><b class="num">${d.getDate()}</b><span>${MES_C[d.getMonth()]}</span></span>
      <span class="evento-txt"><span class="linha-titulo">${p.nomes}</span>${sub ? html`<span class="linha-sub">${sub}</span>` : ""}</span>
      <span class="hoje-quando">${relativo(p.data)}</span></a></li>`;
  })}</ul>`;
}

export function vistaInicio() {
  lerSituacoesDoBackup();
  const agoraMs = agora();
  const casais = db.casais;
  const c = H.painelInicio(casais, agoraMs, db.situacoes);
  const tarefas = H.tarefasInicio(c.tarefas);
  const alertas = H.alertasInicio(casais, agoraMs, c);
  const frase = H.fraseInicio(c.aguardando, tarefas.filter(H.prioritaria).length, alertas.length);
  return html`<header class="pagina-cab inicio-cab"><h1>${H.saudacao(agoraMs, nomeDono().primeiro)}</h1><p class="sub">${frase}</p></header>
  ${atalhos()}
  ${trabalhando(agoraMs, c.timer)}
  ${resumo(H.resumoGeral(casais, agoraMs, c))}
  <div class="inicio-colunas">
    <section><h3 class="secao-titulo">O que fazer hoje</h3>${listaTarefas(tarefas)}</section>
    <section><h3 class="secao-titulo">Alertas</h3>${listaAlertas(alertas)}</section>
  </div>
  <section class="secao">
    <div class="secao-cab"><h3 class="secao-titulo">Próximos eventos</h3><a class="link-sub" href="#/agenda" data-ir="agenda">Ver todos</a></div>
    ${eventos(c.proximos)}
  </section>`;
}

export function registrarInicio() {
  registrarVista("inicio", vistaInicio);
  lerSituacoesDoBackup();
  registrarAcao("resumo", () => {
    estado.resumoAberto = !resumoAberto();
    try {
      window.localStorage.setItem(CHAVE_RESUMO, estado.resumoAberto ? "1" : "0");
    } catch {
      // The choice still lasts while the page lives.
    }
    render();
  });
}
