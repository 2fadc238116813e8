// Support for the Cloud Backup page tests: the replies of the cloud commands, written from their
// documented shapes with hostile names (markup, quotes, control characters, a very long name).
import { readFileSync } from "node:fs";

export function gravado(nome) {
  return JSON.parse(readFileSync(new URL(`./fixtures/nuvem/${nome}.json`, import.meta.url), "utf8"));
}

export const MAL = '<img src=x onerror="alert(1)">';
