// Window "nova" without a studio: the welcome page, its page global, the navigation guard, page
// dialogs and the bridge's invoke key, on the real program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Programa } from "./driver.mjs";

let p;
before(async () => {
  p = await Programa.iniciar();
  await p.esperarPagina("/previa/boas-vindas.html");
});
after(async () => {
  await p.encerrar();
});

test("abre as boas-vindas com __PREVIA__ congelado", async () => {
  const r = await p.executar(
    "return { previa: JSON.stringify(window.__PREVIA__), congelado: Object.isFrozen(window.__PREVIA__), titulo: document.title }",
  );
  assert.equal(r.ok.previa, '{"versao":"0.1.9","modo":"comercial","comercial":true}');
  assert.equal(r.ok.congelado, true);
  assert.equal(r.ok.titulo, "zelt.studio");
  assert.match(p.stderr, /\[comercial\] tela de acesso\n\[comercial\] tela de acesso aberta\n/);
});

test("navegações para fora de /previa/ são recusadas", async () => {
  for (const url of ["https://exemplo.com.br/", "zelt://localhost/index.html"]) {
    await p.executar(`window.location.href = ${JSON.stringify(url)}; return null;`);
    await p.esperarLinha(`[comercial] navegação recusada: ${url}`);
  }
  const url = await p.pedir("GET", p.s("/url"));
  assert.equal(url, "zelt://localhost/previa/boas-vindas.html");
});

test("alert não mostra nada e confirm rejeita", async () => {
  const r = await p.executar(`
    const a = window.alert("olá");
    let confirmado;
    try { await window.confirm("certeza?"); confirmado = "resolveu"; } catch (e) { confirmado = "rejeitou"; }
    return { a: a === undefined ? "indefinido" : a, confirmado };`);
  assert.deepEqual(r.ok, { a: "indefinido", confirmado: "rejeitou" });
  await assert.rejects(p.pedir("GET", p.s("/alert/text")), (e) => e.webdriver === "no such alert");
});

test("mensagem sem a chave de invocação nunca chega ao despachante", async () => {
  const r = await p.executar(`
    return await window.webkit.messageHandlers.zelt.postMessage(
      JSON.stringify({ n: "diagnostico", a: { nivel: "erro", texto: "sem-chave" } }));`);
  assert.equal(r.ok, '{"erro":"Chamada recusada."}');
  await p.esperarLinha("[ponte] chamada sem a chave de invocação recusada (janela nova)");
  assert.ok(!p.stderr.includes("sem-chave"));
  const desconhecido = await p.executar(`return await window.__ZELT__.invoke("nada_disso", {})`);
  assert.deepEqual(desconhecido, { erro: "Command nada_disso not found" });
});

test("eventos entre páginas passam pelo nativo e voltam à janela", async () => {
  const r = await p.executar(`
    return await new Promise((resolve) => {
      const parar = window.__ZELT__.listen("teste-eco", (e) => { parar(); resolve(e.payload); });
      window.__ZELT__.invoke("plugin:event|emit", { event: "teste-eco", payload: { n: 7, texto: "ação" } });
    });`);
  assert.deepEqual(r.ok, { n: 7, texto: "ação" });
});

test("diagnostico da página chega ao erro padrão", async () => {
  const r = await p.executar(`return await window.__ZELT__.invoke("diagnostico", { nivel: "erro", texto: "x" })`);
  assert.deepEqual(r, { ok: null });
  await p.esperarLinha("[nova:erro] x\n");
  const faltando = await p.executar(`return await window.__ZELT__.invoke("diagnostico", { nivel: "erro" })`);
  assert.deepEqual(faltando, { erro: "command diagnostico missing required key texto" });
});
