// Digest, MAC and RSA signature-check speed: SHA-256 and HMAC-SHA-256 over 16 KiB (a TLS record's
// worth), and one RSA-2048 PKCS#1 v1.5 verification as a certificate check does it. SHA-256 uses
// the SHA extensions where the processor has them; a -DWARDLIGHT_PORTABLE_CRYPTO=ON build
// measures the portable compression. Compare with `openssl speed -evp sha256`.
#include <benchmark/benchmark.h>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"

namespace {

const TBytes Block16K(16384, 0x5A);

void BM_Sha256_16K(benchmark::State& state)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoHash(TCorvaneCryptoHashKind::hkSHA256, Block16K));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_Sha256_16K);

void BM_HmacSha256_16K(benchmark::State& state)
{
  const TBytes key(32, 0x0B);
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoHmac(TCorvaneCryptoHashKind::hkSHA256, key, Block16K));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_HmacSha256_16K);

// A key and signature made once with openssl for this benchmark (message "benchmark message").
const char* const Modulus =
    "E56FBC799607AC6E908796AA591A4C376B1EE25BFC1E059065F832433E9F4E376E26A921C007AE4DFD9BAC1BFBC32B27"
    "DC6AEC868C3F912949B587436C76688C4BD0AA1B4B0418F96BAC9B2F82E1964811AC95C15551C4DF59CF2F277FAA7041"
    "A1FDAC9AEB3974ECC69359DA26290FA885A69125702F9AFCDA0A58EDF96B7755C5E6120B2D1287C2D6F0AEC116A32C65"
    "49372DF91953B540AA8CA6950E7192C9A54596F7DB8A88CE138E11DF44B24C698F8C6CF66647AA51D5F9D8F9B09F4995"
    "41FB4C298A7C2DD351BDBC273AAB22EB0BCC26E00692E9D46481EE26C850C59F9A1CA0453A5E9EF59C0219BBBFED4980"
    "636D94FDCB1191842E59638270441DB1";
const char* const Signature =
    "5FA99EE6FA486ACEB493BFECDFFBF757235385394232F46D57C3BD14AF3E328C246CD43BA15391FEF4DDD34D66206B01"
    "1F01800A772876089F628E09DF71ED3F28814523D46A2DBC9DDEB32DDB1A06610F30A3C0E9CDB7AA266C4B1DE11E87E1"
    "05F2794AE9957E8223D859CDA89BC5DC8BE92A184FA8CFBCC6468F9A8B88078BA103242F4DBFB8CE8385800103BEA0B7"
    "4683C2A619090F75BC3186A53F51017724FD01CC0E6BA301B7FD3ED9EDEB711009084050C6E5958E6B7BCA8AAE3002E6"
    "D9E45AE60A9CDB98A17EFA9F9C16F57284EF600540143ACE21AE8ACF237CF81BE748DB76F76AA10C70BDE7C8F8A4E2F8"
    "60D3DD4630E3CC64BA4FBF49E6CC2242";

void BM_RsaVerify2048(benchmark::State& state)
{
  const TBytes n = HexToBytes(Modulus), sig = HexToBytes(Signature), e = {1, 0, 1};
  const std::string msg = "benchmark message";
  const TBytes digest = CryptoHash(TCorvaneCryptoHashKind::hkSHA256, TBytes(msg.begin(), msg.end()));
  if (!CryptoRsaVerify(TCorvaneCryptoHashKind::hkSHA256, TCorvaneCryptoRsaPadding::rpPkcs1v15, digest, sig, n, e, 0)) {
    state.SkipWithError("signature does not verify");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(CryptoRsaVerify(TCorvaneCryptoHashKind::hkSHA256, TCorvaneCryptoRsaPadding::rpPkcs1v15,
                                             digest, sig, n, e, 0));
}
BENCHMARK(BM_RsaVerify2048);

}  // namespace
