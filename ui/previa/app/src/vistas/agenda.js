// The agenda ("agenda"): the type chips (kept in local storage), the month heading with its month and
// year chooser, and the six-week grid; a day with more than three items opens the whole list.
import { DIA_SEM, MES_C } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as A from "../estudio/agenda.js";
import { db, estado, modal, registrarAcao, registrarVista, render } from "../quadro.js";

function armazenamento() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function filtros() {
  if (!Array.isArray(estado.agendaFiltros)) estado.agendaFiltros = A.filtrosGuardados(armazenamento());
  return estado.agendaFiltros;
}

function item(it) {
  return html`<a class="${"cal-item " + it.classe}" href="${`#/projeto/${encodeURIComponent(it.id)}/${it.aba}`}" data-ir="projeto" data-id="${it.id}" data-aba="${it.aba}" title="${it.titulo + " · " + it.txt}">${it.txt}</a>`;
}

function escolhaMes(mes) {
  return html`<div class="dd cal-mes">
    <button class="cal-titulo" type="button" data-dd aria-haspopup="menu" aria-expanded="false">${A.tituloMesCal(mes)}${icone("seta", "chevron")}</button>
    <div class="dd-menu cal-escolha" role="menu" hidden data-ano="${mes.ano}">
      <div class="cal-anos" data-dd-manter>
        <button class="btn sm fantasma" type="button" data-acao="cal-ano" data-passo="-1" aria-label="Ano anterior" title="Ano anterior">${icone("ant")}</button>
        <b class="num" data-cal-ano>${mes.ano}</b>
        <button class="btn sm fantasma" type="button" data-acao="cal-ano" data-passo="1" aria-label="Próximo ano" title="Próximo ano">${icone("prox")}</button>
      </div>
      <div class="cal-meses">${MES_C.map((m, i) => html`<button type="button" role="menuitem" class="${i === mes.mes ? "atual" : ""}" data-acao="cal-ir-mes" data-mes="${i}">${m}</button>`)}</div>
    </div>
  </div>`;
}

export function vistaAgenda() {
  const agoraMs = agora();
  const tipos = filtros();
  const mes = A.mesAtual(estado.mesCal, agoraMs);
  const m = A.mesAgenda(db.casais, mes, tipos, agoraMs);
  estado.agendaMes = m;
  return html`<header class="pagina-cab cal-cab">
    <div>${escolhaMes(mes)}<p class="sub">${A.subtituloMes(m.noMes)}</p></div>
    <div class="cal-nav">
      <button class="btn sm" type="button" data-acao="cal-mes" data-passo="-1" aria-label="Mês anterior" title="Mês anterior">${icone("ant")}</button>
      <button class="btn sm" type="button" data-acao="cal-hoje">Hoje</button>
      <button class="btn sm" type="button" data-acao="cal-mes" data-passo="1" aria-label="Próximo mês" title="Próximo mês">${icone("prox")}</button>
    </div>
  </header>
  <div class="cal-filtros">${A.TIPOS_AGENDA.map((t) => {
    const on = tipos.includes(t.id);
    return html`<button type="button" class="${"cal-filtro " + t.id + (on ? " on" : "")}" data-acao="cal-filtro" data-tipo="${t.id}" aria-pressed="${on ? "true" : "false"}"><i></i>${t.rotulo}</button>`;
  })}</div>
  <div class="cal-grade" role="grid">
    ${DIA_SEM.map((d) => html`<div class="cal-sem" role="columnheader">${d}</div>`)}
    ${m.grade.map((d) => html`<div class="${"cal-dia" + (d.doMes ? "" : " fora") + (d.hoje ? " hoje" : "")}" role="gridcell" data-dia="${d.iso}">
      <span class="cal-num num">${d.dia}</span>
      ${d.visiveis.map(item)}
      ${d.mais > 0 ? html`<button class="cal-mais" type="button" data-acao="cal-dia" data-dia="${d.iso}">+${d.mais} mais</button>` : ""}
    </div>`)}
  </div>`;
}

function abrirDia(iso) {
  const d = estado.agendaMes && estado.agendaMes.grade.find((x) => x.iso === iso);
  if (!d) return;
  modal(A.tituloDia(iso), html`<ul class="cal-lista">${d.itens.map((it) => html`<li><span class="${"cal-ponto " + it.classe}"></span>
    <span class="linha-sub">${it.titulo}</span> ${item(it)}</li>`)}</ul>`);
}

export function registrarAgenda() {
  registrarVista("agenda", vistaAgenda);
  registrarAcao("cal-filtro", (el) => {
    const id = el.dataset.tipo;
    estado.agendaFiltros = A.alternarFiltro(filtros(), id, !filtros().includes(id));
    A.guardarFiltros(armazenamento(), estado.agendaFiltros);
    render();
  });
  registrarAcao("cal-mes", (el) => {
    estado.mesCal = A.mesVizinhoCal(A.mesAtual(estado.mesCal, agora()), Number(el.dataset.passo));
    render();
  });
  registrarAcao("cal-hoje", () => {
    estado.mesCal = null;
    render();
  });
  // The year arrows change the chooser's year only; a month then picks month and year.
  registrarAcao("cal-ano", (el) => {
    const menu = el.closest("[data-ano]");
    const ano = Number(menu.dataset.ano) + Number(el.dataset.passo);
    menu.dataset.ano = String(ano);
    menu.querySelector("[data-cal-ano]").textContent = String(ano);
  });
  registrarAcao("cal-ir-mes", (el) => {
    estado.mesCal = { ano: Number(el.closest("[data-ano]").dataset.ano), mes: Number(el.dataset.mes) };
    render();
  });
  registrarAcao("cal-dia", (el) => abrirDia(el.dataset.dia));
}
