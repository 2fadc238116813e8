// The studio's views in the real window with a studio of a few projects: every view of the menu opens
// and shows its data, a project page opens with every tab and its registration is edited, the copies
// screen makes a copy and restores it, and a settings change survives a reload — each checked against
// dados.sqlite where something is written.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDF, Programa, esperar, plantarEstudio } from "./driver.mjs";

const dois = (n) => String(n).padStart(2, "0");
const dia = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${dois(d.getMonth() + 1)}-${dois(d.getDate())}`;
};

const PROJETOS = {
  "p-ana": { nomes: "Ana & Leo", data: dia(0), etapa: "filmar", local: "Olinda", pacote: "Coral",
    contato: { fone: "81 99999-0000", email: "ana@exemplo.com", nomes: ["Ana Lima", "Leo Reis"] },
    entregas: [{ tipo: "Filme", detalhe: "", dias: 60, feito: false }, { tipo: "Teaser", detalhe: "", dias: 10, feito: false }],
    pg: { forma: "PIX", total: 3000, parcelas: [{ desc: "Entrada", venc: dia(-3), valor: 1000, pago: false }, { desc: "Final", venc: dia(30), valor: 2000, pago: false }] },
    contrato: { url: null, id: null, nome: "ana-leo.pdf", leitura: 6, aviso: "" },
    historico: [{ em: "2026-01-01T12:00:00.000Z", txt: "Cadastrado pelo contrato (ana-leo.pdf) · importação em lote" }] },
  "p-bia": { nomes: "Bia & Caio", data: dia(-40), etapa: "edicao", local: "Recife",
    entregas: [{ tipo: "Filme", dias: 30, feito: false }],
    meta: { inicio: dia(-20), data: dia(10), original: dia(10), adiamentos: [], horas: { Montagem: 5400 }, timer: null, sessoes: [], metasHoras: {}, obs: {},
      modelo: "casamento", etapas: [{ nome: "Decupagem", alvo: dia(-10), feito: true, feitoEm: dia(-11) }, { nome: "Montagem", alvo: dia(5), feito: false }] },
    historico: [] },
  "p-duda": { nomes: "Duda & Enzo", data: dia(-200), etapa: "entregue", entregue: dia(-90), local: "Caruaru", historico: [] },
  "p-eva": { nomes: "Eva & Fábio", data: dia(-10), etapa: "backup", local: "Paulista", historico: [] },
};

let dados, estudio, p;

function sql(consulta) {
  const r = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), consulta]);
  assert.equal(r.status, 0, r.stderr.toString());
  return r.stdout.toString().trim();
}
const doc = (colecao, id) => JSON.parse(sql(`SELECT dados FROM documentos WHERE colecao = '${colecao}' AND id = '${id}'`) || "null");

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-vistas-"));
  estudio = plantarEstudio(dados);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('#menu [data-ir=projetos]'))")).ok);
  // The studio goes in through the document commands, then the page re-reads it.
  const r = await p.executar(`const z = window.__ZELT__;
    const bytes = new TextEncoder().encode(arguments[1]);
    const anexo = await z.invoke("arquivo_gravar", bytes, { headers: { "x-nome": "ana-leo.pdf", "x-tipo": "application%2Fpdf" } });
    for (const [id, dados] of Object.entries(arguments[0])) {
      if (id === "p-ana") Object.assign(dados.contrato, { id: anexo.id, url: anexo.url });
      await z.invoke("doc_gravar", { colecao: "casais", id, dados });
    }
    await z.invoke("doc_gravar", { colecao: "notas", id: "n1", dados: { texto: "Ligar para o buffet", em: "2026-01-02T12:00:00.000Z" } });
    await window.__previa.depois();
    return window.__previa.casais.length;`, PROJETOS, PDF);
  assert.deepEqual(r, { ok: 4 });
});

after(async () => {
  await p.encerrar();
  estudio.limpar();
  rmSync(dados, { recursive: true, force: true });
});

// Clicks a menu item and waits for its view's route.
async function abrirPeloMenu(vista) {
  await p.clicar(vista === "configuracoes" ? "[data-vista-item=configuracoes]" : `#menu [data-ir=${vista}]`);
  await esperar(async () => (await p.executar("return location.hash")).ok === "#/" + vista);
}
const textoConteudo = async () => (await p.texto("#conteudo")).replace(/\s+/g, " ");

test("cada vista do menu abre e mostra os dados do estúdio", async () => {
  const vistas = [
    ["projetos", ["3 ativos", "Ana & Leo", "Bia & Caio", "Eva & Fábio"], ["Duda & Enzo"]],
    ["agenda", ["Ana & Leo", "Eventos", "Parcelas a receber"], []],
    ["contratos", ["Todos 4", "ana-leo.pdf", "Lido · 6 de 6", "Vencida"], []],
    ["financeiro", ["Entrada", "Ana & Leo"], []],
    ["entregas", ["3 pendentes · prazo padrão de 90 dias após o casamento", "Teaser", "Bia & Caio"], []],
    ["armazenamento", ["Pode liberar espaço", "Duda & Enzo", "entregue"], []],
    ["notas", ["Ligar para o buffet"], []],
    ["questionarios", ["Ana & Leo"], ["Bia & Caio"]],
    ["configuracoes", ["Estúdio e prazos", "Cópias de segurança", "Conta e segurança"], []],
    ["inicio", ["Você tem 1 projeto aguardando backup", "Fazer backup e seleção · Eva & Fábio",
      "Preparar casamento · Ana & Leo", "1 parcela vencida", "Próximos eventos"], []],
  ];
  for (const [css, tem, naoTem] of vistas) {
    await abrirPeloMenu(css);
    const t = await textoConteudo();
    for (const x of tem) assert.ok(t.includes(x), `${css}: "${x}" em "${t.slice(0, 400)}"`);
    for (const x of naoTem) assert.ok(!t.includes(x), `${css}: sem "${x}"`);
    assert.ok(!t.includes("Em construção"), css);
  }
  await p.clicar("#menu [data-ir=projetos]");
  await p.clicar("#conteudo a[data-ir=clientes]");
  await esperar(async () => (await p.texto("#conteudo h1")) === "Clientes");
  assert.ok((await textoConteudo()).includes("Ana Lima e Leo Reis"));

  // The project search redraws the list as one types, without accents.
  await p.clicar("#menu [data-ir=projetos]");
  await p.digitar("#conteudo [data-busca-lista=projetos]", "fabio");
  await esperar(async () => (await p.executar("return Array.from(document.querySelectorAll('#conteudo .tabela-projetos .linha-titulo')).map((e) => e.textContent).join('|')")).ok === "Eva & Fábio");

  // "Registrar entrega" lists the pending deliveries; marking one closes the dialog.
  await p.clicar("#menu [data-ir=entregas]");
  await p.clicar("#acoes [data-acao=entregar]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Registrar entrega");
  await p.clicar(".veu [data-acao=entrega-feita][data-id=p-bia]");
  await p.toastVisto("Entrega registrada");
  assert.equal(await p.executar("return document.querySelector('.veu') === null").then((r) => r.ok), true);
  assert.equal(doc("casais", "p-bia").entregas[0].feito, true);
  assert.equal(doc("casais", "p-bia").etapa, "edicao");

  // A note written from the notes view is in the database.
  await p.clicar("#menu [data-ir=notas]");
  await p.clicar("#acoes [data-acao=nota]");
  await p.digitar("[data-nota-texto]", "Confirmar drone");
  await p.clicar("[data-acao=nota-salvar]");
  await esperar(async () => (await textoConteudo()).includes("Confirmar drone"));
  const notas = JSON.parse(`[${sql("SELECT dados FROM documentos WHERE colecao = 'notas' ORDER BY id").split("\n").join(",")}]`);
  assert.deepEqual(notas.map((n) => n.texto), ["Ligar para o buffet", "Confirmar drone"]);
  const erros = p.stderr.split("\n").filter((l) => l.includes("[nova:erro]"));
  assert.deepEqual(erros, []);
});

test("a página do projeto abre com todas as abas; o cadastro editado vai para o banco", async () => {
  await p.executar("window.__previa.ir('projeto', 'p-ana', 'geral')");
  const abas = [
    ["geral", ["Próxima tarefa", "Cobrar entrada vencido · Ana & Leo", "Ana Lima", "81 99999-0000", "Coral"]],
    ["producao", ["Fluxo de produção", "Captação"]],
    ["contrato", ["Informações extraídas", "ana-leo.pdf", "Abrir contrato"]],
    ["financeiro", ["Entrada", "Final"]],
    ["arquivos", ["ANA E LEO/", "estrutura original"]],
    ["entregas", ["Filme", "60 dias após o casamento", "Registrar entrega"]],
    ["colaborar", ["O que o editor receberia", "telefone", "valor do contrato"]],
    ["historico", ["Cadastrado pelo contrato (ana-leo.pdf) · importação em lote"]],
  ];
  for (const [aba, tem] of abas) {
    await p.clicar(`#conteudo [data-aba-proj=${aba}]`);
    await esperar(async () => (await p.executar("return location.hash")).ok === `#/projeto/p-ana/${aba}`);
    const t = await textoConteudo();
    for (const x of tem) assert.ok(t.includes(x), `${aba}: "${x}" em "${t.slice(0, 600)}"`);
  }
  // The contract opens in the PDF viewer.
  await p.clicar("#conteudo [data-aba-proj=contrato]");
  await p.clicar("#conteudo [data-acao=contrato-abrir]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Contrato · Ana & Leo");
  await esperar(async () => (await p.texto(".veu [data-visor-pagina]")) === "1 de 1");
  await p.clicar(".veu [data-acao=fechar]");

  // A delivery marked done from the tab.
  await p.clicar("#conteudo [data-aba-proj=entregas]");
  await p.clicar("#conteudo [data-acao=entrega-feita][data-k='1']");
  await p.toastVisto("Entrega registrada");
  assert.equal(doc("casais", "p-ana").entregas[1].feito, true);

  // The registration: a renamed delivery and a changed instalment keep what they had.
  await p.clicar("#conteudo [data-acao=cadastro-abrir]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Editar cadastro");
  await p.digitar(".veu [data-ec=local]", "Olinda, PE");
  await p.digitar(".veu [data-ec-ent='1'][data-campo=tipo]", "Teaser curto");
  await p.digitar(".veu [data-ec-parc='1'][data-campo=valor]", "2500");
  await p.clicar(".veu [data-acao=ec-salvar]");
  await p.toastVisto("Cadastro salvo");
  const ana = doc("casais", "p-ana");
  assert.equal(ana.local, "Olinda, PE");
  assert.deepEqual(ana.entregas.map((e) => [e.tipo, e.feito]), [["Filme", false], ["Teaser curto", true]]);
  assert.equal(ana.pg.parcelas[1].valor, 2500);
  assert.equal(ana.pg.total, 3000);
  assert.equal(ana.historico.at(-1).txt, "Cadastro editado");
  await esperar(async () => (await p.texto("#conteudo .projeto-cab .sub")).includes("Olinda, PE"));
});

test("a tela de cópias faz uma cópia e a restaura", async () => {
  await p.executar("window.__previa.ir('configuracoes')");
  await p.clicar("#conteudo [data-cfg=copias]");
  await p.clicar("#conteudo [data-acao=copia-fazer]");
  const n = Number(sql("SELECT count(*) FROM documentos"));
  await p.toastVisto(`Cópia feita e conferida (${n} documentos)`);
  await esperar(async () => (await textoConteudo()).includes("Feita agora"));
  const copias = readdirSync(join(estudio.pasta, "copias")).filter((f) => /^dados-.*-manual\.sqlite$/.test(f));
  assert.equal(copias.length, 1);

  // A note written after the copy goes away with the restore.
  await p.executar(`await window.__ZELT__.invoke("doc_gravar", { colecao: "notas", id: "n9", dados: { texto: "depois da cópia", em: "2026-01-03T12:00:00.000Z" } });
    await window.__previa.depois();`);
  await p.clicar(`#conteudo [data-acao=copia-restaurar][data-arquivo='${copias[0]}']`);
  assert.equal(await p.texto(".veu .modal-titulo"), "Restaurar cópia");
  await p.clicar(".veu [data-acao=copia-restaurar-confirmar]");
  await esperar(async () => /^Restaurado\. Estado anterior guardado \(\d\d\/\d\d\/\d{4} \d\d:\d\d\)\.$/
    .test((await p.executar('return document.querySelector("#toast").textContent')).ok));
  assert.equal(sql("SELECT count(*) FROM documentos WHERE colecao = 'notas' AND id = 'n9'"), "0");
  assert.equal(Number(sql("SELECT count(*) FROM documentos")), n);
  await esperar(async () => (await textoConteudo()).includes("Antes de restaurar"));
  assert.equal(await p.executar("return document.querySelector('.veu') === null").then((r) => r.ok), true);
});

test("uma mudança nos ajustes sobrevive a recarregar a página", async () => {
  await p.executar("window.__previa.ir('configuracoes')");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.digitar("#conteudo [data-aj=prazo]", "120");
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Estúdio Maré");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await p.toastVisto("Ajustes salvos");
  const aj = doc("sistema", "ajustes");
  assert.equal(aj.prazo, 120);
  assert.equal(aj.zuduvaz, "Estúdio Maré");
  assert.equal(aj.tipos.length, 13, "the whole document, defaults included");

  await p.pedir("POST", p.s("/refresh"), {});
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return document.querySelector('#conteudo [data-aj=prazo]')?.value || null")).ok === "120");
  await p.executar("window.__previa.ir('entregas')");
  assert.ok((await textoConteudo()).includes("prazo padrão de 120 dias após o casamento"));
});
