// A plain contract in the studio's own layout, each clause a parameter: a reader test changes one and
// keeps the others. `padrao` gives the defaults of a file's tests; a call's values win over them.
export const modeloDeContrato = (padrao) => (valores = {}) => {
  const { obj, data, local, add, total, pag, prazo, extra, assin } = {
    obj: "um Filme de até 12 min e um Teaser de até 1 min", data: "9 de outubro de 2027, às 17h",
    local: "Local: Capela Santa Clara - Pomerode/SC", add: "Adicionais: nenhum.", total: "R$ 12.000,00",
    pag: "40% na assinatura e o saldo até 20 dias antes do evento.", prazo: "O material será entregue em até 60 dias após o evento.",
    extra: "", assin: "Pomerode/SC, 2 de fevereiro de 2027.", ...padrao,
    ...Object.fromEntries(Object.entries(valores).filter(([, v]) => v !== undefined)),
  };
  return `CONTRATANTES: LUÍSA HELENA MOURA, brasileira, CPF 111.222.333-44; OTÁVIO RAMOS PINTO, brasileiro, CPF 555.666.777-88.
CONTRATADO: Estúdio Y.
1.1 - O objeto deste contrato é a filmagem do casamento, sendo: ${obj}.
1.2 - Data: ${data}.
1.3 - ${local}.
1.4 - ${add}
CLÁUSULA 2 - DO VALOR
2.1 - O valor total dos serviços é de ${total}.
2.2 - O valor será pago assim: ${pag}
CLÁUSULA 3 - DAS ENTREGAS
3.1 - ${prazo}
${extra}
${assin}`;
};
