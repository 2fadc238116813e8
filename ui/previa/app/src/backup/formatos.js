// The texts the Media Backup view writes from numbers: byte amounts (the native side's rule, so that
// a page figure and a native finding read alike), durations, counts and percentages, and the age of a
// drive reading. No DOM here.

const UNIDADES = ["KB", "MB", "GB", "TB"];

const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// Decimal units, one decimal place below 10 (none for bytes), a comma as decimal point.
export function bytesTxt(n) {
  const b = Math.max(0, Math.floor(numero(n)));
  if (b < 1000) return `${b} B`;
  let v = b / 1000;
  let u = 0;
  while (v >= 1000 && u < UNIDADES.length - 1) {
    v /= 1000;
    u++;
  }
  if (v < 10) {
    const decimos = Math.round(v * 10);
    return `${Math.floor(decimos / 10)},${decimos % 10} ${UNIDADES[u]}`;
  }
  return `${Math.round(v)} ${UNIDADES[u]}`;
}

// Under a minute the seconds; under an hour the minutes to the nearest; else hours and minutes.
export function duracaoTxt(segundos) {
  const s = Math.max(0, numero(segundos));
  if (s < 60) return `${Math.round(s)} s`;
  if (s < 3600) return `${Math.round(s / 60)} min`;
  const h = Math.floor(s / 3600);
  return `${h} h ${Math.round((s - h * 3600) / 60)} min`;
}

const FORMATO = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 0 });

// A count with Brazilian digit grouping (1.234).
export function contagem(n) {
  return FORMATO.format(Math.trunc(numero(n)));
}

// a / b in whole percent, floored and capped at 100; `vazio` when b is not above 0.
export function pctPiso(a, b, vazio = 0) {
  const t = numero(b);
  if (t <= 0) return vazio;
  return Math.min(100, Math.max(0, Math.floor((numero(a) / t) * 100)));
}

// A drive's usage bar: used share to the nearest whole percent (0 without a capacity), with the
// tone of space bars (red above 90 %, amber above 75 %, else blue).
export function barraDeUso(usado, capacidade) {
  const c = numero(capacidade);
  const pct = c > 0 ? Math.min(100, Math.max(0, Math.round((numero(usado) / c) * 100))) : 0;
  return { pct, tom: pct > 90 ? "erro" : pct > 75 ? "aviso" : "azul" };
}

// The age of a reading: "agora" under 5 s, "há {s} s" under a minute, else "há {min} min".
export function idadeTxt(ms) {
  const s = Math.max(0, numero(ms)) / 1000;
  if (s < 5) return "agora";
  if (s < 60) return `há ${Math.floor(s)} s`;
  return `há ${Math.round(s / 60)} min`;
}
