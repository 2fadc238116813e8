// The studio's read as the main interface shows it: a document whose stored text cannot be read is set
// aside and named while the rest of the studio opens; a read that fails as a whole names the studio,
// says what happened in Portuguese before the system's text, and offers the safety copies; and what
// stands in for the studio before its read (the first frame, the search, the bell) never says it is
// empty. Through the data layer over a fake of the native commands, as the page does it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { ajustesPadrao } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { criarApi } from "../../ui/compartilhado/src/nucleo/api.js";
import * as O from "../../ui/previa/app/src/onboarding/onboarding.js";
import * as M from "../../ui/previa/app/src/marcacao.js";
import { marcacaoSino } from "../../ui/previa/app/src/sino/marcacao.js";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const UTF8 = "JSON inválido em notas/n-2: o texto guardado tem bytes que não formam texto UTF-8 válido. Texto técnico: syntax error while parsing value - invalid string: ill-formed UTF-8 byte";
const perfil = { nome: "Lume Filmes", onboarding: { concluido: true, em: "2027-03-01T12:00:00.000Z", pulado: false } };
const ficha = (arquivo, motivo, criado) => ({ arquivo, motivo, criado, tamanho: 4096, sha256: "a".repeat(64), contador: 7, documentos: 12,
  arquivos: 0, versao_esquema: 1, conferida: true, versao_app: "0.1.0" });
const COPIAS = [ficha("dados-20270301-120000-abertura.sqlite", "abertura", "2027-03-01T12:00:00-03:00"),
  ficha("dados-20270228-090000-automatica.sqlite", "automatica", "2027-02-28T09:00:00-03:00")];
const texto = (m) => String(m).replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();

// A page of its own for each case: the data layer's memory as the page starts.
let paginas = 0;
const novaPagina = () => import(`../../ui/previa/app/src/dados.js?leitura=${++paginas}`);

test("a document that cannot be read is set aside: the rest opens, nothing is written over it, the notice says what to do", async () => {
  const casos = [
    { nome: "a note", danificados: [["notas", "n-2", UTF8]], projetos: 2, notas: 1, rotulos: ["Nota n-2"] },
    { nome: "a project and the editing templates", danificados: [["casais", "p-b", "JSON inválido em casais/p-b: o texto guardado não é um JSON completo e válido. Texto técnico: unexpected end of input"],
      ["sistema", "modelos", "JSON inválido em sistema/modelos: aninhamento acima de 512 níveis"]], projetos: 1, notas: 2,
      rotulos: ["Projeto p-b", "Modelos de edição"] },
    { nome: "the profile, in a studio with no project left", danificados: [["sistema", "workspace", "JSON inválido em sistema/workspace: x"],
      ["casais", "p-a", "JSON inválido em casais/p-a: x"], ["casais", "p-b", "JSON inválido em casais/p-b: x"]], projetos: 0, notas: 2,
      rotulos: ["Projeto p-a", "Projeto p-b", "Perfil do estúdio"] },
    // Named by what their stored text still shows, when the native side found it.
    { nome: "a project and a note that still show their client and first line", danificados: [["casais", "p-b", "JSON inválido em casais/p-b: x", "Bia e Caio"],
      ["notas", "n-2", UTF8, "buscar o álbum"]], projetos: 1, notas: 1, rotulos: ["Projeto Bia e Caio", "Nota “buscar o álbum”"] },
    { nome: "a drive's memory, which the native side reads", danificados: [["midias", "uuid-a", "JSON inválido em midias/uuid-a: x"]],
      projetos: 2, notas: 2, rotulos: ["Memória da unidade uuid-a"] },
    // Neither document that names the studio can be read: it is named as its record names it, never by
    // the defaults' sample, and the settings form holds that name.
    { nome: "the profile and the settings", danificados: [["sistema", "ajustes", "JSON inválido em sistema/ajustes: x"],
      ["sistema", "workspace", "Documento inválido em sistema/workspace: o texto guardado é JSON, mas é uma lista, e não um objeto como todo documento do estúdio."]],
      projetos: 2, notas: 2, rotulos: ["Ajustes do estúdio", "Perfil do estúdio"], estudio: "Lume Filmes do registro" },
  ];
  for (const c of casos) {
    const dados = await novaPagina();
    const ponte = criarPonteFalsa({
      casais: { "p-a": { nomes: "Ana & Leo" }, "p-b": { nomes: "Bia & Caio" } },
      notas: { "n-1": { txt: "ligar" }, "n-2": { txt: "buscar" } },
      sistema: { workspace: perfil, ajustes: { zuduvaz: "Lume Filmes" }, modelos: { itens: [{ id: "m" }] } },
      midias: { "uuid-a": { apelido: "Cartão A" }, "uuid-b": { apelido: "Cartão B" } },
    });
    for (const [colecao, id, erro, mostra] of c.danificados) ponte.danificar(colecao, id, erro, mostra);
    ponte.registro = "Lume Filmes do registro";
    const api = criarApi(ponte.invoke);
    await dados.carregar(api, ajustesPadrao());
    const estudio = c.estudio || "Lume Filmes";
    assert.deepEqual([dados.db.nomeZuduvaz, dados.db.AJ.zuduvaz], [estudio, estudio], c.nome);

    assert.deepEqual([dados.db.leitura, dados.db.jaLida, dados.db.casais.length, dados.db.notas.length], ["lida", true, c.projetos, c.notas], c.nome);
    assert.deepEqual(dados.db.separados.map(M.rotuloSeparado), c.rotulos, c.nome);
    assert.equal(dados.estudioLidoInteiro(), false, c.nome);
    assert.equal(O.precisaOnboarding(false, dados.db.workspace, dados.db.casais, dados.estudioLidoInteiro()), false,
      `${c.nome}: a studio with a document set aside is not new, whatever its memory lacks`);

    // Seeding writes only what is missing, never over a document set aside.
    await dados.garantirSemente(api);
    const gravados = ponte.chamadas.filter((x) => x.nome === "doc_gravar").map((x) => `${x.args.colecao}/${x.args.id}`);
    assert.deepEqual(gravados, ["sistema/biblioteca", "sistema/atividades"], c.nome);
    for (const [colecao, id] of c.danificados) assert.equal(ponte.danificadoAinda(colecao, id), true, `${c.nome}: ${colecao}/${id} kept`);

    const aviso = texto(M.marcacaoSeparados(dados.db.separados));
    const n = c.danificados.length;
    assert.ok(aviso.startsWith(n === 1 ? "Um documento do estúdio não pôde ser lido e ficou de lado." : `${n} documentos do estúdio não puderam ser lidos e ficaram de lado.`), aviso);
    assert.match(aviso, /nada foi apagado nem gravado por cima/);
    assert.match(aviso, /restaure uma cópia de segurança/);
    assert.match(aviso, /remova (o|esse) documento/);
    for (const r of c.rotulos) assert.ok(aviso.includes(r), `${c.nome}: ${r}`);
    const m = String(M.marcacaoSeparados(dados.db.separados));
    assert.equal((m.match(/data-acao="separado-remover"/g) || []).length, n);
    assert.ok(m.includes('data-cfg-ir="copias"'), "the way to the safety copies");
  }

  // The note's reason: Portuguese first, the reader's text apart.
  const dados = await novaPagina();
  const ponte = criarPonteFalsa({ notas: { "n-2": {} }, sistema: { workspace: perfil } });
  ponte.danificar("notas", "n-2", UTF8);
  await dados.carregar(criarApi(ponte.invoke), ajustesPadrao());
  const aviso = texto(M.marcacaoSeparados(dados.db.separados));
  assert.ok(aviso.includes("Detalhe: JSON inválido em notas/n-2: o texto guardado tem bytes que não formam texto UTF-8 válido. Texto técnico: syntax error"), aviso);
  assert.ok(aviso.indexOf("Detalhe:") < aviso.indexOf("Texto técnico:"));

  // Once removed (or restored), the next read is whole again.
  await ponte.invoke("doc_apagar", { colecao: "notas", id: "n-2" });
  await dados.carregar(criarApi(ponte.invoke), ajustesPadrao());
  assert.deepEqual([dados.db.separados, dados.estudioLidoInteiro()], [[], true]);
});

test("a read that fails as a whole names the studio and offers its safety copies; a restore then reads it", async () => {
  const casos = [
    // which listings are refused, the record's name, the name on the screen
    { nome: "the notes refused, the profile read", recusadas: ["notas"], registro: "Registro", tela: "Lume Filmes" },
    { nome: "everything refused", recusadas: ["casais", "notas", "sistema"], registro: "Lume (conta)", tela: "Lume (conta)" },
    { nome: "everything refused, no record", recusadas: ["casais", "notas", "sistema"], registro: null, tela: "" },
  ];
  for (const c of casos) {
    const dados = await novaPagina();
    const ponte = criarPonteFalsa({ casais: { p1: { nomes: "Ana" } }, sistema: { workspace: perfil } });
    for (const col of c.recusadas) ponte.falharListagem.set(col, "Erro no banco: disk I/O error");
    ponte.registro = c.registro;
    ponte.copias = COPIAS;
    const api = criarApi(ponte.invoke);
    await assert.rejects(dados.carregar(api, ajustesPadrao()), (e) => e === "Erro no banco: disk I/O error");
    assert.deepEqual([dados.db.leitura, dados.db.jaLida, dados.db.nomeNaFalha], ["falhou", false, c.tela], c.nome);
    assert.deepEqual(dados.db.copiasLista.map((f) => f.arquivo), COPIAS.map((f) => f.arquivo), `${c.nome}: the copies, even so`);

    const m = M.marcacaoLeitura(dados.db.leitura, dados.db.erroLeitura, { nome: dados.db.nomeNaFalha, copias: dados.db.copiasLista });
    const t = texto(m);
    assert.ok(t.includes(M.LEITURA_FALHOU), t);
    assert.equal(String(m).includes('class="leitura-nome"'), c.tela !== "", c.nome);
    if (c.tela) assert.ok(t.includes(c.tela), t);
    assert.ok(t.includes("Detalhe: O banco de dados do estúdio não respondeu à leitura. Texto técnico: Erro no banco: disk I/O error"), t);
    assert.ok(String(m).includes('data-acao="estudio-reler"'));
    assert.deepEqual([...String(m).matchAll(/data-acao="copia-restaurar" data-arquivo="([^"]+)"/g)].map((x) => x[1]), COPIAS.map((f) => f.arquivo));
    assert.ok(t.includes("01/03/2027 12:00:00 Ao abrir o app 12 doc."), t);
  }

  // With no copies the screen says so; the read that comes back after a restore opens the studio.
  const dados = await novaPagina();
  const ponte = criarPonteFalsa({ casais: { p1: { nomes: "Ana" } }, sistema: { workspace: perfil } });
  ponte.falharListagem.set("casais", "Banco travado por um erro anterior.");
  await assert.rejects(dados.carregar(criarApi(ponte.invoke), ajustesPadrao()));
  const t = texto(M.marcacaoLeitura(dados.db.leitura, dados.db.erroLeitura, { nome: dados.db.nomeNaFalha, copias: dados.db.copiasLista }));
  assert.ok(t.includes("Detalhe: Banco travado por um erro anterior.") && !t.includes("Texto técnico"), t);
  assert.ok(t.includes("Nenhuma cópia ainda."), t);
  ponte.falharListagem.clear();
  await dados.carregar(criarApi(ponte.invoke), ajustesPadrao());
  assert.deepEqual([dados.db.leitura, dados.db.casais.length, dados.db.nomeZuduvaz], ["lida", 1, "Lume Filmes"]);
});

test("a failure's detail: what happened in Portuguese first, the system's own text after it", () => {
  const casos = [
    [UTF8, "JSON inválido em notas/n-2: o texto guardado tem bytes que não formam texto UTF-8 válido.",
      "syntax error while parsing value - invalid string: ill-formed UTF-8 byte"],
    ["Erro no banco: database disk image is malformed", "O banco de dados do estúdio não respondeu à leitura.", "Erro no banco: database disk image is malformed"],
    ["Erro de arquivo: Input/output error", "Um arquivo do estúdio não pôde ser lido.", "Erro de arquivo: Input/output error"],
    ["Banco travado por um erro anterior.", "Banco travado por um erro anterior.", ""],
    // The integrity report (English, several lines, parentheses of its own) goes after the sentence.
    ["O banco local falhou na conferência de integridade (*** in database main ***\nPage 3 (x): btreeInitPage() returns error code 11). Nada foi alterado. Restaure uma cópia de segurança.",
      "O banco local falhou na conferência de integridade. Nada foi alterado. Restaure uma cópia de segurança.",
      "*** in database main ***\nPage 3 (x): btreeInitPage() returns error code 11"],
    ["A cópia falhou na conferência de integridade (row 2 missing from index). Nada foi restaurado.",
      "A cópia falhou na conferência de integridade. Nada foi restaurado.", "row 2 missing from index"],
    ["JSON inválido em c/fundo: aninhamento acima de 512 níveis", "JSON inválido em c/fundo: aninhamento acima de 512 níveis", ""],
    [undefined, "", ""],
  ];
  for (const [erro, resumo, tecnico] of casos) assert.deepEqual(M.detalheDaFalha(erro), { resumo, tecnico }, String(erro));
});

test("before the studio is read: the first frame, the search and the bell say it is being read or could not be", () => {
  // The page's static markup is the first frame: the same waiting line the frame draws during the read.
  const pagina = readFileSync(new URL("../../ui/previa/app/index.html", import.meta.url), "utf8");
  const conteudo = /<main class="conteudo" id="conteudo">([\s\S]*?)<\/main>/.exec(pagina);
  assert.ok(conteudo, "the content area");
  assert.equal(conteudo[1], `<div class="pagina">${M.marcacaoLeitura("lendo", null)}</div>`);

  for (const [leitura, dito] of [["lendo", "Abrindo o estúdio…"], ["falhou", "Os dados do estúdio não puderam ser lidos."]]) {
    const busca = texto(M.marcacaoBuscaSemEstudio(leitura));
    assert.ok(busca.startsWith(dito) && !busca.includes("Nada encontrado"), busca);
    const sino = texto(marcacaoSino([], new Set(), true, M.semEstudio(leitura)));
    assert.ok(sino.includes(dito) && !sino.includes("Tudo em dia"), sino);
  }
  assert.ok(texto(marcacaoSino([], new Set(), true)).includes("Nada novo por aqui. Tudo em dia."));
});
