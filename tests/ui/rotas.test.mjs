// Routes, menu counters and the global search.
import { test } from "node:test";
import assert from "node:assert/strict";
import { contadores, deHashExterno, hashDe, itemAtual, lerHash, navegar, TITULOS } from "../../ui/compartilhado/src/nucleo/rotas.js";
import { TIPO_DANIFICADO, buscar, moverSelecao } from "../../ui/compartilhado/src/nucleo/busca.js";

test("hash routes are built and read back", () => {
  const casos = [
    [{ vista: "inicio", id: null, aba: "geral" }, "#/inicio"],
    [{ vista: "projeto", id: "2026-05-02-ana-joao", aba: "producao" }, "#/projeto/2026-05-02-ana-joao/producao"],
    [{ vista: "projeto", id: "p1", aba: "" }, "#/projeto/p1/geral"],
    [{ vista: "configuracoes", id: null, aba: "contrato" }, "#/configuracoes"],
    [{ vista: "projeto", id: "a b#c", aba: "geral" }, "#/projeto/a%20b%23c/geral"],
  ];
  for (const [estado, hash] of casos) {
    assert.equal(hashDe(estado), hash);
    const lido = lerHash(hash);
    assert.equal(lido.vista, estado.vista);
    assert.equal(lido.id, estado.id || "");
  }
  assert.deepEqual(lerHash(""), { vista: "", id: "", aba: "" });
  assert.deepEqual(lerHash("#/projeto/%E0%A4%A/x"), { vista: "projeto", id: "%E0%A4%A", aba: "x" });
});

test("ir: unknown views go home, tabs stick to the project view", () => {
  const atual = { vista: "projeto", id: "p1", aba: "financeiro" };
  assert.deepEqual(navegar(atual, "naoexiste"), { vista: "inicio", id: null, aba: "financeiro" });
  assert.deepEqual(navegar(atual, "projeto", "p2"), { vista: "projeto", id: "p2", aba: "financeiro" });
  assert.deepEqual(navegar(atual, "projeto", "p2", "contrato"), { vista: "projeto", id: "p2", aba: "contrato" });
  assert.deepEqual(navegar({ vista: "inicio", id: null }, "projeto", "p2"), { vista: "projeto", id: "p2", aba: "geral" });
  assert.deepEqual(navegar(atual, "notas", ""), { vista: "notas", id: null, aba: "financeiro" });
});

test("hash changes from outside", () => {
  const atual = { vista: "inicio", id: null, aba: "geral" };
  assert.equal(deHashExterno(atual, "#/inicio"), null, "nothing changed");
  assert.equal(deHashExterno(atual, ""), null, "empty view part is ignored");
  assert.deepEqual(deHashExterno(atual, "#/xyz"), null, "an unknown view is inicio, which is already shown");
  assert.deepEqual(deHashExterno({ ...atual, vista: "notas" }, "#/xyz"), { vista: "inicio", id: null, aba: "geral" });
  assert.deepEqual(deHashExterno(atual, "#/projeto/p1"), { vista: "projeto", id: "p1", aba: "geral" });
  assert.deepEqual(deHashExterno(atual, "#/projeto/p1/contrato"), { vista: "projeto", id: "p1", aba: "contrato" });
});

test("menu marks and counters", () => {
  assert.equal(itemAtual("projeto"), "projetos");
  assert.equal(itemAtual("nuvem"), "backup");
  assert.equal(itemAtual("configuracoes"), "configuracoes");
  const casais = [
    { etapa: "filmar", entregas: [{ feito: false }, { feito: true }] },
    { etapa: "edicao", entregas: [{}] },
    { etapa: "entregue", entregas: [{ feito: true }] },
    { etapa: "backup", entregas: "nada" },
  ];
  assert.deepEqual(contadores(casais), { projetos: 3, entregas: 2 });
  assert.deepEqual(contadores(casais.map((p) => ({ ...p, etapa: "entregue", entregas: [] }))), { projetos: 0, entregas: 0 });
});

test("search finds projects without accents, views by title, at most eight", () => {
  const casais = [
    { id: "p1", nomes: "Júlia & Conceição", local: "São Luís", contato: { nomes: ["Júlia Araújo"] } },
    { id: "p2", nomes: "Ana & Beto", local: "Olinda", contato: { nomes: [] } },
  ];
  let r = buscar(casais, "  conceicao ");
  assert.deepEqual(r.map((x) => [x.texto, x.tipo, x.alvo.id]), [["Júlia & Conceição", "Projeto", "p1"]]);
  assert.equal(buscar(casais, "sao luis")[0].alvo.id, "p1", "the place is searched");
  assert.equal(buscar(casais, "ARAUJO")[0].alvo.id, "p1", "the contact names are searched");
  r = buscar(casais, "config");
  assert.deepEqual(r.map((x) => [x.texto, x.tipo, x.alvo.vista]), [["Configurações", "Ir para", "configuracoes"]]);
  assert.deepEqual(buscar(casais, "projeto").map((x) => x.texto), ["Projetos"], "the project page is no entry");
  assert.deepEqual(buscar(casais, "   "), []);
  const doze = Array.from({ length: 12 }, (_, i) => ({ id: "x" + i, nomes: "Casamento " + i }));
  r = buscar(doze, "casamento");
  assert.equal(r.length, 8);
  assert.equal(r[7].alvo.id, "x7");
  assert.deepEqual(buscar([{ id: "z", nomes: null, local: 3 }], "3"), [], "missing parts are left out");
  // A project set aside as damaged is found by the client its stored text still shows.
  const separados = [{ colecao: "casais", id: "p9", erro: "x", mostra: "Conceição & Rui" }, { colecao: "casais", id: "p8", erro: "x" },
    { colecao: "notas", id: "n1", erro: "x", mostra: "Conceição ligou" }];
  assert.deepEqual(buscar(casais, "conceicao", separados).map((x) => [x.texto, x.tipo, x.alvo.vista]),
    [["Júlia & Conceição", "Projeto", "projeto"], ["Conceição & Rui", TIPO_DANIFICADO, "projetos"]]);
  assert.equal(Object.keys(TITULOS).length, 14);
});

test("result selection wraps around", () => {
  assert.equal(moverSelecao(0, 5, -1), 4);
  assert.equal(moverSelecao(4, 5, 1), 0);
  assert.equal(moverSelecao(2, 5, 1), 3);
  assert.equal(moverSelecao(0, 0, 1), 0);
});
