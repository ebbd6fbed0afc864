// Key agreement and signature-check speed as a TLS handshake uses them: one X25519 shared
// secret, one P-256 ECDH shared secret (constant-time ladder) and one ECDSA P-256 verification
// (generic curve code on big integers), and one ECDSA P-384 verification. Compare with `openssl
// speed ecdhx25519 ecdhp256 ecdsap256 ecdsap384` on the same machine.
#include <benchmark/benchmark.h>

#include "Corvane.Crypto.h"

namespace {

TBytes Pattern(size_t n, uint8_t seed)
{
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed + 29 * i);
  return b;
}

void BM_X25519SharedSecret(benchmark::State& state)
{
  const TBytes own = Pattern(32, 0x10);
  const TBytes peer = CryptoX25519PublicKey(Pattern(32, 0x20));
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoX25519SharedSecret(own, peer));
}

void BM_P256EcdhSharedSecret(benchmark::State& state)
{
  TBytes own = Pattern(32, 0x30), other = Pattern(32, 0x40);
  own[0] &= 0x7F;
  other[0] &= 0x7F;
  const TBytes peer = CryptoEcPublicKey(TCorvaneCryptoEcCurve::ecP256, other);
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoEcdhSharedSecret(TCorvaneCryptoEcCurve::ecP256, own, peer));
}

void EcdsaVerify(benchmark::State& state, TCorvaneCryptoEcCurve which, size_t keySize, TCorvaneCryptoHashKind hash)
{
  TBytes key = Pattern(keySize, 0x50);
  key[0] &= 0x7F;
  const TBytes pub = CryptoEcPublicKey(which, key);
  const TBytes digest = CryptoHash(hash, Pattern(100, 0x60));
  auto curve = CreateEcCurve(which);
  const TBigInteger d = TBigInteger::CreateFromBytes(key);
  const TBytes signature = curve->SignDigest(digest, &d);
  if (!CryptoEcdsaVerify(which, digest, signature, pub))
    state.SkipWithError("the signature does not verify");
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoEcdsaVerify(which, digest, signature, pub));
}

void BM_EcdsaP256Verify(benchmark::State& state)
{
  EcdsaVerify(state, TCorvaneCryptoEcCurve::ecP256, 32, TCorvaneCryptoHashKind::hkSHA256);
}

// The certificate chains of the system trust store are mostly signed with P-384.
void BM_EcdsaP384Verify(benchmark::State& state)
{
  EcdsaVerify(state, TCorvaneCryptoEcCurve::ecP384, 48, TCorvaneCryptoHashKind::hkSHA384);
}

}  // namespace

BENCHMARK(BM_X25519SharedSecret);
BENCHMARK(BM_P256EcdhSharedSecret);
BENCHMARK(BM_EcdsaP256Verify);
BENCHMARK(BM_EcdsaP384Verify);
