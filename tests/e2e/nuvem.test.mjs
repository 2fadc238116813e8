// The Cloud Backup view in the real window against the local Google (a program of its own, pointed at
// by ZELT_GOOGLE_URL and the google-oauth.json of its registered client in the base folder). An
// account is connected from the view: the test plays the browser on the consent page and follows the
// redirect to the program's loopback port. A card's backup, made and validated through the commands,
// is then sent from the view into the project's folder under "Tolvar's Studio"; the queue panel shows
// every file verified by SHA-256, and the local Google holds each file with the card's checksum. The
// replies of the real commands have the shapes of the page tests' recorded replies. Sent again to a
// Drive that cuts an upload short and refuses to trash the cut copy, the file's line names that copy.
// Connecting needs nothing else; the send needs root and the private mount namespace of
// tests/e2e/rodar for the card, and skips, saying why, where loop devices or a driver are missing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";
import { conteudo, desmontarCartao, montarCartao, semCartao } from "./cartao.mjs";
import { caminhoNoDrive, iniciarGoogle, navegadorDeTeste } from "./google_local.mjs";

const PROJETO = "2027-05-22-rita-e-davi";
const NOMES = "Rita & Davi";
const CARTAO = "Cartão Nuvem";
const CONTA = "google-03141592653589793238"; // the local Google's person: "google-" + Drive permission id
const GRAVADAS = new URL("../ui/fixtures/nuvem/", import.meta.url).pathname;

const ARQUIVOS = {
  "DCIM/100NUVEM/IMG_0001.JPG": conteudo(180_000, 1),
  "DCIM/100NUVEM/IMG_0002.JPG": conteudo(0, 2),
  "DCIM/100NUVEM/MVI_0003.MOV": conteudo(3_500_000, 3),
};
const sha = (b) => createHash("sha256").update(b).digest("hex");

let motivoCartao = semCartao();
let raiz, dados, casa, estudio, cartao, google, navegador, p;

before(async () => {
  raiz = mkdtempSync(join(tmpdir(), "zelt-nuvem-"));
  casa = join(raiz, "casa");
  mkdirSync(casa);
  google = await iniciarGoogle();
  navegador = navegadorDeTeste();
  dados = mkdtempSync(join(tmpdir(), "zelt-nuvem-dados-"));
  estudio = plantarEstudio(dados);
  // The program's Google client is the one the local Google registered, as a studio's own client
  // file in the base folder.
  writeFileSync(join(dados, "com.dideravarove.zuduvaz", "homologacao", "google-oauth.json"), google.googleOauthJson);
  if (!motivoCartao) {
    const c = montarCartao(raiz, join(process.env.ZELT_E2E_MONTAGENS, CARTAO), ARQUIVOS);
    if (c.motivo) motivoCartao = c.motivo;
    else cartao = c;
  }
  p = await Programa.iniciar({ dados, env: { HOME: casa, ZELT_GOOGLE_URL: google.url, ...navegador.env } });
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1440, height: 900 });
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) estudio.limpar();
  spawnSync("secret-tool", ["clear", "service", "com.dideravarove.zuduvaz.nuvem", "account", CONTA]);
  if (cartao) await desmontarCartao(cartao);
  if (google) await google.parar();
  if (navegador) navegador.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
  if (raiz) rmSync(raiz, { recursive: true, force: true });
});

const invocar = (nome, args = {}) => p.executar(`return await window.__ZELT__.invoke(arguments[0], arguments[1])`, nome, args);
// A command's reply as the page got it, with its members in their order (the driver's own transport
// does not keep it).
const resposta = async (nome, args = {}) => {
  const r = await p.executar(`return JSON.stringify(await window.__ZELT__.invoke(arguments[0], arguments[1]))`, nome, args);
  assert.ok(r.ok, `${nome}: ${JSON.stringify(r)}`);
  return JSON.parse(r.ok);
};
const texto = async (css) => (await p.executar(`const e = document.querySelector(arguments[0]); return e ? e.innerText : null`, css)).ok;

async function clicar(css) {
  await esperar(async () => (await p.executar(`const e = document.querySelector(arguments[0]);
    if (!e || e.disabled) return false; e.scrollIntoView({ block: "center" }); return true;`, css)).ok, 15000);
  await p.clicar(css);
}

// The driver cannot reach the drop-down list of a <select> (GTK draws it outside the page): the
// choice is made as the list makes it, the value set and "change" sent.
async function escolher(css, valor) {
  await esperar(async () => (await p.executar(`const e = document.querySelector(arguments[0]);
    if (!e || e.disabled || ![...e.options].some((o) => o.value === arguments[1])) return false;
    e.scrollIntoView({ block: "center" }); e.focus(); e.value = arguments[1];
    e.dispatchEvent(new Event("change", { bubbles: true })); e.blur(); return true;`, css, valor)).ok, 15000);
}

// A real reply has the keys of the recorded one, in its order, and the same JSON types wherever both
// hold a value (null stands for an absent value on either side). Maps keyed by ids are compared by
// their values only; a list is compared element by element with the recorded list's first element.
function mesmaForma(real, gravada, onde = "resposta", chavesLivres = new Set()) {
  if (real === null || gravada === null) return;
  if (Array.isArray(gravada)) {
    assert.ok(Array.isArray(real), `${onde}: lista esperada, veio ${JSON.stringify(real)}`);
    if (gravada.length) real.forEach((v, i) => mesmaForma(v, gravada[0], `${onde}[${i}]`, chavesLivres));
    return;
  }
  if (typeof gravada === "object") {
    assert.equal(typeof real, "object", `${onde}: objeto esperado, veio ${JSON.stringify(real)}`);
    assert.ok(!Array.isArray(real), `${onde}: objeto esperado, veio uma lista`);
    const nome = onde.split(".").at(-1);
    if (chavesLivres.has(nome)) {
      const modelo = Object.values(gravada)[0];
      for (const [k, v] of Object.entries(real)) mesmaForma(v, modelo, `${onde}.${k}`, chavesLivres);
      return;
    }
    assert.deepEqual(Object.keys(real), Object.keys(gravada), `${onde}: chaves`);
    for (const k of Object.keys(gravada)) mesmaForma(real[k], gravada[k], `${onde}.${k}`, chavesLivres);
    return;
  }
  assert.equal(typeof real, typeof gravada, `${onde}: ${JSON.stringify(real)} não é do tipo de ${JSON.stringify(gravada)}`);
}
const gravada = (nome) => JSON.parse(readFileSync(join(GRAVADAS, nome), "utf8"));

test("uma conta Google é conectada pela vista Cloud Backup, com o navegador seguindo o retorno do Google", async () => {
  await p.executar(`location.hash = "#/nuvem"; return null;`);
  await p.esperarTexto(".nv", "Conta conectada");
  assert.equal(await texto("[data-nv-conectar]"), "Conectar conta Google");
  assert.match(await texto(".nv"), /Conecte uma conta Google para navegar no Drive\./);

  await clicar("[data-nv-conectar]");
  await p.toastVisto("Abrindo o login do Google no navegador…");
  const login = await navegador.seguirLogin(google);
  const pedido = new URL(login.endereco);
  assert.equal(pedido.searchParams.get("prompt"), "consent select_account");
  assert.equal(pedido.searchParams.get("redirect_uri"), new URL(login.volta).origin);
  assert.equal(login.status, 200);
  assert.match(login.texto, /<p>Conta conectada\. Pode fechar esta janela e voltar ao zelt\.studio\.<\/p>$/);

  await p.esperarTexto(".veu .modal", "Ana Souza ana.souza@exemplo.com — conexão estabelecida com o Google Drive.", 30000);
  assert.equal(await texto(".veu .modal-titulo"), "Conta Google conectada");
  await clicar(".veu [data-acao=fechar]");
  await esperar(async () => (await p.executar("return document.querySelector('.veu') === null")).ok);

  // The account as the view draws it, with its storage and the app's folder, made in the Drive on
  // the first look at its roots (limited access).
  const conta = await p.esperarTexto(".nv-conta", "● Conexão estabelecida");
  assert.match(conta, /Ana Souza/);
  assert.match(conta, /ana\.souza@exemplo\.com · Google Drive/);
  assert.match(conta, /acesso limitado/);
  assert.equal(await texto(".nv-conta .nv-avatar"), "A");
  assert.equal(await texto("[data-nv-conectar]:not([title])"), "Conectar outra conta Google");
  const espaco = await p.esperarTexto(".nv-grade", "livres de");
  assert.match(espaco, /15 GB livres de 16 GB/);
  assert.match(espaco, /7% usado/);
  await p.esperarTexto(".nv-pasta-app", "Tolvar's Studio");
  await p.esperarTexto(".nv-trilha", "Tolvar's Studio");
  assert.equal((await texto(".nv-itens")).trim(), "Pasta vazia.");
  const noDrive = await google.arquivos();
  assert.deepEqual(noDrive.map((a) => [a.nome, a.tipo, a.pais]), [["Tolvar's Studio", "application/vnd.google-apps.folder", ["root"]]]);

  // The tokens are in the keyring under the account, and nowhere in the studio's files.
  const guardado = spawnSync("secret-tool", ["lookup", "service", "com.dideravarove.zuduvaz.nuvem", "account", CONTA], { encoding: "utf8" });
  assert.equal(guardado.status, 0, guardado.stderr);
  const tokens = JSON.parse(guardado.stdout);
  assert.deepEqual(Object.keys(tokens), ["acesso", "renovacao", "expira", "escopo"]);
  const arquivos = spawnSync("grep", ["-rlF", tokens.renovacao, dados], { encoding: "utf8" });
  assert.equal(arquivos.stdout, "", `o token de renovação está em ${arquivos.stdout}`);

  // The real replies have the shapes the page tests recorded.
  const estado = await resposta("nuvem_estado");
  mesmaForma(estado, gravada("estado.json"), "nuvem_estado");
  assert.deepEqual(estado.contas.map((c) => [c.id, c.estado, c.acesso, c.foto]), [[CONTA, "conectada", "limitado", ""]]);
  assert.equal(estado.cliente_ok, true);
  mesmaForma(await resposta("nuvem_conta", { conta: CONTA }), gravada("conta.json"), "nuvem_conta");
  const raizes = await resposta("nuvem_raizes", { conta: CONTA });
  mesmaForma(raizes, gravada("raizes-limitado.json"), "nuvem_raizes");
  mesmaForma(await resposta("nuvem_listar", { conta: CONTA, pasta: raizes[0].id, pagina: null, busca: null }),
    gravada("listar.json"), "nuvem_listar");
  await p.fotografar("nuvem-conectada-1440x900.png");
});

test("o backup validado de um projeto é enviado pela vista e cada arquivo termina verificado por SHA-256", async (t) => {
  if (motivoCartao) return t.skip(motivoCartao);
  // The validated backup, made through the commands: the card onto the home folder of the system disk.
  const lista = (await invocar("unidades_listar")).ok.unidades;
  const card = lista.find((u) => u.montagem === cartao.ponto);
  const sistema = lista.find((u) => u.disco_do_sistema);
  assert.ok(card && sistema, JSON.stringify(lista));
  assert.deepEqual(await invocar("doc_gravar", { colecao: "casais", id: PROJETO, dados: { nomes: NOMES, data: "2027-05-22" } }), { ok: null });
  assert.equal((await invocar("destino_usar_unidade", { unidade: sistema.id })).ok?.resultado, "adicionado");
  const v = await invocar("backup_validar", { origens: [card.id], forcar: true, projeto: PROJETO });
  assert.equal(v.ok?.pronto, true, JSON.stringify(v));
  const inicio = await invocar("backup_iniciar", { origens: [card.id], projeto: PROJETO });
  assert.ok(inicio.ok, JSON.stringify(inicio));
  await p.esperarLinha(`[backup] ${inicio.ok.id}: validado`, 60000);

  // The project in the view (the page re-reads the studio's documents, as when the window regains
  // focus): its folder made under the app's folder, then its backup sent.
  await p.executar("await window.__previa.depois(); return null;");
  await escolher("#nvProjeto", PROJETO);
  await p.esperarTexto(".nv-destino", "não escolhida");
  assert.equal(await texto("[data-nv-enviar-projeto]"), "Enviar o backup validado para o Drive");
  assert.equal((await p.executar("return document.querySelector('[data-nv-enviar-projeto]').disabled")).ok, true);
  await clicar("[data-nv-criar-projeto]");
  await p.toastVisto("Pasta do projeto pronta no Drive");
  await p.esperarTexto(".nv-destino", `Tolvar's Studio / ${NOMES}`);

  // A speed limit chosen in the panel keeps the upload going long enough to be watched.
  await escolher("#nvLimite", "1000000");
  await p.toastVisto("Velocidade limitada a 1,0 MB/s");
  // Everything the queue panel says while the files go, as it is drawn.
  await p.executar(`window.__fila = [];
    const anotar = () => { const f = document.querySelector("#nvFila"); if (f) window.__fila.push(f.innerText); };
    new MutationObserver(anotar).observe(document.querySelector("#conteudo"), { childList: true, subtree: true, characterData: true });
    return null;`);
  await clicar("[data-nv-enviar-projeto]");
  await p.toastVisto("3 arquivos do backup validado na fila de envio");

  // The group finishes: closed, with its three files verified; opened, each line says so.
  const grupo = await p.esperarTexto("#nvFila .nv-grupo", "3 verificado(s)", 60000);
  assert.match(grupo, new RegExp(`Backup de ${NOMES}`));
  assert.match(grupo, /Saindo de: este computador/);
  assert.match(grupo, new RegExp(`→ Tolvar's Studio / ${NOMES}`));
  assert.match(grupo, /100% · 3,7 MB de 3,7 MB · 3 arquivo\(s\)/);
  // On the way the panel showed the upload going at the chosen speed, and the large file's line
  // moving forward.
  const vistos = (await p.executar("return window.__fila")).ok;
  const andando = vistos.filter((f) =>
    /Enviando para o Google Drive\n\d+% · [\d,]+ [kKM]?B de 3,7 MB · [\d,]+ [kKM]?B\/s · faltam cerca de [^\n]+\n/.test(f));
  assert.ok(andando.length, `o painel não mostrou o envio em andamento: ${JSON.stringify(vistos)}`);
  const passos = [...new Set(vistos.map((f) => f.match(/MVI_0003\.MOV\nEnviando\n([\d,]+ [kKM]?B) de 3,5 MB/)).filter(Boolean).map((m) => m[1]))];
  t.diagnostic(`MVI_0003.MOV: ${passos.join(" → ")}`);
  assert.ok(passos.length >= 2, `a linha do arquivo não andou: ${JSON.stringify(vistos)}`);
  await clicar("#nvFila [data-nv-grupo]");
  await p.esperarTexto("#nvFila .nv-grupo-pe", "Esconder arquivos");
  const linhas = (await p.executar(`return [...document.querySelectorAll("#nvFila .nv-arquivo")]
    .map((e) => [e.querySelector(".nv-seta").innerText, e.querySelector(".mb-caminho").innerText, e.innerText])`)).ok;
  const midia = CARTAO;
  assert.deepEqual(linhas.map(([seta, nome]) => `${seta} ${nome}`).sort(), Object.keys(ARQUIVOS).map((rel) => `↑ ${midia}/${rel}`).sort());
  for (const [, , l] of linhas) {
    assert.match(l, /Verificado \(SHA-256\)/);
    assert.doesNotMatch(l, /Cancelar|Tentar de novo|Pausar/);
  }
  assert.doesNotMatch(await texto("#nvFila"), /Enviando para o Google Drive|Na fila/);
  await p.executar(`document.querySelector("#nvFila").scrollIntoView({ block: "start" }); return null;`);
  await p.fotografar("nuvem-enviado-1440x900.png");

  // The local Google holds each file of the card under the project's folder, with the card's SHA-256.
  const noDrive = await google.arquivos();
  const enviados = noDrive.filter((a) => !a.tipo.startsWith("application/vnd.google-apps."));
  assert.deepEqual(enviados.map((a) => [caminhoNoDrive(noDrive, a), a.tamanho, a.sha256]).sort(),
    Object.entries(ARQUIVOS).map(([rel, b]) => [`Tolvar's Studio/${NOMES}/${midia}/${rel}`, b.length, sha(b)]).sort());
  // Each folder made once.
  const pastas = noDrive.filter((a) => a.tipo === "application/vnd.google-apps.folder").map((a) => caminhoNoDrive(noDrive, a)).sort();
  assert.deepEqual(pastas, ["Tolvar's Studio", `Tolvar's Studio/${NOMES}`, `Tolvar's Studio/${NOMES}/${midia}`,
    `Tolvar's Studio/${NOMES}/${midia}/DCIM`, `Tolvar's Studio/${NOMES}/${midia}/DCIM/100NUVEM`].sort());
  // The copies sent were the verified ones on the destination, never the card.
  const fila = await resposta("nuvem_fila");
  mesmaForma(fila, gravada("fila.json"), "nuvem_fila", new Set(["por"]));
  const destino = realpathSync(casa);
  for (const it of fila.itens) {
    assert.ok(it.local.startsWith(join(destino, NOMES, midia) + "/"), it.local);
    assert.deepEqual([it.estado, it.verificacao, it.sha_remoto], ["concluida", "verificado", sha(ARQUIVOS[it.rel.slice(midia.length + 1)])]);
  }
  const projeto = await resposta("nuvem_projeto", { projeto: PROJETO });
  mesmaForma(projeto, gravada("projeto.json"), "nuvem_projeto");
  const listagem = await resposta("nuvem_listar", { conta: CONTA, pasta: projeto.destinos[0].pasta_id, pagina: null, busca: null });
  mesmaForma(listagem, gravada("listar.json"), "nuvem_listar");
  assert.deepEqual(listagem.itens.map((i) => [i.nome, i.pasta]), [[midia, true]]);
  assert.equal((await p.executar("return window.__violacoesCsp")).ok, 0);
});

test("uma cópia cortada que o Drive não deixa pôr na lixeira fica dita, com o nome dela, na linha do arquivo", async (t) => {
  if (motivoCartao) return t.skip(motivoCartao);
  assert.ok(await texto("[data-nv-enviar-projeto]"), "o teste anterior não escolheu a pasta do projeto");
  // The finished group goes; the Drive then calls the large file's upload done after its first chunk
  // (a cut copy is left) and refuses to trash anything, as a shared drive does to an account without
  // that right.
  await clicar("[data-nv-todas='limpar']");
  await esperar(async () => (await p.executar(`return document.querySelectorAll("#nvFila .nv-grupo").length === 0`)).ok, 15000);
  await google.pedir("recusar_lixeira");
  await google.pedir("concluir_antes_do_fim");
  await clicar("[data-nv-enviar-projeto]");
  await p.toastVisto("3 arquivos do backup validado na fila de envio");

  // The retry (5 s after the early end) sends the whole file; the group ends with its three files verified.
  await p.esperarTexto("#nvFila .nv-grupo", "3 verificado(s)", 60000);
  await clicar("#nvFila [data-nv-grupo]");
  await p.esperarTexto("#nvFila .nv-grupo-pe", "Esconder arquivos");
  const linha = (await p.executar(`return [...document.querySelectorAll("#nvFila .nv-arquivo")]
    .map((e) => e.innerText).find((l) => l.includes("MVI_0003.MOV"))`)).ok;
  assert.match(linha, /Verificado \(SHA-256\)/);
  assert.match(linha, /Uma cópia incompleta deste arquivo ficou no Google Drive com o nome «MVI_0003\.MOV»; apague-a por lá\. O Google Drive não a pôs na lixeira: Sem permissão no Google Drive: /);
  // On the Drive: the cut copy (untouched) beside the whole file sent before and the whole file sent now.
  const noDrive = (await google.arquivos()).filter((a) => a.nome === "MVI_0003.MOV");
  const inteiro = ARQUIVOS["DCIM/100NUVEM/MVI_0003.MOV"];
  assert.deepEqual(noDrive.map((a) => [a.tamanho === inteiro.length ? "inteiro" : "cortado", a.lixeira]).sort(),
    [["cortado", false], ["inteiro", false], ["inteiro", false]]);
  await p.executar(`document.querySelector("#nvFila").scrollIntoView({ block: "start" }); return null;`);
  await p.fotografar("nuvem-copia-cortada-1440x900.png");
});
