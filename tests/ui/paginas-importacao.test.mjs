// The built page scripts of the contract import, as the pages load them: lc-v65.js defines the
// reader and the default settings, mapa-contrato.js the map (or exports it to a CommonJS loader).
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";

const raiz = fileURLToPath(new URL("../../", import.meta.url));
const saida = mkdtempSync(join(tmpdir(), "zelt-paginas-"));
after(() => rmSync(saida, { recursive: true, force: true }));
execFileSync(process.execPath, [join(raiz, "tools/montar_paginas.mjs"), saida], { stdio: "pipe" });
const script = (caminho) => readFileSync(join(saida, caminho), "utf8");

test("lc-v65.js defines LC_V65 and AJ_PADRAO_V65 as page globals", () => {
  const janela = vm.createContext({});
  vm.runInContext(script("importacao/lc-v65.js"), janela);
  assert.deepEqual(Object.keys(janela.LC_V65), ["lerContrato", "limpar", "nomesDoArquivo"]);
  assert.deepEqual(JSON.parse(JSON.stringify(janela.AJ_PADRAO_V65)), JSON.parse(JSON.stringify(AJUSTES_PADRAO)));
  const texto = readFileSync(new URL("fixtures/contratos/completo.txt", import.meta.url), "utf8");
  const opcoes = { tipos: AJUSTES_PADRAO.tipos };
  assert.deepEqual(
    JSON.stringify(janela.LC_V65.lerContrato(texto, "joao_e_maria.pdf", opcoes)),
    JSON.stringify(lerContrato(texto, "joao_e_maria.pdf", opcoes)),
  );
});

test("mapa-contrato.js defines MapaContrato, or exports it where a module object exists", () => {
  const janela = vm.createContext({});
  vm.runInContext(script("compartilhado/mapa-contrato.js"), janela);
  assert.equal(typeof janela.MapaContrato.aplicarAoDoc, "function");
  assert.equal(janela.MapaContrato.MODELO.id, "m02_video_casamento");

  const modulo = { exports: {} };
  const comModulo = vm.createContext({ module: modulo });
  vm.runInContext(script("compartilhado/mapa-contrato.js"), comModulo);
  assert.equal(comModulo.MapaContrato, undefined);
  assert.deepEqual(Object.keys(modulo.exports), ["mapear", "acrescimos", "aplicarAoDoc", "VERSAO_MAPA", "MODELO", "SERV_MODELO", "VIDEOS"]);
});
