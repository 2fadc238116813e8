// What the Cloud Backup view shows in its account, storage, app-folder and project cards, and which
// account it works with, from the replies of `nuvem_estado`, `nuvem_conta`, `nuvem_raizes` and
// `nuvem_projeto`. No DOM here.
import { bytesTxt } from "../backup/formatos.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

// The program's own folder in Drive.
// The button that gives the program a Google client file, and where the file goes: the data folder
// `nuvem_estado` names (its full path).
export const ESCOLHER_CLIENTE = "Escolher o arquivo google-oauth.json…";
export const CLIENTE_INSTALADO = "Acesso ao Google configurado. Agora conecte uma conta.";
export const pastaDeDados = (estado) => (estado && typeof estado.pasta_dados === "string" ? estado.pasta_dados : "");

export const PASTA_DO_APP = "Tolvar's Studio";
// The roots that are not Drive folders.
export const LIBERADOS = "~liberados";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const texto = (v) => (typeof v === "string" ? v : "");
const numero = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const tem = (o, k) => eObjeto(o) && Object.prototype.hasOwnProperty.call(o, k);

// The accounts of a status reply, each with an id.
export function contasDe(estado) {
  return lista(estado && estado.contas).filter((c) => eObjeto(c) && typeof c.id === "string" && c.id !== "");
}

export const conectada = (c) => !!c && c.estado === "conectada";

// The account to work with after a load: the one selected while it is listed, else the first
// connected one, else the first listed, else none.
export function contaEscolhida(contas, atual) {
  if (atual && contas.some((c) => c.id === atual)) return atual;
  const c = contas.find(conectada) || contas[0];
  return c ? c.id : null;
}

// The accounts whose identity and quota are still to be asked in this page load.
export function contasAConferir(contas, conferidas) {
  return contas.filter((c) => conectada(c) && !tem(conferidas, c.id));
}

// The photo when it is an image data address; otherwise the first letter of the name, else of the
// e-mail, else "?".
export function rostoDaConta(c) {
  const foto = texto(c && c.foto);
  if (/^data:image\/[a-z0-9.+-]+[;,]/i.test(foto)) return { foto };
  const base = texto(c && c.nome).trim() || texto(c && c.email).trim() || "?";
  return { inicial: Array.from(base)[0].toUpperCase() };
}

export function nomeDaConta(c) {
  return texto(c && c.nome).trim() || texto(c && c.email);
}

// The account's situation line.
export function situacaoDaConta(c, info) {
  if (!conectada(c)) return { texto: "Reconecte a conta", tom: "aviso" };
  const i = eObjeto(info) ? info[c.id] : undefined;
  if (!eObjeto(i)) return { texto: "Conferindo a conexão…", tom: "" };
  if (typeof i.erro === "string") return { texto: i.erro, tom: "aviso" };
  return { texto: "● Conexão estabelecida", tom: "ok" };
}

export function acessoDaConta(c) {
  return c && c.acesso === "completo"
    ? { texto: "acesso completo", dica: "Acesso completo ao Drive (cliente próprio)", completo: true }
    : { texto: "acesso limitado", dica: `O zelt.studio vê só a pasta ${PASTA_DO_APP} e o que você escolher no Google`, completo: false };
}

export function botaoConectar(contas) {
  return contas.length ? "Conectar outra conta Google" : "Conectar conta Google";
}

// The storage card for an account: a plain message, or the free space, bar and usage line.
export function armazenamento(c, info) {
  if (!c) return { mensagem: "Conecte uma conta Google." };
  if (!conectada(c)) return { mensagem: "Reconecte a conta para ver o espaço." };
  const i = eObjeto(info) ? info[c.id] : undefined;
  if (!eObjeto(i) || typeof i.erro === "string") return { mensagem: "Conferindo o espaço…" };
  const usado = Math.max(0, numero(i.espaco_usado) || 0);
  const total = numero(i.espaco_total);
  if (!total || total <= 0) return { mensagem: `${bytesTxt(usado)} usados · sem limite informado pelo Google` };
  const livre = Math.max(0, total - usado);
  const p = Math.min(100, Math.max(0, Math.round((usado / total) * 100)));
  return {
    livre: `${bytesTxt(livre)} livres de ${bytesTxt(total)}`,
    chip: `${p}% usado`,
    pct: p,
    tom: p > 90 ? "erro" : "aviso",
    linha: `${bytesTxt(usado)} usados · inclui Gmail e Google Fotos (o espaço é da conta, não só da pasta do zelt.studio)`,
    pouco: p > 85,
  };
}

// The app folder card. With full access the roots are the whole Drive, so the card names the
// program's folder, which "Ver arquivos" finds inside "Meu Drive"; with limited access it is the
// first root that is a Drive folder.
export function pastaDoApp(c, raizes) {
  if (!c) return { mensagem: "Conecte uma conta Google." };
  const rs = lista(raizes);
  if (c.acesso === "completo") {
    const meu = rs.find((r) => eObjeto(r) && r.id === "root");
    return meu ? { nome: PASTA_DO_APP, dentroDe: meu } : { mensagem: "Carregando a pasta…" };
  }
  const r = rs.find((x) => eObjeto(x) && typeof x.id === "string" && !x.id.startsWith("~"));
  return r ? { nome: texto(r.nome), raiz: r } : { mensagem: "Carregando a pasta…" };
}

// The studio's projects for the project list: latest event first, projects without a date last.
export function projetosDaLista(casais) {
  const ps = lista(casais).filter((p) => eObjeto(p) && typeof p.id === "string");
  const data = (p) => (typeof p.data === "string" && /^\d{4}-\d{2}-\d{2}/.test(p.data) ? p.data.slice(0, 10) : "");
  return ps
    .map((p, i) => ({ p, i, d: data(p) }))
    .sort((a, b) => (a.d && b.d ? (a.d < b.d ? 1 : a.d > b.d ? -1 : a.i - b.i) : a.d ? -1 : b.d ? 1 : a.i - b.i))
    .map(({ p, d }) => ({ id: p.id, texto: `${texto(p.nomes) || p.id} · ${d ? `${d.slice(8, 10)}/${d.slice(5, 7)}/${d.slice(0, 4)}` : "—"}` }));
}

// The project's destination for an account in a `nuvem_projeto` reply.
export function destinoDaConta(info, conta) {
  return lista(info && info.destinos).find((d) => eObjeto(d) && d.conta === conta) || null;
}

const FILA = ["na_fila", "ativa", "aguardando_conexao", "aguardando_disco", "pausada"];

// The project's transfer counts: verified, without full verification, queued, failed.
export function contagemDoProjeto(info) {
  const linhas = lista(info && info.contagem).filter(eObjeto);
  const soma = (f) => linhas.filter(f).reduce((s, l) => s + (numero(l.n) || 0), 0);
  return {
    linhas: linhas.length,
    verificados: soma((l) => l.verificacao === "verificado"),
    semVerificacao: soma((l) => l.verificacao === "sem_verificacao"),
    naFila: soma((l) => FILA.includes(l.estado)),
    comErro: soma((l) => l.estado === "erro"),
  };
}

export function linhaDaContagem(info) {
  const c = contagemDoProjeto(info);
  if (!c.linhas) return "";
  return `${plural(c.verificados, "verificado", "verificados")} · ${c.semVerificacao} sem verificação completa · ${c.naFila} na fila · ${c.comErro} com erro`;
}
