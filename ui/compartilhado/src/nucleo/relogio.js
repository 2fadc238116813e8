// The page's clock. Every date and time rule reads "now" here, so tests can pin it.
let fonte = () => Date.now();

export function agora() {
  return fonte();
}

// Tests only: fn() gives the current instant in milliseconds; null restores the real clock.
export function definirRelogio(fn) {
  fonte = fn || (() => Date.now());
}

// The current instant as the pages write it inside documents: UTC with milliseconds and "Z".
export function agoraISO() {
  return new Date(agora()).toISOString();
}
