// Base64 encoding and decoding of 64 MiB, in bytes of binary data per second, to compare with
// common tools on the same machine (for example `base64` and `base64 -d` of coreutils).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base64/base64.h"

namespace {

// Every benchmark starts from one shared buffer of random bytes, built on first use and kept until
// the process ends. Both encoders read that buffer, and each decoder reads the text its matching
// encoder makes of it. The input is ready before the timed loop, so an iteration covers the codec
// call plus the allocation and release of its result.
constexpr size_t kSize = size_t{64} << 20;

const std::string& Data() {
  static const std::string data = [] {
    std::string bytes(kSize, '\0');
    std::mt19937_64 random(64);
    // The cast keeps the low 8 bits of each draw, and the fixed seed repeats the same bytes on
    // every run.
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
  }();
  return data;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    std::string text = Base64Encode(data.data(), data.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Base64EncodeW(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    std::u16string text = Base64EncodeW(data.data(), data.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Base64Decode(benchmark::State& state) {
  // The 67,108,864 bytes become 89,478,488 characters with padding, yet the rate below counts
  // kSize, the binary side, so decoding and encoding figures compare directly.
  const std::string text = Base64Encode(Data().data(), kSize);
  for (auto _ : state) {
    std::string bytes = Base64Decode(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_Base64DecodeW(benchmark::State& state) {
  const std::u16string text = Base64EncodeW(Data().data(), kSize);
  for (auto _ : state) {
    std::string bytes = Base64DecodeW(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

}  // namespace

BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64EncodeW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecodeW)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
