// The markup of the Cloud Backup view from a snapshot of the page's state (`Cena` below). Every value
// goes through the escaping tag, so Drive names, account names, media types and error texts are shown
// as the characters they are. Buttons name what they act on by its position in the lists the view
// keeps (accounts, roots, path, items), never by a text that came from Drive. No DOM here.
import { cru, html } from "../../../../compartilhado/src/nucleo/html.js";
import { icone } from "../../../../compartilhado/src/nucleo/icones.js";
import { cabecalhoBackup } from "../backup/marcacao.js";
import {
  ESCOLHER_CLIENTE, PASTA_DO_APP, acessoDaConta, pastaDeDados, armazenamento, botaoConectar, destinoDaConta, linhaDaContagem, nomeDaConta,
  pastaDoApp, projetosDaLista, rostoDaConta, situacaoDaConta,
} from "./cartoes.js";
import {
  acoesDoNavegador, linhaDoItem as linhaDoNavegador, pastaParaProjeto, trilha,
} from "./navegador.js";
import { LIMITES, cabecaDaFila, gruposDaFila, linhaDoItem, resumoDaFila } from "./fila.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

// Cena: {estado (the `nuvem_estado` reply or null), carga {desistiu, erro} (the first load), contas,
// conta (selected id), info, raizes, pilha, itens, proxima, busca, rascunhoBusca (the text in the
// search field), sel, carregando, erro, projeto, projInfo, novaPasta, nomePasta, casais, fila (from
// filaDe), abertos, unidades (the drive list)}.

const desligado = (sim) => (sim ? cru(" disabled") : "");
const marcado = (sim) => (sim ? cru(" checked") : "");
const selecionado = (sim) => (sim ? cru(" selected") : "");
const barra = (pct, tom = "") =>
  html`<div class="barra"><span class="${tom}" style="${`width:${Math.max(0, Math.min(100, pct))}%`}"></span></div>`;
const pilula = (texto, tom = "", dica = "") =>
  html`<span class="${"pill" + (tom ? " " + tom : "")}"${dica ? html` title="${dica}"` : ""}>${texto}</span>`;

function cartao(titulo, sub, corpo, classe = "") {
  return html`<section class="${"nv-cartao" + (classe ? " " + classe : "")}">
    <div class="nv-cartao-cab"><h2 class="secao-titulo">${titulo}</h2>${sub ? html`<p class="linha-sub">${sub}</p>` : ""}</div>
    ${corpo}
  </section>`;
}

export function paginaNuvem(c) {
  return html`<div class="nv">${cabecalhoBackup("nuvem")}${corpo(c)}</div>`;
}

function corpo(c) {
  if (!c.estado) {
    if (c.carga && c.carga.desistiu) {
      return html`<div class="alerta-linha erro nv-falha">${icone("alerta")}<span>Não foi possível abrir o Cloud Backup: ${c.carga.erro}</span>
        <button class="btn sm" type="button" data-nv-recarregar>Tentar de novo</button></div>`;
    }
    return html`<p class="muted nv-carregando">Carregando…</p>`;
  }
  if (c.estado.cliente_ok === false) return semCliente(c.estado);
  return html`<div class="nv-grade">
    ${cartao("Conta conectada", "", contas(c))}
    ${cartao("Armazenamento no Google Drive", "", espaco(c))}
  </div>
  <div class="nv-grade">
    ${cartao("Pasta do zelt.studio no Drive", "É aqui que seus projetos e arquivos são armazenados.", pastaApp(c))}
    ${cartao("Backup do projeto na nuvem", "Envie a pasta de um projeto para o Google Drive.", projeto(c))}
  </div>
  ${cartao("Arquivos e pastas", `A pasta do zelt.studio e o que você liberar no Google (acesso limitado: o app não vê o Drive inteiro).`, navegador(c))}
  ${telaFila(c)}`;
}

// Without a Google client: why, where the file goes, and the two ways to put it there.
function semCliente(estado) {
  const pasta = pastaDeDados(estado);
  return html`<div class="nv-aviso nv-sem-cliente"><p><strong>Falta configurar o acesso ao Google.</strong></p><p>${estado.cliente_msg}</p>
    ${pasta ? html`<p>Pasta de dados: <span class="mb-caminho" data-nv-pasta-dados>${pasta}</span></p>` : ""}
    <p class="muted">O arquivo é o cliente OAuth do tipo “App para computador” que você cria no Google Cloud e baixa em JSON. O zelt.studio confere o arquivo e o guarda nesta pasta com o nome google-oauth.json.</p>
    <div class="form-linha"><button class="btn primario" type="button" data-nv-cliente-escolher>${ESCOLHER_CLIENTE}</button>
      ${pasta ? html`<button class="btn" type="button" data-nv-pasta-abrir>Abrir a pasta</button>` : ""}</div></div>`;
}

const contaSelecionada = (c) => c.contas.find((x) => x.id === c.conta) || null;

// ---- Accounts and storage

function contas(c) {
  return html`<div class="nv-contas">${c.contas.map((conta, i) => {
    const rosto = rostoDaConta(conta);
    const sit = situacaoDaConta(conta, c.info);
    const acesso = acessoDaConta(conta);
    return html`<div class="${"nv-conta" + (conta.id === c.conta ? " atual" : "")}">
      <span class="avatar nv-avatar">${rosto.foto ? html`<img src="${rosto.foto}" alt="">` : rosto.inicial}</span>
      <div class="nv-conta-txt">
        <button class="link-projeto" type="button" data-nv-conta="${i}">${nomeDaConta(conta)}</button>
        <div class="linha-sub">${conta.email} · Google Drive</div>
        <div class="nv-conta-sit"><span class="${"nivel" + (sit.tom === "ok" ? " ok" : sit.tom === "aviso" ? " warn" : "")}">${sit.texto}</span>
          <span class="chip" title="${acesso.dica}">${acesso.texto}</span></div>
      </div>
      <div class="nv-conta-acoes">
        <button class="btn sm" type="button" data-nv-conectar title="Fazer login de novo">Reconectar</button>
        <button class="btn sm fantasma" type="button" data-nv-desconectar="${i}">Desconectar</button>
      </div>
    </div>`;
  })}</div>
  <button class="btn sm" type="button" data-nv-conectar>${botaoConectar(c.contas)}</button>`;
}

function espaco(c) {
  const a = armazenamento(contaSelecionada(c) || c.contas[0] || null, c.info);
  if (a.mensagem) return html`<p class="muted">${a.mensagem}</p>`;
  return html`<div class="nv-espaco"><strong>${a.livre}</strong>${pilula(a.chip)}</div>
    ${barra(a.pct, a.tom)}
    <p class="linha-sub">${a.linha}${a.pouco ? html` · <strong>pouco espaço livre</strong>` : ""}</p>`;
}

// ---- App folder and project

function pastaApp(c) {
  const p = pastaDoApp(contaSelecionada(c), c.raizes);
  if (p.mensagem) return html`<p class="muted">${p.mensagem}</p>`;
  return html`<div class="nv-pasta-app">${icone("arquivo")}<strong>${p.nome}</strong>
    <button class="btn sm" type="button" data-nv-ver-app>Ver arquivos</button></div>`;
}

function projeto(c) {
  const escolhido = c.projeto ? c.casais.find((p) => p && p.id === c.projeto) : null;
  const lista = html`<label class="campo largo">Projeto
    <select id="nvProjeto"><option value="">Escolha…</option>${projetosDaLista(c.casais).map((p) =>
      html`<option value="${p.id}"${selecionado(p.id === c.projeto)}>${p.texto}</option>`)}</select></label>`;
  if (!c.projeto) {
    return html`${lista}<p class="muted">Escolha um projeto para guardar a pasta dele no Drive e enviar o backup validado.</p>`;
  }
  const destino = destinoDaConta(c.projInfo, c.conta);
  const temRaizApp = c.raizes.some((r) => r && r.nome === PASTA_DO_APP);
  const aberta = pastaParaProjeto(c.pilha, c.busca);
  const contagem = linhaDaContagem(c.projInfo);
  return html`${lista}
    <div class="nv-destino"><span class="mb-rotulo">Pasta no Google Drive</span> <span class="mb-caminho">${destino ? destino.caminho : "não escolhida"}</span></div>
    <div class="nv-botoes">
      ${temRaizApp && escolhido ? html`<button class="btn sm" type="button" data-nv-criar-projeto>Criar a pasta do projeto em ${PASTA_DO_APP}</button>` : ""}
      ${aberta ? html`<button class="btn sm" type="button" data-nv-usar-aberta>Usar a pasta aberta: ${aberta.caminho}</button>` : ""}
    </div>
    <button class="btn primario" type="button" data-nv-enviar-projeto${desligado(!destino)}>${icone("upload")}Enviar o backup validado para o Drive</button>
    <p class="linha-sub">Envia as cópias locais já verificadas do Media Backup (nunca o cartão), em pastas com o nome de cada mídia.</p>
    ${destino ? html`<button class="link-sub sutil" type="button" data-nv-excluir-projeto>Excluir o backup deste projeto da nuvem…</button>` : ""}
    ${contagem ? html`<p class="linha-sub nv-contagem">${contagem}</p>` : ""}`;
}

// ---- Browser

function navegador(c) {
  const conta = contaSelecionada(c);
  if (!conta) return html`<p class="muted">Conecte uma conta Google para navegar no Drive.</p>`;
  const completo = conta.acesso === "completo";
  const t = trilha(c.pilha, c.busca);
  const a = acoesDoNavegador(c.pilha, c.busca, c.sel);
  const raizAtual = c.pilha.length ? c.pilha[0] : null;
  return html`${completo ? "" : html`<div class="nv-aviso">O zelt.studio vê só a pasta <strong>${PASTA_DO_APP}</strong> e o que você escolher no Google. Para usar uma pasta ou arquivo que já existe no seu Drive:
      <button class="btn sm" type="button" data-nv-escolher>Escolher no Google Drive…</button></div>`}
    <div class="nv-barra-busca">
      <span class="linha-sub">Conta: ${conta.email}</span>
      <input type="search" id="nvBusca" value="${c.rascunhoBusca ?? c.busca}" placeholder="${completo ? "Pesquisar no Drive" : "Pesquisar no que o app vê"}" aria-label="Pesquisar" autocomplete="off" spellcheck="false">
      <button class="btn sm" type="button" data-nv-buscar aria-label="Pesquisar">${icone("busca")}</button>
      <button class="btn sm" type="button" data-nv-atualizar>Atualizar</button>
    </div>
    <div class="chips">${c.raizes.map((r, i) => html`<button type="button" class="${"chip" + (raizAtual && raizAtual.id === r.id ? " marcada" : "")}" aria-pressed="${raizAtual && raizAtual.id === r.id ? "true" : "false"}" data-nv-raiz="${i}">${r.nome}</button>`)}</div>
    <div class="nv-trilha">${t.busca !== undefined
      ? html`Resultados de “${t.busca}” · <button class="link-sub" type="button" data-nv-voltar>voltar à pasta</button>`
      : t.partes.map((p, i) => html`${i ? " / " : ""}<button class="${"link-sub" + (p.atual ? " atual" : "")}" type="button" data-nv-trilha="${p.i}"${p.atual ? cru(' aria-current="location"') : ""}>${p.nome}</button>`)}</div>
    <div class="nv-botoes">
      ${a.adicionar ? html`<button class="btn sm" type="button" data-nv-enviar="arquivos">${icone("upload")}Enviar arquivos aqui</button>
        <button class="btn sm" type="button" data-nv-enviar="pasta">Enviar pasta aqui</button>
        ${c.novaPasta ? html`<input type="text" id="nvNomePasta" value="${c.nomePasta || ""}" placeholder="Nome da pasta" aria-label="Nome da pasta"><button class="btn sm primario" type="button" data-nv-criar>Criar</button>`
          : html`<button class="btn sm" type="button" data-nv-nova-pasta>${icone("mais")}Nova pasta</button>`}` : ""}
      ${a.selecionados ? html`<button class="btn sm" type="button" data-nv-baixar>${icone("baixar")}${a.baixar}</button>
        <button class="btn sm perigo" type="button" data-nv-lixeira>Mover para a lixeira</button>` : ""}
    </div>
    ${c.erro ? html`<div class="alerta-linha erro">${icone("alerta")}<span>${c.erro}</span></div>` : ""}
    <div class="lista nv-itens">${c.itens.length ? c.itens.map((it, i) => itemDoNavegador(linhaDoNavegador(it, i, c.sel)))
      : html`<p class="muted vazio-linha">${c.carregando ? "Carregando…" : "Pasta vazia."}</p>`}</div>
    ${c.proxima ? html`<div class="mais-linhas"><button class="btn sm" type="button" data-nv-mais${desligado(c.carregando)}>Carregar mais</button></div>` : ""}`;
}

function itemDoNavegador(l) {
  return html`<div class="linha nv-item">
    <input type="checkbox" data-nv-sel="${l.i}" aria-label="${"Selecionar " + l.nome}"${marcado(l.marcado)}${l.nativo ? cru(' disabled title="Documento do Google: exportação ainda não suportada"') : ""}>
    <span class="linha-corpo">${l.pasta
      ? html`<button class="link-projeto" type="button" data-nv-pasta="${l.i}">${icone("projetos")} ${l.nome}</button>`
      : html`<span class="linha-titulo">${l.nome}${l.nativo ? " (Google)" : ""}</span>`}</span>
    <span class="num muted">${l.tamanho}</span>
    <span class="num muted">${l.data}</span>
  </div>`;
}

// ---- Transfer panel

export function telaFila(c) {
  const f = c.fila;
  const resumo = resumoDaFila(f);
  const cab = cabecaDaFila(f);
  const grupos = gruposDaFila(f, c.abertos, c.unidades);
  return html`<section class="nv-cartao" id="nvFila">
    <div class="nv-cartao-cab"><h2 class="secao-titulo">Transferências</h2><p class="linha-sub">Acompanhe o progresso dos envios e defina a velocidade de sincronização.</p></div>
    ${resumo ? html`<div class="nv-resumo"><strong>${resumo.titulo}</strong>${barra(resumo.pct, resumo.tom)}<span class="linha-sub">${resumo.linha}</span></div>` : ""}
    <div class="nv-fila-cab">
      <strong>Transferências</strong>${cab.velocidade ? html`<span class="num">${cab.velocidade}</span>` : ""}
      <label class="campo-inline">Velocidade máx.
        <select id="nvLimite">${LIMITES.map(([v, r]) => html`<option value="${String(v)}"${selecionado(v === cab.limite)}>${r}</option>`)}</select></label>
      ${cab.pausa ? html`<button class="btn sm primario" type="button" data-nv-todas="retomar">Retomar tudo</button>`
        : html`<button class="btn sm" type="button" data-nv-todas="pausar">Pausar tudo</button>`}
      <button class="btn sm" type="button" data-nv-todas="tentar">Tentar de novo os com erro</button>
      <button class="btn sm fantasma" type="button" data-nv-todas="limpar">Limpar concluídos</button>
    </div>
    ${grupos.length ? grupos.map((g) => html`<div class="nv-grupo">
      <div class="nv-grupo-cab"><strong>${g.titulo}</strong>
        ${g.origem !== null ? html`<span class="linha-sub">Saindo de: ${g.origem}</span>` : ""}
        ${g.caminho ? html`<span class="linha-sub mb-caminho">→ ${g.caminho}</span>` : ""}</div>
      ${barra(g.pct, g.tom)}<div class="linha-sub">${g.linha}</div>
      ${g.itens.map((it) => itemDaFila(linhaDoItem(it, f.ativa)))}
      <div class="nv-grupo-pe"><button class="link-sub sutil" type="button" data-nv-grupo="${g.id}">${g.pe}</button>${g.extra ? html` <span class="linha-sub">${g.extra}</span>` : ""}</div>
    </div>`)
      : html`<div class="vazio-linha"><p>Nenhuma transferência no momento.</p><p class="linha-sub">Os envios em andamento aparecerão aqui.</p></div>`}
  </section>`;
}

function itemDaFila(l) {
  return html`<div class="nv-arquivo">
    <div class="nv-arquivo-cab"><span class="nv-seta">${l.seta}</span><span class="mb-caminho">${l.nome}</span>
      ${l.estados.map((e) => pilula(e.texto, e.tom, e.dica))}</div>
    ${l.aviso ? html`<div class="${"nivel " + (l.aviso.tom === "crit" ? "crit" : "warn")}">${l.aviso.texto}</div>` : ""}
    ${barra(l.pct, l.tom)}
    <div class="nv-arquivo-pe"><span class="linha-sub num">${l.progresso}</span>
      <span class="nv-botoes">${l.botoes.map(([acao, rotulo]) => html`<button class="btn sm fantasma" type="button" data-nv-acao="${acao}" data-nv-id="${String(l.id)}">${rotulo}</button>`)}</span></div>
  </div>`;
}

// ---- Dialog bodies

export function corpoLixeira(r) {
  return html`<p>${plural(r.n, "item", "itens")}: ${r.nomes.map((n, i) => html`${i ? ", " : ""}<b>${n}</b>`)}${r.mais ? "…" : ""}</p>
    <p>Vão para a <b>lixeira do Google Drive</b> e podem ser recuperados lá por 30 dias. Pastas levam tudo o que está dentro. Nada é apagado dos seus discos nem dos cartões.</p>
    <div class="acoes-dialogo"><button class="btn perigo" type="button" data-nv-lixeira-sim>Mover ${plural(r.n, "item", "itens")} para a lixeira</button></div>`;
}

export function corpoExcluirProjeto(caminho, nomes) {
  return html`<p>Pasta <b>${caminho}</b> de <b>${nomes}</b>, com tudo o que tem dentro.</p>
    <p>Vai para a <b>lixeira do Google Drive</b> (recuperável lá por 30 dias). O backup nos discos e os cartões não são tocados.</p>
    <div class="acoes-dialogo"><button class="btn perigo" type="button" data-nv-excluir-sim>Mover para a lixeira</button></div>`;
}

export function corpoContaConectada(r) {
  const quem = `${typeof r.nome === "string" ? r.nome : ""} ${typeof r.email === "string" ? r.email : ""}`.trim();
  return html`<div class="confirmacao"><span>${icone("check")} ${quem} — conexão estabelecida com o Google Drive.</span></div>`;
}

