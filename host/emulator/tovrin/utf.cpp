// UTF-16 <-> UTF-8 for the stand-in's own use. Ill-formed input becomes U+FFFD, one for each
// maximal ill-formed subsequence, as Unicode recommends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal.h"

namespace hostemu::detail {

namespace {

// Output gathered on the stack and appended a piece at a time, not a character at a time;
// flush() puts the last piece in.
template <class Char>
class PieceWriter {
 public:
  static constexpr std::size_t kSize = 4096;
  explicit PieceWriter(std::basic_string<Char>& out) : out_(out) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Room for at least `count` (at most kSize) characters at the returned place.
  Char* room(std::size_t count) {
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
  std::basic_string<Char>& out_;
  Char piece_[kSize];
  std::size_t used_ = 0;
};

void put_utf8(PieceWriter<char>& out, char32_t c) {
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

// Copies the run of characters below 0x80 at text[i...] to the other form, as far as the
// piece has room; gives the new index. Both forms write ASCII as itself, one unit each.
template <class Out, class In>
std::size_t put_ascii_run(PieceWriter<Out>& out, std::basic_string_view<In> text, std::size_t i) {
  const auto unit = [&text](std::size_t k) { return static_cast<std::make_unsigned_t<In>>(text[k]); };
  Out* o = out.room(1);
  const std::size_t end = i + std::min(text.size() - i, out.room_left());
  std::size_t j = i;
  // Sixteen at a time while the run lasts, then one at a time.
  constexpr std::size_t kBlock = 16;
  for (; end - j >= kBlock; j += kBlock, o += kBlock) {
    unsigned any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= unit(j + k);
    if (any >= 0x80) break;
    for (std::size_t k = 0; k < kBlock; ++k) o[k] = static_cast<Out>(unit(j + k));
  }
  while (j < end && unit(j) < 0x80) *o++ = static_cast<Out>(unit(j++));
  out.wrote(j - i);
  return j;
}

void put_utf16(PieceWriter<char16_t>& out, char32_t c) {
  char16_t* o = out.room(2);
  if (c < 0x10000) {
    o[0] = static_cast<char16_t>(c);
    out.wrote(1);
  } else {
    c -= 0x10000;
    o[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    o[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    out.wrote(2);
  }
}

// Room enough for the UTF-8 form of `text`: one byte a unit, one more from U+0080 on and
// another from U+0800 on. Exact but for surrogate pairs, which take two bytes fewer.
std::size_t utf8_room(std::u16string_view text) {
  // Counted in blocks small enough for a 16-bit count, which the vector units take eight at a time.
  constexpr std::size_t kBlock = 0x7FFF;
  std::size_t room = text.size();
  for (std::size_t start = 0; start < text.size(); start += kBlock) {
    std::uint16_t extra = 0;
    for (const char16_t unit : text.substr(start, kBlock)) {
      extra = static_cast<std::uint16_t>(extra + (unit >= 0x80) + (unit >= 0x800));
    }
    room += extra;
  }
  return room;
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  // Sized once: text beyond ASCII would otherwise outgrow a guess and be copied to twice the room.
  std::string result;
  result.reserve(utf8_room(text));
  PieceWriter<char> out(result);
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
  // Never more units than bytes: a sequence of four gives two, every other byte at most one.
  std::u16string result;
  result.reserve(text.size());
  PieceWriter<char16_t> out(result);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      i = put_ascii_run(out, text, i);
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
      put_utf16(out, 0xFFFD);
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
      put_utf16(out, 0xFFFD);  // the bytes taken so far form one ill-formed subsequence
    }
    i = j;
  }
  out.flush();
  return result;
}

}  // namespace hostemu::detail
