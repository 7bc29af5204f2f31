// Converter start overhead: the module's process start (platform::create_process, then waiting
// for the end and reading the exit code, as the converter runner does) against a bare
// posix_spawn and waitpid of the same tiny program. Prints the median of paired batch ratios.
// Usage: codec_spawn [PAIRS [STARTS_PER_BATCH]]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_io.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times starts in batches: both batch functions start one process at a time, wait for its end and
// require exit code 0, so the seconds cover whole start-to-exit cycles. main finds the program to
// start beside its own executable, runs one uncounted batch of each kind, then alternates the two
// so that each ratio compares neighbouring batches. A failed start or exit ends the run before any
// result is printed.
double PlatformBatch(const std::u16string& command_line, int starts) {
  const platform::StartupInfo startup{104, 0x40, nullptr};
  const auto begin = Clock::now();
  for (int i = 0; i < starts; ++i) {
    platform::ProcessInfo info;
    if (!platform::create_process(command_line.c_str(), startup, &info)) codec_bench::Fail("create_process");
    platform::wait_process(info.process, platform::kInfinite);
    uint32_t code = platform::kStillActive;
    if (!platform::process_exit_code(info.process, &code) || code != 0) {
      std::fprintf(stderr, "codec_spawn: the program did not exit with 0\n");
      std::exit(2);
    }
    // The handles are closed inside the timed loop, so releasing them counts as part of a start.
    platform::close_handle(info.thread);
    platform::close_handle(info.process);
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double BareBatch(const std::string& program, int starts) {
  // posix_spawn takes an array of non-const pointers, hence the cast; the null entry ends the
  // list.
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const auto begin = Clock::now();
  for (int i = 0; i < starts; ++i) {
    pid_t pid = -1;
    const int e = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (e != 0) {
      // posix_spawn returns its error number rather than setting errno, which is where Fail looks
      // for it.
      errno = e;
      codec_bench::Fail("posix_spawn");
    }
    int status = 0;
    // A signal can interrupt the wait with the child not yet reaped, so EINTR just waits again.
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) codec_bench::Fail("waitpid");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "codec_spawn: the program did not exit with 0\n");
      std::exit(2);
    }
  }
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
  const int starts = argc > 2 ? std::atoi(argv[2]) : 40;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) codec_bench::Fail("cannot read /proc/self/exe");
  // readlink writes no terminating zero, so the length has to come from n.
  std::string program(self, static_cast<size_t>(n));
  program = program.substr(0, program.rfind('/') + 1) + "codec_noop";
  const std::u16string command_line = u"\"" + std::u16string(program.begin(), program.end()) + u"\"";

  std::vector<double> ratios, ours, bare;
  PlatformBatch(command_line, starts);  // warm-up of both
  BareBatch(program, starts);
  for (int i = 0; i < pairs; ++i) {
    const double a = PlatformBatch(command_line, starts);
    const double b = BareBatch(program, starts);
    ratios.push_back(a / b);
    // Seconds per batch become milliseconds per start: 0.02 s over 40 starts is 0.5 ms.
    ours.push_back(a / starts * 1e3);
    bare.push_back(b / starts * 1e3);
  }
  std::printf("spawn    %.3fx a bare posix_spawn (median of %d pairs of %d starts; %.3f ms vs %.3f ms a start)\n",
              codec_bench::Median(ratios), pairs, starts, codec_bench::Median(ours),
              codec_bench::Median(bare));
  return 0;
}
