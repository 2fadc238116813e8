// The finance view (route "financeiro") and a project's finance tab. Only confirmed payments count as
// received; figures come from projeto/financas.js.
import { dataBR, dataCurta, diaDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC, emCentavos } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as F from "../../../../compartilhado/src/projeto/financas.js";
import { aoMudar, db, estado, registrarAcao, registrarVista, render } from "../quadro.js";
import { registrarAba } from "./projeto.js";
import { registrarPagamentos } from "./pagamentos.js";
import { paginado, reiniciarPagina } from "./comum.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const badge = (s) => html`<span class="${"estado" + (s.tom ? " " + s.tom : "")}">${s.txt}</span>`;
const chaveParcela = (p, k) => `${p.id}\u0000${k}`;

function cartao(titulo, valor, sub = "", classe = "") {
  return html`<div class="${"cartao" + (classe ? " " + classe : "")}"><div class="cartao-titulo">${titulo}</div><div class="cartao-valor num">${valor}</div><div class="cartao-sub">${sub}</div></div>`;
}

function linhaRecebimento(p, k, r) {
  const correcoes = Array.isArray(r.correcoes) ? r.correcoes.length : 0;
  const nota = r.estorno ? `Estornado em ${dataBR(diaDe(Date.parse(r.estorno.em)))} · ${r.estorno.motivo || ""}` : r.obs || "";
  return html`<div class="${"recebimento" + (r.estorno ? " estornado" : "")}">
    <span>${dataBR(r.data)}</span><span class="num">${brlC(emCentavos(r.valor))}</span><span>${r.forma || ""}</span>
    <span class="linha-sub">${[nota, correcoes ? `corrigido ${correcoes}×` : ""].filter(Boolean).map((t) => t + " · ")}comprovante: ${r.comprovante
      ? html`<button class="link-sub" type="button" data-acao="comprovante" data-id="${p.id}" data-k="${k}" data-r="${r.id}">${r.comprovante.nome || "arquivo"}</button>`
      : "—"}</span>
    ${r.estorno ? "" : html`<span class="recebimento-acoes">
      <button class="btn sm fantasma" type="button" data-acao="pg-editar" data-id="${p.id}" data-k="${k}" data-r="${r.id}">${icone("editar")}Editar</button>
      <button class="btn sm fantasma perigo" type="button" data-acao="pg-estornar" data-id="${p.id}" data-k="${k}" data-r="${r.id}">Estornar</button></span>`}
  </div>`;
}

export function abaFinanceiro(p) {
  const hoje = diaDe(agora());
  const recebido = F.recebidoProjetoC(p);
  const saldo = F.saldoProjeto(p);
  const barra = F.barraFinanceira(p, hoje);
  const abertas = estado.finAbertas || {};
  const parcelas = F.parcelasDe(p);
  return html`<div class="financeiro-aba">
    <div class="grade-4 cartoes">
      ${cartao("Total contratado", F.totalTxt(p))}${cartao("Recebido", brlC(recebido))}
      ${cartao("Pendente", F.temTotal(p) ? brlC(saldo.pendenteC) : "—", saldo.aMaisC ? F.pagoAMaisTxt(saldo.aMaisC) : "")}${cartao("Condições", (p.pg && p.pg.forma) || "—")}
    </div>
    <div class="barra-linha"><div class="barra"><span class="${barra.tom}" style="${`width:${barra.pct}%`}"></span></div>
      <span><b>${barra.pct}%</b> recebido${barra.sufixo}</span></div>
    <div class="tabela parcelas">
      <div class="tabela-cab lista-cab"><span>Parcela</span><span>Vencimento</span><span>Valor</span><span>Recebido</span><span>Situação</span><span></span></div>
      ${parcelas.map((x, k) => {
        if (!x || typeof x !== "object") return "";
        const aberta = abertas[chaveParcela(p, k)];
        const recs = Array.isArray(x.recebimentos) ? x.recebimentos.filter((r) => r && typeof r === "object") : [];
        return html`<div class="tabela-linha">
          <button class="parcela-abrir" type="button" data-acao="fin-desdobrar" data-id="${p.id}" data-k="${k}" aria-expanded="${aberta ? "true" : "false"}">
            <span class="linha-titulo">${F.descDe(x)}</span><span class="linha-sub">${F.sublinhaParcela(x)}</span></button>
          <span>${dataBR(x.venc)}</span><span class="num">${brlC(emCentavos(x.valor))}</span><span class="num">${brlC(F.recebidoC(x))}</span>
          <span>${badge(F.situacaoParcela(x, hoje))}</span>
          <span>${F.aberta(x) ? html`<button class="btn sm" type="button" data-acao="pg-dar-baixa" data-id="${p.id}" data-k="${k}">Dar baixa</button>` : ""}</span>
        </div>${aberta ? html`<div class="recebimentos">${recs.length ? recs.map((r) => linhaRecebimento(p, k, r))
          : html`<p class="muted">${x.pago === true ? "Esta parcela foi marcada como paga antes dos recebimentos, sem data nem forma registradas." : "Nenhum recebimento."}</p>`}</div>` : ""}`;
      })}
    </div>
    <p class="linha-sub">Nenhuma parcela é marcada como paga pela data. Comprovantes ficam no cofre de anexos (SHA-256).</p>
  </div>`;
}

const FILTROS = [["todas", "Todas"], ["vencidas", "Vencidas"], ["proximos", "Próximos 30 dias"]];

function grafico(colunas) {
  return html`<div class="grafico" role="img" aria-label="Recebimentos por mês">
    ${colunas.map((c) => html`<div class="${"grafico-col" + (c.atual ? " atual" : "")}" title="${c.titulo}">
      <div class="grafico-pilha">
        ${c.aReceberC ? html`<span class="a-receber" style="${`height:${c.alturas.aReceber}%`}"></span>` : ""}
        ${c.vencidoC ? html`<span class="vencido" style="${`height:${c.alturas.vencido}%`}"></span>` : ""}
        ${c.recebidoC ? html`<span class="recebido" style="${`height:${c.alturas.recebido}%`}"></span>` : ""}
      </div>
      <span class="grafico-rotulo">${c.rotulo}</span>
    </div>`)}
  </div>
  <div class="legenda"><span><i class="recebido"></i>Recebido</span><span><i class="a-receber"></i>A receber</span><span><i class="vencido"></i>Vencido</span></div>`;
}

export function vistaFinanceiro() {
  const hoje = diaDe(agora());
  const casais = db.casais;
  const periodo = F.periodoDe(estado.finPeriodo, hoje);
  const anos = F.anosOferecidos(casais, hoje);
  const ind = F.indicadores(casais, hoje);
  const filtros = F.filtrosAbertas(F.parcelasAbertas(casais), hoje);
  const filtro = FILTROS.some(([f]) => f === estado.finFiltro) ? estado.finFiltro : "todas";
  const linhas = filtros[filtro];
  const recentes = F.recentes(casais);
  return html`<header class="pagina-cab"><h1>Financeiro</h1><p class="sub">Receitas dos contratos, por projeto. Só o recebimento confirmado conta como pago.</p></header>
  <div class="form-linha topo-financeiro">
    <div><div class="cartao-titulo">Recebido ${periodo === "12m" ? "nos últimos 12 meses" : `em ${periodo}`}</div>
      <div class="valor-grande num">${brlC(F.recebidoNoPeriodoC(casais, periodo, hoje))}</div></div>
    <select data-fin-periodo aria-label="Período">
      <option value="12m"${periodo === "12m" ? html` selected` : ""}>Últimos 12 meses</option>
      ${anos.map((a) => html`<option value="${a}"${periodo === a ? html` selected` : ""}>${a}</option>`)}
    </select>
  </div>
  <div class="grade-4 cartoes">
    ${cartao("Recebido este mês", brlC(ind.recebidoMesC))}
    ${cartao("Previsto em 30 dias", brlC(ind.previsto.valorC), plural(ind.previsto.n, "parcela", "parcelas"))}
    ${cartao("A receber", brlC(ind.aReceber.valorC), plural(ind.aReceber.n, "parcela", "parcelas"))}
    ${cartao("Vencido", brlC(ind.vencido.valorC), plural(ind.vencido.n, "parcela", "parcelas"), ind.vencido.n ? "erro" : "")}
  </div>
  ${grafico(F.grafico(casais, periodo, hoje))}
  <section class="secao">
    <div class="secao-cab"><h3 class="secao-titulo">Parcelas a receber</h3>
      <div class="seg">${FILTROS.map(([f, rotulo]) => html`<button type="button" data-acao="fin-filtro" data-filtro="${f}" aria-pressed="${f === filtro ? "true" : "false"}">${rotulo} ${filtros[f].length}</button>`)}</div></div>
    <div class="lista">
      ${linhas.length ? paginado("financeiro-parcelas", linhas, (a) => html`<div class="linha">
        <div class="linha-corpo"><a class="linha-titulo" href="${`#/projeto/${encodeURIComponent(a.p.id)}/financeiro`}" data-ir="projeto" data-id="${a.p.id}" data-aba="financeiro">${a.p.nomes}</a>
          <div class="linha-sub">${F.descDe(a.x)} · ${brlC(emCentavos(a.x.valor))}</div></div>
        <span>${dataBR(a.x.venc)}</span><span class="num">${brlC(a.saldoC)}</span>${badge(F.situacaoParcela(a.x, hoje))}
        <button class="btn sm" type="button" data-acao="pg-dar-baixa" data-id="${a.p.id}" data-k="${a.k}">Dar baixa</button>
      </div>`) : html`<p class="muted vazio-linha">Nada nesta lista.</p>`}
      <div class="linha total"><span class="linha-titulo">Total</span><span class="linha-sub">${plural(linhas.length, "parcela", "parcelas")}</span>
        <span class="num">${brlC(linhas.reduce((s, a) => s + a.saldoC, 0))}</span></div>
    </div>
  </section>
  <section class="secao">
    <h3 class="secao-titulo">Recebimentos recentes</h3>
    <div class="lista">${recentes.length ? recentes.map((a) => html`<div class="linha">
      <div class="linha-corpo"><div class="linha-titulo">${a.p.nomes}</div><div class="linha-sub">${F.descDe(a.x)} · ${a.r.forma || ""}</div></div>
      <span>${dataCurta(a.r.data)}</span><span class="num">${brlC(emCentavos(a.r.valor))}</span><span class="estado ok">Confirmado</span>
    </div>`) : html`<p class="muted vazio-linha">Nenhum ainda.</p>`}</div>
  </section>`;
}

export function registrarFinanceiro() {
  registrarPagamentos();
  registrarVista("financeiro", vistaFinanceiro);
  registrarAba("financeiro", abaFinanceiro);
  registrarAcao("fin-filtro", (el) => {
    estado.finFiltro = el.dataset.filtro;
    reiniciarPagina("financeiro-parcelas");
    render();
  });
  registrarAcao("fin-desdobrar", (el) => {
    estado.finAbertas = estado.finAbertas || {};
    const k = `${el.dataset.id}\u0000${el.dataset.k}`;
    estado.finAbertas[k] = !estado.finAbertas[k];
    render();
  });
  aoMudar((ev) => {
    const alvo = ev.target;
    if (!(alvo instanceof Element) || !alvo.matches("[data-fin-periodo]")) return false;
    estado.finPeriodo = alvo.value === "12m" ? "12m" : Number(alvo.value);
    render();
    return true;
  });
}
