// A media backup in the real window with a studio open: a card image on a loop device (FAT32 through
// the kernel or a FUSE driver) lists as a source; the system disk's root (the home folder) and a
// remembered folder on it become the two destinations; the job copies, verifies and leaves in each
// destination manifests that the common checksum tool accepts.
// Needs root and the private mount namespace that tests/e2e/rodar gives root; skips, saying why,
// where loop devices or a driver for the card are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, realpathSync } from "node:fs";
import { join, relative } from "node:path";
import { Programa, esperar } from "./driver.mjs";
import { conteudo, estudioComCartao, semCartao } from "./cartao.mjs";

const PROJETO = "2027-03-14-ana-e-bruno";
const NOMES = "Ana & Bruno";
const CARTAO = "Cartão E2E";

const ARQUIVOS = {
  "DCIM/100E2E01/IMG_0001.JPG": conteudo(150_000, 1),
  "DCIM/100E2E01/IMG_0002.JPG": conteudo(64_000, 2),
  "DCIM/100E2E01/MVI_0003.MOV": conteudo(1_000_000, 3),
};

let motivo = semCartao();
let ambiente, dados, casa, segundo, cartao, p;

before(async () => {
  if (motivo) return;
  const e = estudioComCartao("zelt-backup-", CARTAO, ARQUIVOS);
  if (e.motivo) {
    motivo = e.motivo;
    return;
  }
  ({ casa, dados, cartao } = e);
  ambiente = e;
  segundo = join(e.raiz, "segundo");
  mkdirSync(segundo);
  // The home folder is the system disk's root as a destination.
  p = await Programa.iniciar({ dados, env: { HOME: casa } });
  await p.esperarPagina("/previa/app/index.html");
});

after(async () => {
  if (p) await p.encerrar();
  if (ambiente) await ambiente.limpar();
});

async function invocar(nome, args) {
  return p.executar(`return await window.__ZELT__.invoke(arguments[0], arguments[1])`, nome, args);
}

async function unidades() {
  const r = await invocar("unidades_listar", {});
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok.unidades;
}

let card, sistema;

test("o cartão montado é origem; o disco do sistema, com a pasta pessoal, é destino", async (t) => {
  if (motivo) return t.skip(motivo);
  t.diagnostic(`cartão ${cartao.fs} em ${cartao.laco}, montado por ${cartao.driver}`);
  const lista = await unidades();
  card = lista.find((u) => u.montagem === cartao.ponto);
  assert.ok(card, JSON.stringify(lista));
  assert.equal(card.tipo, "imagem");
  assert.equal(card.funcao, "origem");
  assert.equal(card.conectada, true);
  assert.equal(card.nome_volume, CARTAO);
  assert.equal(card.sistema_arquivos, cartao.fs);
  assert.equal(card.backup_validado, false);
  assert.match(card.id, /^v-/);

  sistema = lista.find((u) => u.disco_do_sistema);
  assert.ok(sistema, JSON.stringify(lista));
  assert.equal(sistema.caminho, casa);
  assert.equal(sistema.funcao, "destino");
  assert.equal(sistema.pode_ser_destino, true, sistema.motivo_destino);
});

let destinos;

test("a raiz do disco do sistema e uma pasta lembrada nele viram os dois destinos", async (t) => {
  if (motivo) return t.skip(motivo);
  assert.ok(card && sistema, "o teste anterior não achou as unidades");
  const r1 = await invocar("destino_usar_unidade", { unidade: sistema.id });
  assert.equal(r1.ok?.resultado, "adicionado", JSON.stringify(r1));
  assert.equal(r1.ok.destino.caminho, realpathSync(casa));

  // The remembered folder, as the drive's document keeps it: relative to the mount point.
  const relativo = relative(sistema.montagem, realpathSync(segundo));
  const g = await invocar("doc_gravar", {
    colecao: "midias",
    id: sistema.id,
    dados: { nome_volume: sistema.nome_volume, pasta_lembrada: { relativo, em: "2027-03-14T10:00:00-03:00" } },
  });
  assert.deepEqual(g, { ok: null });
  const doSistema = (await unidades()).find((u) => u.id === sistema.id);
  assert.equal(doSistema.pasta_lembrada, join(sistema.montagem, relativo));

  const r2 = await invocar("destino_usar_lembrada", { unidade: sistema.id });
  assert.equal(r2.ok?.resultado, "adicionado", JSON.stringify(r2));
  assert.equal(r2.ok.destino.caminho, realpathSync(segundo));
  assert.equal(r2.ok.destino.relativo, relativo);

  const l = await invocar("destinos_listar", {});
  assert.deepEqual(l.ok.map((d) => [d.caminho, d.conectada, d.lembrado, d.mesma_unidade]), [
    [realpathSync(casa), true, false, true],
    [realpathSync(segundo), true, true, true],
  ]);
  destinos = l.ok;
});

test("o backup do cartão termina validado e cada destino tem manifestos que o sha256sum confere", async (t) => {
  if (motivo) return t.skip(motivo);
  assert.ok(card, "o primeiro teste não achou o cartão");
  const g = await invocar("doc_gravar", { colecao: "casais", id: PROJETO, dados: { nomes: NOMES, data: "2027-03-14" } });
  assert.deepEqual(g, { ok: null });

  const v = await invocar("backup_validar", { origens: [card.id], forcar: true, projeto: PROJETO });
  assert.ok(v.ok, JSON.stringify(v));
  assert.equal(v.ok.projeto_pasta, NOMES);
  assert.deepEqual(v.ok.origens_fora, []);
  const total = Object.values(ARQUIVOS).reduce((s, b) => s + b.length, 0);
  assert.deepEqual(v.ok.origens.map((o) => [o.id, o.arquivos, o.bytes, o.ilegiveis]), [[card.id, 3, total, 0]]);
  assert.ok(destinos, "o teste anterior não escolheu os destinos");
  assert.equal(v.ok.pronto, true, JSON.stringify(v.ok));
  assert.equal(v.ok.destinos.length, 2);

  // The page listens to the job's events as the Media Backup view does; the members' order is taken
  // in the page (the driver's own transport does not keep it).
  await p.executar(`
    window.__eventos = [];
    const chaves = (e) => ({ estado: Object.keys(e), midia: Object.keys(e.midias[0] || {}), destino: Object.keys(e.destinos[0] || {}) });
    for (const nome of ["backup-progresso", "backup-fim"])
      window.__ZELT__.listen(nome, (e) => window.__eventos.push([e.event, e.payload, chaves(e.payload)]));
    return null;`);
  const inicio = await invocar("backup_iniciar", { origens: [card.id], projeto: PROJETO });
  assert.ok(inicio.ok, JSON.stringify(inicio));
  const job = inicio.ok.id;
  assert.equal(inicio.ok.projeto_id, PROJETO);
  assert.equal(inicio.ok.arquivos, 6); // three files on two destinations

  const fim = await esperar(async () => {
    const r = await p.executar("return window.__eventos");
    const f = r.ok.find(([nome, e]) => nome === "backup-fim" && e.id === job);
    return f ? { eventos: r.ok, estado: f[1], chaves: f[2] } : false;
  }, 60000, 100);
  const progresso = fim.eventos.filter(([nome, e]) => nome === "backup-progresso" && e.id === job);
  assert.ok(progresso.length >= 1, "nenhum backup-progresso");
  const e = fim.estado;
  assert.equal(e.estado, "validado", JSON.stringify(e));
  assert.deepEqual(fim.chaves, {
    estado: ["id", "projeto_id", "pasta_projeto", "estado", "criado", "midias", "destinos", "falhas", "arquivos", "copiados",
      "verificados", "erros", "velocidade", "eta_s", "atual", "avisos", "renomeacoes"],
    midia: ["origem_id", "nome", "apelido", "id_midia", "arquivos", "bytes", "validada", "bytes_feitos", "bytes_total",
      "verificados", "erros", "copias", "atual", "deixados"],
    destino: ["destino_id", "unidade_id", "nome", "pasta", "estado", "motivo", "arquivos", "bytes", "copiados", "verificados",
      "erros", "pendentes", "bytes_feitos"],
  });
  assert.deepEqual([e.arquivos, e.copiados, e.verificados, e.erros], [6, 6, 6, 0]);
  assert.deepEqual(e.falhas, []);
  assert.equal(e.pasta_projeto, NOMES);
  assert.equal(e.midias.length, 1);
  const midia = e.midias[0];
  assert.equal(midia.origem_id, card.id);
  assert.equal(midia.validada, true);
  assert.equal(midia.nome, CARTAO);
  assert.deepEqual(e.destinos.map((d) => [d.pasta, d.estado]).sort(), destinos.map((d) => [d.caminho, "validado"]).sort());
  // The last progress event carries the final stored state.
  assert.equal(progresso.at(-1)[1].estado, "validado");
  await p.esperarLinha(`[backup] ${job}: validado · 6 de 6 cópias verificadas · 0 erro(s)`);

  // Each destination: the files under project/medium, and both manifests; the checksum list, checked
  // by the common tool from the project's folder, names every file with the card's own digests.
  const esperadas = Object.entries(ARQUIVOS)
    .map(([rel, b]) => `${createHash("sha256").update(b).digest("hex")}  ${midia.nome}/${rel}`)
    .sort();
  for (const d of destinos) {
    const pastaProjeto = join(d.caminho, NOMES);
    const manifestos = join(pastaProjeto, ".raruziv-backup");
    const lista = readFileSync(join(manifestos, `${midia.id_midia}.sha256`), "utf8");
    assert.deepEqual(lista.trimEnd().split("\n").sort(), esperadas, d.caminho);
    const c = spawnSync("sha256sum", ["--strict", "-c", join(".raruziv-backup", `${midia.id_midia}.sha256`)], {
      cwd: pastaProjeto,
      encoding: "utf8",
    });
    assert.equal(c.status, 0, `${d.caminho}: ${c.stdout}${c.stderr}`);
    assert.equal(c.stdout.trim().split("\n").filter((l) => l.endsWith(": OK")).length, 3, c.stdout);
    const ficha = JSON.parse(readFileSync(join(manifestos, `${midia.id_midia}.json`), "utf8"));
    assert.equal(ficha.trabalho, job);
    assert.equal(ficha.origem_id, card.id);
    assert.equal(ficha.arquivos, 3);
    assert.equal(ficha.bytes, total);
    for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(pastaProjeto, midia.nome, rel)).equals(b), rel);
  }

  // The card now reads as backed up.
  const depois = (await unidades()).find((u) => u.id === card.id);
  assert.equal(depois.backup_validado, true);
  assert.equal(depois.backup_pendente, null);
});
