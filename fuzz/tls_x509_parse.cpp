// Feeds arbitrary bytes to the certificate parser alone: the input is cut into top-level DER
// elements (whatever is left over becomes one more entry) and each is parsed and read the way
// the monitoring core and the certificate views read one. No chain is built, so an input costs
// a signature check only when a certificate names itself as its issuer; the seeds hold none, and
// the fuzzer spends its time in the DER reader, the names, the times and the extensions. The
// chain builder and the signature checks have their own target (tls_x509).
#include <cstdint>
#include <memory>
#include <string>

#include "Corvane.X509.Chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 1 << 20)
    return 0;
  const TBytes input(data, data + size);

  TCorvaneX509DerList list;
  TDerReader reader;
  reader.Init(input, 0, static_cast<int32_t>(input.size()));
  try {
    while (!reader.AtEnd() && list.size() < 8) {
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
    if (!TCorvaneX509Certificate::TryParse(der, cert, error))
      continue;
    (void)cert->GetDisplayName();
    (void)cert->GetAltNamesText();
    (void)cert->GetIssuerText();
    (void)cert->GetSubjectText();
    (void)cert->GetSubjectCommonName();
    (void)cert->Subject()->GetText();
    (void)cert->Issuer()->GetText();
    for (int32_t i = 0; i < cert->GetAltNameCount(); ++i)
      (void)cert->GetAltName(i);
    for (int32_t i = 0; i < cert->GetCaIssuerUrlCount(); ++i)
      (void)cert->GetCaIssuerUrl(i);
    (void)cert->IsSelfIssued();
  }
  return 0;
}
