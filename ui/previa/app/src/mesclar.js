// Three-way merge of one document: `base` what the editor showed, `meu` what the editor writes,
// `deles` what is stored now. Objects merge member by member at every depth: a member the editor left
// as it was takes the stored value, one the editor changed keeps the editor's. A list whose entries
// are all objects with distinct text ids (templates, services, stages) merges entry by entry: one
// entry changed on each side merges, an entry added on either side stays where it was added, one
// removed on one side and left alone on the other goes. Any other value (a text, a number, a list
// without ids such as instalments, deliveries or the history) is taken whole, except a list both
// sides only appended to, which keeps the stored list with the editor's new entries after it. A side
// may also have dropped from the start as many entries as it appended, as a list kept to a size does
// (the history keeps its newest 200): then what both kept, the stored new entries, the editor's, as
// long as the longer side.
// A member both sides changed to different values is a conflict. Answers {valor} or, with
// conflicts, {conflitos: [paths], valor} where each conflicting member holds the stored value and
// every other change of the editor is kept. Paths name members by key and list entries as [id].
// No DOM here.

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

// How many entries `lista` dropped from the start of `base`, keeping the rest in order and appending
// after it at least as many as it dropped (a list kept to its size); -1 when it is not such a list.
// Something of the base is kept: a list made all anew is no append.
function descartados(base, lista) {
  if (!Array.isArray(lista)) return -1;
  if (!base.length) return 0;
  for (let d = 0; d < base.length && lista.length >= base.length; d++) if (comecaCom(lista, base.slice(d))) return d;
  return -1;
}

// Both sides appended (and maybe dropped from the start): the merged list, or null.
function juntarAcrescimos(base, meu, deles) {
  const dm = descartados(base, meu);
  const dd = descartados(base, deles);
  if (dm < 0 || dd < 0) return null;
  const r = [...base.slice(Math.max(dm, dd)), ...deles.slice(base.length - dd), ...meu.slice(base.length - dm)];
  const limite = Math.max(meu.length, deles.length);
  return dm || dd ? r.slice(Math.max(0, r.length - limite)) : r;
}

// A list every entry of which is an object with its own text id.
export function listaComIds(l) {
  if (!Array.isArray(l) || !l.every((x) => eObjeto(x) && typeof x.id === "string" && x.id !== "")) return false;
  return new Set(l.map((x) => x.id)).size === l.length;
}

function juntarPorId(base, meu, deles, caminho, conflitos) {
  const porId = (l) => new Map(l.map((x) => [x.id, x]));
  const b = porId(base);
  const m = porId(meu);
  const d = porId(deles);
  const aqui = (id) => `${caminho}[${id}]`;
  const r = [];
  for (const x of deles) {
    if (m.has(x.id)) {
      r.push(juntar(b.get(x.id), m.get(x.id), x, aqui(x.id), conflitos));
    } else if (!b.has(x.id) || iguais(b.get(x.id), x)) {
      // Added by them, or removed here and left alone there.
      if (!b.has(x.id)) r.push(x);
    } else {
      // Removed here, changed there: the stored entry stays.
      conflitos.push(aqui(x.id));
      r.push(x);
    }
  }
  meu.forEach((x, i) => {
    if (d.has(x.id)) return;
    if (b.has(x.id)) {
      // Removed there: gone, unless changed here.
      if (!iguais(b.get(x.id), x)) conflitos.push(aqui(x.id));
      return;
    }
    // Added here: after the entry that precedes it here, where that one is kept.
    let k = -1;
    for (let j = i - 1; j >= 0 && k < 0; j--) k = r.findIndex((y) => y.id === meu[j].id);
    r.splice(k + 1, 0, x);
  });
  return r;
}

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
  if (listaComIds(meu) && listaComIds(deles) && (base === undefined || listaComIds(base)))
    return juntarPorId(base || [], meu, deles, caminho, conflitos);
  const acrescidos = Array.isArray(base) ? juntarAcrescimos(base, meu, deles) : null;
  if (acrescidos) return acrescidos;
  conflitos.push(caminho);
  return deles;
}

export function mesclar(base, meu, deles) {
  const conflitos = [];
  const valor = juntar(base, meu, deles, "", conflitos);
  return conflitos.length ? { conflitos, valor } : { valor };
}
