// The notice bell's list: instalments and deliveries due or late, editing goals in trouble, backup
// situations, Google Drive upload trouble and a new version, built from data the page already has,
// sorted by level and date. Also the cloud summary, the counter text and the seen list kept on this
// computer. No DOM here.
import { D, DIA_MS, dataBR, dif, hojeISO, relativo } from "../nucleo/datas.js";
import { brlC } from "../nucleo/dinheiro.js";
import { agora } from "../nucleo/relogio.js";
import { descDe, parcelasDe, saldoC } from "../projeto/financas.js";
import { estadoMeta, prazoEntrega } from "../projeto/projeto.js";

export const CHAVE_LIDAS = "sino_lidas";
export const MAX_LIDAS = 500;
export const NIVEIS = ["erro", "aviso", "info", "ok"];

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (v === null || v === undefined ? "" : String(v));
const dia10 = (v) => texto(v).slice(0, 10);

// {erros, semNet, ultimo} from the items of the transfer queue; the failed items' ids compared as
// numbers.
export function resumoNuvem(itens) {
  let erros = 0;
  let semNet = false;
  let ultimo = 0;
  for (const it of lista(itens)) {
    if (!eObjeto(it)) continue;
    if (it.estado === "erro") {
      erros++;
      const id = Number(it.id);
      if (Number.isFinite(id) && id > ultimo) ultimo = id;
    } else if (it.estado === "aguardando_conexao") semNet = true;
  }
  return { erros, semNet, ultimo };
}

function parcelas(p, saida) {
  parcelasDe(p).forEach((x, k) => {
    if (!eObjeto(x)) return;
    const saldo = saldoC(x);
    if (saldo <= 0 || !x.venc || isNaN(D(x.venc))) return;
    const d = dif(x.venc);
    const base = { quando: dia10(x.venc), ir: ["projeto", p.id, "financeiro"] };
    const linha = (verbo) => `${descDe(x)} · ${brlC(saldo)} · ${verbo} ${relativo(x.venc)}`;
    if (d < 0) {
      saida.push({ ...base, id: `pv:${p.id}:${k}:${x.venc}`, nivel: "erro", titulo: `Parcela vencida · ${texto(p.nomes)}`, texto: linha("venceu") });
    } else if (d <= 7) {
      saida.push({ ...base, id: `pa:${p.id}:${k}:${x.venc}`, nivel: "aviso", titulo: `Parcela vencendo · ${texto(p.nomes)}`, texto: linha("vence") });
    }
  });
}

function entregas(p, saida) {
  lista(p.entregas).forEach((e, k) => {
    if (!eObjeto(e) || e.feito) return;
    const prazo = prazoEntrega(p, e);
    if (!prazo) return;
    const d = dif(prazo);
    const base = { quando: prazo, ir: ["projeto", p.id, "entregas"] };
    if (d < 0) {
      saida.push({ ...base, id: `ea:${p.id}:${k}`, nivel: "erro", titulo: `Entrega atrasada · ${texto(p.nomes)}`,
        texto: `${texto(e.tipo)} · prazo ${dataBR(prazo)}` });
    } else if (d <= 7) {
      saida.push({ ...base, id: `ep:${p.id}:${k}`, nivel: "aviso", titulo: `Prazo de entrega · ${texto(p.nomes)}`,
        texto: `${texto(e.tipo)} · ${relativo(prazo)} (${dataBR(prazo)})` });
    }
  });
}

function meta(p, saida) {
  const m = p.meta;
  if (!eObjeto(m) || m.concluidaEm) return;
  const em = estadoMeta(p);
  if (!em || em.nivel !== "crit") return;
  saida.push({ id: `me:${p.id}:${texto(m.data)}`, nivel: "erro", titulo: `Edição atrasada · ${texto(p.nomes)}`,
    texto: em.msg || "A meta de edição está atrasada.", quando: dia10(m.data), ir: ["projeto", p.id, "producao"] });
}

// At most one per project. A job stopped part of the way ("parcial": copies still to write, or none
// written) is the interrupted one, which the Media Backup view resumes.
function backup(p, s, agoraMs, saida) {
  if (!eObjeto(s)) return;
  const at = texto(s.atualizado);
  const base = { quando: dia10(at), ir: ["backup"] };
  if (s.situacao === "com_falhas") {
    saida.push({ ...base, id: `be:${p.id}:${at}`, nivel: "erro", titulo: `Backup com falhas · ${texto(p.nomes)}`,
      texto: "Alguns arquivos não passaram na conferência. Tente de novo no Media Backup." });
  } else if (s.situacao === "parcial") {
    saida.push({ ...base, id: `bi:${p.id}:${at}`, nivel: "aviso", titulo: `Backup interrompido · ${texto(p.nomes)}`,
      texto: "Você pode retomar de onde parou no Media Backup." });
  } else if (s.situacao === "validado") {
    const t = Date.parse(at);
    if (Number.isFinite(t) && agoraMs - t < 3 * DIA_MS) {
      saida.push({ ...base, id: `bv:${p.id}:${at}`, nivel: "ok", titulo: `Backup validado · ${texto(p.nomes)}`,
        texto: "Integridade confirmada em todos os destinos." });
    }
  }
}

// The notices of the moment. `fontes`: {situacoes: project id → situation, nuvem: the cloud summary or
// undefined, atualizacao: the update record or undefined}.
export function avisos(casais, fontes = {}) {
  const hoje = hojeISO();
  const agoraMs = agora();
  const saida = [];
  const projetos = lista(casais).filter((p) => eObjeto(p) && typeof p.id === "string");
  for (const p of projetos) parcelas(p, saida);
  for (const p of projetos) entregas(p, saida);
  const situacoes = eObjeto(fontes.situacoes) ? fontes.situacoes : {};
  for (const p of projetos) {
    meta(p, saida);
    if (Object.prototype.hasOwnProperty.call(situacoes, p.id)) backup(p, situacoes[p.id], agoraMs, saida);
  }
  const n = fontes.nuvem;
  if (eObjeto(n) && n.erros > 0) {
    saida.push({ id: `ne:${n.erros}:${n.ultimo}`, nivel: "erro", titulo: "Envio ao Google Drive com erro",
      texto: `${n.erros} arquivo(s) não subiram. Veja em Cloud Backup.`, quando: hoje, ir: ["nuvem"] });
  }
  if (eObjeto(n) && n.semNet) {
    saida.push({ id: `nc:${hoje}`, nivel: "aviso", titulo: "Envio ao Google Drive esperando a internet",
      texto: "Continua sozinho quando a conexão voltar.", quando: hoje, ir: ["nuvem"] });
  }
  const a = fontes.atualizacao;
  if (eObjeto(a) && a.disponivel === true) {
    const versao = texto(a.versao);
    const linha = texto(a.notas).split(/\r?\n/)[0].trim();
    saida.push({ id: `v:${versao}`, nivel: "info", titulo: `Nova versão ${versao} disponível`,
      texto: linha || "Atualize em Configurações → Atualizações.", quando: hoje, ir: ["configuracoes"] });
  }
  // Stable: notices that tie keep the order in which they were built.
  return saida.sort((x, y) => NIVEIS.indexOf(x.nivel) - NIVEIS.indexOf(y.nivel) || (x.quando < y.quando ? -1 : x.quando > y.quando ? 1 : 0));
}

// The sources after one refresh: the backup situations (a failure gives none), the cloud summary (a
// failure keeps the previous one) and the update record when one was shared. `chamar` is the
// command bridge's invoke.
export async function lerFontes(chamar, anteriores = {}, atualizacao = undefined) {
  const fontes = { ...anteriores };
  try {
    const r = await chamar("backup_situacao_projetos", {});
    fontes.situacoes = eObjeto(r) ? r : {};
  } catch {
    fontes.situacoes = {};
  }
  try {
    const f = await chamar("nuvem_fila", {});
    fontes.nuvem = resumoNuvem(f && f.itens);
  } catch {
    // The previous summary stays.
  }
  if (atualizacao) fontes.atualizacao = atualizacao;
  return fontes;
}

// The badge: nothing for 0, "9+" above 9.
export function contador(n) {
  if (!(n > 0)) return "";
  return n > 9 ? "9+" : String(n);
}

export function naoVistos(lista_, vistos) {
  return lista_.filter((a) => !vistos.has(a.id)).length;
}

// The seen ids stored on this computer; a missing or unreadable value gives none.
export function lerVistos(guardado) {
  try {
    const v = JSON.parse(guardado);
    return new Set(Array.isArray(v) ? v.filter((x) => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

// Opening the panel: every current notice becomes seen; what is stored keeps the last 500 ids in
// insertion order.
export function marcarVistos(vistos, lista_) {
  for (const a of lista_) vistos.add(a.id);
  return [...vistos].slice(-MAX_LIDAS);
}
