// The stand-in's calls that only POSIX systems have; a Windows build gets its own file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal.h"
#include "qorvel/runtime.h"

extern char** environ;

namespace hostemu::detail {

const char kPathSeparator = '/';

std::string make_private_directory(std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = base && *base ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/hostemu-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {  // mkdtemp makes the directory with mode 0700
    error = "cannot create a private directory from " + pattern + ": " + std::strerror(errno);
    return std::string();
  }
  return std::string(buffer.data());
}

int64_t current_process() { return static_cast<int64_t>(::getpid()); }

std::vector<std::pair<std::string, std::string>> process_environment() {
  std::vector<std::pair<std::string, std::string>> values;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (!equals || equals == *entry) continue;
    values.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return values;
}

std::error_code copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return error;
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
  return std::fopen(path.c_str(), "rb");
}

namespace {

std::FILE* open_for_writing(const std::filesystem::path& path, int flags, mode_t mode) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (!file) {
    const int saved = errno;
    ::close(descriptor);
    if (flags & O_EXCL) ::unlink(path.c_str());  // created just now, and by us
    errno = saved;
  }
  return file;
}

}  // namespace

std::FILE* open_for_private_writing(const std::filesystem::path& path) {
  return open_for_writing(path, O_TRUNC, 0600);
}

std::FILE* open_new_for_writing(const std::filesystem::path& path) {
  // O_EXCL also refuses a link of that name, wherever it points.
  return open_for_writing(path, O_EXCL, 0666);
}

std::filesystem::path os_path(std::u16string_view path) {
  // POSIX paths are bytes; the host's texts go to the OS as UTF-8.
  return std::filesystem::path(to_utf8(path));
}

}  // namespace hostemu::detail
