// Storing a proof from the page: the bytes go as the raw body with the name and type in
// percent-encoded headers; a file without a name is stored as "arquivo".
import { test } from "node:test";
import assert from "node:assert/strict";
import { guardarAnexo } from "../../ui/compartilhado/src/nucleo/anexos.js";

test("the file's bytes, name and type reach arquivo_gravar", async () => {
  const chamadas = [];
  globalThis.window = { __ZELT__: { invoke: async (...a) => { chamadas.push(a); return { id: "ab".repeat(32), url: "/_blob/x" }; } } };
  try {
    const f = new File([new Uint8Array([1, 2, 3])], "Recibo de março.pdf", { type: "application/pdf" });
    assert.deepEqual(await guardarAnexo(f), { id: "ab".repeat(32), nome: "Recibo de março.pdf", tipo: "application/pdf" });
    const [nome, corpo, opcoes] = chamadas[0];
    assert.equal(nome, "arquivo_gravar");
    assert.deepEqual([...corpo], [1, 2, 3]);
    assert.deepEqual(opcoes, { headers: { "x-nome": "Recibo%20de%20mar%C3%A7o.pdf", "x-tipo": "application%2Fpdf" } });
    assert.deepEqual(await guardarAnexo(new Blob(["x"])), { id: "ab".repeat(32), nome: "arquivo", tipo: "" });
    assert.deepEqual(chamadas[1][2].headers, { "x-nome": "arquivo", "x-tipo": "" });
  } finally {
    delete globalThis.window;
  }
});
