// The DOM-free rules of the pop-up lists and the date picker: the 42-day grid, the option filter and
// the placement of a pop-up next to its trigger.
import { D, hojeISO, iso, MES_L } from "./nucleo/datas.js";
import { normalizarBusca } from "./nucleo/texto.js";

export const SEMANA_LETRAS = ["D", "S", "T", "Q", "Q", "S", "S"];
export const LIMITE_SEM_BUSCA = 8;

export function tituloMes(ano, mes) {
  const nome = MES_L[mes];
  return nome.charAt(0).toUpperCase() + nome.slice(1) + " " + ano;
}

// Six weeks from the Sunday on or before the 1st of the month (mes 0 to 11).
export function grade42(ano, mes, { valor = "", min = "", max = "" } = {}) {
  const primeiro = new Date(ano, mes, 1);
  const recuo = primeiro.getDay();
  const hoje = hojeISO();
  const dias = [];
  for (let i = 0; i < 42; i++) {
    const d = new Date(ano, mes, 1 - recuo + i);
    const s = iso(d);
    dias.push({
      iso: s,
      dia: d.getDate(),
      doMes: d.getMonth() === mes,
      hoje: s === hoje,
      escolhido: s === String(valor).slice(0, 10),
      desabilitado: (min !== "" && s < String(min).slice(0, 10)) || (max !== "" && s > String(max).slice(0, 10)),
    });
  }
  return dias;
}

// The month a date pop-up opens on: that of the value, else of today.
export function mesInicial(valor) {
  const d = D(valor);
  const base = isNaN(d) ? D(hojeISO()) : d;
  return { ano: base.getFullYear(), mes: base.getMonth() };
}

export function mesVizinho({ ano, mes }, passo) {
  const d = new Date(ano, mes + passo, 1);
  return { ano: d.getFullYear(), mes: d.getMonth() };
}

// Options whose text contains the typed text, both without accents and in lower case.
export function filtrarOpcoes(opcoes, texto) {
  const q = normalizarBusca(texto);
  if (!q) return opcoes.slice();
  return opcoes.filter((o) => normalizarBusca(o.texto).includes(q));
}

export function precisaBusca(qtd) {
  return qtd > LIMITE_SEM_BUSCA;
}

// Where a pop-up goes: 6 px below the trigger, at least as wide; above when it would pass 8 px from
// the bottom and there is room above; 8 px inside the window's left and right edges.
export function posicionar(gatilho, pop, janela) {
  const largura = Math.max(pop.largura, gatilho.largura);
  let topo = gatilho.baixo + 6;
  let acima = false;
  if (topo + pop.altura > janela.altura - 8 && gatilho.topo - 6 - pop.altura >= 8) {
    topo = gatilho.topo - 6 - pop.altura;
    acima = true;
  }
  let esquerda = gatilho.esquerda;
  if (esquerda + largura > janela.largura - 8) esquerda = janela.largura - 8 - largura;
  if (esquerda < 8) esquerda = 8;
  return { topo, esquerda, largura, acima };
}
