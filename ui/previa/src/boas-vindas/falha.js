// What the welcome page's failure box says when the active studio did not open: its name, what
// happened in Portuguese with the system's own text after it, and the studio's verified safety copies
// to restore from (or what to do without one). Pure: tela.js draws it.
import { detalheDaFalha } from "../../../compartilhado/src/nucleo/falhas.js";
import { linhaCopia, MAX_COPIAS_LISTADAS } from "../../app/src/config/copias.js";

export const TEXTOS_FALHA = {
  comCopias:
    "Nada foi apagado. Volte o estúdio para uma cópia de segurança feita antes do problema: o arquivo danificado fica guardado à parte, na pasta do estúdio.",
  semCopias:
    "Este estúdio não tem cópia de segurança conferida neste computador. Nada foi apagado: o arquivo dele continua na pasta do estúdio. Feche e abra o zelt.studio para tentar de novo; se continuar, não apague a pasta do estúdio e fale com o suporte.",
  restaurando: "Restaurando…",
  restaurada: "Cópia restaurada. Abrindo o estúdio…",
};

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The copies the program listed: objects with a file name, in its order (newest first).
export function copiasDaFalha(lista) {
  return (Array.isArray(lista) ? lista : []).filter((c) => eObjeto(c) && typeof c.arquivo === "string" && c.arquivo);
}

// {titulo, detalhe, tecnico, copias: [{quando, rotulo, docs}], orientacao}
export function caixaDaFalha(f) {
  const d = detalheDaFalha(f.erro);
  const copias = f.copias.slice(0, MAX_COPIAS_LISTADAS).map((c) => {
    const l = linhaCopia(c);
    return { quando: l.quando, rotulo: l.rotulo, docs: l.docs };
  });
  return {
    titulo: f.nome ? `Não foi possível abrir o estúdio “${f.nome}”.` : "Não foi possível abrir o estúdio.",
    detalhe: d.resumo ? `Detalhe: ${d.resumo}` : "",
    tecnico: d.tecnico ? `Texto técnico: ${d.tecnico}` : "",
    copias,
    orientacao: copias.length ? TEXTOS_FALHA.comCopias : TEXTOS_FALHA.semCopias,
  };
}
