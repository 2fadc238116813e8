// The payment dialogs: "Dar baixa" (review, then confirm, with an optional proof stored in the vault),
// "Corrigir recebimento", "Estornar recebimento", and "Registrar pagamento", which picks an open
// instalment of any project. The rules are those of projeto/financas.js. Each dialog acts on the
// instalment it showed, found again at every step (alvos.js): one removed or changed meanwhile is
// named, and nothing is written.
import { textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { guardarAnexo } from "../../../../compartilhado/src/nucleo/anexos.js";
import { dataBR, diaDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC, emCentavos } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as F from "../../../../compartilhado/src/projeto/financas.js";
import { achar, avisoNoDialogo, db, executar, fecharDialogo, modal, registrarAcao } from "../quadro.js";
import { abrirComprovante } from "../visor.js";
import { alvoDoBotao, alvoDoDialogo, marcaDe, marcarDialogo, marcarLinhas } from "./alvos.js";

const parcela = (p, k) => F.parcelasDe(p)[k];
const recebimento = (x, id) => (x && Array.isArray(x.recebimentos) ? x.recebimentos.find((r) => r && r.id === id) : null);

function camposDe(caixa) {
  const v = (n) => {
    const c = caixa.querySelector(`[name="${n}"]`);
    return c ? c.value : "";
  };
  return { data: v("data"), valor: v("valor"), forma: v("forma"), obs: v("obs"), motivo: v("motivo") };
}

// Opens "Dar baixa" (recId absent) or "Corrigir recebimento" (recId given) for instalment k of p.
export function abrirPagamento(p, k, recId) {
  const x = parcela(p, k);
  if (!x) return;
  const r = recId ? recebimento(x, recId) : null;
  if (recId && (!r || r.estorno)) return;
  const saldo = F.saldoC(x);
  const valor = r ? emCentavos(r.valor) : Math.max(0, saldo);
  const forma = r ? r.forma : "PIX";
  const corpo = html`<p class="muted">${p.nomes} · ${F.descDe(x)} · vence ${dataBR(x.venc)} · valor ${brlC(emCentavos(x.valor))} · saldo ${brlC(saldo)}</p>
  <div class="form-grade" data-pagamento>
    <label class="campo">Data efetiva <input type="date" name="data" value="${r ? r.data : diaDe(agora())}" required></label>
    <label class="campo">Valor recebido <input type="number" name="valor" min="0.01" step="0.01" value="${(valor / 100).toFixed(2)}"></label>
    <label class="campo">Forma <select name="forma">${F.FORMAS.map((f) => html`<option${f === forma ? html` selected` : ""}>${f}</option>`)}</select></label>
    <label class="campo largo"><input type="text" name="obs" placeholder="Observações (opcional)" value="${r ? r.obs || "" : ""}"></label>
    <label class="campo largo">Comprovante${r && r.comprovante ? ` (atual: ${r.comprovante.nome})` : ""}
      <input type="file" name="arquivo" accept="application/pdf,image/*">
      <span class="linha-sub">opcional · guardado no cofre de anexos com SHA-256</span></label>
    ${r ? html`<label class="campo largo"><input type="text" name="motivo" placeholder="Motivo da correção (obrigatório)"></label>` : ""}
  </div>
  <div class="confirmacao" data-confirmacao hidden></div>
  <div class="acoes-dialogo"><button class="btn" type="button" data-acao="pg-revisar">Revisar</button></div>`;
  marcarDialogo(modal(r ? "Corrigir recebimento" : "Dar baixa", corpo), p, "parcelas", k, { recId: recId || undefined });
}

// The instalment the dialog showed, found again now, or null once the dialog said why not (its
// confirmation line hidden: nothing is to be confirmed).
function alvoDoPagamento(veu) {
  const a = alvoDoDialogo(veu);
  if (!a) {
    const conf = veu.querySelector("[data-confirmacao]");
    if (conf) conf.hidden = true;
  }
  return a;
}

function revisar(el) {
  const veu = el.closest(".veu");
  const caixa = veu.querySelector("[data-pagamento]");
  const a = alvoDoPagamento(veu);
  if (!a) return;
  const recId = a.recId;
  const rev = F.revisarPagamento(a.p, a.k, camposDe(caixa), recId);
  if (!rev) return;
  if (rev.recusa) {
    avisoNoDialogo(veu, rev.recusa);
    return;
  }
  avisoNoDialogo(veu, null);
  const linha = F.linhaConfirmacao(rev, !!recId);
  const conf = veu.querySelector("[data-confirmacao]");
  conf.innerHTML = String(html`<p>${linha.inicio} · ${rev.parcial ? html`<b>parcial</b>${linha.resto}` : "quita a parcela"}?</p>
    <button class="btn primario" type="button" data-acao="pg-confirmar">${recId ? "Confirmar correção" : "Confirmar recebimento"}</button>`);
  conf.hidden = false;
}

async function confirmar(el) {
  const veu = el.closest(".veu");
  const caixa = veu.querySelector("[data-pagamento]");
  const antes = alvoDoPagamento(veu);
  if (!antes) return;
  const recId = antes.recId;
  const campos = camposDe(caixa);
  const rev = F.revisarPagamento(antes.p, antes.k, campos, recId);
  if (!rev) return;
  if (rev.recusa) {
    avisoNoDialogo(veu, rev.recusa);
    return;
  }
  const arquivo = caixa.querySelector('[name="arquivo"]').files[0] || null;
  if (arquivo && F.comprovanteGrandeDemais(arquivo.size)) {
    avisoNoDialogo(veu, "Comprovante acima de 25 MB.");
    return;
  }
  el.disabled = true;
  let comprovante = null;
  if (arquivo) {
    try {
      comprovante = await guardarAnexo(arquivo);
    } catch (e) {
      el.disabled = false;
      avisoNoDialogo(veu, "Não foi possível guardar o comprovante: " + textoErro(e));
      return;
    }
  }
  // Found again after the proof was stored: the project as read now.
  const a = alvoDoPagamento(veu);
  const res = !a ? null : recId
    ? F.corrigirRecebimento(a.p, a.k, recId, campos, agora(), comprovante)
    : F.confirmarPagamento(a.p, a.k, campos, agora(), comprovante);
  // Closed once written; refused or failed, the dialog stays with what was typed, to confirm again
  // over the project as read now.
  if (await executar(res, { dialogo: veu })) fecharDialogo(veu);
  else {
    el.disabled = false;
    const conf = veu.querySelector("[data-confirmacao]");
    if (conf) conf.hidden = true;
  }
}

function abrirEstorno(p, k, recId) {
  const x = parcela(p, k);
  const r = recebimento(x, recId);
  if (!r || r.estorno) return;
  const valor = brlC(emCentavos(r.valor));
  const veu = modal("Estornar recebimento", html`<p>${p.nomes} · ${F.descDe(x)} · ${valor} em ${dataBR(r.data)} (${r.forma}). O lançamento continua no histórico, marcado como estornado.</p>
    <div data-estorno>
      <input class="largo" type="text" name="motivo" placeholder="Motivo do estorno (obrigatório)">
    </div>
    <div class="acoes-dialogo"><button class="btn perigo" type="button" data-acao="pg-estorno-confirmar">Estornar ${valor}</button></div>`);
  marcarDialogo(veu, p, "parcelas", k, { recId });
}

async function confirmarEstorno(el) {
  const veu = el.closest(".veu");
  const a = alvoDoDialogo(veu);
  if (!a) return;
  const res = F.estornarRecebimento(a.p, a.k, a.recId, veu.querySelector('[data-estorno] [name="motivo"]').value, agora());
  if (await executar(res, { dialogo: veu })) fecharDialogo(veu);
}

// "Registrar pagamento": every open instalment of every project, earliest due date first.
function abrirRegistrar() {
  const abertas = F.parcelasAbertas(db.casais);
  const veu = modal("Registrar pagamento", html`<p class="muted">Escolha a parcela. A baixa pede data, valor e forma, e é confirmada antes de gravar.</p>
    ${abertas.length ? html`<div class="lista">${abertas.map((a, i) => html`<div class="linha">
      <div class="linha-corpo"><div class="linha-titulo">${a.p.nomes}</div><div class="linha-sub">${F.descDe(a.x)} · vence ${dataBR(a.x.venc)}</div></div>
      <span class="num">${brlC(a.saldoC)}</span>
      <button class="btn sm" type="button" data-acao="pg-dar-baixa" data-linha="${i}" data-id="${a.p.id}">Dar baixa</button>
    </div>`)}</div>` : html`<p class="muted">Nada nesta lista.</p>`}`);
  marcarLinhas(veu, abertas.map((a) => marcaDe(a.p, "parcelas", a.k)));
}

export function registrarPagamentos() {
  registrarAcao("pagar", () => abrirRegistrar());
  registrarAcao("pg-dar-baixa", (el) => {
    const a = alvoDoBotao(el);
    if (!a) return;
    const veu = el.closest(".veu");
    if (veu) fecharDialogo(veu);
    abrirPagamento(a.p, a.k);
  });
  registrarAcao("pg-editar", (el) => {
    const p = achar(el.dataset.id);
    if (p) abrirPagamento(p, Number(el.dataset.k), el.dataset.r);
  });
  registrarAcao("pg-estornar", (el) => {
    const p = achar(el.dataset.id);
    if (p) abrirEstorno(p, Number(el.dataset.k), el.dataset.r);
  });
  registrarAcao("pg-revisar", revisar);
  registrarAcao("pg-confirmar", confirmar);
  registrarAcao("pg-estorno-confirmar", confirmarEstorno);
  registrarAcao("comprovante", (el) => {
    const p = achar(el.dataset.id);
    const r = p && recebimento(parcela(p, Number(el.dataset.k)), el.dataset.r);
    if (r && r.comprovante) abrirComprovante(r.comprovante);
  });
}
