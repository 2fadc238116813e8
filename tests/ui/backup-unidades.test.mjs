// What the Media Backup view shows of the drives, from drive lists recorded from `unidades_listar`:
// the columns, names, hint, usage and role lines, FAT limits, the freshness of a reading, the drive
// document a role or nickname change writes, the storage view's rows, and the byte and time texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { barraDeUso, bytesTxt, contagem, duracaoTxt, idadeTxt, pctPiso } from "../../ui/previa/app/src/backup/formatos.js";
import * as U from "../../ui/previa/app/src/backup/unidades.js";
import { gravado, ID } from "./backup-apoio.mjs";

const antes = U.unidadesDe(gravado("unidades"));
const depois = U.unidadesDe(gravado("unidades-apos-backups"));
const por = (lista, id) => lista.find((u) => u.id === id);

test("byte, duration and count texts", () => {
  const bytes = [
    [0, "0 B"], [999, "999 B"], [1000, "1,0 KB"], [9960, "10,0 KB"], [10_000, "10 KB"], [999_499, "999 KB"],
    [1_500_000_000, "1,5 GB"], [61_000_000_000, "61 GB"], [4_294_967_296, "4,3 GB"], [2_000_000_000_000_000, "2000 TB"],
    [-5, "0 B"], [null, "0 B"],
  ];
  for (const [n, t] of bytes) assert.equal(bytesTxt(n), t, String(n));
  const duracoes = [[0, "0 s"], [42.4, "42 s"], [59.4, "59 s"], [60, "1 min"], [89, "1 min"], [90, "2 min"], [3599, "60 min"],
    [3600, "1 h 0 min"], [5430, "1 h 31 min"], [7260, "2 h 1 min"]];
  for (const [s, t] of duracoes) assert.equal(duracaoTxt(s), t, String(s));
  assert.equal(contagem(1234567), "1.234.567");
  assert.equal(contagem(12), "12");
  assert.deepEqual([pctPiso(6, 15), pctPiso(15, 15), pctPiso(20, 15), pctPiso(1, 0), pctPiso(1, 0, 100)], [40, 100, 100, 0, 100]);
  assert.deepEqual([idadeTxt(4999), idadeTxt(5000), idadeTxt(59_900), idadeTxt(60_000), idadeTxt(150_000)],
    ["agora", "há 5 s", "há 59 s", "há 1 min", "há 3 min"]);
});

test("the two columns list the drives by role; a drive moved by hand is in its new column", () => {
  assert.deepEqual(U.daColuna(antes, "origem").map((u) => u.id), [ID.marcado, ID.cartao, ID.nomes]);
  assert.deepEqual(U.daColuna(antes, "destino").map((u) => u.id), [ID.drone, ID.arquivo, ID.hd, ID.pen]);
  const drone = U.linhaFuncao(por(antes, ID.drone));
  assert.deepEqual(drone, { texto: "Função escolhida por você", incerta: false, trocarPara: "origem", voltar: true });
  assert.deepEqual(U.linhaFuncao(por(antes, ID.marcado)),
    { texto: "Automático: cartão em leitor Secure Digital", incerta: false, trocarPara: "destino", voltar: false });
  // A drive that can only receive offers no other role; an uncertain automatic role is marked.
  const rede = { ...por(antes, ID.hd), funcoes_possiveis: ["destino"], funcao_incerta: true, motivo_funcao: "unidade de rede" };
  assert.deepEqual(U.linhaFuncao(rede), { texto: "Automático: unidade de rede", incerta: true, trocarPara: null, voltar: false });
});

test("names, hint lines and usage of the recorded drives", () => {
  assert.equal(U.nomeUnidade(por(antes, ID.cartao)), "Câmera principal");
  assert.equal(U.nomeUnidade(por(antes, ID.marcado)), "<b>x</b>");
  assert.equal(U.nomeUnidade({ nome_volume: "", apelido: "  " }), "Sem nome");
  assert.equal(U.nomeUnidade({ nome_volume: "CARD", apelido: 7 }), "CARD", "a nickname that is not text is not a name");
  assert.equal(U.nomeDaUnidade(antes, ID.hd), "Estúdio HD");
  assert.equal(U.nomeDaUnidade(antes, "v-sumiu", "Disco velho"), "Disco velho");
  assert.equal(U.nomeDaUnidade(antes, "v-sumiu"), "Unidade");

  assert.deepEqual(U.dicaUnidade(por(antes, ID.cartao)), { texto: "Cartão SD · leitor SD · exfat", backup: null });
  assert.deepEqual(U.dicaUnidade(por(antes, ID.hd)), { texto: "Disco externo · USB Fabricante Disco Externo · ext4", backup: null });
  // A connection with no word for the studio (a loop device's virtual one, or one not known) is left out.
  for (const protocolo of ["Virtual Interface", "Thunderbolt 9", 7]) {
    assert.equal(U.dicaUnidade({ ...por(antes, ID.hd), protocolo, tipo: "imagem" }).texto, "Imagem de disco · Fabricante Disco Externo · ext4");
  }
  // After the recorded jobs: the card with failed copies is pending, the other one validated.
  assert.deepEqual(U.dicaUnidade(por(depois, ID.cartao)).backup, { texto: "backup não validado", tom: "aviso" });
  assert.deepEqual(U.dicaUnidade(por(depois, ID.marcado)).backup, { texto: "backup validado", tom: "ok" });

  assert.deepEqual(U.usoUnidade(por(antes, ID.cartao)), { texto: "64 GB · 13 GB utilizados", pct: 20, tom: "azul" });
  assert.deepEqual(U.usoUnidade(por(antes, ID.hd), true), { texto: "4,0 TB · 2,2 TB utilizados · 1,8 TB livres", pct: 55, tom: "azul" });
  assert.deepEqual([barraDeUso(76, 100).tom, barraDeUso(91, 100).tom, barraDeUso(90, 100).tom, barraDeUso(5, 0).pct], ["aviso", "erro", "aviso", 0]);
  assert.equal(U.limiteTxt(por(antes, ID.pen)), "VFAT: não aceita arquivos acima de 4 GB");
  assert.equal(U.limiteTxt(por(antes, ID.hd)), "");
});

test("a disconnection or a new path changes the triples that ask for a validation; figures do not", () => {
  const origem = U.daColuna(antes, "origem");
  const base = U.triplas(origem);
  assert.equal(U.triplas(origem.map((u) => ({ ...u, livre: 1, usado: 2 }))), base);
  assert.notEqual(U.triplas(origem.map((u) => (u.id === ID.cartao ? { ...u, conectada: false } : u))), base);
  assert.notEqual(U.triplas(origem.map((u) => (u.id === ID.cartao ? { ...u, caminho: "/media/outro" } : u))), base);
  assert.deepEqual(U.conectadas([{ id: "a" }, { id: "b", conectada: false }, { id: "c", conectada: true }]).map((u) => u.id), ["a", "c"]);
});

test("the drive document keeps what is stored and refreshes what the drive looks like", () => {
  const u = por(antes, ID.cartao);
  const atual = { apelido: "Câmera principal", pasta_lembrada: { relativo: "X", em: "2026-01-01T00:00:00-03:00" }, funcao: "destino" };
  const d = U.documentoDaMidia(atual, u, { funcao: null }, "2026-12-14T12:00:00.000Z");
  assert.deepEqual(d, {
    apelido: "Câmera principal", pasta_lembrada: atual.pasta_lembrada, funcao: null, nome_volume: "EOS_DIGITAL",
    sistema_arquivos: "exfat", capacidade: 64_000_000_000, tipo: "cartao_sd", fabricante: "", modelo: "", atualizadoEm: "2026-12-14T12:00:00.000Z",
  });
  assert.equal(U.documentoDaMidia(null, u, { apelido: "Drone" }, "t").apelido, "Drone");
  assert.equal(U.documentoDaMidia([1], u, {}, "t").nome_volume, "EOS_DIGITAL", "a document that is no object starts afresh");
  assert.equal(U.avisoFuncao("DJI_001", "origem"), "DJI_001 passa a aparecer em Mídias removíveis. Lembrado para esta mídia.");
  assert.equal(U.avisoFuncao("Cartão", "destino"), "Cartão passa a aparecer em Armazenamento. Lembrado para esta mídia.");
  assert.equal(U.avisoFuncao("Cartão", null), "Cartão voltou à classificação automática.");
  assert.deepEqual(U.apelidoSalvo("  Drone  "), { apelido: "Drone", aviso: 'Mídia chamada de "Drone". Será sugerido ao reconectar.' });
  assert.deepEqual(U.apelidoSalvo("   "), { apelido: null, aviso: "Nome removido" });
});

test("freshness of a column", () => {
  const agora = 1_000_000;
  const casos = [
    [{ lendo: true, erro: "x", em: agora }, true, "atualizando…"],
    [{ lendo: false, erro: "falhou", em: agora }, true, "falha ao ler"],
    [{ lendo: false, erro: "", em: agora - 2000 }, true, "ao vivo · conferido agora"],
    [{ lendo: false, erro: "", em: agora - 30_000 }, false, "conferido há 30 s"],
    [{ lendo: false, erro: "", em: agora - 125_000 }, true, "ao vivo · conferido há 2 min"],
    [{ lendo: false, erro: "", em: 0 }, true, ""],
  ];
  for (const [col, vivo, t] of casos) assert.equal(U.frescor(col, vivo, agora), t);
});

test("destination lines of a storage drive and the storage indicator", () => {
  const destinos = gravado("destinos");
  const hd = por(antes, ID.hd);
  const doHd = U.destinosNaUnidade(destinos, ID.hd);
  assert.equal(doHd.length, 2);
  assert.deepEqual(doHd.map((d) => U.linhaDestino(d, hd)), [
    { caminho: "/media/estudio/hd", raiz: true },
    { caminho: "/media/estudio/hd/Fotos", raiz: false },
  ]);
  // Connected storage drives only: DJI, Arquivo 2, HD and the stick.
  const t = U.armazenamentoTotal(antes);
  assert.equal(t.capacidade, 256e9 + 2e12 + 4e12 + 32e9);
  assert.equal(t.livre, t.capacidade - (6e9 + 50e9 + 2.2e12 + 12e9));
  assert.equal(U.armazenamentoTotal(antes.map((u) => ({ ...u, conectada: u.funcao === "origem" }))), null);
});

test("the storage view lists every connected drive of both columns", () => {
  const info = gravado("unidades-apos-backups");
  info.unidades = info.unidades.map((u) => (u.id === ID.arquivo ? { ...u, conectada: false } : u));
  const linhas = U.linhasArmazenamento(info);
  assert.deepEqual(linhas.map((l) => l.id), [ID.marcado, ID.drone, ID.cartao, ID.nomes, ID.hd, ID.pen]);
  const hd = linhas.find((l) => l.id === ID.hd);
  assert.equal(hd.uso.texto, "4,0 TB · 2,2 TB utilizados · 1,8 TB livres");
  assert.equal(hd.usadoTxt, "55% usado");
  assert.equal(linhas.find((l) => l.id === ID.cartao).uso.texto, "64 GB · 13 GB utilizados", "sources show no free space");
});
