// A fake of the native document commands over an in-memory map, for tests of the data layer.
// Records every call in order; `falhar` makes the named command reject with a Portuguese text, and
// `falharListagem` the listing of the named collection. Ids follow the store's rule: non-empty, at most
// 512 bytes, no "/". `danificar(colecao, id, erro, mostra)` stores a document whose text does not read,
// as the store treats one: read refused with `erro`, listed in its place as {id, versao, dados: null,
// erro} and `mostra` when given (what its stored bytes still show), never written over, removable.
// `copias` is what copias_listar answers, `registro` the active studio's name estado_app gives (null:
// none). Each document has a version, as the store keeps it: listed with it, raised by every write;
// doc_gravar with "versao" writes only over it. `mudar(colecao, id, dados)` writes as another window
// would, underneath the page; `restaurar(colecao, id, dados, versao)` as a restore does. docs_gravar
// writes several documents over their versions, all or none.
export function criarPonteFalsa(inicial = {}) {
  const colecoes = new Map();
  const versoes = new Map();
  for (const [colecao, docs] of Object.entries(inicial)) colecoes.set(colecao, new Map(Object.entries(docs)));
  const versao = (c, id) => (col(c).has(id) ? versoes.get(`${c}/${id}`) || 1 : 0);
  const por = (c, id, dados) => {
    versoes.set(`${c}/${id}`, versao(c, id) + 1);
    col(c).set(id, json(dados));
  };
  const chamadas = [];
  const falhar = new Map();
  const falharListagem = new Map();
  const DANIFICADO = Symbol("danificado");
  const MOSTRA = Symbol("mostra");
  const json = (v) => JSON.parse(JSON.stringify(v));
  const ponte = { chamadas, falhar, falharListagem, copias: [], registro: null };

  const col = (c) => {
    if (!colecoes.has(c)) colecoes.set(c, new Map());
    return colecoes.get(c);
  };
  const danificado = (c, id) => {
    const v = col(c).get(id);
    return v && v[DANIFICADO] !== undefined ? v[DANIFICADO] : null;
  };

  async function invoke(nome, args = {}) {
    chamadas.push({ nome, args: json(args) });
    if (falhar.has(nome)) throw falhar.get(nome);
    switch (nome) {
      case "colecao_listar":
        if (falharListagem.has(args.colecao)) throw falharListagem.get(args.colecao);
        return [...col(args.colecao).keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).map((id) => {
          const erro = danificado(args.colecao, id);
          const v = versao(args.colecao, id);
          if (erro !== null) {
            const mostra = col(args.colecao).get(id)[MOSTRA];
            return mostra === undefined ? { id, versao: v, dados: null, erro } : { id, versao: v, dados: null, erro, mostra };
          }
          return { id, versao: v, dados: json(col(args.colecao).get(id)) };
        });
      case "doc_ler":
        if (danificado(args.colecao, args.id) !== null) throw danificado(args.colecao, args.id);
        return col(args.colecao).has(args.id) ? json(col(args.colecao).get(args.id)) : null;
      case "doc_gravar":
        if (!args.id || new TextEncoder().encode(args.id).length > 512 || args.id.includes("/")) {
          throw `Caminho inválido: ${args.colecao}/${args.id}`;
        }
        if (!args.dados || typeof args.dados !== "object" || Array.isArray(args.dados)) throw "Dados inválidos.";
        if (danificado(args.colecao, args.id) !== null) throw `O documento ${args.colecao}/${args.id} está danificado e ficou de lado como está.`;
        if (args.versao !== undefined && args.versao !== null) {
          const agora = versao(args.colecao, args.id);
          if (agora !== args.versao) return { gravado: false, versao: agora, dados: agora ? json(col(args.colecao).get(args.id)) : null };
          por(args.colecao, args.id, args.dados);
          return { gravado: true, versao: agora + 1 };
        }
        por(args.colecao, args.id, args.dados);
        return null;
      case "docs_gravar": {
        // All over their versions, or none: the reply names those that moved on.
        const docs = args.documentos;
        for (const d of docs) if (danificado(d.colecao, d.id) !== null) throw `O documento ${d.colecao}/${d.id} está danificado e ficou de lado como está.`;
        const movidos = [];
        docs.forEach((d, indice) => {
          const agora = versao(d.colecao, d.id);
          if (agora !== d.versao) movidos.push({ indice, versao: agora, dados: agora ? json(col(d.colecao).get(d.id)) : null });
        });
        if (movidos.length) return { gravado: false, movidos };
        for (const d of docs) por(d.colecao, d.id, d.dados);
        return { gravado: true, versoes: docs.map((d) => versao(d.colecao, d.id)) };
      }
      case "doc_apagar":
        col(args.colecao).delete(args.id);
        versoes.delete(`${args.colecao}/${args.id}`);
        return null;
      case "diagnostico":
        return null;
      case "copias_listar":
        return json(ponte.copias);
      case "estado_app":
        return { etapa: 1, modo: "comercial", banco_ok: true, erro: null, pasta_dados: "/x", ultima_falha_copia: null, estudio: ponte.registro };
      default:
        throw `Comando desconhecido: ${nome}`;
    }
  }
  return Object.assign(ponte, {
    invoke,
    danificar: (c, id, erro, mostra) => col(c).set(id, mostra === undefined ? { [DANIFICADO]: erro } : { [DANIFICADO]: erro, [MOSTRA]: mostra }),
    mudar: (c, id, dados) => por(c, id, dados),
    // A restore puts back a document as a copy held it, with that copy's version.
    restaurar: (c, id, dados, v) => {
      versoes.set(`${c}/${id}`, v);
      col(c).set(id, json(dados));
    },
    danificadoAinda: (c, id) => danificado(c, id) !== null,
    doc: (c, id) => (colecoes.get(c) && colecoes.get(c).has(id) && danificado(c, id) === null ? json(colecoes.get(c).get(id)) : undefined),
  });
}
