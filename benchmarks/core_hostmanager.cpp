// The host manager with 10,000 hosts: adding them (one stored row each), applying one check
// result to each (host update and history row), and taking the GUI's snapshot list.
#include <benchmark/benchmark.h>

#include <string>

#include "CoreBenchDatabase.h"

namespace {

constexpr int kHosts = 10000;

TCertCheckResult Result()
{
  TCertCheckResult result;
  result.Success = true;
  result.Status = TCertStatus::csOK;
  result.CertInfo.SubjectCN = "host.example";
  result.CertInfo.Issuer = "CN=Bench CA";
  result.CertInfo.SerialNumber = "01";
  result.CertInfo.NotBefore = NowUTC() - 30;
  result.CertInfo.NotAfter = NowUTC() + 335;
  result.CertInfo.Fingerprint = "AB:CD";
  result.CertInfo.KeyAlgorithm = "EC";
  result.CertInfo.KeySize = 256;
  result.CertInfo.SignatureAlgorithm = "sha256ECDSA";
  result.CertInfo.TLSVersion = "TLS 1.3";
  result.Chain.resize(2);
  return result;
}

void AddHosts(THostManager& manager)
{
  for (int i = 0; i < kHosts; ++i)
    manager.AddHost("host" + std::to_string(i) + ".example", 443, "");
}

// One iteration each: the figures are for one whole run over 10,000 hosts.
void BM_AddHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("hostmanager");
  for (auto _ : state)
    AddHosts(*bench.manager);
  state.SetItemsProcessed(state.iterations() * kHosts);
}

void BM_ApplyResults(benchmark::State& state)
{
  const TCertCheckResult result = Result();
  corebench::TBenchDatabase bench("hostmanager");
  AddHosts(*bench.manager);
  const auto snapshots = bench.manager->GetSnapshots();
  for (auto _ : state)
    for (const auto& snapshot : snapshots)
      bench.manager->ApplyResult(snapshot.ID, result);
  state.SetItemsProcessed(state.iterations() * kHosts);
}

void BM_Snapshots(benchmark::State& state)
{
  corebench::TBenchDatabase bench("hostmanager");
  AddHosts(*bench.manager);
  const TCertCheckResult result = Result();
  for (const auto& snapshot : bench.manager->GetSnapshots())
    bench.manager->ApplyResult(snapshot.ID, result);
  for (auto _ : state) {
    auto snapshots = bench.manager->GetSnapshots();
    benchmark::DoNotOptimize(snapshots.data());
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
}

BENCHMARK(BM_AddHosts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyResults)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Snapshots)->Unit(benchmark::kMillisecond);

}  // namespace
