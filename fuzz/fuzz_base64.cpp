// The base64 codec and the URL decoder on arbitrary input: the bytes as narrow text, the same
// bytes as UTF-16LE units. Beyond not crashing, each result is checked against what the
// declarations promise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base64/base64.h"
#include "datauri/datauri.h"
#include "fuzz_support.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_base64: %s\n", what);
  std::abort();
}

bool InAlphabet(unsigned c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Bytes that the leading run of `count` alphabet characters decodes to.
size_t DecodedSize(size_t count) { return count / 4 * 3 + (count % 4 > 1 ? count % 4 - 1 : 0); }

template <class Text>
size_t LeadingAlphabet(const Text& text) {
  size_t count = 0;
  while (count < text.size() && InAlphabet(static_cast<unsigned>(text[count]))) ++count;
  return count;
}

void CheckNarrowDecode(const std::string& text) {
  const std::string decoded = Base64Decode(text);
  const size_t run = LeadingAlphabet(text);
  if (decoded.size() != DecodedSize(run)) Fail("Base64Decode: wrong length");
  // Whole groups encode back to the characters they came from.
  const size_t whole = run / 4 * 4;
  if (Base64Encode(decoded.data(), whole / 4 * 3) != text.substr(0, whole)) Fail("Base64Decode: groups differ");
  // Whatever follows the data is ignored.
  if (Base64Decode(text.substr(0, run)) != decoded) Fail("Base64Decode: the rest was read");
}

void CheckWideDecode(const std::u16string& text) {
  const std::string decoded = Base64DecodeW(text);
  // Every alphabet character is ASCII, so the run ends where the wide text's run ends.
  if (decoded.size() != DecodedSize(LeadingAlphabet(text))) Fail("Base64DecodeW: wrong length");
  Base64DecodeToWide(text);
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = Base64Encode(data, size);
  if (encoded.size() != (size + 2) / 3 * 4) Fail("Base64Encode: wrong length");
  if (Base64Decode(encoded) != bytes) Fail("Base64Decode(Base64Encode(x)) != x");
  const std::u16string wide = Base64EncodeW(data, size);
  if (wide != std::u16string(encoded.begin(), encoded.end())) Fail("Base64EncodeW differs from Base64Encode");
  if (Base64DecodeW(wide) != bytes) Fail("Base64DecodeW(Base64EncodeW(x)) != x");
  std::vector<char> buffer(4 * ((size + 2) / 3) + 1, '\x7f');
  Base64EncodeToBuffer(data, size, buffer.data());
  if (std::string(buffer.data()) != encoded || buffer.back() != '\0') Fail("Base64EncodeToBuffer differs");
}

void CheckUrlDecode(const std::u16string& text) {
  const std::u16string decoded = UrlDecodeUtf8(text.c_str());
  if (decoded.find(u'\0') != std::u16string::npos) Fail("UrlDecodeUtf8: a NUL in the result");
  // Three characters give at most one byte, and a byte at most one UTF-16 unit.
  if (decoded.size() > text.size()) Fail("UrlDecodeUtf8: the result is longer");
  if (text.find(u'%') == std::u16string::npos && decoded != text) Fail("UrlDecodeUtf8: a text without % changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string units = fuzz::Utf16Units(data, size);
  CheckNarrowDecode(std::string(reinterpret_cast<const char*>(data), size));
  CheckWideDecode(units);
  CheckRoundTrip(data, size);
  // The decoder takes a C text; one character per byte keeps ASCII escapes easy to reach.
  CheckUrlDecode(fuzz::UpToNul(units));
  CheckUrlDecode(fuzz::UpToNul(fuzz::Latin1Units(data, size)));
  return 0;
}
