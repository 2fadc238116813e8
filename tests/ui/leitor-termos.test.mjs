// The contract reader on the terms a contract leaves open and on the figures that are no terms of it:
// one table per rule, each on a plain contract with one clause changed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { figuras } from "../../ui/importacao/src/leitura/conferencia.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import { modeloDeContrato } from "./contrato-modelo.mjs";

const contrato = modeloDeContrato({});
const ler = (c) => lerContrato(contrato(c), "luisa e otavio.pdf", { tipos: AJUSTES_PADRAO.tipos });
const lido = (r) => [r.data, r.local, r.entregas.map((e) => e.tipo), r.prazoContrato, r.avisos];
const PLANO = ["2027-10-09", "Capela Santa Clara · Pomerode / SC", ["Filme", "Teaser"], 60, []];

test("the plain contract is read whole with no aviso", () => {
  assert.deepEqual(lido(ler({})), PLANO);
});

test("alternatives and conditions of a date, a time or a place leave the term open", () => {
  const casos = [
    { data: "16 ou 23 de outubro de 2027, conforme a agenda do sítio, às 17h" },
    { data: "sexta, 8 ou sábado, 9 de outubro de 2027, às 17h" },
    { data: "9 de outubro de 2027, às 17h (horário a confirmar pelo cartório)" },
    { data: "9 de outubro de 2027, às 17h, sujeito à confirmação da capela" },
    { data: "9 de outubro de 2027, às 17h ou 18h" },
    { local: "Local: Capela Santa Clara - Pomerode/SC; se chover, a cerimônia será transferida para o galpão" },
    { local: "Local: Capela Santa Clara - Pomerode/SC, em caso de chuva no Salão Paroquial" },
    { local: "Local: Capela Santa Clara - Pomerode/SC ou outro espaço escolhido pelos noivos" },
    { local: "Local: Capela Santa Clara (data de reserva ainda não liberada), Pomerode/SC" },
    { local: "Local: Capela Santa Clara, Pomerode/SC – a paróquia ainda não confirmou a reserva" },
    { local: "Local: salão ainda sem contrato fechado, na região de Pomerode/SC" },
    // An item that may still be added is a term left open.
    { add: "Adicionais: nenhum; a captação aérea poderá ser incluída até 20 dias antes." },
  ];
  for (const c of casos) assert.ok(ler(c).avisos.length > 0, JSON.stringify(c));
  // The place is the place's own name: a sentence after a semicolon is no part of it.
  assert.equal(ler(casos[5]).local, "Capela Santa Clara · Pomerode / SC");
});

test("words that leave nothing open give no aviso", () => {
  const casos = [
    { obj: "um Filme de até 12 min e um Teaser de até 1 min, entregues por link ou pen drive" },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min; o Making of pode ser contratado à parte" },
    { obj: "um Filme de até 12 min, um Teaser de até 1 min, ficando o Clipe como opcional não contratado" },
    { extra: "3.2 - O deslocamento aéreo da equipe é sujeito às normas da companhia." },
    { data: "9 de outubro de 2027, às 4 e meia da tarde", hora: "16h30" },
    { data: "9 de outubro de 2027, às cinco da tarde", hora: "17h" },
    { data: "9 de outubro de 2027, às 17.00h", hora: "17h" },
    { data: "9 de outubro de 2027, cerimônia às 17h (ensaio dos pais na véspera, 8/10/2027)" },
    { data: "9 de outubro de 2027, às 17h (data remarcada; a data original era 2 de outubro de 2027)" },
    { data: "9 de outubro de 2027, às 17h, com início das fotos 2 horas antes do pôr do sol" },
  ];
  for (const { hora, ...c } of casos) {
    const r = ler(c);
    assert.deepEqual(lido(r), PLANO, JSON.stringify(c));
    if (hora) assert.ok(r.obs.includes(`Horário: ${hora}.`), r.obs);
  }
});

test("figures that are no term of the reading take no part in it", () => {
  const casos = [
    { local: "Local: Capela Santa Clara, no parque fabril da família - Pomerode/SC", lugar: "Capela Santa Clara, no parque fabril da família · Pomerode / SC" },
    { extra: "3.2 - Passagens para o Rio de Janeiro por conta dos CONTRATANTES." },
    { local: "Local: Colégio Sete de Setembro - Pomerode/SC", lugar: "Colégio Sete de Setembro · Pomerode / SC" },
    { local: "Local: Clube Doze de Agosto, Rua Quinze de Novembro, 90 - Pomerode/SC", lugar: "Clube Doze de Agosto · Rua Quinze de Novembro, 90 · Pomerode / SC" },
    { pag: "40% na assinatura e o saldo até 20 dias antes do evento. Deslocamento: R$ 1,80 por km rodado." },
    { pag: "40% na assinatura e o saldo até 20 dias antes do evento. Convidados extras: R$ 90,00 por pessoa." },
    { pag: "40% na assinatura e o saldo até 20 dias antes do evento; pagamentos em atraso têm acréscimo de 2% e mora de 1% ao mês." },
    { pag: "40% na assinatura e o saldo até 20 dias antes do evento, com desconto de 5% já aplicado." },
    { pag: "40% na assinatura e o saldo até 20 dias antes do evento; o recibo é enviado em até 3 dias do pagamento." },
    { add: "Adicionais: drone na cerimônia (R$ 900,00, já incluído no valor total)." },
    { prazo: "O material será entregue em até 60 dias após o evento, com 5 dias úteis para pedir ajustes." },
    { prazo: "O material será entregue em até 60 dias após o evento; o link fica ativo por até 6 meses." },
  ];
  // A size is no count of instalments.
  assert.deepEqual(figuras("álbum de 30 x 30 cm, em 10x de R$ 100,00").map((f) => f.tipo), ["parcelas", "valor"]);
  for (const { lugar, ...c } of casos) {
    const r = ler(c);
    const esperado = [...PLANO];
    if (lugar) esperado[1] = lugar;
    if (c.add) r.obs = "";
    assert.deepEqual(lido(r), esperado, JSON.stringify(c));
  }
});

test("the deadline is the delivery's own period", () => {
  const casos = [
    ["O Filme será entregue em até 40 dias após a entrega do Teaser, e o Teaser em até 20 dias após o casamento.", 60, []],
    ["O prazo de entrega é de 60 dias. Para eventos realizados em dezembro, o prazo é de 100 dias.", 60, []],
    ["Os vídeos serão entregues em até 2 meses e 1 quinzena após o evento.", 76,
      ["O contrato dá o prazo em quinzenas («2 meses e 1 quinzena»); contei 76 dias. Confira o prazo."]],
  ];
  for (const [prazo, dias, avisos] of casos) {
    const r = ler({ prazo });
    assert.deepEqual([r.prazoContrato, r.avisos], [dias, avisos], prazo);
  }
});

test("a delivery list is split the same across a line break, and a heading belongs to its clause", () => {
  const lista = "01 (um) Filme de até 12 min, 01 (um)\nTeaser de até 1 min, 01 (um) Clipe de até 3 min e 01 (um)\nSame Hour";
  assert.deepEqual(ler({ obj: lista }).entregas.map((e) => e.tipo), ["Filme", "Teaser", "Clipe", "Same Hour"]);
  const comTitulos = contrato({}).replace("CLÁUSULA 2 - DO VALOR", "2. DO VALOR E DO PAGAMENTO");
  const r = lerContrato(comTitulos, "luisa e otavio.pdf", { tipos: AJUSTES_PADRAO.tipos });
  assert.deepEqual(r.avisos, []);
});

test("a contract outside the studio's model is read by its headings and sentences", () => {
  const casos = [
    ["CONTRATANTES: LUÍSA HELENA MOURA, brasileira; OTÁVIO RAMOS PINTO, brasileiro.\n" +
      "CLÁUSULA PRIMEIRA – DO OBJETO. Filmagem do casamento, entregando um Filme de até 12 min e um Teaser de até 1 min.\n" +
      "CLÁUSULA SEGUNDA – DA DATA E DO LOCAL. O casamento será em 9 de outubro de 2027, às 17h, na Capela Santa Clara, em Pomerode/SC.\n" +
      "CLÁUSULA TERCEIRA – DO PREÇO. R$ 12.000,00, pagos 40% na assinatura e o saldo até 20 dias antes do casamento.\n" +
      "CLÁUSULA QUARTA – DA ENTREGA. Em até 60 dias após o casamento.\nPomerode/SC, 2 de fevereiro de 2027.\n"],
    ["RESUMO DO CONTRATO\nContratantes LUÍSA HELENA MOURA, brasileira; OTÁVIO RAMOS PINTO, brasileiro\n" +
      "Data do evento 9 de outubro de 2027, às 17h\nLocal Capela Santa Clara, Pomerode/SC\n" +
      "Vídeos Filme de até 12 min; Teaser de até 1 min\nValor total R$ 12.000,00\n" +
      "Pagamento 40% na assinatura; saldo até 20 dias antes do evento\nPrazo de entrega 60 dias após o evento\n" +
      "Pomerode/SC, 2 de fevereiro de 2027.\n"],
  ];
  for (const [texto] of casos) {
    const r = lerContrato(texto, "Luísa e Otávio - contrato final.pdf", { tipos: AJUSTES_PADRAO.tipos });
    assert.deepEqual(
      [r.nomes, ...lido(r), r.total, r.parcelas.map((p) => `${p.venc} ${p.valor}`)],
      ["Luísa & Otávio", ...PLANO, 12000, ["2027-02-02 4800", "2027-09-19 7200"]],
      texto.slice(0, 40),
    );
  }
});

test("a company client is named without its legal form, with the acronyms its file name writes", () => {
  const texto = "CONTRATANTE: GRÊMIO DOS FORMANDOS UFXY 2027 LTDA - ME, inscrita no CNPJ 11.222.333/0001-44, representada por ANA PAULA REIS.\nCONTRATADO: Estúdio Y.";
  assert.equal(lerContrato(texto, "Formatura UFXY 2027.pdf", {}).nomes, "Grêmio dos Formandos UFXY 2027");
  assert.equal(lerContrato(texto, "formatura.pdf", {}).nomes, "Grêmio dos Formandos Ufxy 2027");
});
