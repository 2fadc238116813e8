// The settings category "Atividades e modelos": activity switches, the project-template library with
// its editor (one template open at a time, in estado.edMod, over the library as it showed it when it
// opened, estado.edModBase), and the editing templates (their rows in estado.edModelos until
// "Salvar modelo", over estado.edModelosBase). The rules are those of projeto/editores.js. Each
// editor saves over its own base (edicao.js): a re-read while it is open never becomes its base. A
// template removed elsewhere while its editor was open (found at its save, or by a read) is named as
// removed, and what was typed stays on screen to be saved as a new template or dropped.
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import * as E from "../../../../compartilhado/src/projeto/editores.js";
import { ATIVIDADES, nomeAtividade } from "../../../../compartilhado/src/projeto/modelos.js";
import { ErroDeVersao, separado } from "../dados.js";
import { abrirBase, salvarSobreBase } from "../edicao.js";
import { api, aoDigitar, aoMudar, db, depois, estado, falhaAoGravar, registrarAcao, render, toast } from "../quadro.js";
import { registrarCategoria } from "./configuracoes.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const lista = (v) => (Array.isArray(v) ? v : []);
const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// ---- Activity switches

function atividades() {
  const hab = lista(db.atividadesHab);
  return html`<section class="secao"><div class="secao-cab"><h3 class="secao-titulo">Atividades do estúdio</h3>
    <span class="linha-sub">só as atividades ligadas aparecem no Novo projeto</span></div>
    <div class="chips">${ATIVIDADES.map((a) => html`<label class="${"chip escolha" + (hab.includes(a.id) ? " marcada" : "")}">
      <input type="checkbox" data-atividade-ligar="${a.id}"${hab.includes(a.id) ? html` checked` : ""}>${a.nome}</label>`)}</div></section>`;
}

// ---- Library

function chips(c, qual, i, item) {
  return html`<div class="chips requisitos"><button type="button" class="${"chip" + (item.requer.length ? "" : " marcada")}" data-acao="ed-chip" data-qual="${qual}" data-i="${i}" data-serv="">Sempre</button>
    ${c.servicos.map((s) => html`<button type="button" class="${"chip" + (item.requer.includes(s.id) ? " marcada" : "")}" data-acao="ed-chip" data-qual="${qual}" data-i="${i}" data-serv="${s.id}">${s.nome}</button>`)}</div>`;
}

// Whether the library as read still holds template `id`.
const naBiblioteca = (id) => lista(db.biblioteca).some((x) => eObjeto(x) && x.id === id);

function editor(c, removido = false) {
  return html`<div class="editor-modelo" data-em-edicao>
    ${removido ? html`<p class="alerta-linha erro" role="alert">${E.TEXTO_MODELO_REMOVIDO}</p>` : ""}
    <label class="campo largo">Nome do modelo <input type="text" data-ed="nome" value="${c.nome}"></label>
    <p class="linha-sub">${nomeAtividade(c.atividade)} · ${removido ? "salvo como novo, começa na versão 1" : `versão ${c.versao} → ${Number(c.versao) + 1} ao salvar`}</p>
    <div class="secao-cab"><h4 class="sub-titulo">Serviços</h4><span class="linha-sub">o que o cliente contrata</span></div>
    ${c.servicos.map((s, i) => html`<div class="form-linha ec-linha"><input type="text" data-ed-servico="${i}" value="${s.nome}" aria-label="Serviço">
      <button class="btn sm fantasma perigo" type="button" data-acao="ed-remover-servico" data-i="${i}">Remover</button></div>`)}
    <button class="btn sm" type="button" data-acao="ed-servico">${icone("mais")}Serviço</button>
    <div class="secao-cab"><h4 class="sub-titulo">Etapas</h4><span class="linha-sub">o que a equipe executa · "Sempre" ou só se um dos serviços marcados for contratado</span></div>
    ${c.etapas.map((e, i) => html`<div class="editor-item"><div class="form-linha ec-linha">
      <input type="text" data-ed-item="etapas" data-i="${i}" data-campo="nome" value="${e.nome}" aria-label="Etapa">
      <label class="campo-inline">peso <input type="number" min="0" max="100" data-ed-item="etapas" data-i="${i}" data-campo="pesoTxt" value="${e.pesoTxt}"> %</label>
      <label class="campo-inline">meta <input type="number" min="0" step="0.5" data-ed-item="etapas" data-i="${i}" data-campo="horasTxt" value="${e.horasTxt}"> h</label>
      ${e.chave ? html`<span class="estado">comum</span>` : ""}
      <button class="btn sm fantasma perigo" type="button" data-acao="ed-remover" data-qual="etapas" data-i="${i}">Remover</button></div>
      ${chips(c, "etapas", i, e)}</div>`)}
    <button class="btn sm" type="button" data-acao="ed-etapa">${icone("mais")}Etapa</button>
    <div class="secao-cab"><h4 class="sub-titulo">Entregas</h4><span class="linha-sub">o que o cliente recebe · prazo em dias após o evento</span></div>
    ${c.entregas.map((e, i) => html`<div class="editor-item"><div class="form-linha ec-linha">
      <input type="text" data-ed-item="entregas" data-i="${i}" data-campo="tipo" value="${e.tipo}" aria-label="Entrega">
      <label class="campo-inline"><input type="number" min="0" data-ed-item="entregas" data-i="${i}" data-campo="diasTxt" value="${e.diasTxt}"> dias</label>
      <button class="btn sm fantasma perigo" type="button" data-acao="ed-remover" data-qual="entregas" data-i="${i}">Remover</button></div>
      ${chips(c, "entregas", i, e)}</div>`)}
    <button class="btn sm" type="button" data-acao="ed-entrega">${icone("mais")}Entrega</button>
    <div class="acoes-dialogo"><span class="linha-sub">Salvar vale para os próximos projetos. Projetos já criados não mudam.</span>
      ${removido ? html`<span><button class="btn fantasma" type="button" data-acao="ed-cancelar">Descartar</button>
      <button class="btn primario" type="button" data-acao="ed-salvar-novo">Salvar como novo</button></span>`
        : html`<span><button class="btn fantasma" type="button" data-acao="ed-cancelar">Cancelar</button>
      <button class="btn primario" type="button" data-acao="ed-salvar">Salvar modelo</button></span>`}</div>
  </div>`;
}

function linhaModelo(m) {
  const aberto = estado.edMod && estado.edMod.id === m.id;
  return html`<div class="modelo-linha"><div class="linha">
    <span class="linha-corpo"><span class="linha-titulo">${m.nome} <span class="muted">v${m.versao}</span>
      <span class="estado">${m.fabrica ? "padrão" : "do estúdio"}</span>${m.oculto ? html` <span class="estado aviso">oculto</span>` : ""}</span>
      <span class="linha-sub">${E.contagemModelo(m)}</span></span>
    <span class="modelo-botoes"><button class="btn sm" type="button" data-acao="bib-abrir" data-id="${m.id}">${aberto ? "Fechar" : "Ver e editar"}</button>
      <button class="btn sm" type="button" data-acao="bib-duplicar" data-id="${m.id}">Duplicar</button>
      <button class="btn sm fantasma" type="button" data-acao="bib-oculto" data-id="${m.id}">${m.oculto ? "Mostrar" : "Ocultar"}</button></span>
  </div>${aberto ? editor(estado.edMod) : ""}</div>`;
}

function biblioteca() {
  const bib = lista(db.biblioteca).filter(eObjeto);
  // A library set aside as damaged is not read: nothing in it counts as removed.
  const orfao = estado.edMod && !separado("sistema", "biblioteca") && !naBiblioteca(estado.edMod.id) ? estado.edMod : null;
  return html`<section class="secao"><div class="secao-cab"><h3 class="secao-titulo">Biblioteca de modelos de projeto</h3>
    <span class="linha-sub">ponto de partida — cada projeto recebe uma cópia própria</span></div>
    ${orfao ? html`<div class="modelo-linha"><div class="linha"><span class="linha-corpo"><span class="linha-titulo">${orfao.nome}
      <span class="estado aviso">removido em outro lugar</span></span></span></div>${editor(orfao, true)}</div>` : ""}
    ${lista(db.atividadesHab).map((at) => {
      const modelos = bib.filter((m) => m.atividade === at);
      return html`<div class="grupo-modelos"><h4 class="grupo-rotulo">${nomeAtividade(at)}</h4>
        ${modelos.length ? modelos.map(linhaModelo) : html`<p class="muted">Nenhum modelo.</p>`}</div>`;
    })}</section>`;
}

// ---- Editing templates

function copiaEdicao() {
  if (!estado.edModelos) {
    estado.edModelosBase = abrirBase("sistema", "modelos");
    estado.edModelos = E.copiaModelosEdicao(db.modelos);
  }
  return estado.edModelos;
}

const itensDe = (base) => lista(base && eObjeto(base.dados) ? base.dados.itens : []);

// The editor's row `velho` takes the stored template `m` (as written, or as stored after a refusal),
// wherever the row is by then; nothing when the editor was closed meanwhile.
function trocarNaCopia(copia, velho, m) {
  const j = copia.indexOf(velho);
  if (estado.edModelos === copia && j >= 0 && m) copia[j] = E.copiaModelosEdicao([m])[0];
}

function modelosEdicao() {
  return html`<section class="secao"><div class="secao-cab"><h3 class="secao-titulo">Modelos de edição (projetos cadastrados pelo contrato)</h3>
    <span class="linha-sub">usados ao iniciar a edição de um casamento cadastrado pelo contrato</span></div>
    ${copiaEdicao().map((m, i) => {
      const removido = typeof m.id === "string" && !separado("sistema", "modelos") && !lista(db.modelos).some((x) => eObjeto(x) && x.id === m.id);
      return html`<div class="bloco modelo-edicao">
      ${removido ? html`<p class="alerta-linha erro" role="alert">${E.TEXTO_MODELO_REMOVIDO}</p>` : ""}
      <div class="secao-cab"><strong>${m.nome}</strong><span class="linha-sub">${plural(m.etapas.length, "etapa", "etapas")}</span></div>
      ${m.etapas.map((e, k) => html`<div class="form-linha ec-linha">
        <input type="text" data-edm="${i}" data-k="${k}" data-campo="nome" value="${e.nome}" aria-label="Etapa">
        <label class="campo-inline">peso <input type="number" min="0" max="100" data-edm="${i}" data-k="${k}" data-campo="peso" value="${e.peso}"> %</label>
        <label class="campo-inline">meta <input type="number" min="0" step="0.5" data-edm="${i}" data-k="${k}" data-campo="horas" value="${e.horas}"> h</label>
        <button class="btn sm fantasma perigo" type="button" data-acao="edm-remover" data-i="${i}" data-k="${k}">Remover</button></div>`)}
      <div class="acoes-dialogo"><button class="btn sm" type="button" data-acao="edm-etapa" data-i="${i}">${icone("mais")}Etapa</button>
        ${removido ? html`<button class="btn sm fantasma" type="button" data-acao="edm-descartar" data-i="${i}">Descartar</button>
        <button class="btn sm primario" type="button" data-acao="edm-salvar-novo" data-i="${i}">Salvar como novo</button>`
          : html`<button class="btn sm primario" type="button" data-acao="edm-salvar" data-i="${i}">Salvar modelo</button>`}</div>
    </div>`;
    })}</section>`;
}

// ---- Writes: each one whole over the editor's base (by default what the page shows now, for the
// switches that write at once), then everything re-read. A refusal of a field changed on both sides
// hands `recusado` what the editor shows now (and the refusal, whose text it may replace); every
// failure ends in falhaAoGravar, which says why and draws what is stored (a switch goes back).

// `feito(doc)` runs after a successful write, before the re-read redraws; `aviso` is a text or made
// from the document written.
async function gravar(id, doc, aviso, { feito = () => {}, recusado = () => {}, base = abrirBase("sistema", id), derivar } = {}) {
  // A document the read set aside is never written over: the store refuses one that does not read,
  // and one whose list is of another kind is refused here, in the store's words.
  if (separado("sistema", id)) {
    toast(`O documento sistema/${id} está danificado e ficou de lado como está: nada foi gravado sobre ele. Restaure uma cópia de segurança ou remova o documento.`);
    return;
  }
  let r;
  try {
    // Members of the document the editor does not show are written as its base holds them.
    r = await salvarSobreBase(api, base, { ...(eObjeto(base.dados) ? base.dados : {}), ...doc }, { derivar });
  } catch (e) {
    await falhaAoGravar(e, `sistema/${id}`);
    return;
  }
  if (r.recusa) {
    await falhaAoGravar(recusado(r.valor, r.recusa) || r.recusa, `sistema/${id}`);
    return;
  }
  feito(r.doc);
  const texto = typeof aviso === "function" ? aviso(r.doc) : aviso;
  if (texto) toast(texto);
  await depois();
}

// The template editor's save: built over the library as the editor opened it; its version and time
// follow the stored entry's at the write.
function salvarModeloAberto() {
  const c = estado.edMod;
  const base = estado.edModBase;
  if (!c || !base) return;
  const r = E.gravacaoDoModelo(itensDe(base), c, agora());
  if (!r) {
    // Not in the library its editor goes over: removed there.
    toast(E.TEXTO_MODELO_REMOVIDO);
    render();
    return;
  }
  if (r.recusa) {
    toast(r.recusa);
    render();
    return;
  }
  const id = c.id;
  gravar("biblioteca", { itens: r.itens }, (doc) => {
    const m = lista(doc.itens).find((x) => eObjeto(x) && x.id === id);
    return E.avisoModeloSalvo(m ? m.versao : r.modelo.versao);
  }, {
    base,
    derivar: (doc) => ({ ...doc, itens: r.derivar(doc.itens) }),
    feito: () => {
      estado.edMod = null;
      estado.edModBase = null;
    },
    // Refused: the editor stays open with what was typed, the clashing fields as stored. Removed
    // there, the stored library lacks it: the editor keeps everything typed, and says so.
    recusado: (valor) => {
      const m = lista(valor && valor.itens).find((x) => eObjeto(x) && x.id === id);
      if (!m) return new ErroDeVersao(E.TEXTO_MODELO_REMOVIDO);
      if (estado.edMod && estado.edMod.id === id) estado.edMod = E.abrirEdicao(m);
      return null;
    },
  });
}

// "Salvar como novo" of a template removed elsewhere: the editor's copy added to the library as read
// now, as a new template; the editor closes once it is written.
function salvarComoNovo() {
  const c = estado.edMod;
  if (!c) return;
  const base = abrirBase("sistema", "biblioteca");
  const r = E.salvarComoNovo(itensDe(base), c, agora());
  if (!r) return;
  if (r.recusa) {
    toast(r.recusa);
    render();
    return;
  }
  gravar("biblioteca", { itens: r.itens }, r.aviso, {
    base,
    feito: () => {
      if (estado.edMod !== c) return;
      estado.edMod = null;
      estado.edModBase = null;
    },
  });
}

function trocarAtividade(el) {
  const r = E.alternarAtividade(db.atividadesHab, el.dataset.atividadeLigar, el.checked);
  if (r.recusa) {
    el.checked = true;
    toast(r.recusa);
    return;
  }
  gravar("atividades", { habilitadas: r.habilitadas });
}

function comEditor(fn) {
  return (el) => {
    if (!estado.edMod) return;
    fn(estado.edMod, el);
    render();
  };
}

export function registrarEditores() {
  registrarCategoria("modelos", () => html`${atividades()}${biblioteca()}${modelosEdicao()}`);
  aoMudar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-atividade-ligar]")) return false;
    trocarAtividade(el);
    return true;
  });
  registrarAcao("bib-abrir", (el) => {
    const m = lista(db.biblioteca).find((x) => eObjeto(x) && x.id === el.dataset.id);
    estado.edMod = m && !(estado.edMod && estado.edMod.id === m.id) ? E.abrirEdicao(m) : null;
    estado.edModBase = estado.edMod ? abrirBase("sistema", "biblioteca") : null;
    render();
  });
  registrarAcao("bib-oculto", (el) => {
    const r = E.alternarOculto(db.biblioteca, el.dataset.id);
    if (r) gravar("biblioteca", { itens: r.itens }, r.aviso);
  });
  registrarAcao("bib-duplicar", (el) => {
    const r = E.duplicarModelo(db.biblioteca, el.dataset.id, agora());
    if (!r) return;
    gravar("biblioteca", { itens: r.itens }, r.aviso, {
      feito: () => {
        estado.edMod = E.abrirEdicao(r.copia);
        estado.edModBase = abrirBase("sistema", "biblioteca");
      },
    });
  });
  registrarAcao("ed-cancelar", () => {
    estado.edMod = null;
    estado.edModBase = null;
    render();
  });
  registrarAcao("ed-servico", comEditor((c) => E.adicionarServico(c, agora())));
  registrarAcao("ed-remover-servico", comEditor((c, el) => E.removerServico(c, Number(el.dataset.i))));
  registrarAcao("ed-etapa", comEditor((c) => E.adicionarEtapaModelo(c, agora())));
  registrarAcao("ed-entrega", comEditor((c) => E.adicionarEntregaModelo(c, agora())));
  registrarAcao("ed-remover", comEditor((c, el) => E.removerItem(c, el.dataset.qual, Number(el.dataset.i))));
  registrarAcao("ed-chip", comEditor((c, el) => {
    const item = c[el.dataset.qual] && c[el.dataset.qual][Number(el.dataset.i)];
    if (item) E.alternarRequisito(item, el.dataset.serv || null);
  }));
  registrarAcao("ed-salvar", () => salvarModeloAberto());
  registrarAcao("ed-salvar-novo", () => salvarComoNovo());
  registrarAcao("edm-etapa", (el) => {
    E.adicionarEtapaEdicao(copiaEdicao(), Number(el.dataset.i));
    render();
  });
  registrarAcao("edm-remover", (el) => {
    E.removerEtapaEdicao(copiaEdicao(), Number(el.dataset.i), Number(el.dataset.k));
    render();
  });
  registrarAcao("edm-salvar", (el) => {
    const i = Number(el.dataset.i);
    const copia = copiaEdicao();
    const base = estado.edModelosBase;
    const r = E.salvarModeloEdicao(itensDe(base), copia, i);
    if (!r) return;
    if (r.recusa) {
      toast(r.recusa);
      if (r.removido) render();
      return;
    }
    const velho = copia[i];
    const deId = (doc) => lista(doc && doc.itens).find((x) => eObjeto(x) && x.id === velho.id);
    gravar("modelos", { itens: r.itens }, r.aviso, {
      base,
      feito: (doc) => trocarNaCopia(copia, velho, deId(doc)),
      recusado: (valor) => {
        if (!deId(valor)) return new ErroDeVersao(E.TEXTO_MODELO_REMOVIDO);
        trocarNaCopia(copia, velho, deId(valor));
        return null;
      },
    });
  });
  // An editing template removed elsewhere: its rows as typed, written as a new one over the list as
  // read now, or dropped from the editor.
  registrarAcao("edm-salvar-novo", (el) => {
    const i = Number(el.dataset.i);
    const copia = copiaEdicao();
    const base = abrirBase("sistema", "modelos");
    const r = E.salvarModeloEdicao(itensDe(base), copia, i, { comoNovo: true, agoraMs: agora() });
    if (!r) return;
    if (r.recusa) {
      toast(r.recusa);
      return;
    }
    const velho = copia[i];
    gravar("modelos", { itens: r.itens }, r.aviso, { base, feito: () => trocarNaCopia(copia, velho, r.itens[r.itens.length - 1]) });
  });
  registrarAcao("edm-descartar", (el) => {
    copiaEdicao().splice(Number(el.dataset.i), 1);
    render();
  });
  aoDigitar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element)) return false;
    const c = estado.edMod;
    if (el.matches("[data-ed]") && c) c[el.dataset.ed] = el.value;
    else if (el.matches("[data-ed-servico]") && c) {
      const s = c.servicos[Number(el.dataset.edServico)];
      if (s) s.nome = el.value;
    } else if (el.matches("[data-ed-item]") && c) {
      const item = c[el.dataset.edItem] && c[el.dataset.edItem][Number(el.dataset.i)];
      if (item) item[el.dataset.campo] = el.value;
    } else if (el.matches("[data-edm]")) {
      const m = copiaEdicao()[Number(el.dataset.edm)];
      const e = m && m.etapas[Number(el.dataset.k)];
      if (e) e[el.dataset.campo] = el.value;
    } else return false;
    return true;
  });
}
