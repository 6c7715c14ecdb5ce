// One asset request of the largest script of the embedded page: lookup, Brotli
// decompression and the check against its build-time hash.
#include "framework/asset_lookup.h"

#include <benchmark/benchmark.h>

namespace {

// Only entries with a non-empty script_hash compete, and the strict comparison keeps the first of
// equal raw sizes. With no such entry the result is null, which the caller must check before using
// it.
const zuv::framework::AssetFile* largest_script() {
  const zuv::framework::AssetFile* best = nullptr;
  for (const auto& f : zuv::framework::embedded_assets().files) {
    if (!f.script_hash.empty() && (!best || f.raw_size > best->raw_size)) best = &f;
  }
  return best;
}

void BM_ServeLargestScript(benchmark::State& state) {
  const auto* file = largest_script();
  if (!file) {
    // SkipWithError only marks the run as failed; the return is what keeps the null file from
    // being dereferenced below.
    state.SkipWithError("no script in the embedded page");
    return;
  }
  const QByteArray path = QByteArray(file->key.data(), qsizetype(file->key.size()));
  const zuv::config::CspPolicy policy = zuv::config::production_csp();
  // A constant nonce keeps random number generation out of the measured time.
  const zuv::config::NonceSource nonce = [] { return quint64(1); };
  for (auto _ : state) {
    auto result = zuv::framework::serve_asset(zuv::framework::embedded_assets(), policy, path, nonce);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(std::string(file->key) + " " + std::to_string(file->raw_size) + " B");
  // Throughput counts raw_size per iteration, the same size the script was picked by.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file->raw_size));
}
BENCHMARK(BM_ServeLargestScript)->Unit(benchmark::kMicrosecond);

// The policy and the nonce source are built before the loop, so their construction is not timed.
void BM_ServeMainPage(benchmark::State& state) {
  const zuv::config::CspPolicy policy = zuv::config::production_csp();
  const zuv::config::NonceSource nonce = [] { return quint64(1); };
  for (auto _ : state) {
    auto result = zuv::framework::serve_asset(zuv::framework::embedded_assets(), policy, "/app/documentos", nonce);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ServeMainPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
