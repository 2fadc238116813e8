// The page end of the command bridge, run in a bare context with a fake native channel.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const fonte = readFileSync(new URL("../../ui/ponte/ponte.js", import.meta.url), "utf8");

const CHAVE = "chave-do-teste-12345";

// A bare context with the shell's fake channel. `antes(contexto)` runs in it after the bridge, as page
// script would.
function montar(responder, antes) {
  const enviadas = [];
  const buscas = [];
  const janela = {
    location: { origin: "zelt://localhost" },
    Response,
    Headers,
    webkit: {
      messageHandlers: {
        zelt: {
          postMessage(msg) {
            const m = JSON.parse(msg);
            enviadas.push(m);
            return Promise.resolve(responder(m));
          },
        },
      },
    },
    fetch: async (url, opcoes) => {
      buscas.push({ url, opcoes });
      if (url.startsWith("zelt://localhost/_ipc/_bruto/"))
        return new Response(new Uint8Array([9, 8, 7]), { status: url.endsWith("/t1") ? 200 : 404 });
      return new Response(JSON.stringify({ ok: { tamanho: opcoes.body.byteLength } }), {
        headers: { "content-type": "application/json" },
      });
    },
    console,
  };
  const contexto = vm.createContext({ window: janela });
  vm.runInContext(fonte.replace("@@CHAVE@@", CHAVE), contexto);
  if (antes) antes(contexto);
  return { janela, enviadas, buscas, contexto };
}

const ok = (v) => JSON.stringify({ ok: v });
const erro = (v) => JSON.stringify({ erro: v });

test("invoke leva a chave e resolve ou rejeita com o valor da resposta", async () => {
  const { janela, enviadas } = montar((m) => (m.n === "doc_ler" ? ok({ a: 1 }) : erro("Command nada not found")));
  assert.equal(JSON.stringify(await janela.__ZELT__.invoke("doc_ler", { colecao: "c", id: "x" })), '{"a":1}');
  assert.deepEqual(enviadas[0], { k: CHAVE, n: "doc_ler", a: { colecao: "c", id: "x" } });
  await assert.rejects(janela.__ZELT__.invoke("nada"), (e) => e === "Command nada not found");
  assert.deepEqual(enviadas[1].a, {});
});

// The shell gives a reply made after the message's handler returned as the channel's rejection, an
// Error whose message is the envelope; any other rejection reaches the caller as it is.
test("a resposta que chega como rejeição do canal vale o mesmo que a resposta em valor", async () => {
  const quebrado = new Error("Unable to find the message handler");
  const { janela } = montar((m) => Promise.reject(
    m.n === "doc_ler" ? new Error(ok({ a: 1 }))
      : m.n === "nada" ? new Error(erro("Command nada not found"))
        : m.n === "arquivo_ler" ? new Error(JSON.stringify({ bruto: "t1" }))
          : m.n === "quebrado" ? quebrado
            : "texto solto"));
  assert.equal(JSON.stringify(await janela.__ZELT__.invoke("doc_ler", {})), '{"a":1}');
  await assert.rejects(janela.__ZELT__.invoke("nada"), (e) => e === "Command nada not found");
  assert.deepEqual(Array.from(new Uint8Array(await janela.__ZELT__.invoke("arquivo_ler", {}))), [9, 8, 7]);
  await assert.rejects(janela.__ZELT__.invoke("quebrado"), (e) => e === quebrado);
  await assert.rejects(janela.__ZELT__.invoke("outro"), (e) => e === "texto solto");
});

test("o erro das contas chega como objeto", async () => {
  const { janela } = montar(() => erro({ codigo: "recusado", mensagem: "Esta janela não tem acesso à conta." }));
  await assert.rejects(janela.__ZELT__.invoke("conta_sair"), (e) => e.codigo === "recusado");
});

test("corpo bruto vai por POST com os cabeçalhos e a chave", async () => {
  const { janela, buscas, enviadas } = montar(() => ok(null));
  const corpo = new Uint8Array([1, 2, 3]);
  const r = await janela.__ZELT__.invoke("arquivo_gravar", corpo, { headers: { "x-nome": "a.pdf" } });
  assert.equal(r.tamanho, 3);
  assert.equal(enviadas.length, 0);
  assert.equal(buscas[0].url, "zelt://localhost/_ipc/arquivo_gravar");
  assert.equal(buscas[0].opcoes.method, "POST");
  assert.equal(buscas[0].opcoes.headers["x-nome"], "a.pdf");
  assert.equal(buscas[0].opcoes.headers["x-zelt-chave"], CHAVE);
});

test("listen entrega eventos até o cancelamento", async () => {
  const { janela, enviadas } = montar(() => ok(null));
  const recebidos = [];
  const parar = janela.__ZELT__.listen("unidades-mudaram", (e) => recebidos.push(e));
  assert.equal(enviadas[0].n, "plugin:event|listen");
  janela.__ZELT_EVENTO__("unidades-mudaram", null);
  janela.__ZELT_EVENTO__("outro", 1);
  parar();
  janela.__ZELT_EVENTO__("unidades-mudaram", 2);
  assert.equal(recebidos.length, 1);
  assert.equal(recebidos[0].event, "unidades-mudaram");
  assert.equal(recebidos[0].payload, null);
});

test("listen recusado pela tabela de capacidades não entrega nada", async () => {
  const { janela } = montar((m) => (m.n === "plugin:event|listen" ? erro("recusado") : ok(null)));
  const recebidos = [];
  janela.__ZELT__.listen("x", (e) => recebidos.push(e));
  await new Promise((r) => setImmediate(r));
  janela.__ZELT_EVENTO__("x", 1);
  assert.equal(recebidos.length, 0);
});

test("alert não mostra nada, confirm rejeita, Notification é negada", async () => {
  const recusar = (m) => (m.n.startsWith("plugin:dialog") || m.n.startsWith("plugin:notification") ? erro("not allowed") : ok(null));
  const { janela, enviadas } = montar(recusar);
  assert.equal(janela.alert("oi"), undefined);
  await assert.rejects(janela.confirm("certeza?"));
  assert.equal(await janela.Notification.requestPermission(), "denied");
  assert.equal(janela.Notification.permission, "denied");
  assert.ok(enviadas.some((m) => m.n === "plugin:dialog|message"));
});

test("a ponte é imutável e não é instalada duas vezes", () => {
  const { janela } = montar(() => ok(null));
  const antes = janela.__ZELT__;
  assert.ok(Object.isFrozen(antes));
  assert.throws(() => {
    janela.__ZELT__ = null;
  }, TypeError);
  assert.equal(janela.__ZELT__, antes);
});

test("uma resposta bruta é buscada uma vez pelo token, com a chave", async () => {
  const { janela, buscas } = montar((m) => JSON.stringify({ bruto: m.a.id }));
  const bytes = await janela.__ZELT__.invoke("arquivo_ler", { id: "t1" });
  assert.deepEqual(Array.from(new Uint8Array(bytes)), [9, 8, 7]);
  assert.equal(buscas[0].url, "zelt://localhost/_ipc/_bruto/t1");
  assert.equal(buscas[0].opcoes.headers["x-zelt-chave"], CHAVE);
  await assert.rejects(janela.__ZELT__.invoke("arquivo_ler", { id: "expirado" }), (e) => e === "A resposta do comando expirou.");
});

// Page script that replaces the built-ins the bridge uses, or sets setters and getters on
// Object.prototype, sees every call go through and never the key. (The same attacks run in the real
// engine in the end-to-end tests.)
test("script da página que troca os embutidos não vê a chave", async () => {
  const { janela, enviadas, buscas, contexto } = montar(
    () => ok(null),
    (c) =>
      vm.runInContext(
        `const vistos = [];
         const guardar = (v) => { try { vistos.push(stringify(v)); } catch { vistos.push(String(v)); } };
         const stringify = JSON.stringify;
         JSON.stringify = function (v, ...r) { guardar(v); return stringify(v, ...r); };
         const fetchAntes = window.fetch;
         window.fetch = function (...a) { guardar(a); return fetchAntes(...a); };
         for (const k of ["x-zelt-chave", "k", "method", "headers", "body", "cache", "signal", "mode"])
           Object.defineProperty(Object.prototype, k, {
             configurable: true,
             get() { guardar(this); return undefined; },
             set(v) { guardar(v); guardar(this); },
           });
         Object.defineProperty(Object.prototype, "toJSON", { configurable: true, value() { guardar(this); return this; } });
         globalThis.vistos = vistos;`,
        c,
      ),
  );
  // Called from page script, with the page's own objects.
  assert.equal(await vm.runInContext(`window.__ZELT__.invoke("doc_ler", { colecao: "c", id: "x" })`, contexto), null);
  const r = await vm.runInContext(
    `window.__ZELT__.invoke("arquivo_gravar", new Uint8Array([1]), { headers: { "x-nome": "a" } })`, contexto);
  assert.equal(r.tamanho, 1);
  assert.equal(janela.__ZELT__, vm.runInContext("window.__ZELT__", contexto));
  assert.equal(enviadas[0].k, CHAVE);
  assert.equal(buscas.length, 1);
  assert.equal(buscas[0].opcoes.headers["x-zelt-chave"], CHAVE);
  const vistos = vm.runInContext("vistos", contexto);
  assert.ok(vistos.length > 0);
  for (const v of vistos) assert.ok(!v.includes(CHAVE), v);
});
