// Constant-time check under valgrind memcheck: the secrets (keys, plaintext) are marked as
// undefined memory, so memcheck reports every branch and every memory index that depends on
// them. The driver is built without sanitizers; each case is one command-line argument and one
// CTest test. Outputs are declared defined again before the driver looks at them.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "Corvane.Crypto.Cipher.h"
#include "Corvane.Crypto.Curve25519.h"
#include "Corvane.Crypto.NistCurves.h"
#include "Corvane.Crypto.h"

namespace {

void Secret(TBytes& b) { VALGRIND_MAKE_MEM_UNDEFINED(b.data(), b.size()); }
void Public(TBytes& b) { VALGRIND_MAKE_MEM_DEFINED(b.data(), b.size()); }

TBytes Pattern(size_t n, uint8_t seed)
{
  TBytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed + 31 * i);
  return b;
}

// Key schedule, then encryption and decryption of secret data in ECB and CBC.
bool BlockCipher(TSymmetricAlgorithm& c, size_t keyLength)
{
  TBytes key = Pattern(keyLength, 0x17);
  Secret(key);
  const TBytes original = Pattern(4 * static_cast<size_t>(c.GetBlockSize()), 0x42);
  bool ok = true;
  for (TSymmetricMode mode : {TSymmetricMode::smECB, TSymmetricMode::smCBC}) {
    c.SetMode(mode);
    c.SetKey(key);
    if (mode == TSymmetricMode::smCBC)
      c.SetIVBytes(Pattern(static_cast<size_t>(c.GetBlockSize()), 9));
    TBytes data = original;
    Secret(data);
    c.EncryptBuffer(data.data(), static_cast<int32_t>(data.size()));
    if (mode == TSymmetricMode::smCBC)
      c.SetIVBytes(Pattern(static_cast<size_t>(c.GetBlockSize()), 9));
    c.DecryptBuffer(data.data(), static_cast<int32_t>(data.size()));
    Public(data);
    ok = ok && data == original;
  }
  return ok;
}

bool Aes()
{
  bool ok = true;
  for (size_t keyLength : {16u, 24u, 32u}) {
    TCipher_Rijndael aes;
    ok = BlockCipher(aes, keyLength) && ok;
  }
  return ok;
}

bool Des()
{
  TCipher_1DES des;
  TCipher_3DES des2, des3;
  return BlockCipher(des, 8) && BlockCipher(des2, 16) && BlockCipher(des3, 24);
}

// AES-GCM and ChaCha20-Poly1305 sealing: key, hash subkey, keystream and authenticator.
bool Aead()
{
  bool ok = true;
  for (auto [kind, keyLength] : {std::pair{TCorvaneCryptoCipherKind::ckAES, size_t{16}},
                                 std::pair{TCorvaneCryptoCipherKind::ckChaCha20Poly1305, size_t{32}}}) {
    TBytes key = Pattern(keyLength, 0x29);
    Secret(key);
    TCorvaneCryptoCipher cipher(kind, TCorvaneCryptoCipherMode::cmAEAD, key);
    TBytes plain = Pattern(100, 0x33);
    Secret(plain);
    TBytes ct, tag;
    cipher.Seal(plain, Pattern(12, 1), Pattern(13, 2), ct, tag);
    Public(ct);
    Public(tag);
    ok = ok && ct.size() == 100 && tag.size() == 16;
  }
  return ok;
}

// The secret-exponent exponentiation (finite-field Diffie-Hellman): the exponent is secret, the
// modulus and base public; the result is checked against the public-value routine.
bool ModPowSecret()
{
  bool ok = true;
  uint8_t seed = 0x11;
  for (size_t bytes : {8u, 33u, 64u, 256u}) {
    TBytes m = Pattern(bytes, seed++), b = Pattern(bytes, seed++), e = Pattern(bytes, seed++);
    m[0] |= 0x80;
    m.back() |= 1;
    b[0] &= 0x7F;  // below the modulus
    const TBytes expected = CryptoModPow(b, e, m);
    Secret(e);
    TBytes result = CryptoModPowSecret(b, e, m);
    Public(result);
    ok = ok && result == expected;
  }
  return ok;
}

// A deliberate table lookup indexed by a secret: memcheck must report it, or the check proves
// nothing.
bool Canary()
{
  static const uint8_t table[256] = {1};
  TBytes secret = Pattern(1, 0x80);
  Secret(secret);
  volatile uint8_t v = table[secret[0]];
  (void)v;
  return true;
}

// The windowed scalar multiplication's table lookup done the forbidden way, indexed directly by
// four bits of a secret scalar: memcheck must report it, so that putting such a lookup back into
// the library would fail its checks.
bool WindowCanary()
{
  TNistCurve c;
  NistLoadCurve(0, c);
  NistPrepareCurve(c);
  TNistPoint table[16]{}, acc{};
  std::memcpy(table[1].X, c.Gx, sizeof table[1].X);
  std::memcpy(table[1].Y, c.Gy, sizeof table[1].Y);
  std::memcpy(table[1].Z, c.One, sizeof table[1].Z);
  for (int i = 2; i < 16; ++i)
    NistPointAdd(c, table[i], table[i - 1], table[1]);
  TBytes k = Pattern(32, 0x5D);
  Secret(k);
  for (int i = 0; i < 4; ++i)
    NistPointAdd(c, acc, acc, table[(k[i] >> 4) & 15]);
  TBytes x(32);
  NistWordsToBytes(c, x.data(), acc.X);
  Public(x);
  return true;
}

// X25519 with a secret scalar, against the public-value result of the same inputs.
bool X25519()
{
  TBytes scalar = Pattern(32, 0x51);
  const TBytes peer = CryptoX25519PublicKey(Pattern(32, 0x61));
  const TBytes expected = CryptoX25519SharedSecret(scalar, peer);
  Secret(scalar);
  uint8_t out[32];
  X25519ScalarMult(out, scalar.data(), peer.data());
  TBytes result(out, out + 32);
  Public(result);
  TBytes again = CryptoX25519SharedSecret(scalar, peer);
  Public(again);
  return result == expected && again == expected;
}

// The NIST ladder with a secret scalar on each curve, and the key and ECDH routines around it.
bool NistScalarMultiplication()
{
  bool ok = true;
  for (int curve = 0; curve < 3; ++curve) {
    TNistCurve c;
    NistLoadCurve(curve, c);
    NistPrepareCurve(c);
    TBytes k = Pattern(c.ByteLength, uint8_t(0x21 + curve));
    k[0] &= curve == 2 ? 0x01 : 0x7F;
    const TBytes expected = NistPublicKey(curve, k);
    Secret(k);
    TNistPoint g{}, q{};
    std::memcpy(g.X, c.Gx, sizeof g.X);
    std::memcpy(g.Y, c.Gy, sizeof g.Y);
    std::memcpy(g.Z, c.One, sizeof g.Z);
    NistScalarMult(c, q, g, k.data());
    TNistNumber x, y;
    NistToAffine(c, x, y, q);
    NistFromMont(c, x, x);
    TBytes xb(c.ByteLength);
    NistWordsToBytes(c, xb.data(), x);
    Public(xb);
    TBytes pub = NistPublicKey(curve, k);
    Public(pub);
    TBytes shared = NistSharedSecret(curve, k, expected);
    Public(shared);
    ok = ok && pub == expected && TBytes(expected.begin() + 1, expected.begin() + 1 + c.ByteLength) == xb &&
         shared.size() == c.ByteLength;
  }
  return ok;
}

// ECDSA signing with a secret key on each curve; the signatures must verify.
bool NistSigning()
{
  bool ok = true;
  for (int curve = 0; curve < 3; ++curve) {
    const size_t len = curve == 0 ? 32 : curve == 1 ? 48 : 66;
    TBytes key = Pattern(len, uint8_t(0x35 + curve));
    key[0] &= curve == 2 ? 0x01 : 0x7F;
    const TBytes pub = NistPublicKey(curve, key);
    const TBytes digest = Pattern(32, 0x44);
    Secret(key);
    TBytes sig = NistEcdsaSign(curve, digest, key);
    Public(sig);
    ok = ok && CryptoEcdsaVerify(static_cast<TCorvaneCryptoEcCurve>(curve), digest, sig, pub);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv)
{
  const std::map<std::string, std::function<bool()>> cases = {
      {"aes", Aes}, {"des", Des}, {"aead", Aead}, {"modpow", ModPowSecret}, {"canary", Canary},
      {"windowcanary", WindowCanary},
      {"x25519", X25519}, {"nistscalarmult", NistScalarMultiplication}, {"nistecdsasign", NistSigning}};
  if (argc != 2 || !cases.count(argv[1])) {
    std::fprintf(stderr, "usage: %s aes|des|aead|modpow|canary|windowcanary|x25519|nistscalarmult|nistecdsasign\n", argv[0]);
    return 2;
  }
  if (!cases.at(argv[1])()) {
    std::fprintf(stderr, "%s: wrong results\n", argv[1]);
    return 1;
  }
  return 0;
}
