// The UTF-16 <-> UTF-8 conversions: valid text, replacement of ill-formed input, and the cutting
// of long inputs into pieces, which must give what one pass gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base64/base64.h"
#include "base64/utf8_pieces.h"

namespace {

std::string ToUtf8(const std::u16string& text) { return WideToUtf8(text.data(), text.size()); }
std::u16string ToWide(const std::string& bytes) { return Utf8ToWide(bytes.data(), bytes.size()); }

TEST(Utf8, ValidTextBothWays) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", u"data:image/png", "data:image/png"},
      {"two-byte form", u"\u00E9", "\xC3\xA9"},
      {"three-byte form", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"surrogate pair", u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(ToWide(c.utf8), c.wide);
  }
}

TEST(Utf8, EmptyAndNullInputGiveEmpty) {
  EXPECT_EQ(WideToUtf8(u"", 0), "");
  EXPECT_EQ(WideToUtf8(nullptr, 0), "");
  EXPECT_EQ(Utf8ToWide("", 0), u"");
  EXPECT_EQ(Utf8ToWide(nullptr, 0), u"");
}

TEST(Utf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"high surrogate before ASCII", u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
      {"high surrogate at the end", u"a\xDBFF", "a\xEF\xBF\xBD"},
      {"low surrogate alone", u"\xDC00" u"b", "\xEF\xBF\xBD" "b"},
      {"two high surrogates, then a pair", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
  }
}

TEST(Utf8, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"byte 255", "a\xFF" "b", u"a\uFFFDb"},
      {"lone continuation byte", "\x80" "b", u"\uFFFDb"},
      {"lead byte at the end", "a\xC3", u"a\uFFFD"},
      {"truncated three-byte form before ASCII", "\xE2\x82" "x", u"\uFFFDx"},
      {"overlong form of '/'", "\xC0\xAF", u"\uFFFD\uFFFD"},
      // Encoded surrogates and code points above U+10FFFF: posix_utf8_test.cpp (the systems
      // count their replacements differently).
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToWide(c.utf8), c.wide);
  }
}

// Pieces as short as 4 units put every kind of boundary (inside a pair, inside a sequence) at a
// cut; the result must not change. The UTF-8 side is well-formed here: how ill-formed bytes are
// replaced depends on the system's conversion and, on Windows, on where a run of them is cut
// (posix_utf8_test.cpp has the ill-formed rounds).
TEST(Utf8, PiecesGiveTheSameResultAsOnePass) {
  std::mt19937 random(20240611);  // fixed seed: failures repeat
  const char16_t wide_units[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xD800, 0xFFFF};
  const char* const utf8_sequences[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const size_t length = 1 + random() % 64;
    std::u16string wide(length, u'\0');
    for (char16_t& unit : wide) unit = wide_units[random() % std::size(wide_units)];
    std::string utf8;
    while (utf8.size() < length) utf8 += utf8_sequences[random() % std::size(utf8_sequences)];

    const std::string whole_utf8 = ToUtf8(wide);
    const std::u16string whole_wide = ToWide(utf8);
    for (size_t piece = 4; piece <= 9; ++piece) {
      SCOPED_TRACE(piece);
      ASSERT_EQ(base64_internal::WideToUtf8InPieces(wide.data(), wide.size(), piece), whole_utf8);
      ASSERT_EQ(base64_internal::Utf8ToWideInPieces(utf8.data(), utf8.size(), piece), whole_wide);
    }
  }
}

}  // namespace
