// The studio's lists: project filters and search, clients, contracts (lists, indicators, payment
// column), deliveries and their done/pending transforms, notes, the storage rule and questionnaires.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D, mais } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import * as L from "../../ui/previa/app/src/estudio/listas.js";
import { desfazerEntrega, marcarEntrega, sublinhaEntrega } from "../../ui/compartilhado/src/projeto/entregas.js";

const HOJE = "2026-03-10";
const AGORA = (() => { const d = D(HOJE); d.setHours(12); return d.getTime(); })();
const h = (n) => mais(HOJE, n);
const emHoje = (fn) => { definirRelogio(() => AGORA); try { return fn(); } finally { definirRelogio(null); } };

test("the storage rule: delivered more than 60 days ago, whatever the settings say", () => emHoje(() => {
  const entregue = (dias, extra = {}) => ({ id: `e${dias}`, nomes: `E${dias}`, etapa: "entregue", entregue: h(-dias), ...extra });
  assert.equal(L.podeLiberar(entregue(61), HOJE), true);
  assert.equal(L.podeLiberar(entregue(60), HOJE), false);
  assert.equal(L.podeLiberar(entregue(90, { etapa: "edicao" }), HOJE), false);
  assert.equal(L.podeLiberar({ etapa: "entregue", entregue: "" }, HOJE), false);
  assert.deepEqual(L.listaLiberar([entregue(200), entregue(60), entregue(61)], HOJE).map((p) => p.nomes), ["E200", "E61"]);
}));

test("projects by stage and search without accents, sorted by event date", () => {
  const casais = [
    { id: "1", nomes: "João & Ana", data: "2026-05-01", etapa: "filmar", local: "Olinda" },
    { id: "2", nomes: "Bia", data: "2026-01-01", etapa: "entregue", contato: { nomes: ["Beatriz Souza"] } },
    { id: "3", nomes: "Caio", data: "", etapa: "backup", local: "São Paulo" },
    { id: "4", nomes: "Duda", data: "2026-02-01", etapa: "edicao" },
  ];
  const nomes = (f, b = "") => L.listaProjetos(casais, f, b).map((p) => p.nomes);
  assert.deepEqual(nomes("ativos"), ["Duda", "João & Ana", "Caio"], "undated last");
  assert.deepEqual(nomes("todos"), ["Bia", "Duda", "João & Ana", "Caio"]);
  assert.deepEqual(nomes("entregue"), ["Bia"]);
  assert.deepEqual(nomes("qualquer"), nomes("ativos"), "an unknown filter is the default");
  assert.deepEqual(nomes("todos", "joao"), ["João & Ana"]);
  assert.deepEqual(nomes("todos", " SAO paulo "), ["Caio"], "the place");
  assert.deepEqual(nomes("todos", "beatriz"), ["Bia"], "the contacts' names");
  assert.deepEqual(nomes("ativos", "beatriz"), []);
  assert.deepEqual({ ...L.contagensFiltros(casais) }, { ativos: 3, filmar: 1, backup: 1, edicao: 1, entregue: 1, todos: 4 });
  assert.deepEqual(L.listaClientes([{ nomes: "Érica" }, { nomes: "bruno" }, { nomes: "Ana" }]).map((p) => p.nomes), ["Ana", "bruno", "Érica"]);
  assert.equal(L.nomeCliente({ nomes: "Ana & Leo", contato: { nomes: ["Ana Lima", "Leo Reis"] } }), "Ana Lima e Leo Reis");
  assert.equal(L.nomeCliente({ nomes: "Ana & Leo", contato: { nomes: [] } }), "Ana & Leo");
});

test("contracts: lists to review, the year's indicators and the payment column", () => emHoje(() => {
  const com = (extra) => ({ nomes: "X", data: "2026-06-01", contrato: { leitura: 6, aviso: "" }, pg: { total: null, parcelas: [] }, ...extra });
  const casais = [
    com({ id: "a", nomes: "Ana", contrato: { nome: "ana-contrato.pdf", leitura: { achou: { nomes: true, data: true }, avisos: ["Conferir valor"] } },
      pg: { total: 3000, parcelas: [{ desc: "1", venc: h(-2), valor: 1000, recebimentos: [{ id: "r", data: h(-2), valor: 400 }] },
        { desc: "2", venc: h(5), valor: 2000 }] } }),
    com({ id: "b", nomes: "Bia", data: "2025-12-01", pg: { total: null, parcelas: [{ desc: "1", venc: h(3), valor: 500 }] } }),
    com({ id: "c", nomes: "Caio", pg: { total: 1000, parcelas: [{ desc: "1", venc: h(20), valor: 1000, pago: true }] } }),
    com({ id: "d", nomes: "Duda", contrato: {}, pg: { total: 0, parcelas: [] } }),
  ];
  const l = L.listasContratos(casais);
  assert.deepEqual(l.todos.map((p) => p.id), ["b", "a", "c", "d"]);
  assert.deepEqual(l.conferir.map((p) => p.id), ["a", "d"], "a warning, or no reading count");
  assert.deepEqual(l.conferidos.map((p) => p.id), ["b", "c"]);
  assert.deepEqual({ ...L.indicadoresContratos(casais, HOJE) },
    { ano: "2026", anoC: 400000, n: 3, medioC: 133333, recebidoC: 140000, totalC: 450000, conferir: 2 });
  assert.equal(L.indicadoresContratos([], HOJE).medioC, 0);

  const pg = (p) => { const r = L.pagamentoContrato(p, HOJE); return [r.pct, r.txt, r.tom, r.barra]; };
  assert.deepEqual(pg(casais[0]), [13, `Vencida ${h(-2).slice(8, 10)}/${h(-2).slice(5, 7)} · R$\u00a0600`, "erro", "erro"]);
  assert.deepEqual(pg(casais[1]), [0, `Próxima ${h(3).slice(8, 10)}/${h(3).slice(5, 7)} · R$\u00a0500`, "", "aviso"]);
  assert.deepEqual(pg(casais[2]), [100, "Quitado", "", "ok"]);
  assert.deepEqual(pg(casais[3]), [0, "sem parcelas", "", ""]);
  assert.equal(L.pagamentoContrato(casais[0], HOJE).titulo, "Recebido R$\u00a0400 de R$\u00a03.000");
  const longe = com({ pg: { total: 100, parcelas: [{ desc: "1", venc: h(8), valor: 100 }] } });
  assert.equal(L.pagamentoContrato(longe, HOJE).barra, "", "due in 8 days is no warning yet");

  assert.equal(L.contratoCombina(casais[0], "CONTRATO"), true, "the file name, case ignored");
  assert.equal(L.contratoCombina(casais[0], "bia"), false);
  assert.equal(L.contratoCombina(casais[1], ""), true);
}));

test("deliveries: lists, situation, and the done and pending transforms", () => emHoje(() => {
  const p = { id: "a", nomes: "Ana & Leo", data: h(-20), etapa: "edicao", historico: [],
    entregas: [{ tipo: "Filme", dias: 30, feito: false }, { tipo: "Teaser", dias: 10, feito: false }, { tipo: "Resumo", dias: 5, feito: true, feitoEm: h(-1) }] };
  const { pendentes, feitas } = L.listasEntregas([p]);
  assert.deepEqual(pendentes.map((x) => [x.e.tipo, x.k, x.prazo]), [["Teaser", 1, h(-10)], ["Filme", 0, h(10)]]);
  assert.deepEqual(feitas.map((x) => x.e.tipo), ["Resumo"]);
  assert.deepEqual(L.situacaoEntrega(h(-10), HOJE), { n: -10, tom: "erro" });
  assert.deepEqual(L.situacaoEntrega(h(7), HOJE), { n: 7, tom: "aviso" });
  assert.deepEqual(L.situacaoEntrega(h(8), HOJE), { n: 8, tom: "" });
  assert.deepEqual(L.situacaoEntrega("", HOJE), { n: null, tom: "" });

  const r = marcarEntrega(p, 1, AGORA);
  assert.deepEqual(r.p.entregas[1], { tipo: "Teaser", dias: 10, feito: true, feitoEm: HOJE });
  assert.equal(r.p.etapa, "edicao", "the stage does not move");
  assert.deepEqual(r.p.historico.map((x) => x.txt), ["Teaser entregue"]);
  assert.equal(r.aviso, "Entrega registrada");
  assert.deepEqual(r.salvar, [r.p]);
  assert.equal(p.entregas[1].feito, false, "the loaded project is not changed");
  assert.equal(marcarEntrega(p, 2, AGORA), null, "already done");
  assert.equal(marcarEntrega(p, 9, AGORA), null);
  const d = desfazerEntrega(p, 2, AGORA);
  assert.deepEqual(d.p.entregas[2], { tipo: "Resumo", dias: 5, feito: false });
  assert.deepEqual(d.p.historico.map((x) => x.txt), ["Resumo voltou para pendente"]);
  assert.equal(d.aviso, null);
  assert.equal(desfazerEntrega(p, 0, AGORA), null);

  assert.equal(sublinhaEntrega({ atividades: ["foto_casamento", "video_casamento"] }, { atividade: "video_casamento", detalhe: "4K", dias: 60 }),
    "Vídeo · 4K · 60 dias após o evento");
  assert.equal(sublinhaEntrega({}, { detalhe: "", dias: 30 }), "30 dias após o casamento");
  assert.equal(sublinhaEntrega({ contrato: { prazoDias: 45 } }, { detalhe: "", dias: 90 }), "45 dias após o casamento", "not past the contract's deadline");
  assert.equal(sublinhaEntrega({ atividades: ["foto_casamento"] }, { atividade: "foto_casamento", dias: null }), "");
}));

test("notes: blank ones are nothing, the rest newest first", () => {
  assert.equal(L.novaNota("   ", AGORA), null);
  assert.deepEqual(L.novaNota("  ligar para a Ana \n", AGORA), { id: "n" + AGORA, dados: { texto: "ligar para a Ana", em: new Date(AGORA).toISOString() } });
  const notas = [{ id: "n1", texto: "a", em: "2026-01-01T10:00:00.000Z" }, { id: "n3", texto: "c", em: "2026-03-01T10:00:00.000Z" }, { id: "n2", texto: "b" }];
  assert.deepEqual(L.notasRecentes(notas).map((n) => n.id), ["n3", "n1", "n2"]);
  assert.deepEqual(L.listaQuestionarios([{ nomes: "B", etapa: "filmar", data: "2026-09-01" }, { nomes: "A", etapa: "filmar", data: "2026-04-01" },
    { nomes: "C", etapa: "backup", data: "2026-01-01" }]).map((p) => p.nomes), ["A", "B"]);
});
