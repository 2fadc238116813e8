// The payment clause → the proposed instalments and a short description of the terms: cash, a
// single instalment, or a down payment followed by monthly instalments or by a balance before the
// event. Nothing is ever marked paid. An amount the text does not give stays NaN (never 0), so the
// page shows it as missing.
import {
  MES_RE, RS, centavos, dataComBarras, dataISO, diaNoMes, diasEntre, ehNumero, indiceMes, numero,
  partesData, reais, somarDias, umaLinha, valorDinheiro,
} from "./comum.js";

// More instalments than this is no payment plan a contract writes: such a count is not read.
export const MAX_PARCELAS = 120;

const contagemValida = (n) => Number.isInteger(n) && n >= 1 && n <= MAX_PARCELAS;

const re = (fonte) => new RegExp(fonte, "i");
// A number written in words after a count, "(três)": short, and never holding another parenthesis.
const EXTENSO_ENTRE_PARENTESES = "\\([^()]{0,60}\\)\\s*";
const DIAS_ANTES = re(`((?<!\\d)\\d+|um|dois|tr[eê]s|cinco|sete|oito|dez|quinze|vinte|trinta)\\s*(?:${EXTENSO_ENTRE_PARENTESES})?dias?\\s+antes`);
const PCT_ENTRADA = re(
  `(\\d{1,3})\\s*%\\s*(?:${EXTENSO_ENTRE_PARENTESES})?` +
    "(?:de\\s+entrada|do\\s+valor\\s+na\\s+assinatura|na\\s+assinatura|no\\s+ato|de\\s+entrada\\s+na)",
);
// "entrada … N%": the scan for the percentage never runs past the next "entrada".
const PCT_DEPOIS_DA_ENTRADA = /entrada(?:(?!entrada)[^.])*?(\d{1,3})\s*%/i;
const ENTRADA_PARCELADA = re(
  `entrada[\\s\\S]{0,200}?ser[aá]\\s+pag[oa]\\s+em\\s+(\\d+)\\s*(?:${EXTENSO_ENTRE_PARENTESES})?parcelas\\s+de\\s+${RS}[\\s\\S]*?(?=2\\.\\d|$)`,
);
const DATA_EXTENSO_G = new RegExp(`(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "gi");
// The down payment's amount: before "na assinatura", or after "assinatura" or "entrada". An amount
// after those words that comes past the instalments or the balance is theirs, not the down payment's.
const VALOR_ENTRADA = [
  re(`${RS}[^.;•]{0,80}?(?:na|no\\s+ato\\s+da)\\s+assinatura`),
  re(`assinatura[^;•$]{0,60}?(?:no\\s+valor\\s+de\\s+|correspondente\\s+a\\s+|\\(\\s*)${RS}`),
  re(`entrada[^;•$]{0,80}?${RS}`),
];
const DE_OUTRA_PARCELA = /parcela|presta[cç]|restante|saldo|remanescente|\dx\b|\d\s+x\b/i;
// "10 parcelas", "10 (dez) prestações", "12x".
const MENSAIS = /(?<!\d)(\d+)\s*(?:x\b|(?:\(?[a-zà-ú]+\)?\s*)?(?:parcelas|presta[cç][oõ]es)\b)/i;
const VALOR_MENSAL = re(`^[\\s\\S]{0,320}?(?:de|no\\s+valor\\s+de|ser[aã]o\\s+de)\\s+${RS}`);
const DIA_MENSAL = /(?:todo\s+dia|no\s+dia)\s+(\d{1,2})(?!\s+de\s+[a-zà-ú]+\s+de\s+\d{4})/i;
const PRIMEIRA = re(`primeira\\s+(?:parcela\\s+)?(?:em|no\\s+dia|para)\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`);
const MESES_DE = /meses\s+de\s+([^.;]*)/i;
const ENTRE_PARENTESES = /\(([^()]*)\)/g;
const UM_MES = re(MES_RE);
const ULTIMA = re(`[uú]lti?ma\\s+parcela(?:(?![uú]lti?ma\\s+parcela)[^.])*?${RS}`);
const SALDO = [
  re(`(?:restante|saldo|remanescente)(?:(?!restante|saldo|remanescente)[^;•])*?${RS}`),
  re(`${RS}[^.;•]{0,40}?(?:restante|saldo)`),
];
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

// The balance's due date: a date written with slashes when it is plausible (not after the event, not
// before the signing, within 10 days of the date the clause describes), else the described date
// (N days before, or 5 days before when it says the event's week), else the event date.
function vencimentoSaldo(c, nAntes, semana, data, assinatura) {
  const b = dataComBarras(c);
  let calc = "";
  if (data && ehNumero(nAntes)) calc = somarDias(data, -nAntes);
  else if (data && semana) calc = somarDias(data, -5);
  const plausivel =
    b && data && b <= data && (!assinatura || b >= assinatura) &&
    (!calc || Math.abs(diasEntre(b, calc)) <= 10);
  if (plausivel) return b;
  return calc || b || data || "";
}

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
  const c = umaLinha(clausula);
  const avisos = [];
  const mN = DIAS_ANTES.exec(c);
  const nAntes = mN ? numero(mN[1]) : NaN;
  const semana = /semana\s+do\s+evento/i.test(c);
  const mPct = PCT_ENTRADA.exec(c) || PCT_DEPOIS_DA_ENTRADA.exec(c);
  const pctEntrada = mPct ? Number(mPct[1]) : null;
  const saldoVenc = () => vencimentoSaldo(c, nAntes, semana, data, assinatura);
  const valorTotal = total !== 0 ? total : NaN;

  if (/[àáa]\s*vista/i.test(c) && !/parcela/i.test(c)) {
    return {
      parcelas: [parcela("À vista", assinatura || "", valorTotal)],
      forma: /esp[eé]cie/i.test(c) ? "À vista em espécie" : "À vista na assinatura",
      avisos,
    };
  }
  if (/[uú]nica\s+parcela/i.test(c)) {
    return {
      parcelas: [parcela("Valor total", saldoVenc(), valorTotal)],
      forma: "Parcela única" + (ehNumero(nAntes) ? ` ${nAntes} dias antes` : ""),
      avisos,
    };
  }

  const parcelas = [];
  let forma = "";
  let E = NaN;
  let entradaDoPct = null; // the down payment taken as a percentage of the total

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
    const mE = VALOR_ENTRADA.map((p) => p.exec(c)).find((m) => m && !DE_OUTRA_PARCELA.test(m[0].slice(0, m[0].search(/R\$/i))));
    if (mE) {
      E = valorDinheiro(mE[1]);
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

  // Balance before the event.
  const falaDeSaldo = FALA_DE_SALDO.test(c);
  if (!mB && (!a1 || falaDeSaldo)) {
    const mS = SALDO.map((p) => p.exec(c)).find(Boolean);
    let valor = mS ? valorDinheiro(mS[1]) : NaN;
    if (a1 && ehNumero(valor)) {
      const primeiro = new RegExp(RS).exec(c);
      if (primeiro && valorDinheiro(primeiro[1]) === valor) valor = NaN;
    }
    if (!ehNumero(valor) && total !== 0 && ehNumero(E)) valor = centavos(total - E);
    if (ehNumero(valor) && valor > 0 && (ehNumero(E) || falaDeSaldo)) {
      const mP = PCT_SALDO.exec(c);
      parcelas.push(parcela(mP ? `Saldo ${mP[1]}%` : "Saldo", saldoVenc(), valor));
      const quando = semana ? "na semana do evento" : ehNumero(nAntes) ? `${nAntes} dias antes` : "antes do evento";
      forma = (forma || "Entrada") + " + saldo " + quando;
    }
  }

  if (/pix/i.test(c)) forma += " · PIX";
  return { parcelas, forma, avisos };
}
