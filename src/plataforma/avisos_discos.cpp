/*
 * Polls a udev monitor filtered to block devices and the mount table together, and calls the
 * callback once for each wake-up that saw either kind of change, so a burst of events gives one
 * notice. Either source may be missing; resources are freed only if poll fails with something
 * other than EINTR.
 */
#include "plataforma/avisos_discos.hpp"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zelt {

bool escutar_avisos_de_discos(const std::function<void()>& avisar) {
  udev* u = udev_new();
  udev_monitor* mon = nullptr;
  if (u != nullptr) {
    // Without a running udev daemon its own channel stays silent; the kernel's then carries the notices.
    const char* fonte = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    mon = udev_monitor_new_from_netlink(u, fonte);
    // A monitor that cannot filter or start receiving is dropped, which leaves the mount table as
    // the only source.
    if (mon != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(mon, "block", nullptr) < 0 ||
                           udev_monitor_enable_receiving(mon) < 0)) {
      udev_monitor_unref(mon);
      mon = nullptr;
    }
  }
  int fd_montagens = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (mon == nullptr && fd_montagens < 0) {
    if (u != nullptr) udev_unref(u);
    return false;
  }
  pollfd fds[2];
  int n = 0;
  int i_udev = -1, i_montagens = -1;
  if (mon != nullptr) {
    i_udev = n;
    fds[n++] = {udev_monitor_get_fd(mon), POLLIN, 0};
  }
  if (fd_montagens >= 0) {
    i_montagens = n;
    fds[n++] = {fd_montagens, POLLPRI, 0};
  }
  for (;;) {
    // There is no timeout, so poll blocks until a source fires.
    int r = poll(fds, static_cast<nfds_t>(n), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool houve = false;
    if (i_udev >= 0 && (fds[i_udev].revents & POLLIN)) {
      // Drains every queued device so that the next poll does not wake again for the same events.
      while (udev_device* d = udev_monitor_receive_device(mon)) {
        udev_device_unref(d);
        houve = true;
      }
    }
    // The kernel flags a changed table with POLLERR|POLLPRI until the next poll.
    if (i_montagens >= 0 && (fds[i_montagens].revents & (POLLPRI | POLLERR))) houve = true;
    if (houve) avisar();
  }
  if (mon != nullptr) udev_monitor_unref(mon);
  if (u != nullptr) udev_unref(u);
  if (fd_montagens >= 0) close(fd_montagens);
  return true;
}

}  // namespace zelt
