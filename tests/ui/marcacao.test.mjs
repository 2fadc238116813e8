// Markup of the frame that depends only on data: menu counters and current item, the top-bar
// actions of each view, and the dialog box with an escaped title.
import { test } from "node:test";
import assert from "node:assert/strict";
import { acoesDe, marcacaoMenu, marcacaoModal } from "../../ui/previa/app/src/marcacao.js";
import { html } from "../../ui/compartilhado/src/nucleo/html.js";

const contadoresDe = (m) => Object.fromEntries([...String(m).matchAll(/data-ir="(\w+)"[^>]*>.*?<span class="rotulo">[^<]*<\/span>(?:<span class="contador num">(\d+)<\/span>)?/g)]
  .filter((x) => x[2]).map((x) => [x[1], Number(x[2])]));

test("menu counters show only above zero, the current item is marked", () => {
  const casais = [{ etapa: "edicao", entregas: [{ feito: false }] }, { etapa: "entregue", entregas: [{ feito: true }] }];
  assert.deepEqual(contadoresDe(marcacaoMenu(casais, "inicio")), { projetos: 1, entregas: 1 });
  const entregues = casais.map((p) => ({ ...p, etapa: "entregue", entregas: [] }));
  assert.deepEqual(contadoresDe(marcacaoMenu(entregues, "inicio")), {});
  for (const [vista, marcado] of [["projeto", "projetos"], ["nuvem", "backup"], ["agenda", "agenda"]]) {
    const m = String(marcacaoMenu([], vista));
    assert.match(m, new RegExp(`class="menu-item atual"[^>]*data-ir="${marcado}"[^>]*aria-current="page"`), vista);
    assert.equal((m.match(/aria-current/g) || []).length, 1);
  }
  assert.match(String(marcacaoMenu([], "inicio")), /Questionários<\/span><span class="tag">Em breve<\/span>/);
});

test("top-bar actions by view", () => {
  const txt = (m) => String(m).replace(/<svg.*?<\/svg>/g, "").replace(/<[^>]+>/g, "|").replace(/\|+/g, "|");
  const desde = new Date(Date.now() - 3725 * 1000).toISOString();
  const casos = [
    ["inicio", null, "|Sem contrato|Adicionar contrato|"],
    ["contratos", null, "|Sem contrato|Adicionar contrato|"],
    ["financeiro", null, "|Registrar pagamento|"],
    ["entregas", null, "|Registrar entrega|"],
    ["notas", null, "|Nova nota|"],
    ["clientes", null, "|Novo cliente|"],
    ["agenda", null, ""],
    ["projeto", { id: "p", etapa: "edicao", meta: { etapas: [{ nome: "Decupagem", feito: true }, { nome: "Montagem" }], timer: null } },
      "|Trabalhar em Montagem|"],
    ["projeto", { id: "p", etapa: "edicao", meta: { etapas: [{ nome: "Montagem" }], timer: { etapa: "Montagem", desde } } },
      "|Pausar · |1h02|"],
    ["projeto", { id: "p", etapa: "backup", meta: { etapas: [{ nome: "Montagem" }], timer: null } }, ""],
    ["projeto", { id: "p", etapa: "edicao", meta: { etapas: [{ nome: "Montagem", feito: true }] } }, ""],
    ["projeto", { id: "p", etapa: "edicao" }, ""],
  ];
  for (const [vista, p, esperado] of casos) assert.equal(txt(acoesDe(vista, p)), esperado, `${vista} ${JSON.stringify(p)}`);
  assert.match(String(acoesDe("clientes")), /disabled title="Por enquanto cada cliente é cadastrado dentro do seu projeto."/);
  assert.match(String(acoesDe("projetos")), /data-acao="importar" title="Escolha PDFs ou pastas — ou arraste para esta janela"/);
  assert.match(String(acoesDe("projeto", { id: "p", etapa: "edicao", meta: { etapas: [{ nome: "<i>" }] } })), /Trabalhar em &lt;i&gt;/);
});

test("dialog: title escaped, body as given markup or escaped text, a Fechar button", () => {
  const m = String(marcacaoModal("Ana & <b>", html`<p>${"x<y"}</p>`, "largo"));
  assert.match(m, /^<div class="modal largo" role="dialog" aria-modal="true" aria-label="Ana &amp; &lt;b&gt;">/);
  assert.match(m, /<h2 class="modal-titulo">Ana &amp; &lt;b&gt;<\/h2>/);
  assert.match(m, /<div class="modal-corpo"><p>x&lt;y<\/p><\/div>/);
  assert.match(m, /data-acao="fechar">Fechar<\/button>/);
  assert.match(String(marcacaoModal("T", "<script>")), /<div class="modal-corpo">&lt;script&gt;<\/div>/);
});
