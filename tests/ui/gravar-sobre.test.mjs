// Every editor writes over the version it read: each editor's save, with its document changed
// underneath (the guide, a restore, another window) between the read and the save. Fields the user
// changed go onto the newer document, the others keep the newer values; a field both changed
// differently is refused with the text, the newer document left as it is.
import { test } from "node:test";
import assert from "node:assert/strict";
import { ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import * as AJ from "../../ui/compartilhado/src/config/ajustes.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import * as O from "../../ui/previa/app/src/onboarding/onboarding.js";
import { ErroDeVersao, TEXTO_CONFLITO, TEXTO_REMOVIDO, achar, carregar, db, garantirSemente, gravarEstudio, gravarSobre, leitura,
  leituraDoEstudio, salvar } from "../../ui/previa/app/src/dados.js";
import { mesclar } from "../../ui/previa/app/src/mesclar.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const PADRAO = ajustesPadrao();
const PERFIL = { nome: "Sol Filmes", atividade: "video_casamento", onboarding: { concluido: true, em: "2026-01-01T00:00:00Z", pulado: false } };
const AJUSTES = { zuduvaz: "Sol Filmes", prazo: 90, especialMeses: 3, liberarMeses: 2 };
const PROJETO = { nomes: "Ana e Bia", data: "2026-10-10", pg: { forma: "pix", total: 1000, parcelas: [] }, historico: [{ em: "t0", txt: "Criado" }] };
// A project whose history is at its cap: every save drops its oldest entry.
const CHEIO = { ...PROJETO, historico: Array.from({ length: 200 }, (_, i) => ({ em: `h${i}`, txt: `h${i}` })) };

// The settings form: its copy made at the read, `digitar` applied to it, saved through the data layer.
const formulario = (digitar) => async (api) => {
  const lido = leituraDoEstudio();
  const copia = AJ.copiaIntacta(lido);
  Object.assign(copia, digitar);
  return async () => gravarEstudio(api, AJ.gravacaoDoFormulario(lido, copia, true));
};
// The guide: opened at the read, `digitar` typed, finished.
const guia = (digitar) => async (api) => {
  const lido = leituraDoEstudio();
  const onb = { ...O.valoresIniciais(db.workspace, db.nomeZuduvaz, db.PRAZO), ...digitar };
  return async () => gravarEstudio(api, O.concluirSobre(lido, { onb, temPadrao: true, pulado: false, agoraISO: "2026-05-05T00:00:00Z" }));
};
// A project editor: the project form keeps the version it read; `mudar` is its change.
const projeto = (mudar, txt, id = "p1") => async (api) => {
  const lido = leitura("casais", id);
  const p = structuredClone(achar(id));
  mudar(p);
  return async () => salvar(api, p, txt, lido);
};
// A whole system document written as the template and activity editors write it.
const sistema = (id, doc) => async (api) => async () => gravarSobre(api, "sistema", id, doc);

const CASOS = [
  {
    nome: "settings, nothing typed, the guide set the deadline: the guide's stays",
    editor: formulario({}),
    embaixo: ["sistema", "ajustes", { ...AJUSTES, prazo: 45 }],
    espera: { sistema: { ajustes: { prazo: 45, liberarMeses: 2, zuduvaz: "Sol Filmes" } } },
  },
  {
    nome: "settings, another field typed: it goes onto the newer settings",
    editor: formulario({ liberarMeses: "5" }),
    embaixo: ["sistema", "ajustes", { ...AJUSTES, prazo: 45 }],
    espera: { sistema: { ajustes: { prazo: 45, liberarMeses: 5 } } },
  },
  {
    nome: "settings restored from a copy (a later version): the restored values stay",
    editor: formulario({}),
    embaixo: ["sistema", "ajustes", { ...AJUSTES, prazo: 120, especialMeses: 4 }],
    espera: { sistema: { ajustes: { prazo: 120, especialMeses: 4 } } },
  },
  {
    nome: "settings, the deadline typed where the guide set another: refused",
    editor: formulario({ prazo: "60" }),
    embaixo: ["sistema", "ajustes", { ...AJUSTES, prazo: 45 }],
    recusa: TEXTO_CONFLITO,
    campos: ["Prazo de entrega"],
    espera: { sistema: { ajustes: { prazo: 45 } } },
  },
  {
    nome: "settings, nothing typed, the guide renamed the studio: the new name stays",
    editor: formulario({}),
    embaixo: [["sistema", "workspace", { ...PERFIL, nome: "Lua Filmes" }], ["sistema", "ajustes", { ...AJUSTES, zuduvaz: "Lua Filmes" }]],
    espera: { sistema: { workspace: { nome: "Lua Filmes" }, ajustes: { zuduvaz: "Lua Filmes" } } },
  },
  {
    nome: "settings, a name typed where the guide typed another: refused",
    editor: formulario({ zuduvaz: "Mar Filmes", prazo: "30" }),
    embaixo: ["sistema", "workspace", { ...PERFIL, nome: "Lua Filmes" }],
    recusa: "Estes dados mudaram em outro lugar enquanto estavam abertos aqui, e um mesmo campo foi alterado dos dois lados. Nem o nome do estúdio nem os ajustes foram gravados.",
    campos: ["Nome do estúdio"],
    // Neither written: the settings keep their deadline although only the name clashed.
    intactos: [["sistema", "ajustes"]],
    espera: { sistema: { workspace: { nome: "Lua Filmes" } } },
  },
  {
    nome: "the guide, a deadline typed, the settings changed in another window: both kept",
    editor: guia({ prazo: "45" }),
    embaixo: ["sistema", "ajustes", { ...AJUSTES, liberarMeses: 7 }],
    espera: { sistema: { ajustes: { prazo: 45, liberarMeses: 7 }, workspace: { nome: "Sol Filmes" } } },
  },
  {
    nome: "the guide, a name typed, the profile's activity changed meanwhile: the name onto the newer profile",
    editor: guia({ nome: "Mar Filmes" }),
    embaixo: ["sistema", "workspace", { ...PERFIL, atividade: "foto_casamento" }],
    espera: { sistema: { workspace: { nome: "Mar Filmes", atividade: "foto_casamento" }, ajustes: { zuduvaz: "Mar Filmes" } } },
  },
  {
    nome: "a project's registration edited, a payment received in another window: both kept, both history entries",
    editor: projeto((p) => { p.nomes = "Ana e Bea"; }, "Cadastro editado"),
    embaixo: ["casais", "p1", { ...PROJETO, pg: { ...PROJETO.pg, parcelas: [{ valor: 500 }] }, historico: [...PROJETO.historico, { em: "t1", txt: "Pago" }] }],
    espera: { casais: { p1: { nomes: "Ana e Bea", pg: { forma: "pix", total: 1000, parcelas: [{ valor: 500 }] } } } },
    historico: ["p1", ["Criado", "Pago", "Cadastro editado"]],
  },
  {
    nome: "a project with a full history, a field changed on each side: both kept, the oldest entry of each side dropped",
    editor: projeto((p) => { p.nomes = "Ana e Bea"; }, "Cadastro editado", "cheio"),
    embaixo: ["casais", "cheio", { ...CHEIO, local: "Igreja", historico: [...CHEIO.historico.slice(1), { em: "t1", txt: "Pago" }] }],
    espera: { casais: { cheio: { nomes: "Ana e Bea", local: "Igreja" } } },
    historico: ["cheio", [...CHEIO.historico.slice(2).map((h) => h.txt), "Pago", "Cadastro editado"]],
  },
  {
    nome: "a project's payment total changed on both sides to different values: refused",
    editor: projeto((p) => { p.pg.total = 1200; }),
    embaixo: ["casais", "p1", { ...PROJETO, pg: { ...PROJETO.pg, total: 1500 } }],
    recusa: TEXTO_CONFLITO,
    campos: ["Valor total"],
    espera: { casais: { p1: { pg: { forma: "pix", total: 1500, parcelas: [] } } } },
  },
  {
    nome: "a project removed in another window: refused, not brought back",
    editor: projeto((p) => { p.nomes = "Outro"; }),
    embaixo: ["apagar", "casais", "p1"],
    recusa: TEXTO_REMOVIDO,
    espera: { casais: { p1: undefined } },
  },
  {
    nome: "a template edited, another one added in another window: merged entry by entry",
    editor: sistema("biblioteca", { itens: [{ id: "a", nome: "A editado" }] }),
    embaixo: ["sistema", "biblioteca", { itens: [{ id: "a", nome: "A" }, { id: "b", nome: "B" }] }],
    espera: { sistema: { biblioteca: { itens: [{ id: "a", nome: "A editado" }, { id: "b", nome: "B" }] } } },
  },
  {
    nome: "a template renamed here and in another window: refused, named by the template",
    editor: sistema("biblioteca", { itens: [{ id: "a", nome: "A editado" }] }),
    embaixo: ["sistema", "biblioteca", { itens: [{ id: "a", nome: "A deles" }] }],
    recusa: TEXTO_CONFLITO,
    campos: ["Nome do modelo (A deles)"],
    espera: { sistema: { biblioteca: { itens: [{ id: "a", nome: "A deles" }] } } },
  },
  {
    nome: "the activities switched here, another member changed in another window: both kept",
    editor: sistema("atividades", { habilitadas: ["foto_casamento"], meta: 10 }),
    embaixo: ["sistema", "atividades", { habilitadas: ["foto_casamento", "video_casamento"], meta: 20 }],
    espera: { sistema: { atividades: { habilitadas: ["foto_casamento"], meta: 20 } } },
  },
  {
    nome: "a note written under an id another window took meanwhile: refused",
    editor: async (api) => async () => gravarSobre(api, "notas", "n-novo", { texto: "minha", em: "t" }),
    embaixo: ["notas", "n-novo", { texto: "deles", em: "t" }],
    recusa: TEXTO_CONFLITO,
    campos: ["Texto da nota"],
    espera: { notas: { "n-novo": { texto: "deles" } } },
  },
];

function estudio() {
  return criarPonteFalsa({
    sistema: { workspace: structuredClone(PERFIL), ajustes: structuredClone(AJUSTES), biblioteca: { itens: [{ id: "a", nome: "A" }] },
      atividades: { habilitadas: ["foto_casamento", "video_casamento"], meta: 10 } },
    casais: { p1: structuredClone(PROJETO), cheio: structuredClone(CHEIO) },
  });
}

for (const caso of CASOS) {
  test(`with the document changed underneath: ${caso.nome}`, async () => {
    const ponte = estudio();
    const api = criarApi(ponte.invoke);
    await carregar(api, PADRAO);
    const gravar = await caso.editor(api);
    const embaixo = Array.isArray(caso.embaixo[0]) ? caso.embaixo : [caso.embaixo];
    for (const [c, id, dados] of embaixo) {
      if (c === "apagar") await ponte.invoke("doc_apagar", { colecao: id, id: dados });
      else ponte.mudar(c, id, dados);
    }
    const intactos = (caso.intactos || []).map(([c, id]) => [c, id, JSON.stringify(ponte.doc(c, id))]);
    if (caso.recusa) {
      await assert.rejects(gravar(), (e) => {
        assert.ok(e instanceof ErroDeVersao);
        assert.ok(e.message.startsWith(caso.recusa), e.message);
        if (caso.campos) {
          assert.deepEqual(e.campos, caso.campos);
          assert.ok(e.message.includes(`dos dois lados: ${caso.campos.join(", ")}.`), e.message);
        }
        return true;
      });
    } else await gravar();
    for (const [c, id, antes] of intactos) assert.equal(JSON.stringify(ponte.doc(c, id)), antes, `${c}/${id} not written`);
    for (const [colecao, docs] of Object.entries(caso.espera)) {
      for (const [id, campos] of Object.entries(docs)) {
        const doc = ponte.doc(colecao, id);
        if (campos === undefined) assert.equal(doc, undefined, `${colecao}/${id} stays removed`);
        else for (const [k, v] of Object.entries(campos)) assert.deepEqual(doc[k], v, `${colecao}/${id} ${k}`);
      }
    }
    if (caso.historico) assert.deepEqual(ponte.doc("casais", caso.historico[0]).historico.map((h) => h.txt), caso.historico[1]);
    // After a refusal the next read shows the newer values; after a write, a second save goes over
    // the version just written.
    await carregar(api, PADRAO);
    if (caso.recusa && caso.espera.sistema && caso.espera.sistema.ajustes) assert.equal(db.AJ.prazo, caso.espera.sistema.ajustes.prazo);
  });
}

test("with nothing changed underneath, each save is a plain write over the version read, and the next goes over the new one", async () => {
  const ponte = estudio();
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  const lido = leituraDoEstudio();
  const copia = AJ.copiaIntacta(lido);
  copia.prazo = "30";
  await gravarEstudio(api, AJ.gravacaoDoFormulario(lido, copia, true));
  const escritas = ponte.chamadas.filter((c) => c.nome === "doc_gravar");
  assert.deepEqual(escritas.map((c) => [c.args.id, c.args.versao]), [["ajustes", 1]]);
  assert.equal(ponte.doc("sistema", "ajustes").prazo, 30);
  // Without a re-read, a second save of a form made now goes over version 2.
  const segunda = leituraDoEstudio();
  assert.equal(segunda.ajustes.versao, 2);
  await salvar(api, { ...structuredClone(achar("p1")), nomes: "Ana" });
  await salvar(api, { ...structuredClone(achar("p1")), nomes: "Ana" }, "de novo");
  assert.deepEqual(ponte.chamadas.filter((c) => c.nome === "doc_gravar").slice(1).map((c) => c.args.versao), [1, 2]);
});

test("seeding writes only where the document is still as read: another window's seed stays", async () => {
  const ponte = criarPonteFalsa({});
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  ponte.mudar("sistema", "biblioteca", { itens: [{ id: "deles" }] });
  await garantirSemente(api);
  assert.deepEqual(ponte.doc("sistema", "biblioteca"), { itens: [{ id: "deles" }] });
  assert.ok(ponte.doc("sistema", "modelos").itens.length > 0);
});

test("the merge: members at every depth, lists whole or appended on both sides, entries with ids one by one, conflicts by path (the stored value there, every other change kept)", () => {
  const casos = [
    [{ a: 1, b: 1 }, { a: 2, b: 1 }, { a: 1, b: 3 }, { valor: { a: 2, b: 3 } }],
    [{ a: 1 }, { a: 1 }, {}, { valor: {} }],
    [{ a: 1 }, {}, { a: 1, c: 1 }, { valor: { c: 1 } }],
    [{ o: { x: 1, y: 1 } }, { o: { x: 2, y: 1 } }, { o: { x: 1, y: 2 } }, { valor: { o: { x: 2, y: 2 } } }],
    [{ a: 1, b: 1 }, { a: 2, b: 2 }, { a: 3, b: 1 }, { conflitos: ["a"], valor: { a: 3, b: 2 } }],
    [{ a: 1 }, { a: 2 }, { a: 2 }, { valor: { a: 2 } }],
    [{ l: [1] }, { l: [1, 2] }, { l: [1, 3] }, { valor: { l: [1, 3, 2] } }],
    [{ l: [1, 2] }, { l: [2] }, { l: [1, 2, 3] }, { conflitos: ["l"], valor: { l: [1, 2, 3] } }],
    // A list kept to its size: each side dropped from the start as many as it appended.
    [{ l: [1, 2, 3] }, { l: [2, 3, 4] }, { l: [2, 3, 5] }, { valor: { l: [3, 5, 4] } }],
    [{ l: [1, 2, 3] }, { l: [3, 4, 5] }, { l: [2, 3, 6] }, { valor: { l: [6, 4, 5] } }],
    [{ l: [1, 2, 3] }, { l: [1, 2, 3, 4] }, { l: [2, 3, 5] }, { valor: { l: [2, 3, 5, 4] } }],
    [{ l: [1, 2, 3] }, { l: [3, 4] }, { l: [2, 3, 5] }, { conflitos: ["l"], valor: { l: [2, 3, 5] } }],
    [{ o: { x: 1 } }, { o: { x: 2 } }, { o: "texto" }, { conflitos: ["o"], valor: { o: "texto" } }],
    // Lists of entries with ids: entry by entry.
    [{ l: [{ id: "a", n: 1 }, { id: "b", n: 1 }] }, { l: [{ id: "a", n: 2 }, { id: "b", n: 1 }] }, { l: [{ id: "a", n: 1 }, { id: "b", n: 3 }] },
      { valor: { l: [{ id: "a", n: 2 }, { id: "b", n: 3 }] } }],
    [{ l: [{ id: "a" }, { id: "b" }] }, { l: [{ id: "a" }, { id: "x" }, { id: "b" }] }, { l: [{ id: "a" }] }, { valor: { l: [{ id: "a" }, { id: "x" }] } }],
    [{ l: [{ id: "a" }, { id: "b" }] }, { l: [{ id: "b" }] }, { l: [{ id: "c" }, { id: "a" }, { id: "b" }] }, { valor: { l: [{ id: "c" }, { id: "b" }] } }],
    [{ l: [{ id: "a" }, { id: "b", n: 1 }] }, { l: [{ id: "a" }] }, { l: [{ id: "a" }, { id: "b", n: 2 }] },
      { conflitos: ["l[b]"], valor: { l: [{ id: "a" }, { id: "b", n: 2 }] } }],
    [{ l: [{ id: "a" }, { id: "b", n: 1 }] }, { l: [{ id: "a" }, { id: "b", n: 2 }] }, { l: [{ id: "a" }] }, { conflitos: ["l[b]"], valor: { l: [{ id: "a" }] } }],
    [{ l: [{ id: "a", n: 1, m: 1 }] }, { l: [{ id: "a", n: 2, m: 2 }] }, { l: [{ id: "a", n: 3, m: 1 }] },
      { conflitos: ["l[a].n"], valor: { l: [{ id: "a", n: 3, m: 2 }] } }],
    [{}, { n: { a: 1 } }, { n: { b: 1 } }, { valor: { n: { a: 1, b: 1 } } }],
  ];
  for (const [base, meu, deles, esperado] of casos) assert.deepEqual(mesclar(base, meu, deles), esperado, JSON.stringify([base, meu, deles]));
});
