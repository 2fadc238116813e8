// Project templates turned into projects: the activity table, one template's part for the contracted
// services, the merge of several templates into one (hybrid) project, what stays out, the new
// project document, and the state of the "Novo projeto" dialog. No DOM here; "now" is always given.
import { dataValida, diaDe, difDias, mais } from "../nucleo/datas.js";
import { PRAZO, distribuirEtapas } from "./projeto.js";
import { plural } from "../nucleo/texto.js";

export const ATIVIDADES = [
  { id: "foto_casamento", nome: "Fotografia de casamento", curto: "Foto" },
  { id: "video_casamento", nome: "Videomaking de casamento", curto: "Vídeo" },
  { id: "foto_comercial", nome: "Fotografia comercial e moda", curto: "Comercial" },
  { id: "audiovisual", nome: "Produção audiovisual e publicidade", curto: "Publicidade" },
  { id: "foto_eventos", nome: "Fotografia de eventos e retratos", curto: "Eventos" },
  { id: "video_institucional", nome: "Vídeos institucionais", curto: "Institucional" },
  { id: "pos_producao", nome: "Edição e pós-produção", curto: "Pós" },
];

// Keys of the steps that several activities share; "entrega" is the shared last step.
export const CHAVES_COMUNS = ["planejamento", "preproducao", "captacao", "backup"];
export const CHAVES = [...CHAVES_COMUNS, "entrega"];

// The main activity the account's sign-up records (its workspace panel), with its label and the
// activity whose templates fit it (none for a choice no activity matches).
export const ATIVIDADES_DA_CONTA = {
  videomaker: { nome: "Videomaker", atividade: "video_casamento" },
  fotografo: { nome: "Fotógrafo(a)", atividade: "foto_casamento" },
  editor: { nome: "Editor(a)", atividade: "pos_producao" },
  estudio: { nome: "Estúdio", atividade: null },
  produtora: { nome: "Produtora", atividade: "audiovisual" },
  outra: { nome: "Outra", atividade: null },
};

const atividade = (id) => ATIVIDADES.find((a) => a.id === id);
const daConta = (codigo) => (Object.prototype.hasOwnProperty.call(ATIVIDADES_DA_CONTA, codigo) ? ATIVIDADES_DA_CONTA[codigo] : null);

// The profile's main activity (an activity id written by the initial configuration, or the code the
// account's sign-up wrote) as an activity id, or null.
export function atividadeDoPerfil(codigo) {
  if (atividade(codigo)) return codigo;
  const c = daConta(codigo);
  return c ? c.atividade : null;
}

// The profile's main activity as the studio reads it; "" for a code neither list knows.
export function nomeAtividadePrincipal(codigo) {
  if (atividade(codigo)) return atividade(codigo).nome;
  const c = daConta(codigo);
  return c ? c.nome : "";
}
// An id outside the table is shown as itself.
export const nomeAtividade = (id) => (atividade(id) ? atividade(id).nome : String(id ?? ""));
export const curtoAtividade = (id) => (atividade(id) ? atividade(id).curto : String(id ?? ""));

const lista = (v) => (Array.isArray(v) ? v : []);
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const requer = (item) => lista(item && item.requer);
// Part of every project of the template: marked base, or requiring nothing.
const eBase = (item) => !!item && (item.base === true || requer(item).length === 0);
const entra = (item, contratados) => eBase(item) || requer(item).some((s) => contratados.has(s));

// One template's part for the contracted service ids: empty when none of its services is contracted.
export function aplicarModelo(modelo, servicos) {
  const contratados = new Set(lista(servicos));
  const meus = lista(modelo && modelo.servicos).filter((s) => s && contratados.has(s.id));
  if (!meus.length) return { servicos: [], etapas: [], entregas: [] };
  return {
    servicos: meus,
    etapas: lista(modelo.etapas).filter((e) => e && entra(e, contratados)),
    entregas: lista(modelo.entregas).filter((e) => e && entra(e, contratados)),
  };
}

// What stays out of a template for the contracted services, each with the names of the services that
// would bring it in (the service id when the template lacks it).
export function excluidosPor(modelo, servicos) {
  const contratados = new Set(lista(servicos));
  const nomeServico = (id) => {
    const s = lista(modelo && modelo.servicos).find((x) => x && x.id === id);
    return s ? s.nome : id;
  };
  const fora = [];
  for (const [tipo, itens, campo] of [["etapa", modelo && modelo.etapas, "nome"], ["entrega", modelo && modelo.entregas, "tipo"]]) {
    for (const item of lista(itens)) {
      if (!item || entra(item, contratados)) continue;
      fora.push({ tipo, nome: item[campo], requer: requer(item).map(nomeServico) });
    }
  }
  return fora;
}

// The merged services, steps and deliveries of choices [{modelo, servicos}] (a hybrid project when
// more than one template contributes). Common steps appear once with the larger weight and hours.
export function montarProjeto(escolhas, agoraMs) {
  const partes = lista(escolhas)
    .filter((e) => e && e.modelo)
    .map((e) => ({ modelo: e.modelo, ...aplicarModelo(e.modelo, e.servicos) }))
    .filter((p) => p.servicos.length);
  const hibrido = partes.length > 1;
  const etapas = [];

  const juntar = (passo, at, e) => {
    if (numero(e.peso) > numero(passo.peso)) passo.peso = e.peso;
    if (numero(e.horas) > numero(passo.horas)) passo.horas = e.horas;
    if (!passo.atividades.includes(at)) passo.atividades.push(at);
  };
  const comum = (e, at) => ({ nome: e.nome, peso: e.peso, horas: e.horas, chave: e.chave, atividades: [at], comum: hibrido });

  for (const chave of CHAVES_COMUNS) {
    let passo = null;
    for (const p of partes) {
      for (const e of p.etapas.filter((x) => x.chave === chave)) {
        if (!passo) etapas.push((passo = comum(e, p.modelo.atividade)));
        else juntar(passo, p.modelo.atividade, e);
      }
    }
  }
  for (const p of partes) {
    const at = p.modelo.atividade;
    for (const e of p.etapas.filter((x) => !CHAVES.includes(x.chave))) {
      etapas.push({ nome: hibrido ? `${curtoAtividade(at)} · ${e.nome}` : e.nome, peso: e.peso, horas: e.horas, atividades: [at] });
    }
  }
  let entrega = null;
  for (const p of partes) {
    for (const e of p.etapas.filter((x) => x.chave === "entrega")) {
      if (!entrega) etapas.push((entrega = comum(e, p.modelo.atividade)));
      else if (!entrega.atividades.includes(p.modelo.atividade)) entrega.atividades.push(p.modelo.atividade);
    }
  }

  return {
    hibrido,
    atividades: partes.map((p) => p.modelo.atividade),
    origem: {
      modelos: partes.map((p) => ({ id: p.modelo.id, nome: p.modelo.nome, versao: p.modelo.versao })),
      copiadoEm: new Date(agoraMs).toISOString(),
    },
    servicos: partes.flatMap((p) => p.servicos.map((s) => ({
      id: s.id, nome: s.nome, atividade: p.modelo.atividade, origem: "modelo", estado: "contratado",
    }))),
    entregas: partes.flatMap((p) => p.entregas.map((e) => ({
      tipo: e.tipo, detalhe: "", dias: typeof e.dias === "number" && Number.isFinite(e.dias) ? e.dias : null,
      feito: false, origem: "modelo", atividade: p.modelo.atividade,
    }))),
    etapas,
  };
}

// The project document for names, event date, place and choices, made at `agoraMs`. Without an id.
export function novoProjetoDoc({ nomes, data, local }, escolhas, agoraMs, prazo = PRAZO) {
  const m = montarProjeto(escolhas, agoraMs);
  const hoje = diaDe(agoraMs);
  const maior = Math.max(0, ...m.entregas.map((e) => numero(e.dias)));
  let fim = mais(data, maior > 0 ? maior : prazo);
  if (!(difDias(hoje, fim) >= 1)) fim = mais(hoje, 14);

  const c = m.etapas.findIndex((e) => e.chave === "captacao");
  const alvos = c >= 0 && difDias(hoje, data) > 0 && difDias(data, fim) > 0
    ? [...distribuirEtapas(hoje, data, m.etapas.slice(0, c + 1)), ...distribuirEtapas(data, fim, m.etapas.slice(c + 1))]
    : distribuirEtapas(hoje, fim, m.etapas);
  const etapas = alvos.map((a, i) => {
    const e = m.etapas[i];
    return { ...a, ...(e.chave ? { chave: e.chave } : {}), atividades: e.atividades };
  });
  const metasHoras = {};
  for (const e of m.etapas) if (numero(e.horas) > 0) metasHoras[e.nome] = e.horas;

  const modelosTxt = m.origem.modelos.map((x) => `${x.nome} v${x.versao}`).join(" + ");
  return {
    nomes,
    data,
    periodo: "",
    local,
    pacote: "",
    etapa: "filmar",
    obs: "",
    contato: { fone: "", email: "" },
    atividades: m.atividades,
    origem: m.origem,
    servicos: m.servicos,
    entregas: m.entregas,
    pg: { forma: "", total: null, parcelas: [] },
    entregue: "",
    contrato: { url: null, id: null, nome: "", leitura: 0, aviso: "Projeto criado a partir de modelo, sem contrato anexado." },
    meta: {
      inicio: hoje, data: fim, original: fim, etapas, adiamentos: [], horas: {}, timer: null, sessoes: [],
      metasHoras, obs: {}, modelo: m.origem.modelos.map((x) => x.id).join("+"), fluxoModelo: true,
    },
    historico: [{
      em: new Date(agoraMs).toISOString(),
      txt: `Projeto criado a partir de: ${modelosTxt} · ${plural(m.servicos.length, "serviço", "serviços")}, ${plural(etapas.length, "etapa", "etapas")}, ${plural(m.entregas.length, "entrega", "entregas")}`,
    }],
  };
}

// ---- The "Novo projeto" dialog's state: {nomes, data, local, escolhas: [{atividade, modeloId, servicos}]},
// the choices kept in the order of the switched-on activities.

export function modelosVisiveis(biblioteca, at) {
  return lista(biblioteca).filter((m) => m && m.atividade === at && !m.oculto);
}

function escolhaInicial(biblioteca, at) {
  const m = modelosVisiveis(biblioteca, at)[0];
  if (!m) return null;
  const s = lista(m.servicos)[0];
  return { atividade: at, modeloId: m.id, servicos: s ? [s.id] : [] };
}

// The activities the dialog offers: the switched-on ones, and the profile's main activity (`principal`,
// an activity id) when it has a visible template, in the order of the activity table.
export function atividadesDoDialogo(biblioteca, habilitadas, principal = null) {
  const hab = lista(habilitadas);
  if (!principal || hab.includes(principal) || !modelosVisiveis(biblioteca, principal).length) return hab;
  const ordem = (id) => {
    const i = ATIVIDADES.findIndex((a) => a.id === id);
    return i < 0 ? ATIVIDADES.length : i;
  };
  return [...hab, principal].sort((a, b) => ordem(a) - ordem(b));
}

// The dialog opens on the profile's main activity when it has a visible template, else on the first
// offered activity that has one.
export function npInicial(biblioteca, habilitadas, agoraMs, principal = null) {
  const ofertas = atividadesDoDialogo(biblioteca, habilitadas, principal);
  const primeira = (principal && ofertas.includes(principal) ? escolhaInicial(biblioteca, principal) : null)
    || ofertas.map((at) => escolhaInicial(biblioteca, at)).find(Boolean);
  return { nomes: "", data: mais(diaDe(agoraMs), 30), local: "", escolhas: primeira ? [primeira] : [] };
}

// `habilitadas`: the activities the dialog offers, in their order.
export function npMarcarAtividade(np, at, marcada, biblioteca, habilitadas) {
  np.escolhas = np.escolhas.filter((e) => e.atividade !== at);
  const nova = marcada ? escolhaInicial(biblioteca, at) : null;
  if (nova) np.escolhas.push(nova);
  const ordem = lista(habilitadas);
  np.escolhas.sort((a, b) => ordem.indexOf(a.atividade) - ordem.indexOf(b.atividade));
  return np;
}

export function npTrocarModelo(np, at, modeloId, biblioteca) {
  const e = np.escolhas.find((x) => x.atividade === at);
  const m = lista(biblioteca).find((x) => x && x.id === modeloId);
  if (e && m) {
    const s = lista(m.servicos)[0];
    e.modeloId = m.id;
    e.servicos = s ? [s.id] : [];
  }
  return np;
}

export function npMarcarServico(np, at, servico, marcado) {
  const e = np.escolhas.find((x) => x.atividade === at);
  if (e) {
    e.servicos = e.servicos.filter((s) => s !== servico);
    if (marcado) e.servicos.push(servico);
  }
  return np;
}

// The dialog's choices resolved against the library; a template no longer there is ignored.
export function escolhasDe(np, biblioteca) {
  const saida = [];
  for (const e of np.escolhas) {
    const modelo = lista(biblioteca).find((m) => m && m.id === e.modeloId);
    if (modelo) saida.push({ modelo, servicos: [...e.servicos] });
  }
  return saida;
}

// The live summary: the project's steps (common ones of a hybrid project marked), its deliveries,
// and what stays out.
export function resumoNp(np, biblioteca, agoraMs) {
  const escolhas = escolhasDe(np, biblioteca);
  const m = montarProjeto(escolhas, agoraMs);
  return {
    etapas: m.etapas.map((e) => ({ nome: e.nome, comum: !!e.comum })),
    entregas: m.entregas.map((e) => ({ tipo: e.tipo, dias: e.dias })),
    excluidos: escolhas.flatMap((e) => excluidosPor(e.modelo, e.servicos)),
  };
}

// "p" followed by the creation time in milliseconds, base 36.
export function idNovoProjeto(agoraMs) {
  return "p" + Math.floor(agoraMs).toString(36);
}

// "Criar projeto": the refusals in their order, or the new project {id, p} with its notice.
export function criarProjeto(np, biblioteca, agoraMs, prazo = PRAZO) {
  const nomes = String(np.nomes ?? "").trim();
  if (!nomes) return { recusa: "Informe o nome do projeto ou do cliente." };
  if (!dataValida(np.data)) return { recusa: "Informe a data do evento." };
  const escolhas = escolhasDe(np, biblioteca);
  if (!montarProjeto(escolhas, agoraMs).servicos.length) return { recusa: "Marque ao menos um serviço contratado." };
  const id = idNovoProjeto(agoraMs);
  const doc = novoProjetoDoc({ nomes, data: String(np.data).slice(0, 10), local: np.local ?? "" }, escolhas, agoraMs, prazo);
  return { id, p: { ...doc, id }, aviso: "Projeto criado" };
}
