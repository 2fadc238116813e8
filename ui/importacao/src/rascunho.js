// The review of one contract: the rascunho built from its reading, the warnings the review shows, the
// form's values collected into a rascunho, the refusals before a project is created, and the box
// that shows how the contract maps onto the template. No DOM here.
import { dataValida } from "../../compartilhado/src/nucleo/datas.js";
import { centavos, emCentavos } from "../../compartilhado/src/nucleo/dinheiro.js";
import { lerNumero, semAcento } from "../../compartilhado/src/nucleo/texto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const txt = (v) => (v === null || v === undefined ? "" : String(v));
const aparado = (v) => txt(v).trim();

export const RECUSAS = Object.freeze({
  nomes: "Escreva o nome do casal.",
  data: "Escolha a data do evento.",
  video: "Há um vídeo sem nome.",
  parcela: "Cada parcela precisa de vencimento e valor.",
});

// The texts after each "Adicional:" of the remarks, up to the next point.
export function adicionaisDoObs(obs) {
  return [...txt(obs).matchAll(/Adicional:([^.]*)/g)].map((m) => m[1].trim()).filter(Boolean);
}

// The event's time the reader wrote into the remarks ("Horário: 16h30."), or "".
export function horarioDoObs(obs) {
  const m = /Horário:([^.]*)/.exec(txt(obs));
  return m ? m[1].trim() : "";
}

// The remarks without that time, which the review shows as a field of its own.
export function obsSemHorario(obs) {
  return txt(obs).replace(/Horário:[^.]*\.? ?/, "").trim();
}

// The rascunho of a reading (ResultadoLeitura): every field the created project takes from the
// contract, so that what the review shows is what is created. Instalments are never marked paid from
// the reading; an amount the reader did not find stays "not a number", which the form shows as an
// empty field.
export function criarRascunho(r) {
  const l = eObjeto(r) ? r : {};
  const contato = eObjeto(l.contato) ? l.contato : {};
  return {
    nomes: txt(l.nomes),
    data: txt(l.data),
    horario: horarioDoObs(l.obs),
    periodo: txt(l.periodo),
    local: txt(l.local),
    pacote: txt(l.pacote),
    contratantes: lista(contato.nomes).map(txt).join(", "),
    fone: txt(contato.fone),
    email: txt(contato.email),
    obs: obsSemHorario(l.obs),
    entregas: lista(l.entregas).filter(eObjeto).map((e) => ({ tipo: txt(e.tipo), detalhe: txt(e.detalhe) })),
    servicos: adicionaisDoObs(l.obs),
    total: typeof l.total === "number" && Number.isFinite(l.total) ? l.total : null,
    forma: txt(l.forma),
    assinatura: txt(l.assinatura),
    prazoDias: diasValidos(l.prazoContrato),
    parcelas: lista(l.parcelas).filter(eObjeto).map((p) => ({
      desc: txt(p.desc),
      venc: txt(p.venc),
      valor: typeof p.valor === "number" ? p.valor : NaN,
      pago: false,
    })),
  };
}

const primeiroNome = (nomes) => semAcento(txt(nomes).split("&")[0]).trim();

// A project on the same event date whose first name is the rascunho's: maybe the same couple.
export function possivelDuplicado(rasc, casais) {
  const nome = primeiroNome(rasc.nomes);
  if (!nome || !rasc.data) return null;
  return lista(casais).find((p) => p && p.data === rasc.data && primeiroNome(p.nomes) === nome) || null;
}

// The review's warnings: the reading's, the instalments already due, and a project that may be the
// same couple.
export function avisosDaConferencia(item, rasc, casais, hoje) {
  const avisos = [...lista(item.resultado && item.resultado.avisos)];
  const vencidas = rasc.parcelas.filter((p) => dataValida(p.venc) && p.venc.slice(0, 10) < hoje).length;
  if (vencidas) {
    avisos.push(`${vencidas === 1 ? "Uma parcela já venceu" : `${vencidas} parcelas já venceram`}. ` +
      "Nada é marcado como pago pela data: marque só o que você já recebeu.");
  }
  const dup = possivelDuplicado(rasc, casais);
  if (dup) avisos.push(`Já existe um projeto de ${dup.nomes} nessa data.`);
  return avisos;
}

// A number of days: a whole number of at least 0, else null.
function diasValidos(v) {
  const n = typeof v === "number" ? v : lerNumero(v);
  return Number.isInteger(n) && n >= 0 ? n : null;
}

// An amount typed in the form: rounded to cents, or "not a number" when empty or unreadable.
function valorDigitado(v) {
  const n = typeof v === "number" ? v : lerNumero(v);
  return Number.isFinite(n) ? centavos(n) : NaN;
}

// The form's fields (as typed) → a rascunho. Text fields are trimmed; instalment descriptions and
// due dates are taken as typed.
export function coletar(c) {
  const total = valorDigitado(c.total);
  return {
    nomes: aparado(c.nomes),
    data: aparado(c.data),
    horario: aparado(c.horario),
    periodo: aparado(c.periodo),
    local: aparado(c.local),
    pacote: aparado(c.pacote),
    contratantes: aparado(c.contratantes),
    fone: aparado(c.fone),
    email: aparado(c.email),
    obs: aparado(c.obs),
    entregas: lista(c.entregas).map((e) => ({ tipo: aparado(e && e.tipo), detalhe: aparado(e && e.detalhe) })),
    servicos: lista(c.servicos).map(aparado),
    total: Number.isFinite(total) ? total : null,
    forma: aparado(c.forma),
    assinatura: aparado(c.assinatura),
    prazoDias: diasValidos(aparado(c.prazoDias)),
    parcelas: lista(c.parcelas).map((p) => ({
      desc: txt(p && p.desc),
      venc: txt(p && p.venc),
      valor: valorDigitado(p && p.valor),
      pago: !!(p && p.pago),
    })),
  };
}

// The refusal text before a project is created, or "".
export function recusa(rasc) {
  if (!rasc.nomes) return RECUSAS.nomes;
  if (!dataValida(rasc.data) || rasc.data.length !== 10) return RECUSAS.data;
  if (rasc.entregas.some((e) => !e.tipo)) return RECUSAS.video;
  if (rasc.parcelas.some((p) => !dataValida(p.venc) || p.venc.length !== 10 || !(Number.isFinite(p.valor) && p.valor >= 0))) {
    return RECUSAS.parcela;
  }
  return "";
}

// Sum of the instalments that have an amount, in whole cents.
export function somaParcelasC(parcelas) {
  return lista(parcelas).reduce((s, p) => s + (Number.isFinite(p.valor) ? emCentavos(p.valor) : 0), 0);
}

// What the map box shows for a map of the contract (MapaContrato.mapear).
export function caixaDoMapa(mapa) {
  const servicos = lista(mapa && mapa.servicos);
  return {
    modelo: `Modelo 02 · ${mapa && mapa.modelo ? mapa.modelo.nome : ""}`,
    doModelo: servicos.filter((s) => s.doModelo).map((s) => s.nome),
    fora: servicos.filter((s) => !s.doModelo).map((s) => s.nome),
    avisos: lista(mapa && mapa.avisos),
  };
}
