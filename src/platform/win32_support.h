// The only file of the module that includes <windows.h>: the Windows platform files share it.
// Texts cross the seam as char16_t and meet the Windows API as wchar_t, both UTF-16 there.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform::detail {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

inline const wchar_t* as_wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* as_wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace platform::detail
