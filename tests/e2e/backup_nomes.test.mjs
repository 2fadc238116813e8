// A destination whose driver refuses a name, in the real window: a card image and a second FAT32
// image as the storage drive, both on loop devices (the FUSE FAT driver, where the kernel has none,
// refuses every name beyond ASCII). With the card nicknamed «ÉTÉ», the Media Backup page's check
// names the refused folder and the start stays closed; nicknamed «ETE», the same choice validates and
// the backup ends validated on that drive.
// Needs root and the private mount namespace of tests/e2e/rodar; skips, saying why, where loop
// devices or a FAT driver for the drive are missing, or where the drive's driver takes «ÉTÉ».
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { Programa } from "./driver.mjs";
import { conteudo, desmontarCartao, estudioComCartao, montarCartao, semCartao } from "./cartao.mjs";

const PROJETO = "2027-05-02-rui-e-ana";
const NOMES = "Rui e Ana";
const CARTAO = "CARTAONOMES";
const DISCO = "DISCOFAT";
const ARQUIVOS = { "DCIM/100NOME/IMG_0001.JPG": conteudo(80_000, 1), "DCIM/100NOME/IMG_0002.JPG": conteudo(50_000, 2) };

let motivo = semCartao();
let ambiente, disco, p;

before(async () => {
  if (motivo) return;
  const e = estudioComCartao("zelt-nomes-", CARTAO, ARQUIVOS);
  if (e.motivo) {
    motivo = e.motivo;
    return;
  }
  ambiente = e;
  // The storage drive: 2 GB (the check wants 1 GB beyond the copy), FAT32 first.
  disco = montarCartao(e.raiz, join(process.env.ZELT_E2E_MONTAGENS, DISCO), {}, "2G");
  if (disco.motivo || disco.fs !== "vfat") {
    motivo = disco.motivo || `o disco montou como ${disco.fs}, não FAT32`;
    disco = disco.motivo ? null : disco;
    return;
  }
  const prova = join(disco.ponto, "ÉTÉ");
  try {
    mkdirSync(prova);
    rmSync(prova, { recursive: true });
    motivo = `o driver de FAT (${disco.driver}) aceita «ÉTÉ»`;
    return;
  } catch {
    // Refused, as this test needs.
  }
  p = await Programa.iniciar({ dados: e.dados, env: { HOME: e.casa } });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1440, height: 900 });
});

after(async () => {
  if (p) await p.encerrar();
  if (disco) await desmontarCartao(disco);
  if (ambiente) await ambiente.limpar();
});

const invocar = (nome, args) => p.executar(`return await window.__ZELT__.invoke(arguments[0], arguments[1])`, nome, args);

const clicar = (css) => p.clicarNoMeio(css);

let card, destino;

test("com o cartão chamado «ÉTÉ», a conferência do disco FAT diz que ele não aceita o nome e o início fica fechado", async (t) => {
  if (motivo) return t.skip(motivo);
  t.diagnostic(`disco ${disco.fs} por ${disco.driver}`);
  const lista = (await invocar("unidades_listar", {})).ok.unidades;
  card = lista.find((u) => u.montagem === ambiente.cartao.ponto);
  destino = lista.find((u) => u.montagem === disco.ponto);
  assert.ok(card && destino, JSON.stringify(lista));
  const gravar = async (colecao, id, dados) => assert.deepEqual(await invocar("doc_gravar", { colecao, id, dados }), { ok: null });
  await gravar("casais", PROJETO, { nomes: NOMES, data: "2027-05-02" });
  await gravar("midias", card.id, { nome_volume: card.nome_volume, apelido: "ÉTÉ" });
  await gravar("midias", destino.id, { nome_volume: destino.nome_volume, funcao: "destino" });
  const r = await invocar("destino_usar_unidade", { unidade: destino.id });
  assert.equal(r.ok?.resultado, "adicionado", JSON.stringify(r));

  // The page as the studio sees it: project and card chosen by clicks, the drive already chosen; the
  // check runs by itself.
  await p.executar(`await window.__previa.depois(); location.hash = "#/backup"; return null;`);
  await p.esperarTexto(`#mb-col-origem [data-unidade="${card.id}"]`, CARTAO);
  await clicar('[data-acao="mb-seletor"]');
  await clicar(`[data-acao="mb-projeto"][data-id="${PROJETO}"]`);
  await p.esperarTexto("#mb-seletor", NOMES);
  await clicar(`input[data-mb-origem="${card.id}"]`);
  const recusa = "Este disco não aceita «ÉTÉ» como nome de pasta";
  await p.esperarTexto("#mb-resumo", recusa, 30000);
  await p.esperarTexto("#mb-barra", recusa);
  const botao = (await p.executar(`const b = document.querySelector('[data-acao="mb-iniciar"]');
    return [b.getAttribute("aria-disabled"), b.title]`)).ok;
  assert.equal(botao[0], "true");
  assert.ok(botao[1].includes(recusa), botao[1]);
  const v = await invocar("backup_iniciar", { origens: [card.id], projeto: PROJETO });
  assert.ok(!v.ok && String(v.erro).includes("O backup não começou"), JSON.stringify(v));
  // Nothing was left on the drive by the check.
  assert.deepEqual(readdirSync(disco.ponto).filter((n) => n.startsWith(".raruziv")), []);
  await p.fotografar("backup-nome-recusado-1440x900.png");
});

test("com o cartão chamado «ETE», o mesmo backup termina validado no disco FAT", async (t) => {
  if (motivo) return t.skip(motivo);
  assert.ok(card && destino, "o teste anterior não achou as unidades");
  assert.deepEqual(await invocar("doc_gravar", {
    colecao: "midias", id: card.id, dados: { nome_volume: card.nome_volume, apelido: "ETE" },
  }), { ok: null });
  await clicar('[data-acao="mb-validar"]');
  await p.esperarTexto("#mb-barra", "Pronto para iniciar", 30000);
  await clicar('[data-acao="mb-iniciar"]');
  await p.esperarTexto("#mb-trabalho", "Backup validado — integridade confirmada.", 120000).catch(async (e) => {
    // What failed, first: the job's own failures and the program's lines about the backup.
    const estado = (await invocar("backup_estado", { projeto: PROJETO })).ok;
    const linhas = p.stderr.split("\n").filter((l) => /\[(backup|es|motor)\]/.test(l)).slice(-20);
    assert.fail(`falhas: ${JSON.stringify(estado && estado.falhas)}\nprograma:\n${linhas.join("\n")}\n${e.message}`);
  });
  for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(disco.ponto, NOMES, "ETE", rel)).equals(b), rel);
});
