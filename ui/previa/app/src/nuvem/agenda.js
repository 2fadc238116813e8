// The timing rules of the Drive pieces, with the clock passed in: the queue re-read that a burst of
// "nuvem-mudou" events costs at most once a second, the offer's progress refresh that runs at most
// every two seconds and drops what comes between, and the bounded retries of the view's first load.
// No DOM here.

export const ESPERA_RELEITURA_MS = 1000;
export const INTERVALO_PROGRESSO_MS = 2000;
// Waits before the second and third attempts of a first load that fails; after the third the view
// says so and waits for the user.
export const ESPERAS_PRIMEIRA_CARGA = [2000, 6000];

// One pending re-read at a time: `agendar` does nothing while one waits or while `podeRodar` says no.
export class ReleituraDaFila {
  constructor({ ler, podeRodar, relogio = globalThis }) {
    this.ler = ler;
    this.podeRodar = podeRodar;
    this.relogio = relogio;
    this.pendente = null;
  }

  agendar() {
    if (this.pendente || !this.podeRodar()) return;
    this.pendente = this.relogio.setTimeout(() => {
      this.pendente = null;
      this.ler();
    }, ESPERA_RELEITURA_MS);
  }
}

// A refresh that runs when none is running and the last one started more than two seconds ago;
// calls in between are dropped.
export class Limitador {
  constructor(agora, intervalo = INTERVALO_PROGRESSO_MS) {
    this.agora = agora;
    this.intervalo = intervalo;
    this.rodando = false;
    this.ultima = -Infinity;
  }

  async rodar(fn) {
    const t = this.agora();
    if (this.rodando || t - this.ultima <= this.intervalo) return false;
    this.rodando = true;
    this.ultima = t;
    try {
      await fn();
    } catch {
      // A failed refresh is silent; the next event tries again.
    } finally {
      this.rodando = false;
    }
    return true;
  }
}

// The wait before the next attempt after `falhas` failed first loads, or null to give up.
export function esperaAposFalha(falhas) {
  return falhas >= 1 && falhas <= ESPERAS_PRIMEIRA_CARGA.length ? ESPERAS_PRIMEIRA_CARGA[falhas - 1] : null;
}
