// The Media Backup view's markup from recorded replies: every drive name, nickname, folder and file
// name is escaped wherever it appears (columns, summary, job, dialogs, the storage list), and the
// sections carry what the derivations decided.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as M from "../../ui/previa/app/src/backup/marcacao.js";
import { daColuna, unidadesDe } from "../../ui/previa/app/src/backup/unidades.js";
import { motivoParaNaoIniciar, textoDaEjecao } from "../../ui/previa/app/src/backup/trabalho.js";
import { gravado, ID, P1 } from "./backup-apoio.mjs";

const MAL = '<img src=x onerror="alert(1)">';

function cena(mudar = {}) {
  const info = mudar.info || gravado("unidades-apos-backups");
  const unidades = unidadesDe(info);
  const col = (q) => ({ lista: daColuna(unidades, q), em: 1000, lendo: false, erro: "" });
  const c = {
    unidades, colunas: { origem: col("origem"), destino: col("destino") }, aoVivo: true, avisos: [], erroLeitura: "", lida: true,
    destinos: gravado("destinos"), escolhendo: false, origensSel: new Set([ID.marcado, ID.cartao]), relatorio: gravado("validacao-pronta"),
    validando: false, projeto: { id: P1, nomes: "Ana & Bruno", data: "2026-05-16" }, casais: [], situacoes: gravado("situacoes"),
    situacoesLidas: true, trocandoProjeto: false, buscaProjeto: "", job: gravado("estado-validado"), iniciando: false, ejetando: new Set(),
    loteEjetando: false, apelidoEditando: null, apelidoTexto: "", falhasAbertas: null, agora: 3000, hoje: "2026-12-14", ofertaNuvem: "",
    ...mudar,
  };
  c.motivo = motivoParaNaoIniciar({ ...c, projetoOk: !!c.projeto, marcadas: M.marcadasConectadas(c).length, destinos: c.destinos.length });
  return c;
}

const semMarcacaoCrua = (s, trecho) => {
  assert.ok(!s.includes(trecho), `apareceu cru: ${trecho}`);
};

test("a card named <b>x</b> shows those characters everywhere it appears", () => {
  const c = cena();
  const pagina = String(M.paginaBackup(c));
  semMarcacaoCrua(pagina, "<b>x</b>");
  // Origin column, media section of the summary, the job's medium row.
  const escapado = "&lt;b&gt;x&lt;/b&gt;";
  assert.ok(String(M.coluna(c, "origem")).includes(`<strong>${escapado}</strong>`));
  assert.ok(String(M.resumo(c)).includes(escapado));
  assert.ok(String(M.trabalho(c)).includes(`<strong>${escapado}</strong>`));
  assert.ok(String(M.listaDeUnidades(gravado("unidades"))).includes(escapado));
  // The eject dialog and the batch summary.
  const t = textoDaEjecao({ resultado: "ocupada", nome: "<b>x</b>", detalhe: "<i>ocupado</i>" }, "?");
  const corpo = String(M.corpoEjecao(t, ID.marcado));
  semMarcacaoCrua(corpo, "<b>x</b>");
  semMarcacaoCrua(corpo, "<i>ocupado</i>");
  semMarcacaoCrua(String(M.corpoResumoEjecao({ vazio: "", grupos: [{ titulo: "Ejetadas (1)", linhas: ["<b>x</b> foi ejetada."] }] })), "<b>x</b>");
});

test("nicknames, folders, file names, findings and project names with markup stay text", () => {
  const info = gravado("unidades-apos-backups");
  info.unidades = info.unidades.map((u) => (u.id === ID.cartao ? { ...u, apelido: MAL, pasta_lembrada: `/media/${MAL}` } : u));
  const destinos = gravado("destinos").map((d, i) => (i === 0 ? { ...d, caminho: `/media/estudio/hd/${MAL}` } : d));
  const relatorio = gravado("validacao-bloqueada");
  relatorio.destinos[3].itens[4].detalhe = [`NOMES · DCIM/${MAL}`];
  const job = gravado("estado-com-erros");
  job.falhas[0][1] = `DCIM/${MAL}.JPG`;
  job.falhas[0][3] = MAL;
  job.midias[0].apelido = MAL;
  job.avisos = [MAL];
  const c = cena({ info, destinos, relatorio, job, projeto: { id: P1, nomes: MAL }, casais: [{ id: P1, nomes: MAL }], trocandoProjeto: true, buscaProjeto: MAL });
  const tudo = [
    M.paginaBackup(c), M.coluna(c, "origem"), M.coluna(c, "destino"), M.resumo(c), M.trabalho(c), M.seletor(c), M.listaDoSeletor(c),
    M.estrutura(c), M.corpoRenomearPasta(job.id, ID.cartao, MAL),
    M.corpoOutraUnidade({ pedida: MAL, unidade_nome: MAL, caminho: MAL, token: '"><script>' }),
  ].map(String).join("\n");
  semMarcacaoCrua(tudo, "<img");
  semMarcacaoCrua(tudo, '"><script>');
  assert.ok(tudo.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"));
});

test("a rename waiting for a lost drive offers only going on without it; names stay text", () => {
  const espera = gravado("estado-renomeacao-espera");
  const secao = String(M.trabalho(cena({ job: espera })));
  assert.ok(/data-acao="mb-deixar-disco" data-origem="v-a1b2-c3d4" data-unidade="v-a2a2-0001">Seguir sem «Arquivo 2» para «Câmera principal»<\/button>/.test(secao), secao);
  assert.ok(secao.includes("é outro disco com o mesmo nome"));
  for (const acao of ["mb-retomar", "mb-retentar", "mb-descartar", "mb-renomear-pasta"]) assert.ok(!secao.includes(acao), acao);
  const corpo = String(M.corpoDeixarDisco(espera.id, { origem: ID.cartao, unidade: MAL, disco: MAL, midia: MAL, apelido: MAL, outro: MAL }));
  semMarcacaoCrua(corpo, "<img");
  assert.ok(corpo.includes('data-acao="mb-deixar-disco-sim"') && corpo.includes(`data-id="${espera.id}"`));
});

test("the job's warnings are shown after its run as during it", () => {
  const aviso = "CARTAO está desconectada: os arquivos dela ficam para retomar.";
  const job = { ...gravado("estado-com-erros"), avisos: [aviso] };
  assert.ok(String(M.trabalho(cena({ job }))).includes(aviso));
  assert.ok(!String(M.trabalho(cena({ job: { ...job, avisos: undefined } }))).includes("alerta-linha"));
});

test("the sections carry what was derived", () => {
  const c = cena({ relatorio: gravado("validacao-desconectado"), destinos: gravado("destinos-desconectado"), job: gravado("estado-copiando") });
  const resumo = String(M.resumo(c));
  assert.ok(resumo.includes("Unidade desconectada — destino indisponível. Reconecte o disco."));
  assert.equal(resumo.split("Unidade desconectada — destino indisponível").length - 1, 1, "the fixed line, not the finding again");
  assert.ok(resumo.includes("Mesmo disco de outro destino: não protege contra falha desse disco."));
  assert.ok(!resumo.includes("Renomear pasta"), "no folder renaming while copying");
  const barra = String(M.barraDoFim(c));
  assert.ok(barra.includes("Copiando e conferindo · 40%"));
  assert.ok(barra.includes('aria-disabled="true"') && barra.includes('title="Há um backup em andamento."'));
  assert.ok(barra.includes("Copiando…"));

  const pronto = cena({ job: null });
  assert.equal(pronto.motivo, "");
  assert.ok(String(M.barraDoFim(pronto)).includes('aria-disabled="false"'));
  assert.ok(String(M.barraDoFim(pronto)).includes("Pronto para iniciar"));

  // The same media as the validated job: the bar says so and offers a new backup, not the same one.
  const validado = String(M.barraDoFim(cena()));
  assert.ok(validado.includes("<strong>Backup validado</strong>") && /data-acao="mb-novo"[^>]*>Novo backup<\/button>/.test(validado), validado);
  assert.ok(!validado.includes("Pronto para iniciar") && !validado.includes("Iniciar backup"));
  // The job wrote the project's folder on its destinations: the summary says it exists.
  const depois = String(M.resumo(cena({ destinos: gravado("destinos").map((d) => ({ ...d })) })));
  assert.ok(depois.includes("Pasta «Ana &amp; Bruno» já existe"), depois);

  const destino = String(M.coluna(cena(), "destino"));
  assert.ok(destino.includes("VFAT: não aceita arquivos acima de 4 GB"));
  assert.ok(destino.includes("(raiz do disco)"));
  assert.ok(destino.includes("Escolher outra pasta") && destino.includes("Pasta lembrada:") && destino.includes("Usar esta pasta"));
  assert.ok(destino.includes("Função escolhida por você"), "the drone card moved by hand");
  const origem = String(M.coluna(cena(), "origem"));
  assert.ok(origem.includes("2 de 3 selecionadas") && origem.includes("Ejetar todas as mídias removíveis"));
  assert.ok(String(M.paginaBackup({ ...cena(), lida: false })).includes("Lendo as unidades do computador…"));
  // The storage view's list: reading, failed before any reading, then the drives with the system's name.
  assert.ok(String(M.listaDeUnidades(null)).includes("Lendo as unidades…"));
  assert.ok(String(M.listaDeUnidades(null, "Banco travado por um erro anterior.")).includes("Banco travado por um erro anterior."));
  assert.ok(String(M.listaDeUnidades(gravado("unidades"))).includes("lidas do sistema agora · Linux"));
});
