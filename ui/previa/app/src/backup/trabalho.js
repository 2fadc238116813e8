// The job side of the Media Backup view, from an `EstadoBackup` and the page's selection: why a start
// is not possible, the start button, the bottom bar, the operation summary, the job section (media,
// destinations, counters, failures, actions), which job the events put on screen and what they say.
// No DOM here.
import { bytesTxt, contagem, duracaoTxt, pctPiso } from "./formatos.js";
import { nomeDaUnidade } from "./unidades.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const lista = (v) => (Array.isArray(v) ? v : []);
const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const texto = (v) => (typeof v === "string" ? v : "");

export const copiando = (job) => !!job && job.estado === "copiando";

const erros = (n) => plural(n, "erro", "erros", contagem(n));
const conferidas = (n) => plural(n, "cópia conferida", "cópias conferidas", contagem(n));
const naoPassaram = (n) => plural(n, "arquivo não passou", "arquivos não passaram", contagem(n));

// The reason not to start, or "" when a start is possible. ctx: {job, projetoOk, marcadas (ticked
// connected sources), destinos (their number), validando, relatorio, unidades}.
export function motivoParaNaoIniciar(ctx) {
  const { job, relatorio } = ctx;
  if (copiando(job)) return "Há um backup em andamento.";
  if (!ctx.projetoOk) return "Escolha o projeto.";
  if (!ctx.marcadas) return "Marque ao menos uma mídia em Mídias removíveis.";
  if (!ctx.destinos) return "Escolha ao menos um destino em Armazenamento.";
  if (ctx.validando || !relatorio) return "Conferindo os destinos…";
  if (relatorio.erro) return String(relatorio.erro);
  if (relatorio.pronto === true) return "";
  const conferencias = lista(relatorio.destinos);
  const bloqueios = conferencias
    .filter((c) => c.estado === "bloqueado" || c.estado === "indisponivel")
    .map((c) => {
      const b = lista(c.itens).find((i) => i && i.nivel === "bloqueio");
      return `${nomeDaUnidade(ctx.unidades, c.unidade_id)} — ${b ? b.texto : "indisponível"}`;
    });
  if (bloqueios.length) return bloqueios.join(" · ");
  if (conferencias.some((c) => c.estado === "incompleto")) return "Marque ao menos uma mídia em Mídias removíveis.";
  return texto(relatorio.resumo) || "Os destinos ainda não estão prontos.";
}

// The start button: its text, whether it is disabled and the tooltip.
export function botaoIniciar(job, motivo, iniciando) {
  const t = copiando(job) ? "Copiando…" : iniciando ? "Iniciando…" : "Iniciar backup";
  return { texto: t, desabilitado: !!motivo || iniciando, dica: motivo };
}

// The chosen project's job is validated and the media ticked now (`origens`, drive ids) are all among
// its media: starting would make the same backup again.
export function mesmoBackupValidado(ctx) {
  const { job } = ctx;
  if (!job || job.estado !== "validado" || !ctx.projetoOk || job.projeto_id !== ctx.projetoId) return false;
  const feitas = new Set(lista(job.midias).map((m) => m && m.origem_id));
  return lista(ctx.origens).every((id) => feitas.has(id));
}

// The bottom bar: {titulo, sub, pct (null without a progress bar), novo (the button offers a new
// backup instead of the start)}. ctx adds to the start gate's: motivo, projetoId, origens.
export function barraInferior(ctx) {
  const { job, motivo } = ctx;
  if (copiando(job)) {
    const p = pctPiso(job.verificados, job.arquivos, 0);
    let sub = `${contagem(job.verificados)} de ${plural(job.arquivos, "arquivo pronto", "arquivos prontos", contagem(job.arquivos))}`;
    if (num(job.velocidade) > 0) sub += ` · ${bytesTxt(job.velocidade)}/s`;
    if (typeof job.eta_s === "number") sub += ` · faltam cerca de ${duracaoTxt(job.eta_s)}`;
    sub += " · não ejete as mídias";
    return { titulo: `Copiando e conferindo · ${p}%`, sub, pct: Math.max(2, p) };
  }
  const doProjeto = job && ctx.projetoOk && job.projeto_id === ctx.projetoId;
  if (mesmoBackupValidado(ctx)) {
    return { titulo: "Backup validado", sub: "Integridade confirmada por SHA-256.", pct: null, novo: true };
  }
  if (doProjeto && job.estado === "com_erros") {
    return {
      titulo: "Backup concluído com falhas",
      sub: `${naoPassaram(job.erros)}. Tente de novo só esses no resumo abaixo.`,
      pct: null,
    };
  }
  if (!motivo) {
    return { titulo: "Pronto para iniciar", sub: "A mídia e os destinos estão configurados e possuem espaço suficiente.", pct: null };
  }
  if (!ctx.projetoOk) return { titulo: "Aguardando seleção do projeto", sub: "", pct: null };
  if (!ctx.marcadas) return { titulo: "Selecione uma mídia", sub: "", pct: null };
  if (!ctx.destinos) return { titulo: "Escolha pelo menos um destino", sub: "", pct: null };
  if (/não cabe|espaço/i.test(motivo)) return { titulo: "Espaço insuficiente", sub: motivo, pct: null };
  if (ctx.validando || !ctx.relatorio) return { titulo: "Conferindo os destinos…", sub: "", pct: null };
  return { titulo: "Ainda não dá para iniciar", sub: motivo, pct: null };
}

// The operation summary's four figures.
export function resumoOperacao({ job, projetoId, marcadas, relatorio, destinos }) {
  const doProjeto = job && projetoId && job.projeto_id === projetoId;
  const primeiro = lista(relatorio && relatorio.destinos)[0];
  const tamanho = primeiro && num(primeiro.necessario) > 0 ? bytesTxt(primeiro.necessario) : null;
  return {
    arquivos: doProjeto ? { valor: contagem(job.arquivos), rotulo: "Arquivos" } : { valor: "—", rotulo: "Arquivos · ao iniciar" },
    midias: { valor: marcadas ? contagem(marcadas) : "—", rotulo: "Mídias selecionadas" },
    // The need of the first destination: the sources' bytes, a block per item and the safety margin.
    tamanho: tamanho ? { valor: tamanho, rotulo: "Necessário + margem" } : { valor: "—", rotulo: "Necessário · ao validar" },
    destinos: { valor: contagem(destinos), rotulo: destinos === 1 ? "Destino selecionado" : "Destinos selecionados" },
  };
}

function velocidadeTxt(job) {
  return num(job.velocidade) > 0 ? `${bytesTxt(job.velocidade)}/s` : "calculando a velocidade";
}

// The heading of the job section by state, or null.
export function cabecalhoTrabalho(job) {
  switch (job && job.estado) {
    case "copiando": {
      let sub = velocidadeTxt(job);
      if (typeof job.eta_s === "number") sub += ` · faltam cerca de ${duracaoTxt(job.eta_s)}`;
      return { titulo: "Copiando e conferindo…", sub: `${sub} · não ejete as mídias`, pilula: { texto: "Em andamento", tom: "aviso" } };
    }
    case "validado":
      return {
        titulo: "Backup validado — integridade confirmada.",
        sub: `${conferidas(job.verificados)} por SHA-256 em ${plural(lista(job.destinos).length, "destino", "destinos")}. Pode ejetar as mídias.`,
        pilula: null,
      };
    case "com_erros":
      return {
        titulo: "Backup com falhas",
        sub: `${naoPassaram(job.erros)}. Os que passaram estão preservados.`,
        pilula: { texto: "Com falhas", tom: "erro" },
      };
    case "interrompido":
      return {
        titulo: "Backup interrompido",
        sub: `${contagem(job.verificados)} de ${conferidas(job.arquivos)}. Ao retomar, nada do que já foi conferido é refeito.`,
        pilula: { texto: "Parcial", tom: "aviso" },
      };
    default:
      return null;
  }
}

const nomeMidia = (m) => (texto(m.apelido).trim() ? m.apelido : texto(m.nome));

// A rename of one of the job's media folders still stands: every other step of the job is refused
// until it ends (or the owner lets a lost drive go).
const renomeacaoEspera = (job) => lista(job && job.renomeacoes).length > 0;

// A validated job is offered to the Cloud Backup, but not while a rename of one of its media's
// folders stands: its folders are between two names.
export const ofereceNuvem = (job) => !!job && job.estado === "validado" && !renomeacaoEspera(job);

// One row per medium of the job.
export function linhasDeMidia(job) {
  const roda = copiando(job);
  const renomear = !roda && !renomeacaoEspera(job);
  return lista(job && job.midias).map((m) => {
    const pct = pctPiso(m.bytes_feitos, m.bytes_total, 100);
    const pilula = m.validada
      ? { texto: "Validada", tom: "ok" }
      : num(m.erros) > 0
        ? { texto: erros(m.erros), tom: "erro" }
        : { texto: `${pct}%`, tom: "" };
    let sub = `${bytesTxt(m.bytes_feitos)} de ${bytesTxt(m.bytes_total)} · ${contagem(m.verificados)} de ${conferidas(m.copias)}`;
    if (roda && texto(m.atual)) sub += ` · ${m.atual}`;
    return { origem: texto(m.origem_id), nome: nomeMidia(m), renomear, pilula, pct, sub };
  });
}

// One row per destination of the job. A destination the owner let go for some media says so; one let
// go for every medium of the job shows no count.
export function linhasDeDestino(job, unidades) {
  const midias = lista(job && job.midias);
  return lista(job && job.destinos).map((d) => {
    const deixada = midias.filter((m) => lista(m.deixados).includes(d.destino_id));
    const nada = deixada.length > 0 && deixada.length === midias.length;
    const partes = nada ? [] : [`${contagem(d.verificados)}/${contagem(d.arquivos)} conferidos`];
    if (num(d.erros) > 0) partes.push(erros(d.erros));
    if (texto(d.motivo)) partes.push(d.motivo);
    if (deixada.length) partes.push(`deixado de lado para ${deixada.map((m) => `«${nomeMidia(m)}»`).join(", ")}`);
    const pct = nada ? 0 : pctPiso(d.bytes_feitos, d.bytes, 100);
    return { nome: nomeDaUnidade(unidades, d.unidade_id, texto(d.nome)), sub: partes.join(" · "), pct };
  });
}

// The drives a rename of one of the job's media folders waits for that are not connected now: the
// owner may go on without each one, for that medium. [{origem, unidade, disco (its name), midia (the
// medium's name), apelido (the new folder name), outro (says another drive is where it was)}].
export function esperasDeRenomeacao(job, unidades) {
  const midias = lista(job && job.midias);
  return lista(job && job.renomeacoes).flatMap((r) => {
    const m = midias.find((x) => x.origem_id === r.origem_id);
    return lista(r.discos)
      .filter((d) => d && d.conectado === false)
      .map((d) => ({
        origem: texto(r.origem_id),
        unidade: texto(d.unidade_id),
        disco: texto(d.nome) || nomeDaUnidade(unidades, d.unidade_id),
        midia: m ? nomeMidia(m) : nomeDaUnidade(unidades, r.origem_id),
        apelido: texto(r.apelido),
        outro: texto(d.outro),
      }));
  });
}

// What the confirmation of going on without a drive says: {titulo, textos, botao}.
export function confirmacaoDeixarDisco(e) {
  const textos = [
    `A renomeação da pasta de «${e.midia}» para «${e.apelido}» espera por «${e.disco}», que não está conectado.`,
    `Se você seguir sem ele, as cópias de «${e.midia}» nesse disco deixam de contar para esta mídia. Os outros discos ficam com o nome novo, «${e.apelido}», e o backup segue só com eles.`,
    `Se «${e.disco}» voltar, a pasta dele fica como está e nada nele é marcado como faltando. Isso só acontece com a sua confirmação: o app nunca deixa um disco de lado sozinho.`,
  ];
  if (e.outro) textos.push(`${e.outro} Esse outro disco não muda.`);
  return { titulo: `Seguir sem «${e.disco}» para esta mídia?`, textos, botao: `Seguir sem «${e.disco}»` };
}

export function contadores(job) {
  const e = num(job && job.erros);
  return {
    copiados: contagem(job && job.copiados),
    verificados: contagem(job && job.verificados),
    erros: contagem(e),
    pilula: { texto: `${contagem(e)} ${e === 1 ? "erro" : "erros"}`, tom: e > 0 ? "erro" : "ok" },
  };
}

// The failed copies: the list's title, whether it starts open, and at most 50 entries with names.
export function falhasDoTrabalho(job, unidades) {
  const falhas = lista(job && job.falhas).filter(Array.isArray);
  if (!falhas.length) return null;
  const midias = lista(job.midias);
  const destinos = lista(job.destinos);
  const nomeDaMidia = (id) => {
    const m = midias.find((x) => x.origem_id === id);
    return m ? nomeMidia(m) : nomeDaUnidade(unidades, id);
  };
  const nomeDoDestino = (id) => {
    const d = destinos.find((x) => x.destino_id === id);
    return d ? nomeDaUnidade(unidades, d.unidade_id, texto(d.nome)) : "Destino";
  };
  return {
    titulo: `Arquivos com falha (${contagem(falhas.length)})`,
    aberta: !copiando(job),
    itens: falhas.slice(0, 50).map(([origem, rel, destino, erro]) => ({
      arquivo: `${nomeDaMidia(origem)} · ${texto(rel)}`,
      erro: `${nomeDoDestino(destino)}: ${texto(erro)}`,
    })),
  };
}

// The actions offered under the job section: [{acao, texto, tipo}] with acao one of "retentar",
// "retomar", "concluir", "descartar".
export function acoesDoTrabalho(job) {
  if (!job || copiando(job)) return [];
  // While a rename stands, resuming, retrying and discarding are refused: only closing is offered.
  if (renomeacaoEspera(job)) return job.estado === "validado" ? [{ acao: "concluir", texto: "Concluir", tipo: "botao" }] : [];
  switch (job.estado) {
    case "com_erros":
      return [{ acao: "retentar", texto: "Tentar novamente os arquivos com erro", tipo: "botao" }];
    case "interrompido":
      return [
        { acao: "retomar", texto: "Retomar", tipo: "botao" },
        ...(num(job.erros) > 0 ? [{ acao: "retentar", texto: "Retomar e tentar de novo os com erro", tipo: "botao" }] : []),
      ];
    case "validado":
      return [{ acao: "concluir", texto: "Concluir", tipo: "botao" }];
    default:
      return [{ acao: "descartar", texto: "Descartar este backup", tipo: "link" }];
  }
}

// The job a "backup-progresso" event leaves on screen: it replaces none, the same job, or any job
// that is copying.
export function aposProgresso(atual, evento) {
  if (!evento || typeof evento !== "object") return atual;
  if (!atual || atual.id === evento.id || copiando(evento)) return evento;
  return atual;
}

// What "backup-fim" says: a notice for a validated job, else a short message; an interrupted job says
// why it stopped (the warnings of its run).
export function mensagemDoFim(job) {
  if (job.estado === "validado") {
    return {
      aviso: {
        titulo: "Backup validado — integridade confirmada.",
        texto: `${conferidas(job.verificados)} por SHA-256. Pode ejetar as mídias.`,
      },
    };
  }
  if (job.estado === "com_erros") return { toast: `Backup terminou com ${erros(job.erros)}. Veja a lista e tente de novo.` };
  const porque = lista(job.avisos).map(texto).filter(Boolean).join(" ");
  return { toast: porque ? `Backup interrompido. ${porque} Você pode retomar.` : "Backup interrompido. Você pode retomar." };
}

// ---- Ejection

const EJECAO = {
  ejetada: ["Ejetada com segurança", (n) => `${n} foi ejetada. Pode remover.`],
  desmontada: [
    "Desmontada com segurança",
    (n) => `Todos os volumes de ${n} foram desmontados, mas o aparelho não aceitou a ejeção física. Pode desconectar o cabo ou o cartão.`,
  ],
  ocupada: [
    "Unidade ocupada",
    (n) => `Outro programa está usando ${n} (por exemplo Finder, Fotos ou Spotlight). Feche o que estiver aberto nela e tente de novo. Nada foi forçado.`,
  ],
  em_uso: ["Em uso pelo app", (n, r) => `${n} está sendo usada agora: ${lista(r.operacoes).join(", ")}. Aguarde terminar. Nada foi interrompido.`],
  backup_pendente: ["Backup ainda não validado", (n, r) => texto(r.texto)],
  nao_compativel: ["Não pode ser ejetada pelo app", (n, r) => `${n}: ${texto(r.motivo)}.`],
  desconectada: ["Dispositivo desconectado", () => "A unidade já não está conectada."],
};
const FALHOU = ["Não foi possível ejetar", (n) => `O sistema não concluiu a ejeção de ${n}. Nada foi forçado; tente de novo.`];

// What an eject answer shows: {resultado, titulo, texto, aviso (a notice rather than a dialog),
// detalhe, tentar (offer "Tentar de novo")}. `extra` notes for a notice: {marcada, destino}.
export function textoDaEjecao(resposta, nomeDaUnidadeAntes, extra = {}) {
  const r = resposta && typeof resposta === "object" ? resposta : { resultado: "falhou" };
  const nome = texto(r.nome) || nomeDaUnidadeAntes;
  const [titulo, fazer] = EJECAO[r.resultado] || FALHOU;
  const aviso = r.resultado === "ejetada" || r.resultado === "desmontada";
  let t = fazer(nome, r);
  if (aviso && extra.marcada) t += " Ela saiu da seleção do backup.";
  if (aviso && extra.destino) t += " O destino do backup nesse disco ficou indisponível até reconectar.";
  const conhecido = Object.prototype.hasOwnProperty.call(EJECAO, r.resultado);
  return {
    resultado: r.resultado,
    titulo,
    texto: t,
    aviso,
    detalhe: aviso ? "" : texto(r.detalhe),
    tentar: r.resultado === "ocupada" || !conhecido,
  };
}

export const ejetou = (resultado) => resultado === "ejetada" || resultado === "desmontada";

// The end of a batch ejection: a notice when every eligible drive left, else the summary dialog's
// groups. itens: [{nome, resposta}] of the drives ejected; deixadas: [{nome, resposta}] put aside.
export function resumoDoLote(itens, deixadas) {
  if (itens.length && !deixadas.length && itens.every((i) => ejetou(i.resposta && i.resposta.resultado))) {
    return { aviso: { titulo: "Mídias ejetadas com segurança", texto: `${itens.map((i) => i.nome).join(", ")}. Pode remover.` } };
  }
  const grupos = [
    ["Ejetadas", itens.filter((i) => i.resposta && i.resposta.resultado === "ejetada")],
    ["Só desmontadas", itens.filter((i) => i.resposta && i.resposta.resultado === "desmontada")],
    ["Ocupadas", itens.filter((i) => i.resposta && ["ocupada", "em_uso"].includes(i.resposta.resultado))],
    ["Falharam", itens.filter((i) => !i.resposta || !["ejetada", "desmontada", "ocupada", "em_uso"].includes(i.resposta.resultado))],
    ["Não ejetadas (em uso ou não compatíveis)", deixadas],
  ]
    .filter(([, v]) => v.length)
    .map(([titulo, v]) => ({ titulo: `${titulo} (${v.length})`, linhas: v.map((i) => textoDaEjecao(i.resposta, i.nome).texto) }));
  return { dialogo: { titulo: "Resumo da ejeção", vazio: itens.length || deixadas.length ? "" : "Não há mídias removíveis para ejetar.", grupos } };
}
