// The update banner and the settings section: visibility, situation and progress texts, sizes in
// decimal units, and every text from the update record or an error shown as text, never as markup.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as A from "../../ui/previa/app/src/atualizacao/logica.js";

const HOSTIL = `<img src=x onerror="alert(1)"> & 'aspas'`;
const info = (extra = {}) => ({ ativo: true, atual: "0.1.9", disponivel: true, versao: "0.2.0", notas: "Primeira linha\nSegunda", data: null, ...extra });

test("notes, versions and error texts with markup are shown as text in the banner and the section", () => {
  const i = info({ versao: "0.2.0<script>", notas: `${HOSTIL}\n<b>segunda</b>` });
  const faixa = String(A.marcacaoFaixa({ ...A.estadoInicial(), info: i }));
  const secao = String(A.marcacaoSecao(i, HOSTIL));
  const erro = String(A.marcacaoFaixa({ ...A.estadoInicial(), info: i, faixa: { erro: true, texto: HOSTIL } }));
  for (const m of [faixa, secao, erro]) {
    assert.ok(!m.includes("<img") && !m.includes("<script") && !m.includes("<b>segunda"), m);
    assert.ok(m.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &#39;aspas&#39;"), m);
  }
  assert.ok(faixa.includes("Nova versão 0.2.0&lt;script&gt; disponível."));
  assert.ok(!faixa.includes("segunda"), "the banner shows the first line only");
  assert.ok(secao.includes("&lt;b&gt;segunda&lt;/b&gt;"), "the section shows the whole notes");
  assert.ok(erro.includes('data-acao="atu-fechar"'));
});

test("the banner: while a version is offered and not dismissed, always while installing or failing", () => {
  const e = (extra) => ({ ...A.estadoInicial(), ...extra });
  const casos = [
    [e({}), false],
    [e({ info: info({ disponivel: false }) }), false],
    [e({ info: info() }), true],
    [e({ info: info(), dispensada: "0.2.0" }), false],
    [e({ info: info({ versao: "0.3.0" }), dispensada: "0.2.0" }), true],
    [e({ info: info(), dispensada: "0.2.0", instalando: true }), true],
    [e({ info: info(), dispensada: "0.2.0", faixa: { erro: true, texto: "x" } }), true],
  ];
  for (const [estado, visivel] of casos) assert.equal(A.faixaVisivel(estado), visivel, JSON.stringify(estado));
  const oferta = String(A.marcacaoFaixa(e({ info: info() })));
  assert.ok(oferta.includes("Primeira linha") && oferta.includes("Atualizar agora") && oferta.includes("Depois"));
  const instalando = String(A.marcacaoFaixa(e({ info: info(), instalando: true, faixa: { texto: A.PREPARANDO } })));
  assert.ok(instalando.includes("Preparando a atualização…") && !instalando.includes("Atualizar agora"));
});

test("the section: versions, situation, the card, the note", () => {
  const semEndereco = { ativo: false, atual: "0.1.9", disponivel: false };
  const sit = [
    [null, null, "Procurando…"],
    [semEndereco, "teste", "Esta versão de teste não se atualiza sozinha."],
    [semEndereco, "producao", "Esta versão não procura atualizações automaticamente."],
    [semEndereco, null, "Esta versão não procura atualizações automaticamente."],
    [{ ativo: true, atual: "0.1.9", disponivel: false }, "teste", "Você está na versão mais recente"],
    [info(), "producao", "Versão 0.2.0 disponível"],
  ];
  for (const [i, ambiente, t] of sit) assert.equal(A.situacaoTxt(i, ambiente), t, `${JSON.stringify(i)} ${ambiente}`);
  // A build that does not look for updates offers no check and says nothing about checks every 6 hours.
  for (const ambiente of ["producao", "teste"]) {
    const sem = String(A.marcacaoSecao(semEndereco, "", ambiente));
    assert.ok(!sem.includes("a cada 6 horas") && !sem.includes("Procurar atualizações") && !sem.includes("Versão mais recente"), sem);
    assert.ok(sem.includes("<b>0.1.9</b>"));
  }
  // A check the user asked for always ends in a result.
  assert.equal(A.resultadoTxt({ ativo: true, atual: "0.1.9", disponivel: false }), "Você está na versão mais recente.");
  assert.equal(A.resultadoTxt(info()), "Nova versão 0.2.0 disponível.");
  const vazia = String(A.marcacaoSecao(null));
  assert.equal((vazia.match(/<b>—<\/b>/g) || []).length, 2, "installed and newest as —");
  assert.ok(vazia.includes('<span class="tag">beta</span>') && vazia.includes(A.NOTA) && vazia.includes("Procurar atualizações"));
  assert.ok(!vazia.includes("atu-cartao"));
  const atual = String(A.marcacaoSecao({ ativo: true, atual: "0.1.9", disponivel: false }));
  assert.equal((atual.match(/<b>0\.1\.9<\/b>/g) || []).length, 2, "the newest is the running one");
  const nova = String(A.marcacaoSecao(info()));
  assert.ok(nova.includes("atu-cartao") && nova.includes("Primeira linha\nSegunda") && nova.includes("<b>0.2.0</b>"));
});

test("progress texts in decimal units, with or without the total", () => {
  assert.equal(A.progressoTxt({ baixado: 1234567, total: 35000000 }), "Baixando a atualização… 1,2 MB de 35 MB");
  assert.equal(A.progressoTxt({ baixado: 999, total: null }), "Baixando a atualização… 999 B");
  assert.equal(A.progressoTxt({ pronto: true }), "Atualização instalada. Reiniciando o zelt.studio…");
  assert.equal(A.progressoTxt({ baixado: 10_500_000, total: 5e12 }), "Baixando a atualização… 11 MB de 5,0 TB");
});

test("the first line of the notes", () => {
  assert.equal(A.primeiraLinha("  Uma\r\nDuas"), "Uma");
  assert.equal(A.primeiraLinha(null), "");
  assert.equal(A.primeiraLinha("\nDuas"), "");
});
