// The Cloud Backup view (route "nuvem"): Drive accounts, storage, the app folder, a project's Drive
// folder and its send, the Drive browser and the transfer queue. The page keeps what it knows in one
// object, `nv`, filled only from command replies; the markup is nuvem/marcacao.js. The queue follows
// the engine through "nuvem-mudou", read again at most once a second.
import { textoErro } from "../nucleo/api.js";
import * as M from "../nuvem/marcacao.js";
import { LIBERADOS, PASTA_DO_APP, contaEscolhida, contasAConferir, contasDe, conectada, destinoDaConta, pastaDoApp } from "../nuvem/cartoes.js";
import { filaDe, textoDoLimite } from "../nuvem/fila.js";
import {
  abrirPasta, abrirRaiz, caminhoDaPilha, itensDe, nomesDaLixeira, paginaDe, pastaAberta, pastaParaProjeto, textoDoBaixar,
  textoDoEscolher, voltarNaTrilha,
} from "../nuvem/navegador.js";
import { ReleituraDaFila, esperaAposFalha } from "../nuvem/agenda.js";
import {
  $, achar, aoClicar, aoDigitar, aoMudar, aoTeclar, db, estado, fecharDialogo, invoke, listen, modal, registrarVista, render, toast,
} from "../quadro.js";

// Maps keyed by ids that come from outside have no prototype.
const mapa = () => Object.create(null);

// The view's cache, one per page load.
export const nv = {
  estado: null, fila: null, info: mapa(), conferidas: mapa(), conta: null, raizes: [], pilha: [], itens: [], proxima: null,
  busca: "", sel: mapa(), carregando: false, erro: "", projeto: null, projInfo: null, novaPasta: false, abertos: mapa(),
  // Not part of the queue or Drive: the drive list that names where an upload comes from, the text
  // being typed in the search and new-folder fields, and the folder a project-trash dialog is about.
  unidades: [], rascunhoBusca: "", nomePasta: "", excluindo: null,
};

// The first load: attempts made, a retry waiting, or given up with its text.
const carga = { rodando: false, falhas: 0, espera: null, desistiu: false, erro: "" };
let listagem = 0;

const naVista = () => estado.vista === "nuvem";
const contas = () => contasDe(nv.estado);
const contaAtual = () => contas().find((c) => c.id === nv.conta) || null;

function cena() {
  return {
    estado: nv.estado, carga, contas: contas(), conta: nv.conta, info: nv.info, raizes: nv.raizes, pilha: nv.pilha,
    itens: nv.itens, proxima: nv.proxima, busca: nv.busca, rascunhoBusca: nv.rascunhoBusca, sel: nv.sel,
    carregando: nv.carregando, erro: nv.erro, projeto: nv.projeto, projInfo: nv.projInfo, novaPasta: nv.novaPasta,
    nomePasta: nv.nomePasta, casais: db.casais, fila: filaDe(nv.fila), abertos: nv.abertos, unidades: nv.unidades,
  };
}

function definirBusca(b) {
  nv.busca = b;
  nv.rascunhoBusca = b;
}

// ---- Drawing

// The whole page again, keeping the scroll position and the field being typed in.
export function pintarNuvem() {
  if (!naVista()) return;
  const conteudo = $("#conteudo");
  const y = conteudo ? conteudo.scrollTop : 0;
  const ativo = document.activeElement;
  const foco = ativo && (ativo.id === "nvBusca" || ativo.id === "nvNomePasta") ? ativo.id : null;
  render();
  if (conteudo) conteudo.scrollTop = y;
  if (foco) {
    const el = document.getElementById(foco);
    if (el) el.focus();
  }
}

function pintarFila() {
  const el = document.getElementById("nvFila");
  if (el) el.outerHTML = String(M.telaFila(cena()));
  else pintarNuvem();
}

// ---- Reading

async function lerUnidades() {
  try {
    const r = await invoke("unidades_listar", {});
    nv.unidades = Array.isArray(r && r.unidades) ? r.unidades : [];
  } catch {
    // Without the drive list an upload's origin is named from its path alone.
  }
}

// Reloads the cache. Answers whether `nuvem_estado` answered.
export async function nvCarregar() {
  let ok = true;
  try {
    nv.estado = await invoke("nuvem_estado", {});
    try {
      nv.fila = await invoke("nuvem_fila", {});
    } catch (e) {
      nv.erro = textoErro(e);
    }
  } catch (e) {
    nv.erro = textoErro(e);
    ok = false;
  }
  const lista = contas();
  for (const c of contasAConferir(lista, nv.conferidas)) {
    nv.conferidas[c.id] = true;
    invoke("nuvem_conta", { conta: c.id })
      .then((r) => { nv.info[c.id] = r && typeof r === "object" ? r : { erro: "Resposta inválida." }; },
        (e) => { nv.info[c.id] = { erro: textoErro(e) }; })
      .then(async () => {
        try {
          nv.estado = await invoke("nuvem_estado", {});
        } catch {
          // The account list on screen stays.
        }
        pintarNuvem();
      });
  }
  const escolhida = contaEscolhida(lista, nv.conta);
  if (escolhida !== nv.conta || (nv.conta && !lista.some((c) => c.id === nv.conta))) {
    nv.conta = escolhida;
    nv.pilha = [];
    nv.raizes = [];
  }
  const c = contaAtual();
  if (c && !nv.raizes.length && conectada(c)) nvRaizes();
  if (nv.fila && Array.isArray(nv.fila.itens) && nv.fila.itens.some((it) => it && it.tipo === "envio")) await lerUnidades();
  if (nv.projeto) {
    try {
      nv.projInfo = await invoke("nuvem_projeto", { projeto: nv.projeto });
    } catch {
      // The card keeps the last known destination and counts.
    }
  }
  return ok;
}

let lendoRaizes = null;
async function nvRaizes() {
  const conta = nv.conta;
  if (!conta || lendoRaizes === conta) return;
  lendoRaizes = conta;
  try {
    const r = await invoke("nuvem_raizes", { conta });
    if (nv.conta !== conta) return;
    nv.raizes = itensDe(r);
    if (!nv.pilha.length && nv.raizes.length) {
      nv.pilha = [nv.raizes[0]];
      nvListar();
      return;
    }
  } catch (e) {
    if (nv.conta === conta) nv.erro = textoErro(e);
  } finally {
    if (lendoRaizes === conta) lendoRaizes = null;
  }
  pintarNuvem();
}

// Lists the open folder (or the search); `mais` appends the next page. A reply that arrives after
// another listing started is dropped.
async function nvListar(mais = false) {
  const aberta = pastaAberta(nv.pilha);
  if (!aberta || !nv.conta) return;
  const seq = ++listagem;
  nv.carregando = true;
  nv.erro = "";
  if (!mais) {
    nv.itens = [];
    nv.proxima = null;
    nv.sel = mapa();
  }
  pintarNuvem();
  try {
    const r = paginaDe(await invoke("nuvem_listar", {
      conta: nv.conta, pasta: aberta.id, pagina: mais ? nv.proxima : null, busca: nv.busca || null,
    }));
    if (seq !== listagem) return;
    nv.itens = mais ? [...nv.itens, ...r.itens] : r.itens;
    nv.proxima = r.proxima;
  } catch (e) {
    if (seq !== listagem) return;
    nv.erro = textoErro(e);
  }
  nv.carregando = false;
  pintarNuvem();
}

async function lerFila() {
  try {
    nv.fila = await invoke("nuvem_fila", {});
  } catch {
    return false;
  }
  return true;
}

const releitura = new ReleituraDaFila({
  podeRodar: naVista,
  ler: async () => {
    if (await lerFila()) pintarFila();
  },
});

// Schedules the queue re-read (at most one waiting, a second after the first request).
export function nvAgendar() {
  releitura.agendar();
}

async function recarregar() {
  await nvCarregar();
  pintarNuvem();
}

// The first load, retried a few times with growing waits; then the page says it could not load.
function iniciarCarga() {
  if (carga.rodando || carga.espera || carga.desistiu) return;
  carga.rodando = true;
  nvCarregar().then((ok) => {
    carga.rodando = false;
    if (ok) {
      carga.falhas = 0;
    } else {
      carga.falhas++;
      const espera = esperaAposFalha(carga.falhas);
      if (espera === null) {
        carga.desistiu = true;
        carga.erro = nv.erro;
      } else {
        carga.espera = setTimeout(() => {
          carga.espera = null;
          if (naVista() && !nv.estado) iniciarCarga();
        }, espera);
      }
    }
    pintarNuvem();
  });
}

function telaNuvem() {
  if (!nv.estado) iniciarCarga();
  return M.paginaNuvem(cena());
}

// ---- Actions

const projetoAtual = () => (nv.projeto ? achar(nv.projeto) : undefined);

const acoes = {
  nvRecarregar: () => {
    carga.desistiu = false;
    carga.falhas = 0;
    carga.erro = "";
    pintarNuvem();
  },
  nvConectar: async () => {
    toast("Abrindo o login do Google no navegador…");
    const r = await invoke("nuvem_conectar", {});
    if (!r || typeof r.id !== "string") throw "Resposta inválida do Google.";
    nv.conta = r.id;
    nv.raizes = [];
    nv.pilha = [];
    nv.info[r.id] = r;
    nv.conferidas[r.id] = true;
    await recarregar();
    modal("Conta Google conectada", M.corpoContaConectada(r));
  },
  nvDesconectar: async (el) => {
    const c = contas()[Number(el.dataset.nvDesconectar)];
    if (!c) return;
    await invoke("nuvem_desconectar", { conta: c.id });
    toast("Conta desconectada (autorização removida do cofre).");
    nv.conta = null;
    await recarregar();
  },
  nvConta: async (el) => {
    const c = contas()[Number(el.dataset.nvConta)];
    if (!c) return;
    nv.conta = c.id;
    nv.raizes = [];
    nv.pilha = [];
    nv.itens = [];
    nv.proxima = null;
    nv.sel = mapa();
    definirBusca("");
    if (conectada(c)) nvRaizes();
    pintarNuvem();
  },
  nvRaiz: async (el) => {
    const r = nv.raizes[Number(el.dataset.nvRaiz)];
    if (!r) return;
    Object.assign(nv, abrirRaiz(r));
    nv.rascunhoBusca = "";
    await nvListar();
  },
  nvVerApp: async () => {
    const p = pastaDoApp(contaAtual(), nv.raizes);
    if (p.raiz) Object.assign(nv, abrirRaiz(p.raiz));
    else if (p.dentroDe) {
      // With full access the program's folder is found (or made, as a send would) inside "Meu Drive".
      const pasta = await invoke("nuvem_criar_pasta", { conta: nv.conta, pai: p.dentroDe.id, nome: PASTA_DO_APP });
      const [item] = itensDe([pasta]);
      if (!item) throw "O Google não devolveu a pasta do zelt.studio.";
      nv.pilha = [p.dentroDe, item];
      nv.busca = "";
    } else return;
    nv.rascunhoBusca = "";
    await nvListar();
  },
  nvTrilha: async (el) => {
    Object.assign(nv, voltarNaTrilha(nv.pilha, Number(el.dataset.nvTrilha)));
    nv.rascunhoBusca = "";
    await nvListar();
  },
  nvPasta: async (el) => {
    const it = nv.itens[Number(el.dataset.nvPasta)];
    if (!it || it.pasta !== true) return;
    Object.assign(nv, abrirPasta(nv.pilha, nv.busca, it));
    nv.rascunhoBusca = nv.busca;
    await nvListar();
  },
  nvMais: () => nvListar(true),
  nvEscolher: async () => {
    toast("O seletor do Google abriu no navegador. Escolha e volte para cá.");
    const r = await invoke("nuvem_escolher", { conta: nv.conta });
    toast(textoDoEscolher(itensDe(r)));
    const lib = nv.raizes.find((x) => x.id === LIBERADOS);
    if (lib) {
      Object.assign(nv, abrirRaiz(lib));
      nv.rascunhoBusca = "";
    }
    await nvListar();
  },
  nvCriarProjeto: async (el) => {
    const p = projetoAtual();
    const raiz = nv.raizes.find((x) => x.nome === PASTA_DO_APP);
    if (!p || !raiz) return;
    el.disabled = true;
    const nomes = typeof p.nomes === "string" ? p.nomes : "";
    const pasta = await invoke("nuvem_criar_pasta", { conta: nv.conta, pai: raiz.id, nome: nomes });
    const [item] = itensDe([pasta]);
    if (!item) throw "O Google não devolveu a pasta do projeto.";
    await invoke("nuvem_projeto_destino", { projeto: nv.projeto, conta: nv.conta, pasta: item.id, caminho: `${PASTA_DO_APP} / ${nomes}` });
    toast("Pasta do projeto pronta no Drive");
    await recarregar();
  },
  nvAtualizar: () => nvListar(),
  nvBuscar: async () => {
    const campo = document.getElementById("nvBusca");
    definirBusca(campo ? campo.value.trim() : nv.rascunhoBusca.trim());
    await nvListar();
  },
  nvVoltar: async () => {
    definirBusca("");
    await nvListar();
  },
  nvNovaPasta: () => {
    nv.novaPasta = true;
    nv.nomePasta = "";
    pintarNuvem();
    const campo = document.getElementById("nvNomePasta");
    if (campo) campo.focus();
  },
  nvCriar: async () => {
    const aberta = pastaAberta(nv.pilha);
    if (!aberta) return;
    const campo = document.getElementById("nvNomePasta");
    await invoke("nuvem_criar_pasta", { conta: nv.conta, pai: aberta.id, nome: campo ? campo.value : nv.nomePasta });
    nv.novaPasta = false;
    nv.nomePasta = "";
    toast("Pasta criada");
    await nvListar();
  },
  nvEnviar: async (el) => {
    const aberta = pastaAberta(nv.pilha);
    if (!aberta) return;
    const modo = el.dataset.nvEnviar === "pasta" ? "pasta" : "arquivos";
    const n = await invoke("nuvem_enviar_local", { conta: nv.conta, pasta: aberta.id, caminho: caminhoDaPilha(nv.pilha), modo });
    if (n) toast(`${n} arquivo(s) na fila de envio`);
    await lerFila();
    pintarNuvem();
  },
  nvBaixar: async () => {
    const r = await invoke("nuvem_baixar", { conta: nv.conta, itens: Object.values(nv.sel) });
    const t = textoDoBaixar(r);
    if (t) toast(t);
    nv.sel = mapa();
    await lerFila();
    pintarNuvem();
  },
  nvLixeira: () => {
    if (!Object.keys(nv.sel).length) return;
    modal("Mover para a lixeira do Google Drive", M.corpoLixeira(nomesDaLixeira(nv.sel)));
  },
  nvLixeiraSim: async (el) => {
    el.disabled = true;
    const n = await invoke("nuvem_lixeira", { conta: nv.conta, ids: Object.keys(nv.sel) });
    fecharDialogo(el.closest(".veu"));
    toast(`${n} item(ns) na lixeira do Google Drive`);
    nv.sel = mapa();
    await recarregar();
    await nvListar();
  },
  nvUsarAberta: async () => {
    const a = pastaParaProjeto(nv.pilha, nv.busca);
    if (!a || !nv.projeto) return;
    await invoke("nuvem_projeto_destino", { projeto: nv.projeto, conta: nv.conta, pasta: a.pasta, caminho: a.caminho });
    toast("Pasta do projeto guardada");
    await recarregar();
  },
  nvEnviarProjeto: async (el) => {
    if (!nv.projeto) return;
    el.disabled = true;
    const p = projetoAtual();
    const n = await invoke("nuvem_enviar_projeto", { projeto: nv.projeto, conta: nv.conta, titulo: p && typeof p.nomes === "string" ? p.nomes : "" });
    toast(`${n} arquivo(s) do backup validado na fila de envio`);
    await recarregar();
  },
  nvExcluirProjeto: () => {
    const d = destinoDaConta(nv.projInfo, nv.conta);
    if (!d) return;
    const p = projetoAtual();
    nv.excluindo = d.pasta_id;
    modal("Excluir o backup do projeto da nuvem", M.corpoExcluirProjeto(d.caminho, p ? p.nomes || p.id : nv.projeto));
  },
  nvExcluirSim: async (el) => {
    if (typeof nv.excluindo !== "string") return;
    el.disabled = true;
    await invoke("nuvem_lixeira", { conta: nv.conta, ids: [nv.excluindo] });
    fecharDialogo(el.closest(".veu"));
    toast("Backup do projeto movido para a lixeira do Google Drive");
    await recarregar();
    nv.pilha = nv.pilha.slice(0, 1);
    await nvListar();
  },
  nvGrupo: (el) => {
    const id = el.dataset.nvGrupo;
    nv.abertos[id] = nv.abertos[id] !== true;
    pintarFila();
  },
  nvAcao: async (el) => {
    const id = Number(el.dataset.nvId);
    if (!Number.isInteger(id)) return;
    await invoke("nuvem_acao", { id, acao: el.dataset.nvAcao });
    nvAgendar();
  },
  nvTodas: async (el) => {
    await invoke("nuvem_acao", { id: null, acao: el.dataset.nvTodas });
    nvAgendar();
  },
};

// A failed command ends its action with a toast of its text and the control enabled again.
async function agir(fn, el) {
  try {
    await fn(el);
  } catch (e) {
    toast(textoErro(e));
    if (el && el.isConnected) el.disabled = false;
  }
}

function aoClique(ev, el) {
  if (!el) return false;
  for (const nome of Object.keys(acoes)) {
    if (el.dataset[nome] !== undefined) {
      ev.preventDefault();
      agir(acoes[nome], el);
      return true;
    }
  }
  return false;
}

async function mudarLimite(el) {
  const bps = Number(el.value);
  if (!Number.isSafeInteger(bps) || bps < 0) return;
  try {
    await invoke("nuvem_limite", { bps });
    if (nv.fila && typeof nv.fila === "object") nv.fila.limite_bps = bps;
    toast(textoDoLimite(bps));
  } catch (e) {
    toast(textoErro(e));
  }
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLElement)) return false;
  if (t instanceof HTMLInputElement && t.dataset.nvSel !== undefined) {
    const it = nv.itens[Number(t.dataset.nvSel)];
    if (!it) return true;
    if (t.checked) nv.sel[it.id] = it;
    else delete nv.sel[it.id];
    pintarNuvem();
    return true;
  }
  if (t.id === "nvProjeto") {
    nv.projeto = t.value || null;
    nv.projInfo = null;
    recarregar();
    return true;
  }
  if (t.id === "nvLimite") {
    mudarLimite(t);
    return true;
  }
  return false;
}

function aoDigitarNaVista(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return false;
  if (t.id === "nvBusca") nv.rascunhoBusca = t.value;
  else if (t.id === "nvNomePasta") nv.nomePasta = t.value;
  else return false;
  return true;
}

function aoTecla(ev) {
  if (ev.key !== "Enter" || !(ev.target instanceof HTMLInputElement)) return false;
  if (ev.target.id === "nvBusca") {
    ev.preventDefault();
    agir(acoes.nvBuscar);
    return true;
  }
  if (ev.target.id === "nvNomePasta") {
    ev.preventDefault();
    agir(acoes.nvCriar);
    return true;
  }
  return false;
}

// `tambem` runs on every "nuvem-mudou" after the queue re-read is scheduled (the Drive offer's
// progress follows the same event).
export function registrarNuvem(tambem = () => {}) {
  registrarVista("nuvem", telaNuvem);
  listen("nuvem-mudou", () => {
    nvAgendar();
    tambem();
  });
  aoClicar(aoClique);
  aoMudar(aoMudanca);
  aoDigitar(aoDigitarNaVista);
  aoTeclar(aoTecla);
}
