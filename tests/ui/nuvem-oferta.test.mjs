// The Drive offer after a validated backup (progress block and pop-up), the timing of the queue
// re-read, the offer's progress refresh and the view's first load, and the bell's Drive notices from a
// recorded `nuvem_fila` reply.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as O from "../../ui/previa/app/src/nuvem/oferta.js";
import { criarOferta } from "../../ui/previa/app/src/nuvem/controle-oferta.js";
import { Limitador, ReleituraDaFila, esperaAposFalha } from "../../ui/previa/app/src/nuvem/agenda.js";
import { avisos, resumoNuvem } from "../../ui/previa/app/src/sino/avisos.js";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import { adiada, microtarefas, relogioFalso } from "./backup-apoio.mjs";
import { gravado, MAL } from "./nuvem-apoio.mjs";

const linha = (estado, verificacao, n, bytes, feitos) => ({ estado, verificacao, n, bytes, feitos });

test("the progress block follows the project's transfers", () => {
  const info = gravado("projeto");
  const p = O.progressoDaOferta(info, null);
  // Cancelled lines count in no total.
  assert.deepEqual(p, {
    titulo: "Enviando para o Google Drive", pct: 42, tom: "",
    barra: "42% · 3,4 MB de 8,0 MB",
    detalhe: "2 verificados · 4 na fila · 1 com erro. O backup nos discos já está validado e não depende da nuvem.",
  });
  const enviado = O.progressoDaOferta(info, { itens: 4, bytes: 4000000, caminho: `Tolvar's Studio / ${MAL}` });
  assert.equal(enviado.detalhe, `→ Tolvar's Studio / ${MAL} · 2 verificados · 4 na fila · 1 com erro. O backup nos discos já está validado e não depende da nuvem.`);
  const semRede = O.progressoDaOferta({ contagem: [linha("aguardando_conexao", "", 1, 10, 0)] }, null);
  assert.equal(semRede.titulo, "Sem conexão — o envio continua sozinho quando a internet voltar");
  const pronto = O.progressoDaOferta({ contagem: [linha("concluida", "verificado", 2, 10, 10)] }, null);
  assert.deepEqual([pronto.titulo, pronto.tom, pronto.barra], ["Na nuvem", "ok", "100% · 10 B de 10 B"]);
  // Nothing queued or verified and no send from here: the pop-up's turn (also after the cancelled
  // transfers were cleared, or when only failures are left).
  for (const c of [[], [linha("cancelada", "", 3, 30, 0)], [linha("erro", "", 1, 10, 0)]]) {
    assert.equal(O.progressoDaOferta({ destinos: [], contagem: c }, null), null);
  }
  assert.equal(O.progressoDaOferta(null, null), null);
  const markup = String(O.blocoProgresso(enviado));
  assert.ok(!markup.includes(MAL));
  assert.ok(markup.includes('data-ir="nuvem">Acompanhar em Cloud Backup'));
});

test("the pop-up: the folder, the accounts and the buttons", () => {
  const contas = O.contasDaOferta(gravado("estado"));
  assert.deepEqual(contas.map((c) => c.id), ["google-111"]);
  const info = gravado("projeto");
  assert.equal(O.pastaDaOferta(info, "google-222", "Ana"), "Meu Drive / Outra");
  assert.equal(O.pastaDaOferta({ destinos: [] }, "google-111", "Ana & Bruno"), "Tolvar's Studio / Ana & Bruno");
  assert.equal(O.pastaDaOferta(null, null, undefined), "Tolvar's Studio / Projeto");
  // The name shown is the folder the program creates from the same title.
  for (const [titulo, pasta] of [
    ["Ana / Bruno: 2027", "Ana - Bruno- 2027"], ['a*b?c"d<e>f|g\\h', "a-b-c-d-e-f-g-h"], ["  Casamento. . ", "Casamento"],
    ["\t x\u0007", "- x-"], ["", "Mídia"], [" . ", "Mídia"],
  ]) assert.equal(O.pastaDaOferta(null, null, titulo), `Tolvar's Studio / ${pasta}`, JSON.stringify(titulo));
  assert.equal(O.midiasValidadas({ midias: [{ validada: true }, { validada: false }, { validada: true }, null] }), 2);

  const nenhuma = O.popupDaOferta({ contas: [], conta: null, midias: 2, pasta: "x" });
  assert.equal(nenhuma.titulo, "Também no Google Drive?");
  assert.ok(String(nenhuma.corpo).includes('data-ir="nuvem">Conectar conta Google'));
  assert.ok(String(nenhuma.corpo).includes("data-oferta-nao>Agora não"));

  const uma = String(O.popupDaOferta({ contas, conta: "google-111", midias: 2, pasta: `Tolvar's Studio / ${MAL}` }).corpo);
  assert.ok(uma.includes("2 mídias validadas → <b>Tolvar&#39;s Studio / &lt;img"));
  assert.ok(uma.includes('<span class="linha-sub">ana&quot;&#39;&lt;b&gt;@exemplo.com</span>'));
  assert.ok(!uma.includes("data-oferta-conta"));
  assert.ok(uma.includes("Sobe a partir das cópias já conferidas nos discos, nunca do cartão. Pode ejetar os cartões."));
  assert.ok(uma.includes("data-oferta-enviar>"));

  const duas = O.popupDaOferta({ contas: [...contas, { id: "google-3", email: "<b>c</b>@x", estado: "conectada" }], conta: "google-111", midias: 1, pasta: "p" });
  assert.equal(duas.titulo, "Backup concluído. Enviar também para o Google Drive?");
  const m = String(duas.corpo);
  assert.ok(m.includes('Conta <select data-oferta-conta><option value="0" selected>'));
  assert.ok(m.includes('<option value="1">&lt;b&gt;c&lt;/b&gt;@x</option>'));
  assert.equal(O.textoDoEnvio({ itens: 12, bytes: 34000000, caminho: `Tolvar's Studio / Ana` }), "Envio iniciado: 12 arquivos, 34 MB → Tolvar's Studio / Ana");
  assert.ok(!String(O.corpoFalhaDoEnvio(MAL)).includes(MAL));
});

test("twenty queue-change events within a second cost one read, a second after the first", () => {
  const relogio = relogioFalso();
  let leituras = 0;
  let naVista = true;
  const r = new ReleituraDaFila({ relogio, podeRodar: () => naVista, ler: () => leituras++ });
  for (let i = 0; i < 20; i++) {
    r.agendar();
    relogio.avancar(45);
  }
  assert.equal(leituras, 0);
  relogio.avancar(100);
  assert.equal(leituras, 1);
  relogio.avancar(5000);
  assert.equal(leituras, 1);
  r.agendar();
  relogio.avancar(1000);
  assert.equal(leituras, 2);
  // Outside the view nothing is scheduled.
  naVista = false;
  r.agendar();
  relogio.avancar(2000);
  assert.equal(leituras, 2);
  assert.equal(relogio.pendentes(), 0);
});

test("the offer's progress refresh runs on the first event and drops the next two seconds", async () => {
  let t = 0;
  const l = new Limitador(() => t);
  let vezes = 0;
  const espera = adiada();
  const primeira = l.rodar(async () => {
    vezes++;
    await espera.promessa;
  });
  for (let i = 0; i < 19; i++) {
    t += 100;
    assert.equal(await l.rodar(async () => vezes++), false);
  }
  espera.resolver();
  assert.equal(await primeira, true);
  t = 2000;
  assert.equal(await l.rodar(async () => vezes++), false);
  t = 2001;
  // A failure is silent and frees the next refresh.
  assert.equal(await l.rodar(async () => { vezes++; throw "falhou"; }), true);
  t = 4002;
  assert.equal(await l.rodar(async () => vezes++), true);
  assert.equal(vezes, 3);
  await microtarefas();
});

test("a first load that fails is tried three times in all, then given up", () => {
  assert.deepEqual([1, 2, 3, 0].map(esperaAposFalha), [2000, 6000, null, null]);
});

test("the bell's Drive notices from the recorded queue", () => {
  definirRelogio(() => Date.parse("2026-03-02T15:00:00-03:00"));
  const nuvem = resumoNuvem(gravado("fila").itens);
  assert.deepEqual(nuvem, { erros: 3, semNet: false, ultimo: 41 });
  const lista = avisos([], { nuvem: { ...nuvem, semNet: true } });
  assert.deepEqual(lista.map((a) => [a.id, a.nivel, a.titulo, a.texto, a.quando, a.ir.join("/")]), [
    ["ne:3:41", "erro", "Envio ao Google Drive com erro", "3 arquivos não subiram. Veja em Cloud Backup.", "2026-03-02", "nuvem"],
    ["nc:2026-03-02", "aviso", "Envio ao Google Drive esperando a internet", "Continua sozinho quando a conexão voltar.", "2026-03-02", "nuvem"],
  ]);
  definirRelogio(null);
});

// The offer over a fake bridge: `respostas[nome]` a value or a function (throwing makes it fail).
function montarOferta(respostas) {
  const chamadas = [];
  async function chamar(nome, args) {
    chamadas.push([nome, args]);
    await microtarefas();
    const r = respostas[nome];
    if (r === undefined) throw `sem resposta gravada para ${nome}`;
    return typeof r === "function" ? r(args) : r;
  }
  const tela = {
    pinturas: 0, modais: [], toasts: [], nuvem: 0, aberto: false,
    pintarBackup() { this.pinturas++; }, modal(t, c) { this.modais.push([t, String(c)]); }, toast(t) { this.toasts.push(t); },
    abrirNuvem() { this.nuvem++; }, popupAberto() { return this.aberto; },
  };
  const relogio = relogioFalso();
  let t = 0;
  const o = criarOferta({ chamar, tela, naVista: () => true, nomes: (id) => (id === "p1" ? "Ana & Bruno" : undefined), agora: () => t, relogio });
  return { o, chamadas, tela, relogio, passar: (ms) => { t += ms; } };
}

const JOB = { id: 7, projeto_id: "p1", estado: "validado", midias: [{ validada: true }, { validada: true }] };
const semFila = { destinos: [], contagem: [] };

test("a validated job whose project is still uploading shows the progress block and no pop-up", async () => {
  const m = montarOferta({ nuvem_estado: gravado("estado"), nuvem_projeto: gravado("projeto") });
  assert.equal(m.o.desenhar(JOB), "");
  await m.o.preparando();
  assert.equal(m.tela.pinturas, 1);
  assert.ok(String(m.o.desenhar(JOB)).includes("Enviando para o Google Drive"));
  m.relogio.avancar(1000);
  assert.deepEqual(m.tela.modais, []);
  assert.deepEqual(m.chamadas.map(([c]) => c), ["nuvem_estado", "nuvem_projeto"]);
});

test("the pop-up opens once per job, 300 ms after the summary, and \"Agora não\" keeps it away", async () => {
  const m = montarOferta({ nuvem_estado: gravado("estado"), nuvem_projeto: semFila });
  m.o.desenhar(JOB);
  await m.o.preparando();
  assert.equal(m.o.desenhar(JOB), "");
  m.o.desenhar(JOB);
  m.relogio.avancar(299);
  assert.equal(m.tela.modais.length, 0);
  m.relogio.avancar(1);
  assert.equal(m.tela.modais.length, 1);
  const [titulo, corpo] = m.tela.modais[0];
  assert.equal(titulo, "Backup concluído. Enviar também para o Google Drive?");
  assert.ok(corpo.includes("2 mídias validadas → <b>Tolvar&#39;s Studio / Ana &amp; Bruno</b>"));
  m.o.desenhar(JOB);
  m.relogio.avancar(1000);
  assert.equal(m.tela.modais.length, 1);
  m.o.dispensar();
  assert.equal(m.o.desenhar(JOB), "");
  // A new validated job is offered again.
  m.o.desenhar({ ...JOB, id: 8 });
  await m.o.preparando();
  m.o.desenhar({ ...JOB, id: 8 });
  m.relogio.avancar(300);
  assert.equal(m.tela.modais.length, 2);
});

test("without a Google client the pop-up asks for its file, which goes in before the Cloud Backup view opens", async () => {
  let instalado = false;
  const m = montarOferta({ nuvem_estado: gravado("estado-sem-cliente"), nuvem_projeto: semFila, nuvem_cliente_instalar: () => instalado, nuvem_pasta_abrir: null });
  m.o.desenhar(JOB);
  await m.o.preparando();
  m.o.desenhar(JOB);
  m.relogio.avancar(300);
  const [titulo, corpo] = m.tela.modais[0];
  assert.equal(titulo, "Também no Google Drive?");
  assert.ok(corpo.includes("<b>/home/ana/.local/share/studio</b>"), corpo);
  assert.ok(/data-oferta-cliente>Escolher o arquivo google-oauth.json…<\/button>/.test(corpo));
  assert.ok(corpo.includes("data-oferta-pasta>Abrir a pasta") && corpo.includes("data-oferta-nao>Agora não"));
  assert.ok(!corpo.includes("Conectar conta Google"), "no account can be connected without the client");
  m.o.abrirPasta();
  assert.equal(await m.o.escolherCliente(), false, "the panel closed without a choice");
  assert.equal(m.tela.nuvem, 0);
  instalado = true;
  assert.equal(await m.o.escolherCliente(), true);
  assert.deepEqual(m.tela.toasts, ["Acesso ao Google configurado. Agora conecte uma conta."]);
  assert.equal(m.tela.nuvem, 1);
  assert.deepEqual(m.chamadas.map(([c]) => c), ["nuvem_estado", "nuvem_projeto", "nuvem_pasta_abrir", "nuvem_cliente_instalar", "nuvem_cliente_instalar"]);
});

test("a failure while preparing invites to connect an account", async () => {
  const m = montarOferta({ nuvem_estado: () => { throw "Função ainda não disponível nesta versão."; } });
  m.o.desenhar(JOB);
  await m.o.preparando();
  m.o.desenhar(JOB);
  m.relogio.avancar(300);
  assert.equal(m.tela.modais[0][0], "Também no Google Drive?");
  // A job without a project gets no offer.
  assert.equal(m.o.desenhar({ ...JOB, id: 9, projeto_id: null }), "");
});

test("sending with the second account; the progress follows at most every two seconds", async () => {
  const estado = gravado("estado");
  estado.contas[1].estado = "conectada";
  let info = semFila;
  const m = montarOferta({
    nuvem_estado: estado, nuvem_projeto: () => info,
    nuvem_enviar_backup_agora: { itens: 4, bytes: 4000000, caminho: "Meu Drive / Outra" },
  });
  m.o.desenhar(JOB);
  await m.o.preparando();
  m.o.desenhar(JOB);
  m.relogio.avancar(300);
  assert.ok(m.tela.modais[0][1].includes("data-oferta-conta"));
  m.o.escolherConta(1);
  info = gravado("projeto");
  await m.o.enviar();
  assert.deepEqual(m.chamadas.at(-2), ["nuvem_enviar_backup_agora", { projeto: "p1", conta: "google-222", titulo: "Ana & Bruno" }]);
  assert.deepEqual(m.tela.toasts, ["Envio iniciado: 4 arquivos, 4,0 MB → Meu Drive / Outra"]);
  assert.equal(m.tela.nuvem, 1);
  assert.equal(m.tela.modais.length, 1);
  assert.ok(String(m.o.desenhar(JOB)).includes("→ Meu Drive / Outra · 2 verificados · 4 na fila"));

  const antes = m.chamadas.length;
  m.passar(3000);
  const primeira = m.o.aoMudar();
  for (let i = 0; i < 19; i++) {
    m.passar(100);
    m.o.aoMudar();
  }
  await primeira;
  assert.equal(m.chamadas.length - antes, 1);
});

test("a send that does not start says so and leaves the backup alone", async () => {
  const m = montarOferta({
    nuvem_estado: gravado("estado"), nuvem_projeto: semFila,
    nuvem_enviar_backup_agora: () => { throw "Nenhuma mídia validada encontrada nos discos conectados."; },
  });
  m.o.desenhar(JOB);
  await m.o.preparando();
  await m.o.enviar();
  const [titulo, corpo] = m.tela.modais.at(-1);
  assert.equal(titulo, "O envio para a nuvem não começou");
  assert.ok(corpo.includes("Nenhuma mídia validada encontrada nos discos conectados."));
  assert.ok(corpo.includes("O backup nos discos continua validado."));
  assert.equal(m.o.oferta.enviando, false);
  assert.equal(m.tela.nuvem, 0);
  // A project document that is gone sends "Projeto" as the title.
  const s = montarOferta({ nuvem_estado: gravado("estado"), nuvem_projeto: semFila, nuvem_enviar_backup_agora: { itens: 1, bytes: 1, caminho: "x" } });
  s.o.desenhar({ ...JOB, projeto_id: "p-sumiu" });
  await s.o.preparando();
  await s.o.enviar();
  assert.equal(s.chamadas.find(([c]) => c === "nuvem_enviar_backup_agora")[1].titulo, "Projeto");
});
