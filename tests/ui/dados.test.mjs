// The data layer against a fake of the document commands: the load order, settings and studio name,
// whole-document saves with history, and the seeding of missing system documents only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { adiantarLeitura, criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import { carregar, db, garantirSemente, salvar, achar, separado } from "../../ui/previa/app/src/dados.js";
import * as P from "../../ui/compartilhado/src/projeto/projeto.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const PADRAO = { zuduvaz: "Padrão", prazo: 90, tipos: [{ tipo: "Filme", dias: null }] };

test("carregar reads in its strict order and builds the state", async () => {
  const ponte = criarPonteFalsa({
    casais: { "b-2": { nomes: "Bia", etapa: "filmar" }, "a-1": { nomes: "Ana", etapa: "backup", contato: { nomes: ["Ana"] } } },
    notas: { n1: { txt: "oi" } },
    sistema: {
      ajustes: { zuduvaz: "Estúdio Sol", prazo: 60 },
      modelos: { itens: [{ id: "m" }] },
      atividades: { outra: 1 },
      workspace: { nome: "Sol Filmes" },
    },
  });
  // The next command is sent only after the previous reply: a slow reply must not be overtaken.
  const ordem = [];
  const lento = (nome, args) => new Promise((r) => setTimeout(r, nome === "colecao_listar" && args.colecao === "casais" ? 20 : 0))
    .then(() => { ordem.push(nome + (args.colecao ? ":" + args.colecao : "")); return ponte.invoke(nome, args); });
  await carregar(criarApi(lento), PADRAO);
  assert.deepEqual(ordem, ["colecao_listar:casais", "colecao_listar:notas", "colecao_listar:sistema", "colecao_listar:midias", "copias_listar"]);
  assert.deepEqual(db.casais.map((p) => p.id), ["a-1", "b-2"]);
  assert.deepEqual(db.casais[1].pg, { forma: "", total: null, parcelas: [] }, "normalised in memory");
  assert.equal(ponte.doc("casais", "b-2").pg, undefined, "stored document unchanged");
  assert.deepEqual(db.notas, [{ txt: "oi", id: "n1" }]);
  assert.deepEqual(db.modelos, [{ id: "m" }]);
  assert.deepEqual(db.biblioteca, []);
  assert.deepEqual(db.atividadesHab, []);
  assert.deepEqual(db.AJ, { zuduvaz: "Estúdio Sol", prazo: 60, tipos: [{ tipo: "Filme", dias: null }], assinatura: "Sol Filmes" });
  assert.equal(db.nomeZuduvaz, "Sol Filmes");
  assert.equal(db.PRAZO, 60);
  assert.equal(P.PRAZO, 60);
  assert.equal(achar("a-1").nomes, "Ana");
  PADRAO.tipos[0].dias = 1;
  assert.equal(db.AJ.tipos[0].dias, null, "the defaults are copied, not shared");
  PADRAO.tipos[0].dias = null;
});

test("studio name and deadline fall back; a failed copy list is empty", async () => {
  // No stored name: the record's, never the defaults' sample; the settings in memory carry it.
  const ponte = criarPonteFalsa({ sistema: { ajustes: { prazo: 0 } } });
  ponte.registro = "Sol Filmes";
  ponte.falhar.set("copias_listar", "Esta janela não tem acesso a dados.");
  await carregar(criarApi(ponte.invoke), PADRAO);
  assert.deepEqual([db.nomeZuduvaz, db.AJ.zuduvaz], ["Sol Filmes", "Sol Filmes"]);
  assert.equal(db.PRAZO, 90);
  assert.deepEqual(db.copiasLista, []);
  await carregar(criarApi(criarPonteFalsa({ sistema: { ajustes: { zuduvaz: "" } } }).invoke), PADRAO);
  assert.equal(db.nomeZuduvaz, "Meu estúdio");
  assert.equal(db.AJ.zuduvaz, "", "a stand-in name is never put into the settings");
  await carregar(criarApi(criarPonteFalsa().invoke), null);
  assert.equal(db.AJ.zuduvaz, "Estúdio", "the fallback settings without the default object");
});

test("a failed read leaves the loaded state as it was", async () => {
  await carregar(criarApi(criarPonteFalsa({ casais: { p1: { nomes: "Ana" } } }).invoke), PADRAO);
  const ponte = criarPonteFalsa({ casais: { p2: { nomes: "Bia" } } });
  ponte.falhar.set("colecao_listar", "Banco travado por um erro anterior.");
  await assert.rejects(carregar(criarApi(ponte.invoke), PADRAO), (e) => e === "Banco travado por um erro anterior.");
  assert.deepEqual(db.casais.map((p) => p.id), ["p1"]);
});

test("the projects' early read serves the first carregar only, refusal included", async () => {
  const ponte = criarPonteFalsa({ casais: { p1: { nomes: "Ana" } } });
  const listagens = () => ponte.chamadas.filter((c) => c.nome === "colecao_listar").map((c) => c.args.colecao);
  adiantarLeitura("casais", ponte.invoke);
  await ponte.invoke("doc_gravar", { colecao: "casais", id: "p1", dados: { nomes: "Ana depois" } }); // after the early read
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  assert.deepEqual(listagens(), ["casais", "notas", "sistema", "midias"], "taken, not read twice");
  assert.equal(achar("p1").nomes, "Ana");
  await carregar(api, PADRAO);
  assert.deepEqual(listagens(), ["casais", "notas", "sistema", "midias", "casais", "notas", "sistema", "midias"]);
  assert.equal(achar("p1").nomes, "Ana depois");

  // A refused early read is the first carregar's refusal; the next one reads anew. A read of another
  // collection leaves it waiting for its own.
  const falha = criarPonteFalsa({ casais: { p2: { nomes: "Bia" } } });
  falha.falhar.set("colecao_listar", "Banco travado por um erro anterior.");
  adiantarLeitura("casais", falha.invoke);
  falha.falhar.delete("colecao_listar");
  await new Promise((r) => setTimeout(r, 0));
  const api2 = criarApi(falha.invoke);
  assert.deepEqual(await api2.listar("notas"), []);
  await assert.rejects(carregar(api2, PADRAO), (e) => e === "Banco travado por um erro anterior.");
  assert.equal(achar("p1").nomes, "Ana depois", "state unchanged");
  await carregar(api2, PADRAO);
  assert.equal(achar("p2").nomes, "Bia");
});

test("salvar writes the whole project without its id; refusals reach the caller", async () => {
  const ponte = criarPonteFalsa({ casais: { p1: { nomes: "Ana" } } });
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const p = achar("p1");
  p.historico = Array.from({ length: 250 }, (_, i) => ({ em: "t", txt: "h" + i }));
  await salvar(api, p, "Editado");
  const doc = ponte.doc("casais", "p1");
  assert.equal("id" in doc, false);
  assert.equal(doc.historico.length, 200);
  assert.equal(doc.historico[199].txt, "Editado");
  assert.match(doc.historico[199].em, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(doc.contato, { nomes: [] }, "containers are stored at the next save");
  ponte.falhar.set("doc_gravar", "Coleção inválida.");
  await assert.rejects(salvar(api, p), (e) => e === "Coleção inválida.");
});

test("garantirSemente writes only the missing system documents", async () => {
  const ponte = criarPonteFalsa({ sistema: { biblioteca: { itens: [{ id: "meu" }] } } });
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  await garantirSemente(api);
  const gravados = ponte.chamadas.filter((c) => c.nome === "doc_gravar").map((c) => c.args.id);
  assert.deepEqual(gravados, ["modelos", "atividades"]);
  assert.deepEqual(ponte.doc("sistema", "modelos").itens.map((m) => m.id), ["casamento", "comercial", "institucional", "personalizado"]);
  assert.deepEqual(ponte.doc("sistema", "atividades"), { habilitadas: ["foto_casamento", "video_casamento"] });
  assert.deepEqual(ponte.doc("sistema", "biblioteca"), { itens: [{ id: "meu" }] });
  assert.equal(ponte.chamadas.some((c) => c.nome === "doc_gravar" && c.args.colecao !== "sistema"), false);

  const vazia = criarPonteFalsa();
  const api2 = criarApi(vazia.invoke);
  await carregar(api2, PADRAO);
  await garantirSemente(api2);
  const bib = vazia.doc("sistema", "biblioteca").itens;
  assert.deepEqual(bib.map((m) => m.id), ["m01_foto_casamento", "m02_video_casamento", "m03_foto_comercial",
    "m04_audiovisual", "m05_foto_eventos", "m06_institucional", "m07_pos_producao"]);
  const m04 = bib[3];
  assert.equal(m04.etapas.find((e) => e.nome === "Montagem — primeiro corte").id, "montagem_primeiro_corte");
  assert.equal(Math.round(m04.etapas.reduce((s, e) => s + e.peso, 0) * 100) / 100, 0.98);
  const diag = bib[0].etapas.find((e) => e.id === "diagramacao");
  assert.deepEqual([diag.base, diag.requer, diag.chave], [false, ["album", "impressos"], undefined]);
  assert.deepEqual(bib[0].etapas[0].chave, "planejamento");
  assert.deepEqual(bib[1].entregas.find((e) => e.tipo === "Same Hour Edit"), { id: "same_hour_edit", tipo: "Same Hour Edit",
    dias: 0, base: false, requer: ["same_hour"] });
  for (const m of bib) assert.deepEqual([m.versao, m.fabrica, m.oculto], [1, true, false]);
  await carregar(api2, PADRAO);
  const antes = vazia.chamadas.length;
  await garantirSemente(api2);
  assert.equal(vazia.chamadas.length, antes, "nothing to seed the second time");

  // A list stored as another kind reads, but is damage: set aside and named, never seeded over.
  const outra = criarPonteFalsa({ sistema: { modelos: { itens: "x" }, atividades: { habilitadas: { a: 1 } }, biblioteca: {} } });
  const api3 = criarApi(outra.invoke);
  await carregar(api3, PADRAO);
  assert.deepEqual(db.separados, [
    { colecao: "sistema", id: "modelos", erro: 'Documento inválido em sistema/modelos: o campo "itens" guardado não é uma lista.' },
    { colecao: "sistema", id: "atividades", erro: 'Documento inválido em sistema/atividades: o campo "habilitadas" guardado não é uma lista.' }]);
  await garantirSemente(api3);
  assert.deepEqual(outra.chamadas.filter((c) => c.nome === "doc_gravar").map((c) => c.args.id), ["biblioteca"], "an absent list is an empty one");
  assert.deepEqual([outra.doc("sistema", "modelos"), outra.doc("sistema", "atividades")], [{ itens: "x" }, { habilitadas: { a: 1 } }]);
  // So is a list holding entries of another kind: an editor's save would keep only those it can show.
  const misturada = criarPonteFalsa({ sistema: { biblioteca: { itens: [{ id: "m" }, "texto", 3] }, modelos: { itens: [{ id: "e" }] },
    atividades: { habilitadas: ["foto", { id: "video" }] } } });
  await carregar(criarApi(misturada.invoke), PADRAO);
  assert.deepEqual(db.separados.map((s) => s.id), ["biblioteca", "atividades"]);
  assert.equal(db.separados[0].erro, 'Documento inválido em sistema/biblioteca: o campo "itens" guardado tem itens de outro tipo.');
  assert.equal(separado("sistema", "biblioteca"), true, "the editors refuse to write over it");
});
