// The system's last error on Windows, for the host's last-error calls; posix_only.cpp is the
// POSIX side.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"

namespace hostemu::detail {

std::string system_error_text(uint32_t code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text =
      length > 0 ? to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(message), length)) : std::string();
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text + " (error " + std::to_string(code) + ")";
}

std::u16string system_error_now() {
  // A failed Windows call leaves its reason in GetLastError, a failed C runtime call in errno.
  if (const DWORD code = GetLastError(); code != 0) return from_utf8(system_error_text(code));
  if (errno != 0) return from_utf8(std::strerror(errno));
  return std::u16string();
}

void clear_system_error() {
  SetLastError(0);
  errno = 0;
}

}  // namespace hostemu::detail
