// Main interface figures with 5,000 projects in dados.sqlite: time from start to the interface
// painted and interactive, and in the same run the same with an empty studio, with their ratio (the
// medians of five starts each, the two studios started in turn so that both see the same load); one
// carregar + render, one redraw of the home view, and the web process's resident memory (WebKitGTK
// exposes no JS heap figure to pages). Run by bench/interface.sh.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, inserirDocumentos, plantarEstudio } from "../tests/e2e/driver.mjs";
import { projetoSimples } from "./projetos.mjs";

const N = 5000;
const INICIOS = 5;
const dados = mkdtempSync(join(tmpdir(), "zelt-bench-interface-"));
const dadosVazio = mkdtempSync(join(tmpdir(), "zelt-bench-interface-vazio-"));
const estudio = plantarEstudio(dados);
plantarEstudio(dadosVazio);

// Start to the main interface with every project in memory and the first view drawn, painted and
// answering. The drawn view is what makes the empty studio's start comparable: without it, its wait
// ended as soon as the script existed, before anything was read.
async function ateInterativo(n, dados) {
  const t0 = performance.now();
  const p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  const pronta = "return !!(window.__previa && window.__previa.casais.length >= " + n + " && document.querySelector('#conteudo .pagina'))";
  await esperar(async () => (await p.executar(pronta)).ok, 60000);
  await p.executar("return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))");
  return { p, ms: performance.now() - t0 };
}
const medianaDe = (ms) => ms.sort((a, b) => a - b)[Math.floor(ms.length / 2)];

// The first run of each folder creates the studio database and seeds its system documents.
for (const d of [dados, dadosVazio]) {
  const p = await Programa.iniciar({ dados: d });
  await p.esperarPagina("/previa/app/index.html");
  await p.encerrar();
}
const docs = [];
for (let i = 0; i < N; i++) {
  docs.push(["casais", `p-${i}`, projetoSimples(i)]);
}
inserirDocumentos(estudio.pasta, docs);

const msCheio = [];
const msVazio = [];
for (let i = 0; i < INICIOS; i++) {
  for (const [n, d, ms] of [[N, dados, msCheio], [0, dadosVazio, msVazio]]) {
    const r = await ateInterativo(n, d);
    ms.push(r.ms);
    await r.p.encerrar();
  }
}
const interativo = medianaDe(msCheio);
const vazio = medianaDe(msVazio);
let p = (await ateInterativo(N, dados)).p;

const tempos = [];
for (let i = 0; i < 5; i++) {
  const m = await p.executar("const t = performance.now(); await window.__previa.depois(); return performance.now() - t;");
  tempos.push(m.ok);
}
tempos.sort((a, b) => a - b);

// A synchronous redraw of the home view: the frame, the menu with its counters, the bell and the view.
const redesenhos = [];
for (let i = 0; i < 9; i++) {
  const m = await p.executar("const t = performance.now(); window.__previa.ir('inicio'); return performance.now() - t;");
  redesenhos.push(m.ok);
}

let rssWeb = 0;
for (const d of readdirSync("/proc")) {
  if (!/^\d+$/.test(d)) continue;
  try {
    if (!readFileSync(`/proc/${d}/cmdline`, "utf8").includes("WebKitWebProcess")) continue;
    const env = readFileSync(`/proc/${d}/environ`, "utf8");
    if (!env.includes(dados)) continue;
    rssWeb += Number(readFileSync(`/proc/${d}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]);
  } catch {
    // gone or not ours
  }
}
await p.encerrar();
estudio.limpar();
rmSync(dados, { recursive: true, force: true });
rmSync(dadosVazio, { recursive: true, force: true });

console.log(`interface_interativa_com_${N}_projetos: ${interativo.toFixed(0)} ms`);
console.log(`interface_interativa_estudio_vazio: ${vazio.toFixed(0)} ms`);
console.log(`interface_interativa_razao: ${(interativo / vazio).toFixed(2)} x`);
console.log(`carregar_e_render_mediana: ${tempos[2].toFixed(1)} ms`);
console.log(`redesenho_inicio_mediana: ${medianaDe(redesenhos).toFixed(1)} ms`);
console.log(`memoria_residente_processo_web: ${(rssWeb / 1024).toFixed(1)} MiB`);
