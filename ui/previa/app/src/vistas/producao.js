// The project's production tab: the forgotten-timer correction, the summary cards, the goal's state,
// starting the goal, the production flow with its timer and step actions and details, time per
// person, postponing, personalising the flow and marking the project delivered. Every button calls
// an operation of projeto/meta.js and hands its answer to `executar`.
import { DIA_SEM, dataBR, dataCurta, diaDe, hora, horasTxt, relativo } from "../../../../compartilhado/src/nucleo/datas.js";
import { cru, html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as G from "../../../../compartilhado/src/projeto/meta.js";
import {
  estadoMeta, etapaAtualTxt, fluxoDe, limiteContrato, proxPrazo, segTimer, tempoTotal, timerGlobal,
} from "../../../../compartilhado/src/projeto/projeto.js";
import { achar, db, estado, executar, registrarAcao, render } from "../quadro.js";
import { nomeDono } from "../perfil.js";
import { registrarAba } from "./projeto.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const chaveAberta = (p, nome) => `${p.id}\u0000${nome}`;
// The key of an inline form's draft (quadro.js): the project, the form, and the stage it edits by name.
const rascunho = (p, form, etapa = "") => `${p.id}\u0000${form}\u0000${etapa}`;
// Times are typed as 24-hour "HH:MM" whatever the desktop's language (a time input follows the
// desktop's 12- or 24-hour clock).
const HORA_24 = 'inputmode="numeric" maxlength="5" placeholder="HH:MM" autocomplete="off" spellcheck="false"';

function cartao(titulo, valor, sub) {
  return html`<div class="cartao"><div class="cartao-titulo">${titulo}</div><div class="cartao-valor">${valor}</div><div class="cartao-sub">${sub}</div></div>`;
}

function cartoes(p, m, agoraMs) {
  const prazo = proxPrazo(p);
  const limite = limiteContrato(p);
  const sessoes = m ? lista(m.sessoes).length : 0;
  return html`<div class="grade-4 cartoes">
    ${cartao("Etapa atual", etapaAtualTxt(p), m && m.timer ? html`<span class="ao-vivo">● ao vivo desde ${hora(m.timer.desde)}</span>` : "")}
    ${cartao("Tempo acumulado", m ? html`<span class="num" data-tempo="total" data-id="${p.id}">${horasTxt(tempoTotal(m, agoraMs))}</span>` : "—",
      m ? plural(sessoes, "sessão", "sessões") : "edição não iniciada")}
    ${cartao("Próximo prazo", prazo ? dataCurta(prazo) : "—", prazo ? relativo(prazo) : "")}
    ${cartao("Meta de edição", m && m.data ? dataBR(m.data) : "—",
      (m && lista(m.adiamentos).length ? `adiada ${m.adiamentos.length}× · ` : "") + (limite ? `contrato ${dataBR(limite)}` : ""))}
  </div>`;
}

function formInicio(p, agoraMs) {
  const modelos = lista(db.modelos).filter(eObjeto);
  return html`<div class="bloco" data-form="iniciar" data-rascunho="${rascunho(p, "iniciar")}">
    <p>Defina sua meta de edição (antes do prazo do contrato, ${dataBR(limiteContrato(p))}). As etapas vêm do modelo escolhido e as datas são distribuídas pelo peso de cada etapa.</p>
    <div class="form-linha">
      <label class="campo">Modelo de edição <select name="modelo">${modelos.map((mo, i) => html`<option value="${mo.id}"${i === 0 ? html` selected` : ""}>${mo.nome}</option>`)}</select></label>
      <label class="campo">Meta de edição <input type="date" name="data" value="${G.dataSugerida(p, agoraMs)}"></label>
      <button class="btn primario" type="button" data-acao="prod-iniciar-edicao" data-id="${p.id}">Iniciar edição</button>
    </div>
  </div>`;
}

function tempoColuna(p, m, l, agoraMs) {
  if (l.tipo === "macro") return html`<div class="fluxo-tempo"><span>—</span><span class="linha-sub">não cronometrado</span></div>`;
  if (!m) return html`<div class="fluxo-tempo"><span>—</span></div>`;
  const t = G.tempoDaEtapa(m, l.nome, agoraMs);
  return html`<div class="fluxo-tempo">
    <span class="num" data-tempo="etapa" data-id="${p.id}" data-etapa="${l.nome}">${horasTxt(t.seg)}</span>
    <span class="linha-sub">${t.txt}</span>
    ${t.pct === null ? "" : html`<div class="barra fina" title="${t.pct}% da meta de tempo"><span class="${t.tom}" style="${`width:${Math.min(100, t.pct)}%`}"></span></div><span class="linha-sub">${t.pct}% da meta de tempo</span>`}
  </div>`;
}

function botoesLinha(p, m, l) {
  if (l.tipo === "macro") {
    if (!l.atual) return "";
    if (l.nome === "Captação") return html`<button class="btn sm" type="button" data-acao="prod-avancar" data-id="${p.id}" data-para="backup">Captação feita</button>`;
    return html`<button class="btn sm" type="button" data-acao="prod-avancar" data-id="${p.id}" data-para="edicao">Backup concluído</button>`;
  }
  if (!m) return "";
  if (l.feito) return html`<button class="btn sm fantasma" type="button" data-acao="prod-desfazer" data-id="${p.id}" data-k="${l.indice}">${icone("desfazer")}Desfazer</button>`;
  const rodando = m.timer && m.timer.etapa === l.nome;
  const temTempo = G.tempoDaEtapa(m, l.nome).seg > 0;
  return html`${rodando
    ? html`<button class="btn sm rodando" type="button" data-acao="timer-pausar" data-id="${p.id}">${icone("pausa")}Pausar</button>`
    : html`<button class="btn sm" type="button" data-acao="timer-iniciar" data-id="${p.id}" data-etapa="${l.nome}">${icone("play")}${temTempo ? "Retomar" : "Iniciar"}</button>`}
    <button class="btn sm" type="button" data-acao="prod-concluir" data-id="${p.id}" data-k="${l.indice}">${icone("check")}Concluir</button>`;
}

function sessaoTxt(s) {
  const d = new Date(s.inicio);
  const dia = isNaN(d) ? "" : `${DIA_SEM[d.getDay()]}, ${dataCurta(diaDe(d.getTime()))}`;
  const marca = s.manual ? " · registrada manualmente" : s.corrigida ? " · corrigida" : "";
  return `${dia} · ${hora(s.inicio)}–${hora(s.fim)} · ${horasTxt(s.seg)}${marca}`;
}

function detalhes(p, m, l, agoraMs) {
  const e = m.etapas[l.indice];
  const sessoes = lista(m.sessoes).filter((s) => eObjeto(s) && s.etapa === l.nome).reverse();
  const metaH = eObjeto(m.metasHoras) && m.metasHoras[l.nome] > 0 ? m.metasHoras[l.nome] : "";
  const obs = eObjeto(m.obs) && typeof m.obs[l.nome] === "string" ? m.obs[l.nome] : "";
  return html`<div class="fluxo-detalhe grade-2">
    <div>
      <h4 class="sub-titulo">Sessões</h4>
      ${sessoes.length ? html`<ul class="sessoes">${sessoes.map((s) => html`<li>${sessaoTxt(s)}</li>`)}</ul>` : html`<p class="muted">Nenhuma sessão ainda.</p>`}
      <div class="form-linha" data-form="sessao" data-rascunho="${rascunho(p, "sessao", l.nome)}">
        <label class="campo">Data <input type="date" name="data" value="${diaDe(agoraMs)}" required></label>
        <label class="campo">Início <input type="text" class="hora" name="inicio" value="09:00" ${cru(HORA_24)}></label>
        <label class="campo">Fim <input type="text" class="hora" name="fim" value="10:00" ${cru(HORA_24)}></label>
        <button class="btn sm" type="button" data-acao="prod-sessao" data-id="${p.id}" data-etapa="${l.nome}">Registrar sessão</button>
      </div>
    </div>
    <div data-form="ajuste" data-rascunho="${rascunho(p, "ajuste", l.nome)}">
      <h4 class="sub-titulo">Meta de tempo e observações</h4>
      <div class="form-linha">
        <label class="campo">Meta (horas) <input type="number" name="metaHoras" step="0.5" min="0" value="${metaH}"></label>
        ${e && !e.feito ? html`<label class="campo">Prazo da etapa <input type="date" name="alvo" value="${e.alvo || ""}"></label>` : ""}
        <button class="btn sm" type="button" data-acao="prod-ajustar" data-id="${p.id}" data-k="${l.indice}">Salvar</button>
      </div>
      <textarea name="obs" rows="3" placeholder="Observações desta etapa">${obs}</textarea>
    </div>
  </div>`;
}

function fluxo(p, m, agoraMs) {
  const abertas = estado.prodAbertas || {};
  return html`<section class="secao">
    <div class="secao-cab"><h3 class="secao-titulo">Fluxo de produção</h3><span class="linha-sub">clique numa etapa de edição para ver sessões, meta de tempo e observações</span></div>
    <div class="fluxo">${fluxoDe(p).map((l, i) => {
      const aberta = m && l.tipo === "etapa" && abertas[chaveAberta(p, l.nome)];
      const partes = [G.statusLinha(l, m, agoraMs), l.prazo ? `prazo ${dataCurta(l.prazo)}` : "", l.tipo === "etapa" && l.inicio ? `início ${dataCurta(l.inicio)}` : ""];
      const classe = ["fluxo-linha", l.feito ? "feita" : "", l.atual ? "atual" : "", l.atrasada ? "atrasada" : ""].filter(Boolean).join(" ");
      return html`<div class="${classe}">
        <span class="fluxo-num">${l.feito ? icone("check") : i + 1}</span>
        <div class="fluxo-nome">${m && l.tipo === "etapa"
          ? html`<button class="fluxo-abrir" type="button" data-acao="prod-abrir" data-id="${p.id}" data-nome="${l.nome}" aria-expanded="${aberta ? "true" : "false"}">${l.nome}</button>`
          : html`<span>${l.nome}</span>`}<div class="linha-sub">${partes.filter(Boolean).join(" · ")}</div></div>
        ${tempoColuna(p, m, l, agoraMs)}
        <div class="fluxo-acoes">${botoesLinha(p, m, l)}</div>
      </div>${aberta ? detalhes(p, m, l, agoraMs) : ""}`;
    })}</div>
  </section>`;
}

function rodape(p, m) {
  if (!m) return "";
  const adiamentos = lista(m.adiamentos).filter(eObjeto);
  return html`${lista(m.sessoes).length ? html`<p class="linha-sub">${G.tempoPorPessoaTxt(m, db.modelos, nomeDono().completo, p.origem)}</p>` : ""}
    ${adiamentos.length ? html`<p class="linha-sub">Adiamentos: ${adiamentos.map((a) => `${dataBR(a.de)} → ${dataBR(a.para)} (${a.motivo})`).join(" · ")}</p>` : ""}`;
}

function personalizar(p, m) {
  const aberto = !!(estado.prodPersonalizar || {})[p.id];
  const etapas = lista(m.etapas).filter(eObjeto);
  const sugerida = Math.max(0, etapas.length - 2);
  return html`<div class="dobra">
    <button class="link-sub" type="button" data-acao="prod-personalizar" data-id="${p.id}" aria-expanded="${aberto ? "true" : "false"}">Personalizar as etapas deste projeto</button>
    ${aberto ? html`<div class="dobra-corpo">
      ${etapas.map((e, k) => {
        const comTempo = G.tempoDaEtapa(m, e.nome).seg > 0 || (m.timer && m.timer.etapa === e.nome);
        return html`<div class="form-linha" data-form="etapa" data-rascunho="${rascunho(p, "etapa", e.nome)}">
          <input type="text" name="nome" value="${e.nome}" aria-label="Nome da etapa">
          <button class="btn sm" type="button" data-acao="prod-renomear" data-id="${p.id}" data-k="${k}">Renomear</button>
          ${e.feito ? html`<span class="linha-sub">concluída</span>` : comTempo ? html`<span class="linha-sub">tem tempo registrado</span>`
            : html`<button class="btn sm fantasma perigo" type="button" data-acao="prod-remover" data-id="${p.id}" data-k="${k}">Remover</button>`}
        </div>`;
      })}
      <div class="form-linha" data-form="adicionar" data-rascunho="${rascunho(p, "adicionar")}">
        <input type="text" name="nome" placeholder="Nova etapa (ex.: Finalização)">
        <select name="depoisDe" aria-label="Posição">${etapas.map((e, k) => html`<option value="${k}"${k === sugerida ? html` selected` : ""}>depois de ${e.nome}</option>`)}</select>
        <button class="btn sm" type="button" data-acao="prod-adicionar" data-id="${p.id}">Adicionar etapa</button>
      </div>
    </div>` : ""}
  </div>`;
}

export function abaProducao(p) {
  const agoraMs = agora();
  const m = eObjeto(p.meta) ? p.meta : null;
  const outro = timerGlobal(db.casais);
  const em = estadoMeta(p);
  return html`<div class="producao">
    ${m && G.timerEsquecido(m, agoraMs) ? html`<div class="alerta-linha" data-form="corrigir" data-rascunho="${rascunho(p, "corrigir")}">${icone("alerta")}
      <span>Cronômetro ligado há <span class="num" data-tempo="timer" data-id="${p.id}">${horasTxt(segTimer(m, agoraMs))}</span>. Quanto você trabalhou de verdade?</span>
      <input type="text" inputmode="decimal" name="horas" placeholder="horas" aria-label="Horas trabalhadas">
      <button class="btn sm" type="button" data-acao="prod-corrigir" data-id="${p.id}">Corrigir sessão</button></div>` : ""}
    ${outro && outro.id !== p.id ? html`<div class="alerta-linha">${icone("relogio")}O cronômetro está ligado em ${outro.nomes} (${outro.meta.timer.etapa}). Iniciar aqui pausa o outro.</div>` : ""}
    ${cartoes(p, m, agoraMs)}
    ${em ? html`<p class="${"nivel " + em.nivel}">${em.msg} · edição ${Math.round(em.pEd)}% (etapas concluídas) · tempo do plano ${Math.round(em.pTempo)}%</p>` : ""}
    ${!m && (p.etapa === "backup" || p.etapa === "edicao") ? formInicio(p, agoraMs) : ""}
    ${fluxo(p, m, agoraMs)}
    ${rodape(p, m)}
    ${m && !m.concluidaEm ? html`<div class="form-linha bloco" data-form="adiar" data-rascunho="${rascunho(p, "adiar")}">
      <span>Mudar a meta de edição:</span>
      <input type="date" name="data" value="${m.data || ""}" aria-label="Nova data da meta">
      <input type="text" name="motivo" placeholder="Motivo (obrigatório)">
      <button class="btn sm" type="button" data-acao="prod-adiar" data-id="${p.id}">Salvar nova data</button>
    </div>${personalizar(p, m)}` : ""}
    ${m && m.concluidaEm && p.etapa === "edicao" ? html`<div class="bloco form-linha"><span>Edição concluída. Marque o projeto como entregue quando enviar os vídeos.</span>
      <button class="btn primario" type="button" data-acao="prod-avancar" data-id="${p.id}" data-para="entregue">Marcar como entregue</button></div>` : ""}
  </div>`;
}

// ---- Actions

const projetoDe = (el) => achar(el.dataset.id || estado.id);
const campo = (el, nome) => {
  const f = el.closest("[data-form]");
  const c = f && f.querySelector(`[name="${nome}"]`);
  return c ? c.value : "";
};
const indice = (el) => Number(el.dataset.k);

// What a button of the tab does, written through `executar`; the draft of its form goes once written.
function acao(nome, fazer) {
  registrarAcao(nome, (el) => {
    const p = projetoDe(el);
    if (p) executar(fazer(p, el, agora()), { rascunho: el });
  });
}

export function registrarProducao() {
  registrarAba("producao", abaProducao);
  acao("timer-iniciar", (p, el, t) => G.iniciarTimer(p, el.dataset.etapa, db.casais, t));
  acao("timer-pausar", (p, _el, t) => G.pausarTimer(p, t));
  acao("prod-corrigir", (p, el, t) => G.corrigirSessao(p, campo(el, "horas"), t));
  acao("prod-iniciar-edicao", (p, el, t) => G.iniciarEdicao(p, { data: campo(el, "data"), modelo: campo(el, "modelo") }, db.modelos, t));
  acao("prod-concluir", (p, el, t) => G.concluirSub(p, indice(el), t));
  acao("prod-desfazer", (p, el, t) => G.desfazerSub(p, indice(el), t));
  acao("prod-avancar", (p, el, t) => G.avancar(p, el.dataset.para, t));
  acao("prod-sessao", (p, el, t) => G.sessaoManual(p, { etapa: el.dataset.etapa, data: campo(el, "data"), inicio: campo(el, "inicio"),
    fim: campo(el, "fim") }, t));
  acao("prod-ajustar", (p, el, t) => G.ajustarEtapa(p, indice(el), { metaHoras: campo(el, "metaHoras"), alvo: campo(el, "alvo"),
    obs: campo(el, "obs") }, t));
  acao("prod-adiar", (p, el, t) => G.adiarMeta(p, { data: campo(el, "data"), motivo: campo(el, "motivo") }, t));
  acao("prod-renomear", (p, el, t) => G.renomearEtapa(p, indice(el), campo(el, "nome"), t));
  acao("prod-adicionar", (p, el, t) => G.adicionarEtapa(p, { nome: campo(el, "nome"), depoisDe: Number(campo(el, "depoisDe")) }, t));
  acao("prod-remover", (p, el, t) => G.removerEtapa(p, indice(el), t));
  registrarAcao("prod-abrir", (el) => {
    const p = projetoDe(el);
    if (!p) return;
    estado.prodAbertas = estado.prodAbertas || {};
    const k = chaveAberta(p, el.dataset.nome);
    estado.prodAbertas[k] = !estado.prodAbertas[k];
    render();
  });
  registrarAcao("prod-personalizar", (el) => {
    estado.prodPersonalizar = estado.prodPersonalizar || {};
    estado.prodPersonalizar[el.dataset.id] = !estado.prodPersonalizar[el.dataset.id];
    render();
  });
}
