// The project list ("projetos"), the clients ("clientes") and the contracts ("contratos"). Each list is
// filtered and sorted once per drawing and shows its first page at once; typing in a search field
// redraws only the list below it, so the field keeps its focus and caret.
import { dataBR, dataCurta, diaDe, horasTxt } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as L from "../estudio/listas.js";
import { localEAtividades } from "../estudio/hoje.js";
import { NOME_ETAPA, etapaAtualTxt, progressoProjeto, sitMeta, tempoTotal, tomProjeto, txtLeitura } from "../../../../compartilhado/src/projeto/projeto.js";
import { totalTxt } from "../../../../compartilhado/src/projeto/financas.js";
import { $, aoDigitar, aoMudar, db, estado, registrarAcao, registrarVista, render } from "../quadro.js";
import { barra, cabecalho, cartao, paginado, reiniciarPagina, tag, vazio } from "./comum.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const TOM_ETAPA = { filmar: "", backup: "aviso", edicao: "", entregue: "ok" };
const destinoProjeto = (p, aba) => html` href="${`#/projeto/${encodeURIComponent(p.id)}/${aba}`}" data-ir="projeto" data-id="${p.id}" data-aba="${aba}"`;

// ---- Projects

function linhaProjeto(p) {
  const pct = progressoProjeto(p);
  const s = sitMeta(p);
  const sub = localEAtividades(p);
  return html`<a class="linha clicavel tabela-projetos"${destinoProjeto(p, "geral")}>
    <span class="linha-corpo"><span class="linha-titulo">${p.nomes}</span>${sub ? html`<span class="linha-sub">${sub}</span>` : ""}</span>
    <span>${dataCurta(p.data)}</span>
    <span>${tag(etapaAtualTxt(p), TOM_ETAPA[p.etapa] || "")}</span>
    <span>${barra(pct, tomProjeto(p, pct))}</span>
    <span class="num">${p.meta && typeof p.meta === "object" ? horasTxt(tempoTotal(p.meta)) : "—"}</span>
    <span>${s.tom ? tag(s.txt, s.tom) : html`<span class="muted">${s.txt}</span>`}</span>
  </a>`;
}

function listaProjetosMarcacao() {
  const busca = estado.projBusca || "";
  const itens = L.listaProjetos(db.casais, estado.filtro, busca);
  if (!itens.length) {
    return busca.trim() ? vazio("busca", "Nenhum projeto encontrado", "Tente outro nome, cliente ou local.")
      : vazio("projetos", "Nenhum projeto neste filtro", "Adicione um contrato ou crie um projeto pelo botão no topo.");
  }
  return html`<div class="lista">
    <div class="lista-cab tabela-projetos"><span>Projeto</span><span>Data</span><span>Etapa</span><span>Progresso</span><span>Tempo</span><span>Situação</span></div>
    ${paginado("projetos", itens, linhaProjeto)}
  </div>`;
}

export function vistaProjetos() {
  const filtro = L.filtroValido(estado.filtro);
  const contagem = L.contagensFiltros(db.casais);
  return html`${cabecalho("Projetos", html`${contagem.ativos} ativos · <a class="link-sub" href="#/clientes" data-ir="clientes">Ver clientes</a>`)}
  <div class="ferramentas">
    <label class="campo-inline">Mostrar <select data-proj-filtro aria-label="Mostrar">${L.FILTROS_PROJETOS.map(([id, rotulo]) =>
      html`<option value="${id}"${id === filtro ? html` selected` : ""}>${rotulo} (${contagem[id]})</option>`)}</select></label>
    <input class="filtro-busca" type="search" data-busca-lista="projetos" placeholder="Buscar projeto, cliente ou local" aria-label="Buscar projeto, cliente ou local" value="${estado.projBusca || ""}">
  </div>
  <div data-lista-corpo="projetos">${listaProjetosMarcacao()}</div>`;
}

// ---- Clients

function linhaCliente(p) {
  const email = p.contato && typeof p.contato.email === "string" ? p.contato.email : "";
  const fone = p.contato && typeof p.contato.fone === "string" && p.contato.fone ? p.contato.fone : "—";
  return html`<a class="linha clicavel tabela-clientes"${destinoProjeto(p, "geral")}>
    <span class="linha-corpo"><span class="linha-titulo">${L.nomeCliente(p)}</span>${email ? html`<span class="linha-sub">${email}</span>` : ""}</span>
    <span>Casamento · ${dataBR(p.data)}</span>
    <span>${fone}</span>
    <span>${tag(NOME_ETAPA[p.etapa] || String(p.etapa ?? "—"), TOM_ETAPA[p.etapa] || "")}</span>
  </a>`;
}

export function vistaClientes() {
  const itens = L.listaClientes(db.casais);
  return html`${cabecalho("Clientes", "Pessoas que contrataram o estúdio. Os dados do trabalho ficam no projeto.")}
  ${itens.length ? html`<div class="lista">
    <div class="lista-cab tabela-clientes"><span>Cliente</span><span>Projeto</span><span>Contato</span><span>Situação</span></div>
    ${paginado("clientes", itens, linhaCliente)}
  </div>` : vazio("clientes", "Nenhum cliente ainda", "Os clientes aparecem aqui com os projetos.")}`;
}

// ---- Contracts

function linhaContrato(p, hoje) {
  const pg = L.pagamentoContrato(p, hoje);
  const leitura = txtLeitura(p);
  const arquivo = p.contrato && typeof p.contrato.nome === "string" ? p.contrato.nome : "";
  return html`<a class="linha clicavel tabela-contratos"${destinoProjeto(p, "contrato")}>
    <span class="linha-corpo"><span class="linha-titulo">${p.nomes}</span><span class="linha-sub">${arquivo || "—"}</span></span>
    <span>${dataCurta(p.data)}</span>
    <span class="num">${totalTxt(p)}</span>
    <span class="pagamento-contrato" title="${pg.titulo}"><span class="${pg.tom ? pg.tom : ""}">${pg.txt}</span>
      <span class="barra pilula"><span class="${pg.barra}" style="${`width:${pg.pct}%`}"></span></span></span>
    <span>${tag(leitura.txt, leitura.tom)}</span>
  </a>`;
}

function listaContratosMarcacao(hoje, listas = L.listasContratos(db.casais)) {
  const escolhida = listas[L.FILTROS_CONTRATOS.some(([f]) => f === estado.ctFiltro) ? estado.ctFiltro : "todos"];
  if (!escolhida.length) return html`<p class="muted vazio-linha">Nenhum contrato nesta lista.</p>`;
  const busca = estado.ctBusca || "";
  const itens = escolhida.filter((p) => L.contratoCombina(p, busca));
  if (!itens.length) return html`<p class="muted vazio-linha">Nenhum contrato encontrado com essa busca.</p>`;
  return html`<div class="lista">
    <div class="lista-cab tabela-contratos"><span>Projeto · arquivo</span><span>Evento</span><span>Valor</span><span>Pagamento</span><span>Leitura</span></div>
    ${paginado("contratos", itens, (p) => linhaContrato(p, hoje))}
  </div>`;
}

export function vistaContratos() {
  const hoje = diaDe(agora());
  const listas = L.listasContratos(db.casais);
  const filtro = L.FILTROS_CONTRATOS.some(([f]) => f === estado.ctFiltro) ? estado.ctFiltro : "todos";
  const ind = L.indicadoresContratos(db.casais, hoje);
  return html`${cabecalho("Contratos", "Lidos automaticamente no computador, sem internet. Cada contrato pertence a um projeto.")}
  <div class="grade-4 cartoes">
    ${cartao(`Contratado em ${ind.ano}`, brlC(ind.anoC), plural(ind.n, "contrato", "contratos"))}
    ${cartao("Valor médio", brlC(ind.medioC), `por contrato em ${ind.ano}`)}
    ${cartao("Recebido dos contratos", brlC(ind.recebidoC), `de ${brlC(ind.totalC)}`)}
    ${cartao("A conferir", ind.conferir, "leitura com aviso", { tom: ind.conferir > 0 ? "aviso" : "" })}
  </div>
  <button class="soltar-contratos" type="button" data-acao="importar">${icone("upload")}<strong>Arraste PDFs ou pastas de contratos para esta janela</strong>
    <span class="linha-sub">ou clique para escolher · cada PDF é lido, conferido por você e vira um projeto</span></button>
  <div class="ferramentas">
    <div class="seg">${L.FILTROS_CONTRATOS.map(([f, rotulo]) => html`<button type="button" data-acao="ct-filtro" data-filtro="${f}" aria-pressed="${f === filtro ? "true" : "false"}">${rotulo} ${listas[f].length}</button>`)}</div>
    <input class="filtro-busca" type="search" data-busca-lista="contratos" placeholder="Buscar por nome ou arquivo" aria-label="Buscar por nome ou arquivo" value="${estado.ctBusca || ""}">
  </div>
  <div data-lista-corpo="contratos">${listaContratosMarcacao(hoje, listas)}</div>`;
}

const CORPOS = {
  projetos: { chave: "projBusca", corpo: () => listaProjetosMarcacao() },
  contratos: { chave: "ctBusca", corpo: () => listaContratosMarcacao(diaDe(agora())) },
};

export function registrarListas() {
  registrarVista("projetos", vistaProjetos);
  registrarVista("clientes", vistaClientes);
  registrarVista("contratos", vistaContratos);
  aoMudar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-proj-filtro]")) return false;
    estado.filtro = L.filtroValido(el.value);
    reiniciarPagina("projetos");
    render();
    return true;
  });
  registrarAcao("ct-filtro", (el) => {
    estado.ctFiltro = el.dataset.filtro;
    reiniciarPagina("contratos");
    render();
  });
  aoDigitar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-busca-lista]")) return false;
    const c = CORPOS[el.dataset.buscaLista];
    if (!c) return false;
    estado[c.chave] = el.value;
    reiniciarPagina(el.dataset.buscaLista);
    const alvo = $(`[data-lista-corpo="${el.dataset.buscaLista}"]`);
    if (alvo) alvo.innerHTML = String(c.corpo());
    return true;
  });
}
