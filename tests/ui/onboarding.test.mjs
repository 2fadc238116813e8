// The initial configuration: when it opens by itself, its starting values, moving through the four
// steps, the markup of each step, and what finishing or skipping writes — through the data layer over
// a fake of the document commands, as the page does it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import * as O from "../../ui/previa/app/src/onboarding/onboarding.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const EM = "2026-03-10T15:00:00.000Z";
const semente = { nome: "Sol Filmes", atividade: "FOTO", pais: "BR", moeda: "BRL", fuso: "America/Recife",
  workspace_id: "0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b", onboarding: { concluido: true, em: "2026-03-01T10:00:00-03:00", pulado: false, origem: "conta" } };

test("opens by itself only in a new studio", () => {
  const casos = [
    [false, null, [], true],
    [false, { nome: "X" }, [], true],
    [false, { onboarding: { concluido: false } }, [], true],
    [false, { onboarding: { concluido: "true" } }, [], true],
    [false, { onboarding: { concluido: true } }, [], false],
    [false, null, [{ id: "p1" }], false],
    [true, null, [], false],
  ];
  for (const [fechado, ws, casais, esperado] of casos) {
    assert.equal(O.precisaOnboarding(fechado, ws, casais), esperado, JSON.stringify([fechado, ws, casais]));
  }
});

test("starting values: the profile first, the shown name otherwise, the sample name as none", () => {
  assert.deepEqual(O.valoresIniciais(semente, "Outro", 90), { passo: 0, nome: "Sol Filmes", atividade: "FOTO", prazo: "90" });
  assert.deepEqual(O.valoresIniciais(null, "Meu estúdio", 45), { passo: 0, nome: "Meu estúdio", atividade: "", prazo: "45" });
  assert.deepEqual(O.valoresIniciais({}, "Estúdio Exemplo", 90).nome, "");
  assert.deepEqual(O.valoresIniciais({ nome: "Estúdio Exemplo" }, "x", 90).nome, "");
});

test("the steps: forward and back within 0 to 3, the activity chosen and cleared, each step's markup", () => {
  let onb = O.valoresIniciais(null, "Estúdio <i>Novo</i>", 90);
  const passo = (o) => String(O.marcacaoOnboarding(o));

  let m = passo(onb);
  assert.ok(m.includes("Vamos preparar o seu espaço."));
  assert.ok(m.includes('aria-label="Passo 1 de 4"'));
  assert.ok(m.includes('value="Estúdio &lt;i&gt;Novo&lt;/i&gt;"'), "the typed name is an attribute value, not markup");
  assert.ok(m.includes('placeholder="Ex.: Tolvar\'s Films"'));
  assert.ok(!m.includes("onb-voltar") && m.includes("onb-pular") && m.includes("onb-continuar"));
  assert.equal(O.voltar(onb).passo, 0);

  onb = O.avancar(onb);
  m = passo(onb);
  assert.ok(m.includes("Qual é a sua atividade principal?"));
  assert.equal((m.match(/data-acao="onb-atividade"/g) || []).length, 7);
  assert.ok(!m.includes("escolhida"), "nothing chosen yet");
  onb = O.escolherAtividade(onb, "video_casamento");
  assert.match(passo(onb), /class="onb-opcao escolhida"[^>]*data-id="video_casamento"/);
  onb = O.escolherAtividade(onb, "video_casamento");
  assert.equal(onb.atividade, "");
  onb = O.escolherAtividade(onb, "audiovisual");

  onb = O.avancar(onb);
  m = passo(onb);
  assert.ok(m.includes("Prazo de entrega padrão") && m.includes('data-onb-campo="prazo"') && m.includes('min="1"'));
  assert.ok(m.includes("onb-voltar") && m.includes("onb-continuar"));

  onb = O.avancar(onb);
  m = passo(onb);
  assert.ok(m.includes("Comece pelo primeiro projeto."));
  assert.deepEqual([...m.matchAll(/data-escolha="(\w+)"/g)].map((x) => x[1]), ["importar", "novo", "inicio"]);
  assert.ok(!m.includes("onb-continuar"), "no Continuar on the last step");
  assert.equal(O.avancar(onb).passo, 3);
  assert.ok(m.includes('aria-label="Passo 4 de 4"'));
  assert.equal((m.match(/class="onb-passo feito"/g) || []).length, 3);

  const seeded = O.valoresIniciais(semente, "", 90);
  assert.ok(!String(O.marcacaoOnboarding({ ...seeded, passo: 1 })).includes("escolhida"), "an account activity code preselects none");
});

test("finishing and skipping: what is written, in order, through the data layer", async () => {
  const AJ = { ...ajustesPadrao(), zuduvaz: "Sol Filmes", prazo: 90 };
  const casos = [
    { nome: "skip from step 0 with a new name", onb: { passo: 0, nome: "  Lua Filmes ", atividade: "", prazo: "120" }, pulado: true,
      perfil: { nome: "Lua Filmes", atividade: "FOTO" }, ajustes: null },
    { nome: "same name and deadline", onb: { passo: 3, nome: "Sol Filmes", atividade: "foto_casamento", prazo: "90" },
      perfil: { nome: "Sol Filmes", atividade: "foto_casamento" }, ajustes: null },
    { nome: "a new name alone", onb: { passo: 3, nome: "Lua Filmes", atividade: "", prazo: "90" },
      perfil: { nome: "Lua Filmes", atividade: "FOTO" }, ajustes: { zuduvaz: "Lua Filmes", prazo: 90 } },
    { nome: "a new deadline with a comma", onb: { passo: 3, nome: "", atividade: "", prazo: "60,5" },
      perfil: { nome: "Sol Filmes", atividade: "FOTO" }, ajustes: { zuduvaz: "Sol Filmes", prazo: 60.5 } },
    ...["0", "-3", "", "abc"].map((prazo) => ({ nome: `deadline "${prazo}"`, onb: { passo: 2, nome: "Sol Filmes", atividade: "", prazo },
      perfil: { nome: "Sol Filmes", atividade: "FOTO" }, ajustes: null })),
    { nome: "without the default settings", onb: { passo: 3, nome: "Lua Filmes", atividade: "", prazo: "30" }, semPadrao: true,
      perfil: { nome: "Lua Filmes", atividade: "FOTO" }, ajustes: null },
  ];
  for (const c of casos) {
    const ponte = criarPonteFalsa({ sistema: { workspace: semente, ajustes: AJ } });
    const api = criarApi(ponte.invoke);
    const r = O.concluir({ onb: c.onb, workspace: semente, nomeMostrado: "Sol Filmes", ajustes: AJ, temPadrao: !c.semPadrao,
      pulado: !!c.pulado, agoraISO: EM });
    await api.gravar("sistema", "workspace", r.perfil);
    if (r.ajustes) await api.gravar("sistema", "ajustes", r.ajustes);

    assert.deepEqual(ponte.chamadas.map((x) => x.args.id), r.ajustes ? ["workspace", "ajustes"] : ["workspace"], c.nome);
    const perfil = ponte.doc("sistema", "workspace");
    assert.deepEqual(perfil, { ...semente, ...c.perfil, onboarding: { concluido: true, em: EM, pulado: !!c.pulado } },
      `${c.nome}: the account fields kept, origem not carried over`);
    const ajustes = ponte.doc("sistema", "ajustes");
    if (c.ajustes) assert.deepEqual(ajustes, { ...AJ, ...c.ajustes }, `${c.nome}: the whole settings document`);
    else assert.deepEqual(ajustes, AJ, c.nome);
  }
});

test("a studio without a profile: the shown name, no activity, a refused write reported", async () => {
  const r = O.concluir({ onb: { passo: 3, nome: "", atividade: "", prazo: "90" }, workspace: null, nomeMostrado: "Meu estúdio",
    ajustes: { zuduvaz: "Estúdio", prazo: 90 }, temPadrao: true, pulado: false, agoraISO: EM });
  assert.deepEqual(r.perfil, { nome: "Meu estúdio", atividade: null, onboarding: { concluido: true, em: EM, pulado: false } });
  assert.equal(r.ajustes, null);
  const ponte = criarPonteFalsa();
  ponte.falhar.set("doc_gravar", "Banco travado por um erro anterior.");
  await assert.rejects(criarApi(ponte.invoke).gravar("sistema", "workspace", r.perfil), (e) => e === "Banco travado por um erro anterior.");
});
