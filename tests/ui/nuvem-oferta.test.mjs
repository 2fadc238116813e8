// The Drive offer after a validated backup (progress block and pop-up), the timing of the queue
// re-read, the offer's progress refresh and the view's first load, and the bell's Drive notices from a
// recorded `nuvem_fila` reply.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as O from "../../ui/previa/app/src/nuvem/oferta.js";
import { Limitador, ReleituraDaFila, esperaAposFalha } from "../../ui/previa/app/src/nuvem/agenda.js";
import { avisos, resumoNuvem } from "../../ui/previa/app/src/sino/avisos.js";
import { definirRelogio } from "../../ui/previa/app/src/nucleo/relogio.js";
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
    detalhe: "2 verificado(s) · 4 na fila · 1 com erro. O backup nos discos já está validado e não depende da nuvem.",
  });
  const enviado = O.progressoDaOferta(info, { itens: 4, bytes: 4000000, caminho: `Tolvar's Studio / ${MAL}` });
  assert.equal(enviado.detalhe, `→ Tolvar's Studio / ${MAL} · 2 verificado(s) · 4 na fila · 1 com erro. O backup nos discos já está validado e não depende da nuvem.`);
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
  assert.equal(O.pastaDaOferta(null, null, undefined), "Tolvar's Studio / projeto");
  assert.equal(O.midiasValidadas({ midias: [{ validada: true }, { validada: false }, { validada: true }, null] }), 2);

  const nenhuma = O.popupDaOferta({ contas: [], conta: null, midias: 2, pasta: "x" });
  assert.equal(nenhuma.titulo, "Também no Google Drive?");
  assert.ok(String(nenhuma.corpo).includes('data-ir="nuvem">Conectar conta Google'));
  assert.ok(String(nenhuma.corpo).includes("data-oferta-nao>Agora não"));

  const uma = String(O.popupDaOferta({ contas, conta: "google-111", midias: 2, pasta: `Tolvar's Studio / ${MAL}` }).corpo);
  assert.ok(uma.includes("2 mídia(s) validada(s) → <b>Tolvar&#39;s Studio / &lt;img"));
  assert.ok(uma.includes('<span class="linha-sub">ana&quot;&#39;&lt;b&gt;@exemplo.com</span>'));
  assert.ok(!uma.includes("data-oferta-conta"));
  assert.ok(uma.includes("Sobe a partir das cópias já conferidas nos discos, nunca do cartão. Pode ejetar os cartões."));
  assert.ok(uma.includes("data-oferta-enviar>"));

  const duas = O.popupDaOferta({ contas: [...contas, { id: "google-3", email: "<b>c</b>@x", estado: "conectada" }], conta: "google-111", midias: 1, pasta: "p" });
  assert.equal(duas.titulo, "Backup concluído. Enviar também para o Google Drive?");
  const m = String(duas.corpo);
  assert.ok(m.includes('Conta <select data-oferta-conta><option value="0" selected>'));
  assert.ok(m.includes('<option value="1">&lt;b&gt;c&lt;/b&gt;@x</option>'));
  assert.equal(O.textoDoEnvio({ itens: 12, bytes: 34000000, caminho: `Tolvar's Studio / Ana` }), "Envio iniciado: 12 arquivo(s), 34 MB → Tolvar's Studio / Ana");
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
    ["ne:3:41", "erro", "Envio ao Google Drive com erro", "3 arquivo(s) não subiram. Veja em Cloud Backup.", "2026-03-02", "nuvem"],
    ["nc:2026-03-02", "aviso", "Envio ao Google Drive esperando a internet", "Continua sozinho quando a conexão voltar.", "2026-03-02", "nuvem"],
  ]);
  definirRelogio(null);
});
