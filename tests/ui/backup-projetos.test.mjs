// The project side of the Media Backup view: situations from `backup_situacao_projetos` (recorded),
// the selector's groups, order, search and meta line, the indicators and the folder structure line.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as P from "../../ui/previa/app/src/backup/projetos.js";
import { gravado, P1, P2 } from "./backup-apoio.mjs";

const HOJE = "2026-12-14";
const situacoes = gravado("situacoes");

test("situations and their pills; a project without a job is not started", () => {
  assert.deepEqual(P.pilulaSituacao(situacoes, P1), { texto: "Backup validado", tom: "ok" });
  assert.deepEqual(P.pilulaSituacao(situacoes, P2), { texto: "Backup com falhas", tom: "erro" });
  assert.deepEqual(P.pilulaSituacao(situacoes, "outro"), { texto: "Não iniciado", tom: "" });
  assert.deepEqual(P.pilulaSituacao({ x: { situacao: "inventada" } }, "x"), { texto: "Não iniciado", tom: "" });
  assert.deepEqual(P.pilulaSituacao(null, P1), { texto: "Não iniciado", tom: "" }, "a failed read");
});

test("groups and order of the selector", () => {
  const sit = {
    ...situacoes,
    iniciado1: { situacao: "parcial", atualizado: "2026-12-10T10:00:00-03:00" },
    iniciado2: { situacao: "em_andamento", atualizado: "2026-12-13T10:00:00-03:00" },
    mesmoDiaValidado: { situacao: "validado", atualizado: "2026-12-01T10:00:00-03:00" },
  };
  const casais = [
    { id: "semData", nomes: "Zeca" },
    { id: "amanha", nomes: "Bia", data: "2026-12-15" },
    { id: "depois", nomes: "Ana", data: "2027-03-01" },
    { id: "semanaPassada", nomes: "Caio", data: "2026-12-07" },
    { id: "hoje", nomes: "Davi", data: HOJE },
    { id: "mesmoDiaValidado", nomes: "Edu", data: "2026-12-07" },
    { id: P1, nomes: "Ana & Bruno", data: "2026-05-16" },
    { id: P2, nomes: "Carla & Davi", data: "2026-06-20" },
    { id: "iniciado1", nomes: "Fábio", data: "2026-11-01" },
    { id: "iniciado2", nomes: "Gil", data: "2026-10-01" },
    { id: "dataRuim", nomes: "Hugo", data: "14/12/2026" },
  ];
  const ordem = P.ordenarProjetos(casais, sit, HOJE).map((e) => [e.projeto.id, e.grupo]);
  assert.deepEqual(ordem, [
    ["hoje", 1], ["semanaPassada", 1],
    [P2, 2], ["iniciado2", 2], ["iniciado1", 2],
    ["mesmoDiaValidado", 3], [P1, 3],
    ["amanha", 4], ["depois", 4], ["dataRuim", 4], ["semData", 4],
  ]);
  const entradas = P.entradasDoSeletor(casais, sit, HOJE, "");
  assert.deepEqual(entradas.filter((e) => e.cabecalho).map((e) => [e.projeto.id, e.cabecalho]), [
    ["hoje", "Aguardando backup"], [P2, "Backup iniciado"], ["mesmoDiaValidado", "Backup validado"], ["amanha", "Outros projetos"],
  ]);
});

test("search: every term, without accents, in names, clients, place, activities and templates", () => {
  const p = {
    id: "p", nomes: "Ana & Bruno", local: "Igreja de São Bento", contato: { nomes: ["Ana Souza", "Bruno Lima"] },
    atividades: ["video_casamento"], origem: { modelos: [{ nome: "Filme de casamento premium" }] },
  };
  const casos = [["", true], ["sao", true], ["SÃO bento", true], ["souza lima", true], ["premium", true], ["sao rio", false], ["  ", true]];
  for (const [busca, sim] of casos) assert.equal(P.casaBusca(p, busca), sim, busca);
  assert.deepEqual(P.entradasDoSeletor([p, { id: "q", nomes: "Outro" }], {}, HOJE, "bento").map((e) => e.projeto.id), ["p"]);
  assert.equal(P.vazioDoSeletor([p], " casa "), "Nenhum projeto encontrado para “casa”.");
  assert.equal(P.vazioDoSeletor([], ""), "Nenhum projeto cadastrado ainda. Crie um em Projetos → Adicionar contrato ou Novo projeto.");
});

test("the meta line of a project", () => {
  const casos = [
    [{ nomes: "Ana & Bruno", data: "2027-01-10", contato: { nomes: ["Ana Souza", "Bruno Lima"] }, atividades: [] },
      "evento em 10/01/2027 · Atividade não definida"],
    [{ nomes: "Casamento", data: "2026-12-01", contato: { nomes: ["Ana Souza", "Bruno Lima"] } },
      "Ana Souza, Bruno Lima · 01/12/2026 · Atividade não definida"],
    [{ nomes: "Jose & Maria", contato: { nomes: ["José Silva", "Maria"] }, atividades: ["video_casamento", "foto_casamento"] },
      "sem data · Videomaking de casamento + Fotografia de casamento"],
  ];
  for (const [p, t] of casos) assert.equal(P.linhaMeta(p, HOJE), t);
});

test("indicators from the situations, and the folder structure line", () => {
  assert.deepEqual(P.indicadoresDeSituacao(situacoes, true), {
    projetos: "2", verificados: { valor: "50%", sub: "Verificados · 1 de 2" }, ultimo: "14/12/2026",
  });
  assert.deepEqual(P.indicadoresDeSituacao({}, true), { projetos: "0", verificados: { valor: "—", sub: "Verificados" }, ultimo: "—" });
  assert.deepEqual(P.indicadoresDeSituacao({}, false), { projetos: "—", verificados: { valor: "—", sub: "Verificados" }, ultimo: "—" });

  assert.equal(P.pastaDoProjeto(gravado("validacao-pronta"), { nomes: "outro" }), "Ana & Bruno");
  assert.equal(P.pastaDoProjeto(null, { nomes: "Ana & Bruno" }), "Ana & Bruno");
  assert.equal(P.pastaDoProjeto({ projeto_pasta: null }, null), "Escolha o projeto");
});
