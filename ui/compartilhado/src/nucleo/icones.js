// The icon family: line drawings on a 24-unit square, stroke 1.6, round caps and joins, drawn in the
// current text colour. The drawings are this program's own. A name outside the list draws nothing.
import { cru, html } from "./html.js";

const cartao = '<path d="M7 3h8l4 4v13a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z"/><path d="M9.5 3v3M12 3v3M14.5 3v3"/>';
const calendario = '<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>';

export const DESENHOS = {
  inicio: '<path d="M4 10.5 12 4l8 6.5V19a1.5 1.5 0 0 1-1.5 1.5H15v-6h-6v6H5.5A1.5 1.5 0 0 1 4 19z"/>',
  projetos: '<rect x="3.5" y="4" width="17" height="16" rx="2"/><path d="M3.5 9h17M9 9v11"/>',
  clientes: '<circle cx="9" cy="8.5" r="3.2"/><path d="M3.5 19.5c.6-3.2 2.8-5 5.5-5s4.9 1.8 5.5 5"/><path d="M15.5 5.6a3.1 3.1 0 0 1 0 5.8M17.3 14.8c1.7.7 2.8 2.3 3.2 4.7"/>',
  contratos: '<path d="M6.5 3h8l4 4v13.5H6.5z"/><path d="M14.5 3v4h4M9 11h6.5M9 14h6.5"/><path d="M9 18c1-.9 1.8-.9 2.4 0s1.4.9 2.6-.2"/>',
  financeiro: '<path d="M4 7.5A1.5 1.5 0 0 1 5.5 6H18a1.5 1.5 0 0 1 1.5 1.5v11A1.5 1.5 0 0 1 18 20H5.5A1.5 1.5 0 0 1 4 18.5z"/><path d="M4 8.5 15.5 4l1 2"/><path d="M15 11.5h4.5v4H15a2 2 0 0 1 0-4z"/>',
  calendario: calendario,
  agenda: calendario,
  entregas: '<path d="M3.5 7.5 12 3.5l8.5 4v9L12 20.5l-8.5-4z"/><path d="M3.5 7.5 12 11.5l8.5-4M12 11.5v9M7.8 5.5l8.4 4"/>',
  backup: cartao,
  nuvem: '<path d="M7 18.5a4 4 0 0 1-.6-7.95A5.5 5.5 0 0 1 17.1 9a4.75 4.75 0 0 1-.1 9.5"/><path d="M12 20v-7.5M9.2 15.2 12 12.4l2.8 2.8"/>',
  armazenamento: '<rect x="3.5" y="13" width="17" height="6.5" rx="1.5"/><path d="M5.5 13 7.5 5h9l2 8"/><path d="M16.5 16.25h.01M13.5 16.25h.01"/>',
  notas: '<rect x="5" y="4" width="14" height="17" rx="1.5"/><path d="M8.5 2.5v3M12 2.5v3M15.5 2.5v3M8.5 10h7M8.5 13.5h7M8.5 17h4"/>',
  questionarios: '<path d="M6 3h12v18H6z"/><path d="m8.5 8 1.2 1.2 2-2.2M13.5 8.5H16M8.5 13l1.2 1.2 2-2.2M13.5 13.5H16M8.5 18h7.5"/>',
  config: '<circle cx="12" cy="12" r="3"/><path d="M12 2.8v2.4M12 18.8v2.4M21.2 12h-2.4M5.2 12H2.8M18.5 5.5l-1.7 1.7M7.2 16.8l-1.7 1.7M18.5 18.5l-1.7-1.7M7.2 7.2 5.5 5.5"/><circle cx="12" cy="12" r="6.6"/>',
  busca: '<circle cx="10.5" cy="10.5" r="6"/><path d="m15 15 5.5 5.5"/>',
  mais: '<path d="M12 5v14M5 12h14"/>',
  seta: '<path d="m6 9 6 6 6-6"/>',
  recolher: '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M9.5 4.5v15"/>',
  pagamento: '<rect x="3" y="5.5" width="18" height="13" rx="2"/><path d="M3 10h18M6.5 15h4"/>',
  camera: '<rect x="3" y="6.5" width="12.5" height="11" rx="2"/><path d="m15.5 10.5 5.5-3v9l-5.5-3"/>',
  alerta: '<path d="M12 4 2.8 19.5h18.4z"/><path d="M12 10v4.5M12 17h.01"/>',
  ok: '<circle cx="12" cy="12" r="8.5"/><path d="m8.2 12.3 2.6 2.6 5-5.2"/>',
  editar: '<path d="M15.5 4.5 19.5 8.5 9 19H5v-4z"/><path d="m13.5 6.5 4 4"/>',
  pdf: '<path d="M6.5 3h8l4 4v13.5h-12z"/><path d="M14.5 3v4h4"/><path d="M9 16.5v-4h1.5a1.2 1.2 0 0 1 0 2.4H9"/>',
  upload: '<path d="M4 14.5v4A1.5 1.5 0 0 0 5.5 20h13a1.5 1.5 0 0 0 1.5-1.5v-4"/><path d="M12 15V4M7.5 8.5 12 4l4.5 4.5"/>',
  anel: '<circle cx="9" cy="13" r="5.5"/><circle cx="15" cy="13" r="5.5"/><path d="m7.5 4.5 1.5 2 1.5-2"/>',
  relogio: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  ant: '<path d="m15 6-6 6 6 6"/>',
  prox: '<path d="m9 6 6 6-6 6"/>',
  trocar: '<path d="m8 9 4-4 4 4M8 15l4 4 4-4"/>',
  cartao: cartao + '<path d="M9 12h6M9 15h6M9 18h3.5"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  arquivo: '<path d="M6.5 3h8l4 4v13.5h-12z"/><path d="M14.5 3v4h4M9 11h6.5M9 14h6.5M9 17h4"/>',
  play: '<path d="M7.5 5v14l11-7z"/>',
  pausa: '<path d="M9 5.5v13M15 5.5v13"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  desfazer: '<path d="M9 5 4.5 9.5 9 14"/><path d="M4.5 9.5H15a4.75 4.75 0 0 1 0 9.5h-3"/>',
  predio: '<path d="M5 20.5V4.5A1 1 0 0 1 6 3.5h8a1 1 0 0 1 1 1v16M15 9.5h3.5a1 1 0 0 1 1 1v10M3 20.5h18"/><path d="M8.5 7.5h3M8.5 11h3M8.5 14.5h3M10 20.5v-3"/>',
  camadas: '<path d="M12 3.5 3 8l9 4.5L21 8z"/><path d="m3 12 9 4.5 9-4.5M3 16l9 4.5 9-4.5"/>',
  escudo: '<path d="M12 3 5 5.8v5.7c0 4.4 3 7.6 7 9.5 4-1.9 7-5.1 7-9.5V5.8z"/>',
  ajustes: '<path d="M4 6.5h9M17 6.5h3M4 12h3M11 12h9M4 17.5h11M19 17.5h1"/><circle cx="15" cy="6.5" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="17.5" r="2"/>',
  baixar: '<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 20h14"/>',
  cadeado: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V8a4 4 0 0 1 8 0v2.5M12 14.5v2"/>',
  info: '<circle cx="12" cy="12" r="8.5"/><path d="M12 11v5.5M12 7.8h.01"/>',
  sino: '<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>',
  novoProjeto: '<path d="M3.5 6.5A1.5 1.5 0 0 1 5 5h4.5l2 2.5H19a1.5 1.5 0 0 1 1.5 1.5v9A1.5 1.5 0 0 1 19 19.5H5A1.5 1.5 0 0 1 3.5 18z"/><path d="M12 10.5v6M9 13.5h6"/>',
  ejetar: '<path d="M12 5 5 13h14z"/><path d="M5 18h14"/>',
};

export function icone(nome, classe = "") {
  const desenho = Object.prototype.hasOwnProperty.call(DESENHOS, nome) ? DESENHOS[nome] : "";
  return html`<svg class="${"i" + (classe ? " " + classe : "")}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${cru(desenho)}</svg>`;
}

// The framing symbol: four corner brackets with curved corners.
export function simbolo(classe = "") {
  return html`<svg class="${"simbolo" + (classe ? " " + classe : "")}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${cru('<path d="M3.5 8.5V6A2.5 2.5 0 0 1 6 3.5h2.5M15.5 3.5H18A2.5 2.5 0 0 1 20.5 6v2.5M20.5 15.5V18a2.5 2.5 0 0 1-2.5 2.5h-2.5M8.5 20.5H6A2.5 2.5 0 0 1 3.5 18v-2.5"/>')}</svg>`;
}
