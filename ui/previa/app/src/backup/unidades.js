// What the Media Backup view shows of the drives of `unidades_listar`: the two columns, names, kind
// labels, the hint, usage and role lines, the freshness of a reading, the destination lines of a
// storage drive, the drive document a role or nickname change writes, and the storage view's drive
// rows. No DOM here.
import { barraDeUso, bytesTxt, idadeTxt } from "./formatos.js";

export const COLUNAS = {
  origem: {
    titulo: "Mídias removíveis",
    subtitulo: "Origens dos arquivos",
    vazio: "Conecte um cartão, pendrive, câmera (modo armazenamento USB) ou gravador.",
  },
  destino: {
    titulo: "Armazenamento",
    subtitulo: "Destinos possíveis",
    vazio: "Nenhuma unidade de armazenamento encontrada.",
  },
};

const TIPOS = {
  interno: "Disco interno",
  cartao_sd: "Cartão SD",
  removivel: "Mídia removível",
  externo: "Disco externo",
  rede: "Unidade de rede",
  imagem: "Imagem de disco",
};

const texto = (v) => (typeof v === "string" ? v : "");
const lista = (v) => (Array.isArray(v) ? v : []);

export function rotuloTipo(tipo) {
  return Object.prototype.hasOwnProperty.call(TIPOS, tipo) ? TIPOS[tipo] : "Unidade";
}

// The drives of a reply (an empty list for anything else).
export function unidadesDe(info) {
  return lista(info && info.unidades).filter((u) => u && typeof u === "object" && typeof u.id === "string");
}

export function temApelido(u) {
  return texto(u && u.apelido).trim() !== "";
}

// The drive's nickname, else its volume name, else "Sem nome".
export function nomeUnidade(u) {
  if (temApelido(u)) return u.apelido;
  return texto(u && u.nome_volume) || "Sem nome";
}

// The name of the drive with that id; `reserva` (else "Unidade") when it is not listed.
export function nomeDaUnidade(unidades, id, reserva) {
  const u = lista(unidades).find((x) => x && x.id === id);
  return u ? nomeUnidade(u) : reserva || "Unidade";
}

// The drives of one column ("origem" or "destino"), connected or not; the column lists the connected.
export function daColuna(unidades, coluna) {
  return lista(unidades).filter((u) => u.funcao === coluna);
}

export function conectadas(unidades) {
  return lista(unidades).filter((u) => u.conectada !== false);
}

// What makes a new validation worth asking: each drive's id, connection and path.
export function triplas(unidades) {
  return JSON.stringify(lista(unidades).map((u) => [u.id, u.conectada !== false, texto(u.caminho)]));
}

// How the drive's connection reads in its hint line; a connection the studio has no word for (a
// virtual one, or one this list does not know) is left out.
const PROTOCOLOS = { USB: "USB", "Secure Digital": "leitor SD", "PCI-Express": "PCI Express", SATA: "SATA" };
const rotuloProtocolo = (p) => (Object.prototype.hasOwnProperty.call(PROTOCOLOS, p) ? PROTOCOLOS[p] : "");

// The hint line: kind, device, file system; and the backup mark of a source.
export function dicaUnidade(u) {
  const aparelho = [rotuloProtocolo(u.protocolo), u.fabricante, u.modelo].map(texto).filter(Boolean).join(" ");
  const partes = [rotuloTipo(u.tipo), aparelho, texto(u.sistema_arquivos)].filter(Boolean);
  let backup = null;
  if (u.backup_validado === true) backup = { texto: "backup validado", tom: "ok" };
  else if (u.backup_pendente) backup = { texto: "backup não validado", tom: "aviso" };
  return { texto: partes.join(" · "), backup };
}

// "{capacidade} · {usado} utilizados" (plus the free bytes of a storage drive) and its bar.
export function usoUnidade(u, comLivre = false) {
  let t = `${bytesTxt(u.capacidade)} · ${bytesTxt(u.usado)} utilizados`;
  if (comLivre) t += ` · ${bytesTxt(u.livre)} livres`;
  return { texto: t, ...barraDeUso(u.usado, u.capacidade) };
}

// The file-size limit of a FAT drive, or "".
export function limiteTxt(u) {
  if (u.limite_arquivo === null || u.limite_arquivo === undefined) return "";
  return `${texto(u.sistema_arquivos).toUpperCase()}: não aceita arquivos acima de 4 GB`;
}

// The role line of a card: who chose the role, the uncertain mark, and the links it offers.
export function linhaFuncao(u) {
  const manual = u.funcao_manual === true;
  const outra = u.funcao === "origem" ? "destino" : "origem";
  return {
    texto: manual ? "Função escolhida por você" : `Automático: ${texto(u.motivo_funcao)}`,
    incerta: u.funcao_incerta === true && !manual,
    trocarPara: lista(u.funcoes_possiveis).includes(outra) ? outra : null,
    voltar: manual,
  };
}

// The drive's `midias` document after a role or nickname change: the stored fields kept, the change
// applied, and what the drive looks like now.
export function documentoDaMidia(atual, u, mudanca, agoraIso) {
  const base = atual && typeof atual === "object" && !Array.isArray(atual) ? atual : {};
  return {
    ...base,
    ...mudanca,
    nome_volume: u.nome_volume,
    sistema_arquivos: u.sistema_arquivos,
    capacidade: u.capacidade,
    tipo: u.tipo,
    fabricante: u.fabricante,
    modelo: u.modelo,
    atualizadoEm: agoraIso,
  };
}

export function avisoFuncao(nome, funcao) {
  if (funcao === null) return `${nome} voltou à classificação automática.`;
  return `${nome} passa a aparecer em ${COLUNAS[funcao].titulo}. Lembrado para esta mídia.`;
}

// The nickname as saved (trimmed, null when empty) and the message that follows.
export function apelidoSalvo(digitado) {
  const t = String(digitado ?? "").trim();
  return t
    ? { apelido: t, aviso: `Mídia chamada de "${t}". Será sugerido ao reconectar.` }
    : { apelido: null, aviso: "Nome removido" };
}

// The freshness line of a column: reading, failed, or the age of the last reading.
export function frescor(coluna, aoVivo, agoraMs) {
  if (coluna.lendo) return "atualizando…";
  if (coluna.erro) return "falha ao ler";
  if (!coluna.em) return "";
  return `${aoVivo ? "ao vivo · " : ""}conferido ${idadeTxt(agoraMs - coluna.em)}`;
}

export function selecaoTxt(k, n) {
  return `${k} de ${n} ${k === 1 ? "selecionada" : "selecionadas"}`;
}

// The chosen destinations that lie on a drive, in list order.
export function destinosNaUnidade(destinos, id) {
  return lista(destinos).filter((d) => d && d.unidade_id === id);
}

// One "Destino:" line of a storage card.
export function linhaDestino(d, u) {
  const raiz = d.caminho === u.caminho || texto(d.relativo) === "";
  return { caminho: texto(d.caminho), raiz };
}

// The storage indicator: the connected storage drives' capacity and free space, or null.
export function armazenamentoTotal(unidades) {
  const com = conectadas(daColuna(unidades, "destino")).filter((u) => typeof u.capacidade === "number" && u.capacidade > 0);
  if (!com.length) return null;
  const capacidade = com.reduce((s, u) => s + u.capacidade, 0);
  const usado = com.reduce((s, u) => s + (typeof u.usado === "number" ? u.usado : 0), 0);
  return { capacidade, livre: Math.max(0, capacidade - usado), ...barraDeUso(usado, capacidade) };
}

// Rows of the storage view's drive list: every connected drive of either column.
export function linhasArmazenamento(info) {
  return conectadas(unidadesDe(info))
    .filter((u) => u.funcao === "origem" || u.funcao === "destino")
    .map((u) => {
      const uso = usoUnidade(u, u.funcao === "destino");
      return { id: u.id, nome: nomeUnidade(u), dica: dicaUnidade(u), uso, usadoTxt: `${uso.pct}% usado` };
    });
}
