// The Media Backup view's memory, in one object, and what is read from it. The sections (drives,
// destinations, projects, job, the storage view's drive list) change it; desenho.js draws from it.
import { unidadesDe } from "../../backup/unidades.js";
import { chaveDaSelecao } from "../../backup/validacao.js";
import { achar, estado } from "../../quadro.js";

const CHAVE_PROJETO = "mb_projeto";

function lerProjetoGuardado() {
  try {
    return sessionStorage.getItem(CHAVE_PROJETO) || null;
  } catch {
    return null;
  }
}
export function guardarProjeto(id) {
  try {
    if (id) sessionStorage.setItem(CHAVE_PROJETO, id);
    else sessionStorage.removeItem(CHAVE_PROJETO);
  } catch {
    // Without session storage the choice lives only in memory.
  }
}

const novaColuna = () => ({ lista: [], json: "", em: 0, lendo: false, erro: "" });

// The page's memory of this view.
export const mb = {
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

export const naVista = () => estado.vista === "backup";
export const unidades = () => unidadesDe(mb.unidadesInfo);
export const projetoValido = () => (mb.projetoSel && achar(mb.projetoSel) ? mb.projetoSel : null);
export const origensPedidas = () => [...mb.origensSel];
export const chaveAtual = () => chaveDaSelecao(origensPedidas(), projetoValido(), mb.destinosLista);
export const dialogoAberto = () => !!document.querySelector(".veu");

// The report for the selection on screen; a report asked for another selection is never shown.
export function relatorioAtual() {
  return mb.validacao && mb.validacao.chave === chaveAtual() ? mb.validacao : null;
}
