// What the import page reads of the studio: its settings over the defaults, every project, the ids
// of the attachments in the vault, and which of those a project refers to. `chamar` is the command
// channel (tests pass a recording one).
const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);

const SHA = /^[0-9a-f]{64}$/;
const BLOB = /\/_blob\/([0-9a-f]{64})$/;

// Attachment ids a project document refers to anywhere: a contract, a receipt, any field holding the
// id or its "/_blob/" address. Walked without recursion, so no document can exhaust the stack.
export function anexosReferenciados(casais) {
  const ids = new Set();
  const pilha = [...lista(casais)];
  while (pilha.length) {
    const v = pilha.pop();
    if (typeof v === "string") {
      if (SHA.test(v)) ids.add(v);
      else {
        const m = BLOB.exec(v);
        if (m) ids.add(m[1]);
      }
    } else if (v !== null && typeof v === "object") {
      for (const x of Object.values(v)) pilha.push(x);
    }
  }
  return ids;
}

// {AJ, casais, anexos, referenciados}. A settings document that cannot be read leaves the defaults;
// a failure to list the projects or the attachments rejects with its text.
export async function carregarBanco(chamar, padrao) {
  let AJ = { ...padrao };
  try {
    const doc = await chamar("doc_ler", { colecao: "sistema", id: "ajustes" });
    if (eObjeto(doc)) AJ = { ...padrao, ...doc };
  } catch {
    // The defaults stand.
  }
  const docs = await chamar("colecao_listar", { colecao: "casais" });
  const arquivos = await chamar("arquivos_listar", {});
  const casais = lista(docs)
    .filter((d) => eObjeto(d) && typeof d.id === "string")
    .map((d) => ({ ...(eObjeto(d.dados) ? d.dados : {}), id: d.id }));
  const anexos = new Set(lista(arquivos).map((a) => a && a.id).filter((id) => typeof id === "string"));
  return { AJ, casais, anexos, referenciados: anexosReferenciados(casais) };
}
