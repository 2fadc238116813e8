// The studio's lists, each computed once per drawing from the loaded projects: projects by stage and
// search, clients, contracts with their indicators and payment column, deliveries, notes, the storage
// rule and the questionnaires. Pure; "today" is given.
import { dataValida, difDias, ordenarPorData } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { normalizarBusca } from "../../../../compartilhado/src/nucleo/texto.js";
import { aberta, parcelasDe, recebidoProjetoC, saldoC, totalContratoC } from "../../../../compartilhado/src/projeto/financas.js";
import { contratoARevisar } from "../../../../compartilhado/src/projeto/projeto.js";
import { entregasPendentes } from "./hoje.js";

// Rows drawn at once; the rest comes with "Mostrar mais".
export const PAGINA = 100;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const dia = (s) => (typeof s === "string" && dataValida(s) ? s.slice(0, 10) : "");
// Undated rows sort after every dated one.
const chaveData = (s) => dia(s) || "\uffff";

// ---- Projects

export const FILTROS_PROJETOS = [
  ["ativos", "Ativos", (p) => p.etapa !== "entregue"],
  ["filmar", "A captar", (p) => p.etapa === "filmar"],
  ["backup", "Backup e seleção", (p) => p.etapa === "backup"],
  ["edicao", "Edição", (p) => p.etapa === "edicao"],
  ["entregue", "Entregues", (p) => p.etapa === "entregue"],
  ["todos", "Todos", () => true],
];

export function filtroValido(f) {
  return FILTROS_PROJETOS.some(([id]) => id === f) ? f : "ativos";
}

export function contagensFiltros(casais) {
  const c = Object.fromEntries(FILTROS_PROJETOS.map(([id]) => [id, 0]));
  for (const p of lista(casais)) for (const [id, , f] of FILTROS_PROJETOS) if (p && f(p)) c[id]++;
  return c;
}

// The searched text of a project: names, contact names and place, without accents, in lower case.
export function textoBuscavel(p) {
  const contato = eObjeto(p.contato) ? lista(p.contato.nomes) : [];
  return normalizarBusca([p.nomes, ...contato, p.local].filter((x) => typeof x === "string").join(" \u0000 "));
}

// The projects of a stage filter matching the search, sorted by event date (load order for ties).
export function listaProjetos(casais, filtro, busca) {
  const f = FILTROS_PROJETOS.find(([id]) => id === filtroValido(filtro))[2];
  const q = normalizarBusca(busca);
  return ordenarPorData(lista(casais).filter((p) => p && f(p) && (!q || textoBuscavel(p).includes(q))), (p) => p.data);
}

// ---- Clients

const colacao = new Intl.Collator("pt-BR", { sensitivity: "base" });

export function nomeCliente(p) {
  const nomes = eObjeto(p.contato) ? lista(p.contato.nomes).filter((n) => typeof n === "string" && n.trim()) : [];
  return nomes.length ? nomes.join(" e ") : String(p.nomes ?? "");
}

export function listaClientes(casais) {
  return lista(casais).filter(Boolean).sort((a, b) => colacao.compare(String(a.nomes ?? ""), String(b.nomes ?? "")));
}

// ---- Contracts

export const FILTROS_CONTRATOS = [["todos", "Todos"], ["conferir", "A conferir"], ["conferidos", "Conferidos"]];

export function listasContratos(casais) {
  const todos = ordenarPorData(lista(casais).filter(Boolean), (p) => p.data);
  const conferir = [];
  const conferidos = [];
  for (const p of todos) (contratoARevisar(p) ? conferir : conferidos).push(p);
  return { todos, conferir, conferidos };
}

export function indicadoresContratos(casais, hoje) {
  const ano = hoje.slice(0, 4);
  let anoC = 0;
  let n = 0;
  let recebidoC = 0;
  let totalC = 0;
  let conferir = 0;
  for (const p of lista(casais)) {
    if (!p) continue;
    const t = totalContratoC(p);
    totalC += t;
    recebidoC += recebidoProjetoC(p);
    if (dia(p.data).slice(0, 4) === ano) {
      anoC += t;
      n++;
    }
    if (contratoARevisar(p)) conferir++;
  }
  return { ano, anoC, n, medioC: n ? Math.round(anoC / n) : 0, recebidoC, totalC, conferir };
}

// Lower-cased names and file name contain the lower-cased text.
export function contratoCombina(p, busca) {
  const q = String(busca ?? "").toLowerCase();
  if (!q) return true;
  const nome = eObjeto(p.contrato) && typeof p.contrato.nome === "string" ? p.contrato.nome : "";
  return (String(p.nomes ?? "") + " " + nome).toLowerCase().includes(q);
}

const diaMes = (s) => `${s.slice(8, 10)}/${s.slice(5, 7)}`;

// The contract's payment column: {pct, txt, tom (text tone), barra (bar tone), titulo}.
export function pagamentoContrato(p, hoje) {
  const total = totalContratoC(p);
  const recebido = recebidoProjetoC(p);
  const pct = total > 0 ? Math.min(100, Math.round((recebido / total) * 100)) : 0;
  const titulo = `Recebido ${brlC(recebido)} de ${brlC(total)}`;
  if (pct >= 100) return { pct, txt: "Quitado", tom: "", barra: "ok", titulo };
  let prox = null;
  for (const x of parcelasDe(p)) {
    if (!eObjeto(x) || !aberta(x)) continue;
    if (!prox || chaveData(x.venc) < chaveData(prox.venc)) prox = x;
  }
  if (!prox) return { pct, txt: "sem parcelas", tom: "", barra: "", titulo };
  const d = dia(prox.venc);
  const vencida = d !== "" && d < hoje;
  const emSete = d !== "" && !vencida && difDias(hoje, d) <= 7;
  return {
    pct,
    txt: `${vencida ? "Vencida" : "Próxima"} ${d ? diaMes(d) : "—"} · ${brlC(saldoC(prox))}`,
    tom: vencida ? "erro" : "",
    barra: vencida ? "erro" : emSete ? "aviso" : "",
    titulo,
  };
}

// ---- Deliveries

// Pending deliveries by deadline, and the done ones (by deadline too).
export function listasEntregas(casais) {
  const pendentes = ordenarPorData(entregasPendentes(casais), (x) => x.prazo);
  const feitas = [];
  for (const p of lista(casais)) {
    if (!p) continue;
    lista(p.entregas).forEach((e, k) => {
      if (eObjeto(e) && e.feito) feitas.push({ p, k, e, prazo: "" });
    });
  }
  return { pendentes, feitas };
}

// The situation of a pending delivery: the relative day, toned erro when late and aviso within 7 days.
export function situacaoEntrega(prazo, hoje) {
  const n = difDias(hoje, prazo);
  if (!Number.isFinite(n)) return { n: null, tom: "" };
  return { n, tom: n < 0 ? "erro" : n <= 7 ? "aviso" : "" };
}

// ---- Notes

export function novaNota(texto, agoraMs) {
  const t = String(texto ?? "").trim();
  if (!t) return null;
  return { id: "n" + Math.floor(agoraMs), dados: { texto: t, em: new Date(agoraMs).toISOString() } };
}

export function notasRecentes(notas) {
  const chave = (n) => (typeof n.em === "string" ? n.em : "");
  return lista(notas).filter(eObjeto).sort((a, b) => (chave(a) < chave(b) ? 1 : chave(a) > chave(b) ? -1 : 0));
}

// ---- Storage and questionnaires

// Delivered more than 60 days ago (fixed, whatever the settings say).
export const DIAS_LIBERAR = 60;

export function podeLiberar(p, hoje) {
  return !!p && p.etapa === "entregue" && difDias(p.entregue, hoje) > DIAS_LIBERAR;
}

export function listaLiberar(casais, hoje) {
  return ordenarPorData(lista(casais).filter((p) => podeLiberar(p, hoje)), (p) => p.entregue);
}

export function listaQuestionarios(casais) {
  return ordenarPorData(lista(casais).filter((p) => p && p.etapa === "filmar"), (p) => p.data);
}
