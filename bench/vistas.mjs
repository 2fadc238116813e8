// Time from a menu click to each studio view painted, median of several clicks, with 5,000 projects;
// the baseline is the same clicks on a studio of 50 projects in the same run. "Painted" is the second
// animation frame after the click: the click handler redraws synchronously, the first frame lays the
// view out and paints it, the second callback runs once that frame is on screen. Run by bench/vistas.sh.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, inserirDocumentos, plantarEstudio } from "../tests/e2e/driver.mjs";
import { projetoVariado } from "./projetos.mjs";

const GRANDE = 5000;
const BASE = 50;
const CLIQUES = 7;

const VISTAS = ["inicio", "projetos", "clientes", "agenda", "contratos", "financeiro", "entregas", "armazenamento", "notas", "questionarios", "configuracoes"];

async function estudioCom(n) {
  const dados = mkdtempSync(join(tmpdir(), "zelt-bench-vistas-"));
  const estudio = plantarEstudio(dados);
  // The first run creates the studio database; then the documents go in with one transaction.
  let p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await p.encerrar();
  const docs = Array.from({ length: n }, (_, i) => ["casais", `p-${i}`, projetoVariado(i)]);
  for (let i = 0; i < Math.min(200, n); i++) docs.push(["notas", `n${i}`, { texto: `Nota ${i}`, em: "2026-01-01T10:00:00.000Z" }]);
  inserirDocumentos(estudio.pasta, docs);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar(`return !!(window.__previa && window.__previa.casais.length >= ${n})`)).ok, 120000);
  await p.pedir("POST", p.s("/window/rect"), { width: 1440, height: 900 });

  const medianas = {};
  for (const vista of VISTAS) {
    const tempos = [];
    for (let i = 0; i < CLIQUES; i++) {
      const r = await p.executar(`const vista = arguments[0];
        // Clients are reached from the projects view's link, the others from the side menu.
        if (vista === "clientes") window.__previa.ir("projetos");
        else if (window.__previa.estado.vista === vista) window.__previa.ir("inicio");
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const el = vista === "clientes" ? document.querySelector("#conteudo a[data-ir=clientes]")
          : vista === "configuracoes" ? document.querySelector("[data-vista-item=configuracoes]") : document.querySelector("#menu [data-ir=" + vista + "]");
        const t = performance.now();
        el.click();
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        if (window.__previa.estado.vista !== vista) throw new Error("não abriu " + vista);
        return performance.now() - t;`, vista);
      if (r.erro) throw new Error(r.erro);
      tempos.push(r.ok);
    }
    tempos.sort((a, b) => a - b);
    medianas[vista] = tempos[Math.floor(CLIQUES / 2)];
  }
  await p.encerrar();
  estudio.limpar();
  rmSync(dados, { recursive: true, force: true });
  return medianas;
}

const base = await estudioCom(BASE);
const grande = await estudioCom(GRANDE);
for (const vista of VISTAS) {
  console.log(`vista_${vista}_${GRANDE}_projetos: ${grande[vista].toFixed(1)} ms`);
  console.log(`vista_${vista}_${BASE}_projetos: ${base[vista].toFixed(1)} ms`);
  console.log(`vista_${vista}_razao: ${(grande[vista] / base[vista]).toFixed(2)} x`);
}
