// The contract reader: text cleaning, names from the file name, each clause with the forms it reads
// and the forms it leaves alone, whole contracts in several layouts, and garbage.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { lerContrato, limpar, nomesDoArquivo } from "../../ui/importacao/src/leitura/contrato.js";
import { classificar } from "../../ui/importacao/src/leitura/entregas.js";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";

const fixture = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const TIPOS = { tipos: AJUSTES_PADRAO.tipos };
const ler = (texto, arquivo = "contrato.pdf", opcoes = TIPOS) => lerContrato(texto, arquivo, opcoes);
const p = (desc, venc, valor) => ({ desc, venc, valor, pago: false });
const v = (tipo, detalhe = "", dias = null) => ({ tipo, detalhe, dias });
const SEM_PRAZO = "O contrato não diz o prazo de entrega; ficou o prazo padrão do estúdio (90 dias). Confira o prazo.";

test("limpar: the ti ligature, typographic spaces and hyphens, carriage returns", () => {
  const casos = [
    ["Curitiba read as CuriFba", "Local: CuriFba/PR", "Local: Curitiba/PR"],
    ["any marked character between lower-case letters", "Bap#sta, Mar1ns, Fi!a", "Baptista, Martins, Fitia"],
    ["accented letters count as lower-case, accented capitals do not mark", "informaçAo ÁÃo", "informaçtio ÁÃo"],
    ["e-mail: only before the at sign, capital and then a lower-case letter or digit", "joao.marFns@exemploFa.com", "joao.martins@exemploFa.com"],
    ["e-mail: a digit is not repaired there", "ana1b@x.com", "ana1b@x.com"],
    ["web addresses are left alone", "https://exemPlo.com www.aBc.com", "https://exemPlo.com www.aBc.com"],
    ["capitals after capitals are left, a capital inside a word is not", "CONTRATO PDF dosSantos", "CONTRATO PDF dostiantos"],
    ["non-breaking and figure spaces, typographic hyphens", "R$\u00a01.000\u2007e\u202fX \u2010\u2011\u2012", "R$ 1.000 e X ---"],
    ["carriage returns and runs of spaces; line breaks stay", "a  \t b\r\n\r\nc", "a b\n\nc"],
  ];
  for (const [nome, entrada, saida] of casos) assert.equal(limpar(entrada), saida, nome);
});

test("nomesDoArquivo: two people or nothing", () => {
  const casos = [
    ["joao_e_maria (2).pdf", "Joao & Maria"],
    ["ANA & LEO.PDF", "Ana & Leo"],
    ["ana&leo.pdf", "Ana & Leo"],
    ["maria da silva e joão dos santos 2027.pdf", "Maria da Silva & João dos Santos"],
    ["Da Costa e Lima.pdf", "Da Costa & Lima"],
    ["Ana E Leo.pdf", "Ana & Leo"],
    ["contrato bianca & rafael 2027.pdf", "Bianca & Rafael"],
    ["joana.pdf", ""],
    ["luisa-e-pedro.pdf", ""],
    [" & .pdf", ""],
    ["", ""],
  ];
  for (const [arquivo, nomes] of casos) assert.equal(nomesDoArquivo(arquivo), nomes, arquivo);
});

test("couple names: the file's names spelt as the parties write them, else the first two parties", () => {
  const partes = "CONTRATANTES: JOÃO PEREIRA, brasileiro, residente; MÁRCIA LIMA, brasileira. CONTRATADO: X";
  const casos = [
    ["joao_e_maria (2).pdf", partes, "João & Márcia",
      ["O nome do arquivo (Joao & Maria) não bate com as partes do contrato (João & Márcia); usei as partes. Confira o nome do casal."]],
    ["joao e marcia.pdf", partes, "João & Márcia", []],
    ["marcia e joao pereira.pdf", partes, "Márcia & João Pereira", []],
    ["joao_e_maria (2).pdf", "CONTRATANTE: JOÃO PEREIRA, brasileiro. CONTRATADO: X", "João & Maria",
      ["Os nomes Joao & Maria vieram do nome do arquivo; o contrato não os confirma. Confira o nome do casal."]],
    ["contrato.pdf", partes, "João & Márcia", []],
    ["contrato.pdf", "CONTRATANTE: ANA SOUZA, brasileira. CONTRATADO: X", "Ana", ["Só achei um nome no contrato. Confira o nome do casal."]],
    ["contrato.pdf", "sem partes", "", ["Não achei o nome do casal. Escreva como quer que apareça."]],
  ];
  for (const [arquivo, texto, nomes, avisos] of casos) {
    const r = ler(texto, arquivo);
    assert.equal(r.nomes, nomes, arquivo + " / " + texto);
    assert.equal(r.achou.nomes, nomes ? true : undefined);
    assert.deepEqual(r.avisos.filter((a) => /nome/.test(a)), avisos);
  }
});

test("parties block: people, phones and e-mails only between CONTRATANTE and CONTRATADO", () => {
  const casos = [
    [
      "the studio's own phone and addresses are dropped",
      "CONTRATANTE: ANA SOUZA, brasileira, whatsapp: 47 99871-4420, telefone (47) 3333-2222, ana@tolvar.com, " +
        "ana.souza@exemplo.com. CONTRATADO: Tolvar's Films, celular (47) 98888-1111, estudio@exemplo.com",
      { nomes: ["Ana Souza"], fone: "(47) 3333-2222", email: "ana.souza@exemplo.com", emails: ["ana.souza@exemplo.com"] },
    ],
    [
      "leading identification words and the PR./SC. separators",
      "CONTRATANTES: IDENTIFICAÇÃO DAS PARTES ANA SOUZA, brasileira, residente em Curitiba/PR. LEO DE SÁ, " +
        "portador do RG; CARLOS, brasileiro; ÍRIS DO VALE médica CONTRATADO: X",
      { nomes: ["Ana Souza", "Leo De Sá", "Íris Do Vale"], fone: "", email: "", emails: [] },
    ],
    [
      "without CONTRATADO the block runs to the end but its last character",
      "CONTRATANTE: ANA SOUZA, brasileira, celular +55 (47) 91234-5678, e-mail ana@x.co",
      { nomes: ["Ana Souza"], fone: "+55 (47) 91234-5678", email: "ana@x.c", emails: ["ana@x.c"] },
    ],
    [
      "the studio first: the block runs from the clients on",
      "CONTRATADO: Tolvar's Films. CONTRATANTE: ANA SOUZA, brasileira, telefone 47 91234-5678.",
      { nomes: ["Ana Souza"], fone: "47 91234-5678", email: "", emails: [] },
    ],
    [
      "CONTRATADA ends the block as CONTRATADO does",
      "CONTRATANTE: ANA SOUZA, brasileira. CONTRATADA: LUZ FOTOGRAFIA, inscrita no CNPJ, estudio@luz.com",
      { nomes: ["Ana Souza"], fone: "", email: "", emails: [] },
    ],
    [
      "no CONTRATANTE: nothing",
      "ANA SOUZA, brasileira, telefone 47 91234-5678, ana@exemplo.com",
      { nomes: [], fone: "", email: "", emails: [] },
    ],
  ];
  for (const [nome, texto, contato] of casos) assert.deepEqual(ler(texto).contato, contato, nome);
  const outro = lerContrato("CONTRATANTE: ANA SOUZA, brasileira, ana@tolvar.com, b@estudio.com CONTRATADO: X", "c.pdf", { contratado: "estudio" });
  assert.deepEqual(outro.contato.emails, ["ana@tolvar.com"]);
});

test("event date and time: clause 1.2 only", () => {
  const casos = [
    ["1.2 - Data: dia 12 de março de 2027.", "2027-03-12", "", ""],
    ["1.2 - Data: entre os dias 5 e 7 de março de 2027", "2027-03-05", "5 a 7 mar", ""],
    ["1.2 Data: 1º de MAIO de 2027, às 16:30h", "2027-05-01", "", "Horário: 16h30."],
    ["1.2-DATA: 12 de marco de 2027 16h", "2027-03-12", "", "Horário: 16h."],
    ["1.2 - Data: 12 de dezembro corrente de 2027", "2027-12-12", "", ""],
    ["1.2 - Data: 20/11/2027 às 17:00h", "2027-11-20", "", "Horário: 17h."],
    ["1.2 - Data: 31/02/2027", "2027-02-31", "", ""],
    ["1.2 - Data: a combinar, às 16h30", "", "", "Horário: 16h30."],
    ["1.2 - Data: 12/03/2027, às 9h05min", "2027-03-12", "", "Horário: 9h05."],
    ["1.2 – Data: 12 de março de 2027", "2027-03-12", "", ""],
    ["1.2. Data: 12 de março de 2027", "2027-03-12", "", ""],
    ["O casamento será em 12 de março de 2027.", "", "", ""],
    ["1.2 - Data: a combinar\n1.3 - Local: 12 de março de 2027", "", "", ""],
  ];
  for (const [texto, data, periodo, obs] of casos) {
    const r = ler(texto);
    assert.deepEqual([r.data, r.periodo, r.obs], [data, periodo, obs], texto);
    assert.equal(r.avisos.includes("Não achei a data do casamento."), !data, texto);
  }
});

test("place: ceremony and reception, states, and the studio's own written places", () => {
  const locais = [
    "Igreja Matriz São Francisco · Joinville / SC",
    "Hotel Serra · Blumenau / SC",
    "Bar · Itajaí / SC",
  ];
  const capelas = ["Capela do Sol", "Capela do Sol"];
  const casos = [
    ["Local da cerimônia: Igreja X - Joinville, Santa Catarina", [], "Igreja X · Joinville / SC"],
    ["Local da cerimônia: Igreja X. Local da recepção: Salão Y – Joinville/SC.", [],
      "Igreja X (cerimônia) · Salão Y · Joinville / SC (recepção)"],
    ["Local da cerimônia: Salão Y, Joinville. Local da recepção: Salão Y, Joinville.", [], "Salão Y · Joinville"],
    ["Local: Espaço Verde, Curitiba/PR.", [], "Espaço Verde · Curitiba / PR"],
    ["Local do evento: Casa Bela — Gramado - RS", [], "Casa Bela · Gramado / RS"],
    ["Local: Sítio Recanto - São Paulo", [], "Sítio Recanto / SP"],
    ["Local: Rua das Flores, 100, centro", [], "Rua das Flores, 100, centro"],
    ["Local: Igreja Matriz Sao Francisco, Joinville", locais, "Igreja Matriz São Francisco · Joinville / SC"],
    ["Local: igreja matriz são francisco", locais, "Igreja Matriz São Francisco · Joinville / SC"],
    ["Local: Igreja Matriz São Francisco de Assis, Joinville", locais, "Igreja Matriz São Francisco · Joinville / SC"],
    ["Local: capela do sol", capelas, "Capela do Sol"],
    ["Local: capela do sol", [...capelas, "Capela do Sol · Gramado / RS"], "capela do sol"],
    ["Local: Salão Azul, Blumenau", locais, "Salão Azul · Blumenau / SC"],
    ["Local: Bar", locais, "Bar"],
    ["Local: Salão Azul, Blumenau/PR", locais, "Salão Azul · Blumenau / PR"],
    ["Local: Salão Azul, Lages", locais, "Salão Azul · Lages"],
    ["Local: Chácara Bela Vista", [42, null, ""], "Chácara Bela Vista"],
    ["Local:", [], ""],
  ];
  for (const [linha, conhecidos, local] of casos) {
    const r = lerContrato(`1.3 - ${linha}\n1.4 - Inclusão de nada`, "c.pdf", { locais: conhecidos });
    assert.equal(r.local, local, linha);
    assert.equal(r.achou.local, local ? true : undefined);
  }
  assert.equal(ler("Local: Igreja X, Joinville").local, "", "without the clause heading");
});

test("video items: each form the classifier knows, with durations and the settings' days", () => {
  const casos = [
    ["Cerimônia na íntegra sem edição", v("Cerimônia na íntegra", "sem edição")],
    ["cerimonia na integra", v("Cerimônia na íntegra")],
    ["Resumo / Same Hour de até 3 min", v("Resumo / Same Hour", "", 5)],
    ["um Same Hour Edit", v("Same Hour", "no dia do evento", 0)],
    ["Welcome Party de até 2 min", v("Welcome Party")],
    ["resumo bônus de até 4 min", v("Resumo", "bônus", 5)],
    ["um resumo de até 5 minutos", v("Resumo", "até 5 min", 5)],
    ["Resumo (teaser) de até 3 min", v("Teaser", "até 3 min")],
    ["pack mídia social com três vídeos de até 30 seg", v("Pack mídia social", "3 vídeos de até 30 s")],
    ["pack midia social de até 45s", v("Pack mídia social", "até 45 s")],
    ["pack de insta-vídeos de até 1 min", v("Pack Insta-vídeos", "até 1 min")],
    ["duas insta-vídeos de até 60 seg", v("Pack Insta-vídeos", "2 de até 60 s")],
    ["um insta-vídeo de até 1 min", v("Insta-vídeo", "até 1 min")],
    ["pre wedding de até 2 min", v("Pré-wedding", "até 2 min")],
    ["vídeo do ensaio", v("Vídeo do ensaio")],
    ["um Filme de até 15 minutos", v("Filme", "até 15 min")],
    ["entrega especial", v("Entrega especial")],
    ["um vídeo institucional com duração de até 5 min.", v("Vídeo institucional", "até 5 min")],
    ["a making of;", v("Making of")],
    ["um .", null],
  ];
  for (const [item, esperado] of casos) assert.deepEqual(classificar(item, AJUSTES_PADRAO.tipos), esperado, item);
  assert.deepEqual(classificar("Same Hour", []), v("Same Hour", "no dia do evento"), "no settings: no days");
});

test("video list of clause 1.1: where it is split and where it is not", () => {
  const objeto = (lista) => `1.1 - O objeto deste contrato é a filmagem, sendo: ${lista}\n1.2 - Data: a definir`;
  const casos = [
    ["um Filme de até 10 min, um Teaser de até 1 min e Same Hour",
      [v("Filme", "até 10 min"), v("Teaser", "até 1 min"), v("Same Hour", "no dia do evento", 0)]],
    ["um Teaser de até 1 min; um teaser de até 2 min", [v("Teaser", "até 1 min")]],
    ["um Filme de até 10 min e um Teaser", [v("Filme", "até 10 min"), v("Teaser")]],
    ["um Filme de até 10 min e cerimônia na íntegra", [v("Filme", "até 10 min"), v("Cerimônia na íntegra")]],
    ["um Filme de até 10 min e resumo de até 1 min", [v("Filme", "até 10 min"), v("Resumo", "até 1 min", 5)]],
    ["um Filme de até 10 min e Resumo", [v("Filme", "até 10 min"), v("Resumo", "", 5)]],
    ["um Filme de até 10 min e pré-wedding", [v("Filme", "até 10 min"), v("Pré-wedding")]],
    ["um Filme de até 10 min e pre-wedding", [v("Filme", "até 10 min"), v("Pré-wedding")]],
    ["um Filme de até 10 min e cerimonia na integra", [v("Filme", "até 10 min"), v("Cerimônia na íntegra")]],
    ["\n• um Filme, com trilha\n• um Teaser\nde até 1 min\n• 2.3 cláusula", [v("Filme"), v("Teaser", "até 1 min")]],
    ["um Filme de até 10 min. 1.2 - Data: um Teaser", [v("Filme", "até 10 min")]],
  ];
  for (const [lista, entregas] of casos) {
    const r = ler(objeto(lista));
    assert.deepEqual(r.entregas, entregas, lista);
    assert.equal(r.achou.entregas, true);
  }
  const semSendo = ler("1.1 - O objeto é a filmagem, um Filme de até 10 min\n1.2 - Data");
  assert.deepEqual(semSendo.entregas, [v("Filme", "até 10 min")]);
  const nenhum = ler("1.1 - O objeto é a filmagem do evento\n1.2 - Data");
  assert.deepEqual(nenhum.entregas, []);
  assert.ok(nenhum.avisos.includes("Não achei a lista de vídeos."));
});

test("additions of clause 1.4 and the special delivery", () => {
  const contrato = (l4, l1 = "um Filme") => `1.1 - O objeto é a filmagem, sendo: ${l1}\n1.2 - Data\n1.4 - ${l4}\nCLÁUSULA 2`;
  const casos = [
    ["Inclusão de: drone na cerimônia e também câmera JVC", [v("Filme")], "Adicional: drone na cerimônia. Adicional: câmera JVC."],
    ["Adicionais: pack mídia social (3 vídeos de até 30 seg), captação na íntegra da cerimônia sem edição",
      [v("Filme"), v("Pack mídia social", "3 vídeos de até 30 s"), v("Cerimônia na íntegra", "sem edição")], ""],
    ["Adicionais: • Teaser (até 1 min) • um Filme extra • câmera vintage", [v("Filme"), v("Teaser", "até 1 min")],
      "Adicional: câmera vintage."],
    ["Adicionais: drone nas áreas externas, JVC vintage na cerimônia", [v("Filme")],
      "Adicional: drone nas áreas externas. Adicional: JVC vintage na cerimônia."],
    ["Adicionais: um teaser e uma welcome party", [v("Filme"), v("Teaser"), v("Welcome Party")], ""],
    ["Adicional de um teaser", [v("Filme")], ""],
    ["Adicionais: vídeos brutos entregues em SSD", [v("Filme"), v("Entrega especial", "Brutos em SSD")], ""],
    ["Adicionais: entrega especial dos brutos por link", [v("Filme"), v("Entrega especial", "Brutos por link")], ""],
    ["O ensaio de casal será agendado.", [v("Filme")], "Inclui ensaio pré-wedding."],
    ["Inclusão de ensaio pré-wedding", [v("Filme"), v("Pré-wedding")], ""],
    ["Adicional de ensaio pré-wedding", [v("Filme")], "Inclui ensaio pré-wedding."],
  ];
  for (const [l4, entregas, obs] of casos) {
    const r = ler(contrato(l4));
    assert.deepEqual(r.entregas, entregas, l4);
    assert.equal(r.obs, obs, l4);
  }
  const especialNoObjeto = ler(contrato("nada", "um Filme e entrega especial"));
  assert.deepEqual(especialNoObjeto.entregas, [v("Filme"), v("Entrega especial")]);
  const adicionalDoObjeto = ler(contrato("nada", "um Teaser com adicional de Drone e entrega especial."));
  assert.deepEqual(adicionalDoObjeto.entregas, [v("Teaser"), v("Entrega especial")]);
  assert.equal(adicionalDoObjeto.obs, "Adicional: drone.");
  assert.equal(ler(contrato("nada", "um Teaser com adicional de entrega especial")).obs, "");
});

test("package, total, signing date and contract deadline", () => {
  const casos = [
    ['1.1 - O objeto, no pacote denominado "Dália", sendo: um Filme', "pacote", "Dália"],
    ["1.1 - O objeto, no pacote denominado “Orvalho Plus” sendo", "pacote", "Orvalho Plus"],
    ["1.1 - O objeto, no pacote denominado Coral', sendo", "pacote", "Coral"],
    ["1.1 - O objeto, no pacote denominado Coral, sendo", "pacote", ""],
    ["1.1 - O objeto, no PACOTE personalizado", "pacote", "Personalizado"],
    ["1.1 - O objeto\n1.2 - Data\nno pacote denominado 'Brisa'", "pacote", ""],
    ["2.1 - O valor total é de R$ 12.500,00 (doze mil)", "total", 12500],
    ["2.1 O preço é R$9.000\n2.2 - R$ 1,00", "total", 9000],
    ["2.1 - O valor é R$ 1.250,5", "total", 1250.5],
    ["2.1 - O valor é r$ 100,00", "total", 100],
    ["O valor total é R$ 12.500,00", "total", null],
    ["2.1 - O valor\n2.2 - R$ 900,00", "total", null],
    ["Joinville/SC, 23 de junho de 2026.", "assinatura", "2026-06-23"],
    ["Joinville / SC , 3 de março de 2026", "assinatura", "2026-03-03"],
    ["Curitiba, 2 de maio de 2026. Joinville, 5 de maio de 2026.", "assinatura", "2026-05-05"],
    ["Joinville/SC, 23 de Junho de 2026", "assinatura", "2026-06-23"],
    ["JOINVILLE, 23 de junho de 2026", "assinatura", "2026-06-23"],
    ["Joinville, junho de 2026", "assinatura", ""],
    ["com o prazo de até 90 (noventa) dias após o evento", "prazoContrato", 90],
    ["prazo de ate 120 dias", "prazoContrato", 120],
    ["prazo de 90 dias", "prazoContrato", 90],
  ];
  for (const [texto, campo, valor] of casos) assert.equal(ler(texto)[campo], valor, texto);
  const semTotal = ler("2.1 - O valor a combinar");
  assert.equal(semTotal.achou.total, undefined);
  assert.ok(semTotal.avisos.includes("Não achei o valor total."));
  const semAssinatura = ler("Joinville/SC, junho de 2026");
  assert.ok(semAssinatura.avisos.includes("Não achei a data da assinatura; a entrada ficou sem vencimento."));
});

test("instalments against the total, and an instalment whose amount the text does not give", () => {
  const contrato = (total, pagamento) =>
    `1.2 - Data: 20 de março de 2027\n2.1 - O valor total é ${total}\n2.2 - O valor ${pagamento}\nCLÁUSULA 3\nJoinville, 23 de junho de 2026.`;
  const diferente = ler(contrato("R$ 10.000,00", "50% na assinatura e o restante de R$ 4.000,00 30 dias antes"));
  assert.deepEqual(diferente.parcelas.map((x) => x.valor), [5000, 4000]);
  assert.ok(diferente.avisos.includes("As parcelas somam R$\u00a09.000,00, mas o contrato diz R$\u00a010.000,00. Confira."));
  assert.equal(diferente.achou.parcelas, undefined);

  const perto = ler(contrato("R$ 1.000,00", "30% na assinatura no valor de R$ 300,00 e o saldo de R$ 700,40 até o evento"));
  assert.equal(perto.achou.parcelas, true, "less than 50 cents apart");

  const semTotal = ler(contrato("a combinar", "será pago à vista"));
  assert.equal(semTotal.total, null);
  assert.equal(semTotal.parcelas.length, 1);
  assert.ok(Number.isNaN(semTotal.parcelas[0].valor), "missing, not 0");
  assert.equal(semTotal.achou.parcelas, undefined);
  assert.ok(semTotal.avisos.includes("Não achei o valor de uma parcela. Preencha o valor."));

  const duas = ler(contrato("a combinar", "de entrada será pago em 2 parcelas de R$ ., em 1 de julho de 2026"));
  assert.deepEqual(duas.parcelas.map((x) => x.desc), ["Entrada 1/2", "Entrada 2/2"]);
  assert.ok(duas.avisos.includes("Não achei o valor de 2 parcelas. Preencha os valores."));

  const nenhuma = ler(contrato("R$ 100,00", "a combinar"));
  assert.deepEqual(nenhuma.parcelas, []);
  assert.ok(nenhuma.avisos.includes("Não consegui montar as parcelas. Preencha a forma de pagamento."));
});

test("a reading that may be wrong carries an aviso: several dates, the signing date, instalments after the balance or the event", () => {
  const VARIAS = "O contrato cita mais de uma data; confira a data do evento.";
  const SEM_ASSINATURA = "Não achei a data da assinatura; a entrada ficou sem vencimento.";
  const DEPOIS_DO_EVENTO = "Uma parcela vence depois do evento; confira os vencimentos.";
  const DEPOIS_DO_SALDO = "Uma parcela vence depois do saldo; confira os vencimentos.";
  const casos = [
    ["the wedding named among other events", "1.2 - Data: welcome party em 11 de março de 2027; casamento em 12 de março de 2027, às 17h.",
      { data: "2027-03-12", obs: "Horário: 17h." }, [], [VARIAS]],
    ["the wedding named before, another event after", "1.2 - Data do casamento: 12 de março de 2027 (jantar de boas-vindas em 11/03/2027 às 20h)",
      { data: "2027-03-12", obs: "" }, [], [VARIAS]],
    ["two dates, neither named the wedding's", "1.2 - Data: 12 de março de 2027 e 10/03/2027",
      { data: "2027-03-12" }, [VARIAS], []],
    ["a rehearsal's date is another moment's", "1.2 - Data: 12 de março de 2027 e ensaio em 10/03/2027",
      { data: "2027-03-12" }, [], [VARIAS]],
    ["the same date twice is one date", "1.2 - Data: 12 de março de 2027 (12/03/2027)", { data: "2027-03-12" }, [], [VARIAS]],
    ["a signing line with a dash before the state", "1.2 - Data: 12 de março de 2027\nCLÁUSULA 3\nJoinville - SC, 02 de dezembro de 2026.",
      { assinatura: "2026-12-02" }, [], [SEM_ASSINATURA]],
    ["a signing date on the event's day is not one", "1.2 - Data: 12 de março de 2027\n1.3 - Local: Igreja\nJoinville, 12 de março de 2027.",
      { assinatura: "" }, [SEM_ASSINATURA], []],
    ["after the event, the earlier line is the signing's", "Curitiba, 2 de maio de 2026\n1.2 - Data: 12 de março de 2027\n1.3 - Local\n" +
      "Joinville, 20 de março de 2027", { assinatura: "2026-05-02" }, [], [SEM_ASSINATURA]],
    ["a town and date inside the event clause is not the signing", "1.2 - Data: em Joinville, 12 de março de 2027\n1.3 - Local: Igreja",
      { data: "2027-03-12", assinatura: "" }, [SEM_ASSINATURA], []],
    ["a monthly instalment after the event", "1.2 - Data: 20 de março de 2027\n2.1 - O valor total é R$ 3.000,00\n2.2 - O valor será pago " +
      "em 3 parcelas de R$ 1.000,00 todo dia 10, a primeira em 10 de fevereiro de 2027\nCLÁUSULA 3\nJoinville, 2 de janeiro de 2027.",
      { parcelas: ["2027-02-10", "2027-03-10", "2027-04-10"] }, [DEPOIS_DO_EVENTO], [DEPOIS_DO_SALDO]],
    ["a down payment instalment after the balance and the event", "1.2 - Data: 20 de março de 2027\n2.1 - O valor total é R$ 10.000,00\n" +
      "2.2 - A entrada será paga em 2 parcelas de R$ 1.000,00, em 10 de janeiro de 2027 e 10 de abril de 2027. O saldo de R$ 8.000,00 " +
      "dez dias antes do evento.\nCLÁUSULA 3\nJoinville, 2 de janeiro de 2027.",
      { parcelas: ["2027-01-10", "2027-04-10", "2027-03-10"] }, [DEPOIS_DO_SALDO, DEPOIS_DO_EVENTO], []],
    ["headings with an en dash or a trailing dot", "1.1 – O objeto é a filmagem, sendo: um Filme\n1.2. Data: 12 de março de 2027\n" +
      "2.1. O valor total é R$ 5.000,00\n2.2 – O valor será pago à vista.\nCLÁUSULA 3\nJoinville, 2 de janeiro de 2027.",
      { data: "2027-03-12", total: 5000, parcelas: ["2027-01-02"], entregas: ["Filme"] }, [], []],
  ];
  for (const [nome, texto, campos, comAviso, semAviso] of casos) {
    const r = ler(texto);
    const visto = {};
    for (const k of Object.keys(campos)) {
      visto[k] = k === "parcelas" ? r.parcelas.map((x) => x.venc) : k === "entregas" ? r.entregas.map((x) => x.tipo) : r[k];
    }
    assert.deepEqual(visto, campos, nome);
    for (const a of comAviso) assert.ok(r.avisos.includes(a), `${nome}: ${a}`);
    for (const a of semAviso) assert.ok(!r.avisos.includes(a), `${nome}: sem ${a}`);
  }
});

test("a video or an addition left out is named in an aviso", () => {
  const contrato = (l1, l4) => `1.1 - O objeto é a filmagem, sendo: ${l1}\n1.2 - Data\n1.4 - ${l4}\nCLÁUSULA 2`;
  const casos = [
    ["um Teaser de até 1 min; um teaser de até 2 min", "nada", ["Teaser"],
      ['O contrato cita Teaser mais de uma vez ("um teaser de até 2 min"); ficou só o primeiro. Confira os vídeos.']],
    ["um Filme", "Adicionais: • Teaser (até 1 min) • um Filme extra • cabine de fotos • câmera vintage", ["Filme", "Teaser"],
      ['A cláusula dos adicionais cita "um Filme extra", que não entrou como vídeo nem como adicional. Confira.',
        'A cláusula dos adicionais cita "cabine de fotos", que não entrou como vídeo nem como adicional. Confira.']],
    ["um Teaser", "Adicionais: um teaser, entrega especial dos brutos por link", ["Teaser", "Entrega especial"],
      ['O contrato cita Teaser mais de uma vez ("um teaser"); ficou só o primeiro. Confira os vídeos.']],
    ["um Filme", "Inclusão de: drone e também câmera JVC", ["Filme"], []],
  ];
  for (const [l1, l4, tipos, avisos] of casos) {
    const r = ler(contrato(l1, l4));
    assert.deepEqual(r.entregas.map((x) => x.tipo), tipos, l1 + " / " + l4);
    assert.deepEqual(r.avisos.filter((a) => /vídeo|1\.4/.test(a) && !a.startsWith("Não achei")), avisos, l1 + " / " + l4);
  }
});

test("contract with every clause, read whole", () => {
  const r = ler(fixture("completo.txt"), "joao_e_maria (2).pdf");
  const mensal = (k, venc) => p(`Parcela ${k}/8`, venc, 1093.75);
  assert.deepEqual(r, {
    nomes: "João & Maria",
    data: "2027-03-12",
    periodo: "",
    local: "Igreja Matriz São Francisco · Joinville · Santa Catarina (cerimônia) · Espaço Villa Verde · Joinville / SC (recepção)",
    pacote: "Coral",
    entregas: [
      v("Filme", "até 10 min"),
      v("Teaser", "até 1 min"),
      v("Same Hour", "no dia do evento", 0),
      v("Pack Insta-vídeos", "3 de até 60 s"),
      v("Pack mídia social", "3 vídeos de até 30 s"),
      v("Cerimônia na íntegra", "sem edição"),
    ],
    total: 12500,
    forma: "30% entrada + 8x de R$\u00a01.093,75 (dia 10) · PIX",
    parcelas: [
      p("Entrada 30%", "2026-06-23", 3750),
      ...["2026-07-10", "2026-08-10", "2026-09-10", "2026-10-10", "2026-11-10", "2026-12-10", "2027-01-10",
        "2027-02-10"].map((venc, i) => mensal(i + 1, venc)),
    ],
    contato: {
      nomes: ["João Pereira Da Silva", "Maria Clara Souza"],
      fone: "(47) 99123-4567",
      email: "joao.pereira@exemplo.com.br",
      emails: ["joao.pereira@exemplo.com.br", "maria.souza@exemplo.com"],
    },
    assinatura: "2026-06-23",
    prazoContrato: 90,
    obs: "Horário: 16h30. Adicional: drone na cerimônia. Adicional: câmera JVC na cerimônia.",
    avisos: [],
    achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: true },
  });
});

test("contract with bullets, a period of days and a down payment in instalments", () => {
  const r = ler(fixture("marcadores.txt"), "bianca & rafael.pdf");
  assert.deepEqual(r, {
    nomes: "Bianca & Rafael",
    data: "2027-03-05",
    periodo: "5 a 7 mar",
    local: "Pousada Vale Azul · Urubici / SC",
    pacote: "Personalizado",
    entregas: [
      v("Teaser", "até 3 min"),
      v("Cerimônia na íntegra", "sem edição"),
      v("Pré-wedding", "até 2 min"),
      v("Entrega especial", "Brutos por link"),
    ],
    total: 18000,
    forma: "Entrada em 3x + saldo na semana do evento",
    parcelas: [
      p("Entrada 1/3", "2026-07-01", 2000),
      p("Entrada 2/3", "2026-08-10", 2000),
      p("Entrada 3/3", "2026-09-10", 2000),
      p("Saldo", "2027-02-28", 12000),
    ],
    contato: {
      nomes: ["Bianca Lima", "Rafael Costa"],
      fone: "+55 41 99777-1234",
      email: "bianca.lima@exemplo.com",
      emails: ["bianca.lima@exemplo.com"],
    },
    assinatura: "2026-07-01",
    prazoContrato: null,
    obs: "",
    avisos: [
      "O contrato diz que o saldo vence na semana do evento; usei 5 dias antes. Confira o vencimento.",
      SEM_PRAZO,
      // A wedding over a period of days: which day is the wedding's is for the user to say.
      "O contrato cita mais de uma data; confira a data do evento.",
    ],
    achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: true },
  });
});

test("contract paid in cash, read the same through carriage returns, non-breaking spaces and a broken ligature", () => {
  const texto = fixture("a-vista.txt");
  const r = ler(texto);
  assert.equal(r.nomes, "Luísa & Pedro");
  assert.equal(r.data, "2027-11-20");
  assert.equal(r.local, "Capela Santa Felicidade · Curitiba / PR");
  assert.equal(r.pacote, "Brisa");
  assert.deepEqual(r.entregas, [v("Filme", "até 8 min"), v("Teaser", "até 1 min")]);
  assert.equal(r.total, 9000);
  assert.equal(r.forma, "À vista em espécie");
  assert.deepEqual(r.parcelas, [p("À vista", "2027-01-10", 9000)]);
  assert.equal(r.contato.email, "luisa.martins@exemplo.com");
  assert.equal(r.obs, "Horário: 17h.");
  assert.deepEqual(r.avisos, [SEM_PRAZO]);
  const sujo = texto.replace(/\n/g, "\r\n").replace(/ de /g, " de\u00a0").replace("R$ 9.000", "R$\u202f9.000");
  assert.deepEqual(ler(sujo), r);
});

test("contract with missing parts: the avisos say what to fill in", () => {
  const r = ler(fixture("faltando.txt"), "Contrato Carla.pdf");
  assert.equal(r.nomes, "Carla");
  assert.equal(r.data, "2027-05-01");
  assert.equal(r.total, null);
  assert.equal(r.forma, "Parcela única 15 dias antes");
  assert.equal(r.parcelas.length, 1);
  assert.deepEqual({ ...r.parcelas[0], valor: "?" }, p("Valor total", "2027-04-16", "?"));
  assert.ok(Number.isNaN(r.parcelas[0].valor));
  assert.deepEqual(r.avisos, [
    "Só achei um nome no contrato. Confira o nome do casal.",
    "Não achei o local.",
    "Não achei o valor total.",
    "Não achei a data da assinatura; a entrada ficou sem vencimento.",
    "Não achei o valor de uma parcela. Preencha o valor.",
    SEM_PRAZO,
  ]);
  assert.deepEqual(r.achou, { nomes: true, data: true, entregas: true });
});

test("a text with none of the clauses: empty fields and every aviso in order", () => {
  const r = ler("Lorem ipsum dolor sit amet.\nNada a ver com contrato.", "scan0001.pdf");
  assert.deepEqual(r, {
    nomes: "",
    data: "",
    periodo: "",
    local: "",
    pacote: "",
    entregas: [],
    total: null,
    forma: "",
    parcelas: [],
    contato: { nomes: [], fone: "", email: "", emails: [] },
    assinatura: "",
    prazoContrato: null,
    obs: "",
    avisos: [
      "Não achei o nome do casal. Escreva como quer que apareça.",
      "Não achei a data do casamento.",
      "Não achei o local.",
      "Não achei a lista de vídeos.",
      "Não achei o valor total.",
      "Não achei a data da assinatura; a entrada ficou sem vencimento.",
      "Não consegui montar as parcelas. Preencha a forma de pagamento.",
      SEM_PRAZO,
    ],
    achou: {},
  });
});

test("garbage never throws", () => {
  let semente = 7;
  const aleatorio = () => (semente = (semente * 1103515245 + 12345) % 2147483648) / 2147483648;
  const bytes = Buffer.from(Array.from({ length: 4000 }, () => Math.floor(aleatorio() * 256)));
  const pedacos = ["1.1 - O objeto", "sendo:", "1.2 - Data", "1.3 - Local:", "1.4 - Inclusão de", "CLÁUSULA 2",
    "2.1 - O", "2.2 - O valor", "R$ ", "9.", ",", "parcelas de", "entrada será pago em 99999999 parcelas de R$ 1",
    "CONTRATANTE:", "ANA", "brasileira", "•", "%", "restante", "dias antes", "\n", "(", ")", "@", "X"];
  const mistura = Array.from({ length: 6000 }, () => pedacos[Math.floor(aleatorio() * pedacos.length)]).join(" ");
  const entradas = [bytes.toString("latin1"), bytes.toString("utf8"), mistura, "", null, undefined, 42, {}, "\u0000\uffff"];
  for (const e of entradas) {
    const r = lerContrato(e, e, null);
    assert.equal(typeof r.nomes, "string");
    assert.ok(Array.isArray(r.avisos) && r.avisos.length > 0);
    assert.ok(r.parcelas.length <= 2 * 120 + 2, "no runaway instalment list");
  }
});
