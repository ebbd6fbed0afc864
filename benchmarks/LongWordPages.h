// The pages of the long-word benchmarks (layout_longword through the fixed-metrics container,
// view_longword in the system's fonts): a word of hexadecimal digits that overflow-wrap cuts into
// lines, in the places of tests/engine/layout/chromium/longwordbench/page.html.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace longwordbench {

struct TPlace {
  const char* Name;  // the page's figures are "<Name>.<length>"
  const char* Open;
  const char* Close;
};

// The places of the word, as the Chromium page lists them.
const TPlace Places[] = {
    {"block", "<div style='width:300px;overflow-wrap:anywhere'>", "</div>"},
    {"float", "<div style='float:left;width:300px;overflow-wrap:anywhere'>", "</div>"},
    {"cell", "<table><tr><td style='width:300px;overflow-wrap:anywhere'>", "</td></tr></table>"},
    {"breakword", "<div style='width:300px;overflow-wrap:break-word'>", "</div>"},
    {"field",
     "<table style='width:600px;border-collapse:collapse;font-size:13px;overflow-wrap:anywhere'><tr>"
     "<td style='font-weight:bold;width:120px;white-space:nowrap;padding:3px 8px'>Public key</td>"
     "<td style='padding:3px 8px'>",
     "</td></tr></table>"},
};

// The word of the page: the hexadecimal digits of a key, as a certificate field shows them.
inline std::string Word(int length)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string w;
  w.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i)
    w += digits[(i * 7 + i / 16) % 16];
  return w;
}

// Every place at 2,000, 16,000 and 125,000 characters; the certificate field at 4,096.
inline void LongWordArgs(benchmark::internal::Benchmark* b)
{
  for (int place = 0; place < 4; ++place)
    for (int length : {2000, 16000, 125000})
      b->Args({place, length});
  b->Args({4, 4096});
}

// The page of a place and a length.
inline std::string Page(int place, int length)
{
  return std::string("<!DOCTYPE html><html><body style='margin:8px'>") + Places[place].Open + Word(length) +
         Places[place].Close + "</body></html>";
}

}  // namespace longwordbench
