// What a failed reading shows: always Portuguese. The PDF library's errors and the system's texts
// that the native side passes on ("Input/output error") become one of three texts; the original is
// what the program's log keeps. Texts the program itself wrote in Portuguese are shown as they are.
import { textoErro } from "../../compartilhado/src/nucleo/api.js";

export const PROTEGIDO = "PDF protegido por senha.";
export const DANIFICADO = "PDF danificado.";
export const ILEGIVEL = "Não foi possível ler o arquivo.";

// pdf.js's names for a file it cannot take apart, and the texts it gives them.
const NOMES_DE_DANO = new Set(["InvalidPDFException", "FormatError", "MissingPDFException", "UnexpectedResponseException"]);
const TEXTOS_DE_DANO = /invalid ?pdf|pdf header|xref|bad (?:fcheck|encoding|stream)|invalid (?:root|object|stream|block|header)|stream must have data|illegal character|unexpected|corrupt|malformed|format ?error/i;
// The native commands' texts that end in the system's own: "Falha ao ler: Input/output error (os error 5)".
const DO_SISTEMA = /^(?:Arquivo indisponível|Falha ao ler):|\(os error \d+\)/;

// An error of the reading → {estado: "invalido" | "falha", texto, original}.
export function erroDeLeitura(e) {
  const original = textoErro(e);
  const nome = e && typeof e === "object" && typeof e.name === "string" ? e.name : "";
  if (nome === "PasswordException" || /password/i.test(original)) return { estado: "falha", texto: PROTEGIDO, original };
  if (NOMES_DE_DANO.has(nome) || TEXTOS_DE_DANO.test(original)) return { estado: "invalido", texto: DANIFICADO, original };
  // A refusal of a native command is its Portuguese text, unless it carries the system's.
  if (typeof e === "string" && !DO_SISTEMA.test(e)) return { estado: "falha", texto: e.slice(0, 160), original };
  return { estado: "falha", texto: ILEGIVEL, original };
}
