// Every editor left open while the page reads the studio again: once across a restore (the document
// goes back to a copy's earlier state and version) and once across another writer's change. Each row
// opens its editor as the screen does (its base taken then), types, lets the document change
// underneath, re-reads the page as the focus or a switch would, and saves as the screen does. What
// the editor did not type keeps the restored or the other writer's values; what it typed goes on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import * as AJ from "../../ui/compartilhado/src/config/ajustes.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import * as C from "../../ui/compartilhado/src/projeto/cadastro.js";
import * as E from "../../ui/compartilhado/src/projeto/editores.js";
import * as F from "../../ui/compartilhado/src/projeto/financas.js";
import * as G from "../../ui/compartilhado/src/projeto/meta.js";
import { bibliotecaFabrica, modelosFabrica } from "../../ui/compartilhado/src/projeto/sementes.js";
import * as L from "../../ui/previa/app/src/estudio/listas.js";
import * as O from "../../ui/previa/app/src/onboarding/onboarding.js";
import { ErroDeVersao, achar, carregar, db, gravarEstudio, leitura, leituraDoEstudio, salvar } from "../../ui/previa/app/src/dados.js";
import { abrirBase, estudioAposRecusa, salvarSobreBase } from "../../ui/previa/app/src/edicao.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const PADRAO = ajustesPadrao();
const AGORA = Date.parse("2026-05-05T12:00:00.000Z");
const BIB = bibliotecaFabrica();
const MOD = modelosFabrica();
const PERFIL = { nome: "Sol Filmes", atividade: "video_casamento", onboarding: { concluido: true, em: "2026-01-01T00:00:00Z", pulado: false } };
const AJUSTES = { zuduvaz: "Sol Filmes", prazo: 90, especialMeses: 3, liberarMeses: 2 };
const PROJETO = {
  nomes: "Ana e Bia", data: "2026-10-10", local: "Capela", pg: { forma: "pix", total: 1000, parcelas: [{ desc: "Entrada", venc: "2026-02-01", valor: 1000 }] },
  meta: { inicio: "2026-03-01", data: "2026-04-01", etapas: [{ nome: "Decupagem", alvo: "2026-03-05" }, { nome: "Montagem", alvo: "2026-03-20" }] },
  historico: [{ em: "t0", txt: "Criado" }],
};
const ESTUDIO = {
  sistema: { workspace: PERFIL, ajustes: AJUSTES, biblioteca: { itens: BIB }, modelos: { itens: MOD }, atividades: { habilitadas: ["foto_casamento", "video_casamento"] } },
  casais: { p1: PROJETO },
  notas: { n1: { texto: "primeira", em: "2026-01-01T00:00:00.000Z" } },
};

// A project operation's documents written as the frame's `executar` writes them.
async function executar(api, res) {
  assert.ok(res && !res.recusa, res && res.recusa);
  for (const doc of res.salvar) await salvar(api, doc, undefined, (res.lidos && res.lidos[doc.id]) || leitura("casais", doc.id));
}
const bib = (doc) => doc.itens;
const projeto = (f) => (p) => { f(p); return p; };

// Each row: `doc` the document its editor writes; `abrir(api)` opens it and types, answering the save;
// `outro(d)` the change another writer or a restored copy holds on a field the editor left alone;
// `espera(d)` what the stored document then holds.
const EDITORES = [
  {
    nome: "template editor",
    doc: ["sistema", "biblioteca"],
    abrir: () => {
      const base = abrirBase("sistema", "biblioteca");
      const c = E.abrirEdicao(db.biblioteca[0]);
      c.nome = "Modelo V3";
      return (api) => {
        const r = E.gravacaoDoModelo(base.dados.itens, c, AGORA);
        return salvarSobreBase(api, base, { ...base.dados, itens: r.itens }, { derivar: (d) => ({ ...d, itens: r.derivar(d.itens) }) });
      };
    },
    outro: (d) => { d.itens[0].etapas.pop(); d.itens[0].versao = 7; },
    espera: (d) => {
      assert.equal(bib(d)[0].nome, "Modelo V3");
      assert.equal(bib(d)[0].etapas.length, BIB[0].etapas.length - 1, "the stages as the other side left them");
      assert.equal(bib(d)[0].versao, 8, "the stored version plus one");
    },
  },
  {
    nome: "editing templates",
    doc: ["sistema", "modelos"],
    abrir: () => {
      const base = abrirBase("sistema", "modelos");
      const copia = E.copiaModelosEdicao(db.modelos);
      copia[0].etapas[0].nome = "Corte";
      return (api) => salvarSobreBase(api, base, { ...base.dados, itens: E.salvarModeloEdicao(base.dados.itens, copia, 0).itens });
    },
    outro: (d) => { d.itens[1].nome = "Renomeado lá"; },
    espera: (d) => {
      assert.equal(d.itens[0].etapas[0].nome, "Corte");
      assert.equal(d.itens[1].nome, "Renomeado lá");
    },
  },
  {
    nome: "activity switches (each click over what the screen shows)",
    doc: ["sistema", "atividades"],
    abrir: () => (api) => {
      const base = abrirBase("sistema", "atividades");
      const r = E.alternarAtividade(db.atividadesHab, "foto_casamento", false);
      return salvarSobreBase(api, base, { ...base.dados, habilitadas: r.habilitadas });
    },
    outro: (d) => { d.meta = 5; },
    espera: (d) => assert.deepEqual([d.habilitadas, d.meta], [["video_casamento"], 5]),
  },
  {
    nome: "a new note",
    doc: ["notas", "n1"],
    abrir: () => {
      const nota = L.novaNota("segunda", AGORA);
      const base = abrirBase("notas", nota.id);
      return (api) => salvarSobreBase(api, base, nota.dados);
    },
    outro: (d) => { d.texto = "primeira, editada lá"; },
    espera: (d) => assert.equal(d.texto, "primeira, editada lá"),
  },
  {
    nome: "project registration",
    doc: ["casais", "p1"],
    abrir: () => {
      const lido = leitura("casais", "p1");
      const ec = C.fichaCadastro(achar("p1"));
      ec.nomes = "Ana e Bea";
      return (api) => executar(api, { ...C.salvarCadastro(ec, { ajustes: db.AJ, prazo: db.PRAZO, agoraMs: AGORA }), lidos: { p1: lido } });
    },
    outro: (d) => { d.local = "Igreja Matriz"; },
    espera: (d) => assert.deepEqual([d.nomes, d.local], ["Ana e Bea", "Igreja Matriz"]),
  },
  {
    nome: "payment confirmed",
    doc: ["casais", "p1"],
    abrir: () => (api) => executar(api, F.confirmarPagamento(achar("p1"), 0, { data: "2026-05-05", valor: "1000", forma: "PIX", obs: "" }, AGORA)),
    outro: (d) => { d.local = "Igreja Matriz"; },
    espera: (d) => {
      assert.equal(d.local, "Igreja Matriz");
      assert.equal(d.pg.parcelas[0].recebimentos.length, 1);
    },
  },
  {
    nome: "goal of a stage",
    doc: ["casais", "p1"],
    abrir: () => (api) => executar(api, G.ajustarEtapa(achar("p1"), 1, { metaHoras: "12", alvo: "2026-03-22", obs: "" }, AGORA)),
    outro: (d) => { d.local = "Igreja Matriz"; },
    espera: (d) => assert.deepEqual([d.local, d.meta.metasHoras.Montagem], ["Igreja Matriz", 12]),
  },
  {
    nome: "settings form",
    doc: ["sistema", "ajustes"],
    abrir: () => {
      const lido = leituraDoEstudio();
      const copia = { ...AJ.copiaIntacta(lido), prazo: "60" };
      return (api) => gravarEstudio(api, AJ.gravacaoDoFormulario(lido, copia, true));
    },
    outro: (d) => { d.liberarMeses = 7; },
    espera: (d) => assert.deepEqual([d.prazo, d.liberarMeses], [60, 7]),
  },
  {
    nome: "the guide",
    doc: ["sistema", "ajustes"],
    abrir: () => {
      const lido = leituraDoEstudio();
      const onb = { ...O.valoresIniciais(db.workspace, db.nomeProprio, db.PRAZO), prazo: "45" };
      return (api) => gravarEstudio(api, O.concluirSobre(lido, { onb, temPadrao: true, pulado: false, agoraISO: "2026-05-05T00:00:00Z" }));
    },
    outro: (d) => { d.liberarMeses = 7; },
    espera: (d) => assert.deepEqual([d.prazo, d.liberarMeses], [45, 7]),
  },
  {
    nome: "the profile (the studio renamed in the settings)",
    doc: ["sistema", "workspace"],
    abrir: () => {
      const lido = leituraDoEstudio();
      const copia = { ...AJ.copiaIntacta(lido), zuduvaz: "Mar Filmes" };
      return (api) => gravarEstudio(api, AJ.gravacaoDoFormulario(lido, copia, true), "Ana");
    },
    outro: (d) => { d.atividade = "foto_casamento"; },
    espera: (d) => assert.deepEqual([d.nome, d.atividade], ["Mar Filmes", "foto_casamento"]),
  },
];

// How the document changes underneath, and what makes the page read it again.
const EMBAIXO = {
  // Another writer changes it and the page reads again (the focus, a switch on the same screen).
  "another writer, then a re-read": (ponte, [c, id], outro) => {
    const d = ponte.doc(c, id);
    outro(d);
    ponte.mudar(c, id, d);
  },
  // A copy of the document as it was before the editor opened, holding the other change, is
  // restored: an earlier version number comes back with it.
  "a restore": (ponte, [c, id], outro) => {
    const d = ponte.doc(c, id);
    outro(d);
    ponte.restaurar(c, id, d, 1);
  },
};

for (const ed of EDITORES) {
  for (const [como, mudar] of Object.entries(EMBAIXO)) {
    test(`${ed.nome}, left open across ${como}: typed fields go on, the others stay as stored`, async () => {
      const ponte = criarPonteFalsa(structuredClone(ESTUDIO));
      const api = criarApi(ponte.invoke);
      await carregar(api, PADRAO);
      // A restore brings back an earlier version: make the one read later than the copy's.
      if (como === "a restore") {
        ponte.mudar(ed.doc[0], ed.doc[1], ponte.doc(ed.doc[0], ed.doc[1]));
        await carregar(api, PADRAO);
      }
      const salvarAberto = ed.abrir(api);
      mudar(ponte, ed.doc, ed.outro);
      await carregar(api, PADRAO);
      await salvarAberto(api);
      ed.espera(ponte.doc(ed.doc[0], ed.doc[1]));
    });
  }
}

// A refusal writes nothing and leaves on the editor what was typed that did not clash: the clashing
// field takes the stored value, and the editor's base becomes the stored document, so that saving
// again writes the rest.
test("a refused template save keeps the typed fields that did not clash, and the next save writes them", async () => {
  const ponte = criarPonteFalsa(structuredClone(ESTUDIO));
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const base = abrirBase("sistema", "biblioteca");
  const c = E.abrirEdicao(db.biblioteca[0]);
  c.nome = "Meu nome";
  c.etapas[0].nome = "Minha etapa";
  const d = ponte.doc("sistema", "biblioteca");
  d.itens[0].nome = "Nome deles";
  ponte.mudar("sistema", "biblioteca", d);
  await carregar(api, PADRAO);
  const antes = JSON.stringify(ponte.doc("sistema", "biblioteca"));
  const salvarUma = (editor) => {
    const r = E.gravacaoDoModelo(base.dados.itens, editor, AGORA);
    return salvarSobreBase(api, base, { ...base.dados, itens: r.itens }, { derivar: (x) => ({ ...x, itens: r.derivar(x.itens) }) });
  };
  const r = await salvarUma(c);
  assert.ok(r.recusa instanceof ErroDeVersao);
  assert.deepEqual(r.recusa.campos, ["Nome do modelo (Nome deles)"]);
  assert.equal(JSON.stringify(ponte.doc("sistema", "biblioteca")), antes, "nothing written");
  const mostrado = E.abrirEdicao(r.valor.itens[0]);
  assert.deepEqual([mostrado.nome, mostrado.etapas[0].nome], ["Nome deles", "Minha etapa"]);
  assert.equal(await salvarUma(mostrado).then((x) => !!x.doc), true);
  assert.deepEqual([ponte.doc("sistema", "biblioteca").itens[0].nome, ponte.doc("sistema", "biblioteca").itens[0].etapas[0].nome], ["Nome deles", "Minha etapa"]);
});

// Settings and the guide: one step for both documents. When the guide changed the field the form
// typed, neither is written, the text says so and names the field; the form then shows the name it
// typed and the guide's deadline, and saving again writes both.
test("settings refused by the guide's deadline: neither the name nor the settings written, the typed name kept", async () => {
  const ponte = criarPonteFalsa(structuredClone(ESTUDIO));
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const lido = leituraDoEstudio();
  const copia = { ...AJ.copiaIntacta(lido), zuduvaz: "Mar Filmes", prazo: "60" };
  ponte.mudar("sistema", "ajustes", { ...AJUSTES, prazo: 45 });
  await carregar(api, PADRAO);
  const mudanca = AJ.gravacaoDoFormulario(lido, copia, true);
  const perfilAntes = JSON.stringify(ponte.doc("sistema", "workspace"));
  const e = await gravarEstudio(api, mudanca).then(() => null, (x) => x);
  assert.ok(e instanceof ErroDeVersao);
  assert.ok(e.message.includes("Nem o nome do estúdio nem os ajustes foram gravados."), e.message);
  assert.ok(e.message.includes("dos dois lados: Prazo de entrega."), e.message);
  assert.equal(JSON.stringify(ponte.doc("sistema", "workspace")), perfilAntes, "the profile not renamed");
  assert.equal(ponte.doc("sistema", "ajustes").prazo, 45);

  const { lido: novo, mostrar } = estudioAposRecusa(lido, mudanca, e);
  const outra = { ...AJ.copiaDeTrabalho(mostrar.ajustes, mostrar.perfil.nome), nomeInicial: AJ.copiaIntacta(novo).nomeInicial };
  assert.deepEqual([outra.zuduvaz, outra.prazo], ["Mar Filmes", "45"]);
  await gravarEstudio(api, AJ.gravacaoDoFormulario(novo, outra, true));
  assert.deepEqual([ponte.doc("sistema", "workspace").nome, ponte.doc("sistema", "ajustes").zuduvaz, ponte.doc("sistema", "ajustes").prazo],
    ["Mar Filmes", "Mar Filmes", 45]);
});

// A template removed in another window while its editor was open. Saving it never brings it back
// under its old id: the refusal says it was removed, nothing is written, and what was typed can be
// saved as a new template. The editing templates' editor saves each row by its template's id, never
// at the row's position in a list that changed under it.
test("a project template removed elsewhere: its save refused as removed, the typed copy saved as a new one", async () => {
  const ponte = criarPonteFalsa(structuredClone(ESTUDIO));
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const base = abrirBase("sistema", "biblioteca");
  const c = E.abrirEdicao(db.biblioteca[0]);
  c.nome = "Casamento do estúdio";
  const d = ponte.doc("sistema", "biblioteca");
  d.itens.shift();
  ponte.mudar("sistema", "biblioteca", d);
  await carregar(api, PADRAO);
  const r = E.gravacaoDoModelo(base.dados.itens, c, AGORA);
  const s = await salvarSobreBase(api, base, { ...base.dados, itens: r.itens }, { derivar: (x) => ({ ...x, itens: r.derivar(x.itens) }) });
  assert.ok(s.recusa instanceof ErroDeVersao);
  assert.equal(s.valor.itens.some((m) => m.id === c.id), false, "the template is not in what is stored: removed there");
  assert.deepEqual(ponte.doc("sistema", "biblioteca"), d, "nothing written");
  assert.equal(E.gravacaoDoModelo(base.dados.itens, c, AGORA), null, "its editor's base, now the stored library, lacks it");

  const novo = E.salvarComoNovo(base.dados.itens, c, AGORA);
  await salvarSobreBase(api, base, { ...base.dados, itens: novo.itens });
  const itens = ponte.doc("sistema", "biblioteca").itens;
  assert.equal(itens.length, BIB.length);
  assert.deepEqual(itens.slice(0, -1), d.itens, "the others as stored");
  const m = itens.at(-1);
  assert.deepEqual([m.nome, m.versao, m.fabrica, m.atividade], ["Casamento do estúdio", 1, false, BIB[0].atividade]);
  assert.notEqual(m.id, BIB[0].id);
  assert.equal(novo.aviso, "Modelo «Casamento do estúdio» salvo como novo. Projetos já criados não mudam.");
});

test("editing templates: a row saved by its template's id after another was removed; the removed one refused, then saved as new", async () => {
  const ponte = criarPonteFalsa(structuredClone(ESTUDIO));
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const base = abrirBase("sistema", "modelos");
  const copia = E.copiaModelosEdicao(db.modelos);
  copia[1].etapas[0].nome = "Corte comercial";
  copia[2].etapas[0].nome = "Pauta";
  // The second template removed in another window.
  const d = ponte.doc("sistema", "modelos");
  d.itens.splice(1, 1);
  ponte.mudar("sistema", "modelos", d);
  const gravar = (i, extra) => {
    const r = E.salvarModeloEdicao(base.dados.itens, copia, i, extra);
    return r.recusa ? r : salvarSobreBase(api, base, { ...base.dados, itens: r.itens });
  };
  const primeira = await gravar(1);
  assert.ok(primeira.recusa instanceof ErroDeVersao, "removed there, changed here");
  // The base is now the stored list: the third row goes onto its own template, the second is named removed.
  await gravar(2);
  assert.deepEqual(ponte.doc("sistema", "modelos").itens.map((m) => [m.id, m.etapas[0].nome]),
    [[MOD[0].id, MOD[0].etapas[0].nome], [MOD[2].id, "Pauta"], [MOD[3].id, MOD[3].etapas[0].nome]]);
  assert.deepEqual(await gravar(1), { recusa: E.TEXTO_MODELO_REMOVIDO, removido: true });
  await gravar(1, { comoNovo: true, agoraMs: AGORA });
  const itens = ponte.doc("sistema", "modelos").itens;
  assert.deepEqual([itens.length, itens.at(-1).nome, itens.at(-1).etapas[0].nome], [4, MOD[1].nome, "Corte comercial"]);
  assert.ok(!MOD.some((m) => m.id === itens.at(-1).id), "under an id of its own");
});
