// The account, storage, app-folder and project cards of the Cloud Backup view and the Drive browser's
// rules, from recorded replies of `nuvem_estado`, `nuvem_conta`, `nuvem_raizes`, `nuvem_listar` and
// `nuvem_projeto`.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as C from "../../ui/previa/app/src/nuvem/cartoes.js";
import * as N from "../../ui/previa/app/src/nuvem/navegador.js";
import { gravado, MAL } from "./nuvem-apoio.mjs";

const [ana, bia] = C.contasDe(gravado("estado"));

test("which account the view works with, and which accounts are asked for their quota", () => {
  const contas = [bia, ana];
  const casos = [
    [contas, "google-222", "google-222"],
    [contas, "google-999", "google-111"],
    [contas, null, "google-111"],
    [[bia], null, "google-222"],
    [[], "google-111", null],
  ];
  for (const [lista, atual, esperada] of casos) assert.equal(C.contaEscolhida(lista, atual), esperada, String(atual));
  // An account that must reconnect is not asked; one asked already in this page load is not asked again.
  assert.deepEqual(C.contasAConferir(contas, Object.create(null)).map((c) => c.id), ["google-111"]);
  assert.deepEqual(C.contasAConferir(contas, { "google-111": true }), []);
  // Entries without an id are not accounts.
  assert.deepEqual(C.contasDe({ contas: [null, { id: "" }, { id: 3 }, "x"] }), []);
});

test("the account line: face, name, situation and access", () => {
  assert.deepEqual(C.rostoDaConta(ana), { inicial: "<" });
  // A photo that is not an image data address is never used.
  assert.deepEqual(C.rostoDaConta(bia), { inicial: "B" });
  assert.deepEqual(C.rostoDaConta({ foto: "data:image/png;base64,AAAA" }), { foto: "data:image/png;base64,AAAA" });
  assert.deepEqual(C.rostoDaConta({ nome: "  élida ", email: "x@y" }), { inicial: "É" });
  assert.deepEqual(C.rostoDaConta({ nome: " ", email: "" }), { inicial: "?" });
  assert.equal(C.nomeDaConta(bia), "bia@exemplo.com");

  const conta = gravado("conta");
  const casos = [
    [bia, {}, "Reconecte a conta", "aviso"],
    [ana, {}, "Conferindo a conexão…", ""],
    [ana, { "google-111": { erro: "Sem conexão: <b>tempo esgotado</b>" } }, "Sem conexão: <b>tempo esgotado</b>", "aviso"],
    [ana, { "google-111": conta }, "● Conexão estabelecida", "ok"],
  ];
  for (const [c, info, texto, tom] of casos) assert.deepEqual(C.situacaoDaConta(c, info), { texto, tom });
  assert.equal(C.acessoDaConta(ana).texto, "acesso limitado");
  assert.equal(C.acessoDaConta(bia).texto, "acesso completo");
  assert.equal(C.botaoConectar([]), "Conectar conta Google");
  assert.equal(C.botaoConectar([ana]), "Conectar outra conta Google");
});

test("the storage card", () => {
  const conta = gravado("conta");
  const com = (mudar) => ({ "google-111": { ...conta, ...mudar } });
  assert.deepEqual(C.armazenamento(null, {}), { mensagem: "Conecte uma conta Google." });
  assert.deepEqual(C.armazenamento(bia, {}), { mensagem: "Reconecte a conta para ver o espaço." });
  assert.deepEqual(C.armazenamento(ana, {}), { mensagem: "Conferindo o espaço…" });
  assert.deepEqual(C.armazenamento(ana, { "google-111": { erro: "x" } }), { mensagem: "Conferindo o espaço…" });
  assert.deepEqual(C.armazenamento(ana, com({ espaco_total: null })), { mensagem: "14 GB usados · sem limite informado pelo Google" });
  assert.deepEqual(C.armazenamento(ana, com({ espaco_total: 0 })), { mensagem: "14 GB usados · sem limite informado pelo Google" });
  const a = C.armazenamento(ana, com({}));
  assert.deepEqual([a.livre, a.chip, a.pct, a.tom, a.pouco], ["1,5 GB livres de 15 GB", "90% usado", 90, "aviso", true]);
  assert.equal(a.linha, "14 GB usados · inclui Gmail e Google Fotos (o espaço é da conta, não só da pasta do zelt.studio)");
  const cheio = C.armazenamento(ana, com({ espaco_usado: 16000000000 }));
  assert.deepEqual([cheio.livre, cheio.pct, cheio.tom], ["0 B livres de 15 GB", 100, "erro"]);
  assert.equal(C.armazenamento(ana, com({ espaco_usado: 12000000000 })).pouco, false);
});

test("the app folder card names the app folder with either access", () => {
  const limitado = C.pastaDoApp(ana, gravado("raizes-limitado"));
  assert.equal(limitado.nome, "Tolvar's Studio");
  assert.equal(limitado.raiz.id, "1AppPasta");
  const completo = C.pastaDoApp(bia, gravado("raizes-completo"));
  assert.equal(completo.nome, "Tolvar's Studio");
  assert.equal(completo.dentroDe.id, "root");
  assert.deepEqual(C.pastaDoApp(ana, []), { mensagem: "Carregando a pasta…" });
  assert.deepEqual(C.pastaDoApp(bia, [{ id: "~compartilhados", nome: "x" }]), { mensagem: "Carregando a pasta…" });
  assert.deepEqual(C.pastaDoApp(null, gravado("raizes-limitado")), { mensagem: "Conecte uma conta Google." });
});

test("the project card: the list order, the destination and the counts", () => {
  const casais = [
    { id: "a", nomes: "Sem data" },
    { id: "b", nomes: "Antigo", data: "2024-02-03" },
    { id: "c", nomes: MAL, data: "2026-05-16" },
    { id: "d", data: "2025-01-01" },
    null,
  ];
  assert.deepEqual(C.projetosDaLista(casais), [
    { id: "c", texto: `${MAL} · 16/05/2026` },
    { id: "d", texto: "d · 01/01/2025" },
    { id: "b", texto: "Antigo · 03/02/2024" },
    { id: "a", texto: "Sem data · —" },
  ]);
  const info = gravado("projeto");
  assert.equal(C.destinoDaConta(info, "google-111").caminho, `Tolvar's Studio / ${MAL}`);
  assert.equal(C.destinoDaConta(info, "google-333"), null);
  assert.equal(C.destinoDaConta(null, "google-111"), null);
  assert.equal(C.linhaDaContagem(info), "2 verificados · 1 sem verificação completa · 4 na fila · 1 com erro");
  assert.equal(C.linhaDaContagem({ destinos: [], contagem: [] }), "");
});

test("the browser: listing, moving along the path, actions and the project's folder", () => {
  const raizes = N.itensDe(gravado("raizes-limitado"));
  const pagina = N.paginaDe(gravado("listar"));
  assert.equal(pagina.itens.length, 7);
  assert.equal(pagina.proxima, "token-2");
  assert.deepEqual(N.paginaDe({ itens: [{ id: 1, nome: "x" }, { id: "a" }], proxima: "" }), { itens: [], proxima: null });

  const app = raizes[0];
  let pos = N.abrirRaiz(app);
  pos = N.abrirPasta(pos.pilha, pos.busca, pagina.itens[1]);
  assert.deepEqual(pos.pilha.map((p) => p.id), ["1AppPasta", "1Mal"]);
  assert.equal(N.caminhoDaPilha(pos.pilha), `Tolvar's Studio / ${MAL}`);
  assert.deepEqual(N.pastaParaProjeto(pos.pilha, ""), { pasta: "1Mal", caminho: `Tolvar's Studio / ${MAL}` });
  assert.deepEqual(N.trilha(pos.pilha, "").partes.map((p) => [p.i, p.atual]), [[0, false], [1, true]]);
  // A folder found by a search opens under the root the search started from.
  const achada = N.abrirPasta(pos.pilha, "ana", pagina.itens[0]);
  assert.deepEqual([achada.pilha.map((p) => p.id), achada.busca], [["1AppPasta", "1Pasta"], ""]);
  assert.deepEqual(N.voltarNaTrilha(pos.pilha, 0).pilha.map((p) => p.id), ["1AppPasta"]);
  assert.deepEqual(N.trilha(pos.pilha, "x"), { busca: "x" });

  const sel = { "1Aspas": pagina.itens[2], "1Ctrl": pagina.itens[3] };
  assert.deepEqual(N.acoesDoNavegador(pos.pilha, "", sel), { adicionar: true, selecionados: 2, baixar: "Baixar 2 selecionados" });
  assert.equal(N.acoesDoNavegador(pos.pilha, "x", {}).adicionar, false);
  // The picked-items root takes nothing in and cannot be a project's folder.
  const liberados = N.abrirRaiz(raizes[1]).pilha;
  assert.equal(N.acoesDoNavegador(liberados, "", {}).adicionar, false);
  assert.equal(N.pastaParaProjeto(liberados, ""), null);
  assert.equal(N.pastaParaProjeto(pos.pilha, "x"), null);
  assert.equal(N.acoesDoNavegador([], "", {}).adicionar, false);
});

test("item lines and the texts of download, picker and trash answers", () => {
  const itens = N.itensDe(gravado("listar").itens);
  const linhas = itens.map((it, i) => N.linhaDoItem(it, i, { "1Longo": it }));
  assert.deepEqual(linhas.map((l) => [l.pasta, l.nativo, l.tamanho, l.data, l.marcado]), [
    [true, false, "", "03/11/2026", false],
    [true, false, "", "04/11/2026", false],
    [false, false, "2,5 MB", "05/11/2026", false],
    [false, false, "12 B", "05/11/2026", false],
    [false, false, "123 GB", "06/11/2026", true],
    [false, true, "", "07/11/2026", false],
    [false, false, "1 B", "07/11/2026", false],
  ]);
  assert.equal(N.textoDoBaixar({ itens: 0 }), "");
  assert.equal(N.textoDoBaixar({ itens: 3, nativos: 0, pasta: "/x" }), "3 arquivos na fila de download");
  assert.equal(N.textoDoBaixar({ itens: 3, nativos: 2 }), "3 arquivos na fila de download · 2 documentos do Google ficaram de fora");
  assert.equal(N.textoDoEscolher([]), "Nada foi escolhido");
  assert.equal(N.textoDoEscolher(itens.slice(0, 2)), "2 itens liberados para o app");
  const sel = Object.create(null);
  for (const it of itens) sel[it.id] = it;
  const lix = N.nomesDaLixeira(sel);
  assert.equal(lix.n, 7);
  assert.equal(lix.nomes.length, 6);
  assert.equal(lix.mais, true);
  assert.equal(N.nomesDaLixeira({ a: itens[0] }).mais, false);
});
