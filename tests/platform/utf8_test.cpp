// UTF-16 <-> UTF-8 with replacement characters, as WideCharToMultiByte / MultiByteToWideChar do
// with CP_UTF8 and flags 0.
#include <cstdint>
#include <random>
#include <string>

#include "platform/platform.h"
#include "test_util.h"
#include "utf8_rows.h"

namespace {

constexpr int kJunk = 0x5A;  // fills output buffers, so a write that should not happen shows

std::string to_utf8(const std::u16string& in) {
  const int n = platform::utf16_to_utf8(in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(platform::utf16_to_utf8(in.data(), static_cast<int>(in.size()), out.data(), n), n);
  }
  return out;
}

std::u16string to_utf16(const std::string& in) {
  const int n = platform::utf8_to_utf16(in.data(), static_cast<int>(in.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(platform::utf8_to_utf16(in.data(), static_cast<int>(in.size()), out.data(), n), n);
  }
  return out;
}

// Converts with a buffer of exactly `capacity` units followed by junk; checks the junk is intact.
template <class From, class To, class Fn>
int convert_bounded(Fn fn, const From& in, int capacity, To* out) {
  To buffer(static_cast<size_t>(capacity) + 8, static_cast<typename To::value_type>(kJunk));
  const int n = fn(in.data(), static_cast<int>(in.size()), buffer.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], static_cast<typename To::value_type>(kJunk)) << "written past the capacity at " << i;
  }
  *out = buffer.substr(0, static_cast<size_t>(n));
  return n;
}

TEST(Utf8, EncodesUtf16) {
  // Expected bytes from the Unicode encoding forms; U+FFFD is EF BF BD.
  static const struct {
    const char* name;
    std::u16string in;
    std::string out;
  } kRows[] = {
      {"ASCII", u"abc", "abc"},
      {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"two bytes", u"\u00e9\u07ff", "\xC3\xA9\xDF\xBF"},
      {"three bytes", u"\u0800\u20ac\uffff", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
      {"astral", u"\U0001D11E\U0010FFFF", "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF"},
      {"unpaired high", u"\xD800" u"a", "\xEF\xBF\xBD" "a"},
      {"high at the end", u"a\xDBFF", "a\xEF\xBF\xBD"},
      {"unpaired low", u"\xDC00", "\xEF\xBF\xBD"},
      {"low before high", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high, then a pair", u"\xD800\xD834\xDD1E", "\xEF\xBF\xBD\xF0\x9D\x84\x9E"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const int size = static_cast<int>(row.out.size());
    EXPECT_EQ(platform::utf16_to_utf8(row.in.data(), static_cast<int>(row.in.size()), nullptr, 0), size);
    std::string out;
    EXPECT_EQ(convert_bounded(platform::utf16_to_utf8, row.in, size, &out), size);
    EXPECT_EQ(out, row.out);
    // One unit short does not fit (a capacity of 0 would mean "count" instead).
    if (size > 1) {
      EXPECT_EQ(convert_bounded(platform::utf16_to_utf8, row.in, size - 1, &out), 0);
    }
  }
}

void ExpectDecodes(const platform_test::DecodeRow& row) {
  SCOPED_TRACE(row.name);
  const int size = static_cast<int>(row.out.size());
  EXPECT_EQ(platform::utf8_to_utf16(row.in.data(), static_cast<int>(row.in.size()), nullptr, 0), size);
  std::u16string out;
  EXPECT_EQ(convert_bounded(platform::utf8_to_utf16, row.in, size, &out), size);
  EXPECT_EQ(out, row.out);
  // One unit short does not fit (a capacity of 0 would mean "count" instead).
  if (size > 1 && row.one_short_fails) {
    EXPECT_EQ(convert_bounded(platform::utf8_to_utf16, row.in, size - 1, &out), 0);
  }
}

TEST(Utf8, DecodesToUtf16) {
  // One U+FFFD per maximal subpart of an ill-formed sequence (Unicode's recommended practice),
  // where every system agrees; the rows where they count differently are the platform's own.
  static const platform_test::DecodeRow kRows[] = {
      {"ASCII", "abc", u"abc"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two bytes", "\xC3\xA9", u"\u00e9"},
      {"three bytes", "\xE2\x82\xAC\xEF\xBF\xBF", u"\u20ac\uffff"},
      {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ASCII", "\xE2\x82" "A", u"\uFFFD" u"A"},
      {"truncated four bytes", "\xF0\x9D\x84" "A", u"\uFFFD" u"A"},
      {"overlong C0 AF", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"lead byte F5", "\xF5\x80", u"\uFFFD\uFFFD"},
      {"lone continuation", "\x80" "a", u"\uFFFD" u"a"},
      {"FF", "\xFF", u"\uFFFD"},
      {"two leads", "\xC3\xC3\xA9", u"\uFFFD\u00e9"},
  };
  for (const auto& row : kRows) ExpectDecodes(row);
  for (const auto& row : platform_test::platform_decode_rows()) ExpectDecodes(row);
}

TEST(Utf8, EmptyOrMissingInputGivesZero) {
  char bytes[4] = {kJunk, kJunk, kJunk, kJunk};
  char16_t units[4] = {kJunk, kJunk, kJunk, kJunk};
  EXPECT_EQ(platform::utf16_to_utf8(u"", 0, nullptr, 0), 0);
  EXPECT_EQ(platform::utf16_to_utf8(u"a", 0, bytes, 4), 0);
  EXPECT_EQ(platform::utf16_to_utf8(nullptr, 3, bytes, 4), 0);
  EXPECT_EQ(platform::utf8_to_utf16("", 0, nullptr, 0), 0);
  EXPECT_EQ(platform::utf8_to_utf16("a", 0, units, 4), 0);
  EXPECT_EQ(platform::utf8_to_utf16(nullptr, 3, units, 4), 0);
  EXPECT_EQ(bytes[0], kJunk);
  EXPECT_EQ(units[0], kJunk);
}

TEST(Utf8, EveryCharacterRoundTrips) {
  // All of Unicode in one text: a multi-MiB input, and every length class and boundary.
  std::u16string all;
  size_t utf8_size = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    utf8_size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  const std::string utf8 = to_utf8(all);
  EXPECT_EQ(utf8.size(), utf8_size);
  EXPECT_EQ(to_utf16(utf8) == all, true);
}

TEST(Utf8, AnyBytesDecodeToWellFormedText) {
  // Random byte strings, weighted to lead and continuation bytes: counting and writing agree,
  // and the result is well-formed (it survives a round trip unchanged).
  std::mt19937 random(12345);
  const unsigned char pool[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string in(random() % 12, '\0');
    for (char& b : in) b = static_cast<char>(pool[random() % sizeof pool]);
    const std::u16string out = to_utf16(in);
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_LE(out.size(), in.size());
    EXPECT_EQ(to_utf16(to_utf8(out)), out);
  }
}

}  // namespace
