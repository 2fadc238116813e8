// A whole backup run from the Media Backup page in the real window, by clicks: a card image on a
// loop device (FAT32 or exFAT, through the kernel or a FUSE driver) and the system disk, whose root
// (the home folder) and a remembered folder become the two destinations without the native folder
// picker. The project is chosen in the selector, the card ticked, the destinations chosen, the
// choice validated and the backup started; the progress bar moves, the job ends validated, the card's
// folder is renamed (refused whole while one destination refuses, then on both), and the card is
// ejected from its card (where the system's ejector is missing, its refusal is shown).
// Needs root and the private mount namespace of tests/e2e/rodar; skips, saying why, where loop
// devices or a driver for the card are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, realpathSync } from "node:fs";
import { join, relative } from "node:path";
import { Programa, esperar } from "./driver.mjs";
import { conteudo, estudioComCartao, rodar, semCartao } from "./cartao.mjs";

const PROJETO = "2027-04-10-lia-e-theo";
const NOMES = "Lia & Theo";
const CARTAO = "Cartão Tela";

const ARQUIVOS = {};
for (let i = 1; i <= 8; i++) ARQUIVOS[`DCIM/100TELA/MVI_000${i}.MOV`] = conteudo(6_000_000 + i * 1000, i);

let motivo = semCartao();
let ambiente, dados, casa, segundo, cartao, p;

before(async () => {
  if (motivo) return;
  const e = estudioComCartao("zelt-tela-", CARTAO, ARQUIVOS, "96M");
  if (e.motivo) {
    motivo = e.motivo;
    return;
  }
  ({ casa, dados, cartao } = e);
  ambiente = e;
  segundo = join(casa, "Backups do estúdio");
  mkdirSync(segundo, { recursive: true });
  p = await Programa.iniciar({ dados, env: { HOME: casa } });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1440, height: 900 });
});

after(async () => {
  if (p) await p.encerrar();
  if (ambiente) await ambiente.limpar();
});

const invocar = (nome, args) => p.executar(`return await window.__ZELT__.invoke(arguments[0], arguments[1])`, nome, args);
const texto = async (css) => (await p.executar(`const e = document.querySelector(arguments[0]); return e ? e.innerText : null`, css)).ok;

// A real click through the driver, on an element brought to the middle of the view first (the bottom
// bar stays over the lower part of the page).
const clicar = (css) => p.clicarNoMeio(css);

let card, sistema;

test("o cartão é origem e o disco do sistema é armazenamento, na tela de backup e na vista de armazenamento", async (t) => {
  if (motivo) return t.skip(motivo);
  const lista = (await invocar("unidades_listar", {})).ok.unidades;
  card = lista.find((u) => u.montagem === cartao.ponto);
  sistema = lista.find((u) => u.disco_do_sistema);
  assert.ok(card && sistema, JSON.stringify(lista));
  // The project and the folder the system disk remembers, as the studio left them earlier.
  assert.deepEqual(await invocar("doc_gravar", { colecao: "casais", id: PROJETO, dados: { nomes: NOMES, data: "2027-04-10" } }), { ok: null });
  const relativo = relative(sistema.montagem, realpathSync(segundo));
  assert.deepEqual(await invocar("doc_gravar", {
    colecao: "midias", id: sistema.id, dados: { nome_volume: sistema.nome_volume, pasta_lembrada: { relativo, em: "2027-04-01T10:00:00-03:00" } },
  }), { ok: null });
  // The storage view lists the same drives.
  await p.executar(`await window.__previa.depois(); location.hash = "#/armazenamento"; return null;`);
  const armazenamento = await p.esperarTexto(".mb-unidades-lista", CARTAO);
  assert.ok(armazenamento.includes("Unidades conectadas") && armazenamento.includes(sistema.nome_volume), armazenamento);
  await p.executar(`location.hash = "#/backup"; return null;`);
  await p.esperarTexto(`#mb-col-origem [data-unidade="${card.id}"]`, CARTAO);
  await p.esperarTexto(`#mb-col-destino [data-unidade="${sistema.id}"]`, "Pasta lembrada:");
  assert.equal(await texto("#mb-barra strong"), "Aguardando seleção do projeto");
  t.diagnostic(`cartão ${cartao.fs}: ${JSON.stringify({ capacidade: card.capacidade, usado: card.usado, livre: card.livre, tipo: card.tipo })}`);
  await p.executar("document.querySelector('#conteudo').scrollTop = 0; return null;");
  await p.fotografar("backup-colunas-1440x900.png");
});

test("projeto, cartão e dois destinos escolhidos por cliques; a validação diz pronto", async (t) => {
  if (motivo) return t.skip(motivo);
  await clicar('[data-acao="mb-seletor"]');
  await clicar(`[data-acao="mb-projeto"][data-id="${PROJETO}"]`);
  await p.esperarTexto("#mb-seletor", NOMES);
  assert.equal((await p.executar("return sessionStorage.getItem('mb_projeto')")).ok, PROJETO);

  await clicar(`input[data-mb-origem="${card.id}"]`);
  await p.esperarTexto("#mb-resumo", "1 mídia neste backup");
  await clicar(`input[data-mb-usar-destino="${sistema.id}"]`);
  await p.esperarTexto(`#mb-col-destino [data-unidade="${sistema.id}"]`, "(raiz do disco)");
  await clicar(`[data-acao="mb-usar-lembrada"][data-id="${sistema.id}"]`);
  await p.esperarTexto("#mb-resumo", realpathSync(segundo));

  await clicar('[data-acao="mb-validar"]');
  await p.esperarTexto("#mb-barra", "Pronto para iniciar", 30000);
  const resumo = await texto("#mb-resumo");
  assert.match(resumo, /Destinos do backup\s*2/);
  assert.equal((resumo.match(/Pronto(, com avisos)?\n/g) || []).length >= 2, true, resumo);
  assert.ok(resumo.includes(`Em cada destino: ${NOMES} / NOME DA MÍDIA / conteúdo original do cartão`), resumo);
  await p.fotografar("backup-pronto-1440x900.png");
});

test("o backup começa pela página, a barra de progresso anda e o trabalho termina validado", async (t) => {
  if (motivo) return t.skip(motivo);
  // Everything the bottom bar says while the job runs, as it is drawn.
  await p.executar(`window.__barra = [];
    const anotar = () => { const b = document.querySelector("#mb-barra"); if (!b) return;
      const s = b.querySelector(".mb-progresso > span"); window.__barra.push([b.querySelector("strong").innerText, s ? s.style.width : null]); };
    new MutationObserver(anotar).observe(document.querySelector("#conteudo"), { childList: true, subtree: true, characterData: true });
    return null;`);
  await clicar('[data-acao="mb-iniciar"]');
  await p.esperarTexto("#mb-trabalho", "Backup validado — integridade confirmada.", 120000);
  const barra = (await p.executar("return window.__barra")).ok;
  const larguras = [...new Set(barra.filter(([t, l]) => t.startsWith("Copiando e conferindo") && l).map(([, l]) => parseFloat(l)))];
  t.diagnostic(`barra: ${larguras.join(" → ")} %`);
  assert.ok(larguras.length >= 2, `a barra não andou: ${JSON.stringify(barra.slice(0, 40))}`);
  for (let i = 1; i < larguras.length; i++) assert.ok(larguras[i] > larguras[i - 1], JSON.stringify(larguras));
  assert.equal(await texto("#mb-trabalho .mb-midia .pill"), "Validada");
  assert.match(await texto("#mb-trabalho"), /16 cópias conferidas por SHA-256 em 2 destinos\. Pode ejetar as mídias\./);
  assert.ok((await texto(".mb-aviso")).includes("Backup validado — integridade confirmada."));
  await p.esperarTexto(`#mb-col-origem [data-unidade="${card.id}"]`, "backup validado");
  // The copies are on both destinations, under the project and the card's folder.
  for (const d of [casa, segundo]) {
    for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(d, NOMES, CARTAO, rel)).equals(b), `${d} ${rel}`);
  }
  await p.fotografar("backup-validado-1440x900.png");
  // The Drive is offered once for the validated job; this build has no Google client, so the offer
  // asks for its file. "Agora não" closes it for this job, and the backup stays validated.
  await p.esperarTexto(".veu .modal", "o zelt.studio precisa do arquivo google-oauth.json");
  assert.equal(await texto(".veu .modal-titulo"), "Também no Google Drive?");
  await clicar(".veu [data-oferta-nao]");
  await esperar(async () => (await p.executar("return document.querySelector('.veu') === null")).ok);
  assert.equal(await texto("#mb-trabalho .nv-oferta"), null);
  assert.match(await texto("#mb-trabalho"), /Backup validado — integridade confirmada\./);
});

test("renomear a pasta do cartão com um destino que recusa: nada muda em nenhum e a caixa diz por quê; depois muda nos dois", async (t) => {
  if (motivo) return t.skip(motivo);
  const NOVO = "Cartão Renomeado";
  // The second destination's project folder takes no rename inside it.
  const travada = join(segundo, NOMES);
  const trava = rodar("chattr", ["+i", travada]);
  if (!trava.ok) return t.skip(`chattr +i não vale aqui: ${trava.erro}`);
  const renomear = async (nome) => {
    await clicar(`[data-acao="mb-renomear-pasta"][data-origem="${card.id}"]`);
    await p.esperarTexto(".veu .modal", "A pasta muda em todos os destinos");
    await p.executar("document.querySelector('[data-mb-nome-pasta]').value = arguments[0]; return null;", nome);
    await clicar('[data-acao="mb-renomear-sim"]');
  };
  try {
    await renomear(NOVO);
    const caixa = await p.esperarTexto(".veu .modal", "A pasta não foi renomeada", 30000);
    assert.match(caixa, new RegExp(`Não foi possível renomear a pasta «${CARTAO}» em «[^»]+»: sem permissão \\(Operation not permitted\\)\\. Nada foi renomeado\\.`));
  } finally {
    rodar("chattr", ["-i", travada]);
  }
  for (const d of [casa, segundo]) {
    assert.ok(existsSync(join(d, NOMES, CARTAO)), d);
    assert.ok(!existsSync(join(d, NOMES, NOVO)), d);
  }
  await clicar('.veu [data-acao="fechar"]');
  await esperar(async () => (await p.executar("return document.querySelector('.veu') === null")).ok);
  assert.match(await texto("#mb-trabalho .mb-midia"), new RegExp(CARTAO));

  await renomear(NOVO);
  await p.esperarTexto("#mb-trabalho .mb-midia", NOVO, 30000);
  assert.equal(await texto("#mb-trabalho .mb-midia .pill"), "Validada");
  for (const d of [casa, segundo]) {
    assert.ok(!existsSync(join(d, NOMES, CARTAO)), d);
    for (const [rel, b] of Object.entries(ARQUIVOS)) assert.ok(readFileSync(join(d, NOMES, NOVO, rel)).equals(b), `${d} ${rel}`);
  }
  // And back: the card keeps the name the next test expects.
  await renomear(CARTAO);
  await p.esperarTexto("#mb-trabalho .mb-midia", CARTAO, 30000);
  for (const d of [casa, segundo]) assert.ok(existsSync(join(d, NOMES, CARTAO, Object.keys(ARQUIVOS)[0])), d);
});

test("ejetar o cartão pela página: ejetado, ou a recusa do ejetor do sistema na tela", async (t) => {
  if (motivo) return t.skip(motivo);
  await clicar(`[data-acao="mb-ejetar"][data-id="${card.id}"]`);
  const fim = await esperar(async () => {
    const dialogo = await texto(".veu .modal");
    if (dialogo) return { dialogo };
    const aviso = await texto(".mb-aviso");
    return aviso && aviso.includes("com segurança") ? { aviso } : false;
  }, 90000, 100);
  if (fim.aviso) {
    t.diagnostic("o ejetor do sistema ejetou o cartão");
    assert.match(fim.aviso, new RegExp(`${CARTAO} foi ejetada\\. Pode remover\\. Ela saiu da seleção do backup\\.`));
    return;
  }
  t.diagnostic(`recusa do ejetor: ${fim.dialogo}`);
  assert.ok(fim.dialogo.includes("Não foi possível ejetar"), fim.dialogo);
  assert.ok(fim.dialogo.includes(`O sistema não concluiu a ejeção de ${CARTAO}. Nada foi forçado; tente de novo.`), fim.dialogo);
  assert.match(fim.dialogo, /Detalhe técnico: .+/);
  assert.ok(fim.dialogo.includes("Tentar de novo"));
  await p.fotografar("backup-ejecao-1440x900.png");
  // The card is still there and still ticked: nothing was forced.
  await clicar(".veu [data-acao=fechar]");
  assert.equal((await p.executar(`return document.querySelector('input[data-mb-origem="${card.id}"]').checked`)).ok, true);
  assert.equal((await p.executar("return window.__violacoesCsp")).ok, 0);
});
