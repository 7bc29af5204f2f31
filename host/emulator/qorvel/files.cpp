// Temporary names, the host's wide files and its formatting into a caller's buffer.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace fs = std::filesystem;

struct IsamFileData {
  bool writing = false;
  std::FILE* out = nullptr;      // writing
  std::u16string text;           // reading: the whole file, decoded
  std::size_t position = 0;
  std::string path;              // for error texts
};

namespace {

// Room of the caller's buffer for sql_tmpfile, terminator included.
constexpr std::size_t kTempNameRoom = 1024;

// ---- Temporary names ------------------------------------------------------------------------

std::mutex temp_mutex;
std::string private_directory;  // made at first need
int64_t private_directory_owner = 0;  // the process that made it
uint64_t temp_counter = 0;      // never goes back, so no name is handed out twice
std::set<std::string> handed_out;  // file names (without directory) given to callers

// The private directory goes when the process ends; whatever is in it goes too.
struct PrivateDirectoryRemover {
  ~PrivateDirectoryRemover() {
    // A forked child that exits must not take its parent's directory with it.
    if (private_directory.empty() ||
        private_directory_owner != hostemu::detail::current_process()) {
      return;
    }
    std::error_code ignored;
    fs::remove_all(private_directory, ignored);
  }
} remover;

std::string ensure_private_directory_locked(std::string& error) {
  if (private_directory.empty()) {
    private_directory = hostemu::detail::make_private_directory(error);
    private_directory_owner = hostemu::detail::current_process();
  }
  return private_directory;
}

bool handed_out_prefix(const std::string& file_name) {
  // Callers extend a name in place ("tmp000001" + ".pdf"); every prefix is a candidate.
  for (std::size_t length = 1; length <= file_name.size(); ++length) {
    if (handed_out.count(file_name.substr(0, length))) return true;
  }
  return false;
}

// ---- Wide files -----------------------------------------------------------------------------

std::u16string errno_text(int error) { return hostemu::detail::from_utf8(std::strerror(error)); }

void set_file_error(const char* what, const std::u16string& path, const std::u16string& reason) {
  hostemu::detail::set_last_error_text(hostemu::detail::from_utf8(what) + u" " + path + u": " +
                                       reason);
}

// UTF-16 of the given byte order; an odd last byte and unpaired surrogates become U+FFFD.
std::u16string decode_utf16(const std::string& bytes, std::size_t start, bool big_endian) {
  std::u16string units;
  units.reserve((bytes.size() - start) / 2 + 1);
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first));
  }
  if ((bytes.size() - start) % 2) units.push_back(0xFFFD);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      units[i] = 0xFFFD;
    }
  }
  return units;
}

std::u16string decode_text(const std::string& bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return decode_utf16(bytes, 2, false);
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return decode_utf16(bytes, 2, true);
  std::string_view view(bytes);
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) view.remove_prefix(3);
  return hostemu::detail::from_utf8(view);
}

bool write_text(IsamFileData* file, std::u16string_view text) {
  const std::string bytes = hostemu::detail::to_utf8(text);
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file->out) == bytes.size()) return true;
  set_file_error("cannot write", hostemu::detail::from_utf8(file->path), errno_text(errno));
  return false;
}

int32_t clamp_size(std::size_t size) {
  return size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(size);
}

}  // namespace

namespace hostemu::detail {

int32_t remove_temporary_files() {
  std::lock_guard lock(temp_mutex);
  if (private_directory.empty()) return 0;
  int32_t removed = 0;
  std::error_code error;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(private_directory, error), end; !error && it != end;
       it.increment(error)) {
    if (handed_out_prefix(it->path().filename().string())) doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) {
    std::error_code ignored;
    if (fs::remove_all(path, ignored) > 0) ++removed;
  }
  return removed;
}

}  // namespace hostemu::detail

namespace hostemu {

std::string temp_directory() {
  std::lock_guard lock(temp_mutex);
  std::string error;
  return ensure_private_directory_locked(error);
}

}  // namespace hostemu

extern "C" {

int32_t sql_tmpfile(char16_t* buffer) {
  if (!buffer) return 0;
  std::lock_guard lock(temp_mutex);
  buffer[0] = u'\0';
  std::string error;
  const std::string directory = ensure_private_directory_locked(error);
  if (directory.empty()) {
    hostemu::detail::set_last_error_text(hostemu::detail::from_utf8(error));
    return 0;
  }
  char file_name[32];
  std::snprintf(file_name, sizeof file_name, "tmp%06llu",
                static_cast<unsigned long long>(++temp_counter));
  const std::u16string name = hostemu::detail::from_utf8(directory + hostemu::detail::kPathSeparator + file_name);
  if (name.size() >= kTempNameRoom) {
    hostemu::detail::set_last_error_text(u"the temporary directory's path is too long");
    return 0;
  }
  handed_out.insert(file_name);
  name.copy(buffer, name.size());
  buffer[name.size()] = u'\0';
  return 1;
}

int32_t sql_remove_tmpfiles(void) {
  hostemu::detail::log_call("sql_remove_tmpfiles");
  return hostemu::detail::remove_temporary_files();
}

IsamFile* IsamFopen(const char16_t* path, const char16_t* mode) {
  const std::u16string shown = path ? path : u"(null)";
  if (!path || !*path) {
    set_file_error("cannot open", shown, u"no file name");
    return nullptr;
  }
  const std::u16string_view how = mode ? mode : u"";
  if (how != u"r" && how != u"wu") {
    set_file_error("cannot open", shown, u"unknown mode \"" + std::u16string(how) + u"\"");
    return nullptr;
  }
  if (hostemu::detail::should_fail("IsamFopen")) {
    set_file_error("cannot open", shown, u"refused by the host");
    return nullptr;
  }
  const fs::path os = hostemu::detail::os_path(path);
  auto file = std::make_unique<IsamFileData>();
  file->path = hostemu::detail::to_utf8(shown);
  if (how == u"wu") {
    file->writing = true;
    file->out = hostemu::detail::open_for_private_writing(os);
    if (!file->out) {
      set_file_error("cannot open", shown, errno_text(errno));
      return nullptr;
    }
    return file.release();
  }
  std::FILE* in = hostemu::detail::open_for_reading(os);
  if (!in) {
    set_file_error("cannot open", shown, errno_text(errno));
    return nullptr;
  }
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(in) != 0;
  const int saved = errno;
  std::fclose(in);
  if (failed) {
    set_file_error("cannot read", shown, errno_text(saved));
    return nullptr;
  }
  file->text = decode_text(bytes);
  return file.release();
}

char16_t* UnicodeFgets(char16_t* buffer, int32_t capacity, IsamFile* file) {
  if (!buffer || capacity <= 0) return nullptr;
  buffer[0] = u'\0';
  if (!file || file->writing || capacity < 2 || file->position >= file->text.size()) return nullptr;
  const std::u16string& text = file->text;
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  std::size_t end = file->position;
  while (end < text.size() && end - file->position < room) {
    if (text[end++] == u'\n') break;
  }
  // Keep a surrogate pair together when the room ends between its halves.
  if (end - file->position == room && end < text.size() && end - file->position > 1 &&
      text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF && text[end] >= 0xDC00 &&
      text[end] <= 0xDFFF) {
    --end;
  }
  const std::size_t count = end - file->position;
  text.copy(buffer, count, file->position);
  buffer[count] = u'\0';
  file->position = end;
  return buffer;
}

int32_t UnicodeFputs(const char16_t* text, IsamFile* file) {
  if (!file || !file->writing) return -1;
  return write_text(file, text ? text : u"") ? 1 : -1;
}

int32_t IsamFprintf(IsamFile* file, const char16_t* format, ...) {
  if (!file || !file->writing) return -1;
  va_list args;
  va_start(args, format);
  const std::u16string text = hostemu::detail::vformat(format, args);
  va_end(args);
  return write_text(file, text) ? clamp_size(text.size()) : -1;
}

int32_t UnicodeFclose(IsamFile* file) {
  if (!file) return -1;
  int32_t result = 0;
  if (file->out && std::fclose(file->out) != 0) {
    set_file_error("cannot write", hostemu::detail::from_utf8(file->path), errno_text(errno));
    result = -1;
  }
  delete file;
  return result;
}

int32_t IsamSprintf(char16_t* buffer, const char16_t* format, ...) {
  if (!buffer) return -1;
  va_list args;
  va_start(args, format);
  const std::u16string text = hostemu::detail::vformat(format, args);
  va_end(args);
  // The host's contract passes no size: the caller guarantees the room.
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return clamp_size(text.size());
}

}  // extern "C"
