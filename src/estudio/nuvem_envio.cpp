/*
 * Gathers the validated local copies of a project's newest backup job and queues them as one Drive
 * upload group. achar_backup_validado walks the journal's media and destinations and checks the
 * drives mounted now. enviar_backup_agora first finds or creates the project's Drive folder under
 * the app folder and stores it. enviar_projeto requires that folder to be stored already. Both end
 * in enfileirar_backup, whose in-transaction check refuses a second group while one is still
 * pending.
 */
#include "estudio/nuvem_envio.hpp"

#include <filesystem>

#include "motor/andamento.hpp"
#include "motor/backup_na_nuvem.hpp"
#include "motor/diario.hpp"
#include "nuvem/cliente_google.hpp"
#include "nuvem/conexao.hpp"
#include "nuvem/envio.hpp"
#include "nuvem/projetos.hpp"
#include "unidades/listagem.hpp"
#include "unidades/nomes.hpp"

namespace zelt {

namespace {

// "cam/dia1/a.mov" gives "a.mov"; a path without '/' is returned whole.
std::string ultimo_componente(const std::string& rel) {
  auto p = rel.rfind('/');
  return p == std::string::npos ? rel : rel.substr(p + 1);
}

// Queues the group unless the project's transfers to the account are still to be sent; the check and
// the insert are one transaction, so two sends at the same moment queue the backup once.
Resultado<std::string> enfileirar_backup(MotorNuvem& motor, const std::string& projeto, const std::string& conta,
                                         const std::string& titulo, const DestinoDoProjeto& destino,
                                         const std::vector<NovaTransferencia>& itens) {
  GrupoFila g;
  g.tipo = "envio";
  g.titulo = "Backup de " + titulo;
  g.conta = conta;
  g.projeto_id = projeto;
  g.remoto_raiz = destino.pasta_id;
  g.remoto_caminho = destino.caminho;
  return enfileirar(motor.fila(), std::move(g), itens, motor.agora(), [&](sqlite::Conexao& c) -> Status {
    auto n = envios_em_andamento(c, projeto, conta);
    if (!n) return falha(n.erro());
    if (*n > 0) return falha(texto_ja_enviando(*n));
    return {};
  });
}

// Checked before any Drive folder is created, so a refused send touches nothing remotely;
// enfileirar_backup repeats the check atomically.
Status sem_envio_em_andamento(MotorNuvem& motor, const std::string& projeto, const std::string& conta) {
  auto n = envios_em_andamento(motor.fila(), projeto, conta);
  if (!n) return falha(n.erro());
  if (*n > 0) return falha(texto_ja_enviando(*n));
  return {};
}

}  // namespace

Resultado<std::vector<NovaTransferencia>> achar_backup_validado(Estudio& estudio, const std::string& projeto) {
  // No journal file means no backup yet; asking must not create one.
  if (!existe(estudio.es(), (std::filesystem::path(estudio.pasta_dados()) / motor::NOME_DO_DIARIO).string()))
    return falha(std::string(kTextoSemBackupLocal));
  auto diario = estudio.diario();
  if (!diario) return falha(diario.erro());
  motor::Diario& d = **diario;
  auto id = motor::ultimo_trabalho_do_projeto(d, projeto);
  if (!id) return falha(id.erro());
  // The query succeeded but found no job for the project.
  if (!*id) return falha(std::string(kTextoSemBackupLocal));
  auto estado = motor::estado_do_trabalho(d, **id, estudio.andamento(),
                                            [&r = estudio.relogio()] { return r.agora_monotonico(); });
  if (!estado) return falha(estado.erro());
  auto trabalho = motor::carregar_trabalho(d, **id);
  if (!trabalho) return falha(trabalho.erro());
  auto lista = listar_volumes(estudio.montagens());
  if (!lista) return falha(lista.erro());
  // Drives are listed once, and every medium and destination below is matched against this one
  // snapshot.
  const std::vector<Unidade> unidades = std::move(lista->unidades);

  std::vector<NovaTransferencia> itens;
  std::vector<std::string> esperando;
  for (const motor::EstadoMidia& m : estado->midias) {
    if (!m.validada) continue;
    // The nickname, when set, names both the medium's folder and the user's message.
    const std::string nome_da_midia = m.apelido.empty() ? m.nome : m.apelido;
    const std::string pasta_da_midia = nome_de_pasta_seguro(nome_da_midia);
    bool achada = false;
    for (const motor::EstadoDestino& dest : estado->destinos) {
      // A destination with even one file lacking a verified copy is skipped for this medium.
      auto faltam = motor::arquivos_sem_copia_verificada(d, **id, m.origem_id, dest.destino_id);
      if (!faltam) return falha(faltam.erro());
      if (*faltam > 0) continue;
      std::string relativo;
      // The last entry with this destination id sets the relative path; none leaves it empty.
      for (const motor::DestinoDoTrabalho& t : trabalho->destinos)
        if (t.destino_id == dest.destino_id) relativo = t.relativo;
      std::optional<std::string> base;
      for (const Unidade& u : unidades) {
        // The drive is matched by id and must be connected, so a disk mounted at a new place is
        // still found.
        if (u.id != dest.unidade_id || !u.conectada) continue;
        base = juntar_na_unidade(u.montagem, relativo);
        break;
      }
      // No connected drive with that id: the folder the job recorded is tried as it stands.
      if (!base) base = dest.pasta;
      std::string pasta = *base;
      if (!trabalho->pasta_trabalho.empty()) pasta = juntar_caminho(pasta, nome_de_pasta_seguro(trabalho->pasta_trabalho));
      pasta = juntar_caminho(pasta, pasta_da_midia);
      // A missing medium folder passes on to the next destination rather than failing.
      if (!eh_pasta(estudio.es(), pasta)) continue;
      auto arquivos = motor::arquivos_da_midia(d, **id, m.origem_id);
      if (!arquivos) return falha(arquivos.erro());
      for (const motor::ArquivoDaMidia& a : *arquivos) {
        NovaTransferencia n;
        n.local = juntar_caminho(pasta, a.rel);
        // Prefixing the medium's folder keeps each medium apart on Drive: "CamA" and "x/a.mov"
        // give "CamA/x/a.mov".
        n.rel = pasta_da_midia + "/" + a.rel;
        n.nome = ultimo_componente(a.rel);
        n.sha_esperado = a.sha;
        n.tipo = "envio";
        n.bytes = a.bytes;
        if (auto md = estudio.es().metadados(n.local, true)) n.mtime_ms = mtime_em_ms(*md);
        itens.push_back(std::move(n));
      }
      achada = true;
      // Only the first usable destination supplies the files, so each medium is queued once.
      break;
    }
    if (!achada) esperando.push_back(nome_da_midia);
  }
  if (!itens.empty()) return itens;
  if (esperando.empty()) return falha(std::string(kTextoNenhumaMidiaValidada));
  std::string nomes;
  // Waiting media {"Cam A", "Cam B"} give "Cam A, Cam B".
  for (const std::string& n : esperando) nomes += (nomes.empty() ? "" : ", ") + n;
  return falha("Conecte um disco com o backup validado de: " + nomes);
}

Resultado<EnvioDoBackup> enviar_backup_agora(Estudio& estudio, MotorNuvem& motor, const std::string& projeto,
                                             const std::string& conta, const std::string& titulo) {
  if (auto s = sem_envio_em_andamento(motor, projeto, conta); !s) return falha(s.erro());
  auto destinos = destino_do_projeto(motor.fila(), projeto);
  if (!destinos) return falha(destinos.erro());
  // A destination already stored for this account is reused; no folder is looked up.
  std::optional<DestinoDoProjeto> destino = destino_na_conta(*destinos, conta);
  if (!destino) {
    auto provedor = motor.abrir_provedor(conta);
    if (!provedor) return falha(relatar_erro_da_conta(motor, conta, provedor.erro()));
    const std::string nome = nome_de_pasta_seguro(titulo);
    // Starts as a failure so that it can be assigned inside the lock's scope and read after it.
    ResultadoNuvem<Item> pasta = falha(ErroNuvem::definitivo(""));
    {
      // The upload folder walk's lock: two sends never create the same folder twice.
      std::lock_guard trava(motor.trava_de_pastas());
      // The app folder under the Drive root is found or created first, and the project's folder
      // goes inside it.
      auto app = achar_ou_criar_pasta(**provedor, "root", std::string(kPastaDoApp));
      pasta = app ? achar_ou_criar_pasta(**provedor, app->id, nome) : ResultadoNuvem<Item>(falha(app.erro()));
    }
    if (!pasta) return falha(relatar_erro_da_conta(motor, conta, pasta.erro()));
    destino = DestinoDoProjeto{conta, pasta->id, std::string(kPastaDoApp) + " / " + nome};
    // The destination is stored before the backup is looked up, so a failed lookup still leaves
    // the folder known for the next send.
    if (auto g = gravar_destino_do_projeto(motor.fila(), projeto, conta, destino->pasta_id, destino->caminho,
                                           motor.agora());
        !g)
      return falha(g.erro());
  }
  auto itens = achar_backup_validado(estudio, projeto);
  if (!itens) return falha(itens.erro());
  auto grupo = enfileirar_backup(motor, projeto, conta, titulo, *destino, *itens);
  if (!grupo) return falha(grupo.erro());
  EnvioDoBackup e;
  e.itens = static_cast<std::int64_t>(itens->size());
  // The bytes are summed from the journal's sizes, not from the files on disk.
  for (const NovaTransferencia& n : *itens) e.bytes += n.bytes;
  e.caminho = destino->caminho;
  return e;
}

Resultado<std::int64_t> enviar_projeto(Estudio& estudio, MotorNuvem& motor, const std::string& projeto,
                                       const std::string& conta, const std::string& titulo) {
  auto destinos = destino_do_projeto(motor.fila(), projeto);
  if (!destinos) return falha(destinos.erro());
  auto destino = destino_na_conta(*destinos, conta);
  if (!destino) return falha(std::string(kTextoEscolhaAPasta));
  auto itens = achar_backup_validado(estudio, projeto);
  if (!itens) return falha(itens.erro());
  // The refusal while transfers are pending comes from the check inside enfileirar_backup.
  auto grupo = enfileirar_backup(motor, projeto, conta, titulo, *destino, *itens);
  if (!grupo) return falha(grupo.erro());
  return static_cast<std::int64_t>(itens->size());
}

}  // namespace zelt
