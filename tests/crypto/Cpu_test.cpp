// Processor feature detection: the decoding rules of the identification registers, and the
// detected record against the kernel's own view of this processor.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "Corvane.Crypto.Cpu.h"

namespace {

// The names give register and CPUID leaf: Ecx1 is ECX of leaf 1, Ebx7 is EBX of leaf 7. The test
// keeps its own bit positions so that a wrong one in the decoder shows up.
constexpr uint32_t Ecx1Ssse3 = 1u << 9, Ecx1Sse41 = 1u << 19, Ecx1Aes = 1u << 25, Ecx1Clmul = 1u << 1;
constexpr uint32_t Ecx1OsXsave = 1u << 27, Ecx1Avx = 1u << 28, Edx1Sse2 = 1u << 26;
constexpr uint32_t Ebx7Avx2 = 1u << 5, Ebx7Bmi2 = 1u << 8, Ebx7Adx = 1u << 19, Ebx7Sha = 1u << 29;
constexpr uint32_t Ecx7Vaes = 1u << 9, Ecx7Vpclmul = 1u << 10;

// Joins the names of the set flags in table order, so the expected strings below must keep that
// order. A set Reserved entry adds a word that no expected string contains, which makes the
// comparison fail.
std::string Describe(const TCryptoCpuFeatures& f)
{
  std::string s;
  const std::pair<const char*, bool> fields[] = {
      {"SSE2", f.HasSSE2}, {"SSSE3", f.HasSSSE3}, {"SSE41", f.HasSSE41},   {"AESNI", f.HasAESNI},
      {"PCLMULQDQ", f.HasPCLMULQDQ}, {"SHA", f.HasSHA}, {"AVX2", f.HasAVX2}, {"VAES", f.HasVAES},
      {"VPCLMULQDQ", f.HasVPCLMULQDQ}, {"BMI2", f.HasBMI2}, {"ADX", f.HasADX}};
  for (const auto& [name, on] : fields)
    if (on)
      s += std::string(s.empty() ? "" : " ") + name;
  for (bool r : f.Reserved)
    if (r)
      s += " reserved";
  return s;
}

TEST(CpuFeatures, DecodingRules)
{
  const uint32_t allEcx1 = Ecx1Ssse3 | Ecx1Sse41 | Ecx1Aes | Ecx1Clmul | Ecx1OsXsave | Ecx1Avx;
  const uint32_t allEbx7 = Ebx7Avx2 | Ebx7Bmi2 | Ebx7Adx | Ebx7Sha;
  const uint32_t allEcx7 = Ecx7Vaes | Ecx7Vpclmul;
  struct Case {
    const char* name;
    uint32_t highest, ecx1, edx1, ebx7, ecx7;
    // Bit 1 says the operating system saves the SSE registers and bit 2 the upper AVX halves. 0x7
    // has both, 0x3 lacks AVX and 0x5 lacks SSE.
    uint64_t xcr0;
    const char* expected;
  };
  // AVX2, VAES and VPCLMULQDQ need OSXSAVE, AVX and both XCR0 bits, so they drop out together when
  // one is absent. SHA, BMI2 and ADX do not depend on the AVX state and remain. A highest leaf of
  // 6 discards the leaf 7 values even though they are filled in.
  const Case cases[] = {
      {"everything", 7, allEcx1, Edx1Sse2, allEbx7, allEcx7, 0x7,
       "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ SHA AVX2 VAES VPCLMULQDQ BMI2 ADX"},
      {"no leaf 1", 0, allEcx1, Edx1Sse2, allEbx7, allEcx7, 0x7, ""},
      {"no leaf 7", 6, allEcx1, Edx1Sse2, allEbx7, allEcx7, 0x7, "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ"},
      // The processor has AVX2 but the operating system does not save the AVX registers.
      {"AVX state off", 7, allEcx1, Edx1Sse2, allEbx7, allEcx7, 0x3, "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ SHA BMI2 ADX"},
      {"SSE state off", 7, allEcx1, Edx1Sse2, allEbx7, allEcx7, 0x5, "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ SHA BMI2 ADX"},
      {"no OSXSAVE", 7, allEcx1 & ~Ecx1OsXsave, Edx1Sse2, allEbx7, allEcx7, 0x7,
       "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ SHA BMI2 ADX"},
      {"no AVX", 7, allEcx1 & ~Ecx1Avx, Edx1Sse2, allEbx7, allEcx7, 0x7, "SSE2 SSSE3 SSE41 AESNI PCLMULQDQ SHA BMI2 ADX"},
      {"SSE2 only", 7, 0, Edx1Sse2, 0, 0, 0, "SSE2"},
      {"SHA without SSE4.1", 7, Ecx1Ssse3, Edx1Sse2, Ebx7Sha, 0, 0, "SSE2 SSSE3 SHA"},
      {"other bits ignored", 7, ~allEcx1, ~Edx1Sse2, ~allEbx7, ~allEcx7, 0x7, ""},
  };
  for (const Case& c : cases) {
    // The initialisers are positional: the leaf number comes first, and EBX, ECX and EDX are the
    // last three.
    const TCpuIdRegisters leaf1{1, 0, 0, 0, c.ecx1, c.edx1};
    const TCpuIdRegisters leaf7{7, 0, 0, c.ebx7, c.ecx7, 0};
    EXPECT_EQ(Describe(CpuFeaturesFromRegisters(c.highest, leaf1, leaf7, c.xcr0)), c.expected) << c.name;
  }
}

// The kernel lists the features it found and the OS support it enabled (avx2 is dropped when
// the AVX state is not saved): the detected record must agree for every feature it holds.
TEST(CpuFeatures, DetectedAgreesWithTheKernel)
{
#if !defined(__x86_64__)
  GTEST_SKIP() << "not an x86-64 processor";
#endif
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(in, line)) {
    // Matches a line that begins with "flags" and stops after the first one, so the comparison
    // rests on the first processor listed.
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      for (std::string w; words >> w;)
        flags.insert(w);
      break;
    }
  }
  // A file that cannot be opened yields no lines and also ends here, as a skip and not as a list
  // of false mismatches.
  if (flags.empty())
    GTEST_SKIP() << "no /proc/cpuinfo flags";
  const TCryptoCpuFeatures f = GetCpuFeatures();
  // The set holds each word once, so count is 0 or 1. The kernel spells some names its own way:
  // sse4_1, aes and sha_ni.
  EXPECT_EQ(f.HasSSE2, flags.count("sse2") == 1);
  EXPECT_EQ(f.HasSSSE3, flags.count("ssse3") == 1);
  EXPECT_EQ(f.HasSSE41, flags.count("sse4_1") == 1);
  EXPECT_EQ(f.HasAESNI, flags.count("aes") == 1);
  EXPECT_EQ(f.HasPCLMULQDQ, flags.count("pclmulqdq") == 1);
  EXPECT_EQ(f.HasSHA, flags.count("sha_ni") == 1);
  EXPECT_EQ(f.HasAVX2, flags.count("avx2") == 1);
  EXPECT_EQ(f.HasBMI2, flags.count("bmi2") == 1);
  EXPECT_EQ(f.HasADX, flags.count("adx") == 1);
  EXPECT_EQ(f.HasVAES, flags.count("vaes") == 1);
  EXPECT_EQ(f.HasVPCLMULQDQ, flags.count("vpclmulqdq") == 1);
  for (bool r : f.Reserved)
    EXPECT_FALSE(r);
  std::cout << "detected: " << Describe(f) << "\n";
}

}  // namespace
