// The validation as the Media Backup view shows it, from reports recorded from `backup_validar`:
// destination pills, findings, the summary pill and footer, the start gate's reason; and the
// scheduling of validation calls, including the reply that comes back for a selection that changed.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as V from "../../ui/previa/app/src/backup/validacao.js";
import { motivoParaNaoIniciar } from "../../ui/previa/app/src/backup/trabalho.js";
import { unidadesDe } from "../../ui/previa/app/src/backup/unidades.js";
import { adiada, gravado, ID, microtarefas, relogioFalso } from "./backup-apoio.mjs";

const unidades = unidadesDe(gravado("unidades"));
const destinos = gravado("destinos");
const [dRaiz, dFotos, dArquivo] = destinos.map((d) => d.id);

test("destination pills: the report's state, else validating, selected or unavailable", () => {
  const pronta = gravado("validacao-pronta");
  const bloqueada = gravado("validacao-bloqueada");
  const fora = gravado("validacao-desconectado");
  const pil = (r, d, validando = false) => V.pilulaDestino(d, V.conferenciaDe(r, d.id), validando).texto;
  assert.deepEqual(destinos.map((d) => pil(pronta, d)), ["Pronto, com avisos", "Pronto, com avisos", "Pronto, com avisos"]);
  assert.deepEqual(destinos.map((d) => pil(bloqueada, d)), ["Pronto, com avisos", "Bloqueado", "Indisponível"]);
  assert.deepEqual(destinos.map((d) => pil(gravado("validacao-sem-origem"), d)), Array(3).fill("Falta selecionar as mídias"));
  assert.equal(V.PILULAS.pronto.texto, "Pronto");
  // Before any report: a pulled-out destination already shows unavailable.
  const semRelatorio = gravado("destinos-desconectado");
  assert.deepEqual(semRelatorio.map((d) => pil(null, d)), ["Selecionado", "Selecionado", "Indisponível"]);
  assert.deepEqual(semRelatorio.map((d) => pil(null, d, true)), ["Validando…", "Validando…", "Validando…"]);
  assert.equal(pil(fora, semRelatorio[2]), "Indisponível");
});

test("findings: at most three detail lines, no duplicate connection line, the ok ones on one line", () => {
  const bloqueada = gravado("validacao-bloqueada");
  const pen = bloqueada.destinos.find((c) => c.unidade_id === ID.pen);
  const a = V.achados(pen, true);
  assert.equal(a.linhas.length, 1);
  assert.equal(a.linhas[0].nivel, "bloqueio");
  assert.match(a.linhas[0].texto, /^vfat: 5 nome\(s\) de arquivo das origens têm caracteres que este disco não aceita/);
  assert.equal(a.linhas[0].detalhe.length, 3);
  assert.equal(a.linhas[0].mais, 2);
  assert.equal(a.oks, "Unidade conectada · Pasta acessível · Gravação testada (arquivo temporário criado e apagado) · Cabe: precisa de 1,0 GB (com margem), há 62 GB livres · Pasta «Ana & Bruno» será criada quando a cópia começar");

  // The pulled-out destination: its connection finding is said by the fixed line instead.
  const fora = V.conferenciaDe(gravado("validacao-desconectado"), dArquivo);
  assert.deepEqual(V.achados(fora, false), { linhas: [], oks: "" });
  assert.equal(V.achados(fora, true).linhas[0].texto, "Unidade desconectada — destino indisponível. Reconecte o disco.");

  const fotos = V.conferenciaDe(bloqueada, dFotos);
  assert.deepEqual(V.achados(fotos, true).linhas, [
    { nivel: "bloqueio", texto: "A pasta escolhida não existe mais. Escolha outra.", detalhe: ["/media/estudio/hd/Fotos"], mais: 0 },
  ]);
  const raiz = V.achados(V.conferenciaDe(bloqueada, dRaiz), true);
  assert.deepEqual(raiz.linhas.map((l) => l.nivel), ["aviso", "aviso"]);
  assert.deepEqual(V.achados(null, true), { linhas: [], oks: "" });

  // The project's folder that is already there: "Pasta «X» já existe", found by the report or written
  // by a backup since it was made.
  const existe = V.achados(V.conferenciaDe(bloqueada, dRaiz), true, bloqueada.projeto_pasta);
  assert.deepEqual(existe.linhas.map((l) => l.nivel), ["aviso"]);
  assert.ok(existe.oks.endsWith(" · Pasta «Ana & Bruno» já existe"), existe.oks);
  assert.ok(V.achados(pen, true, "Ana & Bruno", true).oks.endsWith(" · Pasta «Ana & Bruno» já existe"));
  assert.ok(V.achados(pen, true, "Ana & Bruno", false).oks.endsWith(" · Pasta «Ana & Bruno» será criada quando a cópia começar"));
});

test("the summary's pill and footer", () => {
  const pronta = gravado("validacao-pronta");
  const bloqueada = gravado("validacao-bloqueada");
  const base = { projetoOk: true, validando: false, origensMarcadas: true, destinos: true, relatorio: pronta };
  const casos = [
    [{ projetoOk: false }, "Escolha o projeto"],
    [{ validando: true }, "Validando…"],
    [{ origensMarcadas: false }, "Escolha as mídias"],
    [{ destinos: false }, "Escolha o destino"],
    [{}, "Pronto"],
    [{ relatorio: bloqueada }, "Com bloqueio"],
    [{ relatorio: gravado("validacao-sem-origem") }, "Conferindo"],
    [{ relatorio: null }, "Conferindo"],
  ];
  for (const [mudar, t] of casos) assert.equal(V.pilulaResumo({ ...base, ...mudar }).texto, t, JSON.stringify(mudar));
  assert.deepEqual(V.rodapeResumo(pronta, false), { texto: "3 destino(s) prontos para receber a cópia completa.", tom: "ok" });
  assert.deepEqual(V.rodapeResumo(bloqueada, false), { texto: "3 destino(s) com bloqueio. Resolva antes de copiar.", tom: "" });
  assert.deepEqual(V.rodapeResumo({ erro: "Projeto não encontrado.", destinos: [] }, false), { texto: "Projeto não encontrado.", tom: "crit" });
  assert.deepEqual(V.rodapeResumo(pronta, true), { texto: "Validando…", tom: "" });
  assert.equal(V.rodapeResumo(null, false), null);
});

test("the start gate's reason, first match", () => {
  const base = { job: null, projetoOk: true, marcadas: 2, destinos: 3, validando: false, relatorio: gravado("validacao-pronta"), unidades };
  const copiandoOutro = { ...gravado("estado-copiando"), projeto_id: "outro" };
  const casos = [
    [{ job: copiandoOutro, projetoOk: false }, "Há um backup em andamento."],
    [{ projetoOk: false }, "Escolha o projeto."],
    [{ marcadas: 0 }, "Marque ao menos uma mídia em Mídias removíveis."],
    [{ destinos: 0 }, "Escolha ao menos um destino em Armazenamento."],
    [{ validando: true }, "Conferindo os destinos…"],
    [{ relatorio: null }, "Conferindo os destinos…"],
    [{ relatorio: { erro: "O projeto não tem nome no cadastro.", destinos: [] } }, "O projeto não tem nome no cadastro."],
    [{}, ""],
    [{ job: gravado("estado-validado") }, ""],
    [{ relatorio: gravado("validacao-sem-origem") }, "Marque ao menos uma mídia em Mídias removíveis."],
    [{ relatorio: gravado("validacao-desconectado") }, "Arquivo 2 — Unidade desconectada — destino indisponível. Reconecte o disco."],
    [{ relatorio: gravado("validacao-bloqueada") },
      "Estúdio HD — A pasta escolhida não existe mais. Escolha outra. · Arquivo 2 — Unidade desconectada — destino indisponível. Reconecte o disco. · PEN FAT — vfat: 5 nome(s) de arquivo das origens têm caracteres que este disco não aceita (\\ / : * ? \" < > |, espaço ou ponto no fim)."],
    [{ relatorio: { pronto: false, resumo: "Alguma coisa.", destinos: [] } }, "Alguma coisa."],
    [{ relatorio: { pronto: false, destinos: [] } }, "Os destinos ainda não estão prontos."],
    [{ relatorio: { pronto: false, destinos: [{ estado: "bloqueado", unidade_id: "v-x", itens: [] }] } }, "Unidade — indisponível"],
  ];
  for (const [mudar, t] of casos) assert.equal(motivoParaNaoIniciar({ ...base, ...mudar }), t, JSON.stringify(Object.keys(mudar)));
});

test("a report belongs to the sources, project and destinations it was asked for", () => {
  const k = V.chaveDaSelecao([ID.cartao], "p1", destinos);
  assert.equal(V.chaveDaSelecao([ID.cartao], "p1", destinos.map((d) => ({ ...d }))), k);
  assert.notEqual(V.chaveDaSelecao([ID.cartao, ID.marcado], "p1", destinos), k);
  assert.notEqual(V.chaveDaSelecao([ID.cartao], "p2", destinos), k);
  assert.notEqual(V.chaveDaSelecao([ID.cartao], "p1", destinos.slice(1)), k);
  assert.notEqual(V.chaveDaSelecao([ID.cartao], "p1", gravado("destinos-desconectado")), k, "a destination that went away");
});

// A scheduler over a fake clock whose calls the test answers one by one.
function cenario() {
  const relogio = relogioFalso();
  const s = { origens: [ID.cartao], projeto: "p1", destinos, mostrado: true, chamadas: [], aplicados: [], pinturas: 0 };
  s.agenda = new V.AgendaDeValidacao({
    relogio,
    chamar: (forcar) => {
      const a = adiada();
      s.chamadas.push({ forcar, origens: [...s.origens], ...a });
      return a.promessa;
    },
    chave: () => V.chaveDaSelecao(s.origens, s.projeto, s.destinos),
    podeRodar: () => s.mostrado,
    temDestinos: () => s.destinos.length > 0,
    aplicar: (r) => s.aplicados.push(r),
    aoMudar: () => s.pinturas++,
  });
  s.relogio = relogio;
  return s;
}

test("three changes within 500 ms make one validation; a forced one does not wait", async () => {
  const s = cenario();
  s.agenda.agendar();
  s.relogio.avancar(200);
  s.agenda.agendar();
  s.relogio.avancar(200);
  s.agenda.agendar();
  s.relogio.avancar(499);
  assert.equal(s.chamadas.length, 0);
  s.relogio.avancar(1);
  assert.equal(s.chamadas.length, 1);
  assert.equal(s.agenda.validando, true);
  s.chamadas[0].resolver(gravado("validacao-pronta"));
  await microtarefas();
  assert.equal(s.agenda.validando, false);
  assert.equal(s.aplicados.length, 1);
  assert.equal(s.aplicados[0].chave, V.chaveDaSelecao(s.origens, s.projeto, s.destinos));
  assert.equal(s.aplicados[0].pronto, true);

  s.agenda.agendar(true);
  s.relogio.avancar(0);
  assert.equal(s.chamadas.length, 2);
  assert.equal(s.chamadas[1].forcar, true);
});

test("a change while a validation is in flight makes exactly one more after it", async () => {
  const s = cenario();
  s.agenda.agendar();
  s.relogio.avancar(500);
  assert.equal(s.chamadas.length, 1);
  // Two changes of the same selection while the call is out (the timer fires during the flight).
  s.agenda.agendar();
  s.relogio.avancar(500);
  s.agenda.agendar();
  s.relogio.avancar(500);
  assert.equal(s.chamadas.length, 1, "no second call while one is in flight");
  s.chamadas[0].resolver(gravado("validacao-pronta"));
  await microtarefas();
  s.relogio.avancar(500);
  assert.equal(s.chamadas.length, 2);
  s.chamadas[1].resolver(gravado("validacao-pronta"));
  await microtarefas();
  s.relogio.avancar(5000);
  assert.equal(s.chamadas.length, 2, "and nothing after that");
});

test("a reply for a selection that changed meanwhile is dropped, and the new selection is validated", async () => {
  const s = cenario();
  s.agenda.agendar();
  s.relogio.avancar(500);
  s.origens = [ID.cartao, ID.marcado];
  s.agenda.agendar();
  s.chamadas[0].resolver(gravado("validacao-pronta"));
  await microtarefas();
  assert.deepEqual(s.aplicados, [], "the old selection's report is never kept");
  s.relogio.avancar(500);
  assert.equal(s.chamadas.length, 2);
  assert.deepEqual(s.chamadas[1].origens, [ID.cartao, ID.marcado]);
  s.chamadas[1].recusar("Projeto não encontrado.");
  await microtarefas();
  assert.deepEqual(s.aplicados, [{ erro: "Projeto não encontrado.", destinos: [], chave: V.chaveDaSelecao(s.origens, "p1", destinos) }]);
});

test("without destinations the report is dropped and nothing is asked; a hidden view asks nothing", async () => {
  const s = cenario();
  s.destinos = [];
  s.agenda.agendar();
  s.relogio.avancar(500);
  assert.deepEqual([s.chamadas.length, s.aplicados], [0, [null]]);
  s.destinos = destinos;
  s.mostrado = false;
  s.agenda.agendar();
  s.relogio.avancar(500);
  assert.equal(s.chamadas.length, 0);
});
