/*
 * Gives the program its arguments, environment values and file access through POSIX calls. Both
 * writers go through open_and_write and differ only in the open flag; reading has its own loop,
 * bounded by a size limit. Each opened file belongs to a Descriptor, so early returns close it
 * too. A failed system call leaves its strerror text in `error`.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace rendox {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, for callers that must see the result of the close.
  int close() {
    int result = ::close(fd_);
    // Cleared even when the close failed: the destructor would otherwise close the number again,
    // and it may by then name another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// `mode_flag` is O_TRUNC or O_APPEND.
WriteOutcome open_and_write(const std::string& path, int mode_flag, std::string_view text,
                            std::string* error) {
  // 0600 applies only when the file is created; an existing one keeps its permissions.
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode_flag, 0600));
  if (file.get() < 0) {
    *error = std::strerror(errno);
    return WriteOutcome::CannotCreate;
  }
  size_t done = 0;
  // A write may take only part: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
  // left. Empty text skips the loop, yet the file has been created or truncated.
  while (done < text.size()) {
    ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return WriteOutcome::CannotWrite;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (file.close() != 0) {
    *error = std::strerror(errno);
    return WriteOutcome::CannotWrite;
  }
  return WriteOutcome::Written;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

ReadOutcome read_regular_file(const std::string& path, size_t limit, std::string* bytes,
                              std::string* error) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; the type check then refuses it.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    // Saved first, because strerror may itself change errno.
    int code = errno;
    *error = std::strerror(code);
    return code == ENOENT || code == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    *error = std::strerror(errno);
    return ReadOutcome::Failed;
  }
  if (!S_ISREG(info.st_mode)) return ReadOutcome::NotRegular;

  // The size may change while reading: count what arrives, not what fstat said.
  bytes->clear();
  char chunk[65536];
  // With a limit of 10, a 10-byte file gets one more read, which returns 0 and ends in Read; an
  // 11th byte ends the loop in TooLarge.
  while (bytes->size() <= limit) {
    ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return ReadOutcome::Failed;
    }
    if (got == 0) return ReadOutcome::Read;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  bytes->clear();
  return ReadOutcome::TooLarge;
}

WriteOutcome write_file(const std::string& path, std::string_view text, std::string* error) {
  return open_and_write(path, O_TRUNC, text, error);
}

bool append_to_file(const std::string& path, std::string_view text, std::string* error) {
  return open_and_write(path, O_APPEND, text, error) == WriteOutcome::Written;
}

}  // namespace rendox
