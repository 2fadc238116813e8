// The choices of the workspace panel. Pure: the time zones come in as arguments.

export const ATIVIDADES = [
  ["videomaker", "Videomaker"],
  ["fotografo", "Fotógrafo(a)"],
  ["editor", "Editor(a)"],
  ["estudio", "Estúdio"],
  ["produtora", "Produtora"],
  ["outra", "Outra"],
];

export const PAISES = [
  ["BR", "Brasil"],
  ["PT", "Portugal"],
  ["US", "Estados Unidos"],
  ["AR", "Argentina"],
  ["UY", "Uruguai"],
  ["PY", "Paraguai"],
  ["CL", "Chile"],
];

export const MOEDAS = [
  ["BRL", "Real (R$)"],
  ["EUR", "Euro (€)"],
  ["USD", "Dólar (US$)"],
  ["ARS", "Peso argentino"],
  ["UYU", "Peso uruguaio"],
  ["PYG", "Guarani"],
  ["CLP", "Peso chileno"],
];

const RESERVA = ["America/Sao_Paulo", "America/Manaus", "America/Fortaleza", "Europe/Lisbon"];
const PADRAO = "America/Sao_Paulo";

// The zones the webview knows (a short list of our own when it knows none), with the computer's own
// zone at the front when missing; that zone is the preselected one. Labels show underscores as spaces.
export function listaDeFusos(conhecidos, proprio) {
  const zonas = Array.isArray(conhecidos) && conhecidos.length ? conhecidos.filter((z) => typeof z === "string" && z) : [];
  const lista = zonas.length ? [...zonas] : [...RESERVA];
  const meu = typeof proprio === "string" && proprio ? proprio : PADRAO;
  if (!lista.includes(meu)) lista.unshift(meu);
  return { opcoes: lista.map((z) => [z, z.replace(/_/g, " ")]), escolhido: meu };
}

// What this webview says: its supported zones and the computer's own.
export function fusosDoSistema(intl = globalThis.Intl) {
  let conhecidos = [];
  let proprio = "";
  try {
    if (intl && typeof intl.supportedValuesOf === "function") conhecidos = intl.supportedValuesOf("timeZone");
  } catch {
    conhecidos = [];
  }
  try {
    proprio = intl.DateTimeFormat().resolvedOptions().timeZone || "";
  } catch {
    proprio = "";
  }
  return listaDeFusos(conhecidos, proprio);
}
