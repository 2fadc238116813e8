// The notice bell: every kind of notice from fixture documents (instalments, deliveries, goals, each
// backup situation, the cloud queue, a new version), their order, the sources' refresh, the counter,
// the seen list kept on this computer and the panel's markup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { definirRelogio } from "../../ui/compartilhado/src/nucleo/relogio.js";
import { definirPrazo } from "../../ui/compartilhado/src/projeto/projeto.js";
import * as S from "../../ui/previa/app/src/sino/avisos.js";
import { marcacaoSino, marcacaoSinoFechado } from "../../ui/previa/app/src/sino/marcacao.js";

const F = JSON.parse(readFileSync(new URL("./fixtures/sino.json", import.meta.url), "utf8"));
const AGORA = Date.parse(F.hoje);
const emHoje = (fn) => {
  definirRelogio(() => AGORA);
  definirPrazo(90);
  try {
    return fn();
  } finally {
    definirRelogio(null);
  }
};
const fontes = () => ({ situacoes: F.backup_situacao_projetos, nuvem: S.resumoNuvem(F.nuvem_fila.itens), atualizacao: F.atualizacao });
const NB = "\u00a0";

test("every notice of the fixture, in level and date order", () => emHoje(() => {
  const lista = S.avisos(F.casais, fontes());
  assert.deepEqual(lista.map((a) => [a.id, a.nivel, a.titulo, a.texto, a.quando]), [
    ["pv:p-ana:0:2026-03-01", "erro", "Parcela vencida · Ana & Leo", `Entrada · R$${NB}600 · venceu há 9 dias`, "2026-03-01"],
    ["pv:p-ana:5:2026-03-02", "erro", "Parcela vencida · Ana & Leo", `Estornada · R$${NB}80 · venceu há 8 dias`, "2026-03-02"],
    ["ea:p-ana:0", "erro", "Entrega atrasada · Ana & Leo", "Álbum · prazo 03/03/2026", "2026-03-03"],
    ["ea:p-bia:0", "erro", "Entrega atrasada · Bia & Rui", "Filme · prazo 05/03/2026", "2026-03-05"],
    ["me:p-bia:2026-03-05", "erro", "Edição atrasada · Bia & Rui",
      "Meta vencida há 5 dias. Atualize a data com justificativa ou finalize.", "2026-03-05"],
    ["ea:p-ana:3", "erro", "Entrega atrasada · Ana & Leo", "Resumo · prazo 09/03/2026", "2026-03-09"],
    ["be:p-ana:2026-03-09T10:00:00-03:00", "erro", "Backup com falhas · Ana & Leo",
      "Alguns arquivos não passaram na conferência. Tente de novo no Media Backup.", "2026-03-09"],
    ["ne:2:10", "erro", "Envio ao Google Drive com erro", "2 arquivos não subiram. Veja em Cloud Backup.", "2026-03-10"],
    ["me:p-caio:2026-04-01", "erro", "Edição atrasada · Caio <b>Lima</b>", "Cor atrasada 2 dias em relação ao seu plano.", "2026-04-01"],
    ["bi:p-dora:2026-03-08T09:00:00-03:00", "aviso", "Backup interrompido · Dora", "Você pode retomar de onde parou no Media Backup.", "2026-03-08"],
    ["pa:p-ana:1:2026-03-10", "aviso", "Parcela vencendo · Ana & Leo", `Segunda · R$${NB}500 · vence hoje`, "2026-03-10"],
    ["nc:2026-03-10", "aviso", "Envio ao Google Drive esperando a internet", "Continua sozinho quando a conexão voltar.", "2026-03-10"],
    ["ep:p-bia:1", "aviso", "Prazo de entrega · Bia & Rui", "Fotos · em 5 dias (15/03/2026)", "2026-03-15"],
    ["pa:p-ana:2:2026-03-17", "aviso", "Parcela vencendo · Ana & Leo", `Terceira · R$${NB}500 · vence em 7 dias`, "2026-03-17"],
    ["v:0.2.0", "info", "Nova versão 0.2.0 disponível", "Backup mais rápido", "2026-03-10"],
    ["bv:p-bia:2026-03-07T13:00:00-03:00", "ok", "Backup validado · Bia & Rui", "Integridade confirmada em todos os destinos.", "2026-03-07"],
  ], "quarter paid to the cent, an 8-day instalment and delivery, a project without an event date, a finished goal, "
    + "a 73-hour-old validation, a running or waiting job and a project not loaded give nothing");
  const alvo = (id) => lista.find((a) => a.id === id).ir;
  assert.deepEqual(alvo("pv:p-ana:0:2026-03-01"), ["projeto", "p-ana", "financeiro"]);
  assert.deepEqual(alvo("ep:p-bia:1"), ["projeto", "p-bia", "entregas"]);
  assert.deepEqual(alvo("me:p-caio:2026-04-01"), ["projeto", "p-caio", "producao"]);
  assert.deepEqual(alvo("bi:p-dora:2026-03-08T09:00:00-03:00"), ["backup"]);
  assert.deepEqual(alvo("ne:2:10"), ["nuvem"]);
  assert.deepEqual(alvo("v:0.2.0"), ["configuracoes"]);
}));

test("the studio's default deadline and the cut at seven days move with the settings and the clock", () => emHoje(() => {
  const bia = F.casais.find((p) => p.id === "p-bia");
  definirPrazo(100);
  assert.deepEqual(S.avisos([bia], {}).filter((a) => a.id === "ep:p-bia:0").map((a) => a.texto),
    ["Filme · em 5 dias (15/03/2026)"], "95 days after the event, with 100 days, is five days ahead");
  definirPrazo(90);
  definirRelogio(() => AGORA + 86400000);  // a day later the 8-day instalment is 7 days ahead
  assert.ok(S.avisos(F.casais, {}).some((a) => a.id === "pa:p-ana:3:2026-03-18"));
  definirRelogio(() => AGORA + 3 * 3600000);  // 74 hours after the validation: gone
  assert.ok(!S.avisos(F.casais, fontes()).some((a) => a.id.startsWith("bv:")));
}));

test("the version notice: only with an available version, the default text without notes", () => emHoje(() => {
  const soVersao = (atualizacao) => S.avisos([], { atualizacao }).map((a) => [a.id, a.texto]);
  assert.deepEqual(soVersao(undefined), []);
  assert.deepEqual(soVersao({ ativo: true, atual: "0.1.9", disponivel: false }), []);
  assert.deepEqual(soVersao({ disponivel: true, versao: "0.3.0", notas: "" }), [["v:0.3.0", "Atualize em Configurações → Atualizações."]]);
  assert.deepEqual(soVersao({ disponivel: true, versao: "0.3.0", notas: "\nsegunda linha" }),
    [["v:0.3.0", "Atualize em Configurações → Atualizações."]]);
}));

test("the cloud summary: failed ids compared as numbers", () => {
  assert.deepEqual(S.resumoNuvem(F.nuvem_fila.itens), { erros: 2, semNet: true, ultimo: 10 });
  assert.deepEqual(S.resumoNuvem([{ id: 2, estado: "erro" }, { id: 100, estado: "erro" }, { id: 30, estado: "erro" }]),
    { erros: 3, semNet: false, ultimo: 100 });
  assert.deepEqual(S.resumoNuvem(undefined), { erros: 0, semNet: false, ultimo: 0 });
});

test("a refresh: failed situations give none; a failed queue read keeps the previous summary", async () => {
  const falhaDaCopia = { motivo: "abertura", quando: "2026-03-10T08:00:00-03:00", erro: "O disco está cheio: x." };
  const respostas = { backup_situacao_projetos: F.backup_situacao_projetos, nuvem_fila: F.nuvem_fila, copias_situacao: { falha: falhaDaCopia } };
  const falhar = new Set();
  const chamar = async (nome) => {
    if (falhar.has(nome)) throw "Esta janela não tem acesso a dados.";
    return respostas[nome];
  };
  let f = await S.lerFontes(chamar, {}, undefined);
  assert.equal(f.situacoes, F.backup_situacao_projetos);
  assert.deepEqual(f.nuvem, { erros: 2, semNet: true, ultimo: 10 });
  assert.equal(f.atualizacao, undefined);
  assert.deepEqual(f.copias, falhaDaCopia);
  falhar.add("nuvem_fila");
  falhar.add("backup_situacao_projetos");
  falhar.add("copias_situacao");
  f = await S.lerFontes(chamar, f, F.atualizacao);
  assert.deepEqual(f.situacoes, {});
  assert.deepEqual(f.nuvem, { erros: 2, semNet: true, ultimo: 10 }, "the cloud notices of the previous refresh stay");
  assert.deepEqual(f.copias, falhaDaCopia, "and the failed copy's");
  assert.equal(f.atualizacao, F.atualizacao);
  falhar.delete("copias_situacao");
  respostas.copias_situacao = { falha: null };
  f = await S.lerFontes(chamar, f);
  assert.equal(f.copias, null, "a copy made since: no notice");
});

test("a safety copy that failed: one error notice with the Portuguese text, new again for each failure", () => emHoje(() => {
  const falha = { motivo: "abertura", quando: "2026-03-10T08:00:00-03:00",
    erro: "O disco está cheio: a cópia de segurança não pôde ser feita. Nada foi alterado no estúdio: libere espaço no disco e faça a cópia de novo. Texto técnico: database or disk is full" };
  const lista = S.avisos([], { copias: falha });
  assert.deepEqual(lista.map((a) => [a.id, a.nivel, a.titulo, a.texto, a.quando, a.ir]), [
    ["cf:2026-03-10T08:00:00-03:00", "erro", "Cópia de segurança não foi feita",
      "O disco está cheio: a cópia de segurança não pôde ser feita. Nada foi alterado no estúdio: libere espaço no disco e faça a cópia de novo.",
      "2026-03-10", ["configuracoes"]],
  ]);
  for (const nenhuma of [null, undefined, "x"]) assert.deepEqual(S.avisos([], { copias: nenhuma }), []);
}));

test("the counter, and the seen list: opening marks everything, 500 ids kept in insertion order", () => {
  assert.deepEqual([0, 1, 9, 10, 57].map(S.contador), ["", "1", "9", "9+", "9+"]);
  const lista = Array.from({ length: 10 }, (_, i) => ({ id: `n${i}` }));
  const vistos = S.lerVistos(JSON.stringify(["n0", "n1", 5]));
  assert.equal(S.naoVistos(lista, vistos), 8);
  for (const ruim of [null, "", "{", '{"a":1}']) assert.equal(S.lerVistos(ruim).size, 0, String(ruim));

  const antigos = new Set(Array.from({ length: 600 }, (_, i) => `velho${i}`));
  const guardados = S.marcarVistos(antigos, lista);
  assert.equal(guardados.length, 500);
  assert.equal(guardados[0], "velho110", "the oldest 110 go");
  assert.deepEqual(guardados.slice(-10), lista.map((a) => a.id));
  assert.equal(S.naoVistos(lista, antigos), 0, "the counter goes when the panel opens");
  const depoisDeRecarregar = S.lerVistos(JSON.stringify(guardados));
  assert.ok(!depoisDeRecarregar.has("velho0"), "an id cut from storage is unread again at the next load");
});

test("the panel's markup: counter, unread marks, the empty text, names with markup shown as text", () => emHoje(() => {
  const lista = S.avisos(F.casais, fontes());
  const vistos = new Set([lista[0].id]);
  const fechado = String(marcacaoSino(lista, vistos, false));
  assert.match(fechado, /<span class="sino-badge num">9\+<\/span>/);
  assert.ok(!fechado.includes("sino-painel"));
  const aberto = String(marcacaoSino(lista, vistos, true));
  assert.equal((aberto.match(/data-sino-item=/g) || []).length, lista.length);
  assert.equal((aberto.match(/class="sino-novo"/g) || []).length, lista.length - 1);
  assert.ok(aberto.includes("Edição atrasada · Caio &lt;b&gt;Lima&lt;/b&gt;"));
  assert.ok(!aberto.includes("<b>Lima"));
  const vazio = String(marcacaoSino([], new Set(), true));
  assert.ok(vazio.includes("Nada novo por aqui. Tudo em dia."));
  assert.ok(vazio.includes("nenhuma"));
  assert.ok(!vazio.includes("sino-badge"));
}));

test("the closed bell counts what the full list holds, up to the 9+ it shows", () => emHoje(() => {
  const lista = S.avisos(F.casais, fontes());
  const ids = lista.map((a) => a.id);
  const casos = [
    ["nothing seen", []],
    ["everything seen", ids],
    ["all but nine", ids.slice(9)],
    ["all but ten", ids.slice(10)],
    ["the last one unseen", ids.slice(0, -1)],
    ["ids of notices gone", ["pv:p-velho:0:2020-01-01", ...ids.slice(12)]],
  ];
  for (const [caso, vistos_] of casos) {
    const vistos = new Set(vistos_);
    const n = S.contarNaoVistos(F.casais, fontes(), vistos, S.CONTADOR_CHEIO);
    assert.equal(n, Math.min(S.naoVistos(lista, vistos), S.CONTADOR_CHEIO), caso);
    assert.equal(String(marcacaoSinoFechado(n)), String(marcacaoSino(lista, vistos, false)), caso);
  }
  assert.equal(S.contarNaoVistos(F.casais, fontes(), new Set()), lista.length, "without a limit, every notice");
}));
