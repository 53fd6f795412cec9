// Local-origin costs, each as a ratio against a baseline measured in the same run:
//   serve (warm)           vs one memcpy of the same bytes      goal <= 1.5
//   first lookup (cold)    vs Brotli's own decode of the entry   goal <= 1.1
//   router dispatch        vs an empty function call             goal <= 100 ns a key
// Run: build/bench/origin_bench

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "origin/asset_table.hpp"
#include "origin/route.hpp"
#include "origin/static_files.hpp"

namespace {

using fq::origin::AssetEntry;
using fq::origin::AssetTable;

// Finds the biggest .js or .mjs entry of the embedded table once and keeps its address, so the
// asset benchmarks and the final report all refer to the same bytes. On equal sizes the earlier
// entry stays. The table must contain at least one such key.
const AssetEntry& largest_script() {
  static const AssetEntry* largest = [] {
    const AssetEntry* best = nullptr;
    for (const AssetEntry& e : fq::origin::embedded_assets().entries())
      if ((e.key.ends_with(".js") || e.key.ends_with(".mjs")) && (!best || e.size > best->size))
        best = &e;
    return best;
  }();
  return *largest;
}

constexpr std::string_view kPolicy = "default-src 'self'";

void serve_warm(benchmark::State& state) {
  const AssetEntry& e = largest_script();
  const auto& table = fq::origin::embedded_assets();
  // Serves once outside the timed loop, so that work done only on a first request, such as
  // decompression, stays out of the warm figure.
  benchmark::DoNotOptimize(fq::origin::serve(table, kPolicy, e.key));
  for (auto _ : state) {
    auto answer = fq::origin::serve(table, kPolicy, e.key);
    benchmark::DoNotOptimize(answer.body.view().data());
  }
}

void memcpy_baseline(benchmark::State& state) {
  // Looked up and allocated before the loop, so only the copy is timed.
  const auto bytes = fq::origin::embedded_assets().find(largest_script().key);
  std::string out(bytes->size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), bytes->data(), bytes->size());
    benchmark::ClobberMemory();
  }
}

void lookup_cold(benchmark::State& state) {
  const AssetEntry& e = largest_script();
  // A table of one entry keeps the set-up small, since each pass builds and destroys a new table
  // inside the timed loop.
  const std::span<const AssetEntry> one(&e, 1);
  for (auto _ : state) {
    const AssetTable fresh(one);  // nothing decompressed yet
    benchmark::DoNotOptimize(fresh.find(e.key));
  }
}

void brotli_baseline(benchmark::State& state) {
  const AssetEntry& e = largest_script();
  for (auto _ : state) {
    // Uninitialised output, as the table's own decode uses.
    std::unique_ptr<uint8_t[]> out(new uint8_t[e.size]);
    // Capacity on entry, decoded length on return, so it is set again for every pass.
    size_t decoded = e.size;
    BrotliDecoderDecompress(e.compressed_size, e.compressed, &decoded, out.get());
    benchmark::DoNotOptimize(out.get());
  }
}

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k{"/_shell/update",
                                          "/_shell/notify",
                                          "/_shell/offline",
                                          "/api/notes/123",
                                          "/auth/sign-in",
                                          "/files/abc",
                                          "/invite/x",
                                          "/p/page",
                                          "/",
                                          "/assets/index-CfSiE1qM.js",
                                          "/settings/profile",
                                          "/apix"};
  return k;
}

void route_dispatch(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& key : keys()) benchmark::DoNotOptimize(fq::origin::route_of(key));
  // Counts keys rather than passes for the throughput column; the reported time still covers one
  // pass over the whole list.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys().size()));
}

// Must stay a real call, or the baseline would measure only the loop: noinline keeps the body
// apart, and DoNotOptimize makes the argument count as used.
[[gnu::noinline]] int empty_call(std::string_view key) {
  benchmark::DoNotOptimize(key.data());
  return 0;
}

void empty_baseline(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& key : keys()) benchmark::DoNotOptimize(empty_call(key));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys().size()));
}

BENCHMARK(serve_warm);
BENCHMARK(memcpy_baseline);
BENCHMARK(lookup_cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(brotli_baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(route_dispatch);
BENCHMARK(empty_baseline);

// Keeps each result so the ratios can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // With repetitions only the median speaks for a benchmark.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // The adjusted time is in the unit the benchmark was registered with: 250 microseconds
      // becomes 250000 ns. Only microseconds are converted, so a benchmark in milliseconds would
      // need its own factor.
      const double scale = r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0;
      // The bare function name carries no repetition or aggregate suffix, which lets main ask for
      // serve_warm directly.
      ns_[r.run_name.function_name] = r.GetAdjustedCPUTime() * scale;
    }
  }
  // Throws std::out_of_range for a benchmark that did not run, for instance when a filter on the
  // command line excluded it.
  double ns(const std::string& name) const { return ns_.at(name); }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // Shared machines are noisy: repeat, quote medians of CPU time.
  std::vector<char*> args(argv, argv + argc);
  // Named strings, because the argument list needs writable char pointers that stay valid until
  // Initialize has read them.
  std::string repetitions = "--benchmark_repetitions=7";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions.data());
  args.push_back(aggregates.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const AssetEntry& e = largest_script();
  // One measured pass handles all 12 keys, so a pass of 600 ns means 50 ns a key.
  const double per_key = reporter.ns("route_dispatch") / static_cast<double>(keys().size());
  std::printf("\nlargest script %.*s: %zu bytes (%zu compressed)\n", static_cast<int>(e.key.size()),
              e.key.data(), e.size, e.compressed_size);
  std::printf("serve (warm) / memcpy          = %.3f   (goal <= 1.5)\n",
              reporter.ns("serve_warm") / reporter.ns("memcpy_baseline"));
  std::printf("first lookup (cold) / brotli   = %.3f   (goal <= 1.1)\n",
              reporter.ns("lookup_cold") / reporter.ns("brotli_baseline"));
  // The second figure needs no division by the key count, as both loops walk the same list.
  std::printf("router dispatch per key        = %.1f ns (goal <= 100 ns), %.2fx an empty call\n",
              per_key, reporter.ns("route_dispatch") / reporter.ns("empty_baseline"));
  return 0;
}
