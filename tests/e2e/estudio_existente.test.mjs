// A studio that exists, on the real program: a finished initial configuration, projects and a media
// backup validated on the system disk (a card image on a loop device). Started again and again, with
// a slow first read (thousands of notes), its first screen is that studio with its own name, never the
// first-use guide, and its profile keeps its name (a damaged document and a read that fails are
// estudio_leitura.test.mjs). The Drive offer after the validated backup keeps its three buttons inside
// the dialog at 1366 × 768 and 1100 × 720.
// Needs root and the private mount namespace of tests/e2e/rodar; skips, saying why, where loop
// devices or a driver for the card are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Programa, esperar, inserirDocumentos, lerDocumento } from "./driver.mjs";
import { capturar } from "./capturas.mjs";
import { conteudo, estudioComCartao, semCartao } from "./cartao.mjs";

const NOME = "Lume Filmes";
const PROJETOS = { "p-ana": "Ana & Leo", "p-bia": "Bia & Caio", "p-dani": "Dani & Edu" };
const ARQUIVOS = { "DCIM/100LUME/IMG_0001.JPG": conteudo(180_000, 1), "DCIM/100LUME/MVI_0002.MOV": conteudo(900_000, 2) };

let motivo = semCartao();
let ambiente, dados, casa, estudio, cartao, p;

const invocar = (nome, args) => p.executar("return await window.__ZELT__.invoke(arguments[0], arguments[1])", nome, args);
const doc = (colecao, id) => lerDocumento(estudio.pasta, colecao, id);

async function abrir() {
  p = await Programa.iniciar({ dados, env: { HOME: casa } });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1366, height: 768 });
}

async function fechar() {
  await p.encerrar();
  p = null;
}

// What the window shows, read as often as the driver can from the moment the page is loaded until
// `pronto` holds: the guide never, and the side bar's studio name only empty (not read yet) or `nome`.
async function vigiarInicio(pronto, nome = NOME) {
  const vistos = new Set();
  await esperar(async () => {
    const r = (await p.executar(`return { guia: !!document.querySelector("[data-onb]"),
      nome: (document.querySelector("[data-ws-nome]") || {}).textContent || "",
      projetos: window.__previa ? window.__previa.casais.length : 0 }`)).ok;
    assert.equal(r.guia, false, "the first-use guide opened over the studio");
    vistos.add(r.nome);
    return pronto(r);
  }, 30000, 10);
  for (const n of vistos) assert.ok(n === "" || n === nome, `the side bar named the studio «${n}»`);
}

before(async () => {
  if (motivo) return;
  const e = estudioComCartao("zelt-existente-", "Cartão Lume", ARQUIVOS);
  if (e.motivo) {
    motivo = e.motivo;
    return;
  }
  ({ casa, dados, estudio, cartao } = e);
  ambiente = e;
  await abrir();
});

after(async () => {
  if (p) await p.encerrar();
  if (ambiente) await ambiente.limpar();
});

test("o estúdio com projetos e um backup validado abre nele, com o seu nome, a cada início", async (t) => {
  if (motivo) return t.skip(motivo);
  // The studio as a day of work leaves it: named by its guide, three projects, a validated backup.
  const perfil = { ...doc("sistema", "workspace"), nome: NOME, onboarding: { concluido: true, em: "2027-03-01T12:00:00.000Z", pulado: false } };
  assert.deepEqual(await invocar("doc_gravar", { colecao: "sistema", id: "workspace", dados: perfil }), { ok: null });
  for (const [id, nomes] of Object.entries(PROJETOS)) {
    assert.deepEqual(await invocar("doc_gravar", { colecao: "casais", id, dados: { nomes, data: "2027-03-14", etapa: "filmar" } }), { ok: null });
  }
  const unidades = (await invocar("unidades_listar", {})).ok.unidades;
  const card = unidades.find((u) => u.montagem === cartao.ponto);
  const sistema = unidades.find((u) => u.disco_do_sistema);
  assert.ok(card && sistema, JSON.stringify(unidades));
  assert.equal((await invocar("destino_usar_unidade", { unidade: sistema.id })).ok?.resultado, "adicionado");
  assert.equal((await invocar("backup_validar", { origens: [card.id], forcar: true, projeto: "p-ana" })).ok?.pronto, true);
  const job = (await invocar("backup_iniciar", { origens: [card.id], projeto: "p-ana" })).ok;
  assert.ok(job && job.id, JSON.stringify(job));
  await esperar(async () => ((await invocar("backup_estado", { projeto: "p-ana" })).ok || {}).estado === "validado", 60000, 200);
  assert.equal((await invocar("backup_situacao_projetos", {})).ok["p-ana"].situacao, "validado");
  await fechar();

  // A first read made slow by thousands of notes, so that the backup's situations (read apart from the
  // documents) answer before it ends.
  inserirDocumentos(estudio.pasta, Array.from({ length: 4000 }, (_, i) => ["notas", `n${i}`, { txt: "anotação ".repeat(60), em: "2027-03-01" }]));

  for (let vez = 1; vez <= 3; vez++) {
    await abrir();
    await vigiarInicio((r) => r.projetos === 3 && r.nome === NOME);
    // Still none a while after everything was read.
    await new Promise((r) => setTimeout(r, 1500));
    await vigiarInicio(() => true);
    assert.equal(await p.executar("return location.hash").then((r) => r.ok), "#/inicio", `start ${vez}`);
    assert.equal(await p.texto("[data-perfil-sub]"), NOME);
    if (vez === 1) await capturar(p, "estudio-existente-inicio-1366x768.png");
    await fechar();
  }
  assert.deepEqual(doc("sistema", "workspace"), perfil, "the profile as it was: no start renamed the studio");
});

test("a oferta do Google Drive depois do backup validado mostra os três botões dentro do diálogo", async (t) => {
  if (motivo) return t.skip(motivo);
  if (!p) await abrir();
  // The Media Backup view on the project whose backup was validated (the view takes its project on load).
  await p.executar("sessionStorage.setItem('mb_projeto', 'p-ana'); location.hash = '#/backup'; location.reload(); return null;");
  await p.esperarPagina("/previa/app/index.html");
  await p.elemento(".veu [data-oferta-nao]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Também no Google Drive?");
  for (const [largura, altura] of [[1366, 768], [1100, 720]]) {
    await capturar(p, `oferta-drive-${largura}x${altura}.png`, largura, altura);
    const r = (await p.executar(`const m = document.querySelector(".veu .modal").getBoundingClientRect();
      const b = [...document.querySelectorAll(".veu .acoes-dialogo .btn")].map((e) => e.getBoundingClientRect());
      const dentro = b.every((x) => x.left >= m.left && x.right <= m.right && x.top >= m.top && x.bottom <= m.bottom);
      const juntos = b.some((x, i) => b.some((y, j) => i < j && x.left < y.right && y.left < x.right && x.top < y.bottom && y.top < x.bottom));
      return { botoes: b.length, dentro, juntos, modal: [m.left, m.right], largos: b.map((x) => [x.left, x.right]) };`)).ok;
    assert.deepEqual([r.botoes, r.dentro, r.juntos], [3, true, false], `${largura}×${altura}: ${JSON.stringify(r)}`);
  }
});
