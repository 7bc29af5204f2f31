// The wide formatter, HostString handles and string vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "tovrin.h"

namespace {

using hostemu::detail::format;

// Checks the emulator's text layer: the wide formatter, the UTF-8 conversions, string handles and
// string vectors. The formatter and UTF tests are plain calls that run without a fixture, while
// the handle and vector tests start from hostemu::reset(). Handles and vectors are created and
// deleted inside the test that uses them. Several tests change or delete the source of a text
// after passing it on, which shows that the callee took a copy.
class Strings : public ::testing::Test {
 protected:
  void SetUp() override { hostemu::reset(); }
};

TEST(Formatter, ConversionsAndUnknownSequences) {
  const char16_t* no_text = nullptr;
  struct Row {
    const char* name;
    std::function<std::u16string()> run;
    std::u16string expected;
  };
  // Three rows turn on rounding and size: 2.5 is an exact tie and goes to the even 2, 1.005 is
  // stored slightly below its decimal value and gives 1.00, and 1e300 has 301 digits before the
  // point, so point and one decimal make 303 characters. An unknown sequence is copied as it
  // stands and must not use up an argument, or %q%s would lose its text.
  static const Row rows[] = {
      {"wide text", [] { return format(u"<%s|%s>", u"ab", u"äß\U0001F600"); }, u"<ab|äß\U0001F600>"},
      {"null text", [no_text] { return format(u"[%s]", no_text); }, u"[(null)]"},
      {"negative int", [] { return format(u"%d", int32_t{-2147483647 - 1}); }, u"-2147483648"},
      {"unsigned", [] { return format(u"%u", uint32_t{4294967295u}); }, u"4294967295"},
      {"big int64", [] { return format(u"%lld", int64_t{-9223372036854775807 - 1}); },
       u"-9223372036854775808"},
      {"uint64", [] { return format(u"%llu", uint64_t{18446744073709551615u}); },
       u"18446744073709551615"},
      {"three decimals", [] { return format(u"%.3f s", 2.0 / 3.0); }, u"0.667 s"},
      {"no decimals", [] { return format(u"%.0f", 2.5); }, u"2"},
      {"percent", [] { return format(u"100%% of %d", 7); }, u"100% of 7"},
      {"unknown conversions stay", [] { return format(u"%x %5d %ld %.3g %"); },
       u"%x %5d %ld %.3g %"},
      {"unknown one takes no argument", [] { return format(u"%q%s", u"next"); }, u"%qnext"},
      {"precision too long", [] { return format(u"%.999f|%d", 5); }, u"%.999f|5"},
      {"endless precision", [] { return format(u"%.99999999999999999999f"); },
       u"%.99999999999999999999f"},
      {"huge double", [] { return format(u"%.1f", 1e300).size() == 303 ? u"ok" : u"bad"; }, u"ok"},
      {"mixed order",
       [] { return format(u"%s=%lld (%.2f)%%", u"x", int64_t{5000000000}, 1.005); },
       u"x=5000000000 (1.00)%"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.run(), row.expected);
  }
}

TEST(Formatter, SprintfWritesTheTextAndItsTerminator) {
  char16_t buffer[32];
  // The marker shows how far a call writes: -42 fills 0 to 2, the terminator takes 3, and index 4
  // must still hold '#'.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(IsamSprintf(buffer, u"%d", -42), 3);
  EXPECT_EQ(std::u16string(buffer), u"-42");
  EXPECT_EQ(buffer[4], u'#');  // nothing written past the terminator
  // The count leaves out the terminator: 5 characters of path and 10 of file name.
  EXPECT_EQ(IsamSprintf(buffer, u"%sRendox.exe", u"C:\\p\\"), 15);
  EXPECT_EQ(std::u16string(buffer), u"C:\\p\\Rendox.exe");
}

TEST(Utf, ConversionsBothWays) {
  using hostemu::detail::from_utf8;
  using hostemu::detail::to_utf8;
  EXPECT_EQ(to_utf8(u"aä€\U0001F600"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(from_utf8("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), u"aä€\U0001F600");
  // Unpaired surrogates and ill-formed bytes: one U+FFFD for each ill-formed piece.
  EXPECT_EQ(to_utf8(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(from_utf8("\xC0\xAF"), u"\uFFFD\uFFFD");           // overlong
  // ED may be followed only by 80 to 9F, so A0 cannot continue it and the three bytes count as
  // three pieces. In the next case E2 82 is a valid beginning, so both bytes together give one
  // U+FFFD and the x survives.
  EXPECT_EQ(from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(from_utf8("\xE2\x82x"), u"\uFFFDx");                // cut short
  EXPECT_EQ(from_utf8("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");  // above U+10FFFF
  EXPECT_EQ(from_utf8("\xFF"), u"\uFFFD");
}

TEST_F(Strings, HandleOperations) {
  HostString s = CPStringCreate();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"");
  EXPECT_NE(CPStringEmpty(s), 0);

  std::u16string source = u"temporary";
  CPStringAdd(s, source.c_str());
  source.assign(u"XXXXXXXXX");  // the handle holds its own copy
  CPStringAddChar(s, u'/');
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"temporary/");
  EXPECT_EQ(CPStringEmpty(s), 0);

  HostString other = CPStringCreate();
  CPStringSet(other, u"tail");
  CPStringAddStr(s, other);
  // Deleted before the result is read, so s must hold its own copy of the added text.
  CPStringDelete(other);
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"temporary/tail");

  // Source and destination are one text here, so growing it must not lose what is still to be
  // copied.
  CPStringAddStr(s, s);  // a handle appended to itself
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"temporary/tailtemporary/tail");
  // The 10 skips "temporary/". The argument points into the text being replaced, so it has to be
  // read before that text is freed or overwritten.
  CPStringSet(s, CPStringGet(s) + 10);  // a text from inside the handle
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"tailtemporary/tail");

  // The slash follows 4 + 9 characters, hence 13. The search for t from 1 passes over the one at
  // 0, and a start past the end finds nothing.
  EXPECT_EQ(CPStringFindChr(s, u'/', 0), 13u);
  EXPECT_EQ(CPStringFindChr(s, u't', 1), 4u);
  EXPECT_EQ(CPStringFindChr(s, u'\\', 0), CPStringNPos());
  EXPECT_EQ(CPStringFindChr(s, u't', 1000), CPStringNPos());
  EXPECT_EQ(CPStringNPos(), UINT64_MAX);

  // Replaces the old text instead of adding to it: arguments of 13 and 6 characters, 4 quotes and
  // the 6 of " -cfg " make 29.
  EXPECT_EQ(CPStringPrintf(s, u"\"%s\" -cfg \"%s\"", u"/x/Rendox.exe", u"/tmp/a"), 29);
  EXPECT_EQ(std::u16string(CPStringGet(s)), u"\"/x/Rendox.exe\" -cfg \"/tmp/a\"");

  CPStringClear(s);
  EXPECT_NE(CPStringEmpty(s), 0);
  CPStringDelete(s);
}

TEST_F(Strings, GrowToLargeSizes) {
  HostString s = CPStringCreate();
  ASSERT_NE(s, nullptr);
  std::u16string expected;
  for (int i = 0; i < 300000; ++i) {
    const auto c = static_cast<char16_t>(u'a' + i % 26);
    CPStringAddChar(s, c);
    expected.push_back(c);
  }
  const std::u16string block(1 << 20, u'z');
  CPStringAdd(s, block.c_str());
  expected += block;
  EXPECT_EQ(std::u16string(CPStringGet(s)), expected);
  EXPECT_EQ(CPStringFindChr(s, u'z', 0), 25u);
  // Index 299999 holds 'l' (299999 % 26 is 11), so the next z is the first character of the block.
  EXPECT_EQ(CPStringFindChr(s, u'z', 299999), 300000u);
  CPStringDelete(s);
}

TEST_F(Strings, CreateFailsWhenArmed) {
  hostemu::fail_next("CPStringCreate", 2);
  EXPECT_EQ(CPStringCreate(), nullptr);
  EXPECT_EQ(CPStringCreate(), nullptr);
  HostString s = CPStringCreate();
  EXPECT_NE(s, nullptr);
  CPStringDelete(s);

  // The armed failure is withdrawn before a call can use it up.
  hostemu::fail_next("CPStringCreate");
  hostemu::clear_failures();
  s = CPStringCreate();
  EXPECT_NE(s, nullptr);
  CPStringDelete(s);
}

TEST_F(Strings, VectorKeepsCopiesInOrder) {
  HostStringVector v = CPStrVecCreate();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(CPStrVecSize(v), 0u);
  EXPECT_EQ(CPStrVecDataAt(v, 0), nullptr);
  char16_t buffer[16];
  // One buffer serves all these entries, so a vector that kept pointers would show the last text
  // everywhere. The longest, -arg19999, needs 10 of the 16 elements.
  for (int i = 0; i < 20000; ++i) {
    IsamSprintf(buffer, u"-arg%d", i);  // a short-lived buffer, as the module's callers use
    CPStrVecAdd(v, buffer);
  }
  // An empty text is an entry like the others: index 20000 gives "", while an index past the end
  // gives null.
  CPStrVecAdd(v, u"");
  ASSERT_EQ(CPStrVecSize(v), 20001u);
  EXPECT_EQ(std::u16string(CPStrVecDataAt(v, 0)), u"-arg0");
  EXPECT_EQ(std::u16string(CPStrVecDataAt(v, 12345)), u"-arg12345");
  EXPECT_EQ(std::u16string(CPStrVecDataAt(v, 20000)), u"");
  EXPECT_EQ(CPStrVecDataAt(v, 20001), nullptr);
  // A bounds check that added one to the index would wrap to 0 here and let it through.
  EXPECT_EQ(CPStrVecDataAt(v, UINT64_MAX), nullptr);
  CPStrVecDelete(v);
}

}  // namespace
