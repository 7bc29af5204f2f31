#include "hostapi/hostapi.h"

#include <algorithm>

#include "platform/platform.h"

namespace hostapi {

void* CachedModuleHandle(void** cache, const void* address) {
  // The result is not tested: a cache still null is simply asked again at the next use.
  if (*cache == nullptr) platform::module_handle_from_address(address, cache);
  return *cache;
}

bool CopyText(char16_t* buffer, size_t capacity, const char16_t* text) {
  const size_t length = TextLength(text);
  if (length >= capacity) return false;
  std::copy_n(text, length + 1, buffer);
  return true;
}

bool AppendText(char16_t* buffer, size_t capacity, const char16_t* text) {
  const size_t used = TextLength(buffer);
  if (used >= capacity) return false;
  return CopyText(buffer + used, capacity - used, text);
}

}  // namespace hostapi
