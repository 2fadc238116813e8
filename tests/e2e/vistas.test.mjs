// The studio's views in the real window with a studio of a few projects: every view of the menu opens
// and shows its data, a project page opens with every tab and its registration is edited, the copies
// screen makes a copy and restores it, and a settings change survives a reload — each checked against
// dados.sqlite where something is written. Then what the studio is told: a new project has no contract
// total and nothing shows a negative pending amount; a validated backup of a card no longer counts as
// waiting; Cloud Backup without a Google client says where its file goes and opens that folder; the
// updates section says what this build does. Last, one screenshot of every view at 1100 × 720 (saved
// in tests/e2e/saida/), each checked for a page wider than the window and a cut menu item.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDF, Programa, esperar, plantarEstudio } from "./driver.mjs";
import { capturar } from "./capturas.mjs";
import { conteudo, desmontarCartao, montarCartao, semCartao } from "./cartao.mjs";
import { navegadorDeTeste } from "./google_local.mjs";

const dois = (n) => String(n).padStart(2, "0");
const dia = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${dois(d.getMonth() + 1)}-${dois(d.getDate())}`;
};

const PROJETOS = {
  "p-ana": { nomes: "Ana & Leo", data: dia(0), etapa: "filmar", local: "Olinda", pacote: "Coral",
    contato: { fone: "81 99999-0000", email: "ana@exemplo.com", nomes: ["Ana Lima", "Leo Reis"] },
    entregas: [{ tipo: "Filme", detalhe: "", dias: 60, feito: false }, { tipo: "Teaser", detalhe: "", dias: 10, feito: false }],
    pg: { forma: "PIX", total: 3000, parcelas: [{ desc: "Entrada", venc: dia(-3), valor: 1000, pago: false }, { desc: "Final", venc: dia(30), valor: 2000, pago: false }] },
    contrato: { url: null, id: null, nome: "ana-leo.pdf", leitura: 6, aviso: "" },
    historico: [{ em: "2026-01-01T12:00:00.000Z", txt: "Cadastrado pelo contrato (ana-leo.pdf) · importação em lote" }] },
  "p-bia": { nomes: "Bia & Caio", data: dia(-40), etapa: "edicao", local: "Recife",
    entregas: [{ tipo: "Filme", dias: 30, feito: false }],
    meta: { inicio: dia(-20), data: dia(10), original: dia(10), adiamentos: [], horas: { Montagem: 5400 }, timer: null, sessoes: [], metasHoras: {}, obs: {},
      modelo: "casamento", etapas: [{ nome: "Decupagem", alvo: dia(-10), feito: true, feitoEm: dia(-11) }, { nome: "Montagem", alvo: dia(5), feito: false }] },
    historico: [] },
  "p-duda": { nomes: "Duda & Enzo", data: dia(-200), etapa: "entregue", entregue: dia(-90), local: "Caruaru", historico: [] },
  "p-eva": { nomes: "Eva & Fábio", data: dia(-10), etapa: "backup", local: "Paulista", historico: [] },
};

let dados, estudio, navegador, p;

function sql(consulta) {
  const r = spawnSync("sqlite3", [join(estudio.pasta, "dados.sqlite"), consulta]);
  assert.equal(r.status, 0, r.stderr.toString());
  return r.stdout.toString().trim();
}
const doc = (colecao, id) => JSON.parse(sql(`SELECT dados FROM documentos WHERE colecao = '${colecao}' AND id = '${id}'`) || "null");

before(async () => {
  dados = mkdtempSync(join(tmpdir(), "zelt-vistas-"));
  estudio = plantarEstudio(dados);
  // The system's opener only notes what it is given (the data folder, opened from Cloud Backup).
  navegador = navegadorDeTeste();
  p = await Programa.iniciar({ dados, env: navegador.env });
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return !!(window.__previa && document.querySelector('#menu [data-ir=projetos]'))")).ok);
  // The studio goes in through the document commands, then the page re-reads it.
  const r = await p.executar(`const z = window.__ZELT__;
    const bytes = new TextEncoder().encode(arguments[1]);
    const anexo = await z.invoke("arquivo_gravar", bytes, { headers: { "x-nome": "ana-leo.pdf", "x-tipo": "application%2Fpdf" } });
    for (const [id, dados] of Object.entries(arguments[0])) {
      if (id === "p-ana") Object.assign(dados.contrato, { id: anexo.id, url: anexo.url });
      await z.invoke("doc_gravar", { colecao: "casais", id, dados });
    }
    await z.invoke("doc_gravar", { colecao: "notas", id: "n1", dados: { texto: "Ligar para o buffet", em: "2026-01-02T12:00:00.000Z" } });
    await window.__previa.depois();
    return window.__previa.casais.length;`, PROJETOS, PDF);
  assert.deepEqual(r, { ok: 4 });
});

after(async () => {
  await p.encerrar();
  estudio.limpar();
  navegador.limpar();
  rmSync(dados, { recursive: true, force: true });
});

// Clicks a menu item and waits for its view's route.
async function abrirPeloMenu(vista) {
  await p.clicar(vista === "configuracoes" ? "[data-vista-item=configuracoes]" : `#menu [data-ir=${vista}]`);
  await esperar(async () => (await p.executar("return location.hash")).ok === "#/" + vista);
}
const textoConteudo = async () => (await p.texto("#conteudo")).replace(/\s+/g, " ");

test("cada vista do menu abre e mostra os dados do estúdio", async () => {
  const vistas = [
    ["projetos", ["3 ativos", "Ana & Leo", "Bia & Caio", "Eva & Fábio"], ["Duda & Enzo"]],
    ["agenda", ["Ana & Leo", "Eventos", "Parcelas a receber"], []],
    ["contratos", ["Todos 4", "ana-leo.pdf", "Lido · 6 de 6", "Vencida"], []],
    ["financeiro", ["Entrada", "Ana & Leo"], []],
    ["entregas", ["3 pendentes · prazo padrão de 90 dias após o casamento", "Teaser", "Bia & Caio"], []],
    ["armazenamento", ["Pode liberar espaço", "Duda & Enzo", "entregue"], []],
    ["notas", ["Ligar para o buffet"], []],
    ["questionarios", ["Ana & Leo"], ["Bia & Caio"]],
    ["configuracoes", ["Estúdio e prazos", "Cópias de segurança", "Conta e segurança"], []],
    ["inicio", ["Você tem 1 projeto aguardando backup", "Fazer backup e seleção · Eva & Fábio",
      "Preparar casamento · Ana & Leo", "1 parcela vencida", "Próximos eventos"], []],
  ];
  for (const [css, tem, naoTem] of vistas) {
    await abrirPeloMenu(css);
    const t = await textoConteudo();
    for (const x of tem) assert.ok(t.includes(x), `${css}: "${x}" em "${t.slice(0, 400)}"`);
    for (const x of naoTem) assert.ok(!t.includes(x), `${css}: sem "${x}"`);
    assert.ok(!t.includes("Em construção"), css);
  }
  await p.clicar("#menu [data-ir=projetos]");
  await p.clicar("#conteudo a[data-ir=clientes]");
  await esperar(async () => (await p.texto("#conteudo h1")) === "Clientes");
  assert.ok((await textoConteudo()).includes("Ana Lima e Leo Reis"));

  // The project search redraws the list as one types, without accents.
  await p.clicar("#menu [data-ir=projetos]");
  await p.digitar("#conteudo [data-busca-lista=projetos]", "fabio");
  await esperar(async () => (await p.executar("return Array.from(document.querySelectorAll('#conteudo .tabela-projetos .linha-titulo')).map((e) => e.textContent).join('|')")).ok === "Eva & Fábio");

  // "Registrar entrega" lists the pending deliveries; marking one closes the dialog.
  await p.clicar("#menu [data-ir=entregas]");
  await p.clicar("#acoes [data-acao=entregar]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Registrar entrega");
  await p.clicar(".veu [data-acao=entrega-feita][data-id=p-bia]");
  await p.toastVisto("Entrega registrada");
  // The dialog closes once the write is done, right after its message.
  await esperar(async () => (await p.executar("return document.querySelector('.veu') === null")).ok);
  assert.equal(doc("casais", "p-bia").entregas[0].feito, true);
  assert.equal(doc("casais", "p-bia").etapa, "edicao");

  // A note written from the notes view is in the database.
  await p.clicar("#menu [data-ir=notas]");
  await p.clicar("#acoes [data-acao=nota]");
  await p.digitar("[data-nota-texto]", "Confirmar drone");
  await p.clicar("[data-acao=nota-salvar]");
  await esperar(async () => (await textoConteudo()).includes("Confirmar drone"));
  const notas = JSON.parse(`[${sql("SELECT dados FROM documentos WHERE colecao = 'notas' ORDER BY id").split("\n").join(",")}]`);
  assert.deepEqual(notas.map((n) => n.texto), ["Ligar para o buffet", "Confirmar drone"]);
  const erros = p.stderr.split("\n").filter((l) => l.includes("[nova:erro]"));
  assert.deepEqual(erros, []);
});

test("a página do projeto abre com todas as abas; o cadastro editado vai para o banco", async () => {
  await p.executar("window.__previa.ir('projeto', 'p-ana', 'geral')");
  const abas = [
    ["geral", ["Próxima tarefa", "Cobrar entrada vencido · Ana & Leo", "Ana Lima", "81 99999-0000", "Coral"]],
    ["producao", ["Fluxo de produção", "Captação"]],
    ["contrato", ["Informações extraídas", "ana-leo.pdf", "Abrir contrato"]],
    ["financeiro", ["Entrada", "Final"]],
    ["arquivos", ["ANA E LEO/", "estrutura original"]],
    ["entregas", ["Filme", "60 dias após o casamento", "Registrar entrega"]],
    ["colaborar", ["O que o editor receberia", "telefone", "valor do contrato"]],
    ["historico", ["Cadastrado pelo contrato (ana-leo.pdf) · importação em lote"]],
  ];
  for (const [aba, tem] of abas) {
    await p.clicar(`#conteudo [data-aba-proj=${aba}]`);
    await esperar(async () => (await p.executar("return location.hash")).ok === `#/projeto/p-ana/${aba}`);
    const t = await textoConteudo();
    for (const x of tem) assert.ok(t.includes(x), `${aba}: "${x}" em "${t.slice(0, 600)}"`);
  }
  // The contract opens in the PDF viewer.
  await p.clicar("#conteudo [data-aba-proj=contrato]");
  await p.clicar("#conteudo [data-acao=contrato-abrir]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Contrato · Ana & Leo");
  await esperar(async () => (await p.texto(".veu [data-visor-pagina]")) === "1 de 1");
  await p.clicar(".veu [data-acao=fechar]");

  // A delivery marked done from the tab.
  await p.clicar("#conteudo [data-aba-proj=entregas]");
  await p.clicar("#conteudo [data-acao=entrega-feita][data-k='1']");
  await p.toastVisto("Entrega registrada");
  assert.equal(doc("casais", "p-ana").entregas[1].feito, true);

  // The registration: a renamed delivery and a changed instalment keep what they had.
  await p.clicar("#conteudo [data-acao=cadastro-abrir]");
  assert.equal(await p.texto(".veu .modal-titulo"), "Editar cadastro");
  await p.digitar(".veu [data-ec=local]", "Olinda, PE");
  await p.digitar(".veu [data-ec-ent='1'][data-campo=tipo]", "Teaser curto");
  await p.digitar(".veu [data-ec-parc='1'][data-campo=valor]", "2500");
  await p.clicar(".veu [data-acao=ec-salvar]");
  await p.toastVisto("Cadastro salvo");
  const ana = doc("casais", "p-ana");
  assert.equal(ana.local, "Olinda, PE");
  assert.deepEqual(ana.entregas.map((e) => [e.tipo, e.feito]), [["Filme", false], ["Teaser curto", true]]);
  assert.equal(ana.pg.parcelas[1].valor, 2500);
  assert.equal(ana.pg.total, 3000);
  assert.equal(ana.historico.at(-1).txt, "Cadastro editado");
  await esperar(async () => (await p.texto("#conteudo .projeto-cab .sub")).includes("Olinda, PE"));
});

test("a tela de cópias faz uma cópia e a restaura", async () => {
  await p.executar("window.__previa.ir('configuracoes')");
  await p.clicar("#conteudo [data-cfg=copias]");
  await p.clicar("#conteudo [data-acao=copia-fazer]");
  const n = Number(sql("SELECT count(*) FROM documentos"));
  await p.toastVisto(`Cópia feita e conferida (${n} documentos)`);
  await esperar(async () => (await textoConteudo()).includes("Feita agora"));
  const copias = readdirSync(join(estudio.pasta, "copias")).filter((f) => /^dados-.*-manual\.sqlite$/.test(f));
  assert.equal(copias.length, 1);

  // A note written after the copy goes away with the restore.
  await p.executar(`await window.__ZELT__.invoke("doc_gravar", { colecao: "notas", id: "n9", dados: { texto: "depois da cópia", em: "2026-01-03T12:00:00.000Z" } });
    await window.__previa.depois();`);
  await p.clicar(`#conteudo [data-acao=copia-restaurar][data-arquivo='${copias[0]}']`);
  assert.equal(await p.texto(".veu .modal-titulo"), "Restaurar cópia");
  await p.clicar(".veu [data-acao=copia-restaurar-confirmar]");
  await esperar(async () => /^Restaurado\. Estado anterior guardado \(\d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d\)\.$/
    .test((await p.executar('return document.querySelector("#toast").textContent')).ok));
  assert.equal(sql("SELECT count(*) FROM documentos WHERE colecao = 'notas' AND id = 'n9'"), "0");
  assert.equal(Number(sql("SELECT count(*) FROM documentos")), n);
  await esperar(async () => (await textoConteudo()).includes("Antes de restaurar"));
  assert.equal(await p.executar("return document.querySelector('.veu') === null").then((r) => r.ok), true);
});

test("uma mudança nos ajustes sobrevive a recarregar a página", async () => {
  await p.executar("window.__previa.ir('configuracoes')");
  await p.clicar("#conteudo [data-cfg=zuduvaz]");
  await p.digitar("#conteudo [data-aj=prazo]", "120");
  await p.digitar("#conteudo [data-aj=zuduvaz]", "Estúdio Maré");
  await p.clicar("#conteudo [data-acao=aj-salvar]");
  await p.toastVisto("Ajustes salvos");
  const aj = doc("sistema", "ajustes");
  assert.equal(aj.prazo, 120);
  assert.equal(aj.zuduvaz, "Estúdio Maré");
  assert.equal(aj.tipos.length, 13, "the whole document, defaults included");

  await p.pedir("POST", p.s("/refresh"), {});
  await p.esperarPagina("/previa/app/index.html");
  await esperar(async () => (await p.executar("return document.querySelector('#conteudo [data-aj=prazo]')?.value || null")).ok === "120");
  await p.executar("window.__previa.ir('entregas')");
  assert.ok((await textoConteudo()).includes("prazo padrão de 120 dias após o casamento"));
});

const base = () => join(dados, "com.dideravarove.zuduvaz", "homologacao");
const invocar = (nome, args = {}) => p.executar("return await window.__ZELT__.invoke(arguments[0], arguments[1])", nome, args);
const NEGATIVO = /[-−]\s*R\$/;
// The content as the window shows it, white space collapsed.
const visivel = async () => ((await p.executar("return document.getElementById('conteudo').innerText")).ok || "").replace(/\s+/g, " ");

test("um projeto novo não tem valor de contrato, e nenhum valor pendente aparece negativo", async () => {
  await p.executar("window.__previa.ir('projetos')");
  await p.clicar("#acoes [data-acao=novo]");
  await p.digitar(".veu [data-np=nomes]", "Loja Sol");
  await p.clicar(".veu [data-acao=np-criar]");
  await p.toastVisto("Projeto criado");
  const id = await esperar(async () => (await p.executar("return /^#\\/projeto\\/([^/]+)\\/producao$/.exec(location.hash)?.[1] || null")).ok);
  const novo = doc("casais", decodeURIComponent(id));
  assert.equal(novo.pg.total, null, "stored absent, not 0");
  await p.clicar("#conteudo [data-aba-proj=financeiro]");
  await esperar(async () => (await visivel()).includes("Total contratado — Recebido R$ 0 Pendente —"));
  await p.clicar("#conteudo [data-aba-proj=geral]");
  await esperar(async () => (await visivel()).includes("R$ 0 sem valor de contrato"));
  await p.clicar("#conteudo [data-acao=cadastro-abrir]");
  assert.equal((await p.executar("return document.querySelector('.veu [data-ec=total]').value")).ok, "", "Valor total starts empty");
  await p.clicar(".veu [data-acao=fechar]");

  // A project paid beyond its total: what was paid beyond it, never a negative pending amount.
  const pago = { id: "r1", data: "2026-01-10", valor: 1500, forma: "PIX", obs: "", em: "2026-01-10T12:00:00.000Z", por: "Estúdio" };
  await p.executar(`await window.__ZELT__.invoke("doc_gravar", { colecao: "casais", id: "p-gil", dados: arguments[0] });
    await window.__previa.depois(); window.__previa.ir("projeto", "p-gil", "financeiro");`, {
    nomes: "Gil & Iara", data: "2026-01-20", etapa: "edicao", historico: [],
    pg: { forma: "PIX", total: 1000, parcelas: [{ desc: "Única", venc: "2026-01-10", valor: 1500, pago: true, pagoEm: "2026-01-10", recebimentos: [pago] }] },
  });
  await esperar(async () => (await visivel()).includes("Pendente R$ 0 Pago a mais R$ 500"));
  assert.ok(!NEGATIVO.test(await visivel()));
  await p.clicar("#conteudo [data-aba-proj=geral]");
  await esperar(async () => (await visivel()).includes("de R$ 1.000 · Pago a mais R$ 500"));
  for (const vista of ["contratos", "financeiro", "inicio"]) {
    await p.executar(`window.__previa.ir("${vista}")`);
    assert.ok(!NEGATIVO.test(await visivel()), vista);
  }
});

test("Cloud Backup sem cliente do Google mostra a pasta de dados e a abre; a seção de atualizações diz o que esta versão faz", async () => {
  await p.executar("window.__previa.ir('nuvem')");
  const t = await p.esperarTexto("#conteudo", "Falta configurar o acesso ao Google.");
  assert.ok(t.includes(`Pasta de dados: ${base()}`), t);
  assert.equal(await p.texto("#conteudo [data-nv-cliente-escolher]"), "Escolher o arquivo google-oauth.json…");
  await p.clicar("#conteudo [data-nv-pasta-abrir]");
  await esperar(() => navegador.enderecos().includes(base()));

  await p.executar("window.__previa.ir('configuracoes')");
  await p.clicar("#conteudo [data-cfg=atualizacoes]");
  const secao = await p.esperarTexto("[data-atualizacao-cfg]", "Esta versão de teste não se atualiza sozinha.");
  assert.ok(!secao.includes("a cada 6 horas") && !secao.includes("Procurar atualizações"), secao);
});

test("um backup validado tira o projeto da espera no início, e a barra do Media Backup não oferece o mesmo backup", async (t) => {
  const motivo = semCartao();
  if (motivo) return t.skip(motivo);
  const raiz = mkdtempSync(join(tmpdir(), "zelt-vistas-cartao-"));
  const cartao = montarCartao(raiz, join(process.env.ZELT_E2E_MONTAGENS, "Cartão Vistas"), { "DCIM/IMG_0001.JPG": conteudo(40_000, 1) }, "40M");
  if (cartao.motivo) {
    rmSync(raiz, { recursive: true, force: true });
    return t.skip(cartao.motivo);
  }
  try {
    await p.executar("window.__previa.ir('inicio')");
    await p.esperarTexto("#conteudo", "Backup pendente há 10 dias · Eva & Fábio");
    const antes = (await p.texto("#conteudo .inicio-cab .sub")) || "";
    assert.match(antes, /projetos? aguardando backup/);

    const unidades = await esperar(async () => {
      const r = await invocar("unidades_listar");
      const lista = r.ok && r.ok.unidades;
      return lista && lista.some((u) => u.montagem === cartao.ponto) ? lista : false;
    });
    const card = unidades.find((u) => u.montagem === cartao.ponto);
    const sistema = unidades.find((u) => u.disco_do_sistema);
    assert.equal((await invocar("destino_usar_unidade", { unidade: sistema.id })).ok?.resultado, "adicionado");
    const inicio = await invocar("backup_iniciar", { origens: [card.id], projeto: "p-eva" });
    assert.ok(inicio.ok, JSON.stringify(inicio));
    await esperar(async () => (await invocar("backup_estado", { projeto: "p-eva" })).ok?.estado === "validado", 60000, 200);

    // Whatever its stage ("backup" here), a project with a validated backup waits for none.
    // The home view reads the situations again when drawn (at most every 5 s).
    await esperar(async () => {
      await p.executar("window.__previa.ir('agenda'); window.__previa.ir('inicio')");
      return !(await visivel()).includes("Backup pendente");
    }, 20000, 500);
    assert.ok(!(await p.texto("#conteudo .inicio-cab .sub")).includes("aguardando backup"));

    // The Media Backup view with that project: validated, a new backup offered instead of the same
    // one, the folder said to exist; the Drive offer asks for the Google client file.
    await p.executar("window.__previa.ir('backup')");
    // Clicked in the page: the fixed bottom bar may lie over the selector's list.
    await p.elemento("#conteudo [data-acao=mb-seletor]");
    await p.executar("document.querySelector('#conteudo [data-acao=mb-seletor]').click()");
    await p.elemento("#conteudo [data-acao=mb-projeto][data-id=p-eva]");
    await p.executar("document.querySelector('#conteudo [data-acao=mb-projeto][data-id=p-eva]').click()");
    await p.esperarTexto("#mb-barra", "Backup validado");
    assert.equal(await p.texto("#mb-barra [data-acao=mb-novo]"), "Novo backup");
    await p.esperarTexto("#conteudo", "Pasta «Eva & Fábio» já existe");
    const oferta = await p.esperarTexto(".veu", "Escolher o arquivo google-oauth.json…");
    assert.ok(oferta.includes(base()), oferta);
    await p.clicar(".veu [data-oferta-nao]");
  } finally {
    await invocar("backup_estado", { projeto: "p-eva" }).then((r) => r.ok && invocar("backup_encerrar", { id: r.ok.id, descartar: false }));
    await desmontarCartao(cartao);
    rmSync(raiz, { recursive: true, force: true });
  }
});

test("uma captura de cada vista a 1100 × 720, sem página mais larga que a janela nem item do menu cortado", async () => {
  await p.pedir("POST", p.s("/window/rect"), { width: 1100, height: 720 });
  // The end-of-backup notice goes by itself after a few seconds; the pictures are taken without it.
  await p.executar("for (const e of document.querySelectorAll('.mb-aviso')) e.remove()");
  const vistas = ["inicio", "projetos", "clientes", "agenda", "contratos", "financeiro", "entregas", "backup", "nuvem",
    "armazenamento", "notas", "questionarios", "configuracoes"];
  const abas = ["geral", "producao", "contrato", "financeiro", "arquivos", "entregas", "colaborar", "historico"];
  const telas = [...vistas.map((v) => [v, `vista-${v}`, `window.__previa.ir("${v}")`]),
    ...abas.map((a) => [`projeto/${a}`, `projeto-${a}`, `window.__previa.ir("projeto", "p-ana", "${a}")`]),
    // A project made from templates: its activities, services and where they were copied from.
    ["projeto de modelo/geral", "projeto-modelo-geral",
      `window.__previa.ir("projeto", window.__previa.casais.find((x) => x.nomes === "Loja Sol").id, "geral")`]];
  for (const [nome, arquivo, ir] of telas) {
    await p.executar(`${ir}; document.getElementById("conteudo").scrollTop = 0;`);
    await esperar(async () => (await p.executar("return document.querySelector('#conteudo .pagina') !== null")).ok);
    await capturar(p, `${arquivo}-1100x720.png`);
    const medida = (await p.executar(`const c = document.getElementById("conteudo");
      const menu = document.getElementById("menu").getBoundingClientRect();
      const item = document.querySelector(".menu-item.atual");
      if (!item) return { largo: c.scrollWidth - c.clientWidth, item: "", dentro: true, cortado: false };
      const r = item.getBoundingClientRect();
      const rotulo = item.querySelector(".rotulo");
      return { largo: c.scrollWidth - c.clientWidth, item: item.textContent.trim(),
        dentro: item.closest("#menu") === null || (r.top >= menu.top - 1 && r.bottom <= menu.bottom + 1),
        cortado: rotulo.scrollWidth > rotulo.clientWidth };`)).ok;
    assert.equal(medida.largo, 0, `${nome}: página mais larga que a janela`);
    assert.ok(medida.dentro && !medida.cortado, `${nome}: item do menu «${medida.item}» cortado`);
  }
});
