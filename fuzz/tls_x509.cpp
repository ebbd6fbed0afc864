// Feeds arbitrary bytes to the certificate parser and the chain builder the way a probe does:
// the input is cut into top-level DER elements (whatever is left over becomes one more entry),
// each is parsed on its own, and the list is built into a chain as a server's certificates.
// The first byte picks whether the last entry also serves as the only trust anchor and where in
// time the chain is checked.
#include <cstdint>
#include <memory>
#include <string>

#include "Corvane.X509.Chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 1 << 20)
    return 0;
  const uint8_t control = data[0];
  const TBytes input(data + 1, data + size);

  TCorvaneX509DerList list;
  TDerReader reader;
  reader.Init(input, 0, static_cast<int32_t>(input.size()));
  try {
    while (!reader.AtEnd() && list.size() < 24) {
      TDerElement e;
      reader.ReadElement(e);
      list.push_back(DerElementBytes(input, e));
    }
  } catch (const ECorvaneX509Error&) {
    list.push_back(DerCopyBytes(input, reader.Pos, reader.Limit - reader.Pos));
  }

  for (const auto& der : list) {
    std::unique_ptr<TCorvaneX509Certificate> cert;
    std::string error;
    if (TCorvaneX509Certificate::TryParse(der, cert, error)) {
      // Everything the monitoring core reads of a certificate.
      (void)cert->GetDisplayName();
      (void)cert->GetAltNamesText();
      (void)cert->GetIssuerText();
      (void)cert->Subject()->GetText();
      for (int32_t i = 0; i < cert->GetCaIssuerUrlCount(); ++i)
        (void)cert->GetCaIssuerUrl(i);
    }
  }

  TCorvaneX509TrustAnchors anchors;
  if ((control & 1) && !list.empty())
    anchors.Add(list.back());
  const TDateTime checkTimes[] = {EncodeDate(2030, 6, 1), EncodeDate(1999, 1, 1), EncodeDate(2060, 1, 1), 0};
  try {
    auto chain = TCorvaneX509Chain::Build(list, &anchors, checkTimes[(control >> 1) & 3]);
    for (int32_t i = 0; i < chain->GetCount(); ++i)
      (void)chain->GetCertificate(i)->GetSubjectText();
  } catch (const ECorvaneX509Error&) {
    // An empty list or an unusable leaf.
  }
  return 0;
}
