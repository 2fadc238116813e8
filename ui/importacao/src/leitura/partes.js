// Who the contract is with: the parties block (people, or a company and its representative, with
// their phones and e-mails) and the names the project takes, from the parties and the file's name.
// Names taken from the file name alone, with nothing in the contract to confirm them, carry an aviso.
import { espacosSimples } from "./comum.js";
import { semAcento } from "../../../compartilhado/src/nucleo/texto.js";

// The studio's own mobile number, which its contracts print beside the clients'.
const CELULAR_ESTUDIO = /99871[\s-]?4420/;
const MINUSCULAS = new Set(["de", "da", "do", "das", "dos"]);

// Words of a file name that name no one: what the file is (a signed contract, a price table, a
// second version), the event and the service, in Portuguese or English. Compared without accents,
// in lower case.
const NAO_SAO_NOMES = new Set(
  ("contrato contratos assinado assinada assinados assinadas assinatura assinaturas final finalizado finalizada " +
    "definitivo definitiva versao rev revisao revisado revisada novo nova atualizado atualizada copia scan scaneado " +
    "digitalizado digitalizada tabela tabelas quadro resumo parcela parcelas condicoes proposta orcamento minuta rascunho modelo aditivo termo casamento " +
    "casamentos wedding weddings evento noivos noiva noivo filmagem fotografia fotografias fotos foto video videos " +
    "film films filme filmes prestacao servico servicos pacote pdf doc docx ok pago paga enviado enviada cliente " +
    "clientes docusign clicksign zapsign autentique ensaio prewedding pre save the date civil religioso religiosa " +
    "mini elopement formatura aniversario debutante batizado corporativo institucional cerimonia festa " +
    "janeiro fevereiro marco abril maio junho julho agosto setembro outubro novembro dezembro " +
    // The same words as studios write them in English.
    "agreement agreements contract contracts signed unsigned sign signature executed countersigned fully draft copy " +
    "version revised updated new old scan scanned proposal quote quotation invoice budget template form order terms " +
    "service services package event events photo photos photography photographer videography videographer filming " +
    "engagement ceremony party reception the of for with by").split(" "),
);

// A word joined by hyphens is a name only when each part may be one ("Sá-Freitas", not "o-Contrato").
const palavraDeNome = (w) =>
  /^[A-Za-zÀ-ÖØ-öø-ÿ'’]+(?:-[A-Za-zÀ-ÖØ-öø-ÿ'’]+)*$/.test(w) && !NAO_SAO_NOMES.has(semAcento(w)) &&
  (!w.includes("-") || w.split("-").every((p) => p.length > 1 && !NAO_SAO_NOMES.has(semAcento(p))));

// A segment of a file name without the words that are not names. A connector ("de", "da"…) right
// after a word left out goes with it ("Casamento de Ana e Leo" → "Ana e Leo"); one at the end of a
// name never stays.
function soNomes(segmento) {
  const fica = [];
  let cortou = false;
  for (const w of segmento.split(" ")) {
    if (!w) continue;
    const baixo = w.toLowerCase();
    if (w === "&" || baixo === "e" || baixo === "and") {
      fica.push(w);
      cortou = false;
    } else if (MINUSCULAS.has(baixo)) {
      if (!cortou) fica.push(w);
    } else if (palavraDeNome(w)) {
      fica.push(w);
      cortou = false;
    } else cortou = true;
  }
  return fica.join(" ");
}

const capitalParte = (p) =>
  p
    .toLowerCase()
    .split(" ")
    .map((w, i) => (i > 0 && MINUSCULAS.has(w) ? w : w.replace(/(^|-)(\S)/g, (_, h, l) => h + l.toUpperCase())))
    .join(" ");

// "joao_e_maria (2).pdf" → "Joao & Maria"; "Fernanda & Gustavo - contrato assinado.pdf" →
// "Fernanda & Gustavo"; "" unless the name gives two people. The name is cut into segments at
// " - ", parentheses and brackets; the first segment that gives two people, once the words that are
// not names are left out, gives them.
export function nomesDoArquivo(nome) {
  // No file name is longer than this; a longer text is no file name.
  let base = String(nome ?? "")
    .slice(0, 255)
    .replace(/\.pdf$/i, "")
    .replace(/_+/g, " ")
    // An anniversary's name is no one's: "Bodas de Ouro", "Bodas de Prata".
    .replace(/(?<![\wÀ-ú])bodas(?:\s+de\s+[\wÀ-ú]+)?/gi, " ")
    .replace(/[&+]/g, " & ");
  base = espacosSimples(base);
  const segmentos = base.split(/\s[-–—|]+\s|\s?[()[\]{}|]\s?|\s[-–—]+|[-–—]+\s/);
  for (const segmento of segmentos) {
    const partes = soNomes(segmento.trim())
      .split(/ (?:e|and|&) | ?& ?/i)
      .map((p) => p.trim().replace(/(?:^|\s)(?:de|da|do|das|dos)$/i, "").replace(/^(?:e|and|&)\s|\s(?:e|and|&)$/i, "").trim())
      .filter(Boolean);
    if (partes.length >= 2) return partes.map(capitalParte).join(" & ");
  }
  return "";
}

export function capitalizar(nome) {
  return nome.toLowerCase().replace(/(^|[\s'-])([a-zà-ú])/g, (_, antes, l) => antes + l.toUpperCase());
}

// The parties block of the one-line text: from the contracting clients up to the studio that
// follows them ("CONTRATADO" or "CONTRATADA"), or to the end, its last character excluded.
export function blocoPartes(linha) {
  const ini = /CONTRATANTES?\s*:?\s+(?!$)(?=[A-ZÀ-Úa-zà-ú])/.exec(linha);
  if (!ini) return "";
  const fim = /CONTRATAD[OA]S?\s*:?\s+[A-Z]/.exec(linha.slice(ini.index));
  return linha.slice(ini.index, fim ? ini.index + fim.index : linha.length - 1);
}

// A word of a name: a capital, then letters and apostrophes, in parts joined by hyphens ("ANNE-MARIE",
// "Jean-Luc", "D'Ávila").
const PALAVRA_DE_NOME = "[A-ZÀ-Ú][A-Za-zÀ-ú'’]+(?:-[A-Za-zÀ-ú'’]+)*";
// A party: a capitalised name of two words or more after the heading or a separator, followed by the
// first word of the usual qualification (a nationality among them). A name never runs over the heading word, where the next
// party's search starts.
const PESSOA = new RegExp(
  "(?:CONTRATANTES?\\s*:?\\s*|;\\s*|\\.\\s+|,?\\s+e\\s+|lado,?\\s+|Noiv[oa]s?\\s*:\\s*|Nome(?:\\s+completo)?\\s*:\\s*)" +
    `((?!CONTRATANTE)${PALAVRA_DE_NOME}(?:\\s+(?:de|da|do|dos|das|(?!CONTRATANTE)${PALAVRA_DE_NOME}))+)` +
    "\\s*,?\\s*(?:[Bb]rasileir|inscrit|portador|residente|nascid|m[eé]dic|fot[oó]graf|servidor|solteir|casad|divorciad|" +
    "vi[uú]v|maior\\s+de|CPF|RG\\b|natural\\s+de|empres[aá]ri|advogad|engenheir|professor|estudante|administrador|analista|" +
    "nacionalidade|estado\\s+civil|profiss|estrangeir|franc[eê]s|portugu[eê]s|italian|american|argentin|alem[aã]|espanhol|" +
    "ingl[eê]s|uruguai|chilen|colombian|canadense|su[ií][cç]|belga|holand|paraguai|venezuelan|peruan|mexican|japon|chin[eê]s)",
  "g",
);
// A company: a name after the heading or a separator, then what only a company has (a CNPJ, a head
// office, "pessoa jurídica"). Short: a company's name is one line at most.
const EMPRESA = new RegExp(
  "(?:CONTRATANTES?\\s*:?\\s*|;\\s*|\\.\\s+|lado,?\\s+)(?:a\\s+empresa\\s+)?" +
    "([A-ZÀ-Ú0-9][^,;:()\\n]{1,80}?)\\s?,?\\s?(?:pessoa\\s+jur[ií]dica|(?:devidamente\\s+)?inscrit[ao]\\s+(?:no|sob\\s+o)\\s+(?:n[º°o.]*\\s*)?CNPJ|" +
    "CNPJ|com\\s+sede|sociedade\\s+(?:empres[aá]ria|limitada|an[oô]nima)|empresa\\s+(?:de\\s+direito|privada|individual))",
  "g",
);
// Who signs for a company, and the name that follows within a few words.
const REPRESENTADA = /representad[oa]s?\b|na\s+pessoa\s+d[eoa]\b|por\s+interm[eé]dio\s+d[eoa]\b|por\s+seus?\s+representantes?|por\s+sua\s+representante/gi;
const NOME_PROPRIO = new RegExp(`${PALAVRA_DE_NOME}(?:\\s(?:d[aeo]s?\\s)?${PALAVRA_DE_NOME})+`, "g");
const CARGO = /^(?:sr|sra|dr|dra|s[oó]ci[oa]|diretor[a]?|executiv[oa]|administrador[a]?|presidente|gerente|procurador[a]?|representante|legal|propriet[aá]ri[oa]|titular|respons[aá]vel|ceo|s[oó]cio-administrador[a]?)$/i;

const TELEFONE = /(?:telefone|celular|contato|fone|\btel\b\.?|whats\w{0,8})[^0-9+(]{0,25}((?:\+\d{2}\s*)?\(?\d{2}\)?\s*9?\s?\d{4,5}[\s-]?\d{4})/gi;
// An address starts where a run of its characters starts, so a long word is looked at once.
const EMAIL = /(?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+/g;

// A company's legal form at the end of its name: "Ltda", "- ME", "EIRELI", "S.A.", "S/A".
const FORMA_JURIDICA = /(?:\s*[-–,]?\s+(?:LTDA|EIRELI|EPP|MEI?|S\.\s?A|S\/A|S\/S)\.?)+$/i;
// A company's suffix as a word of its own: "Ltda", "ME", "EIRELI", "S.A.", "S/A".
const ehEmpresa = (nome) => /(?:^|\s)(?:LTDA|EIRELI|EPP|MEI?|S\.\s?A|S\/A|S\/S|INC|CIA)\.?(?=$|[\s,.-])/i.test(nome);

// The company of the block when it is the first party, with the people who sign for it; null
// when the first party is a person or none is a company.
function lerEmpresa(bloco, contratado, primeiraPessoa) {
  let m = null;
  for (const x of bloco.matchAll(EMPRESA)) {
    if (x[1].search(contratado) < 0) {
      m = x;
      break;
    }
  }
  // The client company is named first, right after the heading: a company further on is some other
  // party's (the studio's, one that intervenes).
  if (!m || m.index > 200 || (primeiraPessoa >= 0 && primeiraPessoa < m.index)) return null;
  // The company's name without its legal form ("Ltda", "ME", "S/A"): the name the studio calls it by.
  let nome = m[1].trim().replace(/[.,\s]+$/, "").replace(FORMA_JURIDICA, "").trim();
  if (nome === nome.toUpperCase()) nome = capitalizar(nome).replace(/(?<=\s)(?:De|Da|Do|Das|Dos|E)(?=\s)/g, (w) => w.toLowerCase());
  const representantes = [];
  const depois = bloco.slice(m.index + m[0].length);
  for (const r of depois.matchAll(REPRESENTADA)) {
    const janela = depois.slice(r.index + r[0].length, r.index + r[0].length + 150);
    for (const n of janela.matchAll(NOME_PROPRIO)) {
      if (n[0].split(/\s+/).some((w) => CARGO.test(w))) continue;
      const nome = capitalizar(n[0]);
      if (!representantes.includes(nome)) representantes.push(nome);
      break;
    }
    if (representantes.length >= 3) break;
  }
  return { nome, representantes };
}

// The parties block → {nomes (the people, capitalised), fone, email, emails, empresa (a company
// client's name, or "")}. For a company the people are those who sign for it.
export function lerContato(bloco, contratado) {
  const pessoas = [];
  let primeiraPessoa = -1;
  for (const m of bloco.matchAll(PESSOA)) {
    const nome = m[1].replace(/^(?:(?:IDENTIFICA\S*|DAS|PARTES|CONTRATANTES?)\s+)+/, "").trim();
    if (nome.split(/\s+/).length < 2 || /IDENTIFICA|PARTES|CONTRATANTE/.test(nome) || ehEmpresa(nome)) continue;
    // "…, inscrita no CNPJ": a company without a company's suffix.
    if (/^[ao]s?\s+(?:no|sob)[^,;]{0,12}CNPJ/i.test(bloco.slice(m.index + m[0].length, m.index + m[0].length + 40))) continue;
    if (primeiraPessoa < 0) primeiraPessoa = m.index;
    pessoas.push(capitalizar(nome));
  }
  const empresa = lerEmpresa(bloco, contratado, primeiraPessoa);
  const fones = [...bloco.matchAll(TELEFONE)]
    .map((m) => m[1].trim())
    .filter((f) => !/^\d{3}\.\d{3}/.test(f) && !CELULAR_ESTUDIO.test(f));
  const emails = [...bloco.matchAll(EMAIL)]
    .map((m) => m[0].replace(/\.$/, ""))
    .filter((e) => e.search(contratado) < 0);
  const nomes = empresa ? (empresa.representantes.length ? empresa.representantes : pessoas) : pessoas;
  return { nomes, fone: fones[0] || "", email: emails[0] || "", emails, empresa: empresa ? empresa.nome : "" };
}

const primeira = (nome) => nome.split(/\s+/)[0];
const chave = (w) => semAcento(w);
const mesmasPessoas = (a, b) => a.map(chave).sort().join("\n") === b.map(chave).sort().join("\n");

const nomesDoArquivoSemConfirmacao = (nomes) =>
  `Os nomes ${nomes} vieram do nome do arquivo; o contrato não os confirma. Confira o nome do casal.`;

// The words written with a capital in the text, without accents and in lower case.
function palavrasComMaiuscula(texto) {
  const s = new Set();
  for (const m of String(texto).matchAll(/(?<![A-Za-zÀ-ú])[A-ZÀ-Ú][A-Za-zÀ-ú'’]*(?:-[A-Za-zÀ-ú'’]+)*/g)) s.add(chave(m[0]));
  return s;
}

// A name of the file written with the words and spelling of the party it names: words the party's
// name lacks are left out ("Gustavo Final" for GUSTAVO ALMEIDA is "Gustavo").
function comoNaParte(nome, pessoa) {
  const daParte = new Map(pessoa.split(/\s+/).map((w) => [chave(w), w]));
  const fica = nome.split(" ").flatMap((w) => {
    if (MINUSCULAS.has(w.toLowerCase())) return [w.toLowerCase()];
    return daParte.has(chave(w)) ? [daParte.get(chave(w))] : [];
  });
  while (fica.length && MINUSCULAS.has(fica.at(-1))) fica.pop();
  return fica.length ? fica.join(" ") : primeira(pessoa);
}

// The project's names. A company client: its name. Two parties or more: the file's names when they
// are the same two people (with the parties' words and spelling), else the parties' first names with
// an aviso. One party or none: the file's names, the party's spelling for the one it names; a name
// from the file that the contract does not write carries an aviso. Without file names: the party's
// first name.
// A parent or another person who signs for the couple: "que contrata em favor dos noivos Ana Lima e
// Pedro Souza". Groups: the two names.
const NOME_DO_NOIVO = "[A-ZÀ-Ú][A-Za-zÀ-ú'’-]+(?:\\s(?:d[aeo]s?\\s)?[A-ZÀ-Ú][A-Za-zÀ-ú'’-]+){0,5}";
const EM_FAVOR = new RegExp(
  `em\\s(?:favor|nome|benef[ií]cio)\\sd[oa]s?\\s(?:noivos|nubentes|casal|contratantes\\sbenefici[aá]rios)\\s?[:,]?\\s(${NOME_DO_NOIVO})\\s?(?:,\\s[^,;]{0,80}?){0,4},?\\s(?:e|&)\\s(${NOME_DO_NOIVO})`,
);

// A company's name with the acronyms the file's name writes in capitals among other words in lower
// case ("Formatura Medicina UNIVALI 2027"): the name written all in capitals cannot tell them apart.
function comSiglas(nome, arquivo) {
  const palavras = String(arquivo ?? "").replace(/\.pdf$/i, "").split(/[^A-Za-zÀ-ú0-9]+/).filter(Boolean);
  if (!palavras.some((w) => /[a-zà-ú]/.test(w))) return nome;
  const siglas = new Set(palavras.filter((w) => w.length >= 2 && /[A-Z]/.test(w) && w === w.toUpperCase() && !/^\d+$/.test(w)));
  return nome.split(" ").map((w) => (siglas.has(w.toUpperCase()) ? w.toUpperCase() : w)).join(" ");
}

export function nomesDoCasal(nomeArquivo, contato, texto, avisos) {
  if (contato.empresa) return comSiglas(contato.empresa, nomeArquivo);
  const pessoas = contato.nomes;
  const doArquivo = nomesDoArquivo(nomeArquivo);
  const arq = doArquivo ? doArquivo.split(" & ") : [];
  // The couple named by the one who signs for them: their names, not the signer's.
  const favor = EM_FAVOR.exec(texto);
  if (favor) {
    const noivos = [favor[1], favor[2]].map((n) => capitalizar(primeira(n)));
    return arq.length === 2 && mesmasPessoas(arq.map(primeira), noivos) ? arq.join(" & ") : noivos.join(" & ");
  }
  const daParte = (nome) => pessoas.find((p) => chave(primeira(p)) === chave(primeira(nome)));
  if (pessoas.length >= 2) {
    const dasPartes = pessoas.slice(0, 2).map(primeira);
    if (!doArquivo) return dasPartes.join(" & ");
    if (arq.length === 2 && mesmasPessoas(arq.map(primeira), dasPartes)) return arq.map((n) => comoNaParte(n, daParte(n))).join(" & ");
    avisos.push(`O nome do arquivo (${doArquivo}) não bate com as partes do contrato (${dasPartes.join(" & ")}); usei as partes. Confira o nome do casal.`);
    return dasPartes.join(" & ");
  }
  if (doArquivo) {
    let escritas = null;
    let confirmados = true;
    const nomes = arq.map((n) => {
      const p = daParte(n);
      if (p) return comoNaParte(n, p);
      escritas ??= palavrasComMaiuscula(texto);
      if (!n.split(" ").every((w) => MINUSCULAS.has(w.toLowerCase()) || escritas.has(chave(w)))) confirmados = false;
      return n;
    });
    if (!confirmados) avisos.push(nomesDoArquivoSemConfirmacao(doArquivo));
    return nomes.join(" & ");
  }
  return pessoas.slice(0, 1).map(primeira).join("");
}
