// One program per data folder: with the studio open in a first process, a second process started on
// the same data folder asks the first to bring its window forward and ends without opening the
// studio (no database, no copy, no window).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { abrirComEstudio } from "./driver.mjs";

let aberto, dados, estudio, p;

before(async () => {
  aberto = await abrirComEstudio("zelt-instancia-");
  ({ p, dados, estudio } = aberto);
  await p.esperarLinha("-abertura.sqlite criada e conferida (");
});

after(() => aberto.fechar());

function rodarSegundo() {
  return new Promise((resolve, reject) => {
    const f = spawn(process.env.ZELT_PROGRAMA, [], {
      env: { ...process.env, XDG_DATA_HOME: dados },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let saida = "";
    f.stdout.on("data", (d) => (saida += d));
    f.stderr.on("data", (d) => (saida += d));
    const limite = setTimeout(() => f.kill("SIGKILL"), 15000);
    f.on("error", reject);
    f.on("exit", (codigo, sinal) => {
      clearTimeout(limite);
      resolve({ codigo, sinal, saida });
    });
  });
}

test("um segundo processo na mesma pasta de dados traz a janela aberta e sai sem abrir o estúdio", async () => {
  const segundo = await rodarSegundo();
  assert.equal(segundo.sinal, null);
  assert.equal(segundo.codigo, 0);
  assert.match(segundo.saida, /\[app\] o zelt\.studio já está aberto com esta pasta de dados; a janela aberta foi trazida para a frente\n/);
  assert.doesNotMatch(segundo.saida, /\[comercial\]|\[cópias\]/);
  await p.esperarLinha("[app] outro processo foi aberto com esta pasta de dados: a janela vem para a frente");

  // Still one opening copy, and the first process goes on serving its window.
  const aberturas = readdirSync(join(estudio.pasta, "copias")).filter((n) => /-abertura\.sqlite$/.test(n));
  assert.equal(aberturas.length, 1);
  assert.deepEqual(await p.executar(`return (await window.__ZELT__.invoke("estado_app", {})).banco_ok`), { ok: true });
});
