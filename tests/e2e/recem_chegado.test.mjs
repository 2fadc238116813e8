// A newcomer's road in the real window, against the local account service running as its own
// program: sign-up on the welcome page, the code read from the service's mailbox, the studio created,
// the program restarted into it (in the welcome page's typeface, greeting the account by its first
// name, "Novo projeto" starting on the activity chosen at sign-up, the settings signing messages with
// that first name and the studio's name), a new profile photo, signing out
// back to the welcome page. Then the same studio with a damaged dados.sqlite: the welcome page shows
// the failure once and waits.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync, closeSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { Programa, esperar, lerDocumento } from "./driver.mjs";
import { iniciarServico } from "./contas_local.mjs";

let servico, dados, p;
let janela; // the driver attached to the program's current image (it restarts itself)

const base = () => join(dados, "com.dideravarove.zuduvaz", "homologacao");
const contar = (trecho) => p.stderr.split(trecho).length - 1;

// A PNG of w × h whose rows are red above `topo`, blue from `fundo` on, green between.
function pngEmFaixas(w, h, topo, fundo) {
  const linhas = Buffer.alloc((w * 3 + 1) * h);
  let o = 0;
  for (let y = 0; y < h; y++) {
    linhas[o++] = 0;
    const cor = y < topo ? [220, 30, 30] : y >= fundo ? [30, 30, 220] : [30, 200, 30];
    for (let x = 0; x < w; x++) for (const c of cor) linhas[o++] = c;
  }
  const bloco = (tipo, corpo) => {
    const t = Buffer.concat([Buffer.from(tipo, "ascii"), corpo]);
    const n = Buffer.alloc(4);
    n.writeUInt32BE(corpo.length);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc32(t) >>> 0);
    return Buffer.concat([n, t, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const assinatura = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([assinatura, bloco("IHDR", ihdr), bloco("IDAT", deflateSync(linhas)), bloco("IEND", Buffer.alloc(0))]);
}

// After the program restarted itself (the `n`-th time `linha` was written), a new driver attached to
// its inspector address, with `pagina` loaded.
async function aposReiniciar(linha, n, pagina) {
  await esperar(() => contar(linha) >= n, 30000);
  if (janela && janela !== p) await janela.encerrar();
  const pid = p.pidDoPrograma();
  const ambiente = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const alvo = ambiente.find((l) => l.startsWith("WEBKIT_INSPECTOR_SERVER=")).split("=")[1];
  janela = await Programa.conectar(alvo);
  await janela.esperarPagina(pagina);
  return janela;
}

const visivel = (css) => janela.executar("const e = document.querySelector(arguments[0]); return !!e && !e.closest('[hidden]')", css);
const esperarVisivel = (css) => esperar(async () => (await visivel(css)).ok === true);
const esperarTexto = (css, t) => esperar(async () => (await janela.texto(css)) === t);

// Ends the program (the driver's child, the same process across its restarts) and waits until it is gone.
async function encerrarPrograma() {
  const pid = p.pidDoPrograma();
  if (janela && janela !== p) await janela.encerrar();
  await p.encerrar();
  janela = null;
  if (!pid) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {
    return;
  }
  await esperar(() => !existsSync(`/proc/${pid}`));
}

before(async () => {
  servico = await iniciarServico();
  dados = mkdtempSync(join(tmpdir(), "zelt-recem-"));
  p = await Programa.iniciar({ dados, env: { ZELT_BACKEND_URL: servico.url } });
  janela = p;
  await p.esperarPagina("/previa/boas-vindas.html");
});

after(async () => {
  if (p) await encerrarPrograma();
  if (servico) await servico.parar();
  rmSync(dados, { recursive: true, force: true });
});

const fonte = async () => (await janela.executar("return getComputedStyle(document.body).fontFamily")).ok;

test("do cadastro ao estúdio, foto nova e de volta às boas-vindas", async () => {
  const fonteBoasVindas = await fonte();
  await janela.clicar("[data-painel=entrar] [data-ir=criar]");
  await janela.digitar("[data-painel=criar] [name=nome]", "Bia Souza");
  await janela.digitar("[data-painel=criar] [name=estudio]", "Estúdio Sol");
  await janela.digitar("[data-painel=criar] [name=email]", "bia@exemplo.com");
  await janela.digitar("[data-painel=criar] [name=senha]", "senha1234");
  await janela.digitar("[data-painel=criar] [name=confirmar]", "senha1234");
  await janela.clicar("[data-painel=criar] [name=termos]");
  await janela.clicar("[data-painel=criar] [name=privacidade]");
  await janela.clicar("[data-painel=criar] [data-principal]");

  await esperarVisivel("[data-painel=confirmar]");
  await esperarVisivel("[data-painel=confirmar] [data-esperando]");
  assert.equal(await janela.texto("[data-painel=confirmar] [data-email-alvo]"), "bia@exemplo.com");
  assert.equal(await janela.texto("[data-aviso]"), "Conta criada. Falta confirmar o e-mail.");

  const codigo = /Código de confirmação: (\d{6})/.exec(servico.caixaPostal())[1];
  await janela.digitar("[data-painel=confirmar] [name=codigo]", `${codigo.slice(0, 3)} - ${codigo.slice(3)}`);
  assert.equal((await janela.executar("return document.querySelector('[data-painel=confirmar] [name=codigo]').value")).ok, codigo);
  await janela.clicar("[data-painel=confirmar] [data-principal]");

  // No studio yet: the workspace panel, filled from the sign-up.
  await esperarVisivel("[data-painel=workspace]");
  const campos = await janela.executar(`const f = document.querySelector('[data-painel=workspace]');
    return Object.fromEntries([...f.querySelectorAll('[name]')].map((e) => [e.name, e.value]));`);
  assert.equal(campos.ok.nome_zuduvaz, "Estúdio Sol");
  assert.equal(campos.ok.responsavel, "Bia Souza");
  assert.equal(campos.ok.pais, "BR");
  await janela.clicar("[data-painel=workspace] [data-principal]");

  // The studio opens: the program restarts into its main interface.
  janela = await aposReiniciar("[comercial] interface aberta (estúdio ativo)\n", 1, "/previa/app/index.html");
  const ativo = JSON.parse(readFileSync(join(base(), "workspace-ativo.json"), "utf8"));
  assert.equal(ativo.nome_zuduvaz, "Estúdio Sol");
  assert.equal(ativo.responsavel, "Bia Souza");
  await esperarTexto("[data-perfil-nome]", "Bia");
  assert.equal(await janela.texto("[data-ws-nome]"), "Estúdio Sol");
  assert.equal(await janela.texto("[data-perfil-sub]"), "Estúdio Sol");
  assert.equal(await janela.texto("[data-avatar]"), "BS");
  assert.equal(await fonte(), fonteBoasVindas, "one typeface for both pages");
  // The owner is greeted by the account's first name; the activity chosen at sign-up ("Videomaker")
  // is the one "Novo projeto" starts on.
  await janela.esperarTexto("#conteudo .inicio-cab h1", ", Bia.");
  await janela.clicar("#acoes [data-acao=novo]");
  const atividades = await janela.executar(`return Object.fromEntries([...document.querySelectorAll(".veu [data-np-atividade]")]
    .map((e) => [e.dataset.npAtividade, e.checked]))`);
  assert.deepEqual(atividades.ok, { foto_casamento: false, video_casamento: true });
  await janela.clicar(".veu [data-acao=fechar]");

  // The settings, once saved, sign messages with the owner's first name and the studio's name.
  await janela.clicar("[data-vista-item=configuracoes]");
  await janela.clicar("[data-acao=aj-salvar]");
  await janela.toastVisto("Ajustes salvos");
  const ajustes = lerDocumento(join(base(), "workspaces", ativo.id.toLowerCase()), "sistema", "ajustes");
  assert.deepEqual([ajustes.zuduvaz, ajustes.assinatura], ["Estúdio Sol", "Bia · Estúdio Sol"]);

  // A new photo from the account settings: a tall picture keeps its centre.
  await janela.clicar(".perfil-botao");
  await janela.clicar("[data-cfg-ir=conta]");
  await esperarVisivel("[data-conta-cfg] [data-conta-escolher]");
  assert.equal(await visivel("[data-conta-cfg] [data-conta-remover]").then((r) => r.ok), false);
  const arquivo = join(dados, "retrato.png");
  writeFileSync(arquivo, pngEmFaixas(300, 400, 50, 350));
  const entrada = await janela.elemento("[data-conta-cfg] [data-conta-arquivo]");
  await janela.pedir("POST", janela.s(`/element/${entrada}/value`), { text: arquivo });
  await esperarVisivel("[data-conta-cfg] [data-conta-remover]");
  await esperar(async () => (await janela.executar("const i = document.querySelector('[data-avatar] img'); return !!i && i.complete && i.naturalWidth > 0")).ok);

  const foto = await janela.executar(`
    const perfil = await window.__ZELT__.invoke("conta_perfil", {});
    const img = new Image();
    img.src = perfil.foto;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const cor = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
    return { prefixo: perfil.foto.slice(0, 23), w: img.naturalWidth, h: img.naturalHeight,
      cantos: [cor(4, 4), cor(315, 4), cor(160, 160), cor(4, 315), cor(315, 315)],
      lateral: document.querySelector("[data-avatar] img").src === perfil.foto,
      grande: document.querySelector("[data-conta-cfg] .avatar img").src === perfil.foto };`);
  assert.equal(foto.ok.prefixo, "data:image/jpeg;base64,");
  assert.deepEqual([foto.ok.w, foto.ok.h], [320, 320]);
  for (const [r, g, b] of foto.ok.cantos) assert.ok(g > 150 && r < 90 && b < 90, `verde: ${[r, g, b]}`);
  assert.equal(foto.ok.lateral, true);
  assert.equal(foto.ok.grande, true);

  // Signing out from the side bar's menu: the program restarts into the welcome page.
  await janela.clicar(".perfil-botao");
  await janela.clicar(".lateral-pe [data-conta-sair]");
  janela = await aposReiniciar("[comercial] tela de acesso aberta\n", 2, "/previa/boas-vindas.html");
  await esperarVisivel("[data-painel=entrar]");
  assert.equal(existsSync(join(base(), "workspace-ativo.json")), false);
  assert.equal((await janela.executar('return (await window.__ZELT__.invoke("conta_situacao", {})).estado')).ok, "sem_sessao");
});

test("um estúdio cujo dados.sqlite está danificado: as boas-vindas mostram a falha uma vez e esperam", async () => {
  // Back in through the form: the only studio opens by itself.
  await janela.digitar("[data-painel=entrar] [name=email]", "bia@exemplo.com");
  await janela.digitar("[data-painel=entrar] [name=senha]", "senha1234");
  await janela.clicar("[data-painel=entrar] [data-principal]");
  janela = await aposReiniciar("[comercial] interface aberta (estúdio ativo)\n", 2, "/previa/app/index.html");
  const ativo = JSON.parse(readFileSync(join(base(), "workspace-ativo.json"), "utf8"));
  await encerrarPrograma();

  const pasta = join(base(), "workspaces", ativo.id.toLowerCase());
  for (const resto of ["dados.sqlite-wal", "dados.sqlite-shm"]) rmSync(join(pasta, resto), { force: true });
  const fd = openSync(join(pasta, "dados.sqlite"), "r+");
  writeSync(fd, Buffer.alloc(100, 0x5a), 0, 100, 0);
  closeSync(fd);

  p = await Programa.iniciar({ dados, env: { ZELT_BACKEND_URL: servico.url } });
  janela = p;
  await p.esperarPagina("/previa/boas-vindas.html");
  await esperarVisivel("[data-painel=estudios]");
  assert.equal(await janela.texto("[data-falha-titulo]"), "Não foi possível abrir o estúdio “Estúdio Sol”.");
  assert.match(await janela.texto("[data-falha-texto]"), /\S/);
  assert.equal(await visivel("[data-falha-estudio]").then((r) => r.ok), true);
  assert.equal(await janela.texto("[data-estudios] li"), "Estúdio SolNão abriu da última vez");
  assert.match(p.stderr, /\[comercial\] banco do estúdio: .+\n/);

  // The page chose nothing by itself: one start, no restart, and it still waits on the same page.
  const umInicio = () => {
    assert.equal(contar("[comercial] tela de acesso\n"), 1);
    assert.equal(contar("[comercial] estúdio ativo aberto\n") + contar("reiniciando"), 0);
  };
  umInicio();
  const estado = await janela.executar('return (await window.__ZELT__.invoke("conta_situacao", {})).estado');
  assert.equal(estado.ok, "conectado");
  umInicio();
  assert.equal(await visivel("[data-painel=estudios]").then((r) => r.ok), true);
});
