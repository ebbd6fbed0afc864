// Short-Weierstrass curves y^2 = x^3 + a x + b over a prime field on big integers: point
// arithmetic in Jacobian coordinates and ECDSA verification. Everything here is variable-time and
// meant for public values; signing hands the private key at once to the constant-time NIST code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.BigInteger.h"

class TCorvaneCryptoCustomECCryptography;
struct TCorvaneCryptoECParameters;

// The factory a parameter record names: makes the curve object for those parameters.
using TCorvaneCryptoECCryptographyClass =
    std::unique_ptr<TCorvaneCryptoCustomECCryptography> (*)(const TCorvaneCryptoECParameters& params);

struct TCorvaneCryptoECParameters {
  uint8_t CurveTag = 0;  // 1 = P-256, 2 = P-384, 3 = P-521
  TCorvaneCryptoECCryptographyClass CryptographyClass = nullptr;
  uint32_t KeySize = 0;  // bytes of a field element and of a scalar
  std::string P, A, B, Gx, Gy, N;  // hexadecimal, most significant digit first
};

class TCorvaneCryptoCustomECPoint {
public:
  virtual ~TCorvaneCryptoCustomECPoint() = default;
  virtual const char* ClassName() const = 0;
  virtual void Assign(const TCorvaneCryptoCustomECPoint* source) = 0;
  virtual bool IsSamePoint(const TCorvaneCryptoCustomECPoint* other) const = 0;
};

// Jacobian (X/Z^2, Y/Z^3); Z = 1 is affine, Z = 0 or no Z the point at infinity.
class TCorvaneCryptoECPointBI : public TCorvaneCryptoCustomECPoint {
public:
  TCorvaneCryptoECPointBI() = default;
  TCorvaneCryptoECPointBI(const TBigInteger& x, const TBigInteger& y, const TBigInteger& z);
  const char* ClassName() const override { return "TCorvaneCryptoECPointBI"; }
  void Assign(const TCorvaneCryptoCustomECPoint* source) override;
  bool IsSamePoint(const TCorvaneCryptoCustomECPoint* other) const override;
  bool IsInfinity() const;

  std::unique_ptr<TBigInteger> X, Y, Z;
};

class TCorvaneCryptoCustomECCryptography {
public:
  TCorvaneCryptoCustomECCryptography() = default;
  explicit TCorvaneCryptoCustomECCryptography(const TCorvaneCryptoECParameters& params);
  virtual ~TCorvaneCryptoCustomECCryptography() = default;
  TCorvaneCryptoCustomECCryptography(const TCorvaneCryptoCustomECCryptography&) = delete;
  TCorvaneCryptoCustomECCryptography& operator=(const TCorvaneCryptoCustomECCryptography&) = delete;

  virtual const char* ClassName() const = 0;
  virtual int32_t FieldBitLength() const = 0;
  virtual void Assign(const TCorvaneCryptoCustomECCryptography* source);
  virtual bool IsSameCurve(const TCorvaneCryptoCustomECCryptography* other) const = 0;
  virtual const char* PointClass() const = 0;
  virtual const char* ScalarClass() const = 0;
  virtual std::unique_ptr<TCorvaneCryptoCustomECPoint> MultiplyPoint(const TCorvaneCryptoCustomECPoint* point,
                                                                     const TBigInteger* k) = 0;
  virtual std::unique_ptr<TCorvaneCryptoCustomECPoint> DecodePoint(const TBytes& data, int32_t offset,
                                                                   int32_t count) = 0;
  virtual TBytes EncodePoint(const TCorvaneCryptoCustomECPoint* point) = 0;
  virtual void GenerateKeyPair(std::unique_ptr<TCorvaneCryptoCustomECPoint>& publicKey, TBytes& privateKey) = 0;
  virtual TBytes SignDigest(const TBytes& digest, const TBigInteger* privateKey) = 0;
  virtual bool VerifyDigest(const TBytes& digest, const TBytes& signature,
                            const TCorvaneCryptoCustomECPoint* publicKey) = 0;

  bool Initialized = false;
  uint32_t KeySize = 0;
};

class TCorvaneCryptoECCryptographyBI : public TCorvaneCryptoCustomECCryptography {
public:
  TCorvaneCryptoECCryptographyBI() = default;
  explicit TCorvaneCryptoECCryptographyBI(const TCorvaneCryptoECParameters& params);

  int32_t FieldBitLength() const override;
  void Assign(const TCorvaneCryptoCustomECCryptography* source) override;
  bool IsSameCurve(const TCorvaneCryptoCustomECCryptography* other) const override;
  const char* PointClass() const override { return "TCorvaneCryptoECPointBI"; }
  const char* ScalarClass() const override { return "TBigInteger"; }
  std::unique_ptr<TCorvaneCryptoCustomECPoint> MultiplyPoint(const TCorvaneCryptoCustomECPoint* point,
                                                             const TBigInteger* k) override;
  std::unique_ptr<TCorvaneCryptoCustomECPoint> DecodePoint(const TBytes& data, int32_t offset, int32_t count) override;
  TBytes EncodePoint(const TCorvaneCryptoCustomECPoint* point) override;
  void GenerateKeyPair(std::unique_ptr<TCorvaneCryptoCustomECPoint>& publicKey, TBytes& privateKey) override;
  TBytes SignDigest(const TBytes& digest, const TBigInteger* privateKey) override;
  bool VerifyDigest(const TBytes& digest, const TBytes& signature, const TCorvaneCryptoCustomECPoint* publicKey) override;

  virtual void NegatePoint(TCorvaneCryptoECPointBI& point) = 0;
  virtual void AddPoints(const TCorvaneCryptoECPointBI& p1, const TCorvaneCryptoECPointBI& p2,
                         TCorvaneCryptoECPointBI& r) = 0;
  virtual void DoublePoint(const TCorvaneCryptoECPointBI& p1, TCorvaneCryptoECPointBI& r) = 0;
  virtual void NormalizePoint(TCorvaneCryptoECPointBI& point) = 0;
  virtual bool PrecomputeAffine() const { return false; }
  virtual bool IsOnCurve(const TCorvaneCryptoECPointBI* point) const = 0;
  virtual void PrepareModulus() = 0;

  std::unique_ptr<TBigInteger> P, A, B, N;
  std::unique_ptr<TCorvaneCryptoECPointBI> G;
};

class TCorvaneCryptoECCryptographyFp : public TCorvaneCryptoECCryptographyBI {
public:
  TCorvaneCryptoECCryptographyFp() = default;
  explicit TCorvaneCryptoECCryptographyFp(const TCorvaneCryptoECParameters& params);
  static std::unique_ptr<TCorvaneCryptoCustomECCryptography> CreateFrom(const TCorvaneCryptoECParameters& params);

  const char* ClassName() const override { return "TCorvaneCryptoECCryptographyFp"; }
  void NegatePoint(TCorvaneCryptoECPointBI& point) override;
  void AddPoints(const TCorvaneCryptoECPointBI& p1, const TCorvaneCryptoECPointBI& p2,
                 TCorvaneCryptoECPointBI& r) override;
  void DoublePoint(const TCorvaneCryptoECPointBI& p1, TCorvaneCryptoECPointBI& r) override;
  void NormalizePoint(TCorvaneCryptoECPointBI& point) override;
  bool IsOnCurve(const TCorvaneCryptoECPointBI* point) const override;
  void PrepareModulus() override;

private:
  // The formulas on fixed digit arrays when every coordinate is a reduced residue; false leaves
  // the work to the general path.
  bool DoublePointWords(const TCorvaneCryptoECPointBI& p1, TCorvaneCryptoECPointBI& r);
  bool AddPointsWords(const TCorvaneCryptoECPointBI& p1, const TCorvaneCryptoECPointBI& p2,
                      TCorvaneCryptoECPointBI& r);

  bool AIsMinus3_ = false;  // the NIST curves' a = p - 3, noted when the modulus is prepared
};

// Width-5 non-adjacent form, least significant digit first; digits odd in -15..15 or zero.
std::vector<int8_t> ComputeWnaf(const TBigInteger& k);
