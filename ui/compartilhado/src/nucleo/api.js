// The pages' road to the native side: window.__ZELT__.invoke / listen, wrapped so that every refusal
// arrives as a plain Portuguese text (or as sent, for the page that reads the account's codes); and
// the hand-off of a collection's first read started early.

// Account commands refuse with {codigo, mensagem}; the others with a plain text.
export function textoErro(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.mensagem === "string") return e.mensagem;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

function ponte() {
  return typeof window !== "undefined" ? window.__ZELT__ : undefined;
}

// True when the command channel exists (always so in the real program).
export const temApp = !!(ponte() && typeof ponte().invoke === "function");

// The bridge's call with its refusal as sent: a text, or {codigo, mensagem} from the account commands
// (the welcome page reads the code). `opcoes` ({headers}) goes with a raw body (bytes in place of `args`).
export function invokeCru(nome, args, opcoes) {
  const z = ponte();
  if (!z) return Promise.reject("canal de comandos indisponível");
  try {
    return Promise.resolve(opcoes === undefined ? z.invoke(nome, args === undefined ? {} : args) : z.invoke(nome, args, opcoes));
  } catch (e) {
    return Promise.reject(e);
  }
}

// The same call with every refusal as a plain text.
export function invoke(nome, args, opcoes) {
  return invokeCru(nome, args, opcoes).catch((e) => Promise.reject(textoErro(e)));
}

// Subscribes to a native event for any window target; the handler gets the payload.
export function listen(evento, tratar) {
  const z = ponte();
  if (!z || typeof z.listen !== "function") return () => {};
  return z.listen(evento, (msg) => tratar(msg && typeof msg === "object" && "payload" in msg ? msg.payload : msg));
}

// ---- A collection's first read, started early
//
// The main interface's first script (cedo.js, run while the document is still being parsed) starts
// the projects' first read before the page's other scripts are compiled, so that the studio's largest
// reply crosses meanwhile. cedo.js and app.js are separate bundles, each with its own copy of this
// module, so the read is handed over by an event on the document: the first `listar` of that
// collection asks for it (event LEITURA_ADIANTADA, detail {colecao, leitura}); the copy that started
// it answers at once, by filling `leitura`, and never again. Every later `listar` reads anew. Outside
// a page (tests) an event target of this module stands in for the document.
const LEITURA_ADIANTADA = "zelt-leitura-adiantada";
const foraDaPagina = new EventTarget();
const encontro = () =>
  typeof document !== "undefined" && document && typeof document.dispatchEvent === "function" ? document : foraDaPagina;

export function adiantarLeitura(colecao, chamar = invoke) {
  const leitura = chamar("colecao_listar", { colecao });
  leitura.catch(() => {}); // a refusal waits for its taker instead of counting as unhandled
  const alvo = encontro();
  const entregar = (ev) => {
    const pedido = ev.detail;
    if (!pedido || pedido.colecao !== colecao || pedido.leitura) return;
    pedido.leitura = leitura;
    alvo.removeEventListener(LEITURA_ADIANTADA, entregar);
  };
  alvo.addEventListener(LEITURA_ADIANTADA, entregar);
}

function tomarAdiantada(colecao) {
  const pedido = { colecao, leitura: undefined };
  encontro().dispatchEvent(new CustomEvent(LEITURA_ADIANTADA, { detail: pedido }));
  return pedido.leitura;
}

// One operation per document command. `chamar` is invoke (tests pass a fake).
export function criarApi(chamar = invoke) {
  return {
    chamar,
    listar: (colecao) => tomarAdiantada(colecao) || chamar("colecao_listar", { colecao }),
    ler: (colecao, id) => chamar("doc_ler", { colecao, id }),
    gravar: (colecao, id, dados) => chamar("doc_gravar", { colecao, id, dados }),
    // Only over the version read (0: only where nothing is stored): {gravado, versao} and, when not
    // written, the stored value `dados` (null when none).
    gravarNaVersao: (colecao, id, dados, versao) => chamar("doc_gravar", { colecao, id, dados, versao }),
    // Several documents in one step, each over its version: {gravado: true, versoes} or, with
    // nothing written, {gravado: false, movidos: [{indice, versao, dados}]}.
    gravarVarios: (documentos) => chamar("docs_gravar", { documentos }),
    apagar: (colecao, id) => chamar("doc_apagar", { colecao, id }),
    diag: (nivel, texto) => chamar("diagnostico", { nivel, texto }).catch(() => null),
  };
}
