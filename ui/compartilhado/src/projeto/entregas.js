// Marking one delivery done or pending again, and the texts of a project's deliveries tab. The
// operations answer as those of the editing goal: null, or {p, txt, aviso, salvar}. Neither moves the
// project's stage.
import { diaDe } from "../nucleo/datas.js";
import { clone } from "../nucleo/texto.js";
import { curtoAtividade } from "./modelos.js";
import { diasEntrega, resultado } from "./projeto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);

function entregaDe(p, k) {
  const e = p ? lista(p.entregas)[k] : null;
  return eObjeto(e) ? e : null;
}

export function marcarEntrega(p, k, agoraMs) {
  const e = entregaDe(p, k);
  if (!e || e.feito) return null;
  const q = clone(p);
  const x = q.entregas[k];
  x.feito = true;
  x.feitoEm = diaDe(agoraMs);
  return resultado(q, `${x.tipo} entregue`, agoraMs, "Entrega registrada");
}

export function desfazerEntrega(p, k, agoraMs) {
  const e = entregaDe(p, k);
  if (!e || !e.feito) return null;
  const q = clone(p);
  const x = q.entregas[k];
  x.feito = false;
  delete x.feitoEm;
  return resultado(q, `${x.tipo} voltou para pendente`, agoraMs);
}

// Projects with an activities list speak of "entregas" and "evento"; the others of videos and the
// wedding.
export const temAtividades = (p) => !!p && Array.isArray(p.atividades);
export const hibrido = (p) => temAtividades(p) && p.atividades.length > 1;

// The line under a delivery's type in the deliveries tab.
export function sublinhaEntrega(p, e) {
  const partes = [];
  if (hibrido(p) && e.atividade) partes.push(curtoAtividade(e.atividade));
  if (typeof e.detalhe === "string" && e.detalhe.trim()) partes.push(e.detalhe);
  if (e.dias !== null && e.dias !== undefined && e.dias !== "" && Number.isFinite(Number(e.dias))) {
    partes.push(`${diasEntrega(p, e)} dias após o ${temAtividades(p) ? "evento" : "casamento"}`);
  }
  return partes.join(" · ");
}
