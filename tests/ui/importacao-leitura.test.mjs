// Reading the import queue against a recording bridge and the real PDF library: duplicates found by
// hash before the bytes are read, non-PDFs, scans without text, broken and protected PDFs, failing
// commands (in Portuguese, the original logged), and the reading pass (one at a time, cancel,
// removal, no second pass).
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { carregarBanco } from "../../ui/importacao/src/banco.js";
import { adicionarVarredura } from "../../ui/importacao/src/fila.js";
import { DANIFICADO, ILEGIVEL, PROTEGIDO } from "../../ui/importacao/src/erros.js";
import { lerPdf } from "../../ui/importacao/src/ler-pdf.js";
import { CANCELADA, criarLeitorRemoto } from "../../ui/importacao/src/leitor-remoto.js";
import { JA_IMPORTADO, NAO_E_PDF, SEM_TEXTO, criarSinal, lerEmSequencia, lerItem } from "../../ui/importacao/src/leitura-fila.js";
import { adiada, microtarefas } from "./backup-apoio.mjs";
import { gerarPdf, pdfjs } from "./pdf-minimo.mjs";
import { criarPonteImportacao } from "./ponte-importacao.mjs";

const texto = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const emPaginas = (t) => [t.replace(/\n$/, "").split("\n")];
const sha = (b) => createHash("sha256").update(b).digest("hex");

const CONTRATO = gerarPdf(emPaginas(texto("completo.txt")));
const OUTRO = gerarPdf(emPaginas(texto("a-vista.txt")));
const TERCEIRO = gerarPdf(emPaginas(texto("marcadores.txt")));

// The page's reading context over a bridge; the reading worker's work done in place (lerPdf) with
// the node build of the PDF library, quiet, every document's parameters recorded.
async function montar(opcoes) {
  const ponte = criarPonteImportacao(opcoes);
  const lib = await pdfjs();
  const abertos = [];
  const pdf = { getDocument: (p) => (abertos.push(p), lib.getDocument({ ...p, verbosity: 0 })) };
  const fila = new Map();
  adicionarVarredura(fila, await ponte.invoke("imp_sessao"));
  const mudancas = [];
  const registro = [];
  const ctx = {
    chamar: ponte.invoke,
    leitor: { ler: (bytes, nome, o) => lerPdf(pdf, bytes, nome, o) },
    dados: await carregarBanco(ponte.invoke, AJUSTES_PADRAO),
    fila,
    aoMudar: () => mudancas.push([...fila.values()].map((i) => `${i.id}:${i.estado}`).join(" ")),
    registrar: (t) => registro.push(t),
  };
  const est = { fila, lendo: false, cancelar: false };
  const lerTudo = () => lerEmSequencia(est, [...fila.keys()], (item) => lerItem(ctx, item), () => {});
  return { ponte, ctx, fila, abertos, mudancas, registro, lerTudo };
}

const lidosDe = (ponte, nome) => ponte.chamadas.filter((c) => c.nome === nome).map((c) => c.args.id);
const estados = (fila) => Object.fromEntries([...fila.values()].map((i) => [i.id, i.estado]));

test("a pass reads a contract, finds its copy by content, and reports a scan, a non-PDF and a broken PDF", async () => {
  const { ponte, fila, abertos, mudancas, registro, lerTudo } = await montar({
    arquivos: {
      i1: { nome: "joao_e_maria.pdf", bytes: CONTRATO },
      i2: { nome: "copia.pdf", pasta: "Outros", bytes: CONTRATO },
      i3: { nome: "digitalizado.pdf", bytes: gerarPdf([null, null]) },
      i4: { nome: "falso.pdf", bytes: "O arquivo não é um PDF" },
      i5: { nome: "quebrado.pdf", bytes: "%PDF-1.4 quebrado" },
    },
  });
  assert.equal(await lerTudo(), true);

  assert.deepEqual(estados(fila), { i1: "lido", i2: "duplicado", i3: "falha", i4: "invalido", i5: "invalido" });
  const i1 = fila.get("i1");
  assert.equal(i1.sha, sha(CONTRATO));
  assert.equal(i1.qtd, 6);
  assert.deepEqual([i1.resultado.nomes, i1.resultado.data, i1.resultado.total], ["João & Maria", "2027-03-12", 12500]);
  assert.equal(fila.get("i2").dup, "mesmo conteúdo de joao_e_maria.pdf (Contratos)");
  assert.equal(fila.get("i3").erro, SEM_TEXTO);
  assert.equal(fila.get("i4").erro, NAO_E_PDF);
  // The library's own text stays in the log only.
  assert.equal(fila.get("i5").erro, DANIFICADO);
  assert.equal(registro.length, 1);
  assert.match(registro[0], /^quebrado\.pdf: .*Invalid PDF/);

  // The copy was never read: its hash sufficed. Every document was opened with script evaluation off.
  assert.deepEqual(lidosDe(ponte, "imp_sha"), ["i1", "i2", "i3", "i4", "i5"]);
  assert.deepEqual(lidosDe(ponte, "imp_ler"), ["i1", "i3", "i4", "i5"]);
  assert.equal(abertos.length, 3);
  assert.ok(abertos.every((p) => p.isEvalSupported === false));
  // Each item shows "lendo" while it is read, one at a time.
  assert.equal(mudancas[0], "i1:lendo i2:aguardando i3:aguardando i4:aguardando i5:aguardando");
  assert.equal(mudancas[2], "i1:lido i2:lendo i3:aguardando i4:aguardando i5:aguardando");
});

test("duplicates against the studio: a project's contract, an attachment a project refers to; an attachment no project refers to is read", async () => {
  const { ponte, fila, lerTudo } = await montar({
    casais: {
      "2027-03-12-joao-maria": { nomes: "João & Maria", contrato: { id: sha(CONTRATO), url: `/_blob/${sha(CONTRATO)}` } },
      "2027-11-20-bia": { nomes: "Bia", contrato: { url: `/_blob/${sha(TERCEIRO)}` } },
      "2026-01-10-caio": { nomes: "Caio", pg: { parcelas: [{ recebimentos: [{ comprovante: { id: sha(OUTRO), nome: "r.pdf" } }] }] } },
    },
    cofre: [CONTRATO, OUTRO, TERCEIRO, gerarPdf(emPaginas(texto("faltando.txt")))],
    arquivos: {
      i1: { nome: "joao_e_maria.pdf", bytes: CONTRATO },
      i2: { nome: "recibo.pdf", bytes: OUTRO },
      i3: { nome: "bia.pdf", bytes: TERCEIRO },
      // Left in the vault by a creation that failed after storing it: not a duplicate.
      i4: { nome: "carla.pdf", bytes: gerarPdf(emPaginas(texto("faltando.txt"))) },
    },
  });
  await lerTudo();
  assert.deepEqual(estados(fila), { i1: "duplicado", i2: "duplicado", i3: "duplicado", i4: "conferir" });
  assert.equal(fila.get("i1").dup, "já anexado ao projeto João & Maria");
  assert.equal(fila.get("i2").dup, JA_IMPORTADO);
  assert.equal(fila.get("i3").dup, "já anexado ao projeto Bia");
  assert.deepEqual(lidosDe(ponte, "imp_ler"), ["i4"]);
});

test("failing commands, odd replies and long messages stay on the item and never stop the pass", async () => {
  const casos = [
    ["imp_ler", "Arquivo indisponível: No such file or directory (os error 2)", "falha", ILEGIVEL, true],
    ["imp_ler", "Falha ao ler: Input/output error (os error 5)", "falha", ILEGIVEL, true],
    ["imp_sha", "Arquivo não está na seleção desta sessão.", "falha", "Arquivo não está na seleção desta sessão.", false],
    ["imp_sha", "x".repeat(300), "falha", "x".repeat(160), true],
    ["imp_ler", new Error("PDF header not found"), "invalido", DANIFICADO, true],
  ];
  for (const [comando, erro, estado, texto, registrado] of casos) {
    const { ponte, fila, registro, lerTudo } = await montar({
      arquivos: { i1: { nome: "a.pdf", bytes: CONTRATO }, i2: { nome: "b.pdf", bytes: OUTRO } },
    });
    ponte.falhar.set(comando, erro);
    await lerTudo();
    assert.deepEqual([fila.get("i1").estado, fila.get("i1").erro], [estado, texto], comando);
    assert.equal(fila.get("i2").estado, estado, "the pass goes on");
    assert.equal(registro[0] === `a.pdf: ${erro.message || erro}`, registrado, "the original in the log");
  }

  // Replies of the wrong shape.
  for (const [comando, resposta] of [["imp_sha", "abc"], ["imp_ler", { bytes: [1, 2] }]]) {
    const { ctx, fila } = await montar({ arquivos: { i1: { nome: "a.pdf", bytes: CONTRATO } } });
    const chamar = ctx.chamar;
    ctx.chamar = (nome, args) => (nome === comando ? Promise.resolve(resposta) : chamar(nome, args));
    await lerItem(ctx, fila.get("i1"));
    assert.equal(fila.get("i1").estado, "falha", comando);
  }

  // Read again, a failed item starts clean.
  const { ponte, fila, lerTudo } = await montar({ arquivos: { i1: { nome: "a.pdf", bytes: CONTRATO } } });
  ponte.falhar.set("imp_ler", "Falha ao ler: Input/output error");
  await lerTudo();
  ponte.falhar.delete("imp_ler");
  fila.get("i1").estado = "aguardando";
  await lerTudo();
  assert.equal(fila.get("i1").estado, "lido");
  assert.equal(fila.get("i1").erro, undefined);
});

test("a pass reads one item at a time, skips removed items, stops before the next once cancelled, and runs alone", async () => {
  const fila = new Map([["i1", { id: "i1" }], ["i2", { id: "i2" }], ["i3", { id: "i3" }]]);
  for (const [acao, lidosEsperados] of [["remover", ["i1", "i3"]], ["cancelar", ["i1"]]]) {
    const est = { fila: new Map(fila), lendo: false, cancelar: false };
    const lidos = [];
    const pendentes = [];
    let fins = 0;
    const lerUm = (item) => {
      lidos.push(item.id);
      const d = adiada();
      pendentes.push(d);
      return d.promessa;
    };
    const passe = lerEmSequencia(est, ["i1", "i2", "i3"], lerUm, () => fins++);
    await microtarefas();
    assert.equal(est.lendo, true);
    assert.equal(await lerEmSequencia(est, ["i3"], lerUm, () => fins++), false, "a second pass is ignored");
    if (acao === "remover") est.fila.delete("i2");
    else est.cancelar = true;
    while (pendentes.length) {
      pendentes.shift().resolver();
      await microtarefas();
    }
    assert.equal(await passe, true);
    assert.deepEqual(lidos, lidosEsperados, acao);
    assert.deepEqual([est.lendo, fins], [false, 1]);
  }
});

// Lets the pending promises run until `cond` holds.
async function esperarQue(cond) {
  for (let i = 0; i < 1000 && !cond(); i++) await microtarefas();
  assert.ok(cond());
}

// A stand-in for the page's Worker: records what it is sent and whether it was ended, and answers
// when the test says so.
function trabalhadorFalso(criados) {
  return () => {
    const ouvintes = { message: [], error: [] };
    const w = {
      enviados: [],
      terminado: false,
      postMessage(m, transferir) {
        w.enviados.push({ m, transferir });
      },
      terminate() {
        w.terminado = true;
      },
      addEventListener(tipo, f) {
        ouvintes[tipo].push(f);
      },
      emitir(tipo, ev) {
        for (const f of ouvintes[tipo]) f(ev);
      },
    };
    criados.push(w);
    return w;
  };
}

test("the reading worker: one reading at a time, a cancel ends the worker at once, the next reading starts another", async () => {
  const criados = [];
  const leitor = criarLeitorRemoto(trabalhadorFalso(criados));
  const bytes = new Uint8Array([0x25, 0x50, 0x44, 0x46]);
  const primeira = leitor.ler(bytes, "a.pdf", { tipos: [] });
  const w = criados[0];
  assert.equal(w.enviados[0].m.tipo, "ler");
  assert.deepEqual(w.enviados[0].transferir, [w.enviados[0].m.bytes], "the bytes are handed over, not copied");
  await assert.rejects(leitor.ler(bytes, "b.pdf", {}), /uma leitura por vez/);
  // pdf.js's own "ready" and a reply to another reading are not the answer.
  w.emitir("message", { data: { sourceName: "worker", targetName: "main", action: "ready" } });
  w.emitir("message", { data: { tipo: "lido", id: 99, semTexto: true } });
  leitor.cancelar();
  await assert.rejects(primeira, (e) => e === CANCELADA);
  assert.equal(w.terminado, true);

  const segunda = leitor.ler(new Uint8Array([1]), "c.pdf", {});
  assert.equal(criados.length, 2, "a new worker after the cancel");
  criados[0].emitir("message", { data: { tipo: "lido", id: 2, semTexto: true } }); // the old one, too late
  criados[1].emitir("message", { data: { tipo: "lido", id: criados[1].enviados[0].m.id, resultado: { nomes: "Ana" } } });
  assert.deepEqual((await segunda).resultado, { nomes: "Ana" });

  const terceira = leitor.ler(new Uint8Array([1]), "d.pdf", {});
  criados[1].emitir("message", { data: { tipo: "erro", id: criados[1].enviados[1].m.id, nome: "PasswordException", mensagem: "No password given" } });
  await assert.rejects(terceira, (e) => e.name === "PasswordException" && e.message === "No password given");
  // A worker that fails to start, or stops, fails the reading under way.
  const quarta = leitor.ler(new Uint8Array([1]), "e.pdf", {});
  criados[1].emitir("error", { message: "script não carregou" });
  await assert.rejects(quarta, /script não carregou/);
  assert.equal(criados[1].terminado, true);
});

test("Cancelar leitura: the file being read waits again and the pass stops, without waiting for the reading", async () => {
  const criados = [];
  const leitor = criarLeitorRemoto(trabalhadorFalso(criados));
  const { ctx, fila, ponte } = await montar({ arquivos: { i1: { nome: "a.pdf", bytes: CONTRATO }, i2: { nome: "b.pdf", bytes: OUTRO } } });
  const est = { fila, lendo: false, cancelar: false };
  ctx.leitor = leitor;
  ctx.sinal = criarSinal();
  const passe = lerEmSequencia(est, ["i1", "i2"], (item) => lerItem(ctx, item), () => {});
  await esperarQue(() => criados.length === 1 && criados[0].enviados.length === 1);
  assert.equal(fila.get("i1").estado, "lendo");
  // The worker never answers: only the cancel ends this reading.
  est.cancelar = true;
  ctx.sinal.cancelar();
  leitor.cancelar();
  await passe;
  assert.deepEqual([fila.get("i1").estado, fila.get("i1").sha, fila.get("i2").estado], ["aguardando", undefined, "aguardando"]);
  assert.deepEqual(lidosDe(ponte, "imp_sha"), ["i1"]);

  // Cancelled while the native side still reads the file: the reading does not wait for it either.
  const lento = adiada();
  ctx.chamar = (nome, args) => (nome === "imp_sha" ? lento.promessa : ponte.invoke(nome, args));
  ctx.sinal = criarSinal();
  const outro = lerItem(ctx, fila.get("i2"));
  ctx.sinal.cancelar();
  await outro;
  assert.equal(fila.get("i2").estado, "aguardando");
});
