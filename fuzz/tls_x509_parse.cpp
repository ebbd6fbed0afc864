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
#include "X509DerList.h"

// The parser makes many small allocations per input, and under the address checker every one of
// them comes from fresh memory while the default quarantine (256 MB) fills: most of the time went
// into page faults and fills of new pages. 16 MB still holds everything one input frees, so a use
// after free within an input is caught as before. ASAN_OPTIONS given to a run still win.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 1 << 20)
    return 0;
  const TBytes input(data, data + size);

  const TCorvaneX509DerList list = SplitDerElements(input, 8);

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
