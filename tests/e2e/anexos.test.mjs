// Attachments in the real window with a studio open: a PDF stored through the page bridge comes back
// byte for byte through "/_blob/<id>"; an image shows in an <img>; a vault file altered on disk is no
// longer served, and arquivo_ler refuses it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDF, Programa, plantarEstudio } from "./driver.mjs";

const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

let dados, estudio, p;

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-anexos-"));
  estudio = plantarEstudio(dados);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
});

after(async () => {
  await p.encerrar();
  estudio.limpar();
  rmSync(dados, { recursive: true, force: true });
});

// Stores bytes (given as base64) from the page, as the main interface does.
async function guardar(base64, nome, tipo) {
  return p.executar(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     return await window.__ZELT__.invoke("arquivo_gravar", bytes, {
       headers: { "x-nome": encodeURIComponent(arguments[1]), "x-tipo": encodeURIComponent(arguments[2]) },
     });`,
    base64, nome, tipo);
}

test("um PDF guardado pela ponte volta pela rota /_blob/", async () => {
  const id = createHash("sha256").update(PDF).digest("hex");
  const g = await guardar(Buffer.from(PDF).toString("base64"), "Contrato João.pdf", "application/pdf");
  assert.deepEqual(g, { ok: { id, url: `/_blob/${id}` } });
  assert.equal(readFileSync(join(estudio.pasta, "arquivos", id), "utf8"), PDF);
  const q = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), `SELECT nome || '|' || tipo FROM arquivos WHERE id = '${id}'`]);
  assert.equal(q.stdout.toString().trim(), "Contrato João.pdf|application/pdf");

  const r = await p.executar(
    `const resp = await fetch(arguments[0]);
     const corpo = new TextDecoder().decode(await resp.arrayBuffer());
     return { status: resp.status, corpo, tipo: resp.headers.get("content-type"),
              nosniff: resp.headers.get("x-content-type-options"), csp: resp.headers.get("content-security-policy") };`,
    `/_blob/${id}`);
  assert.deepEqual(r, { ok: {
    status: 200, corpo: PDF, tipo: "application/pdf", nosniff: "nosniff", csp: "sandbox; default-src 'none'",
  } });
});

test("uma imagem aparece num <img>; alterada no disco, deixa de ser servida", async () => {
  const g = await guardar(PNG, "logo.png", "image/png");
  const { id, url } = g.ok;
  const largura = await p.executar(
    `const img = new Image(); img.src = arguments[0]; await img.decode(); return img.naturalWidth;`, url);
  assert.deepEqual(largura, { ok: 1 });

  const arquivo = join(estudio.pasta, "arquivos", id);
  const b = readFileSync(arquivo);
  b[b.length - 1] ^= 1;
  writeFileSync(arquivo, b);
  const r = await p.executar(
    `const resp = await fetch(arguments[0]);
     let erro = null;
     try { await window.__ZELT__.invoke("arquivo_ler", { id: arguments[1] }); } catch (e) { erro = e; }
     return { status: resp.status, erro };`,
    url, id);
  assert.deepEqual(r.ok, { status: 404, erro: "Anexo corrompido: o conteúdo não confere com o SHA-256 registrado." });
  await p.esperarLinha(`[anexos] leitura recusada (${id.slice(0, 12)}…): Anexo corrompido`);
});
