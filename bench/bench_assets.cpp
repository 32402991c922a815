// Serving from the embedded asset table: the time to decompress the engine script (the
// largest asset) on a request, a small page, and the table's compressed vs unpacked size.
//
//   build/bench/bench_assets
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "page_assets.hpp"
#include "webshell/assets.hpp"

namespace {

// Times load_asset for one path and reports the asset's two sizes as counters; both serving
// benchmarks go through here.
void serve(benchmark::State& state, const char* path) {
  const webshell::EmbeddedAsset* asset = page_assets().lookup(webshell::asset_key(path));
  // Returning here keeps a missing asset from being dereferenced for its sizes below.
  if (asset == nullptr) {
    state.SkipWithError("not in the table");
    return;
  }
  for (auto _ : state) {
    auto bytes = webshell::load_asset(page_assets(), path);
    benchmark::DoNotOptimize(bytes);
    if (!bytes) state.SkipWithError("load_asset failed");
  }
  // Counted in unpacked bytes, so the rate is that of the decompressed output: 10 iterations of a
  // 1000-byte asset count as 10000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * asset->unpacked_size));
  state.counters["compressed"] = static_cast<double>(asset->compressed.size());
  state.counters["unpacked"] = static_cast<double>(asset->unpacked_size);
}

void BM_ServeEngineScript(benchmark::State& state) { serve(state, "vendor/superdoc.min.js"); }
// At least two seconds of running, so that a slow iteration is still averaged over several runs.
BENCHMARK(BM_ServeEngineScript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ServeIndexHtml(benchmark::State& state) { serve(state, "index.html"); }
BENCHMARK(BM_ServeIndexHtml)->Unit(benchmark::kMicrosecond);

void BM_LookupOnly(benchmark::State& state) {
  // The key is built outside the loop, which leaves only the table search in the timing.
  const std::string key = webshell::asset_key("templates/letter.docx");
  for (auto _ : state) benchmark::DoNotOptimize(page_assets().lookup(key));
}
BENCHMARK(BM_LookupOnly);

void print_table_sizes() {
  std::size_t compressed = 0, unpacked = 0;
  std::printf("%-32s %12s %12s\n", "key", "compressed", "unpacked");
  for (const webshell::EmbeddedAsset& e : page_assets().entries) {
    // The key is printed by pointer and length, so it needs no terminating zero; printf takes that
    // length as an int.
    std::printf("%-32.*s %12zu %12zu\n", static_cast<int>(e.key.size()), e.key.data(),
                e.compressed.size(), e.unpacked_size);
    compressed += e.compressed.size();
    unpacked += e.unpacked_size;
  }
  // The percentage is compressed over unpacked: 300 of 1000 bytes prints 30.0 %. An empty table
  // divides by 1 and prints 0.0 %.
  std::printf("%-32s %12zu %12zu  (%zu entries, %.1f %%)\n\n", "total", compressed, unpacked,
              page_assets().entries.size(), 100.0 * compressed / (unpacked ? unpacked : 1));
}

}  // namespace

int main(int argc, char** argv) {
  // Printed before the flags are parsed, so the table appears whatever benchmarks are selected.
  print_table_sizes();
  benchmark::Initialize(&argc, argv);
  // Initialize has taken its own flags out of argv by now; whatever remains is unknown and ends
  // the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
