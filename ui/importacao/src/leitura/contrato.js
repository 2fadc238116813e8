// The contract reader, version "v65": the plain text of one contract PDF and its file name → a
// proposal for a project (couple, event date and place, package, videos, total, payment plan,
// contacts, remarks) with the avisos the user must check. Tuned to the studio's contract model and
// its numbered clauses: 1.1 object, 1.2 date, 1.3 place, 1.4 additions, 2.1 total, 2.2 payment.
// It never throws on odd text: what it cannot find becomes an aviso.
import {
  MES_RE, RS, centavos, dataComBarras, dataISO, dataPorExtenso, indiceMes, MESES, reais, trecho,
  umaLinha, valorDinheiro, ehNumero,
} from "./comum.js";
import { lerAdicionais, lerEntregas } from "./entregas.js";
import { lerLocal } from "./local.js";
import { lerPagamento } from "./pagamento.js";
import { semAcento } from "../../../previa/app/src/nucleo/texto.js";

export const VERSAO_LEITOR = "v65";

// The studio's own mobile number, which its contracts print beside the clients'.
const CELULAR_ESTUDIO = /99871[\s-]?4420/;
const CONTRATADO_PADRAO = /tolvar/i;

// Repairs what PDF text extraction does to the "ti" ligature (Curitiba read as CuriFba), outside
// web addresses; in an e-mail address only before the at sign. Also plain spaces and hyphens for
// their typographic variants, and one space for each run of spaces and tabs.
export function limpar(texto) {
  return String(texto ?? "")
    .replace(/\r/g, "")
    .replace(/\S+/g, (w) => {
      const arroba = w.indexOf("@");
      if (arroba >= 0) return w.slice(0, arroba).replace(/([a-z])[A-Z](?=[a-z0-9])/g, "$1ti") + w.slice(arroba);
      if (/https?:|www\./i.test(w)) return w;
      return w.replace(/([a-zà-ú])[A-Z0-9#^$&*%!?](?=[a-zà-ú])/g, "$1ti");
    })
    .replace(/[\u00a0\u2007\u202f]/g, " ")
    .replace(/[\u2010-\u2012]/g, "-")
    .replace(/[ \t]+/g, " ");
}

const MINUSCULAS = new Set(["de", "da", "do", "das", "dos"]);

// "joao_e_maria (2).pdf" → "Joao & Maria"; "" unless the name gives two people.
export function nomesDoArquivo(nome) {
  const base = String(nome ?? "")
    .replace(/\.pdf$/i, "")
    .replace(/_+/g, " ")
    .replace(/\s*\(\d+\)\s*$/, "")
    .replace(/\s+\d+$/, "")
    .trim();
  const partes = base
    .split(/\s+(?:e|&)\s+|\s*&\s*/i)
    .map((p) => p.trim())
    .filter(Boolean);
  if (partes.length < 2) return "";
  return partes
    .map((p) =>
      p
        .toLowerCase()
        .split(/\s+/)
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
// first word of the usual qualification.
const PESSOA = new RegExp(
  "(?:CONTRATANTES?\\s*:?\\s*|;\\s*|\\.\\s+|PR\\.\\s+|SC\\.\\s+)" +
    "([A-ZÀ-Ú][A-Za-zÀ-ú]+(?:\\s+(?:de|da|do|dos|das|[A-ZÀ-Ú][A-Za-zÀ-ú]+))+)" +
    "\\s*,?\\s*(?:brasileir|inscrit|portador|residente|nascid|m[eé]dic|fot[oó]graf|servidor)",
  "g",
);
const TELEFONE = /(?:telefone|celular|contato|fone|whats\w*)[^0-9+(]{0,25}((?:\+\d{2}\s*)?\(?\d{2}\)?\s*9?\s?\d{4,5}[\s-]?\d{4})/gi;
const EMAIL = /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g;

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

// The couple: the file name's, with each first name spelt as the contract's party of the same
// name writes it; else the first names of the first two parties.
function nomesDoCasal(nomeArquivo, pessoas) {
  const doArquivo = nomesDoArquivo(nomeArquivo);
  if (doArquivo) {
    return doArquivo
      .split(" & ")
      .map((nome) => {
        const p1 = primeira(nome);
        const pessoa = pessoas.find((p) => semAcento(primeira(p)) === semAcento(p1));
        if (!pessoa || primeira(pessoa).length !== p1.length) return nome;
        return primeira(pessoa) + nome.slice(p1.length);
      })
      .join(" & ");
  }
  return pessoas.slice(0, 2).map(primeira).join(" & ");
}

const PERIODO = new RegExp(`entre\\s+os\\s+dias\\s+(\\d{1,2})\\s+e\\s+(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`, "i");

function lerData(clausula) {
  const r = { data: "", periodo: "", hora: "" };
  const p = PERIODO.exec(clausula);
  if (p) {
    const mes = indiceMes(p[3]);
    r.data = dataISO(p[4], mes + 1, p[1]);
    r.periodo = `${Number(p[1])} a ${Number(p[2])} ${MESES[mes].slice(0, 3)}`;
  } else {
    r.data = dataPorExtenso(clausula) || dataComBarras(clausula);
  }
  const h = /(\d{1,2})\s*(?::\s*(\d{2}))?\s*h\b/.exec(clausula);
  if (h) r.hora = `${h[1]}h` + (h[2] && h[2] !== "00" ? h[2] : "");
  return r;
}

function lerPacote(objeto) {
  const m = /pacote\s+denominado\s*["“”']?([^"“”',]+?)["“”']/i.exec(objeto);
  if (m && m[1].trim()) return m[1].trim();
  return /pacote\s+personalizado/i.test(objeto) ? "Personalizado" : "";
}

const ASSINATURA = new RegExp(
  `[A-ZÀ-Ú][a-zà-ú]+(?:\\s*/\\s*[A-Z]{2})?\\s*,\\s*(\\d{1,2})\\s+de\\s+${MES_RE}\\s+de\\s+(\\d{4})`,
  "g",
);

function avisoSemValor(n) {
  return n === 1 ? "Não achei o valor de uma parcela. Preencha o valor." : `Não achei o valor de ${n} parcelas. Preencha os valores.`;
}

// text, file name, {tipos, locais, contratado} → the reading (ResultadoLeitura).
export function lerContrato(texto, nomeArquivo, opcoes) {
  const o = opcoes || {};
  const tipos = Array.isArray(o.tipos) ? o.tipos : [];
  const locais = Array.isArray(o.locais) ? o.locais : [];
  const contratado =
    o.contratado instanceof RegExp ? o.contratado : o.contratado ? new RegExp(String(o.contratado), "i") : CONTRATADO_PADRAO;
  const t = limpar(texto);
  const linha = umaLinha(t);
  const achou = {};
  const avisos = [];

  const contato = lerContato(blocoPartes(linha), contratado);
  const nomes = nomesDoCasal(nomeArquivo, contato.nomes);
  if (nomes) achou.nomes = true;
  else avisos.push("Não achei o nome do casal. Escreva como quer que apareça.");
  if (nomes && !nomes.includes("&")) avisos.push("Só achei um nome no contrato. Confira o nome do casal.");

  const { data, periodo, hora } = lerData(umaLinha(trecho(t, /1\.2\s*-?\s*Data/i, /\n\s*1\.3/)));
  if (data) achou.data = true;
  else avisos.push("Não achei a data do casamento (cláusula 1.2).");

  const local = lerLocal(umaLinha(trecho(t, /1\.3\s*-?\s*Local/i, /\n\s*1\.4|\n\s*CL[ÁA]USULA/i)), locais);
  if (local) achou.local = true;
  else avisos.push("Não achei o local (cláusula 1.3).");

  const objeto = trecho(t, /1\.1\s*-?\s*O\s+objeto/i, /\n\s*1\.2/);
  const objetoLinha = umaLinha(objeto);
  const pacote = lerPacote(objetoLinha);
  const { videos: entregas, extras } = lerEntregas(objeto, tipos);
  const adicionais = umaLinha(trecho(t, /\n\s*1\.4\b/, /CL[ÁA]USULA\s*2/i));
  lerAdicionais(adicionais, tipos, entregas, extras);
  const especial = /entrega\s+especial/i.test(objetoLinha) || /entrega\s+especial|v[ií]deos\s+brutos/i.test(adicionais);
  if (especial && !entregas.some((v) => v.tipo === "Entrega especial")) {
    let detalhe = "";
    if (/brut[oa]s[^.]*link/i.test(adicionais)) detalhe = "Brutos por link";
    else if (/brut[oa]s[^.]*(ssd|hd)/i.test(adicionais)) detalhe = "Brutos em SSD";
    entregas.push({ tipo: "Entrega especial", detalhe, dias: null });
  }
  if (entregas.length) achou.entregas = true;
  else avisos.push("Não achei a lista de vídeos (cláusula 1.1).");

  const mTotal = new RegExp(RS).exec(umaLinha(trecho(t, /2\.1\s*-?\s*O/i, /\n\s*2\.2/)));
  const total = mTotal ? valorDinheiro(mTotal[1]) : NaN;
  if (ehNumero(total)) achou.total = true;
  else avisos.push("Não achei o valor total (cláusula 2.1).");

  const assinaturas = [...linha.matchAll(ASSINATURA)];
  const ultima = assinaturas[assinaturas.length - 1];
  const assinatura = ultima ? dataISO(ultima[3], indiceMes(ultima[2]) + 1, ultima[1]) : "";
  if (!assinatura) avisos.push("Não achei a data da assinatura; a entrada ficou sem vencimento.");

  const clausulaPagamento = trecho(t, /2\.2\.?\s*-?\s*O\s+valor|2\.2\.?\s*-?\s*O|2\.2\b/i, /CL[ÁA]USULA\s*3/i);
  const pg = lerPagamento(clausulaPagamento, ehNumero(total) ? total : 0, data, assinatura);
  avisos.push(...pg.avisos);
  const semValor = pg.parcelas.filter((p) => !ehNumero(p.valor)).length;
  const soma = centavos(pg.parcelas.reduce((s, p) => s + (ehNumero(p.valor) ? p.valor : 0), 0));
  if (!pg.parcelas.length) avisos.push("Não consegui montar as parcelas. Preencha a forma de pagamento.");
  else if (semValor) avisos.push(avisoSemValor(semValor));
  else if (ehNumero(total) && Math.abs(soma - total) >= 0.5) {
    avisos.push(`As parcelas somam ${reais(soma)}, mas o contrato diz ${reais(total)}. Confira.`);
  } else achou.parcelas = true;

  const mPrazo = /prazo\s+de\s+at[eé]\s+(\d+)\s*(?:\([^)]*\)\s*)?dias/i.exec(linha);

  const obs = [];
  if (hora) obs.push(`Horário: ${hora}.`);
  for (const extra of extras) {
    const x = extra.replace(/\s+e\s+entrega\s+especial/i, "").replace(/[.\s]+$/, "");
    if (x && !/^entrega especial$/i.test(x)) obs.push(`Adicional: ${x.charAt(0).toLowerCase() + x.slice(1)}.`);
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
