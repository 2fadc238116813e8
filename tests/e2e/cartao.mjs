// A camera card for the end-to-end tests: a FAT32 (else exFAT) image on a loop device, mounted by the
// kernel's driver or, where the kernel has none, by a FUSE driver, inside the private mount namespace
// that tests/e2e/rodar gives root. No volume label (a FUSE driver shows FAT's label entry as a file),
// so the card is named after its mount point.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { esperar, plantarEstudio } from "./driver.mjs";

export function rodar(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: "utf8" });
  return { ok: r.status === 0, saida: (r.stdout || "").trim(), erro: (r.stderr || r.error?.message || "").trim() };
}

const fuse = () => existsSync("/dev/fuse");
const tem = (cmd) => spawnSync("sh", ["-c", `command -v ${cmd}`]).status === 0;

// Why this machine cannot mount a card here, or null.
export function semCartao() {
  if (process.getuid?.() !== 0) return "montar a imagem do cartão exige root";
  if (!process.env.ZELT_E2E_MONTAGENS) return "sem o namespace de montagem privado do tests/e2e/rodar (unshare falhou?)";
  if (!rodar("losetup", ["-f"]).ok) return "sem dispositivos de laço livres (losetup -f)";
  if (!tem("mkfs.vfat") && !tem("mkfs.exfat")) return "sem mkfs.vfat nem mkfs.exfat (pacotes dosfstools, exfatprogs)";
  return null;
}

const FORMAS = [
  {
    fs: "vfat",
    criar: (img) => rodar("mkfs.vfat", ["-F", "32", img]),
    montar: (laco, ponto) => [
      ["kernel", () => rodar("mount", ["-t", "vfat", laco, ponto])],
      ["fusefat", () => (fuse() && tem("fusefat") ? rodar("fusefat", ["-o", `rw+,fsname=${laco},blkdev`, laco, ponto]) : { ok: false })],
    ],
  },
  {
    fs: "exfat",
    criar: (img) => rodar("mkfs.exfat", [img]),
    montar: (laco, ponto) => [
      ["kernel", () => rodar("mount", ["-t", "exfat", laco, ponto])],
      ["exfat-fuse", () => (fuse() && tem("mount.exfat-fuse") ? rodar("mount.exfat-fuse", [laco, ponto]) : { ok: false })],
    ],
  },
];

// Makes an image of `tamanho` (as truncate takes it) in `pasta`, attaches it to a loop device, mounts
// it at `ponto` (created here) and writes `arquivos` ({relative path: bytes}) on it, flushed. The
// device is detached at once: the kernel frees it when the mount (its last user) goes, so no path
// leaves it behind. Returns {ponto, fs, driver, laco} or {motivo}.
// Deterministic file contents for a card: n bytes, different for each seed.
export function conteudo(n, semente) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (i * 31 + semente * 7 + (i >> 8)) & 0xff;
  return b;
}

export function montarCartao(pasta, ponto, arquivos, tamanho = "40M") {
  mkdirSync(ponto);
  const c = montarImagem(pasta, ponto, tamanho);
  if (c.motivo) return c;
  for (const [rel, bytes] of Object.entries(arquivos)) {
    mkdirSync(join(ponto, rel, ".."), { recursive: true });
    writeFileSync(join(ponto, rel), bytes);
  }
  rodar("sync", ["-f", ponto]);
  return c;
}

function montarImagem(pasta, ponto, tamanho) {
  const tentativas = [];
  for (const f of FORMAS) {
    // Named after the mount point: two drives made in one folder never share (and reformat) one image.
    const img = join(pasta, `${basename(ponto)}-${f.fs}.img`);
    if (!rodar("truncate", ["-s", tamanho, img]).ok || !f.criar(img).ok) {
      tentativas.push(`${f.fs}: imagem não criada`);
      continue;
    }
    const l = rodar("losetup", ["-f", "--show", img]);
    if (!l.ok || !l.saida) return { motivo: `losetup falhou: ${l.erro}` };
    const laco = l.saida;
    const montou = f.montar(laco, ponto).find(([, m]) => m().ok);
    rodar("losetup", ["-d", laco]);
    if (montou) return { ponto, fs: f.fs, driver: montou[0], laco, imagem: img };
    tentativas.push(`${f.fs}: nem o kernel nem um driver FUSE montam`);
  }
  return { motivo: `o cartão não montou (${tentativas.join("; ")})` };
}

// Mounts a drive made by montarCartao again at its mount point, after desmontarCartao, as a drive
// put back comes up: its image on a loop device, by the driver that mounted it before. Whether it did.
export function remontarCartao(c) {
  mkdirSync(c.ponto, { recursive: true });
  const l = rodar("losetup", ["-f", "--show", c.imagem]);
  if (!l.ok || !l.saida) return false;
  const forma = FORMAS.find((f) => f.fs === c.fs);
  const montou = forma.montar(l.saida, c.ponto).find(([driver, m]) => driver === c.driver && m().ok);
  rodar("losetup", ["-d", l.saida]);
  if (montou) c.laco = l.saida;
  return !!montou;
}

// Unmounts, retrying while the mount is still busy, waits until the loop device is free and removes
// the mount point.
export async function desmontarCartao(c) {
  await esperar(() => rodar("umount", [c.ponto]).ok || !rodar("mountpoint", ["-q", c.ponto]).ok, 15000, 100).catch(() => {
    rodar("umount", ["-l", c.ponto]);
  });
  await esperar(() => !existsSync(`/sys/block/${c.laco.replace("/dev/", "")}/loop/backing_file`), 15000, 100).catch(() => {});
  rmSync(c.ponto, { recursive: true, force: true });
}

// A planted studio (driver.mjs) beside a card named `nome` holding `arquivos`, with a home folder of its
// own (the system disk's root as a destination, given to the program as HOME). {motivo} when the card
// does not mount; else {raiz, casa, dados, estudio, cartao, limpar()}, where limpar removes the stored
// session, unmounts the card and deletes the folders.
export function estudioComCartao(prefixo, nome, arquivos, tamanho) {
  const raiz = mkdtempSync(join(tmpdir(), prefixo));
  const casa = join(raiz, "casa");
  mkdirSync(casa);
  const cartao = montarCartao(raiz, join(process.env.ZELT_E2E_MONTAGENS, nome), arquivos, tamanho);
  if (cartao.motivo) {
    rmSync(raiz, { recursive: true, force: true });
    return { motivo: cartao.motivo };
  }
  const dados = join(raiz, "dados");
  mkdirSync(dados);
  const estudio = plantarEstudio(dados);
  return {
    raiz, casa, dados, estudio, cartao,
    async limpar() {
      estudio.limpar();
      await desmontarCartao(cartao);
      rmSync(raiz, { recursive: true, force: true });
    },
  };
}
