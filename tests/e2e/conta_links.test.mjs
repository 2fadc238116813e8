// E-mail links against the local account service running as its own program: from the welcome
// window's bridge a person signs up, opens the link from the mailbox in a "browser" (this test), lands
// on the program's loopback page and is signed in; then recovers the password the same way, sets a
// new one, and stores a profile photo. A recovery link that cannot come back to the program leaves its
// code and her session alone, and so does one that goes back to the program but is opened where it
// cannot reach it; an address signed up twice is asked for its password until one is
// chosen, in the program started again too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Programa, esperar } from "./driver.mjs";
import { iniciarServico } from "./contas_local.mjs";

let servico, p;

const invocar = (nome, args) => p.executar(`return await window.__ZELT__.invoke(${JSON.stringify(nome)}, ${JSON.stringify(args)})`);
// Starts the link wait in the page without waiting for it; `fimDaEspera` gives its outcome.
const aguardarLink = () =>
  p.executar(`window.__espera = window.__ZELT__.invoke("conta_aguardar_link", {}).then((ok) => ({ ok }), (erro) => ({ erro })); return null;`);
const fimDaEspera = async () => (await p.executar("return await window.__espera")).ok;

// The newest code of a kind ("Código de confirmação", "Código para redefinir a senha") in the mailbox.
function ultimoCodigo(rotulo) {
  return [...servico.caixaPostal().matchAll(new RegExp(`${rotulo}: (\\d{6})`, "g"))].at(-1)[1];
}

function ultimoLink(tipo) {
  const links = [...servico.caixaPostal().matchAll(new RegExp(`Ou abra este link neste computador: (http://\\S+type=${tipo})`, "g"))];
  return links.at(-1)[1];
}

// What a browser does with the e-mail's link: the service sends it back to this computer.
async function abrirNoNavegador(link) {
  const r = await fetch(link, { redirect: "manual" });
  assert.equal(r.status, 303);
  const destino = r.headers.get("location");
  assert.match(destino, /^http:\/\/127\.0\.0\.1:\d+\/auth\/retorno\?code=/);
  const pagina = await fetch(destino);
  assert.equal(pagina.headers.get("content-type"), "text/html; charset=utf-8");
  return pagina.text();
}

before(async () => {
  servico = await iniciarServico();
  p = await Programa.iniciar({ env: { ZELT_BACKEND_URL: servico.url } });
  await p.esperarPagina("/previa/boas-vindas.html");
});

after(async () => {
  if (p) await p.encerrar();
  if (servico) await servico.parar();
});

test("cadastro e recuperação pelo link do e-mail, nova senha e foto do perfil", async () => {
  const curta = await invocar("conta_cadastrar", { nome: "Bia", estudio: "Sol", email: "bia@exemplo.com", senha: "curta1" });
  assert.deepEqual(curta.erro, { codigo: "senha_fraca", mensagem: "A senha precisa ter pelo menos 8 caracteres." });

  const cadastro = await invocar("conta_cadastrar", { nome: " Bia ", estudio: "Estúdio Sol", email: "bia@exemplo.com", senha: "senha1234" });
  assert.deepEqual(cadastro.ok, { confirmar: true });
  await aguardarLink();
  const pagina = await abrirNoNavegador(ultimoLink("signup"));
  assert.match(pagina, /<p>Pronto\. Pode fechar esta janela e voltar ao zelt\.studio\.<\/p>$/);
  const entrou = await fimDaEspera();
  assert.equal(entrou.ok.tipo, "signup");
  const { id, ...usuario } = entrou.ok.usuario;
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.deepEqual(usuario, { email: "bia@exemplo.com", nome: "Bia", confirmado: true });
  assert.equal((await invocar("conta_situacao", {})).ok.estado, "conectado");
  assert.deepEqual((await invocar("conta_aguardar_link", {})).erro, { codigo: "cancelado", mensagem: "Nenhum link pendente." });

  assert.equal((await invocar("conta_recuperar", { email: "bia@exemplo.com" })).ok, "ok");
  await aguardarLink();
  assert.match(await abrirNoNavegador(ultimoLink("recovery")), /Pronto\./);
  assert.equal((await fimDaEspera()).ok.tipo, "recovery");
  assert.equal((await invocar("conta_nova_senha", { senha: "outra5678" })).ok, "ok");
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email: "bia@exemplo.com", password: "outra5678" })).status, 200);

  const foto = "data:image/jpeg;base64,/9j/4AAQ";
  assert.equal((await invocar("conta_foto", { foto })).ok, null);
  assert.deepEqual((await invocar("conta_perfil", {})).ok, { nome: "Bia", foto });
  assert.deepEqual((await invocar("conta_foto", { foto: "data:image/gif;base64,R0lG" })).erro, {
    codigo: "cancelado",
    mensagem: "Foto inválida ou grande demais.",
  });
});

test("o link de recuperação sem volta ao programa não gasta o código que a página manda digitar, nem a sessão", async () => {
  // A recovery asked for outside the program: its link cannot bring the browser back here.
  assert.equal((await servico.pedir("POST", "/auth/v1/recover", { email: "bia@exemplo.com" })).status, 200);
  const pagina = await (await fetch(ultimoLink("recovery"))).text();
  assert.match(pagina, /Link aceito\. Volte ao zelt\.studio e use o código do e-mail\./);
  assert.equal((await invocar("conta_situacao", {})).ok.estado, "conectado");
  const r = await invocar("conta_redefinir", { email: "bia@exemplo.com", codigo: ultimoCodigo("Código para redefinir a senha"), senha: "terceira123" });
  assert.equal(r.ok?.usuario?.email, "bia@exemplo.com", JSON.stringify(r));
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email: "bia@exemplo.com", password: "terceira123" })).status, 200);
});

test("o link de recuperação com volta, aberto sem seguir o redirecionamento, não gasta o código digitado depois", async () => {
  // "Esqueceu sua senha?" on the welcome page: the mail's link goes back to this program.
  const visivel = (css) => p.executar("const e = document.querySelector(arguments[0]); return !!e && !e.closest('[hidden]')", css);
  await p.clicar("[data-painel=entrar] [data-ir=senha]");
  await p.digitar("[data-painel=senha] [name=email]", "bia@exemplo.com");
  const antes = servico.caixaPostal().length;
  await p.clicar("[data-painel=senha] [data-principal]");
  await esperar(async () => (await visivel("[data-painel=redefinir] [data-campo=codigo]")).ok === true);
  await esperar(() => servico.caixaPostal().length > antes);

  // Opened where the redirect cannot reach the program (a phone, another computer, a scanner).
  const r = await fetch(ultimoLink("recovery"), { redirect: "manual" });
  assert.equal(r.status, 303);
  assert.match(r.headers.get("location"), /^http:\/\/127\.0\.0\.1:\d+\/auth\/retorno\?code=/);

  await p.digitar("[data-painel=redefinir] [name=codigo]", ultimoCodigo("Código para redefinir a senha"));
  await p.digitar("[data-painel=redefinir] [name=senha]", "quarta1234");
  await p.digitar("[data-painel=redefinir] [name=confirmar]", "quarta1234");
  await p.clicar("[data-painel=redefinir] [data-principal]");
  await esperar(async () => (await visivel("[data-painel=workspace]")).ok === true || (await p.texto("[data-aviso]")) !== "");
  assert.equal(await p.texto("[data-aviso]"), "");
  assert.equal((await visivel("[data-painel=workspace]")).ok, true);
  assert.equal((await invocar("conta_situacao", {})).ok.estado, "conectado");
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email: "bia@exemplo.com", password: "quarta1234" })).status, 200);
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email: "bia@exemplo.com", password: "terceira123" })).status, 400);
});

test("um endereço cadastrado duas vezes: a senha que falta é pedida até ser escolhida, também ao reabrir o programa", async () => {
  const email = "cris@exemplo.com";
  assert.equal((await servico.pedir("POST", "/auth/v1/signup", { email, password: "alheia1234" })).status, 200);
  assert.deepEqual((await invocar("conta_cadastrar", { nome: "Cris", estudio: "Lua", email, senha: "senha1234" })).ok, { confirmar: true });
  const confirmado = await invocar("conta_confirmar", { email, codigo: ultimoCodigo("Código de confirmação") });
  assert.equal(confirmado.ok?.definir_senha, true, JSON.stringify(confirmado));

  // Closed before choosing it, and opened again.
  await p.encerrar();
  p = await Programa.iniciar({ env: { ZELT_BACKEND_URL: servico.url } });
  await p.esperarPagina("/previa/boas-vindas.html");
  const visivel = (css) => p.executar("const e = document.querySelector(arguments[0]); return !!e && !e.closest('[hidden]')", css);
  await esperar(async () => (await visivel("[data-painel=redefinir]")).ok === true);
  assert.equal((await visivel("[data-painel=redefinir] [data-campo=codigo]")).ok, false);
  assert.equal(await p.texto("[data-aviso]"), "Sua conta ainda não tem senha. Escolha agora a senha dela para continuar.");
  await p.digitar("[data-painel=redefinir] [name=senha]", "minha1234");
  await p.digitar("[data-painel=redefinir] [name=confirmar]", "minha1234");
  await p.clicar("[data-painel=redefinir] [data-principal]");
  await esperar(async () => (await visivel("[data-painel=workspace]")).ok === true);
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email, password: "minha1234" })).status, 200);
  assert.equal((await servico.pedir("POST", "/auth/v1/token?grant_type=password", { email, password: "senha1234" })).status, 400);
});
