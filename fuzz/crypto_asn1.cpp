// DER from the network through the ASN.1 decoder: every schema the facade offers, and the value
// readers on whatever decoded. Only the library's own exceptions may come out.
#include <cstddef>
#include <cstdint>

#include "Corvane.Crypto.Asn1.h"
#include "Corvane.Crypto.Support.h"
#include "Corvane.Crypto.h"

namespace {

void ReadAll(TCorvaneCryptoLexemInfo& e)
{
  try {
    e.ReadText();
    e.ReadBytes();
  } catch (const ECorvaneCryptoError&) {
  } catch (const EConvertError&) {
  }
  if (e.LexemClass() == TCorvaneCryptoLexemClass::lcArray)
    for (int i = 0; i < e.GetCount(); ++i)
      ReadAll(*e.GetItem(i));
  if (e.IsComplex())
    for (const auto& child : static_cast<TCorvaneCryptoComplexLexemInfo&>(e).Children)
      if (!child->HasFlag(Asn1Flags::Absent))
        ReadAll(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const TBytes der(data, data + size);
  for (int d = 0; d < CorvaneCryptoASN1DescriptionCount; ++d) {
    TCorvaneCryptoASN1Compiler compiler;
    try {
      if (compiler.Load(static_cast<TCorvaneCryptoASN1Description>(d), der))
        ReadAll(*compiler.Root);
    } catch (const ECorvaneCryptoError&) {
    }
  }
  try {
    TCorvaneCryptoAsn1Document cert(TCorvaneCryptoAsn1Format::afCertificate, der);
    cert.GetBytes("SubjectPublicKey");
    cert.GetOid("PublicKeyAlgorithm");
    cert.GetInteger("SerialNumber");
  } catch (const ECorvaneCryptoError&) {
  }
  return 0;
}
