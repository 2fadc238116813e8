// The main interface's first script, run while the document is still being parsed: starts the first
// read of the projects before the other scripts are compiled. app.js takes it over (the hand-off is
// described in nucleo/api.js).
import { adiantarLeitura } from "../../../compartilhado/src/nucleo/api.js";

adiantarLeitura("casais");
