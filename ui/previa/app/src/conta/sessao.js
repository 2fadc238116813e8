// The account session of the main interface, without the DOM: the one session check of the start-up
// (its answer also serves the side bar's first read), the side bar's cached user, the account
// settings' read, and signing out. `chamar(nome, args)` is the command bridge.
import { mesclarPerfil, vistaConta } from "./perfil.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

export function criarSessao(chamar) {
  let inicial = null; // the start-up check's answer, until the side bar's first read takes it
  let perfilConta = null;
  let lido = false;
  let leitura = null; // the read in progress, shared by the calls that do not force one
  let ultima = 0; // only the newest read writes the cache
  let ambiente = null; // the account's environment ("producao", "teste"), once an answer named it
  let verificada = Promise.resolve(); // settles with the start-up check
  const notarAmbiente = (s) => {
    if (eObjeto(s) && typeof s.ambiente === "string" && s.ambiente) ambiente = s.ambiente;
    return s;
  };

  // At start-up: conta_situacao once, not awaited by the caller; without a session, or with one the
  // account refused, conta_sair sends the program back to the welcome page.
  function verificarNoInicio() {
    inicial = Promise.resolve().then(() => chamar("conta_situacao", {})).then(notarAmbiente);
    verificada = inicial.then(() => {}, () => {});
    inicial
      .then((s) => {
        if (eObjeto(s) && (s.estado === "sem_sessao" || s.estado === "encerrada")) return chamar("conta_sair", {});
        return null;
      })
      .catch(() => {});
    return inicial.catch(() => null);
  }

  async function ler(forcar, n) {
    let s;
    try {
      if (!forcar && inicial) {
        const p = inicial;
        inicial = null;
        s = await p;
      } else {
        s = notarAmbiente(await chamar("conta_situacao", {}));
      }
    } catch {
      return; // a failed check leaves the cache as it was
    }
    const usuario = eObjeto(s) && eObjeto(s.usuario) ? s.usuario : null;
    let perfil = null;
    if (usuario) {
      try {
        perfil = await chamar("conta_perfil", {});
      } catch {
        perfil = null; // the user's own name, without a photo
      }
    }
    if (n !== ultima) return;
    perfilConta = mesclarPerfil(usuario, perfil);
    lido = true;
  }

  // The side bar's user (null without one), read when forced or when not read yet.
  function perfilLateral(forcar = false) {
    if (forcar || (!lido && !leitura)) {
      const n = ++ultima;
      const p = ler(forcar, n).finally(() => {
        if (leitura === p) leitura = null;
      });
      leitura = p;
    }
    return (leitura || Promise.resolve()).then(() => perfilConta);
  }

  return {
    verificarNoInicio,
    perfilLateral,
    // The cached user without reading: null until a read succeeded.
    perfilEmCache: () => (lido ? perfilConta : undefined),
    ambiente: () => ambiente,
    aposVerificar: () => verificada,
  };
}

// What the account settings show, read afresh: conta_situacao, then conta_perfil for a signed-in
// user of a configured account. A failed check counts as no answer; a failed profile as an empty one.
export async function lerConta(chamar) {
  let situacao = null;
  try {
    situacao = await chamar("conta_situacao", {});
  } catch {
    situacao = null;
  }
  let perfil = null;
  if (eObjeto(situacao) && situacao.configurado === true && eObjeto(situacao.usuario)) {
    try {
      perfil = await chamar("conta_perfil", {});
    } catch {
      perfil = null;
    }
  }
  return vistaConta(situacao, perfil);
}

// Signing out: conta_sair restarts the program into the welcome page and never answers; when it
// fails, the window still leaves for the welcome page, kept on its form.
export async function sair(chamar, navegar) {
  try {
    await chamar("conta_sair", {});
  } catch {
    // the welcome page shows its form all the same
  }
  navegar("../boas-vindas.html?sair=1");
}
