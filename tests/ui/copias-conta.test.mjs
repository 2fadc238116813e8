// The copies screen's texts, and the account category against a recording bridge: the commands it
// calls in order, what it shows for each reply or refusal, the initials and the photo's square.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as K from "../../ui/previa/app/src/config/copias.js";
import * as CT from "../../ui/previa/app/src/config/conta.js";
import { textoErro } from "../../ui/previa/app/src/nucleo/api.js";

const ficha = (extra) => ({ arquivo: "dados-20260310-142501-manual.sqlite", motivo: "manual", criado: "2026-03-10T14:25:01-03:00",
  tamanho: 4096, sha256: "a".repeat(64), contador: 7, documentos: 12, arquivos: 2, versao_esquema: 1, conferida: true, versao_app: "0.1.9", ...extra });

test("copy rows, reason labels and the restore texts", () => {
  assert.deepEqual(K.linhaCopia(ficha()), { arquivo: "dados-20260310-142501-manual.sqlite", quando: "10/03/2026 14:25", rotulo: "Feita agora",
    docs: "12 doc.", conferida: true });
  assert.equal(K.linhaCopia(ficha({ criado: "ontem" })).quando, "—");
  assert.equal(K.linhaCopia(ficha({ conferida: "sim" })).conferida, false);
  const rotulos = ["abertura", "automatica", "antes-atualizacao", "antes-importacao", "antes-restauracao", "manual", "outra-coisa"].map(K.rotuloMotivo);
  assert.deepEqual(rotulos, ["Ao abrir o app", "Automática", "Antes de uma atualização", "Antes de importar", "Antes de restaurar", "Feita agora", "outra-coisa"]);
  assert.equal(K.rotuloMotivo("constructor"), "constructor");
  assert.equal(K.contagemCopias(3), "3 cópia(s) guardadas");
  assert.equal(K.avisoCopiaFeita(ficha()), "Cópia feita e conferida (12 documentos)");
  assert.deepEqual(K.perguntaRestaurar(ficha({ motivo: "automatica", documentos: 3 })),
    { antes: "Voltar os dados para a cópia de ", quando: "10/03/2026 14:25", depois: " (Automática, 3 documentos)?" });
  assert.equal(K.avisoRestaurado(ficha({ criado: "2026-03-10T17:00:00Z" })), "Restaurado. Estado anterior guardado (10/03/2026 14:00).");
});

// A bridge that records every call and answers from a table (a function, a value, or a refusal).
function ponte(respostas) {
  const chamadas = [];
  const chamar = async (nome, args) => {
    chamadas.push([nome, args]);
    const r = respostas[nome];
    if (r && r.recusa) throw r.recusa;
    return typeof r === "function" ? r(args) : r;
  };
  return { chamar, chamadas };
}

const naoNativo = { codigo: "interno", mensagem: "Conta indisponível nesta versão." };

test("the account container: commands in order and what each reply shows", async () => {
  const usuario = { id: "u1", email: "ana.souza@exemplo.com", nome: "Ana Maria Souza", confirmado: true };
  const conectado = { estado: "conectado", usuario, configurado: true, ambiente: "teste", comercial: true };
  const casos = [
    ["configured, with a profile", { conta_situacao: conectado, conta_perfil: { nome: "Ana M.", foto: "data:image/jpeg;base64,AAA" } },
      ["conta_situacao", "conta_perfil"], { tipo: "usuario", nome: "Ana M.", email: usuario.email, iniciais: "AM", foto: "data:image/jpeg;base64,AAA" }],
    ["a profile that fails is empty", { conta_situacao: conectado, conta_perfil: { recusa: naoNativo } },
      ["conta_situacao", "conta_perfil"], { tipo: "usuario", nome: "Ana Maria Souza", email: usuario.email, iniciais: "AM", foto: null }],
    ["no name: the e-mail's two parts", { conta_situacao: { ...conectado, usuario: { ...usuario, nome: null } }, conta_perfil: {} },
      ["conta_situacao", "conta_perfil"], { tipo: "usuario", nome: usuario.email, email: usuario.email, iniciais: "AE", foto: null }],
    ["no user", { conta_situacao: { estado: "encerrada", motivo: "Sessão encerrada. Entre de novo.", configurado: true } },
      ["conta_situacao"], { tipo: "sem_usuario", motivo: "Sessão encerrada. Entre de novo." }],
    ["no user nor reason", { conta_situacao: { estado: "sem_sessao", configurado: true } },
      ["conta_situacao"], { tipo: "sem_usuario", motivo: "Nenhuma conta conectada neste computador." }],
    ["not configured", { conta_situacao: { estado: "indisponivel", configurado: false, usuario } }, ["conta_situacao"], { tipo: "preparo" }],
    ["the situation refused", { conta_situacao: { recusa: naoNativo } }, ["conta_situacao"], { tipo: "preparo" }],
  ];
  for (const [nome, respostas, ordem, esperado] of casos) {
    const b = ponte(respostas);
    assert.deepEqual(await CT.lerConta(b.chamar), esperado, nome);
    assert.deepEqual(b.chamadas.map(([n]) => n), ordem, nome);
    assert.ok(b.chamadas.every(([, a]) => JSON.stringify(a) === "{}"), nome);
  }
  assert.equal(textoErro(naoNativo), "Conta indisponível nesta versão.", "an account refusal shows its mensagem");
  assert.equal(textoErro("Erro no banco: x"), "Erro no banco: x");
});

test("initials and the photo's centred square", () => {
  assert.equal(CT.iniciaisConta("Ana Maria Souza", "x@y"), "AM");
  assert.equal(CT.iniciaisConta("", "ana.souza@exemplo.com"), "AE");
  assert.equal(CT.iniciaisConta("  ", ""), "");
  assert.deepEqual(CT.quadradoCentral(3000, 4000), { x: 0, y: 500, lado: 3000 }, "a portrait keeps its centre");
  assert.deepEqual(CT.quadradoCentral(1920, 1080), { x: 420, y: 0, lado: 1080 });
  assert.deepEqual(CT.quadradoCentral(321, 320), { x: 0, y: 0, lado: 320 });
});
