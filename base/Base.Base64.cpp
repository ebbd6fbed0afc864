/*
 * Pulls bytes from a source stream, maps each through a lookup table and packs the 6-bit values
 * into a bit buffer, from which whole bytes are handed out. The buffer, input position and
 * finished flag live on between calls, so a read may stop inside a group and the next one
 * continues there. Base64DecodeLenient runs this over text in memory until a read yields nothing.
 */
#include "Base.Base64.h"

namespace {

// 0-63 for the alphabet, 64 for "=", 255 for every byte that is skipped.
struct TDecodeTable {
  uint8_t Value[256];
  constexpr TDecodeTable() : Value()
  {
    for (int i = 0; i < 256; ++i)
      Value[i] = 255;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      Value[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    Value[static_cast<uint8_t>('=')] = 64;
  }
};
constexpr TDecodeTable kTable;

}  // namespace

size_t TBase64DecodingStream::DoWrite(const void*, size_t) { return 0; }

bool TBase64DecodingStream::Refill()
{
  inPos_ = 0;
  inLen_ = source_.Read(in_, sizeof in_);
  return inLen_ > 0;
}

size_t TBase64DecodingStream::DoRead(void* data, size_t count)
{
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < count) {
    // Whole bytes go out before more input is taken, so the buffer holds at most 12 bits: "TW"
    // gives 19 and 22, then the byte 0x4D with 4 bits left.
    if (bitCount_ >= 8) {
      bitCount_ -= 8;
      out[done++] = static_cast<uint8_t>(bits_ >> bitCount_);
      bits_ &= (1u << bitCount_) - 1;
      continue;
    }
    if (finished_)
      break;
    if (inPos_ >= inLen_ && !Refill()) {
      finished_ = true;
      continue;
    }
    const uint8_t v = kTable.Value[in_[inPos_++]];
    if (v == 255)
      continue;
    if (v == 64) {
      finished_ = true;
      continue;
    }
    bits_ = (bits_ << 6) | v;
    bitCount_ += 6;
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

TBytes Base64DecodeLenient(std::string_view text)
{
  TReadOnlyStream source(text.data(), text.size());
  TBase64DecodingStream decoder(source);
  TBytes out;
  uint8_t chunk[4096];
  for (;;) {
    const size_t n = decoder.Read(chunk, sizeof chunk);
    if (n == 0)
      break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}
