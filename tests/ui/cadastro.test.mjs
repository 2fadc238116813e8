// The registration dialog: the form taken from a project, its refusals in order, and the save that
// matches every delivery and instalment row to its record by position — two identical instalments keep
// their own payments, a renamed delivery stays delivered.
import { test } from "node:test";
import assert from "node:assert/strict";
import { D } from "../../ui/compartilhado/src/nucleo/datas.js";
import * as C from "../../ui/compartilhado/src/projeto/cadastro.js";

const AGORA = (() => { const d = D("2026-03-10"); d.setHours(12); return d.getTime(); })();
const AJUSTES = { tipos: [{ tipo: "Teaser", dias: null }, { tipo: "Resumo", dias: 5 }, { tipo: "Resumo", dias: 9 }] };

const pagamento = (id, valor, extra = {}) => ({ id, data: "2026-02-01", valor, forma: "PIX", obs: "", em: "x", por: "Estúdio", ...extra });
const projeto = () => ({
  id: "2026-05-01-ana-leo", nomes: "Ana & Leo", data: "2026-05-01", periodo: "noite", local: "Recife", pacote: "Coral", etapa: "edicao", obs: "",
  contato: { fone: "81 9999", email: "ana@x.com", nomes: ["Ana Lima", "Leo Reis"], extra: "fica" },
  entregas: [
    { tipo: "Filme", detalhe: "", dias: 90, feito: true, feitoEm: "2026-03-01", servico: "filme" },
    { tipo: "Resumo", detalhe: "", dias: null, feito: false },
  ],
  pg: { forma: "PIX", total: null, outro: 1, parcelas: [
    { desc: "Parcela", venc: "2026-04-10", valor: 500, pago: true, pagoEm: "2026-02-01", recebimentos: [pagamento("r1", 500)] },
    { desc: "Parcela", venc: "2026-04-10", valor: 500, pago: false, recebimentos: [pagamento("r2", 200, { estorno: { em: "y", motivo: "erro", por: "Estúdio" } })] },
  ] },
  contrato: { id: "f".repeat(64), nome: "ana.pdf" },
  meta: { inicio: "2026-03-01", data: "2026-04-01", etapas: [] },
  historico: [{ em: "2026-01-01T00:00:00.000Z", txt: "Cadastrado pelo contrato (ana.pdf) · importação em lote" }],
});
const salvar = (ec, extra = {}) => C.salvarCadastro(ec, { ajustes: AJUSTES, prazo: 120, agoraMs: AGORA, ...extra });

test("the form is the document as the dialog shows it", () => {
  const ec = C.fichaCadastro(projeto());
  assert.equal(ec.contatos, "Ana Lima, Leo Reis");
  assert.deepEqual(ec.entregas.map((r) => [r.orig, r.tipo, r.dias, r.feito]), [[0, "Filme", "90", true], [1, "Resumo", "", false]]);
  assert.deepEqual(ec.parcelas.map((r) => [r.orig, r.desc, r.venc, r.valor, r.ativos]),
    [[0, "Parcela", "2026-04-10", "500", 1], [1, "Parcela", "2026-04-10", "500", 0]], "a reversed payment is not active");
  assert.equal(ec.total, "");
  assert.equal(C.removerParcelaFicha(ec, 0), false, "an instalment with an active payment stays");
  assert.equal(ec.parcelas.length, 2);
  assert.equal(C.removerParcelaFicha(ec, 1), true, "one with only reversed payments goes");
  assert.deepEqual(ec.parcelas.map((r) => r.orig), [0]);
});

test("two identical instalments keep their own payments when rows move and change", () => {
  const p = projeto();
  const ec = C.fichaCadastro(p);
  // The rows are swapped and the second (now first) gets a new due date; a third identical one is added.
  ec.parcelas.reverse();
  ec.parcelas[0].venc = "2026-04-20";
  C.adicionarParcelaFicha(ec, AGORA);
  Object.assign(ec.parcelas[2], { desc: "Parcela", venc: "2026-04-10", valor: "500" });
  const r = salvar(ec);
  const [a, b, c] = r.p.pg.parcelas;
  assert.deepEqual(a.recebimentos.map((x) => x.id), ["r2"]);
  assert.equal(a.venc, "2026-04-20");
  assert.equal(a.pago, false);
  assert.deepEqual(b.recebimentos.map((x) => x.id), ["r1"]);
  assert.equal(b.pago, true);
  assert.equal(b.pagoEm, "2026-02-01");
  assert.deepEqual(c, { desc: "Parcela", venc: "2026-04-10", valor: 500, pago: false }, "a new row matches no record, even an identical one");
  assert.equal(p.pg.parcelas[0].recebimentos.length, 1, "the loaded project is not changed");
});

test("deliveries by position: a renamed one keeps its done date and links; empty days take the settings or PRAZO", () => {
  const ec = C.fichaCadastro(projeto());
  ec.entregas[0].tipo = "  Filme longo ";
  C.adicionarEntregaFicha(ec);
  Object.assign(ec.entregas[2], { tipo: "Teaser", detalhe: " 1 min " });
  C.adicionarEntregaFicha(ec);
  Object.assign(ec.entregas[3], { tipo: "Filme", dias: "30" });
  const r = salvar(ec);
  assert.deepEqual(r.p.entregas, [
    { tipo: "Filme longo", detalhe: "", dias: 90, feito: true, feitoEm: "2026-03-01", servico: "filme" },
    { tipo: "Resumo", detalhe: "", dias: 5, feito: false },
    { tipo: "Teaser", detalhe: "1 min", dias: 120, feito: false },
    { tipo: "Filme", detalhe: "", dias: 30, feito: false },
  ], "Resumo takes the first settings entry's 5; Teaser's null days give PRAZO; the new Filme is not the delivered one");
});

test("the other fields, the total and what the save never touches", () => {
  const ec = C.fichaCadastro(projeto());
  Object.assign(ec, { nomes: "  Ana & Léo ", local: " Olinda ", contatos: " Ana Lima ,, Léo Reis , ", fone: " 81 1 ", obs: " nota " });
  ec.parcelas[0].valor = "1000.10";
  ec.parcelas[1].valor = "999,90";
  const r = salvar(ec);
  const q = r.p;
  assert.equal(q.nomes, "Ana & Léo");
  assert.equal(q.local, "Olinda");
  assert.equal(q.obs, "nota");
  assert.deepEqual(q.contato, { fone: "81 1", email: "ana@x.com", nomes: ["Ana Lima", "Léo Reis"], extra: "fica" });
  assert.equal(q.pg.total, 2000, "an empty total is the sum of the instalments, to the cent");
  assert.equal(q.pg.outro, 1);
  assert.equal(q.pg.parcelas[0].valor, 1000.1);
  assert.equal(q.pg.parcelas[0].pago, false, "raised above its payments, it is open again");
  assert.equal("pagoEm" in q.pg.parcelas[0], false);
  assert.deepEqual(q.meta, projeto().meta);
  assert.deepEqual(q.contrato, projeto().contrato);
  assert.deepEqual(q.historico.map((h) => h.txt), ["Cadastrado pelo contrato (ana.pdf) · importação em lote", "Cadastro editado"]);
  assert.equal(r.aviso, "Cadastro salvo");
  ec.total = "2500.555";
  assert.equal(salvar(ec).p.pg.total, 2500.56);
});

test("refusals come in their order and change nothing", () => {
  const casos = [
    [(ec) => { ec.nomes = "  "; ec.data = ""; }, "Escreva o nome do projeto ou do casal."],
    [(ec) => { ec.data = "2026-02-31"; ec.entregas[0].tipo = ""; }, "Escolha a data do evento."],
    [(ec) => { ec.entregas[1].tipo = " "; ec.parcelas[0].valor = ""; }, "Há um vídeo sem nome. Preencha ou remova a linha."],
    [(ec) => { ec.parcelas[0].valor = ""; }, "Cada parcela precisa de vencimento e valor."],
    [(ec) => { ec.parcelas[0].valor = "abc"; }, "Cada parcela precisa de vencimento e valor."],
    [(ec) => { ec.parcelas[0].valor = "-1"; }, "Cada parcela precisa de vencimento e valor."],
    [(ec) => { ec.parcelas[1].venc = ""; }, "Cada parcela precisa de vencimento e valor."],
  ];
  for (const [mudar, recusa] of casos) {
    const ec = C.fichaCadastro(projeto());
    mudar(ec);
    assert.deepEqual(salvar(ec), { recusa });
  }
  const ec = C.fichaCadastro(projeto());
  ec.parcelas[0].valor = "0";
  assert.equal(salvar(ec).p.pg.parcelas[0].valor, 0, "zero is a value");
});

test("the contract map runs for contract projects only, and a failing one changes nothing", () => {
  const chamadas = [];
  const mapa = (doc, via, em) => {
    chamadas.push([doc.nomes, via, em, "id" in doc]);
    return { doc: { ...doc, servicos: [{ id: "filme" }], origem: { via, versaoMapa: 1 } }, mapa: {} };
  };
  const r = salvar(C.fichaCadastro(projeto()), { mapa });
  assert.deepEqual(chamadas, [["Ana & Leo", "cadastro", new Date(AGORA).toISOString(), false]]);
  assert.equal(r.p.id, "2026-05-01-ana-leo");
  assert.deepEqual(r.p.servicos, [{ id: "filme" }]);
  assert.deepEqual(r.p.historico.at(-1).txt, "Cadastro editado");

  const deModelo = { ...projeto(), origem: { modelos: [{ id: "m01" }], copiadoEm: "x" } };
  chamadas.length = 0;
  salvar(C.fichaCadastro(deModelo), { mapa });
  assert.equal(chamadas.length, 0, "a project made from templates is left alone");
  const comVia = { ...projeto(), origem: { via: "contrato" } };
  salvar(C.fichaCadastro(comVia), { mapa });
  assert.equal(chamadas.length, 1);
  const falha = salvar(C.fichaCadastro(projeto()), { mapa: () => { throw new Error("x"); } });
  assert.equal(falha.p.nomes, "Ana & Leo");
});
