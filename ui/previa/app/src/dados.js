// The studio's documents in memory and the only road by which they change: `carregar` reads every
// collection in a fixed order, `salvar` writes one project whole, `gravarEstudio` the studio's name
// and settings, `garantirSemente` seeds the system documents that are missing. `db.leitura` says
// whether what is in memory was read from the studio: until a read succeeds the memory holds empty
// defaults, which say nothing about the studio (not that it is new, not that a document is missing).
// Every write of a document the page read names the version it read (`gravarSobre`): when the stored
// one moved on meanwhile, the form's changes are merged onto it or the write is refused.
// A document whose stored text cannot be read is set aside (`db.separados`): the native side keeps it
// as it is, the rest of the studio is read, and nothing here writes over it. No DOM here.
import { textoErro } from "../../../compartilhado/src/nucleo/api.js";
import { agoraISO } from "../../../compartilhado/src/nucleo/relogio.js";
import { clone } from "../../../compartilhado/src/nucleo/texto.js";
import { definirPrazo, normalizar, paraGravar, prazoDe } from "../../../compartilhado/src/projeto/projeto.js";
import { ATIVIDADES_INICIAIS, bibliotecaFabrica, modelosFabrica } from "../../../compartilhado/src/projeto/sementes.js";
import { NOME_PROVISORIO, assinaturaDosNomes, lerAssinatura, mesclarAjustes, nomeDoEstudio, nomeGuardado } from "../../../compartilhado/src/config/ajustes.js";
import { mesclar } from "./mesclar.js";

// Used when the contract-reader script did not define the default settings.
export const AJ_RESERVA = { zuduvaz: "Estúdio", prazo: 90, especialMeses: 3, liberarMeses: 2, tipos: [] };

export const db = {
  // "lendo" until the first read ends, "lida" after a read that succeeded, "falhou" after one that
  // failed (`erroLeitura` its text); `jaLida` once any read succeeded (the memory then holds the studio).
  leitura: "lendo",
  erroLeitura: null,
  jaLida: false,
  // The studio's name for the screen of a read that failed: its profile's or settings' when those
  // could be read, else the name its record keeps apart from the documents ("" when neither says).
  nomeNaFalha: "",
  // Documents the last read set aside, {colecao, id, erro}, in the order read.
  separados: [],
  // What the last read found of each document, by "colecao/id": {versao, dados} as stored.
  lidos: new Map(),
  casais: [],
  notas: [],
  modelos: [],
  biblioteca: [],
  atividadesHab: [],
  workspace: null,
  AJ: clone(AJ_RESERVA),
  nomeZuduvaz: "",
  // The studio's own name: nomeZuduvaz, or "" where that is only the stand-in for a studio with none.
  nomeProprio: "",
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
const comId = (r) => ({ ...(eObjeto(r.dados) ? r.dados : {}), id: r.id });

// A listing's entries: {lidos} the documents, {separados} those whose stored text could not be read,
// which the native side names in their place with the reason ("erro"), no data and, when the stored
// bytes still show it, the text the studio knows the document by ("mostra").
function separar(colecao, r) {
  const lidos = [];
  const separados = [];
  for (const x of Array.isArray(r) ? r : []) {
    if (!x || typeof x.id !== "string") continue;
    if (typeof x.erro === "string" && !eObjeto(x.dados)) {
      // What its stored text still shows (a project's client, a note's first line), when the native side found any.
      const mostra = typeof x.mostra === "string" ? x.mostra.trim() : "";
      separados.push(mostra ? { colecao, id: x.id, erro: x.erro, mostra } : { colecao, id: x.id, erro: x.erro });
    }
    else lidos.push(x);
  }
  return { lidos, separados };
}

// Reads everything, each step after the previous one; the state changes only once all reads succeed.
// A refusal is recorded in `db.leitura` and passed on, with the copy list and the studio's name for
// the screen that says so. `dono` is the owner's first name when the account told it ("" otherwise).
export async function carregar(api, padrao = padraoAjustes(), dono = "") {
  const falha = await lerTudo(api, padrao, dono);
  if (falha) {
    db.leitura = "falhou";
    db.erroLeitura = textoErro(falha.erro);
    db.nomeNaFalha = falha.nome || (await nomeDoRegistro(api));
    await recarregarCopias(api);
    throw falha.erro;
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
// Read and nothing set aside: only then may the studio's memory say that it is new.
export const estudioLidoInteiro = () => estudioLido() && db.separados.length === 0;
// Whether the last read set aside that document.
export const separado = (colecao, id) => db.separados.some((s) => s.colecao === colecao && s.id === id);

// The active studio's name as its record keeps it apart from the documents; "" when not told.
async function nomeDoRegistro(api) {
  try {
    const e = await api.chamar("estado_app", {});
    return e && typeof e.estudio === "string" ? e.estudio.trim() : "";
  } catch {
    return "";
  }
}

// Every collection is asked for even after one is refused, so that the screen of a failed read can
// still name the studio from its profile. Answers {erro, nome} for a read that failed.
async function lerTudo(api, padrao, dono) {
  const listagens = {};
  let erro;
  for (const colecao of ["casais", "notas", "sistema"]) {
    try {
      listagens[colecao] = separar(colecao, await api.listar(colecao));
    } catch (e) {
      if (erro === undefined) erro = e;
    }
  }
  const sistema = {};
  for (const r of listagens.sistema ? listagens.sistema.lidos : []) sistema[r.id] = eObjeto(r.dados) ? r.dados : null;
  const AJ = mesclarAjustes(padrao || AJ_RESERVA, sistema.ajustes);
  const workspace = sistema.workspace || null;
  if (erro !== undefined) {
    const proprio = listagens.sistema && ((workspace && workspace.nome) || (sistema.ajustes && sistema.ajustes.zuduvaz));
    return { erro, nome: typeof proprio === "string" ? proprio.trim() : "" };
  }
  const novosCasais = listagens.casais.lidos.map((r) => normalizar(comId(r)));
  const novasNotas = listagens.notas.lidos.map(comId);
  const itens = (doc, campo) => (doc && Array.isArray(doc[campo]) ? doc[campo] : []);
  // The name the studio is shown by: its profile's, else its stored settings', never the defaults'
  // sample; where neither document gives one (both set aside, say), the name its record keeps. The
  // settings in memory carry that name when they store none, so that saving them never writes the sample.
  // Any name typed is the studio's, the stand-in's text included.
  const guardado = nomeGuardado(workspace, sistema.ajustes);
  const registro = guardado ? "" : await nomeDoRegistro(api);
  const proprio = guardado || registro;
  const nome = proprio || NOME_PROVISORIO;
  if (proprio && !(sistema.ajustes && sistema.ajustes.zuduvaz)) AJ.zuduvaz = nome;
  // The signature (a field of the defaults) follows the owner's and the studio's names unless the
  // studio wrote its own; one made of any name the studio went by still follows.
  const nomes = [nome, workspace && workspace.nome, sistema.ajustes && sistema.ajustes.zuduvaz, registro];
  const assinatura = lerAssinatura(sistema.ajustes && sistema.ajustes.assinatura, padrao && padrao.assinatura, nomes);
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
  db.nomeProprio = proprio;
  db.assinatura = assinatura;
  db.PRAZO = prazoDe(AJ);
  const lidos = new Map();
  for (const colecao of ["casais", "notas", "sistema"])
    for (const r of listagens[colecao].lidos) lidos.set(`${colecao}/${r.id}`, { versao: r.versao, dados: clone(r.dados) });
  db.lidos = lidos;
  db.separados = [...listagens.casais.separados, ...listagens.notas.separados, ...listagens.sistema.separados,
    ...listasDeOutroTipo(sistema), ...(await midiasSeparadas(api))];
  definirPrazo(db.PRAZO);
  return null;
}

// The seeded system documents, the list each one holds and the kind of its entries. One whose list is
// there but of another kind (a text, an object), or holds entries of another kind (a text among the
// templates), reads, but is damaged all the same: set aside and named like one that does not read, so
// that neither seeding nor an editor's save (which would keep only the entries it can show) writes
// over it. An absent list is an empty one.
const LISTAS_DO_SISTEMA = { modelos: ["itens", eObjeto], biblioteca: ["itens", eObjeto], atividades: ["habilitadas", (v) => typeof v === "string"] };
function listasDeOutroTipo(sistema) {
  const separados = [];
  for (const [id, [campo, daLista]] of Object.entries(LISTAS_DO_SISTEMA)) {
    const lista = eObjeto(sistema[id]) ? sistema[id][campo] : undefined;
    if (lista === undefined) continue;
    const porque = !Array.isArray(lista) ? "não é uma lista" : lista.every(daLista) ? "" : "tem itens de outro tipo";
    if (porque) separados.push({ colecao: "sistema", id, erro: `Documento inválido em sistema/${id}: o campo "${campo}" guardado ${porque}.` });
  }
  return separados;
}

// The drives' memory is the native side's to read; the page lists it only to name a damaged one in the
// notice. A refused listing names nothing and fails nothing: the drives are listed without it.
async function midiasSeparadas(api) {
  try {
    return separar("midias", await api.listar("midias")).separados;
  } catch {
    return [];
  }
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

// Writes the whole project (without its id), with an optional history text, over the version of it
// read last or the one `lido` a form kept (see `leitura`). Refusals propagate.
export function salvar(api, p, txt, lido = leitura("casais", p.id)) {
  const projeto = (d) => {
    const { id: _id, ...resto } = normalizar({ ...clone(d), id: p.id });
    return resto;
  };
  const base = eObjeto(lido.dados) ? projeto(lido.dados) : {};
  return gravarSobre(api, "casais", p.id, paraGravar(p, txt, agoraISO()), { lido, base });
}

// Seeds, once after the first load, only the system documents that are missing. Never projects or notes.
// Nothing without a whole read: empty lists from a read that did not happen are not missing documents,
// and seeding them would replace the studio's own templates. A document set aside is not missing either.
export async function garantirSemente(api) {
  if (!estudioLido()) return;
  // Each over the version read (none, or one without its list): one written meanwhile (another
  // window's seed, a restore) stays.
  const falta = (id, lista) => !lista.length && !separado("sistema", id);
  const semear = async (id, doc) => {
    const r = await api.gravarNaVersao("sistema", id, doc, leitura("sistema", id).versao);
    if (r && r.gravado) db.lidos.set(`sistema/${id}`, { versao: r.versao, dados: clone(doc) });
    return !!(r && r.gravado);
  };
  if (falta("modelos", db.modelos)) {
    const itens = modelosFabrica();
    if (await semear("modelos", { itens })) db.modelos = itens;
  }
  if (falta("biblioteca", db.biblioteca)) {
    const itens = bibliotecaFabrica();
    if (await semear("biblioteca", { itens })) db.biblioteca = itens;
  }
  if (falta("atividades", db.atividadesHab)) {
    const habilitadas = [...ATIVIDADES_INICIAIS];
    if (await semear("atividades", { habilitadas })) db.atividadesHab = habilitadas;
  }
}

// The settings document as it is written when the studio will be called `estudio`: a signature that
// follows the names follows the new one, with the owner's first name `dono` when the account told it.
export function ajustesParaGravar(doc, estudio, dono = "") {
  if (db.assinatura.propria !== null) return doc;
  return { ...doc, assinatura: assinaturaDosNomes(dono || db.assinatura.dono, estudio) };
}

// What a form of the studio's profile and settings showed, kept when it opens: each document's
// reading (see `leitura`), the settings as the form filled them (`AJ`, with the defaults and the
// name) and the name shown.
export function leituraDoEstudio() {
  return {
    workspace: leitura("sistema", "workspace"),
    ajustes: leitura("sistema", "ajustes"),
    AJ: clone(db.AJ),
    nome: db.nomeProprio,
  };
}

// The one road by which the studio is renamed and its settings written, from the initial
// configuration and from the settings form alike: the profile `perfil` (when given: the name the
// studio is shown by) and the whole settings document `ajustes` (when given) with a signature made of
// the names following the name the studio then has, both in one step (gravarSobreVarios): both are
// written or neither. Each goes over what the form read (`lido`, from leituraDoEstudio; the last read
// when not given), the form's changes being those from `base` ({perfil, ajustes}: what the form would
// have written unchanged; the documents as read when not given). A refusal propagates.
export async function gravarEstudio(api, { perfil = null, ajustes = null, lido = null, base = {} }, dono = "") {
  const l = lido || leituraDoEstudio();
  const perfilLido = eObjeto(l.workspace.dados) ? l.workspace.dados : null;
  const docs = [];
  if (perfil) docs.push({ colecao: "sistema", id: "workspace", novo: perfil, lido: l.workspace, base: base.perfil || perfilLido || {} });
  if (ajustes) {
    const antes = base.ajustes || l.AJ;
    docs.push({
      colecao: "sistema", id: "ajustes", lido: l.ajustes,
      novo: ajustesParaGravar(ajustes, nomeDoEstudio(perfil || perfilLido || db.workspace, ajustes), dono),
      base: ajustesParaGravar(antes, nomeDoEstudio(base.perfil || perfilLido || db.workspace, antes), dono),
    });
  }
  if (!docs.length) return [];
  return gravarSobreVarios(api, docs, { nada: docs.length > 1 ? NADA_DO_ESTUDIO : null });
}

// ---- Writing over the version read

// Thrown when a write cannot go over what is stored now; its text is for the studio. For a refusal
// of a member changed on both sides it carries, per document in the order given, what the editor may
// show and hold from then on: `valores` (the editor's changes kept, the clashing members taking the
// stored values) and `lidos` (the stored {versao, dados}, the editor's new base); `campos` names the
// clashing members in the studio's words.
export class ErroDeVersao extends Error {
  constructor(texto, extra = {}) {
    super(texto);
    Object.assign(this, { valores: null, lidos: null, campos: [] }, extra);
  }
}
export const TEXTO_CONFLITO =
  "Este documento mudou em outro lugar enquanto estava aberto aqui, e um mesmo campo foi alterado dos dois lados: nada foi gravado.";
export const TEXTO_REMOVIDO = "Este documento foi removido em outro lugar enquanto estava aberto aqui: nada foi gravado.";
export const NADA_DO_ESTUDIO = "Nem o nome do estúdio nem os ajustes foram gravados.";
const TENTATIVAS = 5;

// The refusal's text: what was not written, the clashing fields, and what the screen now shows.
export function textoConflito(campos, nada = null) {
  const inicio = nada
    ? `Estes dados mudaram em outro lugar enquanto estavam abertos aqui, e um mesmo campo foi alterado dos dois lados. ${nada}`
    : TEXTO_CONFLITO;
  if (!campos.length) return `${inicio} A tela mostra agora os valores mais novos; refaça a sua alteração.`;
  const um = campos.length === 1;
  return `${inicio} ${um ? "Campo alterado" : "Campos alterados"} dos dois lados: ${campos.join(", ")}. ` +
    `${um ? "Esse campo mostra" : "Esses campos mostram"} agora o valor mais novo; o que você digitou nos outros continua na tela para salvar de novo.`;
}

// The studio's words for a document's members, by collection/id and key; a key not named here is shown as it is.
const ROTULOS = {
  "sistema/workspace": { nome: "Nome do estúdio", atividade: "Atividade principal", onboarding: "Configuração inicial" },
  "sistema/ajustes": { zuduvaz: "Nome do estúdio", prazo: "Prazo de entrega", especialMeses: "Entrega especial", liberarMeses: "Liberar espaço",
    tipos: "Tipos de vídeo", assinatura: "Assinatura" },
  "sistema/biblioteca": { itens: "Modelos", nome: "Nome do modelo", servicos: "Serviços", etapas: "Etapas", entregas: "Entregas", oculto: "Oculto",
    atividade: "Atividade" },
  "sistema/modelos": { itens: "Modelos de edição", nome: "Nome", etapas: "Etapas" },
  "sistema/atividades": { habilitadas: "Atividades ligadas" },
  notas: { texto: "Texto da nota" },
  casais: { nomes: "Cliente", data: "Data do evento", local: "Local", pg: "Pagamento", total: "Valor total", parcelas: "Parcelas", entregas: "Entregas",
    etapas: "Etapas", notas: "Observações", historico: "Histórico", metas: "Metas" },
};

// A clashing path ("prazo", "itens[m_1].nome") in words: the last member's name, with the name of
// the list entry it is in (looked up in what is stored, else what the editor had) in parentheses.
function rotuloDoCaminho(colecao, id, caminho, ...docs) {
  const nomes = ROTULOS[`${colecao}/${id}`] || ROTULOS[colecao] || {};
  const partes = caminho.match(/[^.[\]]+|\[[^\]]*\]/g) || [];
  let entrada = null;
  let ultimo = "";
  for (const p of partes) {
    if (p.startsWith("[")) entrada = p.slice(1, -1);
    else ultimo = p;
  }
  const achar = (v) => {
    if (!entrada) return null;
    const busca = (x) => {
      if (Array.isArray(x)) {
        for (const y of x) {
          if (eObjeto(y) && y.id === entrada) return y;
          const r = busca(y);
          if (r) return r;
        }
      } else if (eObjeto(x)) for (const y of Object.values(x)) {
        const r = busca(y);
        if (r) return r;
      }
      return null;
    };
    return busca(v);
  };
  const item = docs.map(achar).find(Boolean);
  const nomeItem = item && (item.nome || item.tipo || item.descricao);
  const fimEntrada = partes.length && partes[partes.length - 1].startsWith("[");
  const rotulo = fimEntrada ? "" : nomes[ultimo] || ultimo;
  if (nomeItem) return rotulo ? `${rotulo} (${nomeItem})` : String(nomeItem);
  return rotulo || caminho || (nomes && "o documento inteiro");
}

// What the last read found of a document: {versao, dados} (version 0 and no data: read as absent).
export function leitura(colecao, id) {
  const l = db.lidos.get(`${colecao}/${id}`);
  return l ? { versao: l.versao, dados: clone(l.dados) } : { versao: 0, dados: null };
}

// The stored value as the form would show it: members absent from it that were absent from what the
// form read too (the form filled them, with defaults or a name) take the form's shown value.
function comoMostrado(guardado, lido, base) {
  const r = clone(guardado);
  if (!eObjeto(base)) return r;
  const antes = eObjeto(lido) ? lido : {};
  for (const k of Object.keys(base)) if (!(k in r) && !(k in antes)) r[k] = clone(base[k]);
  return r;
}

// Writes `novo` at colecao/id over the version `lido` the editor showed ({versao, dados}: its base,
// see edicao.js; the last read when not given). The editor's changes are what differs from `base`
// (the document as the editor showed it, `lido.dados` when not given). See gravarSobreVarios.
export async function gravarSobre(api, colecao, id, novo, { lido = leitura(colecao, id), base, derivar } = {}) {
  const [doc] = await gravarSobreVarios(api, [{ colecao, id, novo, lido, base, derivar }]);
  return doc;
}

// Writes several documents in one step ({colecao, id, novo, lido, base, derivar} each, as for
// gravarSobre): all of them or none. When a stored one moved on, the editor's changes to it are merged
// onto it and the step is tried again over the newer versions, a few times at most. `derivar(valor)`,
// when given, makes from the value to write the members that follow the stored ones (a template's
// version: the stored one plus one) at every try. A member both changed differently, or a document
// removed meanwhile, refuses the whole step with an ErroDeVersao (its text says what was not written,
// `nada` for several documents, and which field clashed). Answers the documents written, in order;
// each then becomes the last read of its path.
export async function gravarSobreVarios(api, docs, { nada = null } = {}) {
  const st = docs.map((d) => {
    const lido = d.lido || leitura(d.colecao, d.id);
    return {
      d,
      versao: Number.isInteger(lido.versao) ? lido.versao : 0,
      guardado: lido.dados,
      antes: d.base !== undefined ? d.base : eObjeto(lido.dados) ? lido.dados : {},
      meu: d.novo,
    };
  });
  const escrito = (e) => (e.d.derivar ? e.d.derivar(clone(e.meu)) : e.meu);
  for (let i = 0; i < TENTATIVAS; i++) {
    const escritos = st.map(escrito);
    let movidos;
    if (st.length === 1) {
      const r = await api.gravarNaVersao(st[0].d.colecao, st[0].d.id, escritos[0], st[0].versao);
      movidos = r && r.gravado ? null : [{ indice: 0, versao: r ? r.versao : 0, dados: r ? r.dados : null }];
      if (!movidos) st[0].versaoNova = r.versao;
    } else {
      const r = await api.gravarVarios(st.map((e, k) => ({ colecao: e.d.colecao, id: e.d.id, dados: escritos[k], versao: e.versao })));
      movidos = r && r.gravado ? null : (r && Array.isArray(r.movidos) ? r.movidos : []);
      if (!movidos) st.forEach((e, k) => { e.versaoNova = r.versoes[k]; });
    }
    if (!movidos) {
      st.forEach((e, k) => db.lidos.set(`${e.d.colecao}/${e.d.id}`, { versao: e.versaoNova, dados: clone(escritos[k]) }));
      return escritos;
    }
    const campos = [];
    const valores = st.map((e) => e.meu);
    const lidos = st.map((e) => ({ versao: e.versao, dados: clone(e.guardado) }));
    let removido = false;
    for (const mv of movidos) {
      const e = st[mv.indice];
      if (!e) continue;
      if (!eObjeto(mv.dados)) {
        removido = true;
        continue;
      }
      const deles = comoMostrado(mv.dados, e.guardado, e.antes);
      const m = mesclar(e.antes, e.meu, deles);
      for (const c of m.conflitos || []) campos.push(rotuloDoCaminho(e.d.colecao, e.d.id, c, mv.dados, e.meu));
      valores[mv.indice] = m.valor;
      lidos[mv.indice] = { versao: mv.versao, dados: clone(mv.dados) };
      if (m.conflitos) continue;
      e.meu = m.valor;
      e.antes = deles;
      e.guardado = mv.dados;
      e.versao = mv.versao;
    }
    if (removido) throw new ErroDeVersao(nada ? `${TEXTO_REMOVIDO} ${nada}` : TEXTO_REMOVIDO);
    if (campos.length) {
      const unicos = [...new Set(campos)];
      throw new ErroDeVersao(textoConflito(unicos, nada), { valores, lidos, campos: unicos });
    }
  }
  throw new ErroDeVersao(textoConflito([], nada));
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
