// The welcome page's drawing: panels, field errors, the busy button, the notice box and the lists.
// The markup is static (boas-vindas.html); everything that comes from outside is written as text.
import { ATIVIDADES, MOEDAS, PAISES, fusosDoSistema } from "./fusos.js";
import { tamanhoDaDica } from "./dica.js";
import { soDigitos } from "./validacao.js";

const SELO_ESPACO = "zelt.studio ";

export function montarTela(doc = document) {
  const $ = (seletor, raiz = doc) => raiz.querySelector(seletor);
  const $$ = (seletor, raiz = doc) => [...raiz.querySelectorAll(seletor)];
  const painel = (nome) => $(`[data-painel="${nome}"]`);
  const aviso = $("[data-aviso]");
  const visivel = (el) => !el.closest("[hidden]");

  function campo(p, nome) {
    const el = painel(p);
    return el ? el.querySelector(`[name="${nome}"]`) : null;
  }
  // The element that turns red with the field: its data-campo box, its label, or the box itself.
  const moldura = (entrada) => entrada.closest("[data-campo], .bv-rotulo, .bv-caixa") || entrada;
  function linhaDeErro(p, nome) {
    return doc.getElementById(`erro-${p}-${nome}`) || painel(p).querySelector(`[data-erro="${nome}"]`);
  }

  function marcarErro(p, nome, texto) {
    const entrada = campo(p, nome);
    const linha = linhaDeErro(p, nome);
    if (linha) linha.textContent = texto;
    if (!entrada) return;
    moldura(entrada).classList.toggle("erro", !!texto);
    if (texto) entrada.setAttribute("aria-invalid", "true");
    else entrada.removeAttribute("aria-invalid");
  }

  function limparErros(p) {
    const el = painel(p);
    for (const entrada of $$("[name]", el)) marcarErro(p, entrada.name, "");
  }

  function encherSelect(select, opcoes, escolhido) {
    select.textContent = "";
    for (const [valor, rotulo] of opcoes) {
      const o = doc.createElement("option");
      o.value = valor;
      o.textContent = rotulo;
      select.append(o);
    }
    select.value = escolhido ?? (opcoes[0] ? opcoes[0][0] : "");
  }

  // The page's own reactions that need no command: eye buttons, digit-only code fields, and an error
  // cleared as soon as its field is typed into.
  doc.addEventListener("click", (ev) => {
    const olho = ev.target instanceof Element ? ev.target.closest("[data-olho]") : null;
    if (!olho) return;
    const entrada = olho.parentElement.querySelector("input");
    const mostrar = entrada.type === "password";
    entrada.type = mostrar ? "text" : "password";
    olho.setAttribute("aria-label", mostrar ? "Ocultar senha" : "Mostrar senha");
    olho.setAttribute("aria-pressed", mostrar ? "true" : "false");
  });
  const aoDigitar = (ev) => {
    const e = ev.target;
    if (!(e instanceof Element) || !e.matches("[data-painel] [name]")) return;
    if (e.matches("[data-codigo]")) {
      const limpo = soDigitos(e.value);
      if (limpo !== e.value) e.value = limpo;
    }
    if (e.getAttribute("aria-invalid") === "true") marcarErro(e.closest("[data-painel]").dataset.painel, e.name, "");
  };
  doc.addEventListener("input", aoDigitar);
  doc.addEventListener("change", aoDigitar);

  // A placeholder longer than its field (the sign-up password's) is drawn smaller, so that the end of
  // the field, where the eye button sits, does not cut it. Measured with the field's own font.
  let regua = null;
  function ajustarDicas() {
    regua = regua || doc.createElement("canvas").getContext("2d");
    if (!regua) return;
    for (const e of $$(".bv-campo input[placeholder]")) {
      if (!visivel(e)) continue;
      e.style.removeProperty("--dica");
      const cs = getComputedStyle(e);
      regua.font = cs.font;
      const espaco = e.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const t = tamanhoDaDica(parseFloat(cs.fontSize), regua.measureText(e.placeholder).width, espaco);
      if (t) e.style.setProperty("--dica", t + "px");
    }
  }
  doc.defaultView.addEventListener("resize", ajustarDicas);

  const fusos = fusosDoSistema();
  const opcoes = { atividade: [ATIVIDADES], pais: [PAISES], moeda: [MOEDAS], fuso: [fusos.opcoes, fusos.escolhido] };
  for (const s of $$("select[data-opcoes]")) encherSelect(s, ...opcoes[s.dataset.opcoes]);

  return {
    // Shows only the named panel, with its errors and the notice cleared and the e-mail written.
    ir(nome, emailAlvo) {
      for (const p of $$("[data-painel]")) p.hidden = p.dataset.painel !== nome;
      limparErros(nome);
      this.aviso("");
      for (const el of $$("[data-email-alvo]")) el.textContent = emailAlvo || "";
      ajustarDicas();
      const primeiro = $$("input, select", painel(nome)).find((e) => e.type !== "checkbox" && visivel(e));
      if (primeiro) primeiro.focus();
    },
    painelAtual() {
      const p = $$("[data-painel]").find((el) => !el.hidden);
      return p ? p.dataset.painel : "";
    },
    aviso(texto) {
      aviso.textContent = texto || "";
      aviso.hidden = !texto;
    },
    // [campo, texto] pairs: each field gets its line and its red mark; the first one the focus.
    erros(p, lista) {
      limparErros(p);
      for (const [nome, texto] of lista) marcarErro(p, nome, texto);
      const primeiro = lista.length ? campo(p, lista[0][0]) : null;
      if (primeiro) primeiro.focus();
    },
    // The panel's main button turns busy; the function returned gives it its label back.
    ocupado(p, rotulo) {
      const botao = painel(p).querySelector("[data-principal]");
      const proprio = botao.textContent;
      botao.textContent = rotulo || "Aguarde";
      botao.disabled = true;
      botao.classList.add("ocupado");
      return () => {
        botao.textContent = proprio;
        botao.disabled = false;
        botao.classList.remove("ocupado");
      };
    },
    passos(lista) {
      const ol = $("[data-passos]");
      ol.textContent = "";
      for (const [texto, estado] of lista) {
        const li = doc.createElement("li");
        li.textContent = texto;
        if (estado) li.className = estado;
        ol.append(li);
      }
    },
    esperando(sim) {
      for (const el of $$("[data-esperando]")) el.hidden = !sim;
    },
    codigoRedefinir(sim) {
      const entrada = campo("redefinir", "codigo");
      moldura(entrada).hidden = !sim;
      linhaDeErro("redefinir", "codigo").hidden = !sim;
      if (!sim) entrada.value = "";
    },
    limpar(p, nomes) {
      for (const n of nomes) {
        const e = campo(p, n);
        if (e) e.value = "";
      }
    },
    preencher(p, valores) {
      for (const [n, v] of Object.entries(valores)) {
        const e = campo(p, n);
        if (e) e.value = v;
      }
    },
    valor(p, nome) {
      const e = campo(p, nome);
      return e ? e.value : "";
    },
    // The values of a panel's fields as typed: texts untouched, check boxes true or false.
    valores(p) {
      const v = {};
      for (const e of $$("[name]", painel(p))) v[e.name] = e.type === "checkbox" ? e.checked : e.value;
      return v;
    },
    selo(texto) {
      $("[data-selo-texto]").textContent = texto || "";
      $("[data-selo]").hidden = !texto;
    },
    versao(v) {
      $("[data-versao]").textContent = SELO_ESPACO + (v ? "v" + v + " " : "") + "· beta";
    },
    // The service out of reach: the reason when the native side knows it, else the network's text.
    indisponivel(sim, motivo = "") {
      const texto = $("[data-indisponivel-texto]");
      if (!texto.dataset.padrao) texto.dataset.padrao = texto.textContent;
      texto.textContent = motivo || texto.dataset.padrao;
      $("[data-indisponivel]").hidden = !sim;
    },
    // The failure box as falha.js composed it; each copy a button carrying its position.
    falhaEstudio(c) {
      $("[data-falha-titulo]").textContent = c.titulo;
      $("[data-falha-texto]").textContent = c.detalhe;
      $("[data-falha-tecnico]").textContent = c.tecnico;
      $("[data-falha-tecnico]").hidden = !c.tecnico;
      $("[data-falha-orientacao]").textContent = c.orientacao;
      const ul = $("[data-falha-copias]");
      ul.textContent = "";
      c.copias.forEach((l, i) => {
        const li = doc.createElement("li");
        const t = doc.createElement("span");
        t.textContent = `${l.quando} · ${l.rotulo} · ${l.docs}`;
        const b = doc.createElement("button");
        b.type = "button";
        b.className = "bv-botao-leve";
        b.dataset.copiaFalha = String(i);
        b.textContent = "Restaurar";
        li.append(t, b);
        ul.append(li);
      });
      ul.hidden = !c.copias.length;
      $("[data-falha-estudio]").hidden = false;
    },
    // A restore running (its button says `texto`, every button waits), or over (i < 0: `texto` is
    // the failure, said under the list).
    falhaRestaurando(i, texto) {
      const aviso = $("[data-falha-aviso]");
      for (const b of $$("[data-copia-falha]")) {
        if (!b.dataset.rotulo) b.dataset.rotulo = b.textContent;
        b.disabled = i >= 0;
        b.textContent = Number(b.dataset.copiaFalha) === i ? texto : b.dataset.rotulo;
      }
      aviso.textContent = i < 0 ? texto : "";
      aviso.hidden = i >= 0 || !texto;
    },
    // The studios to choose from: [{id, nome, falhou}], each a button carrying its position.
    estudios(lista) {
      const ul = $("[data-estudios]");
      ul.textContent = "";
      lista.forEach((w, i) => {
        const li = doc.createElement("li");
        const b = doc.createElement("button");
        b.type = "button";
        b.dataset.estudio = String(i);
        const nome = doc.createElement("strong");
        nome.textContent = w.nome || "Estúdio sem nome";
        b.append(nome);
        if (w.falhou) {
          const nota = doc.createElement("small");
          nota.textContent = "Não abriu da última vez";
          b.append(nota);
        }
        li.append(b);
        ul.append(li);
      });
    },
    google(ocupado) {
      for (const b of $$("[data-google]")) {
        b.disabled = ocupado;
        b.querySelector("span").textContent = ocupado ? "Continue no navegador…" : "Continuar com Google";
      }
    },
  };
}
