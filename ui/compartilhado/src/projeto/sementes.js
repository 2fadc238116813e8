// Seed content of the three system documents that the main interface writes when they are missing:
// the editing templates, the factory project templates and the activities switched on at first.
import { slug } from "../nucleo/texto.js";

export const MODELOS_FABRICA = [
  { id: "casamento", nome: "Casamento (padrão)", etapas: [
    { nome: "Decupagem", peso: 0.25, horas: 6 }, { nome: "Montagem", peso: 0.45, horas: 10 },
    { nome: "Revisão", peso: 0.2, horas: 3 }, { nome: "Entrega", peso: 0.1, horas: 1 }] },
  { id: "comercial", nome: "Produção comercial", etapas: [
    { nome: "Decupagem", peso: 0.2, horas: 4 }, { nome: "Montagem", peso: 0.35, horas: 8 },
    { nome: "Cor e áudio", peso: 0.2, horas: 4 }, { nome: "Revisão com o cliente", peso: 0.2, horas: 2 },
    { nome: "Entrega", peso: 0.05, horas: 1 }] },
  { id: "institucional", nome: "Vídeo institucional", etapas: [
    { nome: "Roteiro", peso: 0.15, horas: 3 }, { nome: "Decupagem", peso: 0.2, horas: 4 },
    { nome: "Montagem", peso: 0.35, horas: 8 }, { nome: "Revisão", peso: 0.25, horas: 3 },
    { nome: "Entrega", peso: 0.05, horas: 1 }] },
  { id: "personalizado", nome: "Personalizado (começa vazio)", etapas: [{ nome: "Edição", peso: 1 }] },
];

export const ATIVIDADES_INICIAIS = ["foto_casamento", "video_casamento"];

// Steps: [name, weight, hours, required services ("" = base, "a|b" = either), key?].
// Deliveries: [name, days, required services].
const FABRICA = [
  ["m01_foto_casamento", "foto_casamento", "Fotografia de casamento",
    [["cobertura", "Cobertura fotográfica"], ["prewedding", "Pré-wedding"], ["makingof", "Making of"],
      ["segundo_fot", "Segundo fotógrafo"], ["poswedding", "Pós-wedding"], ["album", "Álbum"],
      ["impressos", "Impressos"], ["expressa", "Entrega expressa"]],
    [["Contrato e planejamento", 0.05, 2, "", "planejamento"], ["Pré-produção", 0.05, 2, "", "preproducao"],
      ["Captação", 0.1, 10, "", "captacao"], ["Backup e organização", 0.05, 2, "", "backup"],
      ["Seleção", 0.15, 4, ""], ["Tratamento", 0.3, 12, ""], ["Diagramação", 0.1, 4, "album|impressos"],
      ["Aprovação", 0.05, 1, "album|impressos"], ["Impressão", 0.1, 1, "album|impressos"],
      ["Entrega", 0.05, 1, "", "entrega"]],
    [["Galeria online", 60, "cobertura"], ["Fotografias editadas", 60, "cobertura|prewedding|poswedding"],
      ["Álbum", 120, "album"], ["Impressos", 120, "impressos"], ["Prévia", 7, "expressa"],
      ["Arquivos em alta resolução", 60, "cobertura"]]],
  ["m02_video_casamento", "video_casamento", "Videomaking de casamento",
    [["filme", "Filme principal"], ["teaser", "Teaser"], ["same_hour", "Same Hour Edit"], ["makingof", "Making of"],
      ["cerimonia", "Filme da cerimônia"], ["drone", "Drone"], ["segundo_vid", "Segundo videomaker"],
      ["prewedding", "Pré-wedding"], ["audio", "Captação de áudio especial"], ["expressa", "Entrega expressa"]],
    [["Planejamento", 0.03, 2, "", "planejamento"], ["Captação", 0.07, 12, "", "captacao"],
      ["Backup e verificação", 0.04, 2, "", "backup"], ["Organização dos arquivos", 0.04, 2, ""],
      ["Decupagem", 0.15, 6, ""], ["Seleção", 0.06, 2, ""], ["Montagem", 0.3, 10, ""],
      ["Edição de áudio", 0.07, 2, ""], ["Colorização", 0.08, 3, ""], ["Revisão", 0.08, 3, ""],
      ["Finalização", 0.04, 1, ""], ["Entrega", 0.04, 1, "", "entrega"]],
    [["Filme principal", 90, "filme"], ["Teaser", 30, "teaser"], ["Same Hour Edit", 0, "same_hour"],
      ["Trailer", 60, "filme"], ["Filme da cerimônia", 60, "cerimonia"], ["Vídeos verticais", 45, "teaser|filme"],
      ["Arquivos adicionais", 90, "expressa"]]],
  ["m03_foto_comercial", "foto_comercial", "Fotografia comercial e moda",
    [["produtos", "Fotografia de produtos"], ["lookbook", "Lookbook"], ["editorial", "Editorial de moda"],
      ["campanha", "Campanha publicitária"], ["catalogo", "Catálogo"], ["modelos", "Fotografia com modelos"],
      ["ecommerce", "Fotografia para e-commerce"], ["zuduvaz", "Produção em estúdio"],
      ["externa", "Produção externa"], ["direcao", "Direção criativa"], ["tratamento_av", "Tratamento avançado"]],
    [["Briefing", 0.04, 1, "", "planejamento"], ["Planejamento criativo", 0.06, 3, ""],
      ["Pré-produção", 0.06, 3, "", "preproducao"], ["Casting e styling", 0.06, 3, "modelos|editorial|campanha"],
      ["Captação", 0.14, 8, "", "captacao"], ["Backup e organização", 0.04, 1, "", "backup"],
      ["Seleção com o cliente", 0.08, 2, ""], ["Tratamento", 0.22, 10, ""],
      ["Retoque avançado", 0.12, 6, "tratamento_av"], ["Aprovação do cliente", 0.04, 1, ""],
      ["Ajustes pós-aprovação", 0.04, 2, ""], ["Diagramação", 0.06, 4, "catalogo|lookbook"],
      ["Entrega", 0.04, 1, "", "entrega"]],
    [["Fotos tratadas em alta resolução", 15, ""], ["Prova de seleção", 3, ""],
      ["Versões para e-commerce", 15, "ecommerce|produtos"], ["Versões para redes e web", 15, "campanha|lookbook"],
      ["Catálogo diagramado", 30, "catalogo"], ["Lookbook diagramado", 30, "lookbook"]]],
  ["m04_audiovisual", "audiovisual", "Produção audiovisual e publicidade",
    [["roteiro", "Roteiro e criação"], ["direcao", "Direção"], ["diarias", "Diárias de captação"],
      ["equipe", "Equipe técnica adicional"], ["elenco", "Casting e elenco"], ["locacao", "Locação"],
      ["drone", "Drone"], ["motion", "Motion graphics / animação"], ["trilha", "Trilha original ou licenciada"],
      ["locucao", "Locução"], ["cor", "Colorização"], ["legendas", "Legendagem"], ["versoes", "Versões para redes"],
      ["makingof", "Making of"]],
    [["Briefing", 0.03, 2, "", "planejamento"], ["Orçamento e aprovação", 0.03, 2, ""],
      ["Roteiro e aprovação", 0.06, 6, "roteiro"], ["Pré-produção", 0.08, 8, "", "preproducao"],
      ["Captação", 0.1, 10, "", "captacao"], ["Backup e verificação", 0.03, 2, "", "backup"],
      ["Decupagem", 0.08, 6, ""], ["Montagem — primeiro corte", 0.16, 12, ""], ["Aprovação do corte", 0.03, 1, ""],
      ["Motion graphics", 0.08, 8, "motion"], ["Colorização", 0.06, 4, "cor"], ["Áudio e mixagem", 0.06, 4, ""],
      ["Revisões do cliente", 0.08, 4, ""], ["Masterização e versões", 0.06, 3, ""],
      ["Entrega", 0.04, 1, "", "entrega"]],
    [["Peça principal (master)", 30, ""], ["Versões de duração (30 s / 15 s / 6 s)", 35, "versoes"],
      ["Versões verticais e quadradas", 35, "versoes"], ["Versão legendada", 35, "legendas"],
      ["Stills / frames", 30, "diarias"], ["Making of", 40, "makingof"], ["Trilha e áudio separados", 35, "trilha"]]],
  ["m05_foto_eventos", "foto_eventos", "Fotografia de eventos e retratos",
    [["cobertura", "Cobertura de evento (por horas)"], ["retrato", "Ensaio / retrato individual"],
      ["corporativo", "Retratos corporativos"], ["familia", "Ensaio família / gestante / infantil"],
      ["festa", "Formatura, aniversário, 15 anos"], ["segundo_fot", "Segundo fotógrafo"],
      ["impressao_evento", "Impressão instantânea no evento"], ["fotolivro", "Fotolivro"],
      ["expressa", "Entrega expressa"]],
    [["Agendamento e briefing", 0.05, 1, "", "planejamento"], ["Pré-produção", 0.05, 1, "", "preproducao"],
      ["Captação", 0.15, 4, "", "captacao"], ["Backup", 0.05, 1, "", "backup"], ["Seleção", 0.15, 2, ""],
      ["Escolha pelo cliente", 0.05, 1, "retrato|familia"], ["Tratamento", 0.3, 6, ""],
      ["Retoque", 0.1, 3, "corporativo"], ["Diagramação e impressão", 0.05, 3, "fotolivro|impressao_evento"],
      ["Entrega", 0.05, 1, "", "entrega"]],
    [["Galeria online", 20, ""], ["Fotos tratadas", 20, ""], ["Prévia", 3, "expressa"],
      ["Impressos", 0, "impressao_evento"], ["Fotolivro", 45, "fotolivro"], ["Arquivos em alta resolução", 20, ""]]],
  ["m06_institucional", "video_institucional", "Vídeos institucionais",
    [["roteiro", "Roteiro"], ["entrevistas", "Entrevistas / depoimentos"], ["diarias", "Diárias de captação"],
      ["aereas", "Imagens aéreas"], ["locucao", "Locução"], ["motion", "Motion graphics / infográficos"],
      ["trilha", "Trilha licenciada"], ["legendas", "Legendas / tradução"], ["cortes", "Cortes para redes"]],
    [["Briefing", 0.04, 2, "", "planejamento"], ["Roteiro e aprovação", 0.08, 6, "roteiro"],
      ["Pré-produção", 0.06, 4, "", "preproducao"], ["Captação", 0.12, 8, "", "captacao"],
      ["Backup e verificação", 0.03, 1, "", "backup"], ["Transcrição e decupagem", 0.1, 6, ""],
      ["Montagem", 0.2, 12, ""], ["Motion graphics", 0.08, 6, "motion"], ["Locução", 0.04, 2, "locucao"],
      ["Revisão do cliente", 0.1, 3, ""], ["Finalização", 0.1, 4, ""], ["Entrega", 0.05, 1, "", "entrega"]],
    [["Vídeo institucional principal", 30, ""], ["Versões curtas", 35, "cortes"],
      ["Versões legendadas ou em outro idioma", 40, "legendas"], ["Entrevistas editadas na íntegra", 40, "entrevistas"]]],
  ["m07_pos_producao", "pos_producao", "Edição e pós-produção",
    [["edicao", "Edição / montagem de vídeo"], ["cor", "Colorização"], ["audio", "Tratamento de áudio / mixagem"],
      ["motion", "Motion graphics"], ["legendas", "Legendagem"], ["versoes", "Versões e formatos"],
      ["fotos", "Tratamento de fotos em lote"], ["retoque", "Retoque avançado"],
      ["revisoes", "Rodadas extras de revisão"], ["expressa", "Entrega expressa"]],
    [["Recebimento do material", 0.03, 1, "", "planejamento"], ["Conferência e organização", 0.05, 2, "", "backup"],
      ["Briefing e referências", 0.04, 1, ""], ["Decupagem", 0.12, 6, "edicao"], ["Montagem", 0.28, 12, "edicao"],
      ["Colorização", 0.1, 4, "cor"], ["Áudio", 0.08, 3, "audio"], ["Tratamento / retoque", 0.15, 6, "fotos|retoque"],
      ["Revisão", 0.07, 2, ""], ["Ajustes", 0.05, 2, ""], ["Exportação e entrega", 0.03, 1, "", "entrega"]],
    [["Vídeo editado (master)", 20, "edicao"], ["Versões e formatos", 25, "versoes"],
      ["Legendas (SRT)", 25, "legendas"], ["Fotos tratadas", 15, "fotos|retoque"]]],
];

const requer = (r) => (r ? r.split("|") : []);

export function bibliotecaFabrica() {
  return FABRICA.map(([id, atividade, nome, servicos, etapas, entregas]) => ({
    id, atividade, nome, versao: 1, fabrica: true, oculto: false,
    servicos: servicos.map(([sid, snome]) => ({ id: sid, nome: snome })),
    etapas: etapas.map(([n, peso, horas, r, chave]) => {
      const e = { id: slug(n), nome: n, peso, horas, base: !r, requer: requer(r) };
      if (chave) e.chave = chave;
      return e;
    }),
    entregas: entregas.map(([tipo, dias, r]) => ({ id: slug(tipo), tipo, dias, base: !r, requer: requer(r) })),
  }));
}

export function modelosFabrica() {
  return JSON.parse(JSON.stringify(MODELOS_FABRICA));
}
