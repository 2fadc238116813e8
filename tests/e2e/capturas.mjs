// Screenshots of the real window at a given size, saved with the run in tests/e2e/saida/ (ignored by
// git) for a person to look at.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const SAIDA = new URL("./saida/", import.meta.url).pathname;

// Without compositing, a screenshot waits for the window's next paint, and a page that changes nothing
// never paints again: a 1 px mark in the top-left corner flips between two near-white shades until the
// picture is taken, then goes.
const PULSO_LIGAR = `const m = document.createElement("div");
  m.id = "zelt-pulso-foto";
  m.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;z-index:2147483647;pointer-events:none;background:#fff";
  document.body.append(m);
  let par = false;
  window.__zeltPulsoFoto = setInterval(() => { par = !par; m.style.background = par ? "#fefefe" : "#fff"; }, 40);
  return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));`;
const PULSO_DESLIGAR = `clearInterval(window.__zeltPulsoFoto);
  const m = document.getElementById("zelt-pulso-foto");
  if (m) m.remove();
  return null;`;

// Sets the window to largura × altura (when given), waits for two frames and saves it as saida/<nome>.
export async function capturar(p, nome, largura, altura) {
  if (largura && altura) await p.pedir("POST", p.s("/window/rect"), { width: largura, height: altura });
  await p.executar(PULSO_LIGAR);
  try {
    const png = await p.pedir("GET", p.s("/screenshot"));
    mkdirSync(SAIDA, { recursive: true });
    writeFileSync(join(SAIDA, nome), Buffer.from(png, "base64"));
  } finally {
    await p.executar(PULSO_DESLIGAR);
  }
}
