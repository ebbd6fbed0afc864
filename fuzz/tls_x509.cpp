// Feeds arbitrary bytes to the certificate parser and the chain builder the way a probe does:
// the input is cut into top-level DER elements (whatever is left over becomes one more entry),
// each is parsed on its own, and the list is built into a chain as a server's certificates.
// The first byte picks the trust anchors (none, a small fixed set made once, or the last entry)
// and where in time the chain is checked. The fixed set holds the two test roots the seed
// chains lead to, so chains that end at an anchor are reached without parsing an anchor per input.
// Every input here pays for signature checks; the parser alone runs many times faster under
// tls_x509_parse, whose seeds name no certificate as its own issuer.
#include <cstdint>
#include <memory>
#include <string>

#include "Corvane.Crypto.Functions.h"
#include "Corvane.X509.Chain.h"
#include "X509DerList.h"

namespace {

// "Test Root RSA" and "Test Root EC" of the seed chains.
const TCorvaneX509TrustAnchors& FixedAnchors()
{
  static const TCorvaneX509TrustAnchors* anchors = [] {
    auto* set = new TCorvaneX509TrustAnchors();
    set->Add(HexToBytes(
      "3082033a30820222a00302010202021000300d06092a864886f70d01010b0500303e310b300906035504061302585831"
      "173015060355040a0c0e576172646c6967687420546573743116301406035504030c0d5465737420526f6f7420525341"
      "301e170d3230303130313030303030305a170d3439313233313233353935395a303e310b300906035504061302585831"
      "173015060355040a0c0e576172646c6967687420546573743116301406035504030c0d5465737420526f6f7420525341"
      "30820122300d06092a864886f70d01010105000382010f003082010a0282010100b26e6171a3d615e53837118b9b5900"
      "597e297f727ff590d6f63d0e55075ac2ceb9e0cb0693ee7767a022a08cfa635d4872190c82fedf69aa4f84a53590ec6a"
      "828acdd9e1a1c1590c323c6409f9473f318c72ae28fab6c0ef8b5aaf178c121c908e4419f781b76313d2899804ff0a6c"
      "1122aaf569888f5f1c74e98ecdb37f197b446ff0a74955e6f317f6cb0bb935977a577add6b0c755aca4fea9595be96e9"
      "db4ad356f665c440ef95c188232c6ecfcbf2658db76e18beb713741410b14aa648f847c6b41d68ea85cf4c3daa99a735"
      "916a5e75c01eeaf29324abaf0e71f578a37570979a63859ac90e315fd6244e4e6361fbd4699582aa819a802815ada89a"
      "c50203010001a3423040300f0603551d130101ff040530030101ff300e0603551d0f0101ff040403020106301d060355"
      "1d0e04160414156040f06e6bc791e0a9040cdcdc6476576e446c300d06092a864886f70d01010b050003820101005827"
      "992f08cae705ae2a5e214df68f37cb4b197ffb69e3edf89e5f199ea18cb97b077e6da4c449a9f0d3bcc48ebf3ba7b0c6"
      "ec07de849b2fa7a2e683c4cf24b5544ace076c9f7adb7d4bfb36c605f551e6f416463b28a935d8cf1dbd17b32f47f102"
      "6c0d6d4c4748593bbe2b27e5b77e3d0ba7b693641bef83d82caea692c6f15bcc30c1cf385c1cf4dd34aa97129cf5626b"
      "bf1af7d66f4fa31e29e3e3f917da40182e275d14665864da5827f6772ef33126587165aab750ec8966211862cfecf35f"
      "0dbf145a1961c293f2a80c719c5025a09679c7f0a686a5bf7e52fdec18c25b19e4397cfb749fd1c276a58585cdd8e7bc"
      "a6873bc3051cb9a21e1b5f49dde4"));
    set->Add(HexToBytes(
      "308201ea3082016fa00302010202021001300a06082a8648ce3d040303303d310b300906035504061302585831173015"
      "060355040a0c0e576172646c6967687420546573743115301306035504030c0c5465737420526f6f74204543301e170d"
      "3230303130313030303030305a170d3439313233313233353935395a303d310b30090603550406130258583117301506"
      "0355040a0c0e576172646c6967687420546573743115301306035504030c0c5465737420526f6f742045433076301006"
      "072a8648ce3d020106052b81040022036200040dc21b6c43fa87d65fddf2f257f3668914668a1dde9d688380c252631b"
      "e79df9312d0fa150b131fed39909f30e5d598a628681c0f7752749254ab5ebc2df8678ee5ce3b28aeb7cbaaf02874136"
      "6cfdab3569dc8cab0cb55dceab69bd2b779f91a3423040300f0603551d130101ff040530030101ff300e0603551d0f01"
      "01ff040403020106301d0603551d0e041604149c5578688473bae4af96dd617e45c30322ef82a9300a06082a8648ce3d"
      "040303036900306602310086e3cffa042f16c6ea5294003ea4e21c50dfb0a1958259303f6b9f219e001fb48976966ba3"
      "44ba8d19dc1c4af94d5f1802310089f1f7f4cbf2d6b76161adb1c6c72eed7190580e24464334929b637384c6b32ed07f"
      "1c8adb19cb5334053a9477ff1c1e"));
    return set;
  }();
  return *anchors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 1 << 20)
    return 0;
  const uint8_t control = data[0];
  const TBytes input(data + 1, data + size);

  const TCorvaneX509DerList list = SplitDerElements(input, 24);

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

  // Bit 3 the last entry as the only anchor, else bit 0 the fixed set, else no anchor at all.
  TCorvaneX509TrustAnchors own;
  const TCorvaneX509TrustAnchors* anchors = (control & 1) ? &FixedAnchors() : &own;
  if ((control & 8) && !list.empty()) {
    own.Add(list.back());
    anchors = &own;
  }
  const TDateTime checkTimes[] = {EncodeDate(2030, 6, 1), EncodeDate(1999, 1, 1), EncodeDate(2060, 1, 1), 0};
  try {
    auto chain = TCorvaneX509Chain::Build(list, anchors, checkTimes[(control >> 1) & 3]);
    for (int32_t i = 0; i < chain->GetCount(); ++i)
      (void)chain->GetCertificate(i)->GetSubjectText();
  } catch (const ECorvaneX509Error&) {
    // An empty list or an unusable leaf.
  }
  return 0;
}
