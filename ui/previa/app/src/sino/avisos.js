// The notice bell's list: instalments and deliveries due or late, editing goals in trouble, backup
// situations, Google Drive upload trouble, a safety copy that failed and a new version, built from data
// the page already has, sorted by level and date. Also the cloud summary, the counter text and the seen
// list kept on this computer. No DOM here.
import { DIA_MS, dataBR, dataValida, dif, hojeISO, relativoDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import { descDe, parcelasDe, saldoC } from "../../../../compartilhado/src/projeto/financas.js";
import { estadoMeta, prazoEntrega } from "../../../../compartilhado/src/projeto/projeto.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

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

// The rules below hand each notice to `dar(id, nivel, quando, ir, escrever)`, in building order;
// `escrever()` gives its [titulo, texto], written only for a list that is shown.

function parcelas(p, dar) {
  const xs = parcelasDe(p);
  for (let k = 0; k < xs.length; k++) {
    const x = xs[k];
    if (!eObjeto(x)) continue;
    const saldo = saldoC(x);
    if (saldo <= 0 || !x.venc || !dataValida(x.venc)) continue;
    const d = dif(x.venc);
    if (!(d <= 7)) continue;
    const ir = ["projeto", p.id, "financeiro"];
    const linha = (verbo) => `${descDe(x)} · ${brlC(saldo)} · ${verbo} ${relativoDe(d)}`;
    if (d < 0) {
      dar(`pv:${p.id}:${k}:${x.venc}`, "erro", dia10(x.venc), ir, () => [`Parcela vencida · ${texto(p.nomes)}`, linha("venceu")]);
    } else {
      dar(`pa:${p.id}:${k}:${x.venc}`, "aviso", dia10(x.venc), ir, () => [`Parcela vencendo · ${texto(p.nomes)}`, linha("vence")]);
    }
  }
}

function entregas(p, dar) {
  const es = lista(p.entregas);
  for (let k = 0; k < es.length; k++) {
    const e = es[k];
    if (!eObjeto(e) || e.feito) continue;
    const prazo = prazoEntrega(p, e);
    if (!prazo) continue;
    const d = dif(prazo);
    if (!(d <= 7)) continue;
    const ir = ["projeto", p.id, "entregas"];
    if (d < 0) {
      dar(`ea:${p.id}:${k}`, "erro", prazo, ir, () => [`Entrega atrasada · ${texto(p.nomes)}`, `${texto(e.tipo)} · prazo ${dataBR(prazo)}`]);
    } else {
      dar(`ep:${p.id}:${k}`, "aviso", prazo, ir,
        () => [`Prazo de entrega · ${texto(p.nomes)}`, `${texto(e.tipo)} · ${relativoDe(d)} (${dataBR(prazo)})`]);
    }
  }
}

function meta(p, dar) {
  const m = p.meta;
  if (!eObjeto(m) || m.concluidaEm) return;
  const em = estadoMeta(p);
  if (!em || em.nivel !== "crit") return;
  dar(`me:${p.id}:${texto(m.data)}`, "erro", dia10(m.data), ["projeto", p.id, "producao"],
    () => [`Edição atrasada · ${texto(p.nomes)}`, em.msg || "A meta de edição está atrasada."]);
}

// At most one per project. A job stopped part of the way ("parcial": copies still to write, or none
// written) is the interrupted one, which the Media Backup view resumes.
function backup(p, s, agoraMs, dar) {
  if (!eObjeto(s)) return;
  const at = texto(s.atualizado);
  const quando = dia10(at);
  if (s.situacao === "com_falhas") {
    dar(`be:${p.id}:${at}`, "erro", quando, ["backup"],
      () => [`Backup com falhas · ${texto(p.nomes)}`, "Alguns arquivos não passaram na conferência. Tente de novo no Media Backup."]);
  } else if (s.situacao === "parcial") {
    dar(`bi:${p.id}:${at}`, "aviso", quando, ["backup"],
      () => [`Backup interrompido · ${texto(p.nomes)}`, "Você pode retomar de onde parou no Media Backup."]);
  } else if (s.situacao === "validado") {
    const t = Date.parse(at);
    if (Number.isFinite(t) && agoraMs - t < 3 * DIA_MS) {
      dar(`bv:${p.id}:${at}`, "ok", quando, ["backup"], () => [`Backup validado · ${texto(p.nomes)}`, "Integridade confirmada em todos os destinos."]);
    }
  }
}

// Every notice of the moment handed to `dar`, in building order: per kind, the projects in load order.
// `bastam()` is asked after each project and ends the walk early when it answers true.
function percorrer(casais, fontes, dar, bastam = () => false) {
  const hoje = hojeISO();
  const agoraMs = agora();
  const projetos = lista(casais).filter((p) => eObjeto(p) && typeof p.id === "string");
  for (const p of projetos) {
    parcelas(p, dar);
    if (bastam()) return;
  }
  for (const p of projetos) {
    entregas(p, dar);
    if (bastam()) return;
  }
  const situacoes = eObjeto(fontes.situacoes) ? fontes.situacoes : {};
  for (const p of projetos) {
    meta(p, dar);
    if (Object.prototype.hasOwnProperty.call(situacoes, p.id)) backup(p, situacoes[p.id], agoraMs, dar);
    if (bastam()) return;
  }
  const n = fontes.nuvem;
  if (eObjeto(n) && n.erros > 0) {
    dar(`ne:${n.erros}:${n.ultimo}`, "erro", hoje, ["nuvem"], () => ["Envio ao Google Drive com erro", `${plural(n.erros, "arquivo não subiu", "arquivos não subiram")}. Veja em Cloud Backup.`]);
  }
  if (eObjeto(n) && n.semNet) {
    dar(`nc:${hoje}`, "aviso", hoje, ["nuvem"], () => ["Envio ao Google Drive esperando a internet", "Continua sozinho quando a conexão voltar."]);
  }
  const c = fontes.copias;
  if (eObjeto(c)) {
    // What the user can act on; the system's text stays in the log.
    const erro = texto(c.erro);
    dar(`cf:${texto(c.quando)}`, "erro", dia10(c.quando) || hoje, ["configuracoes"],
      () => ["Cópia de segurança não foi feita", erro.split(" Texto técnico: ")[0]]);
  }
  const a = fontes.atualizacao;
  if (eObjeto(a) && a.disponivel === true) {
    const versao = texto(a.versao);
    dar(`v:${versao}`, "info", hoje, ["configuracoes"], () => {
      const linha = texto(a.notas).split(/\r?\n/)[0].trim();
      return [`Nova versão ${versao} disponível`, linha || "Atualize em Configurações → Atualizações."];
    });
  }
}

const ORDEM_NIVEL = Object.fromEntries(NIVEIS.map((n, i) => [n, i]));

// The notices of the moment, each {id, nivel, titulo, texto, quando, ir}. `fontes`: {situacoes: project
// id → situation, nuvem: the cloud summary or undefined, copias: the latest failed safety copy
// {motivo, quando, erro} or null, atualizacao: the update record or undefined}.
export function avisos(casais, fontes = {}) {
  const saida = [];
  percorrer(casais, fontes, (id, nivel, quando, ir, escrever) => {
    const [titulo, corpo] = escrever();
    saida.push({ id, nivel, titulo, texto: corpo, quando, ir });
  });
  // Stable: notices that tie keep the order in which they were built.
  return saida.sort((x, y) => ORDEM_NIVEL[x.nivel] - ORDEM_NIVEL[y.nivel] || (x.quando < y.quando ? -1 : x.quando > y.quando ? 1 : 0));
}

// How many of the notices of the moment are not in `vistos`, counted up to `ate`: the closed bell shows
// only its counter, so no text is written, nothing is sorted, and the walk ends once `ate` are found.
export function contarNaoVistos(casais, fontes, vistos, ate = Infinity) {
  let n = 0;
  percorrer(casais, fontes, (id) => {
    if (!vistos.has(id)) n++;
  }, () => n >= ate);
  return Math.min(n, ate);
}

// The sources after one refresh: the backup situations (a failure gives none), the cloud summary and
// the latest failed safety copy (a failure keeps the previous ones), and the update record when one was
// shared. `chamar` is the command bridge's invoke.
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
  try {
    const c = await chamar("copias_situacao", {});
    fontes.copias = eObjeto(c) && eObjeto(c.falha) ? c.falha : null;
  } catch {
    // The previous one stays.
  }
  if (atualizacao) fontes.atualizacao = atualizacao;
  return fontes;
}

// The badge: nothing for 0, "9+" above 9. Counting past CONTADOR_CHEIO changes nothing.
export const CONTADOR_CHEIO = 10;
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
