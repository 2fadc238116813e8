// The deliveries view ("entregas"), the "Registrar entrega" dialog, and marking a delivery done or
// pending again (also from the project's deliveries tab). Marking done from the dialog closes it.
import { dataBR, dataCurta, diaDe, relativoDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as L from "../estudio/listas.js";
import { desfazerEntrega, marcarEntrega } from "../../../../compartilhado/src/projeto/entregas.js";
import { PRAZO } from "../../../../compartilhado/src/projeto/projeto.js";
import { achar, db, executar, fecharDialogo, modal, registrarAcao, registrarVista } from "../quadro.js";
import { cabecalho, linkProjeto, paginado, tag } from "./comum.js";

function situacao(x, hoje) {
  if (x.e.feito) return tag("Entregue", "ok");
  const s = L.situacaoEntrega(x.prazo, hoje);
  if (s.n === null) return html`<span class="muted">—</span>`;
  return s.tom ? tag(relativoDe(s.n), s.tom) : html`<span>${relativoDe(s.n)}</span>`;
}

export function botaoEntregar(p, k) {
  return html`<button class="btn sm" type="button" data-acao="entrega-feita" data-id="${p.id}" data-k="${k}">Registrar entrega</button>`;
}

function linha(x, hoje) {
  const detalhe = typeof x.e.detalhe === "string" && x.e.detalhe.trim() ? x.e.detalhe : "";
  return html`<div class="linha tabela-entregas">
    <span class="linha-corpo"><span class="linha-titulo">${x.e.tipo}</span>${detalhe ? html`<span class="linha-sub">${detalhe}</span>` : ""}</span>
    <span>${linkProjeto(x.p, "entregas")}</span>
    <span>${x.e.feito ? "—" : dataBR(x.prazo)}</span>
    <span>${situacao(x, hoje)}</span>
    <span>${x.e.feito ? html`<span class="linha-sub">${x.e.feitoEm ? dataCurta(x.e.feitoEm) : "—"}</span>` : botaoEntregar(x.p, x.k)}</span>
  </div>`;
}

export function vistaEntregas() {
  const hoje = diaDe(agora());
  const { pendentes, feitas } = L.listasEntregas(db.casais);
  const cab = html`<div class="lista-cab tabela-entregas"><span>Entrega</span><span>Projeto</span><span>Prazo</span><span>Situação</span><span></span></div>`;
  return html`${cabecalho("Entregas", `${pendentes.length} pendentes · prazo padrão de ${PRAZO} dias após o casamento`)}
  <section class="secao"><h3 class="secao-titulo">Pendentes</h3>
    ${pendentes.length ? html`<div class="lista">${cab}${paginado("entregas-pendentes", pendentes, (x) => linha(x, hoje))}</div>`
      : html`<p class="muted vazio-linha">Nenhuma entrega pendente.</p>`}</section>
  <section class="secao"><h3 class="secao-titulo">Concluídas</h3>
    ${feitas.length ? html`<div class="lista">${cab}${paginado("entregas-feitas", feitas, (x) => linha(x, hoje))}</div>`
      : html`<p class="muted vazio-linha">Nenhuma ainda.</p>`}</section>`;
}

// ---- "Registrar entrega": every pending delivery by deadline, the first page at once.

let dialogo = null; // {veu, n}

function corpoDialogo(n) {
  const pendentes = L.listasEntregas(db.casais).pendentes;
  if (!pendentes.length) return html`<p class="muted">Nenhuma entrega pendente.</p>`;
  const resto = pendentes.length - n;
  return html`<div class="lista">${pendentes.slice(0, n).map((x) => html`<div class="linha tabela-registrar">
    <span class="linha-corpo"><span class="linha-titulo">${x.e.tipo}</span><span class="linha-sub">${x.p.nomes}</span></span>
    <span>${dataBR(x.prazo)}</span>
    <button class="btn sm" type="button" data-acao="entrega-feita" data-id="${x.p.id}" data-k="${x.k}">Entregue hoje</button>
  </div>`)}</div>${resto > 0 ? html`<div class="mais-linhas"><button class="btn sm" type="button" data-acao="entrega-dialogo-mais">Mostrar mais (${resto})</button></div>` : ""}`;
}

export function abrirRegistrarEntrega() {
  dialogo = { veu: modal("Registrar entrega", corpoDialogo(L.PAGINA), "largo"), n: L.PAGINA };
}

export function registrarEntregas() {
  registrarVista("entregas", vistaEntregas);
  registrarAcao("entregar", () => abrirRegistrarEntrega());
  registrarAcao("entrega-dialogo-mais", () => {
    if (!dialogo || !dialogo.veu.isConnected) return;
    dialogo.n += L.PAGINA;
    dialogo.veu.querySelector(".modal-corpo").innerHTML = String(corpoDialogo(dialogo.n));
  });
  registrarAcao("entrega-feita", (el) => {
    const p = achar(el.dataset.id);
    const res = p ? marcarEntrega(p, Number(el.dataset.k), agora()) : null;
    if (!res) return;
    const veu = el.closest(".veu");
    executar(res).then((ok) => {
      if (ok) fecharDialogo(veu);
    });
  });
  registrarAcao("entrega-desfazer", (el) => {
    const p = achar(el.dataset.id);
    if (p) executar(desfazerEntrega(p, Number(el.dataset.k), agora()));
  });
}

