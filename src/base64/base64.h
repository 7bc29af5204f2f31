// base64: the base64 codec (RFC 4648, standard alphabet, '=' padding) for narrow and wide text,
// and the UTF-16 <-> UTF-8 conversions that the wide variants rest on.
//
// Byte sequences are narrow strings that carry their own length and may hold NUL bytes; texts are
// UTF-16. Nothing here keeps state, writes to the journal or fails towards its caller, except
// that exhausted memory passes through (std::bad_alloc; std::length_error for a result longer
// than a string can be).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Encoding -------------------------------------------------------------------------------
// `bytes` points at `count` bytes (null is allowed when `count` is 0). The result is one line:
// four characters for every started group of three bytes, padded with '=', no line breaks.
std::u16string Base64EncodeW(const void* bytes, uint64_t count);
std::string Base64Encode(const void* bytes, uint64_t count);
// Base64Encode into the caller's `buffer`, followed by a NUL. No size is passed: the buffer must
// hold 4 * ((count + 2) / 3) + 1 characters.
void Base64EncodeToBuffer(const void* bytes, uint64_t count, char* buffer);

// ---- Decoding -------------------------------------------------------------------------------
// Decodes from the first character up to, not including, the first '=' or the first character
// outside A-Z a-z 0-9 + / (whatever the locale); the rest is ignored. Padding is never needed: a
// final group of two or three characters gives one or two bytes, a single left-over character
// gives none. A text that does not start with base64 gives no bytes.
std::string Base64Decode(const std::string& text);
// The wide text converted with WideToUtf8, then decoded with Base64Decode: a character outside
// ASCII ends the data.
std::string Base64DecodeW(const std::u16string& text);
// Base64DecodeW, with the bytes read as UTF-8 by Utf8ToWide (ill-formed bytes give U+FFFD).
std::u16string Base64DecodeToWide(const std::u16string& text);

// ---- UTF-8 ----------------------------------------------------------------------------------
// `length` UTF-16 units from `text` as UTF-8; an unpaired surrogate becomes U+FFFD. Empty input
// (or a null `text`) gives the empty string.
std::string WideToUtf8(const char16_t* text, size_t length);
// `count` bytes of UTF-8 from `bytes` as UTF-16; an ill-formed sequence becomes U+FFFD. Empty
// input (or null `bytes`) gives the empty string.
//
// Both convert through the platform's 32-bit-length conversions; longer inputs (2^31 units and
// more) are converted in pieces cut at code-point boundaries, giving the same result as one pass.
std::u16string Utf8ToWide(const char* bytes, size_t count);
