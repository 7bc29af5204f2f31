// The datauri unit's own shared pieces: its journal writer.
#pragma once

#include <cstdint>

#include "hostapi/hostapi.h"

namespace datauri {

inline constexpr char16_t kUnit[] = u"datauri\\datauri";

// The unit's own module handle, cached for the load.
void* GetOwnModuleHandle();

template <class... Args>
void Journal(int32_t level, const char16_t* function, const char16_t* format, Args... args) {
  hostapi::Journal(&GetOwnModuleHandle, level, kUnit, function, format, args...);
}

}  // namespace datauri
