// The SQL runtime's side of the attachment store: downloading a stored attachment, the
// extension check and storing new attachments. Which paths belong to the store is stavon's call.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace fs = std::filesystem;

namespace {

void fail(const char16_t* operation, const std::u16string& why) {
  hostemu::detail::set_last_error_text(std::u16string(operation) + u": " + why);
}

std::u16string text(std::string_view utf8) { return hostemu::detail::from_utf8(utf8); }

// Extensions of programs and scripts that a system could run when the attachment is opened.
constexpr std::string_view kRefusedExtensions[] = {
    "exe", "dll", "com", "bat", "cmd", "ps1", "psm1", "psd1", "vbs", "vbe", "js", "jse", "wsf", "wsh",
    "hta", "jar", "msi", "msp", "scr", "pif", "cpl", "msc", "lnk", "reg", "sh", "bash", "so",
};

constexpr int kMaxNameAttempts = 10000;

// Creates the attachment's file without replacing one: another process may store under the same
// name at the same time. A name in use gives way to "stem-2.ext", "stem-3.ext", and so on.
std::FILE* create_exclusively(const char16_t* name, fs::path* file, std::u16string* why) {
  const fs::path first = *file;
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    fs::path candidate = first;
    if (attempt > 1) {
      fs::path variant = first.stem();
      variant += "-" + std::to_string(attempt);
      variant += first.extension();
      candidate.replace_filename(variant);
    }
    std::FILE* out = hostemu::detail::open_new_for_writing(candidate);
    const int error = errno;
    if (out != nullptr) {
      *file = std::move(candidate);
      return out;
    }
    if (error != EEXIST) {
      *why = u"cannot create the attachment " + std::u16string(name) + u" in the store: " + text(std::strerror(error));
      return nullptr;
    }
  }
  *why = u"no free name for the attachment " + std::u16string(name) + u" in the store";
  return nullptr;
}

}  // namespace

extern "C" {

int32_t sql_attachment_download(const char16_t* source, const char16_t* target) {
  try {
    if (hostemu::detail::should_fail("sql_attachment_download")) {
      fail(u"sql_attachment_download", u"the attachment store is not available");
      return 0;
    }
    if (target == nullptr || *target == u'\0') {
      fail(u"sql_attachment_download", u"no target file given");
      return 0;
    }
    fs::path file;
    std::u16string why;
    if (!hostemu::detail::find_attachment(source, &file, &why)) {
      fail(u"sql_attachment_download", why);
      return 0;
    }
    const fs::path local = hostemu::detail::path_from_utf8(hostemu::detail::to_utf8(target));
    const std::error_code error = hostemu::detail::copy_file_over(file, local);
    if (error) {
      fail(u"sql_attachment_download", u"cannot copy " + std::u16string(source) + u" to " + std::u16string(target) +
                                           u": " + text(error.message()));
      return 0;
    }
    return 1;
  } catch (...) {
    fail(u"sql_attachment_download", u"out of memory");
    return 0;
  }
}

int32_t sql_check_ext(const char16_t* extension) try {
  if (extension == nullptr || extension[0] != u'.' || extension[1] == u'\0') return 0;
  std::string lower;
  for (const char16_t* c = extension + 1; *c != u'\0'; ++c) {
    // A separator (or ':', which opens a Windows stream name) makes it a path, not an extension.
    if (*c == u'/' || *c == u'\\' || *c == u':') return 0;
    const char16_t folded = (*c >= u'A' && *c <= u'Z') ? static_cast<char16_t>(*c - u'A' + u'a') : *c;
    lower.push_back(folded < 0x80 ? static_cast<char>(folded) : '?');
  }
  // Windows drops trailing dots and blanks from a file name: ".exe." would still run.
  while (!lower.empty() && (lower.back() == '.' || lower.back() == ' ')) lower.pop_back();
  if (lower.empty()) return 0;
  // The system goes by what follows the last dot: ".tar.exe" is a program.
  const std::string last = lower.substr(lower.rfind('.') + 1);
  return std::find(std::begin(kRefusedExtensions), std::end(kRefusedExtensions), last) == std::end(kRefusedExtensions)
             ? 1
             : 0;
} catch (...) {
  return 0;
}

int64_t sql_attachment_set_data(const char16_t* name, const void* data, uint64_t size, int64_t /*opaque*/,
                                int32_t /*one*/) {
  try {
    if (hostemu::detail::should_fail("sql_attachment_set_data")) {
      fail(u"sql_attachment_set_data", u"the attachment store is not available");
      return 0;
    }
    if (data == nullptr && size != 0) {
      fail(u"sql_attachment_set_data", u"no data given");
      return 0;
    }
    fs::path file;
    std::u16string why;
    if (!hostemu::detail::attachment_target(name, &file, &why)) {
      fail(u"sql_attachment_set_data", why);
      return 0;
    }
    std::FILE* out = create_exclusively(name, &file, &why);
    if (out == nullptr) {
      fail(u"sql_attachment_set_data", why);
      return 0;
    }
    const bool written = size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), out) == size;
    const int write_error = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
      const int saved = !written ? write_error : errno;
      std::error_code ignored;
      fs::remove(file, ignored);
      fail(u"sql_attachment_set_data", u"cannot write the attachment " + std::u16string(name) + u": " +
                                           text(std::strerror(saved)));
      return 0;
    }
    return 1;
  } catch (...) {
    fail(u"sql_attachment_set_data", u"out of memory");
    return 0;
  }
}

}  // extern "C"
