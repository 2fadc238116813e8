// Start-up figures: time from starting the program to the welcome page painted, and the resident
// memory of the program and of its web processes at the welcome page. Run by bench/inicio.sh.
import { readFileSync, readdirSync } from "node:fs";
import { Programa } from "../tests/e2e/driver.mjs";

function rssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function processos() {
  const r = [];
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, "utf8").split("\0")[0];
      const ppid = Number(readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ")[1]);
      r.push({ pid: Number(d), ppid, cmd });
    } catch {
      // gone
    }
  }
  return r;
}

const rodadas = 5;
const tempos = [];
let rssPrograma = 0, rssTotal = 0;
for (let i = 0; i < rodadas; i++) {
  const t0 = performance.now();
  const p = await Programa.iniciar();
  await p.esperarPagina("/previa/boas-vindas.html");
  await p.executar("return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))");
  tempos.push(performance.now() - t0);
  const todos = processos();
  const prog = todos.find((x) => x.cmd.endsWith("zelt-studio") && todos.some((y) => y.pid === x.ppid && y.cmd.includes("WebKitWebDriver")));
  if (prog) {
    const filhos = todos.filter((x) => x.ppid === prog.pid);
    rssPrograma = rssKiB(prog.pid);
    rssTotal = rssPrograma + filhos.reduce((s, f) => s + rssKiB(f.pid), 0);
  }
  await p.encerrar();
}
tempos.sort((a, b) => a - b);
console.log(`inicio_ate_boas_vindas_mediana: ${tempos[Math.floor(rodadas / 2)].toFixed(0)} ms`);
console.log(`inicio_ate_boas_vindas_minimo: ${tempos[0].toFixed(0)} ms`);
console.log(`memoria_residente_programa: ${(rssPrograma / 1024).toFixed(1)} MiB`);
console.log(`memoria_residente_com_processos_web: ${(rssTotal / 1024).toFixed(1)} MiB`);
