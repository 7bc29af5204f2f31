// The yardsticks written plainly, as anyone would at first: codec_plain encodew FILE encodes
// bytes into a char16_t string, codec_plain decodew FILE decodes UTF-16LE base64 text straight
// from its char16_t units (no conversion to UTF-8). Same input and output forms as codec_tool.
// codec_plain fill BYTES... only fills strings of those sizes (their room advised for large
// pages, as the codec's results are) and exits: the floor that holding whole results in memory
// puts under any program that does.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_io.h"

namespace {

constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::u16string EncodeW(const std::string& bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::u16string out((n + 2) / 3 * 4, u'\0');
  char16_t* o = out.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (i < n) {
    const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : u'=';
    o[3] = u'=';
  }
  return out;
}

// Decodes up to the first unit outside the alphabet, as Base64DecodeW does.
std::string DecodeW(const std::u16string& text) {
  int8_t values[128];
  std::memset(values, -1, sizeof values);
  for (int i = 0; i < 64; ++i) values[kAlphabet[i]] = static_cast<int8_t>(i);
  const auto value = [&](char16_t unit) { return unit < 128 ? values[unit] : int8_t{-1}; };

  const size_t n = text.size();
  std::string out(n / 4 * 3 + 2, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const int8_t v = value(text[i]);
    if (v < 0) break;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      *o++ = static_cast<unsigned char>(bits >> 16);
      *o++ = static_cast<unsigned char>(bits >> 8);
      *o++ = static_cast<unsigned char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count >= 2) {
    bits <<= 6 * (4 - count);
    *o++ = static_cast<unsigned char>(bits >> 16);
    if (count == 3) *o++ = static_cast<unsigned char>(bits >> 8);
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "encodew") == 0) {
    codec_bench::WriteOut(EncodeW(codec_bench::ReadFile<std::string>(argv[2])));
  } else if (argc == 3 && std::strcmp(argv[1], "decodew") == 0) {
    codec_bench::WriteOut(DecodeW(codec_bench::ReadFile<std::u16string>(argv[2])));
  } else if (argc >= 3 && std::strcmp(argv[1], "fill") == 0) {
    std::vector<std::string> held;
    held.resize(static_cast<size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) {
      const size_t length = std::strtoull(argv[i], nullptr, 10);
      codec_bench::ReserveLarge(held[static_cast<size_t>(i - 2)], length);
      held[static_cast<size_t>(i - 2)].append(length, 'A');
    }
    for (const std::string& s : held) codec_bench::WriteAll(1, s.data(), 1);
  } else {
    std::fprintf(stderr, "usage: codec_plain encodew|decodew FILE, or codec_plain fill BYTES...\n");
    return 2;
  }
  return 0;
}
