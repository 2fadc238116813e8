// The contract reader checks its own reading against the text it read: every delivery the video list
// names is in the reading or named in an aviso, no delivery is made from the words of a description,
// a place still to be booked is none, and an aviso never says the contract lacks what it says in
// words the reader does not know. Tables of phrasings per class, many per class: a row that reads
// "Lido" must have every field right.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { AJUSTES_PADRAO } from "../../ui/compartilhado/src/ajustes-padrao.js";
import { lerContrato } from "../../ui/importacao/src/leitura/contrato.js";

const fixture = (nome) => readFileSync(new URL(`fixtures/contratos/${nome}`, import.meta.url), "utf8");
const ler = (texto, opcoes = { tipos: AJUSTES_PADRAO.tipos }) => lerContrato(texto, "contrato.pdf", opcoes);
const objeto = (lista) => `1.1 - O objeto deste contrato é a filmagem do casamento, sendo: ${lista}\n1.2 - Data: 12/03/2027`;
const tiposDe = (r) => r.entregas.map((e) => (e.detalhe ? `${e.tipo} (${e.detalhe})` : e.tipo));
const avisosDeVideo = (r) => r.avisos.filter((a) => /vídeo/.test(a));
const CITA = (nome) => `O contrato cita «${nome}», que não entrou na lista de vídeos. Confira os vídeos.`;

test("every joining phrase between two deliveries: both are read", () => {
  const casos = [
    ["um Filme de até 10 min junto com o Making of", ["Filme (até 10 min)", "Making of"]],
    ["um Filme de até 10 min junto com o Teaser de até 1 min", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 15 min, juntamente com o Same Hour", ["Filme (até 15 min)", "Same Hour (no dia do evento)"]],
    ["um Filme de até 10 min seguido de um Clipe musical", ["Filme (até 10 min)", "Clipe musical"]],
    ["o Teaser de até 1 min, seguido do Filme de até 12 min", ["Teaser (até 1 min)", "Filme (até 12 min)"]],
    ["um Filme acompanhado de um Making of de até 5 min", ["Filme", "Making of (até 5 min)"]],
    ["um Filme de até 10 min acompanhado dos depoimentos dos padrinhos", ["Filme (até 10 min)", "Depoimentos dos padrinhos"]],
    ["um Filme de até 10 min incluindo o Making of", ["Filme (até 10 min)", "Making of"]],
    ["um Filme, incluindo também o Same Hour", ["Filme", "Same Hour (no dia do evento)"]],
    ["um Filme de até 10 min, incluindo o making of e os depoimentos", ["Filme (até 10 min)", "Making of", "Depoimentos"]],
    ["um Filme de até 10 min + Clipe de até 3 min", ["Filme (até 10 min)", "Clipe (até 3 min)"]],
    ["Filme + Teaser + Making of", ["Filme", "Teaser", "Making of"]],
    ["um Filme de até 10 min & Teaser", ["Filme (até 10 min)", "Teaser"]],
    ["Filme de até 12 min e Clipe de até 3 min", ["Filme (até 12 min)", "Clipe (até 3 min)"]],
    ["Filme de até 12 min e Making of de até 4 min", ["Filme (até 12 min)", "Making of (até 4 min)"]],
    ["Teaser e Depoimentos", ["Teaser", "Depoimentos"]],
    ["um Filme, um Teaser e os depoimentos", ["Filme", "Teaser", "Depoimentos"]],
    ["um Filme de até 10 min e os depoimentos dos convidados", ["Filme (até 10 min)", "Depoimentos dos convidados"]],
    ["um Filme e também o clipe", ["Filme", "Clipe"]],
    ["um Filme de até 10 min, bem como os Depoimentos", ["Filme (até 10 min)", "Depoimentos"]],
    ["um Filme de até 10 min além de um making of", ["Filme (até 10 min)", "Making of"]],
    ["um Filme de até 10 min, um Teaser de 1 min, um Making of de 3 min e um clipe musical", ["Filme (até 10 min)", "Teaser", "Making of", "Clipe musical"]],
    ["um Teaser de até 1 min e um highlights de 3 min", ["Teaser (até 1 min)", "Highlights"]],
    ["02 (dois) Teasers de até 1 min e 01 (um) Filme de até 15 min", ["Teaser (2 vídeos de até 1 min)", "Filme (até 15 min)"]],
    ["Filme; Teaser; Same Hour; Making of; Clipe", ["Filme", "Teaser", "Same Hour (no dia do evento)", "Making of", "Clipe"]],
    ["um Filme com trilha licenciada, um Teaser de até 1 min", ["Filme", "Teaser (até 1 min)"]],
    ["um Filme com trilha; um vídeo institucional", ["Filme", "Vídeo institucional"]],
    ["um Filme com trilha, e um making of", ["Filme", "Making of"]],
    ["um Filme de até 12 min que será entregue em pendrive, um vídeo institucional", ["Filme (até 12 min)", "Vídeo institucional"]],
    ["um Filme com trilha e um vídeo de agradecimento", ["Filme", "Vídeo de agradecimento"]],
    ["FILME DE ATÉ 10 MIN, TEASER DE ATÉ 1 MIN E O SAME HOUR", ["Filme (até 10 min)", "Teaser (até 1 min)", "Same Hour (no dia do evento)"]],
    ["\n• Filme, Teaser", ["Filme", "Teaser"]],
    ["um Filme de até 10 min seguido pelo Teaser", ["Filme (até 10 min)", "Teaser"]],
    ["um Filme acompanhada pelos Depoimentos", ["Filme", "Depoimentos"]],
    ["um Filme junto ao Making of", ["Filme", "Making of"]],
    ["um Filme em conjunto com o Clipe musical", ["Filme", "Clipe musical"]],
    ["um Filme de até 10 min + 1 Clipe", ["Filme (até 10 min)", "Clipe"]],
    ["um Filme, incluindo ainda o Making of", ["Filme", "Making of"]],
    ["um Filme de até 12 min, um Teaser de até 1 min, além dos Depoimentos e do Making of",
      ["Filme (até 12 min)", "Teaser (até 1 min)", "Depoimentos", "Making of"]],
    ["1 (um) Filme de até 10 min, 1 (um) Clipe de até 3 min e 1 (um) Making of", ["Filme (até 10 min)", "Clipe (até 3 min)", "Making of"]],
    ["um Filme de até 12 min com direito a um Teaser de até 1 min", ["Filme (até 12 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 10 min, com direito ao Making of", ["Filme (até 10 min)", "Making of"]],
    ["um Filme de até 10 min somado a um Teaser de até 1 min", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 10 min, acrescido de um Teaser", ["Filme (até 10 min)", "Teaser"]],
    ["um Filme de até 12 min somado ao Teaser e ao Making of", ["Filme (até 12 min)", "Teaser", "Making of"]],
    // A joining phrase the reader does not list is no part of the name after it.
    ["um Filme de até 10 min, somado ao Making of", ["Filme (até 10 min)", "Making of"]],
    ["um Filme de até 10 min, contemplando ainda o Making of", ["Filme (até 10 min)", "Making of"]],
    // Names written in capitals.
    ["UM FILME DE ATÉ 12 MIN JUNTO COM O MAKING OF E UM CLIPE DE ATÉ 3 MIN", ["Filme (até 12 min)", "Making of", "Clipe (até 3 min)"]],
    ["FILME + TEASER + DEPOIMENTOS", ["Filme", "Teaser", "Depoimentos"]],
    // A count of more than one is said in the item's detail.
    ["um Filme de até 12 min e três Clipes de até 3 min", ["Filme (até 12 min)", "Clipes (3 vídeos de até 3 min)"]],
    ["dois Teasers e um Filme", ["Teaser (2 vídeos)", "Filme"]],
    ["Filme de até 10 min e 2 (dois) Making of", ["Filme (até 10 min)", "Making of (2 vídeos)"]],
    ["01 (um) Filme, 02 (dois) Teasers e 03 (três) Reels de até 30 seg", ["Filme", "Teaser (2 vídeos)", "Pack Insta-vídeos (3 de até 30 s)"]],
    // Items marked with letters and roman numerals, on lines of their own or inline.
    ["(i) um Filme de até 10 min; (ii) um Teaser de até 1 min e (iii) o Making of", ["Filme (até 10 min)", "Teaser (até 1 min)", "Making of"]],
    ["a) um Filme de até 15 min; b) um Teaser de até 1 min com a Cerimônia e a Festa; e c) o Clipe musical",
      ["Filme (até 15 min)", "Teaser (até 1 min)", "Clipe musical"]],
    ["\n(a) Filme de até 10 min\n(b) Making of\n(c) Same Hour", ["Filme (até 10 min)", "Making of", "Same Hour (no dia do evento)"]],
    ["\nI - Filme de até 10 min;\nII - Clipe de até 3 min;\nIII - Depoimentos", ["Filme (até 10 min)", "Clipe (até 3 min)", "Depoimentos"]],
    ["\ni) Filme\nii) Clipe musical", ["Filme", "Clipe musical"]],
    ["\n1 - Filme de até 12 min\n2 - Clipe de até 3 min\n3 - Same Hour", ["Filme (até 12 min)", "Clipe (até 3 min)", "Same Hour (no dia do evento)"]],
    // A line or a sentence that starts with a delivery's name starts an item; a line that goes on
    // with the sentence before it does not.
    ["\nFilme de até 12 min\nTeaser de até 1 min\nMaking of", ["Filme (até 12 min)", "Teaser (até 1 min)", "Making of"]],
    ["Filme de até 12 min. Teaser de até 1 min. Making of (até 3 min).", ["Filme (até 12 min)", "Teaser (até 1 min)", "Making of (até 3 min)"]],
    ["um Filme de até 15 min junto com\no Making of e um\nTeaser", ["Filme (até 15 min)", "Making of", "Teaser"]],
    // A duration in parentheses, after a dash or a colon, or as "no máximo", is the item's detail, never its name.
    ["Filme (até 12 min), Teaser (até 1 min) e Making of (até 3 min)", ["Filme (até 12 min)", "Teaser (até 1 min)", "Making of (até 3 min)"]],
    ["Clipe musical (até 4 min); Depoimentos dos convidados (até 5 minutos)", ["Clipe musical (até 4 min)", "Depoimentos dos convidados (até 5 min)"]],
    ["Making of – até 3 min, Highlights de no máximo 5 min e Clipe com cerca de 3 min", ["Making of (até 3 min)", "Highlights (até 5 min)", "Clipe"]],
    ["Trailer (até 90 seg), Retrospectiva (máx. 3 min) e Save the Date: até 1 min", ["Trailer (até 90 s)", "Retrospectiva (até 3 min)", "Save the Date (até 1 min)"]],
    ["Filme, Teaser e Making of, todos em Full HD", ["Filme", "Teaser", "Making of"]],
    ["Making of (bastidores da noiva) e Clipe (versão curta)", ["Making of", "Clipe"]],
    // A slash between two known names parts two items, each with its own duration.
    ["Filme de até 12 min / Teaser de até 1 min", ["Filme (até 12 min)", "Teaser (até 1 min)"]],
    ["Filme (até 12 min)/Teaser (até 1 min)", ["Filme (até 12 min)", "Teaser (até 1 min)"]],
    ["Teaser / Filme de até 15 min", ["Teaser", "Filme (até 15 min)"]],
    ["Filme de até 12 min / Making of de até 3 min / Clipe", ["Filme (até 12 min)", "Making of (até 3 min)", "Clipe"]],
    ["Filme/Teaser/Making of", ["Filme", "Teaser", "Making of"]],
    ["Same Hour / Depoimentos", ["Same Hour (no dia do evento)", "Depoimentos"]],
    ["Filme – até 15 min / Teaser – até 1 min", ["Filme (até 15 min)", "Teaser (até 1 min)"]],
    ["um Filme entregue em pendrive/link e um Teaser", ["Filme", "Teaser"]],
    // A type whose own name holds a slash is one item, and so are two names of one video.
    ["Filme e Resumo / Same Hour", ["Filme", "Resumo / Same Hour"]],
    ["um Teaser/Trailer de até 1 min e um Filme", ["Teaser (até 1 min)", "Filme"]],
    ["a edição de um Filme de até 15 min e de um Teaser de até 1 min", ["Filme (até 15 min)", "Teaser (até 1 min)"]],
    // A same-day edit is the Same Hour; reels are Instagram's videos.
    ["um Filme e um Same Day Edit", ["Filme", "Same Hour (no dia do evento)"]],
    ["Filme; SDE exibido na festa", ["Filme", "Same Hour (no dia do evento)"]],
    ["Filme de até 12 min e 3 Reels de até 30 seg", ["Filme (até 12 min)", "Pack Insta-vídeos (3 de até 30 s)"]],
    ["Reels (até 30 seg) e Filme", ["Insta-vídeo (até 30 s)", "Filme"]],
  ];
  for (const [lista, tipos] of casos) {
    const r = ler(objeto(lista));
    assert.deepEqual([tiposDe(r), avisosDeVideo(r)], [tipos, []], lista);
  }
});

test("a description makes no delivery: what follows com, incluindo, contendo, or a lower-case piece, stays in its item", () => {
  const casos = [
    ["um Teaser de até 1 min com a entrada dos noivos e a Valsa", ["Teaser (até 1 min)"]],
    ["um Filme de até 10 min com a Cerimônia e a Festa", ["Filme (até 10 min)"]],
    ["um Filme com os Votos e a Entrada da noiva", ["Filme"]],
    ["um Teaser com a Entrada da Noiva, os Votos e a Valsa", ["Teaser"]],
    ["um Filme contendo a Cerimônia, o Brinde e a Primeira Dança", ["Filme"]],
    ["um Filme de até 15 min com a cerimônia religiosa e a festa", ["Filme (até 15 min)"]],
    ["Filme de até 10 min com os Momentos da Festa e o Discurso dos Padrinhos", ["Filme (até 10 min)"]],
    ["um Teaser de até 1 min sobre a história do casal e a Proposta", ["Teaser (até 1 min)"]],
    ["um Filme de até 12 min, incluindo os melhores momentos da festa, e um Teaser", ["Filme (até 12 min)", "Teaser"]],
    ["Filme de até 10 min: Cerimônia, Festa e Brinde; Teaser de até 1 min", ["Filme (até 10 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 12 min com a Cerimônia, a Festa e o Brinde, com direito a um Teaser de até 1 min", ["Filme (até 12 min)", "Teaser (até 1 min)"]],
    ["um Filme de até 12 min, com trilha sonora licenciada, e um Teaser", ["Filme (até 12 min)", "Teaser"]],
    ["um Filme de até 10 min, que mostra a Cerimônia e a Festa, e um Teaser", ["Filme (até 10 min)", "Teaser"]],
    ["o Filme, editado em 4K, e o Teaser", ["Filme", "Teaser"]],
    ["um Filme de até 10 min, em alta resolução, e o Same Hour", ["Filme (até 10 min)", "Same Hour (no dia do evento)"]],
    // A lower-case piece that starts with "vídeo" or names a delivery is an item.
    ["um Filme de até 10 min, vídeo institucional de até 3 min", ["Filme (até 10 min)", "Vídeo institucional (até 3 min)"]],
    ["um Filme de até 10 min, transmissão ao vivo da cerimônia", ["Filme (até 10 min)", "Transmissão ao vivo da cerimônia"]],
    ["um Filme, trilha licenciada e entrega em pen drive", ["Filme"]],
    ["um Filme de até 10 min e um Teaser, ambos com trilha licenciada", ["Filme (até 10 min)", "Teaser"]],
    ["um Filme de até 10 min sem making of", ["Filme (até 10 min)"]],
    ["um Teaser publicado no Instagram e um Filme", ["Teaser", "Filme"]],
    ["um Filme do casamento e um Teaser do Filme", ["Filme", "Teaser"]],
    ["um Teaser do filme e do casamento", ["Teaser"]],
    ["um Teaser com cenas do Filme e do Making of", ["Teaser"]],
    ["um Filme estilo documentário de até 15 min", ["Filme (até 15 min)"]],
    ["um Filme em formato clipe", ["Filme"]],
    ["um Filme de até 12 min, editado em 4K. Trilha licenciada.", ["Filme (até 12 min)"]],
    // A duration after another name of the description is that name's.
    ["um Teaser com cenas do Filme de até 12 min", ["Teaser"]],
  ];
  for (const [lista, tipos] of casos) {
    const r = ler(objeto(lista));
    assert.deepEqual([tiposDe(r), avisosDeVideo(r)], [tipos, []], lista);
  }
});

test("a delivery the list names that the reading lacks is named in an aviso", () => {
  const casos = [
    // Inside a description the reader cannot tell a delivery from the item's content, and says so.
    ["um Filme com os melhores momentos e os depoimentos dos padrinhos", ["Filme"], ["Depoimentos"]],
    ["um Filme de até 15 min com a cerimônia, a festa e os depoimentos dos convidados", ["Filme (até 15 min)"], ["Depoimentos"]],
    ["Filme de até 10 minutos contendo os principais momentos e os Depoimentos", ["Filme (até 10 min)"], ["Depoimentos"]],
    ["um Filme mostrando o Making of da noiva e a Cerimônia", ["Filme"], ["Making of"]],
    ["um Filme (incluindo o Making of)", ["Filme"], ["Making of"]],
    ["um Filme de até 10 min, com o Making of incluso", ["Filme (até 10 min)"], ["Making of"]],
    ["Filme de até 12 min (com making of) e Teaser", ["Filme (até 12 min)", "Teaser"], ["Making of"]],
    ["um Filme de até 10 min com teaser de até 1 min", ["Filme (até 10 min)"], ["Teaser"]],
    ["Teaser com Filme de até 12 min", ["Teaser"], ["Filme"]],
    ["um Filme e um Teaser vertical para o Instagram de até 1 min", ["Filme", "Teaser (até 1 min)"], ["Instagram"]],
    ["um Teaser com a entrada dos noivos e\nMaking of da noiva", ["Teaser"], ["Making of"]],
    // Two names in one item: one delivery, the other named.
    ["Filme/Clipe", ["Filme"], ["Clipe"]],
    ["Clipe/Making of", ["Clipe/Making of"], ["Making of"]],
    // An item read as the reader's type of a name it describes ("de Same Hour") cites the name it drops.
    ["um Filme de até 12 min e 2 horas de Same Hour", ["Same Hour (no dia do evento)"], ["Filme"]],
    // The clause's heading before a list without "sendo".
    ["", [], ["Filme"], "1.1 - O objeto deste contrato é a produção de um Filme de até 10 min\n1.2 - Data: 12/03/2027"],
  ];
  for (const [lista, tipos, nomes, texto] of casos) {
    const r = ler(texto ?? objeto(lista));
    assert.deepEqual([tiposDe(r), avisosDeVideo(r).filter((a) => a.includes("«"))], [tipos, nomes.map(CITA)], texto ?? lista);
  }
});

test("the studio's own delivery types are names the reader knows; too generic a type is not", () => {
  const opcoes = { tipos: [...AJUSTES_PADRAO.tipos, { tipo: "Homenagem", dias: 10 }, { tipo: "Vídeo", dias: null }] };
  const casos = [
    ["um Filme de até 10 min e uma Homenagem", ["Filme (até 10 min)", "Homenagem"], []],
    ["um Filme com a homenagem aos pais", ["Filme"], [CITA("Homenagem")]],
    ["um Filme com áudio e vídeo sincronizados", ["Filme"], []],
  ];
  for (const [lista, tipos, avisos] of casos) {
    const r = ler(objeto(lista), opcoes);
    assert.deepEqual([tiposDe(r), avisosDeVideo(r)], [tipos, avisos], lista);
  }
  assert.equal(ler(objeto("um Filme e uma Homenagem"), opcoes).entregas[1].dias, 10, "the settings' days");
  assert.deepEqual(avisosDeVideo(ler(objeto("um Filme com a homenagem aos pais"))), [], "not a type of these settings");
});

test("the additions clause: every joining phrase, and the names a part cites", () => {
  const contrato = (l4) => `${objeto("um Filme")}\n1.4 - ${l4}\nCLÁUSULA 2`;
  const casos = [
    ["Adicionais: Teaser junto com Same Hour", ["Filme", "Teaser", "Same Hour (no dia do evento)"], "", []],
    ["Adicionais: drone seguido de um Teaser", ["Filme", "Teaser"], "Adicional: drone.", []],
    ["Adicionais: Same Hour + Welcome Party", ["Filme", "Same Hour (no dia do evento)", "Welcome Party"], "", []],
    ["Adicionais: drone, Teaser, incluindo a Welcome Party", ["Filme", "Teaser", "Welcome Party"], "Adicional: drone.", []],
    ["Adicionais: Teaser com a entrada dos noivos e a Valsa", ["Filme", "Teaser"], "", []],
    ["Adicionais: Teaser com Welcome Party", ["Filme", "Teaser"], "", [CITA("Welcome Party")]],
    ["Adicionais: Same Hour, com direito a drone", ["Filme", "Same Hour (no dia do evento)"], "Adicional: drone.", []],
    ["Adicionais: 1 - drone; 2 - Same Hour", ["Filme", "Same Hour (no dia do evento)"], "Adicional: drone.", []],
  ];
  for (const [l4, tipos, obs, avisos] of casos) {
    const r = ler(contrato(l4));
    assert.deepEqual([tiposDe(r), r.obs, avisosDeVideo(r)], [tipos, obs, avisos], l4);
  }
});

test("a place still to be booked or chosen is no place; a real place with those words is one", () => {
  const nenhum = [
    "Local: a ser reservado pelos noivos.", "Local: ainda em negociação com o buffet", "Local: TBD", "Local: tba",
    "Local: salão a contratar pelos CONTRATANTES", "Local: será escolhido pelos noivos até 90 dias antes do evento",
    "Local: os noivos reservarão o espaço", "Local: a critério dos contratantes", "Local: Os noivos ainda estão escolhendo o local",
    "Local: ainda sem definição", "Local: buffet ainda não contratado", "Local: a cargo dos noivos", "Local: escolha dos CONTRATANTES",
    "Local: Pendente", "Local: PENDENTE", "Local: Pendente de confirmação", "Local: XXXXXXX",
    "Local: espaço a ser fechado pelos noivos", "Local: sob responsabilidade dos CONTRATANTES", "Local: em cotação",
    "Local da cerimônia: a ser reservado pelos noivos. Local da recepção: ainda em negociação.",
    // Words that stand for no place.
    "Local: N/D", "Local: n/d", "Local: N.D.", "Local: -", "Local: s/n", "Local: N/A", "Local: NA", "Local: Não se aplica",
    // Still to be confirmed or decided, and no place named before it.
    "Local: a confirmar", "Local: salão a definir", "Local: Igreja, a confirmar", "Local: a confirmar (provavelmente Fazenda Santa Rita)",
    "Local: Salão A Definir", "Local: ainda não temos o local", "Local: Não temos local ainda",
    // Who will choose or tell it, in a verb phrase.
    "Local: os noivos irão informar", "Local: os CONTRATANTES ficam de definir", "Local: deverá ser indicado pelos noivos",
    "Local: o espaço vai ser alugado pelos noivos", "Local: a escolher", "Local: a combinar", "Local: definido posteriormente", "Local: —",
  ];
  for (const linha of nenhum) {
    const r = ler(`1.3 - ${linha}\n1.4 - Adicionais: nenhum.`);
    assert.deepEqual([r.local, r.achou.local, r.avisos.includes("Não achei o local.")], ["", undefined, true], linha);
  }
  const lugares = [
    ["Local: Recanto Águas Pendentes, Joinville/SC", "Recanto Águas Pendentes · Joinville / SC"],
    ["Local: Espaço Pendente Verde Eventos", "Espaço Pendente Verde Eventos"],
    ["Local: Sítio Pendente do Morro - Gramado/RS", "Sítio Pendente do Morro · Gramado / RS"],
    ["Local: ESPAÇO PENDENTE VERDE, Blumenau/SC", "ESPAÇO PENDENTE VERDE · Blumenau / SC"],
    ["Local: Portão Aberto Eventos", "Portão Aberto Eventos"],
    ["Local: Espaço Reserva Natural, Urubici/SC", "Espaço Reserva Natural · Urubici / SC"],
    ["Local: Hotel Fazenda Reservado", "Hotel Fazenda Reservado"],
    ["Local: Casa dos noivos, Joinville", "Casa dos noivos · Joinville"],
    ["Local: Hotel Serra Azul (já reservado pelos noivos), Gramado/RS", "Hotel Serra Azul (já reservado pelos noivos) · Gramado / RS"],
    ["Local: Espaço Villa Verde, decoração a cargo dos noivos", "Espaço Villa Verde, decoração a cargo dos noivos"],
    ["Local da cerimônia: Igreja Matriz - Blumenau/SC. Local da recepção: a ser reservado pelos noivos.", "Igreja Matriz · Blumenau / SC"],
    // A reception at the same place is the ceremony's place.
    ["Local da cerimônia: Igreja São José, Itajaí/SC. Local da recepção: o mesmo da cerimônia.", "Igreja São José · Itajaí / SC"],
    ["Local da cerimônia: Espaço Verde, Joinville/SC. Local da recepção: no mesmo local.", "Espaço Verde · Joinville / SC"],
    ["Local da cerimônia: Espaço Verde, Joinville/SC. Local da recepção: idem.", "Espaço Verde · Joinville / SC"],
    ["Local da cerimônia: Igreja X. Local da recepção: Mesmo Bar Eventos", "Igreja X (cerimônia) · Mesmo Bar Eventos (recepção)"],
    // Those words written with capitals inside a name.
    ["Local: Espaço Indefinido Bar", "Espaço Indefinido Bar"],
    ["Local: Sem Fronteiras Eventos, Itajaí/SC", "Sem Fronteiras Eventos · Itajaí / SC"],
    ["Local: Espaço Em Aberto Eventos, Joinville/SC", "Espaço Em Aberto Eventos · Joinville / SC"],
    ["Local: Chácara Estrada Geral, s/n, Biguaçu/SC", "Chácara Estrada Geral, s/n · Biguaçu / SC"],
    // Said of another thing than the place.
    ["Local: Espaço Villa Verde, decoração a definir", "Espaço Villa Verde, decoração a definir"],
    ["Local: Espaço Aberto Eventos, a definir horário", "Espaço Aberto Eventos, a definir horário"],
    ["Local: Espaço Verde, a definir a decoração", "Espaço Verde, a definir a decoração"],
    ["Local: Igreja Matriz, os noivos vão confirmar o horário", "Igreja Matriz, os noivos vão confirmar o horário"],
    ["Local: Espaço Combinado, Curitiba/PR", "Espaço Combinado · Curitiba / PR"],
    ["Local: Sítio Boa Escolha - Lages/SC", "Sítio Boa Escolha · Lages / SC"],
    // The ceremony's and the reception's places under labels of their own.
    ["Local: Hotel Fasano; Local da recepção: a confirmar", "Hotel Fasano"],
    ["Local: Hotel Fasano. Local da recepção: Salão Nobre", "Hotel Fasano (cerimônia) · Salão Nobre (recepção)"],
    ["Local: Cerimônia: Igreja Luterana; Recepção: Clube 25 de Julho", "Igreja Luterana (cerimônia) · Clube 25 de Julho (recepção)"],
  ];
  for (const [linha, local] of lugares) {
    const r = ler(`1.3 - ${linha}\n1.4 - Adicionais: nenhum.`);
    assert.deepEqual([r.local, r.avisos.includes("Não achei o local.")], [local, false], linha);
  }
});

test("a place named and given as still to be confirmed keeps its name and asks for a check", () => {
  const CONFIRMAR = "O contrato dá o local como ainda a confirmar. Confira o local.";
  const DEFINIR = "O contrato dá o local como ainda não definido. Confira o local.";
  const casos = [
    ["Local: Fazenda Santa Rita, a ser confirmada", "Fazenda Santa Rita", CONFIRMAR],
    ["Local: Igreja Nossa Senhora Aparecida, a confirmar", "Igreja Nossa Senhora Aparecida", CONFIRMAR],
    ["Local do evento: Igreja Matriz (a confirmar)", "Igreja Matriz", CONFIRMAR],
    ["Local: Fazenda Santa Rita (a confirmar), Biguaçu/SC", "Fazenda Santa Rita · Biguaçu / SC", CONFIRMAR],
    ["Local: Fazenda Santa Rita, Biguaçu/SC – ainda não confirmado", "Fazenda Santa Rita · Biguaçu / SC", CONFIRMAR],
    ["Local: Capela Santa Luzia - A Confirmar", "Capela Santa Luzia", CONFIRMAR],
    ["Local: Hotel Serra Azul, sujeito a confirmação", "Hotel Serra Azul", CONFIRMAR],
    ["Local: Hotel Serra Azul (aguardando confirmação)", "Hotel Serra Azul", CONFIRMAR],
    ["Local: Igreja Matriz (pendente)", "Igreja Matriz", CONFIRMAR],
    ["Local: Fazenda Santa Rita, local a confirmar", "Fazenda Santa Rita", CONFIRMAR],
    ["Local: Capela Ecumênica (a confirmar com os noivos)", "Capela Ecumênica", CONFIRMAR],
    ["Local: Fazenda Santa Rita, os noivos vão confirmar", "Fazenda Santa Rita", CONFIRMAR],
    ["Local: Igreja Matriz ou Capela São Pedro, a definir pelos noivos", "Igreja Matriz ou Capela São Pedro", DEFINIR],
    ["Local: Fazenda Santa Rita, a ser reservada pelos noivos", "Fazenda Santa Rita", DEFINIR],
    ["Local: CTG Tropeiros da Serra - TBD", "CTG Tropeiros da Serra", DEFINIR],
    ["Local da cerimônia: Igreja São José, a confirmar. Local da recepção: Salão Paroquial.",
      "Igreja São José (cerimônia) · Salão Paroquial (recepção)", CONFIRMAR],
    ["Local da cerimônia: Igreja São José. Local da recepção: Salão Paroquial (a confirmar).",
      "Igreja São José (cerimônia) · Salão Paroquial (recepção)", CONFIRMAR],
  ];
  for (const [linha, local, aviso] of casos) {
    const r = ler(`1.3 - ${linha}\n1.4 - Adicionais: nenhum.`);
    assert.deepEqual([r.local, r.achou.local, r.avisos.filter((a) => /local/i.test(a))], [local, true, [aviso]], linha);
  }
});

test("deadlines in weeks and in number words are read; one the reader cannot count says so, never that there is none", () => {
  const contrato = (frase) => `1.2 - Data: 12 de março de 2027\nCLÁUSULA 3\n3.1 - ${frase}`;
  const lidos = [
    ["Os vídeos serão entregues em até 12 (doze) semanas após o evento.", 84, "Prazo de entrega no contrato: 12 (doze) semanas."],
    ["Prazo de entrega: 8 semanas.", 56, "Prazo de entrega no contrato: 8 semanas."],
    ["O filme será entregue em até noventa (90) dias após o casamento.", 90, ""],
    ["Entrega em até sessenta dias corridos após o casamento.", 60, ""],
    ["O prazo de entrega é de noventa e cinco dias.", 95, ""],
    ["O teaser será entregue em uma semana e o filme em doze semanas.", 84, "Prazo de entrega no contrato: doze semanas."],
    ["O material será entregue em até quatro meses após o evento.", 122, "Prazo de entrega no contrato: quatro meses."],
    ["Os vídeos serão entregues em até 90 (noventa) dias.", 90, ""],
    ["Os vídeos serão entregues em até 1 (um) mês e 15 (quinze) dias após o evento.", 46,
      "Prazo de entrega no contrato: 1 (um) mês e 15 (quinze) dias."],
    ["O filme será entregue em até dois meses e dez dias.", 71, "Prazo de entrega no contrato: dois meses e dez dias."],
  ];
  for (const [frase, dias, obs] of lidos) {
    const r = ler(contrato(frase));
    assert.deepEqual([r.prazoContrato, r.obs, r.avisos.filter((a) => /prazo/.test(a))], [dias, obs, []], frase);
  }
  const ILEGIVEL = "Não consegui ler o prazo de entrega do contrato; ficou o prazo padrão do estúdio (90 dias). Confira o prazo.";
  const NENHUM = "O contrato não diz o prazo de entrega; ficou o prazo padrão do estúdio (90 dias). Confira o prazo.";
  const semPrazo = [
    ["Os vídeos serão entregues em até um trimestre.", ILEGIVEL],
    ["Prazo de entrega: conforme a agenda do estúdio.", ILEGIVEL],
    ["O álbum e os vídeos serão entregues em poucas semanas.", ILEGIVEL],
    ["O filme será entregue no prazo de três meses e meio.", ILEGIVEL],
    // Counted from something else than the event.
    ["Os arquivos serão entregues em até 30 dias após a aprovação do teaser.", ILEGIVEL],
    ["O prazo para pagamento do saldo é de trinta dias.", NENHUM],
    ["A galeria ficará disponível por noventa dias.", NENHUM],
    ["Em caso de cancelamento com menos de trinta dias, multa de 20%.", NENHUM],
  ];
  for (const [frase, aviso] of semPrazo) {
    const r = ler(contrato(frase));
    assert.deepEqual([r.prazoContrato, r.avisos.filter((a) => /prazo/.test(a))], [null, [aviso]], frase);
  }
});

test("payment: a single payment in any of its words, cash on the date the clause gives, and instalments written one to a line", () => {
  const contrato = (pagamento) =>
    `1.2 - Data: 20 de março de 2027\n2.1 - O valor total é de R$ 12.000,00.\n2.2 - ${pagamento}\nCLÁUSULA 3\nJoinville, 05/11/2026.`;
  const resumo = (r) => r.parcelas.map((x) => `${x.desc} ${x.venc} ${x.valor}`);
  const casos = [
    ["O valor será pago em parcela única até 10 dias antes do evento.", "Parcela única 10 dias antes", ["Valor total 2027-03-10 12000"]],
    ["O valor será pago em uma única parcela até 10 dias antes do evento.", "Parcela única 10 dias antes", ["Valor total 2027-03-10 12000"]],
    ["Pagamento único até 30 dias antes do evento.", "Parcela única 30 dias antes", ["Valor total 2027-02-18 12000"]],
    ["O valor será pago em 1 (uma) parcela até 15 dias antes do evento.", "Parcela única 15 dias antes", ["Valor total 2027-03-05 12000"]],
    ["O pagamento será feito em parcela única no ato da assinatura.", "Parcela única na assinatura", ["Valor total 2026-11-05 12000"]],
    ["Parcela única de R$ 12.000,00 com vencimento em 15/02/2027.", "Parcela única", ["Valor total 2027-02-15 12000"]],
    // The whole price in one payment, in other words; "valor integral" in a clause about cancelling is no plan.
    ["Pagamento integral até 30 dias antes do evento.", "Parcela única 30 dias antes", ["Valor total 2027-02-18 12000"]],
    ["O valor será pago de uma só vez, na assinatura.", "Parcela única na assinatura", ["Valor total 2026-11-05 12000"]],
    ["O pagamento será feito em cota única até 15 dias antes do evento.", "Parcela única 15 dias antes", ["Valor total 2027-03-05 12000"]],
    ["O valor será pago integralmente em 10/02/2027.", "Parcela única", ["Valor total 2027-02-10 12000"]],
    ["O valor será pago em 4 parcelas de R$ 3.000,00 todo dia 10, a primeira em dezembro de 2026. Em caso de rescisão, será devido o valor integral.",
      "4x de R$\u00a03.000 (dia 10)", ["Parcela 1/4 2026-12-10 3000", "Parcela 2/4 2027-01-10 3000", "Parcela 3/4 2027-02-10 3000", "Parcela 4/4 2027-03-10 3000"]],
    // Cash falls due when the clause says, the signing only when it says nothing else.
    ["O valor será pago à vista até 30 dias antes do evento.", "À vista 30 dias antes", ["À vista 2027-02-18 12000"]],
    ["Pagamento à vista em 15/01/2027, via PIX.", "À vista em 15/01/2027", ["À vista 2027-01-15 12000"]],
    ["O valor será pago à vista.", "À vista na assinatura", ["À vista 2026-11-05 12000"]],
    // A down payment on a date of its own.
    ["Entrada: R$ 3.000,00 em 20/11/2026; Saldo: R$ 9.000,00 em 10/03/2027.", "25% entrada + saldo antes do evento",
      ["Entrada 25% 2026-11-20 3000", "Saldo 2027-03-10 9000"]],
    ["Sinal de 30% até 5 dias após a assinatura e o saldo até 10 dias antes do evento.", "30% entrada + saldo 10 dias antes",
      ["Entrada 30% 2026-11-10 3600", "Saldo 2027-03-10 8400"]],
    // Said of the balance, it is the balance's.
    ["30% de entrada na assinatura e o saldo em parcela única até 10 dias antes do evento.", "30% entrada + saldo 10 dias antes",
      ["Entrada 30% 2026-11-05 3600", "Saldo 2027-03-10 8400"]],
    ["O valor será pago conforme o cronograma:\nParcela 1 – 15/11/2026 – R$ 4.000,00\nParcela 2 – 15/12/2026 – R$ 4.000,00\n" +
      "Parcela 3 – 15/01/2027 – R$ 4.000,00", "3x de R$\u00a04.000 (vencimentos do contrato)",
      ["Parcela 1/3 2026-11-15 4000", "Parcela 2/3 2026-12-15 4000", "Parcela 3/3 2027-01-15 4000"]],
    // The first row on the clause's own heading line.
    ["Parcela 1 – 15/11/2026 – R$ 4.000,00\nParcela 2 – 15/12/2026 – R$ 4.000,00\nParcela 3 – 15/01/2027 – R$ 4.000,00",
      "3x de R$\u00a04.000 (vencimentos do contrato)", ["Parcela 1/3 2026-11-15 4000", "Parcela 2/3 2026-12-15 4000", "Parcela 3/3 2027-01-15 4000"]],
    ["O valor será pago em 3 parcelas:\n1ª parcela: 15/11/2026 - R$ 5.000,00\n2ª parcela: 15/12/2026 - R$ 4.000,00\n" +
      "3ª parcela: 15 de janeiro de 2027 - R$ 3.000,00", "3 parcelas (vencimentos do contrato)",
      ["Parcela 1/3 2026-11-15 5000", "Parcela 2/3 2026-12-15 4000", "Parcela 3/3 2027-01-15 3000"]],
    // A table whose cells come one to a line.
    ["Cronograma:\nParcela\nVencimento\nValor\nParcela 1\n15/11/2026\nR$ 6.000,00\nParcela 2\n15/01/2027\nR$ 6.000,00",
      "2x de R$\u00a06.000 (vencimentos do contrato)", ["Parcela 1/2 2026-11-15 6000", "Parcela 2/2 2027-01-15 6000"]],
    ["Forma de pagamento:\nEntrada – 05/11/2026 – R$ 3.000,00\nParcela 1 – 15/12/2026 – R$ 3.000,00\nParcela 2 – 15/01/2027 – R$ 3.000,00\n" +
      "Saldo – 10/03/2027 – R$ 3.000,00\nPagamentos via PIX.", "Entrada + 2x de R$\u00a03.000 + saldo (vencimentos do contrato) · PIX",
      ["Entrada 2026-11-05 3000", "Parcela 1/2 2026-12-15 3000", "Parcela 2/2 2027-01-15 3000", "Saldo 2027-03-10 3000"]],
    // Lines that give a percentage are no schedule: read as before.
    ["O valor será pago assim:\nEntrada: 30% na assinatura\nSaldo: 70% até 30 dias antes do evento.", "30% entrada + 70% 30 dias antes",
      ["Entrada 30% 2026-11-05 3600", "Saldo 70% 2027-02-18 8400"]],
  ];
  for (const [pagamento, forma, parcelas] of casos) {
    const r = ler(contrato(pagamento));
    assert.deepEqual([r.forma, resumo(r), r.avisos.filter((a) => /parcela|vencimento|pagamento/i.test(a)), r.achou.parcelas],
      [forma, parcelas, [], true], pagamento);
  }
  // The day of the monthly instalments in words: read, never said to be missing.
  for (const [dia, n] of [["todo dia cinco", 5], ["todo dia primeiro", 1], ["com vencimento no dia vinte e cinco de cada mês", 25], [", dia 15", 15],
    ["(dia 20)", 20]]) {
    const r = ler(contrato(`O valor será pago em 4 parcelas de R$ 3.000,00 ${dia}, a primeira em dezembro de 2026.`));
    assert.deepEqual([r.parcelas.map((x) => Number(x.venc.slice(8))), r.avisos.filter((a) => /dia das parcelas/.test(a))],
      [[n, n, n, n], []], dia);
  }
  const dataSemDia = ler(contrato("O valor será pago em 4 parcelas de R$ 3.000,00, dia 10/12/2026 a primeira."));
  assert.deepEqual(dataSemDia.avisos.filter((a) => /dia das parcelas/.test(a)),
    ["Não consegui ler o dia das parcelas mensais; usei o dia da assinatura."], "a date the reader does not place is no day left unsaid");
  const faltando = ler(contrato("Parcelas:\nParcela 1 – 15/11/2026 – R$ 4.000,00\nParcela 2 – a combinar\nParcela 3 – 15/01/2027 – R$ 4.000,00"));
  assert.ok(faltando.avisos.includes("O contrato lista as parcelas uma por linha, mas não consegui ler a data e o valor de uma delas. Confira as parcelas."));
  assert.equal(faltando.achou.parcelas, undefined);
});

test("the event's time followed by a remark about the moment after it is kept", () => {
  const casos = [
    ["cerimônia às 15h (com recepção logo após)", "15h"],
    ["às 15h (com recepção logo após)", "15h"],
    ["às 15h seguida de recepção no mesmo local", "15h"],
    ["às 17h (seguida de jantar)", "17h"],
    ["cerimônia às 15h30 (recepção logo em seguida)", "15h30"],
    ["cerimônia às 16h e em seguida a festa", "16h"],
    // The start of the filming is another moment's.
    ["início da filmagem às 14h e cerimônia às 16h", "16h"],
    ["captação a partir das 14h, cerimônia às 16h30", "16h30"],
  ];
  for (const [frase, hora] of casos) {
    const r = ler(`1.2 - Data: 12 de março de 2027, ${frase}.\n1.3 - Local: Igreja`);
    assert.deepEqual([r.obs, r.avisos.filter((a) => /horário/.test(a))], [`Horário: ${hora}.`, []], frase);
  }
  const recepcao = ler("1.2 - Data: 12 de março de 2027, recepção às 19h (com jantar).\n1.3 - Local: Igreja");
  assert.deepEqual([recepcao.obs, recepcao.avisos.filter((a) => /horário/.test(a))],
    ["", ["O contrato cita horários de outros momentos, não o da cerimônia; confira o horário do evento."]]);
});

test("hyphenated names are read, from the parties and from the file name", () => {
  const partes = "CONTRATANTES: ANNE-MARIE DUBOIS, francesa, solteira, residente em Curitiba; e JEAN-LUC MARTIN, brasileiro, CPF 1. CONTRATADO: X";
  const casos = [
    [partes, "contrato.pdf", "Anne-Marie & Jean-Luc", ["Anne-Marie Dubois", "Jean-Luc Martin"], []],
    [partes, "Anne-Marie e Jean-Luc - contrato assinado.pdf", "Anne-Marie & Jean-Luc", ["Anne-Marie Dubois", "Jean-Luc Martin"], []],
    ["CONTRATANTE: MARIA-CLARA SOUZA, brasileira. O casamento de Maria-Clara e Jean-Luc. CONTRATADO: X", "maria-clara e jean-luc.pdf",
      "Maria-Clara & Jean-Luc", ["Maria-Clara Souza"], []],
  ];
  for (const [texto, arquivo, nomes, contatos, avisos] of casos) {
    const r = lerContrato(texto, arquivo, {});
    assert.deepEqual([r.nomes, r.contato.nomes, r.avisos.filter((a) => /nome/.test(a))], [nomes, contatos, avisos], arquivo);
  }
});

test("whole contracts with these phrasings: every field right, and the only aviso the one that is true", () => {
  const resumo = (r) => ({
    ...r,
    entregas: tiposDe(r),
    parcelas: r.parcelas.map((x) => `${x.desc} ${x.venc} ${x.valor}`),
  });
  const TIPOS = { tipos: AJUSTES_PADRAO.tipos };
  const lido = lerContrato(fixture("cotidiano-conferencia.txt"), "Beatriz e Thiago - contrato assinado.pdf", TIPOS);
  assert.deepEqual(resumo(lido), {
    nomes: "Beatriz & Thiago",
    data: "2027-08-14",
    periodo: "",
    local: "Recanto Águas Pendentes · Biguaçu / SC",
    pacote: "Aurora",
    entregas: ["Filme (até 15 min)", "Making of", "Teaser (até 1 min)", "Clipe musical (até 3 min)", "Depoimentos dos padrinhos"],
    total: 14000,
    forma: "30% entrada + saldo 15 dias antes · PIX",
    parcelas: ["Entrada 30% 2027-01-10 4200", "Saldo 2027-07-30 9800"],
    contato: {
      nomes: ["Beatriz Nunes Farias", "Thiago Ramos Leal"],
      fone: "(48) 99876-5432",
      email: "bia.farias@exemplo.com",
      emails: ["bia.farias@exemplo.com"],
    },
    assinatura: "2027-01-10",
    prazoContrato: 84,
    obs: "Horário: 16h. Prazo de entrega no contrato: 12 (doze) semanas. Adicional: drone na cerimônia.",
    avisos: [],
    achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: true },
  });

  const cronograma = lerContrato(fixture("cotidiano-cronograma.txt"), "Anne-Marie e Jean-Luc.pdf", TIPOS);
  assert.deepEqual(
    { ...resumo(cronograma), contato: cronograma.contato.nomes },
    {
      nomes: "Anne-Marie & Jean-Luc",
      data: "2027-10-02",
      periodo: "",
      local: "",
      pacote: "",
      entregas: ["Filme (até 12 min)", "Clipe (até 3 min)", "Same Hour (no dia do evento)"],
      total: 16000,
      forma: "4x de R$\u00a04.000 (vencimentos do contrato)",
      parcelas: ["Parcela 1/4 2027-04-15 4000", "Parcela 2/4 2027-05-15 4000", "Parcela 3/4 2027-06-15 4000", "Parcela 4/4 2027-07-15 4000"],
      contato: ["Anne-Marie Dubois", "Jean-Luc Moreau"],
      assinatura: "2027-03-20",
      prazoContrato: 90,
      obs: "Horário: 17h30.",
      avisos: ["Não achei o local."],
      achou: { nomes: true, data: true, entregas: true, total: true, parcelas: true },
    },
  );
});
