// Page end of the command bridge, injected by the shell at document start in top frames only.
// The shell replaces the key mark with this run's invoke key; frames the shell did not initialise
// never learn it, and the native side refuses every call without it.
//
//   window.__ZELT__.invoke(nome, args)                  → Promise of the reply value
//   window.__ZELT__.invoke(nome, bytes, { headers })    → raw body (ArrayBuffer or Uint8Array)
//   window.__ZELT__.listen(evento, callback)            → function that unsubscribes
(function (janela, chave) {
  "use strict";
  if (janela.__ZELT__) return;
  const canal = janela.webkit && janela.webkit.messageHandlers && janela.webkit.messageHandlers.zelt;
  const ouvintes = new Map();

  function abrirEnvelope(texto) {
    const e = JSON.parse(texto);
    if (Object.prototype.hasOwnProperty.call(e, "erro")) throw e.erro;
    if (Object.prototype.hasOwnProperty.call(e, "bruto")) return buscarBruto(e.bruto);
    return e.ok;
  }

  // A raw reply waits on the native side under a one-time token.
  async function buscarBruto(token) {
    const r = await janela.fetch("/_ipc/_bruto/" + encodeURIComponent(token), {
      method: "POST",
      headers: { "x-zelt-chave": chave },
    });
    if (!r.ok) throw "A resposta do comando expirou.";
    return r.arrayBuffer();
  }

  function eBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  async function invocarBruto(nome, bytes, opcoes) {
    const cabecalhos = Object.assign({}, (opcoes && opcoes.headers) || {});
    cabecalhos["x-zelt-chave"] = chave;
    const r = await janela.fetch("/_ipc/" + encodeURIComponent(nome), {
      method: "POST",
      headers: cabecalhos,
      body: bytes,
    });
    const tipo = r.headers.get("content-type") || "";
    if (tipo.startsWith("application/octet-stream")) return r.arrayBuffer();
    return abrirEnvelope(await r.text());
  }

  function invoke(nome, args, opcoes) {
    if (typeof nome !== "string") return Promise.reject("nome de comando inválido");
    if (eBytes(args)) return invocarBruto(nome, args, opcoes);
    if (!canal) return Promise.reject("canal de comandos indisponível");
    const msg = JSON.stringify({ k: chave, n: nome, a: args === undefined ? {} : args });
    return canal.postMessage(msg).then(abrirEnvelope);
  }

  function listen(evento, callback) {
    let lista = ouvintes.get(evento);
    if (!lista) ouvintes.set(evento, (lista = new Set()));
    const inscricao = { callback };
    lista.add(inscricao);
    // The shell's capability table decides whether this window may listen at all.
    invoke("plugin:event|listen", { event: evento }).catch(() => lista.delete(inscricao));
    return function unlisten() {
      if (lista.delete(inscricao)) invoke("plugin:event|unlisten", { event: evento }).catch(() => {});
    };
  }

  // Called by the native side to deliver an event.
  function entregar(evento, carga) {
    const lista = ouvintes.get(evento);
    if (!lista) return;
    for (const i of Array.from(lista)) {
      try {
        i.callback({ event: evento, payload: carga });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(janela, "__ZELT__", { value: Object.freeze({ invoke, listen }), enumerable: false });
  Object.defineProperty(janela, "__ZELT_EVENTO__", { value: entregar, enumerable: false });

  // Pages get no dialogs and no system notifications of their own: these go to the shell's
  // dialog and notification services, which no window may call.
  Object.defineProperty(janela, "alert", {
    value: function alert(texto) {
      invoke("plugin:dialog|message", { message: String(texto) }).catch(() => {});
    },
  });
  Object.defineProperty(janela, "confirm", {
    value: function confirm(texto) {
      return invoke("plugin:dialog|confirm", { message: String(texto) });
    },
  });
  class Notification {
    constructor(titulo, opcoes) {
      invoke("plugin:notification|notify", { title: String(titulo), options: opcoes || {} }).catch(() => {});
    }
    static get permission() {
      return "denied";
    }
    static requestPermission() {
      return invoke("plugin:notification|request_permission", {}).then(
        () => "denied",
        () => "denied",
      );
    }
  }
  Object.defineProperty(janela, "Notification", { value: Notification });
})(window, "@@CHAVE@@");
