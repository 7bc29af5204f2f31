// Ill-formed UTF-8 as the POSIX conversion replaces it: one U+FFFD for each byte of an encoded
// surrogate or of a code point above U+10FFFF, and the same wherever the input is cut. Windows'
// MultiByteToWideChar counts these its own way (the platform tests keep its rows).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base64/base64.h"
#include "base64/utf8_pieces.h"

namespace {

TEST(Utf8, EachByteOfASurrogateOrOfACodePointAboveTheRangeIsReplaced) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToWide(c.utf8.data(), c.utf8.size()), c.wide);
  }
}

// Pieces as short as 4 units put every kind of boundary (inside a sequence, in a run of stray
// continuation bytes) at a cut; the result must not change.
TEST(Utf8, IllFormedPiecesGiveTheSameResultAsOnePass) {
  std::mt19937 random(20240611);  // fixed seed: failures repeat
  const unsigned char utf8_bytes[] = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98,
                                      0x80, 0xBF, 0xFF, 0xC0, 0xED, 0xA0, 0xF4, 0x90};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const size_t length = 1 + random() % 64;
    std::string utf8(length, '\0');
    for (char& byte : utf8) byte = static_cast<char>(utf8_bytes[random() % std::size(utf8_bytes)]);

    const std::u16string whole_wide = Utf8ToWide(utf8.data(), utf8.size());
    for (size_t piece = 4; piece <= 9; ++piece) {
      SCOPED_TRACE(piece);
      ASSERT_EQ(base64_internal::Utf8ToWideInPieces(utf8.data(), utf8.size(), piece), whole_wide);
    }
  }
}

}  // namespace
