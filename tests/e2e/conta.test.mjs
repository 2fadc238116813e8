// The account against the local account service running as its own program: from the welcome
// window's bridge a user signs in, lists the studios, creates one and opens it; the program restarts
// into the main interface of that studio.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Programa } from "./driver.mjs";
import { iniciarServico } from "./contas_local.mjs";

let servico, dados, p, reconectado;

before(async () => {
  servico = await iniciarServico();

  // A confirmed user, through the service's own sign-up and the code it "sent".
  const c = await servico.pedir("POST", "/auth/v1/signup", { email: "ana@exemplo.com", password: "senha1234", data: { nome: "Ana" } });
  assert.equal(c.status, 200);
  const codigo = /Código de confirmação: (\d{6})/.exec(servico.caixaPostal())[1];
  assert.match(servico.saida, new RegExp(`Código de confirmação: ${codigo}`));
  const v = await servico.pedir("POST", "/auth/v1/verify", { email: "ana@exemplo.com", token: codigo, type: "signup" });
  assert.equal(v.status, 200);

  dados = mkdtempSync(join(tmpdir(), "zelt-conta-"));
  p = await Programa.iniciar({ dados, env: { ZELT_BACKEND_URL: servico.url } });
  await p.esperarPagina("/previa/boas-vindas.html");
});

after(async () => {
  if (reconectado) await reconectado.encerrar();
  const pid = p && p.pidDoPrograma();
  if (p) await p.encerrar();
  if (pid) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  if (servico) await servico.parar();
  rmSync(dados, { recursive: true, force: true });
});

test("entra, cria e abre um estúdio; o programa reinicia na interface principal dele", async () => {
  const invocar = (nome, args) => p.executar(`return await window.__ZELT__.invoke(${JSON.stringify(nome)}, ${JSON.stringify(args)})`);

  assert.deepEqual((await invocar("conta_situacao", {})).ok, { estado: "sem_sessao", configurado: true, ambiente: "teste" });
  const errada = await invocar("conta_entrar", { email: "ana@exemplo.com", senha: "errada123" });
  assert.deepEqual(errada.erro, { codigo: "credenciais", mensagem: "E-mail ou senha incorretos." });
  const entrou = await invocar("conta_entrar", { email: " ana@exemplo.com ", senha: "senha1234" });
  assert.equal(entrou.ok.usuario.email, "ana@exemplo.com");
  assert.equal(entrou.ok.usuario.nome, "Ana");
  assert.match(p.stderr, /\[conta\] login recusado \(credenciais\) para an\*\*\*@exemplo\.com\n/);

  assert.deepEqual((await invocar("conta_workspaces", {})).ok, { workspaces: [] });
  const dadosEstudio = { nome_zuduvaz: "Estúdio Sol", responsavel: "Ana", atividade: "casamentos", pais: "BR", moeda: "BRL", fuso: "America/Sao_Paulo" };
  const criado = await invocar("conta_workspace_criar", { dados: dadosEstudio });
  const id = criado.ok.id;
  assert.match(id, /^[0-9a-f-]{36}$/);
  const lista = (await invocar("conta_workspaces", {})).ok.workspaces;
  assert.deepEqual(lista, [{ id, ...dadosEstudio, status: "ativo" }]);
  const alheio = await invocar("conta_abrir_workspace", { id: "00000000-0000-4000-8000-000000000000" });
  assert.equal(alheio.erro.codigo, "recusado");

  // Opening restarts the program: no reply comes back to this page.
  await p.executar(`window.__ZELT__.invoke("conta_abrir_workspace", { id: ${JSON.stringify(id)} }); return null;`);
  await p.esperarLinha("[comercial] estúdio ativo escolhido; reiniciando\n");
  await p.esperarLinha("[comercial] interface aberta (estúdio ativo)\n", 20000);
  const depois = p.stderr.slice(p.stderr.indexOf("reiniciando"));
  assert.match(depois, /\[comercial\] estúdio ativo aberto\n/);

  const base = join(dados, "com.dideravarove.zuduvaz", "homologacao");
  // The opening marks the record: this studio was opened on this computer.
  assert.deepEqual(JSON.parse(readFileSync(join(base, "workspace-ativo.json"), "utf8")), { id, ...dadosEstudio, aberto_neste_computador: true });
  assert.ok(existsSync(join(base, "workspaces", id, "dados.sqlite")));

  // The restarted program serves automation again on the same inspector address: a second driver
  // attaches to it and finds the main interface.
  const pid = p.pidDoPrograma();
  const ambiente = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
  const alvo = ambiente.find((l) => l.startsWith("WEBKIT_INSPECTOR_SERVER=")).split("=")[1];
  reconectado = await Programa.conectar(alvo);
  await reconectado.esperarPagina("/previa/app/index.html");
  const previa = await reconectado.executar("return window.__PREVIA__.modo");
  assert.equal(previa.ok, "real");
});
