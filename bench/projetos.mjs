// Generated projects for the interface benchmarks, as stored (no id: the listing gives it).
const dois = (n) => String(n).padStart(2, "0");

// The local date n days from today, yyyy-mm-dd.
export const dia = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${dois(d.getMonth() + 1)}-${dois(d.getDate())}`;
};

// About 3 KB: every stage, six deliveries with their own deadlines, a history and a long note.
export function projetoSimples(i) {
  return {
    nomes: `Cliente ${i} & Par ${i}`, data: `2027-${dois((i % 12) + 1)}-${dois((i % 28) + 1)}`,
    etapa: ["filmar", "backup", "edicao", "entregue"][i % 4], local: `Espaço ${i % 97}, São Paulo`,
    entregas: Array.from({ length: 6 }, (_, k) => ({ tipo: `entrega ${k}`, dias: 30 + k, feito: k % 2 === 0 })),
    historico: Array.from({ length: 12 }, (_, k) => ({ em: "2026-01-01T10:00:00.000Z", txt: `Evento ${k} do projeto ${i} com algum texto` })),
    obs: "x".repeat(1500),
  };
}

// Projects spread over two years around today, every stage, with deliveries, instalments and
// payments, editing goals, contacts and contract readings: every view has work to do.
export function projetoVariado(i) {
  const data = dia((i * 37) % 730 - 365);
  const etapa = ["filmar", "backup", "edicao", "entregue"][i % 4];
  const p = {
    nomes: `Cliente ${i} & Par ${i}`, data, etapa, local: `Espaço ${i % 97}, São Paulo`, pacote: "Coral",
    contato: { fone: "11 99999-0000", email: `c${i}@exemplo.com`, nomes: [`Cliente ${i} Silva`, `Par ${i} Souza`] },
    entregas: Array.from({ length: 4 }, (_, k) => ({ tipo: ["Filme", "Teaser", "Resumo", "Same Hour"][k], detalhe: "", dias: [90, 30, 5, null][k], feito: etapa === "entregue" || k === 3 })),
    pg: { forma: "PIX", total: null, parcelas: Array.from({ length: 3 }, (_, k) => ({
      desc: ["Entrada", "Segunda", "Final"][k], venc: dia((i * 37) % 730 - 365 + k * 30 - 60), valor: 1500, pago: false,
      recebimentos: k === 0 ? [{ id: `r${i}`, data: dia((i * 37) % 730 - 420), valor: 1500, forma: "PIX", obs: "", em: "2026-01-01T10:00:00.000Z", por: "Estúdio" }] : [],
    })) },
    contrato: { url: null, id: null, nome: `contrato-${i}.pdf`, leitura: { achou: { nomes: true, data: true, local: true, entregas: true, total: true, parcelas: i % 5 !== 0 }, avisos: i % 5 ? [] : ["Conferir parcelas"] } },
    entregue: etapa === "entregue" ? dia(-(i % 200)) : "",
    historico: Array.from({ length: 12 }, (_, k) => ({ em: "2026-01-01T10:00:00.000Z", txt: `Evento ${k} do projeto ${i}` })),
    obs: "x".repeat(400),
  };
  if (etapa === "edicao") {
    p.meta = { inicio: dia(-20), data: dia(20 + (i % 30)), original: dia(20), adiamentos: [], horas: { Montagem: 3600 }, timer: null, metasHoras: { Montagem: 10 }, obs: {},
      sessoes: [{ etapa: "Montagem", inicio: "2026-01-01T10:00:00.000Z", fim: new Date(Date.now() - 86400000).toISOString(), seg: 3600 }], modelo: "casamento",
      etapas: [{ nome: "Decupagem", alvo: dia(-5), feito: true, feitoEm: dia(-6) }, { nome: "Montagem", alvo: dia(i % 9 - 4) }, { nome: "Revisão", alvo: dia(15) }, { nome: "Entrega", alvo: dia(20) }] };
  }
  return p;
}
