/*
 * Pins down how a certificate check becomes a letter grade and the sentence explaining it. Each
 * table row describes a certificate by its differences from a good default, and MakeInfo turns
 * that description into the structure the grading functions read. ComputeGrade's result is then
 * handed to GetGradeExplanation, so both are checked against the same input. The explanation text
 * depends on the language selected in a shared object, which is why the fixture selects English
 * before each test.
 */
#include <gtest/gtest.h>

#include "Core.CertChecker.h"
#include "General.Lang.h"

namespace {

class GradingTest : public ::testing::Test {
protected:
  void SetUp() override { Language().SelectLanguage("English"); }
};

// The defaults earn an A with status csOK and 200 days left, so a row names only the property it
// tests. Changing a default shifts the expected result of every row that relies on it.
struct TCertShape {
  const char* version = "TLS 1.3";
  // Validity matters beside the days left: a 365-day certificate with 5 days left is forced to F,
  // while a 7-day one on its last day only loses two steps, A to C.
  int validityDays = 365;
  bool selfSigned = false;
  bool missingIntermediates = false;
  const char* keyAlgorithm = "RSA";
  int keySize = 2048;
  const char* signature = "sha256RSA";
};

TCertificateInfo MakeInfo(const TCertShape& shape)
{
  TCertificateInfo info;
  info.TLSVersion = shape.version;
  // An arbitrary start day. The days left are passed to the grading separately, so it need not
  // relate to today; 90 days of validity gives 45000 to 45090.
  info.NotBefore = 45000;
  // Zero or negative validity leaves the end date at 0, which stands for a certificate without
  // one.
  info.NotAfter = shape.validityDays > 0 ? 45000 + shape.validityDays : 0;
  info.IsSelfSigned = shape.selfSigned;
  info.MissingIntermediates = shape.missingIntermediates;
  info.KeyAlgorithm = shape.keyAlgorithm;
  info.KeySize = shape.keySize;
  info.SignatureAlgorithm = shape.signature;
  return info;
}

// Lets a row change a few defaults inside the table's initializer. The parameter is a plain
// function pointer, so only lambdas without captures fit.
TCertShape Shape(void (*edit)(TCertShape&))
{
  TCertShape shape;
  edit(shape);
  return shape;
}

TEST_F(GradingTest, GradesAndTheirExplanations)
{
  using S = TCertStatus;
  struct Case {
    const char* name;
    TCertShape shape;
    TCertStatus status;
    // Set by hand, as is the status; neither is derived from the shape, so a row must keep them
    // plausible together. For 90-day certificates the rows fix the bounds: 31 days costs nothing,
    // 30 one step, 14 two.
    int daysLeft;
    char grade;
    // Compared as a whole, so the order of the reasons and the separators count too.
    const char* explanation;
  } cases[] = {
      {"clean TLS 1.3", {}, S::csOK, 200, 'A', "Grade A: TLS version: TLS 1.3"},
      {"TLS 1.2 self-signed", Shape([](TCertShape& s) { s.version = "TLS 1.2"; s.selfSigned = true; }), S::csOK, 100,
       'B', "Grade B: TLS version: TLS 1.2; Self-signed certificate (capped at B)"},
      {"TLS 1.1", Shape([](TCertShape& s) { s.version = "TLS 1.1"; }), S::csOK, 200, 'C',
       "Grade C: TLS version: TLS 1.1"},
      {"missing intermediates", Shape([](TCertShape& s) { s.missingIntermediates = true; }), S::csOK, 200, 'B',
       "Grade B: TLS version: TLS 1.3; Server does not send intermediate certificates (capped at B)"},
      {"weak RSA, -2 penalty of a 90-day certificate",
       Shape([](TCertShape& s) { s.keySize = 1024; s.validityDays = 90; }), S::csExpiring, 10, 'F',
       "Grade F: TLS version: TLS 1.3; Weak key: RSA 1024-bit (capped at C); Expires in 10 days (-2 grade penalty)"},
      {"weak EC key", Shape([](TCertShape& s) { s.keyAlgorithm = "EC"; s.keySize = 224; }), S::csOK, 200, 'C',
       "Grade C: TLS version: TLS 1.3; Weak key: EC 224-bit (capped at C)"},
      {"EC 256 is not weak", Shape([](TCertShape& s) { s.keyAlgorithm = "EC"; s.keySize = 256; }), S::csOK, 200, 'A',
       "Grade A: TLS version: TLS 1.3"},
      {"DSA of any size", Shape([](TCertShape& s) { s.keyAlgorithm = "DSA"; s.keySize = 3072; }), S::csOK, 200, 'C',
       "Grade C: TLS version: TLS 1.3; Weak key: DSA 3072-bit (capped at C)"},
      {"unknown key size", Shape([](TCertShape& s) { s.keySize = 0; }), S::csOK, 200, 'A',
       "Grade A: TLS version: TLS 1.3"},
      {"SHA-1 signature", Shape([](TCertShape& s) { s.signature = "dsaWithSHA1"; }), S::csOK, 200, 'C',
       "Grade C: TLS version: TLS 1.3; Weak signature: dsaWithSHA1 (capped at C)"},
      {"MD5 signature", Shape([](TCertShape& s) { s.signature = "md5RSA"; }), S::csOK, 200, 'C',
       "Grade C: TLS version: TLS 1.3; Weak signature: md5RSA (capped at C)"},
      {"caps do not improve", Shape([](TCertShape& s) { s.version = "TLS 1.0"; s.selfSigned = true; }), S::csOK, 200,
       'D', "Grade D: TLS version: TLS 1.0; Self-signed certificate (capped at B)"},
      {"TLS 1.0, -1 penalty", Shape([](TCertShape& s) { s.version = "TLS 1.0"; s.validityDays = 90; }), S::csExpiring,
       20, 'F', "Grade F: TLS version: TLS 1.0; Expires in 20 days (-1 grade penalty)"},
      {"-1 penalty at the warning bound", Shape([](TCertShape& s) { s.validityDays = 90; }), S::csExpiring, 30, 'B',
       "Grade B: TLS version: TLS 1.3; Expires in 30 days (-1 grade penalty)"},
      {"no penalty past the warning bound", Shape([](TCertShape& s) { s.validityDays = 90; }), S::csOK, 31, 'A',
       "Grade A: TLS version: TLS 1.3"},
      {"-2 penalty at its bound", Shape([](TCertShape& s) { s.validityDays = 90; }), S::csExpiring, 14, 'C',
       "Grade C: TLS version: TLS 1.3; Expires in 14 days (-2 grade penalty)"},
      {"forced F below the critical count", {}, S::csExpiring, 5, 'F',
       "Grade F: TLS version: TLS 1.3; Expires in 5 days (forced F)"},
      {"critical count itself is not forced", Shape([](TCertShape& s) { s.validityDays = 90; }), S::csExpiring, 7,
       'C', "Grade C: TLS version: TLS 1.3; Expires in 7 days (-2 grade penalty)"},
      {"forced F, one day", {}, S::csExpiring, 1, 'F', "Grade F: TLS version: TLS 1.3; Expires in 1 day (forced F)"},
      {"7-day certificate on its last day", Shape([](TCertShape& s) { s.validityDays = 7; }), S::csExpiring, 0, 'C',
       "Grade C: TLS version: TLS 1.3; Expires in 0 days (-2 grade penalty)"},
      {"no end date: no penalty", Shape([](TCertShape& s) { s.validityDays = 0; }), S::csOK, -1, 'A',
       "Grade A: TLS version: TLS 1.3"},
      {"empty version", Shape([](TCertShape& s) { s.version = ""; }), S::csOK, 200, 'F', "Grade F: TLS version: "},
      {"version compared exactly", Shape([](TCertShape& s) { s.version = "tls 1.3"; }), S::csOK, 200, 'F',
       "Grade F: TLS version: tls 1.3"},
      {"expired", {}, S::csExpired, -3, 'F', "Grade F: Certificate has expired"},
      {"chain error", {}, S::csChainError, 200, 'F', "Grade F: Certificate chain validation failed"},
      {"mismatch", {}, S::csMismatch, 200, 'F', "Grade F: Hostname does not match certificate"},
      {"unreachable", {}, S::csUnreachable, 200, '-', "Grade -: Host is unreachable"},
      {"TLS error", {}, S::csTLSError, 200, '-', "Grade -: TLS handshake failed"},
      {"pending", {}, S::csPending, 200, '-', "Grade -"},
      {"checking", {}, S::csChecking, 200, '-', "Grade -"},
  };
  for (const auto& c : cases) {
    const TCertificateInfo info = MakeInfo(c.shape);
    // Caps apply before the expiry penalty. RSA 1024 on TLS 1.3 goes from A to C by the cap, then
    // two steps down to F; the other order would end at C.
    const char grade = ComputeGrade(info, c.status, c.daysLeft);
    EXPECT_EQ(grade, c.grade) << c.name;
    // Takes the computed grade, not the expected one, so a wrong grade fails this check as well.
    // The row's name identifies the failure, since the loop carries on after it.
    EXPECT_EQ(GetGradeExplanation(grade, info, c.status, c.daysLeft), c.explanation) << c.name;
  }
}

TEST_F(GradingTest, StepsOfTheScale)
{
  EXPECT_EQ(CapGrade('A', 'B'), 'B');
  // A cap is only an upper limit: a grade already below it stays.
  EXPECT_EQ(CapGrade('D', 'B'), 'D');
  // The scale has no E, so one step below D is F.
  EXPECT_EQ(LowerGrade('C', 1), 'D');
  EXPECT_EQ(LowerGrade('C', 2), 'F');
  EXPECT_EQ(LowerGrade('A', 0), 'A');
  EXPECT_EQ(LowerGrade('F', 0), 'F');
  // A host without a grade has no place on the scale, and lowering it gives F.
  EXPECT_EQ(LowerGrade('-', 1), 'F');
  // The trailing space is enough to miss the match; versions that are not recognised get F.
  EXPECT_EQ(BaseGradeForVersion("TLS 1.3 "), 'F');
  // The explanation explains the grade it is handed.
  EXPECT_EQ(GetGradeExplanation('B', MakeInfo({}), TCertStatus::csOK, 200), "Grade B: TLS version: TLS 1.3");
}

TEST_F(GradingTest, ExplanationIsTranslated)
{
  Language().SelectLanguage("Russian");
  // The grade is handed in rather than computed; C is what the 1024-bit key's cap would give.
  const std::string text = GetGradeExplanation('C', MakeInfo(Shape([](TCertShape& s) { s.keySize = 1024; })),
                                               TCertStatus::csOK, 200);
  // Switched back before the comparison because the selection outlives this test.
  Language().SelectLanguage("English");
  EXPECT_EQ(text, "Оценка C: Версия TLS: TLS 1.3; Слабый ключ: RSA 1024 бит (не выше C)");
}

}  // namespace
