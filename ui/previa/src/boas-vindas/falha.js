// What the welcome page's failure box says when the active studio did not open: its name, what
// happened in Portuguese with the system's own text after it, and the studio's safety copies that pass
// a restore's checks (or what to do without one, saying so when every copy there failed them). It
// says nothing was deleted only when the program found the studio's files as they were. A folder of
// another studio's files, and a studio's folder gone, have advice of their own. Pure: tela.js draws it.
import { detalheDaFalha } from "../../../compartilhado/src/nucleo/falhas.js";
import { linhaCopia, MAX_COPIAS_LISTADAS } from "../../app/src/config/copias.js";

const CONSELHO = "Feche e abra o zelt.studio para tentar de novo; se continuar, não apague a pasta do estúdio e fale com o suporte.";
const SEM_COPIA = "Este estúdio não tem cópia de segurança conferida neste computador.";
const ALTERADO = "Os arquivos do estúdio mudaram durante a tentativa de abrir.";
const PONHA_A_PASTA =
  "Se a pasta fica num disco externo, conecte o disco; se ela foi movida ou renomeada, ponha-a de volta nesse lugar. Depois, feche e abra o zelt.studio.";

export const TEXTOS_FALHA = {
  comCopias:
    "Nada foi apagado. Volte o estúdio para uma cópia de segurança feita antes do problema: o arquivo danificado fica guardado à parte, na pasta do estúdio.",
  semCopias: `${SEM_COPIA} Nada foi apagado: o arquivo dele continua na pasta do estúdio. ${CONSELHO}`,
  // dados.sqlite missing or empty in a studio that was used.
  semArquivoComCopias: "Nada foi criado nem apagado. Volte o estúdio para uma cópia de segurança feita antes do problema.",
  semArquivoSemCopias: `${SEM_COPIA} Nada foi criado nem apagado na pasta do estúdio. ${CONSELHO}`,
  alteradoComCopias: `${ALTERADO} Volte o estúdio para uma cópia de segurança feita antes do problema: o que está na pasta do estúdio fica guardado à parte.`,
  alteradoSemCopias: `${SEM_COPIA} ${ALTERADO} ${CONSELHO}`,
  // Every copy of the folder failed a restore's checks: the box says so before the advice without one.
  recusadas: (n) =>
    n === 1
      ? "A única cópia de segurança deste estúdio neste computador não confere e não serve para restaurar."
      : `As ${n} cópias de segurança deste estúdio neste computador não conferem e não servem para restaurar.`,
  // dados.sqlite, or the log beside it, of another studio: nothing was opened, copied or changed.
  outroEstudioComCopias:
    "Volte o estúdio para uma cópia de segurança dele: os arquivos do outro estúdio ficam guardados à parte, na pasta do estúdio.",
  outroEstudioSemCopias: `${SEM_COPIA} Se você copiou ou moveu arquivos entre pastas de estúdios, ponha de volta na pasta deste estúdio os arquivos dele. ${CONSELHO}`,
  // A studio opened on this computer before whose folder is gone or empty.
  pastaAusente: `Este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele. ${PONHA_A_PASTA}`,
  // The same when the list of studios opened here does not read: it may have been.
  pastaIncerta: `Não dá para saber se este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele. ${PONHA_A_PASTA}`,
  algumasRecusadas: (n) => (n === 1 ? "Uma cópia que não confere ficou fora da lista." : `${n} cópias que não conferem ficaram fora da lista.`),
  // What the system refused (a full disk, a read-only disk, a permission): not damage, no copy offered.
  discoCheio: "Libere espaço no disco da pasta do estúdio e feche e abra o zelt.studio de novo. Os arquivos do estúdio não estão danificados.",
  somenteLeitura:
    "Deixe gravável o disco da pasta do estúdio (ou tire a proteção contra gravação) e feche e abra o zelt.studio de novo. Os arquivos do estúdio não estão danificados.",
  permissao: "Dê ao seu usuário permissão de leitura e gravação na pasta do estúdio e nos arquivos dela, e feche e abra o zelt.studio de novo.",
  restaurando: "Restaurando…",
  restaurada: "Cópia restaurada. Abrindo o estúdio…",
};

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The copies the program listed: objects with a file name, in its order (newest first).
export function copiasDaFalha(lista) {
  return (Array.isArray(lista) ? lista : []).filter((c) => eObjeto(c) && typeof c.arquivo === "string" && c.arquivo);
}

// The kinds of failure that come from the system rather than from the studio's files.
const DO_SISTEMA = new Set(["discoCheio", "somenteLeitura", "permissao"]);

// What to do, from the copies offered, those refused, the kind of failure and whether the files are
// as they were.
function orientacao(f, copias) {
  if (f.tipo === "pastaAusente" || f.tipo === "pastaIncerta") return TEXTOS_FALHA[f.tipo];
  const recusadas = Array.isArray(f.recusadas) ? f.recusadas.length : 0;
  const alterado = f.intacto === false;
  if (DO_SISTEMA.has(f.tipo)) return alterado ? `${ALTERADO} ${TEXTOS_FALHA[f.tipo]}` : TEXTOS_FALHA[f.tipo];
  const semArquivo = f.tipo === "semArquivo";
  const outro = f.tipo === "outroEstudio";
  if (copias.length) {
    const base = alterado ? TEXTOS_FALHA.alteradoComCopias : semArquivo ? TEXTOS_FALHA.semArquivoComCopias
      : outro ? TEXTOS_FALHA.outroEstudioComCopias : TEXTOS_FALHA.comCopias;
    return recusadas ? `${base} ${TEXTOS_FALHA.algumasRecusadas(recusadas)}` : base;
  }
  const base = alterado ? TEXTOS_FALHA.alteradoSemCopias : semArquivo ? TEXTOS_FALHA.semArquivoSemCopias
    : outro ? TEXTOS_FALHA.outroEstudioSemCopias : TEXTOS_FALHA.semCopias;
  if (!recusadas) return base;
  // The refusal replaces the "no verified copy" sentence; the rest of the advice follows it.
  return `${TEXTOS_FALHA.recusadas(recusadas)}${base.slice(SEM_COPIA.length)}`;
}

// The advice without its sentence on what was left untouched when the detail already says it: the
// box says "Nada foi…" once.
const NADA_FOI = /(^|\s)Nada foi [^.]*\.(?=\s|$)/;
const semNadaFoiRepetido = (texto, detalhe) =>
  NADA_FOI.test(detalhe) ? texto.replace(new RegExp(NADA_FOI.source, "g"), "").trim() : texto;

// {titulo, detalhe, tecnico, copias: [{quando, rotulo, docs}], orientacao}
export function caixaDaFalha(f) {
  const d = detalheDaFalha(f.erro);
  // A failure of the system is no damage: no copy is offered for it.
  const copias = (DO_SISTEMA.has(f.tipo) ? [] : f.copias).slice(0, MAX_COPIAS_LISTADAS).map((c) => {
    const l = linhaCopia(c);
    return { quando: l.quando, rotulo: l.rotulo, docs: l.docs };
  });
  return {
    titulo: f.nome ? `Não foi possível abrir o estúdio “${f.nome}”.` : "Não foi possível abrir o estúdio.",
    detalhe: d.resumo ? `Detalhe: ${d.resumo}` : "",
    tecnico: d.tecnico ? `Texto técnico: ${d.tecnico}` : "",
    copias,
    orientacao: semNadaFoiRepetido(orientacao(f, copias), d.resumo),
  };
}
