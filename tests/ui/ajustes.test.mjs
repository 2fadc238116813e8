// The settings document: the defaults and the fallback, the merge field by field, the form's working
// copy and the save rules (refusals, trimmed types, numbers), and the derived values.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO, ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import * as AJ from "../../ui/compartilhado/src/config/ajustes.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import { AJ_RESERVA, ajustesParaGravar, carregar, db, gravarEstudio } from "../../ui/previa/app/src/dados.js";
import * as P from "../../ui/compartilhado/src/projeto/projeto.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

test("the defaults: every field, and nothing that names someone's form or home folder", () => {
  const d = ajustesPadrao();
  assert.deepEqual(Object.keys(d), ["zuduvaz", "rotulo", "subtitulo", "assinatura", "prazo", "especialMeses", "liberarMeses", "logo", "foto",
    "tally", "pastaContratos", "prefixoAno", "ignorarPastas", "pacotes", "tipos"]);
  assert.deepEqual(d.tally, { formId: "", url: "" });
  assert.equal(d.pastaContratos, "");
  assert.equal(d.tipos.length, 13);
  assert.deepEqual(d.tipos.filter((t) => t.dias !== null), [{ tipo: "Resumo", dias: 5 }, { tipo: "Resumo / Same Hour", dias: 5 }, { tipo: "Same Hour", dias: 0 }]);
  d.tipos.length = 0;
  assert.equal(AJUSTES_PADRAO.tipos.length, 13, "each page gets its own copy");
});

test("a stored name alone loads as the full defaults; a stored list replaces the default whole", async () => {
  const ponte = criarPonteFalsa({ sistema: { ajustes: { zuduvaz: "Sol Filmes", tipos: [{ tipo: "Filme", dias: 30 }] } } });
  await carregar(criarApi(ponte.invoke), ajustesPadrao());
  assert.equal(db.AJ.zuduvaz, "Sol Filmes");
  assert.equal(db.AJ.prazo, 90);
  assert.deepEqual(db.AJ.pacotes, ["Brisa", "Coral", "Dália", "Orvalho", "Personalizado"]);
  assert.deepEqual(db.AJ.tipos, [{ tipo: "Filme", dias: 30 }]);
  assert.equal(db.nomeZuduvaz, "Sol Filmes");
  await carregar(criarApi(criarPonteFalsa({}).invoke), null);
  assert.deepEqual(db.AJ, AJ_RESERVA, "without the defaults, the fallback");
  assert.equal(AJ.nomeDoEstudio({ nome: "Perfil" }, { zuduvaz: "Ajustes" }), "Perfil");
  assert.equal(AJ.nomeDoEstudio(null, {}), "Meu estúdio");
});

test("the days of a video type: the first exact match, when not null", () => {
  const a = { tipos: [{ tipo: "Filme", dias: null }, { tipo: "Resumo", dias: 5 }, { tipo: "Resumo", dias: 9 }, { tipo: "Same Hour", dias: 0 }] };
  assert.equal(AJ.diasDoTipo(a, "Resumo"), 5);
  assert.equal(AJ.diasDoTipo(a, "Same Hour"), 0);
  assert.equal(AJ.diasDoTipo(a, "Filme"), null);
  assert.equal(AJ.diasDoTipo(a, "resumo"), null, "exactly");
  assert.equal(AJ.diasDoTipo({}, "Filme"), null);
});

test("saving: refusals, the whole document, trimmed types and numbers", () => {
  const guardado = AJ.mesclarAjustes(ajustesPadrao(), { zuduvaz: "Sol Filmes" });
  const copia = AJ.copiaDeTrabalho(guardado);
  assert.equal(copia.prazo, "90");
  assert.deepEqual(copia.tipos[9], { tipo: "Resumo", dias: "5" });
  assert.deepEqual(AJ.copiaDeTrabalho({}), { zuduvaz: "", nomeInicial: "", prazo: "90", especialMeses: "3", liberarMeses: "2", tipos: [] });

  assert.deepEqual(AJ.salvarAjustes(guardado, copia, false), { recusa: "Os ajustes padrão não carregaram: nada foi gravado. Feche e abra o zelt.studio de novo." });
  for (const prazo of ["0", "", "-5", "abc"]) {
    assert.deepEqual(AJ.salvarAjustes(guardado, { ...copia, prazo }, true), { recusa: "O prazo de entrega precisa ser maior que zero." }, prazo);
  }

  const editada = { ...copia, zuduvaz: "   ", prazo: "120", especialMeses: "", liberarMeses: "x",
    tipos: [{ tipo: " Filme ", dias: "" }, { tipo: "   ", dias: "4" }, { tipo: "Teaser", dias: "15" }] };
  const { doc } = AJ.salvarAjustes(guardado, editada, true);
  assert.deepEqual(Object.keys(doc), Object.keys(guardado), "every default field is written back");
  assert.equal(doc.zuduvaz, "Sol Filmes", "a blank name keeps the previous one");
  assert.equal(doc.prazo, 120);
  assert.equal(doc.especialMeses, 0);
  assert.equal(doc.liberarMeses, 0);
  assert.deepEqual(doc.tipos, [{ tipo: "Filme", dias: null }, { tipo: "Teaser", dias: 15 }]);
  assert.deepEqual(doc.pacotes, guardado.pacotes);
  assert.equal(P.prazoDe(doc), 120, "the deadline every delivery without days follows after the re-read");
  assert.equal(AJ.salvarAjustes(guardado, { ...copia, zuduvaz: " Lua " }, true).doc.zuduvaz, "Lua");
});

// The signature of messages follows the owner's first name and the studio's name, never the defaults'
// sample studio; one the studio wrote itself stays.
test("the signature: made of the names unless the studio wrote its own, and following a new name", async () => {
  const casos = [
    // stored signature, owner known at the read, signature in memory, then written after renaming to "Lua"
    [undefined, "Ana", "Ana · Sol Filmes", "Ana · Lua"],
    [AJUSTES_PADRAO.assinatura, "Ana", "Ana · Sol Filmes", "Ana · Lua"],
    ["", "", "Sol Filmes", "Lua"],
    ["Sol Filmes", "Ana", "Ana · Sol Filmes", "Ana · Lua"],
    ["Bia · Sol Filmes", "", "Bia · Sol Filmes", "Bia · Lua"],
    ["Bia · Sol Filmes", "Ana", "Ana · Sol Filmes", "Ana · Lua"],
    ["Abraços, equipe Sol", "Ana", "Abraços, equipe Sol", "Abraços, equipe Sol"],
  ];
  for (const [guardada, dono, lida, gravada] of casos) {
    const ajustes = { zuduvaz: "Sol Filmes", ...(guardada === undefined ? {} : { assinatura: guardada }) };
    await carregar(criarApi(criarPonteFalsa({ sistema: { ajustes, workspace: { nome: "Sol Filmes" } } }).invoke), ajustesPadrao(), dono);
    assert.equal(db.AJ.assinatura, lida, JSON.stringify([guardada, dono]));
    assert.equal(ajustesParaGravar({ ...db.AJ, zuduvaz: "Lua" }, "Lua", dono).assinatura, gravada, JSON.stringify([guardada, dono]));
  }
  assert.equal(AJ.assinaturaDosNomes(" Ana ", ""), "Ana");
  await carregar(criarApi(criarPonteFalsa({}).invoke), null, "Ana");
  assert.equal("assinatura" in db.AJ, false, "the fallback has no signature");
});

// A rename that reached only some of the names (the guide skipped with a new name writes the profile
// alone; a studio with no name document is named by its record): a signature made of any of them
// follows the name shown. The stand-in's text typed by the user is a name like any other.
test("the signature and the name after a rename that reached only some documents", async () => {
  const casos = [
    // documents, the record's name, then the name shown and the signature in memory
    { nome: "guide skipped with a new name", sistema: { workspace: { nome: "Lua Filmes" }, ajustes: { zuduvaz: "Sol Filmes", assinatura: "Ana · Sol Filmes" } },
      nomeShown: "Lua Filmes", assinatura: "Ana · Lua Filmes" },
    { nome: "skipped twice", sistema: { workspace: { nome: "Mar" }, ajustes: { zuduvaz: "Sol", assinatura: "Ana · Sol" } }, nomeShown: "Mar", assinatura: "Ana · Mar" },
    { nome: "a name that ends another", sistema: { workspace: { nome: "Sol" }, ajustes: { zuduvaz: "Lua e Sol", assinatura: "Ana · Lua e Sol" } },
      nomeShown: "Sol", assinatura: "Ana · Sol" },
    { nome: "named by the record", sistema: { ajustes: { assinatura: "Ana · Estúdio Conta" } }, registro: "Estúdio Conta", nomeShown: "Estúdio Conta", assinatura: "Ana · Estúdio Conta" },
    { nome: "\"Meu estúdio\" typed in the profile", sistema: { workspace: { nome: "Meu estúdio" }, ajustes: { zuduvaz: "Sol", assinatura: "Ana · Sol" } },
      registro: "Conta", nomeShown: "Meu estúdio", assinatura: "Ana · Meu estúdio" },
    { nome: "\"Meu estúdio\" typed in the settings", sistema: { ajustes: { zuduvaz: "Meu estúdio" } }, registro: "Conta", nomeShown: "Meu estúdio", assinatura: "Meu estúdio" },
    { nome: "a signature of the studio's own", sistema: { workspace: { nome: "Lua" }, ajustes: { zuduvaz: "Sol", assinatura: "Equipe Sol" } }, nomeShown: "Lua", assinatura: "Equipe Sol" },
  ];
  for (const c of casos) {
    const ponte = criarPonteFalsa({ sistema: c.sistema });
    ponte.registro = c.registro || null;
    await carregar(criarApi(ponte.invoke), ajustesPadrao());
    assert.deepEqual([db.nomeZuduvaz, db.nomeProprio, db.AJ.assinatura], [c.nomeShown, c.nomeShown, c.assinatura], c.nome);
  }
  const semNome = criarPonteFalsa({});
  await carregar(criarApi(semNome.invoke), ajustesPadrao());
  assert.deepEqual([db.nomeZuduvaz, db.nomeProprio], ["Meu estúdio", ""], "the stand-in, where the studio has no name, is not its own");
});

// "Salvar ajustes" through the data layer, as the settings form does it, then the re-read the page
// makes: a typed name renames the studio (profile and settings, the signature made of the names
// following); a name left as the form opened it, or emptied, renames nothing.
test("a name typed in the settings renames the studio: profile, settings and signature, as read back", async () => {
  const perfil = { nome: "Sol Filmes", atividade: "FOTO", workspace_id: "w-1", onboarding: { concluido: true, em: "2026-03-01T10:00:00.000Z", pulado: false } };
  const casos = [
    // the settings' stored name and signature, what is typed, then: the profile's name, the settings' name, the signature
    { nome: "a new name", ajustes: { zuduvaz: "Sol Filmes", assinatura: "Bia · Sol Filmes" }, digitado: " Lua Filmes ",
      perfil: "Lua Filmes", zuduvaz: "Lua Filmes", assinatura: "Ana · Lua Filmes", ids: ["workspace", "ajustes"] },
    { nome: "settings that named it otherwise", ajustes: { zuduvaz: "Sol Antigo" }, digitado: "Lua",
      perfil: "Lua", zuduvaz: "Lua", assinatura: "Ana · Lua", ids: ["workspace", "ajustes"] },
    { nome: "the name left as it opened", ajustes: { zuduvaz: "Sol Antigo" }, digitado: undefined,
      perfil: "Sol Filmes", zuduvaz: "Sol Filmes", assinatura: "Ana · Sol Filmes", ids: ["ajustes"] },
    { nome: "the name emptied", ajustes: { zuduvaz: "Sol Filmes" }, digitado: "  ",
      perfil: "Sol Filmes", zuduvaz: "Sol Filmes", assinatura: "Ana · Sol Filmes", ids: ["ajustes"] },
    { nome: "a signature of the studio's own", ajustes: { zuduvaz: "Sol Filmes", assinatura: "Abraços, equipe Sol" }, digitado: "Lua",
      perfil: "Lua", zuduvaz: "Lua", assinatura: "Abraços, equipe Sol", ids: ["workspace", "ajustes"] },
  ];
  for (const c of casos) {
    const ponte = criarPonteFalsa({ sistema: { workspace: perfil, ajustes: c.ajustes } });
    const api = criarApi(ponte.invoke);
    await carregar(api, ajustesPadrao(), "Ana");
    const copia = AJ.copiaDeTrabalho(db.AJ, db.workspace.nome);
    assert.equal(copia.zuduvaz, "Sol Filmes", `${c.nome}: the form opens with the name the studio is shown by`);
    const r = AJ.salvarAjustes(db.AJ, { ...copia, prazo: "60", ...(c.digitado === undefined ? {} : { zuduvaz: c.digitado }) }, true);
    const antes = ponte.chamadas.length;
    await gravarEstudio(api, { perfil: r.nome ? AJ.perfilComNome(db.workspace, r.nome) : null, ajustes: r.doc }, "Ana");
    // Both in one step when both are written.
    const ids = ponte.chamadas.slice(antes).flatMap((x) => (x.nome === "docs_gravar" ? x.args.documentos.map((d) => d.id) : [x.args.id]));
    assert.deepEqual(ids, c.ids, c.nome);
    assert.equal(ponte.chamadas.slice(antes).length, 1, c.nome);
    assert.deepEqual(ponte.doc("sistema", "workspace"), { ...perfil, nome: c.perfil }, `${c.nome}: every other field of the profile kept`);
    const gravados = ponte.doc("sistema", "ajustes");
    assert.deepEqual([gravados.zuduvaz, gravados.assinatura, gravados.prazo], [c.zuduvaz, c.assinatura, 60], c.nome);

    await carregar(api, ajustesPadrao(), "Ana");
    assert.deepEqual([db.nomeZuduvaz, db.AJ.assinatura], [c.perfil, c.assinatura], `${c.nome}: as read back`);
  }

  // A studio without a profile is named by its settings alone: none is made for it.
  const ponte = criarPonteFalsa({ sistema: { ajustes: { zuduvaz: "Sol Filmes" } } });
  const api = criarApi(ponte.invoke);
  await carregar(api, ajustesPadrao());
  const r = AJ.salvarAjustes(db.AJ, { ...AJ.copiaDeTrabalho(db.AJ, null), zuduvaz: "Lua" }, true);
  assert.equal(AJ.perfilComNome(db.workspace, r.nome), null);
  await gravarEstudio(api, { perfil: null, ajustes: r.doc });
  await carregar(api, ajustesPadrao());
  assert.deepEqual([db.nomeZuduvaz, ponte.doc("sistema", "workspace")], ["Lua", undefined]);

  // A refused profile write stops there: the settings are not written either.
  const recusa = criarPonteFalsa({ sistema: { ajustes: { zuduvaz: "Sol Filmes" } } });
  recusa.danificar("sistema", "workspace", "JSON inválido em sistema/workspace: …");
  await assert.rejects(gravarEstudio(criarApi(recusa.invoke), { perfil: { nome: "Lua" }, ajustes: { zuduvaz: "Lua" } }));
  assert.deepEqual(recusa.doc("sistema", "ajustes"), { zuduvaz: "Sol Filmes" });
  assert.equal(recusa.danificadoAinda("sistema", "workspace"), true);
});

// The settings form typed in while the documents moved on under it (a restore, the guide, another
// window): the fields not typed show the newer values, the typed ones stay, and the name the form
// opened with follows the name shown. The form's base is not touched here (its save still finds a clash).
test("a typed form follows a newer read in the fields not typed", () => {
  const de = (nome, prazo, especialMeses, tipos = []) => AJ.copiaDeTrabalho({ zuduvaz: nome, prazo, especialMeses, liberarMeses: 2, tipos }, nome);
  const antes = de("Sol Filmes", 90, 3);
  const casos = [
    // [typed over `antes`, the newer read, expected shown]
    [{ prazo: "60" }, de("Lua Filmes", 120, 4), { zuduvaz: "Lua Filmes", nomeInicial: "Lua Filmes", prazo: "60", especialMeses: "4" }],
    [{ zuduvaz: "Mar Filmes" }, de("Lua Filmes", 90, 3), { zuduvaz: "Mar Filmes", nomeInicial: "Sol Filmes", prazo: "90" }],
    [{ tipos: [{ tipo: "Teaser", dias: "" }] }, de("Sol Filmes", 90, 3, [{ tipo: "Filme", dias: 80 }]), { tipos: [{ tipo: "Teaser", dias: "" }] }],
    [{ especialMeses: "5" }, de("Sol Filmes", 45, 3, [{ tipo: "Filme", dias: 80 }]), { prazo: "45", especialMeses: "5", tipos: [{ tipo: "Filme", dias: "80" }] }],
  ];
  for (const [digitado, agora, esperado] of casos) {
    const r = AJ.seguirLeitura({ ...structuredClone(antes), ...digitado }, antes, agora);
    for (const [k, v] of Object.entries(esperado)) assert.deepEqual(r[k], v, `${JSON.stringify(digitado)} ${k}`);
  }
});
