// HostString and HostStringVector: growable wide texts and ordered lists of them.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "internal.h"
#include "tovrin.h"
#include "tovrin/string_data.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <emmintrin.h>
#define TOVRIN_SSE2 1
#endif

namespace {

#ifdef TOVRIN_SSE2
// Aligned 16-byte reads never cross into another page, so reading past the NUL within the last
// block is safe; the address sanitizer cannot know that, hence the exemption.
__attribute__((no_sanitize_address)) std::size_t wide_length(const char16_t* text) {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  const auto* block = reinterpret_cast<const __m128i*>(address & ~std::uintptr_t{15});
  // Units of the first block that lie before `text` are not looked at.
  unsigned mask = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), _mm_setzero_si128())));
  mask &= ~0u << (address & 15);
  while (mask == 0) {
    ++block;
    mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), _mm_setzero_si128())));
  }
  const auto nul = reinterpret_cast<std::uintptr_t>(block) + static_cast<unsigned>(__builtin_ctz(mask));
  return (nul - address) / sizeof(char16_t);
}
#else
std::size_t wide_length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }
#endif

}  // namespace

namespace hostemu::detail {

std::u16string_view wide_view(const char16_t* text) {
  if (text == nullptr) return std::u16string_view();
  return std::u16string_view(text, wide_length(text));
}

}  // namespace hostemu::detail

extern "C" {

HostString CPStringCreate(void) {
  if (hostemu::detail::should_fail("CPStringCreate")) return nullptr;
  return new (std::nothrow) HostStringData();
}

void CPStringDelete(HostString string) { delete string; }

void CPStringAdd(HostString string, const char16_t* text) {
  if (string) string->text.append(hostemu::detail::wide_view(text));
}

void CPStringAddStr(HostString string, HostString other) {
  if (!string || !other) return;
  // A handle appended to itself doubles its text; append from a copy to stay defined.
  if (string == other) {
    const std::u16string copy = other->text;
    string->text.append(copy);
  } else {
    string->text.append(other->text);
  }
}

void CPStringAddChar(HostString string, char16_t character) {
  if (string) string->text.push_back(character);
}

void CPStringClear(HostString string) {
  if (string) string->text.clear();
}

void CPStringSet(HostString string, const char16_t* text) {
  if (!string) return;
  // `text` may point into the handle's own text.
  std::u16string copy(hostemu::detail::wide_view(text));
  string->text.swap(copy);
}

int32_t CPStringPrintf(HostString string, const char16_t* format, ...) {
  if (!string) return -1;
  va_list args;
  va_start(args, format);
  std::u16string text = hostemu::detail::vformat(format, args);
  va_end(args);
  string->text.swap(text);
  const std::size_t size = string->text.size();
  return size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(size);
}

const char16_t* CPStringGet(HostString string) { return string ? string->text.c_str() : u""; }

int32_t CPStringEmpty(HostString string) { return !string || string->text.empty() ? 1 : 0; }

uint64_t CPStringFindChr(HostString string, char16_t character, uint64_t start) {
  if (!string || start >= string->text.size()) return CPStringNPos();
  const std::size_t found = string->text.find(character, static_cast<std::size_t>(start));
  return found == std::u16string::npos ? CPStringNPos() : static_cast<uint64_t>(found);
}

uint64_t CPStringNPos(void) { return std::numeric_limits<uint64_t>::max(); }

HostStringVector CPStrVecCreate(void) { return new (std::nothrow) HostStringVectorData(); }

void CPStrVecAdd(HostStringVector vector, const char16_t* text) {
  if (vector) vector->items.emplace_back(hostemu::detail::wide_view(text));
}

uint64_t CPStrVecSize(HostStringVector vector) { return vector ? vector->items.size() : 0; }

const char16_t* CPStrVecDataAt(HostStringVector vector, uint64_t index) {
  if (!vector || index >= vector->items.size()) return nullptr;
  return vector->items[static_cast<std::size_t>(index)].c_str();
}

void CPStrVecDelete(HostStringVector vector) { delete vector; }

}  // extern "C"
