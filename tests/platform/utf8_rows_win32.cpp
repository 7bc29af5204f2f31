// Overlong forms, encoded surrogates and values past U+10FFFF as MultiByteToWideChar counts
// them with CP_UTF8 and flags 0: the lead byte and its first continuation byte give one U+FFFD.
// Measured under Wine 8.0, where these tests run.
#include "utf8_rows.h"

namespace platform_test {

const std::vector<DecodeRow>& platform_decode_rows() {
  static const std::vector<DecodeRow> rows = {
      // Wine 8.0 cuts a buffer one unit short inside the last pair, giving 3 instead of 0; the
      // module converts with the exact size only.
      {"astral", "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF", u"\U0001D11E\U0010FFFF", false},
      {"overlong E0 80 AF", "\xE0\x80\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate ED A0 80", "\xED\xA0\x80", u"\uFFFD\uFFFD"},
      {"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
  };
  return rows;
}

}  // namespace platform_test
