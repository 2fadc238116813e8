// Start-up of the main interface, in order: version label, session check (not awaited), icons,
// content-policy counter, first read of the studio (with the seeding), profile, first view, re-read
// on focus.
import { textoErro } from "../../../compartilhado/src/nucleo/api.js";
import { lerHash } from "../../../compartilhado/src/nucleo/rotas.js";
import { db } from "./dados.js";
import * as Q from "./quadro.js";
import { registrarProvisorias } from "./vistas.js";
import * as P from "../../../compartilhado/src/projeto/projeto.js";
import * as M from "../../../compartilhado/src/projeto/modelos.js";
import { registrarPaginaProjeto } from "./vistas/projeto.js";
import { registrarProducao } from "./vistas/producao.js";
import { registrarFinanceiro } from "./vistas/financeiro.js";
import { registrarNovoProjeto } from "./vistas/novo-projeto.js";
import { registrarInicio } from "./vistas/inicio.js";
import { registrarAgenda } from "./vistas/agenda.js";
import { registrarListas } from "./vistas/listas.js";
import { registrarEntregas } from "./vistas/entregas.js";
import { registrarFerramentas } from "./vistas/ferramentas.js";
import { registrarAbas } from "./vistas/abas.js";
import { registrarCadastro } from "./vistas/cadastro.js";
import { registrarConfiguracoes } from "./vistas/configuracoes.js";
import { registrarCopias } from "./vistas/copias.js";
import { registrarEditores } from "./vistas/editores.js";
import { registrarConta, verificarSessao } from "./vistas/conta.js";
import { registrarBackup } from "./vistas/backup.js";
import { registrarNuvem } from "./vistas/nuvem.js";
import { aoMudouNuvem, registrarOfertaNuvem } from "./vistas/nuvem-oferta.js";
import { registrarAtualizacao } from "./vistas/atualizacao.js";
import { registrarSino } from "./vistas/sino.js";
import { registrarOnboarding } from "./vistas/onboarding.js";

async function iniciar() {
  const previa = window.__PREVIA__ || {};
  const versao = document.getElementById("versao");
  if (versao) versao.textContent = "Versão " + (previa.versao || "0.1.0") + " · beta";

  if (previa.comercial) verificarSessao();

  Q.pintarIcones();

  // Page errors go to the program's standard error as "[nova:erro] …".
  window.addEventListener("error", (ev) => {
    Q.api.diag("erro", `${ev.message || "erro"} (${ev.filename || "?"}:${ev.lineno || 0})`);
  });
  window.addEventListener("unhandledrejection", (ev) => {
    Q.api.diag("erro", "promessa recusada: " + textoErro(ev.reason));
  });

  window.__violacoesCsp = 0;
  document.addEventListener("securitypolicyviolation", () => {
    window.__violacoesCsp++;
  });

  registrarProvisorias();
  registrarPaginaProjeto();
  registrarProducao();
  registrarFinanceiro();
  registrarNovoProjeto();
  registrarInicio();
  registrarAgenda();
  registrarListas();
  registrarEntregas();
  registrarFerramentas();
  registrarAbas();
  registrarCadastro();
  registrarConfiguracoes();
  registrarCopias();
  registrarEditores();
  registrarConta();
  registrarBackup();
  registrarNuvem(aoMudouNuvem);
  registrarOfertaNuvem();
  registrarAtualizacao();
  registrarSino();
  registrarOnboarding();
  Q.ligarEventos();

  // Redraws that come before this read ends (native events, the account's answer) show that the
  // studio is being opened; a refused read is said on screen with "Tentar de novo".
  await Q.lerEstudio();

  Q.pintarPerfil(db.nomeZuduvaz);

  const h = lerHash(location.hash);
  Q.irPrimeiraVez(h.vista || "inicio", h.id || null, h.aba || undefined);

  Q.ligarFoco();
}

// Read accessors for inspection from the outside (automation, diagnosis).
window.__previa = Object.freeze({
  get casais() {
    return db.casais;
  },
  get estado() {
    return Q.estado;
  },
  carregar: Q.carregar,
  depois: Q.depois,
  salvar: Q.salvar,
  achar: Q.achar,
  ir: Q.ir,
  modal: Q.modal,
  toast: Q.toast,
  estadoMeta: P.estadoMeta,
  fluxoDe: P.fluxoDe,
  progressoProjeto: P.progressoProjeto,
  timerGlobal: () => P.timerGlobal(db.casais),
  tempoTotal: P.tempoTotal,
  aplicarModelo: M.aplicarModelo,
  montarProjeto: M.montarProjeto,
  excluidosPor: M.excluidosPor,
  novoProjetoDoc: M.novoProjetoDoc,
});

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", iniciar);
else iniciar();
