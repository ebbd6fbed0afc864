// Routine choices from the processor features: each selector answers the accelerated routine to
// use, or nullptr when the processor lacks what it needs (or the build has no accelerated
// routines, -DWARDLIGHT_PORTABLE_CRYPTO=ON). The consumers ask once per key or hash object and
// keep portable code for a nullptr answer or a routine that answers false ("not handled").
#pragma once

#include <cstddef>
#include <cstdint>

#include "Corvane.Crypto.Cpu.h"

// Whole blocks into the state (five or eight 32-bit words, or eight 64-bit words): every block
// processed and true, or none and false.
using THashBlockRoutine = bool (*)(void* state, const uint8_t* data, size_t blocks);
using TAesBlockRoutine = bool (*)(uint8_t* block, const uint8_t* roundKeys, int32_t rounds);
// Y := Y * H in GF(2^128), both 16-byte blocks in GCM's byte order.
using TGhashRoutine = bool (*)(uint8_t* y, const uint8_t* h);
// GCM's counter mode over whole blocks: bytes 12..15 of the counter block grow (mod 2^32) before
// each block, whose encryption is XORed into data.
using TAesCtrRoutine = bool (*)(uint8_t* data, uint8_t* counterBlock, const uint8_t* roundKeys, int32_t rounds,
                                int32_t blocks);
// Y := GHASH of whole blocks of data continued from Y.
using TGhashBlocksRoutine = bool (*)(uint8_t* y, const uint8_t* h, const uint8_t* data, int32_t blocks);
// The keystream block of the state into block.
using TChaChaBlockRoutine = bool (*)(uint8_t* block, const uint8_t* state);
// The keystream of Blocks consecutive counters XORed into data; state word 12 advances by Blocks.
using TChaChaBulkRoutine = bool (*)(uint8_t* data, uint8_t* state, int32_t blocks);

// The backend's copy of the detected features, which every selector reads.
TCryptoCpuFeatures GetBackendCpuFeatures();

TAesBlockRoutine GetAesEncryptRoutine();
TAesBlockRoutine GetAesDecryptRoutine();
TGhashRoutine GetGhashRoutine();
// The multi-block forms of the two above: AES-NI; PCLMULQDQ with SSSE3.
TAesCtrRoutine GetAesGcmCtrRoutine();
TGhashBlocksRoutine GetGhashBlocksRoutine();
THashBlockRoutine GetSha1Routine();
THashBlockRoutine GetSha256Routine();
THashBlockRoutine GetSha512Routine();
TChaChaBlockRoutine GetChaChaBlockRoutine();
// Lanes: 4 (128-bit vectors) or 8 (256-bit); 0 with nullptr.
TChaChaBulkRoutine GetChaChaBulkRoutine(int32_t& lanes);
// 2 with AVX2, else 1 with SSE2, else 0.
int GetChaChaKind();
int GetPoly1305Kind();

// Poly1305 in five 26-bit limbs for the vector routines.
constexpr size_t Poly26PowersBytes = 320;
// Dest := A * B mod 2^130 - 5, carried.
void Poly26Mul(uint32_t* dest, const uint32_t* a, const uint32_t* b);
// Stores 5 * r1 .. 5 * r4 in the state and fills the 320-byte powers table for Kind.
void Poly26Precompute(TPoly26State& state, uint32_t* powers, int kind);
// Absorbs the longest prefix of Length that the Kind's routine takes (a multiple of 32 or 64
// bytes), every block with the 2^128 bit; answers the bytes done, 0 when none.
size_t Poly26Blocks(TPoly26State& state, const uint32_t* powers, const uint8_t* data, size_t length, int kind);

// The accelerated routines by name, for the test-only run counters.
enum class TBackendRoutine : uint8_t {
  brAesEncrypt,
  brAesDecrypt,
  brGhash,
  brAesGcmCtr,
  brGhashBlocks,
  brSha1,
  brSha256,
  brSha512,
  brChaChaBlock,
  brChaChaFour,
  brChaChaEight,
  brPolyTwo,
  brPolyFour,
};
constexpr int BackendRoutineCount = 13;
