// The job as the Media Backup view shows it, from states recorded from `backup_iniciar` and the
// "backup-progresso" / "backup-fim" events: the bottom bar, the start button, the operation summary,
// the job section (heading, media, destinations, counters, failures, actions), which job the events
// put on screen, what the end says, and the texts of ejecting one drive or all of them.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as T from "../../ui/previa/app/src/backup/trabalho.js";
import { unidadesDe } from "../../ui/previa/app/src/backup/unidades.js";
import { gravado, ID, P1, P2 } from "./backup-apoio.mjs";

const unidades = unidadesDe(gravado("unidades-apos-backups"));
const copiando = gravado("estado-copiando");
const validado = gravado("estado-validado");
const comErros = gravado("estado-com-erros");
const interrompido = gravado("estado-interrompido");
const fora = gravado("estado-destino-fora");

const pronta = gravado("validacao-pronta");
const base = { job: null, projetoOk: true, projetoId: P1, marcadas: 2, destinos: 3, validando: false, relatorio: pronta, unidades };
const barra = (mudar) => {
  const ctx = { ...base, ...mudar };
  return T.barraInferior({ ...ctx, motivo: T.motivoParaNaoIniciar(ctx) });
};

test("the bottom bar, first match", () => {
  // A copy in progress, even of another project: its progress, never below 2 %.
  assert.deepEqual(barra({ job: copiando, projetoId: P2 }), {
    titulo: "Copiando e conferindo · 40%",
    sub: "6 de 15 arquivos prontos · 4,7 MB/s · faltam cerca de 0 s · não ejete as mídias",
    pct: 40,
  });
  const lento = { ...copiando, verificados: 0, velocidade: 0, eta_s: null, arquivos: 1234 };
  assert.deepEqual(barra({ job: lento }), { titulo: "Copiando e conferindo · 0%", sub: "0 de 1.234 arquivos prontos · não ejete as mídias", pct: 2 });

  // The chosen project's validated job, with the same media ticked or none: never the same backup
  // again, but "Novo backup"; a medium the job did not copy makes a new start possible.
  const feito = { titulo: "Backup validado", sub: "Integridade confirmada por SHA-256.", pct: null, novo: true };
  assert.deepEqual(barra({ job: validado, marcadas: 0, origens: [] }), feito);
  assert.deepEqual(barra({ job: validado, origens: [ID.cartao, ID.marcado] }), feito, "ready again, but the same media");
  assert.equal(barra({ job: validado, origens: [ID.cartao, ID.drone] }).titulo, "Pronto para iniciar", "a medium not in the job");
  assert.equal(barra({ job: validado, projetoId: P2, marcadas: 0, origens: [] }).titulo, "Selecione uma mídia", "another project's job");
  assert.deepEqual(barra({ job: comErros, projetoId: P2 }), {
    titulo: "Backup concluído com falhas", sub: "3 arquivos não passaram. Tente de novo só esses no resumo abaixo.", pct: null,
  });
  assert.deepEqual(barra({}), {
    titulo: "Pronto para iniciar", sub: "A mídia e os destinos estão configurados e possuem espaço suficiente.", pct: null,
  });
  assert.equal(barra({ projetoOk: false }).titulo, "Aguardando seleção do projeto");
  assert.equal(barra({ marcadas: 0 }).titulo, "Selecione uma mídia");
  assert.equal(barra({ destinos: 0 }).titulo, "Escolha pelo menos um destino");
  assert.equal(barra({ relatorio: null }).titulo, "Conferindo os destinos…");
  assert.deepEqual(barra({ relatorio: gravado("validacao-desconectado") }), {
    titulo: "Ainda não dá para iniciar", sub: "Arquivo 2 — Unidade desconectada — destino indisponível. Reconecte o disco.", pct: null,
  });

  // One destination blocked by space: its drive, the dash and the finding, and the bar says so.
  const semEspaco = structuredClone(pronta);
  const d = semEspaco.destinos[2];
  d.estado = "bloqueado";
  d.itens = d.itens.filter((i) => i.chave !== "espaco");
  d.itens.push({ chave: "espaco", nivel: "bloqueio", texto: "Não cabe: precisa de 2,0 GB (com margem) e há 1,0 GB livres (faltam 1,0 GB).", detalhe: [] });
  semEspaco.pronto = false;
  assert.deepEqual(barra({ relatorio: semEspaco }), {
    titulo: "Espaço insuficiente",
    sub: "Arquivo 2 — Não cabe: precisa de 2,0 GB (com margem) e há 1,0 GB livres (faltam 1,0 GB).",
    pct: null,
  });
});

test("the start button", () => {
  assert.deepEqual(T.botaoIniciar(null, "", false), { texto: "Iniciar backup", desabilitado: false, dica: "" });
  assert.deepEqual(T.botaoIniciar(null, "", true), { texto: "Iniciando…", desabilitado: true, dica: "" });
  assert.deepEqual(T.botaoIniciar(copiando, "Há um backup em andamento.", false),
    { texto: "Copiando…", desabilitado: true, dica: "Há um backup em andamento." });
  assert.deepEqual(T.botaoIniciar(null, "Escolha o projeto.", false), { texto: "Iniciar backup", desabilitado: true, dica: "Escolha o projeto." });
});

test("the operation summary", () => {
  assert.deepEqual(T.resumoOperacao({ job: validado, projetoId: P1, marcadas: 2, relatorio: pronta, destinos: 3 }), {
    arquivos: { valor: "15", rotulo: "Arquivos" },
    midias: { valor: "2", rotulo: "Mídias selecionadas" },
    tamanho: { valor: "1,0 GB", rotulo: "Necessário + margem" },
    destinos: { valor: "3", rotulo: "Destinos selecionados" },
  });
  assert.deepEqual(T.resumoOperacao({ job: validado, projetoId: P2, marcadas: 0, relatorio: gravado("validacao-sem-origem"), destinos: 1 }), {
    arquivos: { valor: "—", rotulo: "Arquivos · ao iniciar" },
    midias: { valor: "—", rotulo: "Mídias selecionadas" },
    tamanho: { valor: "—", rotulo: "Necessário · ao validar" },
    destinos: { valor: "1", rotulo: "Destino selecionado" },
  });
});

test("the job section's heading by state", () => {
  const cab = (j) => T.cabecalhoTrabalho(j);
  assert.deepEqual(cab(copiando), {
    titulo: "Copiando e conferindo…", sub: "4,7 MB/s · faltam cerca de 0 s · não ejete as mídias", pilula: { texto: "Em andamento", tom: "aviso" },
  });
  assert.equal(cab({ ...copiando, velocidade: 0, eta_s: null }).sub, "calculando a velocidade · não ejete as mídias");
  assert.deepEqual(cab(validado), {
    titulo: "Backup validado — integridade confirmada.",
    sub: "15 cópias conferidas por SHA-256 em 3 destinos. Pode ejetar as mídias.",
    pilula: null,
  });
  assert.deepEqual(cab(comErros), {
    titulo: "Backup com falhas", sub: "3 arquivos não passaram. Os que passaram estão preservados.", pilula: { texto: "Com falhas", tom: "erro" },
  });
  assert.deepEqual(cab(interrompido), {
    titulo: "Backup interrompido", sub: "6 de 9 cópias conferidas. Ao retomar, nada do que já foi conferido é refeito.",
    pilula: { texto: "Parcial", tom: "aviso" },
  });
  assert.equal(cab({ ...validado, estado: "descartado" }), null);
});

test("media and destination rows", () => {
  const m = T.linhasDeMidia(copiando);
  assert.deepEqual(m.map((x) => [x.nome, x.pilula.texto, x.pct, x.renomear]), [["Câmera principal", "11%", 11, false], ["<b>x</b>", "75%", 75, false]]);
  assert.equal(m[0].sub, "540 KB de 4,9 MB · 3 de 9 cópias conferidas · DCIM/100CANON/IMG_0002.JPG");
  assert.deepEqual(T.linhasDeMidia(validado).map((x) => [x.pilula, x.renomear]), [[{ texto: "Validada", tom: "ok" }, true], [{ texto: "Validada", tom: "ok" }, true]]);
  assert.equal(T.linhasDeMidia(validado)[1].sub, "3,6 MB de 3,6 MB · 6 de 6 cópias conferidas", "no current file once it stopped");
  assert.deepEqual(T.linhasDeMidia(comErros)[0].pilula, { texto: "3 erros", tom: "erro" });
  assert.deepEqual(T.linhasDeMidia({ midias: [{ origem_id: "x", nome: "VAZIO", apelido: "", bytes_feitos: 0, bytes_total: 0, erros: 0, validada: false }] })[0].pct, 100);

  assert.deepEqual(T.linhasDeDestino(fora, unidades).map((d) => [d.nome, d.sub, d.pct]), [
    ["Estúdio HD", "3/3 conferidos", 100],
    ["Estúdio HD", "3/3 conferidos", 100],
    ["Arquivo 2", "0/3 conferidos · desconectado", 0],
  ]);
  assert.equal(T.linhasDeDestino(comErros, unidades)[2].sub, "0/3 conferidos · 3 erros");
  // A destination whose drive is no longer listed keeps its recorded name.
  assert.equal(T.linhasDeDestino(comErros, [])[2].nome, "Arquivo 2");

  assert.deepEqual(T.contadores(comErros), { copiados: "6", verificados: "6", erros: "3", pilula: { texto: "3 erros", tom: "erro" } });
  assert.deepEqual(T.contadores({ ...comErros, erros: 1 }).pilula, { texto: "1 erro", tom: "erro" });
  assert.deepEqual(T.contadores(validado).pilula, { texto: "0 erros", tom: "ok" });
});

test("failed copies: named, open unless copying, at most 50 shown", () => {
  const f = T.falhasDoTrabalho(comErros, unidades);
  assert.equal(f.titulo, "Arquivos com falha (3)");
  assert.equal(f.aberta, true);
  assert.deepEqual(f.itens[0], {
    arquivo: "Câmera principal · DCIM/100CANON/IMG_0001.JPG",
    erro: "Arquivo 2: Conteúdo diferente da origem na releitura (SHA-256 divergente).",
  });
  assert.equal(T.falhasDoTrabalho(validado, unidades), null);
  const muitas = { ...comErros, estado: "copiando", falhas: Array.from({ length: 200 }, (_, i) => [ID.cartao, `DCIM/${i}.JPG`, "d-x", "EIO"]) };
  const g = T.falhasDoTrabalho(muitas, unidades);
  assert.deepEqual([g.titulo, g.aberta, g.itens.length, g.itens[49].arquivo, g.itens[0].erro],
    ["Arquivos com falha (200)", false, 50, "Câmera principal · DCIM/49.JPG", "Destino: EIO"]);
});

test("the actions after a job, by state", () => {
  const acoes = (j) => T.acoesDoTrabalho(j).map((a) => a.texto);
  assert.deepEqual(acoes(copiando), []);
  assert.deepEqual(acoes(comErros), ["Tentar novamente os arquivos com erro"]);
  assert.deepEqual(acoes(interrompido), ["Retomar"]);
  assert.deepEqual(acoes({ ...interrompido, erros: 2 }), ["Retomar", "Retomar e tentar de novo os com erro"]);
  assert.deepEqual(acoes(validado), ["Concluir"]);
  assert.deepEqual(T.acoesDoTrabalho({ ...validado, estado: "descartado" }), [{ acao: "descartar", texto: "Descartar este backup", tipo: "link" }]);
});

test("a rename waiting for a lost drive: its copies shown verified, the owner's way out offered, and after it", () => {
  const espera = gravado("estado-renomeacao-espera");
  const deixado = gravado("estado-disco-deixado");
  // The copies the rename holds are the verified copies they are, on the drive that moved and on the
  // lost one; the job offers neither resume, retry, discard nor rename while it waits.
  assert.deepEqual(T.linhasDeDestino(espera, unidades).map((d) => [d.nome, d.sub, d.pct]), [
    ["Estúdio HD", "2/2 conferidos", 100],
    ["Arquivo 2", "2/2 conferidos", 100],
  ]);
  assert.deepEqual(T.acoesDoTrabalho(espera).map((a) => a.acao), ["concluir"]);
  assert.deepEqual(T.acoesDoTrabalho({ ...espera, estado: "interrompido", erros: 1 }), []);
  assert.deepEqual(T.linhasDeMidia(espera).map((m) => m.renomear), [false]);
  assert.equal(T.ofereceNuvem(espera), false, "no Cloud Backup offer while its folders are between two names");

  // One way out per drive not connected, saying so when another drive is where it was.
  const outro = "O disco «Arquivo 2» conectado agora é outro disco com o mesmo nome, não aquele em que o backup gravou as cópias desta mídia.";
  const esperas = T.esperasDeRenomeacao(espera, unidades);
  assert.deepEqual(esperas, [
    { origem: ID.cartao, unidade: ID.arquivo, disco: "Arquivo 2", midia: "Câmera principal", apelido: "Câmera B", outro },
  ]);
  assert.deepEqual(T.esperasDeRenomeacao({ ...espera, renomeacoes: [{ ...espera.renomeacoes[0], discos: [] }] }, unidades), []);
  assert.deepEqual(T.confirmacaoDeixarDisco(esperas[0]), {
    titulo: "Seguir sem «Arquivo 2» para esta mídia?",
    textos: [
      "A renomeação da pasta de «Câmera principal» para «Câmera B» espera por «Arquivo 2», que não está conectado.",
      "Se você seguir sem ele, as cópias de «Câmera principal» nesse disco deixam de contar para esta mídia. Os outros discos ficam com o nome novo, «Câmera B», e o backup segue só com eles.",
      "Se «Arquivo 2» voltar, a pasta dele fica como está e nada nele é marcado como faltando. Isso só acontece com a sua confirmação: o app nunca deixa um disco de lado sozinho.",
      `${outro} Esse outro disco não muda.`,
    ],
    botao: "Seguir sem «Arquivo 2»",
  });
  assert.equal(T.confirmacaoDeixarDisco({ ...esperas[0], outro: "" }).textos.length, 3);

  // Let go: the job is validated on the drive that is there; the lost drive's row says it was let go.
  assert.equal(deixado.resposta, "«Arquivo 2» deixou de contar para esta mídia. Nos outros discos, a pasta dela se chama agora «Câmera B».");
  assert.deepEqual(T.linhasDeDestino(deixado.estado, unidades).map((d) => [d.sub, d.pct]), [
    ["2/2 conferidos", 100],
    ["deixado de lado para «Câmera B»", 0],
  ]);
  assert.deepEqual(T.esperasDeRenomeacao(deixado.estado, unidades), []);
  assert.deepEqual(T.acoesDoTrabalho(deixado.estado).map((a) => a.acao), ["concluir"]);
  assert.equal(T.ofereceNuvem(deixado.estado), true);
  // A drive let go for one of two media keeps its count for the other.
  const duas = structuredClone(deixado.estado);
  duas.midias.push({ ...duas.midias[0], origem_id: "v-x", apelido: "Drone", deixados: [] });
  duas.destinos[1] = { ...duas.destinos[1], arquivos: 3, verificados: 3 };
  assert.equal(T.linhasDeDestino(duas, unidades)[1].sub, "3/3 conferidos · deixado de lado para «Câmera B»");
});

test("which job the events put on screen, and what the end says", () => {
  const outro = { ...validado, id: "T-outro", projeto_id: P2 };
  assert.equal(T.aposProgresso(null, copiando), copiando, "none shown");
  assert.equal(T.aposProgresso({ ...copiando, verificados: 0 }, copiando), copiando, "the same job");
  assert.equal(T.aposProgresso(outro, copiando), copiando, "another job that copies");
  const terminado = { ...validado, id: "T-terceiro" };
  assert.equal(T.aposProgresso(outro, terminado), outro, "another job's last report does not replace the one shown");
  assert.equal(T.aposProgresso(outro, null), outro);

  assert.deepEqual(T.mensagemDoFim(validado), {
    aviso: { titulo: "Backup validado — integridade confirmada.", texto: "15 cópias conferidas por SHA-256. Pode ejetar as mídias." },
  });
  assert.deepEqual(T.mensagemDoFim(comErros), { toast: "Backup terminou com 3 erros. Veja a lista e tente de novo." });
  assert.deepEqual(T.mensagemDoFim(interrompido), { toast: "Backup interrompido. Você pode retomar." });
  const desconectado = "«Disco 2» está desconectado: as cópias que faltam nele ficam para retomar.";
  assert.deepEqual(T.mensagemDoFim({ ...interrompido, avisos: [desconectado] }),
    { toast: `Backup interrompido. ${desconectado} Você pode retomar.` }, "says why it stopped");
});

test("what each eject answer shows", () => {
  const e = gravado("ejecoes");
  const casos = [
    [{ resultado: "ejetada", nome: "EOS_DIGITAL" }, {}, "Ejetada com segurança", "EOS_DIGITAL foi ejetada. Pode remover.", true, false],
    [{ resultado: "ejetada", nome: "EOS_DIGITAL" }, { marcada: true, destino: true }, "Ejetada com segurança",
      "EOS_DIGITAL foi ejetada. Pode remover. Ela saiu da seleção do backup. O destino do backup nesse disco ficou indisponível até reconectar.", true, false],
    [{ resultado: "desmontada", nome: "PEN", detalhe: "código 0x1" }, { marcada: true }, "Desmontada com segurança",
      "Todos os volumes de PEN foram desmontados, mas o aparelho não aceitou a ejeção física. Pode desconectar o cabo ou o cartão. Ela saiu da seleção do backup.", true, false],
    [{ resultado: "ocupada", nome: "PEN", detalhe: "código 0xC010" }, {}, "Unidade ocupada",
      "Outro programa está usando PEN (por exemplo Finder, Fotos ou Spotlight). Feche o que estiver aberto nela e tente de novo. Nada foi forçado.", false, true],
    [e.em_uso, {}, "Em uso pelo app", "EOS_DIGITAL está sendo usada agora: Copiando EOS_DIGITAL (backup em andamento). Aguarde terminar. Nada foi interrompido.", false, false],
    [e.backup_pendente, { marcada: true }, "Backup ainda não validado", e.backup_pendente.texto, false, false],
    [{ resultado: "nao_compativel", nome: "Disco do sistema", motivo: "é o disco do sistema" }, {}, "Não pode ser ejetada pelo app",
      "Disco do sistema: é o disco do sistema.", false, false],
    [e.desconectada, {}, "Dispositivo desconectado", "A unidade já não está conectada.", false, false],
    [{ resultado: "falhou", nome: "CARTAO", detalhe: "udisks2 indisponível" }, {}, "Não foi possível ejetar",
      "O sistema não concluiu a ejeção de CARTAO. Nada foi forçado; tente de novo.", false, true],
    [{ resultado: "???" }, {}, "Não foi possível ejetar", "O sistema não concluiu a ejeção de Cartão X. Nada foi forçado; tente de novo.", false, true],
  ];
  for (const [r, extra, titulo, texto, aviso, tentar] of casos) {
    const t = T.textoDaEjecao(r, "Cartão X", extra);
    assert.deepEqual([t.titulo, t.texto, t.aviso, t.tentar], [titulo, texto, aviso, tentar], r.resultado);
  }
  assert.equal(T.textoDaEjecao({ resultado: "falhou", nome: "C", detalhe: "udisks2 indisponível" }, "C").detalhe, "udisks2 indisponível");
  assert.equal(T.textoDaEjecao(e.desconectada, "Arquivo 2").texto, "A unidade já não está conectada.");
});

test("ejecting every card: a notice when all left, else the summary grouped", () => {
  const ok = (nome) => ({ nome, resposta: { resultado: "ejetada", nome } });
  assert.deepEqual(T.resumoDoLote([ok("A"), { nome: "B", resposta: { resultado: "desmontada", nome: "B" } }], []), {
    aviso: { titulo: "Mídias ejetadas com segurança", texto: "A, B. Pode remover." },
  });
  // One card is being copied by the app: it is put aside, the others are ejected.
  const e = gravado("ejecoes");
  const r = T.resumoDoLote([ok("<b>x</b>")], [{ nome: "Câmera principal", resposta: e.em_uso }]);
  assert.deepEqual(r.dialogo.grupos, [
    { titulo: "Ejetadas (1)", linhas: ["<b>x</b> foi ejetada. Pode remover."] },
    { titulo: "Não ejetadas (em uso ou não compatíveis) (1)",
      linhas: ["EOS_DIGITAL está sendo usada agora: Copiando EOS_DIGITAL (backup em andamento). Aguarde terminar. Nada foi interrompido."] },
  ]);
  const varios = T.resumoDoLote([
    { nome: "A", resposta: { resultado: "ocupada", nome: "A" } },
    { nome: "B", resposta: { resultado: "falhou", nome: "B", detalhe: "x" } },
    { nome: "C", resposta: { resultado: "desmontada", nome: "C" } },
  ], []);
  assert.deepEqual(varios.dialogo.grupos.map((g) => g.titulo), ["Só desmontadas (1)", "Ocupadas (1)", "Falharam (1)"]);
  assert.deepEqual(T.resumoDoLote([], []), { dialogo: { titulo: "Resumo da ejeção", vazio: "Não há mídias removíveis para ejetar.", grupos: [] } });
});
