// What a contract names (its videos and additional services) mapped onto the studio's wedding-film
// template, "Modelo 02". It only adds to a project: each delivery keeps its type and gains the
// template service it belongs to (and the template's delivery name where that differs); services
// the template lacks become services of the contract; what it cannot recognise becomes an aviso.
// Pure: no storage, no network, no clock (the caller passes the time).
import { slug } from "./nucleo/texto.js";

export const VERSAO_MAPA = 1;

export const MODELO = Object.freeze({ id: "m02_video_casamento", nome: "Videomaking de casamento", atividade: "video_casamento" });

export const SERV_MODELO = Object.freeze({
  filme: "Filme principal",
  teaser: "Teaser",
  same_hour: "Same Hour Edit",
  makingof: "Making of",
  cerimonia: "Filme da cerimônia",
  drone: "Drone",
  segundo_vid: "Segundo videomaker",
  prewedding: "Pré-wedding",
  audio: "Captação de áudio especial",
  expressa: "Entrega expressa",
});

const linha = (servico, nome, entregaModelo) => Object.freeze({ servico, nome, entregaModelo });

// Delivery type as the contract reader names it → service, the service's name when the template
// has none, and the template's name for the delivery when it differs.
export const VIDEOS = Object.freeze({
  Filme: linha("filme", undefined, "Filme principal"),
  Teaser: linha("teaser"),
  "Same Hour": linha("same_hour", undefined, "Same Hour Edit"),
  "Resumo / Same Hour": linha("same_hour", undefined, "Same Hour Edit"),
  "Cerimônia na íntegra": linha("cerimonia", undefined, "Filme da cerimônia"),
  "Pré-wedding": linha("prewedding"),
  "Entrega especial": linha("entrega_especial", "Entrega especial (brutos)", "Arquivos adicionais"),
  Resumo: linha("resumo", "Resumo"),
  "Insta-vídeo": linha("insta_video", "Insta-vídeo"),
  "Pack Insta-vídeos": linha("pack_insta", "Pack Insta-vídeos"),
  "Pack mídia social": linha("pack_midia_social", "Pack mídia social"),
  "Vídeo do ensaio": linha("video_ensaio", "Vídeo do ensaio"),
  "Welcome Party": linha("welcome_party", "Welcome Party"),
});

// Free texts recognised as services, tried in this order.
const ADICIONAIS = [
  [/drone|a[eé]re[ao]/i, "drone"],
  [/jvc|vintage|vhs|retr[oô]/i, "camera_vintage", "Câmera vintage"],
  [/segund[oa]\s+(videomaker|cinegrafista|c[aâ]mera|operador)/i, "segundo_vid"],
  [/making\s*of|bastidores/i, "makingof"],
  [/capta[cç][aã]o\s+de\s+[aá]udio|microfone|[aá]udio\s+especial/i, "audio"],
  [/expressa|urg[eê]ncia/i, "expressa"],
];

const regra = (texto) => ADICIONAIS.find(([re]) => re.test(texto));
const idDoContrato = (texto) => "contrato_" + (slug(texto, "_") || "item");
const ehObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// {entregas: deliveries with at least `tipo`, adicionais: service texts} → the map.
export function mapear({ entregas, adicionais } = {}) {
  const servicos = [];
  const avisos = [];
  const somar = (id, nome, fonte) => {
    let s = servicos.find((x) => x.id === id);
    if (!s) {
      s = { id, nome, doModelo: Object.hasOwn(SERV_MODELO, id), de: [] };
      servicos.push(s);
    }
    if (!s.de.includes(fonte)) s.de.push(fonte);
  };

  const lista = Array.isArray(entregas) ? entregas : [];
  const mapeadas = lista.map((e) => {
    if (!ehObjeto(e)) return e;
    const tipo = String(e.tipo ?? "").trim();
    if (!tipo) return { ...e };
    const v = Object.hasOwn(VIDEOS, tipo) ? VIDEOS[tipo] : null;
    const r = v ? null : regra(tipo);
    const id = v ? v.servico : r ? r[1] : idDoContrato(tipo);
    const nome = v ? v.nome : r ? r[2] : tipo;
    if (!v && !r) avisos.push(`"${tipo}" não existe no Modelo 02: ficou como serviço do contrato. Confira o nome.`);
    somar(id, SERV_MODELO[id] || nome || tipo, "video:" + tipo);
    // A delivery mapped before under another type loses the template name it no longer has.
    const { entregaModelo: _antigo, ...copia } = e;
    return v && v.entregaModelo ? { ...copia, servico: id, entregaModelo: v.entregaModelo } : { ...copia, servico: id };
  });

  for (const bruto of Array.isArray(adicionais) ? adicionais : []) {
    const texto = String(bruto ?? "").trim();
    if (!texto) continue;
    const r = regra(texto);
    const id = r ? r[1] : idDoContrato(texto);
    if (!r) avisos.push(`Adicional "${texto}" não existe no Modelo 02: ficou como serviço do contrato.`);
    somar(id, SERV_MODELO[id] || (r ? r[2] : texto), "adicional:" + texto);
  }

  if (!lista.length) avisos.push("Nenhum vídeo lido do contrato: confira a cláusula do objeto.");
  return {
    versaoMapa: VERSAO_MAPA,
    atividade: MODELO.atividade,
    modelo: { id: MODELO.id, nome: MODELO.nome },
    servicos,
    entregas: mapeadas,
    avisos,
    doModelo: servicos.filter((s) => s.doModelo).map((s) => s.id),
    foraDoModelo: servicos.filter((s) => !s.doModelo).map((s) => s.nome),
  };
}

// The map merged with the project's current services → the fields to add to the project. A
// service already in the project keeps its own fields (its state and activity included); the
// project's services the map does not name stay as they were.
export function acrescimos(mapa, servicosAtuais, quando) {
  const antigos = (Array.isArray(servicosAtuais) ? servicosAtuais : []).filter(Boolean);
  const usados = new Set();
  const servicos = [];
  for (const ms of mapa.servicos) {
    const novo = {
      tipo: ms.de.some((f) => f.startsWith("video:")) ? "video" : "adicional",
      id: ms.id,
      nome: ms.nome,
      origem: "contrato",
      estado: "contratado",
      atividade: mapa.atividade,
      doModelo: ms.doModelo,
    };
    const livre = antigos.filter((o) => !usados.has(o) && ehObjeto(o));
    const par =
      livre.find((o) => o.id === ms.id) ||
      livre.find((o) => !o.id && o.nome && ms.de.includes("adicional:" + o.nome));
    if (!par) {
      servicos.push(novo);
      continue;
    }
    usados.add(par);
    servicos.push({
      ...novo,
      ...par,
      id: ms.id,
      atividade: par.atividade || novo.atividade,
      estado: par.estado || "contratado",
      doModelo: ms.doModelo,
    });
  }
  for (const o of antigos) {
    if (usados.has(o)) continue;
    const id = ehObjeto(o) ? o.id : undefined;
    if (id && servicos.some((s) => ehObjeto(s) && s.id === id)) continue;
    servicos.push(o);
  }
  return {
    atividades: [mapa.atividade],
    origem: {
      modelos: [{ id: MODELO.id, nome: MODELO.nome, versao: 1 }],
      via: "contrato",
      versaoMapa: mapa.versaoMapa,
      copiadoEm: quando,
    },
    servicos,
    entregas: mapa.entregas,
  };
}

// A project document, how it is called ("contrato", "cadastro" or "migracao") and the time →
// {doc: a new document with the map's services and deliveries, mapa}. The given document is not
// changed; instalments, contract, history and goals are never touched.
export function aplicarAoDoc(doc, via, quando) {
  const base = ehObjeto(doc) ? doc : {};
  const antigos = Array.isArray(base.servicos)
    ? base.servicos
    : [...String(base.obs ?? "").matchAll(/Adicional:\s*([^.]+)\./g)].map((m) => ({
        tipo: "adicional",
        nome: m[1].trim(),
        origem: "contrato",
      }));
  const textos = antigos.filter((s) => ehObjeto(s) && s.nome && s.tipo !== "video").map((s) => s.nome);
  const mapa = mapear({ entregas: Array.isArray(base.entregas) ? base.entregas : [], adicionais: textos });
  const r = acrescimos(mapa, antigos, quando);
  const novo = { ...base, servicos: r.servicos, entregas: r.entregas };
  if (!Array.isArray(base.atividades) || !base.atividades.length) novo.atividades = r.atividades;
  if (!base.origem) novo.origem = { ...r.origem, via };
  return { doc: novo, mapa };
}

export const MapaContrato = Object.freeze({ mapear, acrescimos, aplicarAoDoc, VERSAO_MAPA, MODELO, SERV_MODELO, VIDEOS });
