// Our facade against OpenSSL's EVP interface in the same binary, one row per process.
//
//   bench_crypto_openssl                 every row, each in a child process, then the table
//   bench_crypto_openssl --row=<name>    one row: our call and OpenSSL's call alternating over
//                                        21 rounds; prints "RESULT <name> <ratio> ..." where
//                                        ratio = our speed / OpenSSL's (medians of the rounds)
//
// The row chacha20poly1305_16k_avx2 runs OpenSSL with its AVX-512 routines switched off, the
// widest our own routines go: the table run sets OPENSSL_ia32cap=:~0xd0230000 for that child;
// by hand, set it in the environment before --row=chacha20poly1305_16k_avx2 (OpenSSL reads it
// when it loads).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Corvane.Crypto.h"

namespace {

// Pairs our crypto calls with OpenSSL calls for the same task and compares their speed. Without
// --row, main starts this program again for each name in Order; with it, RunRow finds the name in
// Rows, whose builder makes keys and inputs and returns a Row of two callables. RunRow times them
// in turn, and TRatioReporter collects the times whose medians give the ratio. Builders keep what
// the OpenSSL side needs in static locals, so building a second row with the same builder would
// replace the first one's data; one process per row avoids that.
constexpr int Rounds = 21;

// For set-up alone; the timed lambdas abort instead. Nothing catches the exception, so the process
// ends without a RESULT line and the table run reports the row as failed.
void Check(bool ok, const char* what)
{
  if (!ok)
    throw std::runtime_error(std::string("OpenSSL setup failed: ") + what);
}

// Repeatable filler, the low byte of seed + 29 * i: seed 0x11 gives 17, 46, 75 and so on, and at i
// = 9 the sum 278 wraps to 22.
TBytes Pattern(size_t n, uint8_t seed)
{
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed + 29 * i);
  return b;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Writes the number big-endian. With pad it is filled with leading zeros to that width, which a
// private scalar needs: one that happens to be small would otherwise come out shorter than the
// curve's key size. With pad 0 it takes its natural length, as for the RSA modulus and exponent.
TBytes BnParam(EVP_PKEY* key, const char* name, size_t pad)
{
  // Starting from null makes OpenSSL allocate the number, so it has to be freed here.
  BIGNUM* bn = nullptr;
  Check(EVP_PKEY_get_bn_param(key, name, &bn) == 1, name);
  TBytes out(pad ? pad : size_t(BN_num_bytes(bn)));
  if (pad)
    BN_bn2binpad(bn, out.data(), int(pad));
  else
    BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// Asks twice: with a null buffer for the length, then for the bytes.
TBytes OctetParam(EVP_PKEY* key, const char* name)
{
  size_t len = 0;
  Check(EVP_PKEY_get_octet_string_param(key, name, nullptr, 0, &len) == 1, name);
  TBytes out(len);
  Check(EVP_PKEY_get_octet_string_param(key, name, out.data(), len, &len) == 1, name);
  out.resize(len);
  return out;
}

// Signs a digest that is already computed. RSA callers pass md, which selects PKCS#1 v1.5 padding
// and names the hash written into it; ECDSA callers pass null and the digest is signed as it is.
TBytes SignDigest(EVP_PKEY* key, const TBytes& digest, const EVP_MD* md)
{
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  Check(ctx && EVP_PKEY_sign_init(ctx) == 1, "sign init");
  if (md) {
    Check(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1, "padding");
    Check(EVP_PKEY_CTX_set_signature_md(ctx, md) == 1, "md");
  }
  size_t len = 0;
  Check(EVP_PKEY_sign(ctx, nullptr, &len, digest.data(), digest.size()) == 1, "sign size");
  TBytes sig(len);
  Check(EVP_PKEY_sign(ctx, sig.data(), &len, digest.data(), digest.size()) == 1, "sign");
  // The first call gave an upper bound. A DER-coded ECDSA signature varies in length, for P-256 up
  // to 72 bytes and often 70 or 71, so the unused tail is cut off.
  sig.resize(len);
  EVP_PKEY_CTX_free(ctx);
  return sig;
}

// One comparison: both callables do the same work once per call. bytes is the input size of a
// call, or 0 for rows without a byte rate, such as a signature check.
struct Row {
  std::function<void()> ours, theirs;
  int64_t bytes = 0;
};

Row Ecdh(TCorvaneCryptoEcCurve curve, const char* name, size_t keySize)
{
  // Static because the OpenSSL lambda below captures nothing and runs after this function has
  // returned; our lambda carries copies of the raw key bytes instead.
  static Pkey own, peer;
  own.reset(EVP_EC_gen(name));
  peer.reset(EVP_EC_gen(name));
  Check(own && peer, "EC key");
  const TBytes d = BnParam(own.get(), OSSL_PKEY_PARAM_PRIV_KEY, keySize);
  const TBytes peerPub = OctetParam(peer.get(), OSSL_PKEY_PARAM_PUB_KEY);
  auto theirs = [] {
    // The context is made and freed inside the timed call, while the parsed keys are reused from
    // set-up.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own.get(), nullptr);
    unsigned char out[80];
    size_t len = sizeof out;
    if (!ctx || EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, peer.get()) != 1 ||
        EVP_PKEY_derive(ctx, out, &len) != 1)
      std::abort();
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  };
  return {[=] { benchmark::DoNotOptimize(CryptoEcdhSharedSecret(curve, d, peerPub)); }, theirs};
}

Row EcdsaVerify(TCorvaneCryptoEcCurve curve, const char* name, TCorvaneCryptoHashKind hash)
{
  static Pkey key;
  key.reset(EVP_EC_gen(name));
  Check(bool(key), "EC key");
  const TBytes pub = OctetParam(key.get(), OSSL_PKEY_PARAM_PUB_KEY);
  static TBytes digest, sig;
  digest = CryptoHash(hash, Pattern(100, 0x60));
  sig = SignDigest(key.get(), digest, nullptr);
  // Proves before timing that our code accepts this signature; a rejected one might return early
  // and give a meaningless time.
  Check(CryptoEcdsaVerify(curve, digest, sig, pub), "our verification of OpenSSL's signature");
  auto theirs = [] {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    if (!ctx || EVP_PKEY_verify_init(ctx) != 1 ||
        EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) != 1)
      std::abort();
    EVP_PKEY_CTX_free(ctx);
  };
  // The copy capture takes curve and pub; digest and sig are static, so both sides read the same
  // objects.
  return {[=] { benchmark::DoNotOptimize(CryptoEcdsaVerify(curve, digest, sig, pub)); }, theirs};
}

Row RsaVerify(unsigned bits)
{
  static Pkey key;
  key.reset(EVP_RSA_gen(bits));
  Check(bool(key), "RSA key");
  const TBytes n = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_N, 0);
  // No padding here: the usual exponent 65537 comes out as the three bytes 1, 0, 1.
  const TBytes e = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E, 0);
  static TBytes digest, sig;
  digest = CryptoHash(TCorvaneCryptoHashKind::hkSHA256, Pattern(100, 0x61));
  sig = SignDigest(key.get(), digest, EVP_sha256());
  const auto kind = TCorvaneCryptoHashKind::hkSHA256;
  const auto padding = TCorvaneCryptoRsaPadding::rpPkcs1v15;
  Check(CryptoRsaVerify(kind, padding, digest, sig, n, e, -1), "our verification of OpenSSL's signature");
  auto theirs = [] {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    if (!ctx || EVP_PKEY_verify_init(ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) != 1 ||
        EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) != 1)
      std::abort();
    EVP_PKEY_CTX_free(ctx);
  };
  return {[=] { benchmark::DoNotOptimize(CryptoRsaVerify(kind, padding, digest, sig, n, e, -1)); }, theirs};
}

Row X25519()
{
  static Pkey own, peer;
  own.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  peer.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
  Check(own && peer, "X25519 key");
  TBytes d(32), q(32);
  size_t len = 32;
  Check(EVP_PKEY_get_raw_private_key(own.get(), d.data(), &len) == 1, "raw private key");
  // len carries the room in and the length out, so it is set again before the second call.
  len = 32;
  Check(EVP_PKEY_get_raw_public_key(peer.get(), q.data(), &len) == 1, "raw public key");
  auto theirs = [] {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own.get(), nullptr);
    unsigned char out[32];
    size_t n = sizeof out;
    if (!ctx || EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, peer.get()) != 1 ||
        EVP_PKEY_derive(ctx, out, &n) != 1)
      std::abort();
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out);
  };
  return {[=] { benchmark::DoNotOptimize(CryptoX25519SharedSecret(d, q)); }, theirs};
}

Row Ed25519Verify()
{
  static Pkey key;
  key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  Check(bool(key), "Ed25519 key");
  TBytes pub(32);
  size_t len = 32;
  Check(EVP_PKEY_get_raw_public_key(key.get(), pub.data(), &len) == 1, "raw public key");
  static TBytes msg, sig;
  msg = Pattern(100, 0x62);
  sig.assign(64, 0);
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  len = 64;
  // The digest argument stays null because Ed25519 signs the message itself and does its own
  // hashing; the check below does the same.
  Check(EVP_DigestSignInit(m, nullptr, nullptr, nullptr, key.get()) == 1 &&
            EVP_DigestSign(m, sig.data(), &len, msg.data(), msg.size()) == 1,
        "Ed25519 sign");
  EVP_MD_CTX_free(m);
  Check(CryptoEd25519Verify(msg, sig, pub), "our verification of OpenSSL's signature");
  auto theirs = [] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) != 1)
      std::abort();
    EVP_MD_CTX_free(ctx);
  };
  return {[=] { benchmark::DoNotOptimize(CryptoEd25519Verify(msg, sig, pub)); }, theirs};
}

Row Hash(TCorvaneCryptoHashKind kind, const char* name)
{
  static EVP_MD* md;
  // Fetched once in set-up, so that looking the algorithm up is not part of the OpenSSL time.
  md = EVP_MD_fetch(nullptr, name, nullptr);
  Check(md != nullptr, name);
  static TBytes data;
  data = Pattern(16384, 0x63);
  auto theirs = [] {
    unsigned char out[64];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1)
      std::abort();
    benchmark::DoNotOptimize(out);
  };
  return {[=] { benchmark::DoNotOptimize(CryptoHash(kind, data)); }, theirs, 16384};
}

Row Aead(TCorvaneCryptoCipherKind kind, const char* name, size_t keyLength)
{
  static std::unique_ptr<TCorvaneCryptoCipher> ours;
  static EVP_CIPHER_CTX* ctx;
  static TBytes plain, nonce, aad, ct, tag;
  const TBytes key = Pattern(keyLength, 0x11);
  ours = std::make_unique<TCorvaneCryptoCipher>(kind, TCorvaneCryptoCipherMode::cmAEAD, key);
  plain = Pattern(16384, 0x5A);
  nonce = Pattern(12, 1);
  aad = Pattern(13, 2);
  ct.assign(plain.size(), 0);
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  ctx = EVP_CIPHER_CTX_new();
  // Sets cipher and key once; the timed call passes null for both and renews just the nonce, so
  // the key set-up is not measured. Our cipher object is likewise built once.
  Check(cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, key.data(), nonce.data(), nullptr) == 1, name);
  auto theirs = [] {
    int n = 0;
    unsigned char t[16];
    // The order matters: nonce, then the additional data (a null output marks it as such), then
    // the text, then the final step, after which the tag can be read.
    if (EVP_EncryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx, ct.data(), &n, plain.data(), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, ct.data() + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, t) != 1)
      std::abort();
    benchmark::DoNotOptimize(t);
  };
  auto mine = [] {
    // Both start empty in each call, so any room Seal gives them counts in our time, whereas
    // OpenSSL writes into the ct sized in set-up.
    TBytes c, t;
    ours->Seal(plain, nonce, aad, c, t);
    benchmark::DoNotOptimize(t.data());
  };
  return {mine, theirs, 16384};
}

// Maps a row name to its builder. Looking a name up builds nothing, so a child process makes keys
// for its own row alone.
const std::map<std::string, std::function<Row()>>& Rows()
{
  using C = TCorvaneCryptoEcCurve;
  using H = TCorvaneCryptoHashKind;
  using K = TCorvaneCryptoCipherKind;
  static const std::map<std::string, std::function<Row()>> rows = {
      {"ecdh_p256", [] { return Ecdh(C::ecP256, "P-256", 32); }},
      {"ecdsa_p256_verify", [] { return EcdsaVerify(C::ecP256, "P-256", H::hkSHA256); }},
      {"rsa2048_verify", [] { return RsaVerify(2048); }},
      {"rsa4096_verify", [] { return RsaVerify(4096); }},
      {"ecdh_p384", [] { return Ecdh(C::ecP384, "P-384", 48); }},
      {"x25519", [] { return X25519(); }},
      {"sha512_16k", [] { return Hash(H::hkSHA512, "SHA512"); }},
      {"chacha20poly1305_16k", [] { return Aead(K::ckChaCha20Poly1305, "ChaCha20-Poly1305", 32); }},
      {"chacha20poly1305_16k_avx2", [] { return Aead(K::ckChaCha20Poly1305, "ChaCha20-Poly1305", 32); }},
      {"aes128gcm_16k", [] { return Aead(K::ckAES, "AES-128-GCM", 16); }},
      {"ecdsa_p384_verify", [] { return EcdsaVerify(C::ecP384, "P-384", H::hkSHA384); }},
      {"ed25519_verify", [] { return Ed25519Verify(); }},
      {"sha256_16k", [] { return Hash(H::hkSHA256, "SHA256"); }},
  };
  return rows;
}

// The order of the printed table, which the sorted map cannot give. A new row has to go into both:
// a name missing from Rows makes its child exit with 2.
const char* const Order[] = {"ecdh_p256",         "ecdsa_p256_verify",    "rsa2048_verify",
                             "rsa4096_verify",    "ecdh_p384",            "x25519",
                             "sha512_16k",        "chacha20poly1305_16k", "chacha20poly1305_16k_avx2",
                             "aes128gcm_16k",     "ecdsa_p384_verify",    "ed25519_verify",
                             "sha256_16k"};

// Keeps the time per call of every run by side.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  TRatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs) {
      // The side is found by searching inside the name, since the library appends settings such as
      // the minimum time after the round number.
      const std::string name = run.benchmark_name();
      (name.find("/openssl/") != std::string::npos ? Theirs : Ours).push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<double> Ours, Theirs;
};

// Sorts its own copy and takes the middle: index 10 of 21 rounds, so a few disturbed rounds hardly
// move the result. An empty list gives 0.
double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int RunRow(const std::string& name, int argc, char** argv)
{
  const auto& rows = Rows();
  auto it = rows.find(name);
  if (it == rows.end()) {
    std::fprintf(stderr, "unknown row %s\n", name.c_str());
    return 2;
  }
  // Static so that the benchmark lambdas, which capture side alone, can reach it when they run
  // later.
  static Row row;
  row = it->second();
  for (int round = 0; round < Rounds; ++round) {
    // Ours and OpenSSL's follow each other within a round, so a slow change in clock speed or load
    // touches both sides alike.
    for (int side = 0; side < 2; ++side) {
      const std::string label = name + (side ? "/openssl/" : "/ours/") + std::to_string(round);
      auto* b = benchmark::RegisterBenchmark(label.c_str(), [side](benchmark::State& state) {
        const auto& call = side ? row.theirs : row.ours;
        for (auto _ : state)
          call();
        if (row.bytes)
          state.SetBytesProcessed(state.iterations() * row.bytes);
      });
      // With 21 rounds of two sides at 0.1 seconds, a row takes at least about 4 seconds.
      b->MinTime(0.1)->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = Median(reporter.Ours), theirs = Median(reporter.Theirs);
  // The ratio divides times the other way round to give speed: ours 50 us against 40 us prints
  // 0.800, and above 1 ours is faster. Without a time for ours it prints 0.
  std::printf("RESULT %-26s ratio %.3f   ours %.2f us   openssl %.2f us\n", name.c_str(),
              ours > 0 ? theirs / ours : 0.0, ours, theirs);
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--row=", 6) == 0) {
      const std::string name = argv[i] + 6;
      // Takes --row out of the arguments, so that benchmark::Initialize sees just the library's
      // own options.
      for (int j = i; j + 1 < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      return RunRow(name, argc, argv);
    }
  }
  for (const char* name : Order) {
    std::string cmd;
    if (std::strcmp(name, "chacha20poly1305_16k_avx2") == 0)
      cmd = "OPENSSL_ia32cap=:~0xd0230000 ";  // AVX-512 F, DQ, IFMA, CD, BW and VL off
    // The status of a pipeline is that of grep, so a child that crashed or stopped before its
    // RESULT line counts as failed; the loop then goes on with the next row.
    cmd += "'" + std::string(argv[0]) + "' --row=" + name + " --benchmark_color=false 2>&1 | grep '^RESULT'";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "row %s failed\n", name);
  }
  return 0;
}
