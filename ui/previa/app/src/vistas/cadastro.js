// The registration dialog ("Editar cadastro"). Its working copy lives in estado.ec: typing changes it
// without redrawing, adding or removing a row redraws the dialog's body only, and "Salvar cadastro"
// hands the copy to projeto/cadastro.js.
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as C from "../../../../compartilhado/src/projeto/cadastro.js";
import { leitura } from "../dados.js";
import { PRAZO } from "../../../../compartilhado/src/projeto/projeto.js";
import { achar, aoDigitar, aoFecharDialogo, db, estado, executar, fecharDialogo, modal, registrarAcao, toast } from "../quadro.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

let veuAtual = null;
// The project as read when the form opened: its save goes over that version.
let lidoAtual = null;

const valor = (v) => html` value="${v}"`;

function corpo(ec) {
  return html`<h3 class="grupo-rotulo">Clientes e evento</h3>
  <div class="form-grade">
    <label class="campo largo">Projeto / casal <input type="text" data-ec="nomes"${valor(ec.nomes)}></label>
    <label class="campo">Data do evento <input type="date" data-ec="data"${valor(ec.data)}></label>
    <label class="campo">Período <input type="text" data-ec="periodo"${valor(ec.periodo)}></label>
    <label class="campo">Local <input type="text" data-ec="local"${valor(ec.local)}></label>
    <label class="campo">Pacote <input type="text" data-ec="pacote"${valor(ec.pacote)}></label>
    <label class="campo largo">Contratantes (separe por vírgula) <input type="text" data-ec="contatos"${valor(ec.contatos)}></label>
    <label class="campo">Telefone <input type="text" data-ec="fone"${valor(ec.fone)}></label>
    <label class="campo">E-mail <input type="email" data-ec="email"${valor(ec.email)}></label>
  </div>
  <h3 class="grupo-rotulo">Vídeos e entregas</h3>
  <div class="ec-linhas">${ec.entregas.map((r, i) => html`<div class="form-linha ec-linha">
    <input type="text" data-ec-ent="${i}" data-campo="tipo" placeholder="Vídeo" aria-label="Vídeo"${valor(r.tipo)}>
    <input type="text" data-ec-ent="${i}" data-campo="detalhe" placeholder="Detalhe" aria-label="Detalhe"${valor(r.detalhe)}>
    <input type="number" min="0" step="1" data-ec-ent="${i}" data-campo="dias" placeholder="${PRAZO}" aria-label="Dias"${valor(r.dias)}>
    ${r.feito ? html`<span class="estado ok">entregue</span>` : ""}
    <button class="btn sm fantasma perigo" type="button" data-acao="ec-remover-entrega" data-i="${i}">Remover</button>
  </div>`)}</div>
  <button class="btn sm" type="button" data-acao="ec-entrega">${icone("mais")}Vídeo</button>
  <h3 class="grupo-rotulo">Financeiro</h3>
  <div class="form-grade">
    <label class="campo">Valor total <input type="number" min="0" step="0.01" data-ec="total"${valor(ec.total)}></label>
    <label class="campo largo">Condições <input type="text" data-ec="forma"${valor(ec.forma)}></label>
  </div>
  <div class="ec-linhas">${ec.parcelas.map((r, i) => html`<div class="form-linha ec-linha">
    <input type="text" data-ec-parc="${i}" data-campo="desc" aria-label="Descrição"${valor(r.desc)}>
    <input type="date" data-ec-parc="${i}" data-campo="venc" aria-label="Vencimento"${valor(r.venc)}>
    <input type="number" min="0" step="0.01" data-ec-parc="${i}" data-campo="valor" aria-label="Valor"${valor(r.valor)}>
    ${r.ativos > 0 ? html`<span class="estado ok">${plural(r.ativos, "recebimento", "recebimentos")}</span>` : ""}
    <button class="btn sm fantasma perigo" type="button" data-acao="ec-remover-parcela" data-i="${i}"${r.ativos > 0
      ? html` disabled title="Tem pagamento registrado: estorne antes de remover"` : ""}>Remover</button>
  </div>`)}</div>
  <button class="btn sm" type="button" data-acao="ec-parcela">${icone("mais")}Parcela</button>
  <h3 class="grupo-rotulo">Observações</h3>
  <textarea rows="3" data-ec="obs" aria-label="Observações">${ec.obs}</textarea>
  <div class="acoes-dialogo"><span class="linha-sub">Pagamentos recebidos, produção e histórico não mudam.</span>
    <button class="btn primario" type="button" data-acao="ec-salvar">Salvar cadastro</button></div>`;
}

function redesenhar() {
  if (veuAtual && veuAtual.isConnected && estado.ec) veuAtual.querySelector(".modal-corpo").innerHTML = String(corpo(estado.ec));
}

export function abrirCadastro(p) {
  estado.ec = C.fichaCadastro(p);
  lidoAtual = leitura("casais", p.id);
  veuAtual = modal("Editar cadastro", corpo(estado.ec), "largo");
}

function mapaContrato() {
  const m = typeof window !== "undefined" ? window.MapaContrato : undefined;
  return m && typeof m.aplicarAoDoc === "function" ? (...a) => m.aplicarAoDoc(...a) : null;
}

async function salvar() {
  const ec = estado.ec;
  if (!ec) return;
  const res = C.salvarCadastro(ec, { ajustes: db.AJ, prazo: PRAZO, agoraMs: agora(), mapa: mapaContrato() });
  if (res.recusa) {
    toast(res.recusa);
    return;
  }
  const veu = veuAtual;
  // The dialog closes once the project is written; refused because a field was changed on both
  // sides, it stays with what was typed, the clashing fields as stored, over the stored project (see
  // fichaAposRecusa). Any other failure leaves the dialog as typed, saying why.
  const ok = await executar({ ...res, lidos: { [ec.id]: lidoAtual } }, {
    dialogo: veu,
    aoRecusar: (e) => {
      if (!e.lidos || estado.ec !== ec) return;
      lidoAtual = e.lidos[0];
      estado.ec = C.fichaAposRecusa(ec.id, e.valores[0], e.lidos[0].dados);
    },
  });
  if (ok && estado.ec === ec) {
    estado.ec = null;
    fecharDialogo(veu);
  } else if (!ok) redesenhar();
}

export function registrarCadastro() {
  registrarAcao("cadastro-abrir", (el) => {
    const p = achar(el.dataset.id || estado.id);
    if (p) abrirCadastro(p);
  });
  registrarAcao("ec-entrega", () => {
    if (!estado.ec) return;
    C.adicionarEntregaFicha(estado.ec);
    redesenhar();
  });
  registrarAcao("ec-remover-entrega", (el) => {
    if (!estado.ec) return;
    C.removerEntregaFicha(estado.ec, Number(el.dataset.i));
    redesenhar();
  });
  registrarAcao("ec-parcela", () => {
    if (!estado.ec) return;
    C.adicionarParcelaFicha(estado.ec, agora());
    redesenhar();
  });
  registrarAcao("ec-remover-parcela", (el) => {
    if (estado.ec && C.removerParcelaFicha(estado.ec, Number(el.dataset.i))) redesenhar();
  });
  registrarAcao("ec-salvar", () => salvar());
  aoFecharDialogo(() => {
    if (veuAtual && !veuAtual.isConnected) {
      veuAtual = null;
      estado.ec = null;
    }
  });
  aoDigitar((ev) => {
    const el = ev.target;
    const ec = estado.ec;
    if (!ec || !(el instanceof Element)) return false;
    if (el.matches("[data-ec]")) ec[el.dataset.ec] = el.value;
    else if (el.matches("[data-ec-ent]")) {
      const r = ec.entregas[Number(el.dataset.ecEnt)];
      if (r) r[el.dataset.campo] = el.value;
    } else if (el.matches("[data-ec-parc]")) {
      const r = ec.parcelas[Number(el.dataset.ecParc)];
      if (r) r[el.dataset.campo] = el.value;
    } else return false;
    return true;
  });
}
