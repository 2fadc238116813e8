// Text helpers shared by every view.

const ENTIDADES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

// s as HTML text; null or absent gives "".
export function esc(s) {
  if (s === null || s === undefined) return "";
  return String(s).replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

// Without accents and in lower case: how search compares texts.
export function semAcento(s) {
  return String(s ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

export function normalizarBusca(s) {
  return semAcento(String(s ?? "").trim());
}

export function clone(o) {
  return o === undefined ? undefined : JSON.parse(JSON.stringify(o));
}

// Accents removed, lower case, every run of other characters than a-z and 0-9 as one separator.
export function slug(s, sep = "_") {
  return semAcento(s)
    .replace(/[^a-z0-9]+/g, sep)
    .replace(new RegExp(`^\\${sep}+|\\${sep}+$`, "g"), "");
}

// A number typed with a comma or a point as decimal separator; NaN when it is not one.
export function lerNumero(t) {
  const s = String(t ?? "").trim().replace(",", ".");
  return s === "" ? NaN : Number(s);
}

// A count with its noun in agreement: "1 sessão", "2 sessões" (0 takes the plural). `escrito` is how
// the number is written (the count itself by default).
export function plural(n, um, varios, escrito = n) {
  return `${escrito} ${Number(n) === 1 ? um : varios}`;
}
