// Draws the brand's raster images (a dark square with rounded corners and a white "z" mark) as
// PNG files. Run by hand when the brand changes; its output is committed under ui/marca/.
//
//   node tools/desenhar_marca.mjs
import { deflateSync } from "node:zlib";
import { writeFileSync } from "node:fs";

const FUNDO = [22, 22, 28];

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function bloco(tipo, dados) {
  const t = Buffer.from(tipo, "ascii");
  const tam = Buffer.alloc(4);
  tam.writeUInt32BE(dados.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([t, dados])));
  return Buffer.concat([tam, t, dados, crc]);
}

function png(lado, pixel) {
  const linhas = [];
  for (let y = 0; y < lado; y++) {
    const l = Buffer.alloc(1 + lado * 4);
    for (let x = 0; x < lado; x++) {
      // 4×4 supersampling for smooth edges.
      let a = 0, r = 0, g = 0, b = 0;
      for (let sy = 0; sy < 4; sy++)
        for (let sx = 0; sx < 4; sx++) {
          const p = pixel((x + (sx + 0.5) / 4) / lado, (y + (sy + 0.5) / 4) / lado);
          if (p) { a += 1; r += p[0]; g += p[1]; b += p[2]; }
        }
      if (a) l.set([Math.round(r / a), Math.round(g / a), Math.round(b / a), Math.round((a / 16) * 255)], 1 + x * 4);
    }
    linhas.push(l);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(lado, 0);
  ihdr.writeUInt32BE(lado, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    bloco("IHDR", ihdr),
    bloco("IDAT", deflateSync(Buffer.concat(linhas), { level: 9 })),
    bloco("IEND", Buffer.alloc(0)),
  ]);
}

function dentroDoQuadrado(x, y, raio) {
  const cx = Math.min(Math.max(x, raio), 1 - raio);
  const cy = Math.min(Math.max(y, raio), 1 - raio);
  return (x - cx) ** 2 + (y - cy) ** 2 <= raio ** 2;
}

// The "z": two bars joined by a diagonal stroke.
function dentroDoZ(x, y) {
  const e = 0.3, d = 0.7, topo = 0.3, base = 0.7, grossura = 0.085;
  if (x >= e && x <= d && y >= topo && y <= topo + grossura) return true;
  if (x >= e && x <= d && y >= base - grossura && y <= base) return true;
  if (y >= topo && y <= base) {
    const t = (y - topo) / (base - topo);
    const centro = d - grossura * 0.7 - t * (d - e - 1.4 * grossura);
    return Math.abs(x - centro) <= grossura * 0.7 && x >= e && x <= d;
  }
  return false;
}

const simbolo = (x, y) => (dentroDoQuadrado(x, y, 0.2) ? (dentroDoZ(x, y) ? [255, 255, 255] : FUNDO) : null);

writeFileSync("ui/marca/zelt-logo-site.png", png(256, simbolo));
writeFileSync("ui/marca/origem/zelt-logo-site-original.png", png(512, simbolo));
writeFileSync("ui/marca/origem/zelt-icone-original.png", png(512, simbolo));
