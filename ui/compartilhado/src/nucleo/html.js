// Markup is built only through the tag `html`: every interpolated value is escaped unless it is
// itself markup made by `html` or deliberately marked raw with `cru`. Forgetting to escape is
// therefore impossible; trusting a text needs the visible word `cru`.
import { esc } from "./texto.js";

class Marcacao {
  constructor(texto) {
    this.texto = texto;
  }
  toString() {
    return this.texto;
  }
}

function parte(v) {
  if (v === null || v === undefined || v === false) return "";
  if (v instanceof Marcacao) return v.texto;
  if (Array.isArray(v)) return v.map(parte).join("");
  return esc(v);
}

export function html(literais, ...valores) {
  let s = literais[0];
  for (let i = 0; i < valores.length; i++) s += parte(valores[i]) + literais[i + 1];
  return new Marcacao(s);
}

// Raw markup, for our own constant drawings only. Never for text that came from a document.
export function cru(texto) {
  return new Marcacao(String(texto));
}

// Text or markup as markup: text is escaped.
export function comoMarcacao(v) {
  return v instanceof Marcacao ? v : new Marcacao(parte(v));
}
