// The base64 codec. Both encoders and the decoder size their result once and fill it in one
// tight loop; encoding sits on the path of every embedded image.
#include <array>
#include <cstring>
#include <stdexcept>

#include "base64/base64.h"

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

template <class String>
String Encode(const void* bytes, uint64_t count, const typename String::value_type* alphabet,
              const std::array<std::array<typename String::value_type, 2>, 4096>& pairs) {
  using Char = typename String::value_type;
  const uint64_t groups = count / 3 + (count % 3 != 0 ? 1 : 0);
  if (groups > String().max_size() / 4) throw std::length_error("base64: input too long");
  String out(static_cast<size_t>(groups * 4), Char());
  if (count == 0) return out;

  const auto* in = static_cast<const unsigned char*>(bytes);
  Char* o = out.data();
  const uint64_t full = count / 3;
  for (uint64_t g = 0; g < full; ++g, in += 3, o += 4) {
    const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    std::memcpy(o, pairs[v >> 12].data(), 2 * sizeof(Char));
    std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2 * sizeof(Char));
  }
  switch (count % 3) {
    case 1: {
      const uint32_t v = uint32_t{in[0]} << 16;
      o[0] = alphabet[v >> 18];
      o[1] = alphabet[(v >> 12) & 63];
      o[2] = kPad;
      o[3] = kPad;
      break;
    }
    case 2: {
      const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8;
      o[0] = alphabet[v >> 18];
      o[1] = alphabet[(v >> 12) & 63];
      o[2] = alphabet[(v >> 6) & 63];
      o[3] = kPad;
      break;
    }
    default:
      break;
  }
  return out;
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
  // Sized for the whole text; the stop is found while decoding, and the string cut there.
  std::string out(n / 4 * 3 + (n % 4 > 1 ? n % 4 - 1 : 0), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());

  const size_t full = n / 4 * 4;
  size_t i = 0;
  for (; i < full; i += 4, o += 3) {
    const uint32_t a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
    if ((a | b | c | d) & 0x80) break;  // only kNotBase64 has the top bit
    const uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  // The data ends at the first '=' or other character outside the alphabet, or with the text.
  size_t rest = 0;
  while (rest < 3 && i + rest < n && kValues[in[i + rest]] != kNotBase64) ++rest;
  // A final group of two or three characters gives its whole bytes; the low bits left over are
  // not looked at, and a single character gives nothing.
  if (rest >= 2) {
    uint32_t v = uint32_t{kValues[in[i]]} << 18 | uint32_t{kValues[in[i + 1]]} << 12;
    if (rest == 3) v |= uint32_t{kValues[in[i + 2]]} << 6;
    *o++ = static_cast<unsigned char>(v >> 16);
    if (rest == 3) *o++ = static_cast<unsigned char>(v >> 8);
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  // A text that stops early would otherwise keep the room of the whole text.
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

std::string Base64DecodeW(const std::u16string& text) {
  return Base64Decode(WideToUtf8(text.data(), text.size()));
}

std::u16string Base64DecodeToWide(const std::u16string& text) {
  const std::string bytes = Base64DecodeW(text);
  return Utf8ToWide(bytes.data(), bytes.size());
}
