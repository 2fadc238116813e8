// Money in Brazilian reais. Formatted by hand so that the page and the tests agree byte for byte:
// "R$", a non-breaking space, thousands separated by dots.
const NBSP = "\u00a0";

function milhares(inteiro) {
  return String(inteiro).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

// Whole reais, no cents; a non-number counts as 0.
export function brl(v) {
  let n = Number(v);
  if (typeof v === "boolean" || v === null || v === "" || !Number.isFinite(n)) n = 0;
  const r = Math.round(Math.abs(n));
  return (n < 0 && r !== 0 ? "-" : "") + "R$" + NBSP + milhares(r);
}

// Amounts are compared to the cent: a balance at most this much is settled.
export const TOLERANCIA = 0.004;

export function centavos(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return 0;
  return Math.round((n + (n >= 0 ? 1e-9 : -1e-9)) * 100) / 100;
}

export function quitado(saldo) {
  return centavos(saldo) <= TOLERANCIA;
}

// An amount in reais as whole cents; a non-number counts as 0. Sums are made in cents so that no
// total drifts by a cent.
export function emCentavos(v) {
  if (typeof v === "boolean" || v === null || v === "") return 0;
  return Math.round(centavos(v) * 100);
}

// Whole reais of an amount in cents, as brl writes them.
export function brlC(c) {
  return brl(c / 100);
}
