// Protection of the records of one direction of a TLS connection once keys are installed:
// AES-GCM and ChaCha20-Poly1305 in TLS 1.2 and 1.3, CBC with HMAC in TLS 1.0, 1.1 and 1.2,
// with the record sequence number kept here.
#pragma once

#include <cstdint>
#include <memory>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.h"
#include "Corvane.Tls.Types.h"

class TCorvaneTlsRecordProtection {
public:
  // The key, IV and MAC key must fit the suite; an AEAD suite takes no MAC key.
  TCorvaneTlsRecordProtection(TCorvaneTlsVersion version, const TCorvaneTlsSuiteParams& params, const TBytes& key,
                              const TBytes& iv, const TBytes& macKey);
  virtual ~TCorvaneTlsRecordProtection();
  TCorvaneTlsRecordProtection(const TCorvaneTlsRecordProtection&) = delete;
  TCorvaneTlsRecordProtection& operator=(const TCorvaneTlsRecordProtection&) = delete;

  // The complete record, header and protected fragment.
  TBytes Protect(uint8_t contentType, const TBytes& plaintext);
  // Returns the real content type (the inner one in TLS 1.3) and the plaintext.
  uint8_t Unprotect(uint8_t contentType, uint16_t recordVersion, const TBytes& fragment, TBytes& plaintext);

  uint64_t Sequence() const { return Sequence_; }

protected:
  TBytes SequenceBytes() const;
  TBytes BuildNonce() const;
  void CheckSequence() const;
  void AdvanceSequence();
  TBytes BuildRecord(uint8_t contentType, const TBytes& fragment) const;
  TBytes BuildMacInput(uint8_t contentType, uint16_t version, const TBytes& fragment) const;

  TCorvaneTlsVersion Version_;
  TCorvaneTlsSuiteParams Params_;
  std::unique_ptr<TCorvaneCryptoCipher> Cipher_;
  TBytes Iv_;
  TBytes MacKey_;
  uint64_t Sequence_ = 0;
  bool SequenceExhausted_ = false;

private:
  TBytes ProtectCbc(uint8_t contentType, const TBytes& plaintext);
  TBytes ProtectAead(uint8_t contentType, const TBytes& plaintext);
  uint8_t UnprotectCbc(uint8_t contentType, uint16_t recordVersion, const TBytes& fragment, TBytes& plaintext);
  uint8_t UnprotectAead13(uint8_t contentType, uint16_t recordVersion, const TBytes& fragment, TBytes& plaintext);
  uint8_t UnprotectAead12(uint8_t contentType, uint16_t recordVersion, const TBytes& fragment, TBytes& plaintext);
  void SealChecked(const TBytes& plaintext, const TBytes& nonce, const TBytes& additionalData, TBytes& ciphertext,
                   TBytes& tag);
};
