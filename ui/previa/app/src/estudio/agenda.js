// The agenda: five kinds of dated items drawn from the projects, the month grid of six weeks, and the
// type filter kept in the page's local storage. Pure except for the two storage helpers, which take
// the storage object and ignore its failures.
import { D, MES_L, dataValida, diaDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC, emCentavos } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { grade42 } from "../../../../compartilhado/src/suspenso-logica.js";
import { aberta, ativos, parcelasDe, saldoC } from "../../../../compartilhado/src/projeto/financas.js";
import { prazoEntrega } from "../../../../compartilhado/src/projeto/projeto.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

export const TIPOS_AGENDA = [
  { id: "evento", rotulo: "Eventos" },
  { id: "entrega", rotulo: "Prazos de entrega" },
  { id: "meta", rotulo: "Metas de etapa" },
  { id: "vencimento", rotulo: "Parcelas a receber" },
  { id: "recebido", rotulo: "Pagamentos recebidos" },
];
export const IDS_AGENDA = TIPOS_AGENDA.map((t) => t.id);
export const CHAVE_FILTROS = "zelt.agenda.filtros";
export const POR_DIA = 3;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const dia = (s) => (typeof s === "string" && dataValida(s) ? s.slice(0, 10) : "");
const ordemTipo = (t) => IDS_AGENDA.indexOf(t);

// The part of the names before the first " & ".
export function nomeCurto(nomes) {
  return String(nomes ?? "").split(" & ")[0];
}

// The stored filter text read back: the known type ids listed, in type order; all five when absent,
// unreadable or not a list.
export function lerFiltros(texto) {
  if (typeof texto !== "string") return [...IDS_AGENDA];
  try {
    const v = JSON.parse(texto);
    if (!Array.isArray(v)) return [...IDS_AGENDA];
    return IDS_AGENDA.filter((id) => v.includes(id));
  } catch {
    return [...IDS_AGENDA];
  }
}

export function alternarFiltro(filtros, id, ligar) {
  if (!IDS_AGENDA.includes(id)) return [...filtros];
  return IDS_AGENDA.filter((t) => (t === id ? ligar : filtros.includes(t)));
}

export function filtrosGuardados(armazenamento) {
  try {
    return lerFiltros(armazenamento ? armazenamento.getItem(CHAVE_FILTROS) : null);
  } catch {
    return [...IDS_AGENDA];
  }
}

export function guardarFiltros(armazenamento, filtros) {
  try {
    if (armazenamento) armazenamento.setItem(CHAVE_FILTROS, JSON.stringify(filtros));
  } catch {
    // A computer without storage still shows the agenda; the choice lasts while the page lives.
  }
}

// Items dated from `de` to `ate` (inclusive, yyyy-mm-dd) of the kinds in `tipos`, as a Map from the date
// to its items in type order (projects in load order within a type). One item:
// {tipo, data, txt, titulo, classe, id, aba}.
export function itensAgenda(casais, de, ate, tipos, hoje) {
  const quer = new Set(tipos);
  const porDia = new Map();
  // The item is built only when its date falls in the range: a month reads every project.
  const por = (tipo, data, criar) => {
    if (!quer.has(tipo) || data === "" || data < de || data > ate) return;
    if (!porDia.has(data)) porDia.set(data, []);
    porDia.get(data).push({ tipo, data, ...criar() });
  };
  for (const p of lista(casais)) {
    if (!p) continue;
    const curto = () => nomeCurto(p.nomes);
    por("evento", dia(p.data), () => ({ txt: String(p.nomes ?? ""), titulo: "Evento", classe: "evento", id: p.id, aba: "geral" }));
    const m = eObjeto(p.meta) ? p.meta : null;
    if (m && !m.concluidaEm && quer.has("meta")) {
      for (const e of lista(m.etapas)) {
        if (eObjeto(e) && !e.feito && e.alvo) {
          por("meta", dia(e.alvo), () => ({ txt: `${e.nome} · ${curto()}`, titulo: "Meta de etapa", classe: "meta", id: p.id, aba: "producao" }));
        }
      }
    }
    if (quer.has("entrega")) {
      for (const e of lista(p.entregas)) {
        if (eObjeto(e) && !e.feito) {
          por("entrega", prazoEntrega(p, e), () => ({ txt: `${e.tipo} · ${curto()}`, titulo: "Prazo de entrega", classe: "entrega", id: p.id,
            aba: "entregas" }));
        }
      }
    }
    if (!quer.has("vencimento") && !quer.has("recebido")) continue;
    for (const x of parcelasDe(p)) {
      if (!eObjeto(x)) continue;
      if (quer.has("vencimento")) {
        const d = dia(x.venc);
        if (d !== "" && d >= de && d <= ate && aberta(x)) {
          const atrasada = d < hoje;
          por("vencimento", d, () => ({ txt: `${brlC(saldoC(x))} · ${curto()}`, titulo: atrasada ? "Parcela atrasada" : "Parcela a receber",
            classe: atrasada ? "atrasada" : "vencimento", id: p.id, aba: "financeiro" }));
        }
      }
      if (quer.has("recebido")) {
        for (const r of ativos(x)) {
          por("recebido", dia(r.data), () => ({ txt: `${brlC(emCentavos(r.valor))} · ${curto()}`, titulo: "Pagamento recebido", classe: "recebido",
            id: p.id, aba: "financeiro" }));
        }
      }
    }
  }
  for (const itens of porDia.values()) itens.sort((a, b) => ordemTipo(a.tipo) - ordemTipo(b.tipo));
  return porDia;
}

// The month shown: {ano, mes (0-11)} from the remembered one, else the current month.
export function mesAtual(mesCal, agoraMs) {
  if (mesCal && Number.isInteger(mesCal.ano) && Number.isInteger(mesCal.mes)) return mesCal;
  const d = new Date(agoraMs);
  return { ano: d.getFullYear(), mes: d.getMonth() };
}

export function mesVizinhoCal({ ano, mes }, passo) {
  const d = new Date(ano, mes + passo, 1);
  return { ano: d.getFullYear(), mes: d.getMonth() };
}

export function tituloMesCal({ ano, mes }) {
  return MES_L[mes].charAt(0).toUpperCase() + MES_L[mes].slice(1) + " " + ano;
}

export function tituloDia(s) {
  const d = D(s);
  return `${d.getDate()} de ${MES_L[d.getMonth()]} de ${d.getFullYear()}`;
}

// The whole month, computed once per drawing: 42 days each with its items, the first 3 shown and the
// count of the rest, and the number of items on the month's own days.
export function mesAgenda(casais, mes, tipos, agoraMs) {
  const hoje = diaDe(agoraMs);
  const dias = grade42(mes.ano, mes.mes);
  const itens = itensAgenda(casais, dias[0].iso, dias[41].iso, tipos, hoje);
  let noMes = 0;
  const grade = dias.map((d) => {
    const todos = itens.get(d.iso) || [];
    if (d.doMes) noMes += todos.length;
    return { iso: d.iso, dia: d.dia, doMes: d.doMes, hoje: d.hoje, itens: todos, visiveis: todos.slice(0, POR_DIA),
      mais: Math.max(0, todos.length - POR_DIA) };
  });
  return { grade, noMes, titulo: tituloMesCal(mes) };
}

export function subtituloMes(noMes) {
  return noMes > 0 ? `${plural(noMes, "compromisso", "compromissos")} neste mês` : "Nada marcado neste mês com os filtros escolhidos";
}

