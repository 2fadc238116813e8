// The project page's tabs beside production and finance: overview, contract, files, deliveries,
// collaboration preview and history.
import { dataBR, dataCurta, diaDe, hora, horasTxt, relativo, relativoDe } from "../../../../compartilhado/src/nucleo/datas.js";
import { brlC } from "../../../../compartilhado/src/nucleo/dinheiro.js";
import { html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { lerAnexo } from "../../../../compartilhado/src/nucleo/anexos.js";
import { agora } from "../../../../compartilhado/src/nucleo/relogio.js";
import { proximaTarefa, tarefasHoje } from "../estudio/hoje.js";
import { situacaoEntrega } from "../estudio/listas.js";
import { camposProtegidos, pastaPlanejada, projecaoColaborador } from "../../../../compartilhado/src/projeto/colaborar.js";
import { hibrido, sublinhaEntrega, temAtividades } from "../../../../compartilhado/src/projeto/entregas.js";
import { pagoAMaisTxt, recebidoProjetoC, saldoProjeto, temTotal, totalTxt } from "../../../../compartilhado/src/projeto/financas.js";
import { nomeAtividade } from "../../../../compartilhado/src/projeto/modelos.js";
import {
  ETAPAS_M, NOME_ETAPA, anexoContrato, diasDoContrato, estadoMeta, etapaAtualTxt, leituraDe, limiteContrato, prazoEntrega, tempoTotal, txtLeitura,
} from "../../../../compartilhado/src/projeto/projeto.js";
import { db, estado, registrarAcao, render } from "../quadro.js";
import { abrirVisorPdf } from "../visor.js";
import { cartao, tag } from "./comum.js";
import { registrarAba } from "./projeto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const ou = (v) => (typeof v === "string" && v.trim() ? v : "—");
const contatos = (p) => lista(eObjeto(p.contato) ? p.contato.nomes : null).filter((n) => typeof n === "string" && n);
const tiposEntregas = (p) => lista(p.entregas).filter(eObjeto).map((e) => e.tipo).join(", ");

function campo(rotulo, valor) {
  return html`<div class="campo-ver"><span class="linha-sub">${rotulo}</span><span>${valor}</span></div>`;
}

// ---- Overview

function prazoCartao(p) {
  const filme = lista(p.entregas).find((e) => eObjeto(e) && e.tipo === "Filme");
  const d = filme ? prazoEntrega(p, filme) : limiteContrato(p);
  return cartao("Prazo de entrega", d ? dataBR(d) : "—", d ? relativo(d) : "");
}

function atividadesEServicos(p) {
  const ats = lista(p.atividades);
  const servicos = lista(p.servicos).filter(eObjeto);
  const origem = eObjeto(p.origem) ? p.origem : null;
  const modelos = origem ? lista(origem.modelos).filter(eObjeto) : [];
  const copiado = origem && typeof origem.copiadoEm === "string" ? Date.parse(origem.copiadoEm) : NaN;
  return html`<section class="secao">
    <div class="secao-cab"><h3 class="secao-titulo">Atividades e serviços</h3>${ats.length > 1 ? html`<span class="estado">projeto híbrido</span>` : ""}</div>
    ${ats.map((at) => html`<div class="atividade-servicos"><strong>${nomeAtividade(at)}</strong>
      <div class="chips">${servicos.filter((s) => s.atividade === at).map((s) => html`<span class="chip">${s.nome}</span>`)}</div></div>`)}
    ${modelos.length ? html`<p class="linha-sub">Copiado de ${modelos.map((m) => `${m.nome} v${m.versao}`).join(" + ")}${Number.isFinite(copiado)
      ? ` em ${dataBR(diaDe(copiado))}` : ""}. Mudanças posteriores no modelo não alteram este projeto.</p>` : ""}
  </section>`;
}

// "de {total} · {pending} pendente", or what was received beyond the total; nothing to compare with
// before the project has a total.
function financeiroSub(p) {
  if (!temTotal(p)) return "sem valor de contrato";
  const s = saldoProjeto(p);
  return `de ${totalTxt(p)} · ${s.aMaisC ? pagoAMaisTxt(s.aMaisC) : `${brlC(s.pendenteC)} pendente`}`;
}

export function abaGeral(p) {
  const agoraMs = agora();
  const m = eObjeto(p.meta) ? p.meta : null;
  const recebido = recebidoProjetoC(p);
  const tarefa = proximaTarefa(tarefasHoje(db.casais, agoraMs), p.id);
  const em = estadoMeta(p);
  const fone = eObjeto(p.contato) ? p.contato.fone : "";
  const email = eObjeto(p.contato) ? p.contato.email : "";
  return html`<div class="geral">
    <div class="grade-4 cartoes faixa">
      ${cartao("Etapa atual", etapaAtualTxt(p), NOME_ETAPA[p.etapa] || "")}
      ${cartao("Tempo trabalhado", m ? html`<span data-tempo="total" data-id="${p.id}">${horasTxt(tempoTotal(m, agoraMs))}</span>` : "—",
        m && m.timer ? "cronômetro ligado" : "edição")}
      ${prazoCartao(p)}
      ${cartao("Financeiro", brlC(recebido), financeiroSub(p))}
    </div>
    <div class="grade-2 geral-colunas">
      <div>
        <section class="secao"><h3 class="secao-titulo">Próxima tarefa</h3>
          ${tarefa ? html`<button class="${"tarefa link-sub" + (tarefa.tom ? " " + tarefa.tom : "")}" type="button" data-aba-proj="${tarefa.aba}">${tarefa.txt}</button>`
            : html`<p>${p.etapa === "entregue" ? "Projeto entregue." : "—"}</p>`}
          ${em ? html`<p class="${"nivel " + em.nivel}">${em.msg}</p>` : ""}
        </section>
        <section class="secao"><h3 class="secao-titulo">Clientes</h3>
          ${contatos(p).map((n) => campo("Nome", n))}
          ${campo("Telefone", ou(fone))}${campo("E-mail", ou(email))}
        </section>
      </div>
      <div>
        <section class="secao"><h3 class="secao-titulo">Contratado</h3>
          ${campo("Pacote", ou(p.pacote))}${campo("Local", ou(p.local))}
          ${campo(temAtividades(p) ? "Entregas" : "Vídeos", tiposEntregas(p) || "—")}
          ${campo("Valor", totalTxt(p))}
        </section>
        ${temAtividades(p) ? atividadesEServicos(p) : ""}
        ${typeof p.obs === "string" && p.obs.trim() ? html`<section class="secao"><h3 class="secao-titulo">Observações</h3><p class="texto-livre">${p.obs}</p></section>` : ""}
      </div>
    </div>
  </div>`;
}

// ---- Contract

export function abaContrato(p) {
  const c = eObjeto(p.contrato) ? p.contrato : {};
  const leitura = txtLeitura(p);
  const aviso = leituraDe(p).aviso;
  const limite = limiteContrato(p);
  const anexo = anexoContrato(p);
  return html`<div class="grade-2 contrato-aba">
    <section class="secao"><h3 class="secao-titulo">Informações extraídas</h3>
      ${campo("Arquivo", ou(c.nome))}${campo("Leitura", tag(leitura.txt, leitura.tom))}
      ${campo("Contratantes", contatos(p).join(", ") || "—")}${campo("Data", dataBR(p.data))}${campo("Local", ou(p.local))}
      ${campo("Pacote", ou(p.pacote))}${campo("Vídeos", tiposEntregas(p) || "—")}${campo("Valor", totalTxt(p))}
      ${campo("Condições", ou(eObjeto(p.pg) ? p.pg.forma : ""))}${campo("Prazo do contrato", `${dataBR(limite)} (${diasDoContrato(p)} dias)`)}
      ${aviso ? html`<div class="alerta-linha">${icone("alerta")}<span>${aviso}</span></div>` : ""}
    </section>
    <section class="secao"><h3 class="secao-titulo">PDF original</h3>
      ${anexo ? html`<button class="btn" type="button" data-acao="contrato-abrir" data-id="${p.id}">${icone("pdf")}Abrir contrato <span class="muted">${c.nome || ""}</span></button>`
        : html`<p class="muted">Nenhum PDF anexado a este projeto.</p>`}
    </section>
  </div>`;
}

// ---- Files

export function abaArquivos(p) {
  return html`<div class="arquivos-aba">
    <p class="aviso-futuro">Ainda não implementado. A lista de mídias de cada projeto chega com o Media Backup; cada cópia vai para esta estrutura no disco de destino:</p>
    <p class="caminho-planejado num">${pastaPlanejada(p)}</p>
  </div>`;
}

// ---- Deliveries

export function abaEntregas(p) {
  const hoje = diaDe(agora());
  const entregas = lista(p.entregas).map((e, k) => [e, k]).filter(([e]) => eObjeto(e));
  if (!entregas.length) return html`<p class="muted vazio-linha">Nenhuma entrega neste projeto.</p>`;
  return html`<div class="lista">
    <div class="lista-cab tabela-entregas-aba"><span>${temAtividades(p) ? "Entrega" : "Vídeo"}</span><span>Prazo</span><span>Situação</span><span></span></div>
    ${entregas.map(([e, k]) => {
      const prazo = prazoEntrega(p, e);
      const s = situacaoEntrega(prazo, hoje);
      const sub = sublinhaEntrega(p, e);
      return html`<div class="linha tabela-entregas-aba">
        <span class="linha-corpo"><span class="linha-titulo">${e.tipo}</span>${sub ? html`<span class="linha-sub">${sub}</span>` : ""}</span>
        <span>${dataBR(prazo)}</span>
        <span>${e.feito ? tag(`Entregue ${e.feitoEm ? dataCurta(e.feitoEm) : ""}`.trim(), "ok")
          : s.n === null ? "—" : s.n < 0 ? tag(relativoDe(s.n), "erro") : relativoDe(s.n)}</span>
        <span>${e.feito ? html`<button class="btn sm fantasma" type="button" data-acao="entrega-desfazer" data-id="${p.id}" data-k="${k}">${icone("desfazer")}Desfazer</button>`
          : html`<button class="btn sm" type="button" data-acao="entrega-feita" data-id="${p.id}" data-k="${k}">Registrar entrega</button>`}</span>
      </div>`;
    })}
  </div>`;
}

// ---- Collaboration preview: every control disabled, nothing sent.

const PODE = ["usar o cronômetro", "concluir etapas", "mudar datas", "escrever observações", "informar impedimentos"];

function previaEditor(p, proj) {
  return html`<div class="previa-editor">
    <div class="previa-cab"><b>zelt.studio</b> <span class="muted">· convite de edição</span><span class="estado">pré-visualização local</span></div>
    <h3>${proj.projeto.titulo}</h3>
    <p class="linha-sub">Evento ${dataBR(proj.projeto.evento)}${proj.metaEdicao ? ` · entregar a edição até ${dataBR(proj.metaEdicao)}` : ""}</p>
    <ol class="previa-etapas">${proj.etapas.map((e, i) => html`<li class="${e.concluida ? "feita" : ""}">
      <span class="fluxo-num">${e.concluida ? icone("check") : i + 1}</span>
      <div><strong>${e.nome}</strong><div class="linha-sub">${[e.concluida ? "concluída" : e.observacao, e.prazo ? `prazo ${dataCurta(e.prazo)}` : "",
        `${horasTxt(e.segundos)}${e.metaHoras ? ` · meta ${String(e.metaHoras).replace(".", ",")}h` : ""}`].filter(Boolean).join(" · ")}</div></div>
      ${e.concluida ? "" : html`<span class="previa-botoes"><button class="btn sm" type="button" disabled>Iniciar</button><button class="btn sm" type="button" disabled>Concluir</button></span>`}
    </li>`)}</ol>
    <p class="linha-sub">Os botões do editor ficam ativos quando houver servidor: cada ação vai pelo backend, que confere o convite e as permissões antes de gravar.</p>
  </div>`;
}

export function abaColaborar(p) {
  const proj = projecaoColaborador(p, agora());
  const etapas = eObjeto(p.meta) && lista(p.meta.etapas).length ? lista(p.meta.etapas).filter(eObjeto) : ETAPAS_M;
  const previa = !!estado.colabPrevia;
  return html`<div class="colaborar">
    <p class="aviso-futuro">Convites por e-mail, acesso de editores, presença e atualizações ao vivo dependem do servidor de contas, que chega numa próxima fase. Nada aqui envia convites ou simula alguém conectado.</p>
    <section class="secao"><div class="secao-cab"><h3 class="secao-titulo">Convidar colaborador</h3><span class="linha-sub">acesso só a este projeto</span></div>
      <div class="grade-2">
        <div class="bloco"><strong>Copiar link de convite</strong>
          <p class="linha-sub">Projeto: ${p.nomes}. O link é individual, expira, só vale uma vez e não dá acesso ao workspace.</p>
          <button class="btn" type="button" disabled>Copiar link de convite</button></div>
        <div class="bloco"><strong>Convidar por e-mail</strong>
          <label class="campo">E-mail do colaborador <input type="email" disabled></label>
          <div class="linha-sub">Etapas autorizadas</div>
          <div class="chips">${etapas.map((e) => html`<label class="chip"><input type="checkbox" checked disabled>${e.nome}</label>`)}</div>
          <div class="linha-sub">Pode</div>
          <div class="chips">${PODE.map((x) => html`<label class="chip"><input type="checkbox" checked disabled>${x}</label>`)}</div>
          <button class="btn primario" type="button" disabled>Enviar convite</button>
          <p class="linha-sub">o e-mail sai pelo servidor; nenhuma credencial fica no app</p></div>
      </div>
      <p class="muted">Convites e acessos (pendente · aceito · expirado · revogado) aparecerão aqui, com revogar.</p>
    </section>
    <section class="secao"><h3 class="secao-titulo">Colaborando agora</h3>
      <p class="muted">Nenhum colaborador. A presença ao vivo (conectado · ativo recentemente · trabalhando numa sessão · offline) vem do servidor e não é simulada aqui.</p></section>
    <section class="secao"><div class="secao-cab"><h3 class="secao-titulo">O que o editor receberia</h3>
      <button class="btn sm" type="button" data-acao="colab-previa" aria-expanded="${previa ? "true" : "false"}">${previa ? "Ocultar" : "Pré-visualizar a tela do editor"}</button></div>
      <p>Esta é a <b>projeção</b> que o servidor enviará — os campos abaixo nunca saem do computador do proprietário:</p>
      <div class="chips">${camposProtegidos(p, proj).map((c) => html`<span class="chip">${icone("cadeado")}${c}</span>`)}</div>
      ${previa ? previaEditor(p, proj) : ""}
    </section>
  </div>`;
}

// ---- History

export function abaHistorico(p) {
  const entradas = lista(p.historico).filter(eObjeto).slice().reverse();
  if (!entradas.length) return html`<p class="muted vazio-linha">Sem registros.</p>`;
  return html`<ul class="historico">${entradas.map((h) => {
    const t = Date.parse(h.em);
    return html`<li><span>${h.txt}</span><span class="linha-sub num">${Number.isFinite(t) ? `${dataBR(diaDe(t))} ${hora(t)}` : "—"}</span></li>`;
  })}</ul>`;
}

export function registrarAbas() {
  registrarAba("geral", abaGeral);
  registrarAba("contrato", abaContrato);
  registrarAba("arquivos", abaArquivos);
  registrarAba("entregas", abaEntregas);
  registrarAba("colaborar", abaColaborar);
  registrarAba("historico", abaHistorico);
  registrarAcao("colab-previa", () => {
    estado.colabPrevia = !estado.colabPrevia;
    render();
  });
  registrarAcao("contrato-abrir", (el) => {
    const p = db.casais.find((x) => x.id === el.dataset.id);
    const id = p ? anexoContrato(p) : null;
    if (id) abrirVisorPdf("Contrato · " + p.nomes, () => lerAnexo(id));
  });
}
