// A card's folder rename that waits for a storage drive lost for good, in the real window: a validated
// backup of a card image to the system disk's root and to a second drive image; the program stopped
// as a rename had moved the folder on the system disk and the second drive is gone (the journal and
// the folder left as such a stop leaves them). Opened again, the job shows its copies as verified and
// the rename waiting for that drive, and offers to go on without it; the confirmation says what that
// means; after it the job is validated on the system disk, under the new name, and the lost drive's
// row says it was let go. The drive, back at last, is left as it was, through a resume too.
// Needs root and the private mount namespace of tests/e2e/rodar; skips, saying why, where loop
// devices or a driver for the images are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, renameSync } from "node:fs";
import { join } from "node:path";
import { Programa, esperar } from "./driver.mjs";
import { conteudo, desmontarCartao, estudioComCartao, montarCartao, remontarCartao, semCartao } from "./cartao.mjs";

const PROJETO = "2027-05-20-rui-e-eva";
const NOMES = "Rui & Eva";
const CARTAO = "Cartao Perdido"; // ASCII: a FUSE FAT driver refuses other names for folders
const NOVO = "Cartao Novo";
const PERDIDO = "Arquivo Perdido";

const ARQUIVOS = {
  "DCIM/100PERD/IMG_0001.JPG": conteudo(120_000, 1),
  "DCIM/100PERD/IMG_0002.JPG": conteudo(80_000, 2),
};

let motivo = semCartao();
let ambiente, dados, casa, estudio, cartao, perdido, p;

before(async () => {
  if (motivo) return;
  const e = estudioComCartao("zelt-perdido-", CARTAO, ARQUIVOS);
  if (e.motivo) {
    motivo = e.motivo;
    return;
  }
  ({ casa, dados, cartao, estudio } = e);
  ambiente = e;
  perdido = montarCartao(e.raiz, join(process.env.ZELT_E2E_MONTAGENS, PERDIDO), {}, "2G");
  if (perdido.motivo) {
    motivo = perdido.motivo;
    perdido = null;
    return;
  }
  p = await iniciar();
});

after(async () => {
  if (p) await p.encerrar();
  if (perdido) await desmontarCartao(perdido);
  if (ambiente) await ambiente.limpar();
});

async function iniciar() {
  const programa = await Programa.iniciar({ dados, env: { HOME: casa } });
  await programa.esperarPagina("/previa/app/index.html");
  await programa.pedir("POST", programa.s("/window/rect"), { width: 1440, height: 900 });
  return programa;
}

const invocar = async (nome, args) => {
  const r = await p.executar(`return await window.__ZELT__.invoke(arguments[0], arguments[1])`, nome, args);
  assert.ok(!r.erro, `${nome}: ${r.erro}`);
  return r.ok;
};
const texto = async (css) => (await p.executar(`const e = document.querySelector(arguments[0]); return e ? e.innerText : null`, css)).ok;
const sql = (arquivo, comandos) => {
  const r = spawnSync("sqlite3", [arquivo, comandos], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
};
const aspas = (s) => `'${String(s).replaceAll("'", "''")}'`;

// Every file below a folder, by path, with its bytes.
function conteudoDe(raiz) {
  const v = {};
  const andar = (rel) => {
    for (const e of readdirSync(join(raiz, rel), { withFileTypes: true })) {
      const r = join(rel, e.name);
      if (e.isDirectory()) andar(r);
      else v[r] = readFileSync(join(raiz, r)).toString("base64");
    }
  };
  andar("");
  return v;
}

let job, card, sistema, disco;

test("o backup do cartão termina validado no disco do sistema e no segundo disco", async (t) => {
  if (motivo) return t.skip(motivo);
  const lista = (await invocar("unidades_listar", {})).unidades;
  card = lista.find((u) => u.montagem === cartao.ponto);
  sistema = lista.find((u) => u.disco_do_sistema);
  disco = lista.find((u) => u.montagem === perdido.ponto);
  assert.ok(card && sistema && disco, JSON.stringify(lista));
  assert.equal(await invocar("doc_gravar", { colecao: "casais", id: PROJETO, dados: { nomes: NOMES, data: "2027-05-20" } }), null);
  assert.equal(await invocar("doc_gravar", { colecao: "midias", id: disco.id, dados: { nome_volume: disco.nome_volume, funcao: "destino" } }), null);
  for (const u of [sistema, disco]) assert.equal((await invocar("destino_usar_unidade", { unidade: u.id })).resultado, "adicionado", u.id);
  const relatorio = await invocar("backup_validar", { origens: [card.id], forcar: true, projeto: PROJETO });
  assert.equal(relatorio.pronto, true, JSON.stringify(relatorio));
  job = await invocar("backup_iniciar", { origens: [card.id], projeto: PROJETO });
  job = await esperar(async () => {
    const e = await invocar("backup_estado", { projeto: PROJETO });
    return e && e.estado !== "copiando" ? e : false;
  }, 120000, 200);
  assert.equal(job.estado, "validado", JSON.stringify(job));
  for (const raiz of [casa, perdido.ponto])
    for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(raiz, NOMES, CARTAO, rel)).equals(b), `${raiz} ${rel}`);
});

test("parado no meio de uma renomeação, com o segundo disco perdido: a tela mostra as cópias conferidas e oferece seguir sem ele", async (t) => {
  if (motivo) return t.skip(motivo);
  assert.ok(job, "o backup não terminou");
  await p.encerrar();
  p = null;
  // What a rename stopped after the system disk's folder moved leaves: that folder under the new name,
  // the rename recorded with every folder and destination, the job's copies held out of "verificado".
  renameSync(join(casa, NOMES, CARTAO), join(casa, NOMES, NOVO));
  const diario = join(estudio.pasta, "jornal-backup.sqlite");
  const linhas = [
    `INSERT INTO renomeacoes(id, origem_id, apelido, criado) VALUES(1, ${aspas(card.id)}, ${aspas(NOVO)}, '2027-05-21T10:00:00-03:00');`,
    "INSERT INTO renomeacoes_copias SELECT 1, trabalho, origem_id, rel, destino_id FROM copias;",
    "UPDATE copias SET estado='gravado';",
  ];
  const ordem = [...job.destinos].sort((a, b) => (a.unidade_id === sistema.id ? -1 : b.unidade_id === sistema.id ? 1 : 0));
  ordem.forEach((d, i) => {
    const u = d.unidade_id === sistema.id ? sistema : disco;
    const base = d.pasta;
    linhas.push(`INSERT INTO renomeacoes_destinos VALUES(1, ${aspas(job.id)}, ${aspas(d.destino_id)}, ${aspas(d.nome)}, ${aspas(base)}, ${aspas(u.id)}, ${aspas(u.montagem)});`);
    linhas.push(`INSERT INTO renomeacoes_pastas VALUES(1, ${i}, ${aspas(d.nome)}, ${aspas(CARTAO)}, ${aspas(join(base, NOMES, CARTAO))}, ${aspas(join(base, NOMES, NOVO))}, 1, ${aspas(u.id)}, ${aspas(u.montagem)});`);
  });
  sql(diario, linhas.join("\n"));
  const antes = conteudoDe(perdido.ponto);
  await desmontarCartao(perdido);

  p = await iniciar();
  await p.executar(`await window.__previa.depois(); location.hash = "#/backup"; return null;`);
  await p.clicarNoMeio('[data-acao="mb-seletor"]');
  await p.clicarNoMeio(`[data-acao="mb-projeto"][data-id="${PROJETO}"]`);
  const nome = job.destinos.find((d) => d.unidade_id === disco.id).nome;
  const secao = await p.esperarTexto("#mb-trabalho", `Seguir sem «${nome}» para «${CARTAO}»`, 30000);
  assert.ok(secao.includes(`Conecte «${nome}»`), secao);
  // The copies held by the rename are the verified copies they are, on both drives.
  for (const linha of await p.executar(`return [...document.querySelectorAll("#mb-trabalho .mb-destino-job")].map((e) => e.innerText)`).then((r) => r.ok))
    assert.match(linha, /2\/2 conferidos/, linha);
  // Neither resume nor retry nor discard is offered while it waits.
  assert.equal(await texto('#mb-trabalho [data-acao="mb-retomar"]'), null);
  assert.equal(await texto('#mb-trabalho [data-acao="mb-descartar"]'), null);
  await p.fotografar("backup-disco-perdido-1440x900.png");

  await p.clicarNoMeio(`[data-acao="mb-deixar-disco"][data-unidade="${disco.id}"]`);
  const dialogo = await p.esperarTexto(".veu .modal", "deixam de contar para esta mídia");
  assert.ok(dialogo.includes(`Seguir sem «${nome}» para esta mídia?`), dialogo);
  assert.ok(dialogo.includes(`Os outros discos ficam com o nome novo, «${NOVO}»`), dialogo);
  assert.ok(dialogo.includes("nada nele é marcado como faltando"), dialogo);
  await p.clicarNoMeio('[data-acao="mb-deixar-disco-sim"]');
  await p.toastVisto(`«${nome}» deixou de contar para esta mídia. Nos outros discos, a pasta dela se chama agora «${NOVO}».`);
  const depois = await p.esperarTexto("#mb-trabalho", "Backup validado — integridade confirmada.", 30000);
  assert.ok(depois.includes(`deixado de lado para «${NOVO}»`), depois);
  assert.ok(!depois.includes("Seguir sem"), depois);
  assert.equal(sql(diario, "SELECT COUNT(*) FROM renomeacoes"), "0");
  for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(casa, NOMES, NOVO, rel)).equals(b), rel);

  // The lost drive back: left as it was, also through a resume of the job.
  assert.ok(remontarCartao(perdido), "o segundo disco não montou de novo");
  await invocar("backup_retomar", { id: job.id });
  const fim = await esperar(async () => {
    const e = await invocar("backup_estado", { projeto: PROJETO });
    return e && e.estado !== "copiando" ? e : false;
  }, 60000, 200);
  assert.equal(fim.estado, "validado", JSON.stringify(fim));
  assert.deepEqual(conteudoDe(perdido.ponto), antes);
  assert.ok(!existsSync(join(perdido.ponto, NOMES, NOVO)));
  assert.equal((await p.executar("return window.__violacoesCsp")).ok, 0);
});
