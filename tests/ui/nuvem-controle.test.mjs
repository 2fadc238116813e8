// The Cloud Backup view's working part over a fake command bridge answering with the recorded
// replies: what a load asks and in which order, which account is used, the roots and listings, the
// first load's bounded retries, and each user action's commands, arguments, notices and failures.
import { test } from "node:test";
import assert from "node:assert/strict";
import { criarNuvem } from "../../ui/previa/app/src/nuvem/controle.js";
import { adiada, microtarefas, relogioFalso } from "./backup-apoio.mjs";
import { gravado, MAL } from "./nuvem-apoio.mjs";

const PROJETO = { id: "p1", nomes: MAL, data: "2026-05-16" };

// A bridge whose replies are the recordings; `respostas[nome]` (a value or a function of the arguments)
// overrides one, and a function that throws makes the command fail with that text.
function montar(respostas = {}) {
  const chamadas = [];
  const padrao = {
    nuvem_estado: () => gravado("estado"), nuvem_fila: () => gravado("fila"), nuvem_conta: () => gravado("conta"),
    nuvem_raizes: () => gravado("raizes-limitado"), nuvem_listar: () => gravado("listar"), nuvem_projeto: () => gravado("projeto"),
    unidades_listar: () => gravado("unidades"),
  };
  async function chamar(nome, args) {
    chamadas.push([nome, JSON.parse(JSON.stringify(args))]);
    await microtarefas();
    const r = Object.prototype.hasOwnProperty.call(respostas, nome) ? respostas[nome] : padrao[nome];
    if (r === undefined) throw `sem resposta gravada para ${nome}`;
    return typeof r === "function" ? r(args) : r;
  }
  const tela = {
    toasts: [], modais: [], pinturas: 0, filas: 0, fechados: 0, campos: {}, focos: [],
    pintar() { this.pinturas++; }, pintarFila() { this.filas++; }, toast(t) { this.toasts.push(t); },
    modal(titulo, corpo) { this.modais.push([titulo, String(corpo)]); }, fechar() { this.fechados++; },
    campo(id) { return Object.prototype.hasOwnProperty.call(this.campos, id) ? this.campos[id] : null; }, focar(id) { this.focos.push(id); },
  };
  const relogio = relogioFalso();
  let vista = true;
  const n = criarNuvem({ chamar, tela, naVista: () => vista, casais: () => [PROJETO], achar: (id) => (id === "p1" ? PROJETO : undefined), relogio });
  const nomes = () => chamadas.map(([c]) => c);
  const limpar = () => chamadas.splice(0);
  return { n, nv: n.nv, chamadas, nomes, limpar, tela, relogio, sair: () => { vista = false; } };
}

async function carregado(respostas) {
  const m = montar(respostas);
  await m.n.nvCarregar();
  await Promise.all(m.n.conferindo);
  await microtarefas();
  return m;
}

const el = (dataset = {}) => ({ dataset, disabled: false });

test("without a Google client: the chosen file goes in and the view loads again; the folder opens", async () => {
  let instalado = false;
  const m = await carregado({
    nuvem_estado: () => (instalado ? gravado("estado") : gravado("estado-sem-cliente")),
    nuvem_cliente_instalar: () => instalado,
    nuvem_pasta_abrir: null,
  });
  assert.equal(m.nv.estado.cliente_ok, false);
  m.limpar();
  // The panel closed without a choice: nothing more.
  await m.n.agir(m.n.acaoDe({ nvClienteEscolher: "" }), el({ nvClienteEscolher: "" }));
  assert.deepEqual(m.nomes(), ["nuvem_cliente_instalar"]);
  assert.deepEqual(m.tela.toasts, []);
  instalado = true;
  m.limpar();
  await m.n.agir("nvClienteEscolher", el());
  await Promise.all(m.n.conferindo);
  assert.deepEqual(m.nomes().slice(0, 3), ["nuvem_cliente_instalar", "nuvem_estado", "nuvem_fila"]);
  assert.equal(m.nv.estado.cliente_ok, true, "the view goes on without a restart");
  assert.deepEqual(m.tela.toasts, ["Acesso ao Google configurado. Agora conecte uma conta."]);
  m.limpar();
  await m.n.agir(m.n.acaoDe({ nvPastaAbrir: "" }), el());
  assert.deepEqual(m.nomes(), ["nuvem_pasta_abrir"]);
  // A refused file: its text, and the button enabled again.
  const recusa = await carregado({ nuvem_estado: gravado("estado-sem-cliente"), nuvem_cliente_instalar: () => { throw "O arquivo google-oauth.json não é um JSON válido."; } });
  const botao = el();
  await recusa.n.agir("nvClienteEscolher", botao);
  assert.deepEqual(recusa.tela.toasts, ["O arquivo google-oauth.json não é um JSON válido."]);
  assert.equal(botao.disabled, false);
});

test("a load asks status and queue, checks each connected account once and opens the first root", async () => {
  const m = await carregado();
  assert.deepEqual(m.nomes(), ["nuvem_estado", "nuvem_fila", "nuvem_conta", "nuvem_raizes", "unidades_listar", "nuvem_estado", "nuvem_listar"]);
  assert.deepEqual(m.chamadas[2][1], { conta: "google-111" });
  assert.deepEqual(m.chamadas.at(-1)[1], { conta: "google-111", pasta: "1AppPasta", pagina: null, busca: null });
  assert.equal(m.nv.conta, "google-111");
  assert.equal(m.nv.info["google-111"].espaco_total, 15000000000);
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["1AppPasta"]);
  assert.equal(m.nv.itens.length, 7);
  assert.equal(m.nv.proxima, "token-2");
  assert.equal(m.nv.unidades.length, 3);
  // Again: no account check, no roots (they are there); a chosen project is read.
  m.limpar();
  await m.n.escolherProjeto("p1");
  assert.deepEqual(m.nomes(), ["nuvem_estado", "nuvem_fila", "unidades_listar", "nuvem_projeto"]);
  assert.equal(m.nv.projInfo.destinos.length, 2);
});

test("a failing status read keeps the queue unasked; a failing account check shows on the account", async () => {
  const m = await carregado({ nuvem_estado: () => { throw "Banco da fila travado."; } });
  assert.deepEqual(m.nomes(), ["nuvem_estado"]);
  assert.equal(m.nv.erro, "Banco da fila travado.");
  assert.equal(m.nv.estado, null);

  const c = await carregado({ nuvem_conta: () => { throw "Sem conexão: tempo esgotado"; }, nuvem_projeto: () => { throw "x"; } });
  assert.deepEqual(c.nv.info["google-111"], { erro: "Sem conexão: tempo esgotado" });
  assert.equal(c.n.cena().contas.length, 2);
});

test("an account that must reconnect is selected but neither checked nor browsed", async () => {
  const estado = gravado("estado");
  estado.contas = [estado.contas[1]];
  const m = await carregado({ nuvem_estado: estado });
  assert.deepEqual(m.nomes(), ["nuvem_estado", "nuvem_fila", "unidades_listar"]);
  assert.equal(m.nv.conta, "google-222");
});

test("the first load is tried three times in all, then waits for the user", async () => {
  let falhar = true;
  const m = montar({ nuvem_estado: () => { if (falhar) throw "Função ainda não disponível nesta versão."; return gravado("estado"); } });
  await m.n.iniciarCarga();
  assert.equal(m.n.iniciarCarga(), null);
  m.relogio.avancar(1999);
  assert.equal(m.nomes().length, 1);
  m.relogio.avancar(1);
  await microtarefas(); await microtarefas(); await microtarefas();
  m.relogio.avancar(6000);
  await microtarefas(); await microtarefas(); await microtarefas();
  assert.deepEqual(m.nomes(), ["nuvem_estado", "nuvem_estado", "nuvem_estado"]);
  assert.equal(m.n.carga.desistiu, true);
  assert.equal(m.n.carga.erro, "Função ainda não disponível nesta versão.");
  m.relogio.avancar(60000);
  assert.equal(m.n.iniciarCarga(), null);
  assert.equal(m.nomes().length, 3);
  // "Tentar de novo" lets the next drawing start again.
  await m.n.agir("nvRecarregar");
  falhar = false;
  await m.n.iniciarCarga();
  assert.ok(m.nv.estado);
  assert.equal(m.n.carga.falhas, 0);
});

test("a retry that comes while the view is not showing waits for the next visit", async () => {
  const m = montar({ nuvem_estado: () => { throw "x"; } });
  await m.n.iniciarCarga();
  m.sair();
  m.relogio.avancar(2000);
  await microtarefas();
  assert.equal(m.nomes().length, 1);
  assert.equal(m.n.carga.espera, null);
});

test("moving in the browser: roots, folders, the trail, search, more", async () => {
  const m = await carregado();
  const ultima = () => m.chamadas.at(-1)[1];
  await m.n.agir("nvPasta", el({ nvPasta: "1" }));
  assert.deepEqual(ultima(), { conta: "google-111", pasta: "1Mal", pagina: null, busca: null });
  // A file is not a folder: nothing happens.
  const antes = m.chamadas.length;
  await m.n.agir("nvPasta", el({ nvPasta: "2" }));
  assert.equal(m.chamadas.length, antes);
  await m.n.agir("nvMais", el({ nvMais: "" }));
  assert.deepEqual(ultima(), { conta: "google-111", pasta: "1Mal", pagina: "token-2", busca: null });
  assert.equal(m.nv.itens.length, 14);
  m.tela.campos.nvBusca = "  noivos  ";
  await m.n.agir("nvBuscar");
  assert.deepEqual(ultima(), { conta: "google-111", pasta: "1Mal", pagina: null, busca: "noivos" });
  await m.n.agir("nvPasta", el({ nvPasta: "0" }));
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["1AppPasta", "1Pasta"]);
  assert.equal(m.nv.busca, "");
  await m.n.agir("nvTrilha", el({ nvTrilha: "0" }));
  assert.deepEqual(ultima(), { conta: "google-111", pasta: "1AppPasta", pagina: null, busca: null });
  await m.n.agir("nvRaiz", el({ nvRaiz: "1" }));
  assert.deepEqual(ultima(), { conta: "google-111", pasta: "~liberados", pagina: null, busca: null });
  // A failed listing shows its text above the list.
  const f = await carregado({ nuvem_listar: () => { throw "Sem conexão: sem conexão com o servidor"; } });
  assert.equal(f.nv.erro, "Sem conexão: sem conexão com o servidor");
  assert.equal(f.nv.carregando, false);
});

test("a listing answered after a newer one started is dropped", async () => {
  const lenta = adiada();
  const r = gravado("listar");
  let primeira = true;
  const m = montar({ nuvem_listar: () => (primeira ? ((primeira = false), lenta.promessa) : { itens: [r.itens[0]], proxima: null }) });
  await m.n.nvCarregar();
  // The load's own listing is the slow one; a click lists again before it answers.
  while (!m.nomes().includes("nuvem_listar")) await microtarefas();
  await m.n.agir("nvAtualizar");
  lenta.resolver(r);
  await Promise.all(m.n.conferindo);
  assert.deepEqual(m.nv.itens.map((it) => it.id), ["1Pasta"]);
  assert.equal(m.nv.proxima, null);
});

test("account actions: connect, select, disconnect", async () => {
  const nova = { ...gravado("conta"), id: "google-333", nome: "Caio", email: "caio@x" };
  const estado = gravado("estado");
  estado.contas.push({ id: "google-333", provedor: "google_drive", email: "caio@x", nome: "Caio", estado: "conectada", foto: "", acesso: "completo" });
  const c = await carregado({ nuvem_conectar: nova, nuvem_estado: estado, nuvem_raizes: gravado("raizes-completo"), nuvem_desconectar: null });
  c.limpar();
  await c.n.agir("nvConectar", el());
  await microtarefas();
  assert.equal(c.tela.toasts[0], "Abrindo o login do Google no navegador…");
  assert.equal(c.nv.conta, "google-333");
  assert.deepEqual(c.nomes().slice(0, 3), ["nuvem_conectar", "nuvem_estado", "nuvem_fila"]);
  assert.ok(c.nomes().includes("nuvem_raizes"));
  // The new account is not asked again: the reply is its identity.
  assert.ok(!c.nomes().includes("nuvem_conta"));
  assert.equal(c.tela.modais.at(-1)[0], "Conta Google conectada");
  assert.ok(c.tela.modais.at(-1)[1].includes("Caio caio@x — conexão estabelecida com o Google Drive."));

  c.limpar();
  await c.n.agir("nvConta", el({ nvConta: "1" }));
  assert.equal(c.nv.conta, "google-222");
  assert.deepEqual(c.nomes(), []);
  await c.n.agir("nvConta", el({ nvConta: "0" }));
  assert.deepEqual(c.nomes(), ["nuvem_raizes", "nuvem_listar"]);

  c.limpar();
  await c.n.agir("nvDesconectar", el({ nvDesconectar: "0" }));
  assert.deepEqual(c.chamadas[0], ["nuvem_desconectar", { conta: "google-111" }]);
  assert.equal(c.tela.toasts.at(-1), "Conta desconectada (autorização removida do cofre).");
});

test("folder, send, download and trash actions send what the view shows", async () => {
  const m = await carregado({ nuvem_criar_pasta: (a) => ({ ...gravado("listar").itens[0], id: "1Nova", nome: a.nome }), nuvem_enviar_local: 3, nuvem_baixar: { itens: 2, nativos: 1, pasta: "/home/ana" }, nuvem_lixeira: 2, nuvem_escolher: [] });
  await m.n.agir("nvPasta", el({ nvPasta: "1" }));
  const depois = () => m.chamadas.slice(ultimo);
  let ultimo = m.chamadas.length;
  await m.n.agir("nvEnviar", el({ nvEnviar: "pasta" }));
  assert.deepEqual(depois()[0], ["nuvem_enviar_local", { conta: "google-111", pasta: "1Mal", caminho: `Tolvar's Studio / ${MAL}`, modo: "pasta" }]);
  assert.deepEqual(depois().map(([c]) => c), ["nuvem_enviar_local", "nuvem_fila"]);
  assert.equal(m.tela.toasts.at(-1), "3 arquivos na fila de envio");

  // The new folder's name: a blank name is refused by the command, and the field stays.
  m.tela.campos.nvNomePasta = "   ";
  await m.n.agir("nvNovaPasta", el());
  assert.deepEqual(m.tela.focos, ["nvNomePasta"]);
  const recusa = montar({ nuvem_criar_pasta: () => { throw "Escreva o nome da pasta."; } });
  await recusa.n.nvCarregar();
  await Promise.all(recusa.n.conferindo);
  recusa.nv.novaPasta = true;
  const criar = el({ nvCriar: "" });
  criar.disabled = true;
  await recusa.n.agir("nvCriar", criar);
  assert.equal(recusa.tela.toasts.at(-1), "Escreva o nome da pasta.");
  assert.equal(recusa.nv.novaPasta, true);
  assert.equal(criar.disabled, false);
  m.tela.campos.nvNomePasta = "Entregas";
  ultimo = m.chamadas.length;
  await m.n.agir("nvCriar", el());
  assert.deepEqual(depois()[0], ["nuvem_criar_pasta", { conta: "google-111", pai: "1Mal", nome: "Entregas" }]);
  assert.equal(m.nv.novaPasta, false);
  assert.equal(m.tela.toasts.at(-1), "Pasta criada");

  m.n.marcar(2, true);
  m.n.marcar(3, true);
  m.n.marcar(6, true);
  m.n.marcar(6, false);
  ultimo = m.chamadas.length;
  await m.n.agir("nvBaixar", el());
  assert.deepEqual(depois()[0][1].itens.map((it) => it.id), ["1Aspas", "1Ctrl"]);
  assert.equal(m.tela.toasts.at(-1), "2 arquivos na fila de download · 1 documento do Google ficou de fora");
  assert.deepEqual(Object.keys(m.nv.sel), []);

  m.n.marcar(2, true);
  m.n.marcar(6, true);
  await m.n.agir("nvLixeira", el());
  assert.equal(m.tela.modais.at(-1)[0], "Mover para a lixeira do Google Drive");
  ultimo = m.chamadas.length;
  await m.n.agir("nvLixeiraSim", el());
  assert.deepEqual(depois()[0], ["nuvem_lixeira", { conta: "google-111", ids: ["1Aspas", "__proto__"] }]);
  assert.equal(m.tela.fechados, 1);
  assert.equal(m.tela.toasts.at(-1), "2 itens na lixeira do Google Drive");

  await m.n.agir("nvEscolher", el());
  assert.deepEqual(m.tela.toasts.slice(-2), ["O seletor do Google abriu no navegador. Escolha e volte para cá.", "Nada foi escolhido"]);
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["~liberados"]);
});

test("project actions: create its folder, use the open one, send, move it to the trash", async () => {
  const m = await carregado({
    nuvem_criar_pasta: (a) => ({ ...gravado("listar").itens[0], id: "1Nova", nome: a.nome }), nuvem_projeto_destino: null,
    nuvem_enviar_projeto: 12, nuvem_lixeira: 1,
  });
  await m.n.escolherProjeto("p1");
  let ultimo = m.chamadas.length;
  const depois = () => m.chamadas.slice(ultimo);
  await m.n.agir("nvCriarProjeto", el());
  assert.deepEqual(depois().slice(0, 2), [
    ["nuvem_criar_pasta", { conta: "google-111", pai: "1AppPasta", nome: MAL }],
    ["nuvem_projeto_destino", { projeto: "p1", conta: "google-111", pasta: "1Nova", caminho: `Tolvar's Studio / ${MAL}` }],
  ]);
  assert.equal(m.tela.toasts.at(-1), "Pasta do projeto pronta no Drive");

  await m.n.agir("nvPasta", el({ nvPasta: "0" }));
  ultimo = m.chamadas.length;
  await m.n.agir("nvUsarAberta", el());
  assert.deepEqual(depois()[0], ["nuvem_projeto_destino", { projeto: "p1", conta: "google-111", pasta: "1Pasta", caminho: "Tolvar's Studio / Ana & Bruno" }]);

  ultimo = m.chamadas.length;
  const enviar = el();
  await m.n.agir("nvEnviarProjeto", enviar);
  assert.deepEqual(depois()[0], ["nuvem_enviar_projeto", { projeto: "p1", conta: "google-111", titulo: MAL }]);
  assert.equal(m.tela.toasts.at(-1), "12 arquivos do backup validado na fila de envio");
  assert.equal(enviar.disabled, true);

  await m.n.agir("nvExcluirProjeto", el());
  assert.equal(m.tela.modais.at(-1)[0], "Excluir o backup do projeto da nuvem");
  ultimo = m.chamadas.length;
  await m.n.agir("nvExcluirSim", el());
  assert.deepEqual(depois()[0], ["nuvem_lixeira", { conta: "google-111", ids: ["1ProjPasta"] }]);
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["1AppPasta"]);
  assert.equal(m.tela.toasts.at(-1), "Backup do projeto movido para a lixeira do Google Drive");
});

test("with full access \"Ver arquivos\" opens the app folder inside Meu Drive", async () => {
  const estado = gravado("estado");
  estado.contas[0].acesso = "completo";
  const m = await carregado({
    nuvem_estado: estado, nuvem_raizes: gravado("raizes-completo"),
    nuvem_criar_pasta: { ...gravado("raizes-limitado")[0] },
  });
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["root"]);
  await m.n.agir("nvVerApp", el());
  assert.deepEqual(m.chamadas.at(-2), ["nuvem_criar_pasta", { conta: "google-111", pai: "root", nome: "Tolvar's Studio" }]);
  assert.deepEqual(m.nv.pilha.map((p) => p.id), ["root", "1AppPasta"]);
});

test("queue actions ask the engine and read the queue again a second later", async () => {
  const m = await carregado({ nuvem_acao: null, nuvem_limite: null });
  m.limpar();
  await m.n.agir("nvAcao", el({ nvAcao: "pausar", nvId: "13" }));
  await m.n.agir("nvTodas", el({ nvTodas: "limpar" }));
  assert.deepEqual(m.chamadas, [["nuvem_acao", { id: 13, acao: "pausar" }], ["nuvem_acao", { id: null, acao: "limpar" }]]);
  m.relogio.avancar(1000);
  await microtarefas(); await microtarefas();
  assert.deepEqual(m.nomes(), ["nuvem_acao", "nuvem_acao", "nuvem_fila"]);
  assert.equal(m.tela.filas, 1);
  await m.n.mudarLimite("5000000");
  assert.deepEqual(m.chamadas.at(-1), ["nuvem_limite", { bps: 5000000 }]);
  assert.equal(m.tela.toasts.at(-1), "Velocidade limitada a 5,0 MB/s");
  await m.n.mudarLimite("0");
  assert.equal(m.tela.toasts.at(-1), "Sem limite de velocidade");
  // A group's link flips the user's choice and redraws only the panel.
  await m.n.agir("nvGrupo", el({ nvGrupo: "__proto__" }));
  await m.n.agir("nvGrupo", el({ nvGrupo: "g-ana" }));
  assert.equal(m.nv.abertos["g-ana"], true);
  await m.n.agir("nvGrupo", el({ nvGrupo: "g-ana" }));
  assert.equal(m.nv.abertos["g-ana"], false);
  assert.equal(m.tela.filas, 4);
  assert.equal(m.n.acaoDe({ nvId: "3" }), null);
  assert.equal(m.n.acaoDe({ nvLixeiraSim: "" }), "nvLixeiraSim");
});
