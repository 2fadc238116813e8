// The Media Backup view on screen: the snapshot its markup (backup/marcacao.js) is made from, the
// validation's schedule (its answers redraw the summary), each section's repaint and the short
// notices. A section is repainted in place; the whole view only through the frame's redraw.
import { hojeISO } from "../../../../../compartilhado/src/nucleo/datas.js";
import { agora } from "../../../../../compartilhado/src/nucleo/relogio.js";
import * as M from "../../backup/marcacao.js";
import { frescor } from "../../backup/unidades.js";
import { AgendaDeValidacao } from "../../backup/validacao.js";
import { motivoParaNaoIniciar, ofereceNuvem } from "../../backup/trabalho.js";
import { achar, db, estado, html, invoke, render } from "../../quadro.js";
import { desenharOferta } from "../nuvem-oferta.js";
import {
  chaveAtual, dialogoAberto, mb, naVista, origensPedidas, projetoValido, relatorioAtual, unidades,
} from "./estado.js";

export const agenda = new AgendaDeValidacao({
  chamar: (forcar) => invoke("backup_validar", { origens: origensPedidas(), forcar, projeto: projetoValido() }),
  chave: chaveAtual,
  podeRodar: naVista,
  temDestinos: () => mb.destinosLista.length > 0,
  aplicar: (r) => {
    mb.validacao = r;
  },
  aoMudar: () => pintarResumo(),
});

// A snapshot of everything the markup needs.
export function cena() {
  const projetoId = projetoValido();
  const c = {
    unidades: unidades(),
    colunas: mb.colunas,
    aoVivo: mb.aoVivo,
    avisos: Array.isArray(mb.unidadesInfo && mb.unidadesInfo.avisos) ? mb.unidadesInfo.avisos : [],
    erroLeitura: mb.erroLeitura,
    lida: !!mb.unidadesInfo,
    destinos: mb.destinosLista,
    escolhendo: mb.escolhendo,
    origensSel: mb.origensSel,
    relatorio: relatorioAtual(),
    validando: agenda.validando,
    projeto: projetoId ? achar(projetoId) : null,
    casais: db.casais,
    situacoes: mb.situacoes,
    situacoesLidas: mb.situacoesLidas,
    trocandoProjeto: mb.trocandoProjeto,
    buscaProjeto: mb.buscaProjeto,
    job: mb.backupAtual,
    iniciando: mb.iniciando,
    ejetando: mb.ejetando,
    loteEjetando: mb.loteEjetando,
    apelidoEditando: mb.apelidoEditando,
    apelidoTexto: mb.apelidoTexto,
    falhasAbertas: mb.falhasAbertas,
    agora: agora(),
    hoje: hojeISO(),
  };
  c.motivo = motivoParaNaoIniciar({
    job: c.job, projetoOk: !!c.projeto, marcadas: M.marcadasConectadas(c).length, destinos: c.destinos.length,
    validando: c.validando, relatorio: c.relatorio, unidades: c.unidades,
  });
  // The Cloud Backup's offer for a validated job.
  c.ofertaNuvem = ofereceNuvem(c.job) ? desenharOferta(c.job) : "";
  return c;
}

// ---- Drawing, section by section

export function trocar(id, marcacao) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = String(marcacao);
}

// The sections that follow every other redraw: indicators, folder structure, operation summary and
// the bottom bar with the start button.
export function pintarDependentes(c = cena()) {
  if (!naVista()) return;
  trocar("mb-indicadores", M.indicadores(c));
  trocar("mb-estrutura", M.estrutura(c));
  trocar("mb-operacao", M.operacao(c));
  trocar("mb-barra", M.barraDoFim(c));
}

export function pintarColuna(qual, forcar = false) {
  if (!naVista()) return;
  const el = document.getElementById(qual === "origem" ? "mb-col-origem" : "mb-col-destino");
  if (!el) return;
  if (!forcar && dialogoAberto()) return;
  // Typing a nickname is never interrupted by a redraw.
  if (el.contains(document.activeElement) && document.activeElement.matches("[data-mb-apelido]")) return;
  const c = cena();
  el.innerHTML = String(M.coluna(c, qual));
  trocar("mb-alertas", M.alertas(c));
  pintarDependentes(c);
}

export function pintarResumo() {
  if (!naVista()) return;
  const c = cena();
  trocar("mb-resumo", M.resumo(c));
  pintarDependentes(c);
}

// The job alone (progress events come five times a second; the rest of the summary stays put).
export function pintarTrabalho() {
  if (!naVista()) return;
  const c = cena();
  if (document.getElementById("mb-trabalho")) trocar("mb-trabalho", M.trabalho(c));
  else trocar("mb-resumo", M.resumo(c));
  pintarDependentes(c);
}

export function pintarSeletor() {
  if (!naVista()) return;
  const c = cena();
  trocar("mb-seletor", M.seletor(c));
  pintarDependentes(c);
}

export function pintarTudo() {
  if (naVista()) render();
}

export function pintarFrescor() {
  if (!naVista()) return;
  const c = cena();
  for (const el of document.querySelectorAll("[data-mb-frescor]")) {
    const col = mb.colunas[el.dataset.mbFrescor];
    if (col) el.textContent = frescor(col, c.aoVivo, c.agora);
  }
}

// The storage view, redrawn when the drives it shows changed.
export function pintarArmazenamento() {
  if (mb.armazenamentoJson === null || estado.vista !== "armazenamento" || dialogoAberto()) return;
  if (JSON.stringify(mb.unidadesInfo) !== mb.armazenamentoJson) render();
}

// ---- Notices

export function avisar(titulo, texto) {
  const el = document.createElement("div");
  el.className = "mb-aviso";
  el.setAttribute("role", "status");
  el.innerHTML = String(html`<strong>${titulo}</strong><span>${texto}</span>`);
  const tirar = () => el.remove();
  el.addEventListener("click", tirar);
  setTimeout(tirar, 6000);
  document.body.append(el);
}
