// The Cloud Backup view's working part: the cache `nv`, loading it, the roots, listings, the queue
// re-read, the first load's bounded retries and every user action, each as the commands it calls in
// order and what it keeps. It reaches the page only through `tela` (repaint, toasts, dialogs, fields),
// so it runs the same in the window and in tests with a fake command bridge. No DOM here.
import { CLIENTE_INSTALADO, LIBERADOS, PASTA_DO_APP, contaEscolhida, contasAConferir, contasDe, conectada, destinoDaConta, pastaDoApp } from "./cartoes.js";
import { filaDe, textoDoLimite } from "./fila.js";
import {
  abrirPasta, abrirRaiz, caminhoDaPilha, itensDe, nomesDaLixeira, paginaDe, pastaAberta, pastaParaProjeto, textoDoBaixar,
  textoDoEscolher, voltarNaTrilha,
} from "./navegador.js";
import { ReleituraDaFila, esperaAposFalha } from "./agenda.js";
import { corpoContaConectada, corpoExcluirProjeto, corpoLixeira } from "./marcacao.js";
import { plural } from "../../../../compartilhado/src/nucleo/texto.js";

const textoErro = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));

// Maps keyed by ids that come from outside have no prototype.
const mapa = () => Object.create(null);

export function novoCache() {
  return {
    estado: null, fila: null, info: mapa(), conferidas: mapa(), conta: null, raizes: [], pilha: [], itens: [], proxima: null,
    busca: "", sel: mapa(), carregando: false, erro: "", projeto: null, projInfo: null, novaPasta: false, abertos: mapa(),
    // Not part of the queue or Drive: the drive list that names where an upload comes from, the text
    // being typed in the search and new-folder fields, and the folder a project-trash dialog is about.
    unidades: [], rascunhoBusca: "", nomePasta: "", excluindo: null,
  };
}

// deps: chamar(nome, args) → promise of the reply; tela {pintar, pintarFila, toast, modal, fechar(el),
// campo(id) → its text or null, focar(id)}; naVista(); casais(); achar(id); relogio {setTimeout}.
export function criarNuvem({ chamar, tela, naVista, casais, achar, relogio = globalThis }) {
  const nv = novoCache();
  // The first load: attempts made, a retry waiting, or given up with its text.
  const carga = { rodando: false, falhas: 0, espera: null, desistiu: false, erro: "" };
  let listagem = 0;
  let lendoRaizes = null;

  const contas = () => contasDe(nv.estado);
  const contaAtual = () => contas().find((c) => c.id === nv.conta) || null;
  const projetoAtual = () => (nv.projeto ? achar(nv.projeto) : undefined);
  const pintar = () => {
    if (naVista()) tela.pintar();
  };

  function cena() {
    return {
      estado: nv.estado, carga, contas: contas(), conta: nv.conta, info: nv.info, raizes: nv.raizes, pilha: nv.pilha,
      itens: nv.itens, proxima: nv.proxima, busca: nv.busca, rascunhoBusca: nv.rascunhoBusca, sel: nv.sel,
      carregando: nv.carregando, erro: nv.erro, projeto: nv.projeto, projInfo: nv.projInfo, novaPasta: nv.novaPasta,
      nomePasta: nv.nomePasta, casais: casais(), fila: filaDe(nv.fila), abertos: nv.abertos, unidades: nv.unidades,
    };
  }

  function definirBusca(b) {
    nv.busca = b;
    nv.rascunhoBusca = b;
  }

  async function lerUnidades() {
    try {
      const r = await chamar("unidades_listar", {});
      nv.unidades = Array.isArray(r && r.unidades) ? r.unidades : [];
    } catch {
      // Without the drive list an upload's origin is named from its path alone.
    }
  }

  function conferir(c) {
    nv.conferidas[c.id] = true;
    return chamar("nuvem_conta", { conta: c.id })
      .then((r) => { nv.info[c.id] = r && typeof r === "object" ? r : { erro: "Resposta inválida." }; },
        (e) => { nv.info[c.id] = { erro: textoErro(e) }; })
      .then(async () => {
        try {
          nv.estado = await chamar("nuvem_estado", {});
        } catch {
          // The account list on screen stays.
        }
        pintar();
      });
  }

  // Reloads the cache. Answers whether `nuvem_estado` answered; the per-account checks it starts run
  // on their own (`conferindo` holds them, for whoever wants to wait).
  const conferindo = [];
  async function nvCarregar() {
    let ok = true;
    try {
      nv.estado = await chamar("nuvem_estado", {});
      try {
        nv.fila = await chamar("nuvem_fila", {});
      } catch (e) {
        nv.erro = textoErro(e);
      }
    } catch (e) {
      nv.erro = textoErro(e);
      ok = false;
    }
    const lista = contas();
    for (const c of contasAConferir(lista, nv.conferidas)) conferindo.push(conferir(c));
    const escolhida = contaEscolhida(lista, nv.conta);
    if (escolhida !== nv.conta) {
      nv.conta = escolhida;
      nv.pilha = [];
      nv.raizes = [];
    }
    const c = contaAtual();
    if (c && !nv.raizes.length && conectada(c)) conferindo.push(nvRaizes());
    if (nv.fila && Array.isArray(nv.fila.itens) && nv.fila.itens.some((it) => it && it.tipo === "envio")) await lerUnidades();
    if (nv.projeto) {
      try {
        nv.projInfo = await chamar("nuvem_projeto", { projeto: nv.projeto });
      } catch {
        // The card keeps the last known destination and counts.
      }
    }
    return ok;
  }

  async function nvRaizes() {
    const conta = nv.conta;
    if (!conta || lendoRaizes === conta) return;
    lendoRaizes = conta;
    try {
      const r = await chamar("nuvem_raizes", { conta });
      if (nv.conta !== conta) return;
      nv.raizes = itensDe(r);
      if (!nv.pilha.length && nv.raizes.length) {
        nv.pilha = [nv.raizes[0]];
        lendoRaizes = null;
        await nvListar();
        return;
      }
    } catch (e) {
      if (nv.conta === conta) nv.erro = textoErro(e);
    } finally {
      if (lendoRaizes === conta) lendoRaizes = null;
    }
    pintar();
  }

  // Lists the open folder (or the search); `mais` appends the next page. A reply that arrives after
  // another listing started is dropped.
  async function nvListar(mais = false) {
    const aberta = pastaAberta(nv.pilha);
    if (!aberta || !nv.conta) return;
    const seq = ++listagem;
    nv.carregando = true;
    nv.erro = "";
    if (!mais) {
      nv.itens = [];
      nv.proxima = null;
      nv.sel = mapa();
    }
    pintar();
    try {
      const r = paginaDe(await chamar("nuvem_listar", {
        conta: nv.conta, pasta: aberta.id, pagina: mais ? nv.proxima : null, busca: nv.busca || null,
      }));
      if (seq !== listagem) return;
      nv.itens = mais ? [...nv.itens, ...r.itens] : r.itens;
      nv.proxima = r.proxima;
    } catch (e) {
      if (seq !== listagem) return;
      nv.erro = textoErro(e);
    }
    nv.carregando = false;
    pintar();
  }

  async function lerFila() {
    try {
      nv.fila = await chamar("nuvem_fila", {});
    } catch {
      return false;
    }
    return true;
  }

  const releitura = new ReleituraDaFila({
    relogio,
    podeRodar: naVista,
    ler: async () => {
      if ((await lerFila()) && naVista()) tela.pintarFila();
    },
  });

  async function recarregar() {
    await nvCarregar();
    pintar();
  }

  // The first load, retried a few times with growing waits; then the page says it could not load.
  function iniciarCarga() {
    if (carga.rodando || carga.espera || carga.desistiu || nv.estado) return null;
    carga.rodando = true;
    return nvCarregar().then((ok) => {
      carga.rodando = false;
      if (ok) carga.falhas = 0;
      else {
        carga.falhas++;
        const espera = esperaAposFalha(carga.falhas);
        if (espera === null) {
          carga.desistiu = true;
          carga.erro = nv.erro;
        } else {
          carga.espera = relogio.setTimeout(() => {
            carga.espera = null;
            if (naVista()) iniciarCarga();
          }, espera);
        }
      }
      pintar();
    });
  }

  const acoes = {
    nvRecarregar: () => {
      carga.desistiu = false;
      carga.falhas = 0;
      carga.erro = "";
      pintar();
    },
    nvConectar: async () => {
      tela.toast("Abrindo o login do Google no navegador…");
      const r = await chamar("nuvem_conectar", {});
      if (!r || typeof r.id !== "string") throw "Resposta inválida do Google.";
      nv.conta = r.id;
      nv.raizes = [];
      nv.pilha = [];
      nv.info[r.id] = r;
      nv.conferidas[r.id] = true;
      await recarregar();
      tela.modal("Conta Google conectada", corpoContaConectada(r));
    },
    nvDesconectar: async (el) => {
      const c = contas()[Number(el.dataset.nvDesconectar)];
      if (!c) return;
      await chamar("nuvem_desconectar", { conta: c.id });
      tela.toast("Conta desconectada (autorização removida do cofre).");
      nv.conta = null;
      await recarregar();
    },
    nvConta: async (el) => {
      const c = contas()[Number(el.dataset.nvConta)];
      if (!c) return;
      nv.conta = c.id;
      nv.raizes = [];
      nv.pilha = [];
      nv.itens = [];
      nv.proxima = null;
      nv.sel = mapa();
      definirBusca("");
      pintar();
      if (conectada(c)) await nvRaizes();
    },
    nvRaiz: async (el) => {
      const r = nv.raizes[Number(el.dataset.nvRaiz)];
      if (!r) return;
      Object.assign(nv, abrirRaiz(r));
      nv.rascunhoBusca = "";
      await nvListar();
    },
    nvVerApp: async () => {
      const p = pastaDoApp(contaAtual(), nv.raizes);
      if (p.raiz) Object.assign(nv, abrirRaiz(p.raiz));
      else if (p.dentroDe) {
        // With full access the program's folder is found (or made, as a send would) inside "Meu Drive".
        const [item] = itensDe([await chamar("nuvem_criar_pasta", { conta: nv.conta, pai: p.dentroDe.id, nome: PASTA_DO_APP })]);
        if (!item) throw "O Google não devolveu a pasta do zelt.studio.";
        nv.pilha = [p.dentroDe, item];
        nv.busca = "";
      } else return;
      nv.rascunhoBusca = "";
      await nvListar();
    },
    nvTrilha: async (el) => {
      Object.assign(nv, voltarNaTrilha(nv.pilha, Number(el.dataset.nvTrilha)));
      nv.rascunhoBusca = "";
      await nvListar();
    },
    nvPasta: async (el) => {
      const it = nv.itens[Number(el.dataset.nvPasta)];
      if (!it || it.pasta !== true) return;
      Object.assign(nv, abrirPasta(nv.pilha, nv.busca, it));
      nv.rascunhoBusca = nv.busca;
      await nvListar();
    },
    nvMais: () => nvListar(true),
    nvEscolher: async () => {
      tela.toast("O seletor do Google abriu no navegador. Escolha e volte para cá.");
      const r = await chamar("nuvem_escolher", { conta: nv.conta });
      tela.toast(textoDoEscolher(itensDe(r)));
      const lib = nv.raizes.find((x) => x.id === LIBERADOS);
      if (lib) {
        Object.assign(nv, abrirRaiz(lib));
        nv.rascunhoBusca = "";
      }
      await nvListar();
    },
    nvCriarProjeto: async (el) => {
      const p = projetoAtual();
      const raiz = nv.raizes.find((x) => x.nome === PASTA_DO_APP);
      if (!p || !raiz) return;
      el.disabled = true;
      const nomes = typeof p.nomes === "string" ? p.nomes : "";
      const [item] = itensDe([await chamar("nuvem_criar_pasta", { conta: nv.conta, pai: raiz.id, nome: nomes })]);
      if (!item) throw "O Google não devolveu a pasta do projeto.";
      await chamar("nuvem_projeto_destino", { projeto: nv.projeto, conta: nv.conta, pasta: item.id, caminho: `${PASTA_DO_APP} / ${nomes}` });
      tela.toast("Pasta do projeto pronta no Drive");
      await recarregar();
    },
    nvAtualizar: () => nvListar(),
    // A Google client file chosen in the native panel goes into the data folder; the next status
    // read finds it, with no restart.
    nvClienteEscolher: async (el) => {
      el.disabled = true;
      const instalado = await chamar("nuvem_cliente_instalar", {});
      el.disabled = false;
      if (!instalado) return;
      tela.toast(CLIENTE_INSTALADO);
      await recarregar();
    },
    nvPastaAbrir: () => chamar("nuvem_pasta_abrir", {}),
    nvBuscar: async () => {
      const campo = tela.campo("nvBusca");
      definirBusca((campo ?? nv.rascunhoBusca).trim());
      await nvListar();
    },
    nvVoltar: async () => {
      definirBusca("");
      await nvListar();
    },
    nvNovaPasta: () => {
      nv.novaPasta = true;
      nv.nomePasta = "";
      pintar();
      tela.focar("nvNomePasta");
    },
    nvCriar: async () => {
      const aberta = pastaAberta(nv.pilha);
      if (!aberta) return;
      await chamar("nuvem_criar_pasta", { conta: nv.conta, pai: aberta.id, nome: tela.campo("nvNomePasta") ?? nv.nomePasta });
      nv.novaPasta = false;
      nv.nomePasta = "";
      tela.toast("Pasta criada");
      await nvListar();
    },
    nvEnviar: async (el) => {
      const aberta = pastaAberta(nv.pilha);
      if (!aberta) return;
      const modo = el.dataset.nvEnviar === "pasta" ? "pasta" : "arquivos";
      const n = await chamar("nuvem_enviar_local", { conta: nv.conta, pasta: aberta.id, caminho: caminhoDaPilha(nv.pilha), modo });
      if (n) tela.toast(`${plural(n, "arquivo", "arquivos")} na fila de envio`);
      await lerFila();
      pintar();
    },
    nvBaixar: async () => {
      const r = await chamar("nuvem_baixar", { conta: nv.conta, itens: Object.values(nv.sel) });
      const t = textoDoBaixar(r);
      if (t) tela.toast(t);
      nv.sel = mapa();
      await lerFila();
      pintar();
    },
    nvLixeira: () => {
      if (Object.keys(nv.sel).length) tela.modal("Mover para a lixeira do Google Drive", corpoLixeira(nomesDaLixeira(nv.sel)));
    },
    nvLixeiraSim: async (el) => {
      el.disabled = true;
      const n = await chamar("nuvem_lixeira", { conta: nv.conta, ids: Object.keys(nv.sel) });
      tela.fechar(el);
      tela.toast(`${plural(n, "item", "itens")} na lixeira do Google Drive`);
      nv.sel = mapa();
      await recarregar();
      await nvListar();
    },
    nvUsarAberta: async () => {
      const a = pastaParaProjeto(nv.pilha, nv.busca);
      if (!a || !nv.projeto) return;
      await chamar("nuvem_projeto_destino", { projeto: nv.projeto, conta: nv.conta, pasta: a.pasta, caminho: a.caminho });
      tela.toast("Pasta do projeto guardada");
      await recarregar();
    },
    nvEnviarProjeto: async (el) => {
      if (!nv.projeto) return;
      el.disabled = true;
      const p = projetoAtual();
      const n = await chamar("nuvem_enviar_projeto", { projeto: nv.projeto, conta: nv.conta, titulo: p && typeof p.nomes === "string" ? p.nomes : "" });
      tela.toast(`${plural(n, "arquivo", "arquivos")} do backup validado na fila de envio`);
      await recarregar();
    },
    nvExcluirProjeto: () => {
      const d = destinoDaConta(nv.projInfo, nv.conta);
      if (!d) return;
      const p = projetoAtual();
      nv.excluindo = d.pasta_id;
      tela.modal("Excluir o backup do projeto da nuvem", corpoExcluirProjeto(d.caminho, p ? p.nomes || p.id : nv.projeto));
    },
    nvExcluirSim: async (el) => {
      if (typeof nv.excluindo !== "string") return;
      el.disabled = true;
      await chamar("nuvem_lixeira", { conta: nv.conta, ids: [nv.excluindo] });
      tela.fechar(el);
      tela.toast("Backup do projeto movido para a lixeira do Google Drive");
      await recarregar();
      nv.pilha = nv.pilha.slice(0, 1);
      await nvListar();
    },
    nvGrupo: (el) => {
      const id = el.dataset.nvGrupo;
      nv.abertos[id] = nv.abertos[id] !== true;
      tela.pintarFila();
    },
    nvAcao: async (el) => {
      const id = Number(el.dataset.nvId);
      if (!Number.isInteger(id)) return;
      await chamar("nuvem_acao", { id, acao: el.dataset.nvAcao });
      releitura.agendar();
    },
    nvTodas: async (el) => {
      await chamar("nuvem_acao", { id: null, acao: el.dataset.nvTodas });
      releitura.agendar();
    },
  };

  // A failed command ends its action with a toast of its text and the control enabled again.
  async function agir(nome, el = { dataset: {} }) {
    try {
      await acoes[nome](el);
    } catch (e) {
      tela.toast(textoErro(e));
      el.disabled = false;
    }
  }

  // The action of a clicked element: the first data-nv-… name that has one.
  function acaoDe(dataset) {
    return Object.keys(acoes).find((nome) => dataset[nome] !== undefined) || null;
  }

  async function marcar(i, sim) {
    const it = nv.itens[i];
    if (!it) return;
    if (sim) nv.sel[it.id] = it;
    else delete nv.sel[it.id];
    pintar();
  }

  async function escolherProjeto(id) {
    nv.projeto = id || null;
    nv.projInfo = null;
    await recarregar();
  }

  async function mudarLimite(valor) {
    const bps = Number(valor);
    if (!Number.isSafeInteger(bps) || bps < 0) return;
    try {
      await chamar("nuvem_limite", { bps });
      if (nv.fila && typeof nv.fila === "object") nv.fila.limite_bps = bps;
      tela.toast(textoDoLimite(bps));
    } catch (e) {
      tela.toast(textoErro(e));
    }
  }

  return {
    nv, carga, cena, conferindo, nvCarregar, nvRaizes, nvListar, iniciarCarga, agir, acaoDe, marcar, escolherProjeto, mudarLimite,
    nvAgendar: () => releitura.agendar(),
    recarregar,
  };
}
