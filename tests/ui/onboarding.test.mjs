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

test("opens by itself only in a studio read whole and new", () => {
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
    assert.equal(O.precisaOnboarding(fechado, ws, casais, true), esperado, JSON.stringify([fechado, ws, casais]));
    for (const lido of [false, undefined, "lida"]) {
      assert.equal(O.precisaOnboarding(fechado, ws, casais, lido), false, `not read: ${JSON.stringify([fechado, ws, casais, lido])}`);
    }
  }
});

// The page's redraws come from anywhere (native events, the account's answer, a timer) and each one
// asks whether the guide should open; what the studio's memory says before and after its read.
test("a redraw before the studio's documents are read, or after a read that failed, never opens the guide", async () => {
  // A page of its own: the data layer's memory as the page starts.
  const dados = await import("../../ui/previa/app/src/dados.js?pagina=nova");
  const { marcacaoLeitura, LEITURA_FALHOU } = await import("../../ui/previa/app/src/marcacao.js");
  const abreOGuia = () => O.precisaOnboarding(false, dados.db.workspace, dados.db.casais, dados.estudioLido());
  const existente = { casais: { p1: { nomes: "Ana & Leo" }, p2: { nomes: "Bia" } }, sistema: { workspace: semente, ajustes: { zuduvaz: "Sol Filmes" } } };

  // The first read held back (a slow command ahead of it): the memory is empty but says nothing.
  const ponte = criarPonteFalsa(existente);
  let soltar;
  const segura = new Promise((r) => (soltar = r));
  const lenta = (nome, args) => (nome === "colecao_listar" && args.colecao === "casais" ? segura.then(() => ponte.invoke(nome, args)) : ponte.invoke(nome, args));
  const leitura = dados.carregar(criarApi(lenta), ajustesPadrao());
  await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual([dados.db.casais, dados.db.workspace, dados.db.leitura], [[], null, "lendo"]);
  assert.equal(abreOGuia(), false, "a redraw meanwhile");
  assert.match(String(marcacaoLeitura(dados.db.leitura, dados.db.erroLeitura)), /Abrindo o estúdio…/);
  await dados.garantirSemente(criarApi(ponte.invoke));
  assert.equal(ponte.chamadas.some((c) => c.nome === "doc_gravar"), false, "nothing is seeded from a read that did not happen");
  soltar();
  await leitura;
  assert.equal(dados.db.casais.length, 2);
  assert.equal(abreOGuia(), false, "the studio read whole is not new");

  // A read that fails: the studio is not new, the screen says so and offers to try again; a later
  // read that fails leaves the studio read before as it was, and not new either.
  const nova = await import("../../ui/previa/app/src/dados.js?pagina=falha");
  const falha = criarPonteFalsa({ sistema: { workspace: { nome: "Sol Filmes" } } });
  falha.falhar.set("colecao_listar", "Banco travado por um erro anterior.");
  await assert.rejects(nova.carregar(criarApi(falha.invoke), ajustesPadrao()));
  assert.deepEqual([nova.db.leitura, nova.db.erroLeitura, nova.db.jaLida], ["falhou", "Banco travado por um erro anterior.", false]);
  assert.equal(O.precisaOnboarding(false, nova.db.workspace, nova.db.casais, nova.estudioLido()), false);
  const tela = String(marcacaoLeitura(nova.db.leitura, nova.db.erroLeitura));
  assert.ok(tela.includes(LEITURA_FALHOU) && tela.includes("Detalhe: Banco travado por um erro anterior.") && tela.includes('data-acao="estudio-reler"'), tela);
  assert.ok(tela.includes("Tentar de novo"));
  await nova.garantirSemente(criarApi(falha.invoke));
  assert.equal(falha.chamadas.some((c) => c.nome === "doc_gravar"), false);
  // "Tentar de novo": this one is new, and only now may the guide open.
  falha.falhar.delete("colecao_listar");
  await nova.carregar(criarApi(falha.invoke), ajustesPadrao());
  assert.equal(O.precisaOnboarding(false, nova.db.workspace, nova.db.casais, nova.estudioLido()), true);
  falha.falhar.set("colecao_listar", "Banco travado por um erro anterior.");
  await assert.rejects(nova.carregar(criarApi(falha.invoke), ajustesPadrao()));
  assert.equal(nova.db.jaLida, true, "what was read stays on screen");
  assert.equal(O.precisaOnboarding(false, nova.db.workspace, nova.db.casais, nova.estudioLido()), false);
});

test("starting values: the profile first, the studio's own name otherwise, the defaults' samples as none", () => {
  assert.deepEqual(O.valoresIniciais(semente, "Outro", 90), { passo: 0, nome: "Sol Filmes", nomeInicial: "Sol Filmes", atividade: "FOTO", prazo: "90" });
  assert.deepEqual(O.valoresIniciais(null, "Estúdio Sol", 45), { passo: 0, nome: "Estúdio Sol", nomeInicial: "Estúdio Sol", atividade: "", prazo: "45" });
  for (const nome of ["Estúdio Exemplo", "Tolvar's Films"]) {
    assert.equal(O.valoresIniciais({}, nome, 90).nome, "", nome);
    assert.equal(O.valoresIniciais({ nome }, "x", 90).nome, "x", nome);
  }
  // Typed by the user, the frame's stand-in text is a name like any other.
  assert.equal(O.valoresIniciais({ nome: "Meu estúdio" }, "x", 90).nome, "Meu estúdio");
  assert.equal(O.valoresIniciais({}, "Meu estúdio", 90).nome, "Meu estúdio");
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

test("a studio without a profile: a real shown name, no activity, a refused write reported", async () => {
  const fim = (nomeMostrado) => O.concluir({ onb: O.valoresIniciais(null, nomeMostrado, 90), workspace: null, nomeMostrado,
    ajustes: { zuduvaz: "Estúdio", prazo: 90 }, temPadrao: true, pulado: false, agoraISO: EM });
  assert.deepEqual(fim("Estúdio Sol").perfil, { nome: "Estúdio Sol", atividade: null, onboarding: { concluido: true, em: EM, pulado: false } });
  assert.deepEqual(fim("").perfil, { atividade: null, onboarding: { concluido: true, em: EM, pulado: false } },
    "a studio with no name of its own gets none written");
  assert.equal(fim("Meu estúdio").perfil.nome, "Meu estúdio", "the stand-in's text, when it is the studio's own name, is kept");
  assert.equal(fim("Estúdio Sol").ajustes, null);
  const ponte = criarPonteFalsa();
  ponte.falhar.set("doc_gravar", "Banco travado por um erro anterior.");
  await assert.rejects(criarApi(ponte.invoke).gravar("sistema", "workspace", fim("x").perfil), (e) => e === "Banco travado por um erro anterior.");
});

// A guide opened over empty memory (no name of the studio's own) and skipped once the studio was read,
// a guide skipped as it opened, and a name typed: only the typed one renames.
test("skipping or finishing keeps the profile's name unless one was typed", () => {
  const AJ = { ...ajustesPadrao(), zuduvaz: "Sol Filmes" };
  const casos = [
    ["opened before the read, skipped", O.valoresIniciais(null, "", 90), true, "Sol Filmes", null],
    ["opened before the read, finished", O.valoresIniciais(null, "", 90), false, "Sol Filmes", null],
    ["opened with the profile, skipped", O.valoresIniciais(semente, "Sol Filmes", 90), true, "Sol Filmes", null],
    ["the field emptied", { ...O.valoresIniciais(semente, "Sol Filmes", 90), nome: "  " }, true, "Sol Filmes", null],
    ["a stale field left as it opened", O.valoresIniciais({ nome: "Antigo" }, "Antigo", 90), false, "Sol Filmes", null],
    ["a name typed, skipped", { ...O.valoresIniciais(semente, "Sol Filmes", 90), nome: "Lua Filmes" }, true, "Lua Filmes", null],
    ["a name typed, finished", { ...O.valoresIniciais(null, "", 90), nome: " Lua Filmes " }, false, "Lua Filmes", "Lua Filmes"],
  ];
  for (const [nome, onb, pulado, perfil, ajustes] of casos) {
    const r = O.concluir({ onb, workspace: semente, nomeMostrado: "Sol Filmes", ajustes: AJ, temPadrao: true, pulado, agoraISO: EM });
    assert.equal(r.perfil.nome, perfil, nome);
    assert.equal(r.ajustes ? r.ajustes.zuduvaz : null, ajustes, nome);
  }
});
