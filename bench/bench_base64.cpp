// Throughput of the base64 codec on a 64 MiB document, next to memcpy of the same buffer, and
// of the two document commands on it. Bytes per second count the document's bytes (the
// encoder's input, the decoder's output).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base64.hpp"
#include "file_access.hpp"
#include "file_read.hpp"
#include "safe_save.hpp"

namespace {

// One more than a multiple of 3, so the encoded text ends in "==" and the padded tail is run too:
// 67108864 bytes become 89478488 characters.
constexpr std::size_t kSize = 64 * 1024 * 1024;

// Built once, on the first call, and shared by the benchmarks as a read-only reference.
const std::vector<std::uint8_t>& document() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kSize);
    // A fixed seed gives the same bytes on each run, which keeps results comparable.
    std::mt19937_64 random(42);
    // The top byte of each 64-bit draw.
    for (auto& x : b) x = static_cast<std::uint8_t>(random() >> 56);
    return b;
  }();
  return bytes;
}

const std::string& document_text() {
  static const std::string text = lumipen::base64::encode(document());
  return text;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& in = document();
  // Allocated and zeroed before the loop, so the timing leaves out allocation and the first touch
  // of the pages.
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kSize);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop repeated copies.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Encodes into one reused buffer; the difference from BM_Encode is the cost of a new string per
// call.
void BM_EncodeInto(benchmark::State& state) {
  const auto& in = document();
  std::string out(lumipen::base64::encoded_size(kSize), '\0');
  for (auto _ : state) {
    lumipen::base64::encode_into(in, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_DecodeInto(benchmark::State& state) {
  const auto& text = document_text();
  // Sized by capacity, while decode_into returns the number of bytes really produced; that number
  // is what gets checked.
  std::vector<std::uint8_t> out(lumipen::base64::decoded_capacity(text.size()));
  for (auto _ : state) {
    auto count = lumipen::base64::decode_into(text, out.data());
    // Compares only the length with the document's, not the contents.
    if (!count || count.value() != kSize) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// As the commands use them: a fresh string or vector per call.
void BM_Encode(benchmark::State& state) {
  const auto& in = document();
  for (auto _ : state) {
    auto text = lumipen::base64::encode(in);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Decode(benchmark::State& state) {
  const auto& text = document_text();
  for (auto _ : state) {
    auto bytes = lumipen::base64::decode(text);
    if (!bytes) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bytes.value().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// The two document commands end to end on a file in $TMPDIR (or /tmp); the save includes its
// flushes to disk.
std::string bench_file() {
  // An unset and an empty TMPDIR both fall back to /tmp; TMPDIR=/var/tmp gives
  // /var/tmp/lumipen-bench-base64.docx.
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/lumipen-bench-base64.docx";
}

void BM_ReadFileB64(benchmark::State& state) {
  const std::string path = bench_file();
  // The file is written before the loop, so the save is not part of the read's time.
  if (!lumipen::save_file(path, document())) state.SkipWithError("cannot write the file");
  for (auto _ : state) {
    auto text = lumipen::read_file_b64(path);
    if (!text) state.SkipWithError(text.error().message.c_str());
    benchmark::DoNotOptimize(text.value().data());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_WriteFileB64(benchmark::State& state) {
  const std::string path = bench_file();
  // Each iteration writes the same path, so from the second one on the save replaces an existing
  // file.
  for (auto _ : state) {
    auto written = lumipen::write_file_b64(path, document_text());
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
// Wall-clock time for the two file benchmarks: CPU time would leave out the waits for the disk.
BENCHMARK(BM_ReadFileB64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteFileB64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
