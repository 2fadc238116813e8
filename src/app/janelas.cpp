/*
 * Maps a window label to its kind and decides, from that kind and the managed state, which
 * database or studio a command may reach. Each gate returns either the value or a fixed refusal
 * text. The usual condition is the test-database flag, or commercial mode with an open database.
 * The main window skips that condition.
 */
#include "app/janelas.hpp"

namespace zelt {

TipoJanela tipo_da_janela(std::string_view rotulo) {
  if (rotulo == "principal") return TipoJanela::principal;
  if (rotulo == "importacao") return TipoJanela::importacao;
  if (rotulo == "nova") return TipoJanela::nova;
  // "previa-app" names a preview window elsewhere; here it is as unknown as any other label.
  return TipoJanela::outra;
}

bool banco_utilizavel(const EstadoApp& estado) {
  // With the test flag set, this holds even when no database is open. Otherwise commercial mode
  // and an open database are both needed.
  return estado.banco_de_teste != 0 || (estado.modo_comercial != 0 && estado.banco != nullptr);
}

namespace {

Resultado<std::shared_ptr<BancoZuduvaz>> recusa(std::string_view texto) { return falha(std::string(texto)); }

// Main and import windows share one rule and differ only in the text of the refusal.
Resultado<std::shared_ptr<BancoZuduvaz>> banco_de_janela_de_dados(const EstadoApp& estado,
                                                                  std::string_view sem_teste) {
  // Under the test flag, a missing database answers "Banco indisponível." rather than the window's
  // own refusal text.
  if (estado.banco_de_teste != 0) {
    if (estado.banco) return estado.banco;
    return recusa(kBancoIndisponivel);
  }
  if (estado.modo_comercial != 0 && estado.banco) return estado.banco;
  return recusa(sem_teste);
}

}  // namespace

Resultado<std::shared_ptr<BancoZuduvaz>> banco_da_janela(const EstadoApp& estado, TipoJanela tipo) {
  switch (tipo) {
    case TipoJanela::principal:
      if (estado.banco) return estado.banco;
      // The main window ignores both flags. A recorded opening error is returned in place of the
      // generic text.
      if (estado.erro_banco) return falha(*estado.erro_banco);
      return recusa(kBancoIndisponivel);
    // tipo_da_janela never yields previa, so only a caller passing the kind directly reaches this
    // case.
    case TipoJanela::previa:
      if (estado.banco_previa) return estado.banco_previa;
      return recusa(kBancoPreviaIndisponivel);
    case TipoJanela::importacao:
      return banco_de_janela_de_dados(estado, kImportacaoSoTeste);
    case TipoJanela::nova:
      return banco_de_janela_de_dados(estado, kNovaSoTeste);
    case TipoJanela::outra:
      break;
  }
  return recusa(kSemAcessoADados);
}

Status exigir_janela_nova(const EstadoApp& estado, std::string_view rotulo) {
  if (tipo_da_janela(rotulo) == TipoJanela::nova && banco_utilizavel(estado)) return {};
  return falha(std::string(kSemAcessoADados));
}

Resultado<std::shared_ptr<Estudio>> estudio_da_janela_nova(const EstadoApp& estado, std::string_view rotulo) {
  if (auto g = exigir_janela_nova(estado, rotulo); !g) return falha(g.erro());
  // The gate can pass on the test flag alone, so the studio is checked separately.
  if (!estado.estudio) return falha(std::string(kBancoIndisponivel));
  return estado.estudio;
}

Resultado<TipoJanela> exigir_janela_com_dados(const EstadoApp& estado, std::string_view rotulo) {
  TipoJanela tipo = tipo_da_janela(rotulo);
  // The main window passes with no check of the state.
  if (tipo == TipoJanela::principal) return TipoJanela::principal;
  if (tipo == TipoJanela::nova && banco_utilizavel(estado)) return TipoJanela::nova;
  return falha(std::string(kSemAcessoADados));
}

Status exigir_rotulo_nova(std::string_view rotulo) {
  if (rotulo == "nova") return {};
  return falha(std::string(kRecusado));
}

Status exigir_janela_importacao(const EstadoApp& estado, std::string_view rotulo) {
  if (tipo_da_janela(rotulo) == TipoJanela::importacao && banco_utilizavel(estado)) return {};
  return falha(std::string(kSoJanelaImportacao));
}

}  // namespace zelt
