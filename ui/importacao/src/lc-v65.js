// Page script of the contract reader: defines the page globals LC_V65 (the reader) and
// AJ_PADRAO_V65 (the default settings, a fresh copy per page). The main interface loads it only
// for the defaults; both windows load it before their own scripts.
import { ajustesPadrao } from "../../compartilhado/src/ajustes-padrao.js";
import { LC_V65 } from "./leitura/contrato.js";

globalThis.LC_V65 = LC_V65;
globalThis.AJ_PADRAO_V65 = ajustesPadrao();
