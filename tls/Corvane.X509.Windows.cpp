/*
 * Turns PEM text files into a list of DER certificates and feeds that list to a trust anchor set.
 * Control runs from LoadSystemTrustAnchors through GetRootStoreCertificates, which asks
 * AddStoreCertificates for the machine store and then for the user store; each file passes through
 * ReadFileText, ReadPemCertificates and DecodeBase64. An unreadable file adds nothing, while an
 * undecodable block adds an empty entry. Nothing is cached between calls, so every load reads the
 * files again.
 */
#include "Corvane.X509.Windows.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "Base.Classes.h"
#include "Base.Xdg.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string EncodeBase64(const void* data, size_t size)
{
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // Every started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte is left. Its 8 bits fill two digits, the second ending in four zero bits: 0x4D gives
  // 19 and 16, so "TQ==".
  if (size - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    // Two bytes are left, 16 bits in three digits, the last ending in two zero bits: 0x4D 0x61
    // gives 19, 22 and 4, so "TWE=".
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string EncodeBase64(const TBytes& data) { return EncodeBase64(data.data(), data.size()); }

bool DecodeBase64(std::string_view text, TBytes& data)
{
  // Cleared up front, so that a false result leaves the caller with empty data and not with old
  // bytes.
  data.clear();
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
      digits += c;
  if (digits.size() % 4 != 0)
    return false;
  // At most two trailing '=' are set aside here. Any other '=' stays among the digits and fails
  // the alphabet lookup below.
  size_t padding = 0;
  while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=')
    ++padding;
  TBytes out;
  out.reserve(digits.size() / 4 * 3);
  uint32_t acc = 0;
  const size_t end = digits.size() - padding;
  for (size_t i = 0; i < end; ++i) {
    // Searches 64 characters and not the array's 65, so that a NUL byte in the text does not match
    // the terminator.
    const char* p = std::char_traits<char>::find(kAlphabet, 64, digits[i]);
    if (p == nullptr)
      return false;
    acc = (acc << 6) | static_cast<uint32_t>(p - kAlphabet);
    if (i % 4 == 3) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
    }
  }
  // Three digits hold 18 bits, the top 16 of them data: "TWE=" leaves 0x13584, and the shifts by
  // 10 and 2 give 0x4D and 0x61.
  if (padding == 1) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  } else if (padding == 2) {
    // Two digits hold 12 bits, the top 8 of them data: "TQ==" leaves 1232, and 1232 >> 4 is 0x4D.
    out.push_back(static_cast<uint8_t>(acc >> 4));
  }
  data = std::move(out);
  return true;
}

TCorvaneX509DerList ReadPemCertificates(std::string_view text)
{
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  TCorvaneX509DerList list;
  size_t pos = 0;
  for (;;) {
    size_t begin = text.find(kBegin, pos);
    if (begin == std::string_view::npos)
      break;
    size_t body = begin + kBegin.size();
    size_t end = text.find(kEnd, body);
    if (end == std::string_view::npos)
      break;  // a cut-off last block is not a certificate
    TBytes der;
    if (!DecodeBase64(text.substr(body, end - body), der))
      der.clear();
    list.push_back(std::move(der));
    // The search resumes behind the end marker, so text between blocks is skipped.
    pos = end + kEnd.size();
  }
  return list;
}

namespace {

// A named pipe or a device in a certificate file's place would hold the read for good (and
// with it every probe that needs the anchors): only a regular file is read.
bool ReadFileText(const std::filesystem::path& path, std::string& text)
{
  int fd = -1;
  try {
    fd = OpenRegularFileForReading(path);
  } catch (const EReadError&) {
    return false;
  }
  text.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; that is no error, so the read is
    // repeated.
    if (n < 0 && errno == EINTR)
      continue;
    // The text read before the error stays in place, so callers must go by the result and not by
    // the text.
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

void AddPemFile(TCorvaneX509DerList& list, const std::filesystem::path& path)
{
  std::string text;
  if (!ReadFileText(path, text))
    return;
  for (auto& der : ReadPemCertificates(text))
    list.push_back(std::move(der));
}

}  // namespace

TCorvaneX509RootStorePaths DefaultRootStorePaths()
{
  TCorvaneX509RootStorePaths paths;
  paths.Bundle = "/etc/ssl/certs/ca-certificates.crt";
  paths.CertFolder = "/etc/ssl/certs";
  paths.UserFile = ProductDataFolder() / "trusted-roots.pem";
  return paths;
}

void AddStoreCertificates(TCorvaneX509DerList& list, uint32_t location, const TCorvaneX509RootStorePaths& paths)
{
  if (location == CERT_SYSTEM_STORE_CURRENT_USER) {
    if (!paths.UserFile.empty())
      AddPemFile(list, paths.UserFile);
    return;
  }
  if (location != CERT_SYSTEM_STORE_LOCAL_MACHINE)
    return;
  std::string text;
  // A bundle that could be read settles the machine store, even when it holds no certificate. The
  // folder is tried only after an empty path or a failed read.
  if (!paths.Bundle.empty() && ReadFileText(paths.Bundle, text)) {
    for (auto& der : ReadPemCertificates(text))
      list.push_back(std::move(der));
    return;
  }
  if (paths.CertFolder.empty())
    return;
  // The error_code overloads keep file system errors from being thrown. A folder that cannot be
  // opened gives an end iterator, so the loop does not run.
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(paths.CertFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    // The match is case-sensitive, so "A.PEM" is passed over. An error from is_regular_file skips
    // just this entry, because increment sets ec anew before the loop tests it.
    if ((ext == ".pem" || ext == ".crt") && it->is_regular_file(ec))
      files.push_back(it->path());
  }
  // Directory order is arbitrary; the anchors come in a stable order.
  std::sort(files.begin(), files.end());
  for (const auto& f : files)
    AddPemFile(list, f);
}

TCorvaneX509DerList GetRootStoreCertificates(const TCorvaneX509RootStorePaths& paths)
{
  TCorvaneX509DerList list;
  AddStoreCertificates(list, CERT_SYSTEM_STORE_LOCAL_MACHINE, paths);
  AddStoreCertificates(list, CERT_SYSTEM_STORE_CURRENT_USER, paths);
  return list;
}

std::unique_ptr<TCorvaneX509TrustAnchors> LoadSystemTrustAnchors(const TCorvaneX509RootStorePaths& paths)
{
  auto anchors = std::make_unique<TCorvaneX509TrustAnchors>();
  for (const auto& der : GetRootStoreCertificates(paths))
    anchors->Add(der);
  return anchors;
}
