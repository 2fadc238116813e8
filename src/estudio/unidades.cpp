/*
 * Runs the studio's drive commands through the studio's own state. It lists fresh volumes and
 * merges them with the drive memory and the "midias" documents. It adds per-drive details from the
 * journal and checks remembered folders on disk. For an ejection it fills the request and the
 * environment from the studio before decidir_ejecao decides.
 */
#include "estudio/unidades.hpp"

#include "motor/unidades_no_backup.hpp"
#include "unidades/listagem.hpp"
#include "unidades/midias.hpp"

namespace zelt {

Resultado<ListagemComFuncao> listar_unidades(Estudio& estudio) {
  // A listing that failed leaves the memory as it was: no drive is aged as if it had gone.
  auto fresca = listar_volumes(estudio.montagens());
  if (!fresca) return falha(fresca.erro());
  // The media documents are read through the lambda, so listar_unidades_com_funcao can finish the
  // memory's bookkeeping when they fail.
  return listar_unidades_com_funcao(estudio.memoria(), *fresca, estudio.agora(),
                                    [&estudio] { return ler_midias(estudio.banco()); });
}

std::vector<DetalhesDaUnidade> detalhes_das_unidades(Estudio& estudio, const ListagemComFuncao& l) {
  // A journal that fails to open leaves the backup fields at false and empty for every drive.
  auto diario = estudio.diario();
  std::vector<DetalhesDaUnidade> r;
  for (const auto& u : l.lista.unidades) {
    DetalhesDaUnidade p;
    // Set explicitly so that a drive without a nickname shows null.
    p.apelido = nullptr;
    if (const DocumentoMidia* d = documento_da_unidade(u.id, l.midias); d != nullptr && d->valor.is_object()) {
      auto it = d->valor.find("apelido");
      if (it != d->valor.end()) p.apelido = *it;
    }
    if (diario) {
      p.backup_validado = motor::backup_validado_da_unidade(**diario, u.id);
      p.backup_pendente = motor::backup_pendente_da_unidade(**diario, u.id);
    }
    // A remembered folder is shown only when it is a folder on disk now.
    if (auto pasta = pasta_lembrada_da_unidade(u, l.midias); pasta && eh_pasta(estudio.es(), *pasta))
      p.pasta_lembrada = *pasta;
    r.push_back(std::move(p));
  }
  return r;
}

Resultado<RespostaEjecao> ejetar_unidade(Estudio& estudio, const std::string& id, bool confirmado,
                                         AmbienteEjecao ambiente) {
  PedidoEjecao p;
  p.id = id;
  p.confirmado = confirmado;
  // The pending check reads the journal; without one it finds nothing pending.
  motor::DiarioPtr diario;
  if (auto d = estudio.diario()) diario = d.valor();
  auto r = listar_unidades(estudio);
  if (!r) return falha(r.erro());
  p.lista = std::move(r->lista);
  if (diario) {
    p.usos_do_trabalho = motor::usos_do_trabalho_em_andamento(*diario, estudio.andamento());
    // The lambda copies the shared pointer, keeping the journal alive for as long as
    // decidir_ejecao keeps the lambda.
    p.backup_pendente = [diario](const std::string& u) { return motor::backup_pendente_da_unidade(*diario, u); };
  }
  p.destinos = [&estudio] { return estudio.destinos().listar(); };
  // Only an empty member takes the studio's source; a listing the caller supplied is kept.
  if (!ambiente.listar) ambiente.listar = [&estudio] { return listar_volumes(estudio.montagens()); };
  ambiente.memoria = &estudio.memoria();
  ambiente.operacoes = &estudio.ambiente().operacoes();
  if (!ambiente.relogio) ambiente.relogio = &estudio.relogio();
  return decidir_ejecao(p, std::move(ambiente));
}

}  // namespace zelt
