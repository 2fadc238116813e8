// The local account service's limits against guessing and flooding, each kept per e-mail address and
// per client address in its database (a restart forgets none of them):
// - e-mails sent (sign-up, resend, recovery): at most a number per window, counted from the first;
// - code and password attempts: a number of free ones, then a wait that doubles with every further
//   attempt up to a ceiling, forgotten after a quiet time without attempts. An attempt counts from
//   the moment it is made; one that succeeds gives its count back.
// E-mail codes are six digits (900000 values); each one takes a few wrong tries and then is spent.
#pragma once

#include <cstdint>

namespace zelt::contas_local {

struct LimiteDeEnvios {
  std::uint32_t maximo;  // requests allowed in one window
  std::uint64_t janela;  // seconds, from the window's first request
};

struct LimiteDeTentativas {
  std::uint32_t livres;          // attempts before the first wait
  std::uint64_t espera_inicial;  // seconds of the wait set by the last free attempt, doubled by each later one
  std::uint64_t espera_maxima;
  std::uint64_t esquecer;  // seconds without an attempt after which the count starts again
};

inline constexpr LimiteDeEnvios kEnviosPorEndereco{5, 3600};
inline constexpr LimiteDeEnvios kEnviosPorCliente{30, 3600};
inline constexpr LimiteDeTentativas kCodigosPorEndereco{10, 30, 900, 3600};
inline constexpr LimiteDeTentativas kCodigosPorCliente{30, 30, 900, 3600};
inline constexpr LimiteDeTentativas kSenhasPorEndereco{20, 30, 900, 3600};
inline constexpr LimiteDeTentativas kSenhasPorCliente{50, 30, 900, 3600};

inline constexpr std::uint32_t kTentativasPorCodigo = 5;  // the fifth wrong try spends a code
inline constexpr std::uint64_t kValidadeDoCodigo = 3600;  // seconds a code and its links live
inline constexpr std::uint64_t kGuardaDeCodigos = 86400;  // spent or expired codes are removed after this
// An address nobody confirmed is removed this long after its first sign-up, once no code of it is left.
inline constexpr std::uint64_t kGuardaDeNaoConfirmadas = 7 * 86400;

// A refresh token presented again this many seconds after it was rotated gets the same new session,
// as long as that session's own refresh token was not used: the reply of a refresh may be lost.
inline constexpr std::uint64_t kGracaDaRenovacao = 60;

}  // namespace zelt::contas_local
