// The platform's interface item: interface names and indexes from the system.
#pragma once

#include <cstdint>
#include <string>

#include "NetUtil.h"

class TPlatformIfItem : public TIfItem {
public:
  // The interface index of a name, 0 when the system knows no such interface.
  static uint32_t IndexFromName(const std::string& name);
  // The name of an interface index, empty when unknown.
  static std::string NameFromIndex(uint32_t index);
  // The name of the wireless network the machine is on, as a hint; the program keeps no such
  // record, so the answer is always empty (nothing in the program asks for it).
  std::string GetNetworkName() const override;
};
