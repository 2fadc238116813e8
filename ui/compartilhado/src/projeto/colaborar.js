// What an invited editor would receive of a project: a reduced projection that leaves out everything
// commercial or personal, and the labels of the sensitive fields it does not carry. Never stored.
// Also the planned folder layout shown on the files tab.
import { totalContratoC } from "./financas.js";
import { DONO, ETAPAS_M, tempoEtapa } from "./projeto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);

export function projecaoColaborador(p, agoraMs) {
  const m = eObjeto(p.meta) ? p.meta : null;
  const etapas = m && lista(m.etapas).length ? lista(m.etapas).filter(eObjeto) : ETAPAS_M;
  const mapa = (k) => (m && eObjeto(m[k]) ? m[k] : null);
  const horas = mapa("horas");
  const metas = mapa("metasHoras");
  const obs = mapa("obs");
  return {
    projeto: { id: p.id, titulo: p.nomes, evento: p.data },
    etapas: etapas.map((e) => ({
      nome: e.nome,
      prazo: m && e.alvo ? e.alvo : null,
      concluida: !!(m && e.feito),
      concluidaEm: (m && e.feitoEm) || null,
      metaHoras: metas && typeof metas[e.nome] === "number" ? metas[e.nome] : null,
      segundos: horas ? Math.round(tempoEtapa(m, e.nome, agoraMs)) : 0,
      observacao: obs && typeof obs[e.nome] === "string" ? obs[e.nome] : "",
    })),
    metaEdicao: (m && m.data) || null,
    cronometro: m && eObjeto(m.timer) ? { etapa: m.timer.etapa, desde: m.timer.desde } : null,
    sessoes: m ? lista(m.sessoes).filter(eObjeto).map((s) => ({ etapa: s.etapa, inicio: s.inicio, fim: s.fim, segundos: s.seg, por: s.por || DONO })) : [],
  };
}

// Each label is listed when its probe is empty or does not occur in the projection's JSON text.
export function camposProtegidos(p, projecao) {
  const texto = JSON.stringify(projecao);
  const contato = eObjeto(p.contato) ? p.contato : {};
  const contrato = eObjeto(p.contrato) ? p.contrato : {};
  const sonda = (v) => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));
  const pares = [
    ["contrato e PDF", sonda(contrato.nome)],
    ["telefone", sonda(contato.fone)],
    ["e-mail dos clientes", sonda(contato.email)],
    ["nomes completos", sonda(lista(contato.nomes)[0])],
    ["local", sonda(p.local)],
    ["pacote", sonda(p.pacote)],
    ["valor do contrato", String(totalContratoC(p) / 100)],
    ["parcelas e pagamentos", "parcelas"],
    ["histórico administrativo", "Cadastrado pelo contrato"],
    ["outros projetos", "outros"],
    ["configurações", "modelos"],
  ];
  return pares.filter(([, s]) => s === "" || !texto.includes(s)).map(([rotulo]) => rotulo);
}

// Where a backup of this project lands on a destination, as the files tab shows it.
export function pastaPlanejada(p) {
  const nomes = String(p.nomes ?? "").toUpperCase().split(" & ").join(" E ");
  const data = typeof p.data === "string" ? p.data.slice(0, 10) : "";
  return `${nomes}/${data} Casamento/(nome que você der à mídia)/C-${data.replace(/-/g, "")}-01-XXXX/estrutura original`;
}
