// Page end of the command bridge, injected by the shell at document start in top frames only.
// The shell replaces the key mark with this run's invoke key; frames the shell did not initialise
// never learn it, and the native side refuses every call without it.
//
//   window.__ZELT__.invoke(nome, args)                  → Promise of the reply value
//   window.__ZELT__.invoke(nome, bytes, { headers })    → raw body (ArrayBuffer or Uint8Array)
//   window.__ZELT__.listen(evento, callback)            → function that unsubscribes
//
// Page script runs after this one and may replace any built-in (JSON.stringify, fetch, a prototype's
// method or a setter on Object.prototype). So every built-in used here is taken now, before any page
// script exists, and called through Reflect.apply; the key never enters an object that has a
// prototype, a value that page code could be handed, or a function that page code could replace:
// messages are written by string concatenation and requests are described by objects without a
// prototype.
(function (janela, chave) {
  "use strict";
  if (janela.__ZELT__) return;

  const aplicar = Reflect.apply;
  const definir = Object.defineProperty;
  const congelar = Object.freeze;
  const chavesDe = Object.keys;
  const textoJson = JSON.stringify;
  const lerJson = JSON.parse;
  const temPropria = Object.prototype.hasOwnProperty;
  const codificar = encodeURIComponent;
  const Texto = String;
  const emMinusculas = String.prototype.toLowerCase;
  const comecaCom = String.prototype.startsWith;
  const tamanhoDoBuffer = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
  const eVisao = ArrayBuffer.isView;
  const PromiseNativa = Promise;
  const entaoDaPromise = Promise.prototype.then;
  const MapNativo = Map;
  const SetNativo = Set;
  const doMapa = { get: Map.prototype.get, set: Map.prototype.set };
  const doConjunto = { add: Set.prototype.add, delete: Set.prototype.delete, values: Set.prototype.values };
  const ArrayDe = Array.from;
  const erroNoConsole = janela.console && janela.console.error;
  const consoleNativo = janela.console;

  const buscar = janela.fetch;
  const origem = janela.location && janela.location.origin;
  const Resposta = janela.Response && janela.Response.prototype;
  const resposta = Resposta && {
    ok: Object.getOwnPropertyDescriptor(Resposta, "ok").get,
    cabecalhos: Object.getOwnPropertyDescriptor(Resposta, "headers").get,
    texto: Resposta.text,
    bytes: Resposta.arrayBuffer,
  };
  const lerCabecalho = janela.Headers && janela.Headers.prototype.get;
  const canal = janela.webkit && janela.webkit.messageHandlers && janela.webkit.messageHandlers.zelt;
  const postar = canal && canal.postMessage;
  const ouvintes = new MapNativo();

  const tem = (o, k) => aplicar(temPropria, o, [k]);
  const entao = (p, f, g) => aplicar(entaoDaPromise, p, [f, g]);
  const rejeitada = (motivo) => new PromiseNativa((_, rejeitar) => rejeitar(motivo));

  function abrir(e) {
    if (tem(e, "erro")) throw e.erro;
    if (tem(e, "bruto")) return buscarBruto(e.bruto);
    return e.ok;
  }

  function abrirEnvelope(texto) {
    return abrir(lerJson(texto));
  }

  // A reply the shell gives after the message's handler has returned comes as the channel's
  // rejection: an Error made by the engine, whose own message is the envelope. Any other rejection
  // goes on as it is.
  function abrirRejeicao(motivo) {
    if (motivo === null || typeof motivo !== "object" || !tem(motivo, "message")) throw motivo;
    let envelope;
    try {
      envelope = lerJson(motivo.message);
    } catch {
      throw motivo;
    }
    return abrir(envelope);
  }

  // A keyed POST to the program's own origin, written as an absolute address and described by objects
  // without a prototype, through the fetch taken at document start.
  function postarChaveado(caminho, cabecalhos, corpo) {
    cabecalhos["x-zelt-chave"] = chave;
    const pedido = { __proto__: null, method: "POST", headers: cabecalhos };
    if (corpo !== undefined) pedido.body = corpo;
    return aplicar(buscar, janela, [origem + caminho, pedido]);
  }

  // A raw reply waits on the native side under a one-time token.
  function buscarBruto(token) {
    return entao(postarChaveado("/_ipc/_bruto/" + codificar(token), { __proto__: null }), (r) => {
      if (!aplicar(resposta.ok, r, [])) throw "A resposta do comando expirou.";
      return aplicar(resposta.bytes, r, []);
    });
  }

  function eBytes(v) {
    if (eVisao(v)) return true;
    try {
      aplicar(tamanhoDoBuffer, v, []);
      return true;
    } catch {
      return false;
    }
  }

  function invocarBruto(nome, bytes, opcoes) {
    // The page's headers are copied into an object without a prototype; a header of its own named
    // like the key's is dropped.
    const cabecalhos = { __proto__: null };
    const dados = (opcoes && opcoes.headers) || {};
    const nomes = chavesDe(dados);
    for (let i = 0; i < nomes.length; i++) {
      const n = Texto(nomes[i]);
      if (aplicar(emMinusculas, n, []) !== "x-zelt-chave") cabecalhos[n] = Texto(dados[n]);
    }
    return entao(postarChaveado("/_ipc/" + codificar(nome), cabecalhos, bytes), (r) => {
      const tipo = aplicar(lerCabecalho, aplicar(resposta.cabecalhos, r, []), ["content-type"]) || "";
      if (aplicar(comecaCom, tipo, ["application/octet-stream"])) return aplicar(resposta.bytes, r, []);
      return entao(aplicar(resposta.texto, r, []), abrirEnvelope);
    });
  }

  function invoke(nome, args, opcoes) {
    if (typeof nome !== "string") return rejeitada("nome de comando inválido");
    try {
      if (eBytes(args)) return invocarBruto(nome, args, opcoes);
      if (!canal) return rejeitada("canal de comandos indisponível");
      const msg = '{"k":"' + chave + '","n":' + textoJson(nome) + ',"a":' + textoJson(args === undefined ? {} : args) + "}";
      return entao(aplicar(postar, canal, [msg]), abrirEnvelope, abrirRejeicao);
    } catch (e) {
      return rejeitada(e);
    }
  }

  function listen(evento, callback) {
    let lista = aplicar(doMapa.get, ouvintes, [evento]);
    if (!lista) aplicar(doMapa.set, ouvintes, [evento, (lista = new SetNativo())]);
    const inscricao = { callback };
    aplicar(doConjunto.add, lista, [inscricao]);
    // The shell's capability table decides whether this window may listen at all.
    entao(invoke("plugin:event|listen", { event: evento }), undefined, () => aplicar(doConjunto.delete, lista, [inscricao]));
    return function unlisten() {
      if (aplicar(doConjunto.delete, lista, [inscricao]))
        entao(invoke("plugin:event|unlisten", { event: evento }), undefined, () => {});
    };
  }

  // Called by the native side to deliver an event.
  function entregar(evento, carga) {
    const lista = aplicar(doMapa.get, ouvintes, [evento]);
    if (!lista) return;
    const inscritos = ArrayDe(aplicar(doConjunto.values, lista, []));
    for (let n = 0; n < inscritos.length; n++) {
      try {
        inscritos[n].callback({ event: evento, payload: carga });
      } catch (e) {
        if (erroNoConsole) aplicar(erroNoConsole, consoleNativo, [e]);
      }
    }
  }

  definir(janela, "__ZELT__", { value: congelar({ invoke, listen }), enumerable: false });
  definir(janela, "__ZELT_EVENTO__", { value: entregar, enumerable: false });

  // Pages get no dialogs and no system notifications of their own: these go to the shell's
  // dialog and notification services, which no window may call.
  const nada = () => {};
  definir(janela, "alert", {
    value: function alert(texto) {
      entao(invoke("plugin:dialog|message", { message: Texto(texto) }), undefined, nada);
    },
  });
  definir(janela, "confirm", {
    value: function confirm(texto) {
      return invoke("plugin:dialog|confirm", { message: Texto(texto) });
    },
  });
  class Notification {
    constructor(titulo, opcoes) {
      entao(invoke("plugin:notification|notify", { title: Texto(titulo), options: opcoes || {} }), undefined, nada);
    }
    static get permission() {
      return "denied";
    }
    static requestPermission() {
      return entao(invoke("plugin:notification|request_permission", {}), () => "denied", () => "denied");
    }
  }
  definir(janela, "Notification", { value: Notification });
})(window, "@@CHAVE@@");
