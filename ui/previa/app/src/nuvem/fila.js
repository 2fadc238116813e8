// What the Cloud Backup view shows of the transfer queue (`nuvem_fila`): the state and verification
// labels, the speed-limit choices, the summary bar, the groups with their origin and progress, which
// groups start open and which files they list, and each file's line. No DOM here.
import { bytesTxt, duracaoTxt, pctPiso } from "../backup/formatos.js";
import { nomeUnidade } from "../backup/unidades.js";

export const NV_ESTADOS = {
  na_fila: "Na fila",
  pausada: "Pausado",
  aguardando_conexao: "Aguardando conexão",
  aguardando_disco: "Aguardando o disco",
  requer_autenticacao: "Reconecte a conta",
  concluida: "Concluído",
  erro: "Com erro",
  cancelada: "Cancelado",
  ativa: "",
};

const VERIFICACOES = {
  verificado: { texto: "Verificado (SHA-256)", tom: "ok", dica: "SHA-256 do Google igual ao do arquivo" },
  sem_verificacao: { texto: "Concluído sem verificação completa", tom: "aviso",
    dica: "O Google não informou o SHA-256 nem o MD5 deste arquivo" },
  divergente: { texto: "SHA-256 diferente", tom: "erro", dica: "" },
  conferindo: { texto: "Enviado · conferindo SHA-256…", tom: "", dica: "O Google ainda está calculando o SHA-256; a conferência continua sozinha" },
};

// Where Google gave no SHA-256 the file was compared by its MD5: the label names the sum compared.
const VERIFICACOES_MD5 = {
  verificado: { texto: "Verificado (MD5)", tom: "ok", dica: "O Google não informou o SHA-256; o MD5 do Google é igual ao do arquivo" },
  divergente: { texto: "MD5 diferente", tom: "erro", dica: "" },
};

export const LIMITES = [
  [0, "Sem limite"], [1000000, "1 MB/s"], [5000000, "5 MB/s"], [10000000, "10 MB/s"], [25000000, "25 MB/s"], [50000000, "50 MB/s"],
];

// Groups list at most this many files, and open by themselves only up to this size.
export const MAX_ARQUIVOS_GRUPO = 60;

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === "string" ? v : "");
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const tem = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

const PENDENTES_DE_REDE = ["na_fila", "aguardando_conexao", "ativa"];
const VIVOS_NO_GRUPO = ["ativa", "erro", "aguardando_conexao", "aguardando_disco"];
const MOSTRADOS_FECHADO = ["ativa", "erro", "aguardando_conexao", "aguardando_disco", "na_fila", "pausada"];

// Differences that were not found by comparing Google's sums, told by the engine's text for them: a
// size that differs, and a local copy that no longer has its validated backup's SHA-256.
const DIFERENCAS_PELO_TEXTO = {
  "O tamanho no Google Drive é diferente do arquivo local.": { texto: "Tamanho diferente", tom: "erro", dica: "" },
  "A cópia local não confere com o backup validado (SHA-256 diferente). Este envio NÃO conta como backup.":
    VERIFICACOES.divergente,
};

// The engine's text for a difference starts the row's text, which may go on (a cut copy left on the Drive).
function diferencaPeloTexto(erro) {
  const achado = Object.keys(DIFERENCAS_PELO_TEXTO).find((t) => erro === t || erro.startsWith(`${t} `));
  return achado ? DIFERENCAS_PELO_TEXTO[achado] : null;
}

// `item`, when given, tells by its text what differed when no sum of Google's was compared, and by its sums whether
// the comparison was by MD5 (no SHA-256 from Google).
export function verificacaoDe(v, item) {
  if (typeof v !== "string") return null;
  const pelaDiferenca = v === "divergente" && eObjeto(item) ? diferencaPeloTexto(texto(item.erro)) : null;
  if (pelaDiferenca) return pelaDiferenca;
  const porMd5 = eObjeto(item) && !texto(item.sha_remoto) && texto(item.md5_remoto) !== "";
  if (porMd5 && tem(VERIFICACOES_MD5, v)) return VERIFICACOES_MD5[v];
  return tem(VERIFICACOES, v) ? VERIFICACOES[v] : null;
}

// The label of a state; "ativa" reads as the direction of the transfer; an unknown state as itself.
export function rotuloEstado(item) {
  const e = texto(item && item.estado);
  if (e === "ativa") return item.tipo === "envio" ? "Enviando" : "Baixando";
  return tem(NV_ESTADOS, e) ? NV_ESTADOS[e] : e;
}

// The choice shown as selected: the one equal to the stored limit, else the first.
export function limiteMostrado(bps) {
  const achado = LIMITES.find(([v]) => v === bps);
  return achado ? achado[0] : LIMITES[0][0];
}

export function textoDoLimite(bps) {
  return bps ? `Velocidade limitada a ${bytesTxt(bps)}/s` : "Sem limite de velocidade";
}

// The queue reply made safe to read: items with an id, groups by id, the running speeds.
export function filaDe(r) {
  const f = eObjeto(r) ? r : {};
  const itens = lista(f.itens).filter((it) => eObjeto(it) && Number.isInteger(it.id));
  const grupos = new Map();
  for (const g of lista(f.grupos)) if (eObjeto(g) && typeof g.id === "string" && !grupos.has(g.id)) grupos.set(g.id, g);
  const ativa = eObjeto(f.ativa) ? f.ativa : null;
  return { itens, grupos, ativa, limite: numero(f.limite_bps), pausa: f.pausa_geral === true };
}

const velocidadeDe = (ativa) => numero(ativa && ativa.velocidade);
const velocidadeDoItem = (ativa, id) => (ativa && eObjeto(ativa.por) ? numero(ativa.por[String(id)]) : 0);

// The summary bar over the live items; null when nothing is pending.
export function resumoDaFila(fila) {
  const vivos = fila.itens.filter((it) => it.estado !== "cancelada");
  const total = vivos.reduce((s, it) => s + numero(it.bytes), 0);
  const feito = vivos.reduce((s, it) => s + numero(it.feitos), 0);
  const pendentes = vivos.filter((it) => it.estado !== "concluida" && it.estado !== "erro");
  if (!pendentes.length) return null;
  const falta = pendentes.reduce((s, it) => s + Math.max(0, numero(it.bytes) - numero(it.feitos)), 0);
  // Without network only while nothing is sending: one transfer waiting for the network beside others
  // that move bytes is a passing failure, not a lost connection.
  const semRede = fila.itens.some((it) => it.estado === "aguardando_conexao") && !fila.itens.some((it) => it.estado === "ativa");
  const disco = fila.itens.find((it) => it.estado === "aguardando_disco");
  const vel = velocidadeDe(fila.ativa);
  let titulo;
  if (disco) titulo = `${texto(disco.erro) || "Aguardando o disco"} — continua sozinho quando ele voltar`;
  else if (semRede) titulo = "Sem conexão — continua sozinho quando a internet voltar";
  else if (fila.ativa) titulo = "Enviando para o Google Drive";
  else if (fila.pausa) titulo = "Pausado";
  else titulo = "Na fila";
  let linha = `${pctPiso(feito, total, 100)}% · ${bytesTxt(feito)} de ${bytesTxt(total)}`;
  if (vel > 0 && !semRede) linha += ` · ${bytesTxt(vel)}/s · faltam cerca de ${duracaoTxt(falta / vel)}`;
  return {
    titulo, linha, pct: pctPiso(feito, total, 100),
    tom: semRede ? "aviso" : total > 0 && feito >= total ? "ok" : "azul",
  };
}

// The queue's head: current speed and the global buttons.
export function cabecaDaFila(fila) {
  const vel = velocidadeDe(fila.ativa);
  return { velocidade: vel > 0 ? `${bytesTxt(vel)}/s` : "", limite: limiteMostrado(fila.limite), pausa: fila.pausa };
}

// Whether `caminho` is `raiz` or lies below it, comparing whole components.
function dentroDe(caminho, raiz) {
  if (!raiz) return false;
  if (raiz === "/") return caminho.startsWith("/");
  const r = raiz.endsWith("/") ? raiz.slice(0, -1) : raiz;
  return caminho === r || caminho.startsWith(r + "/");
}

// Where removable drives are mounted when the drive list does not know them any more: the name is
// the folder right under the root.
const RAIZES_REMOVIVEIS = [/^\/Volumes\/([^/]+)(?:\/|$)/, /^\/run\/media\/[^/]+\/([^/]+)(?:\/|$)/, /^\/media\/[^/]+\/([^/]+)(?:\/|$)/,
  /^\/mnt\/([^/]+)(?:\/|$)/];

// The origin of an upload: the listed drive whose mount path holds the file (the deepest mount wins);
// a path under a removable mount root of a drive that is not listed names that folder; anything else,
// the system disk included, is "este computador".
export function origemDoArquivo(local, unidades) {
  const caminho = texto(local);
  if (!caminho.startsWith("/")) return "este computador";
  let melhor = null;
  for (const u of lista(unidades)) {
    if (!eObjeto(u)) continue;
    const m = texto(u.montagem);
    if (!m.startsWith("/") || !dentroDe(caminho, m)) continue;
    if (!melhor || m.length > texto(melhor.montagem).length) melhor = u;
  }
  if (melhor && melhor.disco_do_sistema !== true && melhor.montagem !== "/") return nomeUnidade(melhor);
  // Only the system disk holds it: a drive that is not mounted any more left its folder under a
  // removable mount root; anything else is on this computer.
  for (const re of RAIZES_REMOVIVEIS) {
    const m = re.exec(caminho);
    if (m) return m[1];
  }
  return "este computador";
}

const concluido = (it) => it.estado === "concluida";

// The transfer groups in the order of their first item, each with its title, origin, remote path,
// progress, whether it is open, the files it lists and its foot.
export function gruposDaFila(fila, abertos, unidades) {
  const porGrupo = new Map();
  for (const it of fila.itens) {
    const g = texto(it.grupo);
    if (!porGrupo.has(g)) porGrupo.set(g, []);
    porGrupo.get(g).push(it);
  }
  const escolhas = eObjeto(abertos) ? abertos : {};
  return [...porGrupo.entries()].map(([id, itens]) => {
    const g = fila.grupos.get(id);
    const titulo = (g && texto(g.titulo)) || id;
    const envio = itens.find((it) => it.tipo === "envio");
    const total = itens.reduce((s, it) => s + numero(it.bytes), 0);
    const feito = itens.reduce((s, it) => s + numero(it.feitos), 0);
    const completo = itens.every(concluido) || (total > 0 && feito >= total);
    const escolha = tem(escolhas, id) ? escolhas[id] === true : null;
    const aberto = escolha !== null ? escolha : itens.some((it) => VIVOS_NO_GRUPO.includes(it.estado)) && itens.length <= MAX_ARQUIVOS_GRUPO;
    const mostrados = !aberto ? [] : (escolha === true ? itens : itens.filter((it) => MOSTRADOS_FECHADO.includes(it.estado))).slice(0, MAX_ARQUIVOS_GRUPO);
    let pe = escolha === true ? "Esconder arquivos" : `Ver os ${itens.length} arquivo(s)`;
    const verificados = itens.filter((it) => it.verificacao === "verificado").length;
    const extra = !aberto && itens.length > mostrados.length ? `${verificados} verificado(s)` : "";
    return {
      id, titulo,
      origem: envio ? origemDoArquivo(envio.local, unidades) : null,
      caminho: g ? texto(g.caminho) : "",
      linha: `${pctPiso(feito, total, 100)}% · ${bytesTxt(feito)} de ${bytesTxt(total)} · ${itens.length} arquivo(s)`,
      pct: pctPiso(feito, total, 100),
      tom: completo ? "ok" : "azul",
      aberto, itens: mostrados, pe, extra,
    };
  });
}

// One file's line: direction, name, the error in its context, progress, the state and the buttons.
export function linhaDoItem(it, ativa) {
  const e = texto(it.estado);
  const erro = texto(it.erro);
  let aviso = null;
  if (erro) {
    if (e === "aguardando_disco") aviso = { texto: `${erro} — continua sozinho quando ele voltar, sem perder o que já subiu`, tom: "aviso" };
    else if (PENDENTES_DE_REDE.includes(e)) aviso = { texto: `Oscilação: ${erro} — tentando de novo sozinho, sem perder o que já subiu`, tom: "aviso" };
    else aviso = { texto: erro, tom: "crit" };
  }
  const bytes = numero(it.bytes);
  const feitos = numero(it.feitos);
  const pct = bytes > 0 ? Math.min(100, Math.max(0, Math.round((feitos / bytes) * 100))) : e === "concluida" ? 100 : 0;
  const tom = e === "concluida" ? "ok" : e === "erro" ? "erro" : e === "pausada" ? "aviso" : "azul";
  let progresso = `${bytesTxt(feitos)} de ${bytesTxt(bytes)}`;
  const vel = e === "ativa" ? velocidadeDoItem(ativa, it.id) : 0;
  if (vel > 0) progresso += ` · ${bytesTxt(vel)}/s`;
  const estados = [];
  const ver = verificacaoDe(it.verificacao, it);
  if (e === "concluida") estados.push(ver && it.verificacao !== "divergente" ? ver : { texto: NV_ESTADOS.concluida, tom: "ok", dica: "" });
  else {
    estados.push({ texto: rotuloEstado(it), tom: e === "erro" ? "erro" : "", dica: "" });
    if (it.verificacao === "divergente") estados.push(ver);
  }
  const botoes = [];
  if (["ativa", "na_fila", "aguardando_conexao", "aguardando_disco"].includes(e)) botoes.push(["pausar", "Pausar"]);
  if (e === "pausada") botoes.push(["retomar", "Retomar"]);
  if (e === "erro" || e === "cancelada") botoes.push(["tentar", "Tentar de novo"]);
  if (e !== "concluida" && e !== "cancelada") botoes.push(["cancelar", "Cancelar"]);
  return {
    id: it.id, seta: it.tipo === "envio" ? "↑" : "↓", nome: texto(it.rel) || texto(it.nome),
    aviso, pct, tom, progresso, estados, botoes,
  };
}
