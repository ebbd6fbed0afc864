/*
 * Turns a certificate's details, its status and its days left into a grade letter, and separately
 * into a translated line of reasons. A status without a verdict on the certificate stops early;
 * otherwise the TLS version sets the starting letter, weaknesses cap it and a near expiry lowers
 * it. The explanation repeats these tests instead of receiving their outcome, so a changed rule in
 * one must be changed in the other. Letters are compared as characters: a greater one is a worse
 * grade.
 */
#include "Core.Grading.h"

#include <vector>

#include "Base.SysUtils.h"
#include "General.Lang.h"

namespace {

// Must name the same statuses that ComputeGrade lets past its switch, or the explanation would
// list reasons for a grade that was not built from them.
bool IsJudged(TCertStatus status) { return status == TCertStatus::csOK || status == TCertStatus::csExpiring; }

}  // namespace

// The text must match exactly: "TLSv1.3" or an empty version gives 'F'.
char BaseGradeForVersion(const std::string& version)
{
  if (version == "TLS 1.3")
    return 'A';
  if (version == "TLS 1.2")
    return 'B';
  if (version == "TLS 1.1")
    return 'C';
  if (version == "TLS 1.0")
    return 'D';
  return 'F';
}

char CapGrade(char grade, char cap) { return grade > cap ? grade : cap; }

char LowerGrade(char grade, int32_t steps)
{
  if (grade < 'A' || grade > 'D')
    return 'F';
  // Computed in 64 bits so that a large steps value cannot overflow. 'C' down by 2 gives rank 4,
  // which is past 'D' and so 'F'; there is no 'E'. Negative steps stop at 'A'.
  const int64_t rank = static_cast<int64_t>(grade - 'A') + steps;
  if (rank < 0)
    return 'A';
  return rank <= 3 ? static_cast<char>('A' + rank) : 'F';
}

// A size of 0 or less does not count as weak for RSA and EC, while DSA is weak at any size. RSA
// 2048 and EC 256 pass; RSA 2047 and EC 255 do not.
bool HasWeakKey(const TCertificateInfo& info)
{
  if (info.KeyAlgorithm == "RSA")
    return info.KeySize >= 1 && info.KeySize <= 2047;
  if (info.KeyAlgorithm == "EC")
    return info.KeySize >= 1 && info.KeySize <= 255;
  return info.KeyAlgorithm == "DSA";
}

bool HasWeakSignature(const TCertificateInfo& info)
{
  const std::string name = LowerCase(info.SignatureAlgorithm);
  // Found anywhere in the lowered name, so "sha1WithRSAEncryption" matches and
  // "sha256WithRSAEncryption" does not.
  for (const char* weak : {"sha1", "md5", "md2", "md4"})
    if (name.find(weak) != std::string::npos)
      return true;
  return false;
}

char ComputeGrade(const TCertificateInfo& info, TCertStatus status, int32_t daysLeft)
{
  switch (status) {
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
      return 'F';
    case TCertStatus::csOK:
    case TCertStatus::csExpiring:
      break;
    default:
      return '-';
  }
  const TExpiryThresholds thresholds = GetExpiryThresholds(CertificateValidityDays(info));
  // Exactly CriticalDays left is not forced to 'F'. The -1 of an unknown end fails this and both
  // later expiry tests, so it costs nothing.
  if (daysLeft >= 0 && daysLeft < thresholds.CriticalDays)
    return 'F';
  char grade = BaseGradeForVersion(info.TLSVersion);
  if (grade == 'F')
    return grade;
  if (info.IsSelfSigned)
    grade = CapGrade(grade, 'B');
  if (info.MissingIntermediates)
    grade = CapGrade(grade, 'B');
  if (HasWeakKey(info))
    grade = CapGrade(grade, 'C');
  if (HasWeakSignature(info))
    grade = CapGrade(grade, 'C');
  // Comes after the caps, so the penalty starts from the capped letter: a self-signed certificate
  // on TLS 1.3 goes from 'A' to 'B', then to 'D'. Capping last would end at 'C'.
  if (daysLeft >= 0 && daysLeft <= thresholds.PenaltyDays)
    grade = LowerGrade(grade, 2);
  else if (daysLeft >= 0 && daysLeft <= thresholds.WarnDays)
    grade = LowerGrade(grade, 1);
  return grade;
}

std::string GetGradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status, int32_t daysLeft)
{
  const TLanguage& language = Language();
  std::vector<std::string> reasons;
  switch (status) {
    case TCertStatus::csExpired:
      reasons.push_back(language.Translate("Certificate has expired"));
      break;
    case TCertStatus::csChainError:
      reasons.push_back(language.Translate("Certificate chain validation failed"));
      break;
    case TCertStatus::csMismatch:
      reasons.push_back(language.Translate("Hostname does not match certificate"));
      break;
    case TCertStatus::csUnreachable:
      reasons.push_back(language.Translate("Host is unreachable"));
      break;
    case TCertStatus::csTLSError:
      reasons.push_back(language.Translate("TLS handshake failed"));
      break;
    default:
      break;
  }
  if (IsJudged(status)) {
    const TExpiryThresholds thresholds = GetExpiryThresholds(CertificateValidityDays(info));
    reasons.push_back(Format(language.Translate("TLS version: %s"), {info.TLSVersion}));
    if (info.IsSelfSigned)
      reasons.push_back(language.Translate("Self-signed certificate (capped at B)"));
    if (info.MissingIntermediates)
      reasons.push_back(language.Translate("Server does not send intermediate certificates (capped at B)"));
    if (HasWeakKey(info))
      reasons.push_back(
          Format(language.Translate("Weak key: %s %d-bit (capped at C)"), {info.KeyAlgorithm, info.KeySize}));
    if (HasWeakSignature(info))
      reasons.push_back(Format(language.Translate("Weak signature: %s (capped at C)"), {info.SignatureAlgorithm}));
    // At most one expiry reason is given, tested from the nearest expiry outwards as in
    // ComputeGrade. A forced 'F' still lists the caps found above.
    if (daysLeft >= 0 && daysLeft < thresholds.CriticalDays)
      reasons.push_back(
          language.FormatPlural("Expires in %d day (forced F)", "Expires in %d days (forced F)", daysLeft));
    else if (daysLeft >= 0 && daysLeft <= thresholds.PenaltyDays)
      reasons.push_back(language.FormatPlural("Expires in %d day (-2 grade penalty)",
                                              "Expires in %d days (-2 grade penalty)", daysLeft));
    else if (daysLeft >= 0 && daysLeft <= thresholds.WarnDays)
      reasons.push_back(language.FormatPlural("Expires in %d day (-1 grade penalty)",
                                              "Expires in %d days (-1 grade penalty)", daysLeft));
  }
  std::string text = Format(language.Translate("Grade %s"), {std::string(1, grade)});
  if (!reasons.empty()) {
    text += ": ";
    for (size_t i = 0; i < reasons.size(); ++i) {
      if (i > 0)
        text += "; ";
      text += reasons[i];
    }
  }
  return text;
}
