// Support for the Media Backup page tests: the replies recorded from the real commands
// (tests/ui/fixtures/backup/, written by tests/native/paginas_backup_gravacoes_test.cpp) and a
// clock whose timers run only when a test moves it.
import { readFileSync } from "node:fs";

export function gravado(nome) {
  return JSON.parse(readFileSync(new URL(`./fixtures/backup/${nome}.json`, import.meta.url), "utf8"));
}

// The drive ids of the recording.
export const ID = {
  cartao: "v-a1b2-c3d4", // EOS_DIGITAL, nicknamed "Câmera principal"
  marcado: "v-b0b0-0001", // a card whose volume name is "<b>x</b>"
  nomes: "v-c0c0-0001", // NOMES, names a FAT disk refuses
  drone: "v-d0d0-0001", // DJI_001, moved by hand to the storage column
  hd: "v-e5e5-0001", // Estúdio HD, two destinations
  arquivo: "v-a2a2-0001", // Arquivo 2, pulled out in the recording
  pen: "v-f0f0-0001", // PEN FAT
};
export const P1 = "2026-05-16-ana-e-bruno";
export const P2 = "2026-06-20-carla-e-davi";

export function relogioFalso() {
  let agora = 0;
  const fila = [];
  return {
    setTimeout(fn, ms) {
      const t = { fn, em: agora + ms };
      fila.push(t);
      return t;
    },
    clearTimeout(t) {
      const i = fila.indexOf(t);
      if (i >= 0) fila.splice(i, 1);
    },
    avancar(ms) {
      agora += ms;
      for (;;) {
        const prontos = fila.filter((t) => t.em <= agora).sort((a, b) => a.em - b.em);
        if (!prontos.length) return;
        fila.splice(fila.indexOf(prontos[0]), 1);
        prontos[0].fn();
      }
    },
    pendentes: () => fila.length,
  };
}

// A promise the test settles by hand.
export function adiada() {
  let resolver, recusar;
  const promessa = new Promise((a, b) => {
    resolver = a;
    recusar = b;
  });
  return { promessa, resolver, recusar };
}

export const microtarefas = () => new Promise((r) => setImmediate(r));
