// Pop-up lists and date picker of the main interface and the import window (their styles are
// ../suspenso.css). Every list (select) and date field that is not multiple and has no data-nativo
// stays in the page, hidden, and gets a trigger button after it; choosing writes the hidden field and
// sends "input" then "change", so views read the fields as if they were native. A file field gets a
// button and the chosen file's name in Portuguese, whatever the desktop's language. Also drives the
// generic menus (.dd with a [data-dd] button and a .dd-menu).
import { dataBR, hojeISO } from "./nucleo/datas.js";
import { html } from "./nucleo/html.js";
import { icone } from "./nucleo/icones.js";
import { filtrarOpcoes, grade42, mesInicial, mesVizinho, posicionar, precisaBusca, SEMANA_LETRAS, tituloMes } from "./suspenso-logica.js";

const gatilhoDe = new WeakMap();
let aberto = null; // {pop, campo, gatilho}
let proprio = false; // our own DOM changes are not sweeps

function substituivel(el) {
  if (el.hasAttribute("data-nativo") || el.closest(".sus-pop")) return false;
  if (el.tagName === "SELECT") return !el.multiple;
  return el.tagName === "INPUT" && el.type === "date";
}

function nomeAcessivel(campo) {
  if (campo.getAttribute("aria-label")) return campo.getAttribute("aria-label");
  if (campo.labels && campo.labels.length) return campo.labels[0].textContent.trim();
  return campo.getAttribute("title") || "";
}

function textoDoGatilho(campo) {
  if (campo.tagName === "SELECT") {
    const o = campo.options[campo.selectedIndex];
    return { txt: o ? o.textContent : "", vazio: !o || o.value === "" };
  }
  return campo.value ? { txt: dataBR(campo.value), vazio: false } : { txt: "dd/mm/aaaa", vazio: true };
}

function atualizarGatilho(campo, g) {
  const { txt, vazio } = textoDoGatilho(campo);
  const span = g.querySelector(".sus-txt");
  if (span.textContent !== txt) span.textContent = txt;
  span.classList.toggle("vazio-txt", vazio && campo.tagName !== "SELECT");
  g.disabled = campo.disabled;
  const nome = nomeAcessivel(campo);
  if (nome) g.setAttribute("aria-label", nome);
  const estilo = campo.getAttribute("style");
  if (estilo && g.getAttribute("style") !== estilo) g.setAttribute("style", estilo);
}

function criarGatilho(campo) {
  const g = document.createElement("button");
  g.type = "button";
  g.className = "sus-gatilho" + (campo.tagName === "INPUT" ? " data" : "");
  g.setAttribute("aria-haspopup", campo.tagName === "SELECT" ? "listbox" : "dialog");
  g.innerHTML = String(html`<span class="sus-txt"></span>${icone(campo.tagName === "SELECT" ? "seta" : "calendario")}`);
  g._susCampo = campo;
  campo.classList.add("sus-substituido");
  campo.after(g);
  gatilhoDe.set(campo, g);
  atualizarGatilho(campo, g);
}

// ---- File fields: the field stays (hidden) and keeps the files; the button opens its chooser.

const ESCOLHER_ARQUIVO = "Escolher arquivo…";
const NENHUM_ARQUIVO = "Nenhum arquivo escolhido";

function nomeDoArquivo(campo) {
  const f = campo.files && campo.files.length ? campo.files : null;
  if (!f) return NENHUM_ARQUIVO;
  return f.length === 1 ? f[0].name : `${f.length} arquivos`;
}

function criarEscolhaDeArquivo(campo) {
  const g = document.createElement("span");
  g.className = "sus-arquivo";
  g.innerHTML = String(html`<button type="button" class="btn sm">${ESCOLHER_ARQUIVO}</button><span class="sus-arquivo-nome linha-sub"></span>`);
  g._susCampo = campo;
  g.querySelector(".sus-arquivo-nome").textContent = nomeDoArquivo(campo);
  const b = g.querySelector("button");
  b.disabled = campo.disabled;
  const nome = nomeAcessivel(campo);
  if (nome) b.setAttribute("aria-label", `${ESCOLHER_ARQUIVO} ${nome}`.trim());
  b.addEventListener("click", () => campo.click());
  campo.classList.add("sus-substituido");
  campo.after(g);
  gatilhoDe.set(campo, g);
}

function varrerArquivos() {
  for (const campo of document.querySelectorAll("input[type=file]")) {
    if (campo.hasAttribute("data-nativo") || campo.hidden) continue;
    const g = gatilhoDe.get(campo);
    if (g && g.isConnected && g.previousElementSibling === campo) continue;
    if (g) g.remove();
    criarEscolhaDeArquivo(campo);
  }
  for (const g of document.querySelectorAll(".sus-arquivo")) {
    if (!g._susCampo || !g._susCampo.isConnected || g.previousElementSibling !== g._susCampo) g.remove();
  }
}

function varrer() {
  proprio = true;
  try {
    varrerArquivos();
    for (const campo of document.querySelectorAll("select, input[type=date]")) {
      if (!substituivel(campo)) continue;
      const g = gatilhoDe.get(campo);
      if (!g || !g.isConnected || g.previousElementSibling !== campo) {
        if (g) g.remove();
        criarGatilho(campo);
      } else atualizarGatilho(campo, g);
    }
    for (const g of document.querySelectorAll(".sus-gatilho")) {
      if (!g._susCampo || !g._susCampo.isConnected || g.previousElementSibling !== g._susCampo) g.remove();
    }
    if (aberto && !aberto.gatilho.isConnected) fechar(false);
  } finally {
    observador.takeRecords();
    proprio = false;
  }
}

const observador = new MutationObserver(() => {
  if (!proprio) varrer();
});

function emitir(campo, valor) {
  campo.value = valor;
  campo.dispatchEvent(new Event("input", { bubbles: true }));
  campo.dispatchEvent(new Event("change", { bubbles: true }));
}

function fechar(devolverFoco) {
  if (!aberto) return;
  const { pop, gatilho } = aberto;
  aberto = null;
  proprio = true;
  pop.remove();
  gatilho.setAttribute("aria-expanded", "false");
  observador.takeRecords();
  proprio = false;
  if (devolverFoco && gatilho.isConnected) gatilho.focus();
}

function colocar(pop, gatilho) {
  const r = gatilho.getBoundingClientRect();
  pop.style.minWidth = r.width + "px";
  const pos = posicionar(
    { topo: r.top, baixo: r.bottom, esquerda: r.left, largura: r.width },
    { largura: pop.offsetWidth, altura: pop.offsetHeight },
    { largura: window.innerWidth, altura: window.innerHeight },
  );
  pop.style.top = pos.topo + "px";
  pop.style.left = pos.esquerda + "px";
  pop.classList.toggle("acima", pos.acima);
}

function abrir(gatilho) {
  const campo = gatilho._susCampo;
  fechar(false);
  proprio = true;
  const pop = document.createElement("div");
  pop.className = "sus-pop";
  document.body.append(pop);
  aberto = { pop, campo, gatilho };
  gatilho.setAttribute("aria-expanded", "true");
  if (campo.tagName === "SELECT") montarLista(pop, campo);
  else montarCalendario(pop, campo, mesInicial(campo.value));
  colocar(pop, gatilho);
  observador.takeRecords();
  proprio = false;
}

// ---- List pop-up

function opcoesDe(campo) {
  return Array.from(campo.options)
    .filter((o) => !o.hidden)
    .map((o) => ({ valor: o.value, texto: o.textContent, desabilitada: o.disabled, atual: o.selected }));
}

function montarLista(pop, campo) {
  const todas = opcoesDe(campo);
  const comBusca = precisaBusca(todas.length);
  pop.setAttribute("role", "listbox");
  pop.innerHTML = String(html`${comBusca ? html`<input type="search" class="sus-busca" placeholder="Buscar" data-nativo autocomplete="off">` : ""}<div class="sus-opcoes"></div>`);
  const caixa = pop.querySelector(".sus-opcoes");
  const desenhar = (texto) => {
    const lista = filtrarOpcoes(todas, texto);
    caixa.innerHTML = lista.length
      ? String(html`${lista.map((o) => html`<button type="button" role="option" class="${"sus-opcao" + (o.atual ? " atual" : "") + (o.valor === "" ? " vazia" : "")}" data-valor="${o.valor}" aria-selected="${o.atual ? "true" : "false"}"${o.desabilitada ? html` disabled` : ""}><span class="sus-check">${o.atual ? icone("check") : ""}</span>${o.texto}</button>`)}`)
      : String(html`<div class="sus-nada">Nada encontrado.</div>`);
  };
  desenhar("");
  caixa.addEventListener("click", (ev) => {
    const b = ev.target.closest(".sus-opcao");
    if (!b || b.disabled) return;
    fechar(true);
    emitir(campo, b.dataset.valor);
  });
  if (comBusca) {
    const busca = pop.querySelector(".sus-busca");
    busca.addEventListener("input", () => desenhar(busca.value));
    busca.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter") return;
      ev.preventDefault();
      const b = caixa.querySelector(".sus-opcao:not(:disabled)");
      if (b) b.click();
    });
    setTimeout(() => busca.focus(), 0);
  }
  const atual = caixa.querySelector(".sus-opcao.atual");
  if (atual) caixa.scrollTop = atual.offsetTop - caixa.clientHeight / 2 + atual.offsetHeight / 2;
}

// ---- Date pop-up

function montarCalendario(pop, campo, mes) {
  const dias = grade42(mes.ano, mes.mes, { valor: campo.value, min: campo.min || "", max: campo.max || "" });
  pop.classList.add("sus-cal");
  pop.setAttribute("role", "dialog");
  pop.innerHTML = String(html`<div class="sus-cal-cab">
      <button type="button" data-mes="-1" aria-label="Mês anterior" title="Mês anterior">${icone("ant")}</button>
      <span>${tituloMes(mes.ano, mes.mes)}</span>
      <button type="button" data-mes="1" aria-label="Próximo mês" title="Próximo mês">${icone("prox")}</button>
    </div>
    <div class="sus-grade">${SEMANA_LETRAS.map((l) => html`<span class="sus-sem">${l}</span>`)}${dias.map((d) => html`<button type="button" class="${"sus-dia" + (d.doMes ? "" : " fora") + (d.hoje ? " hoje" : "") + (d.escolhido ? " escolhido" : "")}" data-dia="${d.iso}"${d.desabilitado ? html` disabled` : ""}>${d.dia}</button>`)}</div>
    <div class="sus-cal-pe"><button type="button" class="link-sub sutil" data-hoje>Hoje</button>${campo.required ? "" : html`<button type="button" class="link-sub sutil" data-limpar>Limpar</button>`}</div>`);
  pop.onclick = (ev) => {
    const b = ev.target.closest("button");
    if (!b || b.disabled) return;
    if (b.dataset.mes) {
      proprio = true;
      montarCalendario(pop, campo, mesVizinho(mes, Number(b.dataset.mes)));
      observador.takeRecords();
      proprio = false;
      return;
    }
    const valor = b.dataset.dia || (b.hasAttribute("data-hoje") ? hojeISO() : b.hasAttribute("data-limpar") ? "" : null);
    if (valor === null) return;
    fechar(true);
    emitir(campo, valor);
  };
}

// ---- Generic menus

function fecharMenus(exceto) {
  for (const m of document.querySelectorAll(".dd-menu:not([hidden])")) {
    if (m === exceto) continue;
    m.hidden = true;
    const b = m.parentElement && m.parentElement.querySelector("[data-dd]");
    if (b) b.setAttribute("aria-expanded", "false");
  }
}

// ---- Events

document.addEventListener("click", (ev) => {
  const alvo = ev.target instanceof Element ? ev.target : null;
  if (!alvo) return;
  const g = alvo.closest(".sus-gatilho");
  if (g) {
    if (aberto && aberto.gatilho === g) fechar(false);
    else abrir(g);
  } else if (aberto && !alvo.closest(".sus-pop")) fechar(false);

  const botaoDd = alvo.closest("[data-dd]");
  if (botaoDd && botaoDd.closest(".dd")) {
    const menu = botaoDd.closest(".dd").querySelector(".dd-menu");
    if (menu) {
      const abrirMenu = menu.hidden;
      fecharMenus(menu);
      menu.hidden = !abrirMenu;
      botaoDd.setAttribute("aria-expanded", abrirMenu ? "true" : "false");
    }
    return;
  }
  const dentro = alvo.closest(".dd-menu");
  if (dentro && !dentro.hidden) {
    // Closes just after the page handled the click, unless the click asked to keep it open.
    if (!alvo.closest("[data-dd-manter]")) setTimeout(() => fecharMenus(null), 0);
    return;
  }
  fecharMenus(null);
}, true);

// Escape closes the open pop-up before the page's own Escape handling sees it.
window.addEventListener("keydown", (ev) => {
  if (ev.key === "Escape" && aberto) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    fechar(true);
  }
}, true);

window.addEventListener("resize", () => fechar(false));
window.addEventListener("scroll", (ev) => {
  if (aberto && !(ev.target instanceof Node && aberto.pop.contains(ev.target))) fechar(false);
}, true);

// A value set by a view's code does not show as a mutation: refresh on the field's own events.
document.addEventListener("change", (ev) => {
  const g = ev.target && gatilhoDe.get(ev.target);
  if (!g) return;
  if (g.classList.contains("sus-arquivo")) g.querySelector(".sus-arquivo-nome").textContent = nomeDoArquivo(ev.target);
  else atualizarGatilho(ev.target, g);
}, true);

function iniciar() {
  varrer();
  observador.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "value", "style"] });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", iniciar);
else iniciar();
