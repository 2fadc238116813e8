// The Cloud Backup view's markup from recorded replies: names from Drive, account names and e-mails,
// media types and error texts are shown as text wherever they appear, so hostile names never add an
// element (the page has the same tags as with plain names); and what each state of the view shows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { filaDe } from "../../ui/previa/app/src/nuvem/fila.js";
import { paginaNuvem, telaFila, corpoLixeira, corpoExcluirProjeto, corpoContaConectada } from "../../ui/previa/app/src/nuvem/marcacao.js";
import { nomesDaLixeira } from "../../ui/previa/app/src/nuvem/navegador.js";
import { gravado, MAL } from "./nuvem-apoio.mjs";

function cena(mudar = {}) {
  const estado = gravado("estado");
  const itens = gravado("listar").itens;
  const raizes = gravado("raizes-limitado");
  const sel = Object.create(null);
  sel[itens[2].id] = itens[2];
  return {
    estado, carga: { desistiu: false, erro: "" }, contas: estado.contas, conta: "google-111",
    info: { "google-111": gravado("conta") }, raizes, pilha: [raizes[0], itens[1]], itens, proxima: "token-2", busca: "",
    rascunhoBusca: "", sel, carregando: false, erro: "Sem conexão: <b>falhou</b>", projeto: "p1", projInfo: gravado("projeto"),
    novaPasta: false, nomePasta: "", casais: [{ id: "p1", nomes: MAL, data: "2026-05-16" }], fila: filaDe(gravado("fila")),
    abertos: { "g-ana": true }, unidades: gravado("unidades").unidades,
    ...mudar,
  };
}

// The same replies with the characters that could make markup taken out of every text (the app
// folder's own name kept): the markup must keep the same tags.
const APP = "Tolvar's Studio";
function semNomes(v) {
  if (typeof v === "string") return v.split(APP).map((x) => x.replace(/[<>"'&\u0000-\u001f]/g, "")).join(APP);
  if (Array.isArray(v)) return v.map(semNomes);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, semNomes(x)]));
  return v;
}
const tags = (s) => (String(s).match(/<[a-zA-Z/][^>]*>/g) || []).map((t) => t.replace(/\s.*$/s, "").replace(/>$/, ""));

test("hostile names add no element anywhere on the page", () => {
  const c = cena();
  const c2 = { ...semNomes({ ...c, fila: null }), fila: filaDe(semNomes(gravado("fila"))) };
  const hostil = String(paginaNuvem(c));
  assert.deepEqual(tags(hostil), tags(paginaNuvem(c2)));
  for (const cru of [MAL, "<b>", "<i>revogada</i>", "<script>", 'alert(1)">', "javascript:"]) {
    assert.ok(!hostil.includes(cru), `apareceu cru: ${cru}`);
  }
  assert.ok(hostil.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"));
  assert.ok(hostil.includes("&quot;aspas&quot; e &#39;apóstrofos&#39;.jpg"));
  // A very long name is there in full, as text.
  assert.ok(hostil.includes("Casamento " + "muito ".repeat(120) + "longo.mov"));
  // Buttons name items by position, never by a text from Drive.
  for (const m of hostil.matchAll(/data-nv-(?:pasta|raiz|trilha|sel|conta|desconectar)="([^"]*)"/g)) assert.match(m[1], /^\d+$/);
});

test("the dialogs and the confirmation keep names as text", () => {
  const itens = gravado("listar").itens;
  const sel = Object.create(null);
  for (const it of itens) sel[it.id] = it;
  const lix = String(corpoLixeira(nomesDaLixeira(sel)));
  assert.ok(lix.startsWith("<p>7 itens: <b>Ana &amp; Bruno</b>, <b>&lt;img"));
  assert.ok(lix.includes("…</p>"));
  assert.ok(lix.includes("Mover 7 itens para a lixeira"));
  const exc = String(corpoExcluirProjeto(`Tolvar's Studio / ${MAL}`, MAL));
  assert.ok(!exc.includes(MAL));
  assert.ok(exc.includes("<b>Tolvar&#39;s Studio / &lt;img"));
  const conf = String(corpoContaConectada(gravado("conta")));
  assert.ok(conf.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt; ana&quot;&#39;&lt;b&gt;@exemplo.com — conexão estabelecida com o Google Drive."));
  assert.ok(String(corpoContaConectada({ nome: "", email: "a@b" })).includes("</svg> a@b — conexão"));
});

const texto = (m) => String(m).replace(/<[^>]*>/g, " ").replace(/\s+/g, " ");

test("before the first reply, after giving up, and without the Google client", () => {
  assert.ok(texto(paginaNuvem(cena({ estado: null }))).includes("Carregando…"));
  const falhou = String(paginaNuvem(cena({ estado: null, carga: { desistiu: true, erro: "<b>banco</b> travado" } })));
  assert.ok(texto(falhou).includes("Não foi possível abrir o Cloud Backup: &lt;b&gt;banco&lt;/b&gt; travado"));
  assert.ok(falhou.includes("data-nv-recarregar"));
  const sem = String(paginaNuvem(cena({ estado: gravado("estado-sem-cliente"), contas: [] })));
  assert.ok(texto(sem).includes("Cloud Backup Google Drive · opcional e independente do backup local."));
  assert.ok(texto(sem).includes("Falta configurar o acesso ao Google. O arquivo google-oauth.json não é um JSON válido."));
  assert.ok(!sem.includes("nv-cartao"));
  // Not a dead end: where the file goes, a button that puts it there and one that opens the folder.
  assert.ok(texto(sem).includes("Pasta de dados: /home/ana/.local/share/studio"));
  assert.ok(/data-nv-cliente-escolher>Escolher o arquivo google-oauth.json…<\/button>/.test(sem), sem);
  assert.ok(/data-nv-pasta-abrir>Abrir a pasta<\/button>/.test(sem));
  const semPasta = String(paginaNuvem(cena({ estado: { ...gravado("estado-sem-cliente"), pasta_dados: undefined }, contas: [] })));
  assert.ok(semPasta.includes("data-nv-cliente-escolher") && !semPasta.includes("data-nv-pasta-abrir"), "no folder named, none to open");
});

test("without an account every card says to connect one", () => {
  const t = texto(paginaNuvem(cena({ contas: [], conta: null, raizes: [], pilha: [], itens: [], projInfo: null, projeto: null })));
  assert.ok(t.includes("Armazenamento no Google Drive Conecte uma conta Google."));
  assert.ok(t.includes("armazenados. Conecte uma conta Google."));
  assert.ok(t.includes("Conecte uma conta Google para navegar no Drive."));
  assert.ok(t.includes("Conectar conta Google"));
  assert.ok(t.includes("Escolha um projeto para guardar a pasta dele no Drive e enviar o backup validado."));
});

test("the cards with an account, a project and an open folder", () => {
  const m = String(paginaNuvem(cena()));
  const t = texto(m);
  for (const trecho of [
    "Conta conectada", "ana&quot;&#39;&lt;b&gt;@exemplo.com · Google Drive", "● Conexão estabelecida", "acesso limitado",
    "Reconecte a conta", "acesso completo", "Conectar outra conta Google",
    "1,5 GB livres de 15 GB", "90% usado", "pouco espaço livre",
    "Tolvar&#39;s Studio Ver arquivos",
    "Pasta no Google Drive Tolvar&#39;s Studio / &lt;img", "Criar a pasta do projeto em Tolvar&#39;s Studio",
    "Usar a pasta aberta: Tolvar&#39;s Studio / &lt;img", "Enviar o backup validado para o Drive",
    "Excluir o backup deste projeto da nuvem…", "2 verificados · 1 sem verificação completa · 4 na fila · 1 com erro",
    "O zelt.studio vê só a pasta Tolvar&#39;s Studio e o que você escolher no Google.", "Escolher no Google Drive…",
    "Enviar arquivos aqui", "Enviar pasta aqui", "Nova pasta", "Baixar 1 selecionado", "Mover para a lixeira",
    "Sem conexão: &lt;b&gt;falhou&lt;/b&gt;", "Contrato &lt;script&gt;alert(1)&lt;/script&gt; (Google)", "Carregar mais",
  ]) assert.ok(t.includes(trecho), trecho);
  assert.ok(m.includes('placeholder="Pesquisar no que o app vê"'));
  // The native document cannot be selected; the selected file is checked.
  assert.match(m, /data-nv-sel="5" aria-label="[^"]*" disabled title="Documento do Google: exportação ainda não suportada"/);
  assert.match(m, /data-nv-sel="2" aria-label="[^"]*" checked>/);
  // No destination for the chosen account: the send is disabled and there is nothing to delete.
  const semDestino = String(paginaNuvem(cena({ projInfo: { destinos: [], contagem: [] } })));
  assert.ok(semDestino.includes("data-nv-enviar-projeto disabled"));
  assert.ok(texto(semDestino).includes("Pasta no Google Drive não escolhida"));
  assert.ok(!semDestino.includes("data-nv-excluir-projeto"));
  // Searching: the trail says so; no sending here and no "use the open folder".
  const busca = texto(paginaNuvem(cena({ busca: "<b>x</b>" })));
  assert.ok(busca.includes("Resultados de “&lt;b&gt;x&lt;/b&gt;” · voltar à pasta"));
  assert.ok(!busca.includes("Enviar arquivos aqui") && !busca.includes("Usar a pasta aberta"));
  // Full access: the whole Drive is searched and there is nothing to pick.
  const completo = String(paginaNuvem(cena({ contas: gravado("estado").contas.map((c) => ({ ...c, acesso: "completo" })), raizes: gravado("raizes-completo") })));
  assert.ok(completo.includes('placeholder="Pesquisar no Drive"'));
  assert.ok(!completo.includes("data-nv-escolher"));
  assert.ok(!completo.includes("Criar a pasta do projeto"));
  // An empty folder, loading or not.
  assert.ok(texto(paginaNuvem(cena({ itens: [], carregando: true }))).includes("Carregando…"));
  assert.ok(texto(paginaNuvem(cena({ itens: [], proxima: null }))).includes("Pasta vazia."));
});

test("the transfer panel", () => {
  const m = String(telaFila(cena()));
  const t = texto(m);
  assert.ok(m.startsWith('<section class="nv-cartao" id="nvFila">'));
  for (const trecho of [
    "Aguardando o disco «&lt;b&gt;CARTAO&lt;/b&gt;» ser conectado — continua sozinho quando ele voltar",
    "Transferências 2,5 MB/s", "Pausar tudo", "Tentar de novo os com erro", "Limpar concluídos",
    "Ana &amp; Bruno Saindo de: &lt;img", "→ Tolvar&#39;s Studio / Ana &amp; Bruno", "Esconder arquivos",
    "Saindo de: CARTAO", "Saindo de: este computador", "Ver os 1 arquivo(s) 0 verificado(s)",
    "Reconecte a conta: &lt;i&gt;revogada&lt;/i&gt;",
  ]) assert.ok(t.includes(trecho), trecho);
  // A stored limit of 2 MB/s is not a choice: "Sem limite" shows.
  assert.match(m, /<option value="0" selected>Sem limite<\/option>/);
  assert.equal((m.match(/ selected>/g) || []).length, 1);
  const pausada = String(telaFila(cena({ fila: filaDe({ ...gravado("fila"), pausa_geral: true }) })));
  assert.ok(pausada.includes('data-nv-todas="retomar">Retomar tudo'));
  const vazia = texto(telaFila(cena({ fila: filaDe(null) })));
  assert.ok(vazia.includes("Nenhuma transferência no momento. Os envios em andamento aparecerão aqui."));
});
