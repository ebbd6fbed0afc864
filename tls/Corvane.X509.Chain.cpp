#include "Corvane.X509.Chain.h"

namespace {

constexpr int32_t kMaxChainLength = 16;

// A candidate issuer whose key the crypto facade refuses outright (an Ed25519 key that is not
// 32 bytes, say) cannot have signed anything we can check. It counts as unverifiable so that a
// junk certificate sent before the right one does not stop the search for the real issuer.
TCorvaneX509SignatureResult VerifyCandidate(const TCorvaneX509Certificate& certificate,
                                            const TCorvaneX509Certificate& issuer)
{
  try {
    return VerifyCertificateSignature(certificate, &issuer);
  } catch (const ECorvaneCryptoError&) {
    return TCorvaneX509SignatureResult::srUnsupported;
  }
}

// The issuer rule over a list of candidates (empty slots skipped): the first candidate whose
// name and key identifier match and whose signature verifies, else the first that matched at
// all. -1 when none matched; verified tells whether the choice verified.
int FindIssuerIn(const std::vector<std::unique_ptr<TCorvaneX509Certificate>>& candidates,
                 const TCorvaneX509Certificate& certificate, bool& verified)
{
  verified = false;
  int remembered = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TCorvaneX509Certificate* candidate = candidates[i].get();
    if (candidate == nullptr || !candidate->Subject()->IsSameName(certificate.Issuer()))
      continue;
    if (!certificate.AuthorityKeyId().empty() && !candidate->SubjectKeyId().empty() &&
        certificate.AuthorityKeyId() != candidate->SubjectKeyId())
      continue;
    if (VerifyCandidate(certificate, *candidate) == TCorvaneX509SignatureResult::srValid) {
      verified = true;
      return static_cast<int>(i);
    }
    if (remembered < 0)
      remembered = static_cast<int>(i);
  }
  return remembered;
}

}  // namespace

// ---- Trust anchors ----

TCorvaneX509TrustAnchors::~TCorvaneX509TrustAnchors() = default;

void TCorvaneX509TrustAnchors::Add(const TBytes& der)
{
  std::unique_ptr<TCorvaneX509Certificate> certificate;
  std::string error;
  if (TCorvaneX509Certificate::TryParse(der, certificate, error))
    FCertificates.push_back(std::move(certificate));
  else
    ++FFailedCount;
}

bool TCorvaneX509TrustAnchors::Contains(const TCorvaneX509Certificate* certificate) const
{
  if (certificate == nullptr)
    return false;
  for (const auto& anchor : FCertificates)
    if (anchor->Fingerprint() == certificate->Fingerprint())
      return true;
  return false;
}

const TCorvaneX509Certificate* TCorvaneX509TrustAnchors::FindIssuer(const TCorvaneX509Certificate* certificate) const
{
  if (certificate == nullptr)
    return nullptr;
  bool verified;
  int index = FindIssuerIn(FCertificates, *certificate, verified);
  return index < 0 ? nullptr : FCertificates[index].get();
}

// ---- Chains ----

TCorvaneX509Chain::~TCorvaneX509Chain() = default;

const TCorvaneX509Certificate* TCorvaneX509Chain::GetCertificate(int32_t index) const
{
  if (index < 0 || index >= GetCount())
    throw ERangeError("Chain certificate index is out of range");
  return FCertificates[index].get();
}

void TCorvaneX509Chain::Append(std::unique_ptr<TCorvaneX509Certificate> certificate)
{
  FCertificates.push_back(std::move(certificate));
}

int32_t TCorvaneX509Chain::CountNonSelfIssued() const
{
  // The path-length rule of RFC 5280 counts the intermediates below a CA: neither the leaf nor
  // the CA itself (the last certificate) is counted.
  int32_t count = 0;
  for (int32_t i = 1; i <= GetCount() - 2; ++i)
    if (!FCertificates[i]->IsSelfIssued())
      ++count;
  return count;
}

std::unique_ptr<TCorvaneX509Chain> TCorvaneX509Chain::Build(const TCorvaneX509DerList& derList,
                                                            const TCorvaneX509TrustAnchors* anchors,
                                                            TDateTime checkTime)
{
  using F = TCorvaneX509ChainFlag;
  if (derList.empty())
    throw ECorvaneX509Error("Chain build requires a leaf certificate");
  std::unique_ptr<TCorvaneX509Certificate> leaf;
  std::string error;
  if (!TCorvaneX509Certificate::TryParse(derList[0], leaf, error))
    throw ECorvaneX509Error("Invalid leaf certificate: " + error);

  std::unique_ptr<TCorvaneX509Chain> chain(new TCorvaneX509Chain());
  chain->FStatus = {F::cfUntrusted};
  auto checkValidity = [&](const TCorvaneX509Certificate& c) {
    if (checkTime < c.NotBefore() || checkTime > c.NotAfter())
      chain->FStatus.Include(F::cfOutsideValidity);
  };
  auto appendAnchorCopy = [&](const TCorvaneX509Certificate& anchor) {
    // A copy of its own, so the anchor set and the chain live independently.
    chain->Append(std::make_unique<TCorvaneX509Certificate>(anchor.GetDer()));
    chain->FEndsAtAnchor = true;
    checkValidity(*chain->FCertificates.back());
  };

  const TCorvaneX509Certificate* current = leaf.get();
  chain->Append(std::move(leaf));
  checkValidity(*current);

  // Unparsable certificates leave an empty slot and are otherwise ignored.
  std::vector<std::unique_ptr<TCorvaneX509Certificate>> pool(derList.size() - 1);
  for (size_t i = 1; i < derList.size(); ++i)
    TCorvaneX509Certificate::TryParse(derList[i], pool[i - 1], error);

  bool trusted = anchors != nullptr && anchors->Contains(current);
  while (!trusted) {
    // A root that is not an anchor ends the chain.
    if (current->IsSelfIssued() && current->SelfSignStatus() != TCorvaneX509SelfSignStatus::ssBadSelfSignature)
      break;
    if (chain->GetCount() >= kMaxChainLength) {
      chain->FStatus.Include(F::cfIncomplete);
      break;
    }
    // An anchor is looked for before the sent certificates, so a sent root or a cross-signed
    // intermediate still ends at the local anchor whenever one signs the current certificate.
    const TCorvaneX509Certificate* anchor = nullptr;
    bool anchorVerified = false;
    if (anchors != nullptr) {
      int a = FindIssuerIn(anchors->Certificates(), *current, anchorVerified);
      if (a >= 0)
        anchor = anchors->Certificates()[a].get();
    }
    if (anchor != nullptr && anchorVerified) {
      appendAnchorCopy(*anchor);
      trusted = true;
      break;
    }
    bool verified;
    int k = FindIssuerIn(pool, *current, verified);
    if (k >= 0) {
      std::unique_ptr<TCorvaneX509Certificate> issuer = std::move(pool[k]);
      if (!verified)
        chain->FStatus.Include(F::cfBadSignature);
      const TCorvaneX509Certificate* c = issuer.get();
      chain->Append(std::move(issuer));
      checkValidity(*c);
      if (!c->IsCA() || (c->HasKeyUsage() && (c->KeyUsage() & kuKeyCertSign) == 0) ||
          (c->PathLenConstraint() >= 0 && chain->CountNonSelfIssued() > c->PathLenConstraint()))
        chain->FStatus.Include(F::cfIssuerConstraint);
      current = c;
      if (c->IsSelfIssued() && anchors != nullptr && anchors->Contains(c))
        trusted = true;
      continue;
    }
    if (anchor != nullptr) {
      chain->FStatus.Include(F::cfBadSignature);
      appendAnchorCopy(*anchor);
      break;
    }
    if (current->IsSelfIssued()) {
      chain->FStatus.Include(F::cfBadSignature);
      break;
    }
    chain->FStatus.Include(F::cfIncomplete);
    break;
  }
  if (trusted && !chain->FStatus.Contains(F::cfBadSignature))
    chain->FStatus.Exclude(F::cfUntrusted);
  return chain;
}
