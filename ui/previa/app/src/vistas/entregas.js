// The deliveries view ("entregas"), the "Registrar entrega" dialog, and marking a delivery done or
// pending again (also from the project's deliveries tab). Marking done from the dialog closes it; the
// dialog's rows are found again when clicked (alvos.js), so a delivery removed or changed meanwhile is
// named and nothing is written.
import { dataBR, dataCurta, diaDe, relativoDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as L from "../estudio/listas.js";
import { desfazerEntrega, marcarEntrega } from "../../../../compartilhado/src/projeto/entregas.js";
import { PRAZO } from "../../../../compartilhado/src/projeto/projeto.js";
import { db, executar, fecharDialogo, modal, registrarAcao, registrarVista } from "../quadro.js";
import { alvoDoBotao, marcaDe, marcarLinhas } from "./alvos.js";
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

// The dialog's body with its first n pending deliveries; `veu` keeps the mark of each row drawn.
function corpoDialogo(veu, n) {
  const pendentes = L.listasEntregas(db.casais).pendentes;
  const mostradas = pendentes.slice(0, n);
  marcarLinhas(veu, mostradas.map((x) => marcaDe(x.p, "entregas", x.k)));
  if (!pendentes.length) return html`<p class="muted">Nenhuma entrega pendente.</p>`;
  const resto = pendentes.length - n;
  return html`<div class="lista">${mostradas.map((x, i) => html`<div class="linha tabela-registrar">
    <span class="linha-corpo"><span class="linha-titulo">${x.e.tipo}</span><span class="linha-sub">${x.p.nomes}</span></span>
    <span>${dataBR(x.prazo)}</span>
    <button class="btn sm" type="button" data-acao="entrega-feita" data-linha="${i}" data-id="${x.p.id}">Entregue hoje</button>
  </div>`)}</div>${resto > 0 ? html`<div class="mais-linhas"><button class="btn sm" type="button" data-acao="entrega-dialogo-mais">Mostrar mais (${resto})</button></div>` : ""}`;
}

export function abrirRegistrarEntrega() {
  const veu = modal("Registrar entrega", "", "largo");
  dialogo = { veu, n: L.PAGINA };
  veu.querySelector(".modal-corpo").innerHTML = String(corpoDialogo(veu, dialogo.n));
}

export function registrarEntregas() {
  registrarVista("entregas", vistaEntregas);
  registrarAcao("entregar", () => abrirRegistrarEntrega());
  registrarAcao("entrega-dialogo-mais", () => {
    if (!dialogo || !dialogo.veu.isConnected) return;
    dialogo.n += L.PAGINA;
    dialogo.veu.querySelector(".modal-corpo").innerHTML = String(corpoDialogo(dialogo.veu, dialogo.n));
  });
  registrarAcao("entrega-feita", (el) => {
    const a = alvoDoBotao(el);
    const res = a ? marcarEntrega(a.p, a.k, agora()) : null;
    if (!res) return;
    const veu = el.closest(".veu");
    executar(res, { dialogo: veu }).then((ok) => {
      if (ok) fecharDialogo(veu);
    });
  });
  registrarAcao("entrega-desfazer", (el) => {
    const a = alvoDoBotao(el);
    if (a) executar(desfazerEntrega(a.p, a.k, agora()));
  });
}

