// The grade letter of a checked host and the translated line that explains it. Needs nothing of
// the probe: the host manager grades every result it applies.
#pragma once

#include <cstdint>
#include <string>

#include "Common.Types.h"

// 'A' (best) to 'D', 'F' for a failed verdict, '-' for a host without one. daysLeft is
// THost::DaysLeft, -1 when the certificate's end is unknown.
char ComputeGrade(const TCertificateInfo& info, TCertStatus status, int32_t daysLeft);
// "Grade X", followed by ": " and the reasons when there are any. Explains the grade given; it
// does not judge again.
std::string GetGradeExplanation(char grade, const TCertificateInfo& info, TCertStatus status, int32_t daysLeft);

// 'A' for "TLS 1.3" down to 'D' for "TLS 1.0"; 'F' for any other text.
char BaseGradeForVersion(const std::string& version);
// The worse of the two letters: a cap never improves a grade.
char CapGrade(char grade, char cap);
// Down by steps letters, past 'D' to 'F'; a letter other than 'A' to 'D' gives 'F'.
char LowerGrade(char grade, int32_t steps);
bool HasWeakKey(const TCertificateInfo& info);
bool HasWeakSignature(const TCertificateInfo& info);
