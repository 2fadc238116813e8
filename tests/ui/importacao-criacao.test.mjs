// From a reviewed contract to a project: the rascunho, the review's warnings, the form collected and
// refused, the document id, the project document with its map, and the creation against a recording
// bridge (duplicates, the attachment, a failed write tried again, a file changed after reading).
import { test, beforeEach, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { MapaContrato } from "../../ui/compartilhado/src/mapa.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import { carregarBanco } from "../../ui/importacao/src/banco.js";
import {
  JA_NO_BANCO, MUDOU_DEPOIS_DA_LEITURA, criarProjeto, horarioDoObs, idDoProjeto, montarDocumento,
} from "../../ui/importacao/src/criacao.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import {
  RECUSAS, adicionaisDoObs, avisosDaConferencia, caixaDoMapa, coletar, criarRascunho, obsSemHorario, recusa, somaParcelasC,
} from "../../ui/importacao/src/rascunho.js";
import { linhaSoma, painelMarcacao } from "../../ui/importacao/src/marcacao.js";
import { criarPonteImportacao } from "./ponte-importacao.mjs";

const texto = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const ler = (arquivo, nome = "joao_e_maria.pdf") => lerContrato(texto(arquivo), nome, { tipos: AJUSTES_PADRAO.tipos });
const sha = (b) => createHash("sha256").update(b).digest("hex");
const AGORA = "2026-06-15T15:00:00.000Z"; // midday in São Paulo
const HOJE = "2026-06-15";

beforeEach(() => definirRelogio(() => Date.parse(AGORA)));
after(() => definirRelogio(null));

test("the rascunho of a reading: contacts joined, additions from the remarks, nothing paid, a missing amount left empty", () => {
  const r = criarRascunho(ler("completo.txt"));
  assert.equal(r.contratantes, "João Pereira Da Silva, Maria Clara Souza");
  assert.deepEqual(r.servicos, ["drone na cerimônia", "câmera JVC na cerimônia"]);
  assert.equal(r.parcelas.length, 9);
  assert.ok(r.parcelas.every((p) => p.pago === false));
  assert.deepEqual(r.parcelas[0], { desc: "Entrada 30%", venc: "2026-06-23", valor: 3750, pago: false });

  const falta = criarRascunho(ler("faltando.txt"));
  assert.equal(falta.total, null);
  assert.ok(Number.isNaN(falta.parcelas[0].valor));
  assert.deepEqual(adicionaisDoObs("Horário: 16h. Adicional: drone. Adicional:  . Adicional: segundo videomaker"), ["drone", "segundo videomaker"]);
  assert.deepEqual(criarRascunho(undefined).parcelas, []);

  // In the panel the missing amount and total are empty fields, the total marked missing.
  const m = String(painelMarcacao({ nome: "c.pdf", qtd: 3 }, falta, [], caixaDoMapa(null)));
  assert.match(m, /<input type="number" data-p="valor" step="0.01" min="0" value="" aria-label="Valor">/);
  assert.match(m, /<label class="campo falta"><span>Valor total<\/span><input type="number" data-campo="total" value="" step="0.01" min="0"><\/label>/);
  assert.match(m, /c\.pdf · 3\/6 partes lidas/);
});

test("review warnings: instalments already due, and a project on the same date with the same first name", () => {
  const rasc = criarRascunho(ler("completo.txt"));
  const item = { resultado: { avisos: ["Não achei o local."] } };
  rasc.parcelas[0].venc = "2026-06-14";
  assert.deepEqual(avisosDaConferencia(item, rasc, [], HOJE), [
    "Não achei o local.",
    "Uma parcela já venceu. Nada é marcado como pago pela data: marque só o que você já recebeu.",
  ]);
  rasc.parcelas[1].venc = "2026-01-01";
  rasc.parcelas[2].venc = HOJE; // due today is not overdue
  const casais = [
    { id: "a", nomes: "JOÃO & Maria", data: "2027-03-11" },
    { id: "b", nomes: "Joana & Pedro", data: "2027-03-12" },
    { id: "c", nomes: "Joao  & Outra", data: "2027-03-12" },
  ];
  assert.deepEqual(avisosDaConferencia({}, rasc, casais, HOJE), [
    "2 parcelas já venceram. Nada é marcado como pago pela data: marque só o que você já recebeu.",
    "Já existe um projeto de Joao  & Outra nessa data.",
  ]);
});

test("the form collected: texts trimmed, amounts to the cent, an empty amount is no amount; the refusals", () => {
  const c = coletar({
    nomes: "  Ana & Bruno ", data: "2027-05-01", periodo: "", local: " Igreja ", contratantes: "Ana, Bruno", fone: "", email: "",
    pacote: "Coral", obs: " x ", entregas: [{ tipo: " Filme ", detalhe: " 10 min " }], servicos: [" drone ", ""],
    total: "1234.567", forma: " PIX ",
    parcelas: [{ desc: " Entrada ", venc: "2026-06-23", valor: "100.005", pago: true }, { desc: "", venc: "2026-07-10", valor: "" }],
  });
  assert.deepEqual([c.nomes, c.local, c.obs, c.forma, c.total], ["Ana & Bruno", "Igreja", "x", "PIX", 1234.57]);
  assert.deepEqual(c.entregas, [{ tipo: "Filme", detalhe: "10 min" }]);
  assert.deepEqual(c.servicos, ["drone", ""]);
  assert.deepEqual(c.parcelas[0], { desc: " Entrada ", venc: "2026-06-23", valor: 100.01, pago: true });
  assert.ok(Number.isNaN(c.parcelas[1].valor));
  assert.equal(coletar({ total: "" }).total, null);
  assert.equal(somaParcelasC(c.parcelas), 10001);
  assert.equal(linhaSoma(c), "Soma das parcelas: R$\u00a0100,01 · contrato R$\u00a01.234,57");
  assert.equal(linhaSoma({ ...c, total: null }), "Soma das parcelas: R$\u00a0100,01");

  const bom = { ...c, parcelas: [c.parcelas[0]] };
  const casos = [
    [{}, ""],
    [{ nomes: "" }, RECUSAS.nomes],
    [{ data: "" }, RECUSAS.data],
    [{ data: "2027-02-30" }, RECUSAS.data],
    [{ entregas: [{ tipo: "", detalhe: "x" }] }, RECUSAS.video],
    [{ parcelas: [{ ...c.parcelas[0], venc: "" }] }, RECUSAS.parcela],
    // An instalment whose amount the contract did not give, left empty in the form.
    [{ parcelas: [c.parcelas[0], c.parcelas[1]] }, RECUSAS.parcela],
    [{ parcelas: [{ ...c.parcelas[0], valor: -1 }] }, RECUSAS.parcela],
    [{ parcelas: [{ ...c.parcelas[0], valor: 0 }] }, ""],
  ];
  for (const [mudanca, esperado] of casos) assert.equal(recusa({ ...bom, ...mudanca }), esperado, JSON.stringify(mudanca));
  assert.equal(RECUSAS.parcela, "Cada parcela precisa de vencimento e valor.");
});

test("document ids: date and slug cut to 120 characters; a taken id gets -2, -3 … after the cut", () => {
  const nada = new Set();
  assert.equal(idDoProjeto("2027-03-12", "João & Maria", nada), "2027-03-12-joao-maria");
  assert.equal(idDoProjeto("2027-03-12", "  Ana&Bia (noivas)! ", nada), "2027-03-12-ana-bia-noivas");
  assert.equal(idDoProjeto("2027-03-12", "李 & 王", nada), "2027-03-12-");
  const ocupados = new Set(["2027-03-12-joao-maria", "2027-03-12-joao-maria-2"]);
  assert.equal(idDoProjeto("2027-03-12", "Joao & Maria", ocupados), "2027-03-12-joao-maria-3");

  const longo = "Maria Eduarda Albuquerque Cavalcanti de Vasconcelos Bragança & Pedro Henrique Montenegro Figueiredo de Alcântara Sobrinho";
  const base = idDoProjeto("2027-03-12", longo, nada);
  assert.equal(base.length, 120);
  assert.ok(base.startsWith("2027-03-12-maria-eduarda-albuquerque-"));
  const seguinte = idDoProjeto("2027-03-12", longo, new Set([base]));
  assert.equal(seguinte, `${base}-2`);
  assert.ok(new TextEncoder().encode(seguinte).length <= 512);
});

const ANEXO = { id: "a".repeat(64), url: `/_blob/${"a".repeat(64)}` };

function documentoDe(arquivo, ajustar = () => {}, AJ = { ...AJUSTES_PADRAO, prazo: 60 }) {
  const resultado = ler(arquivo);
  const item = { id: "i1", nome: "joao_e_maria.pdf", resultado };
  const rasc = criarRascunho(resultado);
  ajustar(rasc);
  return montarDocumento({ item, rasc, AJ, anexo: ANEXO, agora: AGORA, hoje: HOJE, mapa: MapaContrato });
}

test("the project document: stage, contacts, deadlines by type, payments, contract reading, history and the template map", () => {
  const d = documentoDe("completo.txt", (r) => {
    r.contratantes = "João ,  , Maria Clara";
    r.entregas.push({ tipo: "Vídeo institucional", detalhe: "" });
    r.parcelas[0].pago = true; // due 2026-06-23, after today
    r.parcelas.push({ desc: "", venc: "2026-05-10", valor: 50, pago: true });
  });
  assert.deepEqual([d.nomes, d.data, d.etapa, d.pacote, d.entregue], ["João & Maria", "2027-03-12", "filmar", "Coral", ""]);
  assert.deepEqual(d.contato, { fone: "(47) 99123-4567", email: "joao.pereira@exemplo.com.br", nomes: ["João", "Maria Clara"] });
  const dias = Object.fromEntries(d.entregas.map((e) => [e.tipo, e.dias]));
  assert.deepEqual(dias, { Filme: 60, Teaser: 60, "Same Hour": 0, "Pack Insta-vídeos": 60, "Pack mídia social": 60, "Cerimônia na íntegra": 60, "Vídeo institucional": 60 });
  assert.deepEqual(d.entregas[0], { tipo: "Filme", detalhe: "até 10 min", dias: 60, feito: false, servico: "filme", entregaModelo: "Filme principal" });
  assert.deepEqual(d.entregas[6], { tipo: "Vídeo institucional", detalhe: "", dias: 60, feito: false, servico: "contrato_video_institucional" });

  assert.equal(d.pg.total, 12500);
  assert.deepEqual(d.pg.parcelas[0], { desc: "Entrada 30%", venc: "2026-06-23", valor: 3750, pago: true, pagoEm: HOJE });
  assert.deepEqual(d.pg.parcelas[1], { desc: "Parcela 1/8", venc: "2026-07-10", valor: 1093.75, pago: false });
  assert.deepEqual(d.pg.parcelas[9], { desc: "Parcela", venc: "2026-05-10", valor: 50, pago: true, pagoEm: "2026-05-10" });

  const { leitura, ...contrato } = d.contrato;
  assert.deepEqual(contrato, { url: ANEXO.url, id: ANEXO.id, nome: "joao_e_maria.pdf", assinatura: "2026-06-23", prazoDias: 90 });
  assert.deepEqual(leitura, {
    achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: true },
    avisos: [],
    versaoLeitor: "v65",
    lidoEm: AGORA,
    arquivo: "joao_e_maria.pdf",
    mapa: { versao: 1, modelo: "m02_video_casamento", avisos: ['"Vídeo institucional" não existe no Modelo 02: ficou como serviço do contrato. Confira o nome.'] },
  });
  assert.deepEqual(d.historico, [{ em: AGORA, txt: "Cadastrado pelo contrato (joao_e_maria.pdf) · importação em lote" }]);
  assert.equal(d.horario, "16h30");

  assert.deepEqual(d.atividades, ["video_casamento"]);
  assert.deepEqual(d.origem, { modelos: [{ id: "m02_video_casamento", nome: "Videomaking de casamento", versao: 1 }], via: "contrato", versaoMapa: 1, copiadoEm: AGORA });
  const servicos = Object.fromEntries(d.servicos.map((s) => [s.id, [s.tipo, s.nome, s.doModelo]]));
  // The contract's own service keeps its wording and gains the template's id.
  assert.deepEqual(servicos.drone, ["adicional", "drone na cerimônia", true]);
  assert.deepEqual(servicos.camera_vintage, ["adicional", "câmera JVC na cerimônia", false]);
  assert.deepEqual(servicos.filme, ["video", "Filme principal", true]);
  assert.ok(d.servicos.every((s) => s.origem === "contrato" && s.estado === "contratado"));
});

test("the project document: past and today's events go to backup, no total sums the instalments, default deadline, time", () => {
  const passado = documentoDe("a-vista.txt", (r) => {
    r.data = HOJE;
    r.total = null;
    r.parcelas = [{ desc: "A", venc: "2026-01-01", valor: 100.1, pago: false }, { desc: "B", venc: "2026-02-01", valor: 0.2, pago: false }];
  }, { ...AJUSTES_PADRAO, prazo: 0 });
  assert.equal(passado.etapa, "backup");
  assert.equal(passado.pg.total, 100.3);
  assert.deepEqual(passado.entregas.map((e) => e.dias), [90, 90]);
  assert.equal(passado.horario, "17h");
  assert.deepEqual([horarioDoObs("Horário: 16h30 . Adicional: x."), horarioDoObs("")], ["16h30", ""]);
});

test("the review is what is created: every field the document takes from the contract is a field of the panel", () => {
  const resultado = ler("completo.txt");
  const rasc = criarRascunho(resultado);
  assert.deepEqual([rasc.horario, rasc.assinatura, rasc.prazoDias], ["16h30", "2026-06-23", 90]);
  assert.equal(rasc.obs, "Adicional: drone na cerimônia. Adicional: câmera JVC na cerimônia.", "the time is a field of its own");
  assert.deepEqual([obsSemHorario("Horário: 9h. Nada mais."), obsSemHorario("Sem hora."), obsSemHorario("")], ["Nada mais.", "Sem hora.", ""]);

  // The panel has a field for every part of the rascunho, and its dates are the picker's date fields.
  const painel = String(painelMarcacao({ nome: "c.pdf", qtd: 6 }, rasc, [], caixaDoMapa(null)));
  const lista = { entregas: "data-video", servicos: "data-servico", parcelas: "data-parcela" };
  for (const campo of Object.keys(rasc)) {
    assert.ok(painel.includes(lista[campo] ? `${lista[campo]}="0"` : `data-campo="${campo}"`), campo);
  }
  for (const campo of ["data", "assinatura"]) assert.match(painel, new RegExp(`<input type="date" data-campo="${campo}"`));
  assert.match(painel, /<input type="date" data-p="venc"/);

  // A field corrected in the review changes the created document, and only the review does.
  const casos = [
    ["horario", "18h", (d) => d.horario, "18h"],
    ["horario", "", (d) => "horario" in d, false],
    ["assinatura", "2026-07-01", (d) => d.contrato.assinatura, "2026-07-01"],
    ["assinatura", "", (d) => d.contrato.assinatura, ""],
    ["prazoDias", "45", (d) => d.contrato.prazoDias, 45],
    ["prazoDias", "", (d) => d.contrato.prazoDias, null],
    ["obs", "Buffet às 20h.", (d) => d.obs, "Buffet às 20h."],
    ["periodo", "12 a 13 mar", (d) => d.periodo, "12 a 13 mar"],
    ["data", "2026-06-10", (d) => d.etapa, "backup"],
  ];
  const item = { id: "i1", nome: "joao_e_maria.pdf", resultado };
  for (const [campo, valor, ler, esperado] of casos) {
    const c = coletar({ ...rasc, parcelas: rasc.parcelas, [campo]: valor });
    const d = montarDocumento({ item, rasc: c, AJ: AJUSTES_PADRAO, anexo: ANEXO, agora: AGORA, hoje: HOJE, mapa: MapaContrato });
    assert.deepEqual(ler(d), esperado, `${campo} = ${valor}`);
  }
});

test("the map box: template services as chips, the others named, the map's warnings", () => {
  const caixa = caixaDoMapa(MapaContrato.mapear({ entregas: [{ tipo: "Filme" }, { tipo: "Resumo" }], adicionais: ["câmera JVC", "cabine de fotos"] }));
  assert.deepEqual(caixa, {
    modelo: "Modelo 02 · Videomaking de casamento",
    doModelo: ["Filme principal"],
    fora: ["Resumo", "Câmera vintage", "cabine de fotos"],
    avisos: ['Adicional "cabine de fotos" não existe no Modelo 02: ficou como serviço do contrato.'],
  });
  assert.deepEqual(caixaDoMapa(null), { modelo: "Modelo 02 · ", doModelo: [], fora: [], avisos: [] });
});

// A bridge with the contract in the session, read as the page reads it, and the creation's context.
async function preparar(opcoes = {}) {
  const bytes = opcoes.bytes || "%PDF-1.4 contrato João e Maria";
  const ponte = criarPonteImportacao({ ...opcoes, arquivos: { i1: { nome: "joao_e_maria.pdf", bytes } } });
  const resultado = ler("completo.txt");
  const item = { id: "i1", nome: "joao_e_maria.pdf", pasta: "Contratos", estado: "lido", sha: sha(bytes), resultado, qtd: 6 };
  const ctx = {
    chamar: ponte.invoke,
    recarregar: () => carregarBanco(ponte.invoke, AJUSTES_PADRAO),
    mapa: MapaContrato,
    agora: () => AGORA,
    hoje: () => HOJE,
  };
  return { ponte, item, rasc: criarRascunho(resultado), ctx, sha: sha(bytes) };
}

test("creating a project: the studio read again, the PDF attached, the document written under a free id", async () => {
  const { ponte, item, rasc, ctx, sha: h } = await preparar({ casais: { "2027-03-12-joao-maria": { nomes: "João & Maria", data: "2027-03-12" } } });
  const r = await criarProjeto(ctx, item, rasc);
  assert.deepEqual([r.id, r.aviso], ["2027-03-12-joao-maria-2", "Projeto João & Maria criado"]);
  assert.deepEqual([item.estado, item.projetoId], ["criado", "2027-03-12-joao-maria-2"]);
  assert.deepEqual(ponte.nomes(), ["doc_ler", "colecao_listar", "arquivos_listar", "imp_anexar", "doc_gravar"]);
  const doc = ponte.doc("casais", "2027-03-12-joao-maria-2");
  assert.deepEqual([doc.contrato.id, doc.contrato.url], [h, `/_blob/${h}`]);
  assert.ok(ponte.anexo(h));

  // Created, the same PDF is a duplicate: nothing is attached or written again.
  const again = await preparar({ casais: { [r.id]: doc } });
  assert.deepEqual(await criarProjeto(again.ctx, again.item, again.rasc), { recusa: JA_NO_BANCO });
  assert.deepEqual([again.item.estado, again.item.dup], ["duplicado", "este PDF já foi importado"]);
  assert.deepEqual(again.ponte.nomes(), ["doc_ler", "colecao_listar", "arquivos_listar"]);
});

test("a creation that failed after attaching is tried again and creates the project; a refusal writes nothing", async () => {
  const { ponte, item, rasc, ctx, sha: h } = await preparar();
  ponte.falhar.set("doc_gravar", "Banco travado por um erro anterior.");
  await assert.rejects(criarProjeto(ctx, item, rasc), (e) => e === "Banco travado por um erro anterior.");
  assert.equal(item.estado, "lido");
  assert.ok(ponte.anexo(h), "the attachment stayed in the vault");

  ponte.falhar.delete("doc_gravar");
  const r = await criarProjeto(ctx, item, rasc);
  assert.equal(r.id, "2027-03-12-joao-maria");
  assert.equal(ponte.doc("casais", r.id).contrato.id, h);

  // An instalment without an amount: refused before any command.
  const semValor = await preparar();
  semValor.rasc.parcelas[3].valor = NaN;
  assert.deepEqual(await criarProjeto(semValor.ctx, semValor.item, semValor.rasc), { recusa: "Cada parcela precisa de vencimento e valor." });
  assert.deepEqual(semValor.ponte.chamadas, []);

  // An attachment failure is the command's text; the item keeps its state.
  const cheio = await preparar();
  cheio.ponte.falhar.set("imp_anexar", "Arquivo grande demais (máximo 200 MB).");
  await assert.rejects(criarProjeto(cheio.ctx, cheio.item, cheio.rasc), (e) => e === "Arquivo grande demais (máximo 200 MB).");
  assert.equal(cheio.item.estado, "lido");
});

test("a file changed on disk after it was read is not attached to the project", async () => {
  const { ponte, item, rasc, ctx } = await preparar();
  ponte.trocar("i1", "%PDF-1.4 outro contrato");
  assert.deepEqual(await criarProjeto(ctx, item, rasc), { recusa: MUDOU_DEPOIS_DA_LEITURA });
  assert.equal(ponte.nomes().includes("doc_gravar"), false);
  assert.equal(item.estado, "lido");
});
