// Files and paths on Linux. Sources are opened without blocking and must be regular files, so a
// FIFO cannot hang the host and a device cannot flood it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_support.h"
#include "platform/system_calls.h"

namespace platform {

const char16_t kPathSeparator = u'/';

std::string detail::to_utf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  size_t length = 0;
  while (text[length] != 0) ++length;
  if (length == 0 || length > static_cast<size_t>(INT_MAX)) return out;
  const int n = static_cast<int>(length);
  const int needed = utf16_to_utf8(text, n, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<size_t>(needed));
  utf16_to_utf8(text, n, out.data(), needed);
  return out;
}

uint32_t detail::to_utf16_buffer(const std::string& utf8, char16_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0 || utf8.size() > static_cast<size_t>(INT_MAX)) return 0;
  const int n = static_cast<int>(utf8.size());
  const int needed = n == 0 ? 0 : utf8_to_utf16(utf8.data(), n, nullptr, 0);
  if (n != 0 && needed <= 0) return 0;
  if (static_cast<size_t>(needed) + 1 > capacity || static_cast<uint64_t>(needed) >= UINT32_MAX) {
    return 0;
  }
  if (needed > 0) utf8_to_utf16(utf8.data(), n, buffer, needed);
  buffer[needed] = 0;
  return static_cast<uint32_t>(needed);
}

void detail::close_keep_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

namespace {

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Opens an existing regular file to read, with `*info` filled; -1 with errno otherwise. The open
// does not wait (a FIFO without a writer would block it) and a directory, FIFO or device is
// refused before anything is read from it.
int open_regular(const std::string& path, struct stat* info) {
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0) {
    detail::close_keep_errno(fd);
    return -1;
  }
  if (!S_ISREG(info->st_mode)) {
    close(fd);
    errno = S_ISDIR(info->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

uint32_t detail::real_executable_path(char16_t* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
    if (n < 0) return 0;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    if (target.size() >= (1u << 20)) return 0;
    target.resize(target.size() * 2);
  }
  return detail::to_utf16_buffer(target, buffer, capacity);
}

// A target made here gets 0600 (the copies are of certificates); an existing target keeps its
// mode, and one that nothing reads (a FIFO) fails at once instead of blocking. On failure a target made here is removed; an existing one is left as far as it got.
bool detail::real_copy_file(const char16_t* from, const char16_t* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return false;
  }
  const std::string source = to_utf8(from);
  const std::string target = to_utf8(to);
  if (source.empty() || target.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat in_stat {};
  const int in = open_regular(source, &in_stat);
  if (in < 0) return false;
  // Opening the source itself with O_TRUNC would destroy it.
  struct stat out_stat {};
  if (stat(target.c_str(), &out_stat) == 0 && out_stat.st_dev == in_stat.st_dev &&
      out_stat.st_ino == in_stat.st_ino) {
    close(in);
    errno = EINVAL;
    return false;
  }

  bool created = true;
  int out = -1;
  do {
    out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (out < 0 && errno == EINTR);
  if (out < 0 && errno == EEXIST) {
    created = false;
    do {
      out = open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    } while (out < 0 && errno == EINTR);
  }
  if (out < 0) {
    detail::close_keep_errno(in);
    return false;
  }

  bool ok = true;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const ssize_t n = read(in, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!write_all(out, chunk.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  int saved = ok ? 0 : errno;
  close(in);
  if (close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    if (created) unlink(target.c_str());
    errno = saved;
  }
  return ok;
}

int delete_file(const char16_t* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return unlink(detail::to_utf8(path).c_str()) == 0 ? 0 : -1;
}

// As _wfullpath: made absolute against the working directory and normalised by its text alone
// (links are not followed; the path need not exist). An empty path gives the working directory.
char16_t* full_path(char16_t* buffer, const char16_t* path, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return nullptr;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return nullptr;
  const std::string text = detail::to_utf8(path);
  std::filesystem::path p(text);
  if (!p.is_absolute()) p = cwd / p;
  std::string result = p.lexically_normal().string();
  // Normalising "a/.." or "a/." leaves "a/"; Windows gives "a" unless the input ended in '/'.
  if (result.size() > 1 && result.back() == '/' && (text.empty() || text.back() != '/')) {
    result.pop_back();
  }
  if (detail::to_utf16_buffer(result, buffer, capacity) == 0) return nullptr;
  return buffer;
}

std::filesystem::path native_path(const char16_t* path) { return std::filesystem::path(detail::to_utf8(path)); }

InputFile open_regular_file(const char16_t* path, uint64_t* size) {
  if (path == nullptr || size == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  struct stat info {};
  const int fd = open_regular(detail::to_utf8(path), &info);
  if (fd < 0) return nullptr;
  InputFile file(fdopen(fd, "rb"));
  if (!file) {
    detail::close_keep_errno(fd);
    return nullptr;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return file;
}

}  // namespace platform
