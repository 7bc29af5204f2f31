// The base64 codec: RFC 4648 vectors, the edges of encoding and of where decoding stops, and
// round trips of random bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base64/base64.h"

namespace {

// A character's index here is its six-bit value, so the order matters: EveryByteValue computes
// expected bytes from the index, and RandomRoundTrips uses the string to find where data ends and
// padding begins.
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Copies char by char into one UTF-16 unit each, which is right only for ASCII. Where char is
// signed, a byte such as 0x80 would turn into U+FF80.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// RFC 4648 section 10.
struct Vector {
  const char* bytes;
  const char* text;
};
// Lengths 0 to 6 meet each remainder mod 3 at least twice. The bytes are measured with strlen, so
// a vector holding a NUL would be cut short here; such input belongs in EncodeEdges.
const Vector kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsEncodeInEveryForm) {
  for (const Vector& v : kRfcVectors) {
    SCOPED_TRACE(v.bytes);
    const size_t n = std::strlen(v.bytes);
    EXPECT_EQ(Base64Encode(v.bytes, n), v.text);
    EXPECT_EQ(Base64EncodeW(v.bytes, n), Widen(v.text));

    // The longest text has 8 characters, which leaves room for its NUL and at least one '#' behind
    // it.
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    Base64EncodeToBuffer(v.bytes, n, buffer);
    EXPECT_STREQ(buffer, v.text);
    // For "Zg==" the NUL stands at index 4, so index 5 must still hold the filler.
    EXPECT_EQ(buffer[std::strlen(v.text) + 1], '#') << "written past the NUL";
  }
}

TEST(Base64, RfcVectorsDecodeInEveryForm) {
  for (const Vector& v : kRfcVectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(Base64Decode(v.text), v.bytes);
    EXPECT_EQ(Base64DecodeW(Widen(v.text)), v.bytes);
    EXPECT_EQ(Base64DecodeToWide(Widen(v.text)), Widen(v.bytes));
  }
}

TEST(Base64, EncodeEdges) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Worked for byte 128: its bits 10000000 split into 100000 and 00, the latter filled up with
  // four zero bits. That gives the values 32 and 0, so "gA" and two '='.
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", std::string(1, '\0'), "AA=="},
      {"two bytes", std::string(2, '\0'), "AAA="},
      {"three bytes", std::string(3, '\0'), "AAAA"},
      // Values 63 and 48: high bytes count as unsigned.
      {"byte 255", "\xFF", "/w=="},
      {"byte 128", "\x80", "gA=="},
      {"three bytes 255", "\xFF\xFF\xFF", "////"},
      {"NUL inside", std::string("a\0b", 3), "YQBi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(Base64EncodeW(c.bytes.data(), c.bytes.size()), Widen(c.text));
  }
}

TEST(Base64, EncodeNullWithCountZero) {
  EXPECT_EQ(Base64Encode(nullptr, 0), "");
  EXPECT_EQ(Base64EncodeW(nullptr, 0), u"");
  char buffer[2] = {'#', '#'};
  // Even with nothing to encode the terminator is written, and nothing beyond it.
  Base64EncodeToBuffer(nullptr, 0, buffer);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '#');
}

TEST(Base64, LongInputsStayOnOneLine) {
  // 57 bytes fill exactly 76 characters, the line length of MIME base64; 58 is the first length to
  // exceed it.
  for (const size_t n : {size_t{57}, size_t{58}, size_t{1000}, size_t{100000}}) {
    SCOPED_TRACE(n);
    const std::string bytes(n, '\x5A');
    const std::string text = Base64Encode(bytes.data(), n);
    // The integer division comes first and counts started groups: 58 bytes give 60 / 3 = 20
    // groups, so 80 characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64EncodeW(bytes.data(), n).find_first_of(u"\r\n"), std::u16string::npos);
  }
  EXPECT_EQ(Base64Encode(std::string(57, 'x').data(), 57).size(), 76u);
}

// Where decoding stops, and what a short last group gives.
TEST(Base64, DecodeStopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string bytes;
  };
  // In the "Zh" row, Z is 25 and h is 33, bits 011001 100001. The first eight make 0x66, 'f', and
  // the remaining 0001 is dropped, although an encoder would write "Zg". The NUL row passes its
  // count of 9 because a plain literal would end at the NUL.
  const Case cases[] = {
      {"empty", u"", ""},
      {"line break after the first line", u"Zm9v\nYmFy", "foo"},
      {"CR LF after the first line", u"Zm9v\r\nYmFy", "foo"},
      {"leading blank", u" Zm9v", ""},
      {"leading tab", u"\tZm9v", ""},
      {"leading '='", u"=Zm9v", ""},
      {"'=' after a full group", u"Zm9v=YmFy", "foo"},
      {"'=' after two characters of a group", u"Zm9vYg=YmFy", "foob"},
      {"'=' after three characters of a group", u"Zm9vYmE=YmFy", "fooba"},
      {"padding is optional", u"Zm9vYg", "foob"},
      {"one character left over is ignored", u"Zm9vY", "foo"},
      {"two characters left over give one byte", u"Zm9vYm", "foob"},
      {"three characters left over give two bytes", u"Zm9vYmE", "fooba"},
      {"low bits of a short group are not examined", u"Zh", "f"},
      {"a single character gives nothing", u"Z", ""},
      {"'-' ends the data", u"Zm9v-YmFy", "foo"},
      {"'_' ends the data", u"Zm9v_YmFy", "foo"},
      {"'.' ends the data", u"Zm9v.YmFy", "foo"},
      {"NUL ends the data", std::u16string(u"Zm9v\0YmFy", 9), "foo"},
      {"non-ASCII character ends the data", u"Zm9vYg\u00E9YmFy", "foob"},
      {"character outside the BMP ends the data", u"Zm9v\U0001F600YmFy", "foo"},
      {"valid base64 after the stop is ignored", u"Zm9v Zm9v", "foo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64DecodeW(c.text), c.bytes);
    // The narrow decoder sees the same text as UTF-8 bytes, 128 and above included.
    EXPECT_EQ(Base64Decode(WideToUtf8(c.text.data(), c.text.size())), c.bytes);
  }
}

// Exactly the 64 alphabet bytes pass, each with its alphabet position as value; no locale can
// widen the set.
TEST(Base64, EveryByteValue) {
  // The counter is an int because an eight-bit one could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    // The tested byte leads a full group whose other values are zero, so its value lands in the
    // top six bits of the first byte: 'B', value 1, gives 04 00 00. A byte outside the alphabet
    // stops decoding at once and leaves nothing.
    const std::string bytes = Base64Decode(std::string(1, c) + "AAA");
    const size_t position = kAlphabet.find(c);
    if (position == std::string::npos) {
      EXPECT_EQ(bytes, "");
    } else {
      ASSERT_EQ(bytes.size(), 3u);
      // The cast keeps values from 128 up from comparing as negative where char is signed; the
      // largest, 63 << 2 = 252, still fits a byte.
      EXPECT_EQ(static_cast<unsigned char>(bytes[0]), position << 2);
      EXPECT_EQ(bytes.substr(1), std::string(2, '\0'));
    }
  }
}

TEST(Base64, RandomRoundTrips) {
  std::mt19937_64 random(0x6261736536345FULL);  // fixed seed: failures repeat
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (const size_t n : {255, 256, 1000, 4095, 4096, 4097, 65535, 65536, 65537, 1 << 20}) {
    lengths.push_back(n);
  }
  for (const size_t n : lengths) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    // One generator runs through all lengths, so the bytes of a length depend on those drawn
    // before it. Adding, removing or reordering lengths changes the data of every later one.
    for (char& b : bytes) b = static_cast<char>(random());

    const std::string text = Base64Encode(bytes.data(), n);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    const size_t data_chars = text.find('=') == std::string::npos ? text.size() : text.find('=');
    // The first character outside the alphabet must be the first '=', or there must be none when
    // the text has no padding.
    ASSERT_EQ(text.find_first_not_of(kAlphabet), data_chars == text.size() ? std::string::npos : data_chars);
    // One byte over a full group needs two '=', two bytes need one. The outer % 3 turns the 3 of a
    // full group into 0.
    ASSERT_EQ(text.size() - data_chars, (3 - n % 3) % 3) << "padding";
    ASSERT_EQ(Base64EncodeW(bytes.data(), n), Widen(text));
    ASSERT_EQ(Base64Decode(text), bytes);
    ASSERT_EQ(Base64DecodeW(Widen(text)), bytes);
  }
}

TEST(Base64, DecodeToWideReadsUtf8) {
  // Holds UTF-8 sequences of one, two, three and four bytes; the last becomes a surrogate pair in
  // the wide result.
  const std::string utf8 = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(Base64DecodeToWide(Base64EncodeW(utf8.data(), utf8.size())), u"h\u00E9llo \u20AC \U0001F600");
}

// Bytes that are not UTF-8 come back as the replacement character.
TEST(Base64, DecodeToWideOfInvalidUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string wide;
  };
  // The literal "a\xFF" is split before "b" because b is a hex digit and would otherwise join the
  // escape. The E2 82 row expects one replacement character for the whole truncated sequence, not
  // one per byte, and the C3 row expects the following 'x' to survive.
  const Case cases[] = {
      {"byte 255", "a\xFF" "b", u"a\uFFFDb"},
      {"lone continuation byte", "\x80", u"\uFFFD"},
      {"truncated sequence at the end", "ok\xE2\x82", u"ok\uFFFD"},
      {"truncated sequence before ASCII", "\xC3x", u"\uFFFDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64DecodeToWide(Base64EncodeW(c.bytes.data(), c.bytes.size())), c.wide);
  }
}

}  // namespace
