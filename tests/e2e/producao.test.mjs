// The studio's work in the real window: a project created from a template in the "Novo projeto"
// dialog, its editing timer started and paused, and a payment recorded with a small PDF proof that is
// then opened in the PDF viewer — each checked in dados.sqlite.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDF, Programa, esperar, plantarEstudio } from "./driver.mjs";


let dados, estudio, p, pastaPdf, id;

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-producao-"));
  estudio = plantarEstudio(dados);
  pastaPdf = mkdtempSync(join(tmpdir(), "zelt-recibo-"));
  writeFileSync(join(pastaPdf, "recibo.pdf"), PDF);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('#acoes [data-acao=novo]'))")).ok);
});

after(async () => {
  await p.encerrar();
  estudio.limpar();
  rmSync(dados, { recursive: true, force: true });
  rmSync(pastaPdf, { recursive: true, force: true });
});

function sql(consulta) {
  const r = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), consulta]);
  assert.equal(r.status, 0, r.stderr.toString());
  return r.stdout.toString().trim();
}
const projeto = () => JSON.parse(sql(`SELECT dados FROM documentos WHERE colecao = 'casais' AND id = '${id}'`) || "null");

const elemento = (css) => p.elemento(css);
const clicar = (css) => p.clicar(css);
const digitar = (css, t) => p.digitar(css, t);
const texto = (css) => p.texto(css);
const toastVisto = (t) => p.toastVisto(t);

test("um projeto criado a partir de modelo no diálogo vai para o dados.sqlite", async () => {
  await clicar("#acoes [data-acao=novo]");
  assert.equal(await texto(".veu .modal-titulo"), "Novo projeto");
  await digitar(".veu [data-np=nomes]", "Ana & Leo");
  await digitar(".veu [data-np=local]", "Recife");
  await clicar(".veu [data-acao=np-criar]");
  await toastVisto("Projeto criado");
  const hash = await esperar(async () => {
    const h = (await p.executar("return location.hash")).ok;
    return /^#\/projeto\/p[0-9a-z]+\/producao$/.test(h) ? h : false;
  });
  id = hash.split("/")[2];
  const doc = projeto();
  assert.equal(doc.nomes, "Ana & Leo");
  assert.equal(doc.local, "Recife");
  assert.equal(doc.etapa, "filmar");
  assert.deepEqual(doc.atividades, ["foto_casamento"]);
  assert.deepEqual(doc.servicos.map((s) => s.id), ["cobertura"]);
  assert.deepEqual(doc.meta.etapas.map((e) => e.nome), ["Contrato e planejamento", "Pré-produção", "Captação", "Backup e organização",
    "Seleção", "Tratamento", "Entrega"]);
  assert.equal(doc.meta.fluxoModelo, true);
  assert.deepEqual(doc.historico.map((h) => h.txt),
    ["Projeto criado a partir de: Fotografia de casamento v1 · 1 serviço, 7 etapas, 3 entregas"]);
  assert.equal(await texto("#conteudo h1"), "Ana & Leo");
});

test("o cronômetro inicia e pausa numa etapa, gravando a sessão", async () => {
  await clicar("#conteudo [data-acao=timer-iniciar][data-etapa='Contrato e planejamento']");
  const t = await esperar(() => (projeto().meta.timer || false));
  assert.equal(t.etapa, "Contrato e planejamento");
  assert.match(await esperar(() => texto("#acoes [data-acao=timer-pausar]")), /^Pausar · \d+ min$/, "the top bar offers the pause");
  await clicar("#conteudo [data-acao=timer-pausar]");
  const meta = await esperar(() => (projeto().meta.sessoes.length ? projeto().meta : false));
  assert.equal(meta.timer, null);
  assert.equal(meta.sessoes[0].etapa, "Contrato e planejamento");
  assert.equal(meta.sessoes[0].inicio, t.desde);
  assert.deepEqual(projeto().historico.slice(1).map((h) => h.txt.replace(/\d+ min$/, "N min")),
    ["Cronômetro iniciado · Contrato e planejamento", "Cronômetro pausado · Contrato e planejamento · N min"]);
});

test("um pagamento com comprovante em PDF é registrado e o comprovante abre no leitor", async () => {
  // The instalment is planted through the data layer: editing the registration is the project page's.
  const r = await p.executar(`const x = window.__previa.achar(arguments[0]);
    x.pg.parcelas = [{ desc: "Entrada", venc: "2030-01-10", valor: 1000, pago: false }];
    await window.__previa.salvar(x, "Parcela do teste");
    await window.__previa.depois();
    return null;`, id);
  assert.deepEqual(r, { ok: null });
  await clicar("#conteudo [data-aba-proj=financeiro]");
  await clicar("#conteudo [data-acao=pg-dar-baixa]");
  assert.equal(await texto(".veu .modal-titulo"), "Dar baixa");
  await digitar(".veu [name=valor]", "400");
  const arquivo = await elemento(".veu [name=arquivo]");
  await p.pedir("POST", p.s(`/element/${arquivo}/value`), { text: join(pastaPdf, "recibo.pdf") });
  await clicar(".veu [data-acao=pg-revisar]");
  assert.match(await texto(".veu [data-confirmacao] p"), /^Confirmar recebimento de R\$\s400 em \d\d\/\d\d\/\d{4} \(PIX\) · parcial, ficará faltando R\$\s600\?$/);
  await clicar(".veu [data-acao=pg-confirmar]");
  await toastVisto("Financeiro atualizado");

  const sha = createHash("sha256").update(PDF).digest("hex");
  const x = projeto().pg.parcelas[0];
  assert.equal(x.pago, false);
  assert.equal(x.recebimentos.length, 1);
  assert.deepEqual([x.recebimentos[0].valor, x.recebimentos[0].forma], [400, "PIX"]);
  assert.deepEqual(x.recebimentos[0].comprovante, { id: sha, nome: "recibo.pdf", tipo: "application/pdf" });
  assert.match(projeto().historico.at(-1).txt, /^Recebimento confirmado · Entrada · R\$\s400 em .* \(PIX\) · parcial, faltam R\$\s600$/);
  assert.equal(sql(`SELECT nome || '|' || tipo FROM arquivos WHERE id = '${sha}'`), "recibo.pdf|application/pdf");

  // The re-read after the save redraws the tab; unfold the instalment once it shows the payment.
  await esperar(async () => (await texto("#conteudo [data-acao=fin-desdobrar] .linha-sub")) === "1 lançamento · ver");
  await clicar("#conteudo [data-acao=fin-desdobrar]");
  await clicar("#conteudo [data-acao=comprovante]");
  assert.equal(await texto(".veu .modal.pdf .modal-titulo"), "Comprovante · recibo.pdf");
  await esperar(async () => (await texto(".veu [data-visor-pagina]")) === "1 de 1");
  const tela = await p.executar(`const c = document.querySelector(".veu .visor-tela"); return { oculta: c.hidden, largura: c.width }`);
  assert.equal(tela.ok.oculta, false);
  assert.ok(tela.ok.largura > 0, JSON.stringify(tela));
  assert.equal((await p.executar("return window.__violacoesCsp")).ok, 0);
});
