// Markup of the import page: the queue (or its empty drop zone), the scan's notice and the review
// panel. Every text from a file, a reading or the user goes through `html`, which escapes it. The
// queue's rows all have one height (texts cut with an ellipsis, whole on hover), so that a long
// queue draws only the rows in view between two spacers. No DOM here.
import { html } from "../../compartilhado/src/nucleo/html.js";
import { reais } from "./leitura/comum.js";
import { ESTADOS, acoesDoItem, dataTxt, resultadoDoItem, tamanhoTxt, todosSelecionados } from "./fila.js";
import { somaParcelasC } from "./rascunho.js";

const attr = (cond, nome) => (cond ? html` ${nome}` : "");

function resultadoMarcacao(item) {
  const r = resultadoDoItem(item);
  if (r.tipo === "erro") return html`<span class="erro-txt" title="${r.texto}">${r.texto}</span>`;
  if (r.tipo === "leitura") return html`<strong title="${r.nomes}">${r.nomes}</strong><span class="sub" title="${r.linha}">${r.linha}</span>`;
  if (r.tipo === "dup") return html`<span class="sub" title="${r.texto}">${r.texto}</span>`;
  return html`<span class="sub">—</span>`;
}

function acoesMarcacao(item) {
  const a = acoesDoItem(item);
  return [
    a.conferir && html`<button class="btn sm" type="button" data-acao="conferir" data-id="${item.id}">Conferir</button>`,
    a.reprocessar && html`<button class="btn sm fantasma" type="button" data-acao="reprocessar" data-id="${item.id}">Reprocessar</button>`,
    a.remover &&
      html`<button class="btn sm fantasma remover" type="button" data-acao="remover" data-id="${item.id}" aria-label="Remover da fila" title="Remover da fila">×</button>`,
  ];
}

export function linhaFila(item) {
  const e = ESTADOS[item.estado] || ESTADOS.aguardando;
  return html`<tr class="linha" data-id="${item.id}" data-estado="${item.estado}">
  <td class="col-sel"><input type="checkbox" data-sel="${item.id}" aria-label="${"Selecionar " + item.nome}"${attr(item.sel, "checked")}></td>
  <td class="col-arquivo"><span class="nome" title="${item.caminho || item.nome}">${item.nome}</span><span class="sub" title="${item.pasta}">${item.pasta}</span></td>
  <td class="num col-tam">${tamanhoTxt(item.tamanho)}</td>
  <td class="num col-mod">${dataTxt(item.modificado)}</td>
  <td class="col-estado"><span class="${"selo " + e.estilo}">${e.rotulo}</span></td>
  <td class="col-resultado">${resultadoMarcacao(item)}</td>
  <td class="col-acoes"><div class="acoes">${acoesMarcacao(item)}</div></td>
</tr>`;
}

// The rows from `inicio` to `fim` of the queue's items, with spacers for the rows above and below.
export function corpoFila(itens, { inicio, fim, antes, depois }) {
  const espaco = (altura) => (altura > 0 ? html`<tr class="espaco" aria-hidden="true"><td colspan="7" style="${`height:${altura}px`}"></td></tr>` : "");
  return html`${espaco(antes)}${itens.slice(inicio, fim).map(linhaFila)}${espaco(depois)}`;
}

// The empty queue's drop zone.
export function zonaSoltar() {
  return html`<button class="zona-soltar" type="button" data-acao="escolher-arquivos"><strong>Arraste PDFs ou pastas de contratos aqui</strong>
  <span>ou clique para escolher os arquivos · pastas são percorridas, só PDFs entram</span></button>`;
}

// The queue's table with its head around `corpo` (corpoFila's rows).
export function tabelaFila(fila, corpo = "") {
  return html`<table class="tabela" data-fila>
<thead><tr>
  <th class="col-sel"><input type="checkbox" data-acao="todos" aria-label="Selecionar todos" title="Selecionar todos"${attr(todosSelecionados(fila), "checked")}></th>
  <th class="col-arquivo">Arquivo</th><th class="col-tam">Tamanho</th><th class="col-mod">Modificado</th><th class="col-estado">Estado</th><th class="col-resultado">Resultado</th><th class="col-acoes"></th>
</tr></thead>
<tbody>${corpo}</tbody>
</table>`;
}

// The queue area whole: the table with every row, or the drop zone of an empty queue.
export function areaDaFila(fila) {
  if (!fila.size) return zonaSoltar();
  const itens = [...fila.values()];
  return tabelaFila(fila, corpoFila(itens, { inicio: 0, fim: itens.length, antes: 0, depois: 0 }));
}

// The scan's notice: what the scan left out or could not read, each text once.
export function avisoDaVarredura(avisos) {
  if (!avisos.length) return "";
  return html`<div class="aviso-varredura" role="status"><div><strong>Nem tudo entrou na fila</strong><ul>${avisos.map((a) => html`<li>${a}</li>`)}</ul></div>
  <button class="btn sm fantasma" type="button" data-acao="fechar-aviso" aria-label="Fechar aviso" title="Fechar aviso">×</button></div>`;
}

const campo = (rotulo, nome, valor, { tipo = "text", falta = false, extra = "" } = {}) =>
  html`<label class="${"campo" + (falta ? " falta" : "")}"><span>${rotulo}</span><input type="${tipo}" data-campo="${nome}" value="${valor}"${extra ? html` ${extra}` : ""}></label>`;

// The instalment value as the form shows it: empty when there is none.
const valorNoCampo = (v) => (Number.isFinite(v) ? String(v) : "");

export function caixaMapaMarcacao(caixa) {
  return html`<div class="mapa-titulo">${caixa.modelo}</div>
<div class="chips">${caixa.doModelo.length ? caixa.doModelo.map((n) => html`<span class="chip">${n}</span>`) : html`<span class="sub">—</span>`}</div>
${caixa.fora.length ? html`<div class="sub">Do contrato, fora do modelo: ${caixa.fora.join(", ")}</div>` : ""}
${caixa.avisos.map((a) => html`<div class="aviso-mapa">${a}</div>`)}`;
}

export function linhaSoma(rasc) {
  const soma = reais(somaParcelasC(rasc.parcelas) / 100);
  return rasc.total === null ? `Soma das parcelas: ${soma}` : `Soma das parcelas: ${soma} · contrato ${reais(rasc.total)}`;
}

// The review panel of one item. avisos: the review's warnings; caixa: caixaDoMapa of its map.
export function painelMarcacao(item, rasc, avisos, caixa) {
  return html`<div class="painel-topo">
  <div><h2>Conferir contrato</h2><div class="sub">${item.nome} · ${item.qtd ?? 0}/6 partes lidas</div></div>
  <button class="btn sm fantasma" type="button" data-acao="fechar-painel" aria-label="Fechar">×</button>
</div>
${avisos.length ? html`<div class="avisos"><strong>Confira</strong><ul>${avisos.map((a) => html`<li>${a}</li>`)}</ul></div>` : ""}
<form class="form" data-form-conferir autocomplete="off">
<fieldset><legend>Clientes e evento</legend>
  ${campo("Casal / projeto", "nomes", rasc.nomes, { falta: !rasc.nomes })}
  <div class="tres">${campo("Data", "data", rasc.data, { tipo: "date", falta: !rasc.data })}${campo("Horário", "horario", rasc.horario)}${campo("Período", "periodo", rasc.periodo)}</div>
  ${campo("Local", "local", rasc.local, { falta: !rasc.local })}
  ${campo("Contratantes", "contratantes", rasc.contratantes)}
  <div class="duas">${campo("Telefone", "fone", rasc.fone)}${campo("E-mail", "email", rasc.email)}</div>
</fieldset>
<fieldset><legend>Pacote, vídeos e serviços</legend>
  <div class="duas">${campo("Pacote", "pacote", rasc.pacote)}${campo("Prazo de entrega (dias)", "prazoDias", rasc.prazoDias === null ? "" : String(rasc.prazoDias),
    { tipo: "number", extra: html`step="1" min="0"` })}</div>
  <div class="rotulo-lista">Vídeos</div>
  ${rasc.entregas.map((e, k) => html`<div class="linha-lista" data-video="${k}">
    <input type="text" data-v="tipo" value="${e.tipo}" placeholder="Tipo" aria-label="Tipo do vídeo">
    <input type="text" data-v="detalhe" value="${e.detalhe}" placeholder="Detalhe" aria-label="Detalhe do vídeo">
    <button class="btn sm fantasma" type="button" data-acao="rem-video" data-k="${k}" aria-label="Remover vídeo">×</button></div>`)}
  <button class="btn sm fantasma" type="button" data-acao="add-video">+ vídeo</button>
  <div class="rotulo-lista">Adicionais</div>
  ${rasc.servicos.map((s, k) => html`<div class="linha-lista" data-servico="${k}">
    <input type="text" data-s value="${s}" aria-label="Serviço adicional">
    <button class="btn sm fantasma" type="button" data-acao="rem-servico" data-k="${k}" aria-label="Remover adicional">×</button></div>`)}
  <button class="btn sm fantasma" type="button" data-acao="add-servico">+ adicional</button>
  <div class="caixa-mapa" data-caixa-mapa>${caixaMapaMarcacao(caixa)}</div>
</fieldset>
<fieldset><legend>Financeiro</legend>
  <div class="duas">${campo("Valor total", "total", rasc.total === null ? "" : String(rasc.total),
    { tipo: "number", falta: rasc.total === null, extra: html`step="0.01" min="0"` })}${campo("Condições", "forma", rasc.forma)}</div>
  ${campo("Assinatura do contrato", "assinatura", rasc.assinatura, { tipo: "date" })}
  <div class="rotulo-lista">Parcelas</div>
  ${rasc.parcelas.map((p, k) => html`<div class="linha-lista parcela" data-parcela="${k}">
    <input type="text" data-p="desc" value="${p.desc}" aria-label="Descrição da parcela">
    <input type="date" data-p="venc" value="${p.venc}" aria-label="Vencimento">
    <input type="number" data-p="valor" step="0.01" min="0" value="${valorNoCampo(p.valor)}" aria-label="Valor">
    <label class="pago"><input type="checkbox" data-p="pago"${attr(p.pago, "checked")}> pago</label>
    <button class="btn sm fantasma" type="button" data-acao="rem-parcela" data-k="${k}" aria-label="Remover parcela">×</button></div>`)}
  <button class="btn sm fantasma" type="button" data-acao="add-parcela">+ parcela</button>
  <div class="sub" data-soma>${linhaSoma(rasc)}</div>
</fieldset>
<fieldset><legend>Observações</legend>
  <textarea data-campo="obs" rows="4" aria-label="Observações">${rasc.obs}</textarea>
</fieldset>
</form>
<div class="painel-pe">
  <button class="btn fantasma" type="button" data-acao="fechar-painel">Fechar</button>
  <button class="btn primario" type="button" data-acao="criar">Criar projeto</button>
</div>`;
}
