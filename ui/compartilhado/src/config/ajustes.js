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

// The studio name the frame shows: the profile's, else the settings', else "Meu estúdio".
export function nomeDoEstudio(workspace, ajustes) {
  return (workspace && workspace.nome) || (ajustes && ajustes.zuduvaz) || "Meu estúdio";
}

const texto = (v, seAusente) => (v === undefined || v === null ? seAusente : String(v));

// The form's working copy, taken on first drawing: every field as typed text.
export function copiaDeTrabalho(ajustes) {
  const a = eObjeto(ajustes) ? ajustes : {};
  return {
    zuduvaz: texto(a.zuduvaz, ""),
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

// "Salvar ajustes": {recusa} or {doc} — the whole document to write. `temPadrao` says whether the
// default settings were loaded; without them nothing may be written, so that a save never replaces the
// stored video types with the fallback's empty list.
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
  const nome = String(copia.zuduvaz ?? "").trim();
  const doc = {
    ...clone(ajustes),
    zuduvaz: nome || (ajustes && ajustes.zuduvaz) || "",
    prazo,
    especialMeses: numeroOuZero(copia.especialMeses),
    liberarMeses: numeroOuZero(copia.liberarMeses),
    tipos,
  };
  return { doc };
}
