// Secret-key work on the NIST prime curves P-256, P-384 and P-521: public keys, ECDH and ECDSA
// signing, and ECDSA verification, on fixed-size Montgomery arithmetic over 64-bit words. The
// curves and their Montgomery constants are prepared once per process. Everything that touches
// a private scalar or a nonce runs in constant time: fixed loop counts, selection by masks, no
// memory index that depends on a secret. Verification works on public values only and may take
// shortcuts that depend on them.
#pragma once

#include <cstdint>
#include <string_view>

#include "Base.SysUtils.h"

// The curve parameters as hexadecimal text, most significant digit first (FIPS 186 / SEC 2).
// A is p - 3; P-521 texts are left-padded to 132 digits.
struct TNistCurveText {
  std::string_view P, A, B, Gx, Gy, N;
};
// Index 0 = P-256, 1 = P-384, 2 = P-521.
extern const TNistCurveText NistCurveTexts[3];

constexpr int NistMaxWords = 9;
using TNistNumber = uint64_t[NistMaxWords];

struct TNistCurve {
  uint32_t WordCount;
  uint32_t ByteLength;
  uint64_t MontInv;
  TNistNumber Modulus;
  TNistNumber Order;
  TNistNumber B;
  TNistNumber Gx;
  TNistNumber Gy;
  TNistNumber One;
  TNistNumber R2;  // R^2 mod the modulus, for conversion into Montgomery form
};

// Jacobian coordinates in Montgomery form; Z = 0 is the point at infinity.
struct TNistPoint {
  TNistNumber X, Y, Z;
};

TBytes NistPublicKey(int curveIndex, const TBytes& privateKey);
// The x coordinate of the shared point, exactly ByteLength bytes; no key derivation.
TBytes NistSharedSecret(int curveIndex, const TBytes& privateKey, const TBytes& peerPublicKey);
// DER SEQUENCE { INTEGER r, INTEGER s } with a random nonce.
TBytes NistEcdsaSign(int curveIndex, const TBytes& digest, const TBytes& privateKey);
// ECDSA check of a DER signature against an uncompressed public point: false for a malformed or
// off-curve key, a malformed signature, r or s outside [1, n-1], a digest that reduces to zero,
// and a mismatch. Public inputs only.
bool NistEcdsaVerify(int curveIndex, const TBytes& digest, const TBytes& signature, const TBytes& publicKey);

void NistLoadCurve(int curveIndex, TNistCurve& curve);
void NistPrepareCurve(TNistCurve& curve);
// A record for arithmetic modulo the group order n.
void NistScalarField(const TNistCurve& curve, TNistCurve& field);
void NistParsePrivateKey(const TBytes& bytes, const TNistCurve& curve, TNistNumber d);
void NistParsePublicKey(const TBytes& bytes, const TNistCurve& curve, TNistPoint& point);
uint64_t NistMontConstant(const TNistNumber m);

uint32_t NistIsZero(const TNistCurve& c, const TNistNumber x);
uint32_t NistEqual(const TNistCurve& c, const TNistNumber x, const TNistNumber y);
uint32_t NistSubBorrow(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y);
uint32_t NistLess(const TNistCurve& c, const TNistNumber x, const TNistNumber y);
void NistSelect(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y, uint32_t mask);
void NistPointSelect(const TNistCurve& c, TNistPoint& r, const TNistPoint& x, const TNistPoint& y, uint32_t mask);
void NistModAdd(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y);
void NistModSub(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y);
void NistMontMul(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber y);
void NistToMont(const TNistCurve& c, TNistNumber r, const TNistNumber x);
void NistFromMont(const TNistCurve& c, TNistNumber r, const TNistNumber x);
void NistModInverse(const TNistCurve& c, TNistNumber r, const TNistNumber x);
void NistReduceOnce(const TNistCurve& c, TNistNumber r, const TNistNumber x, const TNistNumber m);
void NistBytesToWords(const TNistCurve& c, TNistNumber r, const uint8_t* bytes);
void NistWordsToBytes(const TNistCurve& c, uint8_t* bytes, const TNistNumber x);
int NistBitLength(const TNistCurve& c, const TNistNumber x);

void NistPointDouble(const TNistCurve& c, TNistPoint& r, const TNistPoint& p);
void NistPointAdd(const TNistCurve& c, TNistPoint& r, const TNistPoint& p1, const TNistPoint& p2);
// k is ByteLength big-endian bytes, taken four bits at a time: four doublings and one addition
// of a multiple of p chosen from a table by masks.
void NistScalarMult(const TNistCurve& c, TNistPoint& r, const TNistPoint& p, const uint8_t* k);
void NistToAffine(const TNistCurve& c, TNistNumber x, TNistNumber y, const TNistPoint& p);
uint32_t NistIsOnCurve(const TNistCurve& c, const TNistNumber x, const TNistNumber y);
