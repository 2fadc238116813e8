// Payments of a project's instalments and the studio's finance figures. An instalment counts as paid
// only through confirmed payments recorded against it; one written before payments were recorded
// carries only its paid flag and still counts. Every amount is computed in whole cents; stored
// amounts stay numbers in reais with two decimals.
//
// The operations (recording, correcting, reversing) are pure functions of (project, arguments, now in
// milliseconds) and answer null, {recusa}, or {p, txt, aviso, salvar} as those of the editing goal do.
import { MES_C, MES_L, dataBR, dataCurta, dataValida, difDias, ordenarPorData, relativoDe } from "../nucleo/datas.js";
import { brlC, emCentavos } from "../nucleo/dinheiro.js";
import { clone, lerNumero, plural } from "../nucleo/texto.js";
import { DONO, resultado } from "./projeto.js";

export const FORMAS = ["PIX", "Transferência", "Dinheiro", "Cartão", "Boleto", "Outro"];
export const COMPROVANTE_MAX = 25 * 1024 * 1024;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const soma = (xs) => xs.reduce((a, b) => a + b, 0);
const instante = (ms) => new Date(ms).toISOString();
const dia = (s) => (typeof s === "string" ? s.slice(0, 10) : "");

export const parcelasDe = (p) => lista(p && eObjeto(p.pg) ? p.pg.parcelas : null);
export const descDe = (x) => (x && x.desc) || "Parcela";
// Payments that count: those not reversed.
export const ativos = (x) => lista(x && x.recebimentos).filter((r) => eObjeto(r) && !r.estorno);

export function recebidoC(x) {
  if (!eObjeto(x)) return 0;
  if (Array.isArray(x.recebimentos)) return soma(ativos(x).map((r) => emCentavos(r.valor)));
  return x.pago === true ? emCentavos(x.valor) : 0;
}

export const saldoC = (x) => (eObjeto(x) ? emCentavos(x.valor) - recebidoC(x) : 0);
// Open: something still to receive (settled means nothing left, or overpaid).
export const aberta = (x) => saldoC(x) > 0;

export function totalContratoC(p) {
  const t = p && eObjeto(p.pg) ? p.pg.total : null;
  if (t === null || t === undefined) return soma(parcelasDe(p).map((x) => emCentavos(x && x.valor)));
  return emCentavos(t);
}
export const recebidoProjetoC = (p) => soma(parcelasDe(p).map(recebidoC));
export const pendenteC = (p) => totalContratoC(p) - recebidoProjetoC(p);

// Whether the project states a contract total: its own, or instalments whose sum stands for it. A
// project made from templates has none until one is given.
export function temTotal(p) {
  const t = p && eObjeto(p.pg) ? p.pg.total : null;
  return (t !== null && t !== undefined) || parcelasDe(p).length > 0;
}

// The contract total as shown: whole reais, or "—" without one.
export const totalTxt = (p) => (temTotal(p) ? brlC(totalContratoC(p)) : "—");

// What is left to receive, never below zero, and what was received beyond the total.
export function saldoProjeto(p) {
  const c = pendenteC(p);
  return { pendenteC: Math.max(0, c), aMaisC: Math.max(0, -c) };
}

export const pagoAMaisTxt = (c) => `Pago a mais ${brlC(c)}`;

// Keeps `pago` and `pagoEm` in step with the payments (instalments with a payments list only).
export function sincronizarParcela(x) {
  if (!eObjeto(x) || !Array.isArray(x.recebimentos)) return x;
  const quitada = saldoC(x) <= 0;
  const at = ativos(x);
  x.pago = quitada;
  if (quitada && at.length) x.pagoEm = at.map((r) => String(r.data ?? "")).reduce((a, b) => (b > a ? b : a));
  else delete x.pagoEm;
  return x;
}

const venceuAntes = (x, hoje) => dataValida(x && x.venc) && dia(x.venc) < hoje;
const venceEm = (x, hoje, ate) => {
  const n = difDias(hoje, x && x.venc);
  return n >= 0 && n <= ate;
};

// The situation badge {txt, tom}, first match.
export function situacaoParcela(x, hoje) {
  const s = saldoC(x);
  if (x && x.pago === true && s <= 0) return { txt: "Recebida" + (x.pagoEm ? " " + dataCurta(x.pagoEm) : ""), tom: "ok" };
  if (recebidoC(x) > 0) return { txt: `Parcial · falta ${brlC(s)}`, tom: "aviso" };
  if (venceuAntes(x, hoje)) return { txt: "Vencida", tom: "erro" };
  if (venceEm(x, hoje, 15)) return { txt: relativoDe(difDias(hoje, x.venc)), tom: "aviso" };
  return { txt: "A receber", tom: "" };
}

// An instalment written before payments were recorded gets its list: one payment standing for the old
// paid flag, or none.
export function converterLegado(x, agoraMs) {
  if (Array.isArray(x.recebimentos)) return x;
  x.recebimentos = x.pago === true
    ? [{ id: "legado", data: x.pagoEm || x.venc, valor: x.valor, forma: "Outro", obs: "Baixa feita antes dos recebimentos (sem detalhes)",
      em: instante(agoraMs), por: DONO }]
    : [];
  return x;
}

function achar(p, k, recId) {
  const x = parcelasDe(p)[k];
  if (!eObjeto(x)) return null;
  if (recId === undefined || recId === null) return { x, r: null };
  const r = lista(x.recebimentos).find((y) => eObjeto(y) && y.id === recId);
  return r && !r.estorno ? { x, r } : null;
}

// The review of the payment dialog ("Revisar"): the refusal, or the values read and the limit. With a
// payment id it reviews a correction of that payment, whose own amount adds to the limit.
export function revisarPagamento(p, k, campos, recId) {
  const a = achar(p, k, recId);
  if (!a) return null;
  const limiteC = saldoC(a.x) + (a.r ? emCentavos(a.r.valor) : 0);
  const valorC = emCentavos(lerNumero(campos.valor));
  if (!dataValida(campos.data) || !(valorC > 0)) return { recusa: "Informe a data e um valor maior que zero." };
  if (valorC > limiteC) return { recusa: `O valor passa do saldo da parcela (${brlC(limiteC)}).` };
  const motivo = String(campos.motivo ?? "").trim();
  if (a.r && !motivo) return { recusa: "Escreva o motivo da correção." };
  return {
    data: dia(campos.data), valorC, limiteC, restaC: limiteC - valorC, parcial: valorC < limiteC,
    forma: String(campos.forma || "PIX"), obs: String(campos.obs ?? "").trim(), motivo,
  };
}

// The parts of the confirmation line; the view sets "parcial" in bold.
export function linhaConfirmacao(rev, correcao) {
  return {
    inicio: `${correcao ? "Corrigir para" : "Confirmar recebimento de"} ${brlC(rev.valorC)} em ${dataBR(rev.data)} (${rev.forma})`,
    resto: rev.parcial ? `, ficará faltando ${brlC(rev.restaC)}` : null,
  };
}

// "Confirmar recebimento": a new payment, with its proof {id, nome, tipo} when one was stored.
export function confirmarPagamento(p, k, campos, agoraMs, comprovante = null) {
  const rev = revisarPagamento(p, k, campos);
  if (!rev || rev.recusa) return rev;
  const q = clone(p);
  const x = q.pg.parcelas[k];
  converterLegado(x, agoraMs);
  const rec = { id: "r" + Math.floor(agoraMs).toString(36), data: rev.data, valor: rev.valorC / 100, forma: rev.forma, obs: rev.obs };
  if (comprovante) rec.comprovante = comprovante;
  rec.em = instante(agoraMs);
  rec.por = DONO;
  x.recebimentos.push(rec);
  sincronizarParcela(x);
  const s = saldoC(x);
  const fim = s > 0 ? ` · parcial, faltam ${brlC(s)}` : " · parcela quitada";
  return resultado(q, `Recebimento confirmado · ${descDe(x)} · ${brlC(rev.valorC)} em ${dataBR(rev.data)} (${rev.forma})${fim}`,
    agoraMs, "Financeiro atualizado");
}

// "Confirmar correção": the payment takes the new values and keeps the earlier ones in `correcoes`;
// its proof is replaced only by a newly stored one.
export function corrigirRecebimento(p, k, recId, campos, agoraMs, comprovante = null) {
  const rev = revisarPagamento(p, k, campos, recId);
  if (!rev || rev.recusa) return rev;
  const q = clone(p);
  const { x, r } = achar(q, k, recId);
  r.correcoes = [...lista(r.correcoes), {
    em: instante(agoraMs), de: { data: r.data, valor: r.valor, forma: r.forma, obs: r.obs }, motivo: rev.motivo, por: DONO,
  }];
  Object.assign(r, { data: rev.data, valor: rev.valorC / 100, forma: rev.forma, obs: rev.obs });
  if (comprovante) r.comprovante = comprovante;
  sincronizarParcela(x);
  return resultado(q, `Recebimento corrigido · ${descDe(x)} · ${brlC(rev.valorC)} em ${dataBR(rev.data)} · ${rev.motivo}`,
    agoraMs, "Financeiro atualizado");
}

// A reversed payment stays listed and no longer counts; it is never edited or reversed again.
export function estornarRecebimento(p, k, recId, motivo, agoraMs) {
  if (!achar(p, k, recId)) return null;
  const razao = String(motivo ?? "").trim();
  if (!razao) return { recusa: "Escreva o motivo do estorno." };
  const q = clone(p);
  const { x, r } = achar(q, k, recId);
  r.estorno = { em: instante(agoraMs), motivo: razao, por: DONO };
  sincronizarParcela(x);
  return resultado(q, `Recebimento estornado · ${descDe(x)} · ${brlC(emCentavos(r.valor))} · ${razao}`, agoraMs, "Estorno registrado");
}

// ---- Proofs

export function ehPdf(tipo, nome) {
  return String(tipo ?? "").toLowerCase().includes("pdf") || String(nome ?? "").toLowerCase().endsWith(".pdf");
}

export function comprovanteGrandeDemais(tamanho) {
  return Number(tamanho) > COMPROVANTE_MAX;
}

// ---- The project's finance tab

// The progress bar: {pct, tom, sufixo}.
export function barraFinanceira(p, hoje) {
  const total = totalContratoC(p);
  const pct = total > 0 ? Math.min(100, Math.round((recebidoProjetoC(p) / total) * 100)) : 0;
  const abertas = parcelasDe(p).filter(aberta);
  if (pct >= 100) return { pct, tom: "ok", sufixo: " · quitado" };
  if (abertas.some((x) => venceuAntes(x, hoje))) return { pct, tom: "erro", sufixo: " · há parcela vencida" };
  if (abertas.some((x) => venceEm(x, hoje, 7))) return { pct, tom: "aviso", sufixo: " · parcela vence em até 7 dias" };
  return { pct, tom: "", sufixo: "" };
}

export function sublinhaParcela(x) {
  const n = lista(x && x.recebimentos).length;
  if (n) return `${plural(n, "lançamento", "lançamentos")} · ver`;
  return x && x.pago === true ? "baixa anterior (sem detalhes)" : "sem recebimentos";
}

// ---- The finance view

// Every confirmed receipt {data, valorC, p, k, r}: the active payments, and the paid flag of an
// instalment without a payments list (dated its payment date, else its due date).
export function recebimentosConfirmados(casais) {
  const saida = [];
  for (const p of lista(casais)) {
    parcelasDe(p).forEach((x, k) => {
      if (!eObjeto(x)) return;
      if (Array.isArray(x.recebimentos)) {
        for (const r of ativos(x)) saida.push({ data: dia(r.data), valorC: emCentavos(r.valor), p, k, r });
      } else if (x.pago === true) {
        saida.push({ data: dia(x.pagoEm || x.venc), valorC: emCentavos(x.valor), p, k, r: null });
      }
    });
  }
  return saida;
}

// Every open instalment {p, k, x, saldoC}, earliest due date first (unreadable dates last).
export function parcelasAbertas(casais) {
  const saida = [];
  for (const p of lista(casais)) {
    parcelasDe(p).forEach((x, k) => {
      if (eObjeto(x) && aberta(x)) saida.push({ p, k, x, saldoC: saldoC(x) });
    });
  }
  return ordenarPorData(saida, (a) => a.x.venc);
}

const anoDe = (s) => (dataValida(s) ? Number(dia(s).slice(0, 4)) : null);

// The years the period choice offers, newest first.
export function anosOferecidos(casais, hoje) {
  const anos = new Set([Number(hoje.slice(0, 4))]);
  for (const r of recebimentosConfirmados(casais)) if (anoDe(r.data)) anos.add(anoDe(r.data));
  for (const p of lista(casais)) for (const x of parcelasDe(p)) if (anoDe(x && x.venc)) anos.add(anoDe(x.venc));
  return [...anos].sort((a, b) => b - a);
}

// The chosen period: "12m" or a year; the current year when none (or nothing readable) was chosen.
export function periodoDe(escolha, hoje) {
  if (escolha === "12m") return "12m";
  const n = Number(escolha);
  return Number.isInteger(n) && n > 0 ? n : Number(hoje.slice(0, 4));
}

const chaveMes = (ano, mes) => `${String(ano).padStart(4, "0")}-${String(mes + 1).padStart(2, "0")}`;

// The twelve months {ano, mes (0-11), chave "yyyy-mm"} of a period.
export function mesesDoPeriodo(periodo, hoje) {
  const base = periodo === "12m" ? Number(hoje.slice(0, 4)) * 12 + Number(hoje.slice(5, 7)) - 12 : Number(periodo) * 12;
  return Array.from({ length: 12 }, (_, i) => {
    const t = base + i;
    const ano = Math.floor(t / 12);
    const mes = t % 12;
    return { ano, mes, chave: chaveMes(ano, mes) };
  });
}

export function recebidoNoPeriodoC(casais, periodo, hoje) {
  const meses = new Set(mesesDoPeriodo(periodo, hoje).map((m) => m.chave));
  return soma(recebimentosConfirmados(casais).filter((r) => meses.has(r.data.slice(0, 7))).map((r) => r.valorC));
}

// The open instalments behind each filter of "Parcelas a receber".
export function filtrosAbertas(abertas, hoje) {
  return {
    todas: abertas,
    vencidas: abertas.filter((a) => venceuAntes(a.x, hoje)),
    proximos: abertas.filter((a) => venceEm(a.x, hoje, 30)),
  };
}

const somaDe = (as) => ({ valorC: soma(as.map((a) => a.saldoC)), n: as.length });

export function indicadores(casais, hoje) {
  const mes = hoje.slice(0, 7);
  const f = filtrosAbertas(parcelasAbertas(casais), hoje);
  return {
    recebidoMesC: soma(recebimentosConfirmados(casais).filter((r) => r.data.slice(0, 7) === mes).map((r) => r.valorC)),
    previsto: somaDe(f.proximos),
    aReceber: somaDe(f.todas),
    vencido: somaDe(f.vencidas),
  };
}

// One column per month of the period: received, overdue and future balances due that month, each as
// a share of the largest monthly sum (at least one cent).
export function grafico(casais, periodo, hoje) {
  const cols = mesesDoPeriodo(periodo, hoje).map((m) => ({ ...m, recebidoC: 0, vencidoC: 0, aReceberC: 0 }));
  const porChave = new Map(cols.map((c) => [c.chave, c]));
  for (const r of recebimentosConfirmados(casais)) {
    const c = porChave.get(r.data.slice(0, 7));
    if (c) c.recebidoC += r.valorC;
  }
  for (const a of parcelasAbertas(casais)) {
    const c = dataValida(a.x.venc) ? porChave.get(dia(a.x.venc).slice(0, 7)) : null;
    if (!c) continue;
    if (venceuAntes(a.x, hoje)) c.vencidoC += a.saldoC;
    else c.aReceberC += a.saldoC;
  }
  const maior = Math.max(1, ...cols.map((c) => c.recebidoC + c.vencidoC + c.aReceberC));
  return cols.map((c) => ({
    ...c,
    rotulo: MES_C[c.mes] + (periodo === "12m" && c.mes === 0 ? " " + String(c.ano).slice(-2) : ""),
    titulo: `${MES_L[c.mes]} ${c.ano} — recebido ${brlC(c.recebidoC)}`
      + (c.vencidoC ? ` · vencido ${brlC(c.vencidoC)}` : "") + (c.aReceberC ? ` · a receber ${brlC(c.aReceberC)}` : ""),
    atual: c.chave === hoje.slice(0, 7),
    alturas: { recebido: (c.recebidoC / maior) * 100, vencido: (c.vencidoC / maior) * 100, aReceber: (c.aReceberC / maior) * 100 },
  }));
}

// The latest active payments {p, k, x, r}, by the instant recorded, else the payment date.
export function recentes(casais, n = 6) {
  const todos = recebimentosConfirmados(casais).filter((r) => r.r);
  const chave = (a) => String(a.r.em || a.r.data || "");
  return todos.sort((a, b) => (chave(a) < chave(b) ? 1 : chave(a) > chave(b) ? -1 : 0)).slice(0, n)
    .map((a) => ({ p: a.p, k: a.k, x: parcelasDe(a.p)[a.k], r: a.r }));
}
