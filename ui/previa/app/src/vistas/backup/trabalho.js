// The job: reading the chosen project's (or the running) job, the start, what follows a job (retry,
// resume, close, discard, renaming a medium's folder) and the job's progress and end events.
import { textoErro } from "../../../../../compartilhado/src/nucleo/api.js";
import * as M from "../../backup/marcacao.js";
import { aposProgresso, confirmacaoDeixarDisco, esperasDeRenomeacao, mensagemDoFim } from "../../backup/trabalho.js";
import { fecharDialogo, html, invoke, modal, toast } from "../../quadro.js";
import { agenda, avisar, cena, pintarDependentes, pintarResumo, pintarTrabalho } from "./desenho.js";
import { mb, origensPedidas, projetoValido, unidades } from "./estado.js";
import { lerSituacoes } from "./projetos.js";
import { lerUnidades } from "./unidades.js";

// The chosen project's job (or the running one). An event for the same job that arrived meanwhile
// is newer than this reply and wins.
export async function lerTrabalho() {
  const marca = mb.eventosDoTrabalho;
  let r;
  try {
    r = await invoke("backup_estado", { projeto: projetoValido() });
  } catch {
    r = null;
  }
  if (mb.eventosDoTrabalho !== marca && r && mb.backupAtual && r.id === mb.backupAtual.id) return;
  mb.backupAtual = r && typeof r === "object" ? r : null;
  pintarResumo();
}

export async function iniciar() {
  const c = cena();
  if (c.motivo || mb.iniciando) {
    if (c.motivo) toast(c.motivo);
    return;
  }
  mb.iniciando = true;
  pintarDependentes();
  const marca = mb.eventosDoTrabalho;
  try {
    const r = await invoke("backup_iniciar", { origens: origensPedidas(), projeto: projetoValido() });
    // The job's own events may have come first; they are newer than this reply.
    const jaVeio = mb.eventosDoTrabalho !== marca && mb.backupAtual && r && mb.backupAtual.id === r.id;
    if (!jaVeio) mb.backupAtual = r;
    mb.falhasAbertas = null;
  } catch (e) {
    modal("O backup não começou", html`<p>${textoErro(e)}</p>`);
  }
  mb.iniciando = false;
  pintarResumo();
}

async function acaoDoTrabalho(nome, args, depois) {
  try {
    await invoke(nome, args);
  } catch (e) {
    toast(e);
    return;
  }
  await depois();
}

export const retentar = () => acaoDoTrabalho("backup_retentar", { id: mb.backupAtual.id }, lerTrabalho);
export const retomar = () => acaoDoTrabalho("backup_retomar", { id: mb.backupAtual.id }, lerTrabalho);

export const concluir = () =>
  acaoDoTrabalho("backup_encerrar", { id: mb.backupAtual.id, descartar: false }, async () => {
    mb.backupAtual = null;
    pintarResumo();
  });

export const perguntarDescarte = () => modal("Descartar este backup?", M.corpoDescartar(mb.backupAtual.id));

export function descartar(id) {
  return acaoDoTrabalho("backup_encerrar", { id, descartar: true }, async () => {
    mb.backupAtual = null;
    pintarResumo();
    lerSituacoes();
    lerUnidades(["origem", "destino"]);
  });
}

export function renomearPasta(origem) {
  const job = mb.backupAtual;
  const m = job && Array.isArray(job.midias) ? job.midias.find((x) => x.origem_id === origem) : null;
  if (!m) return;
  const atual = typeof m.apelido === "string" && m.apelido.trim() ? m.apelido : m.nome;
  const veu = modal("Renomear a pasta da mídia", M.corpoRenomearPasta(job.id, origem, atual));
  const campo = veu.querySelector("[data-mb-nome-pasta]");
  if (campo) campo.focus();
}

export async function confirmarRenomear(el) {
  const veu = el.closest(".veu");
  const campo = veu && veu.querySelector("[data-mb-nome-pasta]");
  const nome = campo ? campo.value.trim() : "";
  fecharDialogo(veu);
  try {
    const usado = await invoke("backup_renomear_midia", { id: el.dataset.id, origem: el.dataset.origem, nome });
    toast(`Pasta renomeada para «${usado}» em todos os destinos`);
  } catch (e) {
    modal("A pasta não foi renomeada", html`<p>${textoErro(e)}</p>`);
  }
  await lerTrabalho();
  await lerUnidades(["origem", "destino"], true);
}

// Going on without a drive a rename waits for: asked first, said after.
export function perguntarDeixarDisco(origem, unidade) {
  const job = mb.backupAtual;
  const e = esperasDeRenomeacao(job, unidades()).find(
    (x) => x.origem === origem && x.unidade === unidade);
  if (!e) return;
  modal(confirmacaoDeixarDisco(e).titulo, M.corpoDeixarDisco(job.id, e));
}

export async function deixarDisco(el) {
  fecharDialogo(el.closest(".veu"));
  try {
    const texto = await invoke("backup_deixar_disco", { id: el.dataset.id, origem: el.dataset.origem, unidade: el.dataset.unidade });
    toast(texto);
  } catch (e) {
    modal("O disco não foi deixado de lado", html`<p>${textoErro(e)}</p>`);
  }
  await lerTrabalho();
  await lerUnidades(["origem", "destino"], true);
}

// ---- Job events

export function aoProgresso(e) {
  if (!e || typeof e !== "object") return;
  mb.eventosDoTrabalho++;
  mb.backupAtual = aposProgresso(mb.backupAtual, e);
  pintarTrabalho();
}

export function aoFim(e) {
  if (!e || typeof e !== "object") return;
  mb.eventosDoTrabalho++;
  mb.backupAtual = e;
  mb.falhasAbertas = null;
  pintarResumo();
  lerSituacoes();
  lerUnidades(["origem", "destino"]);
  // The report was made before the copy: the project's folder now exists on the destinations.
  agenda.agendar(false);
  const m = mensagemDoFim(e);
  if (m.aviso) avisar(m.aviso.titulo, m.aviso.texto);
  else toast(m.toast);
}
