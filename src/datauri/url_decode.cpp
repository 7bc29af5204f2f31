#include <string>

#include "base64/base64.h"
#include "datauri/datauri.h"

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The byte of a "%XX" escape at `text`, or -1 when `text` holds none. "%00" is kept as text: a
// NUL in the decoded name would end it early, and "a.txt%00.png" would pass the image test and
// then be read as a.txt.
int EscapedByte(const char16_t* text) {
  if (text[0] != u'%') return -1;
  const int high = HexValue(text[1]);
  if (high < 0) return -1;
  const int low = HexValue(text[2]);
  if (low < 0) return -1;
  const int byte = high * 16 + low;
  return byte != 0 ? byte : -1;
}

}  // namespace

std::u16string UrlDecodeUtf8(const char16_t* text) {
  std::u16string decoded;
  const char16_t* position = text;
  while (*position != u'\0') {
    if (EscapedByte(position) < 0) {
      // Kept as it is, also an unpaired surrogate: only escapes are decoded.
      decoded.push_back(*position++);
      continue;
    }
    // A run of escapes is one byte sequence, so that a character escaped as several bytes is
    // read whole. Literal characters never continue a sequence: in UTF-8 each would begin anew.
    std::string bytes;
    for (int byte = EscapedByte(position); byte >= 0; byte = EscapedByte(position)) {
      bytes.push_back(static_cast<char>(byte));
      position += 3;
    }
    const std::u16string characters = Utf8ToWide(bytes.data(), bytes.size());
    // Bytes that are no UTF-8 cannot be decoded: then the text stays as it was.
    if (WideToUtf8(characters.data(), characters.size()) != bytes) return text;
    decoded += characters;
  }
  return decoded;
}
