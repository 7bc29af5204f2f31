// AVX2 versions of the codec's loops (the classic shuffle-and-multiply base64 technique), and
// an SSE2 narrowing of ASCII runs. Other processors get the scalar loops alone.
#include "base64/simd.h"

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BASE64_X86 1
#include <immintrin.h>
#endif

namespace base64_internal {

#ifdef BASE64_X86

namespace {

#define BASE64_AVX2 __attribute__((target("avx2")))

// 24 bytes, as two lanes of 12, to four 6-bit values per three bytes, each in its own byte, in
// the order of the text.
BASE64_AVX2 __m256i SixBitValues(const unsigned char* in) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
  __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                              1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                        _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(ac, bd);
}

// Values 0..63 to their alphabet characters: an offset chosen by the value's range.
BASE64_AVX2 __m256i Characters(__m256i values) {
  // 0 for a-z, 1..10 for 0-9, 11 for '+', 12 for '/', 13 for A-Z.
  __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                  _mm256_set1_epi8(13)));
  const __m256i offsets = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
}

BASE64_AVX2 size_t EncodeNarrow(const unsigned char* in, size_t count, char* out) {
  size_t done = 0;
  for (; count - done >= 28; done += 24, out += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Characters(SixBitValues(in + done)));
  }
  return done;
}

BASE64_AVX2 size_t EncodeWide(const unsigned char* in, size_t count, char16_t* out) {
  size_t done = 0;
  for (; count - done >= 28; done += 24, out += 32) {
    const __m256i text = Characters(SixBitValues(in + done));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(text)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(text, 1)));
  }
  return done;
}

BASE64_AVX2 size_t Decode(const unsigned char* in, size_t count, unsigned char* out) {
  // Bit sets by low and high nibble: a byte is in the alphabet when its two sets share no bit.
  const __m256i low_sets = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i high_sets = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by its high nibble ('/' apart).
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  size_t done = 0;
  for (; count - done >= 32; done += 32, out += 24) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(low_sets, low), _mm256_shuffle_epi8(high_sets, high))) {
      break;
    }
    const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    const __m256i values =
        _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(slash, high)));
    // Four 6-bit values to 24 bits in each 32-bit word, then the three bytes of each word in
    // order, packed into the low 24 bytes.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    words = _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1,
                                                        -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                                                        13, 12, -1, -1, -1, -1));
    words = _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
  }
  return done;
}

// Asked once at load; the processor's features are read first, as a load-time initializer may run
// before the runtime's own.
bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kHaveAvx2 = DetectAvx2();

}  // namespace

size_t EncodeBlocks(const unsigned char* in, size_t count, char* out) {
  return kHaveAvx2 && count >= 28 ? EncodeNarrow(in, count, out) : 0;
}

size_t EncodeBlocks(const unsigned char* in, size_t count, char16_t* out) {
  return kHaveAvx2 && count >= 28 ? EncodeWide(in, count, out) : 0;
}

size_t DecodeBlocks(const unsigned char* in, size_t count, unsigned char* out) {
  return kHaveAvx2 ? Decode(in, count, out) : 0;
}

size_t NarrowAscii(const char16_t* text, size_t length, char* out) {
  size_t done = 0;
  const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; length - done >= 16; done += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), high_bits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(a, b));
  }
  for (; done < length && text[done] < 0x80; ++done) out[done] = static_cast<char>(text[done]);
  return done;
}

#else

size_t EncodeBlocks(const unsigned char*, size_t, char*) { return 0; }
size_t EncodeBlocks(const unsigned char*, size_t, char16_t*) { return 0; }
size_t DecodeBlocks(const unsigned char*, size_t, unsigned char*) { return 0; }

size_t NarrowAscii(const char16_t* text, size_t length, char* out) {
  size_t done = 0;
  for (; done < length && text[done] < 0x80; ++done) out[done] = static_cast<char>(text[done]);
  return done;
}

#endif

}  // namespace base64_internal
