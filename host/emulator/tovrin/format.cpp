// The host's wide formatter. It knows a handful of conversions; any other '%' sequence is
// printed as it stands and takes no argument, so a stray format can never read past the
// arguments that were passed.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "internal.h"

namespace hostemu::detail {

namespace {

// Longest precision taken for %.Nf; a longer one is printed literally.
constexpr int kMaxPrecision = 60;

void append_ascii(std::u16string& out, const char* text) {
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
}

void append_fixed(std::u16string& out, double value, int precision) {
  char small[128];
  const int needed = std::snprintf(small, sizeof small, "%.*f", precision, value);
  if (needed < 0) return;
  if (static_cast<std::size_t>(needed) < sizeof small) {
    append_ascii(out, small);
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(needed) + 1);
  std::snprintf(big.data(), big.size(), "%.*f", precision, value);
  append_ascii(out, big.data());
}

}  // namespace

std::u16string vformat(const char16_t* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  const char16_t* p = format;
  while (*p) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    const char16_t* start = p++;  // at the '%'
    char number[32];
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
    } else if (*p == u's') {
      const char16_t* text = va_arg(args, const char16_t*);
      out.append(text ? text : u"(null)");
      ++p;
    } else if (*p == u'd') {
      std::snprintf(number, sizeof number, "%d", va_arg(args, int32_t));
      append_ascii(out, number);
      ++p;
    } else if (*p == u'u') {
      std::snprintf(number, sizeof number, "%u", va_arg(args, uint32_t));
      append_ascii(out, number);
      ++p;
    } else if (p[0] == u'l' && p[1] == u'l' && p[2] == u'd') {
      std::snprintf(number, sizeof number, "%lld", static_cast<long long>(va_arg(args, int64_t)));
      append_ascii(out, number);
      p += 3;
    } else if (p[0] == u'l' && p[1] == u'l' && p[2] == u'u') {
      std::snprintf(number, sizeof number, "%llu",
                    static_cast<unsigned long long>(va_arg(args, uint64_t)));
      append_ascii(out, number);
      p += 3;
    } else if (*p == u'.') {
      const char16_t* q = p + 1;
      int precision = 0;
      bool too_long = false;
      while (*q >= u'0' && *q <= u'9') {
        if (!too_long) precision = precision * 10 + (*q - u'0');
        if (precision > kMaxPrecision) too_long = true;
        ++q;
      }
      if (*q == u'f' && !too_long) {
        append_fixed(out, va_arg(args, double), precision);
        p = q + 1;
      } else {
        out.append(start, q);  // not a conversion we know: print it, take no argument
        p = q;
      }
    } else {
      out.push_back(u'%');  // the next character, if any, is printed as ordinary text
    }
  }
  return out;
}

std::u16string format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = vformat(format, args);
  va_end(args);
  return out;
}

}  // namespace hostemu::detail
