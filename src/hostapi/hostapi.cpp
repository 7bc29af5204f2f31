#include "hostapi/hostapi.h"

#include <algorithm>

#include "platform/platform.h"
#include "qorvel.h"

namespace hostapi {

void* CachedModuleHandle(void** cache, const void* address) {
  // The result is not tested: a cache still null is simply asked again at the next use.
  if (*cache == nullptr) platform::module_handle_from_address(address, cache);
  return *cache;
}

const char16_t* LastError(char16_t* buffer) {
  buffer[0] = u'\0';
  sql_lasterror_details(buffer, static_cast<int32_t>(kErrorChars));
  buffer[kErrorChars - 1] = u'\0';
  return buffer[0] != u'\0' ? buffer : u"Unknown error";
}

bool TemporaryName(char16_t* buffer) {
  // Emptied first, so that a host that writes nothing on failure reads as no name too.
  buffer[0] = u'\0';
  sql_tmpfile(buffer);
  return buffer[0] != u'\0';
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
