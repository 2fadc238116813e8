// Window "nova" without a studio: the welcome page, its page global, the navigation guard, page
// dialogs, the bridge's invoke key, and the page still usable when the account service is out of
// reach, on the real program; the sign-up card and the footer whole, and the password's placeholder
// whole beside its eye button, at 1366 × 768, 1280 × 820 and 1100 × 720 (the placeholder at 900 × 640
// too), with a screenshot of each saved in tests/e2e/saida/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { Programa, SERVICO_CONTA, esperar } from "./driver.mjs";
import { capturar } from "./capturas.mjs";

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

// The sign-up password's placeholder, as drawn (its size and the field's own font), within the field,
// which ends before the eye button.
const DICA_DA_SENHA = `const i = document.querySelector("[data-painel=criar] [name=senha]");
  const olho = i.parentElement.querySelector("[data-olho]").getBoundingClientRect();
  const cs = getComputedStyle(i);
  const regua = document.createElement("canvas").getContext("2d");
  regua.font = cs.font.replace(cs.fontSize, i.style.getPropertyValue("--dica") || cs.fontSize);
  const caixa = i.getBoundingClientRect();
  return { texto: regua.measureText(i.placeholder).width, espaco: i.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
    antesDoOlho: caixa.right <= olho.left, tamanho: parseFloat(regua.font) };`;

test("o cartão de cadastro e o rodapé cabem inteiros na janela; a dica da senha, inteira", async () => {
  await p.clicar("[data-painel=entrar] [data-ir=criar]");
  for (const [largura, altura] of [[1366, 768], [1280, 820], [1100, 720]]) {
    await capturar(p, `boas-vindas-criar-${largura}x${altura}.png`, largura, altura);
    const r = (await p.executar(`const c = document.querySelector(".bv-cartao").getBoundingClientRect();
      const f = document.querySelector(".bv-rodape").getBoundingClientRect();
      return { cartao: c.top >= 0 && c.bottom <= innerHeight, rodape: f.top >= 0 && f.bottom <= innerHeight + 0.5,
        largo: document.documentElement.scrollWidth - innerWidth };`)).ok;
    assert.deepEqual([r.cartao, r.rodape, r.largo], [true, true, 0], `${largura}×${altura}: ${JSON.stringify(r)}`);
    const d = (await p.executar(DICA_DA_SENHA)).ok;
    assert.ok(d.texto <= d.espaco && d.antesDoOlho && d.tamanho >= 11, `${largura}×${altura}: ${JSON.stringify(d)}`);
  }
  // At the window's smallest size the card scrolls, but the hint is still whole.
  await capturar(p, "boas-vindas-criar-900x640.png", 900, 640);
  const d = (await p.executar(DICA_DA_SENHA)).ok;
  assert.ok(d.texto <= d.espaco && d.antesDoOlho && d.tamanho >= 11, `900×640: ${JSON.stringify(d)}`);
  await p.clicar("[data-painel=criar] [data-ir=entrar]");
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

test("com uma sessão guardada e o serviço de contas fora do ar, a página segue usável", async () => {
  // A stored session whose check cannot reach this run's account backend (a port where nothing answers).
  const sessao = { renovacao: "r", usuario: { id: "u", email: "ana@exemplo.com", nome: null, confirmado: true }, validada_em: 1 };
  const chave = ["service", SERVICO_CONTA, "account", "sessao"];
  assert.equal(spawnSync("secret-tool", ["store", "--label=zelt e2e", ...chave], { input: JSON.stringify(sessao) }).status, 0);
  const q = await Programa.iniciar();
  try {
    await q.esperarPagina("/previa/boas-vindas.html");
    const visivel = (css) => q.executar("const e = document.querySelector(arguments[0]); return !!e && !e.closest('[hidden]')", css);
    await esperar(async () => (await visivel("[data-indisponivel]")).ok === true);
    assert.equal((await visivel("[data-painel=entrar]")).ok, true);
    await q.digitar("[data-painel=entrar] [name=email]", "ana@exemplo.com");
    await q.digitar("[data-painel=entrar] [name=senha]", "senha1234");
    await q.clicar("[data-painel=entrar] [data-principal]");
    // The backend is an account service of this computer that is not running: the page says so, and
    // what to do, rather than send her to check the internet.
    const parado =
      "O serviço de contas deste computador (127.0.0.1:9) não está rodando. Feche o zelt.studio e abra-o de novo com scripts/run, que inicia o serviço.";
    assert.equal(await q.texto("[data-indisponivel-texto]"), parado);
    await esperar(async () => (await q.texto("[data-aviso]")) === parado);
    const botao = await q.executar("const b = document.querySelector('[data-painel=entrar] [data-principal]'); return [b.textContent, b.disabled]");
    assert.deepEqual(botao.ok, ["Entrar", false]);
    await q.clicar("[data-tentar]");
    await esperar(async () => (await visivel("[data-indisponivel]")).ok === true);
    assert.equal((await q.executar('return (await window.__ZELT__.invoke("conta_situacao", {})).estado')).ok, "indisponivel");
  } finally {
    await q.encerrar();
    spawnSync("secret-tool", ["clear", ...chave]);
  }
});
