/*
 * Asks logind's Manager for an inhibitor lock through one blocking system-bus call limited to 5 s,
 * takes the returned descriptor out of the attached descriptor list, and wraps it in a private
 * subclass whose destructor closes it. Every failure step returns the GError message, or a fixed
 * text when no error was set.
 */
#include "plataforma/energia.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace zelt {

namespace {

class InibicaoLogind : public InibicaoDeSono {
 public:
  explicit InibicaoLogind(int fd) : fd_(fd) {}
  ~InibicaoLogind() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

Resultado<std::unique_ptr<InibicaoDeSono>> inibir_sono(const std::string& motivo) {
  GError* erro = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &erro);
  if (bus == nullptr) {
    std::string t = erro ? erro->message : "sem barramento do sistema";
    g_clear_error(&erro);
    return falha(t);
  }
  GUnixFDList* fds = nullptr;
  GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", "zelt.studio", motivo.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &erro);
  // The connection is dropped right after the call; the reply and the descriptor list are used
  // without it.
  g_object_unref(bus);
  if (r == nullptr) {
    std::string t = erro ? erro->message : "Inhibit falhou";
    g_clear_error(&erro);
    return falha(t);
  }
  // The reply carries only an index into the descriptor list, not the descriptor itself.
  gint indice = -1;
  g_variant_get(r, "(h)", &indice);
  g_variant_unref(r);
  // A reply without a list leaves fd at -1, which is reported as a failure below.
  int fd = fds ? g_unix_fd_list_get(fds, indice, &erro) : -1;
  if (fds) g_object_unref(fds);
  if (fd < 0) {
    std::string t = erro ? erro->message : "Inhibit sem descritor";
    g_clear_error(&erro);
    return falha(t);
  }
  return std::unique_ptr<InibicaoDeSono>(new InibicaoLogind(fd));
}

}  // namespace zelt
