/*
 * Drives the ECB, CBC, CTR and GCM modes over a block function supplied by a derived class.
 * Setting a key runs SetKey, the derived InitKey and FinishKeySetup, which marks the object ready;
 * EncryptBuffer and DecryptBuffer refuse to run before that. The IV block holds the running
 * counter in CTR and GCM, Feedback carries the CBC chain between calls, and WorkBlock is scratch.
 * In GCM the engines call StartAead, AbsorbAead and FinishAead around the keystream, and
 * decryption compares Tag with ExpectedTag at the end.
 */
#include "Corvane.Crypto.SymmetricAlgorithm.h"

#include <cstring>

#include "Corvane.Crypto.ByteUtils.h"
#include "Corvane.Crypto.Rng.h"
#include "Corvane.Crypto.Support.h"

TSymmetricAlgorithm::TSymmetricAlgorithm(const TSymmetricAlgorithmInfo& info)
    : ContextSize(info.ContextSize), BlockSize(info.BlockSize)
{
  KeySizes.MinSize = info.MinKeyBits;
  KeySizes.MaxSize = info.MaxKeyBits;
  KeySizes.SkipSize = info.SkipKeyBits;
  KeySize = KeySizes.MaxSize / 8;
  BlockWords = BlockSize / 4;
  Feedback.assign(static_cast<size_t>(BlockSize), 0);
  Context.assign(static_cast<size_t>(ContextSize), 0);
  WorkBlock.assign(static_cast<size_t>(BlockSize), 0);
  IV.assign(static_cast<size_t>(BlockSize), 0);
}

// Wipes the buffers of this base only; a derived class that keeps key material in members of its
// own has to wipe them itself.
TSymmetricAlgorithm::~TSymmetricAlgorithm() { Clear(); }

void TSymmetricAlgorithm::Clear()
{
  Initialized = false;
  // The fixed-size buffers are zeroed but keep their length, because the engines index them by
  // BlockSize without checking; only AuthData and ExpectedTag are released.
  CryptoWipeMemory(IV.data(), IV.size());
  CryptoWipeMemory(Feedback.data(), Feedback.size());
  CryptoWipeMemory(WorkBlock.data(), WorkBlock.size());
  CryptoWipeMemory(Context.data(), Context.size());
  CryptoWipeMemory(Tag, sizeof Tag);
  CryptoWipeBytes(AuthData);
  CryptoWipeBytes(ExpectedTag);
}

void TSymmetricAlgorithm::Reset()
{
  std::memcpy(WorkBlock.data(), Feedback.data(), Feedback.size());
  // Restarts the CBC chain from IV. In CTR and GCM the IV itself has been moving as the counter,
  // so this does not rewind those modes.
  std::memcpy(Feedback.data(), IV.data(), IV.size());
}

bool TSymmetricAlgorithm::IsValidKeySize(int32_t bits) const
{
  // A step of zero means a single size, so the walk ends there instead of looping forever. With
  // sizes 128 to 256 in steps of 64, 192 is found on the second pass and 200 is refused.
  int32_t size = KeySizes.MinSize;
  while (size <= KeySizes.MaxSize && size <= bits) {
    if (size == bits)
      return true;
    if (KeySizes.SkipSize <= 0)
      break;
    size += KeySizes.SkipSize;
  }
  return false;
}

void TSymmetricAlgorithm::CheckKeySize(int32_t keyLength)
{
  // The old key state is wiped before the new length is judged, so a rejected key leaves the
  // object uninitialised instead of still holding the previous key. IV is zeroed too, so an IV set
  // before this call is lost.
  Initialized = false;
  Clear();
  // The upper bound keeps keyLength * 8 from overflowing.
  if (keyLength >= 0 && keyLength <= INT32_MAX / 8 && IsValidKeySize(keyLength * 8))
    return;
  std::string sizes;
  for (int32_t size = KeySizes.MinSize; size <= KeySizes.MaxSize; size += KeySizes.SkipSize) {
    if (!sizes.empty())
      sizes += ", ";
    sizes += std::to_string(size);
    if (KeySizes.SkipSize <= 0)
      break;
  }
  throw CryptoErrorFmtCode("Invalid key size for %s: expected %s bits", {ClassName(), sizes},
                           TCorvaneCryptoErrorCode::seInvalidInputArgs);
}

void TSymmetricAlgorithm::FinishKeySetup(const uint8_t* ivSource)
{
  if (ivSource == nullptr)
    EncryptBlock(IV.data());
  else if (ivSource != IV.data())
    std::memcpy(IV.data(), ivSource, IV.size());
  std::memcpy(Feedback.data(), IV.data(), IV.size());
  Initialized = true;
  // The authenticator is prepared last, once the key schedule exists; SetMode does the same when
  // GCM is chosen on an object that already has a key.
  if (Mode == TSymmetricMode::smGCM)
    InitAead();
}

void TSymmetricAlgorithm::SetKey(const TBytes& key)
{
  KeySize = static_cast<int32_t>(key.size());
  InitKey(key, IV.data());
}

void TSymmetricAlgorithm::SetMode(TSymmetricMode mode)
{
  if (mode == Mode)
    return;
  // Checked before Mode changes, so a refused switch leaves the old mode in force.
  if (mode == TSymmetricMode::smGCM && !SupportsAead())
    throw ECorvaneCryptoError("GCM requires a 128-bit block cipher");
  Mode = mode;
  if (mode == TSymmetricMode::smGCM && Initialized)
    InitAead();
}

void TSymmetricAlgorithm::SetIV(const TBytes& source, int32_t offset, int32_t count)
{
  if (GetBlockSize() == 1 && count == 0)
    return;
  if (count < 1 || count > BlockSize)
    throw ECorvaneCryptoError("The initialization vector is invalid");
  CryptoCheckRange(source, offset, count);
  // A shorter IV replaces only the leading bytes: 12 bytes into a 16-byte block leave the last 4
  // as they were. Feedback then takes the whole block, which restarts the CBC chain.
  std::memcpy(IV.data(), source.data() + offset, static_cast<size_t>(count));
  std::memcpy(Feedback.data(), IV.data(), IV.size());
}

void TSymmetricAlgorithm::SetIVBytes(const TBytes& iv)
{
  if (!iv.empty())
    SetIV(iv, 0, static_cast<int32_t>(iv.size()));
}

void TSymmetricAlgorithm::GenerateIV()
{
  // GCM takes 96-bit IVs only; a whole block there could never be installed.
  const int32_t length = Mode == TSymmetricMode::smGCM ? 12 : BlockSize;
  TBytes iv(static_cast<size_t>(length));
  try {
    SystemRandomFill(iv.data(), length);
    SetIVBytes(iv);
  } catch (...) {
    CryptoWipeBytes(iv);
    throw;
  }
  CryptoWipeBytes(iv);
}

void TSymmetricAlgorithm::GenerateKey()
{
  TBytes key(static_cast<size_t>(KeySize));
  try {
    SystemRandomFill(key.data(), KeySize);
    SetKey(key);
  } catch (...) {
    CryptoWipeBytes(key);
    throw;
  }
  CryptoWipeBytes(key);
}

void TSymmetricAlgorithm::SetAuthenticatedData(const TBytes& data)
{
  SetAuthenticatedData(data, 0, static_cast<int32_t>(data.size()));
}

void TSymmetricAlgorithm::SetAuthenticatedData(const TBytes& source, int32_t offset, int32_t count)
{
  CryptoCheckRange(source, offset, count);
  CryptoWipeBytes(AuthData);
  AuthData.assign(source.begin() + offset, source.begin() + offset + count);
}

void TSymmetricAlgorithm::SetExpectedTag(const TBytes& source, int32_t offset, int32_t count)
{
  CryptoCheckRange(source, offset, count);
  CryptoWipeBytes(ExpectedTag);
  ExpectedTag.assign(source.begin() + offset, source.begin() + offset + count);
}

TBytes TSymmetricAlgorithm::GetTag() const
{
  if (Mode != TSymmetricMode::smGCM)
    throw ECorvaneCryptoError("This operation requires GCM mode");
  return TBytes(Tag, Tag + sizeof Tag);
}

void TSymmetricAlgorithm::IncrementCounter()
{
  // Stops at the first byte that does not wrap: a block ending in 01 FF then ends in 02 00, and
  // one of all FF becomes zero.
  for (int32_t i = BlockSize - 1; i >= 0; --i)
    if (++IV[static_cast<size_t>(i)] != 0)
      break;
}

void TSymmetricAlgorithm::CheckInitialized() const
{
  if (!Initialized)
    throw CryptoErrorFmt("%s is not initialized; set its key first", {ClassName()});
}

void TSymmetricAlgorithm::CheckTransformRange(const TBytes& input, int32_t inputOffset, int32_t count,
                                              const TBytes& output, int32_t outputOffset) const
{
  CryptoCheckRange(input, inputOffset, count);
  // The output is never resized, so it must already hold count bytes from outputOffset on.
  CryptoCheckRange(output, outputOffset, count);
}

void TSymmetricAlgorithm::Encrypt(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                                  int32_t outputOffset)
{
  CheckTransformRange(input, inputOffset, count, output, outputOffset);
  if (&input != &output || inputOffset != outputOffset)
    std::memmove(output.data() + outputOffset, input.data() + inputOffset, static_cast<size_t>(count));
  EncryptBuffer(output.data() + outputOffset, count);
}

void TSymmetricAlgorithm::Decrypt(const TBytes& input, int32_t inputOffset, int32_t count, TBytes& output,
                                  int32_t outputOffset)
{
  CheckTransformRange(input, inputOffset, count, output, outputOffset);
  if (&input != &output || inputOffset != outputOffset)
    std::memmove(output.data() + outputOffset, input.data() + inputOffset, static_cast<size_t>(count));
  DecryptBuffer(output.data() + outputOffset, count);
}

TBytes TSymmetricAlgorithm::Authenticate(const TBytes& data, int32_t offset, int32_t count)
{
  CryptoCheckRange(data, offset, count);
  StartAead();
  IncrementCounter();
  for (int32_t done = 0; done < count; done += BlockSize) {
    const int32_t n = count - done < BlockSize ? count - done : BlockSize;
    AbsorbAead(data.data() + offset + done, n);
  }
  FinishAead(count);
  return TBytes(Tag, Tag + sizeof Tag);
}

// XORs the keystream block of the current counter into Count bytes of data.
void TSymmetricAlgorithm::KeystreamBlock(uint8_t* data, int32_t count)
{
  // Encrypts a copy, because IV must stay a plain counter value for the next increment.
  std::memcpy(WorkBlock.data(), IV.data(), static_cast<size_t>(BlockSize));
  EncryptBlock(WorkBlock.data());
  XorBytes(data, 0, WorkBlock.data(), count);
}

void TSymmetricAlgorithm::EncryptBuffer(uint8_t* data, int32_t count)
{
  CheckInitialized();
  const int32_t whole = count / BlockSize;
  const int32_t tail = count % BlockSize;
  switch (Mode) {
  case TSymmetricMode::smECB:
    // A partial ECB block cannot be inverted; no caller passes one, so refuse it outright.
    if (tail != 0)
      throw ECorvaneCryptoError("Input length must be a multiple of the block size");
    for (int32_t i = 0; i < whole; ++i)
      EncryptBlock(data + i * BlockSize);
    break;
  case TSymmetricMode::smCBC: {
    // This pointer moves on to the ciphertext just written inside data, so nothing is copied until
    // the last block is saved in Feedback for the next call.
    const uint8_t* previous = Feedback.data();
    for (int32_t i = 0; i < whole; ++i) {
      uint8_t* block = data + i * BlockSize;
      XorBytes(block, 0, previous, BlockSize);
      EncryptBlock(block);
      previous = block;
    }
    if (whole > 0)
      std::memcpy(Feedback.data(), previous, static_cast<size_t>(BlockSize));
    // A short tail is XORed with the encrypted chain value instead of being padded, so the length
    // does not change: with 16-byte blocks, 20 bytes give one chained block and 4 XORed bytes.
    // DecryptBuffer repeats these steps, including the Feedback update, to stay in step.
    if (tail != 0) {
      std::memcpy(WorkBlock.data(), Feedback.data(), static_cast<size_t>(BlockSize));
      EncryptBlock(WorkBlock.data());
      XorBytes(data + whole * BlockSize, 0, WorkBlock.data(), tail);
      XorBytes(Feedback.data(), 0, WorkBlock.data(), BlockSize);
    }
    break;
  }
  case TSymmetricMode::smCTR: {
    const int32_t bulk = GetBulkBlockCount(whole);
    // ProcessBulk has to leave the counter past the blocks it handled, since the loop below goes
    // on from IV.
    if (bulk > 0)
      ProcessBulk(data, bulk, false);
    for (int32_t i = bulk; i < whole; ++i) {
      KeystreamBlock(data + i * BlockSize, BlockSize);
      IncrementCounter();
    }
    // A tail uses up a whole counter value, so a message split over several calls matches a single
    // call only if each piece before the last is a multiple of the block size.
    if (tail != 0) {
      KeystreamBlock(data + whole * BlockSize, tail);
      IncrementCounter();
    }
    break;
  }
  case TSymmetricMode::smGCM: {
    StartAead();
    const int32_t bulk = GetBulkBlockCount(whole);
    if (bulk > 0) {
      ProcessBulk(data, bulk, true);
      // In one piece, so that a vector authenticator sees all the bulk blocks at once.
      AbsorbAead(data, bulk * BlockSize);
    }
    // The pass at i == whole handles the tail. Unlike in CTR, the counter moves before each block
    // is encrypted. The tag covers ciphertext, so absorbing follows the XOR.
    for (int32_t i = bulk; i <= whole; ++i) {
      const int32_t n = i < whole ? BlockSize : tail;
      if (n == 0)
        break;
      IncrementCounter();
      KeystreamBlock(data + i * BlockSize, n);
      AbsorbAead(data + i * BlockSize, n);
    }
    FinishAead(count);
    break;
  }
  default:
    break;
  }
}

void TSymmetricAlgorithm::DecryptBuffer(uint8_t* data, int32_t count)
{
  CheckInitialized();
  const int32_t whole = count / BlockSize;
  const int32_t tail = count % BlockSize;
  switch (Mode) {
  case TSymmetricMode::smECB:
    if (tail != 0)
      throw ECorvaneCryptoError("Input length must be a multiple of the block size");
    for (int32_t i = 0; i < whole; ++i)
      DecryptBlock(data + i * BlockSize);
    break;
  case TSymmetricMode::smCBC: {
    // Two block buffers alternate as "previous ciphertext" and "saved ciphertext".
    uint8_t* previous = Feedback.data();
    uint8_t* saved = WorkBlock.data();
    for (int32_t i = 0; i < whole; ++i) {
      uint8_t* block = data + i * BlockSize;
      // Decrypting in place destroys the ciphertext that the next block needs, so it is saved
      // first; the swap then makes it the previous one.
      std::memcpy(saved, block, static_cast<size_t>(BlockSize));
      DecryptBlock(block);
      XorBytes(block, 0, previous, BlockSize);
      std::swap(previous, saved);
    }
    // After an odd number of blocks the last ciphertext sits in WorkBlock and must be copied;
    // after an even number it is already in Feedback.
    if (previous != Feedback.data())
      std::memcpy(Feedback.data(), previous, static_cast<size_t>(BlockSize));
    if (tail != 0) {
      std::memcpy(WorkBlock.data(), Feedback.data(), static_cast<size_t>(BlockSize));
      EncryptBlock(WorkBlock.data());
      XorBytes(data + whole * BlockSize, 0, WorkBlock.data(), tail);
      XorBytes(Feedback.data(), 0, WorkBlock.data(), BlockSize);
    }
    break;
  }
  case TSymmetricMode::smCTR:
    // XOR with the same keystream undoes itself, so decryption is encryption again.
    EncryptBuffer(data, count);
    break;
  case TSymmetricMode::smGCM: {
    StartAead();
    const int32_t bulk = GetBulkBlockCount(whole);
    if (bulk > 0) {
      // The tag covers ciphertext, so it has to be absorbed before ProcessBulk overwrites it with
      // plaintext.
      AbsorbAead(data, bulk * BlockSize);
      ProcessBulk(data, bulk, true);
    }
    for (int32_t i = bulk; i <= whole; ++i) {
      const int32_t n = i < whole ? BlockSize : tail;
      if (n == 0)
        break;
      AbsorbAead(data + i * BlockSize, n);
      IncrementCounter();
      KeystreamBlock(data + i * BlockSize, n);
    }
    FinishAead(count);
    // The data is already decrypted when the tag is compared, so a caller has to discard the
    // buffer when this throws. ExpectedTag must hold exactly 16 bytes; with none set the check
    // fails.
    if (ExpectedTag.size() != sizeof Tag || ConstantTimeDiff(ExpectedTag.data(), Tag, sizeof Tag) != 0)
      throw ECorvaneCryptoAuthenticationError("Ciphertext authentication failed");
    break;
  }
  default:
    break;
  }
}
