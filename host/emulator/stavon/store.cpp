// The attachment store: a directory whose regular files are the stored attachments. Every rule
// about which path names a stored attachment lives here; qorvel asks through the two detail
// functions below.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "hostemu.h"
#include "internal.h"
#include "stavon.h"

namespace fs = std::filesystem;

namespace {

// Held only while store_directory is copied or assigned, never across file system calls. A lookup
// therefore finishes with the directory it read at its start, even if another thread sets a new
// one meanwhile.
std::mutex store_mutex;
std::string store_directory;  // UTF-8; empty: no store

// Returns a copy made before the lock is released; a reference would be read outside the lock.
std::string store() {
  std::lock_guard lock(store_mutex);
  return store_directory;
}

// Both characters separate on every platform, so "..\x" is split and refused on POSIX too, where a
// backslash is otherwise an ordinary file name character.
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::u16string text(std::string_view utf8) { return hostemu::detail::from_utf8(utf8); }

// The store directory with every link resolved, so that a resolved file can be checked to lie
// inside it.
bool canonical_store(fs::path* directory, std::u16string* why) {
  const std::string configured = store();
  if (configured.empty()) {
    *why = u"no attachment store is set";
    return false;
  }
  // fs::canonical fails on a path that does not exist, so a missing store is reported here as well
  // as one that is a file.
  std::error_code error;
  *directory = fs::canonical(hostemu::detail::path_from_utf8(configured), error);
  if (error || !fs::is_directory(*directory, error)) {
    *why = u"the attachment store " + text(configured) + u" is not a directory";
    return false;
  }
  return true;
}

// Compares whole components, not text: "/store2/a" is not inside "/store". Both paths must already
// be canonical, since a ".." or a link would pass unnoticed. The directory itself does not count
// as inside.
bool inside(const fs::path& directory, const fs::path& file) {
  auto d = directory.begin();
  auto f = file.begin();
  for (; d != directory.end(); ++d, ++f) {
    if (f == file.end() || *d != *f) return false;
  }
  return f != file.end();
}

// Also clears the system's last error, by way of set_last_error_text, so any system error text
// must be taken before this call.
void fail(const std::u16string& operation, const std::u16string& why) {
  hostemu::detail::set_last_error_text(operation + u": " + why);
}

}  // namespace

namespace hostemu::detail {

// Goes through char8_t because a path built from plain char is read in the native narrow encoding,
// which on Windows need not be UTF-8.
fs::path path_from_utf8(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// On success only *file is written, with the fully resolved path; on failure only *why.
bool find_attachment(const char16_t* path, fs::path* file, std::u16string* why) {
  if (path == nullptr || *path == u'\0') {
    *why = u"no attachment path given";
    return false;
  }
  const std::u16string given(path);
  const std::string utf8 = to_utf8(given);
  // Rooted paths, drive paths ("C:...") and stream names ("a:b") never name an attachment.
  if (is_separator(utf8[0]) || utf8.find(':') != std::string::npos) {
    *why = given + u" is not a path inside the attachment store";
    return false;
  }
  fs::path directory;
  if (!canonical_store(&directory, why)) return false;
  fs::path candidate = directory;
  size_t start = 0;
  bool any = false;
  // For "a\.//b" the components are "a", ".", "" and "b", giving a/b under the store. The <=
  // admits one last empty component after a trailing separator, which is skipped like the others.
  while (start <= utf8.size()) {
    size_t end = start;
    while (end < utf8.size() && !is_separator(utf8[end])) ++end;
    const std::string_view component(utf8.data() + start, end - start);
    // Refused wherever it occurs, even in "a/../b", which would end up inside.
    if (component == "..") {
      *why = given + u" leaves the attachment store";
      return false;
    }
    if (!component.empty() && component != ".") {
      // The component holds no separator or colon by now, so /= can only extend the path and never
      // replace it with a rooted one.
      candidate /= path_from_utf8(component);
      any = true;
    }
    start = end + 1;
  }
  if (!any) {
    *why = given + u" names no file";
    return false;
  }
  std::error_code error;
  const fs::path resolved = fs::canonical(candidate, error);
  if (error) {
    *why = u"no attachment " + given + u" in the store";
    return false;
  }
  // A link inside the store may point anywhere; only what it resolves to counts.
  if (!inside(directory, resolved)) {
    *why = given + u" leaves the attachment store";
    return false;
  }
  if (!fs::is_regular_file(resolved, error)) {
    *why = u"the attachment " + given + u" is not a file";
    return false;
  }
  *file = resolved;
  return true;
}

// Unlike find_attachment, this drops any leading directories and accepts a file that does not
// exist yet: "C:\docs\a.txt" gives a.txt directly in the store, while "C:a.txt" is refused for its
// colon. An existing plain file is accepted too.
bool attachment_target(const char16_t* name, fs::path* file, std::u16string* why) {
  if (name == nullptr || *name == u'\0') {
    *why = u"no attachment name given";
    return false;
  }
  const std::u16string given(name);
  const std::string utf8 = to_utf8(given);
  size_t start = utf8.size();
  while (start > 0 && !is_separator(utf8[start - 1])) --start;
  const std::string_view base(utf8.data() + start, utf8.size() - start);
  if (base.empty() || base == "." || base == ".." || base.find(':') != std::string_view::npos) {
    *why = u"the attachment name " + given + u" has no usable file name";
    return false;
  }
  fs::path directory;
  if (!canonical_store(&directory, why)) return false;
  fs::path target = directory / path_from_utf8(base);
  std::error_code error;
  // symlink_status describes the link itself; fs::status would follow it and let a link to a
  // regular file pass.
  const fs::file_status status = fs::symlink_status(target, error);
  // Writing through a link or over a directory could land outside the store.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    *why = u"the attachment " + text(base) + u" exists in the store and is not a plain file";
    return false;
  }
  *file = std::move(target);
  return true;
}

}  // namespace hostemu::detail

namespace hostemu {

// The directory is not checked here but at each lookup, so it may be set before it exists. An
// empty string removes the store.
void set_attachment_store(const std::string& directory) {
  std::lock_guard lock(store_mutex);
  store_directory = directory;
}

std::string attachment_store() { return store(); }

}  // namespace hostemu

extern "C" {

// A query: it leaves the last error alone, so that a later failure reports its own reason.
int32_t attachValidPath(const char16_t* path, int32_t /*flags*/) {
  // No exception may cross the C interface; one thrown here counts as "not valid".
  try {
    fs::path file;
    std::u16string why;
    return hostemu::detail::find_attachment(path, &file, &why) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Returns 1 with the record filled, or 0 with the last error set and the record untouched.
int32_t storageAttrs(const char16_t* path, StorageAttributes* attributes) {
  try {
    if (attributes == nullptr) {
      fail(u"storageAttrs", u"no attribute record given");
      return 0;
    }
    fs::path file;
    std::u16string why;
    if (!hostemu::detail::find_attachment(path, &file, &why)) {
      fail(u"storageAttrs", why);
      return 0;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    if (error) {
      fail(u"storageAttrs", u"cannot read the size of " + std::u16string(path) + u": " + text(error.message()));
      return 0;
    }
    attributes->reserved1 = 0;
    attributes->reserved2 = 0;
    attributes->size = size;
    return 1;
  } catch (...) {
    fail(u"storageAttrs", u"out of memory");
    return 0;
  }
}

// On success the caller owns the malloc'd block in *data. On failure neither *data nor *size is
// written.
int32_t attachGetData(const char16_t* path, void** data, uint64_t* size) {
  try {
    // Asked before the arguments are checked, so a call with bad arguments also uses up one armed
    // failure.
    if (hostemu::detail::should_fail("attachGetData")) {
      fail(u"attachGetData", u"the attachment store is not available");
      return 0;
    }
    if (data == nullptr || size == nullptr) {
      fail(u"attachGetData", u"no place for the data given");
      return 0;
    }
    fs::path file;
    std::u16string why;
    if (!hostemu::detail::find_attachment(path, &file, &why)) {
      fail(u"attachGetData", why);
      return 0;
    }
    std::ifstream in(file, std::ios::binary);
    std::error_code error;
    const uintmax_t length = fs::file_size(file, error);
    if (!in || error) {
      fail(u"attachGetData", u"cannot open the attachment " + std::u16string(path));
      return 0;
    }
    // An empty file still gets one byte: malloc(0) may return null, which would be taken for lack
    // of memory. The result is then a non-null block with *size 0.
    void* block = std::malloc(length > 0 ? static_cast<size_t>(length) : 1);
    if (block == nullptr) {
      fail(u"attachGetData", u"out of memory");
      return 0;
    }
    in.read(static_cast<char*>(block), static_cast<std::streamsize>(length));
    // Catches a file that shrank after its size was taken; one that grew is cut at the earlier
    // length.
    if (static_cast<uintmax_t>(in.gcount()) != length) {
      std::free(block);
      fail(u"attachGetData", u"cannot read the attachment " + std::u16string(path));
      return 0;
    }
    *data = block;
    *size = length;
    return 1;
  } catch (...) {
    fail(u"attachGetData", u"out of memory");
    return 0;
  }
}

}  // extern "C"
