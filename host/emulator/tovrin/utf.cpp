// UTF-16 <-> UTF-8 for the stand-in's own use. Ill-formed input becomes U+FFFD, one for each
// maximal ill-formed subsequence, as Unicode recommends.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "internal.h"

namespace hostemu::detail {

namespace {

// Output gathered on the stack and appended a piece at a time, not a character at a time;
// flush() puts the last piece in.
class PieceWriter {
 public:
  static constexpr std::size_t kSize = 4096;
  explicit PieceWriter(std::string& out) : out_(out) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Room for at least `count` (at most kSize) characters at the returned place.
  char* room(std::size_t count) {
    if (kSize - used_ < count) flush();
    return piece_ + used_;
  }
  std::size_t room_left() const { return kSize - used_; }
  void wrote(std::size_t count) { used_ += count; }
  void flush() {
    out_.append(piece_, used_);
    used_ = 0;
  }

 private:
  std::string& out_;
  char piece_[kSize];
  std::size_t used_ = 0;
};

void put_utf8(PieceWriter& out, char32_t c) {
  char* o = out.room(4);
  std::size_t n;
  if (c < 0x80) {
    o[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    o[0] = static_cast<char>(0xC0 | (c >> 6));
    o[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    o[0] = static_cast<char>(0xE0 | (c >> 12));
    o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    o[0] = static_cast<char>(0xF0 | (c >> 18));
    o[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    o[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.wrote(n);
}

// Copies the run of units below 0x80 at text[i...] as bytes, as far as the piece has room;
// gives the new index.
std::size_t put_ascii_run(PieceWriter& out, std::u16string_view text, std::size_t i) {
  char* o = out.room(1);
  const std::size_t end = i + std::min(text.size() - i, out.room_left());
  std::size_t j = i;
  // Eight units at a time while the run lasts, then one at a time.
  for (; end - j >= 8; j += 8, o += 8) {
    char16_t any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= text[j + k];
    if (any >= 0x80) break;
    for (std::size_t k = 0; k < 8; ++k) o[k] = static_cast<char>(text[j + k]);
  }
  while (j < end && text[j] < 0x80) *o++ = static_cast<char>(text[j++]);
  out.wrote(j - i);
  return j;
}

void put_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  PieceWriter out(result);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      i = put_ascii_run(out, text, i) - 1;
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      put_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, unit);
    }
  }
  out.flush();
  return result;
}

std::u16string from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < length; ++k, ++j) {
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (j >= text.size() || byte(j) < lo || byte(j) > hi) {
        ok = false;
        break;
      }
      c = (c << 6) | (byte(j) & 0x3F);
    }
    if (ok) {
      put_utf16(out, c);
    } else {
      out.push_back(0xFFFD);  // the bytes taken so far form one ill-formed subsequence
    }
    i = j;
  }
  return out;
}

}  // namespace hostemu::detail
