// vltredis: the host's configuration library.
#pragma once

#include <cstdint>

#include "host_export.h"

extern "C" {

// Configuration integer `number`, or `fallback` when it is not configured. `zero` is always 0.
HOST_API int64_t vltConfGetInt(int32_t number, int64_t fallback, int32_t zero);

}  // extern "C"
