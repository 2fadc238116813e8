// The drives: reading them for the two columns, the origin selection, a drive's role, nickname and
// remembered folder, and ejecting one or every card.
import { textoErro } from "../../../../../compartilhado/src/nucleo/api.js";
import { agora, agoraISO } from "../../../../../compartilhado/src/nucleo/relogio.js";
import * as M from "../../backup/marcacao.js";
import {
  apelidoSalvo, avisoFuncao, conectadas, daColuna, destinosNaUnidade, documentoDaMidia, nomeUnidade, triplas,
} from "../../backup/unidades.js";
import { ejetou, resumoDoLote, textoDaEjecao } from "../../backup/trabalho.js";
import { api, invoke, modal, toast } from "../../quadro.js";
import { agenda, avisar, pintarArmazenamento, pintarColuna, pintarFrescor, pintarResumo, pintarTudo } from "./desenho.js";
import { lerDestinos } from "./destinos.js";
import { mb, unidades } from "./estado.js";

// ---- Reading

// Reads the drives for the columns asked; per column, a changed list is redrawn and a change of
// its drives' (id, connection, path) asks for a new validation.
export async function lerUnidades(colunas = ["origem", "destino"], forcarDesenho = false) {
  const seq = ++mb.leituras;
  for (const q of colunas) mb.colunas[q].lendo = true;
  pintarFrescor();
  let info;
  try {
    info = await invoke("unidades_listar", {});
  } catch (e) {
    for (const q of colunas) {
      mb.colunas[q].lendo = false;
      mb.colunas[q].erro = textoErro(e);
    }
    if (!mb.unidadesInfo) {
      mb.erroLeitura = textoErro(e);
      pintarTudo();
    } else for (const q of colunas) pintarColuna(q, forcarDesenho);
    return;
  }
  for (const q of colunas) mb.colunas[q].lendo = false;
  // A slower, older reading never replaces a newer one.
  if (seq < mb.leituraAplicada) return;
  mb.leituraAplicada = seq;
  const primeira = !mb.unidadesInfo;
  mb.unidadesInfo = info && typeof info === "object" ? info : { unidades: [] };
  mb.erroLeitura = "";
  const todas = unidades();
  for (const q of colunas) {
    const col = mb.colunas[q];
    const lista = daColuna(todas, q);
    const json = JSON.stringify(lista);
    const tinhaErro = !!col.erro;
    col.erro = "";
    col.em = agora();
    if (json !== col.json) {
      const outrasTriplas = triplas(lista) !== triplas(col.lista);
      col.lista = lista;
      col.json = json;
      if (!primeira) pintarColuna(q, forcarDesenho);
      if (outrasTriplas) agenda.agendar(false);
    } else if (!primeira && (forcarDesenho || tinhaErro)) pintarColuna(q, forcarDesenho);
  }
  pintarArmazenamento();
  if (primeira) {
    await lerDestinos(true);
    pintarTudo();
    agenda.agendar(false);
  } else if (colunas.includes("destino")) await lerDestinos();
}

// ---- Origin selection

export function mudouSelecao() {
  pintarColuna("origem", true);
  pintarResumo();
  agenda.agendar(false);
}

export function marcarOrigem(id, marcada) {
  if (marcada) mb.origensSel.add(id);
  else mb.origensSel.delete(id);
  mudouSelecao();
}

export function marcarTodas() {
  for (const u of conectadas(mb.colunas.origem.lista)) mb.origensSel.add(u.id);
  mudouSelecao();
}

export function limparSelecao() {
  mb.origensSel.clear();
  mudouSelecao();
}

// ---- Drive documents: role and nickname

async function gravarMidia(u, mudanca) {
  const atual = await api.ler("midias", u.id);
  await api.gravar("midias", u.id, documentoDaMidia(atual, u, mudanca, agoraISO()));
}

export async function trocarFuncao(id, funcao) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  try {
    await gravarMidia(u, { funcao });
  } catch (e) {
    toast(e);
    return;
  }
  await lerUnidades(["origem", "destino"], true);
  toast(avisoFuncao(nomeUnidade(u), funcao));
}

export async function salvarApelido(id) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  const s = apelidoSalvo(mb.apelidoTexto);
  try {
    await gravarMidia(u, { apelido: s.apelido });
  } catch (e) {
    toast(e);
    return;
  }
  mb.apelidoEditando = null;
  mb.apelidoTexto = "";
  if (mb.armazenamentoJson !== null) mb.armazenamentoJson = "";
  if (document.activeElement) document.activeElement.blur();
  await lerUnidades(["origem", "destino"], true);
  agenda.agendar(false);
  toast(s.aviso);
}

export function abrirApelido(id) {
  const u = unidades().find((x) => x.id === id);
  if (!u) return;
  mb.apelidoEditando = id;
  mb.apelidoTexto = typeof u.apelido === "string" ? u.apelido : "";
  pintarColuna("origem", true);
  const campo = document.querySelector(`[data-mb-apelido="${CSS.escape(id)}"]`);
  if (campo) {
    campo.scrollIntoView({ block: "center" });
    campo.focus();
  }
}

// A destination drive remembers (or forgets) the folder chosen on it.
export async function lembrarDestino(caixa) {
  const lembrar = caixa.checked;
  try {
    await invoke("destino_lembrar", { id: caixa.dataset.mbLembrar, lembrar });
  } catch (e) {
    caixa.checked = !lembrar;
    toast(e);
    return;
  }
  await lerDestinos();
  await lerUnidades(["destino"]);
  toast(lembrar ? "Pasta lembrada para esta unidade" : "A unidade não lembra mais esta pasta");
}

// ---- Ejection

// Ejects one drive (confirmed): the answer, with what the drive was in the selection.
async function ejetarUma(id) {
  const u = unidades().find((x) => x.id === id);
  const nome = u ? nomeUnidade(u) : "Unidade";
  const extra = { marcada: mb.origensSel.has(id), destino: destinosNaUnidade(mb.destinosLista, id).length > 0 };
  let r;
  try {
    r = await invoke("unidade_ejetar", { id, confirmado: true });
  } catch (e) {
    r = { resultado: "falhou", detalhe: textoErro(e) };
  }
  if (!r || typeof r !== "object") r = { resultado: "falhou" };
  if (ejetou(r.resultado)) {
    mb.origensSel.delete(id);
    agenda.agendar(false);
  }
  return { nome, resposta: r, extra };
}

export async function ejetar(id) {
  if (mb.ejetando.has(id) || mb.loteEjetando) return;
  mb.ejetando.add(id);
  pintarColuna("origem", true);
  pintarColuna("destino", true);
  const { nome, resposta, extra } = await ejetarUma(id);
  mb.ejetando.delete(id);
  await lerUnidades(["origem", "destino"], true);
  mostrarEjecao(textoDaEjecao(resposta, nome, extra), id);
}

function mostrarEjecao(t, id) {
  if (t.aviso) avisar(t.titulo, t.texto);
  else modal(t.titulo, M.corpoEjecao(t, id));
}

// Every ejectable card of the origin column, one after the other: each is asked first and put
// aside unless it can go; a failure never stops the others.
export async function ejetarTodas() {
  if (mb.loteEjetando) return;
  const alvo = conectadas(mb.colunas.origem.lista).filter((u) => u.pode_ejetar);
  mb.loteEjetando = true;
  pintarColuna("origem", true);
  pintarColuna("destino", true);
  const itens = [];
  const deixadas = [];
  for (const u of alvo) {
    let pergunta;
    try {
      pergunta = await invoke("unidade_ejetar", { id: u.id, confirmado: false });
    } catch (e) {
      pergunta = { resultado: "falhou", detalhe: textoErro(e) };
    }
    if (!pergunta || pergunta.resultado !== "confirmar") {
      deixadas.push({ nome: nomeUnidade(u), resposta: pergunta });
      continue;
    }
    mb.ejetando.add(u.id);
    pintarColuna("origem", true);
    const r = await ejetarUma(u.id);
    mb.ejetando.delete(u.id);
    itens.push(r);
  }
  mb.loteEjetando = false;
  await lerUnidades(["origem", "destino"], true);
  const resumo = resumoDoLote(itens, deixadas);
  if (resumo.aviso) avisar(resumo.aviso.titulo, resumo.aviso.texto);
  else modal(resumo.dialogo.titulo, M.corpoResumoEjecao(resumo.dialogo));
}
