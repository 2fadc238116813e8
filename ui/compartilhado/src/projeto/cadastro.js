// The registration dialog ("Editar cadastro"): the form's working copy taken from the project, its
// rows, and the save that lays the form over a copy of the document. Each delivery and instalment row
// remembers the position its record had when the dialog opened, and the save matches rows to records
// by that position only: renaming a delivery keeps it delivered, and two instalments with the same
// description and due date keep their own payments. Payments, production and history are untouched.
import { dataValida, diaDe } from "../nucleo/datas.js";
import { centavos, emCentavos } from "../nucleo/dinheiro.js";
import { clone, lerNumero } from "../nucleo/texto.js";
import { diasDoTipo } from "../config/ajustes.js";
import { ativos, sincronizarParcela } from "./financas.js";
import { normalizar, resultado } from "./projeto.js";

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const lista = (v) => (Array.isArray(v) ? v : []);
const txt = (v) => (v === null || v === undefined ? "" : String(v));
const dia = (s) => (typeof s === "string" ? s.slice(0, 10) : "");

export const RECUSAS_CADASTRO = {
  nomes: "Escreva o nome do projeto ou do casal.",
  data: "Escolha a data do evento.",
  entrega: "Há um vídeo sem nome. Preencha ou remova a linha.",
  parcela: "Cada parcela precisa de vencimento e valor.",
};

// The working copy: every field as the form shows it, plus the document as it was (`base`).
export function fichaCadastro(p) {
  const base = clone(p);
  const contato = eObjeto(base.contato) ? base.contato : {};
  const pg = eObjeto(base.pg) ? base.pg : {};
  return {
    id: base.id,
    base,
    nomes: txt(base.nomes),
    data: dia(txt(base.data)),
    periodo: txt(base.periodo),
    local: txt(base.local),
    pacote: txt(base.pacote),
    contatos: lista(contato.nomes).filter((n) => typeof n === "string").join(", "),
    fone: txt(contato.fone),
    email: txt(contato.email),
    entregas: lista(base.entregas).map((e, k) => ({ orig: k, tipo: txt(e && e.tipo), detalhe: txt(e && e.detalhe),
      dias: e && typeof e.dias === "number" ? String(e.dias) : "", feito: !!(e && e.feito) })),
    total: pg.total === null || pg.total === undefined ? "" : String(pg.total),
    forma: txt(pg.forma),
    parcelas: lista(pg.parcelas).map((x, k) => ({ orig: k, desc: txt(x && x.desc), venc: dia(txt(x && x.venc)),
      valor: x && x.valor !== null && x.valor !== undefined ? String(x.valor) : "", ativos: eObjeto(x) ? ativos(x).length : 0 })),
    obs: txt(base.obs),
  };
}

// The form after its save was refused because the project moved on meanwhile: `mostrar` is the
// document to show (the stored one with what was typed and did not clash), `guardado` the stored one.
// The rows stand for the entries of the document shown, which the next save lays the form over: a
// row's position is one of that document, never of the stored one, where another window may have
// removed or added entries before it. The history is the stored one: the entry the refused save
// appended is no part of what the form shows.
export function fichaAposRecusa(id, mostrar, guardado) {
  const historico = eObjeto(guardado) && Array.isArray(guardado.historico) ? guardado.historico : [];
  return fichaCadastro(normalizar({ ...clone(mostrar), historico: clone(historico), id }));
}

export function adicionarEntregaFicha(ec) {
  ec.entregas.push({ orig: null, tipo: "", detalhe: "", dias: "", feito: false });
}

export function removerEntregaFicha(ec, i) {
  if (i >= 0 && i < ec.entregas.length) ec.entregas.splice(i, 1);
}

export function adicionarParcelaFicha(ec, agoraMs) {
  ec.parcelas.push({ orig: null, desc: "Parcela", venc: diaDe(agoraMs), valor: "", ativos: 0 });
}

// An instalment with active payments cannot be removed (reverse them first). Answers whether it went.
export function removerParcelaFicha(ec, i) {
  const r = ec.parcelas[i];
  if (!r || r.ativos > 0) return false;
  ec.parcelas.splice(i, 1);
  return true;
}

const valorParcela = (t) => {
  const s = String(t ?? "").trim();
  const n = lerNumero(s);
  return s !== "" && Number.isFinite(n) && n >= 0 ? n : null;
};

// "Salvar cadastro": {recusa}, or {p, txt, aviso, salvar} with the new document. `ajustes` gives the
// days of each video type, `prazo` the default deadline; `mapa`, when given, is the contract map's
// aplicarAoDoc, applied to projects not made from templates.
export function salvarCadastro(ec, { ajustes, prazo, agoraMs, mapa = null }) {
  if (!ec.nomes.trim()) return { recusa: RECUSAS_CADASTRO.nomes };
  if (!dataValida(ec.data)) return { recusa: RECUSAS_CADASTRO.data };
  if (ec.entregas.some((r) => !r.tipo.trim())) return { recusa: RECUSAS_CADASTRO.entrega };
  if (ec.parcelas.some((r) => !dataValida(r.venc) || valorParcela(r.valor) === null)) return { recusa: RECUSAS_CADASTRO.parcela };

  const base = ec.base;
  let q = clone(base);
  q.nomes = ec.nomes.trim();
  q.data = ec.data.slice(0, 10);
  q.periodo = ec.periodo.trim();
  q.local = ec.local.trim();
  q.pacote = ec.pacote.trim();
  q.obs = ec.obs.trim();
  q.contato = {
    ...(eObjeto(base.contato) ? clone(base.contato) : {}),
    fone: ec.fone.trim(),
    email: ec.email.trim(),
    nomes: ec.contatos.split(",").map((s) => s.trim()).filter(Boolean),
  };

  const entregasAntes = lista(base.entregas);
  q.entregas = ec.entregas.map((r) => {
    const antes = r.orig !== null && eObjeto(entregasAntes[r.orig]) ? entregasAntes[r.orig] : null;
    const e = antes ? clone(antes) : {};
    e.tipo = r.tipo.trim();
    e.detalhe = r.detalhe.trim();
    const n = lerNumero(r.dias);
    e.dias = Number.isFinite(n) && n >= 0 ? n : diasDoTipo(ajustes, e.tipo) ?? prazo;
    e.feito = antes ? !!antes.feito : false;
    return e;
  });

  const pgAntes = eObjeto(base.pg) ? base.pg : {};
  const parcelasAntes = lista(pgAntes.parcelas);
  const parcelas = ec.parcelas.map((r) => {
    const antes = r.orig !== null && eObjeto(parcelasAntes[r.orig]) ? parcelasAntes[r.orig] : null;
    const x = antes ? clone(antes) : { desc: "", venc: "", valor: 0, pago: false };
    x.desc = r.desc.trim() || "Parcela";
    x.venc = r.venc.slice(0, 10);
    x.valor = centavos(valorParcela(r.valor));
    return sincronizarParcela(x);
  });
  const totalDigitado = lerNumero(ec.total);
  const total = Number.isFinite(totalDigitado)
    ? centavos(totalDigitado)
    : parcelas.reduce((s, x) => s + emCentavos(x.valor), 0) / 100;
  q.pg = { ...clone(pgAntes), forma: ec.forma.trim(), total, parcelas };

  if (typeof mapa === "function" && (!eObjeto(q.origem) || q.origem.via)) {
    const { id, ...doc } = q;
    let r = null;
    try {
      r = mapa(doc, "cadastro", new Date(agoraMs).toISOString());
    } catch {
      // A map that fails leaves the registration as typed; it adds links, never data of its own.
      r = null;
    }
    if (r && eObjeto(r.doc)) q = { ...r.doc, id };
  }
  return resultado(q, "Cadastro editado", agoraMs, "Cadastro salvo");
}
