// The page's side of the reading worker: one reading at a time, answered by a promise, and a cancel
// that ends the worker at once (a PDF or a text that holds it keeps nothing waiting) and rejects the
// reading under way with CANCELADA. The next reading starts a new worker. `novoWorker` builds the
// worker (the page's, or a test's stand-in with postMessage, terminate and addEventListener).
export const CANCELADA = Object.freeze({ leitura: "cancelada" });

// A failure inside the worker: the PDF library's error name and text, as it gave them.
export class ErroDoLeitor extends Error {
  constructor(nome, mensagem) {
    super(mensagem);
    this.name = nome || "Error";
  }
}

// bytes as a buffer the worker can take over: the view's own buffer when it spans all of it.
function buffer(bytes) {
  const inteiro = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return inteiro ? bytes.buffer : bytes.slice().buffer;
}

export function criarLeitorRemoto(novoWorker) {
  let worker = null;
  let pendente = null;
  let proximo = 0;

  const terminar = (motivo) => {
    const p = pendente;
    pendente = null;
    if (p) p.rejeitar(motivo);
  };
  const descartar = () => {
    if (worker) worker.terminate();
    worker = null;
  };

  function trabalhador() {
    if (worker) return worker;
    const w = novoWorker();
    w.addEventListener("message", (ev) => {
      const m = ev.data;
      if (w !== worker || !pendente || !m || m.id !== pendente.id || (m.tipo !== "lido" && m.tipo !== "erro")) return;
      const p = pendente;
      pendente = null;
      if (m.tipo === "erro") p.rejeitar(new ErroDoLeitor(m.nome, m.mensagem));
      else p.resolver(m);
    });
    // The script did not load, or something escaped it: this worker is done.
    w.addEventListener("error", (ev) => {
      if (ev && typeof ev.preventDefault === "function") ev.preventDefault();
      if (w !== worker) return;
      descartar();
      terminar(new ErroDoLeitor("ErroDoTrabalhador", (ev && ev.message) || "o leitor de PDF parou"));
    });
    worker = w;
    return w;
  }

  return {
    // bytes (Uint8Array, handed over: the caller must not use them again), the file's name and the
    // reader's options → {semTexto} or {resultado}.
    ler(bytes, nome, opcoes) {
      if (pendente) return Promise.reject(new Error("uma leitura por vez"));
      return new Promise((resolver, rejeitar) => {
        const id = ++proximo;
        pendente = { id, resolver, rejeitar };
        try {
          const b = buffer(bytes);
          trabalhador().postMessage({ tipo: "ler", id, bytes: b, nome, opcoes }, [b]);
        } catch (e) {
          descartar();
          terminar(e);
        }
      });
    },
    cancelar() {
      descartar();
      terminar(CANCELADA);
    },
  };
}
