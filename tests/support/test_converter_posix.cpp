/*
 * Keeps the start count in a locked file and forks the sleeping child through POSIX calls. On
 * failure both functions fill `error` and give no value, which the converter turns into a script
 * fault.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

#include "test_converter_system.h"

namespace testconv {

std::optional<int> increment_count(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open the start count " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<int> number;
  // Waits for other starts to release the lock, so two at once count 1 and 2, not both 1.
  if (::flock(fd, LOCK_EX) == 0) {
    char buffer[32] = {};
    ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    int value = 0;
    // A new file reads 0 bytes and gives 1; "7\n" parses as 7 and gives 8.
    if (got > 0) std::from_chars(buffer, buffer + got, value);
    ++value;
    std::string text = std::to_string(value) + "\n";
    if (got >= 0 && ::ftruncate(fd, 0) == 0 &&
        ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
      number = value;
  }
  // errno is read here because close may change it.
  if (!number) *error = "cannot update the start count " + path + ": " + std::strerror(errno);
  ::close(fd);  // releases the lock
  return number;
}

std::optional<long> spawn_sleeper(long milliseconds, std::string* error) {
  pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("fork failed: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (pid == 0) {
    // Keep no pipe of the test open, or whoever reads it waits for the sleeper too.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The child then leaves by _exit, so stdio buffers copied from the converter are not flushed
    // twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ::_exit(0);
  }
  return pid;
}

}  // namespace testconv
