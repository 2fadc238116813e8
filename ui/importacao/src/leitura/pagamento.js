// The payment clause → the proposed instalments and a short description of the terms: cash, a
// single instalment, or a down payment followed by monthly instalments, by payments on dates of
// their own, and by a balance before (or after) the event. Nothing is ever marked paid. An amount
// the text does not give stays NaN (never 0), so the page shows it as missing. A due date the reader
// had to choose (the event's week, a balance the clause does not date) carries an aviso.
import {
  MES_RE, RS, centavos, dataComBarras, dataISO, dataPorExtenso, diaNoMes, diasEntre, ehNumero, indiceMes, numero,
  partesData, reais, somarDias, umaLinha, valorDinheiro,
} from "./comum.js";
import { diasCorridos } from "./prazo.js";
import { normalizarValores } from "./valores.js";

// More instalments than this is no payment plan a contract writes: such a count is not read.
export const MAX_PARCELAS = 120;

const contagemValida = (n) => Number.isInteger(n) && n >= 1 && n <= MAX_PARCELAS;

const re = (fonte) => new RegExp(fonte, "i");
// A number written in words after a count, "(três)": short, and never holding another parenthesis.
const EXTENSO_ENTRE_PARENTESES = "\\([^()]{0,60}\\)\\s*";
const QUANTOS_DIAS = `((?<!\\d)\\d+|um|dois|tr[eê]s|cinco|sete|oito|dez|quinze|vinte|trinta)\\s*(?:${EXTENSO_ENTRE_PARENTESES})?dias?\\s+`;
const DIAS_ANTES = re(`${QUANTOS_DIAS}(?:corridos\\s+)?antes`);
// "até 10 dias após a realização do evento", "5 dias úteis depois do casamento".
const DIAS_APOS = re(`${QUANTOS_DIAS}(?:(corridos|[uú]teis)\\s+)?(?:ap[oó]s|depois)`);
// Due on the event's day, or by it: "no dia do evento", "até o casamento", "antes da cerimônia".
const NO_EVENTO =
  /(?:\bno|\bna|\bat[eé](?:\s+[oa])?|\bantes\s+d[oa])\s+(?:(?:dia|data)\s+d[oa]\s+|realiza[cç][aã]o\s+d[oa]\s+)?(?:evento|casamento|cerim[oô]nia|festa)/i;
const APOS_EVENTO = /(?:ap[oó]s\s+(?:[oa]\s+)?|depois\s+d[oa]\s+)(?:realiza[cç][aã]o\s+d[oa]\s+)?(?:evento|casamento|cerim[oô]nia|festa)/i;
// What "N dias após" counts from: the signing, or the event.
const DA_ASSINATURA = /^\s?(?:[àa]|d[ao]|[oa])?\s?(?:data\s+d[ae]\s+)?(?:assinatura|contrata[cç][aã]o)/i;
const DO_EVENTO_DEPOIS = /^\s?(?:[oa]\s)?(?:data\s+d[oa]\s|realiza[cç][aã]o\s+d[oa]\s)?(?:evento|casamento|cerim[oô]nia|festa)/i;
const SEMANA = /semana\s+d[oa]\s+(?:evento|casamento|cerim[oô]nia|festa)/i;
const PCT_ENTRADA = re(
  `(\\d{1,3})\\s*%\\s*(?:${EXTENSO_ENTRE_PARENTESES})?` +
    "(?:do\\s+valor(?:\\s+total)?(?:\\s+do\\s+(?:contrato|servi[cç]o|pacote))?\\s+)?" +
    "(?:de\\s+entrada|de\\s+sinal|a\\s+t[ií]tulo\\s+de\\s+(?:sinal|entrada|reserva)|para\\s+(?:a\\s+)?reserva|" +
    "(?:na|no\\s+ato\\s+da)\\s+assinatura|no\\s+ato|na\\s+contrata[cç][aã]o|no\\s+fechamento)",
);
// "entrada … N%": the scan for the percentage never runs past the next "entrada".
const PCT_DEPOIS_DA_ENTRADA = /(?:entrada|sinal)(?:(?!entrada|sinal)[^.])*?(\d{1,3})\s*%/i;
const ENTRADA_PARCELADA = re(
  `entrada[\\s\\S]{0,200}?ser[aá]\\s+pag[oa]\\s+em\\s+(\\d+)\\s*(?:${EXTENSO_ENTRE_PARENTESES})?parcelas\\s+de\\s+${RS}[\\s\\S]*?(?=2\\.\\d|$)`,
);
const DATA_EXTENSO_G = new RegExp(`(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "gi");
// The down payment's amount: before "na assinatura", after "assinatura", before "de entrada" or "de
// sinal", or after "entrada" or "sinal". An amount after those words that comes past the
// instalments, the balance or a percentage is theirs, not the down payment's.
const VALOR_ENTRADA = [
  re(`${RS}[^.;•]{0,80}?(?:na|no\\s+ato\\s+da)\\s+assinatura`),
  re(`assinatura[^;•$]{0,60}?(?:no\\s+valor\\s+de\\s+|correspondente\\s+a\\s+|\\(\\s*)${RS}`),
  re(`${RS}(?:\\s?\\([^()]{0,150}\\))?[^.;•]{0,20}?(?:de|a\\s+t[ií]tulo\\s+de|para)\\s+(?:a\\s+)?(?:entrada|sinal|reserva)`),
  re(`(?:entrada|sinal|reserva)[^;•$]{0,80}?${RS}`),
];
// Words between the down payment's word and its amount that make the amount another payment's, or
// the total's.
const DE_OUTRA_PARCELA = /parcela|presta[cç]|restante|saldo|remanescente|\dx\b|\d\s+x\b|%|total/i;
// "10 parcelas", "10 (dez) prestações", "12x".
const MENSAIS = /(?<!\d)(\d+)\s*(?:x\b|(?:\(?[a-zà-ú]+\)?\s*)?(?:parcelas|presta[cç][oõ]es)\b)/i;
const VALOR_MENSAL = re(`^[\\s\\S]{0,320}?(?:de|no\\s+valor\\s+de|ser[aã]o\\s+de)\\s+${RS}`);
const DIA_MENSAL = /(?:todo\s+dia|no\s+dia)\s+(\d{1,2})(?!\s+de\s+[a-zà-ú]+\s+de\s+\d{4})/i;
const PRIMEIRA = re(`primeira\\s+(?:parcela\\s+)?(?:em|no\\s+dia|para)\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`);
const MESES_DE = /meses\s+de\s+([^.;]*)/i;
const ENTRE_PARENTESES = /\(([^()]*)\)/g;
const UM_MES = re(MES_RE);
const ULTIMA = re(`[uú]lti?ma\\s+parcela(?:(?![uú]lti?ma\\s+parcela)[^.])*?${RS}`);
const PCT_SALDO = re(`(\\d{1,3})\\s*%\\s*(?:${EXTENSO_ENTRE_PARENTESES})?(?:restante|do\\s+valor\\s+restante|remanescente)`);
const FALA_DE_SALDO = /restante|saldo|remanescente/i;

// The months named for the instalments: after "meses de", else the first parenthesis naming a month.
function listaDeMeses(R) {
  const m = MESES_DE.exec(R);
  if (m) return m[1];
  for (const p of R.matchAll(ENTRE_PARENTESES)) if (UM_MES.test(p[1])) return p[1];
  return null;
}

const parcela = (desc, venc, valor) => ({ desc, venc, valor, pago: false });

// The words a description of an instalment the contract dates after the event holds.
export const APOS_O_EVENTO = "após o evento";

// When a payment falls due, as the piece of the clause that names it says: {venc, como, n}. como is
// "data" (a date written), "antes" or "apos" (n days before or after the event), "assinatura" (n
// days after the signing), "semana" (the event's week: 5 days before), "evento" (on or by the
// event), "depois" (after the event, no day said: the event date) or "" (nothing said). A written
// date is kept when it is plausible (not after the event, not before the signing, within 10 days of
// the date the piece describes).
function quando(c, data, assinatura) {
  const mAntes = DIAS_ANTES.exec(c);
  const mApos = mAntes ? null : DIAS_APOS.exec(c);
  const nAntes = mAntes ? numero(mAntes[1]) : NaN;
  let calc = null;
  if (ehNumero(nAntes)) calc = { venc: data ? somarDias(data, -nAntes) : "", como: "antes", n: nAntes };
  else if (mApos && ehNumero(numero(mApos[1]))) {
    const n = numero(mApos[1]);
    const uteis = mApos[2] && /[uú]teis/i.test(mApos[2]);
    const depois = c.slice(mApos.index + mApos[0].length, mApos.index + mApos[0].length + 60);
    if (DA_ASSINATURA.test(depois)) {
      calc = { venc: assinatura ? somarDias(assinatura, uteis ? diasCorridos(assinatura, n) : n) : "", como: "assinatura", n };
    } else if (DO_EVENTO_DEPOIS.test(depois)) {
      calc = { venc: data ? somarDias(data, uteis ? diasCorridos(data, n) : n) : "", como: "apos", n };
    }
  } else if (SEMANA.test(c)) calc = { venc: data ? somarDias(data, -5) : "", como: "semana" };
  const b = dataComBarras(c) || dataPorExtenso(c);
  const plausivel =
    b && data && b <= data && (!assinatura || b >= assinatura) && (!calc || !calc.venc || Math.abs(diasEntre(b, calc.venc)) <= 10);
  if (plausivel) return { venc: b, como: "data" };
  if (calc && (calc.venc || !b)) return calc;
  if (b) return { venc: b, como: "data" };
  if (APOS_EVENTO.test(c)) return { venc: data || "", como: "depois" };
  if (NO_EVENTO.test(c)) return { venc: data || "", como: "evento" };
  return { venc: data || "", como: "" };
}

// The aviso for a due date the reader chose, naming what falls due ("o saldo", "o pagamento").
function avisoDoVencimento(q, oQue, avisos) {
  if (!q.venc) return;
  if (q.como === "semana") avisos.push(`O contrato diz que ${oQue} vence na semana do evento; usei 5 dias antes. Confira o vencimento.`);
  else if (q.como === "depois") avisos.push(`O contrato diz que ${oQue} vence depois do evento, sem dizer o dia; usei a data do evento. Confira o vencimento.`);
  else if (q.como === "") avisos.push(`O contrato não diz quando vence ${oQue}; usei a data do evento. Confira o vencimento.`);
}

// How the balance's due date reads in `forma`.
function quandoTxt(q) {
  if (q.como === "semana") return "na semana do evento";
  if (q.como === "antes") return `${q.n} dias antes`;
  if (q.como === "apos") return `${q.n} dias ${APOS_O_EVENTO}`;
  if (q.como === "assinatura") return `${q.n} dias após a assinatura`;
  if (q.como === "depois") return APOS_O_EVENTO;
  return "antes do evento";
}

// The clause cut into the pieces that each name one payment: at semicolons, bullets and sentence
// ends, and at commas, "e", "ou" and "+" (never inside parentheses). After a comma, "e", "ou" or
// "+", a piece that names no amount, percentage, balance or down payment ("via PIX", "30 dias antes
// do evento") belongs to the one before it, and an amount alone belongs to the down payment or
// balance named just before it ("na assinatura, no valor de R$ 2.500,00"). A piece whose own amount
// is a fine, interest or a discount names no payment (`nao`).
const CORTE_DE_PAGAMENTO = /(;|•|\.\s(?=\S))|,\s|\s\+\s|\se\s|\sou\s/g;
const ANCORA = /R\$\s*\d|(?<![\d.,])\d{1,3}(?:,\d+)?\s*%/;
const DE_ENTRADA = /assinatura|\bno\s+ato\b|entrada|sinal|reserva|contrata[cç][aã]o|fechamento/i;
const NAO_E_PAGAMENTO = /multa|juros|atraso|desconto|acr[eé]scimo|reajuste|corre[cç][aã]o|hora\s+extra|por\s+hora|rescis|cancel|desist/i;

function pedacos(c) {
  const dentro = [...c.matchAll(/\([^()]{0,200}\)/g)].map((m) => [m.index, m.index + m[0].length]);
  const cortes = [{ em: 0, forte: true }];
  let d = 0;
  for (const m of c.matchAll(CORTE_DE_PAGAMENTO)) {
    while (d < dentro.length && dentro[d][1] <= m.index) d++;
    if (d < dentro.length && dentro[d][0] < m.index) continue;
    cortes.push({ em: m.index + m[0].length, forte: m[1] !== undefined });
  }
  const feitos = [];
  for (let k = 0; k < cortes.length; k++) {
    const ini = cortes[k].em;
    const fim = k + 1 < cortes.length ? cortes[k + 1].em : c.length;
    if (fim <= ini) continue;
    const texto = c.slice(ini, fim);
    const ancora = ANCORA.test(texto);
    const papel = FALA_DE_SALDO.test(texto) || DE_ENTRADA.test(texto);
    const antes = cortes[k].forte ? null : feitos.at(-1);
    if (antes && !ancora && !papel) antes.fim = fim;
    else if (antes && ancora && !papel && !antes.ancora && antes.papel) {
      antes.fim = fim;
      antes.ancora = true;
      antes.nao = NAO_E_PAGAMENTO.test(texto);
    } else feitos.push({ ini, fim, ancora, papel, nao: ancora && NAO_E_PAGAMENTO.test(texto) });
  }
  return feitos.map((f) => ({ ini: f.ini, fim: f.fim, texto: c.slice(f.ini, f.fim), nao: f.nao }));
}

// The amount of a piece: its amount in reais, else its percentage of the total; {valor, pct}.
function valorDoPedaco(texto, total) {
  const r = new RegExp(RS).exec(texto);
  const p = /(?<![\d.,])(\d{1,3})(?:,\d+)?\s*%/.exec(texto);
  const pct = p ? Number(p[1]) : null;
  if (r) return { valor: valorDinheiro(r[1]), pct };
  if (pct !== null && total !== 0) return { valor: centavos((total * pct) / 100), pct };
  return { valor: NaN, pct };
}

// A match of VALOR_ENTRADA without its amount (and the words of the amount in parentheses).
const semValor = (m) => m[0].replace(/R\$\s*[\d.,]+(?:\s?\([^()]*\))?/i, " ");

const dataCurta = (iso) => (iso ? iso.split("-").reverse().join("/") : "");

// Monthly instalments from R, the clause from the count on. Returns the instalments and the text
// for `forma`, or null when their dates cannot be set.
function mensais(n, R, total, E, assinatura, avisos) {
  let valor = NaN;
  const mv = VALOR_MENSAL.exec(R);
  if (mv) valor = valorDinheiro(mv[1]);
  const S = total !== 0 ? centavos(total - (ehNumero(E) ? E : 0)) : undefined;
  if (!mv && S !== undefined) valor = Math.floor(Math.round(S * 100) / n) / 100;

  const md = DIA_MENSAL.exec(R);
  const primeira = PRIMEIRA.exec(R);
  const lista = listaDeMeses(R);
  const ass = partesData(assinatura);
  let dia = md ? Number(md[1]) : ass ? ass[2] : 1;
  let ano;
  let mes;
  if (primeira) {
    [ano, mes, dia] = [Number(primeira[3]), indiceMes(primeira[2]) + 1, Number(primeira[1])];
  } else if (lista !== null) {
    const nome = UM_MES.exec(lista);
    if (nome) mes = indiceMes(nome[1]) + 1;
    const a = /\d{4}/.exec(lista);
    if (a) ano = Number(a[0]);
    else if (ass && mes) ano = mes > ass[1] ? ass[0] : ass[0] + 1;
  } else if (ass) {
    [ano, mes] = ass[1] === 12 ? [ass[0] + 1, 1] : [ass[0], ass[1] + 1];
  }
  if (!ano || !mes || !contagemValida(n) || !Number.isFinite(valor)) return null;

  const parcelas = [];
  for (let k = 0; k < n; k++) parcelas.push(parcela(`Parcela ${k + 1}/${n}`, diaNoMes(ano, mes, dia, k), valor));
  const mu = ULTIMA.exec(R);
  if (mu) parcelas[n - 1].valor = valorDinheiro(mu[1]);
  else if (S !== undefined && Math.abs(S - centavos(n * valor)) < 1) {
    parcelas[n - 1].valor = centavos(S - (n - 1) * valor);
  }
  if (!md && !primeira) avisos.push("O contrato não diz o dia das parcelas mensais; usei o dia da assinatura.");
  const vTxt = reais(valor).replace(",00", "");
  return { lista: parcelas, escrito: !!mv, texto: `${n}x de ${vTxt}` + (md || primeira ? ` (dia ${dia})` : "") };
}

// The payment clause (with its line breaks), the contract's total (0 when not found), the event date
// and the signing date (yyyy-mm-dd or "") → {parcelas, forma, avisos}.
export function lerPagamento(clausula, total, data, assinatura) {
  return pagamentoNormalizado(normalizarValores(clausula).texto, total, data, assinatura);
}

// The same, for a clause whose amounts are already written in the one form of valores.js.
export function pagamentoNormalizado(clausula, total, data, assinatura) {
  const c = umaLinha(clausula);
  const avisos = [];
  const mPct = PCT_ENTRADA.exec(c) || PCT_DEPOIS_DA_ENTRADA.exec(c);
  const pctEntrada = mPct ? Number(mPct[1]) : null;
  const valorTotal = total !== 0 ? total : NaN;

  if (/[àáa]\s*vista/i.test(c) && !/parcela/i.test(c)) {
    return {
      parcelas: [parcela("À vista", assinatura || "", valorTotal)],
      forma: /esp[eé]cie/i.test(c) ? "À vista em espécie" : "À vista na assinatura",
      avisos,
    };
  }
  if (/[uú]nica\s+parcela/i.test(c)) {
    const q = quando(c, data, assinatura);
    avisoDoVencimento(q, "o pagamento", avisos);
    return {
      parcelas: [parcela("Valor total", q.venc, valorTotal)],
      forma: "Parcela única" + (q.como === "antes" ? ` ${q.n} dias antes` : ""),
      avisos,
    };
  }

  const parcelas = [];
  let forma = "";
  let E = NaN;
  let entradaDoPct = null; // the down payment taken as a percentage of the total
  const daEntrada = []; // where the clause names the down payment: [start, end]

  // Down payment.
  const mA1 = ENTRADA_PARCELADA.exec(c);
  const a1 = mA1 && contagemValida(Number(mA1[1])) ? mA1 : null;
  if (a1) {
    const n = Number(a1[1]);
    const v = valorDinheiro(a1[2]);
    const datas = [...a1[0].matchAll(DATA_EXTENSO_G)].map((d) => dataISO(d[3], indiceMes(d[2]) + 1, d[1]));
    const noAto = /primeira\s+no\s+ato/i.test(a1[0]);
    for (let k = 0; k < n; k++) {
      const venc = noAto ? (k === 0 ? assinatura || "" : datas[k - 1] || "") : datas[k] || "";
      parcelas.push(parcela(`Entrada ${k + 1}/${n}`, venc, v));
    }
    E = n * v;
    forma = `Entrada em ${n}x`;
  } else {
    const mE = VALOR_ENTRADA.map((p) => p.exec(c)).find((m) => m && !DE_OUTRA_PARCELA.test(semValor(m)));
    if (mE) {
      E = valorDinheiro(mE[1]);
      daEntrada.push([mE.index, mE.index + mE[0].length]);
      let pctUsa = pctEntrada;
      if (pctUsa === null && total !== 0) {
        const p = (E / total) * 100;
        const r = Math.round(p);
        if (Math.abs(p - r) <= 0.01 && r % 5 === 0 && r < 100) pctUsa = r;
      }
      parcelas.push(parcela(pctUsa !== null ? `Entrada ${pctUsa}%` : "Entrada", assinatura || "", E));
      forma = pctUsa !== null ? `${pctUsa}% entrada` : "Entrada";
    } else if (pctEntrada !== null && total !== 0) {
      E = centavos((total * pctEntrada) / 100);
      entradaDoPct = parcela(`Entrada ${pctEntrada}%`, assinatura || "", E);
      parcelas.push(entradaDoPct);
      forma = `${pctEntrada}% entrada`;
    }
    if (mPct && ehNumero(E)) daEntrada.push([mPct.index, mPct.index + mPct[0].length]);
  }

  // Monthly instalments.
  const mB = a1 ? null : MENSAIS.exec(c);
  if (mB) {
    const r = mensais(Number(mB[1]), c.slice(mB.index), total, E, assinatura, avisos);
    if (r) {
      // A percentage down payment followed by instalments of a written amount: the down payment is
      // what the instalments leave of the total, and an aviso says so when that is not the percentage.
      const resto = centavos(total - r.lista.reduce((s, p) => s + p.valor, 0));
      if (entradaDoPct && r.escrito && resto > 0 && Math.abs(resto - E) >= 0.5) {
        avisos.push(`A entrada de ${pctEntrada}% seria ${reais(E)}, mas o total menos as parcelas dá ${reais(resto)}; usei ${reais(resto)}. Confira.`);
        E = resto;
        entradaDoPct.valor = resto;
      }
      parcelas.push(...r.lista);
      forma = (forma ? forma + " + " : "") + r.texto;
    } else {
      avisos.push("Não consegui montar as datas das parcelas mensais.");
    }
  }

  // Payments on dates of their own, then the balance.
  const falaDeSaldo = FALA_DE_SALDO.test(c);
  if (!mB && (!a1 || falaDeSaldo)) {
    const naEntrada = (p) => daEntrada.some(([i, f]) => p.ini < f && i < p.fim);
    const todos = pedacos(c).filter((p) => !p.nao);
    const pSaldo = todos.find((p) => FALA_DE_SALDO.test(p.texto) && !naEntrada(p));
    const meios = [];
    for (const p of a1 ? [] : todos) {
      if (p === pSaldo || naEntrada(p) || !ANCORA.test(p.texto) || DE_ENTRADA.test(p.texto) || MENSAIS.test(p.texto)) continue;
      if (/valor\s+total|total\s+d[oea]|pre[cç]o\s+total/i.test(p.texto)) continue;
      const q = quando(p.texto, data, assinatura);
      if (q.como === "") continue;
      // More payments than this is no payment plan: the rest is left to the sum's aviso.
      if (meios.length >= MAX_PARCELAS) break;
      meios.push({ q, ...valorDoPedaco(p.texto, total) });
    }
    for (const x of meios) {
      const desc = (x.pct !== null ? `Parcela ${x.pct}%` : `Parcela ${parcelas.length + 1}`) + (x.q.como === "apos" ? ` ${APOS_O_EVENTO}` : "");
      x.parcela = parcela(desc, x.q.venc, x.valor);
      parcelas.push(x.parcela);
      avisoDoVencimento(x.q, "uma parcela", avisos);
      const quanto = x.pct !== null ? `${x.pct}%` : ehNumero(x.valor) ? reais(x.valor).replace(",00", "") : "parcela";
      forma = (forma ? forma + " + " : "") + quanto + " " + (x.q.como === "data" ? `em ${dataCurta(x.q.venc)}` : quandoTxt(x.q));
    }
    const soma = centavos((ehNumero(E) ? E : 0) + meios.reduce((s, x) => s + (ehNumero(x.valor) ? x.valor : 0), 0));
    if (pSaldo) {
      const r = new RegExp(RS).exec(pSaldo.texto);
      let valor = r ? valorDinheiro(r[1]) : NaN;
      if (a1 && ehNumero(valor)) {
        const primeiro = new RegExp(RS).exec(c);
        if (primeiro && valorDinheiro(primeiro[1]) === valor) valor = NaN;
      }
      if (!ehNumero(valor) && total !== 0 && (ehNumero(E) || meios.length)) valor = centavos(total - soma);
      if (ehNumero(valor) && valor > 0) {
        let q = quando(pSaldo.texto, data, assinatura);
        if (q.como === "" && !meios.length) q = quando(c, data, assinatura);
        avisoDoVencimento(q, "o saldo", avisos);
        const mP = PCT_SALDO.exec(pSaldo.texto);
        const desc = (mP ? `Saldo ${mP[1]}%` : "Saldo") + (q.como === "apos" ? ` ${APOS_O_EVENTO}` : "");
        parcelas.push(parcela(desc, q.venc, valor));
        forma = (forma || "Entrada") + " + saldo " + quandoTxt(q);
      }
    } else if (!meios.length && ehNumero(E) && total !== 0 && total - E >= 0.5) {
      // A down payment and nothing else said: the rest is the balance.
      const q = quando(c, data, assinatura);
      avisoDoVencimento(q, "o saldo", avisos);
      parcelas.push(parcela("Saldo" + (q.como === "apos" ? ` ${APOS_O_EVENTO}` : ""), q.venc, centavos(total - E)));
      forma = (forma || "Entrada") + " + saldo " + quandoTxt(q);
    } else if (meios.length && total !== 0 && Math.abs(total - soma) < 0.5) {
      // The last payment, dated by the event, closes the total: it is the balance.
      const ultimo = meios.at(-1);
      if (["antes", "apos", "evento", "semana", "depois"].includes(ultimo.q.como)) {
        ultimo.parcela.desc = ultimo.parcela.desc.replace(/^Parcela(?: \d+(?![\d%]))?/, "Saldo");
      }
    }
  }

  if (/pix/i.test(c)) forma += " · PIX";
  return { parcelas, forma, avisos };
}
