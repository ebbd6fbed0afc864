// Certificate work of one probe: parsing a leaf, parsing a self-signed root (which verifies its
// own signature), building a chain against the full system anchor set, and loading that set as
// the worker thread does once at start.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Corvane.X509.Windows.h"

namespace {

TBytes TestCert(const std::string& name)
{
  auto path = std::filesystem::path(WARDLIGHT_SOURCE_DIR) / "tests" / "tls" / "data" / (name + ".der");
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Parse(benchmark::State& state, const char* name)
{
  const TBytes der = TestCert(name);
  for (auto _ : state) {
    TCorvaneX509Certificate cert(der);
    benchmark::DoNotOptimize(cert.Fingerprint());
  }
}
BENCHMARK_CAPTURE(Parse, leaf_p256, "leaf");
BENCHMARK_CAPTURE(Parse, self_signed_rsa2048, "ss-rsa2048");
BENCHMARK_CAPTURE(Parse, self_signed_p384, "root-ec");
BENCHMARK_CAPTURE(Parse, self_signed_ed25519, "ss-ed25519");

void BuildChain(benchmark::State& state)
{
  auto anchors = LoadSystemTrustAnchors();
  anchors->Add(TestCert("root-rsa"));
  const TCorvaneX509DerList sent = {TestCert("leaf"), TestCert("int-ec")};
  for (auto _ : state) {
    auto chain = TCorvaneX509Chain::Build(sent, anchors.get(), EncodeDate(2030, 6, 1));
    benchmark::DoNotOptimize(chain->Status().Byte());
  }
}
BENCHMARK(BuildChain)->Unit(benchmark::kMillisecond);

void LoadAnchors(benchmark::State& state)
{
  for (auto _ : state) {
    auto anchors = LoadSystemTrustAnchors();
    benchmark::DoNotOptimize(anchors->Certificates().size());
  }
}
BENCHMARK(LoadAnchors)->Unit(benchmark::kMillisecond);

}  // namespace
