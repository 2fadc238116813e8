// Every save of the main interface on a disk filled to its last byte after the studio opened, in the
// real window: each one says "O disco está cheio …", keeps what was typed on screen, writes nothing,
// and the screen shows what is stored (after Escape the project's header and finance tab show the
// stored place and payments). Once there is room again, the same save is stored.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDF, Programa, encherDisco, esperar, lerDocumento, plantarEstudio } from "./driver.mjs";

const CHEIO = "O disco está cheio: não houve espaço para gravar no estúdio. Nada foi gravado;";
const PROJETO = {
  nomes: "Ana e Bia", data: "2026-10-10", local: "Capela Velha", etapa: "edicao", obs: "",
  contato: { fone: "", email: "", nomes: ["Ana", "Bia"] },
  entregas: [{ tipo: "Filme", detalhe: "", dias: 90, feito: false }],
  pg: { forma: "PIX", total: 3000, parcelas: [{ desc: "Entrada", venc: "2030-01-10", valor: 1000 }, { desc: "Final", venc: "2030-03-10", valor: 2000 }] },
  contrato: {},
  meta: { inicio: "2026-03-01", data: "2030-04-01", original: "2030-04-01", etapas: [{ nome: "Decupagem", alvo: "2030-03-05", feito: false },
    { nome: "Montagem", alvo: "2030-03-20", feito: false }], horas: {}, sessoes: [], adiamentos: [], metasHoras: {}, obs: {} },
  historico: [{ em: "2026-01-01T00:00:00.000Z", txt: "Criado" }],
};

let dados, estudio, p, enchimento, pdf;

const doc = (colecao, id) => lerDocumento(estudio.pasta, colecao, id);
const texto = async (css) => ((await p.executar("const e = document.querySelector(arguments[0]); return e ? e.innerText : ''", css)).ok || "").replace(/\s+/g, " ");
const valor = async (css) => (await p.executar("const e = document.querySelector(arguments[0]); return e ? e.value : null", css)).ok;
const escape = () => p.executar("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;");
const ir = (hash) => p.executar(`location.hash = ${JSON.stringify(hash)}; return null;`);

// Before each save: no dialog an earlier test left open, and no short message still on screen from an
// earlier save, which would be taken for this one's.
const limpar = () => p.executar(`for (const v of document.querySelectorAll(".veu")) v.remove();
  const t = document.querySelector("#toast"); t.hidden = true; t.textContent = ""; return null;`);

// Waits for the short message to say the disk is full, and answers it.
async function discoCheio() {
  let visto = "";
  await esperar(async () => {
    visto = (await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : ""')).ok || "";
    return visto.includes("O disco está cheio");
  }, 15000).catch(() => assert.fail(`aviso de disco cheio esperado; visto: ${visto}`));
  return visto;
}

// The document stays as it was while `fazer` runs a save that the full disk refuses.
async function recusadoSemGravar(colecao, id, fazer) {
  const antes = JSON.stringify(doc(colecao, id));
  await fazer();
  const aviso = await discoCheio();
  assert.ok(aviso.includes(CHEIO), aviso);
  assert.equal(JSON.stringify(doc(colecao, id)), antes, `${colecao}/${id} not written`);
  return aviso;
}

before(async () => {
  if (!process.env.ZELT_E2E_MONTAGENS) return;
  dados = mkdtempSync(join(tmpdir(), "zelt-cheio-"));
  pdf = join(dados, "recibo.pdf");
  writeFileSync(pdf, PDF);
  estudio = plantarEstudio(dados, undefined, "Lume Filmes");
  mkdirSync(estudio.pasta, { recursive: true });
  const m = spawnSync("mount", ["-t", "tmpfs", "-o", "size=32m,mode=700", "zelt-e2e-telas", estudio.pasta], { encoding: "utf8" });
  assert.equal(m.status, 0, m.stderr);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('[data-ws-nome]'))")).ok);
  // The project as another window writes it, then read by the page; then not one free byte.
  const r = await p.executar(`await window.__ZELT__.invoke("doc_gravar", { colecao: "casais", id: "p-cheio", dados: arguments[0] });
    await window.__previa.depois(); return null;`, PROJETO);
  assert.deepEqual(r, { ok: null });
  enchimento = encherDisco(estudio.pasta);
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) {
    spawnSync("umount", ["-l", estudio.pasta]);
    estudio.limpar();
  }
  if (dados) rmSync(dados, { recursive: true, force: true });
});

// Without root there is no file system of its own to fill: the test says so and skips.
function semMontagem(t) {
  if (process.env.ZELT_E2E_MONTAGENS) return false;
  t.skip("montar um tmpfs exige root (tests/e2e/rodar)");
  return true;
}

test("«Salvar cadastro»: o diálogo diz que o disco está cheio e guarda o que foi digitado; o cabeçalho mostra o local gravado", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projeto/p-cheio/geral");
  await p.clicar("#conteudo [data-acao=cadastro-abrir]");
  await p.digitar(".veu [data-ec=local]", "Igreja Nova");
  await recusadoSemGravar("casais", "p-cheio", () => p.clicar(".veu [data-acao=ec-salvar]"));
  assert.ok((await texto(".veu [data-aviso-dialogo]")).includes("O disco está cheio"));
  assert.equal(await valor(".veu [data-ec=local]"), "Igreja Nova");
  await escape();
  await esperar(async () => !(await p.executar("return !!document.querySelector('.veu')")).ok);
  const cab = await texto("#conteudo .projeto-cab");
  assert.ok(cab.includes("Capela Velha") && !cab.includes("Igreja Nova"), cab);
});

test("«Confirmar recebimento»: nada é mostrado como recebido", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projeto/p-cheio/financeiro");
  await p.clicar("#conteudo [data-acao=pg-dar-baixa]");
  await p.digitar(".veu [name=valor]", "100");
  await p.clicar(".veu [data-acao=pg-revisar]");
  await recusadoSemGravar("casais", "p-cheio", () => p.clicar(".veu [data-acao=pg-confirmar]"));
  assert.equal(await valor(".veu [name=valor]"), "100");
  await escape();
  const aba = await texto("#conteudo .financeiro-aba");
  assert.ok(aba.includes("0% recebido") && !aba.includes("Parcial"), aba);
});

test("um comprovante com o disco cheio: o cofre diz que o disco está cheio e nada fica guardado", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projeto/p-cheio/financeiro");
  await p.clicar("#conteudo [data-acao=pg-dar-baixa]");
  const arquivo = await p.elemento(".veu [name=arquivo]");
  await p.pedir("POST", p.s(`/element/${arquivo}/value`), { text: pdf });
  await p.clicar(".veu [data-acao=pg-revisar]");
  const aviso = await recusadoSemGravar("casais", "p-cheio", () => p.clicar(".veu [data-acao=pg-confirmar]"));
  assert.ok(aviso.startsWith("Não foi possível guardar o comprovante: O disco está cheio"), aviso);
  assert.deepEqual(readdirSync(join(estudio.pasta, "arquivos")).filter((n) => !n.endsWith(".part")), []);
  await escape();
});

test("«Registrar entrega»: a entrega continua pendente na tela", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projeto/p-cheio/entregas");
  await recusadoSemGravar("casais", "p-cheio", () => p.clicar("#conteudo [data-acao=entrega-feita]"));
  assert.ok((await texto("#conteudo")).includes("Registrar entrega"));
});

test("a meta de tempo de uma etapa: o campo guarda o que foi digitado", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projeto/p-cheio/producao");
  await p.clicar("#conteudo [data-acao=prod-abrir][data-nome=Montagem]");
  await p.digitar("#conteudo [data-form=ajuste] [name=metaHoras]", "12");
  await recusadoSemGravar("casais", "p-cheio", () => p.clicar("#conteudo [data-acao=prod-ajustar]"));
  assert.equal(await valor("#conteudo [data-form=ajuste] [name=metaHoras]"), "12");
});

test("uma nota: o formulário continua aberto com o texto", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/notas");
  await p.clicar("#acoes [data-acao=nota]");
  await p.digitar("[data-nota-texto]", "Ligar para a Ana");
  await p.clicar("[data-acao=nota-salvar]");
  assert.ok((await discoCheio()).includes(CHEIO));
  assert.equal(await valor("[data-nota-texto]"), "Ligar para a Ana");
  assert.equal(spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), "SELECT count(*) FROM documentos WHERE colecao = 'notas'"],
    { encoding: "utf8" }).stdout.trim(), "0");
  assert.ok(!(await texto("#conteudo .lista")).includes("Ligar para a Ana"), "no note listed");
});

test("uma atividade ligada: a chave volta a mostrar o que está gravado", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/configuracoes");
  await p.clicar("#conteudo [data-cfg=modelos]");
  const chave = "#conteudo [data-atividade-ligar=foto_comercial]";
  assert.equal((await p.executar(`return document.querySelector("${chave}").checked`)).ok, false);
  await recusadoSemGravar("sistema", "atividades", () => p.clicar(chave));
  await esperar(async () => (await p.executar(`return document.querySelector("${chave}").checked`)).ok === false);
});

test("«Criar projeto»: o diálogo continua aberto com o que foi preenchido", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  await ir("#/projetos");
  await p.clicar("#acoes [data-acao=novo]");
  await p.digitar(".veu [data-np=nomes]", "Cris e Dani");
  const antes = (await p.executar("return window.__previa.casais.length")).ok;
  await p.clicar(".veu [data-acao=np-criar]");
  const aviso = await discoCheio();
  assert.ok(aviso.includes(CHEIO), aviso);
  assert.equal(await valor(".veu [data-np=nomes]"), "Cris e Dani");
  assert.equal((await p.executar("return window.__previa.casais.length")).ok, antes);
  await escape();
});

test("com espaço de novo, a mesma nota e o mesmo recebimento são gravados", async (t) => {
  if (semMontagem(t)) return;
  await limpar();
  unlinkSync(enchimento);
  await ir("#/notas");
  await p.clicar("#acoes [data-acao=nota]");
  await p.digitar("[data-nota-texto]", "Ligar para a Ana");
  await p.clicar("[data-acao=nota-salvar]");
  await esperar(async () => (await texto("#conteudo")).includes("Ligar para a Ana") && !(await p.executar("return !!document.querySelector('[data-nota-texto]')")).ok);
  await ir("#/projeto/p-cheio/financeiro");
  await p.clicar("#conteudo [data-acao=pg-dar-baixa]");
  await p.digitar(".veu [name=valor]", "100");
  await p.clicar(".veu [data-acao=pg-revisar]");
  await p.clicar(".veu [data-acao=pg-confirmar]");
  await esperar(() => (doc("casais", "p-cheio").pg.parcelas[0].recebimentos || []).length === 1, 15000);
  const errosDePagina = p.stderr.split("\n").filter((l) => l.includes("[nova:erro]") && !l.includes("O disco está cheio"));
  assert.deepEqual(errosDePagina, []);
});
