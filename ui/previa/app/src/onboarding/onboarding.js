// The initial configuration ("Configuração inicial"): when it opens by itself, its starting values,
// the four steps as markup, and what finishing or skipping writes (the profile sistema/workspace and,
// sometimes, the settings sistema/ajustes). No DOM here; "now" is always given.
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { clone, lerNumero } from "../../../../compartilhado/src/nucleo/texto.js";
import { ATIVIDADES } from "../../../../compartilhado/src/projeto/modelos.js";
import { AJUSTES_PADRAO } from "../../../../compartilhado/src/ajustes-padrao.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const texto = (v) => (v === null || v === undefined ? "" : String(v));

export const ONB_PASSOS = 4;
// The sample name of a fresh settings document counts as no name.
export const NOME_EXEMPLO = "Estúdio Exemplo";
// The samples of the defaults, which no studio typed: never offered as the studio's name, never
// written into its profile. The frame's stand-in for a studio with no name never reaches the guide
// (it is given the studio's own name, "" when it has none), so a studio the user named "Meu estúdio"
// keeps that name here as any other.
const SEM_NOME = new Set([NOME_EXEMPLO, AJUSTES_PADRAO.zuduvaz]);
const nomeReal = (v) => {
  const t = texto(v).trim();
  return SEM_NOME.has(t) ? "" : t;
};

// Opens by itself in a new studio only: the studio was read whole (`lido`: before its documents are
// read, or when a read failed, the empty memory says nothing about it), the guide was not closed during
// this page's life, the profile records no finished onboarding, and there is no project.
export function precisaOnboarding(onbFechado, workspace, casais, lido) {
  if (lido !== true || onbFechado) return false;
  const onb = eObjeto(workspace) && eObjeto(workspace.onboarding) ? workspace.onboarding : null;
  if (onb && onb.concluido === true) return false;
  return !(Array.isArray(casais) && casais.length > 0);
}

// The guide's state on opening: the profile's name, else the name shown when it is the studio's own
// (a stand-in name gives an empty field); the profile's activity; the studio's default deadline.
// `nomeInicial` remembers what the field held, so that finishing can tell a typed name from it.
export function valoresIniciais(workspace, nomeMostrado, prazo) {
  const ws = eObjeto(workspace) ? workspace : {};
  const nome = nomeReal(ws.nome) || nomeReal(nomeMostrado);
  return { passo: 0, nome, nomeInicial: nome, atividade: texto(ws.atividade), prazo: texto(prazo) };
}

export function avancar(onb) {
  return { ...onb, passo: Math.min(ONB_PASSOS - 1, onb.passo + 1) };
}
export function voltar(onb) {
  return { ...onb, passo: Math.max(0, onb.passo - 1) };
}
// Clicking the chosen activity again clears the choice.
export function escolherAtividade(onb, id) {
  return { ...onb, atividade: onb.atividade === id ? "" : id };
}

// What finishing writes: {perfil, ajustes} where ajustes is null when the settings stay as they are.
// `ajustes` is the whole settings document in memory; `temPadrao` whether the defaults were loaded.
// Only a name typed in the guide renames the studio: the field left as it opened keeps the profile's
// name as it is now, and a stand-in name is never written over a real one or into the profile.
export function concluir({ onb, workspace, nomeMostrado, ajustes, temPadrao, pulado, agoraISO }) {
  const ws = eObjeto(workspace) ? workspace : {};
  const tocado = onb.nomeInicial === undefined || texto(onb.nome) !== texto(onb.nomeInicial);
  const nome = tocado ? texto(onb.nome).trim() : "";
  const perfil = {
    ...clone(ws),
    atividade: onb.atividade || ws.atividade || null,
    onboarding: { concluido: true, em: agoraISO, pulado: !!pulado },
  };
  const nomeDoPerfil = nome || texto(ws.nome) || nomeReal(nomeMostrado);
  if (nomeDoPerfil) perfil.nome = nomeDoPerfil;
  let novosAjustes = null;
  const aj = eObjeto(ajustes) ? ajustes : {};
  const prazo = lerNumero(onb.prazo);
  const prazoValido = Number.isFinite(prazo) && prazo > 0;
  const mudouNome = nome !== "" && nome !== aj.zuduvaz;
  const mudouPrazo = prazoValido && prazo !== Number(aj.prazo);
  if (!pulado && temPadrao && (mudouNome || mudouPrazo)) {
    novosAjustes = { ...clone(aj), zuduvaz: nome || aj.zuduvaz, prazo: prazoValido ? prazo : aj.prazo };
  }
  return { perfil, ajustes: novosAjustes };
}

// What finishing writes over `lido`, the studio as the guide read it when it opened (the data layer's
// leituraDoEstudio): {perfil, ajustes, lido, base} for the data layer, `base` the documents as read.
export function concluirSobre(lido, { onb, temPadrao, pulado, agoraISO }) {
  const r = concluir({ onb, workspace: lido.workspace.dados, nomeMostrado: lido.nome, ajustes: lido.AJ, temPadrao, pulado, agoraISO });
  return { ...r, lido, base: { perfil: lido.workspace.dados, ajustes: lido.AJ } };
}

const ESCOLHAS = [
  { id: "importar", titulo: "Adicionar contrato", texto: "O app lê o PDF e monta o projeto com datas, valores e entregas.", icone: "contratos" },
  { id: "novo", titulo: "Criar projeto sem contrato", texto: "A partir de um modelo de atividade.", icone: "novoProjeto" },
  { id: "inicio", titulo: "Ir para o início", texto: "Explorar o zelt.studio primeiro.", icone: "inicio" },
];

function conteudo(onb) {
  switch (onb.passo) {
    case 0:
      return html`<h1 class="onb-titulo">Vamos preparar o seu espaço.</h1>
        <p class="onb-sub">Leva um minuto. Tudo pode ser mudado depois em Configurações.</p>
        <label class="onb-campo">Nome do estúdio ou da empresa
          <input type="text" data-onb-campo="nome" value="${onb.nome}" placeholder="Ex.: Tolvar's Films" autocomplete="off"></label>`;
    case 1:
      return html`<h1 class="onb-titulo">Qual é a sua atividade principal?</h1>
        <p class="onb-sub">Você pode trabalhar com várias. Isto só define o ponto de partida.</p>
        <div class="onb-opcoes" role="radiogroup" aria-label="Atividade principal">${ATIVIDADES.map((a) => html`<button type="button" class="${"onb-opcao" + (a.id === onb.atividade ? " escolhida" : "")}" role="radio" aria-checked="${a.id === onb.atividade ? "true" : "false"}" data-acao="onb-atividade" data-id="${a.id}"><span class="onb-marca"></span>${a.nome}</button>`)}</div>`;
    case 2:
      return html`<h1 class="onb-titulo">Prazo de entrega padrão</h1>
        <p class="onb-sub">Quantos dias depois do evento você costuma entregar. Cada projeto pode ter o seu.</p>
        <label class="onb-campo curto">Dias após o evento
          <input type="number" min="1" data-onb-campo="prazo" value="${onb.prazo}"></label>`;
    default:
      return html`<h1 class="onb-titulo">Comece pelo primeiro projeto.</h1>
        <p class="onb-sub">Escolha como prefere começar. Dá para fazer isso a qualquer momento.</p>
        <div class="onb-escolhas">${ESCOLHAS.map((e) => html`<button type="button" class="onb-escolha" data-acao="onb-escolha" data-escolha="${e.id}">${icone(e.icone)}<span><strong>${e.titulo}</strong><span class="onb-escolha-texto">${e.texto}</span></span></button>`)}</div>`;
  }
}

export function marcacaoOnboarding(onb) {
  const marcas = [];
  for (let i = 0; i < ONB_PASSOS; i++) {
    const classe = "onb-passo" + (i === onb.passo ? " atual" : i < onb.passo ? " feito" : "");
    marcas.push(html`<span class="${classe}"></span>`);
  }
  return html`<div class="onb-caixa">
    <img class="onb-logo" src="../../marca/zelt-logo.svg" alt="zelt.studio">
    <div class="onb-passos" role="img" aria-label="${`Passo ${onb.passo + 1} de ${ONB_PASSOS}`}">${marcas}</div>
    <div class="onb-conteudo">${conteudo(onb)}</div>
    <div class="onb-pe">
      ${onb.passo > 0 ? html`<button class="btn fantasma" type="button" data-acao="onb-voltar">Voltar</button>` : html`<span></span>`}
      <span class="onb-pe-dir">
        <button class="btn fantasma" type="button" data-acao="onb-pular">Pular configuração</button>
        ${onb.passo < ONB_PASSOS - 1 ? html`<button class="btn primario" type="button" data-acao="onb-continuar">Continuar</button>` : ""}
      </span>
    </div>
  </div>`;
}
