// The data layer's road to the native side: window.__ZELT__.invoke / listen, wrapped so that every
// refusal arrives as a plain Portuguese text.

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

// `opcoes` ({headers}) goes with a raw body (bytes in place of `args`).
export function invoke(nome, args, opcoes) {
  const z = ponte();
  if (!z) return Promise.reject("canal de comandos indisponível");
  let p;
  try {
    p = opcoes === undefined ? z.invoke(nome, args === undefined ? {} : args) : z.invoke(nome, args, opcoes);
  } catch (e) {
    return Promise.reject(textoErro(e));
  }
  return Promise.resolve(p).catch((e) => Promise.reject(textoErro(e)));
}

// Subscribes to a native event for any window target; the handler gets the payload.
export function listen(evento, tratar) {
  const z = ponte();
  if (!z || typeof z.listen !== "function") return () => {};
  return z.listen(evento, (msg) => tratar(msg && typeof msg === "object" && "payload" in msg ? msg.payload : msg));
}

// A collection's first read may start before the page's scripts are compiled (cedo.js, the first
// script of the main interface), so that the studio's largest reply crosses meanwhile. The first
// `listar` of that collection takes it; every later one reads anew.
const ADIANTADA = "__zeltLeituraAdiantada";

export function adiantarLeitura(colecao, chamar = invoke) {
  const leitura = chamar("colecao_listar", { colecao });
  leitura.catch(() => {}); // a refusal waits for its taker instead of counting as unhandled
  globalThis[ADIANTADA] = { colecao, leitura };
}

function tomarAdiantada(colecao) {
  const a = globalThis[ADIANTADA];
  if (!a || a.colecao !== colecao) return undefined;
  globalThis[ADIANTADA] = undefined;
  return a.leitura;
}

// One operation per document command. `chamar` is invoke (tests pass a fake).
export function criarApi(chamar = invoke) {
  return {
    chamar,
    listar: (colecao) => tomarAdiantada(colecao) || chamar("colecao_listar", { colecao }),
    ler: (colecao, id) => chamar("doc_ler", { colecao, id }),
    gravar: (colecao, id, dados) => chamar("doc_gravar", { colecao, id, dados }),
    apagar: (colecao, id) => chamar("doc_apagar", { colecao, id }),
    diag: (nivel, texto) => chamar("diagnostico", { nivel, texto }).catch(() => null),
  };
}
