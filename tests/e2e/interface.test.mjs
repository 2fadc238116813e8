// The main interface in the real window with a studio open: data layer to dados.sqlite, routes,
// search without accents, Escape on dialogs, the dark theme, and screenshots at both sizes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";

const SAIDA = new URL("./saida/", import.meta.url).pathname;
let dados, estudio, p;

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-interface-"));
  estudio = plantarEstudio(dados);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('#buscaCampo'))")).ok);
});

after(async () => {
  await p.encerrar();
  estudio.limpar();
  rmSync(dados, { recursive: true, force: true });
});

async function elemento(css) {
  const r = await p.pedir("POST", p.s("/element"), { using: "css selector", value: css });
  return Object.values(r)[0];
}

async function tecla(valor) {
  await p.pedir("POST", p.s("/actions"), {
    actions: [{ type: "key", id: "teclado", actions: [{ type: "keyDown", value: valor }, { type: "keyUp", value: valor }] }],
  });
}

async function fotografar(nome, largura, altura) {
  await p.pedir("POST", p.s("/window/rect"), { width: largura, height: altura });
  await p.executar("return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))");
  const png = await p.pedir("GET", p.s("/screenshot"));
  mkdirSync(SAIDA, { recursive: true });
  writeFileSync(join(SAIDA, nome), Buffer.from(png, "base64"));
}

test("um projeto gravado pela camada de dados está no dados.sqlite", async () => {
  const r = await p.executar(`
    await window.__previa.salvar({ id: "2027-05-20-joao-e-maria", nomes: "João & Maria", data: "2027-05-20", etapa: "filmar" }, "Cadastrado no teste");
    await window.__previa.depois();
    return window.__previa.casais.map((c) => c.id);`);
  assert.ok(r.ok.includes("2027-05-20-joao-e-maria"), JSON.stringify(r));
  const q = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"),
    "SELECT json_extract(dados, '$.nomes') FROM documentos WHERE colecao = 'casais' AND id = '2027-05-20-joao-e-maria'"]);
  assert.equal(q.stdout.toString().trim(), "João & Maria");
});

test("a rota do hash navega", async () => {
  await p.executar(`location.hash = "#/agenda"; return null;`);
  await esperar(async () => (await p.executar("return window.__previa.estado.vista")).ok === "agenda");
  await p.executar(`window.__previa.ir("inicio"); return null;`);
  assert.equal((await p.executar("return window.__previa.estado.vista")).ok, "inicio");
});

test("a busca acha o projeto pelo nome sem acentos", async () => {
  const campo = await elemento("#buscaCampo");
  await p.pedir("POST", p.s(`/element/${campo}/value`), { text: "joao" });
  const textos = await esperar(async () => {
    const r = await p.executar(`return Array.from(document.querySelectorAll("#buscaLista .resultado-txt")).map((e) => e.textContent)`);
    return r.ok.length ? r.ok : false;
  });
  assert.ok(textos.some((t) => t.includes("João & Maria")), JSON.stringify(textos));
  await tecla("\uE00C");
});

test("um diálogo abre e Escape o fecha", async () => {
  await p.executar(`window.__previa.modal("Teste", "<p>corpo</p>"); return null;`);
  assert.equal((await p.executar("return document.querySelectorAll('.veu').length")).ok, 1);
  await tecla("\uE00C");
  await esperar(async () => (await p.executar("return document.querySelectorAll('.veu').length")).ok === 0);
  assert.equal((await p.executar("return window.__violacoesCsp")).ok, 0);
});

test("capturas do quadro a 1440×900 e 1100×720", async () => {
  await fotografar("interface-1440x900.png", 1440, 900);
  await fotografar("interface-1100x720.png", 1100, 720);
});

test("o tema escuro se aplica sob data-tema", async () => {
  const r = await p.executar(`document.documentElement.dataset.tema = "escuro";
    return getComputedStyle(document.body).backgroundColor`);
  const [vermelho] = r.ok.match(/\d+/g).map(Number);
  assert.ok(vermelho < 80, r.ok);
  await fotografar("interface-escura-1440x900.png", 1440, 900);
  await p.executar(`delete document.documentElement.dataset.tema; return null;`);
});

test("uma resposta bruta chega à página como ArrayBuffer", async () => {
  const r = await p.executar(`
    const g = await window.__ZELT__.invoke("arquivo_gravar", new TextEncoder().encode("conteúdo bruto"), { headers: { "x-nome": "a.txt" } });
    const b = await window.__ZELT__.invoke("arquivo_ler", { id: g.id });
    return { tipo: Object.prototype.toString.call(b), texto: new TextDecoder().decode(b) };`);
  assert.deepEqual(r.ok, { tipo: "[object ArrayBuffer]", texto: "conteúdo bruto" });
});
