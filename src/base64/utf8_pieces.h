// The UTF-8 conversions cut long inputs into pieces, since the platform's conversions take 32-bit
// lengths. Declared apart from base64.h so that the unit's tests can cut short inputs the same way.
#pragma once

#include <cstddef>
#include <string>

namespace base64_internal {

// Input units per piece: a piece of UTF-16 gives at most 3 bytes a unit, which must still fit
// the platform's signed 32-bit result.
inline constexpr size_t kUtf8PieceUnits = size_t{1} << 28;

// WideToUtf8 / Utf8ToWide with pieces of at most `piece` input units (at least 4), each cut
// short where needed so that no code point is split between two pieces.
std::string WideToUtf8InPieces(const char16_t* text, size_t length, size_t piece);
std::u16string Utf8ToWideInPieces(const char* bytes, size_t count, size_t piece);

}  // namespace base64_internal
