// Trust anchors and chain building: the certificates a server sent, ordered from the leaf
// towards a trusted root, with a small set of flags saying what is wrong with the chain.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Corvane.X509.h"

// The certificates as sent, leaf first, one DER each.
using TCorvaneX509DerList = std::vector<TBytes>;

class TCorvaneX509TrustAnchors {
public:
  TCorvaneX509TrustAnchors() = default;
  virtual ~TCorvaneX509TrustAnchors();
  TCorvaneX509TrustAnchors(const TCorvaneX509TrustAnchors&) = delete;
  TCorvaneX509TrustAnchors& operator=(const TCorvaneX509TrustAnchors&) = delete;

  // Keeps what parses, counts the rest in FailedCount; never raises.
  void Add(const TBytes& der);
  // An anchor with the same SHA-256 fingerprint.
  bool Contains(const TCorvaneX509Certificate* certificate) const;
  // The anchor that issued the certificate, by the issuer rule; none when no anchor matches.
  const TCorvaneX509Certificate* FindIssuer(const TCorvaneX509Certificate* certificate) const;

  const std::vector<std::unique_ptr<TCorvaneX509Certificate>>& Certificates() const { return FCertificates; }
  int32_t FailedCount() const { return FFailedCount; }

private:
  std::vector<std::unique_ptr<TCorvaneX509Certificate>> FCertificates;
  int32_t FFailedCount = 0;
};

enum class TCorvaneX509ChainFlag : uint8_t {
  cfUntrusted,         // bit 0x01
  cfOutsideValidity,   // bit 0x02
  cfBadSignature,      // bit 0x04
  cfIssuerConstraint,  // bit 0x08
  cfIncomplete         // bit 0x10
};

// A set of chain flags in one byte; the monitoring core stores the byte unchanged.
class TCorvaneX509ChainStatus {
public:
  constexpr TCorvaneX509ChainStatus() = default;
  constexpr TCorvaneX509ChainStatus(std::initializer_list<TCorvaneX509ChainFlag> flags)
  {
    for (auto f : flags)
      Include(f);
  }
  constexpr bool Contains(TCorvaneX509ChainFlag flag) const { return (bits_ & Bit(flag)) != 0; }
  constexpr void Include(TCorvaneX509ChainFlag flag) { bits_ = static_cast<uint8_t>(bits_ | Bit(flag)); }
  constexpr void Exclude(TCorvaneX509ChainFlag flag) { bits_ = static_cast<uint8_t>(bits_ & ~Bit(flag)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint8_t Byte() const { return bits_; }
  constexpr bool operator==(const TCorvaneX509ChainStatus&) const = default;

private:
  static constexpr uint8_t Bit(TCorvaneX509ChainFlag flag) { return static_cast<uint8_t>(1u << static_cast<unsigned>(flag)); }
  uint8_t bits_ = 0;
};

class TCorvaneX509Chain {
public:
  virtual ~TCorvaneX509Chain();
  TCorvaneX509Chain(const TCorvaneX509Chain&) = delete;
  TCorvaneX509Chain& operator=(const TCorvaneX509Chain&) = delete;

  // "Chain build requires a leaf certificate" for an empty list, "Invalid leaf certificate: "
  // and the parse error for a leaf that does not parse. Problems of the chain itself are flags.
  // The anchors may be absent; checkTime is a UTC date-time.
  static std::unique_ptr<TCorvaneX509Chain> Build(const TCorvaneX509DerList& derList,
                                                  const TCorvaneX509TrustAnchors* anchors, TDateTime checkTime);

  int32_t GetCount() const { return static_cast<int32_t>(FCertificates.size()); }
  // The chain keeps the certificate. ERangeError "Chain certificate index is out of range".
  const TCorvaneX509Certificate* GetCertificate(int32_t index) const;

  const std::vector<std::unique_ptr<TCorvaneX509Certificate>>& Certificates() const { return FCertificates; }
  TCorvaneX509ChainStatus Status() const { return FStatus; }
  bool EndsAtAnchor() const { return FEndsAtAnchor; }

private:
  TCorvaneX509Chain() = default;
  void Append(std::unique_ptr<TCorvaneX509Certificate> certificate);
  int32_t CountNonSelfIssued() const;

  std::vector<std::unique_ptr<TCorvaneX509Certificate>> FCertificates;
  TCorvaneX509ChainStatus FStatus;
  bool FEndsAtAnchor = false;
};
