// The videos a contract sells: the list of the object clause and the additions clause, each item
// classified into one of the studio's delivery types, and the extra services they name on the way.
import { dentroDeParenteses, espacosUnicos, numero, semFinal, umaLinha } from "./comum.js";
import { FIM, INI, nomesConhecidos, tipoDoLeitor } from "./nomes.js";

// The days after the event for a delivery type, as the settings give them; null = default deadline.
function diasDe(tipo, tipos) {
  const t = Array.isArray(tipos) ? tipos.find((x) => x && x.tipo === tipo) : undefined;
  return t && Number.isFinite(t.dias) ? t.dias : null;
}

// The longest an item runs, "até 3 min": after "até", "no máximo", "máx." or "máximo de".
const DURACAO = /(?:at[eé]|no\s+m[aá]ximo|m[aá]x(?:imo\s+de|\.|imo)?)\s*(\d+)\s*(min|seg|s\b)/i;
function duracao(baixo) {
  const m = DURACAO.exec(baixo);
  if (!m) return "";
  return `até ${m[1]} ${m[2].toLowerCase().startsWith("min") ? "min" : "s"}`;
}

// Joining words before an item of a list: "e", "e também", "mais", "além de", "bem como", "+", and
// those that may also open a description: "junto com", "seguido de", "acompanhado de", "incluindo".
const JUNTA =
  // "além dos Depoimentos e do Making of"
  "(?:e\\s+d(?:[oa]s?|e)(?=\\s)|e\\s+(?:aos?|às?)(?=\\s)|e(?:\\s+tamb[eé]m|\\s+ainda)?|mais|al[eé]m\\s+d[eoa]s?|bem\\s+como|assim\\s+como|como\\s+tamb[eé]m|\\+|&|" +
  "(?:junto|juntamente)\\s+(?:com|a[os]?|à)|em\\s+conjunto\\s+com|(?:seguid|acompanhad)[oa]s?\\s+(?:d[eoa]s?|pel[oa]s?)|incluindo|inclusive|" +
  "com\\s+direito\\s+(?:a[os]?|à)|somad[oa]s?\\s+(?:a[os]?|à)|acrescid[oa]s?\\s+d[eoa]s?)";
// What may stand between the joining word and the item's name: articles, counts ("01 (um)") and the
// letter or number of an item marked inline ("; e d) o Clipe"), three at most.
const DETERMINANTE =
  "(?:[oa]s?|uma?|uns|umas|\\d{1,2}|\\([a-zà-ú]{2,8}\\)|dois|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|mais|tamb[eé]m|ainda|" +
  "[a-z]\\)|\\d{1,2}[.)]|\\((?:[a-z]|\\d{1,2}|[ivx]{1,4})\\)|[ivx]{1,4}\\))\\s+";
// A count before an item's name ("1 (um)", "02 (dois)", "três"), never a duration's number.
const CONTAGEM =
  "(\\d{1,2}|dois|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez)(?:\\s?\\((?:[a-zà-ú]{2,8}|\\d{1,2})\\))?\\s+" +
  "(?!min|seg|s\\b|h\\b|horas?\\b|dias?\\b|v[ií]deos?\\b)";
// What an item's own name starts after: a joining word and an article or a count ("e também o Making
// of", "1 (um) Clipe", "2 (dois) Making of").
const ANTES_DO_NOME = new RegExp(
  `^(?:${JUNTA}\\s+)?(?:(?:ainda|tamb[eé]m|mais)\\s+)?(?:(?:[oa]s?|uma?|uns|umas)\\s+)?(?:${CONTAGEM})?`,
  "i",
);

// Where a name the item makes up ends: "Making of (até 3 min)", "Clipe, com trilha", "Making of –
// até 3 min", "Clipe com cerca de 3 min", "Highlights de no máximo 5 min", "Making of que mostra …".
const FIM_DO_NOME = new RegExp(
  "\\s*[(,;:]|\\s+[-–—/]\\s|\\s+(?:(?:com|de|em)\\s+)*(?:dura[cç][aã]o|at[eé]|no\\s+m[aá]ximo|m[aá]x|cerca|aprox|" +
    "aproximadamente|\\d+\\s?(?:a\\s+\\d+\\s?)?(?:min|seg|s|h|horas?))(?![\\wÀ-ú])|\\s+(?:com|contendo|mostrando|incluindo|inclusive|que|" +
    "onde|retratando|registrando|abrangendo|destacando|apresentando|sobre|todos|todas|ambos|ambas)(?![\\wÀ-ú])",
  "i",
);

function tipoEDetalhe(item, baixo, conhecidos) {
  const dur = duracao(baixo);
  if (/cerim[oô]nia\s+na\s+[ií]ntegra/.test(baixo)) {
    return ["Cerimônia na íntegra", baixo.includes("sem edi") ? "sem edição" : ""];
  }
  // A same-day edit ("Same Day Edit", "SDE") is the Same Hour.
  const sameHour = /same\s*(?:hour|day)|(?<![\wÀ-ú])sde(?![\wÀ-ú])/.test(baixo);
  if (sameHour && baixo.includes("resum")) return ["Resumo / Same Hour", ""];
  if (sameHour) return ["Same Hour", "no dia do evento"];
  if (baixo.includes("welcome")) return ["Welcome Party", ""];
  if (baixo.includes("resumo") && !baixo.includes("teaser")) {
    return ["Resumo", /b[oô]nus/.test(baixo) ? "bônus" : dur];
  }
  if (/teaser|resumo\s*\(teaser\)/.test(baixo)) return ["Teaser", dur];
  if (/m[ií]dia\s+social/.test(baixo)) {
    const q = /((?<!\d)\d+|tr[eê]s|dois|quatro|cinco)\s+v[ií]deos?/.exec(baixo);
    return ["Pack mídia social", (q ? `${numero(q[1])} vídeos de ` : "") + dur];
  }
  // Reels are Instagram's videos.
  if (baixo.includes("insta") || /(?<![\wÀ-ú])reels?(?![\wÀ-ú])/.test(baixo)) {
    const q = /\b(tr[eê]s|dois|duas|quatro|0?[2-9])(?:\s?\([a-zà-ú]{2,8}\))?\s+(?:insta|reels?(?![\wÀ-ú]))/.exec(baixo);
    if (baixo.includes("pack") || q) return ["Pack Insta-vídeos", (q ? `${numero(q[1])} de ` : "") + dur];
    return ["Insta-vídeo", dur];
  }
  if (/pr[eé][\s-]*wedding/.test(baixo)) return ["Pré-wedding", dur];
  if (baixo.includes("ensaio")) return ["Vídeo do ensaio", dur];
  if (baixo.includes("filme")) return ["Filme", dur];
  if (/entrega\s+especial/.test(baixo)) return ["Entrega especial", ""];
  let nome = item.replace(ANTES_DO_NOME, "");
  // The name ends where what it says of the video starts: a parenthesis, a comma, a colon, a dash,
  // a duration or a description; the item is one line.
  const fim = FIM_DO_NOME.exec(nome);
  if (fim && fim.index > 0) nome = nome.slice(0, fim.index);
  nome = semFinal(nome, /[;.]/).trim();
  // Counts and lower-case words before a name the reader knows are no part of it ("três Clipes",
  // "somado ao Making of"); a name written all in capitals is written as a name ("MAKING OF").
  const conhecido = conhecidos.citados(nome)[0];
  if (conhecido && conhecido.em > 0 && nome.slice(0, conhecido.em).split(" ").every((w) => !w || ANTES_DE_NOME.test(w))) {
    nome = nome.slice(conhecido.em);
  }
  if (nome === nome.toUpperCase()) nome = nome.toLowerCase();
  return nome ? [nome[0].toUpperCase() + nome.slice(1), dur] : null;
}

// A word that may stand before a delivery's name without being part of it: a count, or a word in
// lower case.
const ANTES_DE_NOME = /^(?:\d{1,2}|\([a-zà-ú]{2,8}\)|dois|duas|tr[eê]s|quatro|cinco|seis|sete|oito|nove|dez|[a-zà-ÿ]+)$/i;
// A count of more than one at the start of an item ("2 (dois) Teasers", "três Clipes", "02 Making of").
const QUANTOS = new RegExp(`^(?:${JUNTA}\\s+)?(?:(?:ainda|tamb[eé]m|mais)\\s+)?(?:[oa]s\\s+)?${CONTAGEM}`, "i");
// The types whose detail says something else than a duration, or already holds a count.
const SEM_CONTAGEM = new Set(["Pack mídia social", "Pack Insta-vídeos", "Cerimônia na íntegra", "Entrega especial", "Same Hour", "Resumo / Same Hour"]);

// One item of a video list → {tipo, detalhe, dias}, or null when nothing is left to name it. An item
// of more than one video of its kind says how many in its detail ("2 vídeos de até 1 min").
// What an item leaves out, when it names a delivery, is no part of what it is: "o Same Hour, sem a
// Cerimônia na íntegra" (but "Cerimônia na íntegra sem edição" is one).
const SEM_O_RESTO = /,?\s(?:sem|exceto|excluindo|salvo|n[aã]o\s(?:inclui|incluso|inclusa|contempla))\s[\s\S]*$/i;

export function classificar(item, tipos) {
  let linha = umaLinha(item);
  const sem = SEM_O_RESTO.exec(linha);
  if (sem && nomesConhecidos(tipos).citados(sem[0], true).length) linha = linha.slice(0, sem.index);
  const r = tipoEDetalhe(linha, linha.toLowerCase(), nomesConhecidos(tipos));
  if (!r) return null;
  const q = QUANTOS.exec(linha);
  const n = q ? numero(q[1]) : NaN;
  if (n > 1 && !SEM_CONTAGEM.has(r[0]) && (!r[1] || r[1].startsWith("até"))) {
    // A count of photos or albums is theirs, not a count of videos ("30 fotos tratadas").
    const unidade = PRODUTO_DE_FOTO.test(linha) ? (/^[\wÀ-ú]+/.exec(linha.slice(q.index + q[0].length)) || ["itens"])[0].toLowerCase() : "vídeos";
    r[1] = `${n} ${unidade}` + (r[1] ? ` de ${r[1]}` : "");
  }
  return { tipo: r[0], detalhe: r[1], dias: diasDe(r[0], tipos) };
}

// More videos than this is no list a contract writes (and no list the review can show).
export const MAX_VIDEOS = 30;

// A text from the contract as an aviso quotes it: its first 60 characters.
export const citado = (t) => (t.length > 60 ? t.slice(0, 59) + "…" : t);

// Adds a video unless one of its type is there or the list is full; what is left out is named in an
// aviso, never dropped without a word. Whether it was added.
function acrescentar(videos, v, texto, avisos) {
  if (!v) return false;
  if (videos.some((x) => x.tipo === v.tipo)) {
    avisos.push(`O contrato cita ${citado(v.tipo)} mais de uma vez ("${citado(texto)}"); ficou só o primeiro. Confira os vídeos.`);
  } else if (videos.length >= MAX_VIDEOS) {
    avisos.push(`A lista passa de ${MAX_VIDEOS} vídeos; "${citado(texto)}" ficou de fora. Confira os vídeos.`);
    return false;
  } else videos.push(v);
  return true;
}

// Words that name a video only after an article or a count ("e os vídeos das redes sociais", not
// "áudio e vídeo sincronizados"), and words that start an item outside a description although they
// are no delivery's name ("e a cerimônia completa", "e um pack de reels").
const VIDEO_COM_ARTIGO = "v[ií]deos?";
const OUTRO_ITEM = "cerim[oô]nias?|packs?|[ií]ntegra";
// The first word of an extra service of the additions clause.
const EXTRA = "drone|c[aâ]mera|capta[cç][aã]o|segund[oa]|making|[aá]lbum|entrega";
// The bullet, dash, number or letter an item of a list starts with: "-", "•", "1.", "1)", "a)",
// "(a)", "(ii)", "ii)", "II -", "1 -".
const MARCA = "(?:[-–—*◦▪●·]|\\d{1,2}[.)]|\\d{1,2}\\s?[-–—]|[A-Za-z]\\)|\\((?:[a-z]|\\d{1,2}|[ivx]{1,4})\\)|[ivx]{1,4}[.)]|[IVX]{1,4}(?:[.)]|\\s[-–—]))";
// A line that starts an item of its own.
const MARCADOR = new RegExp(`\\s?\\n(?=${MARCA}\\s)`);
const INICIO_DE_ITEM = new RegExp(`^${MARCA}\\s+`);
// Words that start a description of the item before them ("um Teaser com a entrada dos noivos e a
// Valsa", "um Filme, incluindo os melhores momentos da festa"): what follows describes that item
// and makes no delivery of its own, as does what follows a colon ("Filme: Cerimônia, Festa e Brinde").
// "com" before a duration describes nothing.
const DESCRICAO =
  "com(?!\\s(?:dura[cç][aã]o|at[eé]|cerca|aprox|aproximadamente|no\\sm[aá]ximo|m[aá]ximo|\\d))|contendo|mostrando|incluindo|inclusive|" +
  "inclui|incluso|inclusa|que|onde|retratando|registrando|abrangendo|destacando|apresentando|sobre";
const ARTIGO = "(?:[oa]s?|uma?|uns|umas)\\s+";
// An item that starts with an article, a count or "vídeo" is one ("o álbum", "3 vídeos de até 1 min",
// "vídeo institucional").
const ARTIGO_NO_INICIO =
  /^(?:(?:[oa]s?|uma?|uns|umas)\s(?!ser\b|serem\b|partir\b|seguir\b|[a-zà-ú]+(?:ar|er|ir)\b)|\d{1,2}(?:\s\([a-zà-ú]{2,8}\))?\s(?!min|seg|h\b|horas?\b)|v[ií]deos?\b)/i;
const NOME_PROPRIO = new RegExp(`^(?:${ARTIGO}){1,2}[A-ZÀ-ÖØ-Þ]`);
const UMA = /^uma?(?![\wÀ-ú])/i;
// A joining word that only lists ("e", "mais", "+"), against one that may open a description
// ("incluindo", "junto com").
const SO_LISTA = /^(?:e(?:\s+tamb[eé]m|\s+ainda)?|mais|al[eé]m\s+d[eoa]s?|bem\s+como|assim\s+como|como\s+tamb[eé]m|\+|&)$/i;

// How a list is cut into items, for the names the reader knows (and, in the additions clause, the
// extra services and the words that always cut it).
function cortes(conhecidos, adicionais) {
  const forte = adicionais ? `${conhecidos.forte}|${EXTRA}` : conhecidos.forte;
  const segue = (nomes) => new RegExp(`^(?:${DETERMINANTE}){0,3}(?:${nomes})${FIM}`, "i");
  return {
    conhecidos,
    adicionais,
    marcas: new RegExp(`(\\()|([,;])\\s?|\\s(${JUNTA})\\s|${INI}(${DESCRICAO})${FIM}|(\\s?\\/\\s?)|(\\.)\\s|:(?=\\s)`, "gi"),
    juntaNoInicio: new RegExp(`^(${JUNTA})\\s+`, "i"),
    descricaoNoInicio: new RegExp(`^(?:${DESCRICAO})${FIM}`, "i"),
    forte: segue(forte),
    fraco: segue(conhecidos.fraco),
    umFraco: new RegExp(`^uma?\\s(?:${DETERMINANTE}){0,2}(?:${conhecidos.fraco}|${VIDEO_COM_ARTIGO})${FIM}`, "i"),
    outro: new RegExp(`^(?:${DETERMINANTE}){1,3}(?:${VIDEO_COM_ARTIGO})${FIM}|^(?:${DETERMINANTE}){0,3}(?:${OUTRO_ITEM})${FIM}`, "i"),
    nomeNoInicio: segue(`${forte}|${conhecidos.fraco}`),
    soNome: new RegExp(`^(?:${DETERMINANTE}){0,3}(?:${forte}|${conhecidos.fraco})$`, "i"),
  };
}

// Whether the text after a joining word starts an item of its own: a strong name always; inside a
// description (`livre` false) only "um" before a weak name or "vídeo"; outside it also a weak name,
// and after a joining word that only lists, "um", an article and "vídeo", or an article and a
// capitalised name.
function abreItem(depois, livre, lista, k) {
  if (k.forte.test(depois)) return true;
  if (!livre) return k.umFraco.test(depois);
  if (k.fraco.test(depois)) return true;
  return lista && (UMA.test(depois) || k.outro.test(depois) || NOME_PROPRIO.test(depois));
}

// Whether the piece after a comma or semicolon starts an item, and how much of it is a joining word
// to leave out ({item, pular}). Outside a description (`livre`) a piece starts an item unless it
// starts with a description's word ("com trilha", "incluindo os melhores momentos") or is in lower
// case and names no delivery ("editado em 4K", "e trilha licenciada"); inside one, only as a joining
// word does ("um Teaser com a Entrada da Noiva, os Votos e a Valsa" is one item).
function pecaSeguinte(depois, livre, k) {
  const peca = depois.split(/[,;]/)[0];
  const j = k.juntaNoInicio.exec(peca);
  if (j) {
    const resto = peca.slice(j[0].length);
    const lista = SO_LISTA.test(j[1]);
    const item = abreItem(resto, livre, lista, k) || (livre && lista && ARTIGO_NO_INICIO.test(resto));
    return { item, pular: item ? j[0].length : 0 };
  }
  if (!livre) return { item: abreItem(peca, false, true, k), pular: 0 };
  if (k.descricaoNoInicio.test(peca)) return { item: false, pular: 0 };
  if (ARTIGO_NO_INICIO.test(peca) || k.nomeNoInicio.test(peca) || /^[A-ZÀ-Þ]/.test(peca)) return { item: true, pular: 0 };
  return { item: k.conhecidos.citados(peca).length > 0, pular: 0 };
}

// Words after a comma of the additions clause that say more of the part before it: "drone, com
// piloto habilitado", "drone, na saída dos noivos", "segundo cinegrafista, somente na recepção".
const DESCREVE_O_ADICIONAL =
  /^(?:com|contendo|que|para|em|n[oa]s?|d[oa]s?|durante|sobre|onde|operad[oa]|pilotad[oa]|exceto|sem|somente|apenas|s[oó]|est[ea]|caso|se|quando|conforme|mediante|sujeit[oa])(?![\wÀ-ú])/;

const descreveOAdicional = (depois, k) => DESCREVE_O_ADICIONAL.test(depois) && !k.juntaNoInicio.test(depois);

const ehCabecalho = (t) => /^\s*\d+\.\d/.test(t);

// The index of the first element of a sorted list that `cabe` accepts, `cabe` rejecting a start of
// the list and accepting the rest; the list's length when it accepts none. A binary search.
function primeiro(lista, cabe) {
  let [a, b] = [0, lista.length];
  while (a < b) {
    const meio = (a + b) >> 1;
    if (cabe(lista[meio])) b = meio;
    else a = meio + 1;
  }
  return a;
}

// Whether the slash `m` of `linha` (whose current item starts at `ini`) parts two items, as a
// semicolon would: a known name before it and one after it ("Filme de até 12 min / Teaser de até 1
// min"; inside a description only a strong name after it). Two bare names joined by a slash with no
// space ("Filme/Clipe") may be one video named two ways: left as one item, whose other name the
// reading check then cites. A type whose name holds a slash ("Resumo / Same Hour") is one item.
const DURACAO_NO_FIM = /(?:at[eé]|m[aá]x(?:imo)?|cerca\sde)\s?\d+\s?(?:min(?:utos)?|seg(?:undos)?|s)\.?\s?$/i;
function barraSepara(linha, ini, m, desc, barras, k) {
  const fim = m.index + m[0].length;
  const junto = barras.juntos[primeiro(barras.juntos, ([, f]) => f > m.index)];
  if (junto && junto[0] < m.index) return false;
  const depois = linha.slice(fim, fim + 200);
  // A spaced slash after an item's duration and before a capital lists ("Filme de até 18 min / Vídeo
  // dos votos de até 4 min"), whatever the next item is called.
  if (/\s/.test(m[0]) && DURACAO_NO_FIM.test(linha.slice(ini, m.index)) && /^[A-ZÀ-Þ]/.test(depois)) return true;
  if (!(desc < 0 ? k.nomeNoInicio : k.forte).test(depois)) return false;
  // The names of the line, found once: one between the item's start and the slash, and another name
  // than the one after it ("Teaser/Trailer" names one video).
  barras.nomes ??= k.conhecidos.citados(linha);
  const j = primeiro(barras.nomes, (n) => n.em >= m.index);
  const [antesDela, depoisDela] = [barras.nomes[j - 1], barras.nomes[j]];
  if (!antesDela || antesDela.em < ini || (depoisDela && depoisDela.chave === antesDela.chave)) return false;
  if (/\s/.test(m[0])) return true;
  const antes = linha.slice(Math.max(ini, m.index - 200), m.index).trim();
  const proximo = depois.split(/[,;/(]|\s(?:e|\+|&)\s/)[0].trim();
  if (!(m.index - ini <= 200 && k.soNome.test(antes) && k.soNome.test(proximo))) return true;
  // Three names or more joined by slashes are a list ("Filme/Teaser/Making of").
  return linha[ini - 1] === "/" || /^\s?\/\s?\S/.test(depois.slice(depois.indexOf(proximo) + proximo.length));
}

// One line of a list → its items, each {texto, desc (where a description starts in it, or -1)}.
// Commas, semicolons and joining words cut it, never inside parentheses; what describes an item
// stays in it. In the additions clause every comma and semicolon cuts.
function cortar(linha, k) {
  const itens = [];
  let ini = 0;
  let desc = -1;
  let dentroAte = -1;
  // What the slashes are read against: the types whose name holds one, and the line's names.
  const barras = {
    juntos: k.conhecidos.compostos ? [...linha.matchAll(k.conhecidos.compostos)].map((x) => [x.index, x.index + x[0].length]) : [],
    nomes: null,
  };
  // A sentence after the list that says something of it ("Serão usadas 3 câmeras…", "O roteiro será
  // definido…") is a note: no item, whatever its commas and joining words.
  let nota = false;
  const fechar = (fim, proximo) => {
    itens.push({ texto: linha.slice(ini, fim), desc: desc < 0 ? -1 : desc - ini, nota });
    ini = proximo;
    desc = -1;
    nota = false;
  };
  for (const m of linha.matchAll(k.marcas)) {
    // Inside parentheses, or in the joining word an item was cut after.
    if (m.index < dentroAte || m.index < ini) continue;
    const fim = m.index + m[0].length;
    if (nota && m[6] === undefined) continue;
    if (m[1] !== undefined) {
      const f = linha.slice(m.index, m.index + 200).indexOf(")");
      if (f > 0) dentroAte = m.index + f;
    } else if (m[2] !== undefined) {
      // A semicolon ends a description; a comma goes on with it.
      // In the additions clause every comma cuts, unless what follows describes the part before it
      // ("drone, com piloto habilitado").
      const p = k.adicionais || ehCabecalho(linha.slice(ini, m.index))
        ? { item: !(k.adicionais && descreveOAdicional(linha.slice(fim, fim + 40), k)), pular: 0 }
        : pecaSeguinte(linha.slice(fim, fim + 200), desc < 0 || m[2] === ";", k);
      if (p.item) fechar(m.index, fim + p.pular);
      else if (desc < 0) desc = m.index;
    } else if (m[3] !== undefined) {
      const lista = SO_LISTA.test(m[3]);
      if ((k.adicionais && /^e\s+tamb[eé]m$/i.test(m[3])) || abreItem(linha.slice(fim, fim + 200), desc < 0, lista, k)) fechar(m.index, fim);
      else if (desc < 0 && !lista) desc = m.index;
    } else if (m[5] !== undefined) {
      if (barraSepara(linha, ini, m, desc, barras, k)) fechar(m.index, fim);
    } else if (m[6] !== undefined) {
      // A sentence that starts with a delivery's name starts an item; one that says something (a verb)
      // is a note.
      const depois = linha.slice(fim, fim + 200);
      const frase = depois.split(/\.\s/)[0];
      const entrega = k.nomeNoInicio.test(depois) ? 0 : entregaNaFrase(frase);
      if (entrega >= 0) fechar(m.index, fim + entrega);
      else if (FALA.test(frase)) {
        fechar(m.index, fim);
        nota = true;
      }
    } else if (desc < 0) desc = m.index;
  }
  itens.push({ texto: linha.slice(ini), desc: desc < 0 ? -1 : desc - ini, nota });
  return itens;
}

// A sentence after the list that hands over more ("Inclui ainda 40 fotos…", "Como cortesia, o estúdio
// entregará um álbum digital", "Os noivos receberão também um pendrive"): its items are the list's, from
// where the verb leaves off. A time or a way of delivering after the verb ("serão entregues em até 90
// dias", "a partir de") names nothing.
const ENTREGA_NA_FRASE =
  /(?<![\wÀ-ú])(?:inclu(?:i|em|ir[aá]|ir[aã]o)|(?:ser[aá]|ser[aã]o)\s(?:(?:tamb[eé]m|ainda)\s)?entregues?|entregar(?:[aá]|[aã]o|emos|ei)|receber(?:[aá]|[aã]o|emos)|ganhar(?:[aá]|[aã]o))(?:\s(?:ainda|tamb[eé]m|como\scortesia|gratuitamente|a[os]?\s(?:noiv[oa]s|contratantes?|casal|cliente)|à\s(?:noiva|contratante)))*\s/gi;
function entregaNaFrase(frase) {
  for (const m of frase.matchAll(ENTREGA_NA_FRASE)) {
    const resto = frase.slice(m.index + m[0].length);
    if (ARTIGO_NO_INICIO.test(resto) || /^[A-ZÀ-Þ]/.test(resto)) return m.index + m[0].length;
  }
  return -1;
}

// A verb: the sentence says something of the list rather than naming a delivery.
const FALA = new RegExp(
  "(?<![\\wÀ-ú])(?:ser[aá]|ser[aã]o|[eé]|s[aã]o|ser|serem|ter[aá]|ter[aã]o|haver[aá]|h[aá]|poder[aá]|poder[aã]o|pode|podem|dever[aá]|dever[aã]o|" +
    "ficar[aá]|ficar[aã]o|fica|ficam|inclui|incluem|contar[aá]|conta|contam|est[aá]|est[aã]o|segue|seguem|tem|t[eê]m|acompanha|acompanham|" +
    "utiliza|utilizar[aá]|usar[aá]|usaremos|teremos|haver[aã]o|faz|fazem)(?![\\wÀ-ú])" +
    "|(?:usad|utilizad|realizad|definid|feit|entregu|enviad|disponibilizad|inclu[ií]d|combinad|acordad|previst|empregad|composta|composto)[oa]?s?(?![\\wÀ-ú])",
  "i",
);

// The last word of a line that leaves its sentence open on the next line ("junto com", "e o").
const ABERTA =
  /(?:^|[\s(])(?:e|ou|com|de|d[oa]s?|[oa]s?|uma?|ao|à|n[oa]s?|em|para|pel[oa]s?|por|junto|seguid[oa]|acompanhad[oa]|incluindo|inclusive|mais|sendo|sem|exceto|excluindo|salvo|nem|mas|al[eé]m|tamb[eé]m|como|que|n[aã]o|\+|&)$|[,(:]$/i;

// A piece of a list cut further at its line breaks where a line starts with a capitalised delivery
// name and the line before it is a whole item ("Filme de até 12 min\nTeaser de até 1 min"); a line
// that goes on with the sentence before it ("um Filme junto com\no Making of") stays with it.
function linhasComNome(texto, k) {
  if (!texto.includes("\n")) return [texto];
  const linhas = [];
  let atual = [];
  for (const l of texto.split("\n")) {
    const antes = atual.length ? atual.at(-1).trimEnd() : "";
    if (antes && /^[A-ZÀ-Þ]/.test(l) && k.nomeNoInicio.test(l) && !ABERTA.test(antes)) {
      linhas.push(atual.join("\n"));
      atual = [];
    }
    atual.push(l);
  }
  linhas.push(atual.join("\n"));
  return linhas;
}

// A list (with its line breaks) → its items: bullets ("•"), or lines that start with a dash or a
// number, each cut further by `cortar`. Each item {texto (one line, without its bullet), cabeca (the
// part before its description)}.
function itensDaLista(texto, k) {
  const marcadas = !texto.includes("•") ? texto.split(MARCADOR) : k.adicionais ? texto.split("•") : texto.split("•").slice(1);
  const linhas = marcadas.flatMap((l) => linhasComNome(l, k));
  // An object clause's list never runs into the event clause's heading.
  const limpo = (t) => (k.adicionais ? umaLinha(t) : umaLinha(t).replace(/\s*1\.2\b.*$/, "")).replace(INICIO_DE_ITEM, "");
  return linhas.flatMap((l) =>
    cortar(umaLinha(l), k).map(({ texto: t, desc, nota }) => ({ texto: limpo(t), cabeca: desc < 0 ? "" : limpo(t.slice(0, desc)), nota })),
  );
}

// The names an item cites that its video `v` is not. A type of the reader's own may stand for two
// names ("Resumo / Same Hour", "Pack mídia social" with insta-vídeos); a name the item makes up
// stands for one; an item that cites one name is that name's video, unless the reader's own type
// of it is another ("um Filme e 2 horas de Same Hour" read as the Same Hour cites the Filme).
function naoSao(nomes, v, k) {
  const chaves = [...new Set(nomes.map((n) => n.chave))];
  if (chaves.length < 2 && v && !(chaves.length && tipoDoLeitor(v) && !k.conhecidos.cobre(chaves[0], v))) return [];
  let dele = [];
  if (v && tipoDoLeitor(v)) dele = chaves.filter((c) => k.conhecidos.cobre(c, v));
  else if (v) dele = chaves.filter((c) => k.conhecidos.cobre(c, v)).slice(0, 1);
  return nomes.filter((n) => !dele.includes(n.chave));
}

const PARA = /(?<![\wÀ-ú])para(?:\s[oa]s?)?\s$/i;

// The video of an item (`classificado`: the item as the classifier is to read it) and the names it
// cites. An item whose description names another video ("um Filme de até 10 min com teaser de 1
// min") is the video its first part names.
function lerItem(texto, classificado, cabeca, k, tipos) {
  let v = classificar(classificado, tipos);
  const nomes = k.conhecidos.citados(texto);
  const varios = new Set(nomes.map((n) => n.chave)).size > 1;
  if (v && cabeca && varios) {
    const primeiro = k.conhecidos.citados(cabeca)[0];
    const vc = primeiro && !k.conhecidos.cobre(primeiro.chave, v) ? classificar(cabeca, tipos) : null;
    if (vc && k.conhecidos.cobre(primeiro.chave, vc)) v = vc;
  }
  // A duration written after another name of the item ("Teaser com Filme de até 12 min", "Teaser com
  // cenas do Filme de até 12 min", "um Filme de até 15 min e de um Teaser") is that name's, never
  // the video's.
  if (v && v.detalhe && v.detalhe === duracao(umaLinha(classificado).toLowerCase())) {
    // A name that describes another ("Teaser do filme de até 1 min") or says what the video is for
    // ("Teaser vertical para Instagram de até 1 min") owns no duration of its own, unless it is in
    // the item's description.
    const proprios = new Set(nomes.map((n) => n.em));
    const todos = k.conhecidos.citados(texto, true).filter(
      (n) => (proprios.has(n.em) && !PARA.test(texto.slice(Math.max(0, n.em - 8), n.em))) || (cabeca && n.em >= cabeca.length),
    );
    const i = todos.findIndex((n) => k.conhecidos.cobre(n.chave, v));
    const seguinte = i < 0 ? undefined : todos.slice(i + 1).find((n) => !k.conhecidos.cobre(n.chave, v));
    // The name the duration follows.
    const d = DURACAO.exec(texto);
    const dono = d ? todos.filter((n) => n.em <= d.index).at(-1) : undefined;
    if (i >= 0 && dono && !k.conhecidos.cobre(dono.chave, v)) {
      v = { ...v, detalhe: duracao(texto.slice(todos[i].em, seguinte ? seguinte.em : texto.length).toLowerCase()) };
    }
  }
  return { v, nomes };
}

// The object clause (with its line breaks) → the videos, the extra services named with "com
// adicional de", and the names the list cites that its items are not (`citados`, for
// `conferirCitados` once the reading is whole); `avisos` gets what was left out.
// An item offered as an option or under a condition ("o Making of poderá ser contratado à parte", "a
// critério dos noivos", "como opcional não contratado"): no video of the contract.
const OPCIONAL =
  /poder[aá]|poder[aã]o|(?<![\wÀ-ú])pode(?:m)?\s+(?:ainda\s+|tamb[eé]m\s+)?(?:ser\s+|serem\s+)?(?:inclu|acrescent|adicion|contratad|solicitad)|opciona(?:l|is)|a\s+crit[eé]rio|(?<![\wÀ-ú])[àa]\s+parte(?![\wÀ-ú])|n[aã]o\s+(?:\S+\s+)?contratad|(?<![\wÀ-ú])caso(?![\wÀ-ú])|se\s+houver|eventualmente|mediante\s+or[cç]amento|facultad[oa]/i;

// A note that leaves deliveries out: "Não estão incluídos: …", "não fazem parte", "ficam excluídos".
const EXCLUI = /(?<![\wÀ-ú])(?:n[aã]o\s+(?:\S+\s+){0,2}(?:inclu|contempl|previst|faz(?:em)?\s+parte|abrang|cobr)|exclu[ií]|excet|salvo|nem\s)/i;
// An option's words alone at the end of an item, after a joining word: they speak of the next item
// ("um Teaser e, opcionalmente, o Same Hour").
const OPCAO_NO_FIM =
  /(?:,\s?|\s)(?:e|ou|mais)?,?\s?(?:opcionalmente|eventualmente|a\s+crit[eé]rio\s+d[oa]s?\s+[\wÀ-ú]+|caso\s+contratad[oa]s?|se\s+contratad[oa]s?|como\s+opcional)[\s,;.]*$/i;
const SO_OPCAO = /^(?:e|ou|mais)?,?\s?(?:opcionalmente|eventualmente|a\s+crit[eé]rio\s+d[oa]s?\s+[\wÀ-ú]+|caso\s+contratad[oa]s?|se\s+contratad[oa]s?|como\s+opcional)[\s,;.]*$/i;

// An item and the words of an option in it: {item (what is left of it, or null when it is optional),
// adiante (whether the option speaks of the next item)}. Words of an option inside parentheses after
// other words speak of something the item has ("Filme (trilha sonora a critério dos noivos)").
function opcao(item) {
  const m = OPCIONAL.exec(item);
  if (!m) return { item, adiante: false };
  if (SO_OPCAO.test(item)) return { item: null, adiante: true };
  const fim = OPCAO_NO_FIM.exec(item);
  if (fim && fim.index > 0 && fim.index <= m.index) return { item: item.slice(0, fim.index), adiante: true };
  if (dentroDeParenteses(item, m.index)) return { item, adiante: false };
  return { item: null, adiante: false };
}

const CONTAGEM_NO_FIM_DA_LINHA = /((?:^|\s)\d{1,2}(?:\s?\([a-zà-ú]{2,8}\))?|\([a-zà-ú]{2,8}\))[ \t]*\n[ \t]*(?=[A-Za-zÀ-ú(])/gi;

export function lerEntregas(clausula, tipos, avisos = [], citados = []) {
  clausula = espacosUnicos(clausula);
  const k = cortes(nomesConhecidos(tipos), false);
  const videos = [];
  const extras = [];
  const sendo = /\bsendo\b\s*:?/i.exec(clausula);
  // A count at the end of a line belongs to the item the next line names ("01 (um)\nTeaser").
  const resto = (sendo ? clausula.slice(sendo.index + sendo[0].length) : clausula).replace(CONTAGEM_NO_FIM_DA_LINHA, "$1 ");
  // The item after "e, opcionalmente," is the optional one.
  let opcionalAdiante = false;
  for (const it of itensDaLista(resto, k)) {
    let item = it.texto;
    if (item.length <= 2) continue;
    // The clause's own heading, before a list that has no "sendo", and a note after the list: no
    // video of their own, but a name in them is one the list cites, unless the note leaves it out
    // ("Não estão incluídos: …").
    if (/^\d+\.\d/.test(item) || it.nota) {
      if (!(it.nota && EXCLUI.test(item))) for (const n of k.conhecidos.citados(item)) citados.push({ ...n, dono: null });
      continue;
    }
    if (opcionalAdiante) {
      opcionalAdiante = false;
      continue;
    }
    const o = opcao(item);
    if (o.adiante) opcionalAdiante = true;
    if (o.item === null) continue;
    item = o.item;
    const adicional = /^(.*?)\s+com\s+adicional\s+de\s+(.*)$/i.exec(item);
    if (adicional) {
      item = adicional[1];
      extras.push(adicional[2]);
    }
    const { v, nomes } = lerItem(item, item, it.cabeca, k, tipos);
    // Crew, equipment and hours of cover are no delivery, whatever photos their description counts ("a
    // cobertura fotográfica, com 400 fotos tratadas"); a drone among them is an extra service.
    if (v && !nomes.length && !tipoDoLeitor(v) && SERVICO.test(item.replace(ANTES_DO_NOME, "")) && !DE_VIDEO.test(item) && !PRODUTO_DE_FOTO.test(it.cabeca || item)) {
      if (/drone|vintage|jvc/i.test(item)) extras.push(semFinal(item.replace(ANTES_DO_NOME, ""), /[\s;,.]/));
      continue;
    }
    if (acrescentar(videos, v, item, avisos) || !v) for (const n of naoSao(nomes, v, k)) citados.push({ ...n, dono: v });
  }
  return { videos, extras, citados };
}

// Crew, equipment and hours of cover: what the studio brings to the event, not what it hands over.
const SERVICO =
  /drone|c[aâ]meras?|cinegrafista|fot[oó]graf[oa]|videomaker|filmmaker|operador|assistente|equipe|profissional|piloto|cabine|ilumina[cç]|microfone|lapela|[aá]udio|tel[aã]o|gimbal|estabilizador|grua|trip[eé]|^\d{1,2}\s?(?:h|horas?)(?![\wÀ-ú])|(?<![\wÀ-ú])horas?\s+(?:de\s+)?(?:cobertura|filmagem|capta|trabalho|servi)|^cobertura/i;
// Words of a video: an item that holds them is one, whatever else it names.
const DE_VIDEO = /v[ií]deo|filme|clipe|edi[cç][aã]o|editad|montagem|trailer|resumo/i;
// Photo products, which the studio tracks apart: no extra service of a film.
const PRODUTO_DE_FOTO = /(?<![\wÀ-ú])fotos?(?![\wÀ-ú])|[aá]lbu(?:m|ns)|impress|amplia[cç]|quadros?(?![\wÀ-ú])|porta[\s-]retrato|fotolivro|photobook/i;

const TIPOS_ADICIONAIS = [
  "Cerimônia na íntegra", "Resumo", "Resumo / Same Hour", "Same Hour", "Teaser", "Pack mídia social",
  "Pack Insta-vídeos", "Insta-vídeo", "Pré-wedding", "Vídeo do ensaio", "Welcome Party",
];

// A clause, or a part of it, that says there is nothing: "nenhum", "sem adicionais", "não há",
// "não contratados", "N/A", a dash.
const NENHUM = /^[\s(]*(?:nenhu(?:m|ma)\b|nada\b|sem\b|n[aã]o\b|inexistentes?\b|n\/a\b|n\.\s?a\.?(?!\S)|[-–—_.*]+$)/i;
const NADA_NA_CLAUSULA = /^1\.4\b\.?\s*(?:[-–—]\s*)?(?=(?:sem|n[aã]o|nenhu(?:m|ma))\b)/i;

// The additions clause (with or without its line breaks) → videos added to `videos` (only the types
// an addition can be, never twice) and the extra services (drone, the vintage camera), whole,
// appended to `extras`. A part that becomes neither, and is neither the special delivery (read
// apart) nor a word that there is none, is named in `avisos`; the names a part cites that its video
// is not go to `citados`.
export function lerAdicionais(clausula, tipos, videos, extras, avisos = [], citados = []) {
  clausula = espacosUnicos(clausula).trim();
  if (NADA_NA_CLAUSULA.test(clausula)) return;
  const m = /(?:inclus[aã]o|adicionais?)(?:(?!inclus[aã]o|adicionais?)[^:])*?(?::|de)\s*([\s\S]*?)(?=\s1\.\d\.?\s*[-–—]|$)/i.exec(clausula);
  if (!m) return;
  const k = cortes(nomesConhecidos(tipos), true);
  for (const it of itensDaLista(m[1], k)) {
    // A joining word before a part is no part of it ("Same Hour, com direito a drone").
    const parte = it.texto.replace(/^(?:[:;,.–—-]\s*)+/, "").replace(INICIO_DE_ITEM, "").trim().replace(k.juntaNoInicio, "");
    if (!parte || NENHUM.test(parte) || OPCIONAL.test(parte)) continue;
    // An extra service is kept as the contract writes it ("drone nas áreas externas"), the
    // remarks' own separator (a point) left out.
    if (/drone|vintage|jvc/i.test(parte)) {
      const x = semFinal(parte.split(/\.\s+(?=[A-ZÀ-Ú])/)[0].replace(/\.(?!\d)/g, ""), /[\s;,]/).trim();
      if (x) extras.push(x);
      continue;
    }
    let { v: r, nomes } = lerItem(parte, parte.replace(/\(([^()]*)\)/, " - $1"), it.cabeca, k, tipos);
    if (/capta[cç][aã]o\s+na\s+[ií]ntegra/i.test(parte)) {
      r = { tipo: "Cerimônia na íntegra", detalhe: /sem\s+edi/i.test(parte) ? "sem edição" : "", dias: null };
    }
    if (r && /m[ií]dia\s+social/i.test(parte)) {
      const q = /\((\d+)\s+v[ií]deos?\s+de\s+at[eé]\s+(\d+)\s*(seg|min)/i.exec(parte);
      if (q) r.detalhe = `${q[1]} vídeos de até ${q[2]}` + (q[3].toLowerCase() === "min" ? " min" : " s");
    }
    if (r && TIPOS_ADICIONAIS.includes(r.tipo)) {
      if (acrescentar(videos, r, parte, avisos)) for (const n of naoSao(nomes, r, k)) citados.push({ ...n, dono: r });
    } else if (/entrega\s+especial|v[ií]deos\s+brutos/i.test(parte)) {
      // Read apart, as the special delivery.
    } else if (!nomes.length && !tipoDoLeitor(r) && SERVICO.test(parte.replace(ANTES_DO_NOME, "")) && !PRODUTO_DE_FOTO.test(parte)) {
      // A service that names no delivery (a second camera operator, a video booth, extra hours) is an
      // extra service, kept as the contract writes it.
      const x = semFinal(parte.replace(/\.(?!\d)/g, ""), /[\s;,]/).trim();
      if (x) extras.push(x);
    } else {
      avisos.push(`A cláusula dos adicionais cita "${citado(parte)}", que não entrou como vídeo nem como adicional. Confira.`);
    }
  }
}
