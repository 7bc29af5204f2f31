// The system's last error on POSIX, for the host's last-error calls; win32_only.cpp is the
// Windows side.
#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"

namespace hostemu::detail {

std::u16string system_error_now() {
  if (errno != 0) return from_utf8(std::strerror(errno));
  return std::u16string();
}

void clear_system_error() { errno = 0; }

}  // namespace hostemu::detail
