// The import window's page: gathers contract PDFs into a queue (choose buttons, drops on either
// window), reads them one after the other in the reading worker, opens a review panel per contract
// and creates the projects. The rules live in the DOM-free modules beside this one; this module keeps
// the page's state in one object, calls the commands and puts the markup in place. The queue is drawn
// once per frame at most: a change of state redraws its own row only, and a long queue draws only
// the rows in view.
import { invoke, listen, temApp, textoErro } from "../../compartilhado/src/nucleo/api.js";
import { hojeISO } from "../../compartilhado/src/nucleo/datas.js";
import { html } from "../../compartilhado/src/nucleo/html.js";
import { agoraISO } from "../../compartilhado/src/nucleo/relogio.js";
// The main interface's pop-up lists and dd/mm/aaaa date picker, over every date field of this page.
import "../../compartilhado/src/suspenso.js";
import { carregarBanco } from "./banco.js";
import { criarProjeto } from "./criacao.js";
import { aLer, adicionarVarredura, botaoPrincipal, janelaVisivel, removerSelecionados, resumo, todosSelecionados } from "./fila.js";
import { criarLeitorRemoto } from "./leitor-remoto.js";
import { criarSinal, lerEmSequencia, lerItem } from "./leitura-fila.js";
import {
  avisoDaVarredura, caixaMapaMarcacao, corpoFila, linhaFila, linhaSoma, painelMarcacao, tabelaFila, zonaSoltar,
} from "./marcacao.js";
import { avisosDaConferencia, caixaDoMapa, coletar, criarRascunho } from "./rascunho.js";

const TOAST_MS = 3200;

// The page's memory: lost when the window closes (the native session keeps the files).
const est = {
  fila: new Map(),
  dados: null,
  lendo: false,
  cancelar: false,
  conferindo: null,
  criando: false,
  sinal: null, // the reading pass's cancel signal
};

// The reading worker (importacao/leitura.js), started again after a cancel.
const leitor = criarLeitorRemoto(() => new Worker("leitura.js"));

const $ = (s) => document.querySelector(s);

let toastTimer = null;
function toast(t) {
  const el = $("#toast");
  el.textContent = textoErro(t);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, TOAST_MS);
}

// What the next frame draws: the whole visible part of the queue after it changed shape (items
// added or removed, all selected), else only the rows of the items that changed.
const vista = { quadro: 0, reserva: 0, estrutura: true, sujos: new Set(), ids: [], inicio: 0, fim: 0 };

// The next frame, or a short timer when no frame comes (a window behind another gets none).
function agendar() {
  if (vista.quadro) return;
  vista.quadro = requestAnimationFrame(desenhar);
  vista.reserva = setTimeout(desenhar, 250);
}

function renderizar() {
  vista.estrutura = true;
  agendar();
}

function itemMudou(item) {
  vista.sujos.add(item.id);
  agendar();
}

function desenhar() {
  cancelAnimationFrame(vista.quadro);
  clearTimeout(vista.reserva);
  vista.quadro = 0;
  $("#resumo").textContent = resumo(est.fila);
  const b = botaoPrincipal(est.fila, est.lendo);
  const ler = $("#ler");
  ler.textContent = b.texto;
  ler.disabled = b.desabilitado;
  ler.classList.toggle("primario", b.destaque);
  $("#cancelar").disabled = !est.lendo;

  const area = $("#fila");
  const estrutura = vista.estrutura;
  vista.estrutura = false;
  const sujos = vista.sujos;
  vista.sujos = new Set();
  if (!est.fila.size) {
    if (!area.querySelector(".zona-soltar")) area.innerHTML = String(zonaSoltar());
    return;
  }
  let tabela = area.querySelector("table[data-fila]");
  if (!tabela) {
    area.innerHTML = String(tabelaFila(est.fila));
    tabela = area.querySelector("table[data-fila]");
  }
  if (estrutura) vista.ids = [...est.fila.keys()];
  tabela.querySelector('[data-acao="todos"]').checked = todosSelecionados(est.fila);
  const corpo = tabela.tBodies[0];
  const j = janelaVisivel(vista.ids.length, area.scrollTop - tabela.tHead.offsetHeight, area.clientHeight);
  if (estrutura || j.inicio !== vista.inicio || j.fim !== vista.fim) {
    corpo.innerHTML = String(corpoFila(vista.ids.map((id) => est.fila.get(id)), j));
    vista.inicio = j.inicio;
    vista.fim = j.fim;
    return;
  }
  for (const id of sujos) {
    const item = est.fila.get(id);
    const tr = corpo.querySelector(`tr[data-id="${CSS.escape(id)}"]`);
    if (item && tr) tr.outerHTML = String(linhaFila(item));
  }
}

async function recarregar() {
  est.dados = await carregarBanco(invoke, window.AJ_PADRAO_V65 || {});
  return est.dados;
}

// ---- Drags and scans

function arrastando(sim) {
  document.body.classList.toggle("arrastando", sim);
  $("#sobreposicao").hidden = !(sim && est.fila.size > 0);
}

function adicionar(v) {
  arrastando(false);
  const r = adicionarVarredura(est.fila, v);
  toast(r.aviso);
  // What the scan left out stays on the page until closed; a scan that left nothing out keeps it.
  if (r.avisos.length) $("#aviso-varredura").innerHTML = String(avisoDaVarredura(r.avisos));
  renderizar();
}

function escolher(comando) {
  invoke(comando, {}).then(adicionar, toast);
}

// ---- Reading

function lerIds(ids) {
  if (est.lendo) return;
  const ctx = {
    chamar: invoke,
    leitor,
    get dados() {
      return est.dados;
    },
    fila: est.fila,
    aoMudar: itemMudou,
    registrar: (texto) => invoke("diagnostico", { nivel: "aviso", texto }).catch(() => {}),
    sinal: (est.sinal = criarSinal()),
  };
  lerEmSequencia(est, ids, (item) => lerItem(ctx, item), () => {
    est.sinal = null;
    agendar();
  }).catch(toast);
  agendar();
}

// Stops the file being read at once (its worker ends) and the pass with it; that file waits again.
function cancelarLeitura() {
  if (!est.lendo) return;
  est.cancelar = true;
  if (est.sinal) est.sinal.cancelar();
  leitor.cancelar();
  toast("Leitura cancelada.");
}

// ---- Review panel

function mapaDe(rasc) {
  const m = window.MapaContrato;
  return m ? m.mapear({ entregas: rasc.entregas, adicionais: rasc.servicos }) : null;
}

function desenharPainel(item) {
  const avisos = avisosDaConferencia(item, item.rasc, est.dados.casais, hojeISO());
  const painel = $("#painel");
  painel.innerHTML = String(painelMarcacao(item, item.rasc, avisos, caixaDoMapa(mapaDe(item.rasc))));
  painel.hidden = false;
  document.body.classList.add("com-painel");
}

function abrirPainel(id) {
  const item = est.fila.get(id);
  if (!item) return;
  if (!item.rasc) item.rasc = criarRascunho(item.resultado);
  est.conferindo = id;
  desenharPainel(item);
}

function fecharPainel() {
  est.conferindo = null;
  const painel = $("#painel");
  painel.hidden = true;
  painel.innerHTML = "";
  document.body.classList.remove("com-painel");
}

function lerFormulario() {
  const f = $("[data-form-conferir]");
  const v = (el) => (el ? el.value : "");
  const campo = (nome) => v(f.querySelector(`[data-campo="${nome}"]`));
  return coletar({
    nomes: campo("nomes"),
    data: campo("data"),
    horario: campo("horario"),
    periodo: campo("periodo"),
    local: campo("local"),
    contratantes: campo("contratantes"),
    fone: campo("fone"),
    email: campo("email"),
    pacote: campo("pacote"),
    entregas: [...f.querySelectorAll("[data-video]")].map((l) => ({
      tipo: v(l.querySelector('[data-v="tipo"]')),
      detalhe: v(l.querySelector('[data-v="detalhe"]')),
    })),
    servicos: [...f.querySelectorAll("[data-servico] input")].map(v),
    total: campo("total"),
    forma: campo("forma"),
    assinatura: campo("assinatura"),
    prazoDias: campo("prazoDias"),
    parcelas: [...f.querySelectorAll("[data-parcela]")].map((l) => ({
      desc: v(l.querySelector('[data-p="desc"]')),
      venc: v(l.querySelector('[data-p="venc"]')),
      valor: v(l.querySelector('[data-p="valor"]')),
      pago: !!l.querySelector('[data-p="pago"]').checked,
    })),
    obs: campo("obs"),
  });
}

const itemConferido = () => (est.conferindo === null ? null : est.fila.get(est.conferindo) || null);

// A row added or removed in the form: the typed values are kept, then the panel is drawn again.
function mudarLinhas(mudar) {
  const item = itemConferido();
  if (!item) return;
  const rasc = lerFormulario();
  mudar(rasc);
  item.rasc = rasc;
  desenharPainel(item);
}

const OBRIGATORIOS = ["nomes", "data", "local", "total"];

function aoDigitarNoPainel(ev) {
  const item = itemConferido();
  if (!item || !ev.target.closest("[data-form-conferir]")) return;
  item.rasc = lerFormulario();
  const t = ev.target;
  if (t.closest("[data-video], [data-servico]")) $("[data-caixa-mapa]").innerHTML = String(caixaMapaMarcacao(caixaDoMapa(mapaDe(item.rasc))));
  if (t.closest("[data-parcela]") || t.dataset.campo === "total") $("[data-soma]").textContent = linhaSoma(item.rasc);
  if (OBRIGATORIOS.includes(t.dataset.campo)) t.closest(".campo").classList.toggle("falta", t.value.trim() === "");
}

async function criar(botao) {
  const item = itemConferido();
  if (!item || est.criando || (item.estado !== "lido" && item.estado !== "conferir")) return;
  item.rasc = lerFormulario();
  est.criando = true;
  botao.disabled = true;
  try {
    const ctx = { chamar: invoke, recarregar, mapa: window.MapaContrato, agora: agoraISO, hoje: hojeISO };
    const r = await criarProjeto(ctx, item, item.rasc);
    if (r.recusa) {
      if (item.estado === "duplicado") fecharPainel();
      renderizar();
      toast(r.recusa);
      return;
    }
    fecharPainel();
    try {
      await recarregar();
    } catch {
      // The project is written; the next creation reads the studio again anyway.
    }
    renderizar();
    toast(r.aviso);
  } catch (e) {
    toast(e);
  } finally {
    est.criando = false;
    botao.disabled = false;
  }
}

// ---- Queue buttons

function remover(id) {
  const item = est.fila.get(id);
  if (!item || item.estado === "lendo") return;
  est.fila.delete(id);
  if (est.conferindo === id) fecharPainel();
  renderizar();
}

function limparFila() {
  if (est.lendo) return;
  est.fila.clear();
  fecharPainel();
  renderizar();
  invoke("imp_limpar", {}).catch(toast);
}

const ACOES = {
  "escolher-arquivos": () => escolher("imp_escolher_arquivos"),
  "escolher-pastas": () => escolher("imp_escolher_pastas"),
  ler: () => lerIds(aLer(est.fila)),
  cancelar: cancelarLeitura,
  "fechar-aviso": () => {
    $("#aviso-varredura").innerHTML = "";
  },
  "remover-sel": () => {
    const ids = removerSelecionados(est.fila);
    if (ids.includes(est.conferindo)) fecharPainel();
    renderizar();
  },
  limpar: limparFila,
  conferir: (el) => abrirPainel(el.dataset.id),
  reprocessar: (el) => {
    const item = est.fila.get(el.dataset.id);
    if (!item || est.lendo || item.estado === "lendo" || item.estado === "criado") return;
    // Its review would no longer match what is being read.
    if (est.conferindo === item.id) fecharPainel();
    lerIds([item.id]);
  },
  remover: (el) => remover(el.dataset.id),
  "fechar-painel": fecharPainel,
  criar: (el) => criar(el),
  "add-video": () => mudarLinhas((r) => r.entregas.push({ tipo: "", detalhe: "" })),
  "rem-video": (el) => mudarLinhas((r) => r.entregas.splice(Number(el.dataset.k), 1)),
  "add-servico": () => mudarLinhas((r) => r.servicos.push("")),
  "rem-servico": (el) => mudarLinhas((r) => r.servicos.splice(Number(el.dataset.k), 1)),
  "add-parcela": () =>
    mudarLinhas((r) => r.parcelas.push({ desc: `Parcela ${r.parcelas.length + 1}`, venc: "", valor: 0, pago: false })),
  "rem-parcela": (el) => mudarLinhas((r) => r.parcelas.splice(Number(el.dataset.k), 1)),
};

function ligarEventos() {
  document.addEventListener("click", (ev) => {
    const el = ev.target.closest("button[data-acao]");
    if (!el || el.disabled) return;
    const acao = ACOES[el.dataset.acao];
    if (acao) acao(el);
  });
  document.addEventListener("change", (ev) => {
    const t = ev.target;
    if (t.dataset.acao === "todos") {
      for (const item of est.fila.values()) item.sel = t.checked;
      renderizar();
    } else if (t.dataset.sel !== undefined) {
      const item = est.fila.get(t.dataset.sel);
      if (item) item.sel = t.checked;
      agendar();
    } else aoDigitarNoPainel(ev);
  });
  document.addEventListener("input", aoDigitarNoPainel);
  // A drag that ends outside the window is not always reported.
  document.addEventListener("keydown", (ev) => {
    if (ev.key === "Escape") arrastando(false);
  });
  document.addEventListener("pointerdown", () => arrastando(false));
  $("#fila").addEventListener("scroll", agendar, { passive: true });
  window.addEventListener("resize", agendar);
  listen("imp-soltou", adicionar);
  listen("imp-arrastando", (sim) => arrastando(sim === true));
}

function falhaNoInicio(texto) {
  $("#fila").innerHTML = String(html`<p class="erro-inicio">${texto}</p>`);
}

async function iniciar() {
  if (!temApp || !window.LC_V65) {
    document.body.textContent = "Abra esta janela pelo app (menu Desenvolvimento).";
    return;
  }
  // Page errors go to the program's standard error as "[importação:erro] …".
  const diag = (texto) => invoke("diagnostico", { nivel: "erro", texto }).catch(() => {});
  window.addEventListener("error", (ev) => diag(`${ev.message || "erro"} (${ev.filename || "?"}:${ev.lineno || 0})`));
  window.addEventListener("unhandledrejection", (ev) => diag("promessa recusada: " + textoErro(ev.reason)));

  let situacao;
  try {
    situacao = await invoke("estado_app", {});
  } catch (e) {
    return falhaNoInicio(textoErro(e));
  }
  if (!situacao || situacao.banco_ok !== true) return falhaNoInicio((situacao && situacao.erro) || "Banco de teste indisponível.");
  try {
    await recarregar();
  } catch (e) {
    return falhaNoInicio(textoErro(e));
  }
  ligarEventos();
  renderizar();
  // Files dropped on the main interface, which opened this window, are already in the session.
  try {
    const sessao = await invoke("imp_sessao", {});
    if (sessao && Array.isArray(sessao.itens) && sessao.itens.length) adicionar(sessao);
  } catch (e) {
    toast(e);
  }
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", iniciar);
else iniciar();
