// The settings form saves over the version it showed, in the real window: after the initial
// configuration changed the deadline, and after a safety copy was restored, "Salvar ajustes" keeps
// the newer values and writes only what was typed in the form.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { abrirComEstudio, esperar, lerDocumento } from "./driver.mjs";

let aberto, p;
const ajustes = () => lerDocumento(aberto.estudio.pasta, "sistema", "ajustes") || {};
const campo = async (nome) => (await p.executar(`const e = document.querySelector('#conteudo [data-aj=${nome}]'); return e ? e.value : null`)).ok;

// Settings, "Estúdio e prazos", with the form drawn.
async function irAosAjustes() {
  await p.executar("location.hash = '#/configuracoes'; return null;");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.elemento("#conteudo [data-aj=prazo]");
}

// Saves the form and waits for the stored settings to hold `esperado` and the form, re-read, to show `prazo`.
async function salvarAjustes(esperado, prazo) {
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await esperar(() => Object.entries(esperado).every(([k, v]) => ajustes()[k] === v), 15000);
  await esperar(async () => (await campo("prazo")) === String(prazo), 15000);
}

// The initial configuration opened from the settings, its deadline set, finished; waits for it to close
// and for the stored settings to hold that deadline.
async function guiaComPrazo(prazo) {
  await p.clicar("#conteudo [data-acao=onb-abrir]");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.digitar("[data-onb] [data-onb-campo=prazo]", String(prazo));
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-escolha][data-escolha=inicio]");
  await esperar(async () => (await p.executar("return !document.querySelector('[data-onb]')")).ok && ajustes().prazo === prazo, 15000);
}

before(async () => {
  aberto = await abrirComEstudio("zelt-versao-");
  p = aberto.p;
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('[data-ws-nome]'))")).ok);
});

after(() => aberto.fechar());

test("a configuração inicial muda o prazo e «Salvar ajustes» não volta ao prazo que o formulário mostrava", async () => {
  await irAosAjustes();
  assert.equal(await campo("prazo"), "90");
  // A field typed first: the form keeps it, and shows 90 while the guide sets 45.
  await p.digitar("#conteudo [data-aj=liberarMeses]", "5");
  await guiaComPrazo(45);
  await irAosAjustes();
  assert.equal(await campo("liberarMeses"), "5");
  await salvarAjustes({ liberarMeses: 5 }, 45);
  assert.equal(ajustes().prazo, 45, "the guide's deadline, with the typed field onto it");

  // Nothing typed: the form follows the guide, and saving keeps the guide's deadline.
  await guiaComPrazo(30);
  await irAosAjustes();
  assert.equal(await campo("prazo"), "30");
  await salvarAjustes({ prazo: 30, liberarMeses: 5 }, 30);
});

test("restaurar uma cópia e «Salvar ajustes» mantém os valores restaurados", async () => {
  await irAosAjustes();
  await p.digitar("#conteudo [data-aj=prazo]", "120");
  await salvarAjustes({ prazo: 120 }, 120);
  const copia = (await p.executar(`return await window.__ZELT__.invoke("copias_fazer", {})`)).ok.arquivo;
  assert.ok(copia);
  await p.digitar("#conteudo [data-aj=prazo]", "60");
  await salvarAjustes({ prazo: 60 }, 60);
  // The form holds 60 and a typed field while the copy is restored.
  await p.digitar("#conteudo [data-aj=especialMeses]", "4");
  await p.clicar("#conteudo [data-cfg=copias]");
  const botoes = "#conteudo [data-acao=copia-restaurar]";
  const copias = async () => (await p.executar(`return document.querySelectorAll('${botoes}').length`)).ok;
  const antes = await copias();
  await p.clicarNoMeio(`${botoes}[data-arquivo="${copia}"]`);
  await p.clicar(".veu [data-acao=copia-restaurar-confirmar]");
  // The page read the restored studio: its copy list holds the one made before restoring.
  await esperar(async () => ajustes().prazo === 120 && (await copias()) === antes + 1, 15000);
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.elemento("#conteudo [data-aj=prazo]");
  assert.equal(await campo("especialMeses"), "4", "the typed field is kept");
  await salvarAjustes({ especialMeses: 4 }, 120);
  assert.equal(ajustes().prazo, 120, "the restored deadline stays");
});
