// The global search: an index of the projects and the views, filtered by a normalised query.
import { normalizarBusca } from "./texto.js";
import { TITULOS } from "./rotas.js";

export const MAX_RESULTADOS = 8;

// A project set aside as damaged is found by the client its stored text still shows (`mostra`) and
// leads to the projects, above which the notice names it and says what to do.
export const TIPO_DANIFICADO = "Projeto danificado";

export function indiceBusca(casais, separados = []) {
  const indice = [];
  for (const p of casais || []) {
    const contato = p && p.contato && Array.isArray(p.contato.nomes) ? p.contato.nomes : [];
    const partes = [p.nomes, p.local, ...contato].filter((x) => typeof x === "string" && x !== "");
    indice.push({
      texto: p.nomes || "",
      tipo: "Projeto",
      alvo: { vista: "projeto", id: p.id },
      busca: normalizarBusca(partes.join(" ")),
    });
  }
  for (const s of separados || []) {
    if (!s || s.colecao !== "casais" || typeof s.mostra !== "string" || !s.mostra) continue;
    indice.push({ texto: s.mostra, tipo: TIPO_DANIFICADO, alvo: { vista: "projetos" }, busca: normalizarBusca(s.mostra) });
  }
  for (const [vista, titulo] of Object.entries(TITULOS)) {
    if (vista === "projeto") continue;
    indice.push({ texto: titulo, tipo: "Ir para", alvo: { vista }, busca: normalizarBusca(titulo) });
  }
  return indice;
}

// The first results whose searched text contains the query; [] for an empty query.
export function buscar(casais, consulta, separados = []) {
  const q = normalizarBusca(consulta);
  if (!q) return [];
  const saida = [];
  for (const e of indiceBusca(casais, separados)) {
    if (e.busca.includes(q)) {
      saida.push(e);
      if (saida.length === MAX_RESULTADOS) break;
    }
  }
  return saida;
}

// ↓ / ↑ with wrap-around.
export function moverSelecao(atual, total, passo) {
  if (total <= 0) return 0;
  return (((atual + passo) % total) + total) % total;
}
