// A studio whose database does not open at all, in the real program: garbage over dados.sqlite's
// header sends the start to the welcome page, whose failure box names the studio, says what happened
// in Portuguese with the system's text after it, and lists the studio's verified safety copy; its
// restore puts the copy in place and the program starts again into the studio with the copy's
// projects, the damaged file kept byte for byte in the studio folder. Without a copy the box says so.
// An emptied dados.sqlite is such a failure too, never a new studio; and so is another studio's log
// beside this studio's database, which the box names as such.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { closeSync, copyFileSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync, unlinkSync, writeSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";
import { capturar } from "./capturas.mjs";

const NOME = "Lume Filmes";
const PROJETOS = { "p-ana": "Ana & Leo", "p-bia": "Bia & Caio", "p-dani": "Dani & Edu" };

let dados, estudio, p, reconectado;

const invocar = (q, nome, args = {}) => q.executar("return await window.__ZELT__.invoke(arguments[0], arguments[1])", nome, args);
const banco = () => join(estudio.pasta, "dados.sqlite");

// Garbage over the first 100 bytes, the header SQLite reads first, once the log is folded into the
// file (a log holding the first page would mend it at the next opening); the bytes as they then are.
function estragarCabecalho() {
  const r = spawnSync("sqlite3", [banco(), "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const antes = readFileSync(banco());
  const fd = openSync(banco(), "r+");
  writeSync(fd, Buffer.alloc(100, 0x5a), 0, 100, 0);
  closeSync(fd);
  return { antes, danificado: readFileSync(banco()) };
}

function escrever(caminho, bytes) {
  const fd = openSync(caminho, "w");
  writeSync(fd, bytes);
  closeSync(fd);
}

async function iniciarNaTelaDeAcesso() {
  if (p) await p.encerrar();
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/boas-vindas.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1280, height: 820 });
  return p.esperarTexto("[data-falha-estudio]", "Não foi possível abrir o estúdio");
}

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-ilegivel-"));
  estudio = plantarEstudio(dados, undefined, NOME);
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  for (const [id, nomes] of Object.entries(PROJETOS)) {
    assert.deepEqual(await invocar(p, "doc_gravar", { colecao: "casais", id, dados: { nomes, data: "2027-03-14", etapa: "filmar" } }), { ok: null });
  }
  assert.equal((await invocar(p, "copias_fazer")).ok.motivo, "manual");
  await p.encerrar();
  p = null;
});

after(async () => {
  if (reconectado) await reconectado.encerrar();
  const pid = p && p.pidDoPrograma();
  if (p) await p.encerrar();
  if (pid) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  if (estudio) estudio.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
});

test("sem cópia conferida, a caixa nomeia o estúdio e diz o que fazer; nada é oferecido nem mudado", async () => {
  // The copies the program made at its first start are set aside for this case.
  const copias = join(estudio.pasta, "copias");
  const guardadas = readdirSync(copias).filter((n) => n.endsWith(".json"));
  const textos = guardadas.map((n) => [n, readFileSync(join(copias, n))]);
  for (const [n] of textos) unlinkSync(join(copias, n));
  const { antes, danificado } = estragarCabecalho();

  const caixa = await iniciarNaTelaDeAcesso();
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOME}”.`), caixa);
  assert.ok(caixa.includes("Detalhe: O banco de dados do estúdio não respondeu à leitura."), caixa);
  assert.ok(caixa.includes("Texto técnico: Erro no banco: file is not a database"), caixa);
  assert.ok(caixa.includes("Este estúdio não tem cópia de segurança conferida neste computador."), caixa);
  assert.equal((await p.executar("return document.querySelectorAll('[data-copia-falha]').length")).ok, 0);
  await p.encerrar();
  p = null;
  assert.ok(readFileSync(banco()).equals(danificado), "the damaged file as it was");
  // Back as it was before this case: the copies listed, the header whole.
  for (const [n, b] of textos) escrever(join(copias, n), b);
  escrever(banco(), antes);
});

test("com dados.sqlite vazio, o estúdio não abre como novo: a caixa diz o que houve e oferece as cópias, e nada é criado", async () => {
  const antes = readFileSync(banco());
  const copias = join(estudio.pasta, "copias");
  const nasCopias = readdirSync(copias).sort();
  escrever(banco(), Buffer.alloc(0));

  const caixa = await iniciarNaTelaDeAcesso();
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOME}”.`), caixa);
  assert.ok(caixa.includes("Detalhe: O arquivo de dados do estúdio (dados.sqlite) está vazio ou não existe"), caixa);
  // What was left untouched is said once.
  assert.equal(caixa.match(/Nada foi/g).length, 1, caixa);
  assert.ok(!caixa.includes("Tudo em ordem"), caixa);
  assert.ok((await p.executar("return document.querySelectorAll('[data-copia-falha]').length")).ok >= 1);
  await p.encerrar();
  p = null;
  assert.equal(readFileSync(banco()).length, 0, "the empty file as it was");
  assert.deepEqual(readdirSync(copias).sort(), nasCopias, "no copy made of an empty studio");
  escrever(banco(), antes);
});

test("o registro de alterações de outro estúdio ao lado do banco: a caixa diz que é de outro estúdio, e nada é copiado, renomeado ou mudado", async () => {
  // This studio's log folded into its file, which stays in WAL mode as the program leaves it; then a
  // log written by another studio (its id, its own project) put beside it, as a copy between folders
  // would.
  const r = spawnSync("sqlite3", [banco(), "PRAGMA journal_mode = WAL; PRAGMA wal_checkpoint(TRUNCATE);"], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  const outro = mkdtempSync(join(tmpdir(), "zelt-outro-"));
  try {
    copyFileSync(banco(), join(outro, "dados.sqlite"));
    const w = spawnSync("sqlite3", [join(outro, "dados.sqlite"), ".dbconfig no_ckpt_on_close on",
      "UPDATE estado SET valor = '5a1c9e2b-7d3f-4b6a-8c0d-1e2f3a4b5c6d' WHERE chave = 'id_do_estudio';" +
      "INSERT INTO documentos VALUES ('casais', 'p-zeca', '{\"nomes\":\"Zeca & Yara\"}', 1, 't', 't');"], { encoding: "utf8" });
    assert.equal(w.status, 0, w.stderr);
    assert.ok(statSync(join(outro, "dados.sqlite-wal")).size > 0);
    for (const s of ["-wal", "-shm"]) rmSync(banco() + s, { force: true });
    copyFileSync(join(outro, "dados.sqlite-wal"), banco() + "-wal");
  } finally {
    rmSync(outro, { recursive: true, force: true });
  }
  const arquivos = () => {
    const todos = {};
    const ler = (pasta, rel) => {
      for (const e of readdirSync(pasta, { withFileTypes: true })) {
        if (e.isDirectory()) ler(join(pasta, e.name), `${rel}${e.name}/`);
        else todos[rel + e.name] = readFileSync(join(pasta, e.name)).toString("base64");
      }
    };
    ler(estudio.pasta, "");
    todos["../../workspace-ativo.json"] = readFileSync(join(estudio.pasta, "..", "..", "workspace-ativo.json"), "utf8");
    return todos;
  };
  const antes = arquivos();

  const caixa = await iniciarNaTelaDeAcesso();
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOME}”.`), caixa);
  assert.ok(caixa.includes("Detalhe: O registro de alterações ao lado do arquivo de dados (dados.sqlite-wal) é de outro estúdio. Nada foi aberto, copiado nem alterado."), caixa);
  assert.ok(caixa.includes("Volte o estúdio para uma cópia de segurança dele"), caixa);
  assert.ok(!caixa.includes("Tudo em ordem"), caixa);
  assert.ok((await p.executar("return document.querySelectorAll('[data-copia-falha]').length")).ok >= 1);
  await p.encerrar();
  p = null;
  assert.deepEqual(arquivos(), antes, "no file of the studio made, renamed or changed");
  rmSync(banco() + "-wal", { force: true });
});

test("um estúdio cujo arquivo não abre oferece a cópia na tela de acesso; restaurada, ele abre com os projetos dela e o arquivo danificado fica guardado", async () => {
  const { danificado } = estragarCabecalho();
  const caixa = await iniciarNaTelaDeAcesso();
  assert.ok(caixa.includes(`Não foi possível abrir o estúdio “${NOME}”.`), caixa);
  assert.ok(caixa.includes("Texto técnico: Erro no banco: file is not a database"), caixa);
  assert.ok(caixa.includes("Volte o estúdio para uma cópia de segurança feita antes do problema"), caixa);
  const linhas = (await p.executar("return [...document.querySelectorAll('[data-falha-copias] li')].map((li) => li.innerText)")).ok;
  assert.ok(linhas.length >= 1, JSON.stringify(linhas));
  assert.match(linhas[0], /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2} · Feita agora · \d+ doc\.\s*Restaurar\s*$/);
  await capturar(p, "estudio-ilegivel-1280x820.png");

  // A copy of another studio, or a name that is no listed copy, is refused from this page.
  const outro = await invocar(p, "copias_recuperar_estudio", { id: "00000000-0000-4000-8000-000000000000", arquivo: "x" });
  assert.equal(outro.erro, "Restaurar cópia: só para o estúdio que não abriu, na tela de acesso.");
  const fora = await invocar(p, "copias_recuperar_estudio", { id: "0F8E2A6C-1B2D-4E5F-9A8B-7C6D5E4F3A2B", arquivo: "../dados.sqlite" });
  assert.match(fora.erro, /^Cópia não encontrada na pasta de cópias\./);
  assert.ok(readFileSync(banco()).equals(danificado));

  await p.clicar("[data-copia-falha='0']");
  await p.esperarLinha("[cópias] estúdio restaurado com ", 20000);
  await p.esperarLinha("[comercial] interface aberta (estúdio ativo)\n", 20000);

  const pid = p.pidDoPrograma();
  const ambiente = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const alvo = ambiente.find((l) => l.startsWith("WEBKIT_INSPECTOR_SERVER=")).split("=")[1];
  reconectado = await Programa.conectar(alvo);
  await reconectado.esperarPagina("/previa/app/index.html");
  const lidos = await esperar(async () => {
    const r = (await reconectado.executar(`return { ids: window.__previa ? window.__previa.casais.map((x) => x.id).sort() : [],
      nome: (document.querySelector("[data-ws-nome]") || {}).textContent || "" }`)).ok;
    return r.ids.length && r.nome ? r : false;
  }, 30000, 50);
  assert.deepEqual(lidos, { ids: Object.keys(PROJETOS).sort(), nome: NOME });

  const guardados = readdirSync(estudio.pasta).filter((n) => n.startsWith("dados.sqlite.danificado-"));
  assert.equal(guardados.length, 1, readdirSync(estudio.pasta).join(" "));
  assert.ok(readFileSync(join(estudio.pasta, guardados[0])).equals(danificado), "the damaged bytes kept as they were");
  assert.ok(!readdirSync(estudio.pasta).includes("dados.sqlite.restaurando.part"));
});
