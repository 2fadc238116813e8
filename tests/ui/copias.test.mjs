// The copies screen's texts: rows, reason labels and the restore texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as K from "../../ui/previa/app/src/config/copias.js";

const ficha = (extra) => ({ arquivo: "dados-20260310-142501-manual.sqlite", motivo: "manual", criado: "2026-03-10T14:25:01-03:00",
  tamanho: 4096, sha256: "a".repeat(64), contador: 7, documentos: 12, arquivos: 2, versao_esquema: 1, conferida: true, versao_app: "0.1.9", ...extra });

test("copy rows, reason labels and the restore texts", () => {
  assert.deepEqual(K.linhaCopia(ficha()), { arquivo: "dados-20260310-142501-manual.sqlite", quando: "10/03/2026 14:25:01", rotulo: "Feita agora",
    docs: "12 doc.", conferida: true });
  // Copies a few seconds apart read apart.
  assert.equal(K.linhaCopia(ficha({ criado: "2026-03-10T14:25:59-03:00" })).quando, "10/03/2026 14:25:59");
  assert.equal(K.linhaCopia(ficha({ criado: "ontem" })).quando, "—");
  assert.equal(K.linhaCopia(ficha({ conferida: "sim" })).conferida, false);
  const rotulos = ["abertura", "automatica", "antes-atualizacao", "antes-importacao", "antes-restauracao", "manual", "outra-coisa"].map(K.rotuloMotivo);
  assert.deepEqual(rotulos, ["Ao abrir o app", "Automática", "Antes de uma atualização", "Antes de importar", "Antes de restaurar", "Feita agora", "outra-coisa"]);
  assert.equal(K.rotuloMotivo("constructor"), "constructor");
  assert.equal(K.contagemCopias(3), "3 cópias guardadas");
  assert.equal(K.avisoCopiaFeita(ficha()), "Cópia feita e conferida (12 documentos)");
  assert.deepEqual(K.perguntaRestaurar(ficha({ motivo: "automatica", documentos: 3 })),
    { antes: "Voltar os dados para a cópia de ", quando: "10/03/2026 14:25:01", depois: " (Automática, 3 documentos)?" });
  assert.equal(K.avisoRestaurado(ficha({ criado: "2026-03-10T17:00:00Z" })), "Restaurado. Estado anterior guardado (10/03/2026 14:00:00).");
});
