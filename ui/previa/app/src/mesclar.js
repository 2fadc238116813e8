// Three-way merge of one document: `base` what the form showed, `meu` what the form writes, `deles`
// what is stored now. Objects merge member by member at every depth: a member the form left as it
// was takes the stored value, one the form changed keeps the form's. Any other value (a list, a text,
// a number) is taken whole, except a list both sides only appended to, which keeps the stored list
// with the form's new entries after it. A member both sides changed to different values is a
// conflict. Answers {valor} or {conflitos: [paths]}. No DOM here.

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

export function iguais(a, b) {
  if (a === b) return true;
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((x, i) => iguais(x, b[i]));
  if (!eObjeto(a) || !eObjeto(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => iguais(a[k], b[k]));
}

const comecaCom = (lista, inicio) => Array.isArray(lista) && lista.length >= inicio.length && inicio.every((x, i) => iguais(x, lista[i]));

function juntar(base, meu, deles, caminho, conflitos) {
  if (iguais(meu, base)) return deles;
  if (iguais(deles, base) || iguais(deles, meu)) return meu;
  if (eObjeto(meu) && eObjeto(deles)) {
    const b = eObjeto(base) ? base : {};
    const r = {};
    for (const k of new Set([...Object.keys(b), ...Object.keys(meu), ...Object.keys(deles)])) {
      const v = juntar(b[k], meu[k], deles[k], caminho ? `${caminho}.${k}` : k, conflitos);
      if (v !== undefined) r[k] = v;
    }
    return r;
  }
  if (Array.isArray(base) && comecaCom(meu, base) && comecaCom(deles, base)) return [...deles, ...meu.slice(base.length)];
  conflitos.push(caminho);
  return deles;
}

export function mesclar(base, meu, deles) {
  const conflitos = [];
  const valor = juntar(base, meu, deles, "", conflitos);
  return conflitos.length ? { conflitos } : { valor };
}
