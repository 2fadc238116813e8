// The contract reader measured on the sample contracts (../shared/contratos, or the folder given): every
// PDF read as the import window's reading worker reads it (the PDF library's text, then the reader, with
// the default settings and no known places), for the working tree and for a base revision (argument 1,
// default main; its page sources taken out with `git archive`) in the same run. Per set and overall:
// rows, rows "Lido", wrong "Lido" (with the fields that are wrong), "Lido" where the expectation says the
// contract must be checked, false avisos on plain contracts (with their texts), the rows read as their
// expectation asks before and not now (named), the share of plain rows read right and "Lido", and the
// mean reading time per contract with the ratio. Rows whose expectation we judge wrong are printed as
// disagreements, with why, and counted in no figure. Run by bench/contratos.sh.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { pdfjs } from "../tests/ui/pdf-minimo.mjs";

const base = process.argv[2] || "main";
const pasta = resolve(process.argv[3] || "../shared/contratos");
const raiz = resolve(new URL("..", import.meta.url).pathname);

// Expectations we judge wrong, by set and file, with why. The row is shown with what the reader gives.
const DISCORDANCIAS = {
  "conjunto-a/contratos/Contrato Raquel e Tiago - 2 vias.pdf":
    "data: o contrato marca o casamento para 9 de outubro de 2027 (a welcome party é no dia 8); o esperado diz 2027-10-08",
  "conjunto-a/contratos/Contrato_Panificadora_Trigo_de_Ouro_institucional.pdf":
    "entregas: «4 (quatro) Reels» são quatro vídeos do Instagram, um Pack Insta-vídeos do estúdio; o esperado diz «Reels»",
  "conjunto-a/contratos/o-Contrato corporativo - Cervejaria Vale Alto.pdf":
    "entregas: «6 Reels» são seis vídeos do Instagram, um Pack Insta-vídeos do estúdio; o esperado diz «Reels»",
  "conjunto-a/variantes/Contrato Débora Camargo e Augusto Ferrari.pdf":
    "nomes: o arquivo dá os nomes completos, que o contrato confirma (Débora Camargo, Augusto Ferrari); o esperado tira os sobrenomes, " +
    "que o de «Mariana Sá-Freitas e Otávio Lins - contrato.pdf» (conjunto-b) mantém",
  "conjunto-b/contratos/contrato_thais_e_rodrigo.pdf":
    "nomes: o contrato escreve THAÍS, com acento; o esperado diz Thais, a grafia do nome do arquivo",
  "conjunto-a/contratos/Contrato - Ana Luíza e João Pedro.pdf":
    "conferir: o contrato dá o horário como «sujeito à confirmação»; um termo em aberto, que pede conferência",
  "conjunto-a/contratos/Contract - Sophie and Lucas (signed).pdf":
    "conferir: o contrato diz que «em caso de chuva» a cerimônia vai para o salão; o local fica em aberto",
  "conjunto-b/variantes/v-e22 Heloísa e Vinícius.pdf":
    "conferir: «drone poderá ser incluído até 30 dias antes» deixa o adicional por decidir, como «O Making of poderá ser incluído…» " +
    "(conjunto-c, v-u01), que o esperado dá como a conferir",
};

// Accents, case, punctuation and the place separators left out.
const simples = (t) =>
  String(t ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
const baixo = (t) => String(t ?? "").toLowerCase().trim();
const perto = (a, b, d = 0.01) => typeof a === "number" && typeof b === "number" && Math.abs(a - b) < d;

function diasDoPrazo(esperado, data, diasCorridos, diasDosMeses) {
  if (typeof esperado === "number") return [esperado];
  const m = /^(\d+)\s+(semanas|meses|úteis)$/.exec(String(esperado));
  if (!m) return [];
  const n = Number(m[1]);
  if (m[2] === "semanas") return [7 * n];
  if (m[2] === "meses") return [diasDosMeses(data, n), 30 * n];
  return [diasCorridos(data, n)];
}

// The fields the reading gets wrong against the expectation: [{campo, lido, esperado}].
function errados(r, e, apoio) {
  const f = [];
  const diff = (campo, ok, lido, esperado) => ok || f.push({ campo, lido, esperado });
  diff("nomes", r.nomes === e.nomes, r.nomes, e.nomes);
  diff("data", r.data === e.data, r.data, e.data);
  const hora = (/Horário: (\d{1,2}h(?:\d{2})?)/.exec(r.obs || "") || [])[1] || "";
  if (e.hora !== "?") diff("hora", hora === e.hora, hora, e.hora);
  diff("local", simples(r.local) === simples(e.local), r.local, e.local);
  const tipos = (r.entregas || []).map((v) => v.tipo);
  const livres = [...tipos];
  const entregasOk =
    tipos.length === e.entregas.length &&
    e.entregas.every((x) => {
      const k = livres.findIndex((t) => t && (baixo(t) === baixo(x) || baixo(t).includes(baixo(x)) || baixo(x).includes(baixo(t))));
      if (k < 0) return false;
      livres[k] = null;
      return true;
    });
  diff("entregas", entregasOk, tipos.join(", "), e.entregas.join(", "));
  diff("total", r.total === null ? e.total === null : perto(r.total, e.total), r.total, e.total);
  const ps = r.parcelas || [];
  const parcelasOk = ps.length === e.parcelas.length && e.parcelas.every(([v, x], k) => (v === null || ps[k].venc === v) && perto(ps[k].valor, x));
  diff("parcelas", parcelasOk, ps.map((p) => `${p.venc} ${p.valor}`).join("; "), e.parcelas.map(([v, x]) => `${v} ${x}`).join("; "));
  diff("assinatura", r.assinatura === e.assinatura, r.assinatura, e.assinatura);
  const alvo = diasDoPrazo(e.prazo, e.data, apoio.diasCorridos, apoio.diasDosMeses);
  diff("prazo", typeof r.prazoContrato === "number" && alvo.some((d) => Math.abs(d - r.prazoContrato) <= 3), r.prazoContrato, e.prazo);
  const adicionais = [...(r.obs || "").matchAll(/Adicional: ([^.]*)\./g)].map((m) => simples(m[1]));
  const adicionaisOk =
    adicionais.length === e.adicionais.length && e.adicionais.every((x) => adicionais.some((a) => a.includes(simples(x)) || simples(x).includes(a)));
  diff("adicionais", adicionaisOk, adicionais.join(", "), e.adicionais.join(", "));
  return f;
}

// The reader of one tree: its lerPdf, its default settings and the deadline helpers.
async function leitorDe(dir) {
  const url = (p) => pathToFileURL(join(dir, p)).href;
  const { lerPdf } = await import(url("ui/importacao/src/ler-pdf.js"));
  const { AJUSTES_PADRAO } = await import(url("ui/compartilhado/src/ajustes-padrao.js"));
  return { lerPdf, opcoes: { tipos: AJUSTES_PADRAO.tipos, locais: [], prazo: AJUSTES_PADRAO.prazo } };
}

const conjuntos = [];
for (const c of readdirSync(pasta).sort()) {
  for (const s of ["contratos", "variantes"]) {
    const dir = join(pasta, c, s);
    if (!existsSync(join(dir, "esperado.json"))) continue;
    const esperado = JSON.parse(readFileSync(join(dir, "esperado.json"), "utf8"));
    const pdfs = Object.keys(esperado).sort().map((nome) => ({ nome, bytes: readFileSync(join(dir, nome)), e: esperado[nome] }));
    conjuntos.push({ nome: `${c}/${s}`, pdfs });
  }
}

const temp = mkdtempSync(join(tmpdir(), "zelt-bench-contratos-"));
try {
  execFileSync("sh", ["-c", `git archive "$1" ui | tar -x -C "$2"`, "-", base, temp], { cwd: raiz, stdio: ["ignore", "ignore", "inherit"] });
  const lib = await pdfjs();
  const antes = await leitorDe(temp);
  const agora = await leitorDe(raiz);
  const apoio = await import(pathToFileURL(join(raiz, "ui/importacao/src/leitura/prazo.js")).href);

  // Reads every PDF with one reader; the time of each is the least of `voltas` readings.
  async function lerTudo(leitor, voltas) {
    const saida = new Map();
    for (let v = 0; v < voltas; v++) {
      for (const c of conjuntos) {
        for (const p of c.pdfs) {
          const t0 = performance.now();
          const lido = await leitor.lerPdf(lib, new Uint8Array(p.bytes), p.nome, leitor.opcoes, { verbosity: 0 });
          const ms = performance.now() - t0;
          const k = `${c.nome}/${p.nome}`;
          const x = saida.get(k);
          saida.set(k, { lido, ms: x ? Math.min(x.ms, ms) : ms });
        }
      }
    }
    return saida;
  }
  // One warm-up pass each, then the two readers in turn so that the machine's load hits both alike.
  await lerTudo(antes, 1);
  await lerTudo(agora, 1);
  const VOLTAS = 3;
  const lidos = { antes: new Map(), agora: new Map() };
  for (let v = 0; v < VOLTAS; v++) {
    for (const [qual, leitor] of [["antes", antes], ["agora", agora]]) {
      for (const [k, x] of await lerTudo(leitor, 1)) {
        const y = lidos[qual].get(k);
        lidos[qual].set(k, y && y.ms <= x.ms ? y : x);
      }
    }
  }

  function figuras(qual, pdfsDe) {
    const s = { linhas: 0, lido: 0, lidoErrado: [], lidoConferir: [], falsos: [], simples: 0, simplesCertos: 0, ms: 0 };
    for (const [conjunto, p] of pdfsDe) {
      const k = `${conjunto}/${p.nome}`;
      const x = lidos[qual].get(k);
      s.ms += x.ms;
      if (DISCORDANCIAS[k]) continue;
      s.linhas++;
      const r = x.lido.resultado;
      const partes = r ? ["nomes", "data", "local", "entregas", "total", "parcelas"].filter((c) => r.achou[c]).length : 0;
      const ehLido = !!r && !r.avisos.length && partes === 6;
      const erros = r ? errados(r, p.e, apoio) : [{ campo: "texto", lido: "sem texto", esperado: "" }];
      if (ehLido) s.lido++;
      if (ehLido && erros.length) s.lidoErrado.push({ k, erros });
      if (ehLido && p.e.conferir === true) s.lidoConferir.push(k);
      if (p.e.conferir === false) {
        s.simples++;
        if (ehLido && !erros.length) s.simplesCertos++;
        if (r && r.avisos.length) s.falsos.push({ k, avisos: r.avisos, erros });
      }
    }
    s.msPorContrato = s.ms / pdfsDe.length;
    return s;
  }

  // Whether a row's reading is what its expectation asks: plain → "Lido" and right; a term left open →
  // not "Lido"; either → not "Lido", or "Lido" and right.
  function certo(qual, conjunto, p) {
    const r = lidos[qual].get(`${conjunto}/${p.nome}`).lido.resultado;
    if (!r) return p.e.conferir === true;
    const ehLido = !r.avisos.length && ["nomes", "data", "local", "entregas", "total", "parcelas"].every((c) => r.achou[c]);
    const bom = !errados(r, p.e, apoio).length;
    return p.e.conferir === false ? ehLido && bom : p.e.conferir === true ? !ehLido : !ehLido || bom;
  }
  const pct = (a, b) => (b ? ((100 * a) / b).toFixed(1) : "0.0");
  const imprimir = (rotulo, pdfsDe, detalhes) => {
    const a = figuras("antes", pdfsDe);
    const n = figuras("agora", pdfsDe);
    const linha = (nome, x, y, unidade = "") => console.log(`${rotulo} ${nome}: ${y}${unidade} (antes ${x}${unidade})`);
    linha("linhas", a.linhas, n.linhas);
    linha("lidos", a.lido, n.lido);
    linha("lidos_errados", a.lidoErrado.length, n.lidoErrado.length);
    linha("lidos_a_conferir", a.lidoConferir.length, n.lidoConferir.length);
    linha("avisos_falsos", a.falsos.length, n.falsos.length);
    const pioras = pdfsDe.filter(([c, p]) => !DISCORDANCIAS[`${c}/${p.nome}`] && certo("antes", c, p) && !certo("agora", c, p));
    const melhoras = pdfsDe.filter(([c, p]) => !DISCORDANCIAS[`${c}/${p.nome}`] && !certo("antes", c, p) && certo("agora", c, p));
    console.log(`${rotulo} leituras_que_voltaram: ${pioras.length} (melhoraram ${melhoras.length})`);
    if (detalhes) for (const [c, p] of pioras) console.log(`  voltou: ${c}/${p.nome}`);
    linha("simples_certos_e_lidos", `${a.simplesCertos}/${a.simples} = ${pct(a.simplesCertos, a.simples)}`, `${n.simplesCertos}/${n.simples} = ${pct(n.simplesCertos, n.simples)}`, "%");
    console.log(`${rotulo} leitura_por_contrato: ${n.msPorContrato.toFixed(2)} ms (antes ${a.msPorContrato.toFixed(2)} ms, razão ${(n.msPorContrato / a.msPorContrato).toFixed(2)}x)`);
    if (!detalhes) return;
    for (const x of n.lidoErrado) console.log(`  lido errado: ${x.k}\n${x.erros.map((e) => `      ${e.campo}: lido «${e.lido}», esperado «${e.esperado}»`).join("\n")}`);
    for (const k of n.lidoConferir) console.log(`  lido, mas a conferir: ${k}`);
    for (const x of n.falsos) {
      console.log(`  aviso falso: ${x.k}\n${x.avisos.map((t) => `      ${t}`).join("\n")}`);
    }
    for (const [conjunto, p] of pdfsDe) {
      const k = `${conjunto}/${p.nome}`;
      if (p.e.conferir !== false || DISCORDANCIAS[k]) continue;
      const r = lidos.agora.get(k).lido.resultado;
      if (r && !r.avisos.length) {
        const erros = errados(r, p.e, apoio);
        const partes = ["nomes", "data", "local", "entregas", "total", "parcelas"].filter((c) => r.achou[c]);
        if (erros.length && partes.length === 6) continue; // already shown as a wrong "Lido"
        if (erros.length || partes.length < 6) {
          console.log(`  simples não lido certo: ${k}\n${erros.map((e) => `      ${e.campo}: lido «${e.lido}», esperado «${e.esperado}»`).join("\n")}`);
        }
      }
    }
  };

  const todos = [];
  for (const c of conjuntos) {
    const pdfsDe = c.pdfs.map((p) => [c.nome, p]);
    todos.push(...pdfsDe);
    imprimir(c.nome, pdfsDe, true);
  }
  imprimir("total", todos, false);
  for (const [k, porque] of Object.entries(DISCORDANCIAS)) {
    const x = lidos.agora.get(k);
    if (!x) continue;
    const r = x.lido.resultado;
    const [conjunto, ...resto] = k.split("/");
    const e = conjuntos.find((c) => k.startsWith(c.nome + "/")).pdfs.find((p) => k === `${conjunto}/${resto[0]}/${p.nome}`).e;
    const erros = r ? errados(r, e, apoio) : [];
    console.log(`discordância: ${k}\n      porque: ${porque}\n      leitura: ${r && !r.avisos.length ? "Lido" : "Precisa de conferência"}` +
      (erros.length ? `; difere do esperado em ${erros.map((f) => `${f.campo} (lido «${f.lido}»)`).join(", ")}` : "") +
      (r && r.avisos.length ? `\n      avisos: ${r.avisos.join(" | ")}` : ""));
  }
} finally {
  rmSync(temp, { recursive: true, force: true });
}
