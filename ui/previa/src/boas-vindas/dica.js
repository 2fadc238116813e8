// How large a field's placeholder is drawn. Pure.

// The smallest size a placeholder is drawn at; below it the text would be hard to read.
export const DICA_MINIMA = 11;

// The font size (px) at which a placeholder `largura` px wide at `tamanho` px fits in `espaco` px;
// null when it fits as it is. Never below DICA_MINIMA.
export function tamanhoDaDica(tamanho, largura, espaco) {
  if (!(largura > espaco) || !(tamanho > 0) || !(espaco > 0)) return null;
  return Math.max(DICA_MINIMA, Math.floor((tamanho * espaco * 10) / largura) / 10);
}
