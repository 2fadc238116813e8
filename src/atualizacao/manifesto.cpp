/*
 * Reads the update manifest's JSON into a Manifesto and turns its release date into the text shown
 * to people. ler_manifesto checks the fields in a fixed order and stops at the first problem,
 * returning its reason. The version must parse with ler_versao_semantica, and notes and pub_date
 * are optional. Only the entry under "platforms" for the given platform is used, usually the one
 * from plataforma_deste_computador, which the build chooses from compiler macros.
 */
#include "atualizacao/manifesto.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "comum/json.hpp"
#include "copias/hora.hpp"
#include "plataforma/http.hpp"

namespace zelt {

std::string plataforma_deste_computador() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-desconhecida";
#endif
}

std::optional<std::string> data_de_publicacao(std::string_view texto) {
  using namespace std::chrono;
  auto m = ler_rfc3339(texto);
  if (!m) return std::nullopt;
  // Shifting the instant by the offset in seconds gives the clock time as the text wrote it; an
  // offset of -03:00 is -10800 seconds.
  auto local = m->instante + seconds(m->deslocamento);
  auto dia = floor<days>(local);
  year_month_day ymd{dia};
  auto resto = local - dia;
  auto h = duration_cast<hours>(resto);
  auto min = duration_cast<minutes>(resto - h);
  auto s = duration_cast<seconds>(resto - h - min);
  auto ns = duration_cast<nanoseconds>(resto - h - min - s).count();
  char fracao[16];
  std::snprintf(fracao, sizeof fracao, "%09lld", static_cast<long long>(ns));
  std::string f = fracao;
  while (f.size() > 1 && f.back() == '0') f.pop_back();
  long d = m->deslocamento;
  char sinal = d < 0 ? '-' : '+';
  // The sign is taken before the absolute value, so -10800 gives '-' followed by 03:00:00.
  d = std::labs(d);
  char r[96];
  // Hours use %lld with no padding, so nine o'clock prints as "9:…".
  std::snprintf(r, sizeof r, "%04d-%02u-%02u %lld:%02lld:%02lld.%s %c%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<long long>(h.count()),
                static_cast<long long>(min.count()), static_cast<long long>(s.count()), f.c_str(), sinal, d / 3600,
                (d / 60) % 60, d % 60);
  return std::string(r);
}

namespace {

// The pointer points into `o` and is null when the member is absent.
const json* membro(const json& o, const char* nome) {
  auto it = o.find(nome);
  return it == o.end() ? nullptr : &*it;
}

}  // namespace

Resultado<Manifesto> ler_manifesto(std::string_view texto, const std::string& plataforma) {
  LeituraJson l = ler_json(texto);
  if (!l) return falha("o manifesto de atualização não é um JSON válido");
  const json& j = l.valor;
  if (!j.is_object()) return falha("o manifesto de atualização não é um objeto");
  Manifesto m;
  const json* v = membro(j, "version");
  if (v == nullptr || !v->is_string()) return falha("o manifesto de atualização não informa a versão");
  m.versao = v->get<std::string>();
  auto lida = ler_versao_semantica(m.versao);
  if (!lida) return falha("versão inválida no manifesto: " + m.versao);
  m.versao_lida = std::move(*lida);
  // A null value counts as no notes at all.
  if (const json* n = membro(j, "notes"); n != nullptr && !n->is_null()) {
    if (!n->is_string()) return falha("as notas do manifesto não são um texto");
    m.notas = n->get<std::string>();
  }
  if (const json* d = membro(j, "pub_date"); d != nullptr && !d->is_null()) {
    // A date that is not a string fails the same way as an unreadable one.
    std::optional<std::string> data = d->is_string() ? data_de_publicacao(d->get<std::string>()) : std::nullopt;
    if (!data) return falha("data de publicação inválida no manifesto");
    m.data = std::move(data);
  }
  const json* ps = membro(j, "platforms");
  if (ps == nullptr || !ps->is_object()) return falha("o manifesto de atualização não lista plataformas");
  const json* p = membro(*ps, plataforma.c_str());
  if (p == nullptr) return falha("o manifesto não tem pacote para esta plataforma (" + plataforma + ")");
  // An entry that is not an object leaves both pointers null, so it fails with the signature
  // message.
  const json* assinatura = p->is_object() ? membro(*p, "signature") : nullptr;
  const json* url = p->is_object() ? membro(*p, "url") : nullptr;
  if (assinatura == nullptr || !assinatura->is_string() || assinatura->get_ref<const std::string&>().empty())
    return falha("o manifesto não traz a assinatura do pacote (" + plataforma + ")");
  if (url == nullptr || !url->is_string()) return falha("o manifesto não traz o endereço do pacote (" + plataforma + ")");
  m.assinatura = assinatura->get<std::string>();
  m.url = url->get<std::string>();
  // The address is checked after it is copied, so the refusal can quote it.
  if (!endereco_aceito(m.url)) return falha("endereço do pacote recusado: " + m.url);
  return m;
}

}  // namespace zelt
