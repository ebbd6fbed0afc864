#include "Corvane.Crypto.Cpu.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

TCryptoCpuFeatures Detected{};

inline bool Bit(uint32_t value, int bit) { return ((value >> bit) & 1u) != 0; }

}  // namespace

void CpuId(TCpuIdRegisters& regs)
{
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(regs.Leaf, regs.SubLeaf, a, b, c, d);
  regs.EAX = a;
  regs.EBX = b;
  regs.ECX = c;
  regs.EDX = d;
#else
  regs.EAX = regs.EBX = regs.ECX = regs.EDX = 0;
#endif
}

void XGetBV(uint32_t index, uint32_t& eax, uint32_t& edx)
{
#if defined(__x86_64__)
  // The instruction by its bytes, so that this file needs no -mxsave.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(index));
#else
  (void)index;
  eax = edx = 0;
#endif
}

TCryptoCpuFeatures CpuFeaturesFromRegisters(uint32_t highestLeaf, const TCpuIdRegisters& leaf1,
                                            const TCpuIdRegisters& leaf7, uint64_t xcr0)
{
  TCryptoCpuFeatures f{};
  if (highestLeaf < 1)
    return f;
  f.HasSSE2 = Bit(leaf1.EDX, 26);
  f.HasSSSE3 = Bit(leaf1.ECX, 9);
  f.HasSSE41 = Bit(leaf1.ECX, 19);
  f.HasPCLMULQDQ = Bit(leaf1.ECX, 1);
  f.HasAESNI = Bit(leaf1.ECX, 25);
  // AVX is usable only when the operating system saves the SSE and AVX register state.
  const bool avxUsable = Bit(leaf1.ECX, 27) && Bit(leaf1.ECX, 28) && (xcr0 & 6u) == 6u;
  if (highestLeaf < 7)
    return f;
  f.HasAVX2 = avxUsable && Bit(leaf7.EBX, 5);
  f.HasBMI2 = Bit(leaf7.EBX, 8);
  f.HasADX = Bit(leaf7.EBX, 19);
  f.HasSHA = Bit(leaf7.EBX, 29);
  f.HasVAES = avxUsable && Bit(leaf7.ECX, 9);
  f.HasVPCLMULQDQ = avxUsable && Bit(leaf7.ECX, 10);
  return f;
}

void DetectCpuFeatures()
{
  Detected = TCryptoCpuFeatures{};
  TCpuIdRegisters leaf0{0, 0, 0, 0, 0, 0};
  CpuId(leaf0);
  TCpuIdRegisters leaf1{1, 0, 0, 0, 0, 0};
  TCpuIdRegisters leaf7{7, 0, 0, 0, 0, 0};
  if (leaf0.EAX >= 1)
    CpuId(leaf1);
  if (leaf0.EAX >= 7)
    CpuId(leaf7);
  uint64_t xcr0 = 0;
  if (Bit(leaf1.ECX, 27) && Bit(leaf1.ECX, 28)) {
    uint32_t eax = 0, edx = 0;
    XGetBV(0, eax, edx);
    xcr0 = (uint64_t(edx) << 32) | eax;
  }
  Detected = CpuFeaturesFromRegisters(leaf0.EAX, leaf1, leaf7, xcr0);
}

TCryptoCpuFeatures GetCpuFeatures()
{
  // Detection runs once, before the first reader, whatever the order of start-up.
  static const bool done = (DetectCpuFeatures(), true);
  (void)done;
  return Detected;
}

namespace {
// Start-up detection, as the unit's initialisation.
const TCryptoCpuFeatures StartupFeatures = GetCpuFeatures();
}  // namespace
