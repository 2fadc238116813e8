// Editors save over the version they showed when they opened, in the real window: after the initial
// configuration changed the deadline, and after a safety copy was restored, "Salvar ajustes" keeps
// the newer values and writes only what was typed in the form; a template editor left open across a
// restore does not write over the restored template; a name and a deadline typed in the settings
// while the guide set another deadline are both refused (neither document written), the text naming
// the field, the typed name kept on screen for the next save. A payment dialog left open while another
// window removes an earlier instalment books on the instalment it named, or says it was removed; a
// template removed elsewhere is named as removed, its typed copy saved as new, and the page goes on
// reading the studio on focus; a restore under a typed settings form shows the restored name.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { abrirComEstudio, esperar, lerDocumento } from "./driver.mjs";

let aberto, p;
const ajustes = () => lerDocumento(aberto.estudio.pasta, "sistema", "ajustes") || {};
const perfil = () => lerDocumento(aberto.estudio.pasta, "sistema", "workspace") || {};
const biblioteca = () => (lerDocumento(aberto.estudio.pasta, "sistema", "biblioteca") || {}).itens || [];
// Waits for the short message to hold every one of `trechos`, and answers it.
async function aviso(...trechos) {
  let visto = "";
  await esperar(async () => {
    visto = (await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : ""')).ok || "";
    return trechos.every((t) => visto.includes(t));
  }, 15000).catch(() => assert.fail(`aviso esperado com ${JSON.stringify(trechos)}; visto: ${visto}`));
  return visto;
}

// Restores the safety copy `arquivo` from the settings' copies and waits for the page to read it.
async function restaurar(arquivo) {
  await p.clicar("#conteudo [data-cfg=copias]");
  const botoes = "#conteudo [data-acao=copia-restaurar]";
  await p.clicarNoMeio(`${botoes}[data-arquivo="${arquivo}"]`);
  await p.clicar(".veu [data-acao=copia-restaurar-confirmar]");
  await aviso("Restaurado");
}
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

// The initial configuration opened from the settings, its deadline set, finished; waits for it to close,
// for the stored settings to hold that deadline and for the page to go to the start, as that choice does
// once the studio was read again.
async function guiaComPrazo(prazo) {
  await p.clicar("#conteudo [data-acao=onb-abrir]");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.digitar("[data-onb] [data-onb-campo=prazo]", String(prazo));
  await p.clicar("[data-onb] [data-acao=onb-continuar]");
  await p.clicar("[data-onb] [data-acao=onb-escolha][data-escolha=inicio]");
  await esperar(async () => (await p.executar("return !document.querySelector('[data-onb]') && location.hash === '#/inicio'")).ok &&
    ajustes().prazo === prazo, 15000);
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

test("um editor de modelo aberto durante uma restauração não grava por cima do modelo restaurado", async () => {
  await p.executar("location.hash = '#/configuracoes'; return null;");
  await p.clicar("#conteudo [data-cfg=modelos]");
  const id = biblioteca()[0].id;
  const abrir = async () => {
    await p.clicar(`#conteudo [data-acao=bib-abrir][data-id="${id}"]`);
    await p.elemento("#conteudo [data-ed=nome]");
  };
  const salvarModelo = async (nome, etapas) => {
    await p.clicar("#conteudo [data-acao=ed-salvar]");
    await esperar(() => biblioteca()[0].nome === nome && biblioteca()[0].etapas.length === etapas, 15000);
    await esperar(async () => (await p.executar("return !document.querySelector('#conteudo [data-ed=nome]')")).ok, 15000);
  };
  const etapas = biblioteca()[0].etapas.length;
  await abrir();
  await p.digitar("#conteudo [data-ed=nome]", "Modelo V1");
  await salvarModelo("Modelo V1", etapas);
  const copia = (await p.executar(`return await window.__ZELT__.invoke("copias_fazer", {})`)).ok.arquivo;
  assert.ok(copia);
  await abrir();
  await p.digitar("#conteudo [data-ed=nome]", "Modelo V2");
  await p.clicar("#conteudo [data-acao=ed-etapa]");
  await salvarModelo("Modelo V2", etapas + 1);
  const versaoV2 = biblioteca()[0].versao;

  // Opened again and typed in, then the first copy restored under it.
  await abrir();
  await p.digitar("#conteudo [data-ed=nome]", "Modelo V3");
  await restaurar(copia);
  await esperar(() => biblioteca()[0].nome === "Modelo V1", 15000);
  const restaurado = JSON.stringify(biblioteca());
  await p.clicar("#conteudo [data-cfg=modelos]");
  assert.equal(await p.executar("return document.querySelector('#conteudo [data-ed=nome]').value").then((r) => r.ok), "Modelo V3",
    "the editor stays open with what was typed");
  await p.clicar("#conteudo [data-acao=ed-salvar]");
  await aviso("nada foi gravado", "Nome do modelo (Modelo V1)");
  assert.equal(JSON.stringify(biblioteca()), restaurado, "the restored template is not written over");
  assert.equal(biblioteca()[0].etapas.length, etapas);
  // The name clashed and shows the stored one; saving again writes over the restored template with
  // its version plus one, the restored stages kept.
  await esperar(async () => (await p.executar("const e = document.querySelector('#conteudo [data-ed=nome]'); return e && e.value")).ok === "Modelo V1", 15000);
  await p.digitar("#conteudo [data-ed=nome]", "Modelo V4");
  await salvarModelo("Modelo V4", etapas);
  assert.equal(biblioteca()[0].versao, versaoV2, "the restored version plus one");
});

test("«Salvar ajustes» depois que o guia mudou o prazo: nem o nome nem os ajustes gravados, e o texto diz qual campo", async () => {
  await irAosAjustes();
  const nomeAntes = perfil().nome;
  const prazoAntes = Number(await campo("prazo"));
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Mar Filmes");
  await p.digitar("#conteudo [data-aj=prazo]", String(prazoAntes + 5));
  await guiaComPrazo(prazoAntes + 10);
  await irAosAjustes();
  const perfilAntes = JSON.stringify(perfil());
  const ajustesAntes = JSON.stringify(ajustes());
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await aviso("Nem o nome do estúdio nem os ajustes foram gravados.", "Prazo de entrega");
  assert.equal(JSON.stringify(perfil()), perfilAntes, "the profile not renamed");
  assert.equal(JSON.stringify(ajustes()), ajustesAntes, "the settings not written");
  assert.equal(perfil().nome, nomeAntes);
  // The deadline shows the guide's, the typed name stays, and the side bar keeps the stored name.
  await esperar(async () => (await campo("prazo")) === String(prazoAntes + 10), 15000);
  assert.equal(await campo("zuduvaz"), "Mar Filmes");
  assert.equal((await p.executar("return document.querySelector('[data-ws-nome]').textContent")).ok.trim(), nomeAntes);
  await salvarAjustes({ zuduvaz: "Mar Filmes", prazo: prazoAntes + 10 }, prazoAntes + 10);
  assert.equal(perfil().nome, "Mar Filmes");
  await esperar(async () => (await p.executar("return document.querySelector('[data-ws-nome]').textContent")).ok.trim() === "Mar Filmes", 15000);
});

// Closes whatever dialog an earlier test left open.
async function semDialogos() {
  await p.executar("for (const v of document.querySelectorAll('.veu')) v.remove(); return null;");
}

// Writes `dados` at colecao/id as another window does (the whole document, over whatever is stored),
// without the page reading it.
const outraJanela = (colecao, id, dados) =>
  p.executar("return await window.__ZELT__.invoke('doc_gravar', { colecao: arguments[0], id: arguments[1], dados: arguments[2] })", colecao, id, dados);
const projeto = (id) => lerDocumento(aberto.estudio.pasta, "casais", id);
const confirmacao = () => p.executar("const e = document.querySelector('.veu [data-confirmacao]'); return e && !e.hidden ? e.innerText : ''").then((r) => r.ok);
// Waits for the finance tab behind the dialog to show `n` instalments: the page read the studio again.
const parcelasNaAba = (n) => esperar(async () => (await p.executar("return document.querySelectorAll('#conteudo .parcelas .tabela-linha').length")).ok === n, 15000);

test("«Dar baixa» em Segunda enquanto outra janela remove a Entrada: o recebimento vai para Segunda, nunca para Terceira", async () => {
  await semDialogos();
  const parcelas = [["Entrada", "2030-01-10", 1000], ["Segunda", "2030-02-10", 2000], ["Terceira", "2030-03-10", 3000]]
    .map(([desc, venc, valor]) => ({ desc, venc, valor }));
  const inicial = { nomes: "Ana e Bia", data: "2030-05-01", local: "Capela", etapa: "filmar", entregas: [], contrato: {},
    pg: { forma: "", total: 6000, parcelas }, historico: [] };
  await outraJanela("casais", "p-parcelas", inicial);
  await p.executar("await window.__previa.depois(); location.hash = '#/projeto/p-parcelas/financeiro'; return null;");
  await p.clicar("#conteudo [data-acao=pg-dar-baixa][data-k='1']");
  assert.ok((await p.texto(".veu .modal-corpo .muted")).includes("Segunda"));
  await p.digitar(".veu [name=valor]", "2000");
  await outraJanela("casais", "p-parcelas", { ...inicial, pg: { ...inicial.pg, parcelas: parcelas.slice(1) } });

  // The list changed on both sides: refused, the dialog stays.
  await p.clicar(".veu [data-acao=pg-revisar]");
  await p.clicar(".veu [data-acao=pg-confirmar]");
  await aviso("nada foi gravado", "Parcelas");
  assert.equal(await p.texto(".veu .modal-titulo"), "Dar baixa");
  // Again, once the page read the other window's list: the review and the payment are Segunda's.
  await parcelasNaAba(2);
  await p.clicar(".veu [data-acao=pg-revisar]");
  await esperar(async () => (await confirmacao()).includes("quita a parcela"), 15000);
  await p.clicar(".veu [data-acao=pg-confirmar]");
  await aviso("Financeiro atualizado");
  const d = projeto("p-parcelas");
  assert.deepEqual(d.pg.parcelas.map((x) => [x.desc, (x.recebimentos || []).map((r) => r.valor)]), [["Segunda", [2000]], ["Terceira", []]]);

  // The named instalment removed by the other window: said so, nothing written.
  await esperar(async () => (await p.executar("return !document.querySelector('.veu')")).ok, 15000);
  await p.clicar("#conteudo [data-acao=pg-dar-baixa][data-k='1']");
  assert.ok((await p.texto(".veu .modal-corpo .muted")).includes("Terceira"));
  await outraJanela("casais", "p-parcelas", { ...d, pg: { ...d.pg, parcelas: d.pg.parcelas.slice(0, 1) } });
  await p.clicar(".veu [data-acao=pg-revisar]");
  await p.clicar(".veu [data-acao=pg-confirmar]");
  await aviso("nada foi gravado", "Parcelas");
  await parcelasNaAba(1);
  await p.clicar(".veu [data-acao=pg-revisar]");
  await aviso("A parcela «Terceira» foi removida em outro lugar enquanto este diálogo estava aberto: nada foi gravado.");
  assert.ok((await p.texto(".veu [data-aviso-dialogo]")).includes("«Terceira» foi removida"));
  assert.equal(await confirmacao(), "");
  assert.deepEqual(projeto("p-parcelas").pg.parcelas.map((x) => x.desc), ["Segunda"]);
  await p.clicar(".veu [data-acao=fechar]");
});

test("um modelo removido em outro lugar e salvo no editor aberto: dito removido, o que foi digitado salvo como novo, e a página continua relendo o estúdio", async () => {
  await semDialogos();
  await p.executar("location.hash = '#/configuracoes'; return null;");
  await p.clicar("#conteudo [data-cfg=modelos]");
  const alvo = biblioteca()[1];
  await p.clicar(`#conteudo [data-acao=bib-abrir][data-id="${alvo.id}"]`);
  await p.digitar("#conteudo [data-ed=nome]", "Meu casamento");
  await outraJanela("sistema", "biblioteca", { itens: biblioteca().filter((m) => m.id !== alvo.id) });
  const antes = JSON.stringify(biblioteca());
  await p.clicar("#conteudo [data-acao=ed-salvar]");
  await aviso("Este modelo foi removido em outro lugar enquanto estava aberto aqui: nada foi gravado.", "salvar como um modelo novo ou descartar");
  assert.equal(JSON.stringify(biblioteca()), antes, "not brought back");
  await esperar(async () => (await p.executar("const e = document.querySelector('#conteudo [data-ed=nome]'); return e && e.value")).ok === "Meu casamento", 15000);
  assert.ok((await p.texto("#conteudo .editor-modelo")).includes("Este modelo foi removido em outro lugar"));

  // Away from the editor, the focus reads the studio again: a project written elsewhere appears.
  await outraJanela("casais", "p-foco", { nomes: "Projeto do foco", data: "2030-06-01", etapa: "filmar", historico: [] });
  await p.executar("location.hash = '#/projetos'; return null;");
  await esperar(async () => (await p.executar("return location.hash")).ok === "#/projetos");
  await p.executar("document.activeElement && document.activeElement.blur(); window.dispatchEvent(new Event('focus')); return null;");
  await p.esperarTexto("#conteudo", "Projeto do foco");

  // Back in the settings, the editor still holds what was typed: saved as a new template.
  await p.executar("location.hash = '#/configuracoes'; return null;");
  await p.clicar("#conteudo [data-cfg=modelos]");
  await p.clicar("#conteudo [data-acao=ed-salvar-novo]");
  await esperar(() => biblioteca().some((m) => m.nome === "Meu casamento"), 15000);
  const novo = biblioteca().find((m) => m.nome === "Meu casamento");
  assert.deepEqual([novo.versao, novo.fabrica, novo.atividade], [1, false, alvo.atividade]);
  assert.notEqual(novo.id, alvo.id);
  await esperar(async () => (await p.executar("return !document.querySelector('#conteudo [data-ed=nome]')")).ok, 15000);
});

test("restaurar uma cópia com algo digitado nos ajustes: o nome restaurado aparece no formulário, o que foi digitado fica", async () => {
  await semDialogos();
  await irAosAjustes();
  const nomeDaCopia = perfil().nome;
  const prazo = Number(await campo("prazo"));
  const copia = (await p.executar(`return await window.__ZELT__.invoke("copias_fazer", {})`)).ok.arquivo;
  assert.ok(copia);
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Sol Nascente");
  await salvarAjustes({ zuduvaz: "Sol Nascente" }, prazo);
  await p.digitar("#conteudo [data-aj=liberarMeses]", "9");
  await restaurar(copia);
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await esperar(async () => (await campo("zuduvaz")) === nomeDaCopia, 15000);
  assert.equal(await campo("liberarMeses"), "9", "what was typed stays");
  await salvarAjustes({ liberarMeses: 9, zuduvaz: nomeDaCopia }, prazo);
  assert.equal(perfil().nome, nomeDaCopia);
});
