// The contract reader, version "v65": the plain text of one contract PDF and its file name → a
// proposal for a project (couple, event date and place, package, videos, total, payment plan,
// contacts, remarks) with the avisos the user must check. Tuned to the studio's contract model and
// its numbered clauses: 1.1 object, 1.2 date, 1.3 place, 1.4 additions, 2.1 total, 2.2 payment.
// It never throws on odd text: what it cannot find becomes an aviso.
import {
  MES_RE, RS, centavos, dataISO, dataPorExtenso, dataComBarras, ehNumero, espacosSimples, espacosUnicos, faixa, indiceMes, MESES, reais,
  semFinal, titulo, trecho, umaLinha, valorDinheiro,
} from "./comum.js";
import { MAX_VIDEOS, lerAdicionais, lerEntregas } from "./entregas.js";
import { lerLocal } from "./local.js";
import { lerPagamento } from "./pagamento.js";
import { semAcento } from "../../../compartilhado/src/nucleo/texto.js";

export const VERSAO_LEITOR = "v65";

// The studio's own mobile number, which its contracts print beside the clients'.
const CELULAR_ESTUDIO = /99871[\s-]?4420/;
const CONTRATADO_PADRAO = /tolvar/i;

// A word (a run without white space) that may hold a broken ligature: a lower-case letter, a capital,
// digit or sign, and a lower-case letter (or a digit, in an e-mail address). Only words that do are
// handed to the repair, and each word is looked at from its first character only.
const A_REPARAR = /(?<!\S)\S*?(?:[a-zà-ú][A-Z0-9#^$&*%!?][a-zà-ú]|[a-z][A-Z][a-z0-9])\S*/g;

// Repairs what PDF text extraction does to the "ti" ligature (Curitiba read as CuriFba), outside
// web addresses; in an e-mail address only before the at sign. Also plain spaces and hyphens for
// their typographic variants, and one space for each run of spaces and tabs.
export function limpar(texto) {
  return String(texto ?? "")
    .replace(/\r/g, "")
    .replace(A_REPARAR, (w) => {
      const arroba = w.indexOf("@");
      if (arroba >= 0) return w.slice(0, arroba).replace(/([a-z])[A-Z](?=[a-z0-9])/g, "$1ti") + w.slice(arroba);
      if (/https?:|www\./i.test(w)) return w;
      return w.replace(/([a-zà-ú])[A-Z0-9#^$&*%!?](?=[a-zà-ú])/g, "$1ti");
    })
    .replace(/[\u00a0\u2007\u202f]/g, " ")
    .replace(/[\u2010-\u2012]/g, "-")
    .replace(/\t[ \t]*| [ \t]+/g, " ");
}

const MINUSCULAS = new Set(["de", "da", "do", "das", "dos"]);

// "joao_e_maria (2).pdf" → "Joao & Maria"; "" unless the name gives two people. White space is made
// single first (invisible in the result: the parts are trimmed and split into words), so that no
// pattern meets a long run of it.
export function nomesDoArquivo(nome) {
  let base = String(nome ?? "")
    .replace(/\.pdf$/i, "")
    .replace(/_+/g, " ");
  base = espacosSimples(base);
  const copia = /\(\d+\) ?$/.exec(base);
  if (copia) base = base.slice(0, copia.index).trimEnd();
  const numero = /(?<!\d)\d+$/.exec(base);
  if (numero && numero.index > 0 && base[numero.index - 1] === " ") base = base.slice(0, numero.index);
  const partes = base
    .trim()
    .split(/ (?:e|&) | ?& ?/i)
    .map((p) => p.trim())
    .filter(Boolean);
  if (partes.length < 2) return "";
  return partes
    .map((p) =>
      p
        .toLowerCase()
        .split(" ")
        .map((w, i) => (i > 0 && MINUSCULAS.has(w) ? w : w.charAt(0).toUpperCase() + w.slice(1)))
        .join(" "),
    )
    .join(" & ");
}

function capitalizar(nome) {
  return nome.toLowerCase().replace(/(^|[\s'-])([a-zà-ú])/g, (_, antes, l) => antes + l.toUpperCase());
}

// The parties block of the one-line text: from the contracting clients up to the studio.
function blocoPartes(linha) {
  const ini = /CONTRATANTES?\s*:?\s+(?!$)(?=[A-ZÀ-Úa-zà-ú])/.exec(linha);
  const fim = /CONTRATADO\s*:?\s+[A-Z]/.exec(linha);
  if (!ini || (fim && fim.index < ini.index)) return "";
  return linha.slice(ini.index, fim ? fim.index : linha.length - 1);
}

// A party: a capitalised name of two words or more after the heading or a separator, followed by the
// first word of the usual qualification. A name never runs over the heading word, where the next
// party's search starts.
const PESSOA = new RegExp(
  "(?:CONTRATANTES?\\s*:?\\s*|;\\s*|\\.\\s+|PR\\.\\s+|SC\\.\\s+)" +
    "((?!CONTRATANTE)[A-ZÀ-Ú][A-Za-zÀ-ú]+(?:\\s+(?:de|da|do|dos|das|(?!CONTRATANTE)[A-ZÀ-Ú][A-Za-zÀ-ú]+))+)" +
    "\\s*,?\\s*(?:brasileir|inscrit|portador|residente|nascid|m[eé]dic|fot[oó]graf|servidor)",
  "g",
);
const TELEFONE = /(?:telefone|celular|contato|fone|whats\w{0,8})[^0-9+(]{0,25}((?:\+\d{2}\s*)?\(?\d{2}\)?\s*9?\s?\d{4,5}[\s-]?\d{4})/gi;
// An address starts where a run of its characters starts, so a long word is looked at once.
const EMAIL = /(?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g;

function lerContato(bloco, contratado) {
  const pessoas = [];
  for (const m of bloco.matchAll(PESSOA)) {
    const nome = m[1].replace(/^(?:(?:IDENTIFICA\S*|DAS|PARTES|CONTRATANTES?)\s+)+/, "").trim();
    if (nome.split(/\s+/).length >= 2 && !/IDENTIFICA|PARTES|CONTRATANTE/.test(nome)) pessoas.push(nome);
  }
  const fones = [...bloco.matchAll(TELEFONE)]
    .map((m) => m[1].trim())
    .filter((f) => !/^\d{3}\.\d{3}/.test(f) && !CELULAR_ESTUDIO.test(f));
  const emails = [...bloco.matchAll(EMAIL)]
    .map((m) => m[0].replace(/\.$/, ""))
    .filter((e) => e.search(contratado) < 0);
  return { nomes: pessoas.map(capitalizar), fone: fones[0] || "", email: emails[0] || "", emails };
}

const primeira = (nome) => nome.split(/\s+/)[0];
const mesmasPessoas = (a, b) => a.map(semAcento).sort().join("\n") === b.map(semAcento).sort().join("\n");

// The couple. With two parties in the contract, their first names: the file's names, spelt as the
// parties write them, when they are the same two people; else the parties', with an aviso that the
// file says otherwise. With one party or none, the file's names spelt as that party writes them, or
// the party's first name.
function nomesDoCasal(nomeArquivo, pessoas, avisos) {
  const grafia = (nome) => {
    const p1 = primeira(nome);
    const pessoa = pessoas.find((p) => semAcento(primeira(p)) === semAcento(p1));
    if (!pessoa || primeira(pessoa).length !== p1.length) return nome;
    return primeira(pessoa) + nome.slice(p1.length);
  };
  const doArquivo = nomesDoArquivo(nomeArquivo);
  if (pessoas.length >= 2) {
    const dasPartes = pessoas.slice(0, 2).map(primeira);
    const doArq = doArquivo ? doArquivo.split(" & ") : [];
    if (!doArquivo) return dasPartes.join(" & ");
    if (doArq.length === 2 && mesmasPessoas(doArq.map(primeira), dasPartes)) return doArq.map(grafia).join(" & ");
    avisos.push(`O nome do arquivo (${doArquivo}) não bate com as partes do contrato (${dasPartes.join(" & ")}); usei as partes. Confira o nome do casal.`);
    return dasPartes.join(" & ");
  }
  if (doArquivo) return doArquivo.split(" & ").map(grafia).join(" & ");
  return pessoas.slice(0, 1).map(primeira).join("");
}

const PERIODO = new RegExp(`entre\\s+os\\s+dias\\s+(\\d{1,2})\\s+e\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "i");
const DATAS_EXTENSO = new RegExp(`(\\d{1,2})\\s*(?:[º°]\\s*)?de\\s+${MES_RE}(?:\\s+\\w+)?\\s+de\\s+(\\d{4})`, "gi");
const DATAS_BARRAS = /(\d{1,2})\/(\d{1,2})\/(\d{4})/g;
// 16h, 16 h, 16h30, 16:30h.
const HORA = /(\d{1,2})\s*(?::\s*(\d{2})\s*h\b|h(\d{2})(?!\d)|h\b)/;
const DO_CASAMENTO = /casamento|cerim[oô]nia|celebra[cç][aã]o|matrim[oô]nio/i;
const OUTRO_EVENTO = /welcome|boas[\s-]*vindas|ensaio|jantar|pr[eé][\s-]*(?:wedding|casamento)|day\s*after|brunch|despedida|ch[aá]\s+de/i;
export const VARIAS_DATAS = "O contrato cita mais de uma data; confira a data do evento.";

// Every date of the text, in words or with slashes, in order of place.
function datasDe(t) {
  const datas = [];
  for (const m of t.matchAll(DATAS_EXTENSO)) datas.push({ iso: dataISO(m[3], indiceMes(m[2]) + 1, m[1]), ini: m.index, fim: m.index + m[0].length });
  for (const m of t.matchAll(DATAS_BARRAS)) datas.push({ iso: dataISO(m[3], m[2], m[1]), ini: m.index, fim: m.index + m[0].length });
  return datas.sort((a, b) => a.ini - b.ini);
}

// A piece of the clause that speaks of the wedding itself and of no other event.
const doCasamento = (t) => DO_CASAMENTO.test(t) && !OUTRO_EVENTO.test(t);
// Where the clause's pieces end: a semicolon, a parenthesis, or a point or comma before a space.
const SEPARA = /[;()]|[.,](?=\s)/g;

// The index of the one date whose piece of the clause speaks of the wedding ("casamento em 12 de
// março de 2027; welcome party em 11 de março"), or -1 when none or more than one date does. Each
// piece is looked at once, however many dates it holds.
function dataDoCasamento(clausula, datas) {
  const cortes = [0];
  for (const m of clausula.matchAll(SEPARA)) cortes.push(m.index + 1);
  const marca = new Map();
  let s = 0;
  let escolhida = -1;
  const isos = new Set();
  datas.forEach((d, k) => {
    while (s + 1 < cortes.length && cortes[s + 1] <= d.ini) s++;
    if (!marca.has(s)) marca.set(s, doCasamento(clausula.slice(cortes[s], s + 1 < cortes.length ? cortes[s + 1] : clausula.length)));
    if (!marca.get(s)) return;
    if (escolhida < 0) escolhida = k;
    isos.add(d.iso);
  });
  return isos.size === 1 ? escolhida : -1;
}

// The event clause, one line: the date (the wedding's own when the clause names other events too),
// a period of days, and the time.
function lerData(clausula, avisos) {
  const r = { data: "", periodo: "", hora: "" };
  let ondeHora = clausula;
  const p = PERIODO.exec(clausula);
  if (p) {
    const mes = indiceMes(p[3]);
    r.data = dataISO(p[4], mes + 1, p[1]);
    r.periodo = `${Number(p[1])} a ${Number(p[2])} ${MESES[mes].slice(0, 3)}`;
  } else {
    const datas = datasDe(clausula);
    r.data = dataPorExtenso(clausula) || dataComBarras(clausula);
    if (new Set(datas.map((d) => d.iso)).size > 1) {
      const k = dataDoCasamento(clausula, datas);
      if (k >= 0) {
        r.data = datas[k].iso;
        ondeHora = clausula.slice(k ? datas[k - 1].fim : 0, k + 1 < datas.length ? datas[k + 1].ini : clausula.length);
      } else avisos.push(VARIAS_DATAS);
    }
  }
  const h = HORA.exec(ondeHora);
  if (h) {
    const minutos = h[2] ?? h[3];
    r.hora = `${h[1]}h` + (minutos && minutos !== "00" ? minutos : "");
  }
  return r;
}

// The package's name between quote marks; the scan for it never runs past the next "pacote denominado".
const PACOTE = /pacote\s+denominado\s*["“”']?((?:(?!pacote\s+denominado)[^"“”',])+?)["“”']/i;

function lerPacote(objeto) {
  const m = PACOTE.exec(objeto);
  if (m && m[1].trim()) return m[1].trim();
  return /pacote\s+personalizado/i.test(objeto) ? "Personalizado" : "";
}

// A town, optionally its state after "/" or a dash, a comma and a date in words (month in lower case).
const ASSINATURA = new RegExp(
  `[A-ZÀ-Ú][a-zà-ú]+(?:\\s*[-–—/]\\s*[A-Z]{2})?\\s*,\\s*(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`,
  "g",
);
// The signing date: the last town-and-date line (the signing line closes the contract), leaving out
// one inside the event clause and one on or after the event date, which are not the signing's.
function lerAssinatura(t, evento, faixaData) {
  let assinatura = "";
  for (const m of t.matchAll(ASSINATURA)) {
    if (faixaData && m.index >= faixaData[0] && m.index < faixaData[1]) continue;
    const iso = dataISO(m[3], indiceMes(m[2]) + 1, m[1]);
    if (!evento || iso < evento) assinatura = iso;
  }
  return assinatura;
}

// A part's avisos after the others: the first five, then how many more there were.
function juntarAvisos(avisos, novos, sobre) {
  for (const a of novos.slice(0, 5)) avisos.push(a);
  if (novos.length > 5) avisos.push(`… e mais ${novos.length - 5} aviso(s) ${sobre}.`);
}

function avisoSemValor(n) {
  return n === 1 ? "Não achei o valor de uma parcela. Preencha o valor." : `Não achei o valor de ${n} parcelas. Preencha os valores.`;
}

// Instalments whose due date comes after `limite`: an aviso naming what they come after.
function avisoDepoisDe(parcelas, limite, oQue, avisos) {
  const n = parcelas.filter((p) => p.venc && p.venc > limite).length;
  if (n) avisos.push(`${n === 1 ? "Uma parcela vence" : `${n} parcelas vencem`} depois ${oQue}; confira os vencimentos.`);
}

const re = (fonte, flags = "i") => new RegExp(fonte, flags);
const TITULO_DATA = re(`${titulo("1.2")}Data`);
const TITULO_LOCAL = re(`${titulo("1.3")}Local`);
const TITULO_OBJETO = re(`${titulo("1.1")}O\\s+objeto`);
// The event clause ends at clause 1.3, or at any later heading when the contract has no 1.3.
const FIM_DA_DATA = /\n(?:1\.3|\d\.\d{1,2}\.?\s*(?:[-–—]\s*)?[A-Za-zÀ-ú]|CL[ÁA]USULA)/i;
const TITULO_TOTAL = re(`${titulo("2.1")}O`);
const TITULO_PAGAMENTO = re(`${titulo("2.2")}O\\s+valor|${titulo("2.2")}O|2\\.2\\b`);

// text, file name, {tipos, locais, contratado} → the reading (ResultadoLeitura).
export function lerContrato(texto, nomeArquivo, opcoes) {
  const o = opcoes || {};
  const tipos = Array.isArray(o.tipos) ? o.tipos : [];
  const locais = Array.isArray(o.locais) ? o.locais : [];
  const contratado =
    o.contratado instanceof RegExp ? o.contratado : o.contratado ? new RegExp(String(o.contratado), "i") : CONTRATADO_PADRAO;
  const t = espacosUnicos(limpar(texto));
  const linha = umaLinha(t);
  const achou = {};
  const avisos = [];

  const contato = lerContato(blocoPartes(linha), contratado);
  const nomes = nomesDoCasal(nomeArquivo, contato.nomes, avisos);
  if (nomes) achou.nomes = true;
  else avisos.push("Não achei o nome do casal. Escreva como quer que apareça.");
  if (nomes && !nomes.includes("&")) avisos.push("Só achei um nome no contrato. Confira o nome do casal.");

  const faixaData = faixa(t, TITULO_DATA, FIM_DA_DATA);
  const { data, periodo, hora } = lerData(umaLinha(faixaData ? t.slice(faixaData[0], faixaData[1]) : ""), avisos);
  if (data) achou.data = true;
  else avisos.push("Não achei a data do casamento.");

  const local = lerLocal(umaLinha(trecho(t, TITULO_LOCAL, /\n\s*1\.4|\n\s*CL[ÁA]USULA/i)), locais);
  if (local) achou.local = true;
  else avisos.push("Não achei o local.");

  const objeto = trecho(t, TITULO_OBJETO, /\n\s*1\.2/);
  const objetoLinha = umaLinha(objeto);
  const pacote = lerPacote(objetoLinha);
  const avisosVideos = [];
  const { videos: entregas, extras } = lerEntregas(objeto, tipos, avisosVideos);
  const adicionais = umaLinha(trecho(t, /\n\s*1\.4\b/, /CL[ÁA]USULA\s*2/i));
  lerAdicionais(adicionais, tipos, entregas, extras, avisosVideos);
  const especial = /entrega\s+especial/i.test(objetoLinha) || /entrega\s+especial|v[ií]deos\s+brutos/i.test(adicionais);
  if (especial && !entregas.some((v) => v.tipo === "Entrega especial")) {
    let detalhe = "";
    if (/brut[oa]s(?:(?!brut[oa]s)[^.])*link/i.test(adicionais)) detalhe = "Brutos por link";
    else if (/brut[oa]s(?:(?!brut[oa]s)[^.])*(?:ssd|hd)/i.test(adicionais)) detalhe = "Brutos em SSD";
    entregas.push({ tipo: "Entrega especial", detalhe, dias: null });
  }
  if (entregas.length) achou.entregas = true;
  else avisos.push("Não achei a lista de vídeos.");
  juntarAvisos(avisos, avisosVideos, "sobre a lista de vídeos");

  const mTotal = new RegExp(RS).exec(umaLinha(trecho(t, TITULO_TOTAL, /\n\s*2\.2/)));
  const total = mTotal ? valorDinheiro(mTotal[1]) : NaN;
  if (ehNumero(total)) achou.total = true;
  else avisos.push("Não achei o valor total.");

  const assinatura = lerAssinatura(t, data, faixaData);
  if (!assinatura) avisos.push("Não achei a data da assinatura; a entrada ficou sem vencimento.");

  const clausulaPagamento = trecho(t, TITULO_PAGAMENTO, /CL[ÁA]USULA\s*3/i);
  const pg = lerPagamento(clausulaPagamento, ehNumero(total) ? total : 0, data, assinatura);
  juntarAvisos(avisos, pg.avisos, "sobre o pagamento");
  const semValor = pg.parcelas.filter((p) => !ehNumero(p.valor)).length;
  const soma = centavos(pg.parcelas.reduce((s, p) => s + (ehNumero(p.valor) ? p.valor : 0), 0));
  if (!pg.parcelas.length) avisos.push("Não consegui montar as parcelas. Preencha a forma de pagamento.");
  else if (semValor) avisos.push(avisoSemValor(semValor));
  else if (ehNumero(total) && Math.abs(soma - total) >= 0.5) {
    avisos.push(`As parcelas somam ${reais(soma)}, mas o contrato diz ${reais(total)}. Confira.`);
  } else achou.parcelas = true;
  const saldo = pg.parcelas.find((p) => p.desc.startsWith("Saldo"));
  if (saldo && saldo.venc) avisoDepoisDe(pg.parcelas.filter((p) => p !== saldo), saldo.venc, "do saldo", avisos);
  if (data) avisoDepoisDe(pg.parcelas, data, "do evento", avisos);

  const mPrazo = /prazo\s+de\s+at[eé]\s+(\d+)\s*(?:\([^()]{0,60}\)\s*)?dias/i.exec(linha);

  const obs = [];
  if (hora) obs.push(`Horário: ${hora}.`);
  let adicionaisNoObs = 0;
  for (const extra of extras) {
    const x = semFinal(extra.replace(/\s+e\s+entrega\s+especial/i, ""), /[.\s]/);
    if (!x || /^entrega especial$/i.test(x)) continue;
    if (++adicionaisNoObs > MAX_VIDEOS) {
      avisos.push(`O contrato cita mais de ${MAX_VIDEOS} adicionais; ficaram só os ${MAX_VIDEOS} primeiros. Confira os adicionais.`);
      break;
    }
    obs.push(`Adicional: ${x.charAt(0).toLowerCase() + x.slice(1)}.`);
  }
  const ensaio = umaLinha(trecho(t, /1\.4/i, /\n\s*1\.5|\n\s*CL[ÁA]USULA/i));
  if (/pr[eé][\s-]*wedding|ensaio\s+de\s+casal/i.test(ensaio) && !entregas.some((v) => /ensaio|wedding/i.test(v.tipo))) {
    obs.push("Inclui ensaio pré-wedding.");
  }

  return {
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
    prazoContrato: mPrazo ? Number(mPrazo[1]) : null,
    obs: obs.join(" "),
    avisos,
    achou,
  };
}

export const LC_V65 = Object.freeze({ lerContrato, limpar, nomesDoArquivo });
