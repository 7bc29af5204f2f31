// tovrin: the host's string-handle and string-vector library.
// Texts are NUL-terminated UTF-16. Positions, counts and indexes are unsigned 64-bit.
#pragma once

#include <cstdint>

#include "host_export.h"

typedef struct HostStringData* HostString;              // one growable wide text
typedef struct HostStringVectorData* HostStringVector;  // an ordered list of wide texts

extern "C" {

// A new, empty handle; null when none can be made.
HOST_API HostString CPStringCreate(void);
HOST_API void CPStringDelete(HostString string);
// Appends a copy of `text`.
HOST_API void CPStringAdd(HostString string, const char16_t* text);
// Appends a copy of `other`'s text.
HOST_API void CPStringAddStr(HostString string, HostString other);
HOST_API void CPStringAddChar(HostString string, char16_t character);
HOST_API void CPStringClear(HostString string);
// Replaces the text by a copy of `text`.
HOST_API void CPStringSet(HostString string, const char16_t* text);
// Replaces the text by the formatted text (the host's wide format: %s takes a wide text).
HOST_API int32_t CPStringPrintf(HostString string, const char16_t* format, ...);
// The current text; valid until the handle is next changed or deleted.
HOST_API const char16_t* CPStringGet(HostString string);
// Non-zero when the text is empty.
HOST_API int32_t CPStringEmpty(HostString string);
// Position of `character` at or after `start`, or CPStringNPos() when absent.
HOST_API uint64_t CPStringFindChr(HostString string, char16_t character, uint64_t start);
HOST_API uint64_t CPStringNPos(void);

HOST_API HostStringVector CPStrVecCreate(void);
// Appends a copy of `text` as the last element.
HOST_API void CPStrVecAdd(HostStringVector vector, const char16_t* text);
HOST_API uint64_t CPStrVecSize(HostStringVector vector);
// The element at `index` (from 0), in the order added; null past the end.
HOST_API const char16_t* CPStrVecDataAt(HostStringVector vector, uint64_t index);
HOST_API void CPStrVecDelete(HostStringVector vector);

}  // extern "C"
