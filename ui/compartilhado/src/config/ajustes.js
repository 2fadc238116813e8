// The settings document sistema/ajustes: the values derived from it, and the settings form's working
// copy and save rules. The document is only ever written whole: fields no screen edits pass through.
// Pure; the view writes what `salvarAjustes` answers.
import { clone, lerNumero } from "../nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);

export const RECUSA_SEM_PADRAO = "Os ajustes padrão não carregaram: nada foi gravado. Feche e abra o zelt.studio de novo.";
export const RECUSA_PRAZO = "O prazo de entrega precisa ser maior que zero.";

// In-memory settings: the defaults (or the fallback) with the stored fields laid over them, a stored
// field replacing the default whole.
export function mesclarAjustes(padrao, guardado) {
  return { ...clone(padrao), ...(eObjeto(guardado) ? clone(guardado) : {}) };
}

// The days of a video type: those of the first entry with exactly that type, when not null.
export function diasDoTipo(ajustes, tipo) {
  const t = lista(ajustes && ajustes.tipos).find((x) => eObjeto(x) && x.tipo === tipo);
  return t && typeof t.dias === "number" && Number.isFinite(t.dias) ? t.dias : null;
}

// What the frame calls a studio that has no name stored.
export const NOME_PROVISORIO = "Meu estúdio";

// The name the studio's documents give it: the profile's, else the settings'; "" when neither has one.
// Whatever was typed is a name, the text of NOME_PROVISORIO included.
export function nomeGuardado(workspace, ajustes) {
  const nome = (workspace && workspace.nome) || (ajustes && ajustes.zuduvaz);
  return typeof nome === "string" ? nome : "";
}

// The studio name the frame shows: the stored one, else NOME_PROVISORIO.
export function nomeDoEstudio(workspace, ajustes) {
  return nomeGuardado(workspace, ajustes) || NOME_PROVISORIO;
}

const texto = (v, seAusente) => (v === undefined || v === null ? seAusente : String(v));

// ---- The signature of messages

const SEPARADOR = " · ";
const aparado = (v) => (typeof v === "string" ? v.trim() : "");

// Made of the names: the owner's first name and the studio's name ("Ana · Sol Filmes"), either alone
// while the other is unknown.
export function assinaturaDosNomes(dono, estudio) {
  const d = aparado(dono);
  const e = aparado(estudio);
  return d && e ? d + SEPARADOR + e : d || e;
}

// What a stored signature is, given the names the studio goes by (`estudio`: one name, or a list of
// them: the name shown, the profile's, the settings' and the record's may differ while a rename has
// reached only some of them, as after the guide was skipped with a new name): {propria} when the
// studio wrote one of its own; else it follows the names, and {dono} is the owner's name it was made
// with ("" when none). Absent, empty, the defaults' sample (`amostra`) or made of any of the studio's
// names: it follows the names.
export function lerAssinatura(guardada, amostra, estudio) {
  const g = aparado(guardada);
  const nomes = (Array.isArray(estudio) ? estudio : [estudio]).map(aparado).filter(Boolean);
  if (!g || g === aparado(amostra) || nomes.includes(g)) return { propria: null, dono: "" };
  // The longest name first: "Sol" must not cut "Ana · Lua e Sol" short.
  for (const e of [...nomes].sort((a, b) => b.length - a.length)) {
    if (g.endsWith(SEPARADOR + e)) return { propria: null, dono: g.slice(0, -(SEPARADOR + e).length).trim() };
  }
  return { propria: guardada, dono: "" };
}

// The form's working copy, taken on first drawing: every field as typed text. The name field holds
// the name the studio is shown by: its profile's `nomeDoPerfil` when it has one, else the settings';
// `nomeInicial` remembers it, so that saving tells a typed name from the one the form opened with.
export function copiaDeTrabalho(ajustes, nomeDoPerfil = "") {
  const a = eObjeto(ajustes) ? ajustes : {};
  const nome = (typeof nomeDoPerfil === "string" && nomeDoPerfil) || texto(a.zuduvaz, "");
  return {
    zuduvaz: nome,
    nomeInicial: nome,
    prazo: texto(a.prazo, "90"),
    especialMeses: texto(a.especialMeses, "3"),
    liberarMeses: texto(a.liberarMeses, "2"),
    tipos: lista(a.tipos).filter(eObjeto).map((t) => ({ tipo: texto(t.tipo, ""), dias: t.dias === null || t.dias === undefined ? "" : String(t.dias) })),
  };
}

// A number as the settings store it: 0 when empty or unreadable.
const numeroOuZero = (t) => {
  const n = lerNumero(t);
  return Number.isFinite(n) ? n : 0;
};

// "Salvar ajustes": {recusa} or {doc, nome} — the whole document to write, and the studio's new name
// when one was typed (else null): the field emptied or left as it opened renames nothing. `temPadrao`
// says whether the default settings were loaded; without them nothing may be written, so that a save
// never replaces the stored video types with the fallback's empty list.
export function salvarAjustes(ajustes, copia, temPadrao) {
  if (!temPadrao) return { recusa: RECUSA_SEM_PADRAO };
  const prazo = lerNumero(copia.prazo);
  if (!(Number.isFinite(prazo) && prazo > 0)) return { recusa: RECUSA_PRAZO };
  const tipos = lista(copia.tipos)
    .map((t) => ({ tipo: String(t.tipo ?? "").trim(), dias: String(t.dias ?? "").trim() }))
    .filter((t) => t.tipo !== "")
    .map((t) => {
      const n = lerNumero(t.dias);
      return { tipo: t.tipo, dias: t.dias === "" || !Number.isFinite(n) ? null : n };
    });
  const digitado = String(copia.zuduvaz ?? "").trim();
  const inicial = String(copia.nomeInicial ?? "").trim();
  const doc = {
    ...clone(ajustes),
    zuduvaz: digitado || inicial || (ajustes && ajustes.zuduvaz) || "",
    prazo,
    especialMeses: numeroOuZero(copia.especialMeses),
    liberarMeses: numeroOuZero(copia.liberarMeses),
    tipos,
  };
  return { doc, nome: digitado && digitado !== inicial ? digitado : null };
}

// The settings form's working copy as it was made from `lido` (what the studio's documents held then:
// {workspace: {dados}, AJ}, see the data layer's leituraDoEstudio).
export const copiaIntacta = (lido) => copiaDeTrabalho(lido.AJ, eObjeto(lido.workspace.dados) ? lido.workspace.dados.nome : "");

// The form's working copy `copia` after the studio's documents moved on under it (a restore, the
// guide, another window) while something was typed: each field still as it showed `antes` (the copy
// as made from the documents it last followed) shows it as made from the newer ones, `agora`; the
// typed fields stay. The name the form opened with follows the name shown, so that a name that only
// followed is never taken for one typed. The form's base stays what it read: its save still finds
// the typed fields that clash.
export function seguirLeitura(copia, antes, agora) {
  const r = clone(copia);
  for (const k of ["zuduvaz", "prazo", "especialMeses", "liberarMeses", "tipos"]) {
    if (JSON.stringify(copia[k]) !== JSON.stringify(antes[k])) continue;
    r[k] = clone(agora[k]);
    if (k === "zuduvaz") r.nomeInicial = agora.nomeInicial;
  }
  return r;
}

// What saving the form `copia` made from `lido` writes: {perfil, ajustes, lido, base} for the data
// layer, `base` being what the form would have written untouched (the fields that differ from it are
// those typed), or {recusa}.
export function gravacaoDoFormulario(lido, copia, temPadrao) {
  const r = salvarAjustes(lido.AJ, copia, temPadrao);
  if (r.recusa) return r;
  const perfil = eObjeto(lido.workspace.dados) ? lido.workspace.dados : null;
  return {
    perfil: r.nome ? perfilComNome(perfil, r.nome) : null,
    ajustes: r.doc,
    lido,
    base: { perfil, ajustes: salvarAjustes(lido.AJ, copiaIntacta(lido), true).doc },
  };
}

// The profile that carries a new name: the stored one with `nome`; null where there is no profile,
// and the name the studio shows then comes from the settings alone.
export function perfilComNome(workspace, nome) {
  return eObjeto(workspace) ? { ...clone(workspace), nome } : null;
}
