// The bell, the initial configuration and the updates section in the real window: a new studio's
// profile without a finished onboarding opens the guide, which is filled by clicks and writes the
// profile and the settings to dados.sqlite; an overdue instalment shows on the bell and its notice
// opens the project's finance tab; the updates section says this build does not update itself.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { abrirComEstudio, esperar, lerDocumento } from "./driver.mjs";

let aberto, p;
const doc = (colecao, id) => lerDocumento(aberto.estudio.pasta, colecao, id);

before(async () => {
  aberto = await abrirComEstudio("zelt-inicio-");
  p = aberto.p;
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('#sino [data-sino]'))")).ok);
});

after(() => aberto.fechar());

test("um estúdio novo abre a configuração inicial, que grava o perfil e os ajustes", async () => {
  const semente = doc("sistema", "workspace");
  assert.equal(semente.onboarding.origem, "conta", "the setup step seeded a finished onboarding");
  assert.equal(await p.executar("return !!document.querySelector('[data-onb]')").then((r) => r.ok), false);
  // A profile without a finished onboarding, as a studio made before the account existed has.
  const perfil = { ...semente };
  delete perfil.onboarding;
  await p.executar("await window.__ZELT__.invoke('doc_gravar', { colecao: 'sistema', id: 'workspace', dados: arguments[0] }); location.reload();", perfil);
  await p.esperarPagina("/previa/app/index.html");
  await p.elemento("[data-onb] [data-onb-campo=nome]");
  assert.equal(await p.texto("[data-onb] .onb-titulo"), "Vamos preparar o seu espaço.");
  await p.digitar("[data-onb] [data-onb-campo=nome]", "Lua <Filmes>");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-atividade][data-id=video_casamento]");
  assert.equal(await p.executar("return document.querySelector('[data-onb] .onb-opcao.escolhida').dataset.id").then((r) => r.ok), "video_casamento");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.digitar("[data-onb] [data-onb-campo=prazo]", "60");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-escolha][data-escolha=inicio]");
  await esperar(async () => (await p.executar("return !document.querySelector('[data-onb]')")).ok);

  const gravado = doc("sistema", "workspace");
  assert.equal(gravado.nome, "Lua <Filmes>");
  assert.equal(gravado.atividade, "video_casamento");
  assert.equal(gravado.onboarding.concluido, true);
  assert.equal(gravado.onboarding.pulado, false);
  assert.equal(gravado.onboarding.origem, undefined);
  assert.match(gravado.onboarding.em, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(gravado.workspace_id, semente.workspace_id, "the account's fields are kept");
  const ajustes = doc("sistema", "ajustes");
  assert.equal(ajustes.zuduvaz, "Lua <Filmes>");
  assert.equal(ajustes.prazo, 60);
  assert.ok(Array.isArray(ajustes.tipos) && ajustes.tipos.length > 0, "the whole settings document");
  assert.equal(await p.executar("return location.hash").then((r) => r.ok), "#/inicio");

  // Once finished it stays closed after a reload; the settings button opens it again at step 0.
  await p.executar("location.hash = '#/configuracoes'; location.reload();");
  await p.esperarPagina("/previa/app/index.html");
  await p.clicar("[data-acao=onb-abrir]");
  assert.equal(await p.executar("return document.querySelector('[data-onb] [data-onb-campo=nome]').value").then((r) => r.ok), "Lua <Filmes>");
  await p.clicar("[data-onb] [data-acao=onb-pular]");
  await esperar(async () => (await p.executar("return !document.querySelector('[data-onb]')")).ok);
  assert.equal(doc("sistema", "workspace").onboarding.pulado, true);
});

test("o sino mostra a parcela vencida e leva às finanças do projeto", async () => {
  const ontem = new Date(Date.now() - 3 * 86400000);
  const venc = `${ontem.getFullYear()}-${String(ontem.getMonth() + 1).padStart(2, "0")}-${String(ontem.getDate()).padStart(2, "0")}`;
  const projeto = { nomes: "Ana & Leo", data: venc, etapa: "filmar", entregas: [], historico: [],
    pg: { forma: "PIX", total: 1000, parcelas: [{ desc: "Entrada", venc, valor: 1000, pago: false }] } };
  await p.executar("await window.__ZELT__.invoke('doc_gravar', { colecao: 'casais', id: 'p-ana', dados: arguments[0] }); await window.__previa.depois();", projeto);
  await esperar(async () => (await p.texto("#sino .sino-badge")) === "1");
  await p.clicar("#sino [data-sino]");
  assert.equal(await p.texto("#sino .sino-item-titulo"), "Parcela vencida · Ana & Leo");
  assert.match(await p.texto("#sino .sino-item-texto"), /^Entrada · R\$\u00a01\.000 · venceu há 3 dias$/);
  await p.clicar("#sino [data-sino-item='0']");
  await esperar(async () => (await p.executar("return location.hash")).ok === "#/projeto/p-ana/financeiro");
  assert.equal(await p.executar("return !!document.querySelector('#sino .sino-painel')").then((r) => r.ok), false);
  assert.equal(await p.executar("return !!document.querySelector('#sino .sino-badge')").then((r) => r.ok), false, "seen once opened");
  const vistos = await p.executar("return JSON.parse(localStorage.getItem('sino_lidas'))");
  assert.ok(vistos.ok.some((id) => id.startsWith("pv:p-ana:0:")));
});

test("a seção de atualizações diz que esta versão não se atualiza sozinha", async () => {
  await p.executar("location.hash = '#/configuracoes';");
  await p.clicar("[data-cfg=atualizacoes]");
  await esperar(async () => (await p.texto("[data-atualizacao-cfg]") || "").includes("Esta versão de teste não se atualiza sozinha."));
  const t = await p.texto("[data-atualizacao-cfg]");
  assert.ok(t.includes("Versão instalada") && t.includes("0.1.9"), t);
  // A build that does not look for updates offers no check and no note about checks it never makes.
  assert.ok(!t.includes("Procurar atualizações") && !t.includes("a cada 6 horas"), t);
  assert.equal(await p.executar("return window.__zeltAtualizacao && window.__zeltAtualizacao.ativo").then((r) => r.ok), false);
  assert.equal(await p.executar("return !!document.querySelector('[data-atu-faixa]')").then((r) => r.ok), false);
});
