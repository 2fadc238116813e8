// The storage view's drive list ("armazenamento"): the drives this view reads, as the storage view
// shows them. desenho.js redraws that view when a later reading changes them.
import * as M from "../../backup/marcacao.js";
import { mb } from "./estado.js";
import { lerUnidades } from "./unidades.js";

// Markup of the drive list for the storage view; the first call starts a reading.
export function unidadesDoArmazenamento() {
  if (!mb.unidadesInfo && !mb.colunas.destino.lendo) lerUnidades();
  mb.armazenamentoJson = JSON.stringify(mb.unidadesInfo);
  return M.listaDeUnidades(mb.unidadesInfo, mb.erroLeitura);
}
