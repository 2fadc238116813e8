// The studio's documents in memory and the only road by which they change: `carregar` reads every
// collection in a fixed order, `salvar` writes one project whole, `garantirSemente` seeds the system
// documents that are missing. No DOM here.
import { agoraISO } from "../../../compartilhado/src/nucleo/relogio.js";
import { clone } from "../../../compartilhado/src/nucleo/texto.js";
import { definirPrazo, normalizar, paraGravar, prazoDe } from "../../../compartilhado/src/projeto/projeto.js";
import { ATIVIDADES_INICIAIS, bibliotecaFabrica, modelosFabrica } from "../../../compartilhado/src/projeto/sementes.js";
import { mesclarAjustes, nomeDoEstudio } from "../../../compartilhado/src/config/ajustes.js";

// Used when the contract-reader script did not define the default settings.
export const AJ_RESERVA = { zuduvaz: "Estúdio", prazo: 90, especialMeses: 3, liberarMeses: 2, tipos: [] };

export const db = {
  casais: [],
  notas: [],
  modelos: [],
  biblioteca: [],
  atividadesHab: [],
  workspace: null,
  AJ: clone(AJ_RESERVA),
  nomeZuduvaz: "Meu estúdio",
  PRAZO: 90,
  copiasLista: [],
  // The projects' media backup situations (backup_situacao_projetos), read apart from the documents.
  situacoes: {},
};

// Live binding of the loaded projects, for the views of every subsystem.
export let casais = db.casais;

export function padraoAjustes() {
  const g = typeof window !== "undefined" ? window.AJ_PADRAO_V65 : undefined;
  return g && typeof g === "object" ? g : null;
}

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const linhas = (r) => (Array.isArray(r) ? r.filter((x) => x && typeof x.id === "string") : []);
const comId = (r) => ({ ...(eObjeto(r.dados) ? r.dados : {}), id: r.id });

// Reads everything, each step after the previous one; the state changes only once all reads succeed.
export async function carregar(api, padrao = padraoAjustes()) {
  const novosCasais = linhas(await api.listar("casais")).map((r) => normalizar(comId(r)));
  const novasNotas = linhas(await api.listar("notas")).map(comId);
  const sistema = {};
  for (const r of linhas(await api.listar("sistema"))) sistema[r.id] = eObjeto(r.dados) ? r.dados : null;
  const itens = (doc, campo) => (doc && Array.isArray(doc[campo]) ? doc[campo] : []);
  const AJ = mesclarAjustes(padrao || AJ_RESERVA, sistema.ajustes);
  const workspace = sistema.workspace || null;

  db.casais = novosCasais;
  casais = novosCasais;
  db.notas = novasNotas;
  db.modelos = itens(sistema.modelos, "itens");
  db.biblioteca = itens(sistema.biblioteca, "itens");
  db.atividadesHab = itens(sistema.atividades, "habilitadas");
  db.workspace = workspace;
  db.AJ = AJ;
  db.nomeZuduvaz = nomeDoEstudio(workspace, AJ);
  db.PRAZO = prazoDe(AJ);
  definirPrazo(db.PRAZO);

  await recarregarCopias(api);
  return db;
}

// The safety-copy list; a failing call leaves it empty, without a message.
export async function recarregarCopias(api) {
  let copias = [];
  try {
    const r = await api.chamar("copias_listar", {});
    if (Array.isArray(r)) copias = r;
  } catch {
    copias = [];
  }
  db.copiasLista = copias;
  return copias;
}

// The projects' media backup situations. A failed read keeps the last ones; answers whether they changed.
export async function lerSituacoes(api) {
  let r;
  try {
    r = await api.chamar("backup_situacao_projetos", {});
  } catch {
    return false;
  }
  const novas = eObjeto(r) ? r : {};
  const mudou = JSON.stringify(novas) !== JSON.stringify(db.situacoes);
  db.situacoes = novas;
  return mudou;
}

// Writes the whole project (without its id), with an optional history text. Refusals propagate.
export function salvar(api, p, txt) {
  return api.gravar("casais", p.id, paraGravar(p, txt, agoraISO()));
}

// Seeds, once after the first load, only the system documents that are missing. Never projects or notes.
export async function garantirSemente(api) {
  if (!db.modelos.length) {
    const itens = modelosFabrica();
    await api.gravar("sistema", "modelos", { itens });
    db.modelos = itens;
  }
  if (!db.biblioteca.length) {
    const itens = bibliotecaFabrica();
    await api.gravar("sistema", "biblioteca", { itens });
    db.biblioteca = itens;
  }
  if (!db.atividadesHab.length) {
    const habilitadas = [...ATIVIDADES_INICIAIS];
    await api.gravar("sistema", "atividades", { habilitadas });
    db.atividadesHab = habilitadas;
  }
}

// Puts a project's new version in memory in place of the loaded one (or adds a new project).
export function trocar(p) {
  const i = db.casais.findIndex((c) => c.id === p.id);
  if (i >= 0) db.casais[i] = p;
  else db.casais.push(p);
}

export function achar(id) {
  return db.casais.find((p) => p.id === id);
}
