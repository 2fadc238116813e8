// The contract reader, version "v65": the plain text of one contract PDF and its file name → a
// proposal for a project (couple, event date and place, package, videos, total, payment plan,
// contacts, remarks) with the avisos the user must check. Tuned to the studio's contract model and
// its numbered clauses: 1.1 object, 1.2 date, 1.3 place, 1.4 additions, 2.1 total, 2.2 payment.
// It never throws on odd text: what it cannot find becomes an aviso.
import {
  DESCONTO, DESCONTO_APLICADO, PRECO_CHEIO, FIM_DO_EVENTO, MES_RE, POR_UNIDADE, RS, centavos, dataISO, DATA_COM_BARRAS, somarDias, ehNumero, espacosUnicos, faixa, indiceMes, MESES, reais,
  semFinal, titulo, trecho, umaLinha, valorDinheiro,
} from "./comum.js";
import { lerAditivo, separarAditivo } from "./aditivo.js";
import { lerAssinatura } from "./assinatura.js";
import { normalizarDatas } from "./datas.js";
import { MAX_VIDEOS, citado, classificar, lerAdicionais, lerEntregas } from "./entregas.js";
import { horaDoEvento } from "./hora.js";
import { lerLugar } from "./local.js";
import { CIVIL, VARIAS_DATAS, cerimoniaAlemDoCivil, concordam, conferirLeitura, deOutroMomento, descontosSobCondicao, diasDaSemanaErrados, prazoIncompleto, taxasSomadas } from "./conferencia.js";
import { conferirCitados, nomesConhecidos } from "./nomes.js";
import { pagamentoNormalizado } from "./pagamento.js";
import { blocoPartes, lerContato, nomesDoArquivo, nomesDoCasal } from "./partes.js";
import { falaDePrazo, lerPrazo } from "./prazo.js";
import { estruturar } from "./secoes.js";
import { normalizarValores } from "./valores.js";
import { APOS_O_EVENTO } from "./vencimento.js";

export { nomesDoArquivo };

export const VERSAO_LEITOR = "v65";

const CONTRATADO_PADRAO = /tolvar/i;
// The studio's deadline when its settings give none.
const PRAZO_PADRAO = 90;
// Below this no contract of the studio's is priced: a total under it was misread.
const VALOR_MINIMO = 100;

// A word (a run without white space) that may hold a broken ligature: a lower-case letter, a capital,
// digit or sign, and a lower-case letter (or a digit, in an e-mail address). Only words that do are
// handed to the repair, and each word is looked at from its first character only.
const A_REPARAR = /(?<!\S)\S*?(?:[a-zà-ú][A-Z0-9#^$&*%!?][a-zà-ú]|[a-z][A-Z][a-z0-9])\S*/g;

// Lines that lay a table out with runs of spaces between its cells ("Sinal        na assinatura        R$
// 2.600,00"), two or more in a row: their cells parted by " | ", as a table written with bars, before
// each run of spaces becomes one space.
const ENTRE_CELULAS = /(?<=\S) {3,}(?=\S)/g;
function celulasPorEspacos(t) {
  if (!/\S {3,}\S/.test(t)) return t;
  const linhas = t.split("\n");
  const tem = linhas.map((l) => /\S {3,}\S/.test(l));
  return linhas.map((l, k) => (tem[k] && (tem[k - 1] || tem[k + 1]) ? l.replace(ENTRE_CELULAS, " | ") : l)).join("\n");
}

// Repairs what PDF text extraction does to the "ti" ligature (Curitiba read as CuriFba), outside
// web addresses; in an e-mail address only before the at sign. Also plain spaces and hyphens for
// their typographic variants, and one space for each run of spaces and tabs (a table's cells laid out
// by spaces parted by bars first).
export function limpar(texto) {
  return celulasPorEspacos(String(texto ?? "").replace(/\r/g, "").replace(/[\u00a0\u2007\u202f]/g, " "))
    .replace(A_REPARAR, (w) => {
      const arroba = w.indexOf("@");
      if (arroba >= 0) return w.slice(0, arroba).replace(/([a-z])[A-Z](?=[a-z0-9])/g, "$1ti") + w.slice(arroba);
      if (/https?:|www\./i.test(w)) return w;
      return w.replace(/([a-zà-ú])[A-Z0-9#^$&*%!?](?=[a-zà-ú])/g, "$1ti");
    })
    .replace(/[\u2010-\u2012]/g, "-")
    .replace(/\t[ \t]*| [ \t]+/g, " ");
}

// Days of one month that the event spans: "entre os dias 5 e 7 de março de 2027", "de 20 a 22 de
// agosto de 2027", "20 e 21 de agosto de 2027".
const PERIODO = new RegExp(
  `(?:entre\\s+os\\s+dias\\s+|(?<![\\wÀ-ú])de\\s+|(?<![\\d\\wÀ-ú.,/]))(\\d{1,2})\\s+(?:e|a|ao)\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`,
  "i",
);
const DATAS_EXTENSO = new RegExp(`(\\d{1,2})\\s*(?:[º°]\\s*)?de\\s+${MES_RE}(?:\\s+\\w+)?\\s+de\\s+(\\d{4})`, "gi");
const DATAS_BARRAS = new RegExp(DATA_COM_BARRAS, "g");
const DO_CASAMENTO = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio/i;
const OUTRO_EVENTO = /welcome|boas[\s-]*vindas|ensaio|jantar|festa|recep[cç][aã]o|pr[eé][\s-]*(?:wedding|casamento)|day\s*after|brunch|despedida|ch[aá]\s+de/i;
export { VARIAS_DATAS };
const FIM_DO_EVENTO_RE = new RegExp(FIM_DO_EVENTO, "i");
// An event that holds a ceremony, whose time is the ceremony's; any other (a company's party, a
// graduation ball) has the time of its party.
const CERIMONIA = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio|noiv[oa]|wedding|bodas|batizado|missa|culto|cola[cç][aã]o/i;
const SEM_CERIMONIA =
  /festa|jantar|baile|formatura|anivers[aá]rio|confraterniza|conven[cç][aã]o|congresso|corporativ|institucional|empresa|lan[cç]amento|inaugura|show|palestra|semin[aá]rio|feira|debutante|15\s+anos/i;
// The wedding's own day among the days of a longer event: "casamento no sábado, dia 21".
const DIA_DO_CASAMENTO = /(?:casamento|cerim[oô]nia)\s(?:(?:n?[oa]|em)\s)?(?:(?:s[aá]bado|domingo|sexta(?:-feira)?|segunda(?:-feira)?|ter[cç]a(?:-feira)?|quarta(?:-feira)?|quinta(?:-feira)?),?\s)?(?:no\s)?dia\s(\d{1,2})(?![\d\/.])/i;

// Every date of the text, in words or with slashes, in order of place.
function datasDe(t) {
  const datas = [];
  for (const m of t.matchAll(DATAS_EXTENSO)) datas.push({ iso: dataISO(m[3], indiceMes(m[2]) + 1, m[1]), ini: m.index, fim: m.index + m[0].length });
  for (const m of t.matchAll(DATAS_BARRAS)) datas.push({ iso: dataISO(m[4], m[3], m[1]), ini: m.index, fim: m.index + m[0].length });
  return datas.sort((a, b) => a.ini - b.ini);
}

// A piece of the clause that speaks of the wedding itself and of no other event.
const doCasamento = (t) => DO_CASAMENTO.test(t) && !OUTRO_EVENTO.test(t);
const MOMENTO = new RegExp(`${DO_CASAMENTO.source}|${OUTRO_EVENTO.source}|civil|religios`, "i");

// The index of the one date whose words speak of the wedding ("casamento em 12 de março de 2027;
// welcome party em 11 de março", "casamento civil no sábado, 6 de março de 2027, e festa no domingo,
// 7 de março"), or -1 when none or more than one date does. A date's words are those since the date
// before it, within its sentence.
function dataDoCasamento(clausula, datas) {
  let escolhida = -1;
  const isos = new Set();
  // The civil wedding is the ceremony only when the clause names no other.
  const civilAParte = cerimoniaAlemDoCivil(clausula);
  datas.forEach((d, k) => {
    let p = clausula.slice(k ? datas[k - 1].fim : 0, d.fim);
    p = p.slice(Math.max(p.lastIndexOf(";"), p.lastIndexOf(". "), p.lastIndexOf("(")) + 1);
    // Words that name no moment before the date: those after it, up to the next piece or date
    // ("sábado, 18 de setembro de 2027, cerimônia às 16h30; festa…").
    if (!MOMENTO.test(p)) p += clausula.slice(d.fim, k + 1 < datas.length ? datas[k + 1].ini : clausula.length).split(/;|\.\s/)[0];
    if (!doCasamento(p) || (civilAParte && CIVIL.test(p))) return;
    if (escolhida < 0) escolhida = k;
    isos.add(d.iso);
  });
  return isos.size === 1 ? escolhida : -1;
}

// The words of the clause that speak of the date `todas[k]`: from the end of the date before it, or of
// the piece before it ("casamento civil em …, às 11h; cerimônia religiosa em …"), to the next date.
function emTornoDe(clausula, todas, k) {
  const d = todas[k];
  const antes = clausula.slice(k ? todas[k - 1].fim : 0, d.ini);
  const corte = Math.max(antes.lastIndexOf(";"), antes.lastIndexOf(". "));
  const ini = (k ? todas[k - 1].fim : 0) + (corte >= 0 ? corte + 1 : 0);
  return clausula.slice(ini, k + 1 < todas.length ? todas[k + 1].ini : clausula.length);
}

// The event clause, one line: the date (the wedding's own when the clause names other events too),
// a period of days, and the time (the ceremony's when the clause names other moments too).
function lerData(clausula, avisos, cerimonia) {
  const r = { data: "", periodo: "", hora: "" };
  let ondeHora = clausula;
  const p = PERIODO.exec(clausula);
  const dia = DIA_DO_CASAMENTO.exec(clausula);
  if (p && Number(p[1]) < Number(p[2]) && !dia) {
    const mes = indiceMes(p[3]);
    r.data = dataISO(p[4], mes + 1, p[1]);
    r.periodo = `${Number(p[1])} a ${Number(p[2])} ${MESES[mes].slice(0, 3)}`;
  } else {
    // Dates of other moments (a rehearsal the day before, the date a rescheduled event had, the civil
    // wedding before the ceremony) are left out; the time is looked for around the date read.
    const todas = datasDe(clausula);
    const datas = todas.filter((d, k) => !deOutroMomento(clausula, d.ini, k ? todas[k - 1].fim : 0));
    r.data = datas.length ? datas[0].iso : "";
    if (datas.length && datas.length < todas.length) ondeHora = emTornoDe(clausula, todas, todas.indexOf(datas[0]));
    // "de 20 a 22 de agosto (…, casamento no sábado, dia 21, …)": the day named as the wedding's.
    if (dia && datas.length && Number(dia[1]) >= 1 && Number(dia[1]) <= 31) r.data = r.data.slice(0, 8) + dia[1].padStart(2, "0");
    if (new Set(datas.map((d) => d.iso)).size > 1) {
      const k = dataDoCasamento(clausula, datas);
      if (k >= 0) {
        r.data = datas[k].iso;
        ondeHora = emTornoDe(clausula, todas, todas.indexOf(datas[k]));
      } else avisos.push(VARIAS_DATAS);
    }
  }
  const h = horaDoEvento(ondeHora, { cerimonia });
  r.hora = h.hora;
  if (h.aviso) avisos.push(h.aviso);
  return r;
}

// The package's name between quote marks; the scan for it never runs past the next "pacote denominado".
const PACOTE = /pacote\s+denominado\s*["“”']?((?:(?!pacote\s+denominado)[^"“”',])+?)["“”']/i;

function lerPacote(objeto) {
  const m = PACOTE.exec(objeto);
  if (m && m[1].trim()) return m[1].trim();
  return /pacote\s+personalizado/i.test(objeto) ? "Personalizado" : "";
}

const VALORES = new RegExp(RS, "g");
// The words that introduce the total among other amounts: "totalizando R$ …", "valor total de R$ …".
const ANTES_DO_TOTAL = /(?:total(?:izando|iza)?|perfaz(?:endo)?|soma(?:ndo)?)\b[^$]{0,30}$/i;
const DESCONTO_ANTES = new RegExp(`${DESCONTO}\\s(?:de\\s)?$`, "i");
const DESCONTO_DEPOIS = new RegExp(`^\\s?(?:\\([^()]{0,150}\\)\\s?)?(?:de\\s)?${DESCONTO}`, "i");
// The price before the discount: named as such just before the amount ("o valor de tabela do pacote é
// R$ …", "preço original R$ …") or just after it ("R$ 11.000,00 (valor de tabela)"), the base a discount
// is taken from ("desconto de 5% aplicado sobre R$ …"), or "de R$ … por R$ …".
const PRECO_CHEIO_ANTES = new RegExp(`(?:(?:${PRECO_CHEIO})\\)?(?:\\s[^\\s$;.]+){0,3}?|sobre\\s(?:[oa]\\s(?:valor|pre[cç]o)\\s)?(?:de\\s)?)\\s?[:,]?\\s?$`, "i");
const PRECO_CHEIO_DEPOIS = new RegExp(`^\\s?(?:por\\s+R\\$|[(,–—-]\\s?(?:[oa]\\s)?(?:${PRECO_CHEIO})\\s?[),;.–—-])`, "i");
// What makes one of two prices depend on a choice: "ou R$ …", "se", "caso", "à vista", "até 15/08/2027".
const CONDICAO_OU_ALTERNATIVA =
  /(?<![\wÀ-ú])(?:(?:ou|se|caso|[àa]\s+vista|desde\s+que|mediante|condicionad[oa]s?|quitad[oa]s?|antecipad[oa]s?)(?![\wÀ-ú])|at[eé]\s+(?:o\s+dia\s+)?\d)/i;
export const VARIOS_VALORES = "A cláusula do valor total cita mais de um valor; confira o total.";

// The total in the total clause (one line): its only amount; among several, the one that is the sum
// of the others, else, with an aviso, the one the text calls the total, or the first. NaN when none.
function lerTotal(clausula, avisos) {
  const aplicado = DESCONTO_APLICADO.test(clausula);
  // The price before a discount is no candidate when the discount is already applied, or when the clause
  // offers neither another price on a condition nor a discount on one.
  const cheio = aplicado || (!CONDICAO_OU_ALTERNATIVA.test(clausula) && !descontosSobCondicao(clausula, {}).length);
  const antes = (m, n) => clausula.slice(Math.max(0, m.index - n), m.index);
  const depois = (m, n) => clausula.slice(m.index + m[0].length, m.index + m[0].length + n);
  // An amount that prices one unit ("R$ 400,00 por formando") or is a discount already applied ("já com
  // desconto de R$ 500,00") is no candidate.
  const todos = [...clausula.matchAll(VALORES)]
    .filter((m) => !POR_UNIDADE.test(depois(m, 200)))
    .filter((m) => !(aplicado && (DESCONTO_ANTES.test(antes(m, 30)) || DESCONTO_DEPOIS.test(depois(m, 40)))));
  const semCheio = cheio ? todos.filter((m) => !PRECO_CHEIO_ANTES.test(antes(m, 50)) && !PRECO_CHEIO_DEPOIS.test(depois(m, 30))) : todos;
  const achados = (semCheio.length ? semCheio : todos).map((m) => ({ valor: valorDinheiro(m[1]), antes: antes(m, 40) }));
  const valores = achados.filter((a) => ehNumero(a.valor));
  if (!achados.length) return NaN;
  if (new Set(valores.map((a) => a.valor)).size <= 1) return achados[0].valor;
  const maior = Math.max(...valores.map((a) => a.valor));
  const resto = centavos(valores.reduce((s, a) => s + a.valor, 0) - maior);
  if (Math.abs(resto - maior) < 0.005) return maior;
  avisos.push(VARIOS_VALORES);
  const chamados = [...new Set(valores.filter((a) => ANTES_DO_TOTAL.test(a.antes)).map((a) => a.valor))];
  return chamados.length === 1 ? chamados[0] : achados[0].valor;
}

// The decimal places a percentage was written with.
const casasDe = (p) => (String(p).split(".")[1] || "").length;
const PORCENTO = new Intl.NumberFormat("pt-BR", { maximumFractionDigits: 1 });

// A part's avisos after the others, each once (a contract outside the studio's model is read with the
// model's clauses written before it, and a check over the whole text meets its sentences twice): the
// first five, then how many more there were.
function juntarAvisos(avisos, novos, sobre) {
  novos = [...new Set(novos)].filter((a) => !avisos.includes(a));
  for (const a of novos.slice(0, 5)) avisos.push(a);
  if (novos.length > 5) avisos.push(`… e mais ${novos.length - 5} aviso(s) ${sobre}.`);
}

function avisoSemValor(n) {
  return n === 1 ? "Não achei o valor de uma parcela. Preencha o valor." : `Não achei o valor de ${n} parcelas. Preencha os valores.`;
}

// Instalments whose due date `fora` rejects: an aviso saying where they fall ("depois do evento").
function avisoFora(parcelas, fora, onde, avisos) {
  const n = parcelas.filter((p) => p.venc && fora(p.venc)).length;
  if (n) avisos.push(`${n === 1 ? "Uma parcela vence" : `${n} parcelas vencem`} ${onde}; confira os vencimentos.`);
}

const re = (fonte, flags = "i") => new RegExp(fonte, flags);
const TITULO_DATA = re(`${titulo("1.2")}Data`);
const TITULO_LOCAL = re(`${titulo("1.3")}Local`);
const TITULO_OBJETO = re(`${titulo("1.1")}O\\s+objeto`);
// The event clause ends at clause 1.3, or at any later heading when the contract has no 1.3.
const FIM_DA_DATA = /\n(?:1\.3|\d\.\d{1,2}\.?\s*(?:[-–—]\s*)?[A-Za-zÀ-ú]|CL[ÁA]USULA)/i;
// Where a clause ends when the next one is not the one expected: any numbered heading, or a
// "CLÁUSULA" line.
// "2. DO VALOR E DO PAGAMENTO": a numbered heading in capitals opens the next clause too.
const TITULO_SEGUINTE = "\\n\\s*(?:\\d\\.\\d{1,2}\\.?\\s*(?:[-–—]\\s*)?[A-Za-zÀ-ú]|\\d{1,2}\\.?\\s*(?:[-–—]\\s*)?D[OA]S?\\s[A-ZÀ-Ú]{2}|CL[ÁA]USULA)";
const FIM_DO_LOCAL = re(`\\n\\s*1\\.4|${TITULO_SEGUINTE}`);
const FIM_DO_OBJETO = re(`\\n\\s*1\\.2|${TITULO_SEGUINTE}`);
const FIM_DOS_ADICIONAIS = re(`CL[ÁA]USULA\\s*2|${TITULO_SEGUINTE}`);
const FIM_DO_TOTAL = re(`\\n\\s*2\\.2|${TITULO_SEGUINTE}`);
// The payment clause runs on over 2.3, 2.4…: it ends at the third clause, however it is written.
const FIM_DO_PAGAMENTO = /CL[ÁA]USULA\s*(?:3|TERCEIRA|III)\b|\n\s*(?:CL[ÁA]USULA|[3-9]\.\d{1,2}\.?\s*(?:[-–—]\s*)?[A-Za-zÀ-ú])/i;
const TITULO_TOTAL = re(`${titulo("2.1")}O`);
const TITULO_PAGAMENTO = re(`${titulo("2.2")}O\\s+valor|${titulo("2.2")}O|2\\.2\\b`);

// text, file name, {tipos, locais, contratado, prazo (the studio's default deadline in days)} → the
// reading (ResultadoLeitura).
export function lerContrato(texto, nomeArquivo, opcoes) {
  const o = opcoes || {};
  const tipos = Array.isArray(o.tipos) ? o.tipos : [];
  const locais = Array.isArray(o.locais) ? o.locais : [];
  const contratado =
    o.contratado instanceof RegExp ? o.contratado : o.contratado ? new RegExp(String(o.contratado), "i") : CONTRATADO_PADRAO;
  const prazoPadrao = Number.isFinite(o.prazo) && o.prazo > 0 ? o.prazo : PRAZO_PADRAO;
  // An addendum after the contract is read apart; the contract from the text before it.
  const { principal, aditivo: textoAditivo } = separarAditivo(espacosUnicos(limpar(texto)));
  const aditivo = textoAditivo ? lerAditivo(textoAditivo) : null;
  const valores = normalizarValores(estruturar(principal));
  // Dates are read in the forms the readers know; places, names and videos in the contract's own words
  // ("Clube Doze de Agosto" stays a name).
  const proprio = valores.texto;
  const t = normalizarDatas(proprio);
  const linha = umaLinha(t);
  const achou = {};
  const avisos = [];

  const { empresa, ...contato } = lerContato(blocoPartes(umaLinha(proprio)), contratado);
  const nomes = nomesDoCasal(nomeArquivo, { ...contato, empresa }, proprio, avisos);
  if (nomes) achou.nomes = true;
  else avisos.push("Não achei o nome do casal. Escreva como quer que apareça.");
  if (nomes && !empresa && !nomes.includes("&")) avisos.push("Só achei um nome no contrato. Confira o nome do casal.");

  const faixaData = faixa(t, TITULO_DATA, FIM_DA_DATA);
  const clausulaData = umaLinha(faixaData ? t.slice(faixaData[0], faixaData[1]) : "");
  const objeto = trecho(proprio, TITULO_OBJETO, FIM_DO_OBJETO);
  const objetoLinha = umaLinha(objeto);
  const evento = `${objetoLinha} ${clausulaData}`;
  const lidaData = lerData(clausulaData, avisos, CERIMONIA.test(evento) || !SEM_CERIMONIA.test(objetoLinha));
  const { periodo, hora } = lidaData;
  const data = aditivo && aditivo.data ? aditivo.data : lidaData.data;
  if (data) achou.data = true;
  else avisos.push("Não achei a data do casamento.");
  avisos.push(...diasDaSemanaErrados(linha, data));

  const clausulaLocal = umaLinha(trecho(proprio, TITULO_LOCAL, FIM_DO_LOCAL));
  const { local, aviso: avisoLocal } = lerLugar(clausulaLocal, locais);
  if (local) achou.local = true;
  else avisos.push("Não achei o local.");
  if (avisoLocal) avisos.push(avisoLocal);

  const pacote = lerPacote(objetoLinha);
  const avisosVideos = [];
  const citados = [];
  const { videos: entregas, extras } = lerEntregas(objeto, tipos, avisosVideos, citados);
  const clausulaAdicionais = trecho(proprio, /\n\s*1\.4\b/, FIM_DOS_ADICIONAIS);
  const adicionais = umaLinha(clausulaAdicionais);
  lerAdicionais(clausulaAdicionais, tipos, entregas, extras, avisosVideos, citados);
  const especial = /entrega\s+especial/i.test(objetoLinha) || /entrega\s+especial|v[ií]deos\s+brutos/i.test(adicionais);
  // The videos an addendum adds.
  for (const frase of aditivo ? aditivo.videos : []) {
    const conhecidos = nomesConhecidos(tipos);
    for (const n of conhecidos.citados(frase)) {
      const v = classificar(frase.slice(n.em).split(/[,;]|\s(?:e|na|no|ao|à)\s/)[0], tipos);
      if (v && !entregas.some((x) => x.tipo === v.tipo)) entregas.push(v);
    }
  }
  if (especial && !entregas.some((v) => v.tipo === "Entrega especial")) {
    let detalhe = "";
    if (/brut[oa]s(?:(?!brut[oa]s)[^.])*link/i.test(adicionais)) detalhe = "Brutos por link";
    else if (/brut[oa]s(?:(?!brut[oa]s)[^.])*(?:ssd|hd)/i.test(adicionais)) detalhe = "Brutos em SSD";
    entregas.push({ tipo: "Entrega especial", detalhe, dias: null });
  }
  if (entregas.length) achou.entregas = true;
  else avisos.push("Não achei a lista de vídeos.");
  // The reading checked against the text it read: a delivery the list names is in the reading.
  const naoLidos = [];
  conferirCitados(tipos, citados, entregas, naoLidos);
  juntarAvisos(avisos, [...naoLidos, ...avisosVideos], "sobre a lista de vídeos");

  const clausulaTotal = umaLinha(trecho(t, TITULO_TOTAL, FIM_DO_TOTAL));
  const totalDoContrato = lerTotal(clausulaTotal, avisos);
  // The payments were set on the contract's total; the reading holds the addendum's.
  const total = aditivo && ehNumero(aditivo.total) ? aditivo.total : totalDoContrato;
  if (ehNumero(total)) achou.total = true;
  else avisos.push("Não achei o valor total.");
  if (ehNumero(total) && total < VALOR_MINIMO) {
    avisos.push(`O valor total lido (${reais(total)}) é baixo demais para um contrato. Confira o valor.`);
  }
  for (const d of valores.divergencias.slice(0, 3)) {
    avisos.push(`O contrato escreve ${reais(d.escrito)} em algarismos e "${citado(d.extenso)}" (${reais(d.valorExtenso)}) por extenso. Confira o valor.`);
  }
  // An amount written with its share of the total ("R$ 3.450,00 (30%)") that is not that share.
  if (ehNumero(total) && total > 0) {
    const errados = valores.percentuais.filter((x) => !concordam(x.percentual, casasDe(x.percentual), x.valor, total));
    for (const x of errados.slice(0, 3)) {
      avisos.push(
        `O contrato escreve ${reais(x.valor)} (${PORCENTO.format(x.percentual)}%), mas esse valor é ` +
          `${PORCENTO.format((x.valor / total) * 100)}% do total (${reais(total)}). Confira os valores.`,
      );
    }
  }

  // The event clause that runs to the end of the text (no heading after it) does not hide the lines after it.
  const { assinatura, aviso: avisoAssinatura } = lerAssinatura(t, data, faixaData && faixaData[1] < t.length ? faixaData : null);
  if (!assinatura) avisos.push("Não achei a data da assinatura; a entrada ficou sem vencimento.");
  if (avisoAssinatura) avisos.push(avisoAssinatura);

  const clausulaPagamento = trecho(t, TITULO_PAGAMENTO, FIM_DO_PAGAMENTO);
  const pg = pagamentoNormalizado(clausulaPagamento, ehNumero(totalDoContrato) ? totalDoContrato : 0, data, assinatura);
  juntarAvisos(avisos, pg.avisos, "sobre o pagamento");
  // An event of several days ends on its last: a time after the event counts from that day (the
  // payment reader already does when the clause says "após o término do congresso").
  const diasDoPeriodo = /^(\d{1,2}) a (\d{1,2})/.exec(periodo);
  if (diasDoPeriodo && !FIM_DO_EVENTO_RE.test(clausulaPagamento)) {
    const mais = Number(diasDoPeriodo[2]) - Number(diasDoPeriodo[1]);
    for (const p of pg.parcelas) if (p.venc && p.desc.includes(APOS_O_EVENTO)) p.venc = somarDias(p.venc, mais);
  }
  const semValor = pg.parcelas.filter((p) => !ehNumero(p.valor)).length;
  const soma = centavos(pg.parcelas.reduce((s, p) => s + (ehNumero(p.valor) ? p.valor : 0), 0));
  if (!pg.parcelas.length) avisos.push("Não consegui montar as parcelas. Preencha a forma de pagamento.");
  else if (semValor) avisos.push(avisoSemValor(semValor));
  else if (ehNumero(total) && Math.abs(soma - total) >= 0.5) {
    avisos.push(`As parcelas somam ${reais(soma)}, mas o contrato diz ${reais(total)}. Confira.`);
  } else achou.parcelas = true;
  const maior = Math.max(...pg.parcelas.map((p) => (ehNumero(p.valor) ? p.valor : 0)), 0);
  if (ehNumero(total) && maior > total + 0.005) {
    avisos.push(`Uma parcela (${reais(maior)}) é maior que o valor total (${reais(total)}). Confira os valores.`);
  }
  const saldo = pg.parcelas.find((p) => p.desc.startsWith("Saldo"));
  if (saldo && saldo.venc) avisoFora(pg.parcelas.filter((p) => p !== saldo), (v) => v > saldo.venc, "depois do saldo", avisos);
  // An instalment the contract itself dates after the event says so in its description, or falls due
  // on a date the clause writes ("a segunda em 13 de setembro de 2027", after a company's event); a
  // down payment after the event is never the plan as written.
  const escritas = new Set(datasDe(umaLinha(clausulaPagamento)).map((d) => d.iso));
  if (data) {
    const contadas = pg.parcelas.filter((p) => !p.desc.includes(APOS_O_EVENTO) && (p.desc.startsWith("Entrada") || !escritas.has(p.venc)));
    avisoFora(contadas, (v) => v > data, "depois do evento", avisos);
  }
  // A payment due before the signing is a date the contract cannot mean as written.
  if (assinatura) avisoFora(pg.parcelas, (v) => v < assinatura, "antes da assinatura", avisos);

  let prazo = lerPrazo(linha, data);
  const frasePrazo = prazo.dias === null ? "" : umaLinha(prazo.frase);
  // A deadline the sentence adds to a part the reader did not count is a deadline not read.
  const incompleto = prazo.dias !== null && prazoIncompleto(frasePrazo, { data, prazoContrato: prazo.dias, entregas });
  if (incompleto) prazo = { dias: null, uteis: null, meses: null, semanas: null, texto: "" };
  if (prazo.dias === null) {
    // A deadline written in words the reader does not know is one it could not read, not one the
    // contract lacks.
    avisos.push(
      (incompleto || falaDePrazo(linha) ? "Não consegui ler o prazo de entrega do contrato" : "O contrato não diz o prazo de entrega") +
        `; ficou o prazo padrão do estúdio (${prazoPadrao} dias). Confira o prazo.`,
    );
  } else if (prazo.uteis !== null) {
    avisos.push(
      `O contrato dá o prazo em dias úteis (${prazo.uteis}); ` +
        (data
          ? `contei ${prazo.dias} dias corridos a partir do evento, sem fins de semana e feriados nacionais.`
          : `sem a data do evento, contei ${prazo.dias} dias corridos.`) +
        " Confira o prazo.",
    );
  } else if (/quinzena/i.test(prazo.texto)) {
    // A fortnight is 14 or 15 days as the writer meant it: the days counted are told.
    avisos.push(`O contrato dá o prazo em quinzenas («${umaLinha(prazo.texto)}»); contei ${prazo.dias} dias. Confira o prazo.`);
  } else if (prazo.meses !== null && !data) {
    avisos.push(`O contrato dá o prazo em meses (${prazo.meses}); sem a data do evento, contei ${prazo.dias} dias. Confira o prazo.`);
  }

  const obs = [];
  if (hora) obs.push(`Horário: ${hora}.`);
  // The contract's own wording, when the days the project counts are not the days it wrote.
  if (prazo.uteis !== null || prazo.meses !== null || prazo.semanas !== null) obs.push(`Prazo de entrega no contrato: ${umaLinha(prazo.texto)}.`);
  let adicionaisNoObs = 0;
  for (const extra of extras) {
    const x = semFinal(extra.replace(/\s+e\s+entrega\s+especial/i, ""), /[.\s]/);
    if (!x || /^entrega especial$/i.test(x)) continue;
    if (++adicionaisNoObs > MAX_VIDEOS) {
      avisos.push(`O contrato cita mais de ${MAX_VIDEOS} adicionais; ficaram só os ${MAX_VIDEOS} primeiros. Confira os adicionais.`);
      break;
    }
    // The first letter in lower case, unless the word is an acronym ("JVC").
    obs.push(`Adicional: ${/^.[a-zà-ú]/.test(x) ? x.charAt(0).toLowerCase() + x.slice(1) : x}.`);
  }
  const ensaio = umaLinha(trecho(t, /1\.4/i, /\n\s*1\.5|\n\s*CL[ÁA]USULA/i));
  if (/pr[eé][\s-]*wedding|ensaio\s+de\s+casal/i.test(ensaio) && !entregas.some((v) => /ensaio|wedding/i.test(v.tipo))) {
    obs.push("Inclui ensaio pré-wedding.");
  }

  const leitura = {
    nomes,
    data,
    periodo,
    local,
    pacote,
    entregas,
    total: ehNumero(total) ? total : null,
    forma: pg.forma,
    parcelas: pg.parcelas,
    contato,
    assinatura,
    prazoContrato: prazo.dias,
    obs: obs.join(" "),
    avisos,
    achou,
  };
  // The reading checked against the clauses it drew on.
  const clausulas = {
    objeto: objetoLinha,
    data: clausulaData,
    local: clausulaLocal,
    adicionais,
    total: clausulaTotal,
    pagamento: umaLinha(clausulaPagamento),
    prazo: frasePrazo,
  };
  // The clauses are the contract's: checked against its own date and total as well as the addendum's.
  const doContrato = aditivo ? { ...leitura, outrasDatas: [lidaData.data], total: ehNumero(totalDoContrato) ? totalDoContrato : null } : leitura;
  juntarAvisos(avisos, [...conferirLeitura(clausulas, doContrato), ...taxasSomadas(linha, leitura), ...descontosSobCondicao(linha, leitura)], "sobre o que o contrato traz");
  if (aditivo) avisos.push(avisoDoAditivo(aditivo));
  // Each aviso once, in the order first given.
  const unicos = [...new Set(avisos)];
  avisos.splice(0, avisos.length, ...unicos);
  return leitura;
}

// What an addendum changes, told: what the reading took from it, and what it could not read.
function avisoDoAditivo(a) {
  const lista = (xs) => (xs.length > 1 ? `${xs.slice(0, -1).join(", ")} e ${xs.at(-1)}` : xs[0]);
  const lidas = a.muda.filter((x) => x !== "o local");
  let aviso = "O contrato traz um termo aditivo";
  if (a.muda.length) aviso += ` que muda ${lista(a.muda)}`;
  if (lidas.length) aviso += `; a leitura traz ${lidas.length > 1 ? "o que ele diz" : `${lista(lidas)} que ele dá`}`;
  if (a.local) aviso += "; o local do aditivo não entrou na leitura";
  if (a.ilegivel || !a.muda.length) aviso += `${a.muda.length ? ", e" : ""} com mudanças que não consegui ler`;
  return `${aviso}. Confira o aditivo.`;
}

export const LC_V65 = Object.freeze({ lerContrato, limpar, nomesDoArquivo });
