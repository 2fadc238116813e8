// The settings document: the defaults and the fallback, the merge field by field, the form's working
// copy and the save rules (refusals, trimmed types, numbers), and the derived values.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO, ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import * as AJ from "../../ui/compartilhado/src/config/ajustes.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import { AJ_RESERVA, ajustesParaGravar, carregar, db } from "../../ui/previa/app/src/dados.js";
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
  assert.deepEqual(AJ.copiaDeTrabalho({}), { zuduvaz: "", prazo: "90", especialMeses: "3", liberarMeses: "2", tipos: [] });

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
