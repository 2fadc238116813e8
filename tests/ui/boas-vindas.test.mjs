// The welcome page's logic with a recording bridge and a recording screen: the field rules, the panel
// sequences of sign-in, sign-up with confirmation and recovery, the studio opened by itself or chosen,
// the failed studio that stops the automatic opening, and the failures the page must survive.
import { test } from "node:test";
import assert from "node:assert/strict";
import { criarBoasVindas, TEXTOS } from "../../ui/previa/src/boas-vindas/fluxo.js";
import { caixaDaFalha, TEXTOS_FALHA } from "../../ui/previa/src/boas-vindas/falha.js";
import { soDigitos, validar } from "../../ui/previa/src/boas-vindas/validacao.js";
import { listaDeFusos } from "../../ui/previa/src/boas-vindas/fusos.js";
import { DICA_MINIMA, tamanhoDaDica } from "../../ui/previa/src/boas-vindas/dica.js";
import { adiada, microtarefas } from "./backup-apoio.mjs";
import { criarPonteConta } from "./ponte-conta.mjs";

const USUARIO = { id: "u-1", email: "bia@exemplo.com", nome: "Bia Souza", confirmado: true };
const ESTUDIO_A = { id: "aaaaaaaa-0000-4000-8000-000000000001", nome_zuduvaz: "Estúdio Sol" };
const ESTUDIO_B = { id: "bbbbbbbb-0000-4000-8000-000000000002", nome_zuduvaz: "Lua Filmes" };
const SEM_SESSAO = { estado: "sem_sessao", configurado: true, ambiente: "producao" };
const CONECTADO = { estado: "conectado", usuario: USUARIO, configurado: true, ambiente: "producao" };

// What the page drew, as plain state: the panels in the order shown, the notices, the errors.
function telaFalsa() {
  const t = {
    paineis: [], avisos: [], aviso: "", erros: {}, selo: "", versao: null, indisponivel: false, falha: null,
    estudios: null, esperando: false, codigo: true, passos: [], campos: {}, ocupados: [], google: [], restaurando: [],
  };
  const campos = (p) => (t.campos[p] ||= {});
  const tela = {
    ir(p, email) {
      t.paineis.push(p);
      t.erros = {};
      t.aviso = "";
      t.email = email;
    },
    aviso(x) {
      t.aviso = x;
      if (x) t.avisos.push(x);
    },
    erros(p, lista) {
      t.erros = Object.fromEntries(lista);
    },
    ocupado(p, rotulo) {
      t.ocupados.push(rotulo);
      return () => t.ocupados.push("livre");
    },
    passos: (l) => (t.passos = l),
    esperando: (s) => (t.esperando = s),
    codigoRedefinir: (s) => (t.codigo = s),
    limpar(p, nomes) {
      for (const n of nomes) campos(p)[n] = "";
    },
    preencher: (p, v) => Object.assign(campos(p), v),
    valor: (p, n) => campos(p)[n] || "",
    selo: (x) => (t.selo = x),
    versao: (v) => (t.versao = v),
    indisponivel: (s, motivo) => {
      t.indisponivel = s;
      t.motivoIndisponivel = motivo;
    },
    falhaEstudio: (f) => (t.falha = f),
    falhaRestaurando: (i, texto) => t.restaurando.push([i, texto]),
    estudios: (l) => (t.estudios = l),
    google: (s) => t.google.push(s),
  };
  return { tela, t, painel: () => t.paineis.at(-1) };
}

async function abrir(respostas, opcoes = {}) {
  const ponte = criarPonteConta({ conta_situacao: SEM_SESSAO, conta_abrir_workspace: null, ...respostas });
  const tela = telaFalsa();
  const pagina = criarBoasVindas({ chamar: ponte.chamar, tela: tela.tela, previa: { versao: "0.1.9", ...opcoes.previa }, sair: !!opcoes.sair });
  await pagina.iniciar();
  await microtarefas();
  return { ponte, pagina, ...tela };
}

test("regras dos campos", () => {
  const casos = [
    ["entrar", { email: "", senha: "" }, {}, [["email", "Informe seu e-mail."], ["senha", "Informe sua senha."]]],
    ["entrar", { email: "  ", senha: "x" }, {}, [["email", "Informe seu e-mail."]]],
    ["entrar", { email: "ana@exemplo", senha: "x" }, {}, [["email", "Confira o e-mail: o formato parece incompleto."]]],
    ["entrar", { email: "ana@exemplo.c", senha: "x" }, {}, [["email", "Confira o e-mail: o formato parece incompleto."]]],
    ["entrar", { email: "ana souza@exemplo.com", senha: "x" }, {}, [["email", "Confira o e-mail: o formato parece incompleto."]]],
    ["entrar", { email: "@exemplo.com", senha: "x" }, {}, [["email", "Confira o e-mail: o formato parece incompleto."]]],
    ["entrar", { email: " ana@exemplo.com.br ", senha: "x" }, {}, []],
    ["entrar", { email: "ana@exemplo.com", senha: "   " }, {}, [["senha", "Informe sua senha."]]],
    ["senha", { email: "a@b.co" }, {}, []],
    [
      "criar",
      { nome: "Al", estudio: " ", email: "x", senha: "", confirmar: "", termos: false, privacidade: false },
      {},
      [
        ["nome", "Informe seu nome completo."],
        ["estudio", "Informe o nome do estúdio ou da empresa."],
        ["email", "Confira o e-mail: o formato parece incompleto."],
        ["senha", "Crie uma senha."],
        ["confirmar", "Repita a senha."],
        ["termos", "Para criar a conta, aceite os Termos de Serviço."],
        ["privacidade", "Para criar a conta, aceite a Política de Privacidade."],
      ],
    ],
    ["criar", { nome: "Ana", estudio: "S", email: "a@b.co", senha: "abc1234", confirmar: "abc1234", termos: true, privacidade: true }, {},
      [["senha", "A senha precisa ter pelo menos 8 caracteres."]]],
    ["criar", { nome: "Ana", estudio: "S", email: "a@b.co", senha: "12345678", confirmar: "12345678", termos: true, privacidade: true }, {},
      [["senha", "Use letras e números na senha."]]],
    ["criar", { nome: "Ana", estudio: "S", email: "a@b.co", senha: "abcdefgh", confirmar: "abcdefgh", termos: true, privacidade: true }, {},
      [["senha", "Use letras e números na senha."]]],
    ["criar", { nome: "Ana", estudio: "S", email: "a@b.co", senha: "çççç1234", confirmar: "çççç1235", termos: true, privacidade: true }, {},
      [["confirmar", "As senhas não são iguais."]]],
    ["criar", { nome: "Ana", estudio: "S", email: "a@b.co", senha: "senha123", confirmar: "senha123", termos: true, privacidade: true }, {}, []],
    ["confirmar", { codigo: "12345" }, {}, [["codigo", "Digite os 6 números do código."]]],
    ["confirmar", { codigo: "12345a" }, {}, [["codigo", "Digite os 6 números do código."]]],
    ["confirmar", { codigo: " 123456 " }, {}, []],
    ["redefinir", { codigo: "", senha: "nova12345", confirmar: "nova12345" }, {}, [["codigo", "Digite os 6 números do código."]]],
    ["redefinir", { codigo: "", senha: "nova12345", confirmar: "nova12345" }, { linkOk: true }, []],
    ["workspace", { nome_zuduvaz: " ", responsavel: "" }, {},
      [["nome_zuduvaz", "Informe o nome do estúdio."], ["responsavel", "Informe o nome do responsável."]]],
  ];
  for (const [painel, valores, opcoes, esperado] of casos) {
    assert.deepEqual(validar(painel, valores, opcoes), esperado, `${painel} ${JSON.stringify(valores)}`);
  }
  // A code field keeps the digits alone, the first six.
  assert.equal(soDigitos("12 34-56 78"), "123456");
  assert.equal(soDigitos("abc"), "");
});

test("fusos: os do sistema com o do computador à frente quando falta", () => {
  assert.deepEqual(listaDeFusos(["America/Sao_Paulo", "Europe/Lisbon"], "Europe/Lisbon"), {
    opcoes: [["America/Sao_Paulo", "America/Sao Paulo"], ["Europe/Lisbon", "Europe/Lisbon"]],
    escolhido: "Europe/Lisbon",
  });
  assert.deepEqual(listaDeFusos(["Europe/Lisbon"], "America/Argentina/Buenos_Aires").opcoes[0], [
    "America/Argentina/Buenos_Aires",
    "America/Argentina/Buenos Aires",
  ]);
  const reserva = listaDeFusos([], "");
  assert.equal(reserva.escolhido, "America/Sao_Paulo");
  assert.deepEqual(reserva.opcoes.map((o) => o[0]), ["America/Sao_Paulo", "America/Manaus", "America/Fortaleza", "Europe/Lisbon"]);
});

test("entrar com senha: carregando e o único estúdio abre sozinho", async () => {
  const { ponte, pagina, t } = await abrir({
    conta_entrar: { usuario: USUARIO },
    conta_workspaces: { workspaces: [ESTUDIO_A] },
  });
  assert.deepEqual(t.paineis, ["entrar"]);
  assert.equal(t.versao, "0.1.9");
  assert.equal(t.selo, "");
  await pagina.enviar("entrar", { email: " bia@exemplo.com ", senha: " senha 123 " });
  assert.deepEqual(ponte.args("conta_entrar"), [{ email: "bia@exemplo.com", senha: " senha 123 " }]);
  assert.deepEqual(ponte.nomes(), ["conta_situacao", "conta_entrar", "conta_workspaces", "conta_abrir_workspace"]);
  assert.deepEqual(ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);
  assert.deepEqual(t.paineis, ["entrar", "carregando"]);
  assert.deepEqual(t.ocupados, ["Entrando", "livre"]);
  assert.equal(t.campos.entrar.senha, "");
  assert.deepEqual(t.passos, [["Conta confirmada", "feita"], ["Preparando seu workspace…", "feita"], ["Abrindo o zelt.studio…", "atual"]]);
});

test("campos inválidos não enviam nada", async () => {
  const { ponte, pagina, t } = await abrir({});
  await pagina.enviar("entrar", { email: "bia", senha: "" });
  assert.deepEqual(t.erros, { email: "Confira o e-mail: o formato parece incompleto.", senha: "Informe sua senha." });
  assert.deepEqual(ponte.nomes(), ["conta_situacao"]);
  assert.deepEqual(t.ocupados, []);
});

test("cadastro com confirmação: código digitado durante a espera, espaço criado, estúdio aberto", async () => {
  const espera = adiada();
  const { ponte, pagina, t } = await abrir({
    conta_cadastrar: { confirmar: true },
    conta_aguardar_link: () => espera.promessa,
    conta_confirmar: { usuario: USUARIO },
    conta_workspaces: { workspaces: [] },
    conta_workspace_criar: { id: ESTUDIO_A.id },
  });
  pagina.irPara("criar");
  await pagina.enviar("criar", {
    nome: " Bia Souza ", estudio: " Estúdio Sol ", email: "bia@exemplo.com", senha: "senha123 ", confirmar: "senha123 ", termos: true, privacidade: true,
  });
  assert.deepEqual(ponte.args("conta_cadastrar"), [{ nome: "Bia Souza", estudio: "Estúdio Sol", email: "bia@exemplo.com", senha: "senha123 " }]);
  assert.equal(t.email, "bia@exemplo.com");
  assert.deepEqual(t.paineis, ["entrar", "criar", "confirmar"]);
  assert.equal(t.aviso, TEXTOS.contaCriada);
  assert.equal(t.esperando, true);
  assert.deepEqual(t.campos.criar, { senha: "", confirmar: "" });
  assert.deepEqual(t.campos.workspace, { nome_zuduvaz: "Estúdio Sol", responsavel: "Bia Souza" });

  await pagina.enviar("confirmar", { codigo: "123456" });
  assert.deepEqual(ponte.args("conta_confirmar"), [{ email: "bia@exemplo.com", codigo: "123456" }]);
  assert.deepEqual(t.paineis.slice(3), ["carregando", "workspace"]);

  // The wait ends after the code was confirmed: its outcome no longer counts.
  espera.resolver({ usuario: USUARIO, tipo: "signup" });
  await microtarefas();
  assert.equal(t.paineis.at(-1), "workspace");

  const dados = { nome_zuduvaz: "Estúdio Sol", responsavel: "Bia Souza", atividade: "fotografo", pais: "BR", moeda: "BRL", fuso: "America/Sao_Paulo" };
  await pagina.enviar("workspace", { ...dados, nome_zuduvaz: " Estúdio Sol " });
  assert.deepEqual(ponte.args("conta_workspace_criar"), [{ dados }]);
  assert.deepEqual(t.passos, [["Conta confirmada", "feita"], ["Workspace criado", "feita"], ["Abrindo o zelt.studio…", "atual"]]);
  assert.deepEqual(ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);
  assert.deepEqual(ponte.nomes().filter((n) => n === "conta_workspaces"), ["conta_workspaces"]);
  assert.equal(t.paineis.at(-1), "carregando");
});

test("cadastro confirmado pelo link aberto neste computador", async () => {
  const espera = adiada();
  const { ponte, pagina, t } = await abrir({
    conta_cadastrar: { confirmar: true },
    conta_aguardar_link: () => espera.promessa,
    conta_workspaces: { workspaces: [] },
  });
  await pagina.enviar("criar", { nome: "Bia", estudio: "Sol", email: "bia@exemplo.com", senha: "senha123", confirmar: "senha123", termos: true, privacidade: true });
  espera.resolver({ usuario: { ...USUARIO, nome: "Beatriz" }, tipo: "signup" });
  await microtarefas();
  assert.equal(t.esperando, false);
  assert.deepEqual(t.paineis, ["entrar", "confirmar", "carregando", "workspace"]);
  // The responsible person was already filled from the sign-up form.
  assert.equal(t.campos.workspace.responsavel, "Bia");
  assert.deepEqual(ponte.nomes(), ["conta_situacao", "conta_cadastrar", "conta_aguardar_link", "conta_workspaces"]);
});

test("recuperação pelo link: nova senha sem código, depois o estúdio", async () => {
  const espera = adiada();
  const { ponte, pagina, t } = await abrir({
    conta_recuperar: "ok",
    conta_aguardar_link: () => espera.promessa,
    conta_nova_senha: "ok",
    conta_workspaces: { workspaces: [ESTUDIO_A] },
  });
  pagina.irPara("senha");
  await pagina.enviar("senha", { email: " bia@exemplo.com" });
  assert.deepEqual(ponte.args("conta_recuperar"), [{ email: "bia@exemplo.com" }]);
  assert.deepEqual(t.paineis, ["entrar", "senha", "redefinir"]);
  assert.equal(t.codigo, true);
  assert.equal(t.esperando, true);

  espera.resolver({ usuario: USUARIO, tipo: "recovery" });
  await microtarefas();
  assert.equal(t.codigo, false);
  assert.equal(t.esperando, false);
  assert.equal(t.aviso, TEXTOS.linkConfirmado);
  assert.deepEqual(t.paineis.slice(3), ["redefinir"]);

  await pagina.enviar("redefinir", { codigo: "", senha: "nova12345", confirmar: "nova12345" });
  assert.deepEqual(ponte.args("conta_nova_senha"), [{ senha: "nova12345" }]);
  assert.equal(ponte.args("conta_redefinir").length, 0);
  assert.deepEqual(t.paineis.slice(4), ["carregando"]);
  assert.deepEqual(ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);
});

test("cadastro de um endereço que outro cadastro também usou: a senha é escolhida ao confirmar", async () => {
  for (const via of ["código", "link"]) {
    const espera = adiada();
    const { ponte, pagina, t } = await abrir({
      conta_cadastrar: { confirmar: true },
      conta_aguardar_link: () => espera.promessa,
      conta_confirmar: { usuario: USUARIO, definir_senha: true },
      conta_nova_senha: "ok",
      conta_workspaces: { workspaces: [] },
    });
    await pagina.enviar("criar", { nome: "Bia", estudio: "Sol", email: "bia@exemplo.com", senha: "senha123", confirmar: "senha123", termos: true, privacidade: true });
    if (via === "código") {
      await pagina.enviar("confirmar", { codigo: "123456" });
    } else {
      espera.resolver({ usuario: USUARIO, tipo: "signup", definir_senha: true });
      await microtarefas();
    }
    assert.deepEqual(t.paineis, ["entrar", "confirmar", "redefinir"], via);
    assert.equal(t.codigo, false, via);
    assert.equal(t.esperando, false, via);
    assert.equal(t.aviso, TEXTOS.escolherSenha, via);

    await pagina.enviar("redefinir", { codigo: "", senha: "minha1234", confirmar: "minha1234" });
    assert.deepEqual(ponte.args("conta_nova_senha"), [{ senha: "minha1234" }], via);
    assert.equal(ponte.args("conta_redefinir").length, 0, via);
    assert.deepEqual(t.paineis.slice(3), ["carregando", "workspace"], via);
  }
});

test("recuperação pelo código do e-mail", async () => {
  const { ponte, pagina, t } = await abrir({
    conta_recuperar: "ok",
    conta_aguardar_link: () => new Promise(() => {}),
    conta_redefinir: { usuario: USUARIO },
    conta_workspaces: { workspaces: [ESTUDIO_A] },
  });
  await pagina.enviar("senha", { email: "bia@exemplo.com" });
  await pagina.enviar("redefinir", { codigo: "654321", senha: "nova12345", confirmar: "nova12345" });
  assert.deepEqual(ponte.args("conta_redefinir"), [{ email: "bia@exemplo.com", codigo: "654321", senha: "nova12345" }]);
  assert.equal(t.esperando, false);
  assert.deepEqual(t.campos.redefinir, { senha: "", confirmar: "" });
  assert.deepEqual(t.paineis, ["entrar", "redefinir", "carregando"]);
  assert.equal(ponte.args("conta_abrir_workspace").length, 1);
});

test("sessão guardada: um estúdio abre sozinho, dois são oferecidos", async () => {
  const um = await abrir({ conta_situacao: CONECTADO, conta_workspaces: { workspaces: [ESTUDIO_A] } });
  assert.deepEqual(um.t.paineis, ["entrar", "carregando"]);
  assert.deepEqual(um.ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);

  const dois = await abrir({ conta_situacao: CONECTADO, conta_workspaces: { workspaces: [ESTUDIO_A, { nome_zuduvaz: "sem id" }, ESTUDIO_B] } });
  assert.deepEqual(dois.t.paineis, ["entrar", "carregando", "estudios"]);
  assert.deepEqual(dois.t.estudios, [
    { id: ESTUDIO_A.id, nome: "Estúdio Sol", falhou: false },
    { id: ESTUDIO_B.id, nome: "Lua Filmes", falhou: false },
  ]);
  assert.equal(dois.ponte.args("conta_abrir_workspace").length, 0);
  await dois.pagina.escolherEstudio(1);
  assert.deepEqual(dois.ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_B.id }]);
  assert.deepEqual(dois.t.passos, [["Conta confirmada", "feita"], ["Estúdio escolhido", "feita"], ["Abrindo o zelt.studio…", "atual"]]);
});

test("a lista de estúdios mostra o nome que o estúdio se deu neste computador, senão o da conta", async () => {
  const renomeado = { ...ESTUDIO_B, nome_local: "Mar Filmes" };
  const vazio = { ...ESTUDIO_A, nome_local: "  " };
  const { t } = await abrir({ conta_situacao: CONECTADO, conta_workspaces: { workspaces: [vazio, renomeado] } });
  assert.deepEqual(t.estudios.map((e) => e.nome), ["Estúdio Sol", "Mar Filmes"]);
});

test("sessão guardada de uma conta ainda sem senha: a senha vem antes de tudo, a cada abertura", async () => {
  const semSenha = { ...CONECTADO, definir_senha: true };
  const { ponte, pagina, t } = await abrir({ conta_situacao: semSenha, conta_nova_senha: "ok", conta_workspaces: { workspaces: [] } });
  assert.deepEqual(t.paineis, ["entrar", "redefinir"]);
  assert.equal(t.codigo, false);
  assert.equal(t.email, "bia@exemplo.com");
  assert.equal(t.aviso, TEXTOS.senhaPendente);
  assert.equal(ponte.args("conta_workspaces").length, 0);
  await pagina.enviar("redefinir", { codigo: "", senha: "minha1234", confirmar: "minha1234" });
  assert.deepEqual(ponte.args("conta_nova_senha"), [{ senha: "minha1234" }]);
  assert.deepEqual(t.paineis.slice(2), ["carregando", "workspace"]);

  // Back to the form before choosing it, and the program opened again: it asks again.
  const deNovo = await abrir({ conta_situacao: semSenha });
  assert.deepEqual(deNovo.t.paineis, ["entrar", "redefinir"]);
  // Just signed out: the form, as for any session.
  const saiu = await abrir({ conta_situacao: semSenha }, { sair: true });
  assert.deepEqual(saiu.t.paineis, ["entrar"]);
});

test("estúdio que não abriu: a falha aparece e nada abre sozinho", async () => {
  const falhaEstudio = { id: ESTUDIO_A.id.toUpperCase(), nome: "Estúdio Sol", erro: "Erro no banco: file is not a database" };
  const { ponte, pagina, t } = await abrir(
    { conta_situacao: CONECTADO, conta_workspaces: { workspaces: [ESTUDIO_A] }, conta_entrar: { usuario: USUARIO } },
    { previa: { falhaEstudio } },
  );
  assert.deepEqual(t.falha, {
    titulo: "Não foi possível abrir o estúdio “Estúdio Sol”.",
    detalhe: "Detalhe: O banco de dados do estúdio não respondeu à leitura.",
    tecnico: "Texto técnico: Erro no banco: file is not a database",
    copias: [],
    orientacao: TEXTOS_FALHA.semCopias,
  });
  assert.deepEqual(t.paineis, ["entrar", "carregando", "estudios"]);
  assert.deepEqual(t.estudios, [{ id: ESTUDIO_A.id, nome: "Estúdio Sol", falhou: true }]);
  assert.equal(ponte.args("conta_abrir_workspace").length, 0);
  // Signing in again does not open it by itself either; choosing it does.
  pagina.irPara("entrar");
  await pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "senha123" });
  assert.equal(t.paineis.at(-1), "estudios");
  assert.equal(ponte.args("conta_abrir_workspace").length, 0);
  await pagina.escolherEstudio(0);
  assert.deepEqual(ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);
});

test("a caixa do estúdio que não abriu: o nome, o que houve em português e o texto técnico depois, as cópias ou o que fazer sem elas", () => {
  const copia = { arquivo: "dados-20261215-100000-manual.sqlite", motivo: "manual", criado: "2026-12-15T10:00:00-03:00", documentos: 12, conferida: true };
  const casos = [
    [{ nome: "Lume Filmes", erro: "Erro no banco: file is not a database", copias: [copia, { ...copia, motivo: "abertura", criado: "x", documentos: 3 }] },
      { titulo: "Não foi possível abrir o estúdio “Lume Filmes”.", detalhe: "Detalhe: O banco de dados do estúdio não respondeu à leitura.",
        tecnico: "Texto técnico: Erro no banco: file is not a database",
        copias: [{ quando: "15/12/2026 10:00:00", rotulo: "Feita agora", docs: "12 doc." }, { quando: "—", rotulo: "Ao abrir o app", docs: "3 doc." }],
        orientacao: TEXTOS_FALHA.comCopias }],
    [{ nome: "", erro: "Não foi possível abrir o banco: unable to open database file", copias: [] },
      { titulo: "Não foi possível abrir o estúdio.", detalhe: "Detalhe: O arquivo do banco de dados do estúdio não pôde ser aberto.",
        tecnico: "Texto técnico: unable to open database file", copias: [], orientacao: TEXTOS_FALHA.semCopias }],
    [{ nome: "Sol", erro: "O banco local falhou na conferência de integridade (*** in database main ***). Nada foi alterado. Restaure uma cópia de segurança.", copias: [] },
      { titulo: "Não foi possível abrir o estúdio “Sol”.", detalhe: "Detalhe: O banco local falhou na conferência de integridade. Nada foi alterado. Restaure uma cópia de segurança.",
        tecnico: "Texto técnico: *** in database main ***", copias: [],
        // The detail already says nothing was changed: the advice does not say it again.
        orientacao: "Este estúdio não tem cópia de segurança conferida neste computador. Feche e abra o zelt.studio para tentar de novo; se continuar, não apague a pasta do estúdio e fale com o suporte." }],
  ];
  for (const [f, esperado] of casos) assert.deepEqual(caixaDaFalha(f), esperado, f.erro);
});

test("a caixa diz o que houve com as cópias e com os arquivos: sem arquivo, só cópias que não conferem, arquivos mudados", () => {
  const copia = { arquivo: "dados-20261215-100000-manual.sqlite", motivo: "manual", criado: "2026-12-15T10:00:00-03:00", documentos: 12, conferida: true };
  const recusada = { arquivo: "dados-20261214-100000-manual.sqlite", criado: "2026-12-14T10:00:00-03:00", erro: "A cópia não confere com o SHA-256 registrado. Nada foi restaurado." };
  const semArquivo = "O arquivo de dados do estúdio (dados.sqlite) está vazio ou não existe, mas a pasta mostra que o estúdio já foi usado. Nada foi criado nem alterado.";
  const ilegivel = "Erro no banco: file is not a database";
  const conselho = "Feche e abra o zelt.studio para tentar de novo; se continuar, não apague a pasta do estúdio e fale com o suporte.";
  const casos = [
    // The detail says "Nada foi criado nem alterado.": the advice's own such sentence is left out.
    ["sem arquivo, com cópias", { erro: semArquivo, tipo: "semArquivo", copias: [copia] }, 1,
      "Volte o estúdio para uma cópia de segurança feita antes do problema."],
    ["sem arquivo, sem cópias", { erro: semArquivo, tipo: "semArquivo", copias: [] }, 0,
      `Este estúdio não tem cópia de segurança conferida neste computador. ${conselho}`],
    ["a única cópia não confere", { erro: ilegivel, copias: [], recusadas: [recusada] }, 0,
      `A única cópia de segurança deste estúdio neste computador não confere e não serve para restaurar. Nada foi apagado: o arquivo dele continua na pasta do estúdio. ${conselho}`],
    ["todas as cópias não conferem, sem arquivo", { erro: semArquivo, tipo: "semArquivo", copias: [], recusadas: [recusada, recusada, recusada] }, 0,
      `As 3 cópias de segurança deste estúdio neste computador não conferem e não servem para restaurar. ${conselho}`],
    ["uma cópia boa e duas que não conferem", { erro: ilegivel, copias: [copia], recusadas: [recusada, recusada] }, 1,
      `${TEXTOS_FALHA.comCopias} 2 cópias que não conferem ficaram fora da lista.`],
    ["arquivos mudados, com cópias", { erro: ilegivel, copias: [copia], intacto: false }, 1, TEXTOS_FALHA.alteradoComCopias],
    ["arquivos mudados, sem cópias", { erro: ilegivel, copias: [], intacto: false }, 0, TEXTOS_FALHA.alteradoSemCopias],
  ];
  for (const [nome, f, copias, orientacao] of casos) {
    const caixa = caixaDaFalha({ nome: "Sol", ...f });
    assert.equal(caixa.copias.length, copias, nome);
    assert.equal(caixa.orientacao, orientacao, nome);
    // Nothing said to be deleted or kept unchanged when the files changed; said once otherwise.
    if (f.intacto === false) assert.ok(!/Nada foi (apagado|criado)/.test(caixa.orientacao), nome);
    assert.ok((`${caixa.detalhe} ${caixa.orientacao}`.match(/Nada foi/g) ?? []).length <= 1, nome);
  }
  assert.equal(caixaDaFalha({ nome: "Sol", erro: semArquivo, tipo: "semArquivo", copias: [] }).detalhe, `Detalhe: ${semArquivo}`);
});

test("a caixa de um estúdio com arquivos de outro estúdio e a de um estúdio sem a sua pasta dizem o que houve e o que fazer", () => {
  const copia = { arquivo: "dados-20261215-100000-manual.sqlite", motivo: "manual", criado: "2026-12-15T10:00:00-03:00", documentos: 12, conferida: true };
  const recusada = { arquivo: "dados-20261214-100000-manual.sqlite", criado: "2026-12-14T10:00:00-03:00", erro: "A cópia é de outro estúdio. Nada foi restaurado." };
  const registro = "O registro de alterações ao lado do arquivo de dados (dados.sqlite-wal) é de outro estúdio. Nada foi aberto, copiado nem alterado.";
  const banco = "O arquivo de dados desta pasta (dados.sqlite) é de outro estúdio. Nada foi aberto, copiado nem alterado.";
  const pasta = "/home/ana/.local/share/com.dideravarove.zuduvaz/workspaces/0f8e2a6c-1b2d-4e5f-9a8b-7c6d5e4f3a2b";
  const ausente = `A pasta do estúdio não foi encontrada em ${pasta}.`;
  const incerta = `${ausente} A lista dos estúdios já abertos neste computador não pôde ser lida (/home/ana/.local/share/com.dideravarove.zuduvaz/` +
    "estudios-abertos.json: não é uma lista de estúdios) e pode incluir este.";
  const conselho = "Feche e abra o zelt.studio para tentar de novo; se continuar, não apague a pasta do estúdio e fale com o suporte.";
  const casos = [
    ["registro de outro estúdio, com cópias", { erro: registro, tipo: "outroEstudio", copias: [copia] }, `Detalhe: ${registro}`, 1,
      "Volte o estúdio para uma cópia de segurança dele: os arquivos do outro estúdio ficam guardados à parte, na pasta do estúdio."],
    ["banco de outro estúdio, sem cópias", { erro: banco, tipo: "outroEstudio", copias: [] }, `Detalhe: ${banco}`, 0,
      "Este estúdio não tem cópia de segurança conferida neste computador. Se você copiou ou moveu arquivos entre pastas de estúdios, " +
        `ponha de volta na pasta deste estúdio os arquivos dele. ${conselho}`],
    ["banco de outro estúdio, só a cópia de outro estúdio", { erro: banco, tipo: "outroEstudio", copias: [], recusadas: [recusada] }, `Detalhe: ${banco}`, 0,
      "A única cópia de segurança deste estúdio neste computador não confere e não serve para restaurar. Se você copiou ou moveu arquivos " +
        `entre pastas de estúdios, ponha de volta na pasta deste estúdio os arquivos dele. ${conselho}`],
    ["pasta ausente", { erro: ausente, tipo: "pastaAusente", copias: [] }, `Detalhe: ${ausente}`, 0,
      "Este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele. Se a pasta fica num disco externo, conecte o disco; " +
        "se ela foi movida ou renomeada, ponha-a de volta nesse lugar. Depois, feche e abra o zelt.studio."],
    ["pasta ausente, a lista dos abertos ilegível", { erro: incerta, tipo: "pastaIncerta", copias: [] }, `Detalhe: ${incerta}`, 0,
      "Não dá para saber se este estúdio já foi aberto neste computador, por isso nada foi criado no lugar dele. Se a pasta fica num disco " +
        "externo, conecte o disco; se ela foi movida ou renomeada, ponha-a de volta nesse lugar. Depois, feche e abra o zelt.studio."],
  ];
  for (const [nome, f, detalhe, copias, orientacao] of casos) {
    const caixa = caixaDaFalha({ nome: "Sol", ...f });
    assert.equal(caixa.titulo, "Não foi possível abrir o estúdio “Sol”.", nome);
    assert.equal(caixa.detalhe, detalhe, nome);
    assert.equal(caixa.tecnico, "", nome);
    assert.equal(caixa.copias.length, copias, nome);
    assert.equal(caixa.orientacao, orientacao, nome);
    // One sentence about what was left alone, never two.
    assert.ok((`${caixa.detalhe} ${caixa.orientacao}`.match(/Nada foi/g) || []).length <= 1, nome);
  }
});

test("a caixa de um disco cheio, de um disco somente leitura e de uma permissão recusada: o que houve, sem cópias nem conselho de restaurar", () => {
  const copia = { arquivo: "dados-20261215-100000-manual.sqlite", motivo: "manual", criado: "2026-12-15T10:00:00-03:00", documentos: 12, conferida: true };
  const casos = [
    ["discoCheio",
      "O disco está cheio: para abrir o estúdio, o zelt.studio precisa de pelo menos 1,0 MB livre no disco da pasta do estúdio, e há 12 KB livres. Nada foi alterado. Texto técnico: disk I/O error",
      "O disco está cheio: para abrir o estúdio, o zelt.studio precisa de pelo menos 1,0 MB livre no disco da pasta do estúdio, e há 12 KB livres. Nada foi alterado.",
      "disk I/O error"],
    ["somenteLeitura",
      "A pasta do estúdio está num disco somente leitura: o zelt.studio não pode gravar nela. Nada foi alterado. Texto técnico: Read-only file system",
      "A pasta do estúdio está num disco somente leitura: o zelt.studio não pode gravar nela. Nada foi alterado.",
      "Read-only file system"],
    ["permissao",
      "O sistema recusou a permissão de acesso aos arquivos do estúdio. Nada foi alterado. Texto técnico: Permission denied",
      "O sistema recusou a permissão de acesso aos arquivos do estúdio. Nada foi alterado.",
      "Permission denied"],
  ];
  for (const [tipo, erro, resumo, tecnico] of casos) {
    for (const copias of [[], [copia]]) {
      const caixa = caixaDaFalha({ nome: "Sol", erro, tipo, copias, recusadas: [{ arquivo: "x" }] });
      assert.equal(caixa.detalhe, `Detalhe: ${resumo}`, tipo);
      assert.equal(caixa.tecnico, `Texto técnico: ${tecnico}`, tipo);
      assert.deepEqual(caixa.copias, [], tipo);
      assert.equal(caixa.orientacao, TEXTOS_FALHA[tipo], tipo);
      assert.ok(!/cópia|restaur|Nada foi/i.test(caixa.orientacao), `${tipo}: ${caixa.orientacao}`);
    }
    // Files that changed during the try are said to have changed, still without a copy offered.
    const alterada = caixaDaFalha({ nome: "Sol", erro, tipo, copias: [copia], intacto: false });
    assert.ok(alterada.orientacao.startsWith("Os arquivos do estúdio mudaram durante a tentativa de abrir."), tipo);
    assert.deepEqual(alterada.copias, [], tipo);
  }
});

test("estúdio que não abriu: restaurar uma cópia da lista pede só aquele estúdio e aquele nome, e uma recusa aparece na caixa", async () => {
  const copias = [
    { arquivo: "dados-20261215-100000-manual.sqlite", motivo: "manual", criado: "2026-12-15T10:00:00-03:00", documentos: 12, conferida: true },
    { arquivo: "dados-20261214-100000-abertura.sqlite", motivo: "abertura", criado: "2026-12-14T10:00:00-03:00", documentos: 11, conferida: true },
    "não é cópia", { arquivo: "" },
  ];
  const recusa = "A cópia não confere com o SHA-256 registrado. Nada foi restaurado. O arquivo do estúdio continua em dados.sqlite, sem mudança.";
  let vez = 0;
  const { ponte, pagina, t } = await abrir({
    copias_recuperar_estudio: () => {
      if (vez++ === 0) throw recusa;
      return null;
    },
  }, { previa: { falhaEstudio: { id: ESTUDIO_A.id, nome: "Estúdio Sol", erro: "Erro no banco: file is not a database", copias } } });
  assert.equal(t.falha.copias.length, 2, "only the copies with a file name");
  assert.equal(t.falha.orientacao, TEXTOS_FALHA.comCopias);
  await pagina.restaurarCopia(1);
  await pagina.restaurarCopia(7);
  await pagina.restaurarCopia(0);
  assert.deepEqual(ponte.args("copias_recuperar_estudio"), [
    { id: ESTUDIO_A.id, arquivo: "dados-20261214-100000-abertura.sqlite" },
    { id: ESTUDIO_A.id, arquivo: "dados-20261215-100000-manual.sqlite" },
  ]);
  assert.deepEqual(t.restaurando, [[1, TEXTOS_FALHA.restaurando], [-1, recusa], [0, TEXTOS_FALHA.restaurando], [0, TEXTOS_FALHA.restaurada]]);
});

test("depois de sair, a página fica no formulário mesmo com sessão", async () => {
  const { ponte, t } = await abrir({ conta_situacao: CONECTADO }, { sair: true });
  assert.deepEqual(t.paineis, ["entrar"]);
  assert.deepEqual(ponte.nomes(), ["conta_situacao"]);
});

test("situação da conta: encerrada, ambiente de teste, não configurada", async () => {
  const encerrada = await abrir({ conta_situacao: { estado: "encerrada", motivo: "Sua sessão terminou. Entre de novo.", configurado: true, ambiente: "teste" } });
  assert.equal(encerrada.t.aviso, "Sua sessão terminou. Entre de novo.");
  assert.equal(encerrada.t.selo, "Versão beta");

  const preparo = await abrir({ conta_situacao: { configurado: false } });
  assert.equal(preparo.t.selo, "Login em preparação");
  await preparo.pagina.enviar("entrar", { email: "", senha: "" });
  assert.equal(Object.keys(preparo.t.erros).length, 2, "still validated");
  await preparo.pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "x" });
  await preparo.pagina.reenviar();
  await preparo.pagina.google();
  assert.deepEqual(preparo.t.avisos, [TEXTOS.naoDisponivel, TEXTOS.naoDisponivel, TEXTOS.naoDisponivel]);
  assert.deepEqual(preparo.ponte.nomes(), ["conta_situacao"]);
});

test("serviço de contas fora do ar: a página segue usável e tenta de novo", async () => {
  let vezes = 0;
  const { ponte, pagina, t } = await abrir({
    conta_situacao: () => {
      vezes++;
      if (vezes === 1) throw { codigo: "interno", mensagem: "falhou" };
      if (vezes === 2) return { estado: "indisponivel", configurado: true, ambiente: "producao" };
      return CONECTADO;
    },
    conta_entrar: () => {
      throw { codigo: "rede", mensagem: "Sem conexão com o servidor. Confira a internet e tente de novo." };
    },
    conta_workspaces: { workspaces: [ESTUDIO_A] },
  });
  assert.equal(t.indisponivel, true);
  assert.deepEqual(t.paineis, ["entrar"]);
  await pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "senha123" });
  assert.equal(t.aviso, "Sem conexão com o servidor. Confira a internet e tente de novo.");
  assert.deepEqual(t.ocupados, ["Entrando", "livre"]);
  await pagina.tentarDeNovo();
  assert.equal(t.indisponivel, true);
  assert.equal(t.motivoIndisponivel, "", "no reason given: the page's own text about the network");
  await pagina.tentarDeNovo();
  await microtarefas();
  assert.equal(t.indisponivel, false);
  assert.deepEqual(ponte.args("conta_abrir_workspace"), [{ id: ESTUDIO_A.id }]);
});

test("falhas ao entrar e ao confirmar o estúdio", async () => {
  const naoConfirmado = { codigo: "email_nao_confirmado", mensagem: "Confirme seu e-mail pelo link que enviamos antes de entrar." };
  const a = await abrir({ conta_entrar: () => { throw naoConfirmado; } });
  await a.pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "senha123" });
  assert.deepEqual(a.t.paineis, ["entrar", "confirmar"]);
  assert.equal(a.t.aviso, naoConfirmado.mensagem);
  assert.equal(a.t.email, "bia@exemplo.com");
  assert.ok(!a.ponte.nomes().includes("conta_aguardar_link"));

  const encerrada = { codigo: "sessao_encerrada", mensagem: "Sua sessão terminou. Entre de novo." };
  const b = await abrir({ conta_situacao: CONECTADO, conta_workspaces: () => { throw encerrada; } });
  assert.deepEqual(b.t.paineis, ["entrar", "carregando", "entrar"]);
  assert.equal(b.t.aviso, encerrada.mensagem);

  const c = await abrir({ conta_situacao: CONECTADO, conta_workspaces: () => { throw { codigo: "rede", mensagem: "x" }; } });
  assert.deepEqual(c.t.paineis, ["entrar", "carregando", "entrar"]);
  assert.equal(c.t.aviso, TEXTOS.semConexaoEstudio);

  const recusado = { codigo: "recusado", mensagem: "Este estúdio não pertence a esta conta." };
  const d = await abrir({ conta_situacao: CONECTADO, conta_workspaces: { workspaces: [ESTUDIO_A] }, conta_abrir_workspace: () => { throw recusado; } });
  assert.deepEqual(d.t.paineis, ["entrar", "carregando", "entrar"]);
  assert.equal(d.t.aviso, recusado.mensagem);

  const e = await abrir({ conta_entrar: () => { throw "Command conta_entrar not found"; } });
  await e.pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "senha123" });
  assert.equal(e.t.aviso, "Command conta_entrar not found");
  assert.deepEqual(e.t.paineis, ["entrar"]);
});

test("espera de link: voltar ao acesso a abandona; 'Nenhum link' não aparece", async () => {
  const espera = adiada();
  const { pagina, t } = await abrir({
    conta_cadastrar: { confirmar: true },
    conta_aguardar_link: () => espera.promessa,
    conta_entrar: { usuario: USUARIO },
    conta_workspaces: { workspaces: [ESTUDIO_A, ESTUDIO_B] },
  });
  await pagina.enviar("criar", { nome: "Bia", estudio: "Sol", email: "bia@exemplo.com", senha: "senha123", confirmar: "senha123", termos: true, privacidade: true });
  pagina.irPara("entrar");
  assert.equal(t.esperando, false);
  await pagina.enviar("entrar", { email: "bia@exemplo.com", senha: "senha123" });
  espera.recusar({ codigo: "cancelado", mensagem: "O link expirou ou já foi usado. Peça um novo." });
  await microtarefas();
  assert.equal(t.paineis.at(-1), "estudios");
  assert.ok(!t.avisos.includes("O link expirou ou já foi usado. Peça um novo."));

  for (const [erro, mostrado] of [
    [{ codigo: "cancelado", mensagem: "Nenhum link pendente." }, TEXTOS.contaCriada],
    [{ codigo: "cancelado", mensagem: "O link expirou ou já foi usado. Peça um novo." }, "O link expirou ou já foi usado. Peça um novo."],
    [{ codigo: "rede", mensagem: "Sem conexão." }, "Sem conexão."],
  ]) {
    const x = await abrir({ conta_cadastrar: { confirmar: true }, conta_aguardar_link: () => { throw erro; } });
    await x.pagina.enviar("criar", { nome: "Bia", estudio: "Sol", email: "bia@exemplo.com", senha: "senha123", confirmar: "senha123", termos: true, privacidade: true });
    await microtarefas();
    assert.equal(x.t.esperando, false);
    assert.equal(x.t.aviso, mostrado, erro.mensagem);
  }
});

test("reenviar código e Google", async () => {
  const { ponte, pagina, t } = await abrir({
    conta_entrar: () => { throw { codigo: "email_nao_confirmado", mensagem: "Confirme." }; },
    conta_reenviar: "ok",
    conta_google: () => { throw { codigo: "cancelado", mensagem: "Função ainda não disponível nesta versão." }; },
  });
  await pagina.enviar("entrar", { email: " bia@exemplo.com ", senha: "senha123" });
  await pagina.reenviar();
  assert.deepEqual(ponte.args("conta_reenviar"), [{ email: "bia@exemplo.com" }]);
  assert.equal(t.aviso, TEXTOS.reenviado);
  await pagina.google();
  assert.deepEqual(t.google, [true, false]);
  assert.ok(t.avisos.includes(TEXTOS.google));
  assert.equal(t.aviso, "Função ainda não disponível nesta versão.");
});

test("a placeholder wider than its field is drawn smaller, never below the smallest size", () => {
  const casos = [
    [15, 300, 332, null],
    [15, 332, 332, null],
    [15, 380, 332, 13.1],
    [15, 380, 338, 13.3],
    [15, 380, 238, DICA_MINIMA],
    [15, 380, 0, null],
    [0, 380, 332, null],
    [15, NaN, 332, null],
  ];
  for (const [tamanho, largura, espaco, esperado] of casos) {
    const t = tamanhoDaDica(tamanho, largura, espaco);
    assert.equal(t, esperado, JSON.stringify([tamanho, largura, espaco]));
    if (t && t > DICA_MINIMA) assert.ok((largura * t) / tamanho <= espaco, "it fits at that size");
  }
});

test("serviço de contas fora de alcance por um motivo conhecido: a página mostra o motivo", async () => {
  const motivo = "Outro usuário deste computador ocupa a porta do serviço de contas (127.0.0.1:54320). Por segurança, nada foi enviado.";
  const { t } = await abrir({ conta_situacao: { estado: "indisponivel", configurado: true, ambiente: "producao", motivo } });
  assert.equal(t.indisponivel, true);
  assert.equal(t.motivoIndisponivel, motivo);
});
