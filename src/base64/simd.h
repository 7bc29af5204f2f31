// Vector loops for the codec's long runs, where the processor has them (AVX2 on x86-64, chosen
// at run time). Each handles whole blocks only and says how much it handled; the scalar loops
// in base64.cpp do the rest, so every result is the scalar one.
#pragma once

#include <cstddef>

namespace base64_internal {

// Encodes whole blocks of 24 bytes from `in` (of `count`) into 32 characters each; gives the
// number of bytes encoded, a multiple of 24 (0 without vector loops). Reads up to 4 bytes past
// the last block, so it leaves at least that many unencoded.
size_t EncodeBlocks(const unsigned char* in, size_t count, char* out);
size_t EncodeBlocks(const unsigned char* in, size_t count, char16_t* out);

// Decodes whole blocks of 32 alphabet characters into 24 bytes each, stopping before the first
// block that holds anything else; gives the number of characters decoded, a multiple of 32.
// Writes 32 bytes for each block (the last 8 are junk that the next block overwrites), so `out`
// needs 8 bytes of room beyond the result. `out` may be `in`: each block is read before its
// bytes are written, and never past the block's own end.
size_t DecodeBlocks(const unsigned char* in, size_t count, unsigned char* out);

// The length of the run of units below 0x80 at the start of `text` (of `length`), narrowed
// into `out` as it goes.
size_t NarrowAscii(const char16_t* text, size_t length, char* out);

}  // namespace base64_internal
