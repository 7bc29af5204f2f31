// stavon: the host's attachment-storage library.
#pragma once

#include <cstdint>

#include "host_export.h"

extern "C" {

// What storageAttrs fills: two words the module does not read, then the size in bytes.
struct StorageAttributes {
  uint64_t reserved1;
  uint64_t reserved2;
  uint64_t size;
};

// Non-zero when `path` names a stored attachment. `flags` is always 0.
HOST_API int32_t attachValidPath(const char16_t* path, int32_t flags);
// Fills `attributes` for the stored attachment `path`; non-zero on success.
HOST_API int32_t storageAttrs(const char16_t* path, StorageAttributes* attributes);
// On success (non-zero) `*data` is a block from malloc holding the attachment's bytes and
// `*size` their count; the caller releases the block with free.
HOST_API int32_t attachGetData(const char16_t* path, void** data, uint64_t* size);

}  // extern "C"
