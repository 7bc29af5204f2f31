// Starting, waiting for and stopping real processes: /bin/sh and /bin/sleep, and the helper child
// (child.cpp) that reports its argv and what it inherited.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace {

using platform_test::read_file;
using platform_test::TempDir;
using platform_test::wide;
using platform_test::write_file;

const platform::StartupInfo kStartup{104, 0x40, nullptr};

// Starts `command_line`, failing the test when it cannot.
platform::ProcessInfo start(const std::u16string& command_line) {
  platform::ProcessInfo info;
  EXPECT_TRUE(platform::create_process(command_line.c_str(), kStartup, &info)) << "errno " << errno;
  return info;
}

uint32_t exit_code(void* process) {
  uint32_t code = 0xDEADBEEF;
  EXPECT_TRUE(platform::process_exit_code(process, &code));
  return code;
}

// True once `pid` is no child of ours any more (reaped, so no zombie of ours is left).
bool reaped(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Process, ExitCodeOfAnEndedProcess) {
  // 137: killed by signal 9, reported as 128 + the signal.
  static const struct {
    const char* name;
    const char16_t* command_line;
    uint32_t code;
  } kRows[] = {
      {"quoted program and script", u"\"/bin/sh\" -c \"exit 7\"", 7},
      {"bare words", u"/bin/sh -c exit", 0},
      {"killed by a signal", u"/bin/sh -c \"kill -9 $$\"", 137},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    platform::ProcessInfo info = start(row.command_line);
    ASSERT_NE(info.process, nullptr);
    EXPECT_EQ(info.thread, nullptr);
    EXPECT_GT(info.id, 0u);
    platform::wait_process(info.process, platform::kInfinite);
    EXPECT_EQ(exit_code(info.process), row.code);
    EXPECT_TRUE(reaped(static_cast<pid_t>(info.id)));
    // An ended process cannot be stopped, and keeps its own code.
    EXPECT_FALSE(platform::terminate_process(info.process, 1));
    EXPECT_EQ(exit_code(info.process), row.code);
    platform::close_handle(info.process);
  }
}

TEST(Process, EndedButNotYetReapedCannotBeStopped) {
  platform::ProcessInfo info = start(u"/bin/sh -c \"exit 7\"");
  ASSERT_NE(info.process, nullptr);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, info.id, &ended, WEXITED | WNOWAIT), 0);  // a zombie, still unreaped
  EXPECT_FALSE(platform::terminate_process(info.process, 1));
  EXPECT_EQ(exit_code(info.process), 7u);
  EXPECT_TRUE(reaped(static_cast<pid_t>(info.id)));
  platform::close_handle(info.process);
}

TEST(Process, StillRunningAtTheLimitIsStoppedWithTheGivenCode) {
  platform::ProcessInfo info = start(u"/bin/sleep 30");
  ASSERT_NE(info.process, nullptr);
  EXPECT_EQ(exit_code(info.process), platform::kStillActive);
  platform::wait_process(info.process, 200);
  EXPECT_EQ(exit_code(info.process), platform::kStillActive);

  EXPECT_TRUE(platform::terminate_process(info.process, 1));
  EXPECT_EQ(exit_code(info.process), 1u);
  EXPECT_TRUE(reaped(static_cast<pid_t>(info.id)));
  platform::close_handle(info.process);
}

TEST(Process, StoppingReachesWhatTheProcessStarted) {
  // Orphans come to this process, so the grandchild's end can be seen and reaped here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  const std::string pid_file = (dir / "grandchild").string();
  platform::ProcessInfo info =
      start(u"/bin/sh -c \"/bin/sleep 30 & echo $! > '" + wide(pid_file) + u"'; wait\"");
  ASSERT_NE(info.process, nullptr);

  pid_t grandchild = 0;
  for (int i = 0; i < 1000 && grandchild == 0; ++i) {
    std::istringstream(read_file(pid_file)) >> grandchild;
    if (grandchild == 0) usleep(10000);
  }
  ASSERT_GT(grandchild, 0);

  platform::wait_process(info.process, 200);
  EXPECT_EQ(exit_code(info.process), platform::kStillActive);
  EXPECT_TRUE(platform::terminate_process(info.process, 1));
  EXPECT_TRUE(reaped(static_cast<pid_t>(info.id)));

  int status = 0;
  ASSERT_EQ(waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  platform::close_handle(info.process);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, WaitsWithoutAPidfdWhenNoDescriptorIsLeft) {
  // With the descriptor table full, pidfd_open fails and waiting falls back to polling waitpid.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (;;) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  ASSERT_EQ(errno, EMFILE);

  platform::ProcessInfo quick = start(u"/bin/sh -c \"exit 3\"");
  platform::ProcessInfo slow = start(u"/bin/sleep 30");
  if (quick.process != nullptr) {
    platform::wait_process(quick.process, platform::kInfinite);
    EXPECT_EQ(exit_code(quick.process), 3u);
  }
  if (slow.process != nullptr) {
    platform::wait_process(slow.process, 100);
    EXPECT_EQ(exit_code(slow.process), platform::kStillActive);
    EXPECT_TRUE(platform::terminate_process(slow.process, 5));
    EXPECT_EQ(exit_code(slow.process), 5u);
  }
  platform::close_handle(quick.process);
  platform::close_handle(slow.process);
  for (int fd : filler) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Process, ReapedBySomeoneElseEndsTheWaitWithoutACode) {
  // A host that ignores SIGCHLD has its children reaped by the system as they end.
  signal(SIGCHLD, SIG_IGN);
  platform::ProcessInfo info = start(u"/bin/sh -c \"exit 7\"");
  ASSERT_NE(info.process, nullptr);
  platform::wait_process(info.process, platform::kInfinite);
  uint32_t code = 0xDEADBEEF;
  EXPECT_FALSE(platform::process_exit_code(info.process, &code));
  EXPECT_EQ(code, 0xDEADBEEF);
  EXPECT_FALSE(platform::terminate_process(info.process, 1));
  platform::close_handle(info.process);
  signal(SIGCHLD, SIG_DFL);
}

TEST(Process, ClosingLeavesARunningProcessRunning) {
  platform::ProcessInfo info = start(u"/bin/sleep 30");
  ASSERT_NE(info.process, nullptr);
  platform::wait_process(info.process, 0);
  platform::close_handle(info.process);
  platform::close_handle(nullptr);
  const pid_t pid = static_cast<pid_t>(info.id);
  EXPECT_EQ(kill(pid, 0), 0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(Process, CannotStart) {
  TempDir dir;
  const std::string plain = (dir / "not-executable").string();
  write_file(plain, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(plain.c_str(), 0644), 0);

  static const struct {
    const char* name;
    std::u16string command_line;
    int error;  // 0: any
  } rows[] = {
      {"missing program", u"\"/nonexistent/dir/prog\" -x", ENOENT},
      {"not executable", u"\"" + wide(plain) + u"\" -x", EACCES},
      {"a directory", u"\"" + wide(dir.path().string()) + u"\"", EACCES},
      {"bare name, no search", u"sh -c \"exit 0\"", ENOENT},
      {"empty command line", u"", 0},
      {"blanks only", u"   ", 0},
      {"empty quoted program", u"\"\" -x", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int junk = 0;
    platform::ProcessInfo info{&junk, &junk, 77};
    errno = 0;
    EXPECT_FALSE(platform::create_process(row.command_line.c_str(), kStartup, &info));
    if (row.error != 0) {
      EXPECT_EQ(errno, row.error);
    }
    EXPECT_EQ(info.process, &junk);
    EXPECT_EQ(info.thread, &junk);
    EXPECT_EQ(info.id, 77u);
  }
}

// Runs the helper child on `tail` and gives the words it received.
std::vector<std::string> child_words(const std::u16string& program, const std::u16string& tail) {
  TempDir dir;
  const std::string out = (dir / "words").string();
  platform::ProcessInfo info = start(u"\"" + program + u"\" args \"" + wide(out) + u"\" " + tail);
  if (info.process == nullptr) return {"(not started)"};
  platform::wait_process(info.process, platform::kInfinite);
  EXPECT_EQ(exit_code(info.process), 0u);
  platform::close_handle(info.process);
  std::vector<std::string> words;
  const std::string data = read_file(out);
  for (size_t start = 0; start < data.size();) {
    const size_t end = data.find('\0', start);
    words.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

TEST(Process, CommandLineIsSplitByTheWindowsRules) {
  // Expected words from the Microsoft C run time's rules for argv.
  static const struct {
    const char* name;
    const char16_t* tail;
    std::vector<std::string> words;
  } kRows[] = {
      {"blanks and tabs separate", u"a  b\tc   ", {"a", "b", "c"}},
      {"quotes group", u"\"a b\" c", {"a b", "c"}},
      {"quoted Windows path", u"\"C:\\Program Files\\x y\\z.pfx\"", {"C:\\Program Files\\x y\\z.pfx"}},
      {"quotes inside a word", u"a\"b c\"d", {"ab cd"}},
      {"backslashes not before a quote", u"a\\\\b\\c", {"a\\\\b\\c"}},
      {"odd backslashes: literal quote", u"a\\\"b", {"a\"b"}},
      {"three backslashes and a quote", u"a\\\\\\\"b", {"a\\\"b"}},
      {"even backslashes: quote toggles", u"\"a\\\\\" b", {"a\\", "b"}},
      {"four backslashes then quoted", u"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
      {"doubled quote inside quotes", u"\"a\"\"b\" c", {"a\"b", "c"}},
      {"empty quoted word", u"\"\" x", {"", "x"}},
      {"unterminated quote", u"\"a b", {"a b"}},
      {"trailing backslash", u"a\\", {"a\\"}},
      {"non-ASCII as UTF-8", u"\u00e9 \U0001D11E", {"\xC3\xA9", "\xF0\x9D\x84\x9E"}},
  };
  const std::u16string program = wide(PLATFORM_CHILD);
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(child_words(program, row.tail), row.words);
  }
}

TEST(Process, QuotedProgramPathWithBlanks) {
  TempDir dir;
  const std::filesystem::path folder = dir / "dir with blank";
  std::filesystem::create_directory(folder);
  const std::filesystem::path program = folder / "child prog";
  std::filesystem::copy_file(PLATFORM_CHILD, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  EXPECT_EQ(child_words(wide(program.string()), u"one \"two three\""),
            (std::vector<std::string>{"one", "two three"}));
}

TEST(Process, ChildGetsEmptyStreamsAndASessionOfItsOwnEnvironmentAndDirectoryOnly) {
  // Descriptors of the host that are not close-on-exec must not reach the child either.
  const int loose = open("/dev/null", O_RDONLY);
  ASSERT_GE(loose, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(setenv("PLATFORM_TEST_VALUE", "seen", 1), 0);

  TempDir dir;
  const std::string out = (dir / "inspect").string();
  platform::ProcessInfo info = start(u"\"" + wide(PLATFORM_CHILD) + u"\" inspect \"" + wide(out) +
                                     u"\" PLATFORM_TEST_VALUE");
  ASSERT_NE(info.process, nullptr);
  platform::wait_process(info.process, platform::kInfinite);
  EXPECT_EQ(exit_code(info.process), 0u);
  platform::close_handle(info.process);

  std::istringstream lines(read_file(out));
  std::string line;
  std::set<std::string> seen;
  while (std::getline(lines, line)) {
    if (line.rfind("fds=", 0) == 0) {
      std::istringstream fds(line.substr(4));
      std::set<int> open_fds;
      for (std::string fd; std::getline(fds, fd, ',');) open_fds.insert(std::stoi(fd));
      EXPECT_EQ(open_fds, (std::set<int>{0, 1, 2}));
    } else if (line.rfind("stdin=", 0) == 0 || line.rfind("stdout=", 0) == 0 || line.rfind("stderr=", 0) == 0) {
      EXPECT_EQ(line.substr(line.find('=')), "=/dev/null") << line;
    } else if (line.rfind("cwd=", 0) == 0) {
      EXPECT_EQ(line, "cwd=" + std::filesystem::current_path().string());
    } else if (line.rfind("env=", 0) == 0) {
      EXPECT_EQ(line, "env=seen");
    } else if (line.rfind("own_group=", 0) == 0) {
      EXPECT_EQ(line, "own_group=1");
    } else if (line.rfind("own_session=", 0) == 0) {
      EXPECT_EQ(line, "own_session=1");
    } else if (line.rfind("tty=", 0) == 0) {
      EXPECT_EQ(line, "tty=0");
    }
    seen.insert(line.substr(0, line.find('=')));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"fds", "stdin", "stdout", "stderr", "cwd", "env", "own_group",
                                          "own_session", "tty"}));

  // Starting a process changed nothing of the host's own descriptors.
  EXPECT_EQ(fcntl(loose, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(pipe_fds[0], F_GETFD) & FD_CLOEXEC, 0);
  close(loose);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  unsetenv("PLATFORM_TEST_VALUE");
}

TEST(Process, OutputOfTheChildNeverReachesTheHostsStreams) {
  // The host's output and error a pipe that nobody reads: a child writing there would fill it
  // and block until the limit. Nothing may print to it meanwhile, so the checks come after.
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  ASSERT_GE(saved_out, 0);
  ASSERT_GE(saved_err, 0);
  dup2(pipe_fds[1], 1);
  dup2(pipe_fds[1], 2);

  platform::ProcessInfo info;
  const bool started =
      platform::create_process((u"\"" + wide(PLATFORM_CHILD) + u"\" flood 1048576").c_str(), kStartup, &info);
  uint32_t code = 0xDEADBEEF;
  bool code_read = false;
  if (started) {
    platform::wait_process(info.process, 20000);
    code_read = platform::process_exit_code(info.process, &code);
    if (code == platform::kStillActive) platform::terminate_process(info.process, 1);
    platform::close_handle(info.process);
  }

  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  // Whatever reached the pipe came from the child.
  const int flags = fcntl(pipe_fds[0], F_GETFL);
  fcntl(pipe_fds[0], F_SETFL, flags | O_NONBLOCK);
  char byte = 0;
  const ssize_t leaked = read(pipe_fds[0], &byte, 1);
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  ASSERT_TRUE(started);
  EXPECT_TRUE(code_read);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(leaked, -1);
}

}  // namespace
