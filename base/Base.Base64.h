// Lenient Base64 (RFC 4648 alphabet) for data embedded in documents: bytes outside the alphabet,
// such as line breaks and blanks, are skipped; the first "=" ends the data. A last group of a
// single character carries no whole byte and is dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "Base.Classes.h"

// Decodes the Base64 text that a source stream holds, reading it as it goes. The source is not
// owned and must outlive the decoder. Writing is not possible.
class TBase64DecodingStream : public TStream {
public:
  explicit TBase64DecodingStream(TStream& source) : source_(source) {}

protected:
  size_t DoWrite(const void* data, size_t count) override;
  size_t DoRead(void* data, size_t count) override;

private:
  bool Refill();

  TStream& source_;
  uint8_t in_[4096];
  size_t inPos_ = 0, inLen_ = 0;
  uint32_t bits_ = 0;   // pending bits, high first
  int bitCount_ = 0;    // how many of them
  bool finished_ = false;
};

TBytes Base64DecodeLenient(std::string_view text);
