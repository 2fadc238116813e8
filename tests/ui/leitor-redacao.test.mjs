// The contract reader on contracts written the way studios write them: names in file names beside
// other words, amounts in every notation, the signing line among other town-and-date phrases,
// payments on dates of their own, several times in the event clause, deadlines in calendar or
// business days, a company as the client; and whatever the reader fills in by a fallback carries an
// aviso, so that a reading without avisos can be trusted as it is.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerAssinatura } from "../../ui/importacao/src/leitura/assinatura.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";
import { lerPagamento } from "../../ui/importacao/src/leitura/pagamento.js";
import { nomesDoArquivo } from "../../ui/importacao/src/leitura/partes.js";
import { diasCorridos, lerPrazo } from "../../ui/importacao/src/leitura/prazo.js";
import { normalizarValores, percentualDoTotal, valorPorExtenso } from "../../ui/importacao/src/leitura/valores.js";

const fixture = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const ler = (texto, arquivo = "contrato.pdf", opcoes = { tipos: AJUSTES_PADRAO.tipos }) => lerContrato(texto, arquivo, opcoes);
const p = (desc, venc, valor) => ({ desc, venc, valor, pago: false });
const resumo = (parcelas) => parcelas.map((x) => `${x.desc} ${x.venc} ${x.valor}`);

const SEM_PRAZO = "O contrato não diz o prazo de entrega; ficou o prazo padrão do estúdio (90 dias). Confira o prazo.";
const DO_ARQUIVO = (nomes) => `Os nomes ${nomes} vieram do nome do arquivo; o contrato não os confirma. Confira o nome do casal.`;

test("names from a file name: the words that name no one are left out", () => {
  const casos = [
    ["Fernanda & Gustavo - contrato assinado.pdf", "Fernanda & Gustavo"],
    ["Fernanda e Gustavo_v2.pdf", "Fernanda & Gustavo"],
    ["Contrato - Fernanda e Gustavo - final.pdf", "Fernanda & Gustavo"],
    ["Fernanda & Gustavo (assinado).pdf", "Fernanda & Gustavo"],
    ["tabela_fernanda_e_gustavo.pdf", "Fernanda & Gustavo"],
    ["CONTRATO FERNANDA E GUSTAVO ASSINADO.PDF", "Fernanda & Gustavo"],
    ["Casamento de Fernanda e Gustavo 2027.pdf", "Fernanda & Gustavo"],
    ["Fernanda e Gustavo [versão final].pdf", "Fernanda & Gustavo"],
    ["Contrato_Casamento_Fernanda_&_Gustavo_12-03-2027.pdf", "Fernanda & Gustavo"],
    ["contrato_final_ana_e_leo_ASSINADO_v3.pdf", "Ana & Leo"],
    ["Fotografia e Vídeo - Ana e Leo.pdf", "Ana & Leo"],
    ["Proposta Ana Clara e Leo - rev2 (1).pdf", "Ana Clara & Leo"],
    ["Ana+Leo.pdf", "Ana & Leo"],
    ["Maria da Silva e João dos Santos - contrato.pdf", "Maria da Silva & João dos Santos"],
    ["Da Costa e Lima.pdf", "Da Costa & Lima"],
    ["contrato assinado.pdf", ""],
    ["Contrato Fernanda - assinado.pdf", ""],
  ];
  for (const [arquivo, nomes] of casos) assert.equal(nomesDoArquivo(arquivo), nomes, arquivo);
});

test("couple names: the contract confirms the file's names, or an aviso says they came from the file", () => {
  const duas = "CONTRATANTES: FERNANDA ALVES RIBEIRO, brasileira, solteira; e GUSTAVO HENRIQUE MOURA, brasileiro. CONTRATADO: X";
  const uma = "CONTRATANTE: FERNANDA ALVES RIBEIRO, brasileira. CONTRATADO: X";
  const casos = [
    ["two parties: the file's words the parties lack are left out", duas, "Fernanda Alves & Gustavo Final.pdf", "Fernanda Alves & Gustavo", []],
    ["two parties joined by 'e': both read", "CONTRATANTES: FERNANDA ALVES, brasileira, e GUSTAVO MOURA, brasileiro. CONTRATADO: X",
      "contrato.pdf", "Fernanda & Gustavo", []],
    ["one party, the other name written in the contract", `${uma} O casamento de Fernanda e Gustavo.`, "Fernanda e Gustavo - assinado.pdf",
      "Fernanda & Gustavo", []],
    ["one party, the other name only in the file", uma, "Fernanda e Gustavo - assinado.pdf", "Fernanda & Gustavo",
      [DO_ARQUIVO("Fernanda & Gustavo")]],
    ["no parties, the names nowhere in the contract", "Contrato de filmagem.", "tabela_ana_e_leo.pdf", "Ana & Leo", [DO_ARQUIVO("Ana & Leo")]],
    ["no parties, the names in the contract", "Filmagem do casamento de ANA e LEO.", "tabela_ana_e_leo.pdf", "Ana & Leo", []],
  ];
  for (const [nome, texto, arquivo, nomes, avisos] of casos) {
    const r = ler(texto, arquivo);
    assert.equal(r.nomes, nomes, nome);
    assert.deepEqual(r.avisos.filter((a) => /nome/.test(a)), avisos, nome);
  }
});

test("a company as the client: its name for the project, its representative as the contact", () => {
  const casos = [
    ["CONTRATANTE: NORTEVALE TECNOLOGIA LTDA., inscrita no CNPJ sob o nº 12.345.678/0001-90, com sede em Blumenau/SC, neste ato " +
      "representada por sua sócia-administradora, RENATA CAMPOS LIMA, brasileira, telefone (47) 98888-7777. CONTRATADO: X",
    "Nortevale Tecnologia", ["Renata Campos Lima"], "(47) 98888-7777"],
    ["CONTRATANTE: Serra Alta Eventos Ltda - ME, pessoa jurídica de direito privado, representada por Paulo Reis Neto, " +
      "brasileiro. CONTRATADA: Y", "Serra Alta Eventos", ["Paulo Reis Neto"], ""],
    ["CONTRATANTE: ACME COMUNICAÇÃO S/A, CNPJ 11.222.333/0001-44, na pessoa de seu diretor, Sr. Carlos Mendes. CONTRATADO: X",
      "Acme Comunicação", ["Carlos Mendes"], ""],
    ["CONTRATANTE: Instituto Aurora, inscrito no CNPJ 11.222.333/0001-44, representado por JOANA PRADO. CONTRATADO: X",
      "Instituto Aurora", ["Joana Prado"], ""],
  ];
  for (const [texto, nomes, contatos, fone] of casos) {
    const r = ler(texto, "Evento empresa.pdf");
    assert.equal(r.nomes, nomes, texto);
    assert.deepEqual([r.contato.nomes, r.contato.fone], [contatos, fone], texto);
    assert.ok(!r.avisos.some((a) => /nome/.test(a)), texto);
  }
  const pessoa = ler("CONTRATANTE: RENATA CAMPOS, brasileira, inscrita no CPF 123.456.789-00. CONTRATADO: X LTDA, CNPJ 1", "c.pdf");
  assert.equal(pessoa.nomes, "Renata", "a person with a CPF is no company, the studio's CNPJ is not the client's");
  const adiante = ler("CONTRATANTE: os noivos abaixo, que assinam este contrato com o estúdio contratado para a cobertura do casamento " +
    "descrito nas cláusulas seguintes, conforme a proposta aceita pelas partes e enviada por e-mail. LUZ FOTOGRAFIA LTDA, " +
    "inscrita no CNPJ 11.222.333/0001-44.", "Ana e Leo.pdf");
  assert.equal(adiante.nomes, "Ana & Leo", "a company far from the heading is not the client");
});

test("amounts in every notation are read as reais, and a figure and words that disagree carry an aviso", () => {
  const casos = [
    ["R$ 8.500,00", 8500],
    ["R$8.500", 8500],
    ["R$ 8 500,00", 8500],
    ["R$ 8500", 8500],
    ["R$ 8500,00", 8500],
    ["R$ 8.500", 8500],
    ["R $ 8.500,00", 8500],
    ["R$ 8 mil (oito mil reais)", 8000],
    ["R$ 8,5 mil", 8500],
    ["R$ 8 mil e 500 reais", 8500],
    ["8.500 reais", 8500],
    ["8500,00 reais", 8500],
    ["oito mil e quinhentos reais", 8500],
    ["doze mil reais", 12000],
    ["R$ 12.500,00 (doze mil e quinhentos reais)", 12500],
    ["R$ 1.250,5", 1250.5],
  ];
  for (const [escrito, valor] of casos) {
    const r = ler(`2.1 - O valor total é de ${escrito}.\n2.2 - O valor será pago 50% na assinatura e 50% no dia do evento.`);
    assert.equal(r.total, valor, escrito);
    assert.deepEqual(r.parcelas.map((x) => x.valor), [valor / 2, valor / 2], escrito);
    assert.ok(!r.avisos.some((a) => /valor|somam/.test(a)), escrito);
  }
  const nada = [["R$ 8 mil e 30 dias", "R$ 8.000,00 e 30 dias"], ["30% (trinta por cento)", "30% (trinta por cento)"], ["R$ ., em", "R$ ., em"]];
  for (const [escrito, texto] of nada) assert.equal(normalizarValores(escrito).texto, texto, escrito);
  for (const [palavras, valor] of [["cento e vinte reais e cinquenta centavos", 120.5], ["um milhão de reais", 1000000], ["valor total", NaN]]) {
    assert.equal(valorPorExtenso(palavras), valor, palavras);
  }

  const DIVERGE = 'O contrato escreve R$\u00a08.500,00 em algarismos e "oito mil reais" (R$\u00a08.000,00) por extenso. Confira o valor.';
  for (const escrito of ["R$ 8.500,00 (oito mil reais)", "R$ 8 500,00 (oito mil reais)", "8.500 reais (oito mil reais)"]) {
    const r = ler(`2.1 - O valor total é de ${escrito}.`);
    assert.equal(r.total, 8500, escrito);
    assert.ok(r.avisos.includes(DIVERGE), escrito);
  }
});

test("a total that cannot be right carries an aviso: below R$ 100, below an instalment, among other amounts", () => {
  const contrato = (total, pagamento) => `1.2 - Data: 20 de março de 2027\n2.1 - O valor total é de ${total}\n2.2 - O valor ${pagamento}\nCLÁUSULA 3`;
  const casos = [
    [contrato("R$ 85,00", "será pago à vista."), 85, "O valor total lido (R$\u00a085,00) é baixo demais para um contrato. Confira o valor."],
    [contrato("R$ 8.500,00", "em 2 parcelas de R$ 9.000,00 todo dia 5, a primeira em 5 de janeiro de 2027"), 8500,
      "Uma parcela (R$\u00a09.000,00) é maior que o valor total (R$\u00a08.500,00). Confira os valores."],
    [contrato("R$ 7.000,00 ou R$ 6.500,00 à vista", "será pago à vista."), 7000, "A cláusula do valor total cita mais de um valor; confira o total."],
    [contrato("R$ 8.500,00, com desconto de R$ 500,00 para pagamento à vista", "será pago à vista."), 8500,
      "A cláusula do valor total cita mais de um valor; confira o total."],
  ];
  for (const [texto, total, aviso] of casos) {
    const r = ler(texto);
    assert.equal(r.total, total);
    assert.ok(r.avisos.includes(aviso), aviso);
  }
  const somados = [
    "o pacote R$ 7.000,00 e o drone R$ 1.500,00, totalizando R$ 8.500,00",
    "R$ 7.000,00 do pacote, R$ 1.500,00 do drone, R$ 8.500,00 ao todo",
  ];
  for (const total of somados) {
    const r = ler(contrato(total, "será pago à vista."));
    assert.equal(r.total, 8500, total);
    assert.ok(!r.avisos.some((a) => /valor/.test(a)), total);
  }
});

test("the signing date comes from the signing line only", () => {
  const fim = (linha) => `1.2 - Data: 20 de março de 2027\nE por estarem de acordo, assinam o presente.\n${linha}`;
  const casos = [
    [fim("Joinville, 05/11/2026."), "2026-11-05"],
    [fim("Curitiba/PR, 5 de novembro de 2026."), "2026-11-05"],
    [fim("São Paulo, 3 de fevereiro de 2026."), "2026-02-03"],
    [fim("JOINVILLE – SC, 05 DE NOVEMBRO DE 2026."), "2026-11-05"],
    [fim("Rio de Janeiro (RJ), 1º de Novembro de 2026"), "2026-11-01"],
    [fim("Balneário Camboriú, quinta-feira, 5 de novembro de 2026."), "2026-11-05"],
    [fim("Local e data: Joinville/SC, 05.11.26"), "2026-11-05"],
    [fim("Joinville, aos cinco dias do mês de novembro de 2026."), "2026-11-05"],
    [fim("____________________ Joinville, 5 de novembro de 2026 ____________________"), "2026-11-05"],
    [fim("Documento assinado eletronicamente por Fernanda Alves em 05/11/2026, às 14:32."), "2026-11-05"],
    [fim("Data da assinatura: 5 de novembro de 2026"), "2026-11-05"],
    // A town and a date inside a clause are no signing line: on a longer line, or a line that goes on
    // from the one before.
    ["1.4 - O ensaio pré-wedding será em Gramado, 21 de agosto de 2026, às 15h.\nJoinville, 05/11/2026.", "2026-11-05"],
    ["1.4 - O ensaio pré-wedding será realizado em\nGramado, 21 de agosto de 2026.\nJoinville, 05/11/2026.", "2026-11-05"],
    ["O ensaio será em Gramado, 21 de agosto de 2026, às 15h.", ""],
    ["1.2 - Data: 20 de março de 2027\nCuritiba, 20 de março de 2027.", ""],
  ];
  for (const [texto, assinatura] of casos) {
    const r = ler(texto);
    assert.equal(r.assinatura, assinatura, texto);
    assert.equal(r.avisos.includes("Não achei a data da assinatura; a entrada ficou sem vencimento."), !assinatura, texto);
  }
  const duas = lerAssinatura("Curitiba, 2 de maio de 2026.\nTexto.\nJoinville, 5 de maio de 2026.", "2027-03-20", null);
  assert.deepEqual(duas, {
    assinatura: "2026-05-05",
    aviso: "O contrato tem mais de uma data de assinatura; usei a última. Confira a data da assinatura.",
  });
});

test("every dated payment is kept, and a balance after the event is dated after it", () => {
  const EV = "2027-03-20";
  const AS = "2026-11-05";
  const casos = [
    ["30% na assinatura, 30% em 10 de janeiro de 2027 e o restante 30 dias antes do evento",
      [p("Entrada 30%", AS, 3000), p("Parcela 30%", "2027-01-10", 3000), p("Saldo", "2027-02-18", 4000)]],
    ["30% no ato da assinatura; 30% até 10/01/2027; 40% até 30 dias antes do casamento",
      [p("Entrada 30%", AS, 3000), p("Parcela 30%", "2027-01-10", 3000), p("Saldo 40%", "2027-02-18", 4000)]],
    ["Entrada de 30% na assinatura do contrato, 40% em 15/01/2027 e 30% no dia do evento.",
      [p("Entrada 30%", AS, 3000), p("Parcela 40%", "2027-01-15", 4000), p("Saldo 30%", EV, 3000)]],
    ["R$ 2.000,00 na assinatura, R$ 3.000,00 em 10/01/2027 e R$ 5.000,00 até 15 dias antes do evento",
      [p("Entrada 20%", AS, 2000), p("Parcela 2", "2027-01-10", 3000), p("Saldo", "2027-03-05", 5000)]],
    ["1ª parcela de R$ 3.000,00 na assinatura; 2ª parcela de R$ 3.000,00 em 10 de fevereiro de 2027; 3ª parcela de R$ 4.000,00 " +
      "em 10 de março de 2027.", [p("Entrada 30%", AS, 3000), p("Parcela 2", "2027-02-10", 3000), p("Parcela 3", "2027-03-10", 4000)]],
    ["R$ 5.000,00 em 10/12/2026 e R$ 5.000,00 em 10/02/2027", [p("Parcela 1", "2026-12-10", 5000), p("Parcela 2", "2027-02-10", 5000)]],
    ["R$ 2.200,00 de sinal e R$ 7.800,00 no dia do evento", [p("Entrada", AS, 2200), p("Saldo", EV, 7800)]],
    ["O valor total de R$ 10.000,00 será pago assim: 50% na assinatura e 50% até 30 dias antes do evento.",
      [p("Entrada 50%", AS, 5000), p("Saldo 50%", "2027-02-18", 5000)]],
    ["40% (quarenta por cento) do valor total no ato da assinatura e 60% (sessenta por cento) até 7 dias antes do evento",
      [p("Entrada 40%", AS, 4000), p("Saldo 60%", "2027-03-13", 6000)]],
    ["Em caso de atraso, multa de 2% e juros de 1% ao mês. 50% na assinatura e 50% no dia do evento.",
      [p("Entrada 50%", AS, 5000), p("Saldo 50%", EV, 5000)]],
    ["50% de entrada e o saldo em até 10 dias após a realização do evento",
      [p("Entrada 50%", AS, 5000), p("Saldo após o evento", "2027-03-30", 5000)]],
    ["sinal de 40% no ato e saldo até 30 dias antes", [p("Entrada 40%", AS, 4000), p("Saldo", "2027-02-18", 6000)]],
    ["50% na assinatura e o restante 30 dias após a assinatura", [p("Entrada 50%", AS, 5000), p("Saldo", "2026-12-05", 5000)]],
    ["o saldo em 10 de fevereiro de 2027, 30 dias antes do evento; 50% de entrada", [p("Entrada 50%", AS, 5000), p("Saldo", "2027-02-10", 5000)]],
    ["R$ 2.500,00 (dois mil e quinhentos reais) a título de reserva de data, e o restante até o evento",
      [p("Entrada 25%", AS, 2500), p("Saldo", EV, 7500)]],
  ];
  for (const [clausula, parcelas] of casos) {
    const r = lerPagamento(clausula, 10000, EV, AS);
    assert.deepEqual(r.parcelas, parcelas, clausula);
    assert.deepEqual(r.avisos, [], clausula);
  }
  // Read whole, the balance the contract dates after the event carries no aviso of its own.
  const r = ler("1.2 - Data: 20 de março de 2027\n2.1 - O valor total é R$ 10.000,00\n2.2 - O valor: 50% na assinatura e o saldo " +
    "em até 10 dias após a realização do evento.\nCLÁUSULA 3\nJoinville, 05/11/2026.");
  assert.deepEqual(resumo(r.parcelas), ["Entrada 50% 2026-11-05 5000", "Saldo após o evento 2027-03-30 5000"]);
  assert.ok(!r.avisos.some((a) => /depois do evento/.test(a)));
});

test("a due date the reader had to choose carries an aviso", () => {
  const EV = "2027-03-20";
  const AS = "2026-11-05";
  const casos = [
    ["50% na assinatura e o restante depois", "2027-03-20", "O contrato não diz quando vence o saldo; usei a data do evento. Confira o vencimento."],
    ["50% na assinatura e o restante após o evento", "2027-03-20",
      "O contrato diz que o saldo vence depois do evento, sem dizer o dia; usei a data do evento. Confira o vencimento."],
    ["50% na assinatura e o saldo na semana do evento", "2027-03-15",
      "O contrato diz que o saldo vence na semana do evento; usei 5 dias antes. Confira o vencimento."],
    ["R$ 5.000,00 de entrada.", "2027-03-20", "O contrato não diz quando vence o saldo; usei a data do evento. Confira o vencimento."],
    // Said in words the reader does not know: it could not read it, not that the contract does not say.
    ["50% na assinatura e o restante até 5 dias após o recebimento do boleto", "2027-03-20",
      "Não consegui ler quando vence o saldo; usei a data do evento. Confira o vencimento."],
    ["50% na assinatura e o restante no dia da celebração", "2027-03-20",
      "Não consegui ler quando vence o saldo; usei a data do evento. Confira o vencimento."],
  ];
  for (const [clausula, venc, aviso] of casos) {
    const r = lerPagamento(clausula, 10000, EV, AS);
    assert.equal(r.parcelas.at(-1).venc, venc, clausula);
    assert.deepEqual(r.avisos, [aviso], clausula);
  }
});

test("the event's time: the ceremony's among others, in every notation", () => {
  const VARIOS = "O contrato cita mais de um horário; confira o horário do evento.";
  const OUTROS = "O contrato cita horários de outros momentos, não o da cerimônia; confira o horário do evento.";
  const casos = [
    ["making of a partir das 10h e cerimônia às 16h30", "16h30", ""],
    ["cerimônia às 16h30 e recepção às 19h", "16h30", ""],
    ["às 16 horas", "16h", ""],
    ["às 16 horas e 30 minutos", "16h30", ""],
    ["às 16:30", "16h30", ""],
    ["as 16 hrs", "16h", ""],
    ["16hs", "16h", ""],
    ["CERIMÔNIA ÀS 17H", "17h", ""],
    ["16h (cerimônia) e 19h (festa)", "16h", ""],
    ["16h30 – cerimônia religiosa; 19h – recepção", "16h30", ""],
    ["cerimônia religiosa às 16h30 (chegada da equipe às 14h)", "16h30", ""],
    ["cobertura de 8 horas, a partir das 15h", "15h", ""],
    ["cobertura das 15h às 23h", "", OUTROS],
    ["início da cobertura às 14h e cerimônia às 16h30", "16h30", ""],
    ["8h de cobertura", "", ""],
    ["cerimônia civil às 10h e religiosa às 16h", "10h", VARIOS],
    ["às 16h ou às 17h", "16h", VARIOS],
    ["chegada da equipe às 14h", "", OUTROS],
  ];
  for (const [frase, hora, aviso] of casos) {
    const r = ler(`1.2 - Data: 12 de março de 2027, ${frase}.\n1.3 - Local: Igreja`);
    assert.equal(r.data, "2027-03-12", frase);
    assert.equal(r.obs, hora ? `Horário: ${hora}.` : "", frase);
    assert.deepEqual(r.avisos.filter((a) => /horário/.test(a)), aviso ? [aviso] : [], frase);
  }
});

test("deadlines: calendar days, business days or months after the event, other deadlines left out, the default with an aviso", () => {
  const casos = [
    ["As fotos serão entregues em até 45 dias.", 45, null],
    ["O prazo de entrega é de 60 (sessenta) dias corridos, contados da data do evento.", 60, null],
    ["O material será entregue em 90 (noventa) dias úteis após a realização do evento.", 130, 90],
    ["Prazo de entrega: 60 dias.", 60, null],
    ["O teaser será entregue em até 7 dias e o filme em até 120 dias corridos após o casamento.", 120, null],
    ["Entregues em até 45 dias após o evento, desde que o pagamento esteja quitado.", 45, null],
    ["O prazo para pagamento do saldo é de 30 dias.", null, null],
    ["O prazo de entrega é de até 3 (três) meses após o evento.", 92, null],
    ["O contratante terá o prazo de 30 dias, após a entrega, para solicitar alterações.", null, null],
    ["Os arquivos ficarão armazenados por 6 meses.", null, null],
    ["A galeria ficará disponível por 90 dias.", null, null],
    ["O álbum será entregue em até 60 dias após a aprovação da diagramação.", null, null],
    ["Em caso de cancelamento com menos de 30 dias, multa de 20%.", null, null],
  ];
  for (const [texto, dias, uteis] of casos) assert.deepEqual([lerPrazo(texto, "2027-03-12").dias, lerPrazo(texto, "2027-03-12").uteis], [dias, uteis], texto);

  // 90 business days from Friday 12 March 2027: Good Friday (26 March) and 21 April are not.
  assert.equal(diasCorridos("2027-03-12", 90), 130);
  assert.equal(diasCorridos("2026-12-19", 10), 17, "Christmas and New Year's Day are not");
  assert.equal(diasCorridos("", 90), 126, "no event date: five business days a week");

  const uteis = ler("1.2 - Data: 12 de março de 2027\n3.1 - Os vídeos serão entregues em até 90 (noventa) dias úteis após o evento.");
  assert.equal(uteis.prazoContrato, 130);
  assert.equal(uteis.obs, "Prazo de entrega no contrato: 90 (noventa) dias úteis.");
  assert.ok(uteis.avisos.includes("O contrato dá o prazo em dias úteis (90); contei 130 dias corridos a partir do evento, sem fins de " +
    "semana e feriados nacionais. Confira o prazo."));
  const meses = ler("1.2 - Data: 12 de março de 2027\n3.1 - Prazo de entrega: 3 (três) meses após o evento.");
  assert.deepEqual([meses.prazoContrato, meses.obs], [92, "Prazo de entrega no contrato: 3 (três) meses."]);
  assert.ok(!meses.avisos.some((a) => /prazo/.test(a)), "months from a known date are counted exactly");
  const padrao = lerContrato("1.2 - Data: 12 de março de 2027", "c.pdf", { prazo: 60 });
  assert.equal(padrao.prazoContrato, null);
  assert.ok(padrao.avisos.includes("O contrato não diz o prazo de entrega; ficou o prazo padrão do estúdio (60 dias). Confira o prazo."));
});

test("an extra service is kept as the contract writes it", () => {
  const contrato = (l4) => `1.1 - O objeto é a filmagem, sendo: um Filme\n1.2 - Data\n1.4 - ${l4}\nCLÁUSULA 2`;
  const casos = [
    ["Adicionais: drone nas áreas externas.", "Adicional: drone nas áreas externas."],
    ["Adicionais: Drone na cerimônia e na recepção; câmera vintage VHS", "Adicional: drone na cerimônia e na recepção. Adicional: câmera vintage VHS."],
    ["Inclusão de: imagens de drone (aprox. 2 min) e câmera JVC. O ensaio será agendado.",
      "Adicional: imagens de drone (aprox 2 min). Adicional: câmera JVC."],
  ];
  for (const [l4, obs] of casos) assert.equal(ler(contrato(l4)).obs, obs, l4);
});

test("a clause ends at the next heading, however the contract numbers or names it", () => {
  const r = ler(
    "1.1 - O objeto é a filmagem, sendo: um Filme de até 10 min\n1.2 - Data: 8 de maio de 2027\n1.3 - Local: Espaço Villa Verde - Joinville/SC.\n" +
      "1.4 - Adicionais: drone na cerimônia\nCLÁUSULA SEGUNDA - DO PREÇO\n2.1 - O valor total é R$ 9.000,00.\n3.5 - Multa de R$ 500,00.\n" +
      "2.2 - O valor: 50% na assinatura e o restante depois.\nCLÁUSULA TERCEIRA - DA ENTREGA\n3.1 - Entrega em até 90 dias após o casamento.",
  );
  assert.equal(r.local, "Espaço Villa Verde · Joinville / SC");
  assert.equal(r.obs, "Adicional: drone na cerimônia.");
  assert.deepEqual(r.entregas.map((e) => e.tipo), ["Filme"]);
  assert.equal(r.total, 9000);
  assert.deepEqual(resumo(r.parcelas), ["Entrada 50%  4500", "Saldo 2027-05-08 4500"], "the deadline's 'após o casamento' is not the balance's");
  assert.ok(r.avisos.includes("O contrato não diz quando vence o saldo; usei a data do evento. Confira o vencimento."));
  assert.equal(r.prazoContrato, 90);
  const semTitulo = ler("1.3 - Local: Espaço Villa Verde, Joinville/SC.\n2.1 - O valor total é R$ 9.000,00.");
  assert.equal(semTitulo.local, "Espaço Villa Verde · Joinville / SC");
});

test("everyday contracts read whole: no aviso, every field right", () => {
  const casamento = ler(fixture("cotidiano-casamento.txt"), "Fernanda & Gustavo - contrato assinado (1).pdf");
  assert.deepEqual(
    { ...casamento, entregas: casamento.entregas.map((e) => e.tipo), parcelas: resumo(casamento.parcelas) },
    {
      nomes: "Fernanda & Gustavo",
      data: "2027-03-20",
      periodo: "",
      local: "Igreja Matriz São Francisco · Joinville / SC",
      pacote: "Essencial",
      entregas: ["Filme", "Teaser", "Cerimônia na íntegra"],
      total: 8500,
      forma: "30% entrada + 30% em 10/01/2027 + saldo 30 dias antes · PIX",
      parcelas: ["Entrada 30% 2026-11-05 2550", "Parcela 30% 2027-01-10 2550", "Saldo 2027-02-18 3400"],
      contato: {
        nomes: ["Fernanda Alves Ribeiro", "Gustavo Henrique Moura"],
        fone: "(47) 99111-2222",
        email: "fernanda.ribeiro@exemplo.com",
        emails: ["fernanda.ribeiro@exemplo.com"],
      },
      assinatura: "2026-11-05",
      prazoContrato: 60,
      obs: "Horário: 16h30. Adicional: drone nas áreas externas.",
      avisos: [],
      achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: true },
    },
  );

  const empresa = ler(fixture("cotidiano-empresa.txt"), "Nortevale - evento 10 anos.pdf");
  assert.deepEqual(
    { nomes: empresa.nomes, contato: empresa.contato.nomes, data: empresa.data, total: empresa.total, parcelas: resumo(empresa.parcelas),
      assinatura: empresa.assinatura, prazo: empresa.prazoContrato, obs: empresa.obs, avisos: empresa.avisos },
    {
      nomes: "Nortevale Tecnologia",
      contato: ["Renata Campos Lima"],
      data: "2027-04-15",
      total: 8000,
      parcelas: ["Entrada 50% 2027-02-03 4000", "Saldo após o evento 2027-04-25 4000"],
      assinatura: "2027-02-03",
      prazo: 45,
      obs: "Horário: 19h. Adicional: drone nas áreas externas.",
      avisos: [],
    },
  );
});

// A video list as studios write it, with what the reader must make of it.
const objeto = (lista) => `1.1 - O objeto deste contrato é a filmagem do casamento, sendo: ${lista}\n1.2 - Data: 12/03/2027`;
const tiposDe = (r) => r.entregas.map((e) => (e.detalhe ? `${e.tipo} (${e.detalhe})` : e.tipo));
const avisosDeVideo = (r) => r.avisos.filter((a) => /vídeo/.test(a));

test("a video list is read whole: every item is one delivery, whatever article or joining word comes before it", () => {
  const casos = [
    ["um Filme de até 10 min, um Teaser de até 1 min e a Cerimônia na íntegra sem edição.",
      ["Filme (até 10 min)", "Teaser (até 1 min)", "Cerimônia na íntegra (sem edição)"]],
    ["um Filme de até 10 min, um Teaser de até 1 min e o Same Hour.", ["Filme (até 10 min)", "Teaser (até 1 min)", "Same Hour (no dia do evento)"]],
    ["o Filme, o Teaser e os Insta-vídeos", ["Filme", "Teaser", "Insta-vídeo"]],
    ["Filme de até 12 min e as 3 insta-vídeos de até 1 min", ["Filme (até 12 min)", "Pack Insta-vídeos (3 de até 1 min)"]],
    ["um filme de até 10 min e uma Welcome Party", ["Filme (até 10 min)", "Welcome Party"]],
    ["FILME DE ATÉ 10 MIN E O TEASER DE ATÉ 1 MIN", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 10 min e também o Teaser", ["Filme (até 10 min)", "Teaser"]],
    ["um Filme de até 10 min e ainda um Resumo", ["Filme (até 10 min)", "Resumo"]],
    ["01 (um) Filme de até 10 min e 01 (um) Teaser de até 1 min e 01 (uma) cerimônia na íntegra",
      ["Filme (até 10 min)", "Teaser (até 1 min)", "Cerimônia na íntegra"]],
    ["um Filme de até 10 min mais um Teaser de até 1 min", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["Filme de até 10 min + Same Hour", ["Filme (até 10 min)", "Same Hour (no dia do evento)"]],
    ["um Filme de até 10 min; um Teaser; e a cerimonia na integra", ["Filme (até 10 min)", "Teaser", "Cerimônia na íntegra"]],
    ["um Filme de até 10 min, além do Teaser de até 1 min", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 10 min, bem como o pré-wedding", ["Filme (até 10 min)", "Pré-wedding"]],
    ["um Filme de até 10 min e os vídeos para redes sociais", ["Filme (até 10 min)", "Vídeos para redes sociais"]],
    ["um Filme de até 10 min e o making of", ["Filme (até 10 min)", "Making of"]],
    // A name of the studio's own, capitalised after a joining word and an article, is a delivery too.
    ["o Filme (até 12 min), o Teaser e ainda os Depoimentos dos convidados", ["Filme (até 12 min)", "Teaser", "Depoimentos dos convidados"]],
    ["um Filme de até 10 min, um Teaser e as Fotos do making of", ["Filme (até 10 min)", "Teaser", "Fotos do making of"]],
    ["um Teaser de até 1 min mais a Retrospectiva do casal", ["Teaser (até 1 min)", "Retrospectiva do casal"]],
    ["\n- Filme de até 15 min;\n- Teaser de até 1 min;\n- Same Hour", ["Filme (até 15 min)", "Teaser (até 1 min)", "Same Hour (no dia do evento)"]],
    ["\n1. Filme de até 15 min\n2. Teaser\n3) Resumo / Same Hour", ["Filme (até 15 min)", "Teaser", "Resumo / Same Hour"]],
    ["\na) Filme de até 15 min\nb) Teaser", ["Filme (até 15 min)", "Teaser"]],
    ["\n• Filme de até 10 min e o Teaser\n• Same Hour", ["Filme (até 10 min)", "Teaser", "Same Hour (no dia do evento)"]],
    // What is no second video stays in its item.
    ["um Filme com áudio e vídeo sincronizados", ["Filme"]],
    ["um Teaser do filme de até 1 min", ["Teaser (até 1 min)"]],
    ["Vídeo do ensaio pré-wedding", ["Pré-wedding"]],
    ["um Filme com os melhores momentos do dia e trilha sonora licenciada", ["Filme"]],
    ["um Filme com os melhores momentos e a entrada dos noivos", ["Filme"]],
  ];
  for (const [lista, tipos] of casos) {
    const r = ler(objeto(lista));
    assert.deepEqual(tiposDe(r), tipos, lista);
    assert.deepEqual(avisosDeVideo(r), [], lista);
  }
});

test("an item that names two videos is never read as one in silence", () => {
  const aviso = (nome) => `O contrato cita «${nome}», que não entrou na lista de vídeos. Confira os vídeos.`;
  const casos = [
    // The video its first part names; the one in its description is named in the aviso.
    ["um Filme de até 10 min com teaser de 1 min", ["Filme (até 10 min)"], [aviso("Teaser")]],
    ["Filme/Teaser", ["Teaser"], [aviso("Filme")]],
    ["um Filme (10 min) Same Hour", ["Same Hour (no dia do evento)"], [aviso("Filme")]],
    ["um Filme de até 10 min para o Instagram", ["Insta-vídeo (até 10 min)"], [aviso("Filme")]],
    ["\n• Filme, Teaser", ["Filme", "Teaser"], []],
    ["\n• Filme e Teaser, com trilha", ["Filme", "Teaser"], []],
  ];
  for (const [lista, tipos, avisos] of casos) {
    const r = ler(objeto(lista));
    assert.deepEqual([tiposDe(r), avisosDeVideo(r)], [tipos, avisos], lista);
  }
  const adicionais = ler(`${objeto("um Filme")}\n1.4 - Adicionais: Teaser com Welcome Party.\nCLÁUSULA 2`);
  assert.deepEqual([tiposDe(adicionais), avisosDeVideo(adicionais)], [["Filme", "Teaser"], [aviso("Welcome Party")]]);
});

test("additions: every item whatever joins it, and a clause that says there are none gives no aviso", () => {
  const contrato = (l4) => `${objeto("um Filme")}\n1.4 - ${l4}\nCLÁUSULA 2`;
  const nenhum = [
    "Adicionais: nenhum.", "Adicionais: Nenhum", "Adicionais: nenhuma.", "Adicionais: (nenhum)", "ADICIONAIS: NENHUM.",
    "Adicionais: sem adicionais.", "Sem adicionais.", "Não há adicionais contratados.", "NÃO HÁ ADICIONAIS.", "Adicionais: não há.",
    "Adicionais: não contratados.", "Adicionais contratados: nenhum.", "Nenhum adicional contratado.", "Adicionais: N/A", "Adicionais: —",
    "Adicionais: Não foram contratados adicionais.",
  ];
  for (const l4 of nenhum) {
    const r = ler(contrato(l4));
    assert.deepEqual([tiposDe(r), r.obs, r.avisos.filter((a) => /adicionais|vídeo/.test(a))], [["Filme"], "", []], l4);
  }
  const casos = [
    ["Adicionais: Teaser e Same Hour", ["Filme", "Teaser", "Same Hour (no dia do evento)"], ""],
    ["Adicionais: drone e a Cerimônia na íntegra", ["Filme", "Cerimônia na íntegra"], "Adicional: drone."],
    ["Adicionais:\n- Drone na cerimônia\n- Same Hour", ["Filme", "Same Hour (no dia do evento)"], "Adicional: drone na cerimônia."],
    ["Adicionais: drone; nenhum outro.", ["Filme"], "Adicional: drone."],
    ["Adicionais: um teaser mais o Welcome Party", ["Filme", "Teaser", "Welcome Party"], ""],
  ];
  for (const [l4, tipos, obs] of casos) {
    const r = ler(contrato(l4));
    assert.deepEqual([tiposDe(r), r.obs, r.avisos.filter((a) => /adicionais|vídeo/.test(a))], [tipos, obs, []], l4);
  }
  const estranho = ler(contrato("Adicionais: álbum de 30 páginas."));
  assert.deepEqual(estranho.avisos.filter((a) => /adicionais/.test(a)),
    ['A cláusula dos adicionais cita "álbum de 30 páginas.", que não entrou como vídeo nem como adicional. Confira.']);
});

test("a place still to be decided is no place: the field stays empty and the row asks for it", () => {
  const aDefinir = [
    "Local: a definir pelos CONTRATANTES até 60 dias antes do evento.", "Local: À DEFINIR", "Local: a combinar.", "Local: A confirmar",
    "Local: ainda não definido.", "Local: será definido pelos noivos e informado à CONTRATADA.", "Local: a ser definido",
    "Local: ainda a definir", "Local: não foi definido até a assinatura.",
    "Local: Os CONTRATANTES informarão o local até 30 dias antes do evento.", "Local: em aberto", "Local: Informado posteriormente.", "Local: Joinville/SC, espaço a definir",
    "Local: ________________", "Local: -", "Local da cerimônia: a definir. Local da recepção: Espaço Verde, Joinville/SC.",
  ];
  for (const linha of aDefinir) {
    const r = ler(`1.3 - ${linha}\n1.4 - Adicionais: nenhum.`);
    assert.deepEqual([r.local, r.achou.local, r.avisos.includes("Não achei o local.")], ["", undefined, true], linha);
  }
  const lugares = [
    ["Local da cerimônia: Paróquia Santa Rita - Blumenau/SC. Local da recepção: a confirmar.", "Paróquia Santa Rita · Blumenau / SC"],
    ["Local da cerimônia: Igreja X; Local da recepção: Salão Y", "Igreja X (cerimônia) · Salão Y (recepção)"],
    ["Local: Espaço Definir Eventos, Joinville", "Espaço Definir Eventos · Joinville"],
    ["Local: Salão Confirmado", "Salão Confirmado"],
  ];
  for (const [linha, local] of lugares) assert.equal(ler(`1.3 - ${linha}\n1.4 - Adicionais: nenhum.`).local, local, linha);
});

test("a percentage in brackets beside an amount is no amount in words; one that is not the amount's share gets an aviso", () => {
  const contrato = (pagamento, total = "R$ 11.500,00") =>
    `1.2 - Data: 19/06/2027\n2.1 - O valor total é de ${total}.\n2.2 - O valor: ${pagamento}\nCLÁUSULA 3\nSão Paulo, 10 de outubro de 2026.`;
  const certos = [
    "Sinal de R$ 3.450,00 (30%) na assinatura e o restante 30 dias antes do evento.",
    "R$ 3.450,00 (30 %) na assinatura e R$ 8.050,00 (70%) até 30 dias antes do evento.",
    "R$ 3.450,00 (trinta por cento) na assinatura e o saldo 30 dias antes do evento.",
    "R$ 3.450,00 (30 por cento) na assinatura e o saldo 30 dias antes do evento.",
    "R$ 3.450,00 (30% - trinta por cento) na assinatura e o saldo 30 dias antes do evento.",
    "R$ 3.450,00 (30% do valor total) na assinatura e o saldo de R$ 8.050,00 (70% do contrato) 30 dias antes do evento.",
    "entrada de R$ 3.450,00 (30% de entrada) e o restante 30 dias antes do evento.",
    "R$ 3.833,33 (33,33%) na assinatura e o restante, R$ 7.666,67 (66,67%), 30 dias antes do evento.",
  ];
  for (const pagamento of certos) {
    const r = ler(contrato(pagamento));
    assert.deepEqual(r.avisos.filter((a) => /valor|escreve/.test(a)), [], pagamento);
    assert.equal(r.parcelas[0].valor, pagamento.includes("3.833") ? 3833.33 : 3450, pagamento);
  }
  const errados = [
    ["Sinal de R$ 3.450,00 (40%) na assinatura e o restante 30 dias antes do evento.",
      ["O contrato escreve R$\u00a03.450,00 (40%), mas esse valor é 30% do total (R$\u00a011.500,00). Confira os valores."]],
    ["R$ 3.450,00 (30%) na assinatura e R$ 8.050,00 (60%) até 30 dias antes do evento.",
      ["O contrato escreve R$\u00a08.050,00 (60%), mas esse valor é 70% do total (R$\u00a011.500,00). Confira os valores."]],
    ["R$ 3.000,00 (trinta por cento) na assinatura e o saldo 30 dias antes do evento.",
      ["O contrato escreve R$\u00a03.000,00 (30%), mas esse valor é 26,1% do total (R$\u00a011.500,00). Confira os valores."]],
  ];
  for (const [pagamento, avisos] of errados) assert.deepEqual(ler(contrato(pagamento)).avisos.filter((a) => /escreve/.test(a)), avisos, pagamento);
  // A percentage of something else than the total is neither words nor a share to check.
  for (const pagamento of ["Sinal de R$ 3.450,00 (5% do saldo) na assinatura.", "R$ 3.450,00 (2% ao mês) na assinatura."]) {
    assert.deepEqual(ler(contrato(pagamento)).avisos.filter((a) => /escreve/.test(a)), [], pagamento);
  }
  assert.ok(!ler(contrato("Sinal de R$ 3.450,00 (30%) na assinatura.", "a combinar")).avisos.some((a) => /escreve/.test(a)), "no total, nothing to check");
  for (const [texto, pct] of [["30%", 30], ["30,5 %", 30.5], ["Trinta Por Cento", 30], ["10% cada", 10], ["5% do saldo", NaN], ["oito mil reais", NaN]]) {
    assert.equal(percentualDoTotal(texto), pct, texto);
  }
  for (const texto of ["30%", "em PIX", "R$ 3.450,00"]) assert.ok(Number.isNaN(valorPorExtenso(texto)), `${texto} is no amount in words`);
});

test("the ceremony's time followed by a remark is kept, without an aviso", () => {
  const casos = [
    ["19/06/2027 às 15h30 (cerimônia e recepção no mesmo local).", "15h30"],
    ["19/06/2027 às 15h30, cerimônia e recepção no mesmo local.", "15h30"],
    ["19/06/2027 às 15h30 - cerimônia e recepção no mesmo local.", "15h30"],
    ["19/06/2027, 15h30 cerimônia e festa no mesmo espaço", "15h30"],
    ["19 de junho de 2027, às 17h (horário previsto para a cerimônia)", "17h"],
    ["19/06/2027 às 15:30 (horário da cerimônia; recepção a seguir)", "15h30"],
    ["19/06/2027 às 16 horas (cerimônia religiosa seguida de recepção)", "16h"],
    ["19/06/2027 às 15h30 (cerimônia e recepção no mesmo local) e making of às 11h", "15h30"],
  ];
  for (const [frase, hora] of casos) {
    const r = ler(`1.2 - Data: ${frase}\n1.3 - Local: Igreja`);
    assert.deepEqual([r.data, r.obs, r.avisos.filter((a) => /horário/.test(a))], ["2027-06-19", `Horário: ${hora}.`, []], frase);
  }
  const recepcao = ler("1.2 - Data: 19/06/2027 às 19h (recepção).\n1.3 - Local: Salão");
  assert.deepEqual([recepcao.obs, recepcao.avisos.filter((a) => /horário/.test(a))],
    ["", ["O contrato cita horários de outros momentos, não o da cerimônia; confira o horário do evento."]]);
});

test("a deadline in calendar days after the end of the event, whatever the event, is read as calendar days", () => {
  const casos = [
    ["Os vídeos serão entregues em até 45 dias corridos após o término do congresso.", 45],
    ["Os vídeos serão entregues em até 45 dias corridos após o término do evento.", 45],
    ["O material será entregue em até 60 (sessenta) dias corridos, contados a partir do encerramento do evento.", 60],
    ["Prazo de entrega: 30 dias corridos a contar do último dia do seminário.", 30],
    ["Entrega em 30 dias corridos após a formatura.", 30],
    ["O filme será entregue em 90 dias corridos após a captação.", 90],
    ["Os vídeos serão entregues em até 45 dias corridos.", 45],
    ["Entrega em até 45 dias corridos após o pagamento integral.", null],
  ];
  for (const [texto, dias] of casos) assert.deepEqual([lerPrazo(texto, "2027-06-19").dias, lerPrazo(texto, "2027-06-19").uteis], [dias, null], texto);
  const r = ler("1.2 - Data: 19/06/2027\nCLÁUSULA 3\n3.1 - Os vídeos serão entregues em até 45 dias corridos após o término do congresso.");
  assert.deepEqual([r.prazoContrato, r.avisos.filter((a) => /prazo/.test(a)), r.obs], [45, [], ""]);
  // A balance after the end of the event is dated after it.
  assert.deepEqual(lerPagamento("50% na assinatura e 50% até 10 dias após o término do congresso", 10000, "2027-09-10", "2027-03-02").parcelas,
    [p("Entrada 50%", "2027-03-02", 5000), p("Saldo 50% após o evento", "2027-09-20", 5000)]);
});

test("English file-name words are no names", () => {
  const casos = [
    ["Wedding Agreement Emily & Lucas.pdf", "Emily & Lucas"],
    ["Contract - Emily and Lucas (signed).pdf", "Emily & Lucas"],
    ["Emily & Lucas - Wedding Contract FINAL.pdf", "Emily & Lucas"],
    ["Signed Contract Emily+Lucas v2.pdf", "Emily & Lucas"],
    ["Agreement of Emily and Lucas - draft.pdf", "Emily & Lucas"],
    ["Fully executed agreement - Emily & Lucas.pdf", "Emily & Lucas"],
    ["Proposal - Ana e Leo.pdf", "Ana & Leo"],
    ["Wedding Film Contract.pdf", ""],
  ];
  for (const [arquivo, nomes] of casos) assert.equal(nomesDoArquivo(arquivo), nomes, arquivo);
});

test("everyday contracts with these phrasings read whole: no aviso, every field right", () => {
  const lista = ler(fixture("cotidiano-lista.txt"), "Wedding Agreement Emily & Lucas - signed.pdf");
  assert.deepEqual(
    { nomes: lista.nomes, data: lista.data, local: lista.local, entregas: tiposDe(lista), total: lista.total, parcelas: resumo(lista.parcelas),
      prazo: lista.prazoContrato, obs: lista.obs, avisos: lista.avisos, achou: Object.keys(lista.achou).length },
    {
      nomes: "Emily & Lucas",
      data: "2027-06-19",
      local: "Villa Giardino · Atibaia / SP",
      entregas: ["Filme (até 10 min)", "Teaser (até 1 min)", "Cerimônia na íntegra (sem edição)"],
      total: 11500,
      parcelas: ["Entrada 30% 2026-10-10 3450", "Saldo 2027-05-20 8050"],
      prazo: 45,
      obs: "Horário: 15h30.",
      avisos: [],
      achou: 6,
    },
  );
  const congresso = ler(fixture("cotidiano-congresso.txt"), "Congresso Sul 2027 - contrato.pdf");
  assert.deepEqual(
    { nomes: congresso.nomes, periodo: congresso.periodo, local: congresso.local, entregas: tiposDe(congresso), parcelas: resumo(congresso.parcelas),
      prazo: congresso.prazoContrato, avisos: congresso.avisos, achou: Object.keys(congresso.achou).length },
    {
      nomes: "Associação Sul de Odontologia",
      periodo: "10 a 12 set",
      local: "Centro de Convenções Expo Sul · Curitiba / PR",
      entregas: ["Filme (até 5 min)", "Resumo (até 1 min)", "Vídeos das palestras na íntegra"],
      parcelas: ["Entrada 50% 2027-03-02 12000", "Saldo 50% após o evento 2027-09-20 12000"],
      prazo: 45,
      avisos: [],
      achou: 6,
    },
  );
});
