#include "contas_local/email.hpp"

#include <glib.h>

#include <memory>

namespace zelt::contas_local {

namespace {

// Characters that take no room or hide what follows: refused in an address.
bool escondido(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:  // zero-width space and joiners, direction marks, soft hyphen, BOM
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR: return true;
    default: break;
  }
  // Default-ignorable marks and fillers outside the format category.
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 || c == 0xFFA0;
}

}  // namespace

bool utf8_valido(std::string_view t) { return g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr); }

std::optional<std::string> normalizar_email(std::string_view email) {
  if (email.empty() || email.size() > 1024 || !utf8_valido(email)) return std::nullopt;
  std::unique_ptr<gchar, decltype(&g_free)> n(
      g_utf8_normalize(email.data(), static_cast<gssize>(email.size()), G_NORMALIZE_NFKC), &g_free);
  if (!n) return std::nullopt;
  std::string r(n.get());
  for (const gchar* p = r.c_str(); *p != '\0'; p = g_utf8_next_char(p))
    if (escondido(g_utf8_get_char(p))) return std::nullopt;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (r.size() < 3 || r.size() > 254) return std::nullopt;
  std::size_t arroba = r.find('@');
  if (arroba == std::string::npos || arroba == 0 || arroba + 1 == r.size() || r.find('@', arroba + 1) != std::string::npos)
    return std::nullopt;
  return r;
}

}  // namespace zelt::contas_local
