// Byte amounts as people read them, by the native side's rule so that a page figure and a native text
// read alike: decimal units (1 KB = 1000 B), one decimal place below 10 (none for bytes), a comma as
// decimal point.
const UNIDADES = ["KB", "MB", "GB", "TB"];

export function bytesTxt(n) {
  const b = Math.max(0, Math.floor(typeof n === "number" && Number.isFinite(n) ? n : 0));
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
