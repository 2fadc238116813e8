// The Media Backup view (route "backup"): the project, the source and storage drives, the chosen
// destinations with their live validation, the start, the running job's progress and what follows
// it (retry, resume, close, discard, renaming a medium's folder), and ejecting drives. Every drive,
// destination and check comes from the native side; this module keeps the page's memory in one
// object, calls the commands, and puts the markup of backup/marcacao.js in place section by section.
// It also keeps the drive list of the storage view ("armazenamento") fresh.
import { textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { hojeISO } from "../../../../compartilhado/src/nucleo/datas.js";
import { agora, agoraISO } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as M from "../backup/marcacao.js";
import { unidadesDe, daColuna, conectadas, triplas, nomeUnidade, documentoDaMidia, avisoFuncao, apelidoSalvo,
  destinosNaUnidade, frescor } from "../backup/unidades.js";
import { AgendaDeValidacao, chaveDaSelecao } from "../backup/validacao.js";
import { aposProgresso, ejetou, mensagemDoFim, motivoParaNaoIniciar, resumoDoLote, textoDaEjecao } from "../backup/trabalho.js";
import {
  achar, aoDigitar, aoMudar, aoRenderizar, api, db, estado, fecharDialogo, html, invoke, listen, modal,
  registrarAcao, registrarVista, render, toast,
} from "../quadro.js";
import { definirUnidadesArmazenamento } from "./ferramentas.js";

const CHAVE_PROJETO = "mb_projeto";

function lerProjetoGuardado() {
  try {
    return sessionStorage.getItem(CHAVE_PROJETO) || null;
  } catch {
    return null;
  }
}
function guardarProjeto(id) {
  try {
    if (id) sessionStorage.setItem(CHAVE_PROJETO, id);
    else sessionStorage.removeItem(CHAVE_PROJETO);
  } catch {
    // Without session storage the choice lives only in memory.
  }
}

const novaColuna = () => ({ lista: [], json: "", em: 0, lendo: false, erro: "" });

// The page's memory of this view.
const mb = {
  unidadesInfo: null,
  colunas: { origem: novaColuna(), destino: novaColuna() },
  erroLeitura: "",
  aoVivo: false,
  destinosLista: [],
  destinosJson: "",
  escolhendo: false,
  origensSel: new Set(),
  validacao: null,
  projetoSel: lerProjetoGuardado(),
  trocandoProjeto: false,
  buscaProjeto: "",
  situacoes: {},
  situacoesLidas: false,
  backupAtual: null,
  eventosDoTrabalho: 0,
  iniciando: false,
  ejetando: new Set(),
  loteEjetando: false,
  apelidoEditando: null,
  apelidoTexto: "",
  falhasAbertas: null,
  aberta: false,
  leituras: 0,
  leituraAplicada: 0,
  // The drive list the storage view drew last (null until it draws one).
  armazenamentoJson: null,
};

let ofertaNuvem = null;
// The cloud backup view draws its offer for a validated job here: fn(EstadoBackup) → markup.
export function definirOfertaNuvem(fn) {
  ofertaNuvem = fn;
}

const naVista = () => estado.vista === "backup";
const unidades = () => unidadesDe(mb.unidadesInfo);
const projetoValido = () => (mb.projetoSel && achar(mb.projetoSel) ? mb.projetoSel : null);
const origensPedidas = () => [...mb.origensSel];
const chaveAtual = () => chaveDaSelecao(origensPedidas(), projetoValido(), mb.destinosLista);
const dialogoAberto = () => !!document.querySelector(".veu");

// The report for the selection on screen; a report asked for another selection is never shown.
function relatorioAtual() {
  return mb.validacao && mb.validacao.chave === chaveAtual() ? mb.validacao : null;
}

const agenda = new AgendaDeValidacao({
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
function cena() {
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
  c.ofertaNuvem = ofertaNuvem && c.job && c.job.estado === "validado" ? ofertaNuvem(c.job) : "";
  return c;
}

// ---- Drawing, section by section

function trocar(id, marcacao) {
  const el = document.getElementById(id);
  if (el) el.innerHTML = String(marcacao);
}

// The sections that follow every other redraw: indicators, folder structure, operation summary and
// the bottom bar with the start button.
function pintarDependentes(c = cena()) {
  if (!naVista()) return;
  trocar("mb-indicadores", M.indicadores(c));
  trocar("mb-estrutura", M.estrutura(c));
  trocar("mb-operacao", M.operacao(c));
  trocar("mb-barra", M.barraDoFim(c));
}

function pintarColuna(qual, forcar = false) {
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

function pintarResumo() {
  if (!naVista()) return;
  const c = cena();
  trocar("mb-resumo", M.resumo(c));
  pintarDependentes(c);
}

// The job alone (progress events come five times a second; the rest of the summary stays put).
function pintarTrabalho() {
  if (!naVista()) return;
  const c = cena();
  if (document.getElementById("mb-trabalho")) trocar("mb-trabalho", M.trabalho(c));
  else trocar("mb-resumo", M.resumo(c));
  pintarDependentes(c);
}

function pintarSeletor() {
  if (!naVista()) return;
  const c = cena();
  trocar("mb-seletor", M.seletor(c));
  pintarDependentes(c);
}

function pintarTudo() {
  if (naVista()) render();
}

function pintarFrescor() {
  if (!naVista()) return;
  const c = cena();
  for (const el of document.querySelectorAll("[data-mb-frescor]")) {
    const col = mb.colunas[el.dataset.mbFrescor];
    if (col) el.textContent = frescor(col, c.aoVivo, c.agora);
  }
}

// ---- Readings

// Reads the drives for the columns asked; per column, a changed list is redrawn and a change of
// its drives' (id, connection, path) asks for a new validation.
async function lerUnidades(colunas = ["origem", "destino"], forcarDesenho = false) {
  const seq = ++mb.leituras;
  for (const q of colunas) mb.colunas[q].lendo = true;
  pintarFrescor();
  let info;
  try {
    info = await invoke("unidades_listar", {});
  } catch (e) {
    for (const q of colunas) {
      mb.colunas[q].lendo = false;
      mb.colunas[q].erro = textoErro(e);
    }
    if (!mb.unidadesInfo) {
      mb.erroLeitura = textoErro(e);
      pintarTudo();
    } else for (const q of colunas) pintarColuna(q, forcarDesenho);
    return;
  }
  for (const q of colunas) mb.colunas[q].lendo = false;
  // A slower, older reading never replaces a newer one.
  if (seq < mb.leituraAplicada) return;
  mb.leituraAplicada = seq;
  const primeira = !mb.unidadesInfo;
  mb.unidadesInfo = info && typeof info === "object" ? info : { unidades: [] };
  mb.erroLeitura = "";
  const todas = unidades();
  for (const q of colunas) {
    const col = mb.colunas[q];
    const lista = daColuna(todas, q);
    const json = JSON.stringify(lista);
    const tinhaErro = !!col.erro;
    col.erro = "";
    col.em = agora();
    if (json !== col.json) {
      const outrasTriplas = triplas(lista) !== triplas(col.lista);
      col.lista = lista;
      col.json = json;
      if (!primeira) pintarColuna(q, forcarDesenho);
      if (outrasTriplas) agenda.agendar(false);
    } else if (!primeira && (forcarDesenho || tinhaErro)) pintarColuna(q, forcarDesenho);
  }
  pintarArmazenamento();
  if (primeira) {
    await lerDestinos(true);
    pintarTudo();
    agenda.agendar(false);
  } else if (colunas.includes("destino")) await lerDestinos();
}

async function lerDestinos(calado = false) {
  let lista;
  try {
    lista = await invoke("destinos_listar", {});
  } catch (e) {
    if (!calado) toast(e);
    return;
  }
  if (!Array.isArray(lista)) return;
  const json = JSON.stringify(lista);
  if (json === mb.destinosJson) return;
  mb.destinosLista = lista;
  mb.destinosJson = json;
  pintarResumo();
  pintarColuna("destino");
  agenda.agendar(false);
}

async function lerSituacoes() {
  try {
    const r = await invoke("backup_situacao_projetos", {});
    mb.situacoes = r && typeof r === "object" && !Array.isArray(r) ? r : {};
    db.situacoes = mb.situacoes;
  } catch {
    // A failed read shows every project as not started.
    mb.situacoes = {};
  }
  mb.situacoesLidas = true;
  pintarSeletor();
}

// The chosen project's job (or the running one). An event for the same job that arrived meanwhile
// is newer than this reply and wins.
async function lerTrabalho() {
  const marca = mb.eventosDoTrabalho;
  let r;
  try {
    r = await invoke("backup_estado", { projeto: projetoValido() });
  } catch {
    r = null;
  }
  if (mb.eventosDoTrabalho !== marca && r && mb.backupAtual && r.id === mb.backupAtual.id) return;
  mb.backupAtual = r && typeof r === "object" ? r : null;
  pintarResumo();
}

// Opening the view: the chosen project must still exist; situations and the job are read again;
// the drives are read the first time, and a report that no longer fits is asked for again.
function abrir() {
  if (mb.projetoSel && !achar(mb.projetoSel)) {
    mb.projetoSel = null;
    guardarProjeto(null);
  }
  lerSituacoes();
  lerTrabalho();
  if (!mb.unidadesInfo) lerUnidades();
  else if (!relatorioAtual()) agenda.agendar(false);
}

// ---- Selection and project

function escolherProjeto(id) {
  mb.projetoSel = id;
  guardarProjeto(id);
  fecharSeletor(false);
  pintarSeletor();
  pintarResumo();
  agenda.agendar(false);
  lerTrabalho();
}

function fecharSeletor(pintar = true) {
  if (!mb.trocandoProjeto) return;
  mb.trocandoProjeto = false;
  mb.buscaProjeto = "";
  if (pintar) pintarSeletor();
}

function mudouSelecao() {
  pintarColuna("origem", true);
  pintarResumo();
  agenda.agendar(false);
}

// ---- Drive documents: role and nickname

async function gravarMidia(u, mudanca) {
  const atual = await api.ler("midias", u.id);
  await api.gravar("midias", u.id, documentoDaMidia(atual, u, mudanca, agoraISO()));
}

async function trocarFuncao(id, funcao) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  try {
    await gravarMidia(u, { funcao });
  } catch (e) {
    toast(e);
    return;
  }
  await lerUnidades(["origem", "destino"], true);
  toast(avisoFuncao(nomeUnidade(u), funcao));
}

async function salvarApelido(id) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  const s = apelidoSalvo(mb.apelidoTexto);
  try {
    await gravarMidia(u, { apelido: s.apelido });
  } catch (e) {
    toast(e);
    return;
  }
  mb.apelidoEditando = null;
  mb.apelidoTexto = "";
  if (mb.armazenamentoJson !== null) mb.armazenamentoJson = "";
  if (document.activeElement) document.activeElement.blur();
  await lerUnidades(["origem", "destino"], true);
  agenda.agendar(false);
  toast(s.aviso);
}

function abrirApelido(id) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  mb.apelidoEditando = id;
  mb.apelidoTexto = typeof u.apelido === "string" ? u.apelido : "";
  pintarColuna("origem", true);
  const campo = document.querySelector(`[data-mb-apelido="${CSS.escape(id)}"]`);
  if (campo) {
    campo.scrollIntoView({ block: "center" });
    campo.focus();
  }
}

// ---- Destinations

async function tratarEscolha(r) {
  if (!r || typeof r !== "object" || r.resultado === "cancelado") return;
  if (r.resultado === "adicionado") {
    await lerDestinos();
    toast(r.substituiu ? "Pasta do destino alterada" : "Destino adicionado");
  } else if (r.resultado === "outra_unidade") {
    modal("A pasta fica em outra unidade", M.corpoOutraUnidade(r));
  } else if (r.resultado === "recusado") {
    modal("Pasta não aceita", html`<p>${r.motivo}</p>`);
  }
}

// One native folder choice at a time; the pickers and checkboxes wait for it.
async function escolhendo(chamada) {
  if (mb.escolhendo) return;
  mb.escolhendo = true;
  pintarColuna("destino", true);
  pintarResumo();
  let r = null;
  try {
    r = await chamada();
  } catch (e) {
    toast(e);
  }
  mb.escolhendo = false;
  pintarColuna("destino", true);
  pintarResumo();
  await tratarEscolha(r);
}

async function usarUnidade(id, marcar) {
  if (marcar) {
    await escolhendo(() => invoke("destino_usar_unidade", { unidade: id }));
  } else {
    for (const d of destinosNaUnidade(mb.destinosLista, id)) {
      try {
        await invoke("destino_remover", { id: d.id });
      } catch {
        // Removing what is already gone changes nothing.
      }
    }
  }
  await lerDestinos();
  pintarColuna("destino", true);
  agenda.agendar(false);
}

function escolherPasta(unidade, substituir) {
  return escolhendo(() => invoke("destino_escolher", { unidade, substituir }));
}

async function removerDestino(id) {
  try {
    await invoke("destino_remover", { id });
  } catch (e) {
    toast(e);
    return;
  }
  await lerDestinos();
  toast("Destino removido (nada foi apagado no disco)");
}

async function lembrarDestino(caixa) {
  const lembrar = caixa.checked;
  try {
    await invoke("destino_lembrar", { id: caixa.dataset.mbLembrar, lembrar });
  } catch (e) {
    caixa.checked = !lembrar;
    toast(e);
    return;
  }
  await lerDestinos();
  await lerUnidades(["destino"]);
  toast(lembrar ? "Pasta lembrada para esta unidade" : "A unidade não lembra mais esta pasta");
}

// ---- Start and job actions

async function iniciar() {
  const c = cena();
  if (c.motivo || mb.iniciando) {
    if (c.motivo) toast(c.motivo);
    return;
  }
  mb.iniciando = true;
  pintarDependentes();
  const marca = mb.eventosDoTrabalho;
  try {
    const r = await invoke("backup_iniciar", { origens: origensPedidas(), projeto: projetoValido() });
    // The job's own events may have come first; they are newer than this reply.
    const jaVeio = mb.eventosDoTrabalho !== marca && mb.backupAtual && r && mb.backupAtual.id === r.id;
    if (!jaVeio) mb.backupAtual = r;
    mb.falhasAbertas = null;
  } catch (e) {
    modal("O backup não começou", html`<p>${textoErro(e)}</p>`);
  }
  mb.iniciando = false;
  pintarResumo();
}

async function acaoDoTrabalho(nome, args, depois) {
  try {
    await invoke(nome, args);
  } catch (e) {
    toast(e);
    return;
  }
  await depois();
}

function renomearPasta(origem) {
  const job = mb.backupAtual;
  const m = job && Array.isArray(job.midias) ? job.midias.find((x) => x.origem_id === origem) : null;
  if (!m) return;
  const atual = typeof m.apelido === "string" && m.apelido.trim() ? m.apelido : m.nome;
  const veu = modal("Renomear a pasta da mídia", M.corpoRenomearPasta(job.id, origem, atual));
  const campo = veu.querySelector("[data-mb-nome-pasta]");
  if (campo) campo.focus();
}

async function confirmarRenomear(el) {
  const veu = el.closest(".veu");
  const campo = veu && veu.querySelector("[data-mb-nome-pasta]");
  const nome = campo ? campo.value.trim() : "";
  fecharDialogo(veu);
  try {
    const usado = await invoke("backup_renomear_midia", { id: el.dataset.id, origem: el.dataset.origem, nome });
    toast(`Pasta renomeada para «${usado}» em todos os destinos`);
  } catch (e) {
    modal("A pasta não foi renomeada", html`<p>${textoErro(e)}</p>`);
  }
  await lerTrabalho();
  await lerUnidades(["origem", "destino"], true);
}

// ---- Notices

function avisar(titulo, texto) {
  const el = document.createElement("div");
  el.className = "mb-aviso";
  el.setAttribute("role", "status");
  el.innerHTML = String(html`<strong>${titulo}</strong><span>${texto}</span>`);
  const tirar = () => el.remove();
  el.addEventListener("click", tirar);
  setTimeout(tirar, 6000);
  document.body.append(el);
}

// ---- Ejection

// Ejects one drive (confirmed): the answer, with what the drive was in the selection.
async function ejetarUma(id) {
  const u = unidades().find((x) => x.id === id);
  const nome = u ? nomeUnidade(u) : "Unidade";
  const extra = { marcada: mb.origensSel.has(id), destino: destinosNaUnidade(mb.destinosLista, id).length > 0 };
  let r;
  try {
    r = await invoke("unidade_ejetar", { id, confirmado: true });
  } catch (e) {
    r = { resultado: "falhou", detalhe: textoErro(e) };
  }
  if (!r || typeof r !== "object") r = { resultado: "falhou" };
  if (ejetou(r.resultado)) {
    mb.origensSel.delete(id);
    agenda.agendar(false);
  }
  return { nome, resposta: r, extra };
}

async function ejetar(id) {
  if (mb.ejetando.has(id) || mb.loteEjetando) return;
  mb.ejetando.add(id);
  pintarColuna("origem", true);
  pintarColuna("destino", true);
  const { nome, resposta, extra } = await ejetarUma(id);
  mb.ejetando.delete(id);
  await lerUnidades(["origem", "destino"], true);
  mostrarEjecao(textoDaEjecao(resposta, nome, extra), id);
}

function mostrarEjecao(t, id) {
  if (t.aviso) avisar(t.titulo, t.texto);
  else modal(t.titulo, M.corpoEjecao(t, id));
}

// Every ejectable card of the origin column, one after the other: each is asked first and put
// aside unless it can go; a failure never stops the others.
async function ejetarTodas() {
  if (mb.loteEjetando) return;
  const alvo = conectadas(mb.colunas.origem.lista).filter((u) => u.pode_ejetar);
  mb.loteEjetando = true;
  pintarColuna("origem", true);
  pintarColuna("destino", true);
  const itens = [];
  const deixadas = [];
  for (const u of alvo) {
    let pergunta;
    try {
      pergunta = await invoke("unidade_ejetar", { id: u.id, confirmado: false });
    } catch (e) {
      pergunta = { resultado: "falhou", detalhe: textoErro(e) };
    }
    if (!pergunta || pergunta.resultado !== "confirmar") {
      deixadas.push({ nome: nomeUnidade(u), resposta: pergunta });
      continue;
    }
    mb.ejetando.add(u.id);
    pintarColuna("origem", true);
    const r = await ejetarUma(u.id);
    mb.ejetando.delete(u.id);
    itens.push(r);
  }
  mb.loteEjetando = false;
  await lerUnidades(["origem", "destino"], true);
  const resumo = resumoDoLote(itens, deixadas);
  if (resumo.aviso) avisar(resumo.aviso.titulo, resumo.aviso.texto);
  else modal(resumo.dialogo.titulo, M.corpoResumoEjecao(resumo.dialogo));
}

// ---- Job events

function aoProgresso(e) {
  if (!e || typeof e !== "object") return;
  mb.eventosDoTrabalho++;
  mb.backupAtual = aposProgresso(mb.backupAtual, e);
  pintarTrabalho();
}

function aoFim(e) {
  if (!e || typeof e !== "object") return;
  mb.eventosDoTrabalho++;
  mb.backupAtual = e;
  mb.falhasAbertas = null;
  pintarResumo();
  lerSituacoes();
  lerUnidades(["origem", "destino"]);
  // The report was made before the copy: the project's folder now exists on the destinations.
  agenda.agendar(false);
  const m = mensagemDoFim(e);
  if (m.aviso) avisar(m.aviso.titulo, m.aviso.texto);
  else toast(m.toast);
}

// ---- The storage view's drive list

// Markup of the drive list for the storage view; the first call starts a reading.
export function unidadesDoArmazenamento() {
  if (!mb.unidadesInfo && !mb.colunas.destino.lendo) lerUnidades();
  mb.armazenamentoJson = JSON.stringify(mb.unidadesInfo);
  return M.listaDeUnidades(mb.unidadesInfo, mb.erroLeitura);
}

function pintarArmazenamento() {
  if (mb.armazenamentoJson === null || estado.vista !== "armazenamento" || dialogoAberto()) return;
  if (JSON.stringify(mb.unidadesInfo) !== mb.armazenamentoJson) render();
}

// ---- Events of the page

// A press outside the project menu closes it.
function aoPressionar(ev) {
  if (mb.trocandoProjeto && ev.target instanceof Element && !ev.target.closest(".mb-seletor")) fecharSeletor();
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return false;
  if (t.dataset.mbOrigem) {
    if (t.checked) mb.origensSel.add(t.dataset.mbOrigem);
    else mb.origensSel.delete(t.dataset.mbOrigem);
    mudouSelecao();
    return true;
  }
  if (t.dataset.mbUsarDestino) {
    usarUnidade(t.dataset.mbUsarDestino, t.checked);
    return true;
  }
  if (t.dataset.mbLembrar) {
    lembrarDestino(t);
    return true;
  }
  return false;
}

function aoDigitarNaVista(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return false;
  if (t.hasAttribute("data-mb-busca")) {
    mb.buscaProjeto = t.value;
    trocar("mb-seletor-lista", M.listaDoSeletor(cena()));
    return true;
  }
  if (t.hasAttribute("data-mb-apelido")) {
    mb.apelidoTexto = t.value;
    return true;
  }
  return false;
}

function aoTeclar(ev) {
  if (ev.key === "Escape" && mb.trocandoProjeto) {
    ev.stopPropagation();
    fecharSeletor();
  } else if (ev.key === "Enter" && ev.target instanceof HTMLInputElement && ev.target.dataset.mbApelido) {
    ev.preventDefault();
    salvarApelido(ev.target.dataset.mbApelido);
  }
}

const acoes = {
  "mb-seletor": () => {
    mb.trocandoProjeto = !mb.trocandoProjeto;
    mb.buscaProjeto = "";
    pintarSeletor();
    const campo = document.querySelector("[data-mb-busca]");
    if (campo) campo.focus();
  },
  "mb-projeto": (el) => escolherProjeto(el.dataset.id),
  "mb-reler": (el) => lerUnidades([el.dataset.coluna], true),
  "mb-todas": () => {
    for (const u of conectadas(mb.colunas.origem.lista)) mb.origensSel.add(u.id);
    mudouSelecao();
  },
  "mb-limpar": () => {
    mb.origensSel.clear();
    mudouSelecao();
  },
  // After a validated backup: the next one starts from an empty selection.
  "mb-novo": () => {
    mb.origensSel.clear();
    mudouSelecao();
  },
  "mb-funcao": (el) => trocarFuncao(el.dataset.id, el.dataset.funcao || null),
  "mb-apelido": (el) => abrirApelido(el.dataset.id),
  "mb-apelido-salvar": (el) => salvarApelido(el.dataset.id),
  "mb-escolher": (el) => {
    const meus = destinosNaUnidade(mb.destinosLista, el.dataset.id);
    escolherPasta(el.dataset.id, meus.length === 1 ? meus[0].id : null);
  },
  "mb-alterar": (el) => escolherPasta(el.dataset.unidade, el.dataset.id),
  "mb-usar-lembrada": (el) => escolhendo(() => invoke("destino_usar_lembrada", { unidade: el.dataset.id })),
  "mb-confirmar-outra": async (el) => {
    fecharDialogo(el.closest(".veu"));
    let r = null;
    try {
      r = await invoke("destino_confirmar_outra", { token: el.dataset.token });
    } catch (e) {
      toast(e);
    }
    await tratarEscolha(r);
  },
  "mb-remover": (el) => removerDestino(el.dataset.id),
  "mb-adicionar-destino": () => {
    const col = document.getElementById("mb-col-destino");
    if (col) {
      col.scrollIntoView({ behavior: "smooth", block: "start" });
      col.classList.remove("piscar");
      void col.offsetWidth;
      col.classList.add("piscar");
    }
    toast("Escolha uma unidade em Armazenamento e clique em Escolher pasta");
  },
  "mb-validar": () => agenda.agendar(true),
  "mb-iniciar": () => iniciar(),
  "mb-retentar": () => acaoDoTrabalho("backup_retentar", { id: mb.backupAtual.id }, lerTrabalho),
  "mb-retomar": () => acaoDoTrabalho("backup_retomar", { id: mb.backupAtual.id }, lerTrabalho),
  "mb-concluir": () =>
    acaoDoTrabalho("backup_encerrar", { id: mb.backupAtual.id, descartar: false }, async () => {
      mb.backupAtual = null;
      pintarResumo();
    }),
  "mb-descartar": () => modal("Descartar este backup?", M.corpoDescartar(mb.backupAtual.id)),
  "mb-descartar-sim": (el) => {
    fecharDialogo(el.closest(".veu"));
    acaoDoTrabalho("backup_encerrar", { id: el.dataset.id, descartar: true }, async () => {
      mb.backupAtual = null;
      pintarResumo();
      lerSituacoes();
      lerUnidades(["origem", "destino"]);
    });
  },
  "mb-renomear-pasta": (el) => renomearPasta(el.dataset.origem),
  "mb-renomear-sim": (el) => confirmarRenomear(el),
  "mb-ejetar": (el) => ejetar(el.dataset.id),
  "mb-ejetar-de-novo": (el) => {
    fecharDialogo(el.closest(".veu"));
    ejetar(el.dataset.id);
  },
  "mb-ejetar-todas": () => ejetarTodas(),
};

export function registrarBackup() {
  registrarVista("backup", () => M.paginaBackup(cena()));
  definirUnidadesArmazenamento(unidadesDoArmazenamento);
  for (const [nome, fn] of Object.entries(acoes)) registrarAcao(nome, fn);
  document.addEventListener("pointerdown", aoPressionar, true);
  aoMudar(aoMudanca);
  aoDigitar(aoDigitarNaVista);
  document.addEventListener("keydown", aoTeclar, true);
  document.addEventListener("toggle", (ev) => {
    if (ev.target instanceof Element && ev.target.matches("[data-mb-falhas]")) mb.falhasAbertas = ev.target.open;
  }, true);
  // Opening the view (a redraw that lands on it after another view) reads what may have changed.
  aoRenderizar(() => {
    if (naVista() && !mb.aberta) {
      mb.aberta = true;
      setTimeout(abrir, 0);
    } else if (!naVista()) {
      mb.aberta = false;
      mb.trocandoProjeto = false;
    }
  });

  mb.aoVivo = !!(window.__ZELT__ && typeof window.__ZELT__.listen === "function");
  listen("unidades-mudaram", () => {
    if (naVista() || estado.vista === "armazenamento") lerUnidades();
  });
  listen("backup-progresso", aoProgresso);
  listen("backup-fim", aoFim);

  setInterval(pintarFrescor, 1000);
  setInterval(() => {
    const o = mb.colunas.origem;
    if (naVista() && !o.lendo && (!mb.aoVivo || agora() - o.em > 60000)) lerUnidades(["origem"]);
  }, 5000);
  setInterval(() => {
    if (naVista()) lerUnidades(["destino"]);
    else if (estado.vista === "armazenamento") lerUnidades();
  }, 10000);
}
