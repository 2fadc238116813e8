// Contract import figures in the real windows: how fast the import page reads a queue of 5,000 small
// contracts, per contract, against one contract read alone in the same run (the median of nine
// readings of it, each ending with the row drawn, so one frame of drawing is part of it) and against
// a queue of 50, with the ratios; and the longest the page's thread stayed busy while the 5,000 were
// read (a timer that runs every 20 ms measures how late it ran). Each contract is a one-page PDF
// of about 2 KB, different from the others, so that none is a duplicate. What bounds the figures:
// per contract, the hash and the read of the file by the native side and the text extraction and
// the contract reader in the page's reading worker. The machine's load is printed at the start and
// at the end. Run by bench/importacao.sh.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gerarPdf } from "../tests/ui/pdf-minimo.mjs";
import { geometria, pegar } from "../tests/e2e/arraste.mjs";
import { abrirComEstudio, esperar } from "../tests/e2e/driver.mjs";

const N = 5000;
const carga = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
const cargaNoInicio = carga();

const pasta = mkdtempSync(join(tmpdir(), "zelt-bench-importacao-"));
const contrato = readFileSync(new URL("../tests/ui/fixtures/contratos/completo.txt", import.meta.url), "utf8")
  .replace(/\n$/, "")
  .split("\n");
const escrever = (dir, k) => writeFileSync(join(dir, `contrato-${String(k).padStart(5, "0")}.pdf`),
  gerarPdf([[`Contrato nº ${k}`, ...contrato]]));
const POUCOS = 50;
for (const d of ["um", "poucos", "lote"]) mkdirSync(join(pasta, d));
escrever(join(pasta, "um"), 0);
for (let k = 1; k <= POUCOS; k++) escrever(join(pasta, "poucos"), k);
for (let k = POUCOS + 1; k <= POUCOS + N; k++) escrever(join(pasta, "lote"), k);

const aberto = await abrirComEstudio("zelt-bench-importacao-");
const { p } = aberto;
try {
  const principal = await p.pedir("GET", p.s("/window"));
  await p.clicar('#acoes button[data-acao="importar"]');
  const janelas = await esperar(async () => {
    const h = await p.pedir("GET", p.s("/window/handles"));
    return h.length > 1 && h;
  });
  await p.pedir("POST", p.s("/window"), { handle: janelas.find((h) => h !== principal) });
  await p.esperarPagina("/importacao/index.html");
  await p.elemento(".zona-soltar");
  // A page script may wait for the whole batch.
  await p.pedir("POST", p.s("/timeouts"), { script: 60 * 60 * 1000 });

  // Files dropped on the import window; the page has them when its summary counts them.
  async function soltar(dir, total) {
    const gi = await geometria("^Importar contratos");
    const a = await pegar([dir]);
    try {
      await a.ate(gi.x + gi.l / 2, gi.y + gi.a / 2);
      await esperar(async () => (await p.executar('return document.body.classList.contains("arrastando")')).ok, 10000);
      await a.soltar();
      await esperar(async () => (await p.texto("#resumo")).startsWith(`${total} PDF(s)`), 60000, 100);
    } finally {
      a.largar();
    }
  }

  // Clicks a button that starts a reading pass and waits in the page until every item of the summary
  // is read and drawn (or, for one item read again, until its row was drawn anew in a final state);
  // answers the milliseconds, and the longest the page's thread was busy meanwhile.
  const lerAteOFim = (css, total) =>
    p.executar(`
      const [css, total] = arguments;
      const antes = document.querySelector("tr.linha");
      const lidos = () => (document.querySelector("#resumo").textContent.match(/\\d+(?= (?:lidos|a conferir|duplicados|com problema|projetos))/g) || [])
        .reduce((s, n) => s + Number(n), 0);
      const feito = () => {
        if (!document.querySelector("#cancelar").disabled) return false;
        if (total) return lidos() === total;
        const tr = document.querySelector("tr.linha");
        return tr !== antes && !["lendo", "aguardando"].includes(tr.dataset.estado);
      };
      let ultimo = performance.now(), maior = 0;
      const relogio = setInterval(() => { const t = performance.now(); maior = Math.max(maior, t - ultimo - 20); ultimo = t; }, 20);
      const t0 = performance.now();
      document.querySelector(css).click();
      await new Promise((fim) => { const ver = () => (feito() ? fim() : setTimeout(ver, 2)); ver(); });
      clearInterval(relogio);
      return { ms: performance.now() - t0, maior };`, css, total).then((r) => {
      if (!r.ok) throw new Error(String(r.erro));
      return r.ok;
    });

  await soltar(join(pasta, "um"), 1);
  await lerAteOFim("#ler", 1);
  const um = [];
  for (let i = 0; i < 9; i++) um.push((await lerAteOFim('button[data-acao="reprocessar"]')).ms);
  um.sort((a, b) => a - b);
  const msUm = um[4];
  // The native side's share of one reading: the file hashed and read by the commands the page calls.
  const comandos = (await p.executar(`
    const id = document.querySelector("tr.linha").dataset.id;
    const ms = [];
    for (let i = 0; i < 9; i++) {
      const t0 = performance.now();
      await window.__ZELT__.invoke("imp_sha", { id });
      await window.__ZELT__.invoke("imp_ler", { id });
      ms.push(performance.now() - t0);
    }
    return ms.sort((a, b) => a - b)[4];`)).ok;

  await soltar(join(pasta, "poucos"), POUCOS + 1);
  const poucos = await lerAteOFim("#ler", POUCOS + 1);
  const msEmPoucos = poucos.ms / POUCOS;

  await soltar(join(pasta, "lote"), POUCOS + N + 1);
  const lote = await lerAteOFim("#ler", POUCOS + N + 1);
  const resumo = await p.texto("#resumo");
  const msPorContrato = lote.ms / N;

  console.log(`importacao_um_contrato: ${msUm.toFixed(1)} ms`);
  console.log(`importacao_um_contrato_so_comandos: ${comandos.toFixed(1)} ms`);
  console.log(`importacao_por_contrato_em_${POUCOS}: ${msEmPoucos.toFixed(1)} ms`);
  console.log(`importacao_por_contrato_em_${N}: ${msPorContrato.toFixed(1)} ms`);
  console.log(`importacao_razao_${N}_por_um: ${(msPorContrato / msUm).toFixed(2)}`);
  console.log(`importacao_razao_${N}_por_${POUCOS}: ${(msPorContrato / msEmPoucos).toFixed(2)}`);
  console.log(`importacao_taxa_em_${N}: ${(1000 / msPorContrato).toFixed(1)} contratos/s`);
  console.log(`importacao_taxa_de_um: ${(1000 / msUm).toFixed(1)} contratos/s`);
  console.log(`importacao_maior_pausa_da_pagina_em_${N}: ${lote.maior.toFixed(0)} ms`);
  console.log(`importacao_lidos: ${resumo}`);
  console.log(`importacao_carga_da_maquina: ${cargaNoInicio} ${carga()} (média de 1 min, no início e no fim)`);
} finally {
  await aberto.fechar();
  rmSync(pasta, { recursive: true, force: true });
}
