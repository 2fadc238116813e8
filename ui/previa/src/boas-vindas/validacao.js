// The welcome page's field rules: what each panel checks before anything is sent. Pure.

const texto = (v) => (typeof v === "string" ? v : "").trim();
const tamanho = (s) => [...s].length;

// One or more characters that are neither white space nor the at sign, the at sign, then a domain
// with a dot that has at least one such character before it and at least two after it.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;
const LETRA = /[A-Za-z\u00C0-\u00FA]/;
const DIGITO = /[0-9]/;
const CODIGO = /^[0-9]{6}$/;

function email(v) {
  if (!v) return "Informe seu e-mail.";
  if (!EMAIL.test(v)) return "Confira o e-mail: o formato parece incompleto.";
  return "";
}

function novaSenha(v) {
  if (!v) return "Crie uma senha.";
  if (tamanho(v) < 8) return "A senha precisa ter pelo menos 8 caracteres.";
  if (!LETRA.test(v) || !DIGITO.test(v)) return "Use letras e números na senha.";
  return "";
}

function confirmacao(v, senha) {
  if (!v) return "Repita a senha.";
  if (v !== senha) return "As senhas não são iguais.";
  return "";
}

const codigo = (v) => (CODIGO.test(v) ? "" : "Digite os 6 números do código.");

// The checks of each panel, in the order of its fields: [campo, (valores trimmed, opções) → erro].
const REGRAS = {
  entrar: [
    ["email", (v) => email(v.email)],
    ["senha", (v) => (v.senha ? "" : "Informe sua senha.")],
  ],
  criar: [
    ["nome", (v) => (tamanho(v.nome) < 3 ? "Informe seu nome completo." : "")],
    ["estudio", (v) => (v.estudio ? "" : "Informe o nome do estúdio ou da empresa.")],
    ["email", (v) => email(v.email)],
    ["senha", (v) => novaSenha(v.senha)],
    ["confirmar", (v) => confirmacao(v.confirmar, v.senha)],
    ["termos", (v) => (v.termos ? "" : "Para criar a conta, aceite os Termos de Serviço.")],
    ["privacidade", (v) => (v.privacidade ? "" : "Para criar a conta, aceite a Política de Privacidade.")],
  ],
  senha: [["email", (v) => email(v.email)]],
  confirmar: [["codigo", (v) => codigo(v.codigo)]],
  redefinir: [
    ["codigo", (v, o) => (o.linkOk ? "" : codigo(v.codigo))],
    ["senha", (v) => novaSenha(v.senha)],
    ["confirmar", (v) => confirmacao(v.confirmar, v.senha)],
  ],
  workspace: [
    ["nome_zuduvaz", (v) => (v.nome_zuduvaz ? "" : "Informe o nome do estúdio.")],
    ["responsavel", (v) => (v.responsavel ? "" : "Informe o nome do responsável.")],
  ],
};

// The failed fields of a panel as [campo, texto] in field order; empty when everything passes.
// Texts are checked trimmed; check boxes are true or false. `opcoes.linkOk`: a recovery link already
// signed the person in, so the new-password panel asks for no code.
export function validar(painel, valores, opcoes = {}) {
  const v = {};
  for (const [k, x] of Object.entries(valores || {})) v[k] = typeof x === "boolean" ? x : texto(x);
  const erros = [];
  for (const [campo, regra] of REGRAS[painel] || []) {
    const erro = regra(v, opcoes);
    if (erro) erros.push([campo, erro]);
  }
  return erros;
}

// What a code field keeps of what was typed or pasted: the digits alone, the first six.
export function soDigitos(v) {
  return String(v ?? "").replace(/[^0-9]/g, "").slice(0, 6);
}
