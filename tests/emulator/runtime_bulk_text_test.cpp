// The stand-in's bulk text paths: lengths of wide texts found a vector block at a time, and
// UTF-8 written and read a piece at a time. Cases sit at the block and piece edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal.h"
#include "tovrin.h"

namespace {

// Every start within a 16-byte block, and every place of the NUL up to three blocks on.
TEST(BulkText, WideLengthAtEveryAlignmentAndLength) {
  std::vector<char16_t> buffer(64, u'x');
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; length <= 40; ++length) {
      SCOPED_TRACE(testing::Message() << "start " << start << ", length " << length);
      std::fill(buffer.begin(), buffer.end(), u'x');
      buffer[start + length] = u'\0';
      const char16_t* text = buffer.data() + start;
      EXPECT_EQ(hostemu::detail::wide_view(text).size(), length);

      HostString s = CPStringCreate();
      ASSERT_NE(s, nullptr);
      CPStringAdd(s, text);
      EXPECT_EQ(std::u16string(CPStringGet(s)), std::u16string(length, u'x'));
      CPStringDelete(s);
    }
  }
  EXPECT_TRUE(hostemu::detail::wide_view(nullptr).empty());
}

// A character beyond ASCII at the start, and on both sides of the 4096-byte pieces.
TEST(BulkText, Utf8AroundThePieceEdges) {
  struct Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {"two-byte form", u"\u00E9", "\xC3\xA9"},
      {"three-byte form", u"\u20AC", "\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"unpaired surrogate", u"\xD800", "\xEF\xBF\xBD"},
  };
  std::vector<size_t> offsets = {0, 1, 2, 3};
  for (size_t at = 4088; at <= 4100; ++at) offsets.push_back(at);
  for (size_t at = 8186; at <= 8194; ++at) offsets.push_back(at);
  for (const Case& c : cases) {
    for (const size_t at : offsets) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << at);
      const std::u16string wide = std::u16string(at, u'a') + c.wide + std::u16string(9, u'b');
      EXPECT_EQ(hostemu::detail::to_utf8(wide), std::string(at, 'a') + c.utf8 + std::string(9, 'b'));
    }
  }
}

// A UTF-8 byte sequence and the UTF-16 text it reads as.
struct Form {
  const char* name;
  std::string utf8;
  std::u16string wide;
};

// Every form a byte can start, well-formed or not, after ASCII runs that end inside a block,
// on a block edge and on both sides of the 4096-unit pieces; with ASCII after it and without.
TEST(BulkText, Utf16FromUtf8AroundThePieceEdges) {
  const Form cases[] = {
      {"two-byte form", "\xC3\xA9", u"\u00E9"},
      {"three-byte form", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte form", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"two four-byte forms", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U0001F600\U0010FFFF"},
      {"cut short", "\xE2\x82", u"\uFFFD"},
      {"lone continuation byte", "\x80", u"\uFFFD"},
      {"byte that starts nothing", "\xFF", u"\uFFFD"},
      {"overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"DEL, the last ASCII", "\x7F", u"\u007F"},
  };
  std::vector<size_t> offsets = {0, 1, 7, 8, 15, 16, 17, 31};
  for (size_t at = 4088; at <= 4100; ++at) offsets.push_back(at);
  for (size_t at = 8186; at <= 8194; ++at) offsets.push_back(at);
  for (const Form& c : cases) {
    for (const size_t at : offsets) {
      for (const size_t after : {size_t{0}, size_t{40}}) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << at << ", " << after << " after");
        const std::string utf8 = std::string(at, 'a') + c.utf8 + std::string(after, 'b');
        EXPECT_EQ(hostemu::detail::from_utf8(utf8), std::u16string(at, u'a') + c.wide + std::u16string(after, u'b'));
      }
    }
  }
}

// Runs of one form long enough to fill several pieces, after no ASCII and after one unit, so
// that multi-unit forms meet the piece edges at both parities.
TEST(BulkText, LongRunsOfOneFormBothWays) {
  const Form cases[] = {
      {"two-byte forms", "\xC3\xA9", u"\u00E9"},
      {"three-byte forms", "\xE2\x82\xAC", u"\u20AC"},
      {"surrogate pairs", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  constexpr size_t kRun = 5000;
  for (const Form& c : cases) {
    for (const size_t lead : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(testing::Message() << c.name << " after " << lead);
      std::u16string wide(lead, u'a');
      std::string utf8(lead, 'a');
      for (size_t i = 0; i < kRun; ++i) {
        wide += c.wide;
        utf8 += c.utf8;
      }
      EXPECT_EQ(hostemu::detail::to_utf8(wide), utf8);
      EXPECT_EQ(hostemu::detail::from_utf8(utf8), wide);
    }
  }
}

}  // namespace
