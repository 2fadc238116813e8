// The local account service as a program of its own, for the end-to-end tests: a free port, a fresh
// data folder, its output collected, requests with its key, and its mailbox.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { esperar, portaLivre } from "./driver.mjs";

export const CHAVE = "zelt_local_pub_estudio_local_neste_computador1";

export async function iniciarServico() {
  const pasta = mkdtempSync(join(tmpdir(), "zelt-contas-"));
  const porta = await portaLivre();
  const url = `http://127.0.0.1:${porta}`;
  const proc = spawn(join(dirname(process.env.ZELT_PROGRAMA), "zelt-contas-local"), ["--porta", String(porta), "--pasta", pasta], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const s = {
    url,
    pasta,
    saida: "",
    async pedir(metodo, caminho, corpo) {
      const r = await fetch(url + caminho, {
        method: metodo,
        headers: { apikey: CHAVE, "content-type": "application/json" },
        body: corpo === undefined ? undefined : JSON.stringify(corpo),
      });
      return { status: r.status, corpo: await r.json().catch(() => null) };
    },
    caixaPostal() {
      return readFileSync(join(pasta, "caixa-postal.txt"), "utf8");
    },
    async parar() {
      proc.kill("SIGTERM");
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
      rmSync(pasta, { recursive: true, force: true });
    },
  };
  proc.stdout.on("data", (d) => (s.saida += d.toString()));
  proc.stderr.on("data", (d) => (s.saida += d.toString()));
  await esperar(() => s.saida.includes("[contas-local] servindo em"));
  return s;
}
