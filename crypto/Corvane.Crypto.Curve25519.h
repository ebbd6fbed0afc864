// Arithmetic in GF(2^255 - 19), X25519 key agreement and Ed25519 signature verification.
//
// Field elements are ten signed limbs of alternately 26 and 25 bits (offsets ceil(25.5 * i)).
// Everything that touches secret scalars runs in constant time: no branch or memory index
// depends on the data. Ed25519 verification sees public data only and may run in variable time.
#pragma once

#include <cstdint>

#include "Base.SysUtils.h"

struct TField25519 {
  int32_t v[10];
};

void Field25519Zero(TField25519& out);
void Field25519One(TField25519& out);
void Field25519Add(TField25519& out, const TField25519& f, const TField25519& g);
void Field25519Sub(TField25519& out, const TField25519& f, const TField25519& g);
void Field25519Neg(TField25519& out, const TField25519& f);
void Field25519Mul(TField25519& out, const TField25519& f, const TField25519& g);
void Field25519Square(TField25519& out, const TField25519& f);
void Field25519SquareDouble(TField25519& out, const TField25519& f);
void Field25519MulA24(TField25519& out, const TField25519& f);
// z^(p-2); 0 for z = 0.
void Field25519Invert(TField25519& out, const TField25519& z);
// z^((p-5)/8), the core of the square roots of point decompression.
void Field25519PowP58(TField25519& out, const TField25519& z);
// Exchanges f and g when b = 1, leaves them when b = 0, with the same memory accesses both ways.
void Field25519CondSwap(TField25519& f, TField25519& g, uint32_t b);
// Bit 255 is ignored; p .. 2^255-1 stand for their residues.
void Field25519FromBytes(TField25519& out, const uint8_t s[32]);
// The canonical little-endian encoding (0 <= x < p).
void Field25519ToBytes(uint8_t s[32], const TField25519& f);
// Bit 0 of the canonical encoding.
int Field25519IsNegative(const TField25519& f);
// -1 for a non-zero element, 0 for zero.
int Field25519IsNonZero(const TField25519& f);
// 0 when equal, -1 when not; looks at every byte.
int Equal32(const uint8_t a[32], const uint8_t b[32]);

// X25519(scalar, u) of RFC 7748; the scalar is clamped on a private copy.
void X25519ScalarMult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);

// Edwards points over the same field (a = -1).
struct TEdProjective {
  TField25519 X, Y, Z;
};
struct TEdExtended {
  TField25519 X, Y, Z, T;
};
struct TEdCompleted {
  TField25519 X, Y, Z, T;
};
struct TEdPrecomputed {
  TField25519 YplusX, YminusX, XY2d;
};
struct TEdCached {
  TField25519 YplusX, YminusX, Z, T2d;
};

void EdDoubleProjective(TEdCompleted& r, const TEdProjective& p);
void EdDoubleExtended(TEdCompleted& r, const TEdExtended& p);
void EdAddCached(TEdCompleted& r, const TEdExtended& p, const TEdCached& q);
void EdSubCached(TEdCompleted& r, const TEdExtended& p, const TEdCached& q);
void EdAddPrecomputed(TEdCompleted& r, const TEdExtended& p, const TEdPrecomputed& q);
void EdSubPrecomputed(TEdCompleted& r, const TEdExtended& p, const TEdPrecomputed& q);
void EdCompletedToProjective(TEdProjective& r, const TEdCompleted& p);
void EdCompletedToExtended(TEdExtended& r, const TEdCompleted& p);
void EdExtendedToCached(TEdCached& r, const TEdExtended& p);
void EdProjectiveIdentity(TEdProjective& r);
void EdProjectiveEncode(uint8_t s[32], const TEdProjective& p);
// The negation of the encoded point; false when the encoding names no point.
bool EdDecodeNegated(TEdExtended& p, const uint8_t s[32]);
// True when 8p is the neutral element.
bool EdHasSmallOrder(const TEdExtended& p);
void EdSlidingDigits(int8_t r[256], const uint8_t a[32]);
// r = a*A + b*B for the base point B.
void EdDoubleScalarMult(TEdProjective& r, const uint8_t a[32], const TEdExtended& A, const uint8_t b[32]);
// The first 32 bytes of the 64-byte array become the array's value modulo L.
void Scalar25519Reduce(uint8_t s[64]);
// S (bytes 32..63 of a signature) below the group order L.
bool Scalar25519IsCanonical(const uint8_t signature[64]);
// The value with bit 255 cleared is below p.
bool Field25519IsCanonicalEncoding(const uint8_t s[32]);

// Pure Ed25519 (RFC 8032), stricter than the RFC: S < L, canonical A and R, neither of small order.
bool Ed25519Verify(const TBytes& message, const TBytes& signature, const TBytes& publicKey);
