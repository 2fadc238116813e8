// From a reviewed contract to a project: the document id, the project document with its contract
// reading and its map onto the template, and the creation itself (checked again for duplicates, the
// PDF stored in the vault, the document written). No DOM here.
import { diasDoTipo } from "../../compartilhado/src/config/ajustes.js";
import { emCentavos } from "../../compartilhado/src/nucleo/dinheiro.js";
import { slug } from "../../compartilhado/src/nucleo/texto.js";
import { etapaDeImportacao, prazoDe } from "../../compartilhado/src/projeto/projeto.js";
import { dataValida } from "../../compartilhado/src/nucleo/datas.js";
import { jaImportado } from "./leitura-fila.js";
import { horarioDoObs, recusa } from "./rascunho.js";

export const TAMANHO_ID = 120;
// The reader's version label, stored with every reading (the reader is the page script lc-v65.js).
const VERSAO_LEITOR = "v65";
export const JA_NO_BANCO = "Este PDF já foi importado.";
export const MUDOU_DEPOIS_DA_LEITURA = "O arquivo mudou depois da leitura. Use Reprocessar e confira de novo.";

const lista = (v) => (Array.isArray(v) ? v : []);

// The event date, "-" and the slug of the names, cut to 120 characters; while a project has that id,
// the cut id followed by "-2", "-3" …, so no id outgrows the store's limit.
export function idDoProjeto(data, nomes, ocupados) {
  const base = `${data}-${slug(String(nomes).replace(/&/g, " "), "-")}`.slice(0, TAMANHO_ID);
  if (!ocupados.has(base)) return base;
  for (let n = 2; ; n++) {
    const id = `${base}-${n}`;
    if (!ocupados.has(id)) return id;
  }
}

export { horarioDoObs };

// The project document. c: {item, rasc, AJ, anexo: {id, url}, agora (ISO text), hoje (yyyy-mm-dd),
// mapa (MapaContrato)}. Every field comes from the review (the rascunho) or from a field of it; the
// reading itself is kept only as the record of what the reader found.
export function montarDocumento({ item, rasc, AJ, anexo, agora, hoje, mapa }) {
  const r = item.resultado || {};
  const prazo = prazoDe(AJ);
  const parcelas = rasc.parcelas.map((p) => {
    const x = { desc: p.desc || "Parcela", venc: p.venc, valor: p.valor, pago: p.pago };
    if (p.pago) x.pagoEm = p.venc <= hoje ? p.venc : hoje;
    return x;
  });
  const adicionais = rasc.servicos.filter(Boolean);
  const d = {
    nomes: rasc.nomes,
    data: rasc.data,
    periodo: rasc.periodo,
    local: rasc.local,
    pacote: rasc.pacote,
    etapa: etapaDeImportacao(rasc.data, hoje),
    obs: rasc.obs,
    contato: { fone: rasc.fone, email: rasc.email, nomes: rasc.contratantes.split(",").map((s) => s.trim()).filter(Boolean) },
    entregas: rasc.entregas.map((e) => ({ tipo: e.tipo, detalhe: e.detalhe || "", dias: diasDoTipo(AJ, e.tipo) ?? prazo, feito: false })),
    servicos: adicionais.map((nome) => ({ tipo: "adicional", nome, origem: "contrato" })),
    pg: {
      forma: rasc.forma,
      total: rasc.total ?? parcelas.reduce((s, p) => s + emCentavos(p.valor), 0) / 100,
      parcelas,
    },
    entregue: "",
    contrato: {
      url: anexo.url,
      id: anexo.id,
      nome: item.nome,
      assinatura: dataValida(rasc.assinatura) ? rasc.assinatura : "",
      prazoDias: rasc.prazoDias ?? null,
      leitura: {
        achou: r.achou || {},
        avisos: lista(r.avisos),
        versaoLeitor: VERSAO_LEITOR,
        lidoEm: agora,
        arquivo: item.nome,
      },
    },
    historico: [{ em: agora, txt: `Cadastrado pelo contrato (${item.nome}) · importação em lote` }],
  };
  if (rasc.horario) d.horario = rasc.horario;

  const m = mapa.mapear({ entregas: d.entregas, adicionais });
  const a = mapa.acrescimos(m, d.servicos, agora);
  d.atividades = a.atividades;
  d.origem = a.origem;
  d.servicos = a.servicos;
  d.entregas = a.entregas;
  d.contrato.leitura.mapa = { versao: m.versaoMapa, modelo: m.modelo.id, avisos: m.avisos };
  return d;
}

const anexoValido = (a) => a && typeof a.id === "string" && /^[0-9a-f]{64}$/.test(a.id) && typeof a.url === "string";

// "Criar projeto" for one reviewed item. ctx: {chamar, recarregar() → dados, mapa, AJ of dados,
// agora() → ISO text, hoje() → yyyy-mm-dd}. Answers {recusa} (nothing was written) or {id, doc,
// aviso}; a command that fails rejects with its text, and the item keeps its state and rascunho.
export async function criarProjeto(ctx, item, rasc) {
  const r = recusa(rasc);
  if (r) return { recusa: r };
  const dados = await ctx.recarregar();
  if (jaImportado(dados, item.sha)) {
    item.estado = "duplicado";
    item.dup = "este PDF já foi importado";
    return { recusa: JA_NO_BANCO };
  }
  const anexo = await ctx.chamar("imp_anexar", { id: item.id });
  if (!anexoValido(anexo)) throw "Resposta inválida do cofre de anexos.";
  // The vault holds what the file is now; a file changed since it was read is not the contract the
  // user reviewed.
  if (anexo.id !== item.sha) return { recusa: MUDOU_DEPOIS_DA_LEITURA };
  const id = idDoProjeto(rasc.data, rasc.nomes, new Set(dados.casais.map((p) => p.id)));
  const doc = montarDocumento({ item, rasc, AJ: dados.AJ, anexo, agora: ctx.agora(), hoje: ctx.hoje(), mapa: ctx.mapa });
  await ctx.chamar("doc_gravar", { colecao: "casais", id, dados: doc });
  item.estado = "criado";
  item.projetoId = id;
  return { id, doc, aviso: `Projeto ${doc.nomes} criado` };
}
