// The Media Backup view (route "backup"): the project, the source and storage drives, the chosen
// destinations with their live validation, the start, the running job's progress and what follows
// it (retry, resume, close, discard, renaming a medium's folder, going on without a drive a rename
// waits for), and ejecting drives. Every drive,
// destination and check comes from the native side. The view's memory is one object
// (backup/estado.js), drawn section by section (backup/desenho.js) from the markup of
// ../backup/marcacao.js; each section keeps its readings and actions in its own module: drives
// (backup/unidades.js), destinations (backup/destinos.js), projects (backup/projetos.js), the job
// (backup/trabalho.js) and the storage view's drive list (backup/armazenamento.js). This module
// registers the view and ties the page's events, the native events and the refresh timers to them.
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as M from "../backup/marcacao.js";
import { destinosNaUnidade } from "../backup/unidades.js";
import {
  achar, aoDigitar, aoMudar, aoRenderizar, estado, fecharDialogo, invoke, listen, registrarAcao, registrarVista,
} from "../quadro.js";
import { agenda, cena, pintarFrescor } from "./backup/desenho.js";
import { confirmarOutra, escolhendo, escolherPasta, mostrarOndeAdicionar, removerDestino, usarUnidade } from "./backup/destinos.js";
import { guardarProjeto, mb, naVista, relatorioAtual } from "./backup/estado.js";
import { alternarSeletor, buscarProjeto, escolherProjeto, fecharSeletor, lerSituacoes } from "./backup/projetos.js";
import {
  aoFim, aoProgresso, concluir, confirmarRenomear, deixarDisco, descartar, iniciar, lerTrabalho, perguntarDeixarDisco,
  perguntarDescarte, renomearPasta, retentar, retomar,
} from "./backup/trabalho.js";
import {
  abrirApelido, ejetar, ejetarTodas, lembrarDestino, lerUnidades, limparSelecao, marcarOrigem, marcarTodas,
  salvarApelido, trocarFuncao,
} from "./backup/unidades.js";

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

// ---- Events of the page

// A press outside the project menu closes it.
function aoPressionar(ev) {
  if (mb.trocandoProjeto && ev.target instanceof Element && !ev.target.closest(".mb-seletor")) fecharSeletor();
}

function aoMudanca(ev) {
  const t = ev.target;
  if (!(t instanceof HTMLInputElement)) return false;
  if (t.dataset.mbOrigem) {
    marcarOrigem(t.dataset.mbOrigem, t.checked);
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
    buscarProjeto(t.value);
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
  "mb-seletor": () => alternarSeletor(),
  "mb-projeto": (el) => {
    escolherProjeto(el.dataset.id);
    lerTrabalho();
  },
  "mb-reler": (el) => lerUnidades([el.dataset.coluna], true),
  "mb-todas": () => marcarTodas(),
  "mb-limpar": () => limparSelecao(),
  // After a validated backup: the next one starts from an empty selection.
  "mb-novo": () => limparSelecao(),
  "mb-funcao": (el) => trocarFuncao(el.dataset.id, el.dataset.funcao || null),
  "mb-apelido": (el) => abrirApelido(el.dataset.id),
  "mb-apelido-salvar": (el) => salvarApelido(el.dataset.id),
  "mb-escolher": (el) => {
    const meus = destinosNaUnidade(mb.destinosLista, el.dataset.id);
    escolherPasta(el.dataset.id, meus.length === 1 ? meus[0].id : null);
  },
  "mb-alterar": (el) => escolherPasta(el.dataset.unidade, el.dataset.id),
  "mb-usar-lembrada": (el) => escolhendo(() => invoke("destino_usar_lembrada", { unidade: el.dataset.id })),
  "mb-confirmar-outra": (el) => {
    fecharDialogo(el.closest(".veu"));
    return confirmarOutra(el.dataset.token);
  },
  "mb-remover": (el) => removerDestino(el.dataset.id),
  "mb-adicionar-destino": () => mostrarOndeAdicionar(),
  "mb-validar": () => agenda.agendar(true),
  "mb-iniciar": () => iniciar(),
  "mb-retentar": () => retentar(),
  "mb-retomar": () => retomar(),
  "mb-concluir": () => concluir(),
  "mb-descartar": () => perguntarDescarte(),
  "mb-descartar-sim": (el) => {
    fecharDialogo(el.closest(".veu"));
    descartar(el.dataset.id);
  },
  "mb-renomear-pasta": (el) => renomearPasta(el.dataset.origem),
  "mb-renomear-sim": (el) => confirmarRenomear(el),
  "mb-deixar-disco": (el) => perguntarDeixarDisco(el.dataset.origem, el.dataset.unidade),
  "mb-deixar-disco-sim": (el) => deixarDisco(el),
  "mb-ejetar": (el) => ejetar(el.dataset.id),
  "mb-ejetar-de-novo": (el) => {
    fecharDialogo(el.closest(".veu"));
    ejetar(el.dataset.id);
  },
  "mb-ejetar-todas": () => ejetarTodas(),
};

export function registrarBackup() {
  registrarVista("backup", () => M.paginaBackup(cena()));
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
