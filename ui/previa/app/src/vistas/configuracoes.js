// The settings screen ("configuracoes"): the category list and the chosen category's body. The
// categories of other subsystems draw through registrarCategoria (the updates section, the account);
// the initial configuration's button belongs to the onboarding ("onb-abrir"). This module also owns the settings
// form ("Estúdio e prazos").
import { dataBR, diaDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import * as AJ from "../../../../compartilhado/src/config/ajustes.js";
import { ErroDeVersao, leituraDoEstudio, padraoAjustes } from "../dados.js";
import { estudioAposRecusa } from "../edicao.js";
import { iguais } from "../mesclar.js";
import { nomeAtividadePrincipal } from "../../../../compartilhado/src/projeto/modelos.js";
import { aoDigitar, db, depois, estado, falhaAoGravar, gravarEstudio, registrarAcao, registrarVista, render, toast } from "../quadro.js";
import { cabecalho } from "./comum.js";

export const CATEGORIAS = [
  { id: "zuduvaz", titulo: "Estúdio e prazos", desc: "Nome, prazos e regras do seu estúdio.", icone: "predio" },
  { id: "modelos", titulo: "Atividades e modelos", desc: "Serviços, etapas e entregas usados ao criar projetos.", icone: "camadas" },
  { id: "copias", titulo: "Cópias de segurança", desc: "Cópias automáticas do banco de dados deste computador.", icone: "escudo" },
  { id: "preferencias", titulo: "Preferências", desc: "Ajustes gerais do aplicativo.", icone: "ajustes" },
  { id: "atualizacoes", titulo: "Atualizações", desc: "Versão instalada e novidades do zelt.studio.", icone: "baixar" },
  { id: "conta", titulo: "Conta e segurança", desc: "Acesso, sessão e segurança da sua conta.", icone: "cadeado" },
];

const CORPOS = {};
export function registrarCategoria(id, desenhar) {
  CORPOS[id] = desenhar;
}

export function categoriaAtual() {
  return CATEGORIAS.some((c) => c.id === estado.cfg) ? estado.cfg : "zuduvaz";
}

function emBreve(linhas) {
  return html`<div class="lista em-breve">${linhas.map(([titulo, desc]) => html`<div class="linha">
    <span class="linha-corpo"><span class="linha-titulo">${titulo}</span><span class="linha-sub">${desc}</span></span><span class="tag">Em breve</span></div>`)}</div>`;
}

// ---- "Estúdio e prazos"

// The form's working copy, made from what the studio's documents held when it was made
// (`estado.ajLido`, see leituraDoEstudio). A copy still as it was made follows a newer read (the guide,
// a restore, another window); one typed in keeps what was typed and shows the newer values in the
// fields not typed (`estado.ajVisto`: the copy as made from the documents it last followed), and its
// save writes only the fields typed over the newer documents.
function copia() {
  const lido = estado.aj && estado.ajLido;
  const digitada = lido && !iguais(estado.aj, AJ.copiaIntacta(lido));
  const mudou = !(lido && iguais(lido.AJ, db.AJ) && iguais(lido.workspace.dados, db.workspace));
  if (!digitada && mudou) {
    estado.ajLido = leituraDoEstudio();
    estado.aj = AJ.copiaIntacta(estado.ajLido);
    estado.ajVisto = null;
  } else if (digitada) {
    const antes = estado.ajVisto || AJ.copiaIntacta(lido);
    const agora = AJ.copiaIntacta(leituraDoEstudio());
    if (!iguais(antes, agora)) {
      estado.aj = AJ.seguirLeitura(estado.aj, antes, agora);
      estado.ajVisto = agora;
    }
  }
  return estado.aj;
}

function configuracaoInicial() {
  const ws = db.workspace;
  const onb = ws && ws.onboarding && typeof ws.onboarding === "object" ? ws.onboarding : null;
  let txt = "Nome do estúdio, atividade principal, prazo padrão e primeiro projeto.";
  if (onb) {
    const t = Date.parse(onb.em);
    txt += ` Feita em ${Number.isFinite(t) ? dataBR(diaDe(t)) : dataBR(onb.em)}`;
    const atividade = nomeAtividadePrincipal(ws.atividade);
    if (atividade) txt += ` · atividade principal: ${atividade}`;
    txt += ".";
  }
  return html`<section class="secao bloco"><h3 class="secao-titulo">Configuração inicial</h3><p class="muted">${txt}</p>
    <button class="btn" type="button" data-acao="onb-abrir">Abrir a configuração inicial</button></section>`;
}

function formEstudio() {
  const c = copia();
  return html`<div class="secao-cab"><h3 class="secao-titulo">Estúdio e prazos</h3></div>
  <div class="form-grade">
    <label class="campo largo">Nome do estúdio <input type="text" data-aj="zuduvaz" value="${c.zuduvaz}"></label>
    <label class="campo">Prazo de entrega (dias após o evento) <input type="number" min="1" data-aj="prazo" value="${c.prazo}"></label>
    <label class="campo">Entrega especial (meses depois) <input type="number" min="0" data-aj="especialMeses" value="${c.especialMeses}"></label>
    <label class="campo">Liberar espaço (meses após entregue) <input type="number" min="0" data-aj="liberarMeses" value="${c.liberarMeses}"></label>
  </div>
  <div class="secao-cab"><h4 class="sub-titulo">Tipos de vídeo</h4><span class="linha-sub">prazo vazio = prazo de entrega padrão</span></div>
  <div class="ec-linhas">${c.tipos.map((t, i) => html`<div class="form-linha ec-linha">
    <input type="text" data-aj-tipo="${i}" data-campo="tipo" value="${t.tipo}" aria-label="Tipo de vídeo">
    <input type="number" min="0" data-aj-tipo="${i}" data-campo="dias" value="${t.dias}" placeholder="${c.prazo}" aria-label="Dias">
    <button class="btn sm fantasma perigo" type="button" data-acao="aj-remover-tipo" data-i="${i}">Remover</button>
  </div>`)}</div>
  <div class="acoes-dialogo"><button class="btn sm" type="button" data-acao="aj-tipo">${icone("mais")}Tipo</button>
    <button class="btn primario" type="button" data-acao="aj-salvar">Salvar ajustes</button></div>`;
}

// "Salvar ajustes": a name typed here renames the studio as the initial configuration does (its
// profile and the whole settings document in one step, the signature following); then everything is
// re-read, so the name and every deadline follow at once. A refusal because a field was changed on
// both sides writes neither document: the form keeps what was typed, the clashing fields taking the
// stored values, over the stored documents as its new base. Any other failure keeps the form as typed.
async function salvarFormEstudio() {
  const c = copia();
  const r = AJ.gravacaoDoFormulario(estado.ajLido, c, !!padraoAjustes());
  if (r.recusa) {
    toast(r.recusa);
    return;
  }
  try {
    await gravarEstudio(r);
  } catch (e) {
    if (e instanceof ErroDeVersao) {
      if (e.lidos) rebasear(r, e);
      else estado.aj = null;
    }
    await falhaAoGravar(e, "ajustes");
    return;
  }
  estado.aj = null;
  estado.ajVisto = null;
  toast("Ajustes salvos");
  await depois();
}

// The form after a refusal: its base the stored documents, its copy what it wrote with the clashing
// fields as stored; a name typed and not clashing stays typed.
function rebasear(mudanca, e) {
  const { lido, mostrar } = estudioAposRecusa(estado.ajLido, mudanca, e);
  const nome = mudanca.perfil && mostrar.perfil && typeof mostrar.perfil.nome === "string" ? mostrar.perfil.nome : "";
  const c = AJ.copiaDeTrabalho(mostrar.ajustes, nome);
  c.nomeInicial = AJ.copiaIntacta(lido).nomeInicial;
  estado.ajLido = lido;
  estado.aj = c;
  estado.ajVisto = null;
}

registrarCategoria("zuduvaz", () => html`${formEstudio()}${configuracaoInicial()}`);
registrarCategoria("preferencias", () => html`<h3 class="secao-titulo">Preferências</h3>${emBreve([
  ["Marca e mensagens", "Logo, foto e assinatura das mensagens"],
  ["Pacotes", "Pacotes oferecidos"],
  ["Segunda pasta de cópias", "Espelhar as cópias num disco externo"],
])}`);
registrarCategoria("conta", () => html`<div data-conta-cfg><p class="muted">Carregando a conta…</p></div>
  ${emBreve([["Dispositivos e equipe", "Sessões em outros computadores e acesso da equipe ao estúdio"]])}`);

export function vistaConfiguracoes() {
  const atual = categoriaAtual();
  const cat = CATEGORIAS.find((c) => c.id === atual);
  const desenhar = CORPOS[atual];
  return html`${cabecalho("Configurações", "Estúdio, modelos, cópias de segurança e conta.")}
  <div class="cfg">
    <nav class="cfg-menu" aria-label="Categorias">${CATEGORIAS.map((c) => html`<button type="button" class="${"cfg-item" + (c.id === atual ? " atual" : "")}" data-cfg="${c.id}"${c.id === atual ? html` aria-current="page"` : ""}>
      ${icone(c.icone)}<span><span class="cfg-titulo">${c.titulo}</span><span class="linha-sub">${c.desc}</span></span></button>`)}</nav>
    <div class="cfg-corpo" data-cfg-corpo="${atual}">
      <header class="cfg-cab"><span class="cfg-ic">${icone(cat.icone)}</span><div><h2>${cat.titulo}</h2><p class="muted">${cat.desc}</p></div></header>
      ${desenhar ? desenhar() : ""}
    </div>
  </div>`;
}

export function registrarConfiguracoes() {
  registrarVista("configuracoes", vistaConfiguracoes);
  registrarAcao("aj-tipo", () => {
    copia().tipos.push({ tipo: "", dias: "" });
    render();
  });
  registrarAcao("aj-remover-tipo", (el) => {
    copia().tipos.splice(Number(el.dataset.i), 1);
    render();
  });
  registrarAcao("aj-salvar", () => salvarFormEstudio());
  aoDigitar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element)) return false;
    if (el.matches("[data-aj]")) copia()[el.dataset.aj] = el.value;
    else if (el.matches("[data-aj-tipo]")) {
      const t = copia().tipos[Number(el.dataset.ajTipo)];
      if (t) t[el.dataset.campo] = el.value;
    } else return false;
    return true;
  });
}

