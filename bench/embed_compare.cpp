// Runs embed_ours and embed_plain (beside this program) in turn on one case made by embed_gen,
// and prints the median of the paired wall-time ratios, each side's median wall time and peak
// memory, and whether the two outputs are byte-identical.
//   embed_compare DIRECTORY [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Measures two programs as child processes, each reaped before the next one starts. main runs both
// once uncounted, then alternates them, so each ratio comes from neighbouring runs and slow drift
// of the machine weighs on both sides. Each side has a fixed target path of its own, and the
// content check after the last pair reads what is there then. A failed child ends the comparison
// at once, and the exit status is 0 only when the outputs match.
struct Run {
  double seconds;
  double peak_mib;
};

// One run of `program SOURCE TARGET` in the case's working directory.
Run RunOnce(const fs::path& program, const fs::path& directory, const fs::path& target) {
  // The clock starts before fork, so process creation and exec count towards both sides.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    // Relative image paths in the source resolve from here. The paths handed to the child must
    // therefore be absolute, which main ensures.
    if (chdir((directory / "work/html").c_str()) != 0) _exit(126);
    const std::string source = (directory / "source.html").string();
    execl(program.c_str(), program.c_str(), source.c_str(), target.c_str(), static_cast<char*>(nullptr));
    // _exit skips flushing the stdio buffers inherited from the parent. The code tells a failed
    // exec (127) from a failed chdir (126).
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "embed_compare: %s failed (status %d)\n", program.c_str(), status);
    std::exit(1);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Linux reports ru_maxrss in KiB, so 204800 becomes 200 MiB.
  return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Sorts its own copy, leaving the caller's run order alone. The input must not be empty; 1, 2, 3,
// 6 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() || !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
      return false;
    }
  }
  // A short read sets eof on its stream after its bytes were compared. A file that could not be
  // opened never reaches eof, so it counts as different.
  return first.eof() && second.eof();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: embed_compare DIRECTORY [RUNS]\n");
    return 2;
  }
  const fs::path directory = fs::absolute(argv[1]);
  // Text that is no number gives 0 from atoi; raising it to 1 keeps the medians and the min and
  // max below from seeing empty lists.
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path ours = bin / "embed_ours";
  const fs::path plain = bin / "embed_plain";
  const fs::path ours_out = directory / "out-ours.html";
  const fs::path plain_out = directory / "out-plain.html";

  // One warm-up each: the page cache then holds the inputs for every counted run.
  RunOnce(ours, directory, ours_out);
  RunOnce(plain, directory, plain_out);
  std::vector<double> ratios, ours_seconds, plain_seconds, ours_peaks, plain_peaks;
  for (int i = 0; i < runs; ++i) {
    const Run a = RunOnce(ours, directory, ours_out);
    const Run b = RunOnce(plain, directory, plain_out);
    ratios.push_back(a.seconds / b.seconds);
    ours_seconds.push_back(a.seconds);
    plain_seconds.push_back(b.seconds);
    ours_peaks.push_back(a.peak_mib);
    plain_peaks.push_back(b.peak_mib);
  }
  const bool same = SameContent(ours_out, plain_out);
  std::printf("%s: %d paired runs\n", directory.filename().c_str(), runs);
  std::printf("  ours   %.3f s  peak %.0f MiB\n", Median(ours_seconds), Median(ours_peaks));
  std::printf("  plain  %.3f s  peak %.0f MiB\n", Median(plain_seconds), Median(plain_peaks));
  std::printf("  ratio  %.2fx (median of paired ratios, min %.2fx, max %.2fx)\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("  outputs %s\n", same ? "byte-identical" : "DIFFER");
  return same ? 0 : 1;
}
