// Views, their titles, the project tabs, the side menu, and the hash routes "#/vista/id/aba".

export const TITULOS = {
  inicio: "Início",
  projetos: "Projetos",
  projeto: "Projeto",
  clientes: "Clientes",
  agenda: "Agenda",
  contratos: "Contratos",
  financeiro: "Financeiro",
  entregas: "Entregas",
  backup: "Media Backup",
  nuvem: "Cloud Backup",
  armazenamento: "Armazenamento",
  notas: "Notas",
  questionarios: "Questionários",
  configuracoes: "Configurações",
};

export const ABAS = [
  ["geral", "Visão geral"],
  ["producao", "Produção"],
  ["contrato", "Contrato"],
  ["financeiro", "Financeiro"],
  ["arquivos", "Arquivos"],
  ["entregas", "Entregas"],
  ["colaborar", "Colaborar"],
  ["historico", "Histórico"],
];

export const MENU = [
  { grupo: "Workspace", itens: [
    { vista: "inicio", rotulo: "Início", icone: "inicio" },
    { vista: "projetos", rotulo: "Projetos", icone: "projetos" },
    { vista: "agenda", rotulo: "Agenda", icone: "calendario" },
  ] },
  { grupo: "Gestão", itens: [
    { vista: "contratos", rotulo: "Contratos", icone: "contratos" },
    { vista: "financeiro", rotulo: "Financeiro", icone: "financeiro" },
    { vista: "entregas", rotulo: "Entregas", icone: "entregas" },
  ] },
  { grupo: "Arquivos", itens: [
    { vista: "backup", rotulo: "Backup", icone: "backup" },
    { vista: "armazenamento", rotulo: "Armazenamento", icone: "armazenamento" },
  ] },
  { grupo: "Ferramentas", itens: [
    { vista: "notas", rotulo: "Notas", icone: "notas" },
    { vista: "questionarios", rotulo: "Questionários", icone: "questionarios", tag: "Em breve" },
  ] },
];

export function vistaValida(v) {
  return typeof v === "string" && Object.prototype.hasOwnProperty.call(TITULOS, v);
}

// The menu item marked as current for a view.
export function itemAtual(vista) {
  if (vista === "projeto") return "projetos";
  if (vista === "nuvem") return "backup";
  return vista;
}

export function hashDe({ vista, id, aba }) {
  let h = "#/" + vista;
  if (id !== null && id !== undefined && id !== "") h += "/" + encodeURIComponent(id);
  if (vista === "projeto") h += "/" + encodeURIComponent(aba || "geral");
  return h;
}

function decodificar(s) {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// The parts of a location hash: {vista, id, aba}, each "" when absent.
export function lerHash(hash) {
  const partes = String(hash || "").replace(/^#/, "").replace(/^\//, "").split("/");
  return {
    vista: decodificar(partes[0] || ""),
    id: decodificar(partes[1] || ""),
    aba: decodificar(partes[2] || ""),
  };
}

// `ir`'s rule: the new navigation state from the current one and the request.
export function navegar(atual, vista, id, aba) {
  const v = vistaValida(vista) ? vista : "inicio";
  return {
    vista: v,
    id: id === undefined || id === null || id === "" ? null : String(id),
    aba: v === "projeto" ? aba || atual.aba || "geral" : atual.aba,
  };
}

// A hash change from outside: the new state, or null when nothing changes. The hash is not rewritten.
export function deHashExterno(atual, hash) {
  const h = lerHash(hash);
  if (!h.vista) return null;
  const vista = vistaValida(h.vista) ? h.vista : "inicio";
  const id = h.id || null;
  const aba = h.aba || atual.aba;
  if (vista === atual.vista && id === atual.id && aba === atual.aba) return null;
  return { vista, id, aba };
}

// Menu counters: projects not delivered; deliveries not yet done.
export function contadores(casais) {
  let projetos = 0;
  let entregas = 0;
  for (const p of casais || []) {
    if (p && p.etapa !== "entregue") projetos++;
    for (const e of Array.isArray(p && p.entregas) ? p.entregas : []) if (e && !e.feito) entregas++;
  }
  return { projetos, entregas };
}
