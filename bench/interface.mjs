// Main interface figures with 5,000 projects in dados.sqlite: time from start to the interface
// painted and interactive (median of three starts), and in the same run the same with an empty
// studio, with their ratio; one carregar + render, and the web process's resident memory (WebKitGTK
// exposes no JS heap figure to pages). Run by bench/interface.sh.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, inserirDocumentos, plantarEstudio } from "../tests/e2e/driver.mjs";

const N = 5000;
const dados = mkdtempSync(join(tmpdir(), "zelt-bench-interface-"));
const estudio = plantarEstudio(dados);

// Start to the main interface with every project in memory, painted and answering.
async function ateInterativo(n) {
  const t0 = performance.now();
  const p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && window.__previa.casais.length >= " + n + ")")).ok, 60000);
  await p.executar("return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))");
  return { p, ms: performance.now() - t0 };
}
async function mediana(n) {
  const ms = [];
  for (let i = 0; i < 3; i++) {
    const r = await ateInterativo(n);
    ms.push(r.ms);
    await r.p.encerrar();
  }
  return ms.sort((a, b) => a - b)[1];
}

// The first run creates the studio database and seeds its system documents; then the empty studio
// is timed, then the projects go in with one transaction.
let p = await Programa.iniciar({ dados });
await p.esperarPagina("/previa/app/index.html");
await p.encerrar();
const vazio = await mediana(0);
const docs = [];
for (let i = 0; i < N; i++) {
  docs.push(["casais", `p-${i}`, {
    nomes: `Cliente ${i} & Par ${i}`, data: `2027-${String((i % 12) + 1).padStart(2, "0")}-${String((i % 28) + 1).padStart(2, "0")}`,
    etapa: ["filmar", "backup", "edicao", "entregue"][i % 4], local: `Espaço ${i % 97}, São Paulo`,
    entregas: Array.from({ length: 6 }, (_, k) => ({ tipo: `entrega ${k}`, dias: 30 + k, feito: k % 2 === 0 })),
    historico: Array.from({ length: 12 }, (_, k) => ({ em: "2026-01-01T10:00:00.000Z", txt: `Evento ${k} do projeto ${i} com algum texto` })),
    obs: "x".repeat(1500),
  }]);
}
inserirDocumentos(estudio.pasta, docs);

const interativo = await mediana(N);
p = (await ateInterativo(N)).p;

const tempos = [];
for (let i = 0; i < 5; i++) {
  const m = await p.executar("const t = performance.now(); await window.__previa.depois(); return performance.now() - t;");
  tempos.push(m.ok);
}
tempos.sort((a, b) => a - b);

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

console.log(`interface_interativa_com_${N}_projetos: ${interativo.toFixed(0)} ms`);
console.log(`interface_interativa_estudio_vazio: ${vazio.toFixed(0)} ms`);
console.log(`interface_interativa_razao: ${(interativo / vazio).toFixed(2)} x`);
console.log(`carregar_e_render_mediana: ${tempos[2].toFixed(1)} ms`);
console.log(`memoria_residente_processo_web: ${(rssWeb / 1024).toFixed(1)} MiB`);
