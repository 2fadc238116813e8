// The project page's pure pieces: the collaboration projection and the protected fields it leaves
// out, the planned folder line of the files tab, and the contract PDF's attachment id.
import { test } from "node:test";
import assert from "node:assert/strict";
import { camposProtegidos, pastaPlanejada, projecaoColaborador } from "../../ui/compartilhado/src/projeto/colaborar.js";
import { anexoContrato } from "../../ui/compartilhado/src/projeto/projeto.js";

const AGORA = Date.parse("2026-03-10T15:00:00.000Z");
const SHA = "ab".repeat(32);

const projeto = (extra = {}) => ({
  id: "2026-05-01-ana-leo", nomes: "Ana & Leo", data: "2026-05-01", local: "Casa Amarela, Recife", pacote: "Coral",
  contato: { fone: "81 99999-0000", email: "ana@exemplo.com", nomes: ["Ana Lima", "Leo Reis"] },
  pg: { total: 4500, parcelas: [{ desc: "Entrada", venc: "2026-02-01", valor: 4500 }] },
  contrato: { id: SHA, nome: "contrato-ana.pdf" },
  historico: [{ em: "x", txt: "Cadastrado pelo contrato (contrato-ana.pdf) · importação em lote" }],
  meta: {
    inicio: "2026-03-01", data: "2026-04-01",
    etapas: [{ nome: "Decupagem", alvo: "2026-03-05", feito: true, feitoEm: "2026-03-04" }, { nome: "Montagem", alvo: "2026-03-20" }],
    horas: { Decupagem: 3600.4, Montagem: 1800 }, metasHoras: { Montagem: 10 }, obs: { Montagem: "cortar o discurso" },
    timer: { etapa: "Montagem", desde: new Date(AGORA - 600000).toISOString(), por: "Bia" },
    sessoes: [{ etapa: "Decupagem", inicio: "a", fim: "b", seg: 3600 }, { etapa: "Montagem", inicio: "c", fim: "d", seg: 1800, por: "Bia" }],
  },
  ...extra,
});

test("the projection carries the production only", () => {
  const p = projeto();
  const proj = projecaoColaborador(p, AGORA);
  assert.deepEqual(proj, {
    projeto: { id: "2026-05-01-ana-leo", titulo: "Ana & Leo", evento: "2026-05-01" },
    etapas: [
      { nome: "Decupagem", prazo: "2026-03-05", concluida: true, concluidaEm: "2026-03-04", metaHoras: null, segundos: 3600, observacao: "" },
      { nome: "Montagem", prazo: "2026-03-20", concluida: false, concluidaEm: null, metaHoras: 10, segundos: 2400, observacao: "cortar o discurso" },
    ],
    metaEdicao: "2026-04-01",
    cronometro: { etapa: "Montagem", desde: p.meta.timer.desde },
    sessoes: [{ etapa: "Decupagem", inicio: "a", fim: "b", segundos: 3600, por: "Estúdio" }, { etapa: "Montagem", inicio: "c", fim: "d", segundos: 1800, por: "Bia" }],
  });
  assert.deepEqual(camposProtegidos(p, proj), ["contrato e PDF", "telefone", "e-mail dos clientes", "nomes completos", "local", "pacote",
    "valor do contrato", "parcelas e pagamentos", "histórico administrativo", "outros projetos", "configurações"]);
  const semMeta = projecaoColaborador({ id: "x", nomes: "X", data: "2026-01-01" }, AGORA);
  assert.deepEqual(semMeta.etapas.map((e) => [e.nome, e.prazo, e.concluida, e.segundos]),
    [["Decupagem", null, false, 0], ["Montagem", null, false, 0], ["Revisão", null, false, 0], ["Entrega", null, false, 0]]);
  assert.deepEqual([semMeta.metaEdicao, semMeta.cronometro, semMeta.sessoes], [null, null, []]);
  const semHoras = projeto({ meta: { ...projeto().meta, horas: undefined } });
  assert.deepEqual(projecaoColaborador(semHoras, AGORA).etapas.map((e) => e.segundos), [0, 0], "0 without a horas map");
});

test("a protected field is listed when its probe is empty or absent from the projection's text", () => {
  // The contract total 0: the projection's text holds the digit 0, so the total is not listed.
  const zero = projeto({ pg: { total: 0, parcelas: [] }, contato: { fone: "", email: "", nomes: [] }, pacote: "", local: "" });
  const proj = projecaoColaborador(zero, AGORA);
  assert.ok(JSON.stringify(proj).includes("0"));
  assert.equal(camposProtegidos(zero, proj).includes("valor do contrato"), false);
  assert.equal(camposProtegidos(zero, proj).includes("telefone"), true, "an empty probe is listed");
  // A place that shows up in a step's notes is not claimed as protected.
  const vaza = projeto({ meta: { ...projeto().meta, obs: { Montagem: "Casa Amarela, Recife" } } });
  assert.equal(camposProtegidos(vaza, projecaoColaborador(vaza, AGORA)).includes("local"), false);
});

test("the files tab's planned folder and the contract's attachment id", () => {
  assert.equal(pastaPlanejada(projeto()), "ANA E LEO/2026-05-01 Casamento/(nome que você der à mídia)/C-20260501-01-XXXX/estrutura original");
  assert.equal(anexoContrato(projeto()), SHA);
  assert.equal(anexoContrato({ contrato: { id: null, url: "/_blob/" + SHA } }), SHA);
  assert.equal(anexoContrato({ contrato: { id: "../x", url: "/_blob/../../etc" } }), null);
  assert.equal(anexoContrato({ contrato: { url: null } }), null);
  assert.equal(anexoContrato({}), null);
});
