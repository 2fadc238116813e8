// The safety-copy section of the settings ("copias"): the list of copies, "Fazer cópia agora", and the
// restore with its confirmation, which the screen of a studio that could not be read offers too. Restoring replaces the documents by the copy's, after the native side
// has kept a copy of the present state.
import { textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import * as K from "../config/copias.js";
import { recarregarCopias } from "../dados.js";
import { marcacaoListaCopias } from "../marcacao.js";
import { api, db, depois, fecharDialogo, invoke, modal, registrarAcao, render, toast } from "../quadro.js";
import { registrarCategoria } from "./configuracoes.js";
import { atualizarFontesSino } from "./sino.js";

function secaoCopias() {
  const lista = Array.isArray(db.copiasLista) ? db.copiasLista : [];
  return html`<div class="secao-cab"><h3 class="secao-titulo">Cópias de segurança</h3><span class="muted">automáticas ao abrir e a cada 6 h com alterações · banco de TESTE</span></div>
  <div class="form-linha copias-acoes"><button class="btn" type="button" data-acao="copia-fazer">${icone("backup")}Fazer cópia agora</button>
    <span class="linha-sub">${K.contagemCopias(lista.length)}</span></div>
  ${marcacaoListaCopias(lista)}`;
}

async function fazerCopia(botao) {
  botao.disabled = true;
  try {
    toast(K.avisoCopiaFeita(await invoke("copias_fazer", {})));
    // A notice of a copy that failed before goes with a copy made.
    atualizarFontesSino();
  } catch (e) {
    toast(textoErro(e));
  }
  await recarregarCopias(api);
  render();
}

function abrirRestaurar(arquivo) {
  const f = (db.copiasLista || []).find((x) => x && x.arquivo === arquivo);
  if (!f) return;
  const q = K.perguntaRestaurar(f);
  modal("Restaurar cópia", html`<p>${q.antes}<b>${q.quando}</b>${q.depois}</p>
    <p class="muted">Antes, o app guarda uma cópia do estado atual — dá para voltar restaurando a cópia “Antes de restaurar”. Anexos (PDFs, comprovantes) não são apagados. Só o banco de TESTE.</p>
    <div class="acoes-dialogo"><button class="btn perigo borda-erro" type="button" data-acao="copia-restaurar-confirmar" data-arquivo="${f.arquivo}">Restaurar esta cópia</button></div>`);
}

async function restaurar(botao) {
  botao.disabled = true;
  let antes;
  try {
    antes = await invoke("copias_restaurar", { arquivo: botao.dataset.arquivo });
  } catch (e) {
    botao.disabled = false;
    toast(textoErro(e));
    return;
  }
  fecharDialogo(botao.closest(".veu"));
  toast(K.avisoRestaurado(antes));
  atualizarFontesSino();
  // The re-read brings the restored documents and the new copy list.
  await depois();
}

export function registrarCopias() {
  registrarCategoria("copias", secaoCopias);
  registrarAcao("copia-fazer", (el) => fazerCopia(el));
  registrarAcao("copia-restaurar", (el) => abrirRestaurar(el.dataset.arquivo));
  registrarAcao("copia-restaurar-confirmar", (el) => restaurar(el));
}
