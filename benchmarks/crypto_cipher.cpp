// AEAD sealing speed over 16 KiB records: AES-128-GCM and ChaCha20-Poly1305, with the processor
// routines the machine offers; a build with -DWARDLIGHT_PORTABLE_CRYPTO=ON measures the portable
// code (constant-time AES, bit-serial GHASH, scalar ChaCha20 and Poly1305). Compare with
// `openssl speed -evp aes-128-gcm` and `-evp chacha20-poly1305` on the same machine.
#include <benchmark/benchmark.h>

#include "Corvane.Crypto.h"

namespace {

void SealBench(benchmark::State& state, TCorvaneCryptoCipherKind kind, size_t keyLength)
{
  TCorvaneCryptoCipher cipher(kind, TCorvaneCryptoCipherMode::cmAEAD, TBytes(keyLength, 0x11));
  const TBytes plain(static_cast<size_t>(state.range(0)), 0x5A);
  const TBytes nonce(12, 0x01), aad(13, 0x02);
  TBytes ct, tag;
  for (auto _ : state) {
    cipher.Seal(plain, nonce, aad, ct, tag);
    benchmark::DoNotOptimize(tag.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes128GcmSeal(benchmark::State& state) { SealBench(state, TCorvaneCryptoCipherKind::ckAES, 16); }
void BM_ChaCha20Poly1305Seal(benchmark::State& state)
{
  SealBench(state, TCorvaneCryptoCipherKind::ckChaCha20Poly1305, 32);
}

}  // namespace

BENCHMARK(BM_Aes128GcmSeal)->Arg(16384);
BENCHMARK(BM_ChaCha20Poly1305Seal)->Arg(16384);
