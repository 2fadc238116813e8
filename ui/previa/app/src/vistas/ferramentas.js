// The notes ("notas"), the storage view ("armazenamento") and the questionnaires ("questionarios").
import { dataBR, dataCurta, diaDe, hora } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import { abrirBase, salvarSobreBase } from "../edicao.js";
import * as L from "../estudio/listas.js";
import { api, aoDigitar, db, depois, estado, falhaAoGravar, registrarAcao, registrarVista, render } from "../quadro.js";
import { unidadesDoArmazenamento } from "./backup/armazenamento.js";
import { cabecalho, linkProjeto, paginado, vazio } from "./comum.js";

// ---- Notes

function formNota() {
  return html`<div class="bloco form-nota" data-form="nota" data-em-edicao>
    <textarea rows="4" data-nota-texto placeholder="Escreva a nota" aria-label="Escreva a nota">${estado.notaTxt || ""}</textarea>
    <div class="acoes-dialogo"><button class="btn fantasma" type="button" data-acao="nota-cancelar">Cancelar</button>
      <button class="btn primario" type="button" data-acao="nota-salvar">Salvar</button></div>
  </div>`;
}

function quando(em) {
  const t = Date.parse(em);
  return Number.isFinite(t) ? `${dataBR(diaDe(t))} ${hora(t)}` : "—";
}

export function vistaNotas() {
  const notas = L.notasRecentes(db.notas);
  return html`${cabecalho("Notas", "Anotações rápidas do estúdio")}
  ${estado.form === "nota" ? formNota() : ""}
  ${notas.length ? html`<div class="lista">${paginado("notas", notas, (n) => html`<div class="linha nota">
    <span class="linha-corpo"><span class="nota-texto">${n.texto}</span></span><span class="linha-sub">${quando(n.em)}</span></div>`)}</div>`
    : vazio("notas", "Nenhuma nota ainda", "Use “Nova nota” para guardar um lembrete do estúdio.")}`;
}

async function salvarNota() {
  const nota = L.novaNota(estado.notaTxt, agora());
  if (!nota) return;
  // The form stays open with the text until the note is written.
  try {
    // A new id: its base is "nothing stored", so a note another window wrote there is never replaced.
    const r = await salvarSobreBase(api, abrirBase("notas", nota.id), nota.dados);
    if (r.recusa) {
      await falhaAoGravar(r.recusa, "nota");
      return;
    }
  } catch (e) {
    await falhaAoGravar(e, "nota");
    return;
  }
  estado.form = null;
  estado.notaTxt = "";
  await depois();
}

// ---- Storage

export function vistaArmazenamento() {
  const hoje = diaDe(agora());
  const liberar = L.listaLiberar(db.casais, hoje);
  return html`${cabecalho("Armazenamento", "Unidades do computador e espaço dos brutos")}
  ${unidadesDoArmazenamento()}
  <section class="secao">
    <div class="secao-cab"><h3 class="secao-titulo">Pode liberar espaço</h3><span class="linha-sub">entregue há mais de 2 meses</span></div>
    ${liberar.length ? html`<div class="lista">${paginado("liberar", liberar, (p) => html`<div class="linha">
      <span class="linha-corpo">${linkProjeto(p, "arquivos")}</span><span class="linha-sub">entregue ${dataCurta(p.entregue)}</span></div>`)}</div>`
      : html`<p class="muted vazio-linha">Nenhum projeto no momento.</p>`}
  </section>`;
}

// ---- Questionnaires

export function vistaQuestionarios() {
  const lista = L.listaQuestionarios(db.casais);
  return html`${cabecalho("Questionários", "Respostas do questionário do casamento (Tally)")}
  <p class="aviso-futuro">As respostas dos casais chegam aqui numa próxima versão, com a integração ao serviço de formulários. Por enquanto, estes são os projetos que ainda vão acontecer.</p>
  ${lista.length ? html`<div class="lista">${paginado("questionarios", lista, (p) => html`<div class="linha">
    <span class="linha-corpo">${linkProjeto(p, "geral")}</span><span class="linha-sub">${dataCurta(p.data)}</span></div>`)}</div>`
    : html`<p class="muted vazio-linha">Nenhum projeto a captar.</p>`}`;
}

export function registrarFerramentas() {
  registrarVista("notas", vistaNotas);
  registrarVista("armazenamento", vistaArmazenamento);
  registrarVista("questionarios", vistaQuestionarios);
  registrarAcao("nota", () => {
    estado.form = "nota";
    render();
    const t = document.querySelector("[data-nota-texto]");
    if (t) t.focus();
  });
  registrarAcao("nota-cancelar", () => {
    estado.form = null;
    estado.notaTxt = "";
    render();
  });
  registrarAcao("nota-salvar", () => salvarNota());
  aoDigitar((ev) => {
    if (!(ev.target instanceof Element) || !ev.target.matches("[data-nota-texto]")) return false;
    estado.notaTxt = ev.target.value;
    return true;
  });
}
