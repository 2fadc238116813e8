// Drives the real program through WebKitWebDriver: one driver process and one session per program
// run, each with its own data folder; the program's standard error is collected.
import { spawn, spawnSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

async function portaLivre() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.unref();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function esperar(condicao, limiteMs = 15000, passoMs = 50) {
  const fim = Date.now() + limiteMs;
  for (;;) {
    const v = await condicao();
    if (v) return v;
    if (Date.now() > fim) throw new Error("condição não atingida a tempo");
    await new Promise((r) => setTimeout(r, passoMs));
  }
}

// Starts a WebKitWebDriver for `p` on a free port and waits until it answers; what it and the
// program it starts write goes to p.stderr.
async function ligarDriver(p, args, env) {
  p.porta = await portaLivre();
  p.stderr = "";
  p.driver = spawn("WebKitWebDriver", [`--port=${p.porta}`, ...args], { env, stdio: ["ignore", "pipe", "pipe"] });
  p.driver.stdout.on("data", (d) => (p.stderr += d.toString()));
  p.driver.stderr.on("data", (d) => (p.stderr += d.toString()));
  await esperar(async () => {
    try {
      return (await fetch(`http://127.0.0.1:${p.porta}/status`)).ok;
    } catch {
      return false;
    }
  });
}

export class Programa {
  // opcoes.dados: XDG_DATA_HOME to use (a fresh one by default); opcoes.env: extra variables.
  static async iniciar(opcoes = {}) {
    const p = new Programa();
    p.propria = !opcoes.dados;
    p.dados = opcoes.dados || mkdtempSync(join(tmpdir(), "zelt-dados-"));
    await ligarDriver(p, [], { ...process.env, XDG_DATA_HOME: p.dados, ...(opcoes.env || {}) });
    const s = await p.pedir("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: process.env.ZELT_PROGRAMA, args: ["--automation"] },
        },
      },
    });
    p.sessao = s.sessionId;
    return p;
  }

  // Attaches a new driver to a program that is already running with automation (one that restarted
  // itself keeps serving automation on the inspector address `alvo`, "host:port"). Ending it ends
  // only this driver.
  static async conectar(alvo) {
    const p = new Programa();
    p.propria = false;
    await ligarDriver(p, [`--target=${alvo}`], process.env);
    const s = await esperar(async () => {
      try {
        return await p.pedir("POST", "/session", { capabilities: {} });
      } catch {
        return false;
      }
    });
    p.sessao = s.sessionId;
    return p;
  }

  // The program's process: the driver's child (the same process across a restart of the program).
  pidDoPrograma() {
    for (const t of readdirSync(`/proc/${this.driver.pid}/task`)) {
      const filhos = readFileSync(`/proc/${this.driver.pid}/task/${t}/children`, "utf8").trim();
      if (filhos) return Number(filhos.split(/\s+/)[0]);
    }
    return null;
  }

  async pedir(metodo, caminho, corpo) {
    const r = await fetch(`http://127.0.0.1:${this.porta}${caminho}`, {
      method: metodo,
      headers: { "content-type": "application/json" },
      body: corpo === undefined ? undefined : JSON.stringify(corpo),
    });
    const j = await r.json();
    if (!r.ok) {
      const e = new Error(`${metodo} ${caminho}: ${j.value && j.value.error} ${j.value && j.value.message}`);
      e.webdriver = j.value && j.value.error;
      throw e;
    }
    return j.value;
  }

  s(caminho) {
    return `/session/${this.sessao}${caminho}`;
  }

  // Runs a script in the page; a returned Promise is awaited and its outcome returned as
  // {ok: value} or {erro: reason}.
  async executar(corpoDaFuncao, ...args) {
    const script = `const feito = arguments[arguments.length - 1];
      Promise.resolve().then(() => (async function () { ${corpoDaFuncao} }).apply(null, Array.from(arguments).slice(0, -1)))
        .then((v) => feito({ ok: v === undefined ? null : v }), (e) => feito({ erro: e instanceof Error ? "Error: " + e.message : e }));`;
    return this.pedir("POST", this.s("/execute/async"), { script, args });
  }

  // Waits for the page at `caminho` to be loaded; the hash route its router sets does not count.
  async esperarPagina(caminho) {
    return esperar(async () => {
      // Compared without the hash, which the page's router may set at any moment.
      const url = await this.pedir("GET", this.s("/url"));
      if (!url.split("#")[0].endsWith(caminho)) return false;
      const r = await this.executar("return document.readyState");
      return r.ok === "complete";
    });
  }

  // The first element matching a CSS selector, waiting for it to appear.
  async elemento(css) {
    const r = await esperar(async () => {
      try {
        return await this.pedir("POST", this.s("/element"), { using: "css selector", value: css });
      } catch {
        return false;
      }
    });
    return Object.values(r)[0];
  }

  // A page that redraws right after a save may replace the element between finding and clicking it:
  // a stale element is looked up again.
  async clicar(css) {
    for (let tentativa = 1; ; tentativa++) {
      try {
        return await this.pedir("POST", this.s(`/element/${await this.elemento(css)}/click`), {});
      } catch (e) {
        if (e.webdriver !== "stale element reference" || tentativa >= 5) throw e;
      }
    }
  }

  // Waits for the element to be there and enabled, brings it to the middle of the view (a bar fixed
  // at the bottom may cover the lower part of the page), then clicks it.
  async clicarNoMeio(css, limite = 15000) {
    await esperar(async () => (await this.executar(`const e = document.querySelector(arguments[0]);
      if (!e || e.disabled) return false; e.scrollIntoView({ block: "center" }); return true;`, css)).ok, limite);
    return this.clicar(css);
  }

  // A field the page redraws meanwhile (a save's answer redraws its form) is looked up again.
  async digitar(css, texto) {
    for (let tentativa = 1; ; tentativa++) {
      try {
        const el = await this.elemento(css);
        await this.pedir("POST", this.s(`/element/${el}/clear`), {});
        return await this.pedir("POST", this.s(`/element/${el}/value`), { text: texto });
      } catch (e) {
        if (e.webdriver !== "stale element reference" || tentativa >= 5) throw e;
      }
    }
  }

  async texto(css) {
    return (await this.executar("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", css)).ok;
  }

  // Waits until the element's visible text holds `trecho`, and returns that text.
  async esperarTexto(css, trecho, limite = 20000) {
    const visivel = async () => (await this.executar("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", css)).ok;
    return esperar(async () => {
      const t = await visivel();
      return t && t.includes(trecho) ? t : false;
    }, limite, 100).catch(async (e) => {
      throw new Error(`${css} sem «${trecho}»: ${await visivel()} (${e.message})`);
    });
  }

  // Saves the window as tests/e2e/saida/<nome>.
  async fotografar(nome) {
    const png = await this.pedir("GET", this.s("/screenshot"));
    const saida = new URL("./saida/", import.meta.url).pathname;
    mkdirSync(saida, { recursive: true });
    writeFileSync(join(saida, nome), Buffer.from(png, "base64"));
  }

  // Waits for the short message to show exactly `t`.
  async toastVisto(t) {
    return esperar(async () => (await this.executar('const e = document.querySelector("#toast"); return !e.hidden && e.textContent')).ok === t);
  }

  async esperarLinha(trecho, limiteMs = 10000) {
    return esperar(() => this.stderr.includes(trecho), limiteMs);
  }

  async encerrar() {
    try {
      if (this.sessao) await this.pedir("DELETE", this.s(""));
    } catch {
      // the program may be gone already
    }
    this.driver.kill("SIGTERM");
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
    if (this.propria) rmSync(this.dados, { recursive: true, force: true });
  }
}

export { esperar, portaLivre };

// The smallest PDF of one empty 200 × 200 page.
export const PDF = `%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj
trailer << /Root 1 0 R >>
%%EOF
`;

// Writes documents straight into a closed studio's dados.sqlite in one transaction (large studios for
// benchmarks): docs is a list of [colecao, id, dados].
export function inserirDocumentos(pastaEstudio, docs) {
  const aspas = (t) => `'${String(t).replace(/'/g, "''")}'`;
  const linhas = ["BEGIN;"];
  for (const [colecao, id, dados] of docs) {
    linhas.push(`INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES (${aspas(colecao)}, ${aspas(id)}, ${aspas(JSON.stringify(dados))}, 1, '2026-01-01T00:00:00-03:00', '2026-01-01T00:00:00-03:00');`);
  }
  linhas.push("COMMIT;");
  const sql = join(pastaEstudio, "carga.sql");
  writeFileSync(sql, linhas.join("\n"));
  const r = spawnSync("sqlite3", [join(pastaEstudio, "dados.sqlite"), `.read ${sql}`]);
  if (r.status !== 0) throw new Error("sqlite3: " + r.stderr);
}

// Fills the file system of `pasta` to its last byte with the file `nome` there (large blocks, then
// pages, then bytes, until the kernel answers ENOSPC); answers its path, to unlink for room again.
export function encherDisco(pasta, nome = "enchimento") {
  const caminho = join(pasta, nome);
  const fd = openSync(caminho, "w");
  try {
    for (const bloco of [1 << 20, 4096, 1]) {
      const b = Buffer.alloc(bloco, 0x78);
      try {
        for (;;) writeSync(fd, b);
      } catch (e) {
        if (e.code !== "ENOSPC") throw e;
      }
    }
  } finally {
    closeSync(fd);
  }
  return caminho;
}

// One document of an open studio's dados.sqlite, read with the sqlite3 tool; null when absent.
export function lerDocumento(pastaEstudio, colecao, id) {
  const aspas = (t) => `'${String(t).replace(/'/g, "''")}'`;
  const r = spawnSync("sqlite3", [join(pastaEstudio, "dados.sqlite"),
    `SELECT dados FROM documentos WHERE colecao = ${aspas(colecao)} AND id = ${aspas(id)}`]);
  if (r.status !== 0) throw new Error("sqlite3: " + r.stderr);
  return JSON.parse(r.stdout.toString().trim() || "null");
}

export const SERVICO_CONTA = "com.dideravarove.zuduvaz.conta.teste";

// A studio ready to open: workspace-ativo.json in the test build's base folder and a stored session
// in the run's keyring. Returns the studio's folder and a function that removes both.
export function plantarEstudio(dados, id = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B", nome = "Estúdio E2E") {
  const base = join(dados, "com.dideravarove.zuduvaz", "homologacao");
  mkdirSync(base, { recursive: true });
  writeFileSync(
    join(base, "workspace-ativo.json"),
    JSON.stringify({ id, nome_zuduvaz: nome, responsavel: "Ana", atividade: "", pais: "BR", moeda: "BRL", fuso: "" }),
  );
  const sessao = { renovacao: "r", usuario: { id: "u", email: "ana@exemplo.com", nome: null, confirmado: true }, validada_em: 1 };
  const r = spawnSync("secret-tool", ["store", "--label=zelt e2e", "service", SERVICO_CONTA, "account", "sessao"], {
    input: JSON.stringify(sessao),
  });
  if (r.status !== 0) throw new Error(`secret-tool: ${r.stderr}`);
  return {
    pasta: join(base, "workspaces", id.toLowerCase()),
    limpar: () => spawnSync("secret-tool", ["clear", "service", SERVICO_CONTA, "account", "sessao"]),
  };
}

// A program started on a fresh data folder with a planted studio, its main interface loaded.
// `fechar()` ends it and removes the folder and the stored session.
export async function abrirComEstudio(prefixo) {
  const dados = mkdtempSync(join(tmpdir(), prefixo));
  const estudio = plantarEstudio(dados);
  const p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  return {
    p,
    dados,
    estudio,
    fechar: async () => {
      await p.encerrar();
      estudio.limpar();
      rmSync(dados, { recursive: true, force: true });
    },
  };
}
