// What the welcome page does, without the DOM: which panel shows, what is called and what is said.
// `chamar(nome, args)` is the command bridge; `tela` draws (tela.js in the page, a recorder in tests).
// The page holds no tokens and stores nothing.
import { caixaDaFalha, copiasDaFalha, TEXTOS_FALHA } from "./falha.js";
import { validar } from "./validacao.js";

export const TEXTOS = {
  naoDisponivel: "O login com contas ainda não está disponível nesta versão. Nada foi enviado.",
  semConexaoEstudio: "Sem conexão para confirmar seu estúdio. Confira a internet e entre de novo.",
  algoErrado: "Algo deu errado. Tente de novo.",
  contaCriada: "Conta criada. Falta confirmar o e-mail.",
  linkConfirmado: "Link confirmado. Escolha a nova senha.",
  escolherSenha:
    "E-mail confirmado. Por segurança, nenhuma senha de cadastro foi guardada para este endereço. Escolha agora a senha da sua conta.",
  senhaPendente: "Sua conta ainda não tem senha. Escolha agora a senha dela para continuar.",
  reenviado: "Se o e-mail estiver correto, um novo código chegará em instantes.",
  google: "Abrimos o navegador para você escolher a conta Google. Depois, volte para cá.",
};

const OCUPADO = {
  entrar: "Entrando",
  criar: "Criando sua conta",
  confirmar: "Confirmando",
  senha: "Enviando",
  redefinir: "Salvando",
  workspace: "Criando seu espaço",
};

const eObjeto = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const aparado = (v) => (typeof v === "string" ? v : "").trim();
const cru = (v) => (typeof v === "string" ? v : "");

// The text of a failure: its `mensagem`, else its text form; with no error at all, a generic text.
export function msgErro(e) {
  if (e === undefined || e === null) return TEXTOS.algoErrado;
  if (eObjeto(e) && typeof e.mensagem === "string" && e.mensagem) return e.mensagem;
  if (typeof e === "string") return e || TEXTOS.algoErrado;
  if (e && typeof e.message === "string" && e.message) return e.message;
  return String(e);
}

// The failed opening the program left in the page global, or null.
export function falhaDoEstudio(previa) {
  const f = eObjeto(previa) ? previa.falhaEstudio : null;
  if (!eObjeto(f)) return null;
  return {
    id: cru(f.id),
    nome: cru(f.nome),
    erro: cru(f.erro),
    copias: copiasDaFalha(f.copias),
    tipo: cru(f.tipo),
    intacto: f.intacto !== false,
    recusadas: Array.isArray(f.recusadas) ? f.recusadas.filter(eObjeto) : [],
  };
}

// The studios of a conta_workspaces reply that can be opened (those with a text id), in its order.
// The name a listed studio is shown by: the one it gave itself on this computer ("nome_local", added by
// the program when the account's record still keeps an earlier name), else the account's.
export function nomeDoEstudio(w) {
  return aparado(w.nome_local) || aparado(w.nome_zuduvaz);
}

export function estudiosDaResposta(r) {
  const lista = eObjeto(r) && Array.isArray(r.workspaces) ? r.workspaces : [];
  return lista.filter((w) => eObjeto(w) && typeof w.id === "string" && w.id);
}

export function criarBoasVindas({ chamar, tela, previa = {}, sair = false }) {
  const st = {
    situacao: { configurado: false },
    indisponivel: false,
    emailAlvo: "",
    linkOk: false,
    esperaId: 0,
    ocupado: false,
    falha: falhaDoEstudio(previa),
    estudios: [],
  };

  function ir(painel) {
    tela.ir(painel, st.emailAlvo);
  }

  // Commands go out when the account is set up, and also when the session check could not be made:
  // the commands then say themselves what is wrong.
  const podeEnviar = () => st.situacao.configurado === true || st.indisponivel;

  // The steps of carregando: while the studios are read, and once the studio to open is known.
  const preparando = () =>
    tela.passos([["Conta confirmada", "feita"], ["Preparando seu workspace…", "atual"], ["Abrindo o zelt.studio…", ""]]);
  const abrindo = (segundo) =>
    tela.passos([["Conta confirmada", "feita"], [segundo, "feita"], ["Abrindo o zelt.studio…", "atual"]]);

  async function verificar() {
    let s = null;
    try {
      s = await chamar("conta_situacao", {});
    } catch {
      s = null;
    }
    const respondeu = eObjeto(s);
    st.situacao = respondeu ? s : { configurado: false };
    if (respondeu && s.configurado !== true) {
      st.indisponivel = false;
      tela.indisponivel(false);
      tela.selo("Login em preparação");
      return;
    }
    if (respondeu && typeof s.ambiente === "string" && s.ambiente && s.ambiente !== "producao") tela.selo("Versão beta");
    // No answer, or the account service out of reach: the page stays usable and offers to ask again.
    st.indisponivel = !respondeu || s.estado === "indisponivel";
    tela.indisponivel(st.indisponivel, respondeu && typeof s.motivo === "string" ? s.motivo : "");
    if (st.indisponivel || sair) return;
    // Signed in without a password of her own (the program closed before she chose one): that first.
    if (s.estado === "conectado" && s.definir_senha === true) {
      st.emailAlvo = eObjeto(s.usuario) ? aparado(s.usuario.email) : "";
      return escolherSenha(TEXTOS.senhaPendente);
    }
    if (s.estado === "conectado") return aposEntrar(eObjeto(s.usuario) ? s.usuario : null);
    if (s.estado === "encerrada" && typeof s.motivo === "string" && s.motivo) tela.aviso(s.motivo);
  }

  async function iniciar() {
    tela.versao(typeof previa.versao === "string" ? previa.versao : "");
    if (st.falha) tela.falhaEstudio(caixaDaFalha(st.falha));
    ir("entrar");
    await verificar();
  }

  async function tentarDeNovo() {
    tela.indisponivel(false);
    tela.aviso("");
    await verificar();
  }

  // One of the listed copies put in the place of the studio that did not open: on success the program
  // restarts into the studio and this page is gone; a failure is said in the box.
  async function restaurarCopia(i) {
    const copia = st.falha ? st.falha.copias[i] : null;
    if (!copia || st.ocupado) return;
    st.ocupado = true;
    tela.falhaRestaurando(i, TEXTOS_FALHA.restaurando);
    try {
      await chamar("copias_recuperar_estudio", { id: st.falha.id, arquivo: copia.arquivo });
      tela.falhaRestaurando(i, TEXTOS_FALHA.restaurada);
    } catch (e) {
      tela.falhaRestaurando(-1, msgErro(e));
    } finally {
      st.ocupado = false;
    }
  }

  // Continuing after any sign-in: the studios of the account decide what comes next.
  async function aposEntrar(usuario) {
    preparando();
    ir("carregando");
    let estudios;
    try {
      estudios = estudiosDaResposta(await chamar("conta_workspaces", {}));
    } catch (e) {
      if (eObjeto(e) && e.codigo === "sessao_encerrada") {
        ir("entrar");
        tela.aviso(msgErro(e));
        return;
      }
      return abrirApp(null);
    }
    if (!estudios.length) {
      const nome = eObjeto(usuario) ? aparado(usuario.nome) : "";
      if (nome && !aparado(tela.valor("workspace", "responsavel"))) tela.preencher("workspace", { responsavel: nome });
      ir("workspace");
      return;
    }
    // The only studio opens by itself, unless the last opening failed: then, as with several studios,
    // the person chooses.
    if (estudios.length > 1 || st.falha) {
      st.estudios = estudios;
      const falhou = st.falha ? st.falha.id.toLowerCase() : "";
      tela.estudios(estudios.map((w) => ({ id: w.id, nome: nomeDoEstudio(w), falhou: w.id.toLowerCase() === falhou })));
      ir("estudios");
      return;
    }
    abrindo("Preparando seu workspace…");
    return abrirApp(estudios[0].id);
  }

  async function abrirApp(id) {
    if (!id) {
      ir("entrar");
      tela.aviso(TEXTOS.semConexaoEstudio);
      return;
    }
    try {
      // On success the program restarts into the studio and this page is gone.
      await chamar("conta_abrir_workspace", { id });
    } catch (e) {
      ir("entrar");
      tela.aviso(msgErro(e));
    }
  }

  async function escolherEstudio(i) {
    const w = st.estudios[i];
    if (!w) return;
    abrindo("Estúdio escolhido");
    ir("carregando");
    return abrirApp(w.id);
  }

  // Signed in with a session and no password yet (a recovery link, or an address that had more than
  // one sign-up): the new password comes next, without a code.
  function escolherSenha(aviso) {
    st.linkOk = true;
    tela.codigoRedefinir(false);
    ir("redefinir");
    tela.aviso(aviso);
  }

  // Runs in the background: the submission that started it is over once the panel shows.
  async function esperarLink() {
    const minha = ++st.esperaId;
    tela.esperando(true);
    let r;
    try {
      r = await chamar("conta_aguardar_link", {});
    } catch (e) {
      if (minha !== st.esperaId) return;
      tela.esperando(false);
      const texto = msgErro(e);
      // Nothing pending is not worth telling.
      if (!(eObjeto(e) && e.codigo === "cancelado" && texto.includes("Nenhum link"))) tela.aviso(texto);
      return;
    }
    if (minha !== st.esperaId) return;
    tela.esperando(false);
    if (eObjeto(r) && r.tipo === "recovery") return escolherSenha(TEXTOS.linkConfirmado);
    if (eObjeto(r) && r.definir_senha === true) return escolherSenha(TEXTOS.escolherSenha);
    return aposEntrar(eObjeto(r) ? r.usuario : null);
  }

  // The body of each panel's submission, after validation; it throws the command's failure.
  const ENVIOS = {
    async entrar(v) {
      st.emailAlvo = aparado(v.email);
      const r = await chamar("conta_entrar", { email: st.emailAlvo, senha: cru(v.senha) });
      tela.limpar("entrar", ["senha"]);
      return () => aposEntrar(eObjeto(r) ? r.usuario : null);
    },
    async criar(v) {
      st.emailAlvo = aparado(v.email);
      const nome = aparado(v.nome);
      const estudio = aparado(v.estudio);
      const r = await chamar("conta_cadastrar", { nome, estudio, email: st.emailAlvo, senha: cru(v.senha) });
      tela.limpar("criar", ["senha", "confirmar"]);
      if (eObjeto(r) && eObjeto(r.usuario)) return () => aposEntrar(r.usuario);
      return () => {
        tela.preencher("workspace", { nome_zuduvaz: estudio, responsavel: nome });
        ir("confirmar");
        tela.aviso(TEXTOS.contaCriada);
        esperarLink();
      };
    },
    async confirmar(v) {
      const r = await chamar("conta_confirmar", { email: st.emailAlvo, codigo: aparado(v.codigo) });
      st.esperaId++;
      tela.esperando(false);
      if (eObjeto(r) && r.definir_senha === true) return () => escolherSenha(TEXTOS.escolherSenha);
      return () => aposEntrar(eObjeto(r) ? r.usuario : null);
    },
    async senha(v) {
      st.emailAlvo = aparado(v.email);
      await chamar("conta_recuperar", { email: st.emailAlvo });
      st.linkOk = false;
      tela.codigoRedefinir(true);
      return () => {
        ir("redefinir");
        esperarLink();
      };
    },
    async redefinir(v) {
      let usuario = null;
      if (st.linkOk) {
        await chamar("conta_nova_senha", { senha: cru(v.senha) });
      } else {
        const r = await chamar("conta_redefinir", { email: st.emailAlvo, codigo: aparado(v.codigo), senha: cru(v.senha) });
        usuario = eObjeto(r) ? r.usuario : null;
      }
      st.esperaId++;
      tela.esperando(false);
      tela.limpar("redefinir", ["senha", "confirmar"]);
      return () => aposEntrar(usuario);
    },
    async workspace(v) {
      const campos = ["nome_zuduvaz", "responsavel", "atividade", "pais", "moeda", "fuso"];
      const dados = Object.fromEntries(campos.map((c) => [c, aparado(v[c])]));
      const r = await chamar("conta_workspace_criar", { dados });
      return () => {
        abrindo("Workspace criado");
        ir("carregando");
        return abrirApp(eObjeto(r) ? r.id : null);
      };
    },
  };

  async function enviar(painel, valores) {
    const corpo = ENVIOS[painel];
    if (!corpo || st.ocupado) return;
    tela.aviso("");
    const erros = validar(painel, valores, { linkOk: st.linkOk });
    if (erros.length) {
      tela.erros(painel, erros);
      return;
    }
    if (!podeEnviar()) {
      tela.aviso(TEXTOS.naoDisponivel);
      return;
    }
    st.ocupado = true;
    const liberar = tela.ocupado(painel, OCUPADO[painel]);
    let seguir;
    try {
      seguir = await corpo(valores || {});
    } catch (e) {
      seguir = () => {
        if (eObjeto(e) && e.codigo === "email_nao_confirmado") ir("confirmar");
        tela.aviso(msgErro(e));
      };
    } finally {
      st.ocupado = false;
      liberar();
    }
    return seguir();
  }

  // A link marked with a panel; going back to entrar abandons a running link wait.
  function irPara(painel) {
    if (painel === "entrar") {
      st.esperaId++;
      tela.esperando(false);
    }
    ir(painel);
  }

  async function reenviar() {
    tela.aviso("");
    if (!podeEnviar()) {
      tela.aviso(TEXTOS.naoDisponivel);
      return;
    }
    try {
      await chamar("conta_reenviar", { email: st.emailAlvo });
      tela.aviso(TEXTOS.reenviado);
    } catch (e) {
      tela.aviso(msgErro(e));
    }
  }

  async function google() {
    tela.aviso("");
    if (!podeEnviar()) {
      tela.aviso(TEXTOS.naoDisponivel);
      return;
    }
    tela.google(true);
    tela.aviso(TEXTOS.google);
    let r;
    try {
      r = await chamar("conta_google", {});
    } catch (e) {
      tela.google(false);
      tela.aviso(msgErro(e));
      return;
    }
    tela.google(false);
    tela.aviso("");
    return aposEntrar(eObjeto(r) ? r.usuario : null);
  }

  return { iniciar, enviar, irPara, reenviar, google, escolherEstudio, tentarDeNovo, restaurarCopia, estado: st };
}
