// Contracts as PDFs: the text the PDF library extracts from small PDFs written here, read by the
// contract reader exactly as the same contract typed as text; PDFs without text, non-PDF bytes and
// protected PDFs; the limits on pages and characters, with the avisos that say what was left out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { LIMITE_CARACTERES, LIMITE_PAGINAS, extrairTexto } from "../../ui/importacao/src/extrair-texto.js";
import { MINIMO_DE_TEXTO, lerPdf } from "../../ui/importacao/src/ler-pdf.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { gerarPdf, pdfjs } from "./pdf-minimo.mjs";

const fixture = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const QUIETO = { verbosity: 0 };
const OPCOES = { tipos: AJUSTES_PADRAO.tipos };

// The fixture's lines cut into pages of `porPagina` lines.
function paginas(texto, porPagina) {
  const linhas = texto.replace(/\n$/, "").split("\n");
  const out = [];
  for (let i = 0; i < linhas.length; i += porPagina) out.push(linhas.slice(i, i + porPagina));
  return out;
}

test("a contract PDF reads as the same contract typed as text", async () => {
  const lib = await pdfjs();
  for (const [arquivo, nome, porPagina] of [
    ["completo.txt", "joao_e_maria (2).pdf", 12],
    ["marcadores.txt", "bianca & rafael.pdf", 9],
    ["a-vista.txt", "contrato.pdf", 40],
    ["faltando.txt", "Contrato Carla.pdf", 3],
    ["cotidiano-casamento.txt", "Fernanda & Gustavo - contrato assinado.pdf", 14],
    ["cotidiano-empresa.txt", "Nortevale - evento.pdf", 8],
    ["cotidiano-lista.txt", "Wedding Agreement Emily & Lucas - signed.pdf", 9],
    ["cotidiano-congresso.txt", "Congresso Sul 2027 - contrato.pdf", 7],
  ]) {
    const texto = fixture(arquivo);
    const folhas = paginas(texto, porPagina);
    const { texto: extraido } = await extrairTexto(lib, gerarPdf(folhas), QUIETO);
    assert.equal(extraido, folhas.map((f) => f.join("\n") + "\n").join(""), arquivo);
    assert.deepEqual(lerContrato(extraido, nome, OPCOES), lerContrato(texto, nome, OPCOES), arquivo);
  }
});

test("text drawn in pieces on one line comes out as one line", async () => {
  const lib = await pdfjs();
  const pdf = gerarPdf([
    [["1.3 - Local da cerimônia: ", "Igreja Matriz", " - Joinville, Santa Catarina"], "CLÁUSULA 2", ["2.1 - O valor é ", "R$ 12.500,00"]],
  ]);
  const { texto } = await extrairTexto(lib, pdf, QUIETO);
  assert.equal(texto, "1.3 - Local da cerimônia: Igreja Matriz - Joinville, Santa Catarina\nCLÁUSULA 2\n2.1 - O valor é R$ 12.500,00\n");
  const r = lerContrato(texto, "c.pdf", OPCOES);
  assert.equal(r.local, "Igreja Matriz · Joinville / SC");
  assert.equal(r.total, 12500);
});

test("a page without a text layer gives no text; bytes that are no PDF are refused", async () => {
  const lib = await pdfjs();
  assert.equal((await extrairTexto(lib, gerarPdf([null, null]), QUIETO)).texto.trim(), "");
  for (const lixo of ["O arquivo não é um PDF", "%PDF-1.4 quebrado"]) {
    await assert.rejects(extrairTexto(lib, new TextEncoder().encode(lixo), QUIETO), /Invalid PDF/);
  }
});

test("extraction: line breaks where items end lines and after each page, script evaluation off, document released", async () => {
  const chamadas = [];
  let liberado = 0;
  const paginasFalsas = [
    [{ str: "CONTRATANTE:", hasEOL: false }, { str: " ANA", hasEOL: true }, { type: "beginMarkedContent" }, { str: "fim", hasEOL: false }],
    [],
    [{ str: "última", hasEOL: true }],
  ];
  const falsa = (falhar) => ({
    getDocument(p) {
      chamadas.push(p);
      const doc = {
        numPages: paginasFalsas.length,
        async getPage(n) {
          if (falhar && n === 2) throw new Error("página ilegível");
          return { getTextContent: async () => ({ items: paginasFalsas[n - 1] }) };
        },
        async destroy() {
          liberado++;
        },
      };
      return { promise: Promise.resolve(doc) };
    },
  });
  const bytes = new Uint8Array([1, 2, 3]);
  assert.deepEqual(await extrairTexto(falsa(false), bytes, { isEvalSupported: true, verbosity: 0 }),
    { texto: "CONTRATANTE: ANA\nfim\n\núltima\n\n", paginas: 3, lidas: 3, cortado: false });
  assert.deepEqual(chamadas[0], { verbosity: 0, data: bytes, isEvalSupported: false });
  await assert.rejects(extrairTexto(falsa(true), bytes), /página ilegível/);
  assert.equal(liberado, 2, "released after a failure too");
});

test("a long PDF is read up to 50 pages or 200,000 characters, and the reading says what was left out", async () => {
  const lib = await pdfjs();
  const contrato = fixture("completo.txt").replace(/\n$/, "").split("\n");
  // 20,000 pages: the contract on the first, one line on each of the others.
  const muitas = gerarPdf([contrato, ...Array.from({ length: 19999 }, (_, i) => [`anexo ${i + 2}`])]);
  const x = await extrairTexto(lib, muitas, QUIETO);
  assert.deepEqual([x.paginas, x.lidas, x.cortado], [20000, LIMITE_PAGINAS, false]);
  assert.ok(x.texto.endsWith("\nanexo 50\n"));
  const { resultado } = await lerPdf(lib, muitas, "joao_e_maria.pdf", OPCOES, QUIETO);
  assert.equal(resultado.nomes, "João & Maria");
  assert.equal(resultado.avisos.at(-1), "O PDF tem 20000 páginas; li só as 50 primeiras. Confira.");

  // Thirty full pages of about 8,000 characters each: cut at the limit, whatever page that falls on.
  const cheia = Array.from({ length: 50 }, (_, i) => `${i} ${"texto de anexo ".repeat(11)}`);
  const longo = gerarPdf([contrato, ...Array.from({ length: 30 }, () => cheia)]);
  const y = await extrairTexto(lib, longo, QUIETO);
  assert.equal(y.cortado, true);
  assert.equal(y.texto.length, LIMITE_CARACTERES);
  assert.ok(y.lidas < 30);
  const cortado = (await lerPdf(lib, longo, "joao_e_maria.pdf", OPCOES, QUIETO)).resultado;
  assert.equal(cortado.avisos.at(-1), "O texto do PDF passa de 200.000 caracteres; li só o começo. Confira.");

  // A scan: nothing to read.
  assert.deepEqual(await lerPdf(lib, gerarPdf([null]), "x.pdf", OPCOES, QUIETO), { semTexto: true });
  assert.equal(MINIMO_DE_TEXTO, 200);
});

test("a PDF protected by a password is refused by the library as such", async () => {
  const lib = await pdfjs();
  await assert.rejects(extrairTexto(lib, gerarPdf([["texto"]], { senha: true }), QUIETO), (e) => e.name === "PasswordException");
});
