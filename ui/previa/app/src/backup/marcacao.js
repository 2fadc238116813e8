// The markup of the Media Backup view, section by section, from a snapshot of the page's state
// (see `Cena` below). Every value goes through the escaping tag, so drive, folder and file names are
// shown as the characters they are. No DOM here: the view puts these strings in place.
import { cru, html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { bytesTxt } from "./formatos.js";
import {
  dicaUnidade, frescor, limiteTxt, linhaDestino, linhaFuncao, nomeDaUnidade, nomeUnidade, selecaoTxt, temApelido,
  usoUnidade, COLUNAS, armazenamentoTotal, conectadas, destinosNaUnidade, linhasArmazenamento,
} from "./unidades.js";
import { achados, conferenciaDe, pilulaDestino, pilulaResumo, rodapeResumo } from "./validacao.js";
import {
  entradasDoSeletor, indicadoresDeSituacao, linhaMeta, pastaDoProjeto, pilulaSituacao, vazioDoSeletor,
} from "./projetos.js";
import {
  acoesDoTrabalho, barraInferior, botaoIniciar, cabecalhoTrabalho, confirmacaoDeixarDisco, contadores, copiando,
  esperasDeRenomeacao, falhasDoTrabalho, linhasDeDestino, linhasDeMidia, resumoOperacao,
} from "./trabalho.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

// Cena: {unidades (the drive list), colunas {origem, destino: {lista, em, lendo, erro}}, aoVivo,
// avisos (texts of the drive list), erroLeitura, lida (a reading succeeded), destinos (the chosen
// destinations), escolhendo, origensSel (Set), relatorio (the current report or null), validando,
// projeto (the chosen existing project or null), casais, situacoes, situacoesLidas, trocandoProjeto,
// buscaProjeto, job, iniciando, ejetando (Set), loteEjetando, apelidoEditando, apelidoTexto,
// falhasAbertas (null or boolean), motivo (the start gate's reason), agora (ms), hoje (yyyy-mm-dd),
// ofertaNuvem (markup or "")}.

const pilula = (p, extra = "") => (p ? html`<span class="${"pill" + (p.tom ? " " + p.tom : "") + extra}">${p.texto}</span>` : "");
const barra = (pct, tom = "", classe = "") =>
  html`<div class="${"barra" + (classe ? " " + classe : "")}"><span class="${tom}" style="${`width:${Math.max(0, Math.min(100, pct))}%`}"></span></div>`;
const marcado = (sim) => (sim ? cru(" checked") : "");
const desligado = (sim) => (sim ? cru(" disabled") : "");

export function marcadasConectadas(c) {
  return conectadas(c.colunas.origem.lista).filter((u) => c.origensSel.has(u.id));
}

// ---- Page

// The header of the two backup views ("media" or "nuvem") with the switch between them.
export function cabecalhoBackup(tipo) {
  const nuvem = tipo === "nuvem";
  const aba = (vista, rotulo, atual) => atual
    ? html`<a class="atual" href="${"#/" + vista}" data-ir="${vista}" aria-current="page">${rotulo}</a>`
    : html`<a href="${"#/" + vista}" data-ir="${vista}">${rotulo}</a>`;
  return html`<header class="pagina-cab mb-cab">
    <span class="mb-cab-ic">${icone(nuvem ? "nuvem" : "backup")}</span>
    <div class="mb-cab-txt">${nuvem
      ? html`<h1>Cloud Backup</h1><p class="sub">Google Drive · opcional e independente do backup local.</p>`
      : html`<h1>Media Backup</h1><p class="sub">Transferência, verificação e backup seguro das suas mídias.</p>`}</div>
    <nav class="mb-tipo" aria-label="Tipo de backup">${aba("backup", "Media Backup", !nuvem)}${aba("nuvem", "Cloud Backup", nuvem)}</nav>
  </header>`;
}

export function paginaBackup(c) {
  return html`<div class="mb">
  ${cabecalhoBackup("media")}
  ${c.lida || c.erroLeitura ? corpo(c) : html`<p class="muted mb-lendo">Lendo as unidades do computador…</p>`}
</div>`;
}

function corpo(c) {
  return html`<div id="mb-alertas">${alertas(c)}</div>
  <div id="mb-indicadores">${indicadores(c)}</div>
  <div class="mb-projeto"><div id="mb-seletor">${seletor(c)}</div><div id="mb-estrutura">${estrutura(c)}</div></div>
  <div class="mb-colunas">
    <section class="mb-coluna" id="mb-col-origem" aria-label="${COLUNAS.origem.titulo}">${coluna(c, "origem")}</section>
    <section class="mb-coluna" id="mb-col-destino" aria-label="${COLUNAS.destino.titulo}">${coluna(c, "destino")}</section>
  </div>
  <div id="mb-operacao">${operacao(c)}</div>
  <section class="mb-resumo" id="mb-resumo" aria-label="Resumo do backup">${resumo(c)}</section>
  <div class="mb-barra" id="mb-barra">${barraDoFim(c)}</div>`;
}

export function alertas(c) {
  const linhas = (c.avisos || []).map((t) => html`<div class="alerta-linha">${icone("alerta")}<span>${t}</span></div>`);
  if (c.erroLeitura && !c.lida) linhas.push(html`<div class="alerta-linha erro">${icone("alerta")}<span>${c.erroLeitura}</span></div>`);
  return html`${linhas}`;
}

// ---- Indicators, project strip, folder structure

function cartaoIndicador(icn, valor, sub, extra = "") {
  return html`<div class="mb-indicador">${icone(icn)}<div><div class="mb-indicador-valor num">${valor}</div><div class="cartao-sub">${sub}</div>${extra}</div></div>`;
}

export function indicadores(c) {
  const arm = armazenamentoTotal(c.unidades);
  const s = indicadoresDeSituacao(c.situacoes, c.situacoesLidas);
  return html`<div class="mb-indicadores">
    ${arm ? cartaoIndicador("armazenamento", bytesTxt(arm.capacidade), `Armazenamento nos destinos · ${bytesTxt(arm.livre)} livres`, barra(arm.pct, arm.tom, "fina"))
      : cartaoIndicador("armazenamento", "—", "Nenhum destino conectado")}
    ${cartaoIndicador("projetos", s.projetos, "Projetos com backup")}
    ${cartaoIndicador("escudo", s.verificados.valor, s.verificados.sub)}
    ${cartaoIndicador("relogio", s.ultimo, "Último backup")}
  </div>`;
}

export function seletor(c) {
  const p = c.projeto;
  return html`<div class="mb-seletor">
    <span class="mb-rotulo">Projeto do backup</span>
    <button class="mb-seletor-botao" type="button" data-acao="mb-seletor" aria-haspopup="listbox" aria-expanded="${c.trocandoProjeto ? "true" : "false"}">
      ${p ? html`<span class="mb-seletor-txt"><strong>${p.nomes || p.id}</strong><span class="linha-sub">${linhaMeta(p, c.hoje)}</span></span>${pilula(pilulaSituacao(c.situacoes, p.id))}`
        : html`<span class="mb-seletor-txt"><strong>Escolher projeto</strong></span>`}
      ${icone("trocar")}
    </button>
    ${c.trocandoProjeto ? html`<div class="mb-seletor-menu" data-mb-menu>
      <input type="search" data-mb-busca placeholder="Buscar projeto" aria-label="Buscar projeto" value="${c.buscaProjeto}" autocomplete="off" spellcheck="false">
      <div id="mb-seletor-lista" role="listbox">${listaDoSeletor(c)}</div>
    </div>` : ""}
  </div>`;
}

export function listaDoSeletor(c) {
  const entradas = entradasDoSeletor(c.casais, c.situacoes, c.hoje, c.buscaProjeto);
  if (!entradas.length) return html`<p class="muted mb-seletor-vazio">${vazioDoSeletor(c.casais, c.buscaProjeto)}</p>`;
  return html`${entradas.map((e) => html`${e.cabecalho ? html`<div class="grupo-rotulo">${e.cabecalho}</div>` : ""}<button class="${"mb-seletor-item" + (c.projeto && c.projeto.id === e.projeto.id ? " atual" : "")}" type="button" role="option" data-acao="mb-projeto" data-id="${e.projeto.id}">
      <span class="mb-seletor-txt"><strong>${e.projeto.nomes || e.projeto.id}</strong><span class="linha-sub">${linhaMeta(e.projeto, c.hoje)}</span></span>${pilula(pilulaSituacao(c.situacoes, e.projeto.id))}
    </button>`)}`;
}

export function estrutura(c) {
  return html`<div class="mb-estrutura" title="Em cada destino: pasta do projeto / nome da mídia / conteúdo original do cartão">
    <span class="mb-rotulo">Estrutura de pastas</span>
    <span class="mb-caminho">/ ${pastaDoProjeto(c.relatorio, c.projeto)} / mídia / conteúdo original</span>
  </div>`;
}

// ---- Drive columns

function botaoEjetar(c, u) {
  if (!u.pode_ejetar) return "";
  const ejetando = c.ejetando.has(u.id);
  return html`<button class="btn sm fantasma" type="button" data-acao="mb-ejetar" data-id="${u.id}" title="Ejetar com segurança"${desligado(ejetando || c.loteEjetando)}>${icone("ejetar")}${ejetando ? "Ejetando…" : "Ejetar"}</button>`;
}

function linhaDica(u) {
  const d = dicaUnidade(u);
  return html`<div class="linha-sub mb-dica">${d.texto}${d.backup ? html` · <span class="${"nivel " + (d.backup.tom === "ok" ? "ok" : "warn")}">${d.backup.texto}</span>` : ""}</div>`;
}

function linhaDeFuncao(u) {
  const f = linhaFuncao(u);
  return html`<div class="mb-funcao linha-sub">${f.texto}${f.incerta ? html` <span class="estado aviso">classificação automática incerta</span>` : ""}
    ${f.trocarPara ? html` · <button class="link-sub sutil" type="button" data-acao="mb-funcao" data-id="${u.id}" data-funcao="${f.trocarPara}">Usar como ${f.trocarPara}</button>` : ""}
    ${f.voltar ? html` · <button class="link-sub sutil" type="button" data-acao="mb-funcao" data-id="${u.id}" data-funcao="">Voltar ao automático</button>` : ""}</div>`;
}

function controleApelido(c, u) {
  if (c.apelidoEditando === u.id) {
    return html`<div class="mb-apelido form-linha">
      <input type="text" data-mb-apelido="${u.id}" placeholder="Ex.: Câmera principal, Drone, Cartão 01" value="${c.apelidoTexto}" aria-label="Nome da mídia">
      <button class="btn sm" type="button" data-acao="mb-apelido-salvar" data-id="${u.id}">Salvar</button>
    </div>`;
  }
  return html`<button class="link-sub sutil" type="button" data-acao="mb-apelido" data-id="${u.id}">${temApelido(u) ? "Renomear" : "Dar nome"}</button>`;
}

function nomeDoCartao(u, extra) {
  return html`<div class="mb-cartao-nome"><strong>${nomeUnidade(u)}</strong>${temApelido(u) ? html`<span class="muted">${u.nome_volume}</span>` : ""}${extra}</div>`;
}

function cartaoOrigem(c, u) {
  const sel = c.origensSel.has(u.id);
  const uso = usoUnidade(u);
  return html`<article class="${"mb-cartao" + (sel ? " sel" : "")}" data-unidade="${u.id}">
    <div class="mb-cartao-topo">
      <label class="mb-marcar"><input type="checkbox" data-mb-origem="${u.id}"${marcado(sel)}> Incluir neste backup</label>
      ${botaoEjetar(c, u)}
    </div>
    ${nomeDoCartao(u, html`${u.somente_leitura ? html`<span class="estado" title="Protegida contra gravação">somente leitura</span>` : ""}<span class="estado ok">Conectado</span>`)}
    ${linhaDica(u)}
    <div class="mb-uso linha-sub">${uso.texto}</div>${barra(uso.pct, uso.tom, "fina")}
    <div class="mb-cartao-pe">${controleApelido(c, u)}</div>
    ${linhaDeFuncao(u)}
  </article>`;
}

function cartaoDestino(c, u) {
  if (u.pode_ser_destino === false) {
    return html`<article class="mb-cartao apagado" data-unidade="${u.id}">
      ${nomeDoCartao(u, "")}
      <div class="linha-sub">${u.motivo_destino}</div>
    </article>`;
  }
  const meus = destinosNaUnidade(c.destinos, u.id);
  const uso = usoUnidade(u, true);
  const limite = limiteTxt(u);
  return html`<article class="${"mb-cartao" + (meus.length ? " sel" : "")}" data-unidade="${u.id}">
    <div class="mb-cartao-topo">
      <label class="mb-marcar"><input type="checkbox" data-mb-usar-destino="${u.id}"${marcado(meus.length > 0)}${desligado(c.escolhendo)}> Usar como destino</label>
      <span class="estado ok">pode receber</span>
      ${botaoEjetar(c, u)}
    </div>
    ${nomeDoCartao(u, html`<span class="estado ok">Conectado</span>`)}
    ${linhaDica(u)}
    <div class="mb-uso linha-sub">${uso.texto}</div>${barra(uso.pct, uso.tom, "fina")}
    ${limite ? html`<div class="nivel warn">${limite}</div>` : ""}
    <div class="mb-destinos-da-unidade">
      ${meus.map((d) => {
        const l = linhaDestino(d, u);
        return html`<div class="mb-destino-linha"><span class="muted">Destino:</span> <span class="mb-caminho">${l.caminho}</span>${l.raiz ? html` <span class="muted">(raiz do disco)</span>` : ""}</div>`;
      })}
      <button class="btn sm" type="button" data-acao="mb-escolher" data-id="${u.id}"${desligado(c.escolhendo)}>${meus.length ? "Escolher outra pasta" : "Escolher pasta"}</button>
      ${u.pasta_lembrada ? html`<div class="mb-destino-linha"><span class="muted">Pasta lembrada:</span> <span class="mb-caminho">${u.pasta_lembrada}</span> <button class="link-sub" type="button" data-acao="mb-usar-lembrada" data-id="${u.id}"${desligado(c.escolhendo)}>Usar esta pasta</button></div>` : ""}
    </div>
    ${linhaDeFuncao(u)}
  </article>`;
}

export function coluna(c, qual) {
  const col = c.colunas[qual];
  const info = COLUNAS[qual];
  const lista = conectadas(col.lista);
  const ejetaveis = qual === "origem" && lista.some((u) => u.pode_ejetar);
  const marcadas = lista.filter((u) => c.origensSel.has(u.id)).length;
  return html`<header class="mb-coluna-cab">
      <div class="mb-coluna-titulo"><h2 class="secao-titulo">${info.titulo}</h2><span class="contador num">${lista.length}</span></div>
      <button class="btn sm fantasma" type="button" data-acao="mb-reler" data-coluna="${qual}" title="Atualizar só esta coluna">Atualizar</button>
    </header>
    <p class="linha-sub">${info.subtitulo} · <span data-mb-frescor="${qual}">${frescor(col, c.aoVivo, c.agora)}</span></p>
    ${col.erro ? html`<div class="alerta-linha erro">${icone("alerta")}<span>${col.erro}</span></div>` : ""}
    ${qual === "origem" && lista.length > 1 ? html`<div class="mb-selecao linha-sub">${selecaoTxt(marcadas, lista.length)} · <button class="link-sub sutil" type="button" data-acao="mb-todas">Selecionar todas</button> · <button class="link-sub sutil" type="button" data-acao="mb-limpar">Limpar seleção</button></div>` : ""}
    ${ejetaveis ? html`<button class="btn sm" type="button" data-acao="mb-ejetar-todas"${desligado(c.loteEjetando)}>${icone("ejetar")}${c.loteEjetando ? "Ejetando as mídias…" : "Ejetar todas as mídias removíveis"}</button>` : ""}
    <div class="mb-cartoes">${lista.length ? lista.map((u) => (qual === "origem" ? cartaoOrigem(c, u) : cartaoDestino(c, u))) : html`<p class="muted mb-coluna-vazia">${info.vazio}</p>`}</div>
    ${qual === "origem" ? html`<p class="linha-sub mb-nota">Câmeras e celulares no modo PTP/MTP não aparecem como disco: use um leitor de cartão ou o modo armazenamento USB.</p>` : ""}`;
}

// ---- Operation summary and bottom bar

export function operacao(c) {
  const r = resumoOperacao({
    job: c.job, projetoId: c.projeto && c.projeto.id, marcadas: marcadasConectadas(c).length, relatorio: c.relatorio, destinos: c.destinos.length,
  });
  const figura = (f) => html`<div class="mb-figura"><div class="mb-indicador-valor num">${f.valor}</div><div class="cartao-sub">${f.rotulo}</div></div>`;
  return html`<div class="mb-operacao">
    <div class="mb-operacao-resumo"><h2 class="secao-titulo">Resumo da operação</h2>
      <div class="mb-figuras">${figura(r.arquivos)}${figura(r.midias)}${figura(r.tamanho)}${figura(r.destinos)}</div></div>
    <div class="mb-integridade"><h2 class="secao-titulo">Verificação de integridade</h2>
      <div class="mb-indicador-valor">SHA-256</div>
      <p class="linha-sub">Cada arquivo é relido do disco depois da cópia e conferido.</p>
      <span class="estado ok" title="A conferência por SHA-256 é sempre feita pelo motor de backup e não pode ser desligada.">Sempre ativa</span></div>
  </div>`;
}

function ctxPortao(c) {
  const marcadas = marcadasConectadas(c);
  return {
    job: c.job, projetoOk: !!c.projeto, projetoId: c.projeto && c.projeto.id, marcadas: marcadas.length, origens: marcadas.map((u) => u.id),
    destinos: c.destinos.length, validando: c.validando, relatorio: c.relatorio, unidades: c.unidades, motivo: c.motivo,
  };
}

export function barraDoFim(c) {
  const b = barraInferior(ctxPortao(c));
  const botao = botaoIniciar(c.job, c.motivo, c.iniciando);
  return html`<div class="mb-barra-estado">
      <strong>${b.titulo}</strong>${b.sub ? html`<span class="linha-sub">${b.sub}</span>` : ""}
      ${b.pct === null ? "" : barra(b.pct, "", "mb-progresso")}
    </div>
    ${b.novo ? html`<button class="btn primario mb-iniciar" type="button" data-acao="mb-novo" title="Limpa a seleção de mídias para o próximo backup">Novo backup</button>`
      : html`<button class="${"btn primario mb-iniciar" + (botao.desabilitado ? " desabilitado" : "")}" type="button" data-acao="mb-iniciar" aria-disabled="${botao.desabilitado ? "true" : "false"}" title="${botao.dica}">${botao.texto}</button>`}`;
}

// ---- Backup summary

function secaoMidias(c) {
  const midias = marcadasConectadas(c);
  if (!midias.length) {
    return html`<div class="mb-bloco"><h3 class="sub-titulo">Mídias do backup</h3>
      <p class="muted">Nenhuma mídia selecionada. Em Mídias removíveis, marque <b>Incluir neste backup</b> nas mídias que entram nesta cópia.</p></div>`;
  }
  const total = c.relatorio && typeof c.relatorio.total_bytes === "number" ? ` · total ${bytesTxt(c.relatorio.total_bytes)}` : "";
  return html`<div class="mb-bloco"><h3 class="sub-titulo">${plural(midias.length, "mídia", "mídias")} neste backup${total}</h3>
    ${midias.map((u) => {
      const uso = usoUnidade(u);
      return html`<div class="mb-item"><div class="mb-item-cab"><strong>${nomeUnidade(u)}</strong><span class="estado ok">Conectado</span><span class="linha-sub">${uso.texto}</span></div>
        <div class="linha-sub">Pasta no destino: <span class="mb-caminho">${nomeUnidade(u)}</span>${temApelido(u) ? "" : html` <span class="muted">(nome do volume — dê um nome)</span>`}
          <button class="link-sub sutil" type="button" data-acao="mb-apelido" data-id="${u.id}">Renomear</button></div>
        ${barra(uso.pct, uso.tom, "fina")}</div>`;
    })}</div>`;
}

// Whether the shown job of the chosen project wrote into the destination `d`.
function pastaGravada(job, projeto, d) {
  if (!job || !projeto || job.projeto_id !== projeto.id) return false;
  return (Array.isArray(job.destinos) ? job.destinos : [])
    .some((x) => x && x.unidade_id === d.unidade_id && x.pasta === d.caminho && Number(x.copiados) > 0);
}

function secaoDestinos(c) {
  const pasta = c.relatorio && typeof c.relatorio.projeto_pasta === "string" ? c.relatorio.projeto_pasta : "";
  if (!c.destinos.length) {
    return html`<div class="mb-bloco"><h3 class="sub-titulo">Destinos do backup</h3>
      <p class="muted"><b>Nenhum destino escolhido.</b> Em Armazenamento, marque <b>Usar como destino</b> (vai para a raiz do disco) ou use <b>Escolher pasta</b>. Você pode ter vários destinos, em discos diferentes.</p></div>`;
  }
  return html`<div class="mb-bloco"><div class="mb-bloco-cab"><h3 class="sub-titulo">Destinos do backup <span class="contador num">${c.destinos.length}</span></h3>
      <button class="btn sm" type="button" data-acao="mb-adicionar-destino">${icone("mais")}Adicionar destino</button></div>
    ${c.destinos.map((d) => {
      const conf = conferenciaDe(c.relatorio, d.id);
      const conectado = d.conectada !== false;
      const a = achados(conf, conectado, pasta, pastaGravada(c.job, c.projeto, d));
      return html`<div class="mb-item" data-destino="${d.id}">
        <div class="mb-item-cab"><strong>${nomeDaUnidade(c.unidades, d.unidade_id, d.unidade_nome)}</strong>${pilula(pilulaDestino(d, conf, c.validando))}</div>
        <div class="mb-caminho">${d.caminho}</div>
        ${conectado ? "" : html`<div class="nivel crit">Unidade desconectada — destino indisponível. Reconecte o disco.</div>`}
        ${d.mesma_unidade ? html`<div class="nivel warn">Mesmo disco de outro destino: não protege contra falha desse disco.</div>` : ""}
        ${a.linhas.map((l) => html`<div class="${"mb-achado nivel " + (l.nivel === "bloqueio" ? "crit" : l.nivel === "aviso" ? "warn" : "")}">${l.texto}
          ${l.detalhe.length ? html`<ul class="mb-detalhe">${l.detalhe.map((t) => html`<li>${t}</li>`)}${l.mais ? html`<li class="muted">e mais ${l.mais}</li>` : ""}</ul>` : ""}</div>`)}
        ${a.oks ? html`<div class="linha-sub mb-oks">${a.oks}</div>` : ""}
        <div class="mb-item-acoes">
          <button class="link-sub" type="button" data-acao="mb-alterar" data-id="${d.id}" data-unidade="${d.unidade_id}"${desligado(!conectado || c.escolhendo)}>Alterar pasta</button>
          <button class="link-sub" type="button" data-acao="mb-remover" data-id="${d.id}">Remover</button>
          <label class="mb-marcar linha-sub"><input type="checkbox" data-mb-lembrar="${d.id}"${marcado(d.lembrado === true)}> Lembrar esta pasta para esta unidade</label>
        </div>
      </div>`;
    })}</div>`;
}

export function resumo(c) {
  const p = pilulaResumo({
    projetoOk: !!c.projeto, validando: c.validando, origensMarcadas: marcadasConectadas(c).length > 0, destinos: c.destinos.length > 0, relatorio: c.relatorio,
  });
  const rodape = rodapeResumo(c.relatorio, c.validando);
  const pasta = c.relatorio && typeof c.relatorio.projeto_pasta === "string" ? c.relatorio.projeto_pasta : null;
  return html`<div class="mb-resumo-cab"><h2 class="secao-titulo">Resumo do backup</h2>${pilula(p)}</div>
    <div class="mb-bloco"><h3 class="sub-titulo">Projeto</h3>
      ${c.projeto ? html`<p><strong>${c.projeto.nomes || c.projeto.id}</strong> <span class="linha-sub">${linhaMeta(c.projeto, c.hoje)}</span></p>` : html`<p class="muted">Escolha o projeto</p>`}
      ${pasta !== null ? html`<p class="linha-sub">Em cada destino: <span class="mb-caminho">${pasta} / NOME DA MÍDIA / conteúdo original do cartão</span></p>` : ""}</div>
    ${secaoMidias(c)}
    ${secaoDestinos(c)}
    <div id="mb-trabalho">${trabalho(c)}</div>
    <div class="mb-resumo-pe">
      ${rodape ? html`<span class="${"nivel" + (rodape.tom ? " " + rodape.tom : "")}">${rodape.texto}</span>` : html`<span></span>`}
      ${c.destinos.length ? html`<button class="btn sm" type="button" data-acao="mb-validar"${desligado(c.validando)}>Validar de novo</button>` : ""}
    </div>
    <p class="linha-sub mb-nota">Cada arquivo é lido uma vez na mídia, gravado em todos os destinos, relido do disco e conferido por SHA-256. Nada é alterado nas mídias e nada é sobrescrito nos destinos.</p>`;
}

// ---- Job section

export function trabalho(c) {
  const job = c.job;
  if (!job) return "";
  const cab = cabecalhoTrabalho(job);
  const cont = contadores(job);
  const falhas = falhasDoTrabalho(job, c.unidades);
  const acoes = acoesDoTrabalho(job);
  return html`<div class="${"mb-trabalho" + (copiando(job) ? " copiando" : "")}" data-trabalho="${job.id}">
    ${cab ? html`<div class="mb-trabalho-cab"><div><strong>${cab.titulo}</strong><div class="linha-sub">${cab.sub}</div></div>${pilula(cab.pilula)}</div>` : ""}
    ${(Array.isArray(job.avisos) ? job.avisos : []).map((t) => html`<div class="alerta-linha">${icone("alerta")}<span>${String(t)}</span></div>`)}
    ${esperasDeRenomeacao(job, c.unidades).map((e) => html`<div class="mb-item-acoes mb-espera">
      ${e.outro ? html`<span class="linha-sub">${e.outro}</span>` : ""}
      <button class="link-sub sutil" type="button" data-acao="mb-deixar-disco" data-origem="${e.origem}" data-unidade="${e.unidade}">Seguir sem «${e.disco}» para «${e.midia}»</button></div>`)}
    ${linhasDeMidia(job).map((m) => html`<div class="mb-item mb-midia">
      <div class="mb-item-cab"><strong>${m.nome}</strong>${m.renomear ? html`<button class="link-sub sutil" type="button" data-acao="mb-renomear-pasta" data-origem="${m.origem}">Renomear pasta</button>` : ""}${pilula(m.pilula)}</div>
      ${barra(m.pct, m.pilula.tom === "ok" ? "ok" : m.pilula.tom === "erro" ? "erro" : "")}
      <div class="linha-sub">${m.sub}</div></div>`)}
    ${linhasDeDestino(job, c.unidades).map((d) => html`<div class="mb-item mb-destino-job">
      <div class="mb-item-cab"><span>${d.nome}</span><span class="linha-sub">${d.sub}</span></div>${barra(d.pct, "", "fina")}</div>`)}
    <div class="mb-contadores">
      <div class="mb-figura"><div class="mb-indicador-valor num">${cont.copiados}</div><div class="cartao-sub">Arquivos copiados</div></div>
      <div class="mb-figura"><div class="mb-indicador-valor num">${cont.verificados}</div><div class="cartao-sub">Arquivos verificados</div></div>
      <div class="mb-figura"><div class="mb-indicador-valor num">${cont.erros}</div><div class="cartao-sub">Erros encontrados ${pilula(cont.pilula)}</div></div>
    </div>
    ${falhas ? html`<details class="mb-falhas" data-mb-falhas${(c.falhasAbertas ?? falhas.aberta) ? cru(" open") : ""}><summary>${falhas.titulo}</summary>
      <ul>${falhas.itens.map((f) => html`<li><span class="mb-caminho">${f.arquivo}</span><span class="nivel crit">${f.erro}</span></li>`)}</ul></details>` : ""}
    ${job.estado === "validado" && c.ofertaNuvem ? c.ofertaNuvem : ""}
    ${acoes.length ? html`<div class="mb-item-acoes">${acoes.map((a) => a.tipo === "link"
      ? html`<button class="link-sub sutil" type="button" data-acao="${"mb-" + a.acao}">${a.texto}</button>`
      : html`<button class="${"btn sm" + (a.acao === "concluir" ? " primario" : "")}" type="button" data-acao="${"mb-" + a.acao}">${a.texto}</button>`)}</div>` : ""}
  </div>`;
}

// ---- The storage view's drive list

export function listaDeUnidades(info, erro = "") {
  if (!info && erro) return html`<div class="alerta-linha erro">${icone("alerta")}<span>${erro}</span></div>`;
  if (!info) return html`<p class="muted">Lendo as unidades…</p>`;
  const linhas = linhasArmazenamento(info);
  return html`<div class="mb-unidades-lista">
    <div class="secao-cab"><h2 class="secao-titulo">Unidades conectadas</h2><span class="linha-sub">lidas do sistema agora · ${info.sistema || ""}</span></div>
    <div class="lista">${linhas.map((l) => html`<div class="linha">
      <div class="linha-corpo"><div class="linha-titulo">${l.nome}</div><div class="linha-sub">${l.dica.texto}</div>
        <div class="linha-sub">${l.uso.texto}</div>${barra(l.uso.pct, l.uso.tom, "fina")}</div>
      <span class="num muted">${l.usadoTxt}</span></div>`)}</div>
  </div>`;
}

// ---- Dialog bodies

export function corpoOutraUnidade(r) {
  return html`<p>Você abriu o seletor em ${r.pedida}, mas a pasta escolhida fica em ${r.unidade_nome}:</p>
    <p class="mb-caminho">${r.caminho}</p>
    <div class="acoes-dialogo"><button class="btn primario" type="button" data-acao="mb-confirmar-outra" data-token="${r.token}">Usar ${r.unidade_nome}</button></div>`;
}

export function corpoEjecao(t, id) {
  return html`<p>${t.texto}</p>${t.detalhe ? html`<p class="linha-sub">Detalhe técnico: ${t.detalhe}</p>` : ""}
    ${t.tentar ? html`<div class="acoes-dialogo"><button class="btn" type="button" data-acao="mb-ejetar-de-novo" data-id="${id}">Tentar de novo</button></div>` : ""}`;
}

export function corpoResumoEjecao(d) {
  return html`${d.vazio ? html`<p>${d.vazio}</p>` : ""}${d.grupos.map((g) => html`<h3 class="sub-titulo">${g.titulo}</h3><ul class="mb-detalhe">${g.linhas.map((l) => html`<li>${l}</li>`)}</ul>`)}`;
}

export function corpoDescartar(id) {
  return html`<p>O backup sai da tela e a mídia deixa de contar como pendente. <b>Nada é apagado</b> nos destinos (só os temporários do app).</p>
    <div class="acoes-dialogo"><button class="btn perigo" type="button" data-acao="mb-descartar-sim" data-id="${id}">Descartar</button></div>`;
}

export function corpoDeixarDisco(id, espera) {
  const c = confirmacaoDeixarDisco(espera);
  return html`${c.textos.map((t) => html`<p>${t}</p>`)}
    <div class="acoes-dialogo"><button class="btn perigo" type="button" data-acao="mb-deixar-disco-sim" data-id="${id}" data-origem="${espera.origem}" data-unidade="${espera.unidade}">${c.botao}</button></div>`;
}

export function corpoRenomearPasta(id, origem, atual) {
  return html`<p>A pasta muda em todos os destinos (todos precisam estar conectados). Os arquivos de dentro não mudam.</p>
    <input type="text" class="largo" data-mb-nome-pasta value="${atual}" aria-label="Nome da pasta">
    <div class="acoes-dialogo"><button class="btn primario" type="button" data-acao="mb-renomear-sim" data-id="${id}" data-origem="${origem}">Renomear</button></div>`;
}
