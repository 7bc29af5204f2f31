// The module handle, time, the debugger check and UTF-8 on Windows.
#include "platform/platform.h"
#include "platform/win32_support.h"

namespace platform {

// Flags 6: look the module up by an address (4) and leave its reference count alone (2).
int module_handle_from_address(const void* address, void** module) {
  if (module == nullptr) return 0;
  HMODULE found = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &found) == 0) {
    return 0;
  }
  *module = found;
  return 1;
}

uint32_t tick_count() { return GetTickCount(); }

int debugger_present() { return IsDebuggerPresent(); }

// Large pages on Windows need a privilege a host's user rarely holds: the hint is not taken.
bool advise_large_pages(void*, size_t) { return false; }

// Each call is one pass of the API's two: with capacity 0 it gives the length needed. A length
// of 0 or less would make the API read up to a NUL, so it gives 0 here as on POSIX.
int utf16_to_utf8(const char16_t* input, int length, char* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  return WideCharToMultiByte(CP_UTF8, 0, detail::as_wide(input), length, capacity > 0 ? output : nullptr,
                             capacity, nullptr, nullptr);
}

int utf8_to_utf16(const char* input, int length, char16_t* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  return MultiByteToWideChar(CP_UTF8, 0, input, length, capacity > 0 ? detail::as_wide(output) : nullptr,
                             capacity);
}

}  // namespace platform
