// The "Novo projeto" dialog: one template per switched-on activity, the contracted services ticked,
// a live summary of the steps and deliveries, and "Criar projeto". Its state lives in estado.np;
// typed text is kept there without redrawing, ticks redraw the dialog's body only.
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as M from "../../../../compartilhado/src/projeto/modelos.js";
import { aoDigitar, aoFecharDialogo, aoMudar, db, estado, executar, fecharDialogo, ir, modal, registrarAcao, toast } from "../quadro.js";

let veuAtual = null;

// The profile's main activity as an activity id, or null.
const principal = () => M.atividadeDoPerfil(db.workspace && db.workspace.atividade);
const oferecidas = () => M.atividadesDoDialogo(db.biblioteca, db.atividadesHab, principal());

function corpo(np) {
  const bib = db.biblioteca;
  const hab = oferecidas();
  const r = M.resumoNp(np, bib, agora());
  return html`<p class="muted">A partir de um modelo da biblioteca. O projeto recebe uma cópia: dá para ajustar etapas depois sem mexer no modelo. Para casamentos com contrato, use Adicionar contrato: o app lê o PDF e monta o projeto.</p>
  <div class="form-grade">
    <label class="campo largo">Projeto / cliente <input type="text" data-np="nomes" placeholder="Ex.: Ana & Leo, Loja Exemplo" value="${np.nomes}"></label>
    <label class="campo">Data do evento <input type="date" data-np="data" value="${np.data}"></label>
    <label class="campo">Local <input type="text" data-np="local" value="${np.local}"></label>
  </div>
  <h3 class="grupo-rotulo">Atividades</h3>
  <div class="chips">${hab.map((at) => {
    const sem = !M.modelosVisiveis(bib, at).length;
    const marcada = np.escolhas.some((e) => e.atividade === at);
    return html`<label class="${"chip escolha" + (marcada ? " marcada" : "")}"><input type="checkbox" data-np-atividade="${at}"${marcada ? html` checked` : ""}${sem ? html` disabled` : ""}>${M.nomeAtividade(at)}${sem ? " (sem modelo visível)" : ""}</label>`;
  })}</div>
  ${np.escolhas.map((e) => {
    const modelos = M.modelosVisiveis(bib, e.atividade);
    const modelo = bib.find((m) => m && m.id === e.modeloId);
    return html`<section class="np-atividade">
      <h3 class="grupo-rotulo">${M.nomeAtividade(e.atividade)}</h3>
      <select data-np-modelo="${e.atividade}" aria-label="${"Modelo de " + M.nomeAtividade(e.atividade)}">${modelos.map((m) => html`<option value="${m.id}"${m.id === e.modeloId ? html` selected` : ""}>${m.nome} · v${m.versao}</option>`)}</select>
      <div class="chips">${(modelo && Array.isArray(modelo.servicos) ? modelo.servicos : []).map((s) => {
        const marcado = e.servicos.includes(s.id);
        return html`<label class="${"chip escolha" + (marcado ? " marcada" : "")}"><input type="checkbox" data-np-servico="${e.atividade}" value="${s.id}"${marcado ? html` checked` : ""}>${s.nome}</label>`;
      })}</div>
    </section>`;
  })}
  <div class="np-resumo">${r.etapas.length ? html`
    <div><h4 class="sub-titulo">Etapas do projeto <span class="muted">${r.etapas.length}</span></h4>
      <ol class="np-etapas">${r.etapas.map((e) => html`<li>${e.nome}${e.comum ? html` <span class="estado">comum</span>` : ""}</li>`)}</ol></div>
    <div><h4 class="sub-titulo">Entregas <span class="muted">${r.entregas.length}</span></h4>
      <ul class="np-lista">${r.entregas.map((e) => html`<li>${e.tipo} <span class="muted">${e.dias > 0 ? `${e.dias} dias` : "no dia"}</span></li>`)}</ul>
      ${r.excluidos.length ? html`<h4 class="sub-titulo">Não entram <span class="muted">serviço não contratado</span></h4>
        <ul class="np-lista">${r.excluidos.map((x) => html`<li>${x.nome} <span class="muted">requer ${x.requer.join(" ou ")}</span></li>`)}</ul>` : ""}
    </div>` : html`<p class="muted">Escolha ao menos uma atividade e um serviço contratado.</p>`}
  </div>
  <div class="acoes-dialogo"><button class="btn primario" type="button" data-acao="np-criar">Criar projeto</button></div>`;
}

function redesenhar() {
  if (!veuAtual || !veuAtual.isConnected || !estado.np) return;
  veuAtual.querySelector(".modal-corpo").innerHTML = String(corpo(estado.np));
}

export function abrirNovoProjeto() {
  estado.np = M.npInicial(db.biblioteca, db.atividadesHab, agora(), principal());
  veuAtual = modal("Novo projeto", corpo(estado.np), "largo");
}

async function criar() {
  const np = estado.np;
  if (!np) return;
  const r = M.criarProjeto(np, db.biblioteca, agora());
  if (r.recusa) {
    toast(r.recusa);
    return;
  }
  // The dialog closes once the project is written; a failure leaves it as filled in, saying why.
  const veu = veuAtual;
  if (!(await executar({ p: r.p, txt: null, aviso: r.aviso, salvar: [r.p] }, { dialogo: veu }))) return;
  fecharDialogo(veu);
  ir("projeto", r.id, "producao");
}

export function registrarNovoProjeto() {
  registrarAcao("novo", () => abrirNovoProjeto());
  registrarAcao("np-criar", () => criar());
  aoFecharDialogo(() => {
    if (veuAtual && !veuAtual.isConnected) {
      veuAtual = null;
      estado.np = null;
    }
  });
  aoDigitar((ev) => {
    const el = ev.target;
    if (!estado.np || !(el instanceof Element) || !el.matches("[data-np]")) return false;
    estado.np[el.dataset.np] = el.value;
    return true;
  });
  aoMudar((ev) => {
    const el = ev.target;
    const np = estado.np;
    if (!np || !(el instanceof Element)) return false;
    if (el.matches("[data-np]")) {
      np[el.dataset.np] = el.value;
      return true;
    }
    if (el.matches("[data-np-atividade]")) M.npMarcarAtividade(np, el.dataset.npAtividade, el.checked, db.biblioteca, oferecidas());
    else if (el.matches("[data-np-modelo]")) M.npTrocarModelo(np, el.dataset.npModelo, el.value, db.biblioteca);
    else if (el.matches("[data-np-servico]")) M.npMarcarServico(np, el.dataset.npServico, el.value, el.checked);
    else return false;
    redesenhar();
    return true;
  });
}
