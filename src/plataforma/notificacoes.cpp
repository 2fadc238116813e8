/*
 * Sends one desktop notification through a synchronous Notify call on the session bus. It returns
 * success, with no call made, when no bus address is set or the bus cannot be reached. Only a
 * failed Notify call comes back as a failure.
 */
#include "plataforma/notificacoes.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace zelt {

Status notificar(const std::string& titulo, const std::string& corpo) {
  const char* endereco = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (endereco == nullptr || *endereco == '\0') return {};
  GError* erro = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erro);
  if (bus == nullptr) {
    g_clear_error(&erro);
    return {};
  }
  GVariantBuilder acoes;
  g_variant_builder_init(&acoes, G_VARIANT_TYPE("as"));
  GVariantBuilder dicas;
  g_variant_builder_init(&dicas, G_VARIANT_TYPE("a{sv}"));
  // Arguments: replaces-id 0 asks for a new notification, with no icon, empty actions and hints,
  // and expire -1 for the server's default; the reply is awaited for at most 5000 ms.
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "zelt.studio", 0u, "", titulo.c_str(), corpo.c_str(), &acoes, &dicas, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &erro);
  g_object_unref(bus);
  if (r == nullptr) {
    std::string t = erro ? erro->message : "Notify falhou";
    g_clear_error(&erro);
    return falha(t);
  }
  g_variant_unref(r);
  return {};
}

}  // namespace zelt
