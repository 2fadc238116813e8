// The event's place from the place clause: ceremony and reception, written as
// "venue · city / UF", and matched against the places the studio already wrote in its projects so
// that its own spelling is kept.
import { ANTES_DA_CIDADE, espacosSimples, semFinal, simplificar, umaLinha } from "./comum.js";
import { INCERTEZA, emDuvida } from "./conferencia.js";

const UF = {
  acre: "AC", alagoas: "AL", "amapá": "AP", amazonas: "AM", bahia: "BA", "ceará": "CE",
  "distrito federal": "DF", "espírito santo": "ES", "goiás": "GO", "maranhão": "MA", "mato grosso": "MT",
  "mato grosso do sul": "MS", "minas gerais": "MG", "pará": "PA", "paraíba": "PB", "paraná": "PR",
  pernambuco: "PE", "piauí": "PI", "rio de janeiro": "RJ", "rio grande do norte": "RN",
  "rio grande do sul": "RS", "rondônia": "RO", roraima: "RR", "santa catarina": "SC", "são paulo": "SP",
  sergipe: "SE", tocantins: "TO",
};

// The town after a venue's name, by the words that bring it: "Sítio X, em Brotas" → "Sítio X · Brotas".
const CIDADE_APOS = new RegExp(`,\\s+${ANTES_DA_CIDADE}(?=[A-ZÀ-Ú])`, "g");

function formatar(t) {
  return espacosSimples(
    semFinal(String(t).replace(/^1\.3\s*/, ""), /[.;,\s]/)
      .replace(/\s+[-–—]\s+/g, " · ")
      .replace(CIDADE_APOS, " · ")
      .replace(/,\s+(?=[A-ZÀ-Ú])/g, " · ")
      // "Joinville/SC" → "Joinville / SC"; an abbreviation of two single letters ("s/n") stays.
      .replace(/(?<![\wÀ-ú])([A-Za-z])\/([A-Za-z])(?![\wÀ-ú])|\s*\/\s*/g, (m, a, b) => (a ? `${a}/${b}` : " / ")),
  ).trim();
}

function comEstado(t) {
  const m = / · ([A-Za-zÀ-ú ]+)$/.exec(t);
  const nome = m ? m[1].trim().toLowerCase() : "";
  if (Object.hasOwn(UF, nome)) t = t.slice(0, m.index) + " / " + UF[nome];
  return t.replace(/ (?:·|-) ([A-Z]{2})$/, " / $1");
}

const casa = (l) => l.split(" · ")[0];

// The studio's written form of the same place, or this place with the state a known place of the
// same city gives.
function conhecido(lugar, locais) {
  const alvo = simplificar(lugar);
  const casaAlvo = simplificar(casa(lugar));
  const candidatos = locais.filter((k) => {
    const c = simplificar(casa(k));
    return c.length > 3 && (c === casaAlvo || casaAlvo.startsWith(c + " "));
  });
  for (const k of candidatos) {
    const segunda = k.split(" · ")[1];
    const cidade = segunda === undefined ? "" : simplificar(segunda.split(" / ")[0]);
    if (cidade && alvo.includes(cidade)) return k;
  }
  if (candidatos.length && !lugar.includes(" · ") && candidatos.every((k) => k === candidatos[0])) {
    return candidatos[0];
  }
  if (/\/ ?[A-Z]{2}$/.test(lugar)) return lugar;
  const ultima = simplificar(lugar.split(" · ").pop());
  for (const k of locais) {
    const m = /^(.+) \/ ([A-Z]{2})$/.exec(k.split(" · ").pop());
    if (m && simplificar(m[1]) === ultima) return `${lugar} / ${m[2]}`;
  }
  return lugar;
}

// A place the contract leaves to be decided or to be booked: "a definir", "a combinar", "a
// confirmar", "ainda não definido", "será definido pelos noivos", "os contratantes informarão",
// "informado posteriormente", "em aberto", "a ser reservado pelos noivos", "ainda em negociação com o
// buffet", "salão a contratar pelos CONTRATANTES", "a critério dos noivos". Whole words only.
const INI = "(?<![\\wÀ-ú])";
const FIM = "(?![\\wÀ-ú])";
const VERBOS = "defini|combina|confirma|decidi|escolh|determina|informa|acerta|estabelec|preench|indica|envia|reserva|contrata|fecha|aluga|loca|negocia|agenda|marca|cota|orça|alinha|verifica";
const A_DEFINIR = new RegExp(
  `${INI}(?:[aà]|por|ainda)\\s(?:ser(?:em)?\\s)?(?:defini[rd]|combina[rd]|confirma[rd]|decidi[rd]|escolh(?:er|id)|determina[rd]|informa[rd]|` +
    "acerta[rd]|estabelec|preench|indica[rd]|envia[rd]|reserva[rd]|contrata[rd]|fecha[rd]|aluga[rd]|loca[rd]|negocia[rd]|agenda[rd]|" +
    "marca[rd]|cota[rd]|or[cç]a[rd]|alinha[rd]|verifica[rd])" +
    `|${INI}(?:ser[aá]|ser[aã]o|vai\\sser|v[aã]o\\sser|n[aã]o(?:\\s(?:ainda|foi|est[aá]|ser[aá]))?|ainda)\\s` +
    "(?:definid|combinad|confirmad|decidid|escolhid|determinad|informad|comunicad|indicad|acertad|estabelecid|enviad|reservad|contratad|" +
    "fechad|alugad|locad|negociad|agendad|marcad)" +
    `|${INI}(?:${VERBOS}|comunica|decidi|escolhe)r(?:[aá]|[aã]o|emos)${FIM}` +
    // "os noivos vão informar", "os contratantes ficam de escolher", "deverá ser indicado".
    `|${INI}(?:ir[aáã]o|ir[aá]|v[aã]o|vai|vamos|dever[aáã]o|dever[aá]|devem|deve|ficam\\sde|fica\\sde|ficar[aã]o\\sde|ficou\\sde)` +
    `\\s(?:ainda\\s)?(?:ser\\s)?(?:(?:${VERBOS}|comunica|decidi|escolhe|estabelece)r|(?:${VERBOS}|comunica)d[oa]s?|escolhid[oa]s?|decidid[oa]s?)${FIM}` +
    `|${INI}(?:defini|escolhe|procura|busca|decidi|fecha|negocia|reserva|cota|visita|confirma|contrata|aluga)ndo${FIM}` +
    `|${INI}(?:indefinid|(?:em|sem)\\sdefini[cç][aã]o|em\\saberto${FIM}|sem\\slocal${FIM}|posteriormente|em\\snegocia[cç][aã]o|em\\scota[cç][aã]o|` +
    `em\\san[aá]lise|negociando|aguardando|a\\scrit[eé]rio\\sd|sujeit[oa]\\s[aà]\\sconfirma[cç][aã]o|confirma[cç][aã]o\\spendente|` +
    "pendente\\sde\\sconfirma[cç][aã]o)" +
    // "a paróquia ainda não confirmou", "buffet ainda sem contrato", "a reserva só abre 60 dias antes".
    `|${INI}n[aã]o\\s(?:\\S+\\s)?(?:confirmou|definiu|fechou|reservou|contratou|escolheu|liberou|assinou|respondeu)${FIM}` +
    `|${INI}sem\\s(?:contrato|reserva|confirma[cç][aã]o|defini[cç][aã]o|data)${FIM}` +
    `|${INI}reservas?\\s(?:s[oó]\\s)?(?:abre|abrem|ser[aá]\\sfeita|ainda)${FIM}`,
  "gi",
);
// Who will book or choose it, said of a place the text does not name ("a cargo dos noivos", "escolha
// dos contratantes"); beside a name ("Hotel Serra Azul, já reservado pelos noivos") the place is that.
const POR_CONTA_DE = new RegExp(
  `${INI}(?:(?:escolha|a\\scargo|responsabilidade|por\\sconta)\\sd[oa]s?\\s|pel[oa]s?\\s(?:pr[oó]pri[oa]s?\\s)?)` +
    `(?:noiv[oa]s?|contratantes?|clientes?)${FIM}`,
  "i",
);
// A name: a word with a capital and then lower-case letters, after the first word.
const NOMEIA = /\s[A-ZÀ-Þ][a-zà-ÿ]/;
// Words that say so alone ("Local: Pendente", "Igreja X (pendente)", "TBD"), unless they are a word of
// a name written with capitals beside them ("Sítio Pendente do Morro", "ESPAÇO PENDENTE VERDE").
const SOLTAS = /(?<![\wÀ-ú])(?:pendentes?|indefinid[oa]s?|tbd|tba|n\/d)(?![\wÀ-ú])/gi;
const CAPITAL = /^[A-ZÀ-Þ]/;
// A word written with a capital, as the words of a name are ("Espaço", "ESPAÇO"), with no sign after it.
const DE_NOME = /^[A-ZÀ-Þ][\wÀ-ÿ]*$/;
const palavraAntes = (t, em) => (/(?:^|\s)(\S+)\s$/.exec(t.slice(Math.max(0, em - 40), em)) || [])[1] ?? "";
const palavraDepois = (t, em) => (/^\s(\S+)/.exec(t.slice(em, em + 40)) || [])[1] ?? "";

function palavraSolta(lugar) {
  for (const m of lugar.matchAll(SOLTAS)) {
    if (m[0] === m[0].toLowerCase()) return m;
    const fim = m.index + m[0].length;
    if (!CAPITAL.test(palavraAntes(lugar, m.index)) && !CAPITAL.test(palavraDepois(lugar, fim))) return m;
  }
  return null;
}

// The first words of `lugar` that say the place is still to be decided, outside a capitalised name:
// such words written with capitals right beside another capitalised word are a name's ("Espaço
// Indefinido Bar"; "Espaço Em Aberto Eventos", between two such words when they are more than one).
function frasePendente(lugar) {
  for (const m of lugar.matchAll(A_DEFINIR)) {
    const palavras = m[0].split(" ");
    if (palavras.every((w) => DE_NOME.test(w))) {
      const antes = DE_NOME.test(palavraAntes(lugar, m.index));
      const depois = DE_NOME.test(palavraDepois(lugar, m.index + m[0].length));
      if (palavras.length === 1 ? antes || depois : antes && depois) continue;
    }
    return m;
  }
  return null;
}

// The first words that say the place is still to be decided or pending; null when none.
function pendencia(lugar) {
  const a = frasePendente(lugar);
  const b = palavraSolta(lugar);
  return a && b ? (a.index <= b.index ? a : b) : a || b;
}

// A value that names no place: "N/D", "n/a", "N.D.", "s/n", "NA", "não se aplica", "nenhum".
const SEM_LUGAR = /^(?:n\s?[/.]?\s?[da]\.?|s\s?[/.]\s?n\.?|n[aã]o\s+(?:se\s+aplica|h[aá]|consta)|nenhum|sem\s+local)$/i;

// A sentence that starts by saying there is none yet: "ainda não temos o local", "sem local" (and
// names nothing: "Sem Fronteiras Eventos" is a place).
const NEGA = /^(?:ainda|n[aã]o|sem|nenhu(?:m|ma))(?![\wÀ-ú])/i;

// No place: no letter at all ("____", "-"), a placeholder ("XXXX", "N/D"), a place still to be
// decided, or one the text leaves to someone without naming it.
const aDefinir = (lugar) =>
  !/[A-Za-zÀ-ú]/.test(lugar) || /^[xX\s._-]+$/.test(lugar) || SEM_LUGAR.test(lugar) || (NEGA.test(lugar) && !NOMEIA.test(lugar)) || !!pendencia(lugar) ||
  (POR_CONTA_DE.test(lugar) && !NOMEIA.test(lugar));

// A place's own name: a capital, and a second capitalised word or all in capitals ("Fazenda Santa
// Rita", "CTG Tropeiros"), never a common noun alone ("Igreja", "salão de festas").
const nomeDeLugar = (t) => /^[A-ZÀ-Þ]/.test(t) && (NOMEIA.test(t) || /^[A-ZÀ-Þ]{2,}(?:\s|$)/.test(t)) && !aDefinir(t);

// Words between a place's name and the words that say it is still to be decided that speak of that
// place or of who decides it ("Fazenda Santa Rita, ainda a confirmar", "Igreja Matriz – local a confirmar",
// "Hotel Serra Azul, os noivos vão confirmar"); any other
// word makes them another thing's ("Espaço Verde, decoração a definir").
const DO_PROPRIO_LUGAR =
  /^(?:\s|(?<![\wÀ-ú])(?:ainda|mas|por[eé]m|sendo|o|a|os|as|local|lugar|espa[cç]o|endere[cç]o|reserva|loca[cç][aã]o|noiv[oa]s?|contratantes?|clientes?)(?![\wÀ-ú]))*$/i;
const SEPARADOR = /\s[-–—·]\s|[,;(]/g;
// What may follow the words that say it is still to be decided when they speak of the place ("a
// confirmar com os noivos", "a definir pelos noivos até 60 dias antes"); another word makes them a
// thing's the text names after them ("a definir horário").
const SEGUE_O_LUGAR =
  /^(?:$|[\s,.;:()–—-]|(?:pel[oa]s?|com|at[eé]|por|n[oa]s?|em|e|ou|[ao]s?|d[eoa]s?|ainda|posteriormente|oportunamente|futuramente|junto|entre|conforme|mediante|quando|via|ap[oó]s|antes|depois|confirma[cç][aã]o|defini[cç][aã]o|resposta|retorno|[A-ZÀ-Þ]\S*)(?![\wÀ-ú]))/;

// An article and a common noun right after those words: the thing they speak of, another than the
// place ("a definir a decoração", "vão confirmar o horário").
const OUTRA_COISA =
  /^(?:[ao]s?)\s(?!(?:local|lugar|espa[cç]o|endere[cç]o|sal[aã]o|igreja|buffet|noiv[oa]s?|contratantes?|clientes?)(?![\wÀ-ú]))[a-zà-ÿ]/;

// A place named and then given as still to be confirmed or decided ("Fazenda Santa Rita, a ser
// confirmada", "Igreja Matriz (a confirmar), Joinville/SC", "Igreja Matriz (pendente)"): {nome (the
// place without those words), confirmar (whether they speak of confirming it)}, or {nome: the whole
// text, outro: true} when those words speak of another thing; null when no place is named before them.
function nomeadoMasPendente(lugar) {
  const m = pendencia(lugar);
  if (!m || m.index === 0) return null;
  const duvida = INCERTEZA(citacaoDoLugar(lugar, m.index), "local");
  const antes = lugar.slice(0, m.index);
  let corte = -1;
  for (const s of antes.matchAll(SEPARADOR)) corte = s.index;
  const nome = (corte < 0 ? antes : antes.slice(0, corte)).trim();
  if (!nomeDeLugar(nome)) return null;
  const entre = corte < 0 ? "" : antes.slice(corte).replace(/^\s?[-–—·,;(]\s?/, "");
  const depois = lugar.slice(m.index + m[0].length).replace(/^[\wÀ-ú]*/, "").replace(/^\s/, "");
  // Said of another thing than the place: the place stays as written, and what is left open goes to
  // the user when it may be the place's ("local exato na praia ainda será escolhido").
  if (!DO_PROPRIO_LUGAR.test(entre) || !SEGUE_O_LUGAR.test(depois) || OUTRA_COISA.test(depois)) {
    return { nome: lugar, outro: true, aviso: DE_OUTRA_COISA.test(entre + " " + depois) ? "" : duvida };
  }
  // Words in parentheses leave what follows them: "Igreja Matriz (a confirmar), Joinville/SC".
  const fecha = antes[corte] === "(" ? lugar.indexOf(")", m.index) : -1;
  return { nome: nome + (fecha < 0 ? "" : lugar.slice(fecha + 1)), confirmar: /confirm|pendente/i.test(lugar.slice(m.index, m.index + m[0].length + 20)) };
}

// Things of the event that are not its place: what is left open about them is no term of the reading.
const DE_OUTRA_COISA = /(?<![\wÀ-ú])(?:decora[cç][aã]o|hor[aá]rio|card[aá]pio|buffet\sde|m[uú]sica|banda|dj|flores|convidados)(?![\wÀ-ú])/i;

// The words around a place's open term, to quote: back to the separator before them, at most 70 characters.
function citacaoDoLugar(lugar, em) {
  const antes = lugar.slice(Math.max(0, em - 40), em);
  const corte = Math.max(antes.lastIndexOf("("), antes.lastIndexOf(" · "), antes.lastIndexOf(","));
  const s = (corte >= 0 ? antes.slice(corte).replace(/^[(,]|^ · /, "") : antes) + lugar.slice(em, em + 50).split(/[),;]| · /)[0];
  return s.trim().length > 70 ? s.trim().slice(0, 69) + "…" : s.trim();
}

// `t` up to the first match of `corte` outside parentheses.
function foraDeParenteses(t, corte) {
  const re = new RegExp(corte.source, "g");
  for (const m of t.matchAll(re)) {
    const antes = t.slice(0, m.index);
    if ((antes.match(/\(/g) || []).length <= (antes.match(/\)/g) || []).length) return antes;
  }
  return t;
}

// A place given as the one before it: "o mesmo da cerimônia", "no mesmo local", "idem".
const MESMO_LUGAR = /^(?:n?[oa]s?\s+)?mesm[oa]s?(?:\s+(?:d[aoe]s?|local|lugar|espa[cç]o|endere[cç]o)(?![\wÀ-ú])|$)|^(?:idem|igual)(?![\wÀ-ú])/i;

const OBSERVACAO_NO_FIM = /\s?\([a-zà-ÿ][^()]*\)$/;

export const AINDA_A_CONFIRMAR = "O contrato dá o local como ainda a confirmar. Confira o local.";
export const AINDA_NAO_DEFINIDO = "O contrato dá o local como ainda não definido. Confira o local.";

// One place the clause gives, formatted: {lugar ("" when it names none), aviso}. A place named and
// then given as still to be confirmed or decided keeps its name, with the aviso that says so.
function umLugar(bruto) {
  // What follows a semicolon is another sentence about the place ("; em dia de chuva, …"), read by the
  // check of the clause, never part of the place.
  const lugar = formatar(foraDeParenteses(String(bruto), /\s?;\s/));
  // "Será o mesmo do ensaio": a place given by another names none.
  if (MESMO_LUGAR.test(lugar.replace(/^(?:ser[aá]|[eé])\s+/i, ""))) return { lugar: "", aviso: "" };
  // A remark in lower case after the place is none of its name: "(estacionamento no local)",
  // "(religioso)"; one that leaves the place in doubt stays with it, for the user to see.
  if (!aDefinir(lugar)) {
    const obs = OBSERVACAO_NO_FIM.exec(lugar);
    return { lugar: obs && !emDuvida(obs[0]) ? lugar.slice(0, obs.index) : lugar, aviso: "" };
  }
  const n = nomeadoMasPendente(lugar);
  if (!n) return { lugar: "", aviso: "" };
  if (n.outro) return { lugar: n.nome, aviso: n.aviso };
  const nome = formatar(n.nome);
  if (aDefinir(nome)) return { lugar: "", aviso: "" };
  return { lugar: nome, aviso: n.confirmar ? AINDA_A_CONFIRMAR : AINDA_NAO_DEFINIDO };
}

const RECEPCAO = /(?:Local\s+da\s+)?recep[cç][aã]o\s*:\s*(.*)$/i;
const CERIMONIA = /(?:Local\s+da\s+)?cerim[oô]nia\s*:\s*(.*)$/i;
const QUALQUER = /Local(?:(?!local)[^:])*:\s*(.*)$/i;

// The moment a piece of the place clause names, by its first words ("cerimônia religiosa na …", "a
// recepção será no …", "festa no …") or a label after it ("(cerimônia)", "(religioso)", "(recepção)").
const MOMENTO_NO_INICIO =
  /^(?:[ao]\s+)?(?:(cerim[oô]nia|celebra[cç][aã]o|casamento)(?:\s+(religios[oa]|civil))?|(recep[cç][aã]o|festa|jantar|coquetel|baile))(?:\s+(?:ser[aá]|acontecer[aá]|ocorrer[aá]))?(?:\s*:\s*|\s+(?:n[oa]s?|em)\s+)/i;
const MOMENTO_NO_FIM = /\s?\((cerim[oô]nia|religios[oa]|igreja|civil|recep[cç][aã]o|festa)\)\s*$/i;
function momento(peca) {
  const a = MOMENTO_NO_INICIO.exec(peca);
  if (a) return { tipo: a[3] ? "recepcao" : a[2] && /civil/i.test(a[2]) ? "civil" : "cerimonia", lugar: peca.slice(a[0].length) };
  const b = MOMENTO_NO_FIM.exec(peca);
  if (b) return { tipo: /recep|festa/i.test(b[1]) ? "recepcao" : /civil/i.test(b[1]) ? "civil" : "cerimonia", lugar: peca.slice(0, b.index) };
  return null;
}

// A place clause that gives each moment its place in pieces of its own ("Igreja X, Cidade/UF (cerimônia);
// Buffet Y, Cidade/UF (recepção)", "cerimônia religiosa na Igreja X; festa no Salão Y"): the
// ceremony's and the reception's, the civil wedding's only when no other ceremony has one. null when
// the clause is not so written.
function lugaresPorMomento(texto) {
  // "…, ambos em Uberlândia/MG": the town of every piece.
  let cidade = "";
  texto = texto.replace(/,?\s(?:ambos|ambas|todos|todas)\s(?:em|n[oa])\s([^;]+)$/i, (_, c) => {
    cidade = c;
    return "";
  });
  const pecas = texto
    .split(/\s?;\s|,?\s(?=(?:e|com)\s+(?:[ao]\s+)?(?:recep[cç][aã]o|festa|jantar|cerim[oô]nia)[\wÀ-ú\s]{0,20}?\s(?:n[oa]s?|em)\s[A-ZÀ-Ú])/i)
    .map((p) => semFinal(p.replace(/^(?:e|com)\s+/i, "").trim(), /[.;,\s]/))
    .filter(Boolean)
    .map((p) => (cidade ? `${p}, ${cidade}` : p));
  if (pecas.length < 2) return null;
  const momentos = pecas.map(momento);
  // "Capela X, em Franca/SP, com recepção no Espaço Y": the place named first, with no word of its
  // moment, before the reception's, is the ceremony's.
  if (!momentos[0] && momentos.slice(1).every((m) => m && m.tipo === "recepcao")) momentos[0] = { tipo: "cerimonia", lugar: pecas[0] };
  if (momentos.filter(Boolean).length < 2) return null;
  const de = (tipo) => momentos.filter((m) => m && m.tipo === tipo).map((m) => umLugar(m.lugar));
  const cerimonia = de("cerimonia").length ? de("cerimonia") : de("civil");
  const recepcao = de("recepcao");
  if (cerimonia.length !== 1 || recepcao.length > 1 || !cerimonia[0].lugar) return null;
  const c = cerimonia[0];
  const r = recepcao[0];
  if (!r || !r.lugar || simplificar(r.lugar) === simplificar(c.lugar)) return c;
  return { lugar: `${comEstado(c.lugar)} (cerimônia) · ${comEstado(r.lugar)} (recepção)`, aviso: c.aviso || r.aviso };
}

// The place in the one-line place clause: {local ("" when it names none, or one still to be
// decided), aviso (when the place it names is still to be confirmed or decided)}.
export function lerLugar(clausula, locais = []) {
  clausula = umaLinha(clausula);
  // The reception's own label, and before it the ceremony's ("Local da cerimônia:", "Cerimônia:"), or
  // the clause's own ("Local: Hotel X; Local da recepção: …").
  const recepcao = RECEPCAO.exec(clausula);
  const antes = recepcao ? clausula.slice(0, recepcao.index) : clausula;
  const cerimonia = CERIMONIA.exec(antes) || (recepcao ? QUALQUER.exec(antes) : null);
  let lugar = "";
  let aviso = "";
  const c1 = cerimonia ? formatar(cerimonia[1]) : "";
  if (c1) {
    // A reception still to be decided, or at the same place ("o mesmo da cerimônia", "idem"), leaves
    // the ceremony's place alone.
    const c = umLugar(cerimonia[1]);
    const r = recepcao && c.lugar ? umLugar(recepcao[1]) : null;
    const r1 = r && r.lugar && !MESMO_LUGAR.test(r.lugar) ? r.lugar : "";
    lugar = r1 && r1 !== c.lugar ? `${c.lugar} (cerimônia) · ${r1} (recepção)` : c.lugar;
    aviso = c.aviso || (r1 ? r.aviso : "");
  } else {
    const qualquer = QUALQUER.exec(clausula);
    const porMomento = qualquer ? lugaresPorMomento(qualquer[1]) : null;
    if (porMomento) ({ lugar, aviso } = porMomento);
    else ({ lugar, aviso } = qualquer ? umLugar(qualquer[1]) : { lugar: "", aviso: "" });
    // Another place named after a semicolon, with no word of whose it is: which is the event's is
    // not said.
    if (lugar && !aviso && qualquer && !porMomento) {
      const outro = qualquer[1].split(/\s?;\s/).slice(1).find((p) => nomeDeLugar(p.trim()) && /\/\s?[A-Z]{2}\b|[-–—]\s?[A-Z]{2}\b|,\s?[A-ZÀ-Ú]/.test(p));
      if (outro) aviso = `O contrato cita mais de um local («${citacaoDoLugar(outro.trim(), 0)}»), sem dizer de qual momento. Confira o local.`;
    }
  }
  if (!lugar) return { local: "", aviso: "" };
  lugar = comEstado(lugar);
  const conhecidos = (Array.isArray(locais) ? locais : []).filter((k) => typeof k === "string" && k.trim());
  return { local: conhecidos.length ? conhecido(lugar, conhecidos) : lugar, aviso };
}

// The place alone.
export function lerLocal(clausula, locais = []) {
  return lerLugar(clausula, locais).local;
}
