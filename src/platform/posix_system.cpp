// The module handle, time, the debugger check and UTF-8 on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix_support.h"

namespace platform {

int64_t detail::monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- Module, time, debugger -------------------------------------------------------------------

// The load address of the object that holds `address` is the same for all its addresses.
int module_handle_from_address(const void* address, void** module) {
  if (module == nullptr) return 0;
  Dl_info dl{};
  if (dladdr(address, &dl) == 0 || dl.dli_fbase == nullptr) return 0;
  *module = dl.dli_fbase;
  return 1;
}

uint32_t tick_count() { return static_cast<uint32_t>(static_cast<uint64_t>(detail::monotonic_ms())); }

int debugger_present() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  size_t used = 0;
  for (;;) {
    const ssize_t n = read(fd, text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof text - 1) break;
  }
  close(fd);
  text[used] = 0;
  const char* line = std::strstr(text, "\nTracerPid:");
  if (line == nullptr) return 0;
  line += std::strlen("\nTracerPid:");
  while (*line == ' ' || *line == '\t') ++line;
  return (*line >= '1' && *line <= '9') ? 1 : 0;
}

// ---- Memory -------------------------------------------------------------------------------------

bool advise_large_pages(void* address, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(address);
  if (size > UINTPTR_MAX - start) return false;
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (first >= end) return false;
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
  (void)address;
  (void)size;
  return false;
#endif
}

// ---- UTF-8 --------------------------------------------------------------------------------------

// One pass serves both modes: with no output it only counts. The result must fit an int.
int utf16_to_utf8(const char16_t* input, int length, char* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  const bool counting = capacity == 0;
  const size_t room = static_cast<size_t>(capacity);
  size_t used = 0;
  const size_t n = static_cast<size_t>(length);
  unsigned char* out = reinterpret_cast<unsigned char*>(output);
  for (size_t i = 0; i < n;) {
    uint32_t c = input[i++];
    size_t size;
    if (c < 0x80) {
      // Runs of ASCII are the common case.
      if (counting) {
        ++used;
        while (i < n && input[i] < 0x80) {
          ++i;
          ++used;
        }
        continue;
      }
      if (used >= room) return 0;
      out[used++] = static_cast<unsigned char>(c);
      while (i < n && input[i] < 0x80) {
        if (used >= room) return 0;
        out[used++] = static_cast<unsigned char>(input[i++]);
      }
      continue;
    }
    if (c < 0x800) {
      size = 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i < n && input[i] >= 0xDC00 && input[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(input[i]) - 0xDC00);
      ++i;
      size = 4;
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // unpaired surrogate
      size = 3;
    }
    if (counting) {
      used += size;
      continue;
    }
    if (room - used < size) return 0;
    switch (size) {
      case 2:
        out[used++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      case 3:
        out[used++] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      default:
        out[used++] = static_cast<unsigned char>(0xF0 | (c >> 18));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
  }
  if (used > static_cast<size_t>(INT_MAX)) return 0;
  return static_cast<int>(used);
}

// Ill-formed input becomes one U+FFFD per maximal subpart (the longest prefix of a well-formed
// sequence), so overlong forms, encoded surrogates and values past U+10FFFF give one U+FFFD per
// byte, and a sequence cut short gives one.
int utf8_to_utf16(const char* input, int length, char16_t* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  const bool counting = capacity == 0;
  const size_t room = static_cast<size_t>(capacity);
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const size_t n = static_cast<size_t>(length);
  size_t used = 0;
  auto put = [&](uint32_t unit) -> bool {
    if (!counting) {
      if (used >= room) return false;
      output[used] = static_cast<char16_t>(unit);
    }
    ++used;
    return true;
  };
  for (size_t i = 0; i < n;) {
    const uint32_t b0 = in[i];
    if (b0 < 0x80) {
      if (!put(b0)) return 0;
      ++i;
      continue;
    }
    size_t trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    uint32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      trail = 1;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      trail = 2;
      c = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;   // shorter forms are overlong
      if (b0 == 0xED) high = 0x9F;  // D800..DFFF are not characters
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      trail = 3;
      c = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      if (!put(0xFFFD)) return 0;
      ++i;
      continue;
    }
    ++i;
    size_t got = 0;
    while (got < trail && i < n) {
      const unsigned char b = in[i];
      const unsigned char lo = got == 0 ? low : 0x80;
      const unsigned char hi = got == 0 ? high : 0xBF;
      if (b < lo || b > hi) break;
      c = (c << 6) | (b & 0x3Fu);
      ++i;
      ++got;
    }
    if (got < trail) {
      if (!put(0xFFFD)) return 0;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      if (!put(0xD800 + (c >> 10)) || !put(0xDC00 + (c & 0x3FF))) return 0;
    } else if (!put(c)) {
      return 0;
    }
  }
  if (used > static_cast<size_t>(INT_MAX)) return 0;
  return static_cast<int>(used);
}

}  // namespace platform
