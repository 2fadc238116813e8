// The editors of the settings' "Atividades e modelos": the activity switches, the project-template
// library (hide, show, duplicate, and one template's working copy with its save), and the editing
// templates. Every change reaches only projects created afterwards. Pure: each operation answers the
// new list to write with its notice, or a refusal that writes nothing.
import { clone, lerNumero } from "../nucleo/texto.js";
import { ATIVIDADES } from "./modelos.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const instante = (ms) => new Date(ms).toISOString();

// ---- Activity switches

// The switched-on ids after one change, in the order of the activity table; the last one cannot go.
export function alternarAtividade(habilitadas, id, ligar) {
  const atuais = lista(habilitadas);
  const novas = ATIVIDADES.map((a) => a.id).filter((a) => (a === id ? ligar : atuais.includes(a)));
  if (!novas.length) return { recusa: "Deixe ao menos uma atividade ligada." };
  return { habilitadas: novas };
}

// ---- Library

export function contagemModelo(m) {
  return `${lista(m.servicos).length} serviços · ${lista(m.etapas).length} etapas · ${lista(m.entregas).length} entregas`;
}

export function alternarOculto(biblioteca, id) {
  const itens = clone(lista(biblioteca));
  const m = itens.find((x) => eObjeto(x) && x.id === id);
  if (!m) return null;
  m.oculto = !m.oculto;
  return { itens, aviso: m.oculto ? "Modelo oculto no Novo projeto" : "Modelo visível no Novo projeto" };
}

// A template id not taken in `itens`: "m_" and the time in base 36, with "_2", "_3", … while taken.
function idNovoModelo(itens, agoraMs) {
  let novoId = "m_" + Math.floor(agoraMs).toString(36);
  for (let n = 2; itens.some((x) => x && x.id === novoId); n++) novoId = "m_" + Math.floor(agoraMs).toString(36) + "_" + n;
  return novoId;
}

export function duplicarModelo(biblioteca, id, agoraMs) {
  const itens = clone(lista(biblioteca));
  const i = itens.findIndex((x) => eObjeto(x) && x.id === id);
  if (i < 0) return null;
  const orig = itens[i];
  const novoId = idNovoModelo(itens, agoraMs);
  const copia = clone(orig);
  delete copia.atualizadoEm;
  Object.assign(copia, {
    id: novoId, nome: "Cópia de " + orig.nome, versao: 1, fabrica: false, oculto: false,
    duplicadoDe: { id: orig.id, versao: orig.versao }, criadoEm: instante(agoraMs),
  });
  itens.splice(i + 1, 0, copia);
  return { itens, copia, aviso: "Modelo duplicado — edite a cópia à vontade" };
}

// ---- One template's working copy: numbers as typed text (weight in %), everything else as stored.

const numTxt = (v) => (typeof v === "number" && Number.isFinite(v) ? String(v) : "");

export function abrirEdicao(m) {
  const c = clone(m);
  c.servicos = lista(c.servicos).filter(eObjeto);
  c.etapas = lista(c.etapas).filter(eObjeto).map((e) => ({
    ...e, requer: lista(e.requer), pesoTxt: typeof e.peso === "number" ? String(Math.round(e.peso * 10000) / 100) : "", horasTxt: numTxt(e.horas),
  }));
  c.entregas = lista(c.entregas).filter(eObjeto).map((e) => ({ ...e, requer: lista(e.requer), diasTxt: numTxt(e.dias) }));
  return c;
}

// A new id "s", "e" or "t" + the time in base 36, made unique within the template.
function novoId(c, letra, agoraMs) {
  const usados = new Set([...c.servicos, ...c.etapas, ...c.entregas].map((x) => x.id));
  let t = Math.floor(agoraMs);
  while (usados.has(letra + t.toString(36))) t++;
  return letra + t.toString(36);
}

export function adicionarServico(c, agoraMs) {
  c.servicos.push({ id: novoId(c, "s", agoraMs), nome: "Novo serviço" });
}

// Removing a service also takes it out of every requirement.
export function removerServico(c, i) {
  const s = c.servicos[i];
  if (!s) return;
  c.servicos.splice(i, 1);
  for (const x of [...c.etapas, ...c.entregas]) {
    x.requer = x.requer.filter((r) => r !== s.id);
    x.base = x.requer.length === 0;
  }
}

export function adicionarEtapaModelo(c, agoraMs) {
  c.etapas.push({ id: novoId(c, "e", agoraMs), nome: `Nova etapa ${c.etapas.length + 1}`, peso: 0, horas: 1, base: true, requer: [],
    pesoTxt: "0", horasTxt: "1" });
}

export function adicionarEntregaModelo(c, agoraMs) {
  c.entregas.push({ id: novoId(c, "t", agoraMs), tipo: "Nova entrega", dias: 30, base: true, requer: [], diasTxt: "30" });
}

export function removerItem(c, qual, i) {
  if (qual === "etapas" || qual === "entregas") c[qual].splice(i, 1);
}

// A requirement chip: "Sempre" (servico null) empties the list; a service chip adds or removes it.
export function alternarRequisito(item, servico) {
  if (servico === null || servico === undefined) item.requer = [];
  else if (item.requer.includes(servico)) item.requer = item.requer.filter((r) => r !== servico);
  else item.requer = [...item.requer, servico];
  item.base = item.requer.length === 0;
}

const maxZero = (t) => {
  const n = lerNumero(t);
  return Math.max(0, Number.isFinite(n) ? n : 0);
};
// Hours and days: none when the field is empty.
const opcional = (t) => (String(t ?? "").trim() === "" ? undefined : maxZero(t));

function limpar(c) {
  c.nome = String(c.nome ?? "").trim();
  c.servicos = c.servicos.map((s) => ({ ...s, nome: String(s.nome ?? "").trim() })).filter((s) => s.nome);
  c.etapas = c.etapas.map((e) => ({ ...e, nome: String(e.nome ?? "").trim() })).filter((e) => e.nome);
  c.entregas = c.entregas.map((e) => ({ ...e, tipo: String(e.tipo ?? "").trim() })).filter((e) => e.tipo);
  return c;
}

// "Salvar modelo": the refusals in order (the working copy is left trimmed, empty rows dropped), or the
// library with the template replaced in place at the next version.
export function salvarModelo(biblioteca, c, agoraMs) {
  limpar(c);
  if (!c.nome) return { recusa: "Dê um nome ao modelo." };
  if (!c.servicos.length || !c.etapas.length) return { recusa: "O modelo precisa de ao menos um serviço e uma etapa." };
  const nomes = c.etapas.map((e) => e.nome);
  if (new Set(nomes).size !== nomes.length) return { recusa: "Há etapas com o mesmo nome." };
  const servicos = new Set(c.servicos.map((s) => s.id));
  const requisitos = (x) => {
    const requer = x.requer.filter((r) => servicos.has(r));
    return { requer, base: requer.length === 0 };
  };
  const itens = clone(lista(biblioteca));
  const i = itens.findIndex((x) => eObjeto(x) && x.id === c.id);
  if (i < 0) return null;
  const { pesoTxt: _p, horasTxt: _h, diasTxt: _d, ...resto } = c;
  const modelo = {
    ...clone(resto),
    servicos: c.servicos.map((s) => ({ ...s })),
    etapas: c.etapas.map(({ pesoTxt, horasTxt, ...e }) => {
      const r = { ...e, peso: maxZero(pesoTxt) / 100, ...requisitos(e) };
      const horas = opcional(horasTxt);
      if (horas === undefined) delete r.horas;
      else r.horas = horas;
      return r;
    }),
    entregas: c.entregas.map(({ diasTxt, ...e }) => {
      const r = { ...e, ...requisitos(e) };
      const dias = opcional(diasTxt);
      if (dias === undefined) delete r.dias;
      else r.dias = dias;
      return r;
    }),
    versao: (Number(itens[i].versao) || 0) + 1,
    atualizadoEm: instante(agoraMs),
  };
  itens[i] = modelo;
  return { itens, modelo, aviso: avisoModeloSalvo(modelo.versao) };
}

// What a save writes in the place of template `id`'s version and time, made from the list as it goes
// to the store: the stored entry's version plus one (not a count kept by the page), its time now.
export function comVersaoNova(itens, id, agoraMs) {
  const r = clone(lista(itens));
  const m = r.find((x) => eObjeto(x) && x.id === id);
  if (m) {
    m.versao = (Number(m.versao) || 0) + 1;
    m.atualizadoEm = instante(agoraMs);
  }
  return r;
}
export const avisoModeloSalvo = (versao) => `Modelo salvo (versão ${versao}). Projetos já criados não mudam.`;

// A template whose editor was open while another window (or a restore) removed it: saving it over the
// library would bring it back, so its save names the removal; what was typed stays in the editor, to
// be saved as a new template or dropped.
export const TEXTO_MODELO_REMOVIDO = "Este modelo foi removido em outro lugar enquanto estava aberto aqui: nada foi gravado. " +
  "O que você digitou continua na tela para salvar como um modelo novo ou descartar.";

// "Salvar como novo" of that editor: the working copy `c` as a new template of the studio at the end
// of the library `biblioteca` (its own id, version 1), with the checks of "Salvar modelo".
export function salvarComoNovo(biblioteca, c, agoraMs) {
  const itens = lista(biblioteca);
  const id = idNovoModelo(itens, agoraMs);
  const r = salvarModelo([...itens, { id, versao: 0 }], { ...c, id }, agoraMs);
  if (!r || r.recusa) return r;
  Object.assign(r.modelo, { fabrica: false, oculto: false, criadoEm: instante(agoraMs) });
  return { itens: r.itens, modelo: r.modelo, aviso: avisoModeloNovo(r.modelo.nome) };
}
export const avisoModeloNovo = (nome) => `Modelo «${nome}» salvo como novo. Projetos já criados não mudam.`;

// What "Salvar modelo" writes over the library as its editor opened it (`itensBase`): {recusa}, or
// {itens, derivar, modelo}: the list with the template as typed, its version and time as they were
// (the editor did not change them), and `derivar(itens)`, which sets them from the list that goes to
// the store at the write. Null when the template is not in that library.
export function gravacaoDoModelo(itensBase, c, agoraMs) {
  const r = salvarModelo(itensBase, c, agoraMs);
  if (!r || r.recusa) return r;
  const antes = lista(itensBase).find((x) => eObjeto(x) && x.id === c.id);
  const itens = r.itens.map((x) => {
    if (!(eObjeto(x) && x.id === c.id)) return x;
    const m = { ...x, versao: antes.versao };
    if (antes.atualizadoEm === undefined) delete m.atualizadoEm;
    else m.atualizadoEm = antes.atualizadoEm;
    return m;
  });
  return { itens, modelo: r.modelo, derivar: (lista) => comVersaoNova(lista, c.id, agoraMs) };
}

// ---- Editing templates: rows as typed text until "Salvar modelo".

export function copiaModelosEdicao(modelos) {
  return lista(modelos).filter(eObjeto).map((m) => ({
    ...clone(m),
    etapas: lista(m.etapas).filter(eObjeto).map((e) => ({
      nome: String(e.nome ?? ""), peso: typeof e.peso === "number" ? String(Math.round(e.peso * 10000) / 100) : "", horas: numTxt(e.horas),
    })),
  }));
}

export function adicionarEtapaEdicao(copia, i) {
  if (copia[i]) copia[i].etapas.push({ nome: "Nova etapa", peso: "0", horas: "1" });
}

export function removerEtapaEdicao(copia, i, k) {
  if (copia[i]) copia[i].etapas.splice(k, 1);
}

// Saves template i of the working copy into the list `modelos` (the editor's base): the template with
// the copy's id is replaced wherever it is there (one without an id, at position i), the others are
// written as they are stored. {recusa, removido} when no template there has the copy's id: removed
// elsewhere while the copy was open. With `comoNovo`, the copy goes at the end under a new id instead.
export function salvarModeloEdicao(modelos, copia, i, { comoNovo = false, agoraMs = 0 } = {}) {
  const c = copia[i];
  if (!c) return null;
  const etapas = c.etapas
    .map((e) => {
      const r = { nome: String(e.nome ?? "").trim(), peso: maxZero(e.peso) / 100 };
      const h = lerNumero(e.horas);
      if (Number.isFinite(h)) r.horas = h;
      return r;
    })
    .filter((e) => e.nome);
  if (!etapas.length) return { recusa: "O modelo precisa de ao menos uma etapa." };
  const itens = clone(lista(modelos).filter(eObjeto));
  const { etapas: _e, ...resto } = c;
  if (comoNovo) {
    itens.push({ ...clone(resto), id: idNovoModelo(itens, agoraMs), etapas });
    return { itens, aviso: avisoModeloNovo(c.nome) };
  }
  const temId = typeof c.id === "string" && c.id !== "";
  const k = temId ? itens.findIndex((x) => x.id === c.id) : i;
  if (k < 0 || k >= itens.length) return { recusa: TEXTO_MODELO_REMOVIDO, removido: true };
  itens[k] = { ...clone(resto), etapas };
  return { itens, aviso: "Modelo salvo (vale para os próximos projetos)" };
}
