// What the codec benchmark programs share: whole files in and out, and timed child processes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace codec_bench {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

// Room for `length` characters in the empty `text`, asked for large pages as the codec asks for
// its results' room: both sides of a comparison hold their input the same way.
template <class String>
void ReserveLarge(String& text, size_t length) {
  text.reserve(length);
  (void)platform::advise_large_pages(text.data(), (text.capacity() + 1) * sizeof(typename String::value_type));
}

// The whole file as a string of `String`'s characters (UTF-16 files are read as they lie).
// Read in pieces and appended: the string is written once, never zero-filled first.
template <class String>
String ReadFile(const char* path) {
  using Char = typename String::value_type;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(std::string("cannot open ") + path);
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0 || lseek(fd, 0, SEEK_SET) < 0) Fail(std::string("cannot size ") + path);
  String text;
  ReserveLarge(text, static_cast<size_t>(size) / sizeof(Char));
  static Char piece[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(std::string("cannot read ") + path);
    if (n == 0) break;
    if (n % sizeof(Char) != 0) {
      errno = EINVAL;
      Fail(std::string("odd length in ") + path);
    }
    text.append(piece, static_cast<size_t>(n) / sizeof(Char));
  }
  close(fd);
  return text;
}

inline void WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot write the output");
    p += n;
    size -= static_cast<size_t>(n);
  }
}

template <class String>
void WriteOut(const String& text) {
  WriteAll(1, text.data(), text.size() * sizeof(typename String::value_type));
}

// One finished child: wall seconds from its start to its reaping, and its peak resident memory.
struct Run {
  double seconds = 0;
  double peak_mib = 0;
};

// Runs `argv` with standard input empty and standard output into `out` (a path), and waits.
inline Run RunChild(const std::vector<std::string>& argv, const char* out) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) {
    errno = e;
    Fail("cannot start " + argv[0]);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("cannot wait for " + argv[0]);
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(2);
  }
  return {std::chrono::duration<double>(end - start).count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace codec_bench
