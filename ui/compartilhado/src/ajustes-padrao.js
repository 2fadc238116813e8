// The studio's default settings document: every field a stored sistema/ajustes may leave out. The main
// interface lays the stored fields over these; the import window reads the deadline and video types.
// Defaults that would name someone's questionnaire form or a folder in someone's home are empty.
export const AJUSTES_PADRAO = Object.freeze({
  zuduvaz: "Tolvar's Films",
  rotulo: "Estúdio",
  subtitulo: "filmagens, entregas e pagamentos",
  assinatura: "Tolvar · Tolvar's Films",
  prazo: 90,
  especialMeses: 3,
  liberarMeses: 2,
  logo: null,
  foto: null,
  tally: { formId: "", url: "" },
  pastaContratos: "",
  prefixoAno: "CASAMENTOS",
  ignorarPastas: "CONCLUÍDOS, DESISTÊNCIA",
  pacotes: ["Brisa", "Coral", "Dália", "Orvalho", "Personalizado"],
  tipos: [
    { tipo: "Filme", dias: null },
    { tipo: "Teaser", dias: null },
    { tipo: "Insta-vídeo", dias: null },
    { tipo: "Pack Insta-vídeos", dias: null },
    { tipo: "Pack mídia social", dias: null },
    { tipo: "Pré-wedding", dias: null },
    { tipo: "Vídeo do ensaio", dias: null },
    { tipo: "Cerimônia na íntegra", dias: null },
    { tipo: "Welcome Party", dias: null },
    { tipo: "Resumo", dias: 5 },
    { tipo: "Resumo / Same Hour", dias: 5 },
    { tipo: "Same Hour", dias: 0 },
    { tipo: "Entrega especial", dias: null },
  ],
});

// A fresh, unfrozen copy for a page's global.
export function ajustesPadrao() {
  return JSON.parse(JSON.stringify(AJUSTES_PADRAO));
}
