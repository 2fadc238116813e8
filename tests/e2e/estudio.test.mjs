// With a stored session in the desktop keyring and an active studio, the real program opens the
// studio's database, makes its opening safety copy and shows the main interface in window "nova".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar } from "./driver.mjs";

const ID = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B";
const SERVICO = "com.dideravarove.zuduvaz.conta.teste";

let p;
let dados;
let pasta;

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-estudio-"));
  const base = join(dados, "com.dideravarove.zuduvaz", "homologacao");
  mkdirSync(base, { recursive: true });
  writeFileSync(
    join(base, "workspace-ativo.json"),
    JSON.stringify({ id: ID, nome_zuduvaz: "Estúdio E2E", responsavel: "Ana", atividade: "", pais: "BR", moeda: "BRL", fuso: "" }),
  );
  const sessao = { renovacao: "r", usuario: { id: "u", email: "ana@exemplo.com", nome: null, confirmado: true }, validada_em: 1 };
  const r = spawnSync("secret-tool", ["store", "--label=zelt e2e", "service", SERVICO, "account", "sessao"], {
    input: JSON.stringify(sessao),
  });
  assert.equal(r.status, 0, `secret-tool: ${r.stderr}`);
  pasta = join(base, "workspaces", ID.toLowerCase());
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
});

after(async () => {
  await p.encerrar();
  spawnSync("secret-tool", ["clear", "service", SERVICO, "account", "sessao"]);
  rmSync(dados, { recursive: true, force: true });
});

test("abre a interface principal com o banco do estúdio e a cópia de abertura", async () => {
  // The page's router may already have set its hash route.
  const url = await p.pedir("GET", p.s("/url"));
  assert.equal(url.split("#")[0], "zelt://localhost/previa/app/index.html");
  assert.match(p.stderr, /\[comercial\] estúdio ativo aberto\n/);
  assert.ok(existsSync(join(pasta, "dados.sqlite")));

  await p.esperarLinha("-abertura.sqlite criada e conferida (");
  const copias = join(pasta, "copias");
  const nomes = await esperar(() => {
    const n = readdirSync(copias).filter((x) => /^dados-\d{8}-\d{6}-abertura\.sqlite$/.test(x));
    return n.length === 1 && existsSync(join(copias, n[0] + ".json")) ? n : false;
  });
  const ficha = JSON.parse(readFileSync(join(copias, nomes[0] + ".json"), "utf8"));
  assert.deepEqual(Object.keys(ficha), [
    "arquivo", "motivo", "criado", "tamanho", "sha256", "contador", "documentos", "arquivos", "versao_esquema", "conferida", "versao_app",
  ]);
  assert.equal(ficha.motivo, "abertura");
  assert.equal(ficha.conferida, true);
  assert.equal(ficha.documentos, 2); // the two seed documents

  // The page reaches the copies through the bridge.
  const lista = await p.executar(`return await window.__ZELT__.invoke("copias_listar", {})`);
  assert.equal(lista.ok.length, 1);
  assert.equal(lista.ok[0].arquivo, nomes[0]);
  const feita = await p.executar(`return await window.__ZELT__.invoke("copias_fazer", {})`);
  assert.equal(feita.ok.motivo, "manual");
  assert.equal(feita.ok.conferida, true);
  assert.ok(existsSync(join(copias, feita.ok.arquivo + ".json")));
});
