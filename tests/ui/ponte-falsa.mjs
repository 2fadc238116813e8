// A fake of the native document commands over an in-memory map, for tests of the data layer.
// Records every call in order; `falhar` makes the named command reject with a Portuguese text. Ids
// follow the store's rule: non-empty, at most 512 bytes, no "/".
export function criarPonteFalsa(inicial = {}) {
  const colecoes = new Map();
  for (const [colecao, docs] of Object.entries(inicial)) colecoes.set(colecao, new Map(Object.entries(docs)));
  const chamadas = [];
  const falhar = new Map();
  const json = (v) => JSON.parse(JSON.stringify(v));

  async function invoke(nome, args = {}) {
    chamadas.push({ nome, args: json(args) });
    if (falhar.has(nome)) throw falhar.get(nome);
    const col = (c) => {
      if (!colecoes.has(c)) colecoes.set(c, new Map());
      return colecoes.get(c);
    };
    switch (nome) {
      case "colecao_listar":
        return [...col(args.colecao).entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
          .map(([id, dados]) => ({ id, dados: json(dados) }));
      case "doc_ler":
        return col(args.colecao).has(args.id) ? json(col(args.colecao).get(args.id)) : null;
      case "doc_gravar":
        if (!args.id || new TextEncoder().encode(args.id).length > 512 || args.id.includes("/")) {
          throw `Caminho inválido: ${args.colecao}/${args.id}`;
        }
        if (!args.dados || typeof args.dados !== "object" || Array.isArray(args.dados)) throw "Dados inválidos.";
        col(args.colecao).set(args.id, json(args.dados));
        return null;
      case "doc_apagar":
        col(args.colecao).delete(args.id);
        return null;
      case "diagnostico":
        return null;
      case "copias_listar":
        return [];
      default:
        throw `Comando desconhecido: ${nome}`;
    }
  }
  return {
    invoke,
    chamadas,
    falhar,
    doc: (c, id) => (colecoes.get(c) && colecoes.get(c).has(id) ? json(colecoes.get(c).get(id)) : undefined),
  };
}
