// The transfer panel of the Cloud Backup view from a recorded `nuvem_fila` reply: groups in the order
// of their first item, where an upload comes from (by the drive list's mount paths), which groups
// start open and what they list, each file's line, and the summary bar.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  filaDe, gruposDaFila, limiteMostrado, linhaDoItem, origemDoArquivo, resumoDaFila, rotuloEstado, textoDoLimite,
} from "../../ui/previa/app/src/nuvem/fila.js";
import { gravado, MAL } from "./nuvem-apoio.mjs";

const unidades = gravado("unidades").unidades;
const kShaDiferente = "O SHA-256 informado pelo Google é diferente do arquivo local.";

test("groups keep the order of their first item; titles, origins and remote paths", () => {
  const grupos = gruposDaFila(filaDe(gravado("fila")), {}, unidades);
  assert.deepEqual(grupos.map((g) => [g.id, g.titulo, g.origem, g.caminho]), [
    // The deepest mount holding the file names it: "/media/ana/HD" is not a parent of "HD Estúdio".
    ["g-ana", "Ana & Bruno", MAL, "Tolvar's Studio / Ana & Bruno"],
    // A drive missing from the list is named by its folder under the removable mount root.
    ["g-cartao", "Cartão solto", "CARTAO", "Tolvar's Studio / Cartão"],
    // The system disk's mount is "/": a file in the home folder is on this computer.
    ["g-casa", "Vídeos " + MAL, "este computador", "Tolvar's Studio / " + MAL],
    ["g-baixar", "Download do Drive", null, ""],
    ["g-sem-grupo", "g-sem-grupo", "este computador", ""],
  ]);
  const ana = grupos[0];
  assert.equal(ana.linha, "28% · 1,4 MB de 5,0 MB · 6 arquivo(s)");
  assert.equal(ana.tom, "azul");
});

test("the origin of an upload by mount paths and removable mount roots", () => {
  const casos = [
    ["/media/ana/HD Estúdio/x/y.jpg", unidades, MAL],
    ["/media/ana/HD/y.jpg", unidades, "HD"],
    ["/media/ana/HD", unidades, "HD"],
    ["/home/ana/y.jpg", unidades, "este computador"],
    ["/Volumes/CARTAO/DCIM/A.JPG", [], "CARTAO"],
    ["/run/media/ana/SD 64/DCIM/A.JPG", [], "SD 64"],
    ["/media/ana/EOS_DIGITAL/A.JPG", [], "EOS_DIGITAL"],
    ["/mnt/usb/A.JPG", [], "usb"],
    ["/home/ana/A.JPG", [], "este computador"],
    ["relativo/A.JPG", unidades, "este computador"],
    ["", unidades, "este computador"],
    // A drive without nickname or volume name.
    ["/media/ana/X/a", [{ montagem: "/media/ana/X", apelido: "", nome_volume: "" }], "Sem nome"],
  ];
  for (const [local, us, esperado] of casos) assert.equal(origemDoArquivo(local, us), esperado, local);
});

test("a group opens by itself when something in it needs attention and it is small", () => {
  const fila = filaDe(gravado("fila"));
  const [ana, cartao, casa, baixar, cancelado] = gruposDaFila(fila, {}, unidades);
  // Six files, one running: open, listing the running and queued ones only.
  assert.equal(ana.aberto, true);
  assert.deepEqual(ana.itens.map((it) => it.id), [13, 12, 11, 10]);
  assert.equal(ana.pe, "Ver os 6 arquivo(s)");
  assert.equal(ana.extra, "");
  assert.equal(cartao.aberto, true);
  assert.equal(casa.aberto, true);
  assert.deepEqual(casa.itens.map((it) => it.id), [31, 6, 5]);
  assert.equal(baixar.aberto, true);
  // Only a cancelled file: closed, with the verified count beside the link.
  assert.equal(cancelado.aberto, false);
  assert.deepEqual(cancelado.itens, []);
  assert.equal(cancelado.extra, "0 verificado(s)");

  // Opened by the user: every file, and the link hides them again; hidden by the user: closed.
  const [aberto] = gruposDaFila(fila, { "g-ana": true }, unidades);
  assert.deepEqual(aberto.itens.map((it) => it.id), [13, 12, 11, 10, 9, 8]);
  assert.equal(aberto.pe, "Esconder arquivos");
  const [fechado] = gruposDaFila(fila, { "g-ana": false }, unidades);
  assert.equal(fechado.aberto, false);
  assert.equal(fechado.extra, "1 verificado(s)");
});

test("a group of 61 files with one failure starts closed; opened, it lists 60", () => {
  const base = gravado("fila").itens[0];
  const itens = Array.from({ length: 61 }, (_, i) => ({ ...base, id: 100 + i, grupo: "g", estado: i === 30 ? "erro" : "concluida" }));
  const fila = filaDe({ itens, grupos: [] });
  const [g] = gruposDaFila(fila, {}, []);
  assert.equal(g.aberto, false);
  assert.equal(g.pe, "Ver os 61 arquivo(s)");
  const [aberto] = gruposDaFila(fila, { g: true }, []);
  assert.equal(aberto.itens.length, 60);
  // Everything finished: the group's bar turns ok.
  const [pronto] = gruposDaFila(filaDe({ itens: itens.map((it) => ({ ...it, estado: "concluida", feitos: it.bytes })) }), {}, []);
  assert.equal(pronto.tom, "ok");
});

test("each file's line: error in context, bar, progress, state and buttons", () => {
  const fila = filaDe(gravado("fila"));
  const linha = (id) => linhaDoItem(fila.itens.find((it) => it.id === id), fila.ativa);
  const casos = [
    // id, aviso, pct, tom, progresso, estados, botões
    [13, null, 40, "azul", "400 KB de 1,0 MB · 2,5 MB/s", ["Enviando"], ["pausar", "cancelar"]],
    [12, "Oscilação: sem conexão com o servidor — tentando de novo sozinho, sem perder o que já subiu", 0, "azul", "0 B de 1,0 MB", ["Na fila"], ["pausar", "cancelar"]],
    [21, "Aguardando o disco «<b>CARTAO</b>» ser conectado — continua sozinho quando ele voltar, sem perder o que já subiu", 0, "azul", "0 B de 1,0 MB", ["Aguardando o disco"], ["pausar", "cancelar"]],
    [31, null, 25, "aviso", "250 KB de 1,0 MB", ["Pausado"], ["retomar", "cancelar"]],
    [41, "Reconecte a conta: <i>revogada</i>\n", 0, "erro", "0 B de 1,0 MB", ["Com erro"], ["tentar", "cancelar"]],
    [9, null, 100, "ok", "0 B de 0 B", ["Verificado (SHA-256)"], []],
    [8, null, 100, "ok", "1,0 MB de 1,0 MB", ["Enviado · conferindo SHA-256…"], []],
    [7, null, 100, "ok", "1,0 MB de 1,0 MB", ["Concluído sem verificação completa"], []],
    [6, "SHA-256 diferente do esperado", 100, "erro", "1,0 MB de 1,0 MB", ["Com erro", "SHA-256 diferente"], ["tentar", "cancelar"]],
    [5, "arquivo sumiu", 0, "erro", "0 B de 0 B", ["Com erro"], ["tentar", "cancelar"]],
    [4, null, 50, "azul", "500 KB de 1,0 MB", ["Cancelado"], ["tentar"]],
  ];
  for (const [id, aviso, pct, tom, progresso, estados, botoes] of casos) {
    const l = linha(id);
    assert.equal(l.aviso ? l.aviso.texto : null, aviso, `aviso ${id}`);
    assert.equal(l.pct, pct, `pct ${id}`);
    assert.equal(l.tom, tom, `tom ${id}`);
    assert.equal(l.progresso, progresso, `progresso ${id}`);
    assert.deepEqual(l.estados.map((e) => e.texto), estados, `estados ${id}`);
    assert.deepEqual(l.botoes.map(([a]) => a), botoes, `botões ${id}`);
  }
  assert.equal(linha(41).seta, "↓");
  assert.equal(linha(41).aviso.tom, "crit");
  assert.equal(linha(13).seta, "↑");
  assert.equal(linha(11).nome, `EOS_DIGITAL/DCIM/100CANON/${MAL}.CR3`);
  assert.equal(rotuloEstado({ estado: "ativa", tipo: "download" }), "Baixando");
  assert.equal(rotuloEstado({ estado: "outro" }), "outro");
});

test("a file compared by its MD5, where Google gave no SHA-256, says so", () => {
  const fila = filaDe(gravado("fila"));
  const base = fila.itens.find((it) => it.id === 9);
  const casos = [
    // sha_remoto, md5_remoto, estado, verificacao, estados
    ["", "9e107d9d372bb6826bd81d3542a419d6", "concluida", "verificado", ["Verificado (MD5)"]],
    ["", "9e107d9d372bb6826bd81d3542a419d6", "erro", "divergente", ["Com erro", "MD5 diferente"]],
    ["ab".repeat(32), "9e107d9d372bb6826bd81d3542a419d6", "concluida", "verificado", ["Verificado (SHA-256)"]],
    ["ab".repeat(32), "9e107d9d372bb6826bd81d3542a419d6", "erro", "divergente", ["Com erro", "SHA-256 diferente"]],
    ["", "", "concluida", "sem_verificacao", ["Concluído sem verificação completa"]],
  ];
  for (const [sha, md5, estado, verificacao, estados] of casos) {
    const l = linhaDoItem({ ...base, sha_remoto: sha, md5_remoto: md5, estado, verificacao }, fila.ativa);
    assert.deepEqual(l.estados.map((e) => e.texto), estados, `${verificacao} ${sha ? "sha" : md5 ? "md5" : "nada"}`);
  }
});

test("a difference no sum of Google's found is labelled by what differed: the size, or the local copy against its backup", () => {
  const fila = filaDe(gravado("fila"));
  const base = fila.itens.find((it) => it.id === 9);
  const tamanho = "O tamanho no Google Drive é diferente do arquivo local.";
  for (const [sha, md5] of [["ab".repeat(32), ""], ["", "9e107d9d372bb6826bd81d3542a419d6"], ["", ""]]) {
    const l = linhaDoItem({ ...base, sha_remoto: sha, md5_remoto: md5, estado: "erro", verificacao: "divergente",
      erro: tamanho }, fila.ativa);
    assert.deepEqual(l.estados.map((e) => e.texto), ["Com erro", "Tamanho diferente"], `${sha ? "sha" : md5 ? "md5" : "nada"}`);
    assert.equal(l.aviso.texto, tamanho);
  }
  // A local copy that no longer matches its validated backup was compared by SHA-256, whatever Google gave.
  const copia = "A cópia local não confere com o backup validado (SHA-256 diferente). Este envio NÃO conta como backup.";
  const l = linhaDoItem({ ...base, sha_remoto: "", md5_remoto: "9e107d9d372bb6826bd81d3542a419d6", estado: "erro",
    verificacao: "divergente", erro: copia }, fila.ativa);
  assert.deepEqual(l.estados.map((e) => e.texto), ["Com erro", "SHA-256 diferente"]);
});

test("an upload that left a cut copy on the Drive says so, with the copy's name, whatever it ended with", () => {
  const fila = filaDe(gravado("fila"));
  const base = fila.itens.find((it) => it.id === 9);
  const copia = "Uma cópia incompleta deste arquivo ficou no Google Drive com o nome «A001.MOV»; apague-a por lá. "
    + "O Google Drive não a pôs na lixeira: Sem permissão no Google Drive: The user does not have sufficient permissions for this file.";
  const tamanho = "O tamanho no Google Drive é diferente do arquivo local.";
  const casos = [
    // estado, verificacao, erro, estados
    ["concluida", "verificado", copia, ["Verificado (SHA-256)"]],
    ["concluida", "conferindo", copia, ["Enviado · conferindo SHA-256…"]],
    ["erro", "divergente", `${tamanho} ${copia}`, ["Com erro", "Tamanho diferente"]],
    ["erro", "divergente", `${kShaDiferente} ${copia}`, ["Com erro", "SHA-256 diferente"]],
  ];
  for (const [estado, verificacao, erro, estados] of casos) {
    const l = linhaDoItem({ ...base, sha_remoto: "ab".repeat(32), estado, verificacao, erro }, fila.ativa);
    assert.equal(l.aviso.texto, erro, `${estado} ${verificacao}`);
    assert.ok(l.aviso.texto.includes("«A001.MOV»"));
    assert.deepEqual(l.estados.map((e) => e.texto), estados, `${estado} ${verificacao}`);
  }
});

test("the summary bar's title follows the precedence disk, network, running, paused, queued", () => {
  const r = gravado("fila");
  const so = (estados, extra = {}) => filaDe({ ...r, ...extra, itens: r.itens.filter((it) => estados.includes(it.estado)) });
  assert.equal(resumoDaFila(filaDe(r)).titulo, "Aguardando o disco «<b>CARTAO</b>» ser conectado — continua sozinho quando ele voltar");
  const semRede = so(["ativa", "na_fila"]);
  semRede.itens[1] = { ...semRede.itens[1], estado: "aguardando_conexao" };
  // One waiting for the network while another sends: the queue is sending, not offline.
  assert.equal(resumoDaFila(semRede).titulo, "Enviando para o Google Drive");
  semRede.itens[0] = { ...semRede.itens[0], estado: "aguardando_conexao" };
  const s = resumoDaFila({ ...semRede, ativa: null });
  assert.equal(s.titulo, "Sem conexão — continua sozinho quando a internet voltar");
  assert.equal(s.tom, "aviso");
  assert.ok(!s.linha.includes("/s"));
  const enviando = resumoDaFila(so(["ativa", "na_fila", "concluida"]));
  assert.equal(enviando.titulo, "Enviando para o Google Drive");
  // 6 MB live, 2,4 done; 3,6 MB left at 2,5 MB/s.
  assert.equal(enviando.linha, "40% · 2,4 MB de 6,0 MB · 2,5 MB/s · faltam cerca de 1 s");
  assert.equal(resumoDaFila(so(["na_fila"], { ativa: null, pausa_geral: true })).titulo, "Pausado");
  assert.equal(resumoDaFila(so(["na_fila"], { ativa: null })).titulo, "Na fila");
  // Nothing pending (finished, failed, cancelled): no bar.
  assert.equal(resumoDaFila(so(["concluida", "erro", "cancelada"])), null);
  assert.equal(resumoDaFila(filaDe(null)), null);
});

test("speed limits: a stored limit that is not a choice leaves the first showing", () => {
  assert.equal(limiteMostrado(2000000), 0);
  assert.equal(limiteMostrado(5000000), 5000000);
  assert.equal(limiteMostrado(undefined), 0);
  assert.equal(textoDoLimite(25000000), "Velocidade limitada a 25 MB/s");
  assert.equal(textoDoLimite(0), "Sem limite de velocidade");
});

test("a queue reply that is not what it should be reads as an empty queue", () => {
  for (const r of [null, "x", [], { itens: "x", grupos: {} }, { itens: [null, { id: "1" }, { id: 1.5 }] }]) {
    const f = filaDe(r);
    assert.deepEqual(f.itens, []);
    assert.deepEqual(gruposDaFila(f, {}, []), []);
  }
});
