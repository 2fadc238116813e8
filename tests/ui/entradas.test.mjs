// A dialog that writes an entry of a project's list (a payment, a correction, a reversal, a delivery)
// acts on the entry it showed, never on the one that took its position. Each row opens its dialog on
// an entry of the studio as read; another window then changes the project underneath; the dialog
// confirms as the screen does: the entry found again in the project as the page holds it, the
// operation written over the version read. The list changed on both sides, that write is refused and
// the page reads the studio again; confirming again then acts on the entry the dialog named, or says
// that it was removed, changed or cannot be told apart, and writes nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import * as C from "../../ui/compartilhado/src/projeto/cadastro.js";
import { marcarEntrega } from "../../ui/compartilhado/src/projeto/entregas.js";
import * as F from "../../ui/compartilhado/src/projeto/financas.js";
import { ErroDeVersao, achar, carregar, leitura, salvar } from "../../ui/previa/app/src/dados.js";
import { TEXTO_PROJETO_REMOVIDO, marcar, reencontrar } from "../../ui/previa/app/src/entradas.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const PADRAO = ajustesPadrao();
const AGORA = Date.parse("2026-05-05T12:00:00.000Z");
const recebimento = (id, valor) => ({ id, data: "2026-02-01", valor, forma: "PIX", obs: "", em: "2026-02-01T12:00:00.000Z", por: "Estúdio" });
const PROJETO = {
  nomes: "Ana e Bia", data: "2026-10-10", local: "Capela",
  pg: { forma: "", total: 6000, parcelas: [
    { desc: "Entrada", venc: "2026-01-10", valor: 1000 },
    { desc: "Segunda", venc: "2026-02-10", valor: 2000, pago: false, recebimentos: [recebimento("r1", 500)] },
    { desc: "Terceira", venc: "2026-03-10", valor: 3000 },
  ] },
  entregas: [{ tipo: "Teaser", detalhe: "", dias: 30, feito: false }, { tipo: "Filme", detalhe: "", dias: 90, feito: false },
    { tipo: "Fotos", detalhe: "", dias: 60, feito: false }],
  historico: [{ em: "2026-01-01T00:00:00.000Z", txt: "Criado" }],
};

const parcela = (d, desc) => d.pg.parcelas.find((x) => x.desc === desc);
const entrega = (d, tipo) => d.entregas.find((x) => x.tipo === tipo);
const campos = { data: "2026-05-05", valor: "1500", forma: "PIX", obs: "" };

// Each dialog: the list and the entry it opens on, what confirming it does, and what the stored
// project shows once it acted on that entry (and on no other).
const DIALOGOS = [
  {
    nome: "«Dar baixa» on Segunda",
    qual: "parcelas", k: 1,
    agir: (p, k) => F.confirmarPagamento(p, k, campos, AGORA),
    feito: (d) => {
      assert.deepEqual(parcela(d, "Segunda").recebimentos.map((r) => r.valor), [500, 1500]);
      assert.equal(parcela(d, "Segunda").pago, true);
      assert.equal(parcela(d, "Terceira").recebimentos, undefined);
    },
  },
  {
    nome: "«Corrigir recebimento» of Segunda's payment",
    qual: "parcelas", k: 1,
    agir: (p, k) => F.corrigirRecebimento(p, k, "r1", { ...campos, valor: "600", motivo: "valor errado" }, AGORA),
    feito: (d) => assert.deepEqual(parcela(d, "Segunda").recebimentos.map((r) => [r.valor, (r.correcoes || []).length]), [[600, 1]]),
  },
  {
    nome: "«Estornar recebimento» of Segunda's payment",
    qual: "parcelas", k: 1,
    agir: (p, k) => F.estornarRecebimento(p, k, "r1", "lançado por engano", AGORA),
    feito: (d) => assert.equal(parcela(d, "Segunda").recebimentos[0].estorno.motivo, "lançado por engano"),
  },
  {
    nome: "«Entregue hoje» on Filme",
    qual: "entregas", k: 1,
    agir: (p, k) => marcarEntrega(p, k, AGORA),
    feito: (d) => assert.deepEqual(d.entregas.map((e) => [e.tipo, e.feito]).filter(([, f]) => f), [["Filme", true]]),
  },
];

// What another window does to the project, and how the second confirmation ends: acting on the
// entry (`age`), or refusing with a text that starts so.
const EMBAIXO = [
  { nome: "removes the first entry", mudar: (d, l) => l(d).shift(), age: true },
  { nome: "adds an entry before it", mudar: (d, l) => l(d).unshift({ ...structuredClone(l(d)[2]), valor: 1, dias: 1 }), age: true },
  { nome: "removes the named entry", mudar: (d, l) => l(d).splice(1, 1), recusa: "foi removida em outro lugar" },
  { nome: "changes the named entry's deadline", mudar: (d, l) => { if (l(d)[1].venc) l(d)[1].venc = "2026-02-20"; else l(d)[1].dias = 100; },
    recusa: "mudou em outro lugar" },
  { nome: "changes another field of the named entry", mudar: (d, l) => { l(d)[1].obs = "conferir"; }, recusa: "mudou em outro lugar" },
  { nome: "adds a copy of the named entry", mudar: (d, l) => l(d).unshift(structuredClone(l(d)[1])), recusa: "A lista de" },
];

for (const dialogo of DIALOGOS) {
  for (const embaixo of EMBAIXO) {
    test(`${dialogo.nome}, another window ${embaixo.nome}`, async () => {
      const ponte = criarPonteFalsa({ casais: { p1: structuredClone(PROJETO) } });
      const api = criarApi(ponte.invoke);
      await carregar(api, PADRAO);
      // The dialog opens on the entry, as the screen showed it.
      const marca = marcar(achar("p1"), dialogo.qual, dialogo.k, leitura("casais", "p1").versao);
      const outro = ponte.doc("casais", "p1");
      embaixo.mudar(outro, dialogo.qual === "parcelas" ? (d) => d.pg.parcelas : (d) => d.entregas);
      ponte.mudar("casais", "p1", outro);

      // First confirmation: the page has not read again; the list changed on both sides is refused.
      const antes = reencontrar(achar("p1"), leitura("casais", "p1").versao, marca);
      assert.equal(antes.k, dialogo.k);
      await assert.rejects(salvar(api, dialogo.agir(achar("p1"), antes.k).p), ErroDeVersao);
      assert.deepEqual(ponte.doc("casais", "p1"), outro, "nothing written");

      // The refusal reads the studio again; the second confirmation.
      await carregar(api, PADRAO);
      const depois = reencontrar(achar("p1"), leitura("casais", "p1").versao, marca);
      if (embaixo.recusa) {
        assert.equal(depois.k, undefined, JSON.stringify(depois));
        assert.ok(depois.recusa.includes(embaixo.recusa), depois.recusa);
        assert.ok(depois.recusa.includes("nada foi gravado") || depois.recusa.includes("Nada foi gravado"), depois.recusa);
        return;
      }
      await salvar(api, dialogo.agir(achar("p1"), depois.k).p);
      dialogo.feito(ponte.doc("casais", "p1"));
    });
  }
}

test("an entry found again: by its own id when it has one, by the copy the dialog kept when not, by position while nothing moved", () => {
  const p = (itens) => ({ id: "p1", entregas: itens });
  const A = { tipo: "Teaser", dias: 30 };
  const B = { tipo: "Filme", dias: 90 };
  const comId = (x, id) => ({ ...x, id });
  const casos = [
    // [list when the dialog opened, k, list now, same version?, expected]
    [[A, B], 1, [A, B], true, { k: 1 }],
    [[A, A], 1, [A, A], true, { k: 1 }, "two equal entries while nothing moved: the one at its position"],
    [[A, A], 1, [B, A, A], false, "A lista de entregas"],
    [[A, B], 1, [B], false, { k: 0 }],
    [[comId(A, "a"), comId(B, "b")], 1, [comId(B, "b"), comId(A, "a")], false, { k: 0 }],
    [[comId(A, "a"), comId(B, "b")], 1, [comId(A, "a"), comId({ ...B, dias: 1 }, "b")], false, "mudou em outro lugar"],
    [[comId(A, "a"), comId(B, "b")], 1, [comId(A, "a"), comId(B, "c")], false, "foi removida em outro lugar"],
  ];
  for (const [antes, k, agora, mesma, esperado, porque] of casos) {
    const marca = marcar(p(antes), "entregas", k, 3);
    const r = reencontrar(p(agora), mesma ? 3 : 4, marca);
    if (typeof esperado === "string") assert.ok(r.recusa && r.recusa.includes(esperado), `${porque || JSON.stringify(agora)}: ${JSON.stringify(r)}`);
    else assert.deepEqual(r, esperado, porque || JSON.stringify(agora));
  }
  assert.deepEqual(reencontrar(undefined, 0, marcar(p([A]), "entregas", 0, 1)), { recusa: TEXTO_PROJETO_REMOVIDO });
  assert.equal(marcar(p([A]), "entregas", 3, 1), null);
});

// The registration dialog writes the whole lists, its rows matched to entries by position: after a
// refusal the rows stand for the entries of the document it shows, so that saving again keeps every
// payment on its own instalment.
test("the registration refused, then saved again: each instalment keeps its own payments", async () => {
  const ponte = criarPonteFalsa({ casais: { p1: structuredClone(PROJETO) } });
  const api = criarApi(ponte.invoke);
  await carregar(api, PADRAO);
  let lido = leitura("casais", "p1");
  let ec = C.fichaCadastro(achar("p1"));
  // Entrada removed here and the names changed, while another window changed the names too.
  C.removerParcelaFicha(ec, 0);
  ec.nomes = "Ana e Bea";
  ponte.mudar("casais", "p1", { ...structuredClone(PROJETO), nomes: "Ana e Bianca" });
  const opcoes = { ajustes: PADRAO, prazo: 90, agoraMs: AGORA };
  const e = await salvar(api, C.salvarCadastro(ec, opcoes).p, undefined, lido).then(() => null, (x) => x);
  assert.ok(e instanceof ErroDeVersao && e.lidos, e && e.message);
  lido = e.lidos[0];
  ec = C.fichaAposRecusa("p1", e.valores[0], e.lidos[0].dados);
  assert.deepEqual(ec.parcelas.map((r) => r.desc), ["Segunda", "Terceira"], "what was typed and did not clash stays");
  assert.equal(ec.nomes, "Ana e Bianca", "the clashing field as stored");
  await salvar(api, C.salvarCadastro(ec, opcoes).p, undefined, lido);
  const d = ponte.doc("casais", "p1");
  assert.deepEqual(d.pg.parcelas.map((x) => [x.desc, (x.recebimentos || []).map((r) => r.id)]), [["Segunda", ["r1"]], ["Terceira", []]]);
  assert.deepEqual(d.historico.map((h) => h.txt), ["Criado", "Cadastro editado"], "one entry for the save that was written");
});
