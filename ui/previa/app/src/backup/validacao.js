// The validation of a backup as the Media Backup view shows it: the pill of each destination, its
// findings, the summary's overall pill and footer, and the scheduling of `backup_validar` calls
// (one call after a burst of changes, one more for changes made while a call is in flight, and no
// report kept for a selection other than the one it was asked for). No DOM here.
import { textoErro } from "../../../../compartilhado/src/nucleo/api.js";

export const PILULAS = {
  pronto: { texto: "Pronto", tom: "ok" },
  avisos: { texto: "Pronto, com avisos", tom: "aviso" },
  incompleto: { texto: "Falta selecionar as mídias", tom: "" },
  bloqueado: { texto: "Bloqueado", tom: "erro" },
  indisponivel: { texto: "Indisponível", tom: "erro" },
};

const lista = (v) => (Array.isArray(v) ? v : []);

// The report's entry for a destination, or null.
export function conferenciaDe(relatorio, destinoId) {
  return lista(relatorio && relatorio.destinos).find((c) => c && c.destino_id === destinoId) || null;
}

// A destination's pill: its report entry's state, else what is known without one.
export function pilulaDestino(destino, conferencia, validando) {
  if (conferencia && PILULAS[conferencia.estado]) return PILULAS[conferencia.estado];
  if (validando) return { texto: "Validando…", tom: "" };
  return destino.conectada === false ? { texto: "Indisponível", tom: "erro" } : { texto: "Selecionado", tom: "" };
}

// A destination's findings: one line per finding that is not "ok" (at most 3 detail lines and the
// count of the rest), the "conexao" finding left out when the destination is disconnected (the fixed
// line says it), and every "ok" finding on one line at the end. The project's folder («pasta», the
// report's `projeto_pasta`) that is already there is said as "Pasta «X» já existe", among the "ok"
// findings: when the report found it, or when `jaExiste` (a backup of the project wrote there since
// the report was made).
export function achados(conferencia, conectado, pasta = "", jaExiste = false) {
  const itens = lista(conferencia && conferencia.itens)
    .filter((i) => i && !(conectado === false && i.chave === "conexao"))
    .map((i) => (i.chave === "projeto" && pasta && (i.nivel === "aviso" || (i.nivel === "ok" && jaExiste))
      ? { ...i, nivel: "ok", texto: `Pasta «${pasta}» já existe` } : i));
  const linhas = itens
    .filter((i) => i.nivel !== "ok")
    .map((i) => {
      const detalhe = lista(i.detalhe).map(String);
      return { nivel: i.nivel, texto: String(i.texto ?? ""), detalhe: detalhe.slice(0, 3), mais: Math.max(0, detalhe.length - 3) };
    });
  const oks = itens.filter((i) => i.nivel === "ok").map((i) => String(i.texto ?? "")).join(" · ");
  return { linhas, oks };
}

// The overall pill of the backup summary, first match.
export function pilulaResumo({ projetoOk, validando, origensMarcadas, destinos, relatorio }) {
  if (!projetoOk) return { texto: "Escolha o projeto", tom: "" };
  if (validando) return { texto: "Validando…", tom: "" };
  if (!origensMarcadas) return { texto: "Escolha as mídias", tom: "" };
  if (!destinos) return { texto: "Escolha o destino", tom: "" };
  if (relatorio && relatorio.pronto === true) return { texto: "Pronto", tom: "ok" };
  if (lista(relatorio && relatorio.destinos).some((c) => c.estado === "bloqueado" || c.estado === "indisponivel")) {
    return { texto: "Com bloqueio", tom: "erro" };
  }
  return { texto: "Conferindo", tom: "" };
}

// The summary's footer line: validating, the report's error, or its one-line summary.
export function rodapeResumo(relatorio, validando) {
  if (validando) return { texto: "Validando…", tom: "" };
  if (!relatorio) return null;
  if (relatorio.erro) return { texto: String(relatorio.erro), tom: "crit" };
  if (typeof relatorio.resumo === "string") return { texto: relatorio.resumo, tom: relatorio.pronto ? "ok" : "" };
  return null;
}

// What a report answers to: the sources asked, the project and the destination list. A report is
// shown only while this key is the current one.
export function chaveDaSelecao(origens, projeto, destinos) {
  return JSON.stringify([
    lista(origens),
    projeto || null,
    lista(destinos).map((d) => [d.id, d.caminho, d.conectada !== false]),
  ]);
}

// Runs `backup_validar` on request. opcoes:
//   chamar(forcar) → promise of the report;   chave() → the current selection's key;
//   podeRodar() → the view is shown;           temDestinos() → a destination is chosen;
//   aplicar(relatorio ou null);                aoMudar() → redraw;
//   relogio: {setTimeout, clearTimeout} (the page's by default), espera in ms (500).
export class AgendaDeValidacao {
  constructor(opcoes) {
    this.o = { espera: 500, relogio: { setTimeout: (...a) => setTimeout(...a), clearTimeout: (t) => clearTimeout(t) }, ...opcoes };
    this.timer = null;
    this.emVoo = false;
    this.deNovo = false;
  }

  get validando() {
    return this.emVoo;
  }

  // Cancels the pending run and starts a new wait (none when forced).
  agendar(forcar = false) {
    const { relogio } = this.o;
    if (this.timer !== null) relogio.clearTimeout(this.timer);
    this.timer = relogio.setTimeout(() => {
      this.timer = null;
      this.rodar(forcar);
    }, forcar ? 0 : this.o.espera);
  }

  async rodar(forcar) {
    const o = this.o;
    if (!o.podeRodar()) return;
    if (!o.temDestinos()) {
      o.aplicar(null);
      o.aoMudar();
      return;
    }
    if (this.emVoo) {
      this.deNovo = true;
      return;
    }
    this.emVoo = true;
    const chave = o.chave();
    o.aoMudar();
    let relatorio;
    try {
      relatorio = await o.chamar(forcar);
      if (!relatorio || typeof relatorio !== "object") relatorio = { erro: "Resposta inválida da validação.", destinos: [] };
    } catch (e) {
      relatorio = { erro: textoErro(e), destinos: [] };
    }
    this.emVoo = false;
    // A reply for a selection that changed meanwhile is dropped; the change asked for another run.
    const atual = chave === o.chave();
    if (atual) o.aplicar({ ...relatorio, chave });
    else this.deNovo = true;
    o.aoMudar();
    if (this.deNovo) {
      this.deNovo = false;
      this.agendar(false);
    }
  }
}
