// The codec's fast paths against plain reference loops written from the rules: block-sized
// vector loops, results built in pieces, the ASCII run of WideToUtf8 and the in-place decoding
// of Base64DecodeW. Each case sits where a fast path hands over: at every offset of a vector
// block, around the block and piece sizes, at every length mod 3 or 4.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64/base64.h"

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ReferenceEncode(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) {
      v = v << 8 | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    const size_t characters = std::min<size_t>(bytes.size() - i, 3) + 1;
    for (size_t k = 0; k < 4; ++k) text += k < characters ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

// Characters are looked up in the alphabet; the first one not there ends the data.
std::string ReferenceDecode(const std::string& text) {
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const size_t value = kAlphabet.find(c);
    if (c == '\0' || value == std::string::npos) break;
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>(bits >> count);
    }
  }
  return bytes;
}

std::string ReferenceUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Lengths on both sides of the vector blocks (24 bytes in, 32 characters out) and of the pieces
// results are built from (3072 bytes, 4096 characters), at every remainder.
std::vector<size_t> LengthsAroundBlocks() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 140; ++n) lengths.push_back(n);
  for (const size_t edge : {3072u, 4096u, 6144u, 8192u}) {
    for (size_t n = edge - 6; n <= edge + 6; ++n) lengths.push_back(n);
  }
  return lengths;
}

TEST(Base64FastPaths, EncodeEveryLengthAroundTheBlocks) {
  for (const size_t n : LengthsAroundBlocks()) {
    SCOPED_TRACE(n);
    const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    const std::string expected = ReferenceEncode(bytes);
    EXPECT_EQ(Base64Encode(bytes.data(), n), expected);
    EXPECT_EQ(Base64EncodeW(bytes.data(), n), Widen(expected));
  }
}

TEST(Base64FastPaths, DecodeEveryLengthAroundTheBlocks) {
  const std::string long_text = ReferenceEncode(RandomBytes(9000, 7));
  for (const size_t n : LengthsAroundBlocks()) {
    SCOPED_TRACE(n);
    const std::string text = long_text.substr(0, n);
    EXPECT_EQ(Base64Decode(text), ReferenceDecode(text));
    EXPECT_EQ(Base64DecodeW(Widen(text)), ReferenceDecode(text));
  }
}

// Every byte outside the alphabet, at every offset of two vector blocks and the group after:
// the data ends there, whatever lies behind.
TEST(Base64FastPaths, DecodeStopsAtEveryOffsetOfABlock) {
  const std::string valid = ReferenceEncode(RandomBytes(54, 3));  // 72 characters
  for (int stop = 0; stop < 256; ++stop) {
    if (stop != 0 && kAlphabet.find(static_cast<char>(stop)) != std::string::npos) continue;
    for (size_t at = 0; at < valid.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << stop << " at " << at);
      std::string text = valid;
      text[at] = static_cast<char>(stop);
      const std::string expected = ReferenceDecode(valid.substr(0, at));
      ASSERT_EQ(Base64Decode(text), expected);
      if (stop < 0x80) {
        ASSERT_EQ(Base64DecodeW(Widen(text)), expected);
      }
    }
  }
}

// Units beyond ASCII end the wide data too, and are converted before decoding: surrogates
// alone or paired, and units whose low byte is an alphabet character.
TEST(Base64FastPaths, WideDecodeStopsAtEveryUnitBeyondAscii) {
  const std::u16string valid = Widen(ReferenceEncode(RandomBytes(54, 5)));
  const std::u16string stops[] = {u"\u0080", u"\u0141", u"\u4141", u"\uFFFF", u"\xD800",
                                  u"\xDC00", u"\U0001F600"};
  for (const std::u16string& stop : stops) {
    for (size_t at = 0; at < valid.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "unit " << static_cast<unsigned>(stop[0]) << " at " << at);
      std::u16string text = valid;
      text.replace(at, stop.size(), stop);
      ASSERT_EQ(Base64DecodeW(text), ReferenceDecode(std::string(valid.begin(), valid.begin() + at)));
    }
  }
}

// A unit beyond ASCII at every offset of the narrowing's blocks and around its 4096-unit runs,
// where the platform takes over.
TEST(Base64FastPaths, WideToUtf8HandsOverAtEveryOffset) {
  const std::u16string others[] = {u"\u0080", u"\u07FF", u"\u0800", u"\uFFFF", u"\xD800",
                                   u"\xDFFF", u"\U0001F600", u"\xDBFF" u"x"};
  std::vector<size_t> offsets;
  for (size_t at = 0; at <= 40; ++at) offsets.push_back(at);
  for (size_t at = 4090; at <= 4100; ++at) offsets.push_back(at);
  for (const std::u16string& other : others) {
    for (const size_t at : offsets) {
      SCOPED_TRACE(testing::Message() << "unit " << static_cast<unsigned>(other[0]) << " at " << at);
      std::u16string text(at + 20, u'a');
      text.replace(at, other.size(), other);
      EXPECT_EQ(WideToUtf8(text.data(), text.size()), ReferenceUtf8(text));
      // Cut right after it, so that a surrogate stands last.
      const size_t cut = at + other.size();
      EXPECT_EQ(WideToUtf8(text.data(), cut), ReferenceUtf8(text.substr(0, cut)));
    }
  }
}

}  // namespace
