// The local Google as a program of its own for the end-to-end tests (build-teste/zelt-google-local),
// and the browser the program opens: a stand-in for the system's opener that only notes the address,
// so that the test itself plays the browser on Google's consent page and follows the redirect back
// to the program's loopback port.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { esperar } from "./driver.mjs";

// Starts the local Google; it ends when `parar()` closes its input. {url, googleOauthJson, arquivos(),
// segurar(), pedir(), parar()}; `arquivos()` lists the Drive's files with their size and SHA-256 as the
// fake holds them; `segurar(metodo, prefixo, ms, vezes, status, corpo)` holds the next `vezes` requests
// of that method under that path `ms` milliseconds, then answers them with `status` and `corpo`;
// `pedir(falha)` sets one of the fake's faults by name ("recusar_lixeira", "concluir_antes_do_fim").
export async function iniciarGoogle() {
  const proc = spawn(join(dirname(process.env.ZELT_PROGRAMA), "zelt-google-local"), [], { stdio: ["pipe", "pipe", "pipe"] });
  let buffer = "";
  let erros = "";
  const linhas = [];
  const esperando = [];
  proc.stdout.on("data", (d) => {
    buffer += d.toString();
    for (let i; (i = buffer.indexOf("\n")) >= 0; ) {
      const l = buffer.slice(0, i);
      buffer = buffer.slice(i + 1);
      if (esperando.length) esperando.shift()(l);
      else linhas.push(l);
    }
  });
  proc.stderr.on("data", (d) => (erros += d.toString()));
  const saiu = new Promise((r) => proc.once("exit", (codigo) => r(codigo)));
  const proxima = () =>
    Promise.race([
      linhas.length ? Promise.resolve(linhas.shift()) : new Promise((r) => esperando.push(r)),
      saiu.then((codigo) => Promise.reject(new Error(`zelt-google-local saiu (${codigo}): ${erros}`))),
    ]).then((l) => JSON.parse(l));
  const inicio = await proxima();
  return {
    url: inicio.url,
    googleOauthJson: inicio.google_oauth_json,
    async arquivos() {
      proc.stdin.write("arquivos\n");
      return proxima();
    },
    async segurar(metodo, prefixo, ms, vezes, status, corpo = "") {
      proc.stdin.write(`segurar ${metodo} ${prefixo} ${ms} ${vezes} ${status} ${corpo.replace(/\n/g, " ")}\n`);
      const r = await proxima();
      if (!r.ok) throw new Error(`zelt-google-local: ${r.erro}`);
    },
    async pedir(falha) {
      proc.stdin.write(`${falha}\n`);
      const r = await proxima();
      if (!r.ok) throw new Error(`zelt-google-local: ${r.erro}`);
    },
    async parar() {
      proc.stdin.end();
      await saiu;
    },
  };
}

// The Drive path of a file of `arquivos()`: its folders' names from the top one down (the root left out).
export function caminhoNoDrive(arquivos, a) {
  const porId = new Map(arquivos.map((x) => [x.id, x]));
  const nomes = [a.nome];
  for (let pai = porId.get(a.pais[0]); pai; pai = porId.get(pai.pais[0])) nomes.unshift(pai.nome);
  return nomes.join("/");
}

// A browser opener first on the program's PATH: it writes each address it is given on a line of its
// own. `env` goes into the program's environment; `seguirLogin(google)` waits for the next address,
// plays the person on the consent page and follows the redirect to the program; it returns what the
// program's loopback page said.
export function navegadorDeTeste() {
  const pasta = mkdtempSync(join(tmpdir(), "zelt-navegador-"));
  const bin = join(pasta, "bin");
  const registro = join(pasta, "enderecos.txt");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${registro}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  let vistos = 0;
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    enderecos: () => (existsSync(registro) ? readFileSync(registro, "utf8").split("\n").slice(0, -1) : []),
    async seguirLogin(google) {
      const endereco = await esperar(() => this.enderecos()[vistos], 15000, 50);
      vistos++;
      if (!endereco.startsWith(google.url + "/")) throw new Error(`o navegador abriu outro endereço: ${endereco}`);
      const consentimento = await fetch(endereco, { redirect: "manual" });
      const volta = consentimento.headers.get("location");
      if (consentimento.status !== 302 || !volta || !volta.startsWith("http://127.0.0.1:"))
        throw new Error(`o Google local não mandou de volta ao programa: ${consentimento.status} ${volta}`);
      const pagina = await fetch(volta, { redirect: "manual" });
      return { endereco, volta, status: pagina.status, texto: await pagina.text() };
    },
    limpar: () => rmSync(pasta, { recursive: true, force: true }),
  };
}
