// Builds the pages into the files the embedded table names: bundles each page's ES-module entry
// with esbuild, copies the static files from ui/ and the two PDF library files from node_modules.
//
//   node tools/montar_paginas.mjs <pasta-de-saida>
import { build } from "esbuild";
import { cpSync, mkdirSync, rmSync, existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const ui = join(raiz, "ui");
const saida = resolve(process.argv[2] || join(raiz, "build", "paginas"));

// Output path → entry module (under ui/).
const pacotes = {
  "previa/app/app.js": "previa/app/src/main.js",
  "previa/app/suspenso.js": "compartilhado/src/suspenso.js",
  "previa/app/cedo.js": "previa/app/src/cedo.js",
  "previa/boas-vindas.js": "previa/src/boas-vindas.js",
  "importacao/importacao.js": "importacao/src/main.js",
  "importacao/lc-v65.js": "importacao/src/lc-v65.js",
  // The import window's reading worker: it loads the PDF library from vendor/ itself.
  "importacao/leitura.js": "importacao/src/trabalho-leitura.js",
  "compartilhado/mapa-contrato.js": "compartilhado/src/mapa-contrato.js",
};

// Copied from ui/ unchanged.
const estaticos = [
  "previa/app/index.html",
  "previa/app/app.css",
  "previa/boas-vindas.html",
  "previa/boas-vindas.css",
  "importacao/index.html",
  "importacao/importacao.css",
  "compartilhado/suspenso.css",
  "vendor/LEIA-ME.md",
  "marca/zelt-logo.svg",
  "marca/zelt-logo-horizontal.svg",
  "marca/zelt-palavra.svg",
  "marca/zelt-simbolo.svg",
  "marca/zelt-icone.svg",
  "marca/zelt-logo-site.png",
  "marca/origem/zelt-logo-site-original.png",
  "marca/origem/zelt-icone-original.png",
];

// The PDF library, taken from the pinned npm package at build time.
const externos = {
  "vendor/pdf.min.js": "node_modules/pdfjs-dist/build/pdf.min.js",
  "vendor/pdf.worker.min.js": "node_modules/pdfjs-dist/build/pdf.worker.min.js",
};

rmSync(saida, { recursive: true, force: true });
mkdirSync(saida, { recursive: true });

for (const [destino, origem] of Object.entries(externos)) {
  const de = join(raiz, origem);
  if (!existsSync(de)) throw new Error(`${origem} ausente: rode scripts/setup`);
  mkdirSync(dirname(join(saida, destino)), { recursive: true });
  cpSync(de, join(saida, destino));
}
for (const arquivo of estaticos) {
  mkdirSync(dirname(join(saida, arquivo)), { recursive: true });
  cpSync(join(ui, arquivo), join(saida, arquivo));
}
await Promise.all(
  Object.entries(pacotes).map(([destino, entrada]) =>
    build({
      entryPoints: [join(ui, entrada)],
      outfile: join(saida, destino),
      bundle: true,
      format: "iife",
      target: "safari15",
      charset: "utf8",
      legalComments: "none",
      logLevel: "warning",
    }),
  ),
);
