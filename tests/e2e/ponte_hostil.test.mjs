// Hostile page script against the real bridge in the real window with a studio open: messages that
// are nested too deep, too large, undecodable or keyless each get their refusal while a parallel
// call is served; page script that replaces the built-ins the bridge uses never sees the key; and a
// page of the program loaded in a frame never runs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { abrirComEstudio, esperar } from "./driver.mjs";

const RECUSADA = "Chamada recusada.";
const GRANDE = "Chamada recusada: mensagem grande demais (máximo 32 MB).";
const FUNDA = "Chamada recusada: dados aninhados em mais de 512 níveis.";
const TEXTO = "Chamada recusada: o texto não pôde ser lido (UTF-8 inválido ou um caractere partido ao meio, como um emoji cortado).";

let aberto, estudio, p;

before(async () => {
  aberto = await abrirComEstudio("zelt-hostil-");
  ({ p, estudio } = aberto);
});

after(() => aberto.fechar());

// Each case is the body of an async function run in the page that returns the refusal it got.
// Keyless messages go straight to the channel or to the raw path, as page script could send them.
const casos = [
  ["sem chave pelo canal", RECUSADA, `return await webkit.messageHandlers.zelt.postMessage('{"n":"doc_gravar","a":{}}');`],
  ["sem chave, aninhada 100 000 níveis", RECUSADA,
    `return await webkit.messageHandlers.zelt.postMessage('{"n":"doc_gravar","a":' + '['.repeat(100000) + ']'.repeat(100000) + '}');`],
  ["sem chave, 64 MB pelo canal", RECUSADA, `return await webkit.messageHandlers.zelt.postMessage("x".repeat(64 << 20));`],
  ["sem chave, surrogate cru pelo canal", RECUSADA, `return await webkit.messageHandlers.zelt.postMessage('{"k":"\\ud83d","n":"doc_ler"}');`],
  ["sem chave, POST de 64 MB", RECUSADA,
    `const r = await fetch("/_ipc/arquivo_gravar", { method: "POST", body: new Uint8Array(64 << 20) }); return await r.text();`],
  ["com chave, aninhada 2000 níveis", FUNDA, `
    let dados = {}; for (let i = 0; i < 2000; i++) dados = { a: dados };
    return await window.__ZELT__.invoke("doc_gravar", { colecao: "hostil", id: "x", dados });`],
  ["com chave, 33 MB", GRANDE,
    `return await window.__ZELT__.invoke("doc_gravar", { colecao: "hostil", id: "x", dados: { t: "x".repeat(33 << 20) } });`],
  ["com chave, emoji cortado ao meio", TEXTO,
    `return await window.__ZELT__.invoke("doc_gravar", { colecao: "hostil", id: "x", dados: { t: "😀".slice(0, 1) } });`],
  ["com chave, nome com surrogate isolado", TEXTO, `return await window.__ZELT__.invoke("doc_ler\\udc00", {});`],
];

test("mensagens hostis: cada uma com a sua recusa, sem travar uma chamada paralela", async () => {
  for (const [nome, recusa, corpo] of casos) {
    const r = await p.executar(
      `const hostil = (async () => { ${corpo} })().then((v) => v, (e) => e);
       // A parallel call is served while the hostile one is handled.
       const paralela = await Promise.race([
         window.__ZELT__.invoke("estado_app", {}).then((v) => v.etapa),
         new Promise((r) => setTimeout(() => r("travou"), 5000)),
       ]);
       let recusa = await hostil;
       try { recusa = JSON.parse(recusa).erro; } catch {}
       return { paralela, recusa };`);
    assert.deepEqual(r, { ok: { paralela: 1, recusa } }, nome);
  }
  // Nothing was stored, and the studio goes on.
  const q = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), "SELECT count(*) FROM documentos WHERE colecao = 'hostil'"]);
  assert.equal(q.stdout.toString().trim(), "0");
  const g = await p.executar(`return await window.__ZELT__.invoke("doc_gravar", { colecao: "hostil", id: "bom", dados: { t: "😀" } });`);
  assert.deepEqual(g, { ok: null });
  for (const linha of [
    "[ponte] chamada sem a chave de invocação recusada (janela nova)",
    "[ponte] chamada com dados aninhados demais recusada (janela nova)",
    "[ponte] chamada grande demais recusada (janela nova, ",
    "[ponte] chamada com texto que não se decodifica recusada (janela nova)",
  ])
    assert.ok(p.stderr.includes(linha), linha);
});

test("script da página que troca JSON.stringify, fetch e setters de Object.prototype não vê a chave", async () => {
  const r = await p.executar(`
    const vistos = [];
    const guardar = (v) => vistos.push(v);
    const original = { stringify: JSON.stringify, fetch: window.fetch, set: Headers.prototype.set, append: Headers.prototype.append,
                       canal: webkit.messageHandlers.zelt.postMessage };
    JSON.stringify = function (...a) { guardar(a[0]); return original.stringify.apply(JSON, a); };
    window.fetch = function (...a) { guardar(a[0]); guardar(a[1]); return original.fetch.apply(window, a); };
    Headers.prototype.set = function (n, v) { guardar(v); return original.set.call(this, n, v); };
    Headers.prototype.append = function (n, v) { guardar(v); return original.append.call(this, n, v); };
    try { webkit.messageHandlers.zelt.postMessage = function (m) { guardar(m); return original.canal.call(this, m); }; } catch {}
    const membros = ["x-zelt-chave", "k", "method", "headers", "body", "cache", "credentials", "mode", "signal",
                     "redirect", "referrer", "referrerPolicy", "integrity", "keepalive", "window", "priority", "duplex"];
    for (const m of membros)
      Object.defineProperty(Object.prototype, m, {
        configurable: true,
        get() { guardar(this); return undefined; },
        set(v) { guardar(v); guardar(this); Object.defineProperty(this, m, { value: v, writable: true, enumerable: true, configurable: true }); },
      });
    Object.defineProperty(Object.prototype, "toJSON", { configurable: true, value() { guardar(this); return this; } });
    let estado, guardado, lido;
    try {
      estado = await window.__ZELT__.invoke("estado_app", {});
      guardado = await window.__ZELT__.invoke("arquivo_gravar", new Uint8Array([1, 2, 3]), { headers: { "x-nome": "a.txt" } });
      lido = await window.__ZELT__.invoke("arquivo_ler", { id: guardado.id });  // a raw reply, taken by token
    } finally {
      for (const m of [...membros, "toJSON"]) delete Object.prototype[m];
      JSON.stringify = original.stringify;
      window.fetch = original.fetch;
      Headers.prototype.set = original.set;
      Headers.prototype.append = original.append;
    }
    // Every text the spies were handed, however deep, is tried as the key.
    const textos = new Set();
    const visitar = (v, d) => {
      if (v == null || d > 5) return;
      if (typeof v === "string") { textos.add(v); for (const m of v.matchAll(/"k":"([^"]*)"/g)) textos.add(m[1]); return; }
      if (typeof v !== "object") return;
      if (v instanceof Headers) { for (const [, x] of v) textos.add(x); return; }
      const proto = Object.getPrototypeOf(v);
      if (proto !== null && proto !== Object.prototype && proto !== Array.prototype) return;
      for (const k of Reflect.ownKeys(v)) { try { visitar(v[k], d + 1); } catch {} }
    };
    visitar(vistos, 0);
    const furtadas = [];
    for (const t of textos) {
      if (t.length < 10 || t.length > 40) continue;
      const resp = await original.fetch.call(window, location.origin + "/_ipc/estado_app", { method: "POST", headers: { "x-zelt-chave": t } });
      if (!(await resp.text()).includes(${JSON.stringify(RECUSADA)})) furtadas.push(t);
    }
    return { vistos: vistos.length, furtadas, etapa: estado.etapa, lido: Array.from(new Uint8Array(lido)) };`);
  assert.ok(r.ok, JSON.stringify(r));
  assert.deepEqual(r.ok.furtadas, []);
  assert.ok(r.ok.vistos > 0);  // the spies did see the page's own arguments
  assert.equal(r.ok.etapa, 1);
  assert.deepEqual(r.ok.lido, [1, 2, 3]);
});

test("uma página do programa num quadro não roda", async () => {
  const r = await p.executar(`
    const quadros = ["/previa/app/index.html", "/previa/boas-vindas.html"].map((src) => {
      const f = document.createElement("iframe");
      f.src = src;
      document.body.appendChild(f);
      return f;
    });
    return quadros.length;`);
  assert.deepEqual(r, { ok: 2 });
  await p.esperarLinha("[comercial] página recusada dentro de um quadro: zelt://localhost/previa/app/index.html");
  await p.esperarLinha("[comercial] página recusada dentro de um quadro: zelt://localhost/previa/boas-vindas.html");
  const q = await esperar(async () => {
    const v = await p.executar(`
      return Array.from(document.querySelectorAll("iframe")).map((f) => {
        const d = f.contentDocument;
        return { url: d.URL, titulo: d.title, scripts: d.scripts.length, previa: f.contentWindow.__PREVIA__ === undefined };
      });`);
    return v.ok && v.ok.every((x) => x.url === "about:blank") ? v.ok : false;
  });
  for (const x of q) assert.deepEqual(x, { url: "about:blank", titulo: "", scripts: 0, previa: true });
});
