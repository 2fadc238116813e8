// The Cloud Backup view under load in the real window: an account connected against the local Google,
// a folder of 120 files queued for upload from the view, and then, for minutes, the speed limit
// raised and lowered, the queue paused and resumed, the Drive and the queue listed and events sent at
// a high rate, all at once, while the local Google holds upload chunks and listings for seconds at a
// time. Between rounds of load the bridge goes quiet for longer than WebKit keeps the JavaScript
// context it reads message values in, with one call held open across it (its reply then meets a new
// context); once, the page is reloaded with calls in flight. The program must neither die nor report
// a memory fault: the test fails with the program's standard error, which holds the sanitizer's
// report and backtrace when the program is the sanitized build.
// The load runs for ZELT_ESTRESSE_S seconds: 120 by default against a sanitized program (scripts/test
// runs it so), 25 against any other.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { Programa, esperar, plantarEstudio } from "./driver.mjs";
import { iniciarGoogle, navegadorDeTeste } from "./google_local.mjs";

const xdotool = promisify(execFile).bind(null, "xdotool");
const CONTA = "google-03141592653589793238";
const ARQUIVOS = 120;
const TAMANHO = 1_300_000; // two chunks under a speed limit
const sanitizado = /libasan/.test(spawnSync("ldd", [process.env.ZELT_PROGRAMA], { encoding: "utf8" }).stdout || "");
const DURACAO_S = Number(process.env.ZELT_ESTRESSE_S) || (sanitizado ? 120 : 25);
const ERRO_503 = JSON.stringify({ error: { code: 503, message: "Backend Error", errors: [{ reason: "backendError" }] } });

let raiz, dados, estudio, google, navegador, p, pid;

before(async () => {
  raiz = mkdtempSync(join(tmpdir(), "zelt-estresse-"));
  const envio = join(raiz, "Cartão Estresse");
  mkdirSync(envio);
  for (let i = 0; i < ARQUIVOS; i++) {
    const b = Buffer.alloc(TAMANHO + i * 97, i);
    b.write(`arquivo ${i}`);
    writeFileSync(join(envio, `IMG_${String(i).padStart(4, "0")}.JPG`), b);
  }
  google = await iniciarGoogle();
  navegador = navegadorDeTeste();
  dados = mkdtempSync(join(tmpdir(), "zelt-estresse-dados-"));
  estudio = plantarEstudio(dados);
  writeFileSync(join(dados, "com.dideravarove.zuduvaz", "homologacao", "google-oauth.json"), google.googleOauthJson);
  // The program's home folder is the one sent, so that the dialog reaches it with one key; its caches
  // and settings go elsewhere.
  p = await Programa.iniciar({
    dados,
    env: { HOME: envio, XDG_CACHE_HOME: join(raiz, "cache"), XDG_CONFIG_HOME: join(raiz, "config"), ZELT_GOOGLE_URL: google.url, ...navegador.env },
  });
  pid = p.pidDoPrograma();
  await p.esperarPagina("/previa/app/index.html");
  await p.pedir("POST", p.s("/window/rect"), { width: 1440, height: 900 });
});

after(async () => {
  if (p) await p.encerrar();
  if (estudio) estudio.limpar();
  spawnSync("secret-tool", ["clear", "service", "com.dideravarove.zuduvaz.nuvem", "account", CONTA]);
  if (google) await google.parar();
  if (navegador) navegador.limpar();
  if (dados) rmSync(dados, { recursive: true, force: true });
  if (raiz) rmSync(raiz, { recursive: true, force: true });
});

// What the program wrote that tells of a fault: a sanitizer's report, a runtime error, a crash.
const FALHA = /ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SEGV|Segmentation fault|Aborted|AddressSanitizer:DEADLYSIGNAL/;
function vivo() {
  try {
    // The third field of stat is the state; a dead program the driver has not reaped yet is a zombie.
    return readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "")[0] !== "Z";
  } catch {
    return false;
  }
}
// Fails with the program's standard error when it died or reported a fault.
function conferirPrograma(onde) {
  const relato = p.stderr.match(FALHA);
  if (vivo() && !relato) return;
  const inicio = relato ? Math.max(0, relato.index - 2000) : Math.max(0, p.stderr.length - 20000);
  assert.fail(`o programa ${vivo() ? "relatou uma falha" : "morreu"} (${onde}):\n${p.stderr.slice(inicio, inicio + 60000)}`);
}

const texto = async (css) => (await p.executar(`const e = document.querySelector(arguments[0]); return e ? e.innerText : null`, css)).ok;
async function clicar(css) {
  await esperar(async () => (await p.executar(`const e = document.querySelector(arguments[0]);
    if (!e || e.disabled) return false; e.scrollIntoView({ block: "center" }); return true;`, css)).ok, 15000);
  await p.clicar(css);
}
const irParaNuvem = async () => {
  await p.executar(`location.hash = "#/nuvem"; return null;`);
  await p.esperarTexto(".nv-conta", "● Conexão estabelecida", 30000);
};

// The load, run in the page until told to stop: three loops of bridge calls and one of events. While
// `window.__estresse.quieto` is set they send nothing new. Every call's outcome is counted; a
// rejection that is not a command's own refusal (texts in Portuguese) is kept: a reply that did not
// reach the page whole shows up there.
const CARGA = `
  const z = window.__ZELT__;
  const e = (window.__estresse = { chamadas: 0, falhas: 0, estranhas: [], eventos: 0, emFuga: 0, parar: false, quieto: false });
  z.listen("estresse", () => { e.eventos++; });
  e.ultimaMudanca = Date.now();
  z.listen("nuvem-mudou", () => { e.ultimaMudanca = Date.now(); });
  const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
  const chamar = async (nome, args) => {
    e.emFuga++;
    try { const v = await z.invoke(nome, args); e.chamadas++; return v; }
    catch (x) {
      e.falhas++;
      const t = typeof x === "string" ? x : JSON.stringify(x);
      if (!/[ãçéêóõá]|Google|Drive|conta/i.test(t) && e.estranhas.length < 20) e.estranhas.push(nome + ": " + t);
      return null;
    } finally { e.emFuga--; }
  };
  const laco = async (passo) => { for (let i = 0; !e.parar; i++) { if (e.quieto) { await dormir(50); continue; } await passo(i); } };
  const LIMITES = [1000000, 5000000, 250000, 0, 50000000, 2000000, 1000000, 10000000];
  const conta = arguments[0];
  laco(async (i) => {
    const bps = LIMITES[i % LIMITES.length];
    const sel = document.querySelector("#nvLimite");
    if (i % 2 && sel && [...sel.options].some((o) => o.value === String(bps))) {
      sel.value = String(bps); sel.dispatchEvent(new Event("change", { bubbles: true }));
    } else await chamar("nuvem_limite", { bps });
    await dormir(120);
  });
  laco(async (i) => {
    const fila = await chamar("nuvem_fila", {});
    const item = fila && fila.itens.length ? fila.itens[i % fila.itens.length] : null;
    if (i % 4 === 0) await chamar("nuvem_acao", { id: null, acao: "pausar" });
    else if (i % 4 === 2) await chamar("nuvem_acao", { id: null, acao: "retomar" });
    else if (item) await chamar("nuvem_acao", { id: item.id, acao: i % 8 === 1 ? "pausar" : "retomar" });
    await dormir(200);
  });
  laco(async (i) => {
    const raizes = await chamar("nuvem_raizes", { conta });
    const pasta = raizes && raizes.length ? raizes[0].id : null;
    await Promise.all([
      chamar("nuvem_estado", {}),
      pasta ? chamar("nuvem_listar", { conta, pasta, pagina: null, busca: i % 3 ? null : "IMG" }) : null,
      i % 10 === 0 ? chamar("nuvem_conta", { conta }) : null,
      chamar("nuvem_fila", {}),
    ]);
  });
  laco(async () => {
    await Promise.all(Array.from({ length: 8 }, (_, k) =>
      chamar("plugin:event|emit", { event: "estresse", payload: { k, texto: "ação ".repeat(200), n: [1, 2, 3] } })));
    await dormir(10);
  });
  return null;`;

// Lets the load run until `ate`, checking on the program twice a second.
async function sobCarga(ate) {
  while (Date.now() < ate) {
    conferirPrograma("sob carga");
    await new Promise((r) => setTimeout(r, 500));
  }
}

// Waits, checking on the program, until the page's loops have no call in flight.
async function esvaziar() {
  await esperar(async () => {
    conferirPrograma("esperando as chamadas em andamento");
    return (await p.executar("return window.__estresse.emFuga")).ok === 0;
  }, 90000, 100);
}

test(`a vista Cloud Backup com 120 envios, trechos retidos e a ponte sob carga por ${DURACAO_S} s não derruba o programa`, async (t) => {
  try {
    await estressar(t);
  } catch (e) {
    // A driver call that failed because the program died: its report, once all of it has arrived.
    await esperar(() => !vivo() && (!/ERROR: AddressSanitizer/.test(p.stderr) || /ABORTING/.test(p.stderr)), 10000).catch(() => {});
    conferirPrograma(e.message);
    throw e;
  }
});

async function estressar(t) {
  // The account, connected from the view.
  await p.executar(`location.hash = "#/nuvem"; return null;`);
  await clicar("[data-nv-conectar]");
  await navegador.seguirLogin(google);
  await p.esperarTexto(".veu .modal", "conexão estabelecida com o Google Drive.", 30000);
  await clicar(".veu [data-acao=fechar]");
  await irParaNuvem();
  await p.esperarTexto(".nv-trilha", "Tolvar's Studio");

  // A slow limit keeps the queue full; the first chunks are held, then answered with a 503.
  await p.executar(`const s = document.querySelector("#nvLimite"); s.value = "1000000";
    s.dispatchEvent(new Event("change", { bubbles: true })); return null;`);
  await p.toastVisto("Velocidade limitada a 1,0 MB/s");
  await google.segurar("PUT", "/upload/drive/v3/files", 8000, 6, 503, ERRO_503);

  // The folder, sent from the view and chosen in the native dialog: the program's home folder, which
  // the dialog goes to on Alt+Home (it opens on the recent files, where nothing can be chosen), then
  // chosen with the location field empty. A dialog that has just appeared may drop keys, so they are
  // pressed again until it closes, and the whole choice is made again when nothing was queued.
  await p.executar(`window.__avisos = [];
    window.__olhar = new MutationObserver(() => { const t = document.querySelector("#toast"); if (t && !t.hidden) window.__avisos.push(t.textContent); });
    window.__olhar.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    return null;`);
  const dialogo = "Escolha o que enviar para o Google Drive";
  const aberto = () => xdotool(["search", "--onlyvisible", "--name", dialogo]).then(() => true, () => false);
  const naFila = async () => (await p.executar(`return (await window.__ZELT__.invoke("nuvem_fila", {})).itens.length`)).ok;
  let fila = 0;
  for (let tentativa = 1; fila < ARQUIVOS; tentativa++) {
    const clique = clicar('[data-nv-enviar="pasta"]');
    const { stdout } = await xdotool(["search", "--sync", "--onlyvisible", "--name", dialogo], { timeout: 30000 });
    const janela = stdout.trim().split("\n")[0];
    await esperar(async () => {
      try {
        await xdotool(["windowfocus", "--sync", janela]);
        await xdotool(["key", "--clearmodifiers", "alt+Home"]);
        await xdotool(["key", "--clearmodifiers", "ctrl+l", "ctrl+a", "BackSpace", "Return"]);
      } catch {
        // closed meanwhile
      }
      return esperar(async () => !(await aberto()), 5000, 100).then(() => true, () => false);
    }, 90000, 0);
    await clique;
    fila = await esperar(async () => {
      const n = await naFila();
      return n >= ARQUIVOS && n;
    }, 30000, 500).catch(() => 0);
    if (!fila && tentativa >= 3) {
      const avisos = (await p.executar("return window.__avisos")).ok;
      assert.fail(`nada foi para a fila (${await naFila()} itens); avisos da vista: ${JSON.stringify(avisos)}`);
    }
  }
  await p.executar("window.__olhar.disconnect(); return null;");

  const fim = Date.now() + DURACAO_S * 1000;
  const total = { chamadas: 0, falhas: 0, eventos: 0, estranhas: [] };
  const somar = async () => {
    const e = (await p.executar("return window.__estresse")).ok;
    for (const k of ["chamadas", "falhas", "eventos"]) total[k] += e[k];
    total.estranhas.push(...e.estranhas);
  };
  await p.executar(CARGA, CONTA);
  let ciclo = 0;
  while (Date.now() < fim) {
    ciclo++;
    // Chunks and listings held by the server while the load goes on.
    await google.segurar("PUT", "/upload/drive/v3/files", 3000 + (ciclo % 4) * 2000, 4, 503, ERRO_503);
    await google.segurar("GET", "/drive/v3/files", 2500, 2, 200, '{"files":[]}');
    await sobCarga(Math.min(fim, Date.now() + 6000));
    if (Date.now() >= fim) break;
    if (ciclo !== 3) {
      // Quiet: the queue paused and nothing crossing the bridge for longer than WebKit keeps the
      // context of the last message, while one listing is held open across it.
      await p.executar("window.__estresse.quieto = true; return null;");
      await esvaziar();
      const pasta = (await p.executar(`await window.__ZELT__.invoke("nuvem_acao", { id: null, acao: "pausar" });
        return (await window.__ZELT__.invoke("nuvem_raizes", { conta: arguments[0] }))[0].id;`, CONTA)).ok;
      await esperar(async () => {
        conferirPrograma("esperando a fila parar");
        return (await p.executar("return Date.now() - window.__estresse.ultimaMudanca")).ok > 2000;
      }, 60000, 200);
      await google.segurar("GET", "/drive/v3/files", 12500, 1, 200, '{"files":[]}');
      const r = await p.executar(`const t0 = Date.now();
        const l = await window.__ZELT__.invoke("nuvem_listar", { conta: arguments[0], pasta: arguments[1], pagina: null, busca: null });
        return { itens: l.itens.length, ms: Date.now() - t0 };`, CONTA, pasta);
      conferirPrograma("depois de uma chamada longa com a ponte quieta");
      assert.ok(r.ok && r.ok.ms >= 12000, JSON.stringify(r));
      await p.executar(`await window.__ZELT__.invoke("nuvem_acao", { id: null, acao: "retomar" });
        window.__estresse.quieto = false; return null;`);
    } else {
      // The page reloaded with calls in flight; the view comes back and the load starts again.
      await google.segurar("GET", "/drive/v3/files", 4000, 2, 200, '{"files":[]}');
      await somar();
      await p.executar("window.__estresse.parar = true; setTimeout(() => location.reload(), 300); return null;");
      await esperar(async () => (await p.executar("return !window.__estresse")).ok === true, 30000, 100);
      await p.esperarPagina("/previa/app/index.html");
      conferirPrograma("depois de recarregar a página");
      await irParaNuvem();
      await p.executar(CARGA, CONTA);
    }
  }
  await p.executar("window.__estresse.parar = true; return null;");
  await esvaziar();
  conferirPrograma("no fim");

  // The bridge still answers, the queue is whole, and every rejection was a command's own text.
  await somar();
  t.diagnostic(`${total.chamadas} chamadas atendidas, ${total.falhas} recusadas, ${total.eventos} eventos recebidos em ${ciclo} ciclos`);
  assert.deepEqual(total.estranhas, []);
  assert.ok(total.chamadas > 100 && total.eventos > 100, JSON.stringify(total));
  const depois = (await p.executar(`return (await window.__ZELT__.invoke("nuvem_fila", {})).itens.length`)).ok;
  assert.equal(depois, fila);
  assert.match(await texto("#nvFila"), /Transferências/);
}
