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
const DIAS_ANTES = /(\d+|um|dois|tr[eê]s|cinco|sete|oito|dez|quinze|vinte|trinta)\s*(?:\([^)]*\)\s*)?dias?\s+antes/i;
const PCT_ENTRADA = re(
  "(\\d{1,3})\\s*%\\s*(?:\\([^)]*\\)\\s*)?" +
    "(?:de\\s+entrada|do\\s+valor\\s+na\\s+assinatura|na\\s+assinatura|no\\s+ato|de\\s+entrada\\s+na)",
);
const ENTRADA_PARCELADA = re(
  `entrada[\\s\\S]{0,200}?ser[aá]\\s+pag[oa]\\s+em\\s+(\\d+)\\s*(?:\\([^)]*\\)\\s*)?parcelas\\s+de\\s+${RS}[\\s\\S]*?(?=2\\.\\d|$)`,
);
const DATA_EXTENSO_G = new RegExp(`(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "gi");
const VALOR_ENTRADA = [
  re(`${RS}[^.;•]{0,80}?(?:na|no\\s+ato\\s+da)\\s+assinatura`),
  re(`assinatura[^;•$]{0,60}?(?:no\\s+valor\\s+de\\s+|correspondente\\s+a\\s+|\\(\\s*)${RS}`),
  re(`entrada[^;•$]{0,80}?${RS}`),
];
const MENSAIS = /(\d+)\s*(?:\(?[a-zà-ú]+\)?\s*)?(?:parcelas|presta[cç][oõ]es)\b/i;
const VALOR_MENSAL = re(`^[\\s\\S]{0,320}?(?:de|no\\s+valor\\s+de|ser[aã]o\\s+de)\\s+${RS}`);
const DIA_MENSAL = /(?:todo\s+dia|no\s+dia)\s+(\d{1,2})(?!\s+de\s+[a-z]+\s+de\s+\d{4})/i;
const PRIMEIRA = re(`primeira\\s+(?:parcela\\s+)?(?:em|no\\s+dia|para)\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`);
const LISTA_MESES = [
  /meses\s+de\s+([^.;]*)/i,
  /\(([^)]*(?:janeiro|fevereiro|mar[cç]o|abril|maio|junho|julho|agosto|setembro|outubro|novembro|dezembro)[^)]*)\)/i,
];
const ULTIMA = re(`[uú]lti?ma\\s+parcela[^.]*?${RS}`);
const SALDO = [re(`(?:restante|saldo|remanescente)[^;•]*?${RS}`), re(`${RS}[^.;•]{0,40}?(?:restante|saldo)`)];
const PCT_SALDO = /(\d{1,3})\s*%\s*(?:\([^)]*\)\s*)?(?:restante|do\s+valor\s+restante|remanescente)/i;
const FALA_DE_SALDO = /restante|saldo|remanescente/i;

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
  const mLista = LISTA_MESES[0].exec(R) || LISTA_MESES[1].exec(R);
  const ass = partesData(assinatura);
  let dia = md ? Number(md[1]) : ass ? ass[2] : 1;
  let ano;
  let mes;
  if (primeira) {
    [ano, mes, dia] = [Number(primeira[3]), indiceMes(primeira[2]) + 1, Number(primeira[1])];
  } else if (mLista) {
    const nome = re(MES_RE).exec(mLista[1]);
    if (nome) mes = indiceMes(nome[1]) + 1;
    const a = /\d{4}/.exec(mLista[1]);
    if (a) ano = Number(a[0]);
    else if (ass && mes) ano = mes > ass[1] ? ass[0] : ass[0] + 1;
  } else if (ass) {
    [ano, mes] = ass[1] === 12 ? [ass[0] + 1, 1] : [ass[0], ass[1] + 1];
  }
  if (!ano || !mes || !contagemValida(n) || !Number.isFinite(valor)) return null;

  const lista = [];
  for (let k = 0; k < n; k++) lista.push(parcela(`Parcela ${k + 1}/${n}`, diaNoMes(ano, mes, dia, k), valor));
  const mu = ULTIMA.exec(R);
  if (mu) lista[n - 1].valor = valorDinheiro(mu[1]);
  else if (S !== undefined && Math.abs(S - centavos(n * valor)) < 1) {
    lista[n - 1].valor = centavos(S - (n - 1) * valor);
  }
  if (!md && !primeira) avisos.push("O contrato não diz o dia das parcelas mensais; usei o dia da assinatura.");
  const vTxt = reais(valor).replace(",00", "");
  return { lista, texto: `${n}x de ${vTxt}` + (md || primeira ? ` (dia ${dia})` : "") };
}

// The payment clause (with its line breaks), the contract's total (0 when not found), the event date
// and the signing date (yyyy-mm-dd or "") → {parcelas, forma, avisos}.
export function lerPagamento(clausula, total, data, assinatura) {
  const c = umaLinha(clausula);
  const avisos = [];
  const mN = DIAS_ANTES.exec(c);
  const nAntes = mN ? numero(mN[1]) : NaN;
  const semana = /semana\s+do\s+evento/i.test(c);
  const mPct = PCT_ENTRADA.exec(c) || /entrada[^.]*?(\d{1,3})\s*%/i.exec(c);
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
    const mE = VALOR_ENTRADA.map((p) => p.exec(c)).find(Boolean);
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
      parcelas.push(parcela(`Entrada ${pctEntrada}%`, assinatura || "", E));
      forma = `${pctEntrada}% entrada`;
    }
  }

  // Monthly instalments.
  const mB = a1 ? null : MENSAIS.exec(c);
  if (mB) {
    const r = mensais(Number(mB[1]), c.slice(mB.index), total, E, assinatura, avisos);
    if (r) {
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
