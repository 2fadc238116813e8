// The destinations: their list, the native folder choice (one at a time) and what it answered, using
// or leaving a whole drive, and removing one. Nothing is ever deleted on a disk here.
import * as M from "../../backup/marcacao.js";
import { destinosNaUnidade } from "../../backup/unidades.js";
import { html, invoke, modal, toast } from "../../quadro.js";
import { agenda, pintarColuna, pintarResumo } from "./desenho.js";
import { mb } from "./estado.js";

export async function lerDestinos(calado = false) {
  let lista;
  try {
    lista = await invoke("destinos_listar", {});
  } catch (e) {
    if (!calado) toast(e);
    return;
  }
  if (!Array.isArray(lista)) return;
  const json = JSON.stringify(lista);
  if (json === mb.destinosJson) return;
  mb.destinosLista = lista;
  mb.destinosJson = json;
  pintarResumo();
  pintarColuna("destino");
  agenda.agendar(false);
}

async function tratarEscolha(r) {
  if (!r || typeof r !== "object" || r.resultado === "cancelado") return;
  if (r.resultado === "adicionado") {
    await lerDestinos();
    toast(r.substituiu ? "Pasta do destino alterada" : "Destino adicionado");
  } else if (r.resultado === "outra_unidade") {
    modal("A pasta fica em outra unidade", M.corpoOutraUnidade(r));
  } else if (r.resultado === "recusado") {
    modal("Pasta não aceita", html`<p>${r.motivo}</p>`);
  }
}

// One native folder choice at a time; the pickers and checkboxes wait for it.
export async function escolhendo(chamada) {
  if (mb.escolhendo) return;
  mb.escolhendo = true;
  pintarColuna("destino", true);
  pintarResumo();
  let r = null;
  try {
    r = await chamada();
  } catch (e) {
    toast(e);
  }
  mb.escolhendo = false;
  pintarColuna("destino", true);
  pintarResumo();
  await tratarEscolha(r);
}

export async function usarUnidade(id, marcar) {
  if (marcar) {
    await escolhendo(() => invoke("destino_usar_unidade", { unidade: id }));
  } else {
    for (const d of destinosNaUnidade(mb.destinosLista, id)) {
      try {
        await invoke("destino_remover", { id: d.id });
      } catch {
        // Removing what is already gone changes nothing.
      }
    }
  }
  await lerDestinos();
  pintarColuna("destino", true);
  agenda.agendar(false);
}

export function escolherPasta(unidade, substituir) {
  return escolhendo(() => invoke("destino_escolher", { unidade, substituir }));
}

// The folder chosen on another drive than the one it was chosen for, once the user confirms it.
export async function confirmarOutra(token) {
  let r = null;
  try {
    r = await invoke("destino_confirmar_outra", { token });
  } catch (e) {
    toast(e);
  }
  await tratarEscolha(r);
}

export async function removerDestino(id) {
  try {
    await invoke("destino_remover", { id });
  } catch (e) {
    toast(e);
    return;
  }
  await lerDestinos();
  toast("Destino removido (nada foi apagado no disco)");
}

// Where a destination is added: the destination column, brought into sight and flashed.
export function mostrarOndeAdicionar() {
  const col = document.getElementById("mb-col-destino");
  if (col) {
    col.scrollIntoView({ behavior: "smooth", block: "start" });
    col.classList.remove("piscar");
    void col.offsetWidth;
    col.classList.add("piscar");
  }
  toast("Escolha uma unidade em Armazenamento e clique em Escolher pasta");
}
