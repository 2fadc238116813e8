// Page script of the contract-to-template map: defines the page global MapaContrato, or, where a
// module-export object exists (the file loaded as a CommonJS module), exports the same object instead.
import { MapaContrato } from "./mapa.js";

const cjs = typeof module === "object" && module !== null ? module : null;
if (cjs && typeof cjs.exports === "object") cjs.exports = MapaContrato;
else globalThis.MapaContrato = MapaContrato;
