// The base64 codec. Both encoders and the decoder size their result once and fill it in one
// pass, vector loops first where the processor has them; encoding sits on the path of every
// embedded image.
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "base64/base64.h"
#include "base64/room.h"
#include "base64/simd.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char16_t kAlphabetW[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// The value of each byte in the alphabet, or kNotBase64. A table rather than isalnum: the test
// accepts exactly the 64 alphabet characters under every locale.
constexpr uint8_t kNotBase64 = 0xFF;
constexpr std::array<uint8_t, 256> kValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

// Two alphabet characters for every 12-bit value: one lookup per pair of output characters.
template <class Char>
constexpr std::array<std::array<Char, 2>, 4096> MakePairs(const Char* alphabet) {
  std::array<std::array<Char, 2>, 4096> pairs{};
  for (size_t v = 0; v < 4096; ++v) pairs[v] = {alphabet[v >> 6], alphabet[v & 63]};
  return pairs;
}
constexpr auto kPairs = MakePairs(kAlphabet);
constexpr auto kPairsW = MakePairs(kAlphabetW);

// Results are built by appending pieces made on the stack: each result is written once, never
// zero-filled first. A piece is small enough to stay in the first-level cache.
constexpr size_t kPieceGroups = 1024;

template <class String>
String Encode(const void* bytes, uint64_t count, const typename String::value_type* alphabet,
              const std::array<std::array<typename String::value_type, 2>, 4096>& pairs) {
  using Char = typename String::value_type;
  const uint64_t groups = count / 3 + (count % 3 != 0 ? 1 : 0);
  if (groups > String().max_size() / 4) throw std::length_error("base64: input too long");
  String out;
  if (count == 0) return out;
  base64_internal::ReserveResult(out, static_cast<size_t>(groups * 4));

  const auto* in = static_cast<const unsigned char*>(bytes);
  Char piece[kPieceGroups * 4];
  for (uint64_t left = count / 3; left > 0;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, kPieceGroups));
    const size_t vector_bytes = base64_internal::EncodeBlocks(in, take * 3, piece);
    Char* o = piece + vector_bytes / 3 * 4;
    for (size_t g = vector_bytes / 3; g < take; ++g, o += 4) {
      const unsigned char* group = in + g * 3;
      const uint32_t v = uint32_t{group[0]} << 16 | uint32_t{group[1]} << 8 | group[2];
      std::memcpy(o, pairs[v >> 12].data(), 2 * sizeof(Char));
      std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2 * sizeof(Char));
    }
    out.append(piece, take * 4);
    in += take * 3;
    left -= take;
  }
  Char* o = piece;
  switch (count % 3) {
    case 1: {
      const uint32_t v = uint32_t{in[0]} << 16;
      o[0] = alphabet[v >> 18];
      o[1] = alphabet[(v >> 12) & 63];
      o[2] = kPad;
      o[3] = kPad;
      out.append(piece, 4);
      break;
    }
    case 2: {
      const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8;
      o[0] = alphabet[v >> 18];
      o[1] = alphabet[(v >> 12) & 63];
      o[2] = alphabet[(v >> 6) & 63];
      o[3] = kPad;
      out.append(piece, 4);
      break;
    }
    default:
      break;
  }
  return out;
}

// Decodes the whole groups of four of `in` (`count` a multiple of 4) up to the first character
// outside the alphabet; gives the number of characters decoded. `out` may be `in`: a group's
// bytes are written after it was read, and never ahead of the reading.
size_t DecodeGroups(const unsigned char* in, size_t count, unsigned char* out) {
  size_t i = base64_internal::DecodeBlocks(in, count, out);
  unsigned char* o = out + i / 4 * 3;
  for (; i < count; i += 4, o += 3) {
    const uint32_t a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
    if ((a | b | c | d) & 0x80) break;  // only kNotBase64 has the top bit
    const uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  return i;
}

// The group at the stop, of `left` characters: the data ends at the first '=' or other character
// outside the alphabet, or with the text. A final group of two or three characters gives its
// whole bytes; the low bits left over are not looked at, and a single character gives nothing.
// Gives the number of bytes written; `out` may lie on `in`, which is read first.
size_t DecodeFinal(const unsigned char* in, size_t left, unsigned char* out) {
  size_t rest = 0;
  while (rest < 3 && rest < left && kValues[in[rest]] != kNotBase64) ++rest;
  if (rest < 2) return 0;
  uint32_t v = uint32_t{kValues[in[0]]} << 18 | uint32_t{kValues[in[1]]} << 12;
  if (rest == 3) v |= uint32_t{kValues[in[2]]} << 6;
  out[0] = static_cast<unsigned char>(v >> 16);
  if (rest == 3) out[1] = static_cast<unsigned char>(v >> 8);
  return rest - 1;
}

// A result that stopped early would otherwise keep the room of the whole text.
void ShrinkIfStoppedEarly(std::string& bytes) {
  if (bytes.size() < bytes.capacity() / 2) bytes.shrink_to_fit();
}

}  // namespace

std::u16string Base64EncodeW(const void* bytes, uint64_t count) {
  return Encode<std::u16string>(bytes, count, kAlphabetW, kPairsW);
}

std::string Base64Encode(const void* bytes, uint64_t count) {
  return Encode<std::string>(bytes, count, kAlphabet, kPairs);
}

void Base64EncodeToBuffer(const void* bytes, uint64_t count, char* buffer) {
  const std::string text = Base64Encode(bytes, count);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

std::string Base64Decode(const std::string& text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Room for the whole text; the stop is found while decoding.
  std::string out;
  base64_internal::ReserveResult(out, n / 4 * 3 + (n % 4 > 1 ? n % 4 - 1 : 0));

  constexpr size_t kPieceChars = kPieceGroups * 4;
  // The vector loop writes 8 bytes past a piece's bytes.
  unsigned char piece[kPieceChars / 4 * 3 + 8];
  const size_t full = n / 4 * 4;
  size_t i = 0;
  while (i < full) {
    const size_t take = std::min(full - i, kPieceChars);
    const size_t used = DecodeGroups(in + i, take, piece);
    out.append(reinterpret_cast<const char*>(piece), used / 4 * 3);
    i += used;
    if (used < take) break;
  }
  out.append(reinterpret_cast<const char*>(piece), DecodeFinal(in + i, n - i, piece));
  ShrinkIfStoppedEarly(out);
  return out;
}

std::string Base64DecodeW(const std::u16string& text) {
  // Decoded in place: the bytes of each group take less room than its characters, so the UTF-8
  // form is overwritten only where it was read, and no third copy of the data is needed.
  std::string bytes = WideToUtf8(text.data(), text.size());
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t used = DecodeGroups(data, n / 4 * 4, data);
  size_t written = used / 4 * 3;
  written += DecodeFinal(data + used, n - used, data + written);
  bytes.resize(written);
  ShrinkIfStoppedEarly(bytes);
  return bytes;
}

std::u16string Base64DecodeToWide(const std::u16string& text) {
  const std::string bytes = Base64DecodeW(text);
  return Utf8ToWide(bytes.data(), bytes.size());
}
