// A failure's text as the pages show it: what happened in Portuguese first, the system's own
// technical text apart. Pure.

const TECNICO = ". Texto técnico: ";
const ABRIR_BANCO = "Não foi possível abrir o banco: ";
// An integrity check's refusal carries the library's report (English, one line per fault) in
// parentheses inside a Portuguese sentence: the sentence without it, then the report apart.
const INTEGRIDADE = /^(.*?conferência de integridade) \(([\s\S]*)\)(\.[\s\S]*)$/;

// {resumo, tecnico}; `tecnico` is empty when the text is already plain Portuguese.
export function detalheDaFalha(texto) {
  const t = String(texto ?? "");
  const i = t.indexOf(TECNICO);
  if (i >= 0) return { resumo: t.slice(0, i + 1), tecnico: t.slice(i + TECNICO.length) };
  const integridade = INTEGRIDADE.exec(t);
  if (integridade) return { resumo: integridade[1] + integridade[3], tecnico: integridade[2] };
  if (t.startsWith("Erro no banco: ")) return { resumo: "O banco de dados do estúdio não respondeu à leitura.", tecnico: t };
  if (t.startsWith("Erro de arquivo: ")) return { resumo: "Um arquivo do estúdio não pôde ser lido.", tecnico: t };
  if (t.startsWith(ABRIR_BANCO)) return { resumo: "O arquivo do banco de dados do estúdio não pôde ser aberto.", tecnico: t.slice(ABRIR_BANCO.length) };
  return { resumo: t, tecnico: "" };
}
