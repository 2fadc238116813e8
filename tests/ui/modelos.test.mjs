// Templates and new projects: the seed documents against the golden file, one template's part, hybrid
// merges, what stays out, the new project's document and dates, and the "Novo projeto" dialog's rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { carregar, garantirSemente } from "../../ui/previa/app/src/dados.js";
import { bibliotecaFabrica } from "../../ui/compartilhado/src/projeto/sementes.js";
import * as M from "../../ui/compartilhado/src/projeto/modelos.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const HOJE = "2026-03-10";
const AGORA = (() => { const d = D(HOJE); d.setHours(12); return d.getTime(); })();
const h = (n) => mais(HOJE, n);
const BIB = bibliotecaFabrica();
const modelo = (id) => BIB.find((m) => m.id === id);
const FOTO = modelo("m01_foto_casamento");
const VIDEO = modelo("m02_video_casamento");
const GOLDEN = JSON.parse(readFileSync(new URL("./fixtures/sementes.json", import.meta.url), "utf8"));

test("a fresh studio is seeded with exactly the factory documents, once", async () => {
  const ponte = criarPonteFalsa();
  const api = criarApi(ponte.invoke);
  await carregar(api, null);
  await garantirSemente(api);
  for (const [chave, doc] of Object.entries(GOLDEN)) {
    const [colecao, id] = chave.split("/");
    assert.deepEqual(ponte.doc(colecao, id), doc, chave);
  }
  assert.deepEqual(ponte.chamadas.filter((c) => c.nome === "doc_gravar").map((c) => `${c.args.colecao}/${c.args.id}`),
    ["sistema/modelos", "sistema/biblioteca", "sistema/atividades"]);
  await carregar(api, null);
  const antes = ponte.chamadas.length;
  await garantirSemente(api);
  assert.equal(ponte.chamadas.length, antes, "a second start writes nothing");
});

test("one template's part: only the contracted services bring their steps and deliveries", () => {
  const so = M.aplicarModelo(FOTO, ["cobertura"]);
  assert.deepEqual(so.servicos, [{ id: "cobertura", nome: "Cobertura fotográfica" }]);
  assert.deepEqual(so.etapas.map((e) => e.nome), ["Contrato e planejamento", "Pré-produção", "Captação", "Backup e organização",
    "Seleção", "Tratamento", "Entrega"]);
  assert.deepEqual(so.entregas.map((e) => e.tipo), ["Galeria online", "Fotografias editadas", "Arquivos em alta resolução"]);
  assert.deepEqual(M.excluidosPor(FOTO, ["cobertura"]).map((x) => [x.tipo, x.nome, x.requer.join(" ou ")]), [
    ["etapa", "Diagramação", "Álbum ou Impressos"], ["etapa", "Aprovação", "Álbum ou Impressos"],
    ["etapa", "Impressão", "Álbum ou Impressos"], ["entrega", "Álbum", "Álbum"], ["entrega", "Impressos", "Impressos"],
    ["entrega", "Prévia", "Entrega expressa"]]);
  assert.deepEqual(M.aplicarModelo(FOTO, ["album", "expressa"]).servicos.map((s) => s.id), ["album", "expressa"], "template order");
  assert.deepEqual(M.aplicarModelo(FOTO, []), { servicos: [], etapas: [], entregas: [] });
  assert.deepEqual(M.aplicarModelo(FOTO, ["nada"]), { servicos: [], etapas: [], entregas: [] });
  const semNome = { ...FOTO, servicos: FOTO.servicos.filter((s) => s.id !== "album") };
  assert.equal(M.excluidosPor(semNome, ["cobertura"])[0].requer.join(" ou "), "album ou Impressos", "unknown service: its id");
});

test("a hybrid project merges the common steps and prefixes the specific ones", () => {
  const m = M.montarProjeto([{ modelo: FOTO, servicos: ["cobertura"] }, { modelo: VIDEO, servicos: ["filme"] }], AGORA);
  assert.equal(m.hibrido, true);
  const etapas = m.etapas.map((e) => [e.nome, e.peso, e.horas, e.atividades.join("+"), !!e.comum]);
  const F = "foto_casamento", V = "video_casamento";
  assert.deepEqual(etapas, [
    ["Contrato e planejamento", 0.05, 2, `${F}+${V}`, true],
    ["Pré-produção", 0.05, 2, F, true],
    ["Captação", 0.1, 12, `${F}+${V}`, true],
    ["Backup e organização", 0.05, 2, `${F}+${V}`, true],
    ["Foto · Seleção", 0.15, 4, F, false],
    ["Foto · Tratamento", 0.3, 12, F, false],
    ["Vídeo · Organização dos arquivos", 0.04, 2, V, false],
    ["Vídeo · Decupagem", 0.15, 6, V, false],
    ["Vídeo · Seleção", 0.06, 2, V, false],
    ["Vídeo · Montagem", 0.3, 10, V, false],
    ["Vídeo · Edição de áudio", 0.07, 2, V, false],
    ["Vídeo · Colorização", 0.08, 3, V, false],
    ["Vídeo · Revisão", 0.08, 3, V, false],
    ["Vídeo · Finalização", 0.04, 1, V, false],
    ["Entrega", 0.05, 1, `${F}+${V}`, true],
  ]);
  assert.deepEqual(m.atividades, [F, V]);
  assert.deepEqual(m.origem, { modelos: [{ id: FOTO.id, nome: FOTO.nome, versao: 1 }, { id: VIDEO.id, nome: VIDEO.nome, versao: 1 }],
    copiadoEm: new Date(AGORA).toISOString() });
  assert.deepEqual(m.servicos, [
    { id: "cobertura", nome: "Cobertura fotográfica", atividade: F, origem: "modelo", estado: "contratado" },
    { id: "filme", nome: "Filme principal", atividade: V, origem: "modelo", estado: "contratado" }]);
  assert.deepEqual(m.entregas.map((e) => [e.tipo, e.dias, e.atividade]), [["Galeria online", 60, F], ["Fotografias editadas", 60, F],
    ["Arquivos em alta resolução", 60, F], ["Filme principal", 90, V], ["Trailer", 60, V], ["Vídeos verticais", 45, V]]);
  assert.deepEqual(m.entregas[0], { tipo: "Galeria online", detalhe: "", dias: 60, feito: false, origem: "modelo", atividade: F });

  // A single template keeps its names; a template without contracted services drops out entirely.
  const so = M.montarProjeto([{ modelo: FOTO, servicos: ["cobertura"] }, { modelo: VIDEO, servicos: [] }], AGORA);
  assert.equal(so.hibrido, false);
  assert.deepEqual(so.etapas.map((e) => e.nome).slice(4), ["Seleção", "Tratamento", "Entrega"]);
  assert.equal(so.etapas[0].comum, false);
  assert.deepEqual(so.origem.modelos.map((x) => x.id), [FOTO.id]);
});

// A small template whose deliveries are 60 and 0 days, capture in the middle.
const PEQ = {
  id: "m_peq", atividade: "foto_eventos", nome: "Pequeno", versao: 3,
  servicos: [{ id: "a", nome: "A" }, { id: "b", nome: "B" }],
  etapas: [
    { id: "plan", nome: "Plano", peso: 0.2, horas: 1, base: true, requer: [], chave: "planejamento" },
    { id: "cap", nome: "Captação", peso: 0.2, base: true, requer: [], chave: "captacao" },
    { id: "edi", nome: "Edição", peso: 0.4, horas: 5, base: true, requer: [] },
    { id: "ent", nome: "Entrega", peso: 0.2, horas: 1, base: true, requer: [], chave: "entrega" },
  ],
  entregas: [{ id: "x", tipo: "Fotos", dias: 60, base: false, requer: ["a"] }, { id: "y", tipo: "Prévia", dias: 0, base: false, requer: ["b"] },
    { id: "z", tipo: "Semana", dias: 7, base: true, requer: [] }],
};

test("the new project's document and its dates", () => {
  const doc = M.novoProjetoDoc({ nomes: "Loja Exemplo", data: h(60), local: "São Paulo" }, [{ modelo: PEQ, servicos: ["a", "b"] }], AGORA, 90);
  assert.deepEqual(Object.keys(doc), ["nomes", "data", "periodo", "local", "pacote", "etapa", "obs", "contato", "atividades", "origem",
    "servicos", "entregas", "pg", "entregue", "contrato", "meta", "historico"]);
  assert.deepEqual([doc.nomes, doc.data, doc.local, doc.periodo, doc.pacote, doc.obs, doc.entregue, doc.etapa],
    ["Loja Exemplo", h(60), "São Paulo", "", "", "", "", "filmar"]);
  assert.deepEqual(doc.contato, { fone: "", email: "" });
  assert.deepEqual(doc.pg, { forma: "", total: null, parcelas: [] });
  assert.deepEqual(doc.contrato, { url: null, id: null, nome: "", leitura: 0, aviso: "Projeto criado a partir de modelo, sem contrato anexado." });
  // Event in 60 days, deliveries of 60 and 0: the end is event + 60; up to capture from today to the
  // event, the rest from the event to the end.
  assert.deepEqual([doc.meta.inicio, doc.meta.data, doc.meta.original], [HOJE, h(120), h(120)]);
  assert.deepEqual(doc.meta.etapas, [
    { nome: "Plano", alvo: h(30), feito: false, peso: 0.2, chave: "planejamento", atividades: ["foto_eventos"] },
    { nome: "Captação", alvo: h(60), feito: false, peso: 0.2, chave: "captacao", atividades: ["foto_eventos"] },
    { nome: "Edição", alvo: h(100), feito: false, peso: 0.4, atividades: ["foto_eventos"] },
    { nome: "Entrega", alvo: h(120), feito: false, peso: 0.2, chave: "entrega", atividades: ["foto_eventos"] },
  ]);
  assert.deepEqual(doc.meta.metasHoras, { Plano: 1, "Edição": 5, Entrega: 1 });
  assert.deepEqual([doc.meta.adiamentos, doc.meta.horas, doc.meta.timer, doc.meta.sessoes, doc.meta.obs, doc.meta.modelo, doc.meta.fluxoModelo],
    [[], {}, null, [], {}, "m_peq", true]);
  assert.deepEqual(doc.historico, [{ em: new Date(AGORA).toISOString(),
    txt: "Projeto criado a partir de: Pequeno v3 · 2 serviços, 4 etapas, 3 entregas" }]);

  // An event in the past whose 7-day end has passed: end today + 14, every step spread from today.
  const passado = M.novoProjetoDoc({ nomes: "X", data: h(-30), local: "" }, [{ modelo: PEQ, servicos: ["b"] }], AGORA, 90);
  assert.equal(passado.meta.data, h(14));
  assert.deepEqual(passado.meta.etapas.map((e) => e.alvo), [h(3), h(6), h(11), h(14)]);

  // Only a deadline of 0 (and none else): the end is event + PRAZO.
  const sh = M.novoProjetoDoc({ nomes: "Y", data: h(10), local: "" }, [{ modelo: VIDEO, servicos: ["same_hour"] }], AGORA, 45);
  assert.equal(sh.meta.data, h(55));
  assert.deepEqual(sh.entregas.map((e) => [e.tipo, e.dias]), [["Same Hour Edit", 0]]);
  assert.equal(sh.meta.modelo, "m02_video_casamento");

  const hib = M.novoProjetoDoc({ nomes: "Z", data: h(30), local: "" },
    [{ modelo: FOTO, servicos: ["cobertura"] }, { modelo: VIDEO, servicos: ["filme"] }], AGORA, 90);
  assert.equal(hib.meta.modelo, "m01_foto_casamento+m02_video_casamento");
  assert.equal(hib.historico[0].txt, "Projeto criado a partir de: Fotografia de casamento v1 + Videomaking de casamento v1 · 2 serviços, 15 etapas, 6 entregas");
  assert.equal(hib.meta.data, h(120), "the largest deadline, 90 days");
  assert.equal(hib.meta.etapas[2].alvo, h(30), "capture lands on the event date");
  assert.equal(hib.meta.etapas.at(-1).alvo, h(120));
});

test("the dialog: initial choice, ticking and switching templates, summary", () => {
  const bib = [...BIB.filter((m) => m.atividade !== "foto_comercial"), { ...PEQ, id: "m_oculto", atividade: "foto_comercial", oculto: true }];
  const hab = ["foto_comercial", "foto_casamento", "video_casamento"];
  const np = M.npInicial(bib, hab, AGORA);
  assert.deepEqual(np, { nomes: "", data: h(30), local: "",
    escolhas: [{ atividade: "foto_casamento", modeloId: "m01_foto_casamento", servicos: ["cobertura"] }] },
    "the first activity with a visible template");
  assert.deepEqual(M.modelosVisiveis(bib, "foto_comercial"), []);
  M.npMarcarAtividade(np, "foto_comercial", true, bib, hab);
  assert.equal(np.escolhas.length, 1, "an activity without a visible template cannot be chosen");

  M.npMarcarAtividade(np, "video_casamento", true, BIB, hab);
  M.npMarcarServico(np, "video_casamento", "filme", false);
  M.npMarcarServico(np, "video_casamento", "teaser", true);
  M.npMarcarAtividade(np, "foto_comercial", true, BIB, hab);
  assert.deepEqual(np.escolhas.map((e) => [e.atividade, e.servicos.join()]),
    [["foto_comercial", "produtos"], ["foto_casamento", "cobertura"], ["video_casamento", "teaser"]], "kept in the activities' order");
  M.npMarcarAtividade(np, "foto_comercial", false, BIB, hab);
  M.npTrocarModelo(np, "foto_casamento", "m_peq", [...bib, PEQ]);
  assert.deepEqual(np.escolhas[0], { atividade: "foto_casamento", modeloId: "m_peq", servicos: ["a"] });

  const r = M.resumoNp({ escolhas: [{ atividade: "foto_casamento", modeloId: FOTO.id, servicos: ["cobertura"] },
    { atividade: "video_casamento", modeloId: VIDEO.id, servicos: ["same_hour"] }] }, BIB, AGORA);
  assert.deepEqual(r.etapas.slice(0, 2), [{ nome: "Contrato e planejamento", comum: true }, { nome: "Pré-produção", comum: true }]);
  assert.deepEqual(r.entregas.at(-1), { tipo: "Same Hour Edit", dias: 0 });
  assert.ok(r.excluidos.some((x) => x.nome === "Filme principal" && x.requer.join(" ou ") === "Filme principal"));
  const sumido = M.resumoNp({ escolhas: [{ atividade: "foto_casamento", modeloId: "apagado", servicos: ["cobertura"] }] }, BIB, AGORA);
  assert.deepEqual(sumido, { etapas: [], entregas: [], excluidos: [] }, "a template no longer in the library is ignored");
});

test("the dialog starts on the profile's main activity: one the initial configuration chose, or the sign-up's", () => {
  const hab = ["foto_casamento", "video_casamento"];
  const inicial = (principal) => M.npInicial(BIB, hab, AGORA, principal).escolhas.map((e) => [e.atividade, e.modeloId]);
  const casos = [
    ["the initial configuration's activity", "video_casamento", [["video_casamento", "m02_video_casamento"]]],
    ["the sign-up's code that matches an activity", "videomaker", [["video_casamento", "m02_video_casamento"]]],
    ["an activity not switched on, but with a template", "foto_comercial", [["foto_comercial", "m03_foto_comercial"]]],
    ["a code no activity matches", "estudio", [["foto_casamento", "m01_foto_casamento"]]],
    ["none", null, [["foto_casamento", "m01_foto_casamento"]]],
  ];
  for (const [nome, codigo, escolhas] of casos) assert.deepEqual(inicial(M.atividadeDoPerfil(codigo)), escolhas, nome);
  // The dialog lists the main activity with the switched-on ones, in the table's order.
  assert.deepEqual(M.atividadesDoDialogo(BIB, hab, "foto_comercial"), ["foto_casamento", "video_casamento", "foto_comercial"]);
  assert.deepEqual(M.atividadesDoDialogo(BIB, ["video_casamento"], "foto_casamento"), ["foto_casamento", "video_casamento"]);
  assert.deepEqual(M.atividadesDoDialogo(BIB.filter((m) => m.atividade !== "audiovisual"), hab, "audiovisual"), hab, "no visible template");
  // The settings' line names the main activity; a code neither list knows is not shown.
  assert.deepEqual(["foto_eventos", "estudio", "fotografo", "xyz", null].map(M.nomeAtividadePrincipal),
    ["Fotografia de eventos e retratos", "Estúdio", "Fotógrafo(a)", "", ""]);
});

test("Criar projeto: refusals in order, then the id and the document", () => {
  const base = { nomes: "  Ana & Leo ", data: h(30), local: "Recife",
    escolhas: [{ atividade: "foto_casamento", modeloId: FOTO.id, servicos: ["cobertura"] }] };
  const casos = [
    [{ ...base, nomes: "  ", data: "" }, "Informe o nome do projeto ou do cliente."],
    [{ ...base, data: "" }, "Informe a data do evento."],
    [{ ...base, escolhas: [{ ...base.escolhas[0], servicos: [] }] }, "Marque ao menos um serviço contratado."],
    [{ ...base, escolhas: [] }, "Marque ao menos um serviço contratado."],
  ];
  for (const [np, recusa] of casos) assert.deepEqual(M.criarProjeto(np, BIB, AGORA, 90), { recusa });
  const r = M.criarProjeto(base, BIB, AGORA, 90);
  assert.equal(r.id, "p" + AGORA.toString(36));
  assert.equal(r.aviso, "Projeto criado");
  assert.equal(r.p.id, r.id);
  assert.equal(r.p.nomes, "Ana & Leo");
  assert.equal(r.p.meta.etapas.length, 7);
  assert.equal(r.p.historico.length, 1, "no extra history entry");
  assert.deepEqual([M.nomeAtividade("audiovisual"), M.curtoAtividade("pos_producao"), M.nomeAtividade("xyz"), M.curtoAtividade("xyz")],
    ["Produção audiovisual e publicidade", "Pós", "xyz", "xyz"]);
});
