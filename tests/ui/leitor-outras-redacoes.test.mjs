// The contract reader on contracts written by other hands: two events of different kinds, crew and
// equipment beside the videos, payment tables, due dates left open, weekdays, fees added to a payment,
// terms offered or conditioned, an addendum, and layouts without the studio's clauses. One table per
// rule, each row a plain contract with one clause written another way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import { modeloDeContrato } from "./contrato-modelo.mjs";

const contrato = modeloDeContrato({ data: "sábado, 9 de outubro de 2027, às 17h", total: "R$ 9.300,00",
  pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento.", assin: "Pomerode/SC, 12 de abril de 2027." });
const ler = (c, nome = "luisa e otavio.pdf") => lerContrato(typeof c === "string" ? c : contrato(c), nome, { tipos: AJUSTES_PADRAO.tipos });
const lido = (r) => !r.avisos.length && ["nomes", "data", "local", "entregas", "total", "parcelas"].every((k) => r.achou[k]);
const hora = (r) => (/Horário: (\S+)\./.exec(r.obs) || [])[1] || "";
const tipos = (r) => r.entregas.map((e) => e.tipo);
const vencs = (r) => r.parcelas.map((p) => `${p.venc} ${p.valor}`);
// The text as a page of `largura` characters wraps it.
const quebrar = (texto, largura) =>
  texto.split("\n").flatMap((p) => {
    const linhas = [];
    let l = "";
    for (const w of p.split(" ")) {
      if (l && `${l} ${w}`.length > largura) {
        linhas.push(l);
        l = w;
      } else l = l ? `${l} ${w}` : w;
    }
    return [...linhas, l];
  }).join("\n");

test("two events of different kinds: the ceremony's own date, time and place, or an aviso", () => {
  const religioso = "casamento civil em 5 de março de 2027, às 11h, no Cartório do 2º Ofício; cerimônia religiosa em 6 de março de 2027, às 17h, seguida de recepção às 19h";
  const casos = [
    [{ data: religioso, local: "Local: Igreja Matriz Santo Antônio, Uberlândia/MG (cerimônia); Buffet Villa Jardim, Uberlândia/MG (recepção)" },
      ["2027-03-06", "17h", "Igreja Matriz Santo Antônio · Uberlândia / MG (cerimônia) · Buffet Villa Jardim · Uberlândia / MG (recepção)"]],
    [{ data: religioso, local: "Local: a cerimônia religiosa será na Paróquia São Judas e a recepção no Salão Imperial, ambos em Uberlândia/MG" },
      ["2027-03-06", "17h", "Paróquia São Judas · Uberlândia / MG (cerimônia) · Salão Imperial · Uberlândia / MG (recepção)"]],
    [{ data: "cerimônia em 10 de julho de 2027, às 16h; festa em 11 de julho de 2027, às 20h", local: "Local: Sítio das Palmeiras, Atibaia/SP" },
      ["2027-07-10", "16h", "Sítio das Palmeiras · Atibaia / SP"]],
    // The civil and the religious wedding as one ceremony.
    [{ data: "casamento civil e religioso em 9 de outubro de 2027, às 17h", local: "Local: Capela Santa Clara - Pomerode/SC" },
      ["2027-10-09", "17h", "Capela Santa Clara · Pomerode / SC"]],
    // Only a civil wedding: it is the ceremony, the party on the next day another moment.
    [{ data: "casamento civil no sábado, 6 de março de 2027, às 11h, e festa no domingo, 7 de março de 2027, às 13h",
      local: "Local: Restaurante Bela Vista, Gramado/RS" }, ["2027-03-06", "11h", "Restaurante Bela Vista · Gramado / RS"]],
    // The moment named after the date.
    [{ data: "sábado, 6 de março de 2027, cerimônia às 16h30; festa de casamento no domingo, 7 de março de 2027, às 12h",
      local: "Local: Restaurante Bela Vista, Gramado/RS" }, ["2027-03-06", "16h30", "Restaurante Bela Vista · Gramado / RS"]],
  ];
  for (const [c, [data, h, local]] of casos) {
    const r = ler({ ...c, assin: "Pomerode/SC, 12 de janeiro de 2027." });
    assert.deepEqual([r.data, hora(r), r.local], [data, h, local], c.data);
    assert.ok(!r.avisos.some((a) => /data|horário|local/.test(a)), `${c.data}: ${r.avisos}`);
  }
  // Dates before the words that name them: which is which is not read, and the row says so.
  const r = ler({ data: "6 de março de 2027: cerimônia religiosa às 17h; 5 de março de 2027: cerimônia civil às 10h", assin: "Ouro Preto, 2 de janeiro de 2027." });
  assert.ok(r.avisos.length > 0);
  // Two places with no word of whose each is.
  const locais = ler({ local: "Local: Casa das Hortênsias, Gramado/RS; Igreja Matriz São Pedro, Gramado/RS" });
  assert.ok(locais.avisos.some((a) => a.startsWith("O contrato cita mais de um local")), locais.avisos.join(" | "));

  // Outside the studio's model, the place of the ceremony's piece of the date's sentence, or the
  // places the next clause gives each moment: never the civil wedding's place cut at a connector.
  const fora = (locais) => `CONTRATO DE FILMAGEM
CONTRATANTES: RENATA SOUZA LIMA, brasileira, CPF 111.222.333-44; CAIO PEREIRA DUARTE, brasileiro, CPF 555.666.777-88.
CONTRATADO: Estúdio Aurora Filmes.
Objeto: filmagem do casamento com entrega de um Filme de até 10 min e um Teaser de até 1 min.
Data: cerimônia civil em 12 de fevereiro de 2027, às 10h, no Cartório do 2º Ofício de Notas; casamento religioso em 13 de fevereiro de 2027, às 18h, na Igreja São Benedito, Piracicaba/SP, com festa em seguida.
${locais}Valor total: R$ 7.800,00.
Pagamento: R$ 2.340,00 na assinatura e R$ 5.460,00 até 15 dias antes do casamento.
Prazo de entrega: 60 dias após o casamento.
Piracicaba/SP, 3 de agosto de 2026.`;
  for (const [locais, local] of [
    ["", "Igreja São Benedito · Piracicaba / SP"],
    ["Locais: Igreja São Benedito, Piracicaba/SP (religioso); festa no Espaço Jequitibá, Piracicaba/SP.\n",
      "Igreja São Benedito · Piracicaba / SP (cerimônia) · Espaço Jequitibá · Piracicaba / SP (recepção)"],
  ]) {
    const r = ler(fora(locais), "Renata e Caio.pdf");
    assert.deepEqual([r.data, hora(r), r.local, r.avisos], ["2027-02-13", "18h", local, []], locais);
  }
  // The ceremony's place only in the next clause: read under a label the reader knows, else none; never
  // the civil wedding's.
  const depois = (rotulo) => fora("").replace("18h, na Igreja São Benedito, Piracicaba/SP, com festa em seguida.", "18h, com festa em seguida.")
    .replace("Valor total:", `${rotulo} cerimônia na Igreja São Benedito e festa no Espaço Jequitibá, ambos em Piracicaba/SP.\nValor total:`);
  const onde = ler(depois("Onde:"), "Renata e Caio.pdf");
  assert.deepEqual([onde.data, onde.local, onde.avisos],
    ["2027-02-13", "Igreja São Benedito · Piracicaba / SP (cerimônia) · Espaço Jequitibá · Piracicaba / SP (recepção)", []]);
  const semRotulo = ler(depois("Endereços, para a equipe:"), "Renata e Caio.pdf");
  assert.ok(!/Cart[oó]rio/.test(semRotulo.local) && !lido(semRotulo), `${semRotulo.local}: ${semRotulo.avisos}`);
});

test("crew, equipment and hours of cover beside the videos are no delivery", () => {
  for (const obj of [
    "um Filme de até 12 min e um Teaser de até 1 min. Serão usadas 3 câmeras, 2 gimbals e 4 microfones de lapela nos votos",
    "um Filme de até 12 min e um Teaser de até 1 min. Para a captação serão empregados dois cinegrafistas, drone e estabilizador",
    "um Filme de até 12 min e um Teaser de até 1 min. A equipe terá 2 cinegrafistas e 1 assistente, com cobertura de 10 horas",
    "um Filme de até 12 min, um Teaser de até 1 min, 2 câmeras 4K e 8 horas de cobertura",
    "\n- Filme de até 12 min;\n- Teaser de até 1 min;\n- 2 câmeras 4K;\n- 10 horas de cobertura",
  ]) {
    const r = ler({ obj });
    assert.deepEqual([tipos(r), r.avisos], [["Filme", "Teaser"], []], obj);
  }
  // A service among the additions is an extra service, as written.
  for (const [add, obs] of [
    ["Adicionais: cabine de vídeo 360º durante 2 horas.", "Adicional: cabine de vídeo 360º durante 2 horas."],
    ["Adicionais: drone, com piloto habilitado pela ANAC.", "Adicional: drone, com piloto habilitado pela ANAC."],
    ["Adicionais: segundo cinegrafista na recepção.", "Adicional: segundo cinegrafista na recepção."],
  ]) {
    const r = ler({ add });
    assert.deepEqual([r.obs.replace(/^Horário: 17h\. /, ""), r.avisos], [obs, []], add);
  }
});

test("a payment table is read by its cells; a row it cannot read is told", () => {
  const assinatura = "2027-04-12";
  const casos = [
    ["conforme o cronograma abaixo:\nParcela | Vencimento | Valor\nEntrada | na assinatura | R$ 2.790,00\nSaldo | 08/10/2027 | R$ 6.510,00",
      [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o cronograma abaixo:\nParcela\nVencimento\nValor\nEntrada\nna assinatura\nR$ 2.790,00\nSaldo\n08/10/2027\nR$ 6.510,00",
      [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme a tabela:\nEtapa | Valor | Vencimento\nSinal | R$ 2.790,00 | no ato da assinatura\nSaldo | R$ 6.510,00 | 08/10/2027",
      [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme a tabela:\n1ª parcela | assinatura do contrato | R$ 2.790,00\n2ª parcela | 10/06/2027 | R$ 3.000,00\n3ª parcela | 20 dias antes do evento | R$ 3.510,00",
      [`${assinatura} 2790`, "2027-06-10 3000", "2027-09-19 3510"]],
    ["conforme a tabela:\nEntrada | 10 dias após a assinatura | R$ 2.790,00\nSaldo | 30 dias antes do casamento | R$ 6.510,00",
      ["2027-04-22 2790", "2027-09-09 6510"]],
    // As the PDF library gives a table: the cells of a row joined by spaces (a tab, a run of spaces), a
    // header, columns in any order, rows without labels, a cell that wraps, a cell to a line.
    ["conforme o cronograma abaixo:\nEntrada    no ato da assinatura    R$ 2.790,00\nSaldo    08/10/2027    R$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o cronograma abaixo:\nParcela Vencimento Valor\nSinal\tna assinatura\tR$ 2.790,00\nSaldo\t08/10/2027\tR$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o quadro:\nReserva R$ 2.790,00 assinatura do contrato\nQuitação R$ 6.510,00 8 de outubro de 2027", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o quadro:\nVencimento Valor (R$)\n12/04/2027 R$ 2.790,00\n08/10/2027 R$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["assim:\nR$ 2.790,00 na assinatura\nR$ 6.510,00 em 08/10/2027", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o quadro:\nPrimeira parcela na assinatura R$ 2.790,00\nSegunda parcela 08/10/2027 R$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o quadro:\nSaldo 08/10/2027 R$ 6.510,00\nEntrada no ato da assinatura R$ 2.790,00", ["2027-10-08 6510", `${assinatura} 2790`]],
    ["conforme o quadro:\nEntrada 30% na assinatura\nSaldo 70% 20 dias antes do evento", [`${assinatura} 2790`, "2027-09-19 6510"]],
    ["conforme o quadro:\nEntrada no ato da R$ 2.790,00\nassinatura\nSaldo 08/10/2027 R$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
    ["conforme o quadro:\n1ª\n12/04/2027\nR$ 2.790,00\n2ª\n08/10/2027\nR$ 6.510,00", [`${assinatura} 2790`, "2027-10-08 6510"]],
  ];
  for (const [pag, parcelas] of casos) {
    const r = ler({ pag });
    assert.deepEqual(vencs(r), parcelas, pag);
    assert.ok(!r.avisos.some((a) => /parcela|vencimento|pagamento/i.test(a) && !/10 dias após|30 dias antes/.test(pag)), `${pag}: ${r.avisos}`);
  }
  const r = ler({ pag: "conforme o cronograma abaixo:\nEntrada | na assinatura | R$ 2.790,00\nSaldo | após a aprovação do roteiro | R$ 6.510,00" });
  assert.ok(r.avisos.some((a) => /vence o saldo/.test(a)), r.avisos.join(" | "));
  // Rows that cannot be told apart (on one line, or a column to a line) go to the user; a row never takes
  // another's date.
  for (const pag of [
    "Entrada no ato da assinatura R$ 2.790,00 Saldo 08/10/2027 R$ 6.510,00.",
    "R$ 2.790,00 na assinatura R$ 6.510,00 em 08/10/2027.",
    "40% na assinatura 60% em 08/10/2027.",
    "conforme o quadro:\nParcela\nEntrada\nSaldo\nVencimento\nna assinatura\n08/10/2027\nValor\nR$ 2.790,00\nR$ 6.510,00",
    "conforme o quadro:\nVencimento\n12/04/2027\n08/10/2027\nValor\nR$ 2.790,00\nR$ 6.510,00",
    "conforme o quadro:\nR$ 2.790,00\n12/04/2027\nR$ 6.510,00\n08/10/2027",
  ]) {
    const r = ler({ pag });
    assert.ok(!lido(r), pag);
    assert.ok(!r.parcelas.some((p) => p.valor === 2790 && p.venc === "2027-10-08"), `${pag}: ${vencs(r)}`);
  }
});

test("a due date left to be agreed stays open, whatever bound the clause gives it", () => {
  for (const pag of [
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 em data a combinar entre as partes, antes do casamento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 em data a definir, até o dia do evento.",
    "R$ 2.790,00 na assinatura; saldo de R$ 6.510,00 com vencimento a ser definido, sempre antes da cerimônia.",
    "R$ 2.790,00 na assinatura e o restante (R$ 6.510,00) em data a ser acordada entre as partes.",
    "R$ 2.790,00 na assinatura e R$ 6.510,00 em data ainda a ser acertada, no máximo até a data do casamento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 quando as partes acordarem, até a data do casamento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 em data que os noivos escolherem, antes do evento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 na data que for combinada, antes do casamento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 com vencimento a critério dos noivos, desde que antes do evento.",
    "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 em data a convencionar.",
  ]) {
    const r = ler({ pag });
    assert.deepEqual(r.parcelas.map((p) => p.venc), ["2027-04-12", ""], pag);
    assert.ok(r.avisos.some((a) => a.includes("deixa em aberto quando vence")), `${pag}: ${r.avisos}`);
  }
});

test("a weekday written beside a date must be that date's", () => {
  const casos = [
    [{ data: "domingo, 10 de outubro de 2027, às 17h" }, false],
    [{ data: "sábado, 10 de outubro de 2027, às 17h" }, true],
    [{ data: "9 de outubro de 2027 (sábado), às 17h" }, false],
    [{ data: "9 de outubro de 2027 (domingo), às 17h" }, true],
    [{ data: "9 de outubro de 2027, um sábado, às 17h" }, false],
    [{ data: "no sábado, dia 10/10/2027, às 17h" }, true],
    [{ data: "sáb., 9/10/2027, às 17h" }, false],
    [{ data: "dom., 9/10/2027, às 17h" }, true],
    [{ pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até sexta-feira, 10/09/2027." }, false],
    [{ pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até quinta-feira, 10/09/2027." }, true],
    [{ extra: "Atendimento de segunda a sexta, 9/8/2027 em diante." }, false],
  ];
  for (const [c, errado] of casos) {
    const r = ler(c);
    assert.equal(r.avisos.some((a) => /cai n/.test(a)), errado, `${JSON.stringify(c)}: ${r.avisos}`);
  }
});

test("a fee added to a payment goes to the user unless the reading holds it; one charged apart does not", () => {
  const casos = [
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento, somado à taxa de deslocamento.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento.\n2.3 - Taxa de deslocamento: R$ 1,80 por km rodado, a ser paga junto com o saldo.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00, acrescido da taxa de deslocamento de R$ 350,00, até 20 dias antes do evento.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. O deslocamento (R$ 450,00) será acrescido ao saldo.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 + taxa de deslocamento até 20 dias antes do evento.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento, mais despesas de deslocamento da equipe.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento, com o acréscimo da taxa de viagem.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento, adicionando-se a taxa de deslocamento de R$ 300,00.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. A hospedagem da equipe será paga com o saldo.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. O valor do pedágio e do combustível entra no saldo.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento.\n2.3 - Deslocamentos acima de 40 km serão cobrados à parte, a R$ 1,80 por km rodado.", false],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento.\n2.3 - A viagem da equipe será cobrada à parte, R$ 1,60 por km, e paga com o saldo.", true],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. A taxa de deslocamento (R$ 400,00) já está incluída no valor total.", false],
    ["R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento, já somada a taxa de deslocamento de R$ 510,00 ao saldo.", false],
  ];
  for (const [pag, aviso] of casos) {
    const r = ler({ pag });
    assert.deepEqual([vencs(r), r.avisos.some((a) => a.includes("soma um custo"))], [["2027-04-12 2790", "2027-09-19 6510"], aviso], pag);
  }
  assert.deepEqual(ler({ extra: "4.1 - As despesas de hospedagem da equipe serão pagas pelos CONTRATANTES junto com a última parcela." })
    .avisos.filter((a) => a.includes("soma um custo")).length, 1);
  // Paid to someone else, beside no payment of the contract's.
  assert.deepEqual(ler({ extra: "4.1 - O pagamento da taxa do espaço é feito pelos noivos junto ao buffet." }).avisos, []);
});

test("an item that may still be added, deliveries offered as alternatives, a discount on a condition and a term given as likely leave the reading to the user", () => {
  for (const c of [
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. O Making of poderá ser incluído até 60 dias antes do casamento" },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. Caso os noivos desejem, o Same Hour poderá ser acrescentado até 30 dias antes" },
    { obj: "um Filme de até 15 min ou dois Filmes de até 8 min, e um Teaser de até 1 min" },
    { obj: "um Filme de até 15 min ou um Filme de até 20 min, a escolher, e um Teaser de até 1 min" },
    { obj: "um Filme de 15 ou de 20 min e um Teaser de até 1 min" },
    { obj: "um Filme de até 15 min ou de até 20 min e um Teaser de até 1 min" },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. O Making of pode ser acrescentado depois, mediante orçamento" },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. O Teaser poderá ser substituído por um Clipe, a pedido dos noivos" },
    { add: "Adicionais: nenhum por ora; a captação com drone poderá ser incluída até 15 dias antes." },
    { add: "Adicionais: o Same Hour poderá ser contratado até 30 dias antes da data." },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. O Making of poderá ser solicitado até 01/09/2027" },
    { total: "R$ 9.300,00; para pagamento à vista até 30/04/2027 será concedido desconto de 5%" },
    { pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. Caso o saldo seja quitado até 30/06/2027, haverá desconto de R$ 300,00." },
    { pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento; desconto de 5% para pagamento via PIX." },
    // A term given as likely, or as one that may change.
    { data: "sábado, 9 de outubro de 2027 (data provável), às 17h" },
    { data: "a princípio, sábado, 9 de outubro de 2027, às 17h" },
    { data: "sábado, 9 de outubro de 2027, às 17h (o horário pode mudar conforme a paróquia)" },
    { total: "R$ 9.300,00, valor estimado, podendo variar conforme as horas de cobertura" },
    // The list price beside a price or a discount that depends on a condition.
    { total: "R$ 10.000,00 (valor de tabela), ou R$ 9.300,00 para pagamento à vista até 15/08/2027" },
    { total: "R$ 9.300,00 (valor de tabela R$ 10.000,00; desconto de R$ 700,00 condicionado ao pagamento em dia)" },
  ]) {
    const r = ler(c);
    assert.ok(!lido(r), JSON.stringify(c));
    // What the contract does sell stays in the reading.
    assert.ok(["Filme", "Teaser"].every((t) => tipos(r).includes(t)), `${JSON.stringify(c)}: ${tipos(r)}`);
  }
});

test("a discount, a rebate or a reduction on a condition, in any of its words, is no instalment and is named", () => {
  const P = "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento.";
  for (const c of [
    { pag: `${P} Se o saldo for pago até 15/08/2027, haverá abatimento de 8%.` },
    { pag: `${P} Pagamentos à vista até 15/08/2027 têm redução de R$ 500,00.` },
    { pag: `${P} Quitando o saldo até 15/08/2027, os noivos recebem bonificação de R$ 300,00.` },
    { pag: `${P} Para quitação integral até 15/08/2027, o saldo sai por R$ 6.000,00.` },
    { pag: `${P} Abatimento de R$ 600,00 para pagamento antecipado do saldo até 15/08/2027.` },
    { pag: `${P} Pagando o saldo até 15/08/2027 via PIX, fica com 5% de desconto.` },
    { pag: `${P}\n2.3 - Abatimento: 10% para quitação até 15/08/2027.` },
    { total: "R$ 9.300,00 (à vista até 15/08/2027 o valor cai para R$ 8.900,00)" },
  ]) {
    const r = ler(c);
    assert.deepEqual(vencs(r), ["2027-04-12 2790", "2027-09-19 6510"], JSON.stringify(c));
    assert.ok(r.avisos.some((a) => a.startsWith("O contrato oferece um desconto sob condição")), `${JSON.stringify(c)}: ${r.avisos}`);
  }
});

test("words that leave nothing open, and figures already in the amounts, give no aviso", () => {
  const casos = [
    { pag: "à vista, na assinatura, já aplicado o desconto de 5% para pagamento à vista.", parcelas: ["2027-04-12 9300"] },
    { pag: "à vista na assinatura (valor já com 5% de desconto).", parcelas: ["2027-04-12 9300"] },
    { total: "R$ 9.300,00, já com desconto de R$ 500,00" },
    { total: "R$ 9.300,00, já considerada a redução de R$ 1.000,00" },
    { total: "R$ 9.300,00 (já com desconto de 10% sobre o valor de tabela de R$ 10.333,33)" },
    // The list price beside a discount already applied, named before or after its amount.
    { total: "R$ 10.000,00 (valor de tabela), com desconto de R$ 700,00 já aplicado, totalizando R$ 9.300,00" },
    { total: "R$ 9.300,00. O valor de tabela do pacote é R$ 10.000,00; o desconto de R$ 700,00 já está aplicado" },
    { total: "R$ 9.300,00 (valor promocional; valor normal R$ 10.000,00)" },
    { total: "R$ 9.300,00, com desconto de R$ 700,00 já concedido sobre o valor de R$ 10.000,00" },
    { total: "R$ 9.300,00, já descontados 7% do valor original de R$ 10.000,00" },
    { total: "de R$ 10.000,00 por R$ 9.300,00, preço promocional do pacote" },
    { pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. Valores já com abatimento de 10% concedido." },
    { pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. Não há abatimento para pagamento antecipado." },
    { pag: "R$ 2.790,00 na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento. Atrasos terão multa de 2%, sem desconto." },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. Não estão incluídos: álbum, Same Hour e transmissão ao vivo" },
    { obj: "um Filme de até 12 min (trilha sonora a critério dos noivos) e um Teaser de até 1 min" },
    { add: "Adicionais: drone (cortesia do estúdio, sem custo).", obs: "Adicional: drone (cortesia do estúdio, sem custo)." },
    { local: "Local: Capela Santa Clara, Pomerode/SC (estacionamento no local, sujeito à lotação)" },
    { obj: "um Filme de até 12 min e um Teaser de até 1 min. Os CONTRATANTES poderão escolher a trilha sonora entre as opções do estúdio" },
  ];
  for (const { parcelas = ["2027-04-12 2790", "2027-09-19 6510"], obs, ...c } of casos) {
    const r = ler(c);
    assert.deepEqual([tipos(r), r.local, vencs(r), r.avisos], [["Filme", "Teaser"], "Capela Santa Clara · Pomerode / SC", parcelas, []], JSON.stringify(c));
    if (obs) assert.ok(r.obs.includes(obs), r.obs);
  }
  // Photos counted as photos, never as videos.
  const fotos = ler({ obj: "um Filme de até 12 min, um Teaser de até 1 min, 30 fotos tratadas" });
  assert.ok(!fotos.entregas.some((e) => /vídeos/.test(e.detalhe)), JSON.stringify(fotos.entregas));
});

test("a reading in Conferir keeps every delivery the list sells", () => {
  for (const obj of [
    "um Filme de até 12 min, um Teaser de até 1 min e o Same Hour. O roteiro dos depoimentos dos padrinhos, se houver, será definido em reunião a combinar",
    "um Filme de até 12 min, um Teaser de até 1 min e, opcionalmente, o Same Hour (R$ 900,00 a mais, pago na assinatura)",
    "um Filme de até 12 min, um Teaser de até 1 min e o Same Hour (este último a critério da CONTRATADA)",
  ]) {
    const r = ler({ obj });
    assert.ok(!lido(r), obj);
    assert.deepEqual(tipos(r).slice(0, 2), ["Filme", "Teaser"], obj);
  }
});

test("an addendum after the contract: its date, total and videos read, and what it changes told", () => {
  const aditivo = `TERMO ADITIVO AO CONTRATO DE PRESTAÇÃO DE SERVIÇOS
As partes acima qualificadas resolvem alterar o contrato firmado em 12/04/2027, nos seguintes termos:
1. A data do evento passa a ser 13 de novembro de 2027, no mesmo horário e local.
2. Fica incluído o Same Hour na lista de vídeos.
3. O valor total passa a ser de R$ 9.900,00, sendo a diferença paga junto com o saldo.
Permanecem inalteradas as demais cláusulas.
Pomerode/SC, 20 de junho de 2027.`;
  const r = ler(`${contrato()}\n${aditivo}`);
  assert.deepEqual([r.data, r.total, tipos(r), r.assinatura, r.parcelas[0].venc], ["2027-11-13", 9900, ["Filme", "Teaser", "Same Hour"], "2027-04-12", "2027-04-12"]);
  assert.ok(r.avisos.some((a) => a.includes("termo aditivo que muda a data do evento, os vídeos e o valor total")), r.avisos.join(" | "));
  const numeros = ler(`${contrato()}\nTERMO ADITIVO Nº 01\nCláusula primeira: o valor total do contrato passa de R$ 9.300,00 para R$ 9.900,00.\n` +
    "Cláusula segunda: a data do casamento passa de 09/10/2027 para 16/10/2027.\nPomerode/SC, 1º de junho de 2027.");
  assert.deepEqual([numeros.data, numeros.total], ["2027-10-16", 9900]);
  assert.ok(numeros.avisos.some((a) => a.includes("termo aditivo que muda o valor total e a data do evento")), numeros.avisos.join(" | "));
  const outro = ler(`${contrato()}\nADITIVO CONTRATUAL Nº 1\nCláusula primeira: as partes ajustam novas condições de uso de imagem.\nPomerode/SC, 20 de junho de 2027.`);
  assert.deepEqual([outro.data, outro.total], ["2027-10-09", 9300]);
  assert.ok(outro.avisos.some((a) => a.includes("mudanças que não consegui ler")), outro.avisos.join(" | "));
});

test("a signing line across a line break, dates listed with one year, instalments some days apart", () => {
  for (const assin of ["Uberlândia/MG, 14 de maio de\n2027.", "Uberlândia/MG,\n14 de maio de 2027.", "Uberlândia - MG, 14 de\nmaio de 2027",
    "Uberlândia/MG, 14 de maio\nde 2027.", "Uberlândia - MG,\nem 14 de maio de 2027.", "Uberlândia/MG, 14/05/\n2027."]) {
    assert.equal(ler({ assin }).assinatura, "2027-05-14", assin);
  }
  const casos = [
    [{ total: "R$ 9.000,00", pag: "em 3 (três) parcelas de R$ 3.000,00, nos dias 10 de junho, 10 de julho e 10 de agosto de 2027." },
      ["2027-06-10 3000", "2027-07-10 3000", "2027-08-10 3000"]],
    [{ total: "R$ 9.000,00", pag: "em 3 parcelas de R$ 3.000,00 com vencimentos em 15/11, 15/12 e 15/01/2028.", data: "sábado, 5 de fevereiro de 2028, às 17h",
      assin: "Pomerode/SC, 2 de novembro de 2027." }, ["2027-11-15 3000", "2027-12-15 3000", "2028-01-15 3000"]],
    [{ total: "R$ 9.000,00", pag: "em 3 parcelas de R$ 3.000,00 (dias 10/05, 10/06 e 10/07)." }, ["2027-05-10 3000", "2027-06-10 3000", "2027-07-10 3000"]],
    [{ total: "R$ 9.000,00", pag: "em 3 parcelas de R$ 3.000,00, a primeira na assinatura e as demais a cada 60 (sessenta) dias." },
      ["2027-04-12 3000", "2027-06-11 3000", "2027-08-10 3000"]],
    [{ total: "R$ 9.000,00", pag: "em 3 parcelas de R$ 3.000,00, com intervalo de 40 dias entre elas, a primeira em 20/04/2027." },
      ["2027-04-20 3000", "2027-05-30 3000", "2027-07-09 3000"]],
    [{ total: "R$ 9.000,00", pag: "em 3 parcelas bimestrais de R$ 3.000,00, a primeira em 20/04/2027." },
      ["2027-04-20 3000", "2027-06-20 3000", "2027-08-20 3000"]],
    // The down payment's own words date it, never the instalments' after it.
    [{ pag: "entrada de R$ 2.790,00 na assinatura mais 3 parcelas de R$ 2.170,00 em 10/06/2027, 10/07/2027 e 10/08/2027." },
      ["2027-04-12 2790", "2027-06-10 2170", "2027-07-10 2170", "2027-08-10 2170"]],
  ];
  for (const [c, parcelas] of casos) {
    const r = ler(c);
    assert.deepEqual([vencs(r), r.avisos], [parcelas, []], c.pag);
  }
});

test("contracts without the studio's clauses are read whole: articles, a paragraph under Roman numerals, first person, running prose, a summary table", () => {
  const casos = [
    ["Paula e Henrique - contrato.pdf", `CONTRATO DE FILMAGEM
CONTRATANTES: PAULA REGINA ANTUNES, brasileira, nutricionista, CPF 321.654.987-00; HENRIQUE DA SILVA BORGES, brasileiro, professor, CPF 654.321.987-11.
CONTRATADA: ATELIÊ DO OLHAR FILMES ME, CNPJ 98.765.432/0001-10.
Art. 1º - Constitui objeto deste contrato a filmagem do casamento dos CONTRATANTES, entregando a CONTRATADA um Filme de até 10 min, um Teaser de até 1 min e a Cerimônia na íntegra.
Parágrafo único. O casamento ocorrerá no dia 21 de agosto de 2027, às 16h30, no Espaço Vila Garden, Campina Grande/PB.
Art. 2º - Pelos serviços será pago o valor total de R$ 7.200,00 (sete mil e duzentos reais).
§ 1º - O pagamento será feito em 3 parcelas de R$ 2.400,00, nos dias 10 de maio, 10 de junho e 10 de julho de 2027.
§ 2º - O atraso implicará multa de 2% sobre a parcela.
Art. 3º - O material editado será entregue em até 90 dias após o evento.
Campina Grande/PB, 15 de abril de 2027.`, ["Paula & Henrique", "2027-08-21", "16h30", "Espaço Vila Garden · Campina Grande / PB", ["Filme", "Teaser", "Cerimônia na íntegra"],
      7200, ["2027-05-10 2400", "2027-06-10 2400", "2027-07-10 2400"], 90]],
    ["Isadora e Rafael.pdf", `CONTRATO PARTICULAR DE FILMAGEM DE CASAMENTO
Pelo presente instrumento particular, de um lado ISADORA MENDES FALCÃO, brasileira, médica, CPF 222.333.444-55, e RAFAEL COSTA NUNES, brasileiro, engenheiro, CPF 666.777.888-99, residentes em Juiz de Fora/MG, doravante denominados CONTRATANTES, e de outro lado ESTÚDIO SERRA AZUL FILMES LTDA, CNPJ 12.345.678/0001-90, doravante CONTRATADA, têm entre si justo e contratado o seguinte. I – DO OBJETO. O presente contrato tem por objeto a filmagem do casamento dos CONTRATANTES, com a entrega de um Filme de até 12 minutos, um Teaser de até 1 minuto e o Same Hour. II – DA DATA E DO LOCAL. O casamento acontecerá em 4 de dezembro de 2027, às 17h30, na Paróquia Nossa Senhora da Glória, em Juiz de Fora/MG. III – DO PREÇO. Pelos serviços os CONTRATANTES pagarão o valor total de R$ 9.600,00 (nove mil e seiscentos reais), sendo R$ 2.880,00 no ato da assinatura e o saldo de R$ 6.720,00 até 15 dias antes do casamento. IV – DA ENTREGA. O material será entregue em até 60 dias após o casamento. V – DO FORO. Fica eleito o foro de Juiz de Fora/MG.
Juiz de Fora, 10 de maio de 2027.`, ["Isadora & Rafael", "2027-12-04", "17h30", "Paróquia Nossa Senhora da Glória · Juiz de Fora / MG", ["Filme", "Teaser", "Same Hour"],
      9600, ["2027-05-10 2880", "2027-11-19 6720"], 60]],
    ["Beatriz e Leonardo.pdf", `CONTRATO DE PRESTAÇÃO DE SERVIÇO – VIDEOMAKER AUTÔNOMO
Eu, MARCOS VINÍCIUS TEIXEIRA, videomaker autônomo, CPF 123.456.789-00, residente em Maringá/PR, firmo este contrato com BEATRIZ HELENA PRADO, brasileira, arquiteta, CPF 987.654.321-00, e LEONARDO AUGUSTO REIS, brasileiro, dentista, CPF 111.222.333-96, daqui em diante chamados de noivos.
Vou filmar o casamento dos noivos no dia 16 de outubro de 2027, às 19h, na Catedral Basílica Menor Nossa Senhora da Glória, em Maringá/PR.
Vou entregar um Filme de até 15 minutos e um Teaser de até 1 minuto.
Pelo meu trabalho os noivos me pagarão R$ 5.800,00 (cinco mil e oitocentos reais): R$ 1.740,00 na assinatura deste contrato e R$ 4.060,00 até 7 dias antes do casamento, por PIX.
Entrego os vídeos em até 45 dias depois do casamento, por link.
Maringá/PR, 2 de março de 2027.`, ["Beatriz & Leonardo", "2027-10-16", "19h", "Catedral Basílica Menor Nossa Senhora da Glória · Maringá / PR", ["Filme", "Teaser"],
      5800, ["2027-03-02 1740", "2027-10-09 4060"], 45]],
    // Running prose as a page wraps it.
    ["Contrato Gabriela e Thiago.pdf", `CONTRATO DE FILMAGEM DE CASAMENTO
Por este instrumento, GABRIELA SOUSA LIMA, brasileira, CPF 111.333.555-77, e THIAGO RIBEIRO DIAS,
brasileiro, CPF 222.444.666-88, doravante CONTRATANTES, e FOCO NORTE PRODUÇÕES LTDA, CNPJ
11.222.333/0001-44, doravante CONTRATADA, contratam a filmagem do casamento dos CONTRATANTES, que
será realizado em 13 de novembro de 2027, às 18h, no Salão Nobre do Clube Atlético Paraense, Belém/PA,
com a entrega de um Filme de até 15 min e um Teaser de até 1 min. O valor total é de R$ 6.900,00 (seis
mil e novecentos reais), pago com 30% na assinatura e o restante até 10 dias antes do casamento, e os
vídeos serão entregues em até 60 dias após o casamento.
Belém/PA, 5 de junho de 2027.`, ["Gabriela & Thiago", "2027-11-13", "18h", "Salão Nobre do Clube Atlético Paraense · Belém / PA", ["Filme", "Teaser"],
      6900, ["2027-06-05 2070", "2027-11-03 4830"], 60]],
    ["Amanda e Pedro - resumo.pdf", `RESUMO DA CONTRATAÇÃO
Noivos: Amanda Reis e Pedro Lacerda
Data do evento: 12/06/2027
Horário: 19h30
Cerimônia: Capela São Pedro, Holambra/SP
Recepção: Fazenda Santa Fé, Holambra/SP
Vídeos: Filme de até 12 min e Teaser de até 1 min
Investimento: R$ 7.500,00
Entrada | na assinatura | R$ 2.500,00
Saldo | 12/05/2027 | R$ 5.000,00
Prazo de entrega: 60 dias
Holambra, 10 de janeiro de 2027.`, ["Amanda & Pedro", "2027-06-12", "19h30", "Capela São Pedro · Holambra / SP (cerimônia) · Fazenda Santa Fé · Holambra / SP (recepção)",
      ["Filme", "Teaser"], 7500, ["2027-01-10 2500", "2027-05-12 5000"], 60]],
    // Clauses numbered under headings alone on their lines; both places in the event's sentence.
    ["Sofia e Guilherme.pdf", `CONTRATO DE FILMAGEM
CONTRATANTES: SOFIA RAMALHO DIAS, brasileira, psicóloga, CPF 567.890.123-45, e GUILHERME TAVARES LIMA, brasileiro, veterinário, CPF 678.901.234-56.
CONTRATADA: LENTE DO SUL FILMES LTDA, CNPJ 77.888.999/0001-00.
1. OBJETO
1.1 Filmagem do casamento dos CONTRATANTES com entrega de: Filme de até 15 min; Teaser de até 1 min; Same Day Edit exibido na festa.
2. DATA E LOCAL
2.1 O casamento será no dia 4 de março de 2028 (sábado), com cerimônia às 17h na Igreja São José e recepção no Clube Comercial, ambos em Pelotas/RS.
3. VALOR
3.1 O valor total é R$ 9.000,00.
3.2 Pagamento: 40% na assinatura e 60% até 30 dias antes do evento.
4. ENTREGA
4.1 Prazo de entrega: 90 dias após o evento.
Pelotas, 10 de setembro de 2027.`, ["Sofia & Guilherme", "2028-03-04", "17h", "Igreja São José · Pelotas / RS (cerimônia) · Clube Comercial · Pelotas / RS (recepção)",
      ["Filme", "Teaser", "Same Hour"], 9000, ["2027-09-10 3600", "2028-02-03 5400"], 90]],
    // A place with its street between its name and its town.
    ["Mariana e Felipe.pdf", `CONTRATO DE PRESTAÇÃO DE SERVIÇOS DE FILMAGEM
CONTRATANTE 1: MARIANA TEODORO ALVES, brasileira, bancária, CPF 345.678.901-23;
CONTRATANTE 2: FELIPE AUGUSTO MORAES, brasileiro, arquiteto, CPF 456.789.012-34;
CONTRATADO: RETRATO VIVO FOTO E VÍDEO, CNPJ 66.777.888/0001-99.
Cláusula 1ª – Do objeto: registro em vídeo do casamento, com entrega de Filme (até 20 min), Teaser (até 2 min) e Cerimônia na íntegra (sem edição).
Cláusula 2ª – Do evento: 27/11/2027, sábado, às 20h, no Buffet Casa Grande, Rua das Flores, 300, Ribeirão Preto/SP.
Cláusula 3ª – Do valor: R$ 11.500,00 (onze mil e quinhentos reais), pagos da seguinte forma: sinal de R$ 3.450,00 na data da assinatura; 5 parcelas mensais de R$ 1.610,00, com vencimento todo dia 15, a partir de junho de 2027.
Cláusula 4ª – Do prazo: o material será entregue em até 120 dias após o evento.
Ribeirão Preto/SP, 20 de maio de 2027.`, ["Mariana & Felipe", "2027-11-27", "20h", "Buffet Casa Grande · Rua das Flores, 300 · Ribeirão Preto / SP",
      ["Filme", "Teaser", "Cerimônia na íntegra"], 11500,
      ["2027-05-20 3450", "2027-06-15 1610", "2027-07-15 1610", "2027-08-15 1610", "2027-09-15 1610", "2027-10-15 1610"], 120]],
  ];
  for (const [nome, texto, esperado] of casos) {
    // Also as a narrow page wraps it.
    for (const largura of [Infinity, 45, 60]) {
      const r = ler(quebrar(texto, largura), nome);
      assert.deepEqual([r.nomes, r.data, hora(r), r.local, tipos(r), r.total, vencs(r), r.prazoContrato], esperado, `${nome} ${largura}`);
      assert.deepEqual(r.avisos, [], `${nome} ${largura}`);
    }
  }
});

test("a contract the page wraps into short lines reads as it does on long ones", () => {
  const resumo = (r) => [r.data, hora(r), r.local, tipos(r), r.total, vencs(r), r.prazoContrato, r.assinatura, r.avisos];
  for (const c of [
    {},
    { obj: "um Filme de até 12 min, um Teaser de até 1 min e o Same Hour, mas sem Making of" },
    { pag: "R$ 2.790,00 (trinta por cento) na assinatura e o saldo de R$ 6.510,00 (setenta por cento) até 20 dias antes do evento." },
    { pag: "R$ 2.790,00 (vinte e cinco por cento) na assinatura e o saldo de R$ 6.510,00 até 20 dias antes do evento." },
    { pag: "sinal de R$ 1.000,00, já pago em 15/02/2027 para reserva da data; R$ 1.790,00 na assinatura; e o saldo de R$ 6.510,00 até 20 dias antes do evento." },
    // An addendum named in a sentence is no addendum, wherever the line breaks.
    { extra: "3.2 - A remarcação da data, se necessária, será feita por meio de Termo Aditivo assinado pelas partes, que passa a valer na assinatura." },
  ]) {
    const inteiro = resumo(ler(c));
    for (const largura of [40, 55, 70]) assert.deepEqual(resumo(ler(quebrar(contrato(c), largura))), inteiro, `${largura}: ${JSON.stringify(c)}`);
  }
});

test("a plain contract laid out under numbered or lettered labels reads whole, whatever the numbering", () => {
  const partes = [
    ["Objeto", "filmagem do casamento, com um Filme de até 14 min, um Teaser de até 1 min e o Same Hour."],
    ["Data", "sábado, 20 de novembro de 2027, às 16h30."],
    ["Local", "Paróquia Santa Rita, Londrina/PR."],
    ["Valor", "o valor total é de R$ 10.000,00."],
    ["Pagamento", "R$ 4.000,00 na assinatura e o saldo de R$ 6.000,00 até 30 dias antes do evento."],
    ["Entrega", "o material será entregue em até 80 dias após o evento."],
  ];
  const romanos = ["I", "II", "III", "IV", "V", "VI"];
  const layouts = {
    "N -": (k, r, t) => `${k + 1} - ${r}: ${t}`,
    "N –, em capitais": (k, r, t) => `${k + 1} – ${r.toUpperCase()}: ${t}`,
    "N)": (k, r, t) => `${k + 1}) ${r}: ${t}`,
    "N.": (k, r, t) => `${k + 1}. ${r}: ${t}`,
    "Nº -": (k, r, t) => `${k + 1}º - ${r}: ${t}`,
    "N.º": (k, r, t) => `${k + 1}º. ${r}: ${t}`,
    "N e tabulação": (k, r, t) => `${k + 1}\t${r}\t${t}`,
    "a)": (k, r, t) => `${"abcdef"[k]}) ${r.toLowerCase()}: ${t}`,
    "I -": (k, r, t) => `${romanos[k]} - ${r}: ${t}`,
    "I.": (k, r, t) => `${romanos[k]}. ${r}: ${t}`,
    "•": (k, r, t) => `• ${r}: ${t}`,
    "N – rótulo –": (k, r, t) => `${k + 1} – ${r} – ${t}`,
    "N. rótulo na sua linha": (k, r, t) => `${k + 1}. ${r}\n${t.charAt(0).toUpperCase()}${t.slice(1)}`,
  };
  for (const [nome, linha] of Object.entries(layouts)) {
    const texto = `CONTRATANTES: BRUNA FERRAZ LOPES, brasileira, CPF 222.111.333-44, e DIEGO MATOS VIANA, brasileiro, CPF 444.555.666-77.
CONTRATADO: Estúdio W.
${partes.map(([r, t], k) => linha(k, r, t)).join("\n")}
Londrina/PR, 6 de junho de 2027.`;
    for (const largura of [Infinity, 45]) {
      const r = ler(quebrar(texto, largura), "Bruna e Diego.pdf");
      assert.deepEqual([r.data, hora(r), r.local, tipos(r), r.total, vencs(r), r.prazoContrato, r.avisos],
        ["2027-11-20", "16h30", "Paróquia Santa Rita · Londrina / PR", ["Filme", "Teaser", "Same Hour"], 10000,
          ["2027-06-06 4000", "2027-10-21 6000"], 80, []], `${nome} ${largura}`);
    }
  }
});

test("another price offered beside the total under its own label leaves the total to the user", () => {
  const texto = (valor) => `CONTRATANTES: BRUNA FERRAZ LOPES e DIEGO MATOS VIANA.
CONTRATADO: Estúdio W.
1 - Objeto: um Filme de até 14 min e um Teaser de até 1 min.
2 - Data: 20 de novembro de 2027, às 16h30.
3 - Local: Paróquia Santa Rita, Londrina/PR.
4 - Valor: ${valor}
5 - Pagamento: R$ 4.000,00 na assinatura e o saldo de R$ 6.000,00 até 30 dias antes do evento.
6 - Entrega: até 80 dias após o evento.
Londrina/PR, 6 de junho de 2027.`;
  const VARIOS = "A cláusula do valor total cita mais de um valor; confira o total.";
  const casos = [
    ["R$ 10.000,00 ou R$ 9.100,00 sem o Teaser.", true],
    ["R$ 10.000,00 (dez mil reais), ou então de R$ 9.600,00 para pagamento antecipado.", true],
    ["R$ 10.000,00 (dez mil reais).", false],
    ["R$ 10.000,00, pagos conforme o item seguinte ou por transferência.", false],
  ];
  for (const [valor, duvida] of casos) {
    const r = ler(texto(valor), "Bruna e Diego.pdf");
    assert.equal(r.total, 10000, valor);
    assert.equal(r.avisos.includes(VARIOS), duvida, `${valor}: ${r.avisos.join(" | ")}`);
    if (!duvida) assert.deepEqual(r.avisos, [], valor);
  }
});

// A plain contract under "CLÁUSULA PRIMEIRA – DO OBJETO" headings, its sentences in prose.
const porExtenso = ({ obj = "um Filme de até 14 minutos e um Teaser de 1 minuto.", evento = "Data: 11 de setembro de 2027, às 16h. Local: Fazenda Boa Esperança, em Itu/SP.",
  pag = "R$ 3.000,00 na assinatura e o saldo de R$ 8.000,00 até o dia 20/08/2027.", entrega = "O material será entregue em até 90 dias após o evento." } = {}) =>
  `CONTRATO DE PRESTAÇÃO DE SERVIÇOS DE FILMAGEM
Contratantes: CAROLINA FREITAS e BRUNO AZEVEDO, doravante NOIVOS.
Contratado: Estúdio Trilha Clara ME.
CLÁUSULA PRIMEIRA – DO OBJETO
O presente contrato tem por objeto a filmagem do casamento, com a entrega de ${obj}
CLÁUSULA SEGUNDA – DO EVENTO
${evento}
CLÁUSULA TERCEIRA – DO PREÇO
Pelos serviços os NOIVOS pagarão R$ 11.000,00 (onze mil reais), assim: ${pag}
CLÁUSULA QUARTA – DA ENTREGA
${entrega}
Itu, 03 de março de 2027.`;

test("a venue's town after its name, under the place's own label or in the event's sentence: the venue, then its town", () => {
  const data = "Data: 11 de setembro de 2027, às 16h.";
  for (const [evento, local] of [
    [`${data} Local: Fazenda Boa Esperança, em Itu/SP.`, "Fazenda Boa Esperança · Itu / SP"],
    [`${data}\nLocal: Igreja do Rosário, na cidade de Salto/SP.`, "Igreja do Rosário · Salto / SP"],
    [`${data} Local do evento: Chácara Dois Ipês, situada em Cabreúva/SP.`, "Chácara Dois Ipês · Cabreúva / SP"],
    [`${data} Local: Recanto Serra Verde, em Cabreúva.`, "Recanto Serra Verde · Cabreúva"],
    [`${data} Local: Capela São Francisco, no município de Porto Feliz/SP, com recepção no Salão Jatobá.`,
      "Capela São Francisco · Porto Feliz / SP (cerimônia) · Salão Jatobá (recepção)"],
    ["O casamento será em 11 de setembro de 2027, às 16h, na Igreja do Rosário, na cidade de Salto/SP.", "Igreja do Rosário · Salto / SP"],
    ["O casamento será em 11 de setembro de 2027, às 16h, no Recanto Serra Verde, em Cabreúva.", "Recanto Serra Verde · Cabreúva"],
  ]) {
    const r = ler(porExtenso({ evento }), "Carolina e Bruno.pdf");
    assert.deepEqual([r.data, hora(r), r.local, r.avisos], ["2027-09-11", "16h", local, []], evento);
  }
});

test("a later sentence of the object that hands over more adds to the list; one about coverage, crew or the deadline adds nothing", () => {
  const lista = "um Filme de até 14 minutos e um Teaser de 1 minuto.";
  for (const [mais, entregas] of [
    ["Inclui também um Making of de até 3 minutos.", ["Filme", "Teaser", "Making of"]],
    ["Como brinde, a contratada entregará um pendrive personalizado.", ["Filme", "Teaser", "Pendrive personalizado"]],
    ["Os noivos receberão ainda 3 Reels de até 30 segundos.", ["Filme", "Teaser", "Pack Insta-vídeos"]],
    ["Serão entregues também 60 fotos editadas dos bastidores.", ["Filme", "Teaser", "Fotos editadas dos bastidores"]],
    ["Entregaremos ainda o Same Hour, exibido na festa.", ["Filme", "Teaser", "Same Hour"]],
    ["Inclui também a cobertura fotográfica, com 300 fotos tratadas e um álbum.", ["Filme", "Teaser"]],
    ["Os vídeos serão entregues em até 90 dias, por link.", ["Filme", "Teaser"]],
  ]) {
    for (const [layout, r] of [["por extenso", ler(porExtenso({ obj: `${lista} ${mais}` }), "Carolina e Bruno.pdf")],
      ["modelo", ler({ obj: `${lista} ${mais}`.replace(/\.$/, "") })]]) {
      assert.deepEqual([tipos(r), r.avisos], [entregas, []], `${layout}: ${mais}`);
    }
  }
});

test("a contract outside the studio's model gives each aviso once", () => {
  for (const [c, aviso] of [
    [{ evento: "Data: quinta-feira, 11 de setembro de 2027, às 16h. Local: Fazenda Boa Esperança, em Itu/SP." }, /^O contrato diz «quinta-feira, 11 de setembro de 2027», mas 11\/09\/2027 cai num sábado/],
    [{ pag: "R$ 3.000,00 na assinatura e o saldo de R$ 8.000,00 até o dia 20/08/2027, acrescido das despesas de alimentação da equipe." }, /^O contrato soma um custo a um pagamento/],
  ]) {
    const r = ler(porExtenso(c), "Carolina e Bruno.pdf");
    assert.equal(r.avisos.length, 1, r.avisos.join(" | "));
    assert.match(r.avisos[0], aviso);
  }
});

test("a fee in another clause that speaks of paying keeps the price clause's instalments, and its aviso when it is paid with one", () => {
  for (const [entrega, aviso] of [
    ["O material será entregue em até 90 dias após o evento. A quilometragem será cobrada à parte, a R$ 1,50 por km, paga junto com o saldo.", true],
    ["O material será entregue em até 90 dias após o evento. As despesas de viagem, R$ 0,90 por km rodado, serão pagas com a última parcela.", true],
    ["O material será entregue em até 90 dias após o evento. Deslocamentos fora de Itu serão cobrados à parte, a R$ 1,50 por km, com pagamento por PIX.", false],
  ]) {
    const r = ler(porExtenso({ entrega }), "Carolina e Bruno.pdf");
    assert.deepEqual([vencs(r), r.avisos.some((a) => a.includes("soma um custo")), r.avisos.filter((a) => !a.includes("soma um custo"))],
      [["2027-03-03 3000", "2027-08-20 8000"], aviso, []], entrega);
  }
});

test("a payment table outside the studio's model is read by its columns, laid out with bars or runs of spaces", () => {
  for (const [pag, parcelas] of [
    ["conforme o quadro:\nEtapa      Quando      Valor\nReserva      no ato da assinatura      R$ 3.000,00\nQuitação      20/08/2027      R$ 8.000,00",
      ["2027-03-03 3000", "2027-08-20 8000"]],
    ["conforme o quadro:\nPrimeira prestação | assinatura do contrato | R$ 3.000,00\nSegunda prestação | 20/08/2027 | R$ 8.000,00",
      ["2027-03-03 3000", "2027-08-20 8000"]],
    ["nas datas abaixo:\nPrimeira parcela    na assinatura    R$ 3.000,00\nSegunda parcela    15/06/2027    R$ 4.000,00\nTerceira parcela    20/08/2027    R$ 4.000,00",
      ["2027-03-03 3000", "2027-06-15 4000", "2027-08-20 4000"]],
  ]) {
    const r = ler(porExtenso({ pag }), "Carolina e Bruno.pdf");
    assert.deepEqual([vencs(r), r.avisos], [parcelas, []], pag);
  }
});
