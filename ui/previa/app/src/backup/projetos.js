// The project side of the Media Backup view: each project's backup situation and pill, the selector's
// groups, order, search and meta line, the indicators that count situations, and the folder
// structure line. No DOM here.
import { dataBR } from "../../../../compartilhado/src/nucleo/datas.js";
import { semAcento } from "../../../../compartilhado/src/nucleo/texto.js";
import { nomeAtividade } from "../../../../compartilhado/src/projeto/modelos.js";

export const SITUACOES = {
  nao_iniciado: { texto: "Não iniciado", tom: "" },
  em_andamento: { texto: "Em andamento", tom: "aviso" },
  copiado_aguardando: { texto: "Copiado, aguardando verificação", tom: "aviso" },
  validado: { texto: "Backup validado", tom: "ok" },
  com_falhas: { texto: "Backup com falhas", tom: "erro" },
  parcial: { texto: "Backup parcial", tom: "aviso" },
};

export const GRUPOS = { 1: "Aguardando backup", 2: "Backup iniciado", 3: "Backup validado", 4: "Outros projetos" };

const texto = (v) => (typeof v === "string" ? v : "");
const lista = (v) => (Array.isArray(v) ? v : []);
const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const DATA = /^\d{4}-\d{2}-\d{2}$/;

export const dataValida = (s) => typeof s === "string" && DATA.test(s);

// A project's situation entry ({situacao, atualizado, …}); absent projects are "nao_iniciado".
export function situacaoDe(situacoes, id) {
  const s = eObjeto(situacoes) && eObjeto(situacoes[id]) ? situacoes[id] : null;
  return s && SITUACOES[s.situacao] ? s : { situacao: "nao_iniciado" };
}

export function pilulaSituacao(situacoes, id) {
  return SITUACOES[situacaoDe(situacoes, id).situacao];
}

export function grupoDe(p, situacoes, hojeIso) {
  const s = situacaoDe(situacoes, p.id).situacao;
  if (s === "validado") return 3;
  if (s !== "nao_iniciado") return 2;
  if (dataValida(p.data) && p.data <= hojeIso) return 1;
  return 4;
}

const compararNomes = (a, b) => texto(a.nomes).localeCompare(texto(b.nomes), "pt-BR");

// The selector's order: by group; undated projects last in group 4 (earlier dates first there);
// the most recently updated first in group 2; otherwise the more recent date first; then by name.
export function ordenarProjetos(casais, situacoes, hojeIso) {
  const itens = lista(casais).filter(eObjeto).map((p) => ({ p, g: grupoDe(p, situacoes, hojeIso) }));
  itens.sort((x, y) => {
    if (x.g !== y.g) return x.g - y.g;
    const a = x.p;
    const b = y.p;
    const da = dataValida(a.data) ? a.data : "";
    const db = dataValida(b.data) ? b.data : "";
    if (x.g === 4) {
      if (!!da !== !!db) return da ? -1 : 1;
      if (da !== db) return da < db ? -1 : 1;
      return compararNomes(a, b);
    }
    if (x.g === 2) {
      const ua = texto(situacaoDe(situacoes, a.id).atualizado);
      const ub = texto(situacaoDe(situacoes, b.id).atualizado);
      if (ua !== ub) return ua > ub ? -1 : 1;
    }
    if (da !== db) return da > db ? -1 : 1;
    return compararNomes(a, b);
  });
  return itens.map(({ p, g }) => ({ projeto: p, grupo: g }));
}

const clientes = (p) => lista(eObjeto(p.contato) ? p.contato.nomes : null).filter((n) => typeof n === "string" && n.trim());
const atividades = (p) => lista(p.atividades).map(nomeAtividade).filter(Boolean);
const modelos = (p) => lista(eObjeto(p.origem) ? p.origem.modelos : null).map((m) => (eObjeto(m) ? texto(m.nome) : "")).filter(Boolean);

// Every term of the search, without accents and in lower case, must be in the project's texts.
export function casaBusca(p, busca) {
  const termos = semAcento(busca).split(/\s+/).filter(Boolean);
  if (!termos.length) return true;
  const alvo = semAcento([texto(p.nomes), ...clientes(p), texto(p.local), ...atividades(p), ...modelos(p)].join(" "));
  return termos.every((t) => alvo.includes(t));
}

// The meta line: client names (unless the names already hold each one's first name), the date,
// the activities.
export function linhaMeta(p, hojeIso) {
  const nomes = semAcento(p.nomes);
  const cl = clientes(p);
  const jaNoNome = cl.length > 0 && cl.every((c) => nomes.includes(semAcento(c.trim().split(/\s+/)[0])));
  const data = !dataValida(p.data) ? "sem data" : p.data > hojeIso ? `evento em ${dataBR(p.data)}` : dataBR(p.data);
  const at = atividades(p);
  return [cl.length && !jaNoNome ? cl.join(", ") : "", data, at.length ? at.join(" + ") : "Atividade não definida"]
    .filter(Boolean)
    .join(" · ");
}

// The selector's entries for a search: {projeto, grupo, cabecalho (the group's name before its first
// entry, else null)}.
export function entradasDoSeletor(casais, situacoes, hojeIso, busca) {
  let anterior = null;
  return ordenarProjetos(casais, situacoes, hojeIso)
    .filter(({ projeto }) => casaBusca(projeto, busca))
    .map(({ projeto, grupo }) => {
      const cabecalho = grupo !== anterior ? GRUPOS[grupo] : null;
      anterior = grupo;
      return { projeto, grupo, cabecalho };
    });
}

export function vazioDoSeletor(casais, busca) {
  if (!lista(casais).length) return "Nenhum projeto cadastrado ainda. Crie um em Projetos → Adicionar contrato ou Novo projeto.";
  return `Nenhum projeto encontrado para “${String(busca ?? "").trim()}”.`;
}

// The three situation indicators: projects with a backup, the share verified, the last backup.
export function indicadoresDeSituacao(situacoes, lidas) {
  const valores = lidas && eObjeto(situacoes) ? Object.values(situacoes).filter(eObjeto) : null;
  if (!valores) return { projetos: "—", verificados: { valor: "—", sub: "Verificados" }, ultimo: "—" };
  const validados = valores.filter((s) => s.situacao === "validado").length;
  const ultimo = valores.map((s) => texto(s.atualizado)).filter(Boolean).sort().at(-1);
  return {
    projetos: String(valores.length),
    verificados: valores.length
      ? { valor: `${Math.round((validados / valores.length) * 100)}%`, sub: `Verificados · ${validados} de ${valores.length}` }
      : { valor: "—", sub: "Verificados" },
    ultimo: ultimo ? dataBR(ultimo) : "—",
  };
}

// The project folder shown in the structure line.
export function pastaDoProjeto(relatorio, projeto) {
  if (relatorio && typeof relatorio.projeto_pasta === "string") return relatorio.projeto_pasta;
  if (projeto) return texto(projeto.nomes);
  return "Escolha o projeto";
}
