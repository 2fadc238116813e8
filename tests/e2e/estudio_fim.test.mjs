// The studio's database at the end of the program and on a full disk, in the real program. Closing the
// window ends the program with the database closed: its log moved into dados.sqlite, so the next start
// finds no log holding data. A studio left by a kill on a disk without a free byte opens into the main
// interface; the safety copy of its opening could not be made and the bell says so; a save there says
// the disk is full and the form keeps what was typed; "Fazer cópia agora" says the copy could not be
// made, in a copy's words; once there is room the same save is stored, a copy is made and the bell's
// notice goes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, unlinkSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, encherDisco, esperar, lerDocumento, plantarEstudio } from "./driver.mjs";

let dados, estudio, p;

const invocar = (q, nome, args = {}) => q.executar("return await window.__ZELT__.invoke(arguments[0], arguments[1])", nome, args);
const tamanhoDoRegistro = () => {
  const wal = join(estudio.pasta, "dados.sqlite-wal");
  return existsSync(wal) ? statSync(wal).size : 0;
};

async function iniciar() {
  p = await Programa.iniciar({ dados });
  await interfaceCarregada();
}

// The main interface loaded, with the studio read.
async function interfaceCarregada() {
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('[data-ws-nome]'))")).ok);
}

// Ends the program as a kill does: nothing is closed.
async function matar() {
  const pid = p.pidDoPrograma();
  assert.ok(pid);
  process.kill(pid, "SIGKILL");
  await esperar(() => !existsSync(`/proc/${pid}`) || /^State:\s+Z/m.test(spawnSync("cat", [`/proc/${pid}/status`], { encoding: "utf8" }).stdout));
  await p.encerrar();
  p = null;
}

before(() => {
  dados = mkdtempSync(join(tmpdir(), "zelt-fim-"));
  estudio = plantarEstudio(dados, undefined, "Lume Filmes");
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) {
    spawnSync("umount", ["-l", estudio.pasta]);
    estudio.limpar();
  }
  if (dados) rmSync(dados, { recursive: true, force: true });
});

test("fechar o programa fecha o banco: nenhum registro com dados fica para a próxima abertura", async () => {
  for (let vez = 0; vez < 2; vez++) {
    await iniciar();
    for (let i = 0; i < 5; i++) {
      assert.deepEqual(await invocar(p, "doc_gravar", { colecao: "casais", id: `p${vez}-${i}`, dados: { nomes: `Casal ${i}` } }), { ok: null });
    }
    assert.ok(tamanhoDoRegistro() > 0, "the saves went to the log");
    await p.encerrar();
    p = null;
    assert.equal(tamanhoDoRegistro(), 0, "the log was moved into the database when the program ended");
    assert.equal(lerDocumento(estudio.pasta, "casais", `p${vez}-4`).nomes, "Casal 4");
  }
});

test("disco cheio: o estúdio deixado por um kill abre, salvar diz que falta espaço e o formulário guarda o que foi digitado", async (t) => {
  if (!process.env.ZELT_E2E_MONTAGENS) return t.skip("montar um tmpfs exige root (tests/e2e/rodar)");
  // The studio on a 64 MB file system of its own, with its documents and a log of content, as a kill
  // leaves it.
  const antes = join(dados, "estudio-antes");
  rmSync(antes, { recursive: true, force: true });
  spawnSync("cp", ["-a", estudio.pasta, antes]);
  rmSync(estudio.pasta, { recursive: true, force: true });
  mkdirSync(estudio.pasta, { recursive: true });
  const m = spawnSync("mount", ["-t", "tmpfs", "-o", "size=64m,mode=700", "zelt-e2e-cheio", estudio.pasta], { encoding: "utf8" });
  assert.equal(m.status, 0, m.stderr);
  assert.equal(spawnSync("cp", ["-a", `${antes}/.`, estudio.pasta]).status, 0);
  await iniciar();
  assert.deepEqual(await invocar(p, "doc_gravar", { colecao: "casais", id: "no-registro", dados: { nomes: "Só no registro" } }), { ok: null });
  await matar();
  assert.ok(tamanhoDoRegistro() > 0, "the kill left the log holding data");

  // Not one free byte.
  const enchimento = encherDisco(estudio.pasta);

  await iniciar();
  assert.equal((await invocar(p, "doc_ler", { colecao: "casais", id: "no-registro" })).ok.nomes, "Só no registro");
  // The opening's copy had no room: the bell tells it (its sources are read 1.5 s after the page loads,
  // so the page is loaded again once the copy has failed).
  const copiaCheia = "O disco está cheio: a cópia de segurança não pôde ser feita.";
  await p.esperarLinha(`[cópias] FALHA (abertura): ${copiaCheia}`, 20000);
  await p.executar("location.reload(); return null;");
  await interfaceCarregada();
  const notificacao = async () => {
    await p.clicar("[data-sino]");
    const texto = await p.esperarTexto("[data-sino-painel]", "Notificações");
    await p.clicar("[data-sino]");
    return texto;
  };
  const sino = await esperar(async () => {
    const t = await notificacao();
    return t.includes("Cópia de segurança não foi feita") && t;
  }, 20000, 500);
  assert.ok(sino.includes(copiaCheia), sino);
  assert.ok(!sino.includes("Texto técnico"), sino);

  await p.executar("location.hash = '#/configuracoes'; return null;");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.elemento("#conteudo [data-aj=prazo]");
  await p.digitar("#conteudo [data-aj=prazo]", "75");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  const aviso = await esperar(async () => {
    const texto = (await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : ""')).ok;
    return texto.includes("O disco está cheio") && texto;
  });
  assert.ok(aviso.startsWith("O disco está cheio: não houve espaço para gravar no estúdio. Nada foi gravado;"), aviso);
  assert.ok(!/cópia|restaur/i.test(aviso), aviso);
  const campo = async () => (await p.executar("return document.querySelector('#conteudo [data-aj=prazo]').value")).ok;
  assert.equal(await campo(), "75", "the form keeps what was typed");

  // A copy on request has no room either, and says so as a copy.
  await p.clicar("#conteudo [data-cfg=copias]");
  await p.clicar("#conteudo [data-acao=copia-fazer]");
  const avisoCopia = await esperar(async () => {
    const texto = (await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : ""')).ok;
    return texto.includes("cópia de segurança") && texto;
  });
  assert.ok(avisoCopia.startsWith(`${copiaCheia} Nada foi alterado no estúdio: libere espaço no disco e faça a cópia de novo.`), avisoCopia);
  assert.ok(!avisoCopia.includes("digitado"), avisoCopia);

  // Room again: the same save is stored, a copy is made, and the bell's notice goes.
  unlinkSync(enchimento);
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.elemento("#conteudo [data-aj=prazo]");
  if ((await campo()) !== "75") await p.digitar("#conteudo [data-aj=prazo]", "75");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await esperar(async () => (await invocar(p, "doc_ler", { colecao: "sistema", id: "ajustes" })).ok?.prazo === 75, 15000);
  await p.clicar("#conteudo [data-cfg=copias]");
  await p.clicar("#conteudo [data-acao=copia-fazer]");
  await esperar(async () => ((await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : ""')).ok || "")
    .startsWith("Cópia feita e conferida"), 15000);
  await esperar(async () => !(await notificacao()).includes("Cópia de segurança não foi feita"), 20000, 500);
  await p.encerrar();
  p = null;
  assert.equal(tamanhoDoRegistro(), 0);
  assert.equal(lerDocumento(estudio.pasta, "sistema", "ajustes").prazo, 75);
});
