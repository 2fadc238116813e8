// The contract-to-template map: deliveries and additions onto the wedding-film template, the merge
// with a project's own services, and the whole-document form the main interface uses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { acrescimos, aplicarAoDoc, mapear, MapaContrato } from "../../ui/compartilhado/src/mapa.js";

const QUANDO = "2026-07-01T12:00:00.000Z";
const AVISO_VIDEO = (t) => `"${t}" não existe no Modelo 02: ficou como serviço do contrato. Confira o nome.`;
const AVISO_ADICIONAL = (t) => `Adicional "${t}" não existe no Modelo 02: ficou como serviço do contrato.`;

test("each delivery type: its service, the template's delivery name, and what is not in the template", () => {
  const casos = [
    ["Filme", "filme", "Filme principal", "Filme principal", true, null],
    ["Teaser", "teaser", undefined, "Teaser", true, null],
    ["Same Hour", "same_hour", "Same Hour Edit", "Same Hour Edit", true, null],
    ["Resumo / Same Hour", "same_hour", "Same Hour Edit", "Same Hour Edit", true, null],
    ["Cerimônia na íntegra", "cerimonia", "Filme da cerimônia", "Filme da cerimônia", true, null],
    ["Pré-wedding", "prewedding", undefined, "Pré-wedding", true, null],
    ["Entrega especial", "entrega_especial", "Arquivos adicionais", "Entrega especial (brutos)", false, null],
    ["Resumo", "resumo", undefined, "Resumo", false, null],
    ["Insta-vídeo", "insta_video", undefined, "Insta-vídeo", false, null],
    ["Pack Insta-vídeos", "pack_insta", undefined, "Pack Insta-vídeos", false, null],
    ["Pack mídia social", "pack_midia_social", undefined, "Pack mídia social", false, null],
    ["Vídeo do ensaio", "video_ensaio", undefined, "Vídeo do ensaio", false, null],
    ["Welcome Party", "welcome_party", undefined, "Welcome Party", false, null],
    ["  Filme  ", "filme", "Filme principal", "Filme principal", true, null],
    ["Making of", "makingof", undefined, "Making of", true, null],
    ["Imagens aéreas", "drone", undefined, "Drone", true, null],
    ["Câmera VHS", "camera_vintage", undefined, "Câmera vintage", false, null],
    ["Segunda câmera", "segundo_vid", undefined, "Segundo videomaker", true, null],
    ["Entrega expressa", "expressa", undefined, "Entrega expressa", true, null],
    ["Vídeo institucional", "contrato_video_institucional", undefined, "Vídeo institucional", false, AVISO_VIDEO("Vídeo institucional")],
    ["%%%", "contrato_item", undefined, "%%%", false, AVISO_VIDEO("%%%")],
  ];
  for (const [tipo, servico, entregaModelo, nome, doModelo, aviso] of casos) {
    const m = mapear({ entregas: [{ tipo, detalhe: "d", dias: 7, feito: true }], adicionais: [] });
    const esperada = { tipo, detalhe: "d", dias: 7, feito: true, servico };
    if (entregaModelo) esperada.entregaModelo = entregaModelo;
    assert.deepEqual(m.entregas, [esperada], tipo);
    assert.deepEqual(m.servicos, [{ id: servico, nome, doModelo, de: ["video:" + tipo.trim()] }], tipo);
    assert.deepEqual(m.avisos, aviso ? [aviso] : [], tipo);
  }
});

test("a whole map: shared services, additions, untyped deliveries, and no videos", () => {
  const m = mapear({
    entregas: [{ tipo: "Same Hour" }, { tipo: "Resumo / Same Hour" }, { tipo: "" }, { tipo: "Drone" }, null],
    adicionais: ["drone na cerimônia", "câmera JVC", " ", "Álbum de fotos", "câmera JVC", null],
  });
  assert.deepEqual(m, {
    versaoMapa: 1,
    atividade: "video_casamento",
    modelo: { id: "m02_video_casamento", nome: "Videomaking de casamento" },
    servicos: [
      { id: "same_hour", nome: "Same Hour Edit", doModelo: true, de: ["video:Same Hour", "video:Resumo / Same Hour"] },
      { id: "drone", nome: "Drone", doModelo: true, de: ["video:Drone", "adicional:drone na cerimônia"] },
      { id: "camera_vintage", nome: "Câmera vintage", doModelo: false, de: ["adicional:câmera JVC"] },
      { id: "contrato_album_de_fotos", nome: "Álbum de fotos", doModelo: false, de: ["adicional:Álbum de fotos"] },
    ],
    entregas: [
      { tipo: "Same Hour", servico: "same_hour", entregaModelo: "Same Hour Edit" },
      { tipo: "Resumo / Same Hour", servico: "same_hour", entregaModelo: "Same Hour Edit" },
      { tipo: "" },
      { tipo: "Drone", servico: "drone" },
      null,
    ],
    avisos: [AVISO_ADICIONAL("Álbum de fotos")],
    doModelo: ["same_hour", "drone"],
    foraDoModelo: ["Câmera vintage", "Álbum de fotos"],
  });
  assert.deepEqual(mapear({ entregas: [], adicionais: ["drone"] }).avisos, ["Nenhum vídeo lido do contrato: confira a cláusula do objeto."]);
  assert.deepEqual(mapear().avisos, ["Nenhum vídeo lido do contrato: confira a cláusula do objeto."]);
  const mudou = mapear({ entregas: [{ tipo: "Teaser", servico: "filme", entregaModelo: "Filme principal" }] });
  assert.deepEqual(mudou.entregas, [{ tipo: "Teaser", servico: "teaser" }], "a type changed since the last map");
});

test("merging the map's services with the project's own", () => {
  const mapa = mapear({ entregas: [{ tipo: "Filme" }, { tipo: "Vídeo institucional" }], adicionais: ["drone", "câmera JVC"] });
  const novo = (id, nome, tipo, doModelo, extra = {}) =>
    ({ tipo, id, nome, origem: "contrato", estado: "contratado", atividade: "video_casamento", doModelo, ...extra });
  const filme = novo("filme", "Filme principal", "video", true);
  const inst = novo("contrato_video_institucional", "Vídeo institucional", "video", false);
  const drone = novo("drone", "Drone", "adicional", true);
  const jvc = novo("camera_vintage", "Câmera vintage", "adicional", false);
  const casos = [
    ["no services yet", undefined, [filme, inst, drone, jvc]],
    ["same id: the project's fields win, its state and activity stay, the map says whether it is in the template",
      [{ id: "filme", nome: "Filme do casal", estado: "entregue", atividade: "outra", doModelo: false, link: "x", tipo: "adicional" }],
      [{ ...filme, nome: "Filme do casal", estado: "entregue", atividade: "outra", link: "x", tipo: "adicional" }, inst, drone, jvc]],
    ["same id without state or activity: the contract's",
      [{ id: "drone", estado: "", atividade: null, preco: 300 }],
      [filme, inst, { ...drone, atividade: "video_casamento", preco: 300 }, jvc]],
    ["an addition without an id, by its name: takes the map's id",
      [{ tipo: "adicional", nome: "câmera JVC", origem: "contrato" }],
      [filme, inst, drone, { ...jvc, nome: "câmera JVC" }]],
    ["services the map does not name stay, once per id, after the map's",
      [null, { id: "album", nome: "Álbum" }, { nome: "Fotos extras" }, { id: "album", nome: "Álbum 2" }, { id: "filme" },
        { id: "filme", nome: "Outro" }],
      [{ ...filme }, inst, drone, jvc, { id: "album", nome: "Álbum" }, { nome: "Fotos extras" }]],
  ];
  for (const [nome, antigos, servicos] of casos) {
    const r = acrescimos(mapa, antigos, QUANDO);
    assert.deepEqual(r.servicos, servicos, nome);
    assert.deepEqual(r.atividades, ["video_casamento"]);
    assert.deepEqual(r.origem, {
      modelos: [{ id: "m02_video_casamento", nome: "Videomaking de casamento", versao: 1 }],
      via: "contrato",
      versaoMapa: 1,
      copiadoEm: QUANDO,
    });
    assert.equal(r.entregas, mapa.entregas);
  }
});

test("aplicarAoDoc: a new document with the map's services and deliveries, the rest untouched", () => {
  const doc = {
    nomes: "Ana & Leo",
    entregas: [{ tipo: "Filme", dias: 90, feito: false }, { tipo: "Same Hour", dias: 0, feito: true }],
    servicos: [{ tipo: "adicional", nome: "drone", origem: "contrato" }, { tipo: "video", nome: "Teaser", estado: "entregue" }],
    pg: { forma: "PIX", total: 5000, parcelas: [{ desc: "Entrada", venc: "2026-07-01", valor: 5000, pago: true }] },
    contrato: { id: "abc", nome: "c.pdf" },
    historico: [{ em: QUANDO, txt: "x" }],
    meta: { horas: 3 },
    atividades: [],
  };
  const copia = structuredClone(doc);
  const { doc: novo, mapa } = aplicarAoDoc(doc, "cadastro", QUANDO);
  assert.deepEqual(doc, copia, "the given document is not changed");
  for (const campo of ["nomes", "pg", "contrato", "historico", "meta"]) assert.deepEqual(novo[campo], doc[campo], campo);
  assert.deepEqual(novo.entregas, [
    { tipo: "Filme", dias: 90, feito: false, servico: "filme", entregaModelo: "Filme principal" },
    { tipo: "Same Hour", dias: 0, feito: true, servico: "same_hour", entregaModelo: "Same Hour Edit" },
  ]);
  assert.deepEqual(novo.servicos.map((s) => [s.id, s.estado]), [["filme", "contratado"], ["same_hour", "contratado"],
    ["drone", "contratado"], [undefined, "entregue"]]);
  assert.deepEqual(mapa.servicos.map((s) => s.id), ["filme", "same_hour", "drone"],
    "a video service of the project is no addition");
  assert.deepEqual(novo.atividades, ["video_casamento"]);
  assert.deepEqual(novo.origem, {
    modelos: [{ id: "m02_video_casamento", nome: "Videomaking de casamento", versao: 1 }],
    via: "cadastro",
    versaoMapa: 1,
    copiadoEm: QUANDO,
  });

  const obs = "Horário: 16h. Adicional: drone na cerimônia. Adicional:  álbum extra .";
  const doObs = aplicarAoDoc({ obs, entregas: [] }, "migracao", QUANDO);
  assert.deepEqual(doObs.doc.servicos.map((s) => [s.id, s.nome, s.tipo]), [
    ["drone", "drone na cerimônia", "adicional"],
    ["contrato_album_extra", "álbum extra", "adicional"],
  ]);
  assert.equal(doObs.doc.origem.via, "migracao");

  const comOrigem = { entregas: [{ tipo: "Teaser" }], atividades: ["foto"], origem: { modelos: [], copiadoEm: "antes" } };
  const r = aplicarAoDoc(comOrigem, "cadastro", QUANDO).doc;
  assert.equal(r.origem, comOrigem.origem, "an origin without via stays as it is");
  assert.deepEqual(r.atividades, ["foto"]);

  for (const vazio of [null, undefined, 7, []]) {
    const { doc: d, mapa: m } = aplicarAoDoc(vazio, "cadastro", QUANDO);
    assert.deepEqual(d.servicos, []);
    assert.deepEqual(d.entregas, []);
    assert.deepEqual(m.avisos, ["Nenhum vídeo lido do contrato: confira a cláusula do objeto."]);
  }
});

test("the page object holds the map's functions and tables, frozen", () => {
  assert.deepEqual(Object.keys(MapaContrato), ["mapear", "acrescimos", "aplicarAoDoc", "VERSAO_MAPA", "MODELO", "SERV_MODELO", "VIDEOS"]);
  assert.equal(MapaContrato.VERSAO_MAPA, 1);
  assert.deepEqual(Object.keys(MapaContrato.SERV_MODELO), ["filme", "teaser", "same_hour", "makingof", "cerimonia", "drone",
    "segundo_vid", "prewedding", "audio", "expressa"]);
  assert.ok(Object.isFrozen(MapaContrato) && Object.isFrozen(MapaContrato.VIDEOS.Filme));
});
