/*
 * Backs the keyring interface with libsecret's synchronous password calls, each keyed by one
 * schema whose two string attributes are the service and the account. Each call's GError is turned
 * into failure text and freed, and the single instance lives in a function-local static.
 */
#include "plataforma/chaveiro.hpp"

#include <libsecret/secret.h>

#include <string_view>

namespace zelt {

namespace {

const SecretSchema* esquema() {
  // DONT_MATCH_NAME: items stored by other tools with the same two attributes are the same items.
  static const SecretSchema s = {
      "com.dideravarove.zuduvaz.Credencial",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of the error: the message is copied before the GError is freed, and a null error
// yields a generic text.
std::string texto_do_erro(GError* e) {
  std::string t = e != nullptr && e->message != nullptr ? e->message : "erro desconhecido";
  if (e != nullptr) g_error_free(e);
  return t;
}

class ChaveiroSecretService : public Chaveiro {
 public:
  Resultado<std::optional<std::string>> ler(const std::string& servico, const std::string& conta) override {
    GError* erro = nullptr;
    gchar* v = secret_password_lookup_sync(esquema(), nullptr, &erro, "service", servico.c_str(), "account",
                                           conta.c_str(), nullptr);
    if (erro != nullptr) return falha(texto_do_erro(erro));
    // No error and no value means the item does not exist, which is an empty optional rather than
    // a failure.
    if (v == nullptr) return std::optional<std::string>{};
    std::string r(v);
    secret_password_free(v);
    // Checked after the libsecret copy is freed; a stored value that is not valid UTF-8 is
    // reported as a failure instead of being returned.
    if (!g_utf8_validate(r.data(), static_cast<gssize>(r.size()), nullptr))
      return falha("o valor guardado não é texto UTF-8");
    return std::optional<std::string>{std::move(r)};
  }

  Status gravar(const std::string& servico, const std::string& conta, const std::string& valor) override {
    GError* erro = nullptr;
    // Only the visible label: service "svc" and account "acct" give "svc (acct)". Lookups use the
    // attributes, not this.
    std::string rotulo = servico + " (" + conta + ")";
    gboolean ok = secret_password_store_sync(esquema(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), valor.c_str(),
                                             nullptr, &erro, "service", servico.c_str(), "account", conta.c_str(),
                                             nullptr);
    if (!ok || erro != nullptr) return falha(texto_do_erro(erro));
    return {};
  }

  Status apagar(const std::string& servico, const std::string& conta) override {
    GError* erro = nullptr;
    secret_password_clear_sync(esquema(), nullptr, &erro, "service", servico.c_str(), "account", conta.c_str(),
                               nullptr);
    if (erro != nullptr) return falha(texto_do_erro(erro));
    return {};
  }
};

}  // namespace

Chaveiro& chaveiro_do_sistema() {
  static ChaveiroSecretService c;
  return c;
}

}  // namespace zelt
