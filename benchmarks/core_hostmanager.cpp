// The host manager with 10,000 hosts: adding them (one stored row each), applying one check
// result to each (host update and history row), and taking the GUI's snapshot list. With
// 1,000,000 hosts: how long the window waits for the list's lock while the worker begins a pass,
// while it hands in results, while a removal of them all takes them out and puts them back, and
// while they are all asked to be checked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The same hosts stored in one transaction, as an import stores them: where adding them is not
// what is measured, a commit for each would only draw out the set-up (on a busy disk, minutes).
void StoreHosts(THostManager& manager)
{
  std::vector<THostManager::TNewHost> hosts;
  for (int i = 0; i < kHosts; ++i)
    hosts.push_back({"host" + std::to_string(i) + ".example", 443, ""});
  manager.AdoptHosts(manager.StoreNewHosts(hosts, 0));
}

// One iteration each: the figures are for one whole run over 10,000 hosts.
void BM_AddHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("hostmanager");
  for (auto _ : state)
    AddHosts(*bench.manager);
  state.SetItemsProcessed(state.iterations() * kHosts);
}

// The worker's part of a pass that is begun: each target's probe begun and its result handed in.
void HandInResults(THostManager& manager, std::vector<TCheckTarget>& targets, const TCertCheckResult& result)
{
  int32_t done = 0;
  for (TCheckTarget& target : targets)
    if (manager.BeginProbe(target) == TProbeTurn::ptProbe && manager.ApplyResult(target, result))
      manager.SetProgressDone(++done);
}

// The results handed in during a full pass; the pass's beginning and end are not measured.
void BM_ApplyResults(benchmark::State& state)
{
  const TCertCheckResult result = Result();
  corebench::TBenchDatabase bench("hostmanager");
  StoreHosts(*bench.manager);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TCheckTarget> targets = bench.manager->BeginPass(nullptr);
    state.ResumeTiming();
    HandInResults(*bench.manager, targets, result);
    state.PauseTiming();
    bench.manager->EndPass();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
}

void BM_Snapshots(benchmark::State& state)
{
  corebench::TBenchDatabase bench("hostmanager");
  StoreHosts(*bench.manager);
  std::vector<TCheckTarget> targets = bench.manager->BeginPass(nullptr);
  HandInResults(*bench.manager, targets, Result());
  bench.manager->EndPass();
  for (auto _ : state) {
    auto snapshots = bench.manager->GetSnapshots();
    benchmark::DoNotOptimize(snapshots.data());
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
}

constexpr int kManyHosts = 1000000;

// A million hosts put in place as a load would, without a million rows.
void InstallManyHosts(THostManager& manager)
{
  THostManager::TLoadedHosts loaded;
  loaded.Hosts.reserve(kManyHosts);
  for (int i = 0; i < kManyHosts; ++i) {
    auto host = std::make_unique<THost>();
    host->ID = i + 1;
    host->Address = "host" + std::to_string(i) + ".bench.example";
    host->SortOrder = i;
    loaded.Hosts.push_back(std::move(host));
  }
  manager.InstallHosts(std::move(loaded));
}

// How long the asks for the progress took, in milliseconds: the longest, and the one that 999
// in 1000 did not pass. On a busy machine the longest also holds the times the thread holding
// the lock was not running.
struct TWaits {
  double Longest = 0;
  double P999 = 0;
};

// Runs work on a thread of its own while this one asks for the progress, as the window's tick
// does, over and over.
TWaits WaitsDuring(THostManager& manager, const std::function<void()>& work)
{
  std::atomic<bool> started{false}, done{false};
  std::thread worker([&] {
    while (!started)
      std::this_thread::yield();
    work();
    done = true;
  });
  std::vector<double> waits;
  started = true;
  while (!done) {
    const auto before = std::chrono::steady_clock::now();
    bool checking = false;
    int32_t checked = 0, total = 0;
    TDateTime due = 0;
    manager.GetProgress(checking, checked, total, due);
    waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
  }
  worker.join();
  std::sort(waits.begin(), waits.end());
  TWaits result;
  if (!waits.empty()) {
    result.Longest = waits.back();
    result.P999 = waits[waits.size() * 999 / 1000];
  }
  return result;
}

void AddWaits(TWaits& all, const TWaits& one)
{
  all.Longest = std::max(all.Longest, one.Longest);
  all.P999 = std::max(all.P999, one.P999);
}

void ReportWaits(benchmark::State& state, const TWaits& waits)
{
  state.counters["longest wait ms"] = waits.Longest;
  state.counters["p99.9 wait ms"] = waits.P999;
}

// The start of a full pass over a million enabled hosts, and how long the window waited for the
// lock meanwhile.
void BM_PassStartWithAMillionHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("passstart");
  InstallManyHosts(*bench.manager);
  TWaits waits;
  size_t targets = 0;
  for (auto _ : state) {
    AddWaits(waits, WaitsDuring(*bench.manager, [&] { targets = bench.manager->BeginPass(nullptr).size(); }));
    bench.manager->EndPass();
  }
  ReportWaits(state, waits);
  state.counters["targets"] = static_cast<double>(targets);
}

// The worker handing in failures for the last 200 hosts of a million, in a pass over them
// (no history row is written for them), and the window's waits as above. The pass's beginning
// and end are not measured.
void BM_ResultsWithAMillionHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("results");
  InstallManyHosts(*bench.manager);
  std::vector<int32_t> last;
  for (int i = kManyHosts - 200; i < kManyHosts; ++i)
    last.push_back(i + 1);
  TWaits waits;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TCheckTarget> targets = bench.manager->BeginPass(&last);
    state.ResumeTiming();
    AddWaits(waits, WaitsDuring(*bench.manager, [&] {
      for (TCheckTarget& target : targets)
        if (bench.manager->BeginProbe(target) == TProbeTurn::ptProbe)
          bench.manager->ApplyFailure(target, "handshake failed");
    }));
    state.PauseTiming();
    bench.manager->EndPass();
    state.ResumeTiming();
  }
  ReportWaits(state, waits);
  state.SetItemsProcessed(state.iterations() * 200);
}

// Every one of a million hosts taken out of the list at once, as a removal of them all begins,
// and put back, as a removal that failed ends; the window's waits as above.
void BM_RemovalWithAMillionHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("removal");
  InstallManyHosts(*bench.manager);
  std::vector<int32_t> ids;
  for (int i = 0; i < kManyHosts; ++i)
    ids.push_back(i + 1);
  TWaits take, putBack;
  for (auto _ : state) {
    THostManager::TTakenHosts taken;
    AddWaits(take, WaitsDuring(*bench.manager, [&] { taken = bench.manager->TakeHosts(ids); }));
    AddWaits(putBack, WaitsDuring(*bench.manager, [&] { bench.manager->PutBackHosts(std::move(taken)); }));
  }
  state.counters["take: longest wait ms"] = take.Longest;
  state.counters["put back: longest wait ms"] = putBack.Longest;
}

// A million hosts asked to be checked at once, as an import of them ends, and the worker taking
// the requests; the window's waits as above.
void BM_RequestsForAMillionHosts(benchmark::State& state)
{
  corebench::TBenchDatabase bench("requests");
  std::vector<int32_t> ids;
  for (int i = 0; i < kManyHosts; ++i)
    ids.push_back(i + 1);
  TWaits ask, take;
  for (auto _ : state) {
    AddWaits(ask, WaitsDuring(*bench.manager, [&] { bench.manager->RequestHostChecks(ids); }));
    bool full = false;
    std::vector<int32_t> taken;
    AddWaits(take, WaitsDuring(*bench.manager, [&] { bench.manager->TakeRequests(full, taken); }));
  }
  state.counters["ask: longest wait ms"] = ask.Longest;
  state.counters["take: longest wait ms"] = take.Longest;
}

BENCHMARK(BM_AddHosts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyResults)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Snapshots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassStartWithAMillionHosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ResultsWithAMillionHosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RemovalWithAMillionHosts)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RequestsForAMillionHosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
