// Processor identification and the routines written directly in vector, AES, carry-less
// multiply and SHA instructions. The features are detected once at start-up; each routine lives
// in a source file of its own, compiled with only the instruction-set flags it needs, so the rest
// of the program runs on any x86-64 processor. Consumers reach the routines through the backend
// selectors (Corvane.Crypto.Backend), never directly.
#pragma once

#include <cstddef>
#include <cstdint>

struct TCryptoCpuFeatures {
  bool HasSSE2;
  bool HasSSSE3;
  bool HasSSE41;
  bool HasAESNI;
  bool HasPCLMULQDQ;
  bool HasSHA;
  bool HasAVX2;
  bool HasVAES;
  bool HasVPCLMULQDQ;
  bool HasBMI2;
  bool HasADX;
  bool Reserved[6];
};
static_assert(sizeof(TCryptoCpuFeatures) == 17, "seventeen Boolean bytes");

struct TCpuIdRegisters {
  uint32_t Leaf;
  uint32_t SubLeaf;
  uint32_t EAX;
  uint32_t EBX;
  uint32_t ECX;
  uint32_t EDX;
};

// Thin wrappers of CPUID and XGETBV; on other processors they answer zeros.
void CpuId(TCpuIdRegisters& regs);
void XGetBV(uint32_t index, uint32_t& eax, uint32_t& edx);

// The feature record from the identification registers: the highest leaf (leaf 0 EAX), leaf 1,
// leaf 7 sub-leaf 0, and XCR0 (read only when leaf 1 reports OSXSAVE and AVX, else 0).
TCryptoCpuFeatures CpuFeaturesFromRegisters(uint32_t highestLeaf, const TCpuIdRegisters& leaf1,
                                            const TCpuIdRegisters& leaf7, uint64_t xcr0);
// Fills the detected record; runs during start-up.
void DetectCpuFeatures();
TCryptoCpuFeatures GetCpuFeatures();

// ---- Instruction routines: one parameter record each, 0 answers success. ----

struct TCpuAesParams {
  uint8_t* Block;
  const uint8_t* RoundKeys;
  int32_t Rounds;
};
// AES-NI (file Corvane.Crypto.Cpu.Aes.cpp).
int CpuAesEncrypt(TCpuAesParams* p);
// Over the equivalent-inverse-cipher schedule.
int CpuAesDecrypt(TCpuAesParams* p);

struct TCpuAesCtrParams {
  uint8_t* Data;            // XORed in place with the keystream
  uint8_t* Counter;         // GCM counter block; bytes 12..15 grow before each block (mod 2^32)
  const uint8_t* RoundKeys;
  int32_t Rounds;
  size_t Blocks;
};
// GCM's counter mode over many blocks, eight in flight at a time.
int CpuAesGcmCtr(TCpuAesCtrParams* p);

struct TCpuGhashParams {
  uint64_t Y[2];        // in: high and low half of Y, each read big-endian
  uint64_t H[2];        // in: likewise for H
  uint64_t Product[4];  // out: the 256-bit carry-less product, most significant word first
};
// PCLMULQDQ (file Corvane.Crypto.Cpu.Ghash.cpp).
int CpuGhashMultiply(TCpuGhashParams* p);

struct TCpuGhashBlocksParams {
  uint8_t* Y;  // 16 bytes in GCM's byte order, updated
  const uint8_t* H;
  const uint8_t* Data;
  size_t Blocks;
};
// Y := (...((Y ^ X1) * H ^ X2) * H ... ^ Xn) * H, four blocks per reduction with H^4 .. H.
int CpuGhashBlocks(TCpuGhashBlocksParams* p);

struct TCpuShaParams {
  void* State;
  const uint8_t* Data;
  size_t Blocks;
};
// SHA extensions with SSSE3 and SSE4.1 (files Corvane.Crypto.Cpu.Sha1.cpp, .Sha256.cpp).
int CpuSha1Compress(TCpuShaParams* p);
int CpuSha256Compress(TCpuShaParams* p);
// AVX2 and BMI2 (file Corvane.Crypto.Cpu.Sha512.cpp).
int CpuSha512Compress(TCpuShaParams* p);

struct TCpuChaChaParams {
  uint8_t* Data;         // block routine: the 64-byte block, rounds in place plus the state; bulk: the data XORed in place
  uint8_t* State;        // the sixteen little-endian state words; bulk advances word 12
  size_t Groups;         // bulk only: groups of four (SSE2) or eight (AVX2) blocks
};
// SSE2 (file Corvane.Crypto.Cpu.ChaChaSse2.cpp).
int CpuChaChaBlockSse2(TCpuChaChaParams* p);
int CpuChaChaFourSse2(TCpuChaChaParams* p);
// AVX2 (file Corvane.Crypto.Cpu.ChaChaAvx2.cpp).
int CpuChaChaEightAvx2(TCpuChaChaParams* p);

// Poly1305 in five 26-bit limbs.
struct TPoly26State {
  uint32_t H[5];  // accumulator
  uint32_t R[5];  // r
  uint32_t S[5];  // S[i] = 5 * R[i] for i = 1..4; S[0] unused
};

struct TCpuPolyParams {
  TPoly26State* State;
  const uint32_t* Powers;  // the table of Poly26Precompute for the routine's kind
  const uint8_t* Data;
  size_t Blocks;           // 16-byte blocks: a multiple of 2 (SSE2) or 4 (AVX2), at least one step
};
// SSE2 two-lane (file Corvane.Crypto.Cpu.PolySse2.cpp) and AVX2 four-lane (.PolyAvx2.cpp).
int CpuPoly1305TwoSse2(TCpuPolyParams* p);
int CpuPoly1305FourAvx2(TCpuPolyParams* p);
