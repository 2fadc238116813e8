// The event's place from the place clause: ceremony and reception, written as
// "venue · city / UF", and matched against the places the studio already wrote in its projects so
// that its own spelling is kept.
import { espacosSimples, semFinal, simplificar, umaLinha } from "./comum.js";

const UF = {
  acre: "AC", alagoas: "AL", "amapá": "AP", amazonas: "AM", bahia: "BA", "ceará": "CE",
  "distrito federal": "DF", "espírito santo": "ES", "goiás": "GO", "maranhão": "MA", "mato grosso": "MT",
  "mato grosso do sul": "MS", "minas gerais": "MG", "pará": "PA", "paraíba": "PB", "paraná": "PR",
  pernambuco: "PE", "piauí": "PI", "rio de janeiro": "RJ", "rio grande do norte": "RN",
  "rio grande do sul": "RS", "rondônia": "RO", roraima: "RR", "santa catarina": "SC", "são paulo": "SP",
  sergipe: "SE", tocantins: "TO",
};

function formatar(t) {
  return espacosSimples(
    semFinal(String(t).replace(/^1\.3\s*/, ""), /[.;,\s]/)
      .replace(/\s+[-–—]\s+/g, " · ")
      .replace(/,\s+(?=[A-ZÀ-Ú])/g, " · ")
      .replace(/\s*\/\s*/g, " / "),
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
    `|${INI}(?:defini|escolhe|procura|busca|decidi|fecha|negocia|reserva|cota|visita|confirma|contrata|aluga)ndo${FIM}` +
    `|${INI}(?:indefinid|(?:em|sem)\\sdefini[cç][aã]o|em\\saberto${FIM}|sem\\slocal${FIM}|posteriormente|em\\snegocia[cç][aã]o|em\\scota[cç][aã]o|` +
    `em\\san[aá]lise|negociando|aguardando|a\\scrit[eé]rio\\sd)`,
  "i",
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

function palavraSolta(lugar) {
  for (const m of lugar.matchAll(SOLTAS)) {
    if (m[0] === m[0].toLowerCase()) return true;
    const antes = /(?:^|\s)(\S+)\s$/.exec(lugar.slice(Math.max(0, m.index - 40), m.index));
    const depois = /^\s(\S+)/.exec(lugar.slice(m.index + m[0].length, m.index + m[0].length + 40));
    if (!(antes && CAPITAL.test(antes[1])) && !(depois && CAPITAL.test(depois[1]))) return true;
  }
  return false;
}

// No place: no letter at all ("____", "-"), a placeholder ("XXXX"), a place still to be decided, or
// one the text leaves to someone without naming it.
const aDefinir = (lugar) =>
  !/[A-Za-zÀ-ú]/.test(lugar) || /^[xX\s._-]+$/.test(lugar) || A_DEFINIR.test(lugar) || palavraSolta(lugar) ||
  (POR_CONTA_DE.test(lugar) && !NOMEIA.test(lugar));

// A place given as the one before it: "o mesmo da cerimônia", "no mesmo local", "idem".
const MESMO_LUGAR = /^(?:n?[oa]s?\s+)?mesm[oa]s?(?:\s+(?:d[aoe]s?|local|lugar|espa[cç]o|endere[cç]o)(?![\wÀ-ú])|$)|^(?:idem|igual)(?![\wÀ-ú])/i;

// The place in the one-line place clause; "" when it names none, or one still to be decided.
export function lerLocal(clausula, locais = []) {
  clausula = umaLinha(clausula);
  const cerimonia = /Local\s+da\s+cerim[oô]nia\s*:\s*(.*?)(?=\s*Local\s+da\s+recep|$)/i.exec(clausula);
  const recepcao = /Local\s+da\s+recep[cç][aã]o\s*:\s*(.*)$/i.exec(clausula);
  let lugar = "";
  const c1 = cerimonia ? formatar(cerimonia[1]) : "";
  if (c1) {
    // A reception still to be decided, or at the same place ("o mesmo da cerimônia", "idem"), leaves
    // the ceremony's place alone.
    const r1 = recepcao && !aDefinir(formatar(recepcao[1])) && !MESMO_LUGAR.test(formatar(recepcao[1])) ? formatar(recepcao[1]) : "";
    lugar = r1 && r1 !== c1 ? `${c1} (cerimônia) · ${r1} (recepção)` : c1;
  } else {
    const qualquer = /Local(?:(?!local)[^:])*:\s*(.*)$/i.exec(clausula);
    lugar = qualquer ? formatar(qualquer[1]) : "";
  }
  if (aDefinir(lugar)) return "";
  lugar = comEstado(lugar);
  const conhecidos = (Array.isArray(locais) ? locais : []).filter((k) => typeof k === "string" && k.trim());
  return conhecidos.length ? conhecido(lugar, conhecidos) : lugar;
}
