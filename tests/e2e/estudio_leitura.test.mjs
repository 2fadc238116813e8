// The studio does what it says, in the real program, started again and again on one studio: a name
// typed in the settings renames it (side bar, footer, signature, after a restart too); a document whose
// stored bytes were spoiled (invalid UTF-8 written into dados.sqlite) is set aside as it is and named,
// the rest of the studio opens, and removing it from the notice first keeps it in a safety copy; a
// profile cut short (bad JSON) no longer keeps the studio from opening, nor does damage of other kinds
// and places (JSON that is no object, a list of another kind, profile and settings at once); a read that
// fails as a whole names the studio and offers its safety copies; and before the studio is read the
// search says so instead of "Nada encontrado.".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, inserirDocumentos, plantarEstudio } from "./driver.mjs";
import { capturar } from "./capturas.mjs";

const NOME = "Lume Filmes";
const PROJETOS = { "p-ana": "Ana & Leo", "p-bia": "Bia & Caio", "p-dani": "Dani & Edu" };
// {"txt":"?"} with a lone 0x80 byte where a character was: what a damaged sector leaves in a stored text.
const NOTA_ESTRAGADA = "7B22747874223A2280227D";

let dados, estudio, p;

function sqlite(consulta, arquivo = join(estudio.pasta, "dados.sqlite")) {
  const r = spawnSync("sqlite3", [arquivo, consulta], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}
const doc = (colecao, id) => JSON.parse(sqlite(`SELECT dados FROM documentos WHERE colecao = '${colecao}' AND id = '${id}'`) || "null");
// The stored bytes and version of a row, as the store keeps them.
const bytes = (colecao, id, arquivo) => sqlite(`SELECT hex(dados) || ' v' || versao FROM documentos WHERE colecao = '${colecao}' AND id = '${id}'`, arquivo);
const invocar = (nome, args = {}) => p.executar("return await window.__ZELT__.invoke(arguments[0], arguments[1])", nome, args);
const visivel = async (css) => ((await p.executar("const e = document.querySelector(arguments[0]); return e ? e.innerText : ''", css)).ok || "").replace(/\s+/g, " ");
const guiaAberto = async () => (await p.executar("return !!document.querySelector('[data-onb]')")).ok;

// One program at a time: a test that failed half-way leaves its own open.
async function abrir() {
  if (p) await fechar();
  p = await Programa.iniciar({ dados });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1366, height: 768 });
}

async function fechar() {
  const aberto = p;
  p = null;
  await aberto.encerrar();
}

// The studio read: its projects in memory and the side bar naming it.
async function esperarEstudio(nome) {
  await esperar(async () => {
    const r = (await p.executar(`return { n: window.__previa ? window.__previa.casais.length : 0,
      nome: (document.querySelector("[data-ws-nome]") || {}).textContent || "" }`)).ok;
    return r.n === Object.keys(PROJETOS).length && r.nome === nome;
  }, 30000, 50);
}

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-leitura-"));
  estudio = plantarEstudio(dados, undefined, NOME);
  await abrir();
  for (const [id, nomes] of Object.entries(PROJETOS)) {
    assert.deepEqual(await invocar("doc_gravar", { colecao: "casais", id, dados: { nomes, data: "2027-03-14", etapa: "filmar" } }), { ok: null });
  }
  for (let i = 1; i <= 3; i++) {
    assert.deepEqual(await invocar("doc_gravar", { colecao: "notas", id: `n-${i}`, dados: { texto: `lembrete ${i}`, em: "2027-03-01T12:00:00.000Z" } }), { ok: null });
  }
  await p.executar("await window.__previa.depois(); return null;");
  await esperarEstudio(NOME);
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) estudio.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
});

test("um nome digitado nas configurações renomeia o estúdio, também depois de reabrir", async () => {
  const perfil = doc("sistema", "workspace");
  assert.equal(perfil.nome, NOME);
  await p.clicar("[data-vista-item=configuracoes]");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  assert.equal((await p.executar("return document.querySelector('#conteudo [data-aj=zuduvaz]').value")).ok, NOME,
    "the form holds the name the studio is shown by");
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Farol Filmes");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await p.toastVisto("Ajustes salvos");

  const mostra = async () => ({ lateral: await p.texto("[data-ws-nome]"), rodape: await p.texto("[data-perfil-sub]") });
  await esperar(async () => (await mostra()).lateral === "Farol Filmes");
  assert.deepEqual(await mostra(), { lateral: "Farol Filmes", rodape: "Farol Filmes" });
  assert.deepEqual(doc("sistema", "workspace"), { ...perfil, nome: "Farol Filmes" }, "the profile renamed, its other fields kept");
  const ajustes = doc("sistema", "ajustes");
  assert.equal(ajustes.zuduvaz, "Farol Filmes");
  assert.match(ajustes.assinatura, /^(\S.* · )?Farol Filmes$/, "the signature made of the names follows");
  await capturar(p, "estudio-renomeado-1366x768.png");
  await fechar();

  await abrir();
  await esperarEstudio("Farol Filmes");
  assert.deepEqual(await mostra(), { lateral: "Farol Filmes", rodape: "Farol Filmes" });
  await p.clicar("[data-vista-item=configuracoes]");
  assert.equal((await p.executar("return document.querySelector('#conteudo [data-aj=zuduvaz]').value")).ok, "Farol Filmes");
  assert.equal(await guiaAberto(), false);
  await fechar();
});

test("uma nota com bytes estragados fica de lado como está, o resto do estúdio abre, e removê-la a guarda numa cópia", async () => {
  sqlite(`INSERT INTO documentos (colecao, id, dados, versao, criado, atualizado) VALUES ('notas', 'n-danificada', CAST(X'${NOTA_ESTRAGADA}' AS TEXT), 4, '2027-03-01T00:00:00-03:00', '2027-03-01T00:00:00-03:00')`);
  const guardada = bytes("notas", "n-danificada");
  assert.equal(guardada, `${NOTA_ESTRAGADA} v4`);
  const sistema = sqlite("SELECT group_concat(id || ':' || versao, ' ') FROM documentos WHERE colecao = 'sistema' ORDER BY id");

  for (let vez = 1; vez <= 2; vez++) {
    await abrir();
    await esperarEstudio("Farol Filmes");
    const aviso = await p.esperarTexto("#conteudo .aviso-separados", "Nota n-danificada");
    assert.ok(aviso.includes("Um documento do estúdio não pôde ser lido e ficou de lado."), aviso);
    assert.ok(aviso.includes("Detalhe: JSON inválido em notas/n-danificada: o texto guardado tem bytes que não formam texto UTF-8 válido."), aviso);
    assert.ok(aviso.indexOf("Detalhe:") < aviso.indexOf("Texto técnico:"), "Portuguese first, the reader's text after it");
    assert.match(aviso, /restaure uma cópia de segurança/);
    assert.notEqual(await p.texto("#acoes"), "", "the studio is open to work in");
    assert.equal(await guiaAberto(), false);
    // The other notes, and the projects through the search.
    await p.executar("window.__previa.ir('notas')");
    const notas = await visivel("#conteudo");
    for (let i = 1; i <= 3; i++) assert.ok(notas.includes(`lembrete ${i}`), notas);
    await p.digitar("#buscaCampo", "bia");
    await p.esperarTexto("#buscaLista", "Bia & Caio");
    await p.executar("document.getElementById('buscaCampo').value = ''; document.getElementById('buscaLista').hidden = true; return null;");
    if (vez === 1) await capturar(p, "documento-de-lado-1366x768.png");
    assert.equal(bytes("notas", "n-danificada"), guardada, `start ${vez}: the damaged note as it was`);
    assert.equal(sqlite("SELECT group_concat(id || ':' || versao, ' ') FROM documentos WHERE colecao = 'sistema' ORDER BY id"), sistema,
      `start ${vez}: nothing seeded or rewritten`);
    if (vez === 1) await fechar();
  }

  // Removed from the notice: a safety copy of the studio as it was is made first, holding the note's bytes.
  const copias = () => readdirSync(join(estudio.pasta, "copias")).filter((n) => /^dados-.*-manual(-\d+)?\.sqlite$/.test(n));
  const antes = copias();
  await p.clicar("#conteudo [data-acao=separado-remover]");
  await p.clicar(".veu [data-acao=separado-remover-confirmar]");
  await p.toastVisto("Documento removido. A cópia feita agora o guarda como estava.");
  await esperar(async () => (await p.executar("return !document.querySelector('#conteudo .aviso-separados')")).ok);
  assert.equal(sqlite("SELECT count(*) FROM documentos WHERE colecao = 'notas' AND id = 'n-danificada'"), "0");
  const novas = copias().filter((n) => !antes.includes(n));
  assert.equal(novas.length, 1, JSON.stringify(novas));
  assert.equal(bytes("notas", "n-danificada", join(estudio.pasta, "copias", novas[0])), guardada, "the removed note, byte for byte, in the copy");
  await fechar();
});

test("um perfil cortado (JSON inválido) não impede o estúdio de abrir, e nada é gravado por cima dele", async () => {
  // The profile's text cut short in place, past the column's JSON check: before, the opening's
  // integrity check refused the whole studio for it.
  sqlite(`PRAGMA ignore_check_constraints = ON;
    UPDATE documentos SET dados = substr(dados, 1, 20) WHERE colecao = 'sistema' AND id = 'workspace'`);
  assert.match(sqlite("PRAGMA integrity_check"), /CHECK constraint failed in documentos/);
  const guardado = bytes("sistema", "workspace");
  await abrir();
  await esperarEstudio("Farol Filmes");
  const aviso = await p.esperarTexto("#conteudo .aviso-separados", "Perfil do estúdio");
  assert.ok(aviso.includes("Detalhe: JSON inválido em sistema/workspace: o texto guardado não é um JSON completo e válido."), aviso);
  assert.equal(await guiaAberto(), false, "a studio with its profile set aside is not new");

  // The settings still rename it (the name then comes from them); the profile is left as it is.
  await p.clicar("[data-vista-item=configuracoes]");
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Outro Nome");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await p.toastVisto("Ajustes salvos");
  await esperar(async () => (await p.texto("[data-ws-nome]")) === "Outro Nome");
  assert.equal(doc("sistema", "ajustes").zuduvaz, "Outro Nome");
  assert.equal(bytes("sistema", "workspace"), guardado);

  // The initial configuration writes the profile: refused by the store, said, and nothing written.
  await p.clicar("#conteudo [data-acao=onb-abrir]");
  await p.clicar("[data-onb] [data-acao=onb-pular]");
  await esperar(async () => /^O documento sistema\/workspace está danificado/.test((await p.executar("return document.querySelector('#toast').textContent")).ok));
  assert.equal(bytes("sistema", "workspace"), guardado);

  // Removed from the notice, the next opening makes the profile again from the account's record,
  // under the name the studio last gave itself, not the account's.
  await p.executar("location.reload(); return null;");
  await p.esperarPagina("/previa/app/index.html");
  await p.clicar("#conteudo [data-acao=separado-remover]");
  await p.clicar(".veu [data-acao=separado-remover-confirmar]");
  await p.toastVisto("Documento removido. A cópia feita agora o guarda como estava.");
  await fechar();
  await abrir();
  await esperarEstudio("Outro Nome");
  assert.equal(doc("sistema", "workspace").nome, "Outro Nome");
  assert.equal(await guiaAberto(), false);
  await fechar();
});

// Damage of other kinds and places: stored texts that are JSON but not an object (a text, a list, a
// number), a seeded list stored as another kind, and the two documents that name the studio damaged at
// once. Each case: the stored texts put in place past the column's JSON check, the labels the notice
// gives, the projects that still open; the studio is mended afterwards.
const DANOS = [
  { caso: "o perfil guardado como texto e os ajustes cortados: o estúdio tem o nome do seu registro",
    docs: [["sistema", "workspace", `'"Lume Filmes"'`], ["sistema", "ajustes", "substr(dados, 1, 9)"]],
    rotulos: ["Perfil do estúdio", "Ajustes do estúdio"], projetos: ["p-ana", "p-bia", "p-dani"],
    detalhe: "Documento inválido em sistema/workspace: o texto guardado é JSON, mas é um texto entre aspas, e não um objeto" },
  { caso: "um projeto guardado como lista, uma nota como número e os modelos com itens de outro tipo",
    docs: [["casais", "p-ana", "'[1,2]'"], ["notas", "n-1", "'42'"], ["sistema", "modelos", `'{"itens":"x"}'`]],
    rotulos: ["Projeto p-ana", "Nota n-1", "Modelos de edição"], projetos: ["p-bia", "p-dani"],
    detalhe: "Documento inválido em casais/p-ana: o texto guardado é JSON, mas é uma lista, e não um objeto" },
];

for (const c of DANOS) {
  test(`dano de outro tipo: ${c.caso}; o resto abre com o nome do estúdio, as cópias à mão, nada gravado por cima, a cada início`, async () => {
    const todos = () => sqlite("SELECT group_concat(colecao || '/' || id || ':' || versao || ':' || hex(dados), ' ') FROM documentos ORDER BY colecao, id");
    const tela = async () => (await p.executar(`return { lida: !!window.__previa && !document.querySelector("#conteudo .leitura-estudio"),
      projetos: window.__previa ? window.__previa.casais.map((x) => x.id).sort() : [],
      nome: (document.querySelector("[data-ws-nome]") || {}).textContent || "",
      rodape: (document.querySelector("[data-perfil-sub]") || {}).textContent || "",
      aviso: (document.querySelector("#conteudo .aviso-separados") || {}).innerText || "" }`)).ok;
    const nome = doc("sistema", "workspace").nome;
    const bons = c.docs.map(([col, id]) => sqlite(`SELECT hex(dados) FROM documentos WHERE colecao = '${col}' AND id = '${id}'`));
    for (const [col, id, expr] of c.docs) {
      sqlite(`PRAGMA ignore_check_constraints = ON; UPDATE documentos SET dados = ${expr} WHERE colecao = '${col}' AND id = '${id}'`);
    }
    const guardado = todos();
    for (let vez = 1; vez <= 2; vez++) {
      await abrir();
      const t = await esperar(async () => {
        const e = await tela();
        return e.lida && c.rotulos.every((r) => e.aviso.includes(r)) ? e : false;
      }, 30000);
      assert.deepEqual(t.projetos, c.projetos, `start ${vez}`);
      assert.deepEqual([t.nome, t.rodape, await guiaAberto()], [nome, nome, false], `start ${vez}: the studio under its own name`);
      assert.ok(t.aviso.startsWith(`${c.rotulos.length} documentos do estúdio não puderam ser lidos`), t.aviso);
      assert.ok(t.aviso.includes(c.detalhe), t.aviso);
      await p.clicar("#conteudo .aviso-separados [data-cfg-ir=copias]");
      await esperar(async () => (await p.executar("return document.querySelectorAll('#conteudo [data-acao=copia-restaurar]').length")).ok > 0);
      await fechar();
      assert.equal(todos(), guardado, `start ${vez}: nothing written, the damaged bytes as they were`);
    }
    c.docs.forEach(([col, id], i) => sqlite(`UPDATE documentos SET dados = CAST(X'${bons[i]}' AS TEXT) WHERE colecao = '${col}' AND id = '${id}'`));
  });
}

test("uma leitura que falha por inteiro nomeia o estúdio, oferece as cópias e não diz que a busca não achou nada", async () => {
  // The documents' table behind a view that fails on the projects, as a read error of the database
  // would: the opening and the profile read, the projects' listing does not.
  const nome = doc("sistema", "workspace").nome;
  assert.ok(nome, "the profile made again from the account at the last opening");
  const versoes = () => sqlite("SELECT group_concat(colecao || '/' || id || ':' || versao, ' ') FROM documentos_guardados ORDER BY colecao, id");
  sqlite(`ALTER TABLE documentos RENAME TO documentos_guardados;
    CREATE VIEW documentos AS SELECT colecao, id, CASE WHEN colecao = 'casais' THEN json_extract('{', '$') ELSE dados END AS dados,
      versao, criado, atualizado FROM documentos_guardados;`);
  const antes = versoes();

  await abrir();
  const tela = await p.esperarTexto("#conteudo .leitura-estudio[role=alert]", "Não foi possível ler os dados do estúdio.");
  assert.equal(await p.texto("#conteudo .leitura-nome"), nome, "the screen names the studio");
  assert.ok(tela.includes("Detalhe: O banco de dados do estúdio não respondeu à leitura."), tela);
  assert.ok(tela.includes("Texto técnico: Erro no banco: malformed JSON"), tela);
  assert.equal(await p.texto("#acoes"), "", "nothing to create in a studio not read");
  assert.equal(await guiaAberto(), false);

  // The search says the studio was not read, never that the project is not there.
  await p.digitar("#buscaCampo", "Ana");
  const busca = await p.esperarTexto("#buscaLista", "Os dados do estúdio não puderam ser lidos.");
  assert.ok(!busca.includes("Nada encontrado"), busca);

  // The safety copies are there, and a restore is one click away.
  const restaurar = await p.executar("return document.querySelectorAll('#conteudo .leitura-copias [data-acao=copia-restaurar]').length");
  assert.ok(restaurar.ok >= 1, JSON.stringify(restaurar));
  await capturar(p, "estudio-nao-lido-1366x768.png");
  await p.clicar("#conteudo .leitura-copias [data-acao=copia-restaurar]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Restaurar cópia");
  await p.clicar(".veu [data-acao=fechar]");
  assert.equal(versoes(), antes, "nothing seeded or rewritten");

  // Mended from outside, "Tentar de novo" opens the studio.
  sqlite("DROP VIEW documentos; ALTER TABLE documentos_guardados RENAME TO documentos;");
  await p.clicar("#conteudo [data-acao=estudio-reler]");
  await esperarEstudio(nome);
  await p.digitar("#buscaCampo", "Ana");
  await p.esperarTexto("#buscaLista", "Ana & Leo");
  await fechar();
});

test("antes de o estúdio ser lido, a busca diz que ele está sendo aberto e depois acha o projeto", async () => {
  // A large studio, and safety copies asked for just before the window loads again: its read waits
  // behind them on the command thread, as under load.
  inserirDocumentos(estudio.pasta, Array.from({ length: 6000 }, (_, i) => ["notas", `g${i}`, { txt: "anotação longa ".repeat(160), em: "2027-03-01" }]));
  await abrir();
  await esperarEstudio(doc("sistema", "workspace").nome);
  await p.executar(`for (let i = 0; i < 4; i++) window.__ZELT__.invoke("copias_fazer", {}).catch(() => {});
    setTimeout(() => location.reload(), 0); return null;`);
  await p.esperarPagina("/previa/app/index.html");
  await p.digitar("#buscaCampo", "Ana");
  const durante = (await p.executar(`return { lista: document.getElementById("buscaLista").innerText,
    abrindo: !!document.querySelector("#conteudo .leitura-estudio[role=status]") }`)).ok;
  assert.equal(durante.abrindo, true, "the read had ended before the search was typed: the copies ahead of it were too quick");
  assert.match(durante.lista, /^Abrindo o estúdio…/);
  assert.ok(!durante.lista.includes("Nada encontrado"), durante.lista);
  // Once read, the same search finds the project without being typed again.
  await p.esperarTexto("#buscaLista", "Ana & Leo", 60000);
  await fechar();
});
