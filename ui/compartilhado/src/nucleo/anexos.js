// Attachments from the page: a chosen file's bytes go to the vault as the raw body of arquivo_gravar,
// its name and type in percent-encoded headers; arquivo_ler gives the bytes back, verified.
import { invoke } from "./api.js";

// Stores a File (or Blob with a name); answers what the page keeps: {id, nome, tipo}.
export async function guardarAnexo(arquivo) {
  const nome = arquivo.name || "arquivo";
  const tipo = arquivo.type || "";
  const bytes = new Uint8Array(await arquivo.arrayBuffer());
  const r = await invoke("arquivo_gravar", bytes, {
    headers: { "x-nome": encodeURIComponent(nome), "x-tipo": encodeURIComponent(tipo) },
  });
  if (!r || typeof r.id !== "string") throw "resposta inválida do cofre de anexos";
  return { id: r.id, nome, tipo };
}

export function lerAnexo(id) {
  return invoke("arquivo_ler", { id });
}
