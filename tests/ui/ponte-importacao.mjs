// A recording fake of the commands the import window calls: the document commands of ponte-falsa.mjs
// plus the import session (files by session id), the SHA-256 and byte reads, the attachment vault
// and the attachment list. Every call is recorded in order in `chamadas`; `falhar` makes the named
// command reject with a Portuguese text.
import { createHash } from "node:crypto";
import { criarPonteFalsa } from "./ponte-falsa.mjs";

const bytesDe = (b) => (typeof b === "string" ? new TextEncoder().encode(b) : new Uint8Array(b));
const sha256 = (b) => createHash("sha256").update(b).digest("hex");

// arquivos: {id: {nome, pasta, bytes}} (bytes as a text or bytes); casais: {id: dados}; cofre: a
// list of byte contents already in the vault.
export function criarPonteImportacao({ casais = {}, ajustes = null, arquivos = {}, cofre = [] } = {}) {
  const docs = criarPonteFalsa({ casais, ...(ajustes ? { sistema: { ajustes } } : {}) });
  const { chamadas, falhar } = docs;
  const sessao = new Map(Object.entries(arquivos).map(([id, a]) => [id, { ...a, bytes: bytesDe(a.bytes) }]));
  const anexos = new Map(cofre.map((b) => [sha256(bytesDe(b)), { nome: "anexo", bytes: bytesDe(b) }]));

  const doArquivo = (id) => {
    const a = sessao.get(id);
    if (!a) throw "Arquivo não está na seleção desta sessão.";
    return a;
  };
  const item = (id, a) => ({
    id, nome: a.nome, pasta: a.pasta || "Contratos", caminho: `/casa/${a.pasta || "Contratos"}/${a.nome}`,
    tamanho: a.bytes.length, modificado: "2026-05-04T10:20:30-03:00",
  });

  async function invoke(nome, args = {}) {
    if (!nome.startsWith("imp_") && !["estado_app", "arquivos_listar"].includes(nome)) return docs.invoke(nome, args);
    chamadas.push({ nome, args: JSON.parse(JSON.stringify(args)) });
    if (falhar.has(nome)) throw falhar.get(nome);
    switch (nome) {
      case "estado_app":
        return { etapa: 1, modo: "comercial", banco_ok: true, erro: null };
      case "imp_sessao":
        return { itens: [...sessao].map(([id, a]) => item(id, a)), ignorados: 0, ignorados_tipos: {}, pastas: 0, avisos: [] };
      case "imp_limpar":
        sessao.clear();
        return null;
      case "imp_sha":
        return sha256(doArquivo(args.id).bytes);
      case "imp_ler": {
        const b = doArquivo(args.id).bytes;
        return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength);
      }
      case "imp_anexar": {
        const a = doArquivo(args.id);
        if (!a.bytes.length) throw "Arquivo vazio.";
        const id = sha256(a.bytes);
        if (!anexos.has(id)) anexos.set(id, { nome: a.nome, bytes: a.bytes });
        return { id, url: `/_blob/${id}` };
      }
      case "arquivos_listar":
        return [...anexos].map(([id, a]) => ({ id, nome: a.nome, tipo: "application/pdf", tamanho: a.bytes.length }));
      default:
        throw `Comando desconhecido: ${nome}`;
    }
  }

  return {
    ...docs,
    invoke,
    // The names of the commands called, in order.
    nomes: () => chamadas.map((c) => c.nome),
    anexo: (id) => anexos.get(id),
    // A session file's content replaced on disk.
    trocar: (id, bytes) => {
      doArquivo(id).bytes = bytesDe(bytes);
    },
    varredura: (...ids) => ({ itens: ids.map((id) => item(id, doArquivo(id))), ignorados: 0, ignorados_tipos: {}, pastas: 0, avisos: [] }),
  };
}
