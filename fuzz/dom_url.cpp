// URL texts through parsing, joining the parts back, resolution against a base and decoding.
// Input: the base URL, a NUL byte, the reference (without a NUL the whole input serves as both).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string baseText = input.substr(0, nul);
  const std::string refText = nul == std::string::npos ? input : input.substr(nul + 1);

  const TQuillonUrl base = TQuillonUrl::Parse(baseText);
  const TQuillonUrl reference = TQuillonUrl::Parse(refText);
  TQuillonUrl joined;
  TQuillonUrl::FromParts(joined, reference.Scheme, reference.Authority, reference.Path, reference.Query,
                         reference.Fragment);
  TQuillonUrl resolved;
  ResolveUrl(resolved, base, reference);
  // A resolved URL with a scheme keeps the scheme of the reference or of the base.
  if (resolved.HasScheme() && resolved.Scheme != reference.Scheme && resolved.Scheme != base.Scheme)
    std::abort();
  TQuillonUrl again = TQuillonUrl::Parse(resolved.Url);
  (void)again;

  std::string decoded;
  UrlDecode(decoded, refText);
  // Decoding never lengthens the text.
  if (decoded.size() > refText.size())
    std::abort();
  std::string dir, path, merged, removed;
  ExtractUrlDirectory(dir, reference.Path);
  JoinUrlPath(path, dir, base.Path);
  MergeUrlPaths(merged, base.Path, reference.Path);
  RemoveDotSegments(removed, "/" + reference.Path);
  if (removed.size() > reference.Path.size() + 1)
    std::abort();
  return 0;
}
