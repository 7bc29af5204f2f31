// The operating-system seam on Linux. Processes are started with posix_spawn from a command line
// split by the Windows rules, without a shell; paths cross the seam as UTF-16 and reach the
// system as UTF-8.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace platform {

const char16_t kPathSeparator = u'/';

namespace {

// ---- UTF-8 helpers ----------------------------------------------------------------------------

std::string to_utf8(const char16_t* text) {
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

// Writes `utf8` as UTF-16 with its NUL into `buffer`; the length, or 0 when it does not fit.
uint32_t to_utf16_buffer(const std::string& utf8, char16_t* buffer, size_t capacity) {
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

// ---- Command line -----------------------------------------------------------------------------

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Splits a command line as the Microsoft C run time does for a program's argv. The program name
// takes no backslash escapes (quotes only toggle); for the other words 2n backslashes before a
// quote give n and the quote toggles, 2n+1 give n and a literal quote, other backslashes are
// literal, and "" inside quotes is one literal quote.
std::vector<std::u16string> split_command_line(const char16_t* p) {
  std::vector<std::u16string> words;
  if (p == nullptr || *p == 0) return words;

  std::u16string word;
  bool in_quotes = false;
  while (*p != 0 && (in_quotes || !is_blank(*p))) {
    if (*p == u'"') {
      in_quotes = !in_quotes;
    } else {
      word.push_back(*p);
    }
    ++p;
  }
  words.push_back(std::move(word));

  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == 0) break;
    word.clear();
    in_quotes = false;
    for (;;) {
      bool copy = true;
      size_t slashes = 0;
      while (*p == u'\\') {
        ++p;
        ++slashes;
      }
      if (*p == u'"') {
        if (slashes % 2 == 0) {
          if (in_quotes && p[1] == u'"') {
            ++p;  // "" inside quotes: one literal quote, still inside
          } else {
            copy = false;
            in_quotes = !in_quotes;
          }
        }
        slashes /= 2;
      }
      word.append(slashes, u'\\');
      if (*p == 0 || (!in_quotes && is_blank(*p))) break;
      if (copy) word.push_back(*p);
      ++p;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// ---- Processes ----------------------------------------------------------------------------------

// What ProcessInfo::process points at.
struct Process {
  pid_t pid = -1;
  int pidfd = -1;         // -1 where pidfd_open is unavailable: waits poll waitpid instead
  bool reaped = false;
  bool code_known = false;  // false when someone else reaped the child (ECHILD)
  uint32_t exit_code = 0;
};

uint32_t code_from_status(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  // Killed by a signal: the shell's convention, 128 + the signal number.
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

void record_status(Process* p, int status) {
  p->reaped = true;
  p->code_known = true;
  p->exit_code = code_from_status(status);
}

// waitpid for our child alone, through EINTR. True when the child has been reaped now or before;
// a child that someone else reaped (a host ignoring SIGCHLD, or reaping every child) counts as
// ended with an unknown code.
bool reap(Process* p, bool block) {
  if (p->reaped) return true;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(p->pid, &status, block ? 0 : WNOHANG);
    if (r == p->pid) {
      record_status(p, status);
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    p->reaped = true;
    p->code_known = false;
    return true;
  }
}

int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// RAII for the spawn attribute and file-action records.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool have_actions = false;
  bool have_attr = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
};

bool real_create_process(const char16_t* command_line, const StartupInfo& /*startup*/,
                         ProcessInfo* info) {
  // The desktop of the startup record has no meaning here.
  if (info == nullptr) {
    errno = EINVAL;
    return false;
  }
  const std::vector<std::u16string> words = split_command_line(command_line);
  if (words.empty() || words[0].empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> args;
  args.reserve(words.size());
  for (const std::u16string& w : words) args.push_back(to_utf8(w.c_str()));
  // No PATH search: the program is named by a path, as the module always does. A bare name is
  // refused rather than looked up in the working directory.
  if (args[0].find('/') == std::string::npos) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup s;
  int e = posix_spawn_file_actions_init(&s.actions);
  if (e != 0) {
    errno = e;
    return false;
  }
  s.have_actions = true;
  e = posix_spawnattr_init(&s.attr);
  if (e != 0) {
    errno = e;
    return false;
  }
  s.have_attr = true;

  // Standard input empty, output and error shared with the host, nothing else: closefrom runs in
  // the child, so the host's own descriptors keep their flags.
  if ((e = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3)) != 0 ||
      (e = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0)) != 0) {
    errno = e;
    return false;
  }
  // A group of its own, so that stopping it reaches whatever it started; and a clean signal
  // state, not the host thread's mask or ignored signals.
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if ((e = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF)) != 0 ||
      (e = posix_spawnattr_setpgroup(&s.attr, 0)) != 0 ||
      (e = posix_spawnattr_setsigmask(&s.attr, &empty)) != 0 ||
      (e = posix_spawnattr_setsigdefault(&s.attr, &all)) != 0) {
    errno = e;
    return false;
  }

  auto* record = new (std::nothrow) Process;
  if (record == nullptr) {
    errno = ENOMEM;
    return false;
  }
  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (missing, not executable) as its result, so a
  // program that cannot start never shows up as a child exiting with 127.
  e = posix_spawn(&pid, argv[0], &s.actions, &s.attr, argv.data(), environ);
  if (e != 0) {
    delete record;
    errno = e;
    return false;
  }
  record->pid = pid;
  record->pidfd = open_pidfd(pid);
  info->process = record;
  info->thread = nullptr;
  info->id = static_cast<uint32_t>(pid);
  return true;
}

// ---- Files --------------------------------------------------------------------------------------

uint32_t real_executable_path(char16_t* buffer, uint32_t capacity) {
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
  return to_utf16_buffer(target, buffer, capacity);
}

// Closes `fd` without disturbing the errno of the failure being reported.
void close_keep_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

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

// A target made here gets 0600 (the copies are of certificates); an existing target keeps its
// mode. On failure a target made here is removed; an existing one is left as far as it got.
bool real_copy_file(const char16_t* from, const char16_t* to) {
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
  int in = -1;
  do {
    in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) return false;

  struct stat in_stat {};
  if (fstat(in, &in_stat) != 0) {
    close_keep_errno(in);
    return false;
  }
  if (S_ISDIR(in_stat.st_mode)) {
    close(in);
    errno = EISDIR;
    return false;
  }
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
    out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (out < 0 && errno == EINTR);
  if (out < 0 && errno == EEXIST) {
    created = false;
    do {
      out = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (out < 0 && errno == EINTR);
  }
  if (out < 0) {
    close_keep_errno(in);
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

SystemCalls& table() {
  static SystemCalls calls{real_create_process, real_executable_path, real_copy_file};
  return calls;
}

}  // namespace

SystemCalls& system_calls() { return table(); }

bool create_process(const char16_t* command_line, const StartupInfo& startup, ProcessInfo* info) {
  return system_calls().create_process(command_line, startup, info);
}

void wait_process(void* process, uint32_t milliseconds) {
  auto* p = static_cast<Process*>(process);
  if (p == nullptr || p->reaped) return;
  const bool forever = milliseconds == kInfinite;
  const int64_t deadline = monotonic_ms() + milliseconds;
  auto remaining = [&]() -> int64_t {
    if (forever) return INT_MAX;
    const int64_t left = deadline - monotonic_ms();
    return left < 0 ? 0 : left;
  };

  if (p->pidfd >= 0) {
    for (;;) {
      pollfd pfd{p->pidfd, POLLIN, 0};
      const int64_t left = remaining();
      const int timeout = forever ? -1 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
      const int r = poll(&pfd, 1, timeout);
      if (r > 0) {
        // Readable means ended; should the zombie not be ready yet, finish by polling waitpid.
        if (reap(p, false)) return;
        break;
      }
      if (r < 0 && errno != EINTR) break;  // fall back to polling waitpid below
      if (r == 0 && remaining() == 0) return;
    }
  }

  // Without a pidfd: poll waitpid, sleeping a little longer each round up to 50 ms.
  int64_t step_ms = 1;
  for (;;) {
    if (reap(p, false)) return;
    const int64_t left = remaining();
    if (left == 0) return;
    const int64_t nap = step_ms < left ? step_ms : left;
    timespec ts{static_cast<time_t>(nap / 1000), static_cast<long>((nap % 1000) * 1000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    if (step_ms < 50) step_ms *= 2;
  }
}

bool process_exit_code(void* process, uint32_t* code) {
  auto* p = static_cast<Process*>(process);
  if (p == nullptr || code == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (!reap(p, false)) {
    *code = kStillActive;
    return true;
  }
  if (!p->code_known) {
    errno = ECHILD;
    return false;
  }
  *code = p->exit_code;
  return true;
}

bool terminate_process(void* process, uint32_t exit_code) {
  auto* p = static_cast<Process*>(process);
  if (p == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (p->reaped) {
    // Ended: as TerminateProcess fails on an ended process, its own code stays. Its number may
    // be someone else's by now, so no signal goes to it or its group.
    errno = ESRCH;
    return false;
  }
  // Look without reaping: while our child is unreaped its number, and so its group's, is ours.
  siginfo_t peek{};
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(p->pid), &peek, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // Reaped by someone else (a host that ignores SIGCHLD): nothing of it is ours any more.
    p->reaped = true;
    p->code_known = false;
    errno = ESRCH;
    return false;
  }
  const bool ended = peek.si_pid == p->pid;
  // The group goes in every case: what the program started may outlive it.
  kill(-p->pid, SIGKILL);
  if (ended) {
    reap(p, false);
    errno = ESRCH;
    return false;
  }
  if (kill(p->pid, SIGKILL) != 0) {
    // Not ours to stop: never block on it.
    const int e = errno;
    reap(p, false);
    errno = e;
    return false;
  }
  int status = 0;
  pid_t w;
  do {
    w = waitpid(p->pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w != p->pid) {
    p->reaped = true;
    p->code_known = false;
    errno = ECHILD;
    return false;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    p->reaped = true;
    p->code_known = true;
    p->exit_code = exit_code;
    return true;
  }
  // It ended on its own just before the signal.
  record_status(p, status);
  errno = ESRCH;
  return false;
}

// A child still running is left running, as CloseHandle leaves a process; it stays a zombie
// after it ends, until the host ends.
void close_handle(void* handle) {
  auto* p = static_cast<Process*>(handle);
  if (p == nullptr) return;
  reap(p, false);
  if (p->pidfd >= 0) close(p->pidfd);
  delete p;
}

uint32_t executable_path(char16_t* buffer, uint32_t capacity) {
  return system_calls().executable_path(buffer, capacity);
}

bool copy_file(const char16_t* from, const char16_t* to) {
  return system_calls().copy_file(from, to);
}

int delete_file(const char16_t* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return unlink(to_utf8(path).c_str()) == 0 ? 0 : -1;
}

// As _wfullpath: made absolute against the working directory and normalised by its text alone
// (links are not followed; the path need not exist). An empty path gives the working directory.
char16_t* full_path(char16_t* buffer, const char16_t* path, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return nullptr;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return nullptr;
  const std::string text = to_utf8(path);
  std::filesystem::path p(text);
  if (!p.is_absolute()) p = cwd / p;
  std::string result = p.lexically_normal().string();
  // Normalising "a/.." or "a/." leaves "a/"; Windows gives "a" unless the input ended in '/'.
  if (result.size() > 1 && result.back() == '/' && (text.empty() || text.back() != '/')) {
    result.pop_back();
  }
  if (to_utf16_buffer(result, buffer, capacity) == 0) return nullptr;
  return buffer;
}

std::filesystem::path native_path(const char16_t* path) { return std::filesystem::path(to_utf8(path)); }

// ---- Module, time, debugger -------------------------------------------------------------------

// The load address of the object that holds `address` is the same for all its addresses.
int module_handle_from_address(const void* address, void** module) {
  if (module == nullptr) return 0;
  Dl_info dl{};
  if (dladdr(address, &dl) == 0 || dl.dli_fbase == nullptr) return 0;
  *module = dl.dli_fbase;
  return 1;
}

uint32_t tick_count() { return static_cast<uint32_t>(static_cast<uint64_t>(monotonic_ms())); }

int debugger_present() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  size_t used = 0;
  for (;;) {
    const ssize_t n = read(fd, text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof text - 1) break;
  }
  close(fd);
  text[used] = 0;
  const char* line = std::strstr(text, "\nTracerPid:");
  if (line == nullptr) return 0;
  line += std::strlen("\nTracerPid:");
  while (*line == ' ' || *line == '\t') ++line;
  return (*line >= '1' && *line <= '9') ? 1 : 0;
}

// ---- Memory -------------------------------------------------------------------------------------

bool advise_large_pages(void* address, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(address);
  if (size > UINTPTR_MAX - start) return false;
  const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (first >= end) return false;
  return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
  (void)address;
  (void)size;
  return false;
#endif
}

// ---- UTF-8 --------------------------------------------------------------------------------------

// One pass serves both modes: with no output it only counts. The result must fit an int.
int utf16_to_utf8(const char16_t* input, int length, char* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  const bool counting = capacity == 0;
  const size_t room = static_cast<size_t>(capacity);
  size_t used = 0;
  const size_t n = static_cast<size_t>(length);
  unsigned char* out = reinterpret_cast<unsigned char*>(output);
  for (size_t i = 0; i < n;) {
    uint32_t c = input[i++];
    size_t size;
    if (c < 0x80) {
      // Runs of ASCII are the common case.
      if (counting) {
        ++used;
        while (i < n && input[i] < 0x80) {
          ++i;
          ++used;
        }
        continue;
      }
      if (used >= room) return 0;
      out[used++] = static_cast<unsigned char>(c);
      while (i < n && input[i] < 0x80) {
        if (used >= room) return 0;
        out[used++] = static_cast<unsigned char>(input[i++]);
      }
      continue;
    }
    if (c < 0x800) {
      size = 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i < n && input[i] >= 0xDC00 && input[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(input[i]) - 0xDC00);
      ++i;
      size = 4;
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // unpaired surrogate
      size = 3;
    }
    if (counting) {
      used += size;
      continue;
    }
    if (room - used < size) return 0;
    switch (size) {
      case 2:
        out[used++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      case 3:
        out[used++] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      default:
        out[used++] = static_cast<unsigned char>(0xF0 | (c >> 18));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
  }
  if (used > static_cast<size_t>(INT_MAX)) return 0;
  return static_cast<int>(used);
}

// Ill-formed input becomes one U+FFFD per maximal subpart (the longest prefix of a well-formed
// sequence), so overlong forms, encoded surrogates and values past U+10FFFF give one U+FFFD per
// byte, and a sequence cut short gives one.
int utf8_to_utf16(const char* input, int length, char16_t* output, int capacity) {
  if (input == nullptr || length <= 0 || capacity < 0 || (capacity > 0 && output == nullptr)) {
    return 0;
  }
  const bool counting = capacity == 0;
  const size_t room = static_cast<size_t>(capacity);
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const size_t n = static_cast<size_t>(length);
  size_t used = 0;
  auto put = [&](uint32_t unit) -> bool {
    if (!counting) {
      if (used >= room) return false;
      output[used] = static_cast<char16_t>(unit);
    }
    ++used;
    return true;
  };
  for (size_t i = 0; i < n;) {
    const uint32_t b0 = in[i];
    if (b0 < 0x80) {
      if (!put(b0)) return 0;
      ++i;
      continue;
    }
    size_t trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    uint32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      trail = 1;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      trail = 2;
      c = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;   // shorter forms are overlong
      if (b0 == 0xED) high = 0x9F;  // D800..DFFF are not characters
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      trail = 3;
      c = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      if (!put(0xFFFD)) return 0;
      ++i;
      continue;
    }
    ++i;
    size_t got = 0;
    while (got < trail && i < n) {
      const unsigned char b = in[i];
      const unsigned char lo = got == 0 ? low : 0x80;
      const unsigned char hi = got == 0 ? high : 0xBF;
      if (b < lo || b > hi) break;
      c = (c << 6) | (b & 0x3Fu);
      ++i;
      ++got;
    }
    if (got < trail) {
      if (!put(0xFFFD)) return 0;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      if (!put(0xD800 + (c >> 10)) || !put(0xDC00 + (c & 0x3FF))) return 0;
    } else if (!put(c)) {
      return 0;
    }
  }
  if (used > static_cast<size_t>(INT_MAX)) return 0;
  return static_cast<int>(used);
}

}  // namespace platform
