// Overlong forms, encoded surrogates and values past U+10FFFF give one U+FFFD per byte, as every
// byte is a maximal subpart of its own (Unicode's recommended practice); a pair that does not fit
// gives 0.
#include "utf8_rows.h"

namespace platform_test {

const std::vector<DecodeRow>& platform_decode_rows() {
  static const std::vector<DecodeRow> rows = {
      {"astral", "\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF", u"\U0001D11E\U0010FFFF"},
      {"overlong E0 80 AF", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate ED A0 80", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  return rows;
}

}  // namespace platform_test
