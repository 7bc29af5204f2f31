// Decoding rows where the systems' UTF-8 decoders differ (replacement counts, a buffer cut
// inside a surrogate pair), kept per platform (utf8_rows_posix.cpp, utf8_rows_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace platform_test {

struct DecodeRow {
  const char* name;
  std::string in;
  std::u16string out;
  bool one_short_fails = true;  // a buffer one unit short gives 0
};

const std::vector<DecodeRow>& platform_decode_rows();

}  // namespace platform_test
