// Record protection over full 16 KiB records, both directions, for the cipher families the
// engine negotiates, and the TLS 1.2 key block. Compare with `openssl speed -evp aes-128-gcm`
// on the same machine for the AEAD share of the cost.
#include <benchmark/benchmark.h>

#include "Corvane.Tls.Keys.h"
#include "Corvane.Tls.RecordLayer.h"

namespace {

void RoundTrip(benchmark::State& state, uint16_t suite, TCorvaneTlsVersion version)
{
  TCorvaneTlsSuiteParams p;
  GetTlsSuiteParams(suite, version, p);
  const TBytes key(p.KeyLength, 0x11), iv(p.FixedIvLength, 0x22), mac(p.MacKeyLength, 0x33);
  TCorvaneTlsRecordProtection out(version, p, key, iv, mac);
  TCorvaneTlsRecordProtection in(version, p, key, iv, mac);
  const TBytes plaintext(16384, 0x5A);
  TBytes clear;
  for (auto _ : state) {
    const TBytes record = out.Protect(23, plaintext);
    const TBytes fragment(record.begin() + 5, record.end());
    in.Unprotect(record[0], static_cast<uint16_t>((record[1] << 8) | record[2]), fragment, clear);
    benchmark::DoNotOptimize(clear.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}

void BM_Tls13Aes128Gcm(benchmark::State& s) { RoundTrip(s, 0x1301, TCorvaneTlsVersion::tvTls13); }
void BM_Tls13ChaCha20(benchmark::State& s) { RoundTrip(s, 0x1303, TCorvaneTlsVersion::tvTls13); }
void BM_Tls12Aes128CbcSha256(benchmark::State& s) { RoundTrip(s, 0xC027, TCorvaneTlsVersion::tvTls12); }
void BM_Tls10Aes128CbcSha(benchmark::State& s) { RoundTrip(s, 0x002F, TCorvaneTlsVersion::tvTls10); }

void BM_Tls12KeyBlock(benchmark::State& state)
{
  const TBytes master(48, 0x44), seed(64, 0x55);
  for (auto _ : state)
    benchmark::DoNotOptimize(TlsPHash(TCorvaneCryptoHashKind::hkSHA256, master, "key expansion", seed, 136));
}

}  // namespace

BENCHMARK(BM_Tls13Aes128Gcm);
BENCHMARK(BM_Tls13ChaCha20);
BENCHMARK(BM_Tls12Aes128CbcSha256);
BENCHMARK(BM_Tls10Aes128CbcSha);
BENCHMARK(BM_Tls12KeyBlock);
