// When a payment falls due, as the piece of the payment clause that names it says: a date written,
// a time before or after the event ("30 dias antes", "uma semana antes do evento", "1 (um) mês
// antes", "48 horas antes", "5 dias úteis antes", "na véspera"), a time after the signing, the
// event's day or week, or nothing. A piece that speaks of a time before the event the reader cannot
// measure is never dated silently on the event: it carries an aviso, like every date the reader chose.
import {
  DATA_COM_BARRAS, FIM_DO_EVENTO, MES_RE, NOME_DO_EVENTO, dataComBarras, dataPorExtenso, diaNoMes, diasEntre, ehNumero, partesData, somarDias,
} from "./comum.js";
import { diasCorridos } from "./prazo.js";
import { NUMERO_EXTENSO, valorPorExtenso } from "./valores.js";

const re = (fonte) => new RegExp(fonte, "i");
const FIM = "(?![\\wÀ-ú])";
// A quantity, in figures or words, with the other writing in parentheses: "30 (trinta)", "uma",
// "quarenta e oito". Groups: the figures, the words.
const QUANTIDADE =
  `(?:(?<![\\d.,])(\\d{1,3})(?!\\d)|(?<![\\wÀ-ú])(${NUMERO_EXTENSO}(?:\\s(?:e\\s)?${NUMERO_EXTENSO}){0,3})${FIM})(?:\\s?\\([^()]{0,60}\\))?`;
// A quantity of time: "30 dias", "5 dias úteis", "2 semanas", "um mês", "48h". Groups 1-4: the
// figures, the words, the unit, "corridos" or "úteis".
const TEMPO = `${QUANTIDADE}\\s?(dias?|semanas?|quinzenas?|m[eê]s|meses|horas?|hrs?|hs?)${FIM}(?:\\s(corridos|[uú]teis)${FIM})?`;
const TEMPO_ANTES = re(`${TEMPO}\\s(?:antes|anteriores|que\\santeced|de\\santeced)`);
// A time before something that is not the event: "5 dias antes do ensaio", "10 dias antes da entrega".
const ANTES_DE_OUTRA_COISA = /^\s?(?:d[aoe]s?|à|ao)\s(?:entrega|envio|assinatura|contrata|sess|ensaio|pr[eé]|vencimento|pagamento|parcela|[aá]lbum|fotos|material)/i;
const ANTECEDENCIA_DE = re(`anteced[eê]ncia(?:\\sm[ií]nima)?\\sde\\s(?:at[eé]\\s)?${TEMPO}`);
// "após", "depois", "a contar da", "contados do", or "da" before the signing's words.
const TEMPO_DEPOIS = re(
  `${TEMPO}\\s(?:ap[oó]s|depois|a\\scontar\\sd[aoe]|contad[oa]s\\sd[aoe]|d[ao](?=\\s(?:data\\sd[ae]\\s)?(?:assinatura|contrata)))`,
);
// A time and nothing it counts from: "50% em 30 dias", "a primeira para 30 dias".
const SO_TEMPO = re(`(?:\\bem|\\bpara)\\s(?:at[eé]\\s)?${TEMPO}(?!\\s(?:antes|anteriores|ap[oó]s|depois|anteced|contad|a\\s(?:partir|contar)|d[aoe]\\s))`);
const VESPERA = /v[eé]spera|\bdia\s+anterior/i;
// What a time after counts from: the signing, or the event.
const DA_ASSINATURA = /^\s?(?:[àa]|d[ao]|[oa])?\s?(?:data\s+d[ae]\s+)?(?:assinatura|contrata[cç][aã]o)/i;
const DO_EVENTO_DEPOIS = re(`^\\s?(?:[oa]\\s)?(?:data\\s+d[oa]\\s|realiza[cç][aã]o\\s+d[oa]\\s|${FIM_DO_EVENTO})?${NOME_DO_EVENTO}`);
const SEMANA = /semana\s+d[oa]\s+(?:evento|casamento|cerim[oô]nia|festa)/i;
// Due on the event's day, or by it: "no dia do evento", "até o casamento", "antes da cerimônia".
const NO_DIA_DO_EVENTO = /(?:\bn[oa]|\bat[eé](?:\s+[oa])?)\s+(?:dia|data)\s+d[oa]\s+(?:evento|casamento|cerim[oô]nia|festa)/i;
const NO_EVENTO =
  /(?:\bno|\bna|\bat[eé](?:\s+[oa])?|\bantes\s+d[oa])\s+(?:(?:dia|data)\s+d[oa]\s+|realiza[cç][aã]o\s+d[oa]\s+)?(?:evento|casamento|cerim[oô]nia|festa)/i;
const APOS_EVENTO = re(`(?:ap[oó]s\\s+(?:[oa]\\s+)?|depois\\s+d[oa]\\s+)(?:realiza[cç][aã]o\\s+d[oa]\\s+|${FIM_DO_EVENTO})?${NOME_DO_EVENTO}`);
const NA_ENTREGA = /entreg[au]/i;
// Words that say when in a way the reader did not read ("até 5 dias após o recebimento do boleto",
// "no dia da celebração", "em 15/04"): a piece with them says when, in words the reader does not know.
const PISTA_DE_DATA = new RegExp(
  `\\d{1,2}\\s?/\\s?\\d{1,2}|${MES_RE}|(?<![\\wÀ-ú])(?:dias?|semanas?|quinzenas?|m[eê]s|meses|horas?|datas?|vencimentos?|vencer?|vence[mr]|` +
    "v[eé]spera|prazo|at[eé]\\s+[oa]|ap[oó]s\\s+[oa]|antes\\s+d[oa]?)(?![\\wÀ-ú])",
  "i",
);
// A time before something, and a measure of it the reader did not read: "alguns dias antes",
// "na semana anterior ao evento", "com antecedência". Amounts, percentages and dates are no measure.
const PALAVRA_DE_ANTES = /\bantes\b|anteced|anterior/i;
const MEDIDA =
  /\d|(?<![\wÀ-ú])(?:dias?|semanas?|quinzenas?|m[eê]s|meses|horas?|[uú]teis|prazo|poucos?|poucas|alguns|algumas|uns|umas)(?![\wÀ-ú])|anteced|anterior/i;
const NAO_MEDIDA = new RegExp(
  `R\\$\\s?[\\d.,]+(?:\\s?\\([^()]{0,150}\\))?|(?<![\\d.,])\\d{1,3}(?:,\\d+)?\\s?%(?:\\s?\\([^()]{0,60}\\))?|${DATA_COM_BARRAS}`,
  "gi",
);

// A due date still to be agreed or set: "em data a combinar", "vencimento a ser definido", "data
// ainda a ser acertada", "em data oportuna", "em aberto", "na data que for combinada", "quando as
// partes acordarem", "em data que os noivos escolherem", "a critério dos noivos".
const ACERTAR = "combin|defin|acert|ajust|acord|pactu|agend|estabelec|marc|fix|inform|convencion|estipul|determin|escolh|decid|negoci|indic";
const EM_ABERTO = new RegExp(
  "(?<![\\wÀ-ú])(?:(?:datas?|dia|vencimentos?|prazo)\\s(?:ainda\\s)?)?(?:a\\s(?:ser(?:em)?\\s)?(?:combinad|definid|acertad|ajustad|acordad|pactuad|agendad|estabelecid|marcad|fixad|informad|convencionad|estipulad|determinad|escolhid|decidid|negociad|indicad)[oa]s?" +
    "|a\\s(?:combinar|definir|acertar|ajustar|acordar|agendar|estabelecer|marcar|fixar|informar|convencionar|estipular|determinar|escolher|decidir|negociar|indicar)(?![\\wÀ-ú])|em\\saberto(?![\\wÀ-ú])|(?:em\\s)?data\\soportuna|oportunamente" +
    `|(?:data|dia|momento|ocasi[aã]o|vencimento)\\s(?:que|em\\sque|a\\sser)\\s(?:\\S+\\s){0,3}?(?:for(?:em)?\\s)?(?:${ACERTAR})\\w*` +
    `|quando\\s(?:as\\spartes|os\\snoivos|os\\scontratantes|a\\scontratada|o\\scontratado|ambos|ambas)\\s(?:\\S+\\s){0,2}?(?:${ACERTAR})\\w*` +
    "|a\\scrit[eé]rio\\sd[aoe]s?\\s(?:partes|noivos|contratantes|contratad[ao]|casal|cliente))",
  "i",
);

// The longest time a payment clause counts, by unit; a longer one is not read.
const LIMITE = { d: 730, u: 260, s: 104, q: 52, m: 24, h: 720 };
const NOMES = { d: ["dia", "dias"], u: ["dia útil", "dias úteis"], s: ["semana", "semanas"], q: ["quinzena", "quinzenas"], m: ["mês", "meses"], h: ["hora", "horas"] };

// A match of TEMPO (its groups from `g`) → {n, u (the unit's letter: d, u for business days, s, q,
// m, h), prazo (its words, "30 dias")}; null when the quantity is not a number or is too long.
function tempo(m, g = 1) {
  const n = m[g] !== undefined ? Number(m[g]) : valorPorExtenso(m[g + 1]);
  const letra = m[g + 2].toLowerCase()[0];
  const u = letra === "d" && m[g + 3] && /[uú]teis/i.test(m[g + 3]) ? "u" : letra;
  if (!Number.isInteger(n) || n < 1 || n > LIMITE[u]) return null;
  return { n, u, prazo: `${n} ${NOMES[u][n === 1 ? 0 : 1]}` };
}

// The date `t` (a result of `tempo`) before (sentido -1) or after `base`; "" without a base. For
// business days and hours, also the calendar days counted; hours are whole days when a multiple of
// 24, else rounded up to the day that keeps the payment in time.
function contar(base, t, sentido) {
  const r = { ...t, venc: "", dias: null };
  if (!partesData(base)) return r;
  if (t.u === "m") {
    const p = partesData(base);
    r.venc = diaNoMes(p[0], p[1], p[2], sentido * t.n);
    return r;
  }
  const dias = { d: t.n, s: 7 * t.n, q: 15 * t.n, h: Math.ceil(t.n / 24) }[t.u] ?? diasCorridos(base, t.n, sentido);
  r.venc = somarDias(base, sentido * dias);
  if (t.u === "u" || (t.u === "h" && t.n % 24 !== 0)) r.dias = dias;
  return r;
}

// The due date a time written in `c` gives: {venc, como, n, u, prazo, dias, em (where it is
// written)}; null when `c` writes none.
export function porTempo(c, data, assinatura) {
  const mAntes = TEMPO_ANTES.exec(c) || ANTECEDENCIA_DE.exec(c);
  if (mAntes) {
    const t = tempo(mAntes);
    const fim = mAntes.index + mAntes[0].length;
    if (ANTES_DE_OUTRA_COISA.test(c.slice(fim, fim + 40))) return { venc: data || "", como: "outro", em: mAntes.index };
    return t ? { ...contar(data, t, -1), como: "antes", em: mAntes.index } : null;
  }
  const mVespera = VESPERA.exec(c);
  if (mVespera) {
    return { venc: data ? somarDias(data, -1) : "", como: "antes", n: 1, u: "d", prazo: "1 dia", vespera: true, em: mVespera.index };
  }
  const mDepois = TEMPO_DEPOIS.exec(c);
  if (mDepois) {
    const t = tempo(mDepois);
    const depois = c.slice(mDepois.index + mDepois[0].length, mDepois.index + mDepois[0].length + 60);
    if (t && DA_ASSINATURA.test(depois)) return { ...contar(assinatura, t, 1), como: "assinatura", em: mDepois.index };
    if (t && DO_EVENTO_DEPOIS.test(depois)) return { ...contar(data, t, 1), como: "apos", em: mDepois.index };
    return null;
  }
  const mSo = SO_TEMPO.exec(c);
  if (mSo) {
    const t = tempo(mSo);
    return t ? { ...contar(assinatura, t, 1), como: "prazo", em: mSo.index } : null;
  }
  const mSemana = SEMANA.exec(c);
  return mSemana ? { venc: data ? somarDias(data, -5) : "", como: "semana", em: mSemana.index } : null;
}

// How many times a piece names when something falls due: dates, times before or after the event or
// the signing, the eve, the event's day or week, the signing itself. Two in a piece that names two
// payments ("Entrada no ato da assinatura R$ 3.000,00 Saldo 01/09/2027 R$ 5.000,00") leave which is
// whose unsaid.
const MOMENTOS_G = [TEMPO_ANTES, ANTECEDENCIA_DE, TEMPO_DEPOIS, SO_TEMPO, VESPERA, SEMANA, NO_DIA_DO_EVENTO,
  new RegExp(DATA_COM_BARRAS), new RegExp(`\\d{1,2}\\s*(?:[º°]\\s*)?de\\s+${MES_RE}\\s+de\\s+\\d{4}`, "i"),
  /(?<![\wÀ-ú])(?:no\s+ato(?:\s+d[ao])?\s+)?(?:assinatura|contrata[cç][aã]o|fechamento)(?![\wÀ-ú])|(?<![\wÀ-ú])no\s+ato(?![\wÀ-ú])/i].map((r) => new RegExp(r.source, "gi"));
const BASE_DO_TEMPO = /^\s?(?:[àa]|d[aoe]|[oa])?\s?(?:data\s+d[ae]\s+)?(?:assinatura|contrata[cç][aã]o)/i;
export function momentos(c) {
  const trechos = [];
  for (const [k, r] of MOMENTOS_G.entries()) {
    for (const m of c.matchAll(r)) {
      // A time after something takes the words of what it counts from ("10 dias após a assinatura").
      const base = k < 4 ? BASE_DO_TEMPO.exec(c.slice(m.index + m[0].length, m.index + m[0].length + 40)) : null;
      const [ini, fim] = [m.index, m.index + m[0].length + (base ? base[0].length : 0)];
      if (!trechos.some(([a, b]) => ini < b && a < fim)) trechos.push([ini, fim]);
    }
  }
  return trechos.length;
}

// A time before something whose measure the reader did not read.
function antesSemMedida(c) {
  const m = PALAVRA_DE_ANTES.exec(c);
  return !!m && MEDIDA.test(c.slice(0, m.index + m[0].length).replace(NAO_MEDIDA, " "));
}

// When a payment falls due, as the piece `c` of the clause says: {venc, como, …}. como is "data" (a
// date written), "antes" or "apos" (a time before or after the event), "assinatura" (a time after
// the signing), "prazo" (a time, counted from the signing), "semana" (the event's week: 5 days
// before), "evento" (on or by the event), "depois" (after the event, no day said), "entrega" (on
// the delivery of the material), "vago" (a time before the event the reader could not measure),
// "outro" (a time before something else than the event) or "" (nothing said); the last five take the
// event date. A written date is kept when it is plausible (not after the event, not before the
// signing, within 10 days of the date the piece describes).
export function quando(c, data, assinatura) {
  // A date left to be agreed is open, whatever bound the piece gives it ("em data a combinar, antes do
  // casamento"): the bound is no due date.
  const aberto = EM_ABERTO.exec(c);
  if (aberto) return { venc: "", como: "aberto", citado: aberto[0] };
  const escrito = porTempo(c, data, assinatura);
  const calc = escrito && escrito.como !== "outro" ? escrito : null;
  const b = dataComBarras(c) || dataPorExtenso(c);
  const plausivel =
    b && data && b <= data && (!assinatura || b >= assinatura) && (!calc || !calc.venc || Math.abs(diasEntre(b, calc.venc)) <= 10);
  if (plausivel) return { venc: b, como: "data" };
  if (calc && (calc.venc || !b)) return calc;
  if (b) return { venc: b, como: "data" };
  if (escrito) return escrito;
  const noEvento = { venc: data || "" };
  if (APOS_EVENTO.test(c)) return { ...noEvento, como: "depois" };
  if (NO_DIA_DO_EVENTO.test(c)) return { ...noEvento, como: "evento" };
  if (antesSemMedida(c)) return { ...noEvento, como: "vago" };
  if (NO_EVENTO.test(c)) return { ...noEvento, como: "evento" };
  if (NA_ENTREGA.test(c)) return { ...noEvento, como: "entrega" };
  return { ...noEvento, como: "", ilegivel: PISTA_DE_DATA.test(c) };
}

const dataCurta = (iso) => (iso ? iso.split("-").reverse().join("/") : "");

// What the due date `q` reads as in a sentence: "30 dias antes do evento", "5 dias úteis após a assinatura".
function descrito(q) {
  if (q.como === "antes") return `${q.prazo} antes do evento`;
  if (q.como === "apos") return `${q.prazo} após o evento`;
  if (q.como === "assinatura") return `${q.prazo} após a assinatura`;
  return `em ${q.prazo}`;
}

// The aviso for a due date the reader chose or counted, naming what falls due ("o saldo", "o pagamento").
export function avisoDoVencimento(q, oQue, avisos) {
  const diz = `O contrato diz que ${oQue} vence`;
  const confira = "Confira o vencimento.";
  if (q.como === "aberto") {
    avisos.push(`O contrato deixa em aberto quando vence ${oQue} («${q.citado}»); ficou sem vencimento. ${confira}`);
    return;
  }
  if (!q.venc) return;
  if (q.como === "semana") avisos.push(`${diz} na semana do evento; usei 5 dias antes. ${confira}`);
  else if (q.como === "depois") avisos.push(`${diz} depois do evento, sem dizer o dia; usei a data do evento. ${confira}`);
  else if (q.como === "vago") avisos.push(`${diz} antes do evento, sem um prazo que eu consiga contar; usei a data do evento. ${confira}`);
  else if (q.como === "outro") avisos.push(`${diz} antes de outra data que não a do evento; usei a data do evento. ${confira}`);
  else if (q.como === "entrega") avisos.push(`${diz} na entrega do material, sem dizer o dia; usei a data do evento. ${confira}`);
  else if (q.como === "prazo") avisos.push(`${diz} em ${q.prazo}, sem dizer contados de quando; contei da assinatura (${dataCurta(q.venc)}). ${confira}`);
  else if (q.como === "") {
    // Words the reader does not know are no proof that the contract says nothing.
    avisos.push(`${q.ilegivel ? "Não consegui ler quando vence" : "O contrato não diz quando vence"} ${oQue}; usei a data do evento. ${confira}`);
  }
  else if (q.u === "u" && ehNumero(q.dias)) {
    avisos.push(`${diz} ${descrito(q)}; contei ${q.dias} dias corridos, sem fins de semana e feriados nacionais (${dataCurta(q.venc)}). ${confira}`);
  } else if (q.u === "h" && ehNumero(q.dias)) {
    avisos.push(`${diz} ${descrito(q)}; usei ${dataCurta(q.venc)}. ${confira}`);
  }
}

// The words after which a description of an instalment the contract dates after the event.
export const APOS_O_EVENTO = "após o evento";

// How the due date reads in `forma`: "30 dias antes", "na véspera", "1 mês após o evento".
export function quandoTxt(q) {
  if (q.como === "semana") return "na semana do evento";
  if (q.vespera) return "na véspera";
  if (q.como === "antes") return `${q.prazo} antes`;
  if (q.como === "apos") return `${q.prazo} ${APOS_O_EVENTO}`;
  if (q.como === "assinatura") return `${q.prazo} após a assinatura`;
  if (q.como === "prazo") return `em ${q.prazo}`;
  if (q.como === "depois") return APOS_O_EVENTO;
  if (q.como === "entrega") return "na entrega do material";
  if (q.como === "aberto") return "em data a combinar";
  if (q.como === "outro") return "antes de outra data";
  return "antes do evento";
}

// The due dates that name a time before or after the event, or the event itself: a payment so
// dated that closes the total is the balance.
export const PELO_EVENTO = new Set(["antes", "apos", "evento", "semana", "depois", "vago"]);
