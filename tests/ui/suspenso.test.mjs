// Rules of the pop-up lists and date picker: the 42-day grid, the option filter, placement.
import { test } from "node:test";
import assert from "node:assert/strict";
import { filtrarOpcoes, grade42, mesInicial, mesVizinho, posicionar, precisaBusca, tituloMes } from "../../ui/compartilhado/src/suspenso-logica.js";
import { D } from "../../ui/compartilhado/src/nucleo/datas.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";

test("six weeks from the Sunday on or before the 1st", () => {
  definirRelogio(() => { const d = D("2018-11-04"); d.setHours(12); return d.getTime(); });
  try {
    // November 2018 starts on a Thursday and has the midnight clock change on the 4th.
    const g = grade42(2018, 10, { valor: "2018-11-20", min: "2018-11-03", max: "2018-12-01" });
    assert.equal(g.length, 42);
    assert.equal(g[0].iso, "2018-10-28");
    assert.equal(g[41].iso, "2018-12-08");
    assert.equal(new Set(g.map((d) => d.iso)).size, 42, "no day twice or missing across the clock change");
    assert.deepEqual(g.filter((d) => d.doMes).length, 30);
    assert.equal(g.find((d) => d.hoje).iso, "2018-11-04");
    assert.equal(g.find((d) => d.escolhido).iso, "2018-11-20");
    assert.deepEqual(g.filter((d) => !d.desabilitado).map((d) => d.iso)[0], "2018-11-03");
    assert.equal(g.find((d) => d.iso === "2018-11-02").desabilitado, true);
    assert.equal(g.find((d) => d.iso === "2018-12-02").desabilitado, true);
    assert.deepEqual(mesInicial(""), { ano: 2018, mes: 10 });
  } finally {
    definirRelogio(null);
  }
  const fev = grade42(2026, 1);
  assert.equal(fev[0].iso, "2026-02-01", "a month starting on Sunday starts the grid");
  assert.equal(fev.filter((d) => d.desabilitado).length, 0);
  assert.deepEqual(mesInicial("2026-07-31"), { ano: 2026, mes: 6 });
  assert.deepEqual(mesVizinho({ ano: 2026, mes: 0 }, -1), { ano: 2025, mes: 11 });
  assert.deepEqual(mesVizinho({ ano: 2026, mes: 11 }, 1), { ano: 2027, mes: 0 });
  assert.equal(tituloMes(2026, 2), "Março 2026");
});

test("option filter without accents and the search box from nine options", () => {
  const opcoes = ["Edição", "Backup e seleção", "A filmar", "Entregue"].map((texto, i) => ({ valor: String(i), texto }));
  assert.deepEqual(filtrarOpcoes(opcoes, "EDICAO").map((o) => o.texto), ["Edição"]);
  assert.deepEqual(filtrarOpcoes(opcoes, "selec").map((o) => o.texto), ["Backup e seleção"]);
  assert.equal(filtrarOpcoes(opcoes, "").length, 4);
  assert.deepEqual(filtrarOpcoes(opcoes, "zzz"), []);
  assert.equal(precisaBusca(8), false);
  assert.equal(precisaBusca(9), true);
});

test("placement below, above when needed, inside the edges", () => {
  const janela = { largura: 1100, altura: 720 };
  const gatilho = { topo: 100, baixo: 132, esquerda: 200, largura: 140 };
  assert.deepEqual(posicionar(gatilho, { largura: 264, altura: 300 }, janela), { topo: 138, esquerda: 200, largura: 264, acima: false });
  const baixo = { topo: 600, baixo: 632, esquerda: 1000, largura: 140 };
  assert.deepEqual(posicionar(baixo, { largura: 264, altura: 300 }, janela), { topo: 294, esquerda: 828, largura: 264, acima: true });
  const semEspaco = { topo: 200, baixo: 232, esquerda: 0, largura: 300 };
  const r = posicionar(semEspaco, { largura: 120, altura: 600 }, janela);
  assert.deepEqual(r, { topo: 238, esquerda: 8, largura: 300, acima: false }, "stays below when there is no room above");
});
