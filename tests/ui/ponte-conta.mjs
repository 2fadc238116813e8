// A recording bridge for the account pages: each command answers from `respostas` (a value, or a
// function of the arguments that may throw or return a promise); every call is kept in order.
export function criarPonteConta(respostas = {}) {
  const chamadas = [];
  async function chamar(nome, args = {}) {
    chamadas.push({ nome, args: JSON.parse(JSON.stringify(args)) });
    if (!(nome in respostas)) throw { codigo: "interno", mensagem: `sem resposta para ${nome}` };
    const r = respostas[nome];
    return typeof r === "function" ? r(args) : JSON.parse(JSON.stringify(r));
  }
  return {
    chamar,
    chamadas,
    respostas,
    nomes: () => chamadas.map((c) => c.nome),
    args: (nome) => chamadas.filter((c) => c.nome === nome).map((c) => c.args),
  };
}
