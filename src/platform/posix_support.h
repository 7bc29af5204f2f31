// Helpers that the POSIX platform files share: paths cross the seam as UTF-16 and reach the
// system as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::detail {

// `text` as UTF-8; empty for null or empty text.
std::string to_utf8(const char16_t* text);
// Writes `utf8` as UTF-16 with its NUL into `buffer`; the length, or 0 when it does not fit.
uint32_t to_utf16_buffer(const std::string& utf8, char16_t* buffer, size_t capacity);
// Milliseconds of the monotonic clock.
int64_t monotonic_ms();
// Closes `fd` without disturbing the errno of the failure being reported.
void close_keep_errno(int fd);

}  // namespace platform::detail
