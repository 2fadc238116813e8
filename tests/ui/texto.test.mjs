// Escaping, the markup helper, search normalisation, counts with their nouns and the icon family.
import { test } from "node:test";
import assert from "node:assert/strict";
import { clone, esc, normalizarBusca, plural, slug } from "../../ui/compartilhado/src/nucleo/texto.js";
import { cru, html } from "../../ui/compartilhado/src/nucleo/html.js";
import { DESENHOS, icone } from "../../ui/compartilhado/src/nucleo/icones.js";

test("esc replaces the five characters and drops null", () => {
  assert.equal(esc(`<a href="x">Tom & Ana's</a>`), "&lt;a href=&quot;x&quot;&gt;Tom &amp; Ana&#39;s&lt;/a&gt;");
  assert.equal(esc(null), "");
  assert.equal(esc(undefined), "");
  assert.equal(esc(0), "0");
});

test("html escapes every value unless it is markup", () => {
  const nome = `"><img src=x onerror=alert(1)>`;
  const m = html`<p title="${nome}">${nome}</p>`;
  assert.equal(String(m), "<p title=\"&quot;&gt;&lt;img src=x onerror=alert(1)&gt;\">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</p>");
  const lista = html`<ul>${["<b>", html`<li>${"a&b"}</li>`]}</ul>`;
  assert.equal(String(lista), "<ul>&lt;b&gt;<li>a&amp;b</li></ul>");
  assert.equal(String(html`${null}${undefined}${false}${0}`), "0");
  assert.equal(String(html`${cru("<hr>")}`), "<hr>");
});

test("search text: trimmed, without accents, lower case", () => {
  assert.equal(normalizarBusca("  Configurações "), "configuracoes");
  assert.equal(normalizarBusca("JOÃO & Iára"), "joao & iara");
  assert.equal(normalizarBusca(null), "");
});

test("a count agrees with its noun", () => {
  const casos = [[1, "1 sessão"], [0, "0 sessões"], [2, "2 sessões"], ["1", "1 sessão"]];
  for (const [n, t] of casos) assert.equal(plural(n, "sessão", "sessões"), t, String(n));
  assert.equal(plural(1234, "cópia conferida", "cópias conferidas", "1.234"), "1.234 cópias conferidas");
});

test("slugs and deep copies", () => {
  assert.equal(slug("Montagem — primeiro corte"), "montagem_primeiro_corte");
  assert.equal(slug("  Versões (30 s / 15 s)  "), "versoes_30_s_15_s");
  assert.equal(slug("Ana & João", "-"), "ana-joao");
  const o = { a: [1, { b: 2 }] };
  const c = clone(o);
  c.a[1].b = 3;
  assert.equal(o.a[1].b, 2);
});

test("every named icon is drawn, an unknown name draws an empty icon", () => {
  const nomes = ["inicio", "projetos", "clientes", "contratos", "financeiro", "calendario", "agenda", "entregas",
    "backup", "nuvem", "armazenamento", "notas", "questionarios", "config", "busca", "mais", "seta", "recolher",
    "pagamento", "camera", "alerta", "ok", "editar", "pdf", "upload", "anel", "relogio", "ant", "prox", "trocar",
    "cartao", "x", "arquivo", "play", "pausa", "check", "desfazer", "predio", "camadas", "escudo", "ajustes",
    "baixar", "cadeado", "info", "sino", "novoProjeto", "ejetar"];
  for (const n of nomes) {
    assert.ok(DESENHOS[n], n);
    assert.match(String(icone(n)), /^<svg class="i" viewBox="0 0 24 24"[^>]*stroke-width="1.6"[^>]*aria-hidden="true"[^>]*><path|^<svg[^>]*><(rect|circle)/, n);
  }
  assert.match(String(icone("naoexiste", "grande")), /^<svg class="i grande"[^>]*><\/svg>$/);
  assert.match(String(icone("toString")), /><\/svg>$/);
});
