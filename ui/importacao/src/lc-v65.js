// Contract reader and the default settings document.
import { ajustesPadrao } from "../../compartilhado/src/ajustes-padrao.js";

// The default settings, read by the main interface and the import window before their own scripts.
window.AJ_PADRAO_V65 = ajustesPadrao();
