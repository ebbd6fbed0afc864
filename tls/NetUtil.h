// IP literals as comparable values, and the abstract network-interface item. Host texts are
// matched against a certificate's iPAddress entries through ParseIpAddress and
// CompareIpAddresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum class TIpAddressFamily : uint8_t { afIPv4 = 0, afIPv6 = 1 };

struct TIpAddress {
  TIpAddressFamily Family = TIpAddressFamily::afIPv4;
  // Network byte order; an IPv4 address fills the first four bytes, the rest stay zero.
  std::array<uint8_t, 16> Address{};
  // IPv6 zone (interface index); 0 = none, always 0 for IPv4.
  uint32_t ZoneIndex = 0;

  static bool GreaterThan(const TIpAddress& a, const TIpAddress& b);
  static bool LessThan(const TIpAddress& a, const TIpAddress& b);
};

TIpAddress MakeIPv4Address(const uint8_t (&bytes)[4]);
TIpAddress MakeIPv4Address(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
TIpAddress MakeIPv6Address(const uint8_t (&bytes)[16]);

// True for an IPv4 or IPv6 literal (white space anywhere is ignored, an IPv6 zone may follow
// "%" as a number or an interface name); false and a zero-filled address otherwise.
bool ParseIpAddress(const std::string& text, TIpAddress& address);

// 1 when a sorts after b, -1 when before, 0 when equal. Every IPv6 address sorts after every
// IPv4 address; equal IPv6 bytes are ordered by zone.
int8_t CompareIpAddresses(const TIpAddress& a, const TIpAddress& b);

// The passes behind ParseIpAddress, for texts already free of white space and zone.
bool TryParseIPv4(const std::string& text, uint8_t (&bytes)[4]);
bool TryParseIPv6(const std::string& text, uint8_t (&bytes)[16]);

// The system's interface index of a name, 0 when it knows no such interface.
uint32_t InterfaceIndexFromName(const std::string& name);
// The system's name of an interface index, empty when unknown.
std::string InterfaceNameFromIndex(uint32_t index);

// A network interface as the program names it.
class TIfItem {
public:
  virtual ~TIfItem() = default;

  std::string Id;            // the adapter's identifier
  std::string FriendlyName;  // may be empty
  bool IsWireless = false;

  std::string DisplayName() const { return FriendlyName.empty() ? Id : FriendlyName; }
  // The display name, followed by " → " and the network name for a wireless interface that
  // has one.
  virtual std::string ToString() const;
  // The name of the wireless network the interface is attached to, empty if none.
  virtual std::string GetNetworkName() const = 0;
};
