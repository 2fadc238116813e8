// Contract import in the real windows: "Adicionar contrato" in the main interface opens the import
// window; three PDFs written here (a text contract, a scanned one without text, a corrupt one) are
// chosen in the native file dialog and read in the page's reading worker; the first is reviewed (its
// dates in the dd/mm/aaaa picker, its time corrected, the page photographed at 1100×720 with the
// panel open) and becomes a project with its PDF in the vault, the others stay in the queue with their
// reasons in Portuguese. Then files are dragged from another program onto both windows, as a
// desktop's file manager does, and a folder of heavy PDFs (20,000 pages, a text made to make a
// pattern backtrack, a page that takes long to take apart) is read while the page keeps answering
// and "Cancelar leitura" stops the file being read. Last, the reader checks its own reading: a contract
// whose video list it reads whole is "Lido", the same contract with a delivery named inside a
// description waits to be checked, its panel naming that delivery.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { gerarPdf } from "../ui/pdf-minimo.mjs";
import { geometria, pegar } from "./arraste.mjs";
import { abrirComEstudio, esperar, lerDocumento } from "./driver.mjs";

const xdotool = promisify(execFile).bind(null, "xdotool");
const contrato = readFileSync(new URL("../ui/fixtures/contratos/completo.txt", import.meta.url), "utf8");
const ARQUIVOS = {
  "joao_e_maria.pdf": gerarPdf([contrato.replace(/\n$/, "").split("\n")]),
  "digitalizado.pdf": gerarPdf([null, null]),
  "corrompido.pdf": new TextEncoder().encode("%PDF-1.4\n" + "conteúdo corrompido\n".repeat(50)),
};

let aberto;
let pasta;
let principal; // the main interface's window handle

before(async () => {
  pasta = mkdtempSync(join(tmpdir(), "zelt-contratos-"));
  for (const [nome, bytes] of Object.entries(ARQUIVOS)) writeFileSync(join(pasta, nome), bytes);
  aberto = await abrirComEstudio("zelt-importacao-");
});

after(async () => {
  await aberto.fechar();
  rmSync(pasta, { recursive: true, force: true });
});

const DIALOGO = "Escolha os contratos em PDF";
const dialogoAberto = () => xdotool(["search", "--onlyvisible", "--name", DIALOGO]).then(() => true, () => false);

// One file through the page's "Selecionar PDFs" and the native dialog: its location field takes the
// path, Enter accepts it. A dialog that has just appeared may drop the first keys, so the path is
// typed again until the dialog closes. The click is not awaited first: the dialog holds its answer.
async function escolher(p, caminho) {
  const clique = p.clicar('.cabeca button[data-acao="escolher-arquivos"]');
  const { stdout } = await xdotool(["search", "--sync", "--onlyvisible", "--name", DIALOGO], { timeout: 15000 });
  const janela = stdout.trim().split("\n")[0];
  await esperar(async () => {
    try {
      await xdotool(["windowfocus", "--sync", janela]);
      await xdotool(["key", "--clearmodifiers", "ctrl+l", "ctrl+a"]);
      await xdotool(["type", "--delay", "10", caminho]);
      await xdotool(["key", "Return"]);
    } catch {
      // closed meanwhile
    }
    return esperar(async () => !(await dialogoAberto()), 1000, 100).then(() => true, () => false);
  }, 20000, 0);
  await clique;
}

const linhas = (p) =>
  p.executar(`return [...document.querySelectorAll("tr[data-id]")].map((t) => ({
    id: t.dataset.id, estado: t.dataset.estado, nome: t.querySelector(".nome").textContent,
    resultado: t.querySelector(".col-resultado").textContent.trim() }))`).then((r) => r.ok);

test("três PDFs escolhidos na janela de importação: o contrato vira projeto com o PDF anexado, os outros ficam com o motivo", async () => {
  const { p, estudio } = aberto;
  principal = await p.pedir("GET", p.s("/window"));
  await p.clicar('#acoes button[data-acao="importar"]');
  const r = await esperar(async () => {
    const janelas = await p.pedir("GET", p.s("/window/handles"));
    if (janelas.length > 1) return { janelas };
    const aviso = (await p.executar('const e = document.querySelector("#toast"); return e && !e.hidden ? e.textContent : null')).ok;
    return aviso ? { aviso } : false;
  });
  assert.ok(r.janelas, `"Adicionar contrato" recusado: ${r.aviso}`);
  await p.pedir("POST", p.s("/window"), { handle: r.janelas.find((h) => h !== principal) });
  await p.esperarPagina("/importacao/index.html");
  assert.equal(await p.pedir("GET", p.s("/title")), "Importar contratos");
  await p.elemento(".zona-soltar");

  for (const nome of Object.keys(ARQUIVOS)) await escolher(p, join(pasta, nome));
  await esperar(async () => (await linhas(p)).length === 3);
  assert.equal(await p.texto("#ler"), "Ler 3 contratos");

  await p.clicar("#ler");
  const lidas = await esperar(async () => {
    const l = await linhas(p);
    return l.every((x) => !["aguardando", "lendo"].includes(x.estado)) && l;
  }, 30000);
  const porNome = Object.fromEntries(lidas.map((x) => [x.nome, x]));
  assert.equal(porNome["joao_e_maria.pdf"].estado, "lido");
  assert.match(porNome["joao_e_maria.pdf"].resultado, /^João & Maria\s*12\/03\/2027 · R\$\s12\.500,00 · 6\/6 partes$/);
  assert.deepEqual([porNome["digitalizado.pdf"].estado, porNome["digitalizado.pdf"].resultado],
    ["falha", "Sem texto (PDF escaneado?) — cadastre à mão no painel."]);
  // In Portuguese; the PDF library's own words stay in the program's log.
  assert.deepEqual([porNome["corrompido.pdf"].estado, porNome["corrompido.pdf"].resultado], ["invalido", "PDF danificado."]);
  await p.esperarLinha("[importação:aviso] corrompido.pdf: Invalid PDF");
  assert.equal(await p.texto("#resumo"), "3 PDF(s) · 1 lidos · 0 a conferir · 0 duplicados · 2 com problema · 0 projetos criados");

  const id = porNome["joao_e_maria.pdf"].id;
  await p.clicar(`button[data-acao="conferir"][data-id="${id}"]`);
  await p.elemento("[data-form-conferir]");
  // The review's dates are the main interface's dd/mm/aaaa picker, never the system's date field.
  await p.elemento("#painel .sus-gatilho");
  const datas = (await p.executar(`return {
    gatilhos: [...document.querySelectorAll("#painel .sus-gatilho .sus-txt")].map((e) => e.textContent),
    nativos: [...document.querySelectorAll("#painel input[type=date]")].filter((e) => e.offsetParent !== null).length }`)).ok;
  assert.deepEqual([datas.gatilhos.slice(0, 3), datas.nativos], [["12/03/2027", "23/06/2026", "23/06/2026"], 0]);

  // At 1100×720 with the panel open, the queue keeps each file name on one line, whole on hover, and
  // no column is cut.
  await p.pedir("POST", p.s("/window/rect"), { width: 1100, height: 720 });
  await p.executar("return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))");
  const layout = (await p.executar(`
    const fila = document.querySelector("#fila");
    const caixa = fila.getBoundingClientRect();
    const dentro = (e, c) => { const r = e.getBoundingClientRect(); return r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && r.top >= c.top - 0.5 && r.bottom <= c.bottom + 0.5; };
    const visiveis = (css) => [...document.querySelectorAll(css)].filter((e) => e.offsetParent !== null);
    return {
      largura: window.innerWidth,
      nomes: visiveis("tr.linha .nome").map((e) => [Math.round(e.getBoundingClientRect().height), e.title]),
      linha: parseFloat(getComputedStyle(document.querySelector("tr.linha .nome")).lineHeight),
      rolagem: fila.scrollWidth - fila.clientWidth,
      cortadas: visiveis("#fila th").filter((e) => !dentro(e, caixa)).length,
      botoes: visiveis("tr.linha .btn").filter((b) => !dentro(b, b.closest("td").getBoundingClientRect())).length,
      selos: visiveis("tr.linha .selo").filter((e) => e.scrollWidth > e.clientWidth + 1).length,
    };`)).ok;
  assert.equal(layout.largura, 1100);
  for (const [altura, titulo] of layout.nomes) {
    assert.ok(altura <= layout.linha + 1, `um nome em mais de uma linha (${altura}px)`);
    assert.ok(titulo.startsWith(pasta + "/"), titulo);
  }
  assert.deepEqual([layout.rolagem, layout.cortadas, layout.botoes, layout.selos], [0, 0, 0, 0]);
  await p.fotografar("importacao-conferir-1100x720.png");
  await p.executar(`document.querySelector("#painel [data-parcela]").scrollIntoView();
    return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))))`);
  await p.fotografar("importacao-conferir-parcelas-1100x720.png");

  // The event's time is a field of the review: corrected there, it is the project's.
  await p.digitar('#painel [data-campo="horario"]', "18h");
  await p.clicar('button[data-acao="criar"]');
  await p.toastVisto("Projeto João & Maria criado");
  await esperar(async () => (await linhas(p)).find((x) => x.id === id).estado === "criado");

  const sha = createHash("sha256").update(ARQUIVOS["joao_e_maria.pdf"]).digest("hex");
  const doc = lerDocumento(estudio.pasta, "casais", "2027-03-12-joao-maria");
  const etapa = "2027-03-12" > new Date().toLocaleDateString("sv-SE") ? "filmar" : "backup";
  assert.deepEqual([doc.nomes, doc.data, doc.etapa, doc.pg.total, doc.horario], ["João & Maria", "2027-03-12", etapa, 12500, "18h"]);
  assert.deepEqual([doc.contrato.id, doc.contrato.url, doc.contrato.nome], [sha, `/_blob/${sha}`, "joao_e_maria.pdf"]);
  assert.equal(doc.contrato.leitura.versaoLeitor, "v65");
  assert.equal(doc.historico[0].txt, "Cadastrado pelo contrato (joao_e_maria.pdf) · importação em lote");
  assert.deepEqual(readFileSync(join(estudio.pasta, "arquivos", sha)), Buffer.from(ARQUIVOS["joao_e_maria.pdf"]));
  const q = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), `SELECT nome || '|' || tipo FROM arquivos WHERE id = '${sha}'`]);
  assert.equal(q.stdout.toString().trim(), "joao_e_maria.pdf|application/pdf");
  // The original is untouched.
  assert.deepEqual(readFileSync(join(pasta, "joao_e_maria.pdf")), Buffer.from(ARQUIVOS["joao_e_maria.pdf"]));
});

// The import window's handle, or null (the test skipped) when the tests before did not open it.
async function janelaDeImportacao(p, t) {
  const handles = await p.pedir("GET", p.s("/window/handles"));
  if (handles.length >= 2) return handles.find((h) => h !== principal);
  t.skip("a janela de importação não abriu nos testes anteriores");
  return null;
}

const arrastandoNaPagina = (p) => p.executar('return document.body.classList.contains("arrastando")').then((r) => r.ok);

test("arquivos arrastados: na janela principal abrem a de importação com a sessão; nela, o arraste aparece e a soltura chega", async (t) => {
  const { p } = aberto;
  const importacao = await janelaDeImportacao(p, t);
  if (!importacao) return;
  // The import window is closed; what it listed stays in the session.
  await p.pedir("POST", p.s("/window"), { handle: importacao });
  await p.pedir("DELETE", p.s("/window"));
  await p.pedir("POST", p.s("/window"), { handle: principal });
  const dir = mkdtempSync(join(tmpdir(), "zelt-soltos-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, "solto.pdf"), ARQUIVOS["joao_e_maria.pdf"]);
  writeFileSync(join(dir, "leia-me.txt"), "não é contrato");

  // Dropped on the main interface (right of where the import window will stand): the import window
  // opens and its page lists the session, the earlier three and the new one.
  const gp = await geometria("^zelt\\.studio$");
  const a = await pegar([join(dir, "solto.pdf")]);
  t.after(a.largar);
  await a.ate(gp.x + gp.l - 120, gp.y + gp.a / 2);
  await a.soltar();
  const novas = await esperar(async () => {
    const h = await p.pedir("GET", p.s("/window/handles"));
    return h.length > 1 && h;
  }, 20000);
  await p.pedir("POST", p.s("/window"), { handle: novas.find((h) => h !== principal) });
  await p.esperarPagina("/importacao/index.html");
  const nomes = await esperar(async () => {
    const l = await linhas(p);
    return l.length === 4 && l.map((x) => x.nome).sort();
  }, 15000);
  assert.deepEqual(nomes, ["corrompido.pdf", "digitalizado.pdf", "joao_e_maria.pdf", "solto.pdf"]);
  a.largar();

  // Over the import window the page shows the drag, and stops when it leaves without a drop.
  const gi = await geometria("^Importar contratos");
  const b = await pegar([dir]);
  t.after(b.largar);
  await b.ate(gi.x + gi.l / 2, gi.y + gi.a / 2);
  await esperar(() => arrastandoNaPagina(p), 10000);
  await b.ate(gp.x + gp.l - 60, gp.y + gp.a - 60);
  await esperar(async () => !(await arrastandoNaPagina(p)), 10000);
  // Back over it and dropped: the folder is scanned, its text file counted, no new PDF (already listed).
  await b.ate(gi.x + gi.l / 2, gi.y + gi.a / 2);
  await esperar(() => arrastandoNaPagina(p), 10000);
  await b.soltar();
  await esperar(async () => !(await arrastandoNaPagina(p)), 10000);
  await p.toastVisto("0 PDF(s) adicionados · 1 ignorado(s): 1 txt");
  assert.equal((await linhas(p)).length, 4);
});

// A folder with the files `nomes`, dragged from another program onto the import window and dropped:
// its files are listed, only they stay selected, and their reading starts.
async function soltarELer(p, t, dir, nomes) {
  const gi = await geometria("^Importar contratos");
  const a = await pegar([dir]);
  t.after(a.largar);
  await a.ate(gi.x + gi.l / 2, gi.y + gi.a / 2);
  await esperar(() => arrastandoNaPagina(p), 10000);
  await a.soltar();
  await p.toastVisto(`${nomes.length} PDF(s) adicionados`);
  a.largar();
  await esperar(async () => {
    const l = await linhas(p);
    return nomes.every((n) => l.some((x) => x.nome === n));
  });
  await p.executar(`const novos = ${JSON.stringify(nomes)};
    for (const c of document.querySelectorAll("tr.linha input[data-sel]")) {
      const n = c.closest("tr").querySelector(".nome").textContent;
      if (!novos.includes(n) && c.checked) c.click();
    } return null;`);
  assert.equal(await p.texto("#ler"), `Ler ${nomes.length} contratos`);
  await p.clicar("#ler");
}

test("PDFs pesados: 20.000 páginas, um texto feito para travar um padrão e uma página lenta; a página responde e a leitura cancela", async (t) => {
  const { p } = aberto;
  const importacao = await janelaDeImportacao(p, t);
  if (!importacao) return;
  await p.pedir("POST", p.s("/window"), { handle: importacao });
  await p.esperarPagina("/importacao/index.html");
  const dir = mkdtempSync(join(tmpdir(), "zelt-pesados-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const paginas = contrato.replace(/\n$/, "").split("\n");
  // Read in this order: the pattern's text, the slow page, then the 20,000 pages.
  writeFileSync(join(dir, "a-hostil.pdf"), gerarPdf(Array.from({ length: 50 }, (_, k) =>
    [k ? "entrada de" : "2.2 - O valor", ...Array(54).fill("entrada ".repeat(19))]), { comprimir: true }));
  writeFileSync(join(dir, "b-lento.pdf"), gerarPdf([[Array(1000000).fill("ab")]], { comprimir: true, sobrepor: true }));
  writeFileSync(join(dir, "c-paginas.pdf"), gerarPdf([paginas, ...Array.from({ length: 19999 }, (_, i) => [`anexo ${i + 2}`])]));

  await soltarELer(p, t, dir, ["a-hostil.pdf", "b-lento.pdf", "c-paginas.pdf"]);
  const nome = (l, n) => l.find((x) => x.nome === n);

  // The slow page is being read: the page answers and its button stops it.
  await esperar(async () => {
    const l = await linhas(p);
    return nome(l, "a-hostil.pdf").estado !== "lendo" && nome(l, "b-lento.pdf").estado === "lendo";
  }, 60000, 100);
  assert.equal(await p.texto("#ler"), "Lendo contratos…");
  await p.clicar("#cancelar");
  await p.toastVisto("Leitura cancelada.");
  const depois = await esperar(async () => {
    const l = await linhas(p);
    return nome(l, "b-lento.pdf").estado === "aguardando" && l;
  }, 10000, 50);
  assert.equal(nome(depois, "c-paginas.pdf").estado, "aguardando", "the pass stopped");
  assert.equal(nome(depois, "a-hostil.pdf").estado, "conferir");
  assert.match(nome(depois, "a-hostil.pdf").resultado, /aviso\(s\)$/);

  // The 20,000 pages: the first 50 read, and the reading says so.
  await p.clicar(`button[data-acao="remover"][data-id="${nome(depois, "b-lento.pdf").id}"]`);
  // The next click waits for the removal to be drawn: one sent at once, before that frame, is
  // sometimes never delivered to the page by the driver.
  await esperar(async () => !nome(await linhas(p), "b-lento.pdf"), 10000, 50);
  await p.clicar("#ler");
  const lidas = await esperar(async () => {
    const l = await linhas(p);
    return nome(l, "c-paginas.pdf").estado === "conferir" && l;
  }, 60000, 100);
  await p.clicar(`button[data-acao="conferir"][data-id="${nome(lidas, "c-paginas.pdf").id}"]`);
  await p.esperarTexto("#painel .avisos", "O PDF tem 20000 páginas; li só as 50 primeiras. Confira.");
});

test("o leitor confere a própria leitura: lido quando dá conta de toda a lista de vídeos, a conferir com o aviso que nomeia o que ficou de fora", async (t) => {
  const { p } = aberto;
  const importacao = await janelaDeImportacao(p, t);
  if (!importacao) return;
  await p.pedir("POST", p.s("/window"), { handle: importacao });
  await p.esperarPagina("/importacao/index.html");
  const dir = mkdtempSync(join(tmpdir(), "zelt-frases-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const frases = readFileSync(new URL("../ui/fixtures/contratos/cotidiano-conferencia.txt", import.meta.url), "utf8").replace(/\n$/, "");
  // The same contract with a delivery named inside a description: the reader cannot tell, and says so.
  const descrito = frases.replace(/sendo: [\s\S]*?padrinhos\./, "sendo: um Filme de até 15 min com os melhores momentos e os\ndepoimentos dos padrinhos.");
  assert.notEqual(descrito, frases);
  writeFileSync(join(dir, "Beatriz e Thiago.pdf"), gerarPdf([frases.split("\n")]));
  writeFileSync(join(dir, "Beatriz e Thiago - descrito.pdf"), gerarPdf([descrito.split("\n")]));

  await soltarELer(p, t, dir, ["Beatriz e Thiago.pdf", "Beatriz e Thiago - descrito.pdf"]);
  const nome = (l, n) => l.find((x) => x.nome === n);
  const lidas = await esperar(async () => {
    const l = await linhas(p);
    return ["Beatriz e Thiago.pdf", "Beatriz e Thiago - descrito.pdf"].every((n) => ["lido", "conferir"].includes(nome(l, n).estado)) && l;
  }, 30000, 100);
  assert.equal(nome(lidas, "Beatriz e Thiago.pdf").estado, "lido");
  assert.equal(nome(lidas, "Beatriz e Thiago - descrito.pdf").estado, "conferir");
  assert.match(nome(lidas, "Beatriz e Thiago - descrito.pdf").resultado, /· 1 aviso\(s\)$/);

  const videos = `return [...document.querySelectorAll("#painel [data-video] [data-v=tipo]")].map((e) => e.value)`;
  // The panel a test before left open covers the rows it stands over: closed first, as the user would.
  const fecharPainel = async () => {
    if ((await p.executar('return !!document.querySelector("#painel [data-acao=fechar-painel]")')).ok) {
      await p.clicar('#painel button[data-acao="fechar-painel"]');
      await esperar(async () => !(await p.executar('return !!document.querySelector("#painel [data-form-conferir]")')).ok, 10000, 50);
    }
  };
  await fecharPainel();
  await p.clicar(`button[data-acao="conferir"][data-id="${nome(lidas, "Beatriz e Thiago.pdf").id}"]`);
  await p.elemento("[data-form-conferir]");
  assert.deepEqual((await p.executar(videos)).ok, ["Filme", "Making of", "Teaser", "Clipe musical", "Depoimentos dos padrinhos"]);
  const avisos = (await p.executar('const e = document.querySelector("#painel .avisos"); return e ? e.textContent : ""')).ok;
  assert.doesNotMatch(avisos, /lista de vídeos/);
  await fecharPainel();

  await p.clicar(`button[data-acao="conferir"][data-id="${nome(lidas, "Beatriz e Thiago - descrito.pdf").id}"]`);
  await p.esperarTexto("#painel .avisos", "O contrato cita «Depoimentos», que não entrou na lista de vídeos. Confira os vídeos.");
  assert.deepEqual((await p.executar(videos)).ok, ["Filme"]);
});
