// The initial configuration as a full-window layer over the interface: opened by itself at the end of
// a redraw in a new studio, or from the settings' "Abrir a configuração inicial"; typed text kept in
// `estado.onb` without repainting; finishing writes the profile (and maybe the settings) and closes.
import { invoke, textoErro } from "../../../../compartilhado/src/nucleo/api.js";
import { agoraISO } from "../../../../compartilhado/src/nucleo/relogio.js";
import { ErroDeVersao, estudioLidoInteiro, leituraDoEstudio, padraoAjustes } from "../dados.js";
import { estudioAposRecusa } from "../edicao.js";
import * as O from "../onboarding/onboarding.js";
import { aoDigitar, api, carregar, db, definirOnboarding, estado, gravarEstudio, ir, registrarAcao, toast } from "../quadro.js";
import { abrirNovoProjeto } from "./novo-projeto.js";

function camada() {
  return document.querySelector("[data-onb]");
}

function pintar() {
  let c = camada();
  if (!c) {
    c = document.createElement("div");
    c.className = "onb";
    c.setAttribute("data-onb", "");
    c.setAttribute("role", "dialog");
    c.setAttribute("aria-modal", "true");
    c.setAttribute("aria-label", "Configuração inicial");
    document.body.append(c);
  }
  c.innerHTML = String(O.marcacaoOnboarding(estado.onb));
  const campo = c.querySelector("[data-onb-campo]");
  if (campo) campo.focus();
}

function fechar() {
  estado.onb = null;
  const c = camada();
  if (c) c.remove();
}

// The guide starts from the studio as read now, and keeps that reading: finishing writes over it.
function abrir() {
  estado.onbLido = leituraDoEstudio();
  estado.onb = O.valoresIniciais(db.workspace, db.nomeProprio, db.PRAZO);
  pintar();
}

// At the end of every redraw: repaint when open, open when a studio read whole turns out new (one
// with a document set aside may be anything but new).
function aoRedesenhar() {
  if (estado.onb) pintar();
  else if (O.precisaOnboarding(estado.onbFechado, db.workspace, db.casais, estudioLidoInteiro())) abrir();
}

let concluindo = false;

async function concluirOnboarding(acao, pulado) {
  if (concluindo || !estado.onb) return;
  concluindo = true;
  try {
    await concluirAgora(acao, pulado);
  } finally {
    concluindo = false;
  }
}

async function concluirAgora(acao, pulado) {
  const lido = estado.onbLido || leituraDoEstudio();
  const r = O.concluirSobre(lido, { onb: estado.onb, temPadrao: !!padraoAjustes(), pulado, agoraISO: agoraISO() });
  try {
    await gravarEstudio(r);
  } catch (e) {
    toast(textoErro(e));
    // Refused because the studio moved on meanwhile: neither document was written; the guide stays
    // open over the stored documents, with what was typed, the clashing fields as stored. Any other
    // failure keeps it as typed.
    if (e instanceof ErroDeVersao) {
      if (e.lidos) {
        const { lido: novo, mostrar } = estudioAposRecusa(lido, r, e);
        const perfil = mostrar.perfil && typeof mostrar.perfil === "object" ? mostrar.perfil : {};
        const inicial = O.valoresIniciais(novo.workspace.dados, novo.nome, estado.onb.prazo);
        estado.onbLido = novo;
        estado.onb = {
          ...estado.onb,
          nome: typeof perfil.nome === "string" ? perfil.nome : estado.onb.nome,
          nomeInicial: inicial.nomeInicial,
          atividade: typeof perfil.atividade === "string" ? perfil.atividade : estado.onb.atividade,
          prazo: r.ajustes && mostrar.ajustes && mostrar.ajustes.prazo !== undefined ? String(mostrar.ajustes.prazo) : estado.onb.prazo,
        };
      } else {
        estado.onbLido = null;
      }
      try {
        await carregar();
      } catch (l) {
        api.diag("erro", "carregar: " + textoErro(l));
      }
      if (estado.onbLido) pintar();
      else abrir();
    }
    return;
  }
  fechar();
  estado.onbFechado = true;
  try {
    await carregar();
  } catch (e) {
    api.diag("erro", "carregar: " + textoErro(e));
  }
  ir("inicio");
  if (acao === "novo") abrirNovoProjeto();
  else if (acao === "importar") invoke("nova_importar", {}).catch((e) => toast(e));
}

export function registrarOnboarding() {
  definirOnboarding(aoRedesenhar);
  registrarAcao("onb-abrir", () => {
    if (!db.jaLida) return;
    estado.onbFechado = false;
    abrir();
  });
  registrarAcao("onb-continuar", () => {
    estado.onb = O.avancar(estado.onb);
    pintar();
  });
  registrarAcao("onb-voltar", () => {
    estado.onb = O.voltar(estado.onb);
    pintar();
  });
  registrarAcao("onb-atividade", (el) => {
    estado.onb = O.escolherAtividade(estado.onb, el.dataset.id);
    pintar();
  });
  registrarAcao("onb-pular", () => concluirOnboarding("inicio", true));
  registrarAcao("onb-escolha", (el) => concluirOnboarding(el.dataset.escolha, false));
  aoDigitar((ev) => {
    const el = ev.target;
    if (!(el instanceof Element) || !el.matches("[data-onb-campo]") || !estado.onb) return false;
    estado.onb[el.dataset.onbCampo] = el.value;
    return true;
  });
}
