// The project of the backup: the backup situation of every project, and the project menu (open,
// search, choose, close).
import * as M from "../../backup/marcacao.js";
import { db, invoke } from "../../quadro.js";
import { agenda, cena, pintarResumo, pintarSeletor, trocar } from "./desenho.js";
import { guardarProjeto, mb } from "./estado.js";

export async function lerSituacoes() {
  try {
    const r = await invoke("backup_situacao_projetos", {});
    mb.situacoes = r && typeof r === "object" && !Array.isArray(r) ? r : {};
    db.situacoes = mb.situacoes;
  } catch {
    // A failed read shows every project as not started.
    mb.situacoes = {};
  }
  mb.situacoesLidas = true;
  pintarSeletor();
}

export function alternarSeletor() {
  mb.trocandoProjeto = !mb.trocandoProjeto;
  mb.buscaProjeto = "";
  pintarSeletor();
  const campo = document.querySelector("[data-mb-busca]");
  if (campo) campo.focus();
}

export function buscarProjeto(texto) {
  mb.buscaProjeto = texto;
  trocar("mb-seletor-lista", M.listaDoSeletor(cena()));
}

export function fecharSeletor(pintar = true) {
  if (!mb.trocandoProjeto) return;
  mb.trocandoProjeto = false;
  mb.buscaProjeto = "";
  if (pintar) pintarSeletor();
}

// The menu closes on the choice; the job shown follows it (read by the caller).
export function escolherProjeto(id) {
  mb.projetoSel = id;
  guardarProjeto(id);
  fecharSeletor(false);
  pintarSeletor();
  pintarResumo();
  agenda.agendar(false);
}
