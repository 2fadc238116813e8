// The import queue: adding scan results and their avisos, the summary, each row's texts and actions,
// the main button, removing, the rows a long queue draws, and the markup of rows and the empty queue.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  ALTURA_LINHA, aLer, acoesDoItem, adicionarVarredura, botaoPrincipal, dataTxt, janelaVisivel, removerSelecionados,
  resultadoDoItem, resumo, tamanhoTxt,
} from "../../ui/importacao/src/fila.js";
import { areaDaFila, avisoDaVarredura, corpoFila } from "../../ui/importacao/src/marcacao.js";

const scan = (id, extra = {}) => ({ id, nome: `${id}.pdf`, pasta: "Contratos/2026", caminho: `/c/${id}.pdf`, tamanho: 2048,
  modificado: "2026-05-04T10:20:30-03:00", ...extra });

function filaCom(estados) {
  const fila = new Map();
  adicionarVarredura(fila, { itens: estados.map((_, k) => scan(`i${k + 1}`)) });
  estados.forEach((e, k) => (fila.get(`i${k + 1}`).estado = e));
  return fila;
}

test("a scan result adds its new items, waiting and selected, in order; the message counts them and the ignored", () => {
  const fila = new Map();
  const r1 = adicionarVarredura(fila, {
    itens: [scan("i2"), scan("i1"), scan("i2"), { nome: "sem id.pdf" }, null],
    ignorados: 3,
    ignorados_tipos: { "(sem extensão)": 1, photoslibrary: 1, txt: 1 },
  });
  assert.deepEqual([...fila.keys()], ["i2", "i1"]);
  assert.deepEqual(fila.get("i1"), { ...scan("i1"), estado: "aguardando", sel: true });
  assert.deepEqual(r1, { novos: 2, aviso: "2 PDF(s) adicionados · 3 ignorado(s): 1 (sem extensão), 1 photoslibrary, 1 txt", avisos: [] });

  // A file scanned again keeps its id and is not listed twice; its state stays.
  fila.get("i1").estado = "lido";
  const r2 = adicionarVarredura(fila, { itens: [scan("i1"), scan("i3", { tamanho: -5, nome: 7 })], ignorados: 0 });
  assert.deepEqual(r2, { novos: 1, aviso: "1 PDF(s) adicionados", avisos: [] });
  assert.equal(fila.get("i1").estado, "lido");
  assert.deepEqual([fila.get("i3").nome, fila.get("i3").tamanho], ["", 0]);
  assert.deepEqual(adicionarVarredura(fila, null), { novos: 0, aviso: "0 PDF(s) adicionados", avisos: [] });
});

test("the scan's avisos reach the page: each text once, the first twenty and how many more", () => {
  const limite = "Limite de 5000 PDFs atingido; o restante foi ignorado.";
  const casos = [
    [[limite, limite, "Sem permissão para ler /c/a", limite], [limite, "Sem permissão para ler /c/a"]],
    [Array.from({ length: 25 }, (_, i) => `Sem permissão para ler /c/${i}`),
      [...Array.from({ length: 20 }, (_, i) => `Sem permissão para ler /c/${i}`), "… e mais 5 aviso(s)."]],
    [["", 7, null, "Link simbólico ignorado: /c/l"], ["Link simbólico ignorado: /c/l"]],
  ];
  for (const [avisos, esperado] of casos) assert.deepEqual(adicionarVarredura(new Map(), { itens: [], avisos }).avisos, esperado);
  const m = String(avisoDaVarredura([limite, "<b>/c</b>"]));
  assert.match(m, /<li>Limite de 5000 PDFs atingido; o restante foi ignorado\.<\/li><li>&lt;b&gt;\/c&lt;\/b&gt;<\/li>/);
  assert.equal(String(avisoDaVarredura([])), "");
});

test("a long queue draws the rows in view and spacers for the others", () => {
  const casos = [
    // total, scrolled, height → first row, end, spacer heights
    [5000, 0, 580, { inicio: 0, fim: 20, antes: 0, depois: 4980 * ALTURA_LINHA }],
    [5000, 58 * 1000 + 20, 580, { inicio: 990, fim: 1021, antes: 990 * ALTURA_LINHA, depois: 3979 * ALTURA_LINHA }],
    [5000, 58 * 5000, 580, { inicio: 4990, fim: 5000, antes: 4990 * ALTURA_LINHA, depois: 0 }],
    [3, 0, 580, { inicio: 0, fim: 3, antes: 0, depois: 0 }],
    [0, 100, 580, { inicio: 0, fim: 0, antes: 0, depois: 0 }],
    [40, -30, 0, { inicio: 0, fim: 10, antes: 0, depois: 30 * ALTURA_LINHA }],
  ];
  for (const [total, topo, altura, esperado] of casos) assert.deepEqual(janelaVisivel(total, topo, altura), esperado, `${total} ${topo}`);

  const fila = filaCom(Array.from({ length: 50 }, () => "aguardando"));
  const m = String(corpoFila([...fila.values()], janelaVisivel(50, 58 * 20, 290)));
  assert.equal((m.match(/<tr class="linha"/g) || []).length, 25);
  assert.match(m, /^<tr class="espaco" aria-hidden="true"><td colspan="7" style="height:580px"><\/td><\/tr><tr class="linha" data-id="i11"/);
  assert.match(m, /data-id="i35"[\s\S]*<tr class="espaco" aria-hidden="true"><td colspan="7" style="height:870px"><\/td><\/tr>$/);
});

test("summary line, sizes and dates", () => {
  assert.equal(resumo(new Map()), "Nenhum arquivo selecionado.");
  const fila = filaCom(["lido", "lido", "conferir", "duplicado", "invalido", "falha", "criado", "aguardando"]);
  assert.equal(resumo(fila), "8 PDF(s) · 2 lidos · 1 a conferir · 1 duplicados · 2 com problema · 1 projetos criados");

  for (const [bytes, txt] of [[0, "1 KB"], [300, "1 KB"], [1536, "2 KB"], [1048576, "1024 KB"], [1048577, "1,0 MB"], [5.5 * 1048576, "5,5 MB"]]) {
    assert.equal(tamanhoTxt(bytes), txt, String(bytes));
  }
  for (const [s, txt] of [["2026-05-04T10:20:30-03:00", "04/05/2026"], ["2026-05-04", "04/05/2026"], ["", "—"], [null, "—"], ["ontem", "—"]]) {
    assert.equal(dataTxt(s), txt, String(s));
  }
});

test("result column: the error, else the reading, else the duplicate, else a dash", () => {
  const leitura = { nomes: "Ana & Bruno", data: "2027-03-12", total: 12500, avisos: ["a", "b"] };
  const casos = [
    [{ erro: "O arquivo não começa como PDF." }, { tipo: "erro", texto: "O arquivo não começa como PDF." }],
    [{ resultado: leitura, qtd: 5 }, { tipo: "leitura", nomes: "Ana & Bruno", linha: "12/03/2027 · R$\u00a012.500,00 · 5/6 partes · 2 aviso(s)" }],
    [{ resultado: { nomes: "", data: "", total: null, avisos: [] }, qtd: 0 }, { tipo: "leitura", nomes: "nome a conferir", linha: "— · valor a conferir · 0/6 partes" }],
    [{ dup: "este PDF já foi importado" }, { tipo: "dup", texto: "este PDF já foi importado" }],
    [{}, { tipo: "nada", texto: "—" }],
  ];
  for (const [item, esperado] of casos) assert.deepEqual(resultadoDoItem(item), esperado);
});

test("actions per state, the main button and removing the selected", () => {
  const tabela = {
    aguardando: [false, true, true], lendo: [false, false, false], lido: [true, true, true], conferir: [true, true, true],
    duplicado: [false, true, true], invalido: [false, true, true], falha: [false, true, true], criado: [false, false, true],
  };
  for (const [estado, [conferir, reprocessar, remover]] of Object.entries(tabela)) {
    assert.deepEqual(acoesDoItem({ estado }), { conferir, reprocessar, remover }, estado);
  }

  const fila = filaCom(["aguardando", "aguardando", "lido", "lendo"]);
  assert.deepEqual(botaoPrincipal(fila, false), { texto: "Ler 2 contratos", desabilitado: false, destaque: true });
  fila.get("i2").sel = false;
  assert.deepEqual(aLer(fila), ["i1"]);
  assert.deepEqual(botaoPrincipal(fila, false), { texto: "Ler 1 contrato", desabilitado: false, destaque: true });
  assert.deepEqual(botaoPrincipal(fila, true), { texto: "Lendo contratos…", desabilitado: true, destaque: false });
  fila.get("i1").sel = false;
  assert.deepEqual(botaoPrincipal(fila, false), { texto: "Ler contratos", desabilitado: true, destaque: false });

  fila.get("i1").sel = true;
  assert.deepEqual(removerSelecionados(fila), ["i1", "i3"]);
  assert.deepEqual([...fila.keys()], ["i2", "i4"]);
});

test("rows escape every text from a file or a reading; an empty queue is the drop zone", () => {
  assert.match(String(areaDaFila(new Map())), /data-acao="escolher-arquivos"><strong>Arraste PDFs ou pastas de contratos aqui<\/strong>\s*<span>ou clique para escolher os arquivos · pastas são percorridas, só PDFs entram/);

  const fila = new Map();
  adicionarVarredura(fila, { itens: [scan("i1", { nome: '<img src=x onerror="alert(1)">.pdf', pasta: "a'b", caminho: '/c/"x' })] });
  const item = fila.get("i1");
  item.estado = "conferir";
  item.resultado = { nomes: "<b>Ana</b> & Bruno", data: "", total: null, avisos: [] };
  item.qtd = 1;
  const m = String(areaDaFila(fila));
  assert.doesNotMatch(m, /<img|<b>/);
  assert.match(m, /&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;\.pdf/);
  assert.match(m, /title="\/c\/&quot;x"/);
  assert.match(m, /a&#39;b/);
  assert.match(m, /&lt;b&gt;Ana&lt;\/b&gt; &amp; Bruno/);
  assert.match(m, /<span class="selo aviso">Precisa de conferência<\/span>/);
  assert.match(m, /data-acao="conferir" data-id="i1">Conferir<\/button><button [^>]*data-acao="reprocessar"/);
  assert.match(m, /aria-label="Selecionar todos" title="Selecionar todos" checked/);
});
