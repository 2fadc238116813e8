// The safety-copy screen's texts from the copy records (`Ficha`): times in the page's local time,
// reason labels and the restore dialog's question. Pure.
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";
const dois = (n) => String(n).padStart(2, "0");

export const MAX_COPIAS_LISTADAS = 25;

export const MOTIVOS = {
  abertura: "Ao abrir o app",
  automatica: "Automática",
  "antes-atualizacao": "Antes de uma atualização",
  "antes-importacao": "Antes de importar",
  "antes-restauracao": "Antes de restaurar",
  manual: "Feita agora",
};

// Any other reason is shown as its own text.
export function rotuloMotivo(motivo) {
  return Object.prototype.hasOwnProperty.call(MOTIVOS, motivo) ? MOTIVOS[motivo] : String(motivo ?? "");
}

// "dd/mm/yyyy hh:mm:ss" in local time (copies minutes apart must not read the same), "—" when the
// time does not parse.
export function quandoCopia(criado) {
  const t = typeof criado === "string" ? Date.parse(criado) : NaN;
  if (!Number.isFinite(t)) return "—";
  const d = new Date(t);
  return `${dois(d.getDate())}/${dois(d.getMonth() + 1)}/${d.getFullYear()} ${dois(d.getHours())}:${dois(d.getMinutes())}:${dois(d.getSeconds())}`;
}

const documentos = (f) => (typeof f.documentos === "number" ? f.documentos : 0);

// One listed row: {arquivo, quando, rotulo, docs, conferida}.
export function linhaCopia(f) {
  return { arquivo: String(f.arquivo ?? ""), quando: quandoCopia(f.criado), rotulo: rotuloMotivo(f.motivo), docs: `${documentos(f)} doc.`, conferida: f.conferida === true };
}

export function contagemCopias(n) {
  return `${plural(n, "cópia guardada", "cópias guardadas")}`;
}

export function avisoCopiaFeita(f) {
  return `Cópia feita e conferida (${documentos(f)} documentos)`;
}

// The question of "Restaurar cópia", in three parts; the view sets the time in bold.
export function perguntaRestaurar(f) {
  return { antes: "Voltar os dados para a cópia de ", quando: quandoCopia(f.criado), depois: ` (${rotuloMotivo(f.motivo)}, ${documentos(f)} documentos)?` };
}

export function avisoRestaurado(antes) {
  return `Restaurado. Estado anterior guardado (${quandoCopia(antes && antes.criado)}).`;
}
