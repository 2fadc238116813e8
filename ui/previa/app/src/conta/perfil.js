// The account as the main interface shows it: names and initials of the side bar and of the account
// settings, which photo addresses may be shown, and the square a new photo is cropped to. Pure.

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const texto = (v) => (typeof v === "string" ? v : "");

export const FOTO_LADO = 320;
export const FOTO_QUALIDADE = 0.86;

const PREFIXOS_DADOS = ["data:image/jpeg;base64,", "data:image/png;base64,"];

// A photo is shown only from a JPEG or PNG data URL or an https address on Google's image hosts;
// anything else shows the initials.
export function fotoExibivel(foto) {
  const f = texto(foto);
  if (!f) return null;
  if (PREFIXOS_DADOS.some((p) => f.startsWith(p))) return f;
  let url;
  try {
    url = new URL(f);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.username || url.password || url.port) return null;
  return url.hostname.endsWith(".googleusercontent.com") ? url.href : null;
}

// The side bar's cache: the user of conta_situacao with the profile's name (when it has one) and photo.
export function mesclarPerfil(usuario, perfil) {
  if (!eObjeto(usuario)) return null;
  const pf = eObjeto(perfil) ? perfil : {};
  return { ...usuario, nome: texto(pf.nome).trim() ? pf.nome : usuario.nome ?? null, foto: texto(pf.foto) || null };
}

// The side bar: the first name, the initials (up to two, or "·") and the photo of the cached user.
export function vistaLateral(perfilConta) {
  const pc = eObjeto(perfilConta) ? perfilConta : {};
  const proprio = (texto(pc.nome).trim() || texto(pc.email).split("@")[0]).trim();
  const palavras = proprio.split(/\s+/).filter(Boolean);
  const iniciais = palavras.slice(0, 2).map((p) => p.charAt(0).toUpperCase()).join("");
  return {
    primeiroNome: palavras[0] || "Conta",
    iniciais: iniciais || "·",
    foto: fotoExibivel(pc.foto),
  };
}

// The owner as the studio's texts name them (the greeting, time per person): the signed-in account's
// name, its first word for the greeting; the studio's name only when the account has none.
export function nomeDoDono(perfilConta, estudio) {
  const nome = texto(eObjeto(perfilConta) ? perfilConta.nome : "").trim();
  if (nome) return { completo: nome, primeiro: nome.split(/\s+/)[0] };
  const e = texto(estudio).trim();
  return { completo: e, primeiro: e };
}

// The account settings' initials: the first letters of the first two parts of the user's name (else
// the e-mail), split at white space and at the at sign.
export function iniciaisConta(nome, email) {
  const base = texto(nome).trim() || texto(email).trim();
  return base.split(/[\s@]+/).filter(Boolean).slice(0, 2).map((s) => s.charAt(0).toUpperCase()).join("");
}

// What the account settings draw from conta_situacao and conta_perfil: {tipo: "preparo"} without an
// answer or a configured account; {tipo: "sem_usuario", motivo}; or {tipo: "usuario", nome, email,
// iniciais, foto, temFoto} (a stored photo that may not be shown still counts for "Remover").
export function vistaConta(situacao, perfil) {
  if (!eObjeto(situacao) || situacao.configurado !== true) return { tipo: "preparo" };
  const u = eObjeto(situacao.usuario) ? situacao.usuario : null;
  if (!u) return { tipo: "sem_usuario", motivo: texto(situacao.motivo) || "Nenhuma conta conectada neste computador." };
  const pf = eObjeto(perfil) ? perfil : {};
  return {
    tipo: "usuario",
    nome: texto(pf.nome).trim() || texto(u.nome).trim() || texto(u.email),
    email: texto(u.email),
    iniciais: iniciaisConta(u.nome, u.email),
    foto: fotoExibivel(pf.foto),
    temFoto: !!texto(pf.foto),
  };
}

// The largest centred square of a w × h image, as the source rectangle of drawImage.
export function quadradoCentral(w, h) {
  const lado = Math.min(w, h);
  return { x: Math.floor((w - lado) / 2), y: Math.floor((h - lado) / 2), lado };
}

// The photo as stored: the image's largest centred square drawn into a 320 × 320 canvas made by
// `criarTela(largura, altura)`, exported as a JPEG data URL.
export function fotoQuadrada(img, criarTela) {
  const q = quadradoCentral(img.naturalWidth, img.naturalHeight);
  const tela = criarTela(FOTO_LADO, FOTO_LADO);
  tela.getContext("2d").drawImage(img, q.x, q.y, q.lado, q.lado, 0, 0, FOTO_LADO, FOTO_LADO);
  return tela.toDataURL("image/jpeg", FOTO_QUALIDADE);
}
