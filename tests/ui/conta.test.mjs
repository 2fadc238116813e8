// The account in the main interface against a recording bridge: the start-up session check made once
// and shared with the side bar, the side bar's names and initials, the account settings' reads, the
// photo addresses that may be shown, the photo's centred square, and signing out.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as PF from "../../ui/previa/app/src/conta/perfil.js";
import { criarSessao, lerConta, sair } from "../../ui/previa/app/src/conta/sessao.js";
import { adiada, microtarefas } from "./backup-apoio.mjs";
import { criarPonteConta } from "./ponte-conta.mjs";

const USUARIO = { id: "u1", email: "ana.souza@exemplo.com", nome: "Ana Maria Souza", confirmado: true };
const CONECTADO = { estado: "conectado", usuario: USUARIO, configurado: true, ambiente: "teste" };
const JPEG = "data:image/jpeg;base64,/9j/4AAQ";
const recusa = (mensagem) => () => {
  throw { codigo: "interno", mensagem };
};

test("side bar: first name, initials and photo", () => {
  const casos = [
    ["full name", { ...USUARIO, foto: null }, { primeiroNome: "Ana", iniciais: "AM", foto: null }],
    ["no name: the e-mail before the at sign", { ...USUARIO, nome: null, foto: null }, { primeiroNome: "ana.souza", iniciais: "A", foto: null }],
    ["blank name", { ...USUARIO, nome: "   ", foto: JPEG }, { primeiroNome: "ana.souza", iniciais: "A", foto: JPEG }],
    ["no user at all", null, { primeiroNome: "Conta", iniciais: "·", foto: null }],
    ["a user without e-mail nor name", { id: "u" }, { primeiroNome: "Conta", iniciais: "·", foto: null }],
    ["accented name", { nome: " élis  regina ", email: "" }, { primeiroNome: "élis", iniciais: "ÉR", foto: null }],
  ];
  for (const [nome, perfil, esperado] of casos) assert.deepEqual(PF.vistaLateral(perfil), esperado, nome);

  // The profile's name wins over the account's; its photo comes along.
  assert.deepEqual(PF.mesclarPerfil(USUARIO, { nome: "Aninha", foto: JPEG }), { ...USUARIO, nome: "Aninha", foto: JPEG });
  assert.deepEqual(PF.mesclarPerfil(USUARIO, { nome: null, foto: null }), { ...USUARIO, foto: null });
  assert.deepEqual(PF.mesclarPerfil(USUARIO, "x"), { ...USUARIO, foto: null });
  assert.equal(PF.mesclarPerfil(null, { nome: "x" }), null);
});

test("the owner: the account's name (its first word to greet), the studio's name only without one", () => {
  const casos = [
    [{ nome: "Bia Souza", email: "bia@exemplo.com" }, "Estúdio Sol", { completo: "Bia Souza", primeiro: "Bia" }],
    [{ nome: "  Ana  ", email: "ana@exemplo.com" }, "Estúdio Sol", { completo: "Ana", primeiro: "Ana" }],
    [{ nome: null, email: "ana@exemplo.com" }, "Estúdio Sol", { completo: "Estúdio Sol", primeiro: "Estúdio Sol" }],
    [null, "Estúdio Sol", { completo: "Estúdio Sol", primeiro: "Estúdio Sol" }],
  ];
  for (const [conta, estudio, dono] of casos) assert.deepEqual(PF.nomeDoDono(conta, estudio), dono, JSON.stringify(conta));
});

test("only data URLs and Google's image hosts are shown as photos", () => {
  const casos = [
    [JPEG, JPEG],
    ["data:image/png;base64,iVBO", "data:image/png;base64,iVBO"],
    ["https://lh3.googleusercontent.com/a/foto=s96-c", "https://lh3.googleusercontent.com/a/foto=s96-c"],
    ["https://lh3.googleusercontent.com/a\")", "https://lh3.googleusercontent.com/a%22)"],
    ["data:image/svg+xml;base64,PHN2Zz4=", null],
    ["data:image/gif;base64,R0lG", null],
    ["http://lh3.googleusercontent.com/a", null],
    ["https://googleusercontent.com.exemplo.com/a", null],
    ["https://exemplo.com/foto.jpg", null],
    ["https://user@lh3.googleusercontent.com/a", null],
    ["https://lh3.googleusercontent.com:8443/a", null],
    ["javascript:alert(1)", null],
    ["/_blob/abc", null],
    ["", null],
    [null, null],
    [42, null],
  ];
  for (const [foto, esperado] of casos) assert.equal(PF.fotoExibivel(foto), esperado, String(foto));
});

test("account settings: the commands in order and what each reply shows", async () => {
  const casos = [
    ["with a profile", { conta_situacao: CONECTADO, conta_perfil: { nome: "Ana M.", foto: JPEG } }, ["conta_situacao", "conta_perfil"],
      { tipo: "usuario", nome: "Ana M.", email: USUARIO.email, iniciais: "AM", foto: JPEG, temFoto: true }],
    ["a profile that fails is empty", { conta_situacao: CONECTADO, conta_perfil: recusa("x") }, ["conta_situacao", "conta_perfil"],
      { tipo: "usuario", nome: "Ana Maria Souza", email: USUARIO.email, iniciais: "AM", foto: null, temFoto: false }],
    ["no name: the e-mail's two parts", { conta_situacao: { ...CONECTADO, usuario: { ...USUARIO, nome: null } }, conta_perfil: {} },
      ["conta_situacao", "conta_perfil"], { tipo: "usuario", nome: USUARIO.email, email: USUARIO.email, iniciais: "AE", foto: null, temFoto: false }],
    ["a photo not shown still counts for Remover", { conta_situacao: CONECTADO, conta_perfil: { nome: null, foto: "https://exemplo.com/a.jpg" } },
      ["conta_situacao", "conta_perfil"], { tipo: "usuario", nome: "Ana Maria Souza", email: USUARIO.email, iniciais: "AM", foto: null, temFoto: true }],
    ["no user", { conta_situacao: { estado: "encerrada", motivo: "Sua sessão terminou. Entre de novo.", configurado: true } }, ["conta_situacao"],
      { tipo: "sem_usuario", motivo: "Sua sessão terminou. Entre de novo." }],
    ["no user nor reason", { conta_situacao: { estado: "sem_sessao", configurado: true } }, ["conta_situacao"],
      { tipo: "sem_usuario", motivo: "Nenhuma conta conectada neste computador." }],
    ["not configured", { conta_situacao: { estado: "indisponivel", configurado: false, usuario: USUARIO } }, ["conta_situacao"], { tipo: "preparo" }],
    ["the check refused", { conta_situacao: recusa("x") }, ["conta_situacao"], { tipo: "preparo" }],
  ];
  for (const [nome, respostas, ordem, esperado] of casos) {
    const b = criarPonteConta(respostas);
    assert.deepEqual(await lerConta(b.chamar), esperado, nome);
    assert.deepEqual(b.nomes(), ordem, nome);
  }
});

test("start-up: one session check, shared with the side bar's first read", async () => {
  const b = criarPonteConta({ conta_situacao: CONECTADO, conta_perfil: { nome: null, foto: JPEG } });
  const s = criarSessao(b.chamar);
  assert.equal(s.perfilEmCache(), undefined);
  s.verificarNoInicio();
  const [um, dois] = await Promise.all([s.perfilLateral(), s.perfilLateral()]);
  assert.deepEqual(um, { ...USUARIO, foto: JPEG });
  assert.equal(dois, um);
  assert.deepEqual(await s.perfilLateral(), um, "read once per window load");
  assert.deepEqual(b.nomes(), ["conta_situacao", "conta_perfil"]);

  // A forced read, after a photo change, asks again.
  b.respostas.conta_perfil = { nome: "Aninha", foto: null };
  assert.deepEqual(await s.perfilLateral(true), { ...USUARIO, nome: "Aninha", foto: null });
  assert.deepEqual(b.nomes(), ["conta_situacao", "conta_perfil", "conta_situacao", "conta_perfil"]);
  assert.deepEqual(b.args("conta_sair"), []);
});

test("start-up: without a session, or a refused one, the program signs out", async () => {
  const casos = [
    [{ estado: "sem_sessao", configurado: true }, true],
    [{ estado: "encerrada", motivo: "Sua sessão terminou. Entre de novo.", configurado: true }, true],
    [CONECTADO, false],
    [{ estado: "indisponivel", configurado: true }, false],
    [recusa("x"), false],
  ];
  for (const [situacao, sai] of casos) {
    const b = criarPonteConta({ conta_situacao: situacao, conta_sair: recusa("y"), conta_perfil: {} });
    const s = criarSessao(b.chamar);
    s.verificarNoInicio();
    await s.perfilLateral();
    await microtarefas();
    assert.equal(b.nomes().filter((n) => n === "conta_situacao").length, 1, JSON.stringify(situacao));
    assert.equal(b.nomes().includes("conta_sair"), sai, JSON.stringify(situacao));
  }
});

test("side bar cache: a failed check keeps it; the newest read wins", async () => {
  let vez = 0;
  const primeira = adiada();
  const b = criarPonteConta({
    conta_situacao: () => {
      vez++;
      if (vez === 1) return CONECTADO;
      if (vez === 2) throw { codigo: "rede", mensagem: "x" };
      if (vez === 3) return primeira.promessa;
      return { ...CONECTADO, usuario: { ...USUARIO, nome: "Nova" } };
    },
    conta_perfil: {},
  });
  const s = criarSessao(b.chamar);
  const lido = await s.perfilLateral();
  assert.equal(lido.nome, "Ana Maria Souza");
  assert.equal(await s.perfilLateral(true), lido, "a failed check leaves the cache as it was");
  const velha = s.perfilLateral(true);
  const nova = await s.perfilLateral(true);
  assert.equal(nova.nome, "Nova");
  primeira.resolver({ ...CONECTADO, usuario: { ...USUARIO, nome: "Velha" } });
  await velha;
  assert.equal(s.perfilEmCache().nome, "Nova");
});

test("signing out: the welcome page on its form when conta_sair fails; nothing else when it restarts", async () => {
  const idas = [];
  await sair(criarPonteConta({ conta_sair: recusa("Esta janela não tem acesso à conta.") }).chamar, (u) => idas.push(u));
  assert.deepEqual(idas, ["../boas-vindas.html?sair=1"]);

  // A working sign-out restarts the program and never answers.
  const b = criarPonteConta({ conta_sair: () => new Promise(() => {}) });
  sair(b.chamar, (u) => idas.push(u));
  await microtarefas();
  assert.deepEqual(b.nomes(), ["conta_sair"]);
  assert.equal(idas.length, 1);
});

test("the photo: the largest centred square, 320 × 320, JPEG at 0.86", () => {
  const casos = [
    [3000, 4000, [0, 500, 3000, 3000]],
    [4000, 3000, [500, 0, 3000, 3000]],
    [1920, 1080, [420, 0, 1080, 1080]],
    [321, 320, [0, 0, 320, 320]],
    [100, 100, [0, 0, 100, 100]],
  ];
  for (const [w, h, origem] of casos) {
    const desenhos = [];
    let tamanho, exportado;
    const criarTela = (largura, altura) => {
      tamanho = [largura, altura];
      return {
        getContext: (tipo) => (tipo === "2d" ? { drawImage: (...args) => desenhos.push(args) } : null),
        toDataURL: (tipo, qualidade) => {
          exportado = [tipo, qualidade];
          return JPEG;
        },
      };
    };
    const img = { naturalWidth: w, naturalHeight: h };
    assert.equal(PF.fotoQuadrada(img, criarTela), JPEG);
    assert.deepEqual(tamanho, [320, 320]);
    assert.deepEqual(desenhos, [[img, ...origem, 0, 0, 320, 320]], `${w}×${h}`);
    assert.deepEqual(exportado, ["image/jpeg", 0.86]);
  }
});
