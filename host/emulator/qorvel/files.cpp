// Temporary names, the host's wide files and its formatting into a caller's buffer.
#include <algorithm>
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
#include <string_view>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace fs = std::filesystem;

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

struct IsamFileData {
  bool writing = false;
  std::FILE* out = nullptr;      // writing
  std::FILE* in = nullptr;       // reading, read a chunk at a time as lines are asked for
  TextEncoding encoding = TextEncoding::Utf8;
  std::string bytes;             // read but not yet decoded: a sequence that may go on
  std::u16string text;           // decoded, handed out up to `position`
  std::size_t position = 0;
  bool at_end = false;           // `in` has nothing more to give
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

// Bytes read at a time: what a line costs beyond its own length.
constexpr std::size_t kReadChunk = 16384;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char16_t unit_at(std::string_view bytes, std::size_t i, bool big_endian) {
  const auto first = static_cast<unsigned char>(bytes[i]);
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
}

// Appends the UTF-16 units of `bytes` (an even number of them) in the given byte order, every
// unpaired surrogate as U+FFFD; with `odd_byte` a lone last byte follows, as U+FFFD.
void decode_utf16(std::string_view bytes, bool big_endian, bool odd_byte, std::u16string& out) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(unit_at(bytes, i, big_endian));
  if (odd_byte) out.push_back(0xFFFD);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_high_surrogate(out[i]) && i + 1 < out.size() && is_low_surrogate(out[i + 1])) {
      ++i;
    } else if (is_high_surrogate(out[i]) || is_low_surrogate(out[i])) {
      out[i] = 0xFFFD;
    }
  }
}

// How many bytes at the end of `bytes` may begin a UTF-8 sequence that the next bytes complete.
// Every byte that is no continuation byte starts a sequence of its own, so decoding the rest
// now gives what decoding it together with the next bytes would.
std::size_t unfinished_utf8(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    return back < length ? back : 0;
  }
  return 0;
}

// Decodes what `file->bytes` holds, keeping back a sequence that later bytes may complete
// (all of it decoded at the end of the file).
void decode_pending(IsamFileData* file) {
  std::string_view bytes(file->bytes);
  std::size_t keep = 0;
  if (file->encoding == TextEncoding::Utf8) {
    if (!file->at_end) keep = unfinished_utf8(bytes);
    file->text += hostemu::detail::from_utf8(bytes.substr(0, bytes.size() - keep));
  } else {
    const bool big_endian = file->encoding == TextEncoding::Utf16BigEndian;
    std::size_t whole = bytes.size() - bytes.size() % 2;
    if (file->at_end) {
      decode_utf16(bytes.substr(0, whole), big_endian, whole != bytes.size(), file->text);
    } else {
      // A high surrogate waits for the unit after it, which decides whether it stands.
      if (whole >= 2 && is_high_surrogate(unit_at(bytes, whole - 2, big_endian))) whole -= 2;
      keep = bytes.size() - whole;
      decode_utf16(bytes.substr(0, whole), big_endian, false, file->text);
    }
  }
  file->bytes.erase(0, file->bytes.size() - keep);
}

// Reads up to `count` more bytes into `file->bytes`; false on a read error, with the last error
// set. The end of the file sets `at_end`.
bool read_bytes(IsamFileData* file, std::size_t count) {
  char chunk[kReadChunk];
  const std::size_t wanted = std::min(count, sizeof chunk);
  const std::size_t got = std::fread(chunk, 1, wanted, file->in);
  const int error = errno;
  file->bytes.append(chunk, got);
  if (got == wanted) return true;
  file->at_end = true;
  if (std::ferror(file->in) == 0) return true;
  set_file_error("cannot read", hostemu::detail::from_utf8(file->path), errno_text(error));
  return false;
}

// Decodes the next chunk of the file; false when nothing more comes.
bool read_more(IsamFileData* file) {
  if (file->at_end && file->bytes.empty()) return false;
  // What was handed out goes first, so that the file holds no more than the caller's line.
  file->text.erase(0, file->position);
  file->position = 0;
  if (!file->at_end) read_bytes(file, kReadChunk);
  decode_pending(file);
  return true;
}

// The byte-order mark decides the encoding: UTF-16 by FF FE or FE FF, otherwise UTF-8 (its own
// mark skipped).
bool read_byte_order_mark(IsamFileData* file) {
  if (!read_bytes(file, 3)) return false;
  const std::string& b = file->bytes;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    file->encoding = TextEncoding::Utf16LittleEndian;
    file->bytes.erase(0, 2);
  } else if (b.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    file->encoding = TextEncoding::Utf16BigEndian;
    file->bytes.erase(0, 2);
  } else if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    file->bytes.erase(0, 3);
  }
  return true;
}

// `operation` names the caller for hostemu::fail_next.
bool write_text(IsamFileData* file, std::u16string_view text, const char* operation) {
  if (hostemu::detail::should_fail(operation)) {
    set_file_error("cannot write", hostemu::detail::from_utf8(file->path), u"refused by the host");
    return false;
  }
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
  if (hostemu::detail::should_fail("sql_tmpfile")) {
    hostemu::detail::set_last_error_text(u"no temporary name: refused by the host");
    return 0;
  }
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
  file->in = hostemu::detail::open_for_reading(os);
  if (!file->in) {
    set_file_error("cannot open", shown, errno_text(errno));
    return nullptr;
  }
  if (!read_byte_order_mark(file.get())) {
    std::fclose(file->in);
    return nullptr;
  }
  return file.release();
}

char16_t* UnicodeFgets(char16_t* buffer, int32_t capacity, IsamFile* file) {
  if (!buffer || capacity <= 0) return nullptr;
  buffer[0] = u'\0';
  if (!file || file->writing || capacity < 2) return nullptr;
  const std::size_t room = static_cast<std::size_t>(capacity) - 1;
  // Enough is decoded when it holds a line end within the room, more than the room (the unit
  // after it shows whether the room cuts a surrogate pair) or the rest of the file.
  std::size_t searched = 0;  // units after `position` known to hold no line end
  while (file->text.size() - file->position <= room &&
         file->text.find(u'\n', file->position + searched) == std::u16string::npos) {
    searched = file->text.size() - file->position;
    if (!read_more(file)) break;
  }
  if (file->position >= file->text.size()) return nullptr;
  const std::u16string& text = file->text;
  std::size_t end = file->position;
  while (end < text.size() && end - file->position < room) {
    if (text[end++] == u'\n') break;
  }
  // Keep a surrogate pair together when the room ends between its halves.
  if (end - file->position == room && end < text.size() && end - file->position > 1 &&
      is_high_surrogate(text[end - 1]) && is_low_surrogate(text[end])) {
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
  return write_text(file, hostemu::detail::wide_view(text), "UnicodeFputs") ? 1 : -1;
}

int32_t IsamFprintf(IsamFile* file, const char16_t* format, ...) {
  if (!file || !file->writing) return -1;
  va_list args;
  va_start(args, format);
  const std::u16string text = hostemu::detail::vformat(format, args);
  va_end(args);
  return write_text(file, text, "IsamFprintf") ? clamp_size(text.size()) : -1;
}

int32_t UnicodeFclose(IsamFile* file) {
  if (!file) return -1;
  int32_t result = 0;
  if (file->in) std::fclose(file->in);  // nothing was written: nothing can be lost
  if (file->out && std::fclose(file->out) != 0) {
    set_file_error("cannot write", hostemu::detail::from_utf8(file->path), errno_text(errno));
    result = -1;
  } else if (file->out && hostemu::detail::should_fail("UnicodeFclose")) {
    // Closed all the same, as a close that fails on a full disk still releases the file.
    set_file_error("cannot write", hostemu::detail::from_utf8(file->path), u"refused by the host");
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
