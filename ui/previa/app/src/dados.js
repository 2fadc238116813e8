// The studio's documents in memory and the only road by which they change: `carregar` reads every
// collection in a fixed order, `salvar` writes one project whole, `garantirSemente` seeds the system
// documents that are missing. `db.leitura` says whether what is in memory was read from the studio:
// until a read succeeds the memory holds empty defaults, which say nothing about the studio (not that
// it is new, not that a document is missing). No DOM here.
import { textoErro } from "../../../compartilhado/src/nucleo/api.js";
import { agoraISO } from "../../../compartilhado/src/nucleo/relogio.js";
import { clone } from "../../../compartilhado/src/nucleo/texto.js";
import { definirPrazo, normalizar, paraGravar, prazoDe } from "../../../compartilhado/src/projeto/projeto.js";
import { ATIVIDADES_INICIAIS, bibliotecaFabrica, modelosFabrica } from "../../../compartilhado/src/projeto/sementes.js";
import { assinaturaDosNomes, lerAssinatura, mesclarAjustes, nomeDoEstudio } from "../../../compartilhado/src/config/ajustes.js";

// Used when the contract-reader script did not define the default settings.
export const AJ_RESERVA = { zuduvaz: "Estúdio", prazo: 90, especialMeses: 3, liberarMeses: 2, tipos: [] };

export const db = {
  // "lendo" until the first read ends, "lida" after a read that succeeded, "falhou" after one that
  // failed (`erroLeitura` its text); `jaLida` once any read succeeded (the memory then holds the studio).
  leitura: "lendo",
  erroLeitura: null,
  jaLida: false,
  casais: [],
  notas: [],
  modelos: [],
  biblioteca: [],
  atividadesHab: [],
  workspace: null,
  AJ: clone(AJ_RESERVA),
  nomeZuduvaz: "",
  // What the stored signature is (config/ajustes.js `lerAssinatura`).
  assinatura: { propria: null, dono: "" },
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
// A refusal is recorded in `db.leitura` and passed on. `dono` is the owner's first name when the
// account told it ("" otherwise).
export async function carregar(api, padrao = padraoAjustes(), dono = "") {
  try {
    await lerTudo(api, padrao, dono);
  } catch (e) {
    db.leitura = "falhou";
    db.erroLeitura = textoErro(e);
    throw e;
  }
  db.leitura = "lida";
  db.erroLeitura = null;
  db.jaLida = true;
  await recarregarCopias(api);
  return db;
}

// True only when the last read of the studio succeeded: before it, or after a refusal, the memory
// cannot tell a new studio from one not read.
export const estudioLido = () => db.leitura === "lida";

async function lerTudo(api, padrao, dono) {
  const novosCasais = linhas(await api.listar("casais")).map((r) => normalizar(comId(r)));
  const novasNotas = linhas(await api.listar("notas")).map(comId);
  const sistema = {};
  for (const r of linhas(await api.listar("sistema"))) sistema[r.id] = eObjeto(r.dados) ? r.dados : null;
  const itens = (doc, campo) => (doc && Array.isArray(doc[campo]) ? doc[campo] : []);
  const AJ = mesclarAjustes(padrao || AJ_RESERVA, sistema.ajustes);
  const workspace = sistema.workspace || null;
  const nome = nomeDoEstudio(workspace, AJ);
  // The signature (a field of the defaults) follows the owner's and the studio's names unless the
  // studio wrote its own.
  const assinatura = lerAssinatura(sistema.ajustes && sistema.ajustes.assinatura, padrao && padrao.assinatura, nome);
  if (padrao && assinatura.propria === null) AJ.assinatura = assinaturaDosNomes(dono || assinatura.dono, nome);

  db.casais = novosCasais;
  casais = novosCasais;
  db.notas = novasNotas;
  db.modelos = itens(sistema.modelos, "itens");
  db.biblioteca = itens(sistema.biblioteca, "itens");
  db.atividadesHab = itens(sistema.atividades, "habilitadas");
  db.workspace = workspace;
  db.AJ = AJ;
  db.nomeZuduvaz = nome;
  db.assinatura = assinatura;
  db.PRAZO = prazoDe(AJ);
  definirPrazo(db.PRAZO);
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
// Nothing without a whole read: empty lists from a read that did not happen are not missing documents,
// and seeding them would replace the studio's own templates.
export async function garantirSemente(api) {
  if (!estudioLido()) return;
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

// The settings document as it is written when the studio will be called `estudio`: a signature that
// follows the names follows the new one, with the owner's first name `dono` when the account told it.
export function ajustesParaGravar(doc, estudio, dono = "") {
  if (db.assinatura.propria !== null) return doc;
  return { ...doc, assinatura: assinaturaDosNomes(dono || db.assinatura.dono, estudio) };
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
