// UTF-16 <-> UTF-8 in two passes through the platform: ask for the length, size the result once,
// convert into it. Ill-formed input is the platform's to replace with U+FFFD. UTF-16 that is
// ASCII, as base64 text is, needs no platform call.
#include <algorithm>
#include <utility>
#include <vector>

#include "base64/base64.h"
#include "base64/room.h"
#include "base64/simd.h"
#include "base64/utf8_pieces.h"
#include "platform/platform.h"

namespace base64_internal {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the piece that starts at `start` ends: never between the halves of a surrogate pair.
size_t WidePieceEnd(const char16_t* text, size_t length, size_t start, size_t piece) {
  if (length - start <= piece) return length;
  size_t end = start + piece;
  if (IsHighSurrogate(text[end - 1])) --end;
  return end;
}

// Never inside a UTF-8 sequence: the next piece starts at a byte that is not a continuation
// byte. After four continuation bytes in a row no sequence can reach across, so cut anywhere.
size_t Utf8PieceEnd(const char* bytes, size_t count, size_t start, size_t piece) {
  if (count - start <= piece) return count;
  const size_t end = start + piece;
  for (size_t cut = end; cut + 3 >= end; --cut) {
    if (!IsContinuationByte(bytes[cut])) return cut;
  }
  return end;
}

// The two passes, over as many pieces as the input needs, appended to what `out` holds.
// `Convert(input, length, output, capacity)` is the platform's conversion; `PieceEnd` cuts the
// input.
template <class Out, class In, class Convert, class PieceEnd>
Out ConvertInPieces(Out out, const In* input, size_t length, size_t piece, Convert convert,
                    PieceEnd piece_end) {
  if (input == nullptr || length == 0) return out;
  const size_t prefix = out.size();
  if (length <= piece) {
    const int n = static_cast<int>(length);
    const int needed = convert(input, n, nullptr, 0);
    if (needed <= 0) return Out();
    out.resize(prefix + static_cast<size_t>(needed));
    convert(input, n, out.data() + prefix, needed);
    return out;
  }

  std::vector<int> sizes;
  size_t total = 0;
  for (size_t start = 0; start < length;) {
    const size_t end = piece_end(input, length, start, piece);
    const int needed = convert(input + start, static_cast<int>(end - start), nullptr, 0);
    if (needed <= 0) return Out();
    sizes.push_back(needed);
    total += static_cast<size_t>(needed);
    start = end;
  }
  out.resize(prefix + total);
  size_t written = prefix;
  size_t start = 0;
  for (const int size : sizes) {
    const size_t end = piece_end(input, length, start, piece);
    convert(input + start, static_cast<int>(end - start), out.data() + written, size);
    written += static_cast<size_t>(size);
    start = end;
  }
  return out;
}

}  // namespace

std::string WideToUtf8InPieces(const char16_t* text, size_t length, size_t piece) {
  if (text == nullptr || length == 0) return std::string();
  // A run of ASCII is its own UTF-8: narrowed here in one pass, written once. The platform
  // converts from the first other unit on, which starts a code point.
  std::string out;
  ReserveResult(out, length);
  constexpr size_t kRun = 4096;
  char run[kRun];
  size_t done = 0;
  while (done < length) {
    const size_t take = std::min(length - done, kRun);
    const size_t ascii = NarrowAscii(text + done, take, run);
    out.append(run, ascii);
    done += ascii;
    if (ascii < take) break;
  }
  return ConvertInPieces(std::move(out), text + done, length - done, piece, platform::utf16_to_utf8,
                         WidePieceEnd);
}

std::u16string Utf8ToWideInPieces(const char* bytes, size_t count, size_t piece) {
  return ConvertInPieces(std::u16string(), bytes, count, piece, platform::utf8_to_utf16, Utf8PieceEnd);
}

}  // namespace base64_internal

std::string WideToUtf8(const char16_t* text, size_t length) {
  return base64_internal::WideToUtf8InPieces(text, length, base64_internal::kUtf8PieceUnits);
}

std::u16string Utf8ToWide(const char* bytes, size_t count) {
  return base64_internal::Utf8ToWideInPieces(bytes, count, base64_internal::kUtf8PieceUnits);
}
