// Room for the codec's results, which are written once and can be hundreds of megabytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace base64_internal {

// From this size on, a result's room is asked for large pages: its first-touch page faults
// otherwise cost about as much as the coding itself.
inline constexpr size_t kLargeResultBytes = size_t{4} << 20;

// Reserves room for `length` characters in the empty `out`, before anything is written to it.
template <class String>
void ReserveResult(String& out, size_t length) {
  out.reserve(length);
  const size_t bytes = (out.capacity() + 1) * sizeof(typename String::value_type);
  // Only a hint: without large pages the result is the same, only slower to fill.
  if (bytes >= kLargeResultBytes) (void)platform::advise_large_pages(out.data(), bytes);
}

}  // namespace base64_internal
