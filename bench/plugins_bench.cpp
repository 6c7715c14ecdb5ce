// Costs of installing an update and of the fs plug-in's path check: signature verification
// of packages of typical sizes, the atomic replacement (with fsync), and resolving a path.
// Run through bench/plugins-bench.sh.
#include "platform/files/atomic_file.h"
#include "framework/plugins/minisign.h"
#include "framework/plugins/path_rules.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>

using namespace zuv::framework::plugins;

namespace {
// A key and an "ED" signature over `data`, made in memory.
std::pair<MinisignPublicKey, MinisignSignature> sign(const QByteArray& data) {
  // sodium_init returns 1 when the library is already initialised, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) std::abort();
  unsigned char pk[32], sk[64], digest[64];
  crypto_sign_keypair(pk, sk);
  MinisignPublicKey key;
  std::memcpy(key.key.data(), pk, 32);
  MinisignSignature sig;
  sig.prehashed = true;
  // The signature covers this 64-byte BLAKE2b digest rather than the data itself, which is what
  // `prehashed` records; the flag and the signed bytes have to change together.
  crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long long>(data.size()), nullptr, 0);
  crypto_sign_detached(sig.signature.data(), nullptr, digest, 64, sk);
  sig.trusted_comment = "timestamp:1 file:zuvarento";
  // The second signature covers the 64 raw signature bytes followed by the trusted comment, so
  // both must be final by now.
  QByteArray global(reinterpret_cast<const char*>(sig.signature.data()), 64);
  global += sig.trusted_comment;
  crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.constData()),
                       static_cast<unsigned long long>(global.size()), sk);
  return {key, sig};
}

// Signing happens before the loop, so only verification is timed. The sizes are 1, 16 and 128 MiB:
// 16 << 20 is 16,777,216 bytes.
void BM_VerifyPackage(benchmark::State& state) {
  const QByteArray data(state.range(0), 'z');
  const auto [key, sig] = sign(data);
  for (auto _ : state) {
    if (!verify_minisign(key, sig, data)) state.SkipWithError("did not verify");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VerifyPackage)->Arg(1 << 20)->Arg(16 << 20)->Arg(128 << 20)->Unit(benchmark::kMillisecond);

// The iterations share one target in a temporary folder, so the first write creates the file and
// later ones replace it.
void BM_AtomicReplace(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray data(state.range(0), 'z');
  const QString target = dir.filePath("zuvarento");
  for (auto _ : state) {
    if (!zuv::platform::atomic_write(target, data)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AtomicReplace)->Arg(64 << 10)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_ResolveRealPath(benchmark::State& state) {
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("com.zuvarento.desktop/pdf"));
  // Only the folder exists, not the file, so the last component is missing on disk; the `..` and
  // `.` steps reduce to pdf/Factura FR 2026-1.pdf.
  const QString path = dir.filePath("com.zuvarento.desktop/pdf/../pdf/./Factura FR 2026-1.pdf");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_real_path(path));
}
BENCHMARK(BM_ResolveRealPath)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
