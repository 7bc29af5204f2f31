// One row of the codec's speed table in one run: codec_ratio ROW DIR [RUNS] runs our operation
// (codec_tool) and its yardstick as child processes over the same file, in turn, and prints the
// median of the paired time ratios and of the peak memory ratios. Every output is checked once
// against the file it must equal before anything is timed. A third child in each round only
// fills strings of the sizes ours holds (the input it reads and the result it makes): its ratio
// is the floor that whole results in memory put under our side. Where the machine hands freed
// memory back to its host (a virtual machine with free page reporting), fresh memory touched after
// an idle spell of a few seconds costs several times more: the rounds run back to back, and the
// floor shows which state a run saw.
//
// DIR holds data.bin (the bytes), data.b64 (their base64 text) and data.b64w (the same text as
// UTF-16LE); bench/run-codec makes them.
#include <fstream>
#include <iterator>

#include "codec_io.h"

namespace {

using codec_bench::Fail;
using Command = std::vector<std::string>;

struct Row {
  const char* name;
  const char* yardstick;
  Command ours;    // after the program, relative to DIR
  Command theirs;  // the yardstick, its program first
  const char* ours_gives;
  const char* theirs_gives;
  std::vector<const char*> held;  // the files whose sizes our side holds in memory
};

bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) Fail("cannot read " + a + " or " + b);
  std::vector<char> pa(1 << 20), pb(1 << 20);
  for (;;) {
    fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
    fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (!std::equal(pa.begin(), pa.begin() + fa.gcount(), pb.begin())) return false;
    if (fa.gcount() == 0) return true;
  }
}

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string OwnDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) Fail("cannot read /proc/self/exe");
  return Directory(std::string(path, static_cast<size_t>(n)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: codec_ratio encode|encodew|decode|decodew DIR [RUNS]\n");
    return 2;
  }
  const std::string row_name = argv[1];
  const std::string dir = std::string(argv[2]) + "/";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  const std::string bin = OwnDirectory();
  const std::string tool = bin + "codec_tool";

  const Row rows[] = {
      {"encode", "coreutils base64 -w0", {tool, "encode", dir + "data.bin"},
       {"base64", "-w0", dir + "data.bin"}, "data.b64", "data.b64", {"data.b64"}},
      {"encodew", "coreutils base64 -w0", {tool, "encodew", dir + "data.bin"},
       {"base64", "-w0", dir + "data.bin"}, "data.b64w", "data.b64", {"data.b64w"}},
      // -A: the whole text is one line, as our encoder writes it (without it openssl stops at a
      // line longer than its buffer).
      {"decode", "openssl base64 -d -A", {tool, "decode", dir + "data.b64"},
       {"openssl", "base64", "-d", "-A", "-in", dir + "data.b64"}, "data.bin", "data.bin",
       {"data.b64", "data.bin"}},
      {"decodew", "plain char16_t decoder", {tool, "decodew", dir + "data.b64w"},
       {bin + "codec_plain", "decodew", dir + "data.b64w"}, "data.bin", "data.bin",
       {"data.b64w", "data.b64"}},
  };
  const Row* row = nullptr;
  for (const Row& r : rows) {
    if (row_name == r.name) row = &r;
  }
  if (row == nullptr) {
    std::fprintf(stderr, "codec_ratio: unknown row %s\n", row_name.c_str());
    return 2;
  }

  const std::string out = dir + "out";
  codec_bench::RunChild(row->ours, out.c_str());
  if (!SameFiles(out, dir + row->ours_gives)) {
    std::fprintf(stderr, "%s: our output differs from %s\n", row->name, row->ours_gives);
    return 1;
  }
  codec_bench::RunChild(row->theirs, out.c_str());
  if (!SameFiles(out, dir + row->theirs_gives)) {
    std::fprintf(stderr, "%s: the yardstick's output differs from %s\n", row->name, row->theirs_gives);
    return 1;
  }
  std::remove(out.c_str());
  Command floor = {bin + "codec_plain", "fill"};
  for (const char* file : row->held) {
    std::ifstream in(dir + file, std::ios::binary | std::ios::ate);
    floor.push_back(std::to_string(static_cast<long long>(in.tellg())));
  }

  std::vector<double> ratios, ours_s, theirs_s, peak_ratios, ours_peak, theirs_peak, floor_ratios;
  for (int i = 0; i < runs; ++i) {
    const codec_bench::Run a = codec_bench::RunChild(row->ours, "/dev/null");
    const codec_bench::Run b = codec_bench::RunChild(row->theirs, "/dev/null");
    const codec_bench::Run f = codec_bench::RunChild(floor, "/dev/null");
    floor_ratios.push_back(f.seconds / b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    ours_s.push_back(a.seconds);
    theirs_s.push_back(b.seconds);
    peak_ratios.push_back(a.peak_mib / b.peak_mib);
    ours_peak.push_back(a.peak_mib);
    theirs_peak.push_back(b.peak_mib);
  }
  std::printf("%-8s %.3fx %s (median of %d pairs; ours %.3f s, theirs %.3f s)", row->name,
              codec_bench::Median(ratios), row->yardstick, runs, codec_bench::Median(ours_s),
              codec_bench::Median(theirs_s));
  std::printf("; peak %.3fx (%.0f MiB vs %.0f MiB); floor of whole results in memory %.3fx\n",
              codec_bench::Median(peak_ratios), codec_bench::Median(ours_peak),
              codec_bench::Median(theirs_peak), codec_bench::Median(floor_ratios));
  return 0;
}
