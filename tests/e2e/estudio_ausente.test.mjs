// A studio opened on this computer whose folder is then gone, in the real program, while the list of
// the studios opened here (estudios-abertos.json) holds garbage. The studio last opened is known by the
// mark its opening left in the active-studio record: the missing folder's box. Chosen again (its record
// written anew, with no mark), only the list could tell: the same box says the list could not be read
// and that nothing was created. No studio folder and no database are made, and the list keeps its
// bytes. With the folder back the studio opens as itself, and the list is still not written over.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";
import { capturar } from "./capturas.mjs";

const ID = "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B";
const NOME = "Lume Filmes";

let dados, estudio, p;

before(() => {
  dados = mkdtempSync(join(tmpdir(), "zelt-ausente-"));
  estudio = plantarEstudio(dados, ID, NOME);
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) estudio.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
});

async function caixaDaFalha() {
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/boas-vindas.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1280, height: 820 });
  const caixa = await p.esperarTexto("[data-falha-estudio]", "Não foi possível abrir o estúdio");
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOME}”.`), caixa);
  assert.ok(!existsSync(estudio.pasta), "no studio folder made");
  return caixa;
}

async function abrirNoEstudio() {
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return (document.querySelector('[data-ws-nome]') || {}).textContent || ''")).ok === NOME, 30000);
  await p.encerrar();
  p = null;
}

test("com a lista dos estúdios abertos ilegível, um estúdio sem a sua pasta não nasce de novo: a caixa diz o que houve e nada é criado", async () => {
  await abrirNoEstudio();
  const lista = join(estudio.pasta, "..", "..", "estudios-abertos.json");
  assert.ok(JSON.parse(readFileSync(lista, "utf8")).estudios.includes(ID.toLowerCase()), "the first start remembered the studio");

  // The folder taken away (a drive not connected), garbage over the list.
  const guardada = join(dados, "pasta-guardada");
  renameSync(estudio.pasta, guardada);
  const lixo = Buffer.from([0x00, 0xff, 0x7b, 0x22, 0x65, 0x73, 0x74, 0x13, 0x9c, 0x0a]);
  writeFileSync(lista, lixo);

  const marcada = await caixaDaFalha();
  assert.ok(marcada.includes(`Detalhe: A pasta do estúdio não foi encontrada em ${estudio.pasta}.`), marcada);
  assert.ok(!marcada.includes("não pôde ser lida"), marcada);
  assert.ok(marcada.includes("Este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele."), marcada);
  await p.encerrar();
  p = null;

  // Chosen again, as the account's choice writes the record.
  plantarEstudio(dados, ID, NOME);
  const caixa = await caixaDaFalha();
  assert.ok(caixa.includes(`Detalhe: A pasta do estúdio não foi encontrada em ${estudio.pasta}. A lista dos estúdios já abertos neste ` +
    `computador não pôde ser lida (${join(dados, "com.dideravarove.zuduvaz", "homologacao", "estudios-abertos.json")}: não é uma lista de ` +
    "estúdios) e pode incluir este."), caixa);
  assert.ok(caixa.includes("Não dá para saber se este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele."), caixa);
  assert.equal((await p.executar("return document.querySelectorAll('[data-copia-falha]').length")).ok, 0);
  await capturar(p, "estudio-ausente-lista-ilegivel-1280x820.png");
  await p.encerrar();
  p = null;
  assert.ok(!existsSync(estudio.pasta), "no studio folder made");
  assert.ok(readFileSync(lista).equals(lixo), "the list as it was");

  // The folder back: the studio opens as itself; the list is still not written over.
  renameSync(guardada, estudio.pasta);
  await abrirNoEstudio();
  assert.ok(readFileSync(lista).equals(lixo), "the list as it was");
});
