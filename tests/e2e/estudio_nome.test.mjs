// The name typed in the settings, in the real program, reaches what names the studio without its
// database: the active-studio record and the name file in the studio's folder; and once the database no
// longer opens, the welcome page's failure box names the studio by it, not by the account's name. A
// long name (215 characters) is the same, whole, in every one of them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";

const NOME_DA_CONTA = "Lume Filmes";
// 215 characters: longer than the bound some of those places once cut names at.
const NOVO = `Farol Filmes — ${"a".repeat(200)}`;

let dados, estudio, p;

const base = () => join(dados, "com.dideravarove.zuduvaz", "homologacao");
const lerJson = (caminho) => JSON.parse(readFileSync(caminho, "utf8"));

before(() => {
  dados = mkdtempSync(join(tmpdir(), "zelt-nome-"));
  estudio = plantarEstudio(dados, undefined, NOME_DA_CONTA);
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) estudio.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
});

test("o nome digitado nas configurações vale no registro do estúdio e na caixa de falha da tela de acesso", async () => {
  assert.equal(NOVO.length, 215);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1366, height: 768 });
  await esperar(async () => (await p.texto("[data-ws-nome]")) === NOME_DA_CONTA, 30000, 50);
  await p.clicar("[data-vista-item=configuracoes]");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.digitar("#conteudo [data-aj=zuduvaz]", NOVO);
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await esperar(async () => (await p.texto("[data-ws-nome]")) === NOVO, 20000, 50);

  assert.equal(lerJson(join(base(), "workspace-ativo.json")).nome_zuduvaz, NOVO);
  assert.deepEqual(lerJson(join(estudio.pasta, "nome-do-estudio.json")), { id: estudio.pasta.split("/").pop(), nome: NOVO });
  await p.encerrar();
  p = null;

  // Garbage over the header, once the log is folded into the file.
  const banco = join(estudio.pasta, "dados.sqlite");
  const r = spawnSync("sqlite3", [banco, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const fd = openSync(banco, "r+");
  writeSync(fd, Buffer.alloc(100, 0x5a), 0, 100, 0);
  closeSync(fd);

  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/boas-vindas.html");
  const caixa = await p.esperarTexto("[data-falha-estudio]", "Não foi possível abrir o estúdio");
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOVO}”.`), caixa);
  assert.ok(!caixa.includes(NOME_DA_CONTA), caixa);
});
