// The template and activity editors: the switches, hiding and duplicating, the working copy's chips
// and rows, the template save with its refusals, and the editing templates.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as E from "../../ui/compartilhado/src/projeto/editores.js";
import { bibliotecaFabrica, modelosFabrica } from "../../ui/compartilhado/src/projeto/sementes.js";
import { modelosVisiveis } from "../../ui/compartilhado/src/projeto/modelos.js";

const AGORA = Date.UTC(2026, 2, 10, 15, 0, 0);

test("activity switches: the last one stays, the ids follow the table", () => {
  assert.deepEqual(E.alternarAtividade(["video_casamento"], "video_casamento", false), { recusa: "Deixe ao menos uma atividade ligada." });
  assert.deepEqual(E.alternarAtividade(["video_casamento", "foto_casamento"], "audiovisual", true),
    { habilitadas: ["foto_casamento", "video_casamento", "audiovisual"] });
  assert.deepEqual(E.alternarAtividade(["foto_casamento", "video_casamento"], "foto_casamento", false), { habilitadas: ["video_casamento"] });
});

test("hiding, showing and duplicating a template", () => {
  const bib = bibliotecaFabrica();
  bib[0].versao = 3;
  const o = E.alternarOculto(bib, "m01_foto_casamento");
  assert.equal(o.aviso, "Modelo oculto no Novo projeto");
  assert.equal(o.itens[0].oculto, true);
  assert.equal(bib[0].oculto, false, "the loaded list is not changed");
  assert.deepEqual(modelosVisiveis(o.itens, "foto_casamento"), [], "no more in the Novo projeto dialog");
  assert.equal(E.alternarOculto(o.itens, "m01_foto_casamento").aviso, "Modelo visível no Novo projeto");

  const d = E.duplicarModelo(bib, "m01_foto_casamento", AGORA);
  assert.equal(d.aviso, "Modelo duplicado — edite a cópia à vontade");
  assert.deepEqual(d.itens.map((m) => m.id).slice(0, 3), ["m01_foto_casamento", d.copia.id, "m02_video_casamento"], "right after the original");
  assert.equal(d.copia.id, "m_" + AGORA.toString(36));
  assert.equal(d.copia.nome, "Cópia de Fotografia de casamento");
  assert.deepEqual([d.copia.versao, d.copia.fabrica, d.copia.oculto], [1, false, false]);
  assert.deepEqual(d.copia.duplicadoDe, { id: "m01_foto_casamento", versao: 3 });
  assert.equal(d.copia.criadoEm, new Date(AGORA).toISOString());
  assert.deepEqual(d.copia.etapas, bib[0].etapas);
  const outra = E.duplicarModelo(d.itens, "m01_foto_casamento", AGORA);
  assert.notEqual(outra.copia.id, d.copia.id, "two copies in the same millisecond get their own ids");
  assert.equal(E.contagemModelo(bib[0]), "8 serviços · 10 etapas · 6 entregas");
});

test("the working copy: removing a service frees the steps that needed only it; chips keep base in step", () => {
  const bib = bibliotecaFabrica();
  const c = E.abrirEdicao(bib[0]);
  const diag = c.etapas.find((e) => e.nome === "Diagramação");
  assert.deepEqual(diag.requer, ["album", "impressos"]);
  assert.equal(diag.pesoTxt, "10");
  E.removerServico(c, c.servicos.findIndex((s) => s.id === "album"));
  assert.deepEqual(diag.requer, ["impressos"]);
  assert.equal(diag.base, false);
  E.removerServico(c, c.servicos.findIndex((s) => s.id === "impressos"));
  assert.deepEqual(diag.requer, []);
  assert.equal(diag.base, true, "a step that required only removed services is a base step");
  const galeria = c.entregas.find((e) => e.tipo === "Galeria online");
  E.alternarRequisito(galeria, "expressa");
  assert.deepEqual(galeria.requer, ["cobertura", "expressa"]);
  E.alternarRequisito(galeria, "cobertura");
  assert.deepEqual(galeria.requer, ["expressa"]);
  E.alternarRequisito(galeria, null);
  assert.deepEqual([galeria.requer, galeria.base], [[], true]);

  E.adicionarServico(c, AGORA);
  E.adicionarEtapaModelo(c, AGORA);
  E.adicionarEntregaModelo(c, AGORA);
  assert.deepEqual(c.servicos.at(-1), { id: "s" + AGORA.toString(36), nome: "Novo serviço" });
  assert.deepEqual([c.etapas.at(-1).id, c.etapas.at(-1).nome, c.etapas.at(-1).peso, c.etapas.at(-1).horas, c.etapas.at(-1).base],
    ["e" + AGORA.toString(36), `Nova etapa ${c.etapas.length}`, 0, 1, true]);
  assert.deepEqual([c.entregas.at(-1).tipo, c.entregas.at(-1).dias, c.entregas.at(-1).base], ["Nova entrega", 30, true]);
  E.adicionarServico(c, AGORA);
  assert.equal(c.servicos.at(-1).id, "s" + (AGORA + 1).toString(36), "ids stay unique within the template");
});

test("saving a template: refusals in order, then the next version in place", () => {
  const bib = bibliotecaFabrica();
  const salvar = (mudar) => {
    const c = E.abrirEdicao(bib[1]);
    mudar(c);
    return [E.salvarModelo(bib, c, AGORA), c];
  };
  assert.deepEqual(salvar((c) => { c.nome = "  "; })[0], { recusa: "Dê um nome ao modelo." });
  const [sem, c1] = salvar((c) => { for (const s of c.servicos) s.nome = " "; });
  assert.deepEqual(sem, { recusa: "O modelo precisa de ao menos um serviço e uma etapa." });
  assert.equal(c1.servicos.length, 0, "the working copy stays with the empty rows dropped");
  assert.deepEqual(salvar((c) => { c.etapas[4].nome = "Revisão"; })[0], { recusa: "Há etapas com o mesmo nome." });

  const [ok] = salvar((c) => {
    c.nome = "  Filme de casamento ";
    c.etapas[0].pesoTxt = "7,5";
    c.etapas[1].horasTxt = "";
    c.etapas[2].pesoTxt = "-3";
    c.entregas[0].diasTxt = "";
    c.entregas[1].requer = ["teaser", "sumiu"];
    c.etapas.push({ id: "e1", nome: "  ", pesoTxt: "1", horasTxt: "", requer: [] });
  });
  const m = ok.modelo;
  assert.equal(ok.aviso, "Modelo salvo (versão 2). Projetos já criados não mudam.");
  assert.equal(ok.itens[1], m);
  assert.equal(m.nome, "Filme de casamento");
  assert.deepEqual([m.versao, m.fabrica, m.atualizadoEm], [2, true, new Date(AGORA).toISOString()], "a factory template stays 'padrão'");
  assert.equal(m.etapas[0].peso, 0.075);
  assert.equal("horas" in m.etapas[1], false, "empty hours are none");
  assert.equal(m.etapas[2].peso, 0);
  assert.equal(m.etapas.length, bib[1].etapas.length, "the nameless step was dropped");
  assert.equal("pesoTxt" in m.etapas[0], false);
  assert.equal("dias" in m.entregas[0], false);
  assert.deepEqual([m.entregas[1].requer, m.entregas[1].base], [["teaser"], false], "cut to existing services");
  assert.equal(bib[1].versao, 1, "the loaded library is not changed");
});

test("editing templates: rows as typed until saved, and the refusal of an empty one", () => {
  const modelos = modelosFabrica();
  const copia = E.copiaModelosEdicao(modelos);
  assert.deepEqual(copia[0].etapas[0], { nome: "Decupagem", peso: "25", horas: "6" });
  E.adicionarEtapaEdicao(copia, 3);
  assert.deepEqual(copia[3].etapas.at(-1), { nome: "Nova etapa", peso: "0", horas: "1" });
  E.removerEtapaEdicao(copia, 3, 0);
  Object.assign(copia[3].etapas[0], { nome: " Corte ", peso: "x", horas: "" });
  const r = E.salvarModeloEdicao(modelos, copia, 3);
  assert.equal(r.aviso, "Modelo salvo (vale para os próximos projetos)");
  assert.deepEqual(r.itens[3], { id: "personalizado", nome: "Personalizado (começa vazio)", etapas: [{ nome: "Corte", peso: 0 }] });
  assert.deepEqual(r.itens[0], modelos[0], "the other templates are written as stored");
  for (const e of copia[1].etapas) e.nome = "  ";
  assert.deepEqual(E.salvarModeloEdicao(modelos, copia, 1), { recusa: "O modelo precisa de ao menos uma etapa." });
});
