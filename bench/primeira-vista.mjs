// Page-side work of the main interface's first view with 5,000 projects, on the pages' own modules in
// node: the home view's drawing, the side menu with its counters and the bell's repaint, each timed on
// its first call in a fresh process (as at start-up, with cold caches and code not yet compiled) and
// again warm (median of later redraws). Two trees of the pages are measured in the same run, in alternating processes: the base
// (before) and this one (after), with their ratio. Two project shapes: the interface benchmark's
// ("simples") and the views benchmark's ("variado", with instalments, payments and editing goals).
// Run by bench/primeira-vista.sh.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { projetoSimples, projetoVariado } from "./projetos.mjs";

const N = 5000;
const RODADAS = 7;
const REPETICOES = 15;
const FORMAS = { simples: projetoSimples, variado: projetoVariado };
const PARTES = ["vista_inicio", "menu_contadores", "sino"];

// One sample in this process: the first call of each part in the order of the start-up, then the
// warm redraws. Prints its times as JSON.
async function amostra(raiz, forma) {
  const lugar = { innerHTML: "" };
  globalThis.window = globalThis;
  globalThis.document = { querySelector: (s) => (s === "#sino" ? lugar : null), querySelectorAll: () => [], addEventListener() {} };
  const de = (m) => import(pathToFileURL(resolve(raiz, m)).href);
  const { vistaInicio } = await de("previa/app/src/vistas/inicio.js");
  const { marcacaoMenu } = await de("previa/app/src/marcacao.js");
  const { pintarSino } = await de("previa/app/src/vistas/sino.js");
  const { db } = await de("previa/app/src/dados.js");
  // An older tree keeps the project rules beside the main interface's modules.
  const compartilhado = "compartilhado/src/projeto/projeto.js";
  const { normalizar } = await de(existsSync(resolve(raiz, compartilhado)) ? compartilhado : "previa/app/src/projeto/projeto.js");
  // As the listing arrives: parsed from its text, each project given its id and normalised.
  const listagem = JSON.stringify(Array.from({ length: N }, (_, i) => ({ id: `p-${i}`, dados: FORMAS[forma](i) })));
  db.casais = JSON.parse(listagem).map((r) => normalizar({ ...r.dados, id: r.id }));
  const partes = {
    vista_inicio: () => String(vistaInicio()),
    menu_contadores: () => String(marcacaoMenu(db.casais, "inicio")),
    sino: () => pintarSino(),
  };
  const tempo = (f) => {
    const t = performance.now();
    f();
    return performance.now() - t;
  };
  // Each part starts from a collected heap: a part pays for the collections its own garbage causes,
  // not for those the data's arrival or an earlier part left due.
  const primeira = {};
  for (const k of PARTES) {
    globalThis.gc();
    primeira[k] = tempo(partes[k]);
  }
  globalThis.gc();
  const quentes = [];
  for (let i = 0; i < REPETICOES; i++) quentes.push(tempo(() => PARTES.forEach((k) => partes[k]())));
  console.log(JSON.stringify({ primeira, quente: mediana(quentes) }));
}

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

if (process.argv[2] === "--amostra") {
  await amostra(process.argv[3], process.argv[4]);
} else {
  const [antes, depois] = process.argv.slice(2);
  if (!antes || !depois) throw new Error("uso: primeira-vista.mjs <ui de antes> <ui de depois>");
  const eu = fileURLToPath(import.meta.url);
  const rodar = (raiz, forma) => JSON.parse(execFileSync(process.execPath, ["--expose-gc", eu, "--amostra", raiz, forma], { encoding: "utf8" }));
  const linha = (nome, d, a, unidade) => {
    console.log(`${nome}: ${d.toFixed(2)} ${unidade}`);
    console.log(`${nome}_antes: ${a.toFixed(2)} ${unidade}`);
    console.log(`${nome}_razao: ${(d / a).toFixed(2)} x`);
  };
  for (const forma of Object.keys(FORMAS)) {
    const r = { antes: [], depois: [] };
    for (let i = 0; i < RODADAS; i++) {
      r.antes.push(rodar(antes, forma));
      r.depois.push(rodar(depois, forma));
    }
    const de = (lado, f) => mediana(r[lado].map(f));
    for (const k of PARTES) {
      linha(`primeira_vista_${forma}_${N}_${k}`, de("depois", (x) => x.primeira[k]), de("antes", (x) => x.primeira[k]), "ms");
    }
    const total = (x) => PARTES.reduce((s, k) => s + x.primeira[k], 0);
    linha(`primeira_vista_${forma}_${N}_total`, de("depois", total), de("antes", total), "ms");
    linha(`primeira_vista_${forma}_${N}_redesenho`, de("depois", (x) => x.quente), de("antes", (x) => x.quente), "ms");
  }
}
