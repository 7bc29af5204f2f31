// lemdra: the host's journal library.
#pragma once

#include <cstdint>

#include "host_export.h"

extern "C" {

// Opaque version value of the module that `module` (a module handle) names.
HOST_API int64_t journal_get_module_version(void* module);

// Writes one journal entry. `head` comes from sql_quorna_ini_orig(), `version` from
// journal_get_module_version(); `level` 1 progress, 4 a failed step that the work survives,
// 5 failure; `one` is always 1; `unit` and `function` may be null. The wide format takes
// %s (wide text), %d (32-bit), %u, %lld, %llu, %.Nf (double) and %%.
HOST_API int32_t journal_exp_write_detailed(int64_t head, int64_t version, int32_t level, int32_t one,
                                            const char16_t* unit, const char16_t* function,
                                            const char16_t* format, ...);

}  // extern "C"
