// An editor's base: the document (its version and value) the editor showed when it opened, or at its
// last save. Every editor saves over its own base: the template and editing-template editors, the
// project registration and the settings form and guide hold the one they opened with (the last two
// through leituraDoEstudio); the switches, a new note and the payment, delivery and goal dialogs
// build what they write from the project or list as read at the moment of saving, and take their base
// then. A later read of the page (the re-read on focus, a switch that makes the page read again, a
// restore) refreshes the other screens and what the page knows as stored, never an open editor's base,
// so a save never takes what the editor showed for what is stored now. The save merges the editor's
// changes from its base onto what is stored (dados.js gravarSobre); a refusal hands the editor what to
// show (its changes kept, only the clashing fields taking the stored values) and the stored document
// as its new base. No DOM here.
import { AJ_RESERVA, ErroDeVersao, gravarSobre, leitura, padraoAjustes } from "./dados.js";
import { mesclarAjustes, nomeGuardado } from "../../../compartilhado/src/config/ajustes.js";
import { clone } from "../../../compartilhado/src/nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The base of an editor opening now on colecao/id: {colecao, id, versao, dados}, a copy.
export function abrirBase(colecao, id) {
  return { colecao, id, ...leitura(colecao, id) };
}

// Saves `novo` over the editor's base `base` (from abrirBase), whose `dados` the editor built `novo`
// from. Answers {doc} (what was written, which becomes the base) or, refused because a field was
// changed on both sides, {recusa: the ErroDeVersao, valor: what the editor shows now}, the base then
// being what is stored. Other failures propagate.
export async function salvarSobreBase(api, base, novo, { derivar } = {}) {
  try {
    const doc = await gravarSobre(api, base.colecao, base.id, novo, { lido: base, derivar });
    Object.assign(base, leitura(base.colecao, base.id));
    return { doc };
  } catch (e) {
    if (!(e instanceof ErroDeVersao) || !e.lidos) throw e;
    Object.assign(base, clone(e.lidos[0]));
    return { recusa: e, valor: e.valores[0] };
  }
}

// After the studio's profile and settings were refused together (gravarEstudio with `mudanca`, made
// over `lido`, see leituraDoEstudio): the new base of the form or guide, over what is stored now, and
// the documents as the editor should show them ({perfil, ajustes}: its changes kept, the clashing
// fields taking the stored values; the base's where a document was not part of the save).
export function estudioAposRecusa(lido, mudanca, erro) {
  const novo = { workspace: lido.workspace, ajustes: lido.ajustes };
  const mostrar = { perfil: lido.workspace.dados, ajustes: lido.AJ };
  let k = 0;
  if (mudanca.perfil) {
    novo.workspace = clone(erro.lidos[k]);
    mostrar.perfil = erro.valores[k];
    k++;
  }
  if (mudanca.ajustes) {
    novo.ajustes = clone(erro.lidos[k]);
    mostrar.ajustes = erro.valores[k];
  }
  const perfil = eObjeto(novo.workspace.dados) ? novo.workspace.dados : null;
  const ajustes = eObjeto(novo.ajustes.dados) ? novo.ajustes.dados : null;
  const nome = nomeGuardado(perfil, ajustes) || lido.nome;
  const AJ = mesclarAjustes(padraoAjustes() || AJ_RESERVA, ajustes);
  if (nome && !(ajustes && ajustes.zuduvaz)) AJ.zuduvaz = nome;
  if (eObjeto(lido.AJ) && lido.AJ.assinatura !== undefined && !(ajustes && ajustes.assinatura)) AJ.assinatura = lido.AJ.assinatura;
  return { lido: { workspace: novo.workspace, ajustes: novo.ajustes, AJ, nome }, mostrar };
}
