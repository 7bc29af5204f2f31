// Processes on Linux: started with posix_spawn from a command line split by the Windows rules,
// without a shell, in a session of their own; waited for with a pidfd or by polling waitpid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_support.h"
#include "platform/system_calls.h"

extern char** environ;

namespace platform {

namespace {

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

}  // namespace

bool detail::real_create_process(const char16_t* command_line, const StartupInfo& /*startup*/,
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
  for (const std::u16string& w : words) args.push_back(detail::to_utf8(w.c_str()));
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

  // Standard input, output and error on /dev/null, nothing else inherited: a converter writing
  // to the host's terminal or to a pipe nobody reads would stop or block. closefrom runs in the
  // child, so the host's own descriptors keep their flags.
  if ((e = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3)) != 0 ||
      (e = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0)) != 0 ||
      (e = posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0)) != 0 ||
      (e = posix_spawn_file_actions_adddup2(&s.actions, 1, 2)) != 0) {
    errno = e;
    return false;
  }
  // A session of its own, without the host's controlling terminal, whose group stopping it
  // reaches with whatever it started; and a clean signal state, not the host thread's mask or
  // ignored signals.
  sigset_t empty;
  sigset_t all;
  sigemptyset(&empty);
  sigfillset(&all);
  if ((e = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF)) != 0 ||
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

void wait_process(void* process, uint32_t milliseconds) {
  auto* p = static_cast<Process*>(process);
  if (p == nullptr || p->reaped) return;
  const bool forever = milliseconds == kInfinite;
  const int64_t deadline = detail::monotonic_ms() + milliseconds;
  auto remaining = [&]() -> int64_t {
    if (forever) return INT_MAX;
    const int64_t left = deadline - detail::monotonic_ms();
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

}  // namespace platform
