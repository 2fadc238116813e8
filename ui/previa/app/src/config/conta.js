// The account category of the settings: what the container shows from the replies of conta_situacao
// and conta_perfil, the initials, and the centred square a profile photo is cropped to. Pure.

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const texto = (v) => (typeof v === "string" ? v : "");

export const FOTO_LADO = 320;
export const FOTO_QUALIDADE = 0.86;

// The first letters of the first two non-empty parts, split at white space and at the at sign.
export function iniciaisConta(nome, email) {
  const base = texto(nome).trim() || texto(email).trim();
  return base.split(/[\s@]+/).filter(Boolean).slice(0, 2).map((s) => s.charAt(0).toUpperCase()).join("");
}

// What the container draws: {tipo: "preparo"} when the account is not set up or did not answer;
// {tipo: "sem_usuario", motivo}; or {tipo: "usuario", nome, email, iniciais, foto}.
export function estadoConta(situacao, perfil) {
  if (!eObjeto(situacao) || situacao.configurado !== true) return { tipo: "preparo" };
  const u = eObjeto(situacao.usuario) ? situacao.usuario : null;
  if (!u) return { tipo: "sem_usuario", motivo: texto(situacao.motivo) || "Nenhuma conta conectada neste computador." };
  const pf = eObjeto(perfil) ? perfil : {};
  const nome = texto(pf.nome).trim() || texto(u.nome).trim() || texto(u.email);
  const foto = texto(pf.foto) || null;
  return { tipo: "usuario", nome, email: texto(u.email), iniciais: iniciaisConta(texto(pf.nome) || texto(u.nome), u.email), foto };
}

// The largest centred square of an image of w × h: {x, y, lado}.
export function quadradoCentral(w, h) {
  const lado = Math.min(w, h);
  return { x: Math.floor((w - lado) / 2), y: Math.floor((h - lado) / 2), lado };
}

// Reads the account for the container through `chamar` (the command bridge): conta_situacao, then,
// for a signed-in user of a configured account, conta_perfil. A failed situation counts as no reply; a
// failed profile as an empty one.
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
  return estadoConta(situacao, perfil);
}
